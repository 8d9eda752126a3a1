/*
 * Converts a tariff between its JSON document and the text form an operator edits, and reads the
 * version and draft records that carry such documents. Reading goes from toTariffForm through
 * tierOf and pricingOf, which turn integers into texts; writing goes from toTariffStructure
 * through the JSON builders, which parse those texts again. The two directions must stay mirror
 * images: the document holds band limits as running totals, the form holds the length of each
 * band. A blank number text is written as 0, except for the daily cap and the last band's limit.
 * The functions share no mutable state.
 */
#include "tariff/tariff_records.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "core/json_fields.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"
#include "frame/format.hpp"

namespace tariff {

using json = nlohmann::json;
namespace fields = core::fields;

namespace {

// Largest whole number that travels exactly in JSON (2^53 − 1).
constexpr double kLargest = 9007199254740991.0;

// Halves go away from zero, so 14.5 gives 15. The finite and range checks must come before the
// cast, because converting a double that does not fit the integer type is undefined behaviour.
std::optional<std::int64_t> rounded(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const double r = std::round(value);
  if (r > kLargest || r < -kLargest) return std::nullopt;
  return static_cast<std::int64_t>(r);
}

json orNull(const std::optional<std::int64_t>& v) { return v ? json(*v) : json(nullptr); }

// A member that is not an integer gives a blank text, not 0, so the form shows that nothing was
// read.
std::string integerText(const json& j, const char* field) {
  auto v = fields::integer(j, field);
  return v ? std::to_string(*v) : std::string();
}

std::string amountField(const json& j, const char* field) {
  auto v = fields::integer(j, field);
  return v ? amountText(*v) : std::string();
}

// The pricing kind of a card or of a simple-form structure.
PricingMode modeOf(const json& card) {
  // The order of these tests decides when a card carries several kinds: steps win over a package,
  // a package over a flat price. An empty steps list does not count, and a null member counts as
  // absent.
  if (const json* steps = fields::list(card, "steps"); steps && !steps->empty()) return PricingMode::Stepped;
  if (fields::present(card, "packageMinor")) return PricingMode::Package;
  if (fields::present(card, "flatMinor")) return PricingMode::Flat;
  return PricingMode::Ladder;
}

PricingForm pricingOf(std::string_view currency, const json& card) {
  // Starting from the currency's defaults leaves usable values in the modes the card does not use;
  // the switch overwrites only the fields of the mode it found.
  PricingForm p = defaultPricingForm(currency);
  p.mode = modeOf(card);
  switch (p.mode) {
    case PricingMode::Stepped: {
      p.steps.clear();
      // The list can be dereferenced without a check because modeOf returns Stepped only for a
      // list that exists and has entries.
      for (const json& s : *fields::list(card, "steps")) {
        if (!s.is_object()) continue;
        auto upto = fields::integer(s, "uptoMin");
        // Step limits are already totals, so each converts on its own: 180 gives "3" whatever the
        // row before it. A step without an integral limit keeps its row with blank hours.
        p.steps.push_back({upto ? minutesToHours(*upto) : std::string(), amountField(s, "totalMinor")});
      }
      break;
    }
    case PricingMode::Package:
      p.packageTotal = amountField(card, "packageMinor");
      break;
    case PricingMode::Flat:
      p.flat = amountField(card, "flatMinor");
      break;
    case PricingMode::Ladder: {
      p.dailyCap = amountField(card, "dailyCapMinor");
      p.blocks.clear();
      // The last limit read so far, in minutes. A band's length is its limit minus this one, so
      // limits 60 and 180 become lengths "1" and "2".
      std::int64_t previous = 0;
      if (const json* blocks = fields::list(card, "blocks")) {
        for (const json& b : *blocks) {
          if (!b.is_object()) continue;
          BandForm band{std::string(), amountField(b, "priceMinorPerIncrement")};
          // A band without an integral limit keeps blank hours and leaves the previous limit
          // alone. For limits 60, 120.5 and 180 the third band is 180 − 60 = 120 minutes, "2".
          if (auto upto = fields::integer(b, "uptoMin")) {
            band.hours = minutesToHours(*upto - previous);
            previous = *upto;
          }
          p.blocks.push_back(std::move(band));
        }
      }
      if (p.blocks.empty()) p.blocks.push_back({std::string(), amountText(0)});
      break;
    }
  }
  return p;
}

TierForm tierOf(std::string_view currency, const json& card) {
  TierForm tier;
  tier.name = fields::text(card, "name").value_or("");
  // Read as a number and kept as text; wholeNumber rounds it when the form is written.
  if (auto priority = fields::number(card, "priority")) tier.priority = core::numberText(*priority);
  tier.category = fields::text(card, "category").value_or("");
  if (const json* window = fields::object(card, "window")) {
    if (const json* dow = fields::list(*window, "dow")) {
      for (const json& d : *dow) {
        auto day = core::jsonInteger(d);
        // The range is checked before narrowing to int, and the set drops repeated days.
        if (day && *day >= 0 && *day <= 6) tier.dow.insert(static_cast<int>(*day));
      }
    }
    tier.fromHour = fields::text(*window, "fromHour").value_or("");
    tier.toHour = fields::text(*window, "toHour").value_or("");
    tier.dateFrom = fields::text(*window, "dateFrom").value_or("");
    tier.dateTo = fields::text(*window, "dateTo").value_or("");
  }
  tier.pricing = pricingOf(currency, card);
  return tier;
}

json amountJson(std::string_view text) { return orNull(amountMinor(text)); }

// Adds the band lengths up again into limits from the start: "1", "2" and a blank last band give
// 60, 180 and null. The last band is written as open-ended whatever its hours text says, and a
// blank length before it adds 0.
json blocksJson(const std::vector<BandForm>& blocks) {
  json out = json::array();
  std::optional<std::int64_t> running = 0;  // nothing once an hours text could not be read
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    json block = json::object();
    if (i + 1 < blocks.size()) {
      auto minutes = hoursToMinutes(blocks[i].hours);
      // Once the sum is lost it stays lost, since later limits depend on the unreadable length:
      // "1", "two", "1" and a last band give 60, null, null, null.
      running = running && minutes ? std::optional<std::int64_t>(*running + *minutes) : std::nullopt;
      block["uptoMin"] = orNull(running);
    } else {
      block["uptoMin"] = nullptr;
    }
    block["priceMinorPerIncrement"] = amountJson(blocks[i].price);
    out.push_back(std::move(block));
  }
  return out;
}

json stepsJson(const std::vector<StepForm>& steps) {
  json out = json::array();
  // Unlike band lengths, step hours are limits in themselves and are not summed, so one unreadable
  // row does not affect the next.
  for (const auto& s : steps) out.push_back({{"uptoMin", orNull(hoursToMinutes(s.hours))}, {"totalMinor", amountJson(s.total)}});
  return out;
}

// A blank cap is no cap; an unreadable one travels as typed, so the server refuses it instead of
// publishing a tariff without a cap.
json dailyCapJson(const std::string& cap) {
  // The blank test must come first: amountMinor reads a blank as 0, which would write a cap of
  // zero instead of no cap.
  if (core::trimSpace(cap).empty()) return nullptr;
  if (auto minor = amountMinor(cap)) return *minor;
  return cap;
}

// The pricing fields of a card: exactly one kind.
void writeCardPricing(json& card, const PricingForm& p) {
  // modeOf picks the kind by which members are present, so a leftover member of another kind could
  // change the mode on the next read. The texts of the inactive modes are not written and read
  // back as the currency's defaults.
  switch (p.mode) {
    case PricingMode::Flat: card["flatMinor"] = amountJson(p.flat); break;
    case PricingMode::Package: card["packageMinor"] = amountJson(p.packageTotal); break;
    case PricingMode::Stepped: card["steps"] = stepsJson(p.steps); break;
    case PricingMode::Ladder:
      card["blocks"] = blocksJson(p.blocks);
      card["dailyCapMinor"] = dailyCapJson(p.dailyCap);
      break;
  }
}

json tierCard(const TierForm& tier) {
  json card = json::object();
  const std::string name = core::trimSpace(tier.name);
  // A blank name does not survive the round trip: it is sent, and later read, as "tier".
  card["name"] = name.empty() ? "tier" : name;
  card["priority"] = orNull(wholeNumber(tier.priority));
  const std::string category = core::trimSpace(tier.category);
  if (!category.empty()) card["category"] = category;
  json window = json::object();
  // The set iterates in ascending order, so days 6 and 1 travel as [1,6].
  if (!tier.dow.empty()) window["dow"] = json(std::vector<int>(tier.dow.begin(), tier.dow.end()));
  // The hours count only as a pair, so one alone is dropped; the two dates are independent of each
  // other.
  if (!tier.fromHour.empty() && !tier.toHour.empty()) {
    window["fromHour"] = tier.fromHour;
    window["toHour"] = tier.toHour;
  }
  if (!tier.dateFrom.empty()) window["dateFrom"] = tier.dateFrom;
  if (!tier.dateTo.empty()) window["dateTo"] = tier.dateTo;
  // A tier without conditions gets no window member at all rather than an empty object.
  if (!window.empty()) card["window"] = std::move(window);
  writeCardPricing(card, tier.pricing);
  return card;
}

}  // namespace

