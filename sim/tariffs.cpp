// The tariff: reading a tariff document, pricing a stay by it (the booth's quotes and the Tariff
// Lab share `tariff::price`), the published versions and the lab tariffs, and their HTTP routes.
//
// How a stay is priced, where the document leaves the detail to the site:
//  - The billed period runs from the entry (or, for a new period after an overstay, from the
//    payment) to the moment priced. Started minutes count; they are rounded up to whole
//    increments. Every increment is priced by the card that applies at its start.
//  - A stay no longer than the free entry grace costs nothing; a longer one is charged from its
//    start (the grace is not deducted).
//  - Ladder bands are counted in minutes from the start of the billed period, for the base rate
//    and for a tier's ladder alike. A daily cap limits what its card charges in one day, a day
//    being 24 hours from the start of the billed period; with tiers each card's cap limits that
//    card's own charge.
//  - Tiers: the tiers whose window holds the increment's start compete; the highest priority
//    wins, and among equal priorities the one listed first. A tier limited to a vehicle category
//    never applies: the site records no category for a stay. Days of the week and dates refer to
//    the day a window opens, so a 22:00–06:00 window on Friday holds Saturday 03:00. A window
//    without hours lasts the whole local day; one whose end is not after its start crosses
//    midnight (the same start and end: 24 hours). Local times are the site's zone.
//  - A package tier charges its total at the first increment of each window occurrence it
//    prices; the other increments of that occurrence cost nothing.
//  - Stepped: the billed minutes pick the first row whose limit is at least them. Longer than the
//    top row, each whole day of 24 hours costs the top row's total and the rest of the stay is
//    priced by the table again (the top row's total when it is longer than the top row).
//    Tiers do not apply under a stepped base rate.
#include "sim/tariffs.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "sim/sim.hpp"
#include "sim/zone.hpp"

namespace sim {

namespace tariff {

namespace {

constexpr std::int64_t kMaxAmount = 1'000'000'000'000;  // minor units
constexpr std::int64_t kMaxMinutes = 10'000'000;         // about 19 years
constexpr std::int64_t kDayMin = 1440;

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

std::int64_t ceilDiv(std::int64_t a, std::int64_t b) { return -floorDiv(-a, b); }

std::string shown(const json& v) {
  if (v.is_string()) return "\"" + v.get<std::string>() + "\"";
  return v.dump();
}

// Collects the problems of one document, each prefixed with where it is.
class Reader {
 public:
  explicit Reader(std::vector<std::string>& problems) : problems_(problems) {}

  void add(const std::string& where, const std::string& what) {
    problems_.push_back(where.empty() ? what : where + ": " + what);
  }

  // A whole number in [min, max]; absent or null is a problem unless `optional`.
  std::optional<std::int64_t> integer(const json& obj, const char* field, const std::string& where,
                                      std::int64_t min, std::int64_t max, bool optional = false) {
    auto it = obj.find(field);
    const std::string name = std::string(field);
    if (it == obj.end() || it->is_null()) {
      if (!optional) add(where, name + " is missing (a whole number is required)");
      return std::nullopt;
    }
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > std::uint64_t(max)) {
      add(where, name + " is too large");
      return std::nullopt;
    }
    if (!it->is_number_integer()) {
      add(where, name + " must be a whole number, not " + shown(*it));
      return std::nullopt;
    }
    const std::int64_t v = it->get<std::int64_t>();
    if (v < min) {
      add(where, name + (min == 0 ? " cannot be negative" : " must be at least " + std::to_string(min)) +
                     " (" + std::to_string(v) + ")");
      return std::nullopt;
    }
    if (v > max) {
      add(where, name + " is too large");
      return std::nullopt;
    }
    return v;
  }

 private:
  std::vector<std::string>& problems_;
};

std::optional<int> readClock(const std::string& text) {
  // H:MM or HH:MM, 0:00 to 23:59.
  const auto colon = text.find(':');
  if (colon == std::string::npos || colon == 0 || colon > 2 || text.size() != colon + 3) return std::nullopt;
  int h = 0, m = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == colon) continue;
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  }
  for (std::size_t i = 0; i < colon; ++i) h = h * 10 + (text[i] - '0');
  m = (text[colon + 1] - '0') * 10 + (text[colon + 2] - '0');
  if (h > 23 || m > 59) return std::nullopt;
  return h * 60 + m;
}

std::optional<std::int64_t> readDate(const std::string& text) {
  // YYYY-MM-DD
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  int parts[3] = {0, 0, 0};
  const std::size_t starts[3] = {0, 5, 8}, lens[3] = {4, 2, 2};
  for (int p = 0; p < 3; ++p)
    for (std::size_t i = starts[p]; i < starts[p] + lens[p]; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      parts[p] = parts[p] * 10 + (text[i] - '0');
    }
  if (parts[1] < 1 || parts[1] > 12 || parts[2] < 1) return std::nullopt;
  const std::int64_t days = daysFromCivil(parts[0], unsigned(parts[1]), unsigned(parts[2]));
  std::int64_t y;
  unsigned m, d;
  civilFromDays(days, y, m, d);
  if (y != parts[0] || int(m) != parts[1] || int(d) != parts[2]) return std::nullopt;  // 2026-02-30
  return days;
}

