/*
 * Turns the server's JSON answer to a test stay into typed values, builds the request that asks
 * for it, and words the result for display. Reading is lenient: a field of the wrong shape stays
 * empty, and a breakdown item of an unknown kind is dropped while its neighbours stay. In the
 * other direction, local field texts become UTC in simulationBody, whose result is what
 * simulateTariff posts. The display functions take the parsed values and show a dash for a missing
 * number or time, so a gap is not mistaken for zero.
 */
#include "tariff/simulation.hpp"

#include <charconv>
#include <cstdio>
#include <ctime>

#include "core/client_log.hpp"
#include "core/json_fields.hpp"
#include "core/numbers.hpp"
#include "frame/format.hpp"
#include "frame/translation.hpp"

namespace tariff {

using nlohmann::json;
namespace f = core::fields;

namespace {

constexpr const char* kDash = "—";

// The match is exact, case included: "Band" gives nothing, and itemOf then drops the whole item.
std::optional<ItemKind> kindOf(const std::string& name) {
  if (name == "grace") return ItemKind::Grace;
  if (name == "band") return ItemKind::Band;
  if (name == "package") return ItemKind::Package;
  if (name == "step") return ItemKind::Step;
  if (name == "cap") return ItemKind::Cap;
  return std::nullopt;
}

// The kind alone decides whether an item survives. {"kind": "band"} with nothing else still gives
// an item, and breakdownRows later shows dashes for its empty fields.
std::optional<BreakdownItem> itemOf(const json& j) {
  const auto name = f::text(j, "kind");
  const auto kind = name ? kindOf(*name) : std::nullopt;
  if (!kind) return std::nullopt;
  BreakdownItem item;
  item.kind = *kind;
  switch (*kind) {
    case ItemKind::Grace:
      item.minutes = f::integer(j, "minutes");
      break;
    case ItemKind::Band:
      item.fromMin = f::integer(j, "fromMin");
      item.toMin = f::integer(j, "toMin");
      item.increments = f::integer(j, "increments");
      item.unitMinor = f::integer(j, "unitMinor");
      // A band's card is optional, so an empty name counts as none; otherwise the row would end in
      // a bare " · ".
      item.card = f::nonEmptyText(j, "card");
      item.amountMinor = f::integer(j, "amountMinor");
      break;
    case ItemKind::Package:
      item.fromMin = f::integer(j, "fromMin");
      item.card = f::text(j, "card");
      item.amountMinor = f::integer(j, "amountMinor");
      break;
    case ItemKind::Step:
      item.day = f::integer(j, "day");
      item.uptoMin = f::integer(j, "uptoMin");
      // Anything but a JSON true, such as "yes", reads as false.
      item.repeated = f::isTrue(j, "repeated");
      item.amountMinor = f::integer(j, "amountMinor");
      break;
    case ItemKind::Cap:
      item.day = f::integer(j, "day");
      item.capMinor = f::integer(j, "capMinor");
      item.amountMinor = f::integer(j, "amountMinor");
      break;
  }
  return item;
}

std::string intText(const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : kDash; }

std::string moneyText(const std::optional<std::int64_t>& minor, const std::string& currency) {
  return minor ? frame::formatMoney(*minor, currency) : kDash;
}

// Hours of a step's limit: whole when the minutes are whole hours, else with one decimal.
std::string stepHours(const std::optional<std::int64_t>& uptoMin) {
  if (!uptoMin) return kDash;
  if (*uptoMin % 60 == 0) return std::to_string(*uptoMin / 60);
  char buf[64];
  // to_chars ignores the locale, so the decimal point stays a dot: 100 minutes is 1.666… hours and
  // gives "1.7". It writes no terminating zero, which is why the string is cut at `end`.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<double>(*uptoMin) / 60.0, std::chars_format::fixed, 1);
  return ec == std::errc() ? std::string(buf, end) : kDash;
}

}  // namespace

// Each block is read on its own, so a bad "pricing" does not cost the breakdown or the curve. A
// "breakdown" that is not an object leaves the optional empty, which differs from a breakdown
// without items.
SimulationResult SimulationResult::fromJson(const json& j) {
  SimulationResult r;
  r.currency = f::nonEmptyText(j, "currency");
  if (const json* p = f::object(j, "pricing")) {
    r.pricing.amountMinor = f::integer(*p, "amountMinor");
    r.pricing.periodStart = f::text(*p, "periodStart").value_or("");
    r.pricing.overstay = f::isTrue(*p, "overstay");
    r.pricing.withinGrace = f::isTrue(*p, "withinGrace");
    r.pricing.graceExpiresAt = f::nonEmptyText(*p, "graceExpiresAt");
  }
  if (const json* b = f::object(j, "breakdown")) {
    PriceBreakdown bd;
    bd.rawMinutes = f::integer(*b, "rawMinutes");
    bd.billedMinutes = f::integer(*b, "billedMinutes");
    bd.incrementMin = f::integer(*b, "incrementMin");
    bd.totalMinor = f::integer(*b, "totalMinor");
    if (const json* items = f::list(*b, "items")) {
      bd.items.reserve(items->size());
      for (const json& e : *items)
        if (auto item = itemOf(e)) bd.items.push_back(std::move(*item));
    }
    r.breakdown = std::move(bd);
  }
  if (const json* curve = f::list(j, "curve")) {
    r.curve.reserve(curve->size());
    for (const json& e : *curve) {
      const auto minutes = f::integer(e, "minutes");
      const auto amount = f::integer(e, "amountMinor");
      // A point needs both coordinates: {"minutes": 120} without an amount is skipped, not drawn
      // at zero.
      if (minutes && amount) r.curve.push_back({*minutes, *amount});
    }
  }
  return r;
}

std::string utcOfLocalField(std::string_view local) {
  // A local field holds a date, "T" and a time, and no zone.
  if (local.size() < 16 || local[10] != 'T') return {};
  // The search starts at the "T" so that the hyphens of the date are not taken for a zone offset.
  // "2025-12-15T10:00+01:00" is refused here, since its time is not a local one.
  if (local.substr(10).find_first_of("Zz+-") != std::string_view::npos) return {};
  const auto ms = frame::parseInstant(local);
  return ms ? core::isoUtc(*ms) : std::string();
}

std::string localFieldOf(std::int64_t epochMs) {
  // localtime_r need not look at TZ again by itself; tzset makes it use the zone in force now.
  tzset();
  // Rounds down for instants before 1970 as well: -1 ms gives (-1 - 999) / 1000 = -1, the second
  // it lies in, where plain division would give 0.
  std::time_t s = static_cast<std::time_t>(epochMs >= 0 ? epochMs / 1000 : (epochMs - 999) / 1000);
  std::tm tm{};
  if (!localtime_r(&s, &tm)) return {};
  char buf[64];
  // Seconds are cut off, not rounded: 10:00:59 reads as 10:00.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                tm.tm_min);
  return buf;
}

json simulationBody(std::string_view enteredLocal, std::string_view exitLocal, const PricedTariff& tariff) {
  json body = {{"enteredAt", utcOfLocalField(enteredLocal)}, {"asOf", utcOfLocalField(exitLocal)}};
  // A body carries a version id or a draft's structure and currency, not both; the active tariff
  // is told by the absence of these keys.
  switch (tariff.kind) {
    case PricedTariff::Kind::Active: break;
    case PricedTariff::Kind::Version: body["tariffVersionId"] = tariff.versionId; break;
    case PricedTariff::Kind::Draft:
      body["structure"] = tariff.structure;
      body["currency"] = tariff.currency;
      break;
  }
  return body;
}

core::RequestId simulateTariff(core::ApiClient& api, const json& body, core::ApiCallback done) {
  return api.send("POST", "/api/tariff/simulate", body, std::move(done));
}

// Limits belong to the larger unit: 59 is "59m", 60 is "1h", 1440 is "1d". Division is in floating
// point, so 90 keeps its half as "1.5h".
std::string curveLabel(std::int64_t minutes) {
  if (minutes < 60) return std::to_string(minutes) + "m";
  if (minutes < 1440) return core::numberText(static_cast<double>(minutes) / 60.0) + "h";
  return core::numberText(static_cast<double>(minutes) / 1440.0) + "d";
}

// Billed minutes decide whether there is a hint; missing raw minutes or increment show as a dash
// inside it.
std::optional<std::string> roundingHint(const PriceBreakdown& b) {
  if (!b.billedMinutes || *b.billedMinutes <= 0) return std::nullopt;
  return frame::t("lab.bd.rounding", {frame::arg("raw", intText(b.rawMinutes)),
                                      frame::arg("billed", intText(b.billedMinutes)),
                                      frame::arg("inc", intText(b.incrementMin))});
}

std::vector<BreakdownRow> breakdownRows(const PriceBreakdown& b, std::string_view periodStart,
                                        const std::string& currency, std::int64_t nowMs) {
  const auto start = frame::parseInstant(periodStart);
  // Decided once for the whole breakdown, so its rows share one style. Exactly 1440 billed minutes
  // still gives clock times; 1500 adds dates.
  const bool withDates = b.billedMinutes && *b.billedMinutes > 1440;
  // Needs both a readable start and an offset. A start of 09:00 and an offset of 60 give 10:00.
  const auto at = [&](const std::optional<std::int64_t>& offsetMin) -> std::string {
    if (!start || !offsetMin) return kDash;
    const std::int64_t ms = *start + *offsetMin * 60'000;
    return withDates ? frame::formatDateTime(core::isoUtc(ms), false, nowMs) : frame::formatClock(ms);
  };

  std::vector<BreakdownRow> rows;
  rows.reserve(b.items.size());
  for (const auto& item : b.items) {
    BreakdownRow row;
    row.amountMinor = item.amountMinor;
    switch (item.kind) {
      case ItemKind::Grace:
        row.label = frame::t("lab.bd.grace", {frame::arg("min", intText(item.minutes))});
        // A grace item has no amount of its own; without this zero the row would read as one the
        // server gave no amount for.
        row.amountMinor = 0;
        row.tone = BreakdownRow::Tone::Green;
        break;
      case ItemKind::Band:
        row.label = at(item.fromMin) + "–" + at(item.toMin) + " · " + intText(item.increments) + " × " +
                    moneyText(item.unitMinor, currency);
        if (item.card) row.label += " · " + *item.card;
        break;
      case ItemKind::Package:
        row.label = at(item.fromMin) + " · " + item.card.value_or("") + " — " + frame::t("lab.bd.package");
        break;
      case ItemKind::Step:
        // A repeated step leaves out its hour limit, because the stay went past it.
        row.label = item.repeated ? frame::t("lab.bd.stepRepeated", {frame::arg("day", intText(item.day))})
                                  : frame::t("lab.bd.step", {frame::arg("day", intText(item.day)),
                                                             frame::arg("hours", stepHours(item.uptoMin))});
        break;
      case ItemKind::Cap:
        row.label = frame::t("lab.bd.cap", {frame::arg("cap", moneyText(item.capMinor, currency)),
                                            frame::arg("day", intText(item.day))});
        row.tone = BreakdownRow::Tone::Red;
        break;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace tariff
