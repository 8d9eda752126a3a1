// Pricing a test stay in the Tariff Lab: what the server answers (the amount, how it was
// produced, the fee at several durations), the request that asks for it, and the texts its rows
// and curve are shown with. The server computes every figure; nothing here adds money up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/api_client.hpp"

namespace tariff {

// ---- The answer --------------------------------------------------------------------------------

// One point of the duration curve: the fee for a stay of `minutes` from entry.
struct CurvePoint {
  std::int64_t minutes = 0;
  std::int64_t amountMinor = 0;
  bool operator==(const CurvePoint&) const = default;
};

enum class ItemKind { Grace, Band, Package, Step, Cap };

// One line of how the amount is produced. Only the fields of its kind are read; a field that is
// missing or not a whole number stays empty. Minute offsets count from the billed period's start.
struct BreakdownItem {
  ItemKind kind = ItemKind::Band;
  std::optional<std::int64_t> minutes = {};      // grace: free minutes
  std::optional<std::int64_t> fromMin = {};      // band, package
  std::optional<std::int64_t> toMin = {};        // band
  std::optional<std::int64_t> increments = {};   // band
  std::optional<std::int64_t> unitMinor = {};    // band: price of one increment
  std::optional<std::string> card = {};          // band (optional), package: the rate card's name
  std::optional<std::int64_t> day = {};          // step, cap
  std::optional<std::int64_t> uptoMin = {};      // step
  bool repeated = false;                    // step: the stay went beyond the top row
  std::optional<std::int64_t> capMinor = {};     // cap
  std::optional<std::int64_t> amountMinor = {};  // every kind but grace
  bool operator==(const BreakdownItem&) const = default;
};

struct PriceBreakdown {
  std::optional<std::int64_t> rawMinutes = {};
  std::optional<std::int64_t> billedMinutes = {};
  std::optional<std::int64_t> incrementMin = {};
  std::optional<std::int64_t> totalMinor = {};
  // In the order received; entries of a kind this terminal does not know are left out.
  std::vector<BreakdownItem> items = {};
  bool operator==(const PriceBreakdown&) const = default;
};

struct SimulatedPricing {
  std::optional<std::int64_t> amountMinor = {};
  std::string periodStart;                  // ISO 8601, as sent; empty when missing
  bool overstay = false;
  bool withinGrace = false;
  std::optional<std::string> graceExpiresAt = {};
  bool operator==(const SimulatedPricing&) const = default;
};

struct SimulationResult {
  std::optional<std::string> currency = {};      // a non-empty code, when the server names one
  SimulatedPricing pricing;
  std::optional<PriceBreakdown> breakdown = {};
  // In the order received; points without whole-number minutes and amount are left out.
  std::vector<CurvePoint> curve = {};
  bool operator==(const SimulationResult&) const = default;

  // Reads any JSON value; nothing throws.
  static SimulationResult fromJson(const nlohmann::json& j);
};

// ---- The request -------------------------------------------------------------------------------

// What is priced. The active tariff needs nothing more; a version is named by its id; a draft
// travels as the server stored it (its structure and currency), never as a form being edited.
struct PricedTariff {
  enum class Kind { Active, Version, Draft };
  Kind kind = Kind::Active;
  std::string versionId;
  nlohmann::json structure;
  std::string currency;

  static PricedTariff active() { return {}; }
  static PricedTariff version(std::string id) { return {Kind::Version, std::move(id), nullptr, {}}; }
  static PricedTariff draft(nlohmann::json structure, std::string currency) {
    return {Kind::Draft, {}, std::move(structure), std::move(currency)};
  }
};

// A local date-time field's text ("2026-03-05T09:15", seconds allowed) as an ISO 8601 UTC
// timestamp ("2026-03-05T08:15:00.000Z" in Europe/Tirane); empty when it is not a date and time.
std::string utcOfLocalField(std::string_view local);
// The local date-time field's text of an instant, to the minute: "2026-03-05T09:15".
std::string localFieldOf(std::int64_t epochMs);

// {"enteredAt": …, "asOf": …} and the tariff priced: "tariffVersionId" for a version,
// "structure" and "currency" for a draft. Unreadable fields travel as empty texts, for the
// server to refuse.
nlohmann::json simulationBody(std::string_view enteredLocal, std::string_view exitLocal, const PricedTariff& tariff);

// POST /api/tariff/simulate
core::RequestId simulateTariff(core::ApiClient& api, const nlohmann::json& body, core::ApiCallback done);

// ---- How it is shown ---------------------------------------------------------------------------

// A curve point's duration: "30m" under an hour, "1.5h" under a day, "2d" beyond, in the
// shortest decimal form.
std::string curveLabel(std::int64_t minutes);

// "{{raw}} min parked → {{billed}} min billed ({{inc}}-min increments)" when minutes were billed.
std::optional<std::string> roundingHint(const PriceBreakdown& breakdown);

struct BreakdownRow {
  enum class Tone { Plain, Green, Red };
  std::string label;
  std::optional<std::int64_t> amountMinor = {};  // empty: the server gave none ("—")
  Tone tone = Tone::Plain;
  bool operator==(const BreakdownRow&) const = default;
};

// One row per item, in order. Band and package times are the period's start plus their offsets:
// hours and minutes when at most a day was billed, the date as well beyond. Amounts inside the
// labels (a band's unit price, a cap) are money in `currency`.
std::vector<BreakdownRow> breakdownRows(const PriceBreakdown& breakdown, std::string_view periodStart,
                                        const std::string& currency, std::int64_t nowMs);

}  // namespace tariff