Pricing readPricing(Reader& rd, const json& card, const std::string& where, bool tier) {
  Pricing p;
  auto steps = card.find("steps");
  auto package = card.find("packageMinor");
  auto flat = card.find("flatMinor");
  const bool hasSteps = steps != card.end() && steps->is_array() && !steps->empty();
  if (hasSteps) {
    p.kind = Kind::Stepped;
  } else if (package != card.end() && !package->is_null()) {
    p.kind = Kind::Package;
  } else if (flat != card.end() && !flat->is_null()) {
    p.kind = Kind::Flat;
  } else {
    p.kind = Kind::Ladder;
  }
  if (steps != card.end() && !steps->is_null() && !steps->is_array())
    rd.add(where, "steps must be a list");

  switch (p.kind) {
    case Kind::Stepped: {
      if (tier) rd.add(where, "the by-duration (stepped) rate is for the base rate only");
      std::int64_t previous = 0;
      int n = 0;
      for (const auto& s : *steps) {
        ++n;
        const std::string at = where + ": row " + std::to_string(n);
        if (!s.is_object()) {
          rd.add(at, "must be an object with uptoMin and totalMinor");
          continue;
        }
        auto upto = rd.integer(s, "uptoMin", at, 1, kMaxMinutes);
        auto total = rd.integer(s, "totalMinor", at, 0, kMaxAmount);
        if (upto && *upto <= previous)
          rd.add(at, "the rows are out of order (each limit must be above the one before)");
        if (upto) previous = std::max(previous, *upto);
        if (upto && total) p.steps.push_back({*upto, *total});
      }
      break;
    }
    case Kind::Package:
      if (!tier) rd.add(where, "a window package is for tiers only");
      if (auto v = rd.integer(card, "packageMinor", where, 0, kMaxAmount)) p.packageMinor = *v;
      break;
    case Kind::Flat:
      if (auto v = rd.integer(card, "flatMinor", where, 0, kMaxAmount)) p.flatMinor = *v;
      break;
    case Kind::Ladder: {
      auto blocks = card.find("blocks");
      if (blocks == card.end() || blocks->is_null() || !blocks->is_array()) {
        rd.add(where, blocks == card.end() || blocks->is_null() ? "the ladder has no bands"
                                                                 : "blocks must be a list");
        break;
      }
      if (blocks->empty()) {
        rd.add(where, steps != card.end() && steps->is_array()
                          ? "the by-duration table has no rows"
                          : "the ladder has no bands");
        break;
      }
      std::int64_t previous = 0;
      for (std::size_t i = 0; i < blocks->size(); ++i) {
        const json& b = (*blocks)[i];
        const std::string at = where + ": band " + std::to_string(i + 1);
        if (!b.is_object()) {
          rd.add(at, "must be an object with uptoMin and priceMinorPerIncrement");
          continue;
        }
        Band band;
        if (auto v = rd.integer(b, "priceMinorPerIncrement", at, 0, kMaxAmount)) band.priceMinor = *v;
        const bool last = i + 1 == blocks->size();
        auto upto = b.find("uptoMin");
        if (last) {
          if (upto != b.end() && !upto->is_null())
            rd.add(at, "the last band must be open-ended (uptoMin null)");
        } else if (auto v = rd.integer(b, "uptoMin", at, 1, kMaxMinutes)) {
          if (*v <= previous)
            rd.add(at, "the bands are out of order (each band must end after the one before)");
          previous = std::max(previous, *v);
          band.uptoMin = *v;
        }
        p.bands.push_back(band);
      }
      p.dailyCapMinor = rd.integer(card, "dailyCapMinor", where, 0, kMaxAmount, /*optional=*/true);
      break;
    }
  }
  return p;
}

std::optional<Window> readWindow(Reader& rd, const json& w, const std::string& where) {
  if (w.is_null()) return std::nullopt;
  const std::string at = where + ": window";
  if (!w.is_object()) {
    rd.add(at, "must be an object");
    return std::nullopt;
  }
  Window out;
  if (auto dow = w.find("dow"); dow != w.end() && !dow->is_null()) {
    if (!dow->is_array()) {
      rd.add(at, "dow must be a list of days 0 (Sunday) to 6 (Saturday)");
    } else if (!dow->empty()) {
      out.dowMask = 0;
      for (const auto& d : *dow) {
        if (!d.is_number_integer() || d.get<std::int64_t>() < 0 || d.get<std::int64_t>() > 6) {
          rd.add(at, "dow holds " + shown(d) + ", not a day 0 (Sunday) to 6 (Saturday)");
          continue;
        }
        out.dowMask |= 1u << d.get<int>();
      }
    }
  }
  auto hour = [&](const char* field) -> std::optional<std::string> {
    auto it = w.find(field);
    if (it == w.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) {
      rd.add(at, std::string(field) + " must be a time like 22:00, not " + shown(*it));
      return std::string();
    }
    return it->get<std::string>();
  };
  const auto from = hour("fromHour"), to = hour("toHour");
  if (from.has_value() != to.has_value()) {
    rd.add(at, "the hours need both fromHour and toHour");
  } else if (from) {
    out.fromMin = readClock(*from);
    out.toMin = readClock(*to);
    if (!out.fromMin) rd.add(at, "fromHour " + shown(*from) + " is not a time like 22:00");
    if (!out.toMin) rd.add(at, "toHour " + shown(*to) + " is not a time like 06:00");
  }
  auto date = [&](const char* field) -> std::optional<std::int64_t> {
    auto it = w.find(field);
    if (it == w.end() || it->is_null()) return std::nullopt;
    std::optional<std::int64_t> d = it->is_string() ? readDate(it->get<std::string>()) : std::nullopt;
    if (!d) rd.add(at, std::string(field) + " " + shown(*it) + " is not a date like 2026-07-01");
    return d;
  };
  out.dateFrom = date("dateFrom");
  out.dateTo = date("dateTo");
  if (out.dateFrom && out.dateTo && *out.dateFrom > *out.dateTo)
    rd.add(at, "dateFrom is after dateTo");
  return out;
}