// ---- records ---------------------------------------------------------------------------------------

std::optional<TariffVersion> TariffVersion::fromJson(const json& j) {
  // An integral id is turned into text, so 7 becomes "7".
  auto id = fields::textOrInteger(j, "id");
  if (!id || id->empty()) return std::nullopt;
  TariffVersion v;
  v.id = *id;
  v.name = fields::text(j, "name");
  v.effectiveFrom = fields::text(j, "effectiveFrom").value_or("");
  v.currency = fields::text(j, "currency").value_or("");
  // A structure that is not an object leaves the empty object the member starts with, so later
  // reads still have an object to look into.
  if (const json* s = fields::object(j, "structure")) v.structure = *s;
  return v;
}

TariffOverview TariffOverview::fromJson(const json& j) {
  TariffOverview o;
  // An active entry without a usable id leaves the field empty and does not stop the versions from
  // being read.
  if (const json* active = fields::object(j, "active")) o.active = TariffVersion::fromJson(*active);
  if (const json* versions = fields::list(j, "versions")) {
    for (const json& v : *versions)
      if (auto version = TariffVersion::fromJson(v)) o.versions.push_back(std::move(*version));
  }
  return o;
}

std::optional<TariffDraft> TariffDraft::fromJson(const json& j) {
  // Same id rule as for a version, but here a missing name becomes an empty text instead of
  // staying absent.
  auto id = fields::textOrInteger(j, "id");
  if (!id || id->empty()) return std::nullopt;
  TariffDraft d;
  d.id = *id;
  d.name = fields::text(j, "name").value_or("");
  d.currency = fields::text(j, "currency").value_or("");
  if (const json* s = fields::object(j, "structure")) d.structure = *s;
  d.updatedAt = fields::text(j, "updatedAt").value_or("");
  return d;
}

