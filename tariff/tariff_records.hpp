// The tariff as the server stores it and as the operator edits it.
//
// The stored document (`TariffStructure`) stays the JSON the server sent: the terminal never
// prices anything, it only converts the document to an editable text form (`TariffForm`) and back.
// Every number of the form is the text the operator typed; it is read only when the form is
// converted for sending, and a text that cannot be read travels as null (the server refuses it
// and names the problem).
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tariff {

// The stored tariff document, in simple form (pricing at the top level) or in card form (a
// `defaultCard` and `windowedCards`). Kept as sent, so a stored draft travels back unchanged.
using TariffStructure = nlohmann::json;

// One published version.
struct TariffVersion {
  std::string id;
  std::optional<std::string> name;
  std::string effectiveFrom;  // ISO 8601; empty when the server sent none
  std::string currency;
  TariffStructure structure = nlohmann::json::object();

  // Nothing for an entry without an id (not an object, no text or integral id).
  static std::optional<TariffVersion> fromJson(const nlohmann::json& j);
  bool operator==(const TariffVersion&) const = default;
};

// The answer of GET /api/tariff.
struct TariffOverview {
  std::optional<TariffVersion> active;
  std::vector<TariffVersion> versions;  // the server's order, unreadable entries skipped

  static TariffOverview fromJson(const nlohmann::json& j);
  bool operator==(const TariffOverview&) const = default;
};

// A lab tariff, priced only in the Tariff Lab.
struct TariffDraft {
  std::string id;
  std::string name;
  std::string currency;
  TariffStructure structure = nlohmann::json::object();
  std::string updatedAt;

  static std::optional<TariffDraft> fromJson(const nlohmann::json& j);
  bool operator==(const TariffDraft&) const = default;
};

// The `drafts` of GET /api/tariff/drafts in the server's order, unreadable entries skipped.
std::vector<TariffDraft> draftsFromJson(const nlohmann::json& answer);
// The `id` of the answer to saving a draft (a text or an integral number).
std::optional<std::string> savedDraftId(const nlohmann::json& answer);

// ---- the editable form ---------------------------------------------------------------------------

enum class PricingMode { Ladder, Flat, Stepped, Package };
std::string_view modeName(PricingMode mode);  // "ladder", "flat", "stepped", "package"

// A band of a ladder: its length in hours (blank for the open-ended last band) and its price per
// started increment.
struct BandForm {
  std::string hours;
  std::string price;
  bool operator==(const BandForm&) const = default;
};

// A row of a stepped tariff: the stay's inclusive limit in hours and the total up to it.
struct StepForm {
  std::string hours;
  std::string total;
  bool operator==(const StepForm&) const = default;
};

// The pricing of the base rate or of a tier. Every mode keeps its values, so switching modes
// loses nothing.
struct PricingForm {
  PricingMode mode = PricingMode::Ladder;
  std::string flat;
  std::string packageTotal;
  std::string dailyCap;  // blank: no cap
  std::vector<BandForm> blocks;
  std::vector<StepForm> steps;
  bool operator==(const PricingForm&) const = default;
};

struct TierForm {
  std::string name;
  std::string priority;
  std::string category;
  std::set<int> dow;  // 0 = Sunday … 6 = Saturday
  std::string fromHour;
  std::string toHour;
  std::string dateFrom;
  std::string dateTo;
  PricingForm pricing;
  bool operator==(const TierForm&) const = default;
};

struct TariffForm {
  std::string currency;
  std::string gracePeriodEntryMin;
  std::string incrementMin;
  std::string gracePeriodExitMin;
  std::string lostTicket;
  PricingForm base;
  std::vector<TierForm> tiers;
  bool operator==(const TariffForm&) const = default;
};

// ---- currency defaults ---------------------------------------------------------------------------

// The default amounts of a currency in minor units: for ALL a hundred times those of any other code.
struct CurrencyDefaults {
  std::int64_t firstBandMinor;
  std::int64_t thereafterMinor;
  std::int64_t stepOneHourMinor;
  std::int64_t stepThreeHoursMinor;
  std::int64_t lostTicketMinor;
};
CurrencyDefaults currencyDefaults(std::string_view currency);

// Ladder of 1 hour at the first band price then the thereafter price open-ended; flat and package
// 0.00; no cap; steps up to 1 and 3 hours.
PricingForm defaultPricingForm(std::string_view currency);
// ALL, 15, 60, 2000.00, 15, the default pricing of ALL, no tiers: the form when nothing is published.
TariffForm defaultTariffForm();
// A tier added in the editor: blank name, priority 10, no conditions, the currency's default
// pricing with a single open-ended band at the thereafter price.
TierForm newTierForm(std::string_view currency);

// ---- conversions -----------------------------------------------------------------------------------

// The stored document as a form. Tolerant: entries that are not objects are skipped, numbers that
// are not integers give blank texts, and a ladder without bands reads as one open band at 0.00.
TariffForm toTariffForm(std::string_view currency, const TariffStructure& structure);
// The form as the document to send: simple form without tiers, card form with them.
TariffStructure toTariffStructure(const TariffForm& form);
// The form's currency as it travels: trimmed and upper-cased.
std::string currencyCode(std::string_view currency);

// The billing increment the editor's labels follow: the increment text rounded; 60 for 0, blank
// or not a number; 1 for anything else below 1.
int effectiveIncrement(const TariffForm& form);

// ---- texts and numbers -------------------------------------------------------------------------------

// Minor units as the amount text of the form: 125000 → "1250.00".
std::string amountText(std::int64_t minor);
// An amount text as minor units (frame::parseAmountMinor; a blank text counts as 0): nothing when
// the text is not wholly a decimal number with a dot.
std::optional<std::int64_t> amountMinor(std::string_view text);
// A minute or priority text as a whole number: spaces around ignored, blank counts as 0, rounded.
std::optional<std::int64_t> wholeNumber(std::string_view text);
// An hours text as minutes: the number × 60, rounded; blank counts as 0.
std::optional<std::int64_t> hoursToMinutes(std::string_view text);
// Minutes as an hours text in the shortest decimal form: 90 → "1.5".
std::string minutesToHours(std::int64_t minutes);

}  // namespace tariff