Card readTier(Reader& rd, const json& c, int number) {
  Card card;
  std::string where = "tier " + std::to_string(number);
  if (!c.is_object()) {
    rd.add(where, "must be an object");
    return card;
  }
  if (auto n = c.find("name"); n != c.end() && !n->is_null()) {
    if (n->is_string()) card.name = trim(n->get<std::string>());
    else rd.add(where, "name must be a text");
  }
  if (card.name.empty()) card.name = "tier";
  where += " (" + card.name + ")";
  if (auto v = rd.integer(c, "priority", where, std::numeric_limits<std::int64_t>::min() / 2,
                          std::numeric_limits<std::int64_t>::max() / 2))
    card.priority = *v;
  if (auto cat = c.find("category"); cat != c.end() && !cat->is_null()) {
    if (!cat->is_string()) rd.add(where, "category must be a text");
    else if (!trim(cat->get<std::string>()).empty()) card.category = trim(cat->get<std::string>());
  }
  if (auto w = c.find("window"); w != c.end()) card.window = readWindow(rd, *w, where);
  card.pricing = readPricing(rd, c, where, /*tier=*/true);
  return card;
}

}  // namespace

bool validCurrency(const std::string& code) {
  return code.size() == 3 &&
         std::all_of(code.begin(), code.end(), [](char ch) { return ch >= 'A' && ch <= 'Z'; });
}

Rules readStructure(const json& s, std::vector<std::string>& problems) {
  Rules r;
  Reader rd(problems);
  if (!s.is_object()) {
    rd.add("", "the structure must be an object");
    return r;
  }
  if (auto v = rd.integer(s, "gracePeriodEntryMin", "", 0, kMaxMinutes)) r.entryGraceMin = *v;
  if (auto v = rd.integer(s, "incrementMin", "", 1, kMaxMinutes)) r.incrementMin = *v;
  if (auto v = rd.integer(s, "lostTicketMinor", "", 0, kMaxAmount)) r.lostTicketMinor = *v;
  if (auto v = rd.integer(s, "gracePeriodExitMin", "", 0, kMaxMinutes)) r.exitGraceMin = *v;

  auto def = s.find("defaultCard");
  if (def != s.end() && !def->is_null()) {
    if (!def->is_object()) {
      rd.add("base rate", "defaultCard must be an object");
    } else {
      r.base.name = "default";
      r.base.pricing = readPricing(rd, *def, "base rate", /*tier=*/false);
    }
    if (auto w = s.find("windowedCards"); w != s.end() && !w->is_null()) {
      if (!w->is_array()) {
        rd.add("", "windowedCards must be a list");
      } else {
        int n = 0;
        for (const auto& c : *w) r.tiers.push_back(readTier(rd, c, ++n));
      }
    }
  } else {
    r.base.name = "default";
    r.base.pricing = readPricing(rd, s, "base rate", /*tier=*/false);
  }
  if (r.base.pricing.kind == Kind::Stepped && !r.tiers.empty())
    rd.add("", "tiers do not apply under a by-duration (stepped) base rate: remove the tiers or "
               "price the base rate by a ladder or a flat price");
  return r;
}

namespace {

// Walks the increments of a billed period from its start, pricing each by the card that applies
// at its start. Everything it sums only grows with the length walked, so one walk gives the
// amount at any number of increments along the way.
class Walker {
 public:
  Walker(const Rules& r, const SiteZone& zone, Millis start)
      : zone_(zone), start_(start), inc_(r.incrementMin) {
    cards_.push_back(&r.base);
    for (const auto& t : r.tiers) cards_.push_back(&t);
    useTiers_ = !r.tiers.empty() && r.base.pricing.kind != Kind::Stepped;
    state_.resize(cards_.size());
  }