std::vector<TariffDraft> draftsFromJson(const json& answer) {
  std::vector<TariffDraft> out;
  // A missing or ill-typed list gives the same empty result as a list without drafts.
  if (const json* drafts = fields::list(answer, "drafts")) {
    for (const json& d : *drafts)
      if (auto draft = TariffDraft::fromJson(d)) out.push_back(std::move(*draft));
  }
  return out;
}

std::optional<std::string> savedDraftId(const json& answer) {
  auto id = fields::textOrInteger(answer, "id");
  // An empty text counts as no id, so a caller that gets a value has a non-empty one.
  if (id && id->empty()) return std::nullopt;
  return id;
}

std::string_view modeName(PricingMode mode) {
  switch (mode) {
    case PricingMode::Ladder: return "ladder";
    case PricingMode::Flat: return "flat";
    case PricingMode::Stepped: return "stepped";
    case PricingMode::Package: return "package";
  }
  // Reached only by a value outside the enumerators. With no default label, a compiler can still
  // warn about a mode added without a case.
  return "ladder";
}

// ---- defaults -----------------------------------------------------------------------------------------

CurrencyDefaults currencyDefaults(std::string_view currency) {
  // Comparing the normalised code lets " all " match. The first band of ALL is then 200 × 100 =
  // 20000 minor units, "200.00".
  const std::int64_t scale = currencyCode(currency) == "ALL" ? 100 : 1;
  // Filled by position, so this order must follow the fields of CurrencyDefaults; all have the
  // same type and a swap would compile.
  return {200 * scale, 100 * scale, 200 * scale, 500 * scale, 2000 * scale};
}

