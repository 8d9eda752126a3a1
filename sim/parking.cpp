// Parking sessions: fees, quotes, entries, payments and exits. The booth's handlers and the
// moving traffic both go through these, so a car behaves the same whoever moves it.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "sim/sim.hpp"
#include "sim/traffic.hpp"

namespace sim {

namespace {

json text(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }
json time(const std::optional<Millis>& v) { return v ? json(isoTime(*v)) : json(nullptr); }

// Writes hundredths as a decimal amount: 1250 becomes "12.50" and 5 becomes "0.05". Meant for
// amounts of zero or more.
std::string money(std::int64_t minor) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld.%02lld", (long long)(minor / 100), (long long)(minor % 100));
  return buf;
}

}  // namespace

// The pointer leads into the sessions vector, so adding a session can leave it dangling, through
// growth or through pruning. Code that has to go on after such a step keeps the identity and looks
// the session up again.
ParkingSession* Sim::findSession(const std::string& identity) {
  auto it = sessionIndex_.find(identity);
  return it == sessionIndex_.end() ? nullptr : &sessions[it->second];
}

const ParkingSession* Sim::findSession(const std::string& identity) const {
  auto it = sessionIndex_.find(identity);
  return it == sessionIndex_.end() ? nullptr : &sessions[it->second];
}

// Removes the closed sessions that were added first until 10,000 closed ones are left. Positions
// in the vector change, so pointers, references and index values taken earlier must not be used
// afterwards.
void Sim::pruneClosedSessions() {
  // Keeps every open session and those waiting out their grace, and the newest closed ones.
  constexpr std::size_t kKeepClosed = 10'000;
  std::size_t closed = 0;
  for (const auto& s : sessions)
    if (!s.open && !s.withinGrace) ++closed;
  if (closed <= kKeepClosed) return;
  // With 12,500 closed sessions, for example, 2,500 are dropped.
  std::size_t drop = closed - kKeepClosed;
  std::vector<ParkingSession> kept;
  kept.reserve(sessions.size() - drop);
  // Sessions sit in the order they were added, so dropping from the front removes the oldest
  // entries, and those kept stay in order.
  for (auto& s : sessions) {
    if (drop > 0 && !s.open && !s.withinGrace) {
      --drop;
      continue;
    }
    kept.push_back(std::move(s));
  }
  sessions = std::move(kept);
  // Both indexes hold positions in the old vector. Left as they were, a lookup would give another
  // car's session or run past the end.
  sessionIndex_.clear();
  snapshotIndex_.clear();
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    sessionIndex_[sessions[i].identity] = i;
    for (std::size_t j = 0; j < sessions[i].snapshots.size(); ++j)
      snapshotIndex_[sessions[i].snapshots[j].id] = {i, j};
  }
}