  // Walks `n` increments. `checkpoints` (ascending counts of increments) receive the amount
  // after that many increments in `totals`; `items` (when given) the breakdown.
  std::int64_t run(std::int64_t n, const std::vector<std::int64_t>& checkpoints,
                   std::vector<std::int64_t>* totals, json* items) {
    items_ = items;
    std::size_t next = 0;
    auto record = [&](std::int64_t count) {
      while (next < checkpoints.size() && checkpoints[next] <= count) {
        if (totals) totals->push_back(total_);
        ++next;
      }
    };
    record(0);
    for (std::int64_t i = 0; i < n; ++i) {
      const std::int64_t m = i * inc_;
      const std::int64_t day = m / kDayMin;
      if (day != day_) closeDay(day);
      step(i, m);
      record(i + 1);
    }
    flushRun();
    closeDay(day_ + 1);
    return total_;
  }

 private:
  struct CardState {
    std::size_t band = 0;                 // the ladder's band in use
    std::int64_t dayCharge = 0;           // charged today, before the cap
    std::optional<std::int64_t> lastOcc;  // the window occurrence whose package is paid
  };
  struct Run {
    int card = -1;
    std::size_t band = 0;
    std::int64_t unit = 0, fromMin = 0, increments = 0;
  };

  // The card that prices an increment starting at `t`, and the local day its window opened.
  std::pair<int, std::int64_t> choose(Millis t) {
    if (!useTiers_) return {0, 0};
    // The zone's offset changes on whole hours of UTC, at most once a day: a UTC day that starts
    // and ends with the same offset keeps it throughout; another is looked up hour by hour.
    const std::int64_t day = floorDiv(t, kDay);
    if (day != offsetDay_) {
      offsetDay_ = day;
      const Millis first = zone_.offsetAt(day * kDay);
      dayIsSteady_ = first == zone_.offsetAt(day * kDay + kDay - 1);
      offset_ = first;
      offsetHour_ = std::numeric_limits<std::int64_t>::min();
    }
    if (!dayIsSteady_ && floorDiv(t, kHour) != offsetHour_) {
      offsetHour_ = floorDiv(t, kHour);
      offset_ = zone_.offsetAt(t);
    }
    const Millis local = t + offset_;
    const std::int64_t days = floorDiv(local, kDay);
    const int minute = int((local - days * kDay) / kMinute);
    int best = 0;
    std::int64_t bestPriority = 0, bestOcc = 0;
    for (std::size_t k = 1; k < cards_.size(); ++k) {
      const Card& c = *cards_[k];
      if (c.category) continue;
      std::int64_t occ = days;
      if (c.window) {
        const Window& w = *c.window;
        if (w.fromMin && w.toMin) {
          if (*w.toMin > *w.fromMin) {
            if (minute < *w.fromMin || minute >= *w.toMin) continue;
          } else if (minute < *w.fromMin) {
            if (minute >= *w.toMin) continue;
            occ = days - 1;  // the window opened the evening before
          }
        }
        const int dow = int(((occ + 4) % 7 + 7) % 7);  // 1970-01-01 was a Thursday; 0 = Sunday
        if (!(w.dowMask & (1u << dow))) continue;
        if (w.dateFrom && occ < *w.dateFrom) continue;
        if (w.dateTo && occ > *w.dateTo) continue;
      }
      if (best == 0 || c.priority > bestPriority) {
        best = int(k);
        bestPriority = c.priority;
        bestOcc = occ;
      }
    }
    return {best, bestOcc};
  }

  void step(std::int64_t i, std::int64_t m) {
    const auto [k, occ] = choose(start_ + i * inc_ * kMinute);
    const Card& card = *cards_[std::size_t(k)];
    CardState& st = state_[std::size_t(k)];
    const Pricing& p = card.pricing;
    if (p.kind == Kind::Package) {
      flushRun();
      if (st.lastOcc == occ) return;
      st.lastOcc = occ;
      total_ += p.packageMinor;
      if (items_)
        items_->push_back({{"kind", "package"}, {"fromMin", m}, {"card", card.name},
                           {"amountMinor", p.packageMinor}});
      return;
    }
    std::int64_t unit = p.flatMinor;
    if (p.kind == Kind::Ladder) {
      while (st.band + 1 < p.bands.size() && p.bands[st.band].uptoMin && m >= *p.bands[st.band].uptoMin)
        ++st.band;
      unit = p.bands.empty() ? 0 : p.bands[st.band].priceMinor;
    }
    const std::optional<std::int64_t> cap = p.kind == Kind::Ladder ? p.dailyCapMinor : std::nullopt;
    const std::int64_t before = cap ? std::min(st.dayCharge, *cap) : st.dayCharge;
    st.dayCharge += unit;
    total_ += (cap ? std::min(st.dayCharge, *cap) : st.dayCharge) - before;
    if (!items_) return;
    if (run_.increments > 0 && run_.card == k && run_.band == st.band &&
        run_.fromMin + run_.increments * inc_ == m) {
      ++run_.increments;
      return;
    }
    flushRun();
    run_ = {k, st.band, unit, m, 1};
  }