PricingForm defaultPricingForm(std::string_view currency) {
  const CurrencyDefaults d = currencyDefaults(currency);
  PricingForm p;
  p.mode = PricingMode::Ladder;
  p.flat = amountText(0);
  p.packageTotal = amountText(0);
  p.blocks = {{"1", amountText(d.firstBandMinor)}, {"", amountText(d.thereafterMinor)}};
  p.steps = {{"1", amountText(d.stepOneHourMinor)}, {"3", amountText(d.stepThreeHoursMinor)}};
  return p;
}

TariffForm defaultTariffForm() {
  TariffForm f;
  f.currency = "ALL";
  f.gracePeriodEntryMin = "15";
  f.incrementMin = "60";
  f.lostTicket = amountText(currencyDefaults("ALL").lostTicketMinor);
  f.gracePeriodExitMin = "15";
  f.base = defaultPricingForm("ALL");
  return f;
}

TierForm newTierForm(std::string_view currency) {
  TierForm tier;
  tier.priority = "10";
  tier.pricing = defaultPricingForm(currency);
  // Replaces only the bands; the steps and the other amounts keep the currency's defaults.
  tier.pricing.blocks = {{"", amountText(currencyDefaults(currency).thereafterMinor)}};
  return tier;
}

// ---- conversions --------------------------------------------------------------------------------------

TariffForm toTariffForm(std::string_view currency, const TariffStructure& structure) {
  TariffForm f;
  f.currency = std::string(currency);
  f.gracePeriodEntryMin = integerText(structure, "gracePeriodEntryMin");
  f.incrementMin = integerText(structure, "incrementMin");
  f.gracePeriodExitMin = integerText(structure, "gracePeriodExitMin");
  f.lostTicket = amountField(structure, "lostTicketMinor");
  // The presence of defaultCard alone selects the card form; the version member is not consulted,
  // and windowedCards without a default card are ignored.
  if (const json* card = fields::present(structure, "defaultCard")) {
    f.base = pricingOf(currency, *card);
    if (const json* tiers = fields::list(structure, "windowedCards")) {
      for (const json& t : *tiers)
        if (t.is_object()) f.tiers.push_back(tierOf(currency, t));
    }
  } else {
    // In simple form the pricing members sit at the top level, so the whole document serves as the
    // card.
    f.base = pricingOf(currency, structure);
  }
  return f;
}

