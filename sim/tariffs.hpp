// The site's tariff: the published versions (one of them active), the lab tariffs (drafts), and
// the one pricing function that both the booth's quotes and the Tariff Lab's simulations use.
//
// A tariff document (its "structure") is kept as received, next to the rules read from it. Every
// amount is an integer in minor units of the version's currency, every duration whole minutes.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/clock.hpp"

namespace sim {

using json = nlohmann::json;

class SiteZone;

namespace tariff {

enum class Kind { Ladder, Flat, Stepped, Package };

struct Band {
  std::optional<std::int64_t> uptoMin;  // cumulative minute of the stay where the band ends; none: open-ended
  std::int64_t priceMinor = 0;          // per started increment
};

struct Step {
  std::int64_t uptoMin = 0;  // inclusive limit of the stay
  std::int64_t totalMinor = 0;
};

struct Pricing {
  Kind kind = Kind::Ladder;
  std::vector<Band> bands;
  std::optional<std::int64_t> dailyCapMinor;
  std::int64_t flatMinor = 0;
  std::vector<Step> steps;
  std::int64_t packageMinor = 0;
};

struct Window {
  unsigned dowMask = 0x7f;                // bit d set: day d applies (0 Sunday … 6 Saturday)
  std::optional<int> fromMin, toMin;      // minutes of the local day; to <= from crosses midnight
  std::optional<std::int64_t> dateFrom;   // local days since 1970-01-01, inclusive
  std::optional<std::int64_t> dateTo;
};

struct Card {
  std::string name;
  std::int64_t priority = 0;
  std::optional<std::string> category;
  std::optional<Window> window;
  Pricing pricing;
};

// A structure read into what the pricing needs.
struct Rules {
  std::int64_t entryGraceMin = 0;
  std::int64_t incrementMin = 60;
  std::int64_t lostTicketMinor = 0;
  std::int64_t exitGraceMin = 0;
  Card base;
  std::vector<Card> tiers;  // in the document's order
};

// Reads a structure. Every fault is added to `problems` as a text an operator can act on; the
// rules are only meaningful when none was added.
Rules readStructure(const json& structure, std::vector<std::string>& problems);

// A currency code as the site stores it: three letters A–Z.
bool validCurrency(const std::string& code);

// The price of a stay from `start` to `end`.
struct Priced {
  std::int64_t amountMinor = 0;
  std::int64_t rawMinutes = 0;     // started minutes parked
  std::int64_t billedMinutes = 0;  // raw minutes rounded up to whole increments; 0 within the grace
  bool withinGrace = false;        // free: the stay was no longer than the entry grace
  json items = json::array();      // the breakdown, when asked for; its amounts add up to amountMinor
};

// `entryGrace`: whether the free entry grace applies (not for a new period after an overstay).
// `withItems`: fill `items`.
Priced price(const Rules& rules, const SiteZone& zone, Millis start, Millis end, bool entryGrace,
             bool withItems);

// The fee from `start` for each duration of `minutes` (ascending or not), with the entry grace.
std::vector<std::int64_t> curve(const Rules& rules, const SiteZone& zone, Millis start,
                                const std::vector<std::int64_t>& minutes);

// The durations of a simulation's curve for a stay of `stayMinutes`: a fixed ladder of lengths up
// to past the stay, the stay itself, and the end of the curve.
std::vector<std::int64_t> curveMinutes(std::int64_t stayMinutes);

}  // namespace tariff

struct TariffVersion {
  std::string id;
  std::optional<std::string> name;
  Millis effectiveFrom = 0;
  std::string currency;
  json structure;
  std::shared_ptr<const tariff::Rules> rules;
};

struct TariffDraft {
  std::string id;
  std::string name;
  std::string currency;
  json structure;
  Millis updatedAt = 0;
};

struct TariffBook {
  std::vector<TariffVersion> versions;  // oldest first
  std::string activeId;                 // empty: nothing published
  std::vector<TariffDraft> drafts;      // in the order created
  int nextVersion = 1;
  int nextDraft = 1;

  const TariffVersion* active() const { return find(activeId); }
  const TariffVersion* find(const std::string& id) const;
  TariffDraft* findDraft(const std::string& id);
};

}  // namespace sim
