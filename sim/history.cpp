// The site's past before today as report facts only: nothing of it is signed, so start-up stays
// fast however many days the reports can reach. Visitors come with a daily and a weekly rhythm
// (and a little of the season), stay a few minutes to a day and more, and pay at the pay station
// on their way out or leave within the free grace; now and then a ticket is cancelled, a driver
// tries the exit unpaid or the lot is full. The booth takes its share in two shifts a day,
// subscribers come and go by their plan's hours and renew every month.
#include <algorithm>
#include <array>
#include <queue>
#include <random>
#include <string_view>

#include "sim/seed.hpp"
#include "sim/sim.hpp"
#include "sim/zone.hpp"

namespace sim {

namespace {

// Arrivals by local hour, relative.
constexpr std::array<double, 24> kWeekdayHours = {0.15, 0.1, 0.08, 0.06, 0.08, 0.2, 0.5, 1.2,
                                                  1.8,  1.6, 1.3,  1.3,  1.5,  1.4, 1.2, 1.2,
                                                  1.4,  1.7, 1.6,  1.2,  0.9,  0.6, 0.4, 0.25};
constexpr std::array<double, 24> kWeekendHours = {0.3, 0.2, 0.15, 0.1, 0.08, 0.1, 0.2, 0.4,
                                                  0.7, 1.0, 1.4,  1.6, 1.7,  1.6, 1.4, 1.3,
                                                  1.3, 1.4, 1.5,  1.4, 1.1,  0.8, 0.6, 0.4};
constexpr std::array<double, 7> kWeekday = {1.0, 1.02, 1.03, 1.05, 1.12, 0.85, 0.6};  // Monday first
constexpr std::array<double, 12> kMonth = {0.92, 0.94, 1.0, 1.02, 1.05, 1.08,
                                           1.15, 1.15, 1.05, 1.0, 0.98, 1.1};
constexpr double kVisitorsPerDay = 300;  // besides the booth's and the subscribers'
constexpr std::int64_t kWindowChargeMinor = 500;

std::int64_t planPriceMinor(std::string_view plan) {
  if (plan.find("business") != std::string_view::npos) return 4000;
  if (plan.find("nights") != std::string_view::npos) return 3000;
  return 6000;
}

struct Visit {
  Millis entry = 0;
  Millis leave = 0;  // the exit, or when a cancelled ticket was voided
  bool voided = false;
  bool always = false;  // comes in whatever the occupancy (a subscriber, or paid in a signed shift)
  std::int64_t payMinor = 0;
  Millis payAt = 0;
  Tender tender = Tender::Card;
  PaidFor paidFor = PaidFor::Ticket;
  bool refusedUnpaid = false;  // tried the exit before paying
  bool duplicatePlate = false;
  bool overnight = false;  // goes on past today's midnight: signed as a closed session
};

class History {
 public:
  History(Sim& sim, int days, int shiftDays,
          const std::function<void(std::int64_t, EventInput)>& signLater)
      : sim_(sim),
        signLater_(signLater),
        zone_(sim.zone()),
        rng_(sim.seed() * 0x9E3779B97F4A7C15ull + 0xD1B54A32D192ED03ull),
        days_(days),
        shiftDays_(shiftDays),
        cutoff_(sim.zone().midnight(sim.now())),
        weekdayHours_(kWeekdayHours.begin(), kWeekdayHours.end()),
        weekendHours_(kWeekendHours.begin(), kWeekendHours.end()) {}

  void run(const std::vector<BoothTicketPayment>& signedPayments) {
    const std::int64_t today = zone_.local(cutoff_).days;
    for (int d = days_; d >= 0; --d) {
      const std::int64_t day = today - d;
      std::array<Millis, 25> hours;  // the starts of the day's local hours, then the next midnight
      for (int h = 0; h < 24; ++h) hours[std::size_t(h)] = zone_.at(day, h);
      hours[24] = zone_.at(day + 1);
      const LocalTime lt = zone_.local(hours[0]);
      visitors(hours, lt);  // today: those who came and went before the seeded day begins
      if (d == 0) break;
      subscribers(hours, lt);
      sales(hours, lt);
      if (d > shiftDays_) boothShifts(hours);
    }
    for (const auto& p : signedPayments)
      if (p.at < cutoff_) boothCustomer(p.at, p.amountMinor, Tender::Cash, false);
    admit();
  }