TariffStructure toTariffStructure(const TariffForm& form) {
  json s = json::object();
  s["gracePeriodEntryMin"] = orNull(wholeNumber(form.gracePeriodEntryMin));
  s["incrementMin"] = orNull(wholeNumber(form.incrementMin));
  s["lostTicketMinor"] = amountJson(form.lostTicket);
  s["gracePeriodExitMin"] = orNull(wholeNumber(form.gracePeriodExitMin));
  s["overstay"] = "reprice";
  const PricingForm& base = form.base;
  if (form.tiers.empty()) {
    switch (base.mode) {
      case PricingMode::Stepped:
        s["blocks"] = json::array();
        s["steps"] = stepsJson(base.steps);
        s["dailyCapMinor"] = nullptr;
        break;
      case PricingMode::Flat:
        // The simple form has no flat member here: the price becomes a single open band, which
        // reads back as a ladder. In card form writeCardPricing keeps it as flatMinor.
        s["blocks"] = json::array({{{"uptoMin", nullptr}, {"priceMinorPerIncrement", amountJson(base.flat)}}});
        s["dailyCapMinor"] = nullptr;
        break;
      case PricingMode::Package:
        // Not offered for the base rate; kept as read so the server names the problem.
        s["blocks"] = json::array();
        s["packageMinor"] = amountJson(base.packageTotal);
        s["dailyCapMinor"] = nullptr;
        break;
      case PricingMode::Ladder:
        s["blocks"] = blocksJson(base.blocks);
        s["dailyCapMinor"] = dailyCapJson(base.dailyCap);
        break;
    }
    return s;
  }
  s["version"] = 2;
  s["tz"] = "";
  json defaultCard = {{"name", "default"}, {"priority", 0}};
  writeCardPricing(defaultCard, base);
  s["defaultCard"] = std::move(defaultCard);
  json cards = json::array();
  for (const auto& tier : form.tiers) cards.push_back(tierCard(tier));
  s["windowedCards"] = std::move(cards);
  return s;
}

std::string currencyCode(std::string_view currency) {
  std::string code = core::trimSpace(currency);
  // toupper is undefined for negative values, which a plain char can hold for non-ASCII bytes,
  // hence the cast.
  for (char& c : code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return code;
}

int effectiveIncrement(const TariffForm& form) {
  const std::string text = core::trimSpace(form.incrementMin);
  auto value = core::parseNumber(text);
  if (!value) return 60;
  auto minutes = rounded(*value);
  // Zero is tested after rounding, so "0.4" becomes 0 and falls back to 60, while "0.6" becomes 1.
  if (!minutes || *minutes == 0) return 60;
  if (*minutes < 1) return 1;
  // The upper bound keeps the value within a 32-bit int before the cast.
  return *minutes > 1'000'000'000 ? 1'000'000'000 : static_cast<int>(*minutes);
}

// ---- texts and numbers -------------------------------------------------------------------------------

std::string amountText(std::int64_t minor) { return frame::amountTextOfMinor(minor); }

std::optional<std::int64_t> amountMinor(std::string_view text) {
  const std::string trimmed = core::trimSpace(text);
  // The blank default belongs here, because frame::parseAmountMinor gives nothing for a blank
  // text.
  if (trimmed.empty()) return 0;
  return frame::parseAmountMinor(trimmed);
}

std::optional<std::int64_t> wholeNumber(std::string_view text) {
  const std::string trimmed = core::trimSpace(text);
  if (trimmed.empty()) return 0;
  auto value = core::parseNumber(trimmed);
  return value ? rounded(*value) : std::nullopt;
}

std::optional<std::int64_t> hoursToMinutes(std::string_view text) {
  const std::string trimmed = core::trimSpace(text);
  if (trimmed.empty()) return 0;
  auto value = core::parseNumber(trimmed);
  // Multiplying before rounding keeps fractions of an hour: "0.25" is 15 minutes, where rounding
  // first would give 0.
  return value ? rounded(*value * 60) : std::nullopt;
}

// Dividing as doubles keeps the fraction. 20 minutes become "0.333333333333333", which
// hoursToMinutes rounds back to 20.
std::string minutesToHours(std::int64_t minutes) { return core::numberText(static_cast<double>(minutes) / 60.0); }

}  // namespace tariff
