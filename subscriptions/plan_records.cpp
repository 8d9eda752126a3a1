/*
 * Reads plan and subscription JSON into plain records and derives lists and display texts from
 * them. PlanList::fromJson hands each object to PlanVersion::fromJson, which passes the hours on
 * to PlanTimeframe::fromJson; a field of the wrong kind ends up empty or absent instead of
 * spoiling the whole answer. The versions then feed groupPlans, versionsOf and findVersion, and
 * their timeframes feed the hours texts. The current time comes in as nowMs; no function here asks
 * for it itself.
 */
#include "subscriptions/plan_records.hpp"

#include <algorithm>
#include <cstdio>
#include <map>

#include "core/json_fields.hpp"
#include "frame/format.hpp"
#include "frame/translation.hpp"

namespace subscriptions {

namespace fields = core::fields;
using json = nlohmann::json;

namespace {

constexpr const char* kDash = "—";

std::optional<int> minuteOfDay(const json& j, const char* field) {
  auto v = fields::integer(j, field);
  // Checked as the wide integer before the cast, so a huge number cannot wrap into the valid
  // range.
  if (!v || *v < 0 || *v > 1439) return std::nullopt;
  return static_cast<int>(*v);
}

// Rounds towards minus infinity, where plain division rounds towards zero: for -1 and 86400000 the
// quotient is 0 with remainder -1, the signs differ, and the result becomes -1. b must not be
// zero.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// "2026-03-05T10:15:00.000Z": the instant as the server writes its timestamps.
std::string utcTimestamp(std::int64_t ms) {
  const std::int64_t days = floorDiv(ms, 86'400'000);
  // Stays within 0 to 86399999 before 1970 too, because floorDiv rounds down: ms = -1 gives day -1
  // and 86399999, hence 1969-12-31T23:59:59.999Z.
  const std::int64_t inDay = ms - days * 86'400'000;
  // Civil date of a day count since 1970-01-01.
  const std::int64_t z = days + 719468;
  // Years are counted from 1 March, so a leap day falls at the end of its year, in eras of 400
  // years or 146097 days. For 2026-03-05, days is 20517 and z is 739985, which gives era 5, doe
  // 9500, yoe 26, doy 4 and mp 0, so day 5, month 3 and year 26 + 5 * 400 = 2026.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  // January and February still belong to the year that began the March before, so the civil year
  // is one higher.
  const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%03lldZ", static_cast<long long>(y),
                static_cast<long long>(m), static_cast<long long>(d), static_cast<long long>(inDay / 3'600'000),
                static_cast<long long>(inDay / 60'000 % 60), static_cast<long long>(inDay / 1000 % 60),
                static_cast<long long>(inDay % 1000));
  return buf;
}

// Monday first, Sunday last.
constexpr int kWeekOrder[] = {1, 2, 3, 4, 5, 6, 0};

// A missing end shows as a dash of its own, so a window without both reads "—–—".
std::string windowText(const PlanTimeframe& tf) { return clockText(tf.fromMin) + "–" + clockText(tf.toMin); }

}  // namespace

// ---- records ------------------------------------------------------------------------------------

std::optional<PlanTimeframe> PlanTimeframe::fromJson(const json& j) {
  if (!j.is_object()) return std::nullopt;
  PlanTimeframe tf;
  if (const json* days = fields::list(j, "days")) {
    for (const auto& d : *days) {
      auto v = core::jsonInteger(d);
      if (v && *v >= 0 && *v <= 6) tf.days.push_back(static_cast<int>(*v));
    }
    // Sorting also puts equal days side by side, which std::unique needs; everyDay can then read a
    // size of 7 as the whole week.
    std::sort(tf.days.begin(), tf.days.end());
    tf.days.erase(std::unique(tf.days.begin(), tf.days.end()), tf.days.end());
  }
  tf.fromMin = minuteOfDay(j, "fromMin");
  tf.toMin = minuteOfDay(j, "toMin");
  if (auto g = fields::integer(j, "graceMin"); g && *g >= 0) tf.graceMin = *g;
  return tf;
}

bool PlanTimeframe::everyDay() const { return days.empty() || days.size() == 7; }

// False for each day when the list is empty, although an empty list means every day; callers must
// deal with that case first, as planHoursText and versionHoursText do.
bool PlanTimeframe::has(int day) const { return std::find(days.begin(), days.end(), day) != days.end(); }

PlanVersion PlanVersion::fromJson(const json& j) {
  PlanVersion v;
  v.id = fields::textOrInteger(j, "id").value_or("");
  v.planId = fields::textOrInteger(j, "planId").value_or("");
  v.name = fields::text(j, "name").value_or("");
  v.period = fields::text(j, "period").value_or("");
  v.pricePerPeriodMinor = fields::integer(j, "pricePerPeriodMinor");
  v.currency = fields::text(j, "currency").value_or("");
  if (const json* tf = fields::member(j, "timeframes")) v.timeframes = PlanTimeframe::fromJson(*tf);
  v.effectiveFrom = fields::text(j, "effectiveFrom").value_or("");
  // The text is kept beside the instant because effectiveBy and effectiveLater fall back to it
  // when parsing gives nothing.
  if (!v.effectiveFrom.empty()) v.effectiveFromMs = frame::parseInstant(v.effectiveFrom);
  v.active = fields::isTrue(j, "active");
  return v;
}

bool PlanVersion::effectiveBy(std::int64_t nowMs) const {
  if (effectiveFrom.empty()) return false;
  // An offset such as "+02:00" makes the text order differ from the order of the instants.
  if (effectiveFromMs) return *effectiveFromMs <= nowMs;
  // "2025-soon" sorts before a timestamp of 2026 and so counts as effective then; "later" does
  // not, since letters sort after digits.
  return effectiveFrom <= utcTimestamp(nowMs);
}

// Both comparisons are strict, so equal dates put neither version first and the stable sort in
// versionsOf keeps their order.
bool effectiveLater(const PlanVersion& a, const PlanVersion& b) {
  if (a.effectiveFromMs && b.effectiveFromMs) return *a.effectiveFromMs > *b.effectiveFromMs;
  return a.effectiveFrom > b.effectiveFrom;
}

PlanList PlanList::fromJson(const json& answer) {
  PlanList list;
  if (const json* plans = fields::list(answer, "plans")) {
    for (const auto& p : *plans) {
      if (p.is_object()) list.versions.push_back(PlanVersion::fromJson(p));
    }
  }
  return list;
}

std::vector<Plan> groupPlans(const std::vector<PlanVersion>& versions, std::int64_t nowMs) {
  std::vector<Plan> plans;
  std::map<std::string, std::size_t> at;
  for (const auto& v : versions) {
    if (v.planId.empty()) continue;
    // The map holds positions, not pointers, because push_back may move the plans. plans.size() is
    // the index a new plan is about to get; for a known planId emplace changes nothing and returns
    // the earlier index.
    auto [it, founded] = at.emplace(v.planId, plans.size());
    if (founded) plans.push_back(Plan{v.planId, v, false, 0});
    Plan& plan = plans[it->second];
    ++plan.versionCount;
    // Any version can set the flag and none clears it, so a plan can be in force while its head is
    // not.
    if (v.inForceAt(nowMs)) plan.inForce = true;
  }
  return plans;
}

std::vector<PlanVersion> versionsOf(const std::vector<PlanVersion>& versions, const std::string& planId) {
  std::vector<PlanVersion> out;
  for (const auto& v : versions) {
    if (v.planId == planId) out.push_back(v);
  }
  std::stable_sort(out.begin(), out.end(), effectiveLater);
  return out;
}

// The pointer leads into the caller's vector, so it is valid only while that vector lives and
// keeps its elements in place; null when no id matches.
const PlanVersion* findVersion(const std::vector<PlanVersion>& versions, const std::string& id) {
  for (const auto& v : versions) {
    if (v.id == id) return &v;
  }
  return nullptr;
}

// ---- texts ------------------------------------------------------------------------------------

std::string dayName(int day) {
  static const char* const keys[] = {"tariff.dow0", "tariff.dow1", "tariff.dow2", "tariff.dow3",
                                     "tariff.dow4", "tariff.dow5", "tariff.dow6"};
  return day >= 0 && day <= 6 ? frame::t(keys[day]) : std::string("—");
}

std::string clockText(std::optional<int> minuteOfDay) {
  if (!minuteOfDay || *minuteOfDay < 0 || *minuteOfDay > 1439) return kDash;
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d:%02d", *minuteOfDay / 60, *minuteOfDay % 60);
  return buf;
}

std::optional<int> parseClockText(std::string_view text) {
  const auto colon = text.find(':');
  // Demands one or two characters before the colon and exactly two after it: "08:5" has size 4
  // instead of 2 + 3. The digit tests below refuse signs and blanks, so callers trim first.
  if (colon == std::string_view::npos || colon < 1 || colon > 2 || text.size() != colon + 3) return std::nullopt;
  int hours = 0;
  for (std::size_t i = 0; i < colon; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    hours = hours * 10 + (text[i] - '0');
  }
  int minutes = 0;
  for (std::size_t i = colon + 1; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    minutes = minutes * 10 + (text[i] - '0');
  }
  const int total = hours * 60 + minutes;
  if (total > 1439) return std::nullopt;
  return total;
}

std::string periodWord(const std::string& period) {
  if (period == "day") return frame::t("subs.perDay");
  if (period == "week") return frame::t("subs.perWeek");
  if (period == "month") return frame::t("subs.perMonth");
  return period.empty() ? std::string(kDash) : period;
}

std::string planHoursText(const std::optional<PlanTimeframe>& timeframe) {
  if (!timeframe) return frame::t("plans.allHours");
  const PlanTimeframe& tf = *timeframe;
  // An empty list counts as all seven days here, so Saturday is present, the short Monday to
  // Friday form is passed over and the loop writes all the names.
  auto present = [&](int d) { return tf.days.empty() || tf.has(d); };
  std::string days;
  if (present(1) && present(2) && present(3) && present(4) && present(5) && !present(6) && !present(0)) {
    days = dayName(1) + "–" + dayName(5);
  } else {
    for (int d : kWeekOrder) {
      if (!present(d)) continue;
      if (!days.empty()) days += ",";
      days += dayName(d);
    }
  }
  return days + " " + windowText(tf);
}

std::string versionHoursText(const std::optional<PlanTimeframe>& timeframe) {
  if (!timeframe) return frame::t("subs.allDay");
  const PlanTimeframe& tf = *timeframe;
  std::string days;
  if (tf.everyDay()) {
    days = frame::t("subs.everyDay");
  } else {
    for (int d : kWeekOrder) {
      // has() is enough here, because everyDay has already dealt with the empty list.
      if (!tf.has(d)) continue;
      if (!days.empty()) days += ", ";
      days += dayName(d);
    }
  }
  return days + " " + windowText(tf);
}

// ---- subscribers ------------------------------------------------------------------------------

SubscriberList SubscriberList::fromJson(const json& answer) {
  SubscriberList list;
  if (const json* subs = fields::list(answer, "subscriptions")) {
    for (const auto& s : *subs) {
      // Skipping one bad entry leaves the others in place, and the field readers below only see
      // objects.
      if (!s.is_object()) continue;
      PlanSubscriber p;
      p.id = fields::textOrInteger(s, "id").value_or("");
      p.planId = fields::textOrInteger(s, "planId").value_or("");
      p.holderName = fields::text(s, "holderName").value_or("");
      p.quantity = fields::integer(s, "quantity").value_or(1);
      p.status = fields::text(s, "status").value_or("");
      list.subscribers.push_back(std::move(p));
    }
  }
  return list;
}

std::string statusWord(const std::string& status) {
  if (status == "active") return frame::t("subs.statusActive");
  if (status == "suspended") return frame::t("subs.statusSuspended");
  if (status == "revoked") return frame::t("subs.statusRevoked");
  // An unknown status stays visible as sent; only an empty one becomes a dash.
  return status.empty() ? std::string(kDash) : status;
}

}  // namespace subscriptions