 private:
  Millis between(Millis lo, Millis hi) { return std::uniform_int_distribution<Millis>(lo, hi)(rng_); }
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }

  // A visit that goes on past today's midnight (or starts after it) is signed when it ends before
  // the seeded events of today, which are placed back from the moment the site starts (the
  // earliest eleven hours back): two starts of the same seed then sign the same events in the
  // same order. One that would end later never happened (the cars inside now are the seeded ones).
  void add(Visit v) {
    if (v.leave >= cutoff_) {
      if (v.always || v.voided || v.leave >= sim_.now() - 11 * kHour - 5 * kMinute) return;
      v.overnight = true;
      v.refusedUnpaid = v.duplicatePlate = false;
    }
    visits_.push_back(v);
  }
  void fact(Millis at, FactKind kind, std::int64_t amount = 0, Tender tender = Tender::Card,
            PaidFor paidFor = PaidFor::Ticket, std::int32_t stay = -1) {
    Fact f;
    f.at = at;
    f.kind = kind;
    f.amountMinor = std::int32_t(amount);
    f.tender = tender;
    f.paidFor = paidFor;
    f.staySeconds = stay;
    sim_.facts().add(f);
  }

  void visitors(const std::array<Millis, 25>& hours, const LocalTime& lt) {
    const bool weekend = lt.weekday >= 5;
    const double noise = std::clamp(std::normal_distribution<double>(1.0, 0.07)(rng_), 0.75, 1.25);
    const int n = int(kVisitorsPerDay * kWeekday[std::size_t(lt.weekday)] * kMonth[lt.month - 1] * noise + 0.5);
    auto& hourOf = weekend ? weekendHours_ : weekdayHours_;
    const Millis grace = sim_.tariff.freeEntryGrace;
    for (int i = 0; i < n; ++i) {
      const std::size_t h = std::size_t(hourOf(rng_));
      Visit v;
      v.entry = between(hours[h], hours[h + 1] - 1);
      v.duplicatePlate = chance(0.004);
      if (chance(0.012)) {
        v.voided = true;
        v.leave = v.entry + between(kMinute, 8 * kMinute);
        add(v);
        continue;
      }
      const double r = std::uniform_real_distribution<double>(0, 1)(rng_);
      const Millis stay = r < 0.05   ? between(2 * kMinute, grace)
                          : r < 0.35 ? between(grace + kMinute, kHour)
                          : r < 0.75 ? between(kHour, 4 * kHour)
                          : r < 0.95 ? between(4 * kHour, 10 * kHour)
                                     : between(10 * kHour, 30 * kHour);
      v.leave = v.entry + stay;
      v.payAt = v.leave - between(kMinute, 12 * kMinute);
      v.payMinor = v.payAt > v.entry ? sim_.parkingFee(v.entry, v.payAt, true) : 0;
      v.refusedUnpaid = v.payMinor > 0 && chance(0.03);
      add(v);
    }
  }

  // What kind of plan a subscription is on, by its hours: "nights", "business" or "24/7".
  std::string_view planKind(const Subscription& sub) const {
    const PlanTimeframe* tf = timeframeOf(sim_, sub);
    if (!tf) return "24/7";
    return tf->fromMin > tf->toMin ? "nights" : "business";
  }