// Stores the session and enters it and its snapshots in the indexes. The returned reference is
// good until the next session is added.
ParkingSession& Sim::addSession(ParkingSession s) {
  // Pruning runs before the new position is worked out, since it shifts the others. When 10,000 or
  // fewer sessions are closed it removes nothing, and the vector simply grows beyond 20,000.
  if (sessions.size() >= 20'000) pruneClosedSessions();
  // The tariff version is fixed on the session now, unless the caller chose one, so that later
  // quotes do not follow a change of the active tariff.
  if (s.tariffVersionId.empty()) s.tariffVersionId = tariffs.activeId;
  if (!s.vision) s.vision = cameraReadingOf(s.identity);
  const std::size_t index = sessions.size();
  // An identity that was used before now leads to the newest session under it; the rebuild after
  // pruning gives the same result, because later positions overwrite earlier ones.
  sessionIndex_[s.identity] = index;
  // This has to come before the move below, which takes the snapshots out of s.
  for (std::size_t i = 0; i < s.snapshots.size(); ++i) snapshotIndex_[s.snapshots[i].id] = {index, i};
  sessions.push_back(std::move(s));
  return sessions.back();
}

// Pads to six digits, so 42 gives "000042", and skips a number that a stored session already uses.
// The counter moves on with each try.
std::string Sim::nextTicketNumber() {
  char buf[16];
  do {
    std::snprintf(buf, sizeof buf, "%06d", nextTicket_++);
  } while (findSession(buf));
  return buf;
}

std::string Sim::nextSnapshotId() {
  char buf[32];
  std::snprintf(buf, sizeof buf, "snap-%06d", nextSnapshot_++);
  return buf;
}

// The index gives two positions, that of the session and that of the snapshot within it. When
// nothing is found the result is null and *snap is left untouched, so check the result before
// using it.
const ParkingSession* Sim::sessionOfSnapshot(const std::string& snapshotId,
                                             const Snapshot** snap) const {
  auto it = snapshotIndex_.find(snapshotId);
  if (it == snapshotIndex_.end()) return nullptr;
  const ParkingSession& s = sessions[it->second.first];
  if (it->second.second >= s.snapshots.size()) return nullptr;
  *snap = &s.snapshots[it->second.second];
  return &s;
}

// Returns the open session added first when several carry the plate. A session without a plate
// does not match.
const ParkingSession* Sim::openWithPlate(const std::string& plate) const {
  for (const auto& s : sessions)
    if (s.open && s.plate == plate) return &s;
  return nullptr;
}

// Leaves s out by comparing addresses, so s must be the element stored in sessions; a copy would
// find its own original as the other car.
const ParkingSession* Sim::otherInsideWithPlate(const ParkingSession& s) const {
  // Two empty plates compare equal, so without this test a car with no plate would match another
  // one with none.
  if (!s.plate) return nullptr;
  for (const auto& o : sessions)
    if (o.open && &o != &s && o.plate == s.plate) return &o;
  return nullptr;
}

// Works out what is due now and changes nothing. The cases are taken in order: a closed session
// gets an untouched Quote, a subscription owes its window charge, a paid ticket owes nothing until
// it overstays, and an unpaid ticket owes the whole stay. pay() and exit() both decide from this
// result.
Quote Sim::quote(const ParkingSession& s) const {
  Quote q;
  if (!s.open) return q;
  const Millis t = now();
  if (s.subscription) {
    const std::int64_t owed = windowOwedMinor(*this, s);
    q.windowCharge = owed > 0;
    q.amountMinor = owed;
    return q;
  }
  // The whole stay, and a new period after an overstay, are priced by the version that was
  // active at the entry.
  const TariffVersion* version = tariffOf(s);
  if (s.paidAt) {
    // The comparison is strict, so the last moment of the grace is still covered. Paid at 10:00
    // with a grace of 15 minutes, nothing is due at 10:15; at 10:16 the fee runs from 10:00, not
    // from the end of the grace, and so covers 16 minutes.
    if (t > *s.paidAt + exitGraceOf(s)) {
      q.overstay = true;
      q.grossMinor = fee(version, *s.paidAt, t, false);
      q.amountMinor = q.grossMinor;
      q.parkingMinor = q.grossMinor.value_or(0);
    }
    return q;
  }
  if (!version) return q;  // no tariff applies
  // The result of fee is used here without a test for a value, so the check for a missing version
  // must stay in front of it.
  const std::int64_t gross = *fee(version, s.enteredAt, t, true);
  q.validationLines = validationLines(*this, s, gross, t);
  std::int64_t discount = 0;
  for (const auto& v : q.validationLines) discount += v.discountMinor;
  // Validations can bring parking down to zero but not below, and they do not touch the charges.
  // With a gross of 300, discounts of 200 and 200 and charges of 500, the discount becomes 300,
  // parking 0 and the amount 500.
  discount = std::min(discount, gross);
  std::int64_t charges = 0;
  for (const auto& c : s.charges) charges += c.minor;
  q.grossMinor = gross;
  q.parkingMinor = gross - discount;
  q.chargesMinor = charges;
  q.amountMinor = q.parkingMinor + charges;
  return q;
}

// Checks the deadline itself, because the flag can still be set after the time is over, until
// expireGrace() clears it. A deadline equal to now counts as over in both places.
static bool inGrace(const ParkingSession& s, Millis now) {
  return !s.open && s.withinGrace && s.graceExpiresAt && *s.graceExpiresAt > now;
}

// An identity without a session gives an object with found set to false and nothing else, so
// readers must look at found before the other fields.
json Sim::quoteJson(const std::string& identity) const {
  const ParkingSession* s = findSession(identity);
  if (!s) return {{"found", false}};
  const Quote q = quote(*s);
  // Lines are listed only where they make up the amount shown. In an overstay the amount is the
  // fee of the new period alone, and for a subscription it is the window charge, so listed lines
  // would not add up to it.
  const bool showLines = s->open && !s->paidAt && !s->subscription;
  json validations = json::array();
  json charges = json::array();
  if (showLines) {
    for (const auto& v : q.validationLines)
      validations.push_back({{"label", v.label}, {"discountMinor", v.discountMinor}});
    for (const auto& c : s->charges) charges.push_back({{"label", c.label}, {"amountMinor", c.minor}});
  }
  return {
      {"found", true},
      {"identity", s->identity},
      {"open", s->open},
      {"withinGrace", inGrace(*s, now())},
      {"subscription", s->subscription},
      {"subscriptionHolder", text(s->subscriptionHolder)},
      {"overstay", q.overstay},
      {"amountMinor", q.amountMinor ? json(*q.amountMinor) : json(nullptr)},
      {"currency", tariff.currency},
      {"grossMinor", q.grossMinor ? json(*q.grossMinor) : json(nullptr)},
      {"validationLines", validations},
      {"chargeLines", charges},
      {"paidAt", time(s->paidAt)},
      {"paidMinor", s->paidAt ? json(s->paidMinor) : json(nullptr)},
      {"paidCurrency", s->paidAt ? json(tariff.currency) : json(nullptr)},
      {"enteredAt", isoTime(s->enteredAt)},
      {"exitedAt", time(s->exitedAt)},
      {"plate", text(s->plate)},
      {"voided", s->voided},
  };
}

// The deadline is sent only while the grace is running, so an old one left on the session is not
// shown. The overstay field needs a full quote for the session.
json Sim::activeSessionJson(const ParkingSession& s) const {
  return {
      {"identity", s.identity},
      {"subscription", s.subscription},
      {"subscriptionHolder", text(s.subscriptionHolder)},
      {"plate", text(s.plate)},
      {"enteredAt", isoTime(s.enteredAt)},
      {"exitedAt", time(s.exitedAt)},
      {"open", s.open},
      {"withinGrace", inGrace(s, now())},
      {"graceExpiresAt", inGrace(s, now()) ? time(s.graceExpiresAt) : json(nullptr)},
      {"overstay", quote(s).overstay},
  };
}

// Also clears a flag that has no deadline, which would otherwise last forever. Once cleared, the
// session counts as closed in pruneClosedSessions() and can be dropped.
void Sim::expireGrace() {
  const Millis t = now();
  for (auto& s : sessions)
    if (s.withinGrace && (!s.graceExpiresAt || *s.graceExpiresAt <= t)) s.withinGrace = false;
}

// Creates the session, records the entry and then looks for a second car with the same plate. A
// duplicate plate is recorded as an anomaly but does not stop the entry.
ParkingSession& Sim::admit(const EntryArgs& a) {
  ParkingSession s;
  s.identity = a.identity ? *a.identity : nextTicketNumber();
  s.plate = a.plate;
  s.enteredAt = a.at ? *a.at : now();
  s.via = a.via;
  s.vision = a.vision;
  std::int64_t earlyMinor = 0;
  // A subscriber whose plan has a timeframe may owe for coming early. The amount is worked out
  // here and only noted in the entry record; what is due later comes from quote(). Without a
  // timeframe it stays 0.
  if (a.subscription) {
    s.subscription = true;
    s.subscriptionHolder = a.subscription->holderName;
    s.subscriptionId = a.subscription->id;
    if (const PlanTimeframe* tf = timeframeOf(*this, *a.subscription))
      earlyMinor = earlyEntryMinor(*this, s, *tf, s.enteredAt);
  }
  // Added before addSession(), which enters the snapshots it finds on the session in the index.
  s.snapshots.push_back({nextSnapshotId(), "entry", s.enteredAt, s.plate});
  ParkingSession& added = addSession(std::move(s));

  json payload = {{"via", added.via}, {"sessionRef", added.identity}};
  if (!added.subscription) payload["ticketPrinted"] = true;
  if (a.operatorName) {
    payload["operator"] = *a.operatorName;
    payload["reasonCode"] = "entry.operatorIssued";
    payload["reasonParams"] = {{"operator", *a.operatorName}};
  }
  if (added.subscriptionId) payload["subscriptionId"] = *added.subscriptionId;
  if (earlyMinor > 0) {
    // Came in before the plan's window opened: the minutes until then are owed at the exit.
    payload["outOfWindow"] = true;
    payload["windowOwedMinor"] = earlyMinor;
  }
  // From here on the session is looked up by identity, so the steps after record() do not depend
  // on the reference still being valid.
  const std::string identity = added.identity;
  record({"vehicle_entry", identity, added.subscriptionHolder, added.plate, "entry", a.source,
          payload});
  if (a.plate) {
    // The stored session is needed here, because otherInsideWithPlate() tells cars apart by
    // address.
    ParkingSession* self = findSession(identity);
    if (const ParkingSession* other = otherInsideWithPlate(*self))
      record({"anomaly", identity, self->subscriptionHolder, a.plate, "entry", "camera",
              {{"reasonCode", "entry.duplicatePlate"},
               {"reasonParams", {{"plate", *a.plate}, {"otherIdentity", other->identity}}},
               {"plate", *a.plate},
               {"sessionRef", identity}}});
  }
  return *findSession(identity);
}

// Takes a camera reading for a known session; a reading for an unknown identity is ignored. An
// entry reading sets the session's plate, while a reading in another direction goes only into the
// list of readings and onto matching snapshots.
void Sim::plateRead(const std::string& identity, const std::string& plate, std::string direction,
                    int confidencePct) {
  ParkingSession* s = findSession(identity);
  if (!s) return;
  // Must be worked out before the next line overwrites the plate. Reading the same plate again
  // gives false, so the duplicate warning is not repeated.
  const bool newAtEntry = direction == "entry" && s->plate != plate;
  if (direction == "entry") s->plate = plate;
  s->plates.push_back({plate, direction, std::string("AL"), now(), confidencePct});
  // Fills in snapshots taken before the plate was known; a plate already on a snapshot stays, even
  // when the new reading differs.
  for (auto& snap : s->snapshots)
    if (snap.direction == direction && !snap.plate) snap.plate = plate;
  // Sent for repeated readings too. The confidence goes out as a fraction: 87 percent becomes
  // 0.87.
  live_.broadcast({{"kind", "plate-recognized"},
                   {"plate",
                    {{"identity", identity},
                     {"plate", plate},
                     {"direction", direction},
                     {"confidence", confidencePct / 100.0}}}});
  if (newAtEntry && s->open) {
    if (const ParkingSession* other = otherInsideWithPlate(*s)) {
      const std::string otherIdentity = other->identity;
      record({"anomaly", identity, s->subscriptionHolder, plate, "entry", "camera",
              {{"reasonCode", "entry.duplicatePlate"},
               {"reasonParams", {{"plate", plate}, {"otherIdentity", otherIdentity}}},
               {"plate", plate},
               {"sessionRef", identity}}});
    }
  }
}

// Takes one payment, or returns a refusal with the session unchanged. An empty result means
// success, and *paidMinor is written only then.
std::optional<Refusal> Sim::pay(ParkingSession& s, const std::string& tender,
                                const std::string& source, const std::string& operatorName,
                                std::optional<std::int64_t> overrideMinor,
                                std::int64_t* paidMinor) {
  if (!s.open) return Refusal{409, "This session is already closed."};
  // The quote must be taken before paidAt is set below. Afterwards the ticket would count as paid
  // and the quote would show nothing due.
  const Quote q = quote(s);
  if (s.subscription && !q.windowCharge)
    return Refusal{409, "Nothing to pay: the subscription is prepaid."};
  // A paid ticket can be paid again once it has overstayed, for the new period only.
  if (!s.subscription && s.paidAt && !q.overstay)
    return Refusal{409, "This ticket is already paid."};
  // An override replaces the whole quoted amount, charges included. Without an override and
  // without a price the payment is recorded with 0.
  const std::int64_t amount = overrideMinor ? *overrideMinor : q.amountMinor.value_or(0);

  json payload = {{"amountMinor", amount},        {"currency", tariff.currency},
                  {"tender", tender},             {"sessionRef", s.identity},
                  {"tariffVersionId", s.tariffVersionId}, {"till", "booth"}};
  if (source == "manual") payload["operator"] = operatorName;
  if (q.windowCharge) {
    payload["outOfWindow"] = true;
    payload["windowOwedMinor"] = q.amountMinor.value_or(0);
    if (s.subscriptionId) payload["subscriptionId"] = *s.subscriptionId;
  }
  // Both figures go into the record, so the difference between the price and the money taken can
  // be followed later.
  if (overrideMinor) {
    payload["overrideMinor"] = *overrideMinor;
    payload["quotedMinor"] = q.amountMinor.value_or(0);
  }

  // Starts the time to leave, and after an overstay starts it afresh. The amount adds to earlier
  // payments: 300 and then 100 leaves paidMinor at 400.
  s.paidAt = now();
  s.paidMinor += amount;
  if (q.windowCharge) {
    s.windowPaidMinor += amount;
    s.windowPaidAt = now();
  }

  // Money taken at the booth counts on the shift open there.
  if (source == "manual") {
    // With no shift open the payment still stands but enters no shift's figures.
    if (Shift* shift = openShift("booth")) {
      ShiftFigures& f = shift->figures;
      // The money is counted once by tender, where anything other than "cash" goes to the card
      // total, and once by what it was for.
      ++f.paymentCount;
      (tender == "cash" ? f.cashTotalMinor : f.cardTotalMinor) += amount;
      if (q.windowCharge) {
        f.subscriptionWindowMinor += amount;
      } else if (overrideMinor) {
        // An overridden amount has no split between parking and charges, so all of it counts as
        // ticket money.
        f.ticketTotalMinor += amount;
      } else {
        // With parking 300 and a wash charge of 500, the tender total grows by 800, the ticket
        // total by 300 and the wash module by 500. This must run before settleWashCharges() below,
        // which takes the charge lines away.
        f.ticketTotalMinor += q.parkingMinor;
        for (const auto& c : s.charges) f.chargesByModuleMinor[c.module] += c.minor;
      }
    }
  }
  if (paidMinor) *paidMinor = amount;
  const std::string identity = s.identity;
  // The id of this record is passed on below, tying the used validations to this payment.
  const json e = record({"payment", s.identity, s.subscriptionHolder, s.plate, std::nullopt, source, payload});
  ParkingSession& paid = *findSession(identity);
  // The validations on the ticket are used by this payment.
  if (!q.windowCharge) consumeValidations(paid, e["id"].get<std::string>());
  // The charges were in the amount: the orders behind them are paid, and the lines leave the
  // ticket (a new period after an overstay does not charge them again).
  if (!q.windowCharge && !q.overstay)
    settleWashCharges(*this, paid, source == "manual" ? std::optional(operatorName) : std::nullopt);
  return std::nullopt;
}

// Judges from the state of the relay whether the barrier opens; it sends nothing and records
// nothing, which is left to exit(). A state other than offline or degraded counts as working. The
// two outputs are filled only when the result is false.
bool Sim::openExitBarrier(std::optional<std::string>* reason, std::string* reasonCode) {
  const Device* relay = device("relay-exit");
  if (!relay) {
    *reason = "no exit barrier is configured";
    *reasonCode = "exit.open.noBarrier";
    return false;
  }
  if (relay->state == "offline") {
    *reason = "the exit barrier relay is offline";
    *reasonCode = "exit.open.unavailable";
    return false;
  }
  if (relay->state == "degraded") {
    *reason = "the exit barrier relay did not respond";
    *reasonCode = "exit.open.failed";
    return false;
  }
  return true;
}

// For an exit attempt with no session, which exit() cannot take because it needs one. The attempt
// is recorded even though it is refused.
Refusal Sim::refuseUnknownExit(const std::string& identity, const std::string& source) {
  record({"anomaly", identity, std::nullopt, std::nullopt, "exit", source,
          {{"exitRefused", true},
           {"reasonCode", "exit.refused.noSession"},
           {"reasonParams", json::object()},
           {"sessionRef", identity}}});
  return Refusal{404, "Unknown ticket: no session for " + identity + "."};
}

// Either refuses and leaves the session open or closed as it was, or closes it and returns
// nothing. Success means the exit is recorded, not that the barrier moved; outcome tells that, and
// it is written only on success.
std::optional<Refusal> Sim::exit(ParkingSession& s, const std::string& source,
                                 const std::optional<std::string>& operatorName, bool override,
                                 ExitOutcome* outcome) {
  const std::string identity = s.identity;
  // Each refusal is recorded before it is returned. extraPayload goes into that record, while
  // extra goes back to the caller inside the Refusal.
  auto refuse = [&](int status, std::string error, const char* code, json params,
                    json extraPayload = json::object(), json extra = json::object()) {
    ParkingSession* self = findSession(identity);
    json payload = {{"exitRefused", true},
                    {"reasonCode", code},
                    {"reasonParams", params},
                    {"sessionRef", identity}};
    if (operatorName) payload["operator"] = *operatorName;
    for (auto& [k, v] : extraPayload.items()) payload[k] = v;
    record({"anomaly", identity, self->subscriptionHolder, self->plate, "exit", source, payload});
    return Refusal{status, std::move(error), std::move(extra)};
  };

  if (!s.open) {
    // A car that was let out but may still stand at the barrier gets a different message, pointing
    // to re-opening instead of a second exit.
    if (inGrace(s, now()))
      return refuse(409, "The exit is already recorded; re-open the barrier instead.",
                    "exit.refused.closed", json::object());
    return refuse(409, "Exit refused: this session is already closed.", "exit.refused.closed",
                  json::object());
  }
  const Quote q = quote(s);
  if (s.subscription && q.windowCharge) {
    const std::int64_t owed = q.amountMinor.value_or(0);
    return refuse(409,
                  "Exit refused: out-of-window charge unpaid (" + money(owed) + " " +
                      tariff.currency + "); pay at the booth.",
                  "sub.refused.unpaidWindow",
                  {{"amount", money(owed)}, {"currency", tariff.currency}},
                  {{"outOfWindow", true}, {"windowOwedMinor", owed}});
  }
  // The unpaid check below passes over a ticket with a payment on it, so an overstay has to be
  // caught here.
  if (!s.subscription && q.overstay)
    return refuse(409, "Exit refused: the time to leave after paying is over; a new period is due.",
                  "exit.refused.graceExpired", json::object());
  // An amount of 0, or no price at all, lets the car leave without a payment.
  if (!s.subscription && !s.paidAt && q.amountMinor.value_or(0) > 0)
    return refuse(409, "Exit refused: not paid (take payment first).", "exit.refused.unpaid",
                  json::object());

  std::optional<std::string> otherIdentity;
  if (const ParkingSession* other = otherInsideWithPlate(s)) {
    otherIdentity = other->identity;
    // The override skips only this suspicion. The payment checks above have already run and cannot
    // be overridden.
    if (!override) {
      // A match is found only when s has a plate, so reading it without a test holds here and in
      // the override record below.
      const std::string plate = *s.plate;
      const Millis otherEntered = other->enteredAt;
      return refuse(409,
                    "Possible ticket swap: plate " + plate + " is already inside under ticket " +
                        *otherIdentity + ".",
                    "exit.plateSwapSuspected", {{"plate", plate}, {"otherIdentity", *otherIdentity}},
                    json::object(),
                    {{"status", "swap_suspected"},
                     {"plate", plate},
                     {"otherIdentity", *otherIdentity},
                     {"otherEnteredAt", isoTime(otherEntered)}});
    }
  }

  // An unpaid ticket that got past the checks above owes nothing, so this marks a free exit.
  const bool free = !s.subscription && !s.paidAt;
  s.open = false;
  s.exitedAt = now();
  s.snapshots.push_back({nextSnapshotId(), "exit", *s.exitedAt, s.plate});
  // addSession() indexed only the snapshots present at entry, so this one has to be entered by
  // hand for sessionOfSnapshot() to find it.
  snapshotIndex_[s.snapshots.back().id] = {sessionIndex_[identity], s.snapshots.size() - 1};

  json payload = {{"sessionRef", identity}, {"via", s.via}};
  if (operatorName) payload["operator"] = *operatorName;
  // When an override and a free exit come together, the override is the reason that is recorded.
  if (otherIdentity && override) {
    payload["reasonCode"] = "exit.plateSwapOverride";
    payload["reasonParams"] = {{"operator", operatorName.value_or("?")},
                               {"plate", *s.plate},
                               {"otherIdentity", *otherIdentity}};
  } else if (free) {
    payload["reasonCode"] = "exit.freeGrace";
    payload["reasonParams"] = json::object();
  }

  std::optional<std::string> reason;
  std::string reasonCode;
  const bool opened = openExitBarrier(&reason, &reasonCode);
  const std::optional<std::string> holder = s.subscriptionHolder;
  const std::optional<std::string> plate = s.plate;
  // The session stays closed when the barrier fails, but gets a grace counted from the exit: out
  // at 12:00 with 15 minutes gives 12:15. Until expireGrace() ends it, the session is also kept
  // from pruning.
  if (!opened) {
    s.withinGrace = true;
    s.graceExpiresAt = *s.exitedAt + exitGraceOf(s);
  }
  // The exit is recorded first, whatever the barrier did; the open command or the fault follows it
  // in the log.
  record({"vehicle_exit", identity, holder, plate, "exit", source, payload});
  if (opened) {
    json cmd = {{"sessionRef", identity}};
    if (operatorName) cmd["operator"] = *operatorName;
    record({"barrier_open_command", identity, holder, plate, "exit", source, cmd});
  } else {
    json fault = {{"exitOpenFailed", true},
                  {"reasonCode", reasonCode},
                  {"reasonParams", json::object()},
                  {"reason", *reason},
                  {"sessionRef", identity}};
    record({"anomaly", identity, holder, plate, "exit", "barrier", fault});
  }
  // The traffic is told in both cases, with the flag showing whether the way out is open.
  traffic_->exitRecorded(identity, opened);
  if (outcome) *outcome = {opened, reason};
  return std::nullopt;
}

}  // namespace sim