  void flushRun() {
    if (!items_ || run_.increments == 0) return;
    json item = {{"kind", "band"},
                 {"fromMin", run_.fromMin},
                 {"toMin", run_.fromMin + run_.increments * inc_},
                 {"increments", run_.increments},
                 {"unitMinor", run_.unit},
                 {"amountMinor", run_.increments * run_.unit}};
    if (useTiers_) item["card"] = cards_[std::size_t(run_.card)]->name;
    items_->push_back(std::move(item));
    run_.increments = 0;
  }

  // Ends the current day (applying the caps in the breakdown) and starts `day`.
  void closeDay(std::int64_t day) {
    flushRun();
    for (std::size_t k = 0; k < cards_.size(); ++k) {
      CardState& st = state_[k];
      const Pricing& p = cards_[k]->pricing;
      if (items_ && p.kind == Kind::Ladder && p.dailyCapMinor && st.dayCharge > *p.dailyCapMinor) {
        json item = {{"kind", "cap"},
                     {"day", day_ + 1},
                     {"capMinor", *p.dailyCapMinor},
                     {"amountMinor", *p.dailyCapMinor - st.dayCharge}};
        if (useTiers_) item["card"] = cards_[k]->name;
        items_->push_back(std::move(item));
      }
      st.dayCharge = 0;
    }
    day_ = day;
  }

  const SiteZone& zone_;
  Millis start_;
  std::int64_t inc_;
  std::vector<const Card*> cards_;
  std::vector<CardState> state_;
  bool useTiers_ = false;
  std::int64_t offsetDay_ = std::numeric_limits<std::int64_t>::min();
  std::int64_t offsetHour_ = std::numeric_limits<std::int64_t>::min();
  bool dayIsSteady_ = true;
  Millis offset_ = 0;
  std::int64_t day_ = 0;
  std::int64_t total_ = 0;
  Run run_;
  json* items_ = nullptr;
};

const Step& stepFor(const std::vector<Step>& steps, std::int64_t minutes) {
  for (const auto& s : steps)
    if (s.uptoMin >= minutes) return s;
  return steps.back();
}

std::int64_t stepped(const std::vector<Step>& steps, std::int64_t billed, json* items) {
  if (steps.empty() || billed <= 0) return 0;
  const Step& top = steps.back();
  auto add = [&](std::int64_t day, const Step& s, bool repeated) {
    if (items)
      items->push_back({{"kind", "step"}, {"day", day}, {"uptoMin", s.uptoMin},
                        {"repeated", repeated}, {"amountMinor", s.totalMinor}});
    return s.totalMinor;
  };
  if (billed <= top.uptoMin) return add(1, stepFor(steps, billed), false);
  std::int64_t total = 0;
  const std::int64_t days = billed / kDayMin, rest = billed % kDayMin;
  if (!items) {
    total = days * top.totalMinor;
  } else {
    for (std::int64_t d = 1; d <= days; ++d) total += add(d, top, true);
  }
  if (rest > 0) total += add(days + 1, stepFor(steps, rest), rest > top.uptoMin);
  return total;
}

}  // namespace

Priced price(const Rules& r, const SiteZone& zone, Millis start, Millis end, bool entryGrace,
             bool withItems) {
  Priced out;
  const Millis d = end - start;
  out.rawMinutes = d > 0 ? ceilDiv(d, kMinute) : 0;
  if (entryGrace && d <= r.entryGraceMin * kMinute) {
    out.withinGrace = true;
    if (withItems) out.items.push_back({{"kind", "grace"}, {"minutes", r.entryGraceMin}, {"amountMinor", 0}});
    return out;
  }
  if (d <= 0) return out;
  const std::int64_t increments = ceilDiv(out.rawMinutes, r.incrementMin);
  out.billedMinutes = increments * r.incrementMin;
  json* items = withItems ? &out.items : nullptr;
  if (r.base.pricing.kind == Kind::Stepped) {
    out.amountMinor = stepped(r.base.pricing.steps, out.billedMinutes, items);
  } else {
    Walker w(r, zone, start);
    out.amountMinor = w.run(increments, {}, nullptr, items);
  }
  return out;
}

std::vector<std::int64_t> curve(const Rules& r, const SiteZone& zone, Millis start,
                                const std::vector<std::int64_t>& minutes) {
  std::vector<std::int64_t> out(minutes.size(), 0);
  std::vector<std::pair<std::int64_t, std::size_t>> walk;  // increments, index
  for (std::size_t i = 0; i < minutes.size(); ++i) {
    const std::int64_t m = minutes[i];
    if (m <= r.entryGraceMin || m <= 0) continue;
    const std::int64_t n = ceilDiv(m, r.incrementMin);
    if (r.base.pricing.kind == Kind::Stepped)
      out[i] = stepped(r.base.pricing.steps, n * r.incrementMin, nullptr);
    else
      walk.push_back({n, i});
  }
  if (walk.empty()) return out;
  std::sort(walk.begin(), walk.end());
  std::vector<std::int64_t> checkpoints, totals;
  for (const auto& w : walk) checkpoints.push_back(w.first);
  Walker w(r, zone, start);
  w.run(checkpoints.back(), checkpoints, &totals, nullptr);
  for (std::size_t j = 0; j < walk.size(); ++j) out[walk[j].second] = totals[j];
  return out;
}