  // Subscribers by their plan: office hours on weekdays, nights, and now and then outside the
  // plan's hours, which costs a window charge paid on the way out.
  void subscribers(const std::array<Millis, 25>& hours, const LocalTime& lt) {
    const bool weekend = lt.weekday >= 5;
    for (const auto& sub : sim_.subs.subscriptions) {
      if (sub.status != "active" || !sub.planId) continue;
      const std::string_view plan = planKind(sub);
      Visit v;
      v.always = true;
      if (plan.find("nights") != std::string_view::npos) {
        if (!chance(0.8)) continue;
        v.entry = between(hours[18] + 30 * kMinute, hours[21]);
        v.leave = hours[24] + between(6 * kHour + 30 * kMinute, 8 * kHour + 30 * kMinute);
        if (chance(0.05)) {  // stayed into the morning
          v.leave = hours[24] + between(10 * kHour, 12 * kHour);
          v.paidFor = PaidFor::SubscriptionWindow;
        }
      } else if (plan.find("business") != std::string_view::npos) {
        if (lt.weekday == 5 && chance(0.15)) {  // a Saturday visit, outside the plan's days
          v.entry = between(hours[10], hours[13]);
          v.leave = v.entry + between(kHour, 3 * kHour);
          v.paidFor = PaidFor::SubscriptionWindow;
        } else if (!weekend && chance(0.9)) {
          v.entry = between(hours[7] + 45 * kMinute, hours[9] + 15 * kMinute);
          v.leave = between(hours[16] + 45 * kMinute, hours[18] + 45 * kMinute);
        } else {
          continue;
        }
      } else if (!weekend && chance(0.85)) {
        v.entry = between(hours[7] + 30 * kMinute, hours[9] + 30 * kMinute);
        v.leave = between(hours[16] + 30 * kMinute, hours[19] + 30 * kMinute);
      } else if (weekend && chance(0.3)) {
        v.entry = between(hours[10], hours[14]);
        v.leave = v.entry + between(kHour, 4 * kHour);
      } else {
        continue;
      }
      if (v.paidFor == PaidFor::SubscriptionWindow) {
        v.payMinor = kWindowChargeMinor;
        v.payAt = v.leave - between(kMinute, 5 * kMinute);
      }
      add(v);
    }
  }

  // Each subscriber renews on a day of the month of their own; now and then someone else buys a
  // month and does not come back.
  void sales(const std::array<Millis, 25>& hours, const LocalTime& lt) {
    for (std::size_t i = 0; i < sim_.subs.subscriptions.size(); ++i) {
      const Subscription& sub = sim_.subs.subscriptions[i];
      if (lt.day != 3 + 6 * (i % 5) || sub.status != "active" || !sub.planId) continue;
      fact(between(hours[10], hours[16]), FactKind::Payment, planPriceMinor(planKind(sub)) * sub.quantity,
           Tender::Card, PaidFor::SubscriptionSale);
    }
    if (chance(0.1)) {
      static constexpr std::string_view plans[] = {"24/7", "business", "nights"};
      fact(between(hours[9], hours[18]), FactKind::Payment, planPriceMinor(plans[pick(0, 2)]),
           Tender::Card, PaidFor::SubscriptionSale);
    }
  }

  // The booth's takings on a day without signed shifts, drawn as the seeded shifts draw theirs.
  void boothShifts(const std::array<Millis, 25>& hours) {
    const std::pair<Millis, Millis> shifts[] = {{hours[7], hours[15]},
                                               {hours[15], hours[22] + 30 * kMinute}};
    for (const auto& [start, end] : shifts) {
      const Millis inset = std::min<Millis>(kMinute, (end - start) / 4);
      const int n = pick(15, 35);
      for (int i = 0; i < n; ++i) {
        const Millis at = between(start + inset, end - inset);
        const std::int64_t amount = sim_.tariff.hourlyMinor * pick(1, 7);
        boothCustomer(at, amount, pick(0, 99) < 65 ? Tender::Cash : Tender::Card, true);
      }
    }
  }

  // The car behind a ticket paid at the booth: it stayed as long as the amount says and left a
  // few minutes after paying. `withPayment`: the payment is a fact of its own here (otherwise
  // it is a signed event already).
  void boothCustomer(Millis paidAt, std::int64_t amount, Tender tender, bool withPayment) {
    const std::int64_t hourly = std::max<std::int64_t>(sim_.tariff.hourlyMinor, 1);
    const std::int64_t started = std::clamp<std::int64_t>(amount / hourly, 1, 23);
    const Millis lo = std::max<Millis>(sim_.tariff.freeEntryGrace + kMinute, (started - 1) * kHour + kMinute);
    const Millis hi = std::max<Millis>(lo, started * kHour - kMinute);
    Visit v;
    v.always = true;
    v.entry = paidAt - between(lo, hi);
    v.leave = paidAt + between(kMinute, 10 * kMinute);
    if (withPayment) {
      v.payAt = paidAt;
      v.payMinor = amount;
      v.tender = tender;
    }
    add(v);
  }

