#include "sim/seed.hpp"

#include <glib.h>
#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <stdexcept>
#include <string_view>

#include "sim/catalog.hpp"
#include "sim/sim.hpp"
#include "sim/zone.hpp"

namespace sim {

const std::vector<DemoUser>& demoUsers() {
  static const std::vector<DemoUser> list = {
      {"admin", "admin-demo", "Administrator", "Arta Krasniqi", "arta@parkimi-qendra.example", "*"},
      {"supervisor", "supervisor-demo", "Booth supervisor", "Besnik Hoxha",
       "besnik@parkimi-qendra.example", "booth-supervisor"},
      {"operator1", "operator1-demo", "Booth operator", "Elira Shehu",
       "elira@parkimi-qendra.example", "booth-operator"},
      {"operator2", "operator2-demo", "Booth operator", "Dritan Gashi",
       "dritan@parkimi-qendra.example", "booth-operator"},
      {"merchant", "merchant-demo", "Merchant (validation)", "Bar Kafe Lira",
       "lira@bar-kafe.example", "merchant"},
      {"washer", "washer-demo", "Wash operator", "Genti Leka", "genti@parkimi-qendra.example",
       "wash-operator"},
  };
  return list;
}

std::array<unsigned char, 32> ledgerKeySeed(std::uint64_t seed) {
  const std::string text = "varnell demo site ledger key " + std::to_string(seed);
  std::array<unsigned char, 32> out{};
  crypto_hash_sha256(out.data(), reinterpret_cast<const unsigned char*>(text.data()), text.size());
  return out;
}

std::string randomPlate(std::mt19937_64& rng) {
  static const char letters[] = "ABCDEFGHJKLMNPRSTUVXZ";
  std::uniform_int_distribution<int> letter(0, int(sizeof letters) - 2);
  std::uniform_int_distribution<int> number(100, 999);
  std::string p;
  p += letters[letter(rng)];
  p += letters[letter(rng)];
  p += ' ';
  p += std::to_string(number(rng));
  p += ' ';
  p += letters[letter(rng)];
  p += letters[letter(rng)];
  return p;
}

namespace {

std::string hexId(std::mt19937_64& rng, int digits) {
  static const char hex[] = "0123456789ABCDEF";
  std::string s;
  for (int i = 0; i < digits; ++i) s += hex[rng() % 16];
  return s;
}

void addDevices(Sim& sim) {
  const Millis now = sim.now();
  auto dev = [&](const char* id, const char* category, const char* role, const char* name) {
    Device d;
    d.deviceId = id;
    d.category = category;
    d.roleKind = std::string(role);
    d.name = name;
    d.checkedAt = now - 30 * kSecond;
    sim.devices.push_back(d);
  };
  dev("relay-entry", "access", "entry", "Entry barrier relay");
  dev("relay-exit", "access", "exit", "Exit barrier relay");
  dev("reader-entry", "reader", "entry", "Entry ticket reader");
  dev("reader-exit", "reader", "exit", "Exit ticket reader");
  dev("reader-booth", "reader", "booth", "Booth scanner");
  dev("camera-entry", "camera", "entry", "Entry lane camera");
  dev("camera-exit", "camera", "exit", "Exit lane camera");
  dev("anpr-entry", "vision", "entry", "Entry plate camera");
  dev("anpr-exit", "vision", "exit", "Exit plate camera");
  dev("printer-booth", "printer", "booth", "Booth receipt printer");
  dev("printer-entry", "printer", "entry", "Entry ticket printer");
  dev("printer-wash", "printer", "wash", "Wash desk printer");
  dev("reader-wash", "reader", "wash", "Wash desk scanner");
}

using Later = std::function<void(Millis, EventInput)>;

// Days of closed shifts before today (when the site has that much history).
constexpr int kShiftDays = 40;

struct MovementTemplate {
  const char* type;
  std::int64_t amountMinor;
  const char* reason;
};

// Closed shifts of the last forty days (fewer when the site's history is shorter) and of today
// on both tills, with the payments taken in them, their cash movements and reviews. Each
// payment is a ledger event of its own, and the shift's figures are the sums of those events.
// A till's drawer passes from shift to shift; when it grows large the cash above the till's
// usual float goes to the safe. The last shift of each till ends with the usual float (made up
// from the safe when short), so the next shift opens with 50.00 at the booth and 20.00 at the
// wash. Today's booth shift leaves two movements waiting for review. The tickets paid at the
// booth before today go to `pastTicketPayments`: the history gives each the car that paid it.
void addShiftHistory(Sim& sim, std::mt19937_64& rng, const Later& later, int days,
                     std::vector<BoothTicketPayment>& pastTicketPayments) {
  const Millis now = sim.now();
  const SiteZone& zone = sim.zone();
  const std::map<std::string, std::int64_t> usualFloat = {{"booth", 5000}, {"carwash", 2000}};
  const std::map<std::string, std::vector<MovementTemplate>> templates = {
      {"booth",
       {{"cash_in", 2000, "Change from the safe"},
        {"cash_in", 3000, "Float top-up from the safe"},
        {"cash_out", 1250, "Supplier payment: cleaning supplies"},
        {"cash_out", 890, "Printer paper and receipt rolls"},
        {"cash_out", 640, "Coffee and water for the booth"},
        {"cash_out", 2500, "Day labour: sweeping the lot"}}},
      {"carwash",
       {{"cash_in", 1000, "Change from the booth"},
        {"cash_out", 1800, "Car shampoo and wax"},
        {"cash_out", 950, "Microfibre cloths"}}},
  };

  struct Planned {
    std::string till, operatorName;
    Millis start, end;
    bool today;
  };
  std::vector<Planned> plan;
  for (int d = days; d >= 1; --d) {
    const Millis day = zone.midnight(now, d);
    plan.push_back({"booth", "operator1", day + 7 * kHour, day + 15 * kHour, false});
    plan.push_back({"carwash", "washer", day + 9 * kHour, day + 18 * kHour, false});
    plan.push_back({"booth", "operator2", day + 15 * kHour, day + 22 * kHour + 30 * kMinute, false});
  }
  // Today's shifts lie between midnight (at most ten hours back) and now, whatever the hour.
  const Millis todayFrom = std::max(zone.midnight(now), now - 10 * kHour);
  const Millis span = now - todayFrom;
  plan.push_back({"booth", "operator1", todayFrom + span / 20, todayFrom + span * 9 / 10, true});
  plan.push_back({"carwash", "washer", todayFrom + span / 10, todayFrom + span * 4 / 5, true});
  std::stable_sort(plan.begin(), plan.end(),
                   [](const Planned& a, const Planned& b) { return a.start < b.start; });
  std::map<std::string, std::size_t> lastOfTill;
  for (std::size_t i = 0; i < plan.size(); ++i) lastOfTill[plan[i].till] = i;

  struct PlannedMovement {
    std::size_t shift;
    CashMovement m;
    std::optional<std::string> decision;  // none: still pending
  };
  std::vector<PlannedMovement> movements;
  std::vector<Shift> shifts;
  std::map<std::string, std::int64_t> drawer = usualFloat;  // carried from shift to shift
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::map<std::string, int> reviewed;  // by till
  // The tickets paid in these shifts are numbered on a roll of their own, apart from the
  // tickets of the cars the site keeps; the wash orders on another.
  int pastTickets = 0, washOrders = 0;
  struct Wash {
    const char* category;
    std::int64_t amountMinor;
  };
  static const Wash washes[] = {{"Standard", 600}, {"Full", 900}, {"Premium", 1200}};

  for (std::size_t i = 0; i < plan.size(); ++i) {
    const Planned& p = plan[i];
    const bool booth = p.till == "booth";
    Shift s;
    s.id = sim.nextShiftId();
    s.till = p.till;
    s.operatorName = p.operatorName;
    s.startedAt = p.start;
    s.closedAt = p.end;
    s.openingFloatMinor = drawer[p.till];

    // Takings: parking tickets paid at the booth, washes paid at the wash desk, each taken by
    // the shift's operator at its own moment inside the shift and recorded as the till records
    // a payment.
    const Millis length = p.end - p.start;
    const Millis inset = std::min<Millis>(kMinute, length / 4);
    std::uniform_int_distribution<Millis> within(inset, length - inset);
    std::vector<Millis> times(std::size_t(pick(booth ? 15 : 4, booth ? 35 : 12)));
    for (Millis& at : times) at = p.start + within(rng);
    std::sort(times.begin(), times.end());
    for (const Millis at : times) {
      // A wash of some kind, or a ticket of one to seven started hours.
      const Wash* wash = booth ? nullptr : &washes[pick(0, 2)];
      const std::int64_t amount = wash ? wash->amountMinor : sim.tariff.hourlyMinor * pick(1, 7);
      const std::string tender = pick(0, 99) < 65 ? "cash" : "card";
      ShiftFigures& f = s.figures;
      ++f.paymentCount;
      (tender == "cash" ? f.cashTotalMinor : f.cardTotalMinor) += amount;
      json payload = {{"amountMinor", amount},
                      {"currency", sim.tariff.currency},
                      {"tender", tender},
                      {"till", p.till},
                      {"operator", p.operatorName}};
      char identity[16];
      if (booth) {
        f.ticketTotalMinor += amount;
        std::snprintf(identity, sizeof identity, "T-%06d", ++pastTickets);
        payload["sessionRef"] = identity;
        payload["tariffVersionId"] = sim.tariff.versionId;
        if (!p.today) pastTicketPayments.push_back({at, amount});
      } else {
        std::snprintf(identity, sizeof identity, "W-%06d", ++washOrders);
        payload["category"] = wash->category;
      }
      later(at, {booth ? "payment" : "carwash_payment", std::string(identity), std::nullopt,
                 randomPlate(rng), std::nullopt, "manual", std::move(payload)});
    }

    // Movements. A disbursement never takes more than the float and earlier movements put in,
    // so it never exceeds the drawer whenever the takings came in.
    std::int64_t added = 0, removed = 0;
    auto move = [&](Millis at, const MovementTemplate& t, std::int64_t amount,
                    std::optional<std::string> decision) {
      CashMovement m;
      m.at = at;
      m.type = t.type;
      m.amountMinor = amount;
      m.reason = t.reason;
      m.operatorName = p.operatorName;
      (m.type == "cash_in" ? added : removed) += amount;
      movements.push_back({i, std::move(m), decision});
    };
    const auto& choices = templates.at(p.till);
    // The second reviewed movement of a till and every third after it are denied; the rest
    // are authorized.
    auto review = [&] { return std::string(++reviewed[p.till] % 3 == 2 ? "deny" : "authorize"); };
    if (booth && p.today) {
      move(p.start + length * 2 / 5, choices[0], choices[0].amountMinor, std::nullopt);
      move(p.start + length * 7 / 10, choices[3], choices[3].amountMinor, std::nullopt);
    } else {
      const int n = pick(1, 2);
      for (int j = 0; j < n; ++j) {
        const MovementTemplate& t = choices[std::size_t(pick(0, int(choices.size()) - 1))];
        const bool out = std::string_view(t.type) == "cash_out";
        if (out && t.amountMinor > s.openingFloatMinor + added - removed) continue;
        move(p.start + length * (j + 1) / (n + 2), t, t.amountMinor, review());
      }
    }
    // A full drawer goes to the safe at the end of the shift, down to the usual float; after
    // the last shift of a till the drawer holds exactly that float.
    std::int64_t closing = s.openingFloatMinor + s.figures.cashTotalMinor + added - removed;
    const std::int64_t usual = usualFloat.at(p.till);
    if (i == lastOfTill[p.till] ? closing != usual : closing > 3 * usual) {
      const std::int64_t excess = closing - usual;
      static const MovementTemplate drop{"cash_out", 0, "Bank drop to the safe"};
      static const MovementTemplate makeUp{"cash_in", 0, "Float made up from the safe"};
      move(p.end - std::min<Millis>(5 * kMinute, length / 10), excess > 0 ? drop : makeUp,
           excess > 0 ? excess : -excess, "authorize");
      closing = usual;
    }
    drawer[p.till] = closing;
    shifts.push_back(std::move(s));
  }

  // Voucher numbers follow the time of recording across both tills.
  std::stable_sort(movements.begin(), movements.end(),
                   [](const PlannedMovement& a, const PlannedMovement& b) { return a.m.at < b.m.at; });
  const char* reviewers[] = {"supervisor", "admin"};
  for (auto& pm : movements) {
    CashMovement m = std::move(pm.m);
    if (pm.decision) {
      m.status = *pm.decision == "authorize" ? "authorized" : "denied";
      m.reviewedBy = reviewers[sim.cashMovements.size() % 2];
      if (*pm.decision == "deny") m.reviewNote = "No receipt attached; return the cash to the drawer.";
      // Reviewed within a few hours, and never after now.
      Millis at = m.at + pick(20, 180) * kMinute;
      if (at >= now) at = m.at + (now - m.at) / 2;
      m.reviewedAt = at;
    }
    const CashMovement& added = sim.addMovement(shifts[pm.shift], std::move(m));
    later(added.at, sim.movementEvent(added));
    if (pm.decision) later(*added.reviewedAt, sim.reviewEvent(added, *pm.decision));
  }

  for (const Shift& s : shifts) {
    later(s.startedAt, {"shift_open", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                        "manual",
                        {{"till", s.till},
                         {"operator", s.operatorName},
                         {"shiftId", s.id},
                         {"openingFloatMinor", s.openingFloatMinor},
                         {"amountMinor", s.openingFloatMinor},
                         {"currency", sim.tariff.currency}}});
    json report = sim.shiftReportJson(s, true);
    report["printed"] = true;
    report["amountMinor"] = report["cashTotalMinor"];
    later(*s.closedAt,
          {"shift_z_report", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "manual", report});
  }
  std::stable_sort(shifts.begin(), shifts.end(),
                   [](const Shift& a, const Shift& b) { return *a.closedAt < *b.closedAt; });
  for (auto& s : shifts) sim.closedShifts.push_back(std::move(s));
}

}  // namespace

void seedSite(Sim& sim, std::mt19937_64& rng) {
  addDevices(sim);
  seedValidationPrograms(sim);
  seedSubscriptions(sim);

  const Millis now = sim.now();
  const Tariff& t = sim.tariff;

  // The day's history, written to the ledger in time order once it is all known.
  struct Pending {
    Millis at;
    EventInput in;
    std::function<void(const json&)> recorded;  // told the event as written
  };
  std::vector<Pending> history;
  auto later = [&](Millis at, EventInput in) { history.push_back({at, std::move(in), nullptr}); };
  struct PendingWash {
    std::string identity;
    Millis at;
  };
  std::vector<PendingWash> washOrders;  // taken in time order, among the history

  auto snapshot = [&](ParkingSession& s, const std::string& direction, Millis at) {
    s.snapshots.push_back({sim.nextSnapshotId(), direction, at, s.plate});
  };
  auto plateRead = [&](ParkingSession& s, const std::string& direction, Millis at) {
    if (!s.plate) return;
    std::uniform_int_distribution<int> conf(82, 99);
    s.plates.push_back({*s.plate, direction, std::string("AL"), at, conf(rng)});
  };
  auto entryEvent = [&](ParkingSession& s, Millis at, json extra = json::object()) {
    json payload = {{"via", s.via}, {"sessionRef", s.identity}, {"ticketPrinted", true}};
    if (s.subscription) payload.erase("ticketPrinted");
    for (auto& [k, v] : extra.items()) payload[k] = v;
    EventInput in{"vehicle_entry", s.identity, s.subscriptionHolder, s.plate, "entry",
                  s.subscription ? "reader" : "reader", payload};
    later(at, in);
  };

  // Cars already inside: entry times spread over the last nine hours.
  std::uniform_int_distribution<Millis> ago(20 * kMinute, 9 * kHour);
  std::vector<Millis> entries;
  for (int i = 0; i < 33; ++i) entries.push_back(now - ago(rng));
  std::sort(entries.begin(), entries.end());
  std::vector<std::string> ordinary;
  for (Millis at : entries) {
    ParkingSession s;
    s.identity = sim.nextTicketNumber();
    s.enteredAt = at;
    s.plate = randomPlate(rng);
    snapshot(s, "entry", at);
    plateRead(s, "entry", at + 2 * kSecond);
    entryEvent(s, at);
    ordinary.push_back(s.identity);
    sim.addSession(std::move(s));
  }

  // The same plate under two tickets: a possible ticket swap at the exit.
  {
    const std::string plate = randomPlate(rng);
    ParkingSession first;
    first.identity = sim.nextTicketNumber();
    first.enteredAt = now - 5 * kHour - 12 * kMinute;
    first.plate = plate;
    snapshot(first, "entry", first.enteredAt);
    plateRead(first, "entry", first.enteredAt + 2 * kSecond);
    entryEvent(first, first.enteredAt);
    ParkingSession second;
    second.identity = sim.nextTicketNumber();
    second.enteredAt = now - 50 * kMinute;
    second.plate = plate;
    snapshot(second, "entry", second.enteredAt);
    plateRead(second, "entry", second.enteredAt + 2 * kSecond);
    entryEvent(second, second.enteredAt);
    later(second.enteredAt + 3 * kSecond,
          {"anomaly", second.identity, std::nullopt, plate, "entry", "camera",
           {{"reasonCode", "entry.duplicatePlate"},
            {"reasonParams", {{"plate", plate}, {"otherIdentity", first.identity}}},
            {"plate", plate},
            {"sessionRef", second.identity}}});
    sim.addSession(std::move(first));
    sim.addSession(std::move(second));
  }

  // A short stay still inside the free entry grace.
  {
    ParkingSession s;
    s.identity = sim.nextTicketNumber();
    s.enteredAt = now - 6 * kMinute;
    s.plate = randomPlate(rng);
    snapshot(s, "entry", s.enteredAt);
    plateRead(s, "entry", s.enteredAt + 2 * kSecond);
    entryEvent(s, s.enteredAt);
    sim.addSession(std::move(s));
  }

  // A car whose plate the camera could not read.
  {
    ParkingSession s;
    s.identity = sim.nextTicketNumber();
    s.enteredAt = now - 2 * kHour - 5 * kMinute;
    s.failures.push_back({std::string("entry"), "ANPR: no plate found in frame",
                          s.enteredAt + kSecond});
    snapshot(s, "entry", s.enteredAt);
    entryEvent(s, s.enteredAt);
    sim.addSession(std::move(s));
  }

  // A merchant validation and a car wash on two tickets. The bar's validation is applied
  // under its program, like one from the merchant desk.
  if (!ordinary.empty()) {
    ParkingSession* v = sim.findSession(ordinary[ordinary.size() / 3]);
    if (const ValidationProgram* bar = findProgram(sim, "bar")) {
      const Millis at = std::min(now, v->enteredAt + 40 * kMinute);
      v->validations.push_back(newValidation(*bar, "merchant", at));
      const std::string identity = v->identity;
      history.push_back({at, validationEvent(*v, v->validations.back(), t.currency),
                         [&sim, identity](const json& e) {
                           sim.findSession(identity)->validations.back().eventId = e["id"].get<std::string>();
                         }});
    }
    // The wash order is still being washed; its price waits on the ticket for the booth.
    ParkingSession* w = sim.findSession(ordinary[ordinary.size() / 2]);
    washOrders.push_back({w->identity, std::min(w->enteredAt + 25 * kMinute, now - kMinute)});
  }

  // Paid at the pay station a few minutes ago, not yet at the exit.
  {
    ParkingSession s;
    s.identity = sim.nextTicketNumber();
    s.enteredAt = now - 3 * kHour - 20 * kMinute;
    s.plate = randomPlate(rng);
    snapshot(s, "entry", s.enteredAt);
    plateRead(s, "entry", s.enteredAt + 2 * kSecond);
    entryEvent(s, s.enteredAt);
    s.paidAt = now - 4 * kMinute;
    s.paidMinor = sim.parkingFee(s.enteredAt, *s.paidAt, true);
    later(*s.paidAt, {"payment", s.identity, std::nullopt, s.plate, std::nullopt, "paystation",
                      {{"amountMinor", s.paidMinor}, {"currency", t.currency}, {"tender", "card"},
                       {"sessionRef", s.identity}, {"tariffVersionId", t.versionId},
                       {"till", "booth"}}});
    sim.addSession(std::move(s));
  }

  // Paid long ago and still inside: a new period is due.
  {
    ParkingSession s;
    s.identity = sim.nextTicketNumber();
    s.enteredAt = now - 4 * kHour;
    s.plate = randomPlate(rng);
    snapshot(s, "entry", s.enteredAt);
    plateRead(s, "entry", s.enteredAt + 2 * kSecond);
    entryEvent(s, s.enteredAt);
    s.paidAt = now - 70 * kMinute;
    s.paidMinor = sim.parkingFee(s.enteredAt, *s.paidAt, true);
    later(*s.paidAt, {"payment", s.identity, std::nullopt, s.plate, std::nullopt, "paystation",
                      {{"amountMinor", s.paidMinor}, {"currency", t.currency}, {"tender", "card"},
                       {"sessionRef", s.identity}, {"tariffVersionId", t.versionId},
                       {"till", "booth"}}});
    sim.addSession(std::move(s));
  }

  // Paid and exit recorded, but the barrier never confirmed: waiting out its grace.
  {
    ParkingSession s;
    s.identity = sim.nextTicketNumber();
    s.enteredAt = now - 2 * kHour - 40 * kMinute;
    s.plate = randomPlate(rng);
    snapshot(s, "entry", s.enteredAt);
    plateRead(s, "entry", s.enteredAt + 2 * kSecond);
    entryEvent(s, s.enteredAt);
    s.paidAt = now - 5 * kMinute;
    s.paidMinor = sim.parkingFee(s.enteredAt, *s.paidAt, true);
    later(*s.paidAt, {"payment", s.identity, std::nullopt, s.plate, std::nullopt, "paystation",
                      {{"amountMinor", s.paidMinor}, {"currency", t.currency}, {"tender", "card"},
                       {"sessionRef", s.identity}, {"tariffVersionId", t.versionId},
                       {"till", "booth"}}});
    s.open = false;
    s.exitedAt = now - 3 * kMinute;
    s.withinGrace = true;
    s.graceExpiresAt = *s.exitedAt + t.exitGrace;
    snapshot(s, "exit", *s.exitedAt);
    plateRead(s, "exit", *s.exitedAt + kSecond);
    later(*s.exitedAt, {"vehicle_exit", s.identity, std::nullopt, s.plate, "exit", "reader",
                        {{"sessionRef", s.identity}, {"exitOpenFailed", true},
                         {"reasonCode", "exit.open.failed"}, {"reasonParams", json::object()}}});
    sim.addSession(std::move(s));
  }

  // Subscribers inside: two on the 24/7 plan, and one on business hours who came in outside
  // the plan's window (or has stayed past it) and owes for that time.
  const char* const insideIds[] = {"sub-001", "sub-002", "sub-003"};
  for (int i = 0; i < 3; ++i) {
    const Subscription* sub = sim.subs.find(insideIds[i]);
    if (!sub) continue;
    ParkingSession s;
    s.identity = "occ-" + hexId(rng, 8);
    s.subscription = true;
    s.subscriptionHolder = sub->holderName;
    s.subscriptionId = sub->id;
    s.plate = sub->plates.empty() ? randomPlate(rng) : sub->plates.front();
    s.via = i == 1 ? "plate" : "card";
    s.enteredAt = now - (2 + 2 * i) * kHour - 7 * kMinute;
    s.tariffVersionId = sim.tariffs.activeId;
    json extra = {{"subscriptionId", sub->id}};
    if (const PlanTimeframe* tf = timeframeOf(sim, *sub)) {
      for (int h = 0; h < 48 && windowChargeMinor(sim, s, *tf, s.enteredAt, now) == 0; ++h) s.enteredAt -= kHour;
      if (const std::int64_t early = earlyEntryMinor(sim, s, *tf, s.enteredAt); early > 0) {
        extra["outOfWindow"] = true;
        extra["windowOwedMinor"] = early;
      }
    }
    snapshot(s, "entry", s.enteredAt);
    plateRead(s, "entry", s.enteredAt + kSecond);
    entryEvent(s, s.enteredAt, extra);
    sim.addSession(std::move(s));
  }

  // Earlier visitors that came and went today.
  std::uniform_int_distribution<Millis> stay(25 * kMinute, 3 * kHour);
  for (int i = 0; i < 8; ++i) {
    ParkingSession s;
    s.identity = sim.nextTicketNumber();
    s.enteredAt = now - 11 * kHour + i * 45 * kMinute;
    s.plate = randomPlate(rng);
    snapshot(s, "entry", s.enteredAt);
    plateRead(s, "entry", s.enteredAt + 2 * kSecond);
    entryEvent(s, s.enteredAt);
    const Millis leave = std::min(s.enteredAt + stay(rng), now - 30 * kMinute);
    s.paidAt = leave - 6 * kMinute;
    s.paidMinor = sim.parkingFee(s.enteredAt, *s.paidAt, true);
    later(*s.paidAt, {"payment", s.identity, std::nullopt, s.plate, std::nullopt, "paystation",
                      {{"amountMinor", s.paidMinor}, {"currency", t.currency}, {"tender", "card"},
                       {"sessionRef", s.identity}, {"tariffVersionId", t.versionId},
                       {"till", "booth"}}});
    if (i == 3) {
      // This one tried the exit before paying.
      later(*s.paidAt - 3 * kMinute,
            {"anomaly", s.identity, std::nullopt, s.plate, "exit", "reader",
             {{"exitRefused", true}, {"reasonCode", "exit.refused.unpaid"},
              {"reasonParams", json::object()}, {"sessionRef", s.identity}}});
    }
    s.open = false;
    s.exitedAt = leave;
    snapshot(s, "exit", leave);
    plateRead(s, "exit", leave + kSecond);
    later(leave, {"vehicle_exit", s.identity, std::nullopt, s.plate, "exit", "reader",
                  {{"sessionRef", s.identity}}});
    later(leave + 4 * kSecond, {"barrier_open_observed", s.identity, std::nullopt, s.plate, "exit",
                                "barrier", {{"sessionRef", s.identity}}});
    sim.addSession(std::move(s));
  }

  const int shiftDays = std::min(kShiftDays, sim.options().historyDays);
  std::vector<BoothTicketPayment> pastTicketPayments;
  addShiftHistory(sim, rng, later, shiftDays, pastTicketPayments);

  // The days before today as facts for the reports, around the payments of those shifts.
  addTrafficHistory(sim, sim.options().historyDays, shiftDays, pastTicketPayments, later);

  std::stable_sort(history.begin(), history.end(),
                   [](const Pending& a, const Pending& b) { return a.at < b.at; });
  for (auto& h : history) {
    // The wash orders go in among the rest, in time order.
    while (!washOrders.empty() && washOrders.front().at <= h.at) {
      seedWashOrder(sim, *sim.findSession(washOrders.front().identity), "cat-1", "svc-1",
                    washOrders.front().at, "washer");
      washOrders.erase(washOrders.begin());
    }
    const json e = sim.recordAt(std::move(h.in), h.at);
    if (h.recorded) h.recorded(e);
  }
  for (const auto& o : washOrders) seedWashOrder(sim, *sim.findSession(o.identity), "cat-1", "svc-1", o.at, "washer");
  sim.facts().settle();
}

}  // namespace sim