std::vector<std::int64_t> curveMinutes(std::int64_t stay) {
  static const std::int64_t ladder[] = {15,        30,        60,        90,         120,
                                        180,       240,       360,       480,        720,
                                        kDayMin,   2 * kDayMin, 3 * kDayMin, 7 * kDayMin, 14 * kDayMin,
                                        30 * kDayMin, 60 * kDayMin, 90 * kDayMin, 180 * kDayMin,
                                        365 * kDayMin};
  // Past the stay by as much again (at least to a whole day, at most 30 days further).
  const std::int64_t end = std::max(kDayMin, stay + std::clamp<std::int64_t>(stay, 60, 30 * kDayMin));
  std::vector<std::int64_t> out;
  for (std::int64_t m : ladder)
    if (m < end) out.push_back(m);
  if (stay > 0) out.push_back(stay);
  out.push_back(end);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace tariff

const TariffVersion* TariffBook::find(const std::string& id) const {
  for (const auto& v : versions)
    if (v.id == id) return &v;
  return nullptr;
}

TariffDraft* TariffBook::findDraft(const std::string& id) {
  for (auto& d : drafts)
    if (d.id == id) return &d;
  return nullptr;
}

// ---- the site's versions and drafts ----

namespace {

json versionJson(const TariffVersion& v) {
  return {{"id", v.id},
          {"name", v.name ? json(*v.name) : json(nullptr)},
          {"effectiveFrom", isoTime(v.effectiveFrom)},
          {"currency", v.currency},
          {"structure", v.structure}};
}

json draftJson(const TariffDraft& d) {
  return {{"id", d.id},
          {"name", d.name},
          {"currency", d.currency},
          {"structure", d.structure},
          {"updatedAt", isoTime(d.updatedAt)}};
}

json ladder(std::int64_t graceMin, std::int64_t incMin, std::int64_t lostMinor, std::int64_t exitMin,
            json blocks, json cap) {
  return {{"gracePeriodEntryMin", graceMin}, {"incrementMin", incMin},
          {"lostTicketMinor", lostMinor},     {"gracePeriodExitMin", exitMin},
          {"overstay", "reprice"},            {"blocks", std::move(blocks)},
          {"dailyCapMinor", std::move(cap)}};
}

json band(json upto, std::int64_t price) { return {{"uptoMin", std::move(upto)}, {"priceMinorPerIncrement", price}}; }

// The common fields of `simple` with the base rate and tiers in card form.
json withTiers(const json& simple, json tiers) {
  json base = {{"name", "default"}, {"priority", 0}, {"blocks", simple["blocks"]},
               {"dailyCapMinor", simple["dailyCapMinor"]}};
  json out = {{"version", 2},
              {"tz", ""},
              {"defaultCard", std::move(base)},
              {"windowedCards", std::move(tiers)}};
  for (const char* f : {"gracePeriodEntryMin", "incrementMin", "lostTicketMinor", "gracePeriodExitMin", "overstay"})
    out[f] = simple[f];
  return out;
}

std::shared_ptr<const tariff::Rules> rulesOf(const json& structure) {
  std::vector<std::string> problems;
  auto rules = std::make_shared<tariff::Rules>(tariff::readStructure(structure, problems));
  if (!problems.empty()) throw std::logic_error("seeded tariff does not read: " + problems.front());
  return rules;
}

// The body's currency, structure and the rules read from it; every fault goes to `problems`.
std::shared_ptr<const tariff::Rules> readTariffBody(const json& body, std::string& currency,
                                                    std::vector<std::string>& problems) {
  auto c = body.find("currency");
  if (c == body.end() || !c->is_string() || !tariff::validCurrency(c->get<std::string>()))
    problems.push_back("currency must be a three-letter code such as EUR" +
                       (c != body.end() && !c->is_null() ? ", not " + c->dump() : std::string()));
  else
    currency = c->get<std::string>();
  auto s = body.find("structure");
  if (s == body.end() || s->is_null()) {
    problems.push_back("structure is missing");
    return nullptr;
  }
  auto rules = std::make_shared<tariff::Rules>(tariff::readStructure(*s, problems));
  return rules;
}

constexpr std::size_t kMaxNameLength = 10'000;

}  // namespace

void seedTariffs(Sim& sim) {
  TariffBook& book = sim.tariffs;
  const Millis now = sim.now();
  // The active version has been in force since before the seeded history begins.
  const Millis v3From = sim.zone().midnight(now, sim.options().historyDays + 1) + 6 * kHour;
  const Millis v2From = v3From - 182 * kDay;
  const Millis v1From = v2From - 365 * kDay;

  // What the site charged at first: a dearer first hour, then a lower rate, capped per day.
  const json v1 = ladder(15, 60, 2000, 15, json::array({band(60, 250), band(nullptr, 150)}), 1200);
  // The current rate: 2.00 per started hour after 10 free minutes, at most 15.00 a day.
  const json v3 = ladder(10, 60, 2000, 15, json::array({band(nullptr, 200)}), 1500);
  // An unnamed version with a cheaper evening.
  const json v2 = withTiers(
      v3, json::array({{{"name", "Evening"},
                        {"priority", 10},
                        {"window", {{"dow", {1, 2, 3, 4, 5}}, {"fromHour", "18:00"}, {"toHour", "23:00"}}},
                        {"flatMinor", 100}}}));

  auto add = [&](std::string id, std::optional<std::string> name, Millis from, const json& s) {
    book.versions.push_back({std::move(id), std::move(name), from, sim.tariff.currency, s, rulesOf(s)});
  };
  add("tariff-v1", "Opening rates", v1From, v1);
  add("tariff-v2", std::nullopt, v2From, v2);
  add(sim.tariff.versionId, "Standard 2026", v3From, v3);
  book.activeId = sim.tariff.versionId;
  book.nextVersion = 4;

  // A proposal with one total for the night, and a rate card for a site in Albania.
  const json night = withTiers(
      v3, json::array({{{"name", "Night"},
                        {"priority", 10},
                        {"window", {{"fromHour", "22:00"}, {"toHour", "06:00"}}},
                        {"packageMinor", 500}}}));
  const json lek = ladder(15, 60, 200000, 15, json::array({band(60, 20000), band(nullptr, 10000)}), nullptr);
  book.drafts.push_back({"draft-1", "Night package proposal", "EUR", night, now - 2 * kDay});
  book.drafts.push_back({"draft-2", "Lek rate card", "ALL", lek, now - 5 * kDay});
  book.nextDraft = 3;
}

const TariffVersion* Sim::tariffOf(const ParkingSession& s) const {
  const TariffVersion* v = tariffs.find(s.tariffVersionId);
  return v ? v : tariffs.active();
}

std::optional<std::int64_t> Sim::fee(const TariffVersion* v, Millis from, Millis to, bool freeGrace) const {
  if (!v) return std::nullopt;
  return tariff::price(*v->rules, zone(), from, to, freeGrace, false).amountMinor;
}

std::int64_t Sim::parkingFee(Millis from, Millis to, bool freeGrace) const {
  return fee(tariffs.active(), from, to, freeGrace).value_or(0);
}

Millis Sim::exitGraceOf(const ParkingSession& s) const {
  const TariffVersion* v = tariffOf(s);
  return v ? v->rules->exitGraceMin * kMinute : tariff.exitGrace;
}

void registerTariffRoutes(Sim& sim) {
  Router& r = sim.router();
  const std::optional<std::string> read = std::string("tariff:read");
  const std::optional<std::string> write = std::string("site:update");

  r.add("GET", "/api/tariff", Access::SignedIn, read, [&sim](Request&) {
    json versions = json::array();
    for (auto it = sim.tariffs.versions.rbegin(); it != sim.tariffs.versions.rend(); ++it)
      versions.push_back(versionJson(*it));  // newest first
    const TariffVersion* active = sim.tariffs.active();
    return Response::ok({{"active", active ? versionJson(*active) : json(nullptr)}, {"versions", versions}});
  });

  r.add("POST", "/api/tariff/versions", Access::SignedIn, write, [&sim](Request& req) {
    const json& body = req.jsonBody();
    std::vector<std::string> problems;
    std::optional<std::string> name;
    if (auto n = body.find("name"); n != body.end() && !n->is_null()) {
      if (!n->is_string()) problems.push_back("name must be a text");
      else if (n->get<std::string>().size() > kMaxNameLength) problems.push_back("name is too long");
      else if (!trim(n->get<std::string>()).empty()) name = trim(n->get<std::string>());
    }
    std::string currency;
    auto rules = readTariffBody(body, currency, problems);
    if (!currency.empty() && currency != sim.tariff.currency)
      problems.push_back("currency " + currency + " is not the site's currency (" + sim.tariff.currency + ")");
    if (!problems.empty()) throw HttpError(400, "The tariff was not published.", problems);

    TariffBook& book = sim.tariffs;
    TariffVersion v{"tariff-v" + std::to_string(book.nextVersion++), name, sim.now(), currency,
                    body["structure"], rules};
    book.versions.push_back(std::move(v));
    book.activeId = book.versions.back().id;
    return Response::ok({{"ok", true}, {"id", book.activeId}, {"version", versionJson(book.versions.back())}});
  });

  r.add("GET", "/api/tariff/drafts", Access::SignedIn, read, [&sim](Request&) {
    json drafts = json::array();
    for (const auto& d : sim.tariffs.drafts) drafts.push_back(draftJson(d));
    return Response::ok({{"drafts", drafts}});
  });

  // Saving a draft checks the document as publishing does; only its currency may differ from
  // the site's (a lab tariff for another site), which publishing then refuses.
  auto readDraft = [&sim](Request& req, TariffDraft& d) {
    const json& body = req.jsonBody();
    std::vector<std::string> problems;
    auto n = body.find("name");
    if (n == body.end() || !n->is_string() || trim(n->get<std::string>()).empty())
      problems.push_back("name is required");
    else if (n->get<std::string>().size() > kMaxNameLength)
      problems.push_back("name is too long");
    else
      d.name = trim(n->get<std::string>());
    std::string currency;
    readTariffBody(body, currency, problems);
    if (!problems.empty()) throw HttpError(400, "The draft was not saved.", problems);
    d.currency = currency;
    d.structure = body["structure"];
    d.updatedAt = sim.now();
  };

  r.add("POST", "/api/tariff/drafts", Access::SignedIn, write, [&sim, readDraft](Request& req) {
    TariffDraft d;
    readDraft(req, d);
    d.id = "draft-" + std::to_string(sim.tariffs.nextDraft++);
    sim.tariffs.drafts.push_back(d);
    return Response::ok({{"ok", true}, {"id", d.id}, {"draft", draftJson(d)}});
  });

  r.add("PUT", "/api/tariff/drafts/:id", Access::SignedIn, write, [&sim, readDraft](Request& req) {
    TariffDraft* d = sim.tariffs.findDraft(req.param("id"));
    if (!d) fail(404, "No lab tariff " + req.param("id") + ".");
    TariffDraft changed = *d;
    readDraft(req, changed);
    *d = changed;
    return Response::ok({{"ok", true}, {"id", d->id}, {"draft", draftJson(*d)}});
  });

  r.add("DELETE", "/api/tariff/drafts/:id", Access::SignedIn, write, [&sim](Request& req) {
    auto& drafts = sim.tariffs.drafts;
    auto it = std::find_if(drafts.begin(), drafts.end(), [&](const TariffDraft& d) { return d.id == req.param("id"); });
    if (it == drafts.end()) fail(404, "No lab tariff " + req.param("id") + ".");
    drafts.erase(it);
    return Response::ok({{"ok", true}});
  });

  // Prices a stay without recording anything: on the active version, a published version
  // (`tariffVersionId`) or a document sent with its currency (a lab tariff).
  r.add("POST", "/api/tariff/simulate", Access::SignedIn, read, [&sim](Request& req) {
    const json& body = req.jsonBody();
    std::vector<std::string> problems;
    auto time = [&](const char* field) -> std::optional<Millis> {
      auto it = body.find(field);
      std::optional<Millis> t;
      if (it != body.end() && it->is_string()) t = parseIsoTime(trim(it->get<std::string>()));
      if (!t) problems.push_back(std::string(field) + " must be a time such as 2026-03-04T10:15:00Z");
      return t;
    };
    const auto entered = time("enteredAt");
    const auto asOf = time("asOf");
    if (entered && asOf && *asOf < *entered) problems.push_back("the exit is before the entry");
    if (entered && asOf && *asOf - *entered > 400 * kDay)
      problems.push_back("a stay longer than 400 days cannot be priced");

    const auto structure = body.find("structure");
    const auto versionId = body.find("tariffVersionId");
    const bool sentStructure = structure != body.end() && !structure->is_null();
    const bool sentVersion = versionId != body.end() && !versionId->is_null();
    if (sentVersion && !versionId->is_string()) problems.push_back("tariffVersionId must be a text");
    if (sentStructure && sentVersion) problems.push_back("send either tariffVersionId or structure, not both");

    std::shared_ptr<const tariff::Rules> rules;
    std::string currency;
    json versionField = nullptr;
    if (sentStructure) {
      rules = readTariffBody(body, currency, problems);
    }
    if (!problems.empty()) throw HttpError(400, "The stay cannot be priced.", problems);
    if (!sentStructure) {
      const TariffVersion* v = sentVersion ? sim.tariffs.find(versionId->get<std::string>()) : sim.tariffs.active();
      if (!v && sentVersion) fail(404, "No tariff version " + versionId->get<std::string>() + ".");
      if (!v) fail(409, "No tariff is published.");
      rules = v->rules;
      currency = v->currency;
      versionField = v->id;
    }

    const tariff::Priced p = tariff::price(*rules, sim.zone(), *entered, *asOf, true, true);
    const auto minutes = tariff::curveMinutes(p.rawMinutes);
    const auto amounts = tariff::curve(*rules, sim.zone(), *entered, minutes);
    json points = json::array();
    for (std::size_t i = 0; i < minutes.size(); ++i)
      points.push_back({{"minutes", minutes[i]}, {"amountMinor", amounts[i]}});
    return Response::ok(
        {{"currency", currency},
         {"tariffVersionId", versionField},
         {"pricing",
          {{"amountMinor", p.amountMinor},
           {"periodStart", isoTime(*entered)},
           {"periodEnd", isoTime(*asOf)},
           {"overstay", false},
           {"withinGrace", p.withinGrace},
           {"graceExpiresAt", isoTime(*asOf + rules->exitGraceMin * kMinute)}}},
         {"breakdown",
          {{"rawMinutes", p.rawMinutes},
           {"billedMinutes", p.billedMinutes},
           {"incrementMin", rules->incrementMin},
           {"totalMinor", p.amountMinor},
           {"items", p.items}}},
         {"curve", points}});
  });
}

}  // namespace sim