  // In order of arrival: a visitor finds the lot full (and is refused) when the cars inside
  // fill it; subscribers and the booth's customers always come in.
  void admit() {
    std::stable_sort(visits_.begin(), visits_.end(),
                     [](const Visit& a, const Visit& b) { return a.entry < b.entry; });
    std::priority_queue<Millis, std::vector<Millis>, std::greater<Millis>> leaving;
    const std::optional<int> capacity = sim_.config.capacity;
    for (const Visit& v : visits_) {
      while (!leaving.empty() && leaving.top() <= v.entry) leaving.pop();
      if (!v.always && capacity && int(leaving.size()) >= *capacity) {
        fact(v.entry, FactKind::Anomaly);  // entry refused: the lot is full
        continue;
      }
      leaving.push(v.leave);
      if (v.overnight) {
        signOvernight(v);
        continue;
      }
      fact(v.entry, FactKind::Entry);
      if (v.duplicatePlate) fact(v.entry + 3 * kSecond, FactKind::Anomaly);
      if (v.voided) {
        fact(v.leave, FactKind::Void);
        continue;
      }
      if (v.refusedUnpaid) fact(std::max(v.entry + kSecond, v.payAt - between(kMinute, 3 * kMinute)), FactKind::Anomaly);
      if (v.payMinor > 0) fact(v.payAt, FactKind::Payment, v.payMinor, v.tender, v.paidFor);
      fact(v.leave, FactKind::Exit, 0, Tender::Card, PaidFor::Ticket,
           std::int32_t((v.leave - v.entry) / kSecond));
    }
  }

  // A visit past midnight as the ledger has it: the entry at the reader, the
  // payment at the pay station, the exit and the barrier seen open.
  void signOvernight(const Visit& v) {
    ParkingSession s;
    s.identity = sim_.nextTicketNumber();
    s.plate = randomPlate(rng_);
    s.enteredAt = v.entry;
    s.snapshots.push_back({sim_.nextSnapshotId(), "entry", v.entry, s.plate});
    s.plates.push_back({*s.plate, "entry", std::string("AL"), v.entry + 2 * kSecond, pick(82, 99)});
    const Tariff& t = sim_.tariff;
    signLater_(v.entry, {"vehicle_entry", s.identity, std::nullopt, s.plate, "entry", "reader",
                         {{"via", s.via}, {"sessionRef", s.identity}, {"ticketPrinted", true}}});
    if (v.payMinor > 0) {
      s.paidAt = v.payAt;
      s.paidMinor = v.payMinor;
      signLater_(v.payAt, {"payment", s.identity, std::nullopt, s.plate, std::nullopt, "paystation",
                           {{"amountMinor", v.payMinor}, {"currency", t.currency}, {"tender", "card"},
                            {"sessionRef", s.identity}, {"tariffVersionId", t.versionId},
                            {"till", "booth"}}});
    }
    s.open = false;
    s.exitedAt = v.leave;
    s.snapshots.push_back({sim_.nextSnapshotId(), "exit", v.leave, s.plate});
    s.plates.push_back({*s.plate, "exit", std::string("AL"), v.leave + kSecond, pick(82, 99)});
    json exitPayload = {{"sessionRef", s.identity}, {"via", s.via}};
    if (v.payMinor == 0) {
      exitPayload["reasonCode"] = "exit.freeGrace";
      exitPayload["reasonParams"] = json::object();
    }
    signLater_(v.leave, {"vehicle_exit", s.identity, std::nullopt, s.plate, "exit", "reader", exitPayload});
    signLater_(v.leave + 4 * kSecond, {"barrier_open_observed", s.identity, std::nullopt, s.plate,
                                        "exit", "barrier", {{"sessionRef", s.identity}}});
    sim_.addSession(std::move(s));
  }

  Sim& sim_;
  const std::function<void(std::int64_t, EventInput)>& signLater_;
  const SiteZone& zone_;
  std::mt19937_64 rng_;
  int days_, shiftDays_;
  Millis cutoff_;
  std::discrete_distribution<int> weekdayHours_, weekendHours_;
  std::vector<Visit> visits_;
};

}  // namespace

void addTrafficHistory(Sim& sim, int days, int shiftDays,
                       const std::vector<BoothTicketPayment>& boothPayments,
                       const std::function<void(std::int64_t, EventInput)>& signLater) {
  History(sim, days, shiftDays, signLater).run(boothPayments);
}

}  // namespace sim
