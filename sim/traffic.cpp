/*
 * Drives simulated cars and device faults as chains of delayed scheduler callbacks, and offers
 * HTTP endpoints that trigger the same steps by hand. A car raises the lane counters through
 * laneChange when it appears, and a later callback lowers them again; the counters decide the lane
 * flags the site sees. Departing cars are kept in atExit_ from depart until exitRecorded or a
 * give-up timer removes them. Callbacks carry identities and look the session up again when they
 * run, because it may have closed in the meantime.
 */
#include "sim/traffic.hpp"

#include <algorithm>

#include "sim/catalog.hpp"
#include "sim/seed.hpp"
#include "sim/sim.hpp"

namespace sim {

// One generator serves the random choices of the whole class, so equal seeds repeat a run only
// while the draws happen in the same order. An added draw shifts the ones after it.
Traffic::Traffic(Sim& sim, std::uint64_t seed) : sim_(sim), rng_(seed) {}

// Multiplies the mean by a factor between 0.5 and 1.5: a mean of 20 s gives 10000 to 30000 ms. The
// floor of 50 ms keeps a chain that rearms itself from coming due again at once when the mean is
// zero or tiny.
Millis Traffic::jitter(double meanSeconds) {
  std::uniform_real_distribution<double> f(0.5, 1.5);
  return std::max<Millis>(50, Millis(meanSeconds * 1000.0 * f(rng_)));
}

void Traffic::start() {
  // A second call must not start the chains again, or each kind of event would come twice as
  // often.
  if (running_) return;
  running_ = true;
  scheduleArrivals();
  scheduleDepartures();
  scheduleTrouble();
}

// Arms a one-shot timer that sends one car and then rearms itself with a newly drawn gap. A single
// roll picks the kind of car, and the branches are tried in order: 0.05 means a held car, but
// while another car is already held the same 0.05 falls through to the subscriber branch. A branch
// that finds no candidate leaves the arrival empty, which makes it an ordinary car.
void Traffic::scheduleArrivals() {
  sim_.scheduler().after(jitter(sim_.options().carEverySeconds), [this] {
    std::uniform_real_distribution<double> p(0, 1);
    Arrival a;
    const double roll = p(rng_);
    if (roll < 0.01) {
      // A plate already inside comes in again: a possible duplicate.
      std::vector<const ParkingSession*> inside;
      for (const auto& s : sim_.sessions)
        if (s.open && s.plate && !s.subscription) inside.push_back(&s);
      if (!inside.empty()) a.plate = *inside[rng_() % inside.size()]->plate;
    } else if (roll < 0.10 && !waitingEntry_) {
      a.holdAtEntry = true;
    } else if (roll < 0.22) {
      // A subscriber who may come in now and has a car left outside.
      std::vector<const Subscription*> away;
      for (const auto& sub : sim_.subs.subscriptions) {
        // A subscription with neither a card nor a plate could not be recognized at the entry.
        if (unusableBecause(sub, sim_.now()) || (sub.credentials.empty() && sub.plates.empty())) continue;
        // The quantity is the limit when no separate maximum is set: with a quantity of 3 and two
        // cars inside, one can still arrive.
        if (carsInside(sim_, sub.id) < sub.maxConcurrent.value_or(sub.quantity)) away.push_back(&sub);
      }
      if (!away.empty()) {
        const Subscription* sub = away[rng_() % away.size()];
        a.subscriptionId = sub->id;
        // The card is used when no plate is bound, or when entry ANPR is off and a card exists.
        // The filter above rules out a subscription with neither, so front() below has an element
        // to return.
        const bool byPlate = !sub->plates.empty() && (sim_.config.anprEntryEnabled || sub->credentials.empty());
        if (!byPlate) a.credential = sub->credentials.front().value;
      }
    }
    arrive(a);
    scheduleArrivals();
  });
}

void Traffic::scheduleDepartures() {
  sim_.scheduler().after(jitter(sim_.options().carEverySeconds), [this] {
    // Cars already turned away once only come back when they can leave: the ones whose ticket
    // a person has to look at wait for the cashier.
    std::vector<const ParkingSession*> candidates;
    for (const auto& s : sim_.sessions)
      if (s.open && !atExit_.count(s.identity) && !waitForCashier_.count(s.identity))
        candidates.push_back(&s);
    // Keep the lot near its usual level: fewer leave when it is quiet, more when it is busy.
    const std::size_t n = candidates.size();
    // 29 candidates let nobody go, 30 to 41 one car, 42 to 49 two, and 50 or more three. Cars at
    // the exit or waiting for the cashier are not in the count.
    int leaving = n < 30 ? 0 : n < 42 ? 1 : n < 50 ? 2 : 3;
    while (leaving-- > 0 && !candidates.empty()) {
      // The longest stay of four cars picked at random: most visits last a while.
      std::size_t pick = rng_() % candidates.size();
      // The draws may hit the same car again, so this also works with a single candidate.
      for (int i = 0; i < 3; ++i) {
        const std::size_t other = rng_() % candidates.size();
        if (candidates[other]->enteredAt < candidates[pick]->enteredAt) pick = other;
      }
      // Copied before the erase, after which the index refers to another car. Erasing also keeps a
      // car from being picked twice in one round.
      const std::string identity = candidates[pick]->identity;
      candidates.erase(candidates.begin() + std::ptrdiff_t(pick));
      depart(identity, true);
    }
    scheduleDepartures();
  });
}

// Draws a new pause of 4 to 9 minutes for each round, and rearms after the fault has been set.
void Traffic::scheduleTrouble() {
  std::uniform_real_distribution<double> minutes(4, 9);
  sim_.scheduler().after(Millis(minutes(rng_) * kMinute), [this] {
    deviceTrouble();
    scheduleTrouble();
  });
}

// Adds the differences to per-lane counters and derives the flags from them, because cars overlap:
// with two cars at the entry radar the count is 2, and when the first drives off the flag stays
// on. A caller that adds 1 for a car must arrange for exactly one later call that takes it back.
void Traffic::laneChange(int entryCamera, int exitCamera, int entryRadar, int exitRadar) {
  const LaneFlags oldLanes = sim_.lanes;
  const LaneFlags oldRadar = sim_.radar;
  // The floor at zero is needed because setLanes can clear a count while a car's own decrement is
  // still scheduled; a negative count would swallow the next arrival.
  entryCamera_ = std::max(0, entryCamera_ + entryCamera);
  exitCamera_ = std::max(0, exitCamera_ + exitCamera);
  entryRadar_ = std::max(0, entryRadar_ + entryRadar);
  exitRadar_ = std::max(0, exitRadar_ + exitRadar);
  const LaneFlags lanes{entryCamera_ > 0, exitCamera_ > 0};
  const LaneFlags radar{entryRadar_ > 0, exitRadar_ > 0};
  // The site is told only of real changes, so a second car in an occupied lane causes no call.
  if (lanes.entry != oldLanes.entry || lanes.exit != oldLanes.exit) sim_.setLanes(lanes);
  if (radar.entry != oldRadar.entry || radar.exit != oldRadar.exit) sim_.setRadar(radar);
}

void Traffic::setLanes(std::optional<bool> entryCamera, std::optional<bool> exitCamera,
                       std::optional<bool> entryRadar, std::optional<bool> exitRadar) {
  // Turns a wanted flag into a counter change. No value changes nothing, true raises an empty lane
  // to 1 and leaves an occupied one alone, and false takes off the whole count, so 3 becomes 0 by
  // adding -3.
  auto delta = [](std::optional<bool> want, int count) {
    if (!want) return 0;
    if (*want) return count > 0 ? 0 : 1;
    return -count;
  };
  laneChange(delta(entryCamera, entryCamera_), delta(exitCamera, exitCamera_),
             delta(entryRadar, entryRadar_), delta(exitRadar, exitRadar_));
}

// Draws the outcome and the confidence now and only delivers them later, so the order of random
// draws follows the calls and not the timers. Values 8 to 99 out of 0 to 99 count as read, which
// is 92 in 100.
void Traffic::readPlateLater(const std::string& identity, const std::string& plate, Millis delay) {
  std::uniform_int_distribution<int> misread(0, 99);
  const bool read = misread(rng_) >= 8;
  std::uniform_int_distribution<int> confidence(78, 99);
  const int conf = confidence(rng_);
  sim_.scheduler().after(delay, [this, identity, plate, read, conf] {
    ParkingSession* s = sim_.findSession(identity);
    if (!s) return;
    if (read) {
      sim_.plateRead(identity, plate, "entry", conf);
    } else {
      s->failures.push_back({std::string("entry"), "ANPR: no plate found in frame", sim_.now()});
    }
  });
}

// The radar sees the car at once and the camera 700 ms later; each way out of the lane then lowers
// both counts together. A subscriber is decided inside this call. For other cars the decision
// falls in a callback 1500 ms later, so `gate` stays untouched and the plate is returned before
// anyone knows whether the car gets in.
std::string Traffic::arrive(const Arrival& a, GateResult* gate) {
  // A subscriber by card, or by a plate bound to a subscription (read by the entry camera).
  const bool byCredential = a.credential.has_value();
  const Subscription* sub = nullptr;
  if (byCredential) sub = sim_.subs.byCredential(*a.credential);
  else if (a.subscriptionId) sub = sim_.subs.find(*a.subscriptionId);
  else if (a.plate && sim_.config.anprEntryEnabled) sub = sim_.subs.byPlate(*a.plate);
  // A card that matches no subscription still counts as a subscriber's arrival, so it goes to
  // subscriberEntry with a null `sub` and does not become an ordinary ticket.
  const bool subscriber = byCredential || sub;
  std::string plate = a.plate ? *a.plate : sub && !sub->plates.empty() ? sub->plates.front() : randomPlate(rng_);
  const bool hold = a.holdAtEntry && !subscriber;

  laneChange(0, 0, +1, 0);
  sim_.scheduler().after(700, [this] { laneChange(+1, 0, 0, 0); });
  if (subscriber) {
    // The reader or the camera answers at once: the barrier opens or the car is turned away.
    const GateResult r = subscriberEntry(sim_, sub, byCredential ? "card" : "plate",
                                         byCredential && !a.plate ? std::nullopt : std::optional(plate), "reader");
    // The entry was made without a plate in this case, so the camera supplies it 1 to 3 seconds
    // later.
    if (r.admitted && byCredential && !a.plate) {
      std::uniform_int_distribution<int> ms(1000, 3000);
      readPlateLater(r.identity, plate, ms(rng_));
    }
    sim_.scheduler().after(r.admitted ? 2500 : 4000, [this] { laneChange(-1, 0, -1, 0); });
    if (r.admitted && a.vision)
      if (ParkingSession* s = sim_.findSession(r.identity)) s->vision = a.vision;
    if (gate) *gate = r;
    return plate;
  }
  // The values are copied into the callback because the arrival is only a reference and may be
  // gone by then. Whether the lot is full is judged at this later moment.
  sim_.scheduler().after(1500, [this, plate, hold, vision = a.vision] {
    if (sim_.lotFull()) {
      const json occ = sim_.occupancyJson();
      sim_.record({"anomaly", std::nullopt, std::nullopt, plate, "entry", "reader",
                   {{"entryRefused", true},
                    {"full", true},
                    {"reasonCode", "entry.refused.full"},
                    {"reasonParams", {{"count", occ["count"]}, {"capacity", occ["capacity"]}}},
                    {"plate", plate}}});
      sim_.scheduler().after(4000, [this] { laneChange(-1, 0, -1, 0); });
      return;
    }
    // Checked again because another car may have been held during the 1500 ms. There is room for
    // one held car: a second would overwrite the first, whose timer would then clear the wrong
    // one. The later car gets its ticket normally.
    if (hold && !waitingEntry_) {
      sim_.record({"anomaly", std::nullopt, std::nullopt, plate, "entry", "reader",
                   {{"ticketPrinted", false},
                    {"reasonCode", "entry.held.noTicket"},
                    {"reasonParams", {{"detail", "ticket printer jam"}}},
                    {"plate", plate}}});
      // The timer's id is stored so that entryIssued can cancel it. Either the timer or
      // entryIssued lowers the lane counts for this car, not both.
      const Scheduler::Id giveUp = sim_.scheduler().after(60 * kSecond, [this] {
        waitingEntry_.reset();
        laneChange(-1, 0, -1, 0);  // the driver reverses out
      });
      waitingEntry_ = WaitingEntry{plate, giveUp};
      return;
    }
    Sim::EntryArgs args;
    args.vision = vision;
    const std::string identity = sim_.admit(args).identity;
    if (!args.plate) {
      std::uniform_int_distribution<int> ms(1000, 3000);
      readPlateLater(identity, plate, ms(rng_));
    }
    sim_.scheduler().after(2500, [this] { laneChange(-1, 0, -1, 0); });
  });
  return plate;
}

void Traffic::entryIssued(const std::string& identity) {
  if (!waitingEntry_) return;
  // Copied first, because the reset below destroys the stored plate.
  const std::string plate = waitingEntry_->plate;
  // Without this the give-up timer would fire later, lower the lane counts a second time and clear
  // whichever car is held by then.
  sim_.scheduler().cancel(waitingEntry_->giveUp);
  waitingEntry_.reset();
  readPlateLater(identity, plate, 1500);
  sim_.scheduler().after(2500, [this] { laneChange(-1, 0, -1, 0); });
}

// True means that the car set off for the exit, not that it gets out. A car already in the lane is
// turned down, so it is never counted there twice. Payment and the exit attempt follow 1500 ms
// later.
bool Traffic::depart(const std::string& identity, bool mayUsePayStation) {
  ParkingSession* s = sim_.findSession(identity);
  if (!s || !s->open || atExit_.count(identity)) return false;
  std::uniform_real_distribution<double> p(0, 1);
  // A driver turned away once pays at the station before trying again.
  const bool payFirst = mayUsePayStation && (refusedOnce_.count(identity) || p(rng_) < 0.65);
  // Zero means that the car is in the lane with no give-up timer running; exitRecorded relies on
  // this.
  atExit_[identity] = 0;
  laneChange(0, 0, 0, +1);
  sim_.scheduler().after(600, [this] { laneChange(0, +1, 0, 0); });
  sim_.scheduler().after(1500, [this, identity, payFirst] {
    // exitRecorded removed the entry and lowers the lane counts itself, so doing it here too would
    // count the car out twice.
    if (!atExit_.count(identity)) return;  // released at the booth on the way
    ParkingSession* s = sim_.findSession(identity);
    if (!s || !s->open) {
      atExit_.erase(identity);
      laneChange(0, -1, 0, -1);
      return;
    }
    // The pay station takes what is due: a fee, a new period, a subscriber's window charge.
    if (payFirst && sim_.quote(*s).amountMinor.value_or(0) > 0)
      sim_.pay(*s, "card", "paystation", "", std::nullopt, nullptr);
    s = sim_.findSession(identity);
    // Only a refusal needs work here; for an opened barrier, exitRecorded frees the lane.
    if (auto refusal = sim_.exit(*s, "reader", std::nullopt, false, nullptr)) {
      // Refused: the driver waits for the cashier, then backs away and stays parked.
      if (refusedOnce_.count(identity) || refusal->extra.contains("status")) waitForCashier_.insert(identity);
      // Inserted after the test above, or a first refusal would already look like a second. After
      // one plain refusal the car stays a candidate for departure and pays first next time; after
      // a second, or one that carries a status, scheduleDepartures leaves it alone.
      refusedOnce_.insert(identity);
      // The id replaces the zero, so exitRecorded can cancel the timer if the booth lets the car
      // out within the 90 seconds.
      atExit_[identity] = sim_.scheduler().after(90 * kSecond, [this, identity] {
        atExit_.erase(identity);
        laneChange(0, -1, 0, -1);
      });
    }
  });
  return true;
}

// Clears the refusal marks whether or not the barrier opened, then either leaves the car waiting
// in the lane or lets it drive out.
void Traffic::exitRecorded(const std::string& identity, bool opened) {
  refusedOnce_.erase(identity);
  waitForCashier_.erase(identity);
  auto it = atExit_.find(identity);
  // A timer already set by a refusal keeps running; only a car without one gets the 120 seconds.
  if (!opened) {
    // The car at the lane waits for someone to open the barrier, then gives up.
    if (it != atExit_.end() && !it->second)
      it->second = sim_.scheduler().after(120 * kSecond, [this, identity] {
        atExit_.erase(identity);
        laneChange(0, -1, 0, -1);
      });
    return;
  }
  // Remembered before the erase, which makes the iterator invalid.
  const bool inLane = it != atExit_.end();
  if (inLane) {
    if (it->second) sim_.scheduler().cancel(it->second);
    atExit_.erase(it);
  }
  sim_.scheduler().after(2000, [this, identity] {
    const ParkingSession* s = sim_.findSession(identity);
    sim_.record({"barrier_open_observed", identity, s ? s->subscriptionHolder : std::nullopt,
                 s ? s->plate : std::nullopt, "exit", "barrier", {{"sessionRef", identity}}});
  });
  // An exit can be recorded for a car that never drove to the lane. Lowering the counts for it
  // would take away another car's presence.
  if (inLane) sim_.scheduler().after(3000, [this] { laneChange(0, -1, 0, -1); });
}

// Picks only among ready devices, so one whose recovery is still pending is not hit again. About
// 15 in 100 faults are offline, and these replace the detail chosen by category.
void Traffic::deviceTrouble() {
  std::vector<Device*> ready;
  for (auto& d : sim_.devices)
    if (d.ready()) ready.push_back(&d);
  if (ready.empty()) return;
  Device* d = ready[rng_() % ready.size()];
  std::string detail;
  if (d->category == "access") detail = "no heartbeat from the relay controller for 30 s";
  else if (d->category == "reader") detail = "read errors above threshold";
  else if (d->category == "camera") detail = "frame rate low (3 fps)";
  else if (d->category == "printer") detail = "paper low";
  else detail = "plate confidence below threshold";
  std::uniform_real_distribution<double> p(0, 1);
  const std::string state = p(rng_) < 0.15 ? "offline" : "degraded";
  if (state == "offline") detail = "not answering";
  // The recovery runs long after this call, so it holds the id and not the pointer.
  const std::string id = d->deviceId;
  sim_.setDeviceState(id, state, detail);
  std::uniform_int_distribution<Millis> recover(40 * kSecond, 150 * kSecond);
  sim_.scheduler().after(recover(rng_), [this, id] { sim_.setDeviceState(id, "ready", std::nullopt); });
}

}  // namespace sim

// ---- Control endpoints: move single cars, lanes, devices and the clock by hand ----

namespace sim {

// The handlers keep a reference to the site, which must outlive them. They check the input before
// they change anything, since fail leaves the handler by throwing.
void registerTrafficRoutes(Sim& sim) {
  Router& r = sim.router();
  const std::optional<std::string> admin = std::string("site:update");

  r.add("POST", "/api/sim/arrive", Access::SignedIn, admin, [&sim](Request& req) {
    Fields f(req.jsonBody());
    Traffic::Arrival a;
    a.plate = f.optString("plate");
    a.holdAtEntry = f.optBool("holdAtEntry").value_or(false);
    a.credential = f.optString("credential");
    const auto bodyType = f.optString("bodyType");
    const std::optional<double> confidence =
        f.has("confidence") ? std::optional(f.number("confidence", 0, 1)) : std::nullopt;
    f.done();
    if (bodyType) {
      const auto& classes = vehicleClasses();
      if (std::find(classes.begin(), classes.end(), *bodyType) == classes.end())
        fail(400, "unknown vehicle class: " + bodyType->substr(0, 32));
      a.vision = VisionReading{*bodyType, confidence.value_or(0.9)};
    } else if (confidence) {
      fail(400, "confidence needs a bodyType");
    }
    if (a.plate && (trim(*a.plate).empty() || a.plate->size() > 16)) fail(400, "invalid plate");
    if (a.credential && (trim(*a.credential).empty() || a.credential->size() > 64)) fail(400, "invalid credential");
    if (a.credential) a.credential = trim(*a.credential);
    // Stays empty for an ordinary car, whose decision comes after the response, so the answer then
    // has only the plate.
    GateResult gate;
    const std::string plate = sim.traffic().arrive(a, &gate);
    json out = {{"ok", true}, {"plate", plate}};
    // A subscriber's arrival is decided at once.
    if (!gate.identity.empty() || !gate.reasonCode.empty()) {
      out["admitted"] = gate.admitted;
      if (gate.admitted) out["identity"] = gate.identity;
      else out["refused"] = {{"reasonCode", gate.reasonCode}, {"reasonParams", gate.reasonParams}};
    }
    return Response::ok(out);
  });

  r.add("POST", "/api/sim/depart", Access::SignedIn, admin, [&sim](Request& req) {
    Fields f(req.jsonBody());
    const auto credential = f.optString("credential");
    std::string identity = credential ? std::string() : trim(f.string("identity"));
    const bool payStation = f.optBool("payAtStation").value_or(false);
    f.done();
    if (credential) {
      // A subscriber's card at the exit reader: the car of the subscription that came in first.
      const Subscription* sub = sim.subs.byCredential(*credential);
      const ParkingSession* first = nullptr;
      for (const auto& s : sim.sessions)
        if (sub && s.open && s.subscriptionId == sub->id && (!first || s.enteredAt < first->enteredAt)) first = &s;
      if (!first) {
        // The refusal goes into the ledger before fail ends the request. An unknown card and a
        // subscription with no car inside both end here, with different reason codes.
        sim.record({"anomaly", std::nullopt, sub ? sub->holderName : std::nullopt, std::nullopt, "exit", "reader",
                    {{"exitRefused", true},
                     {"permitRefused", true},
                     {"reasonCode", sub ? "sub.refused.noSession" : "sub.refused.notFound"},
                     {"reasonParams", json::object()},
                     {"via", "card"}}});
        fail(409, sub ? "no open session of this subscription" : "no subscription holds this credential");
      }
      identity = first->identity;
    }
    if (!sim.traffic().depart(identity, payStation))
      fail(409, "no open session " + identity + " that could drive to the exit");
    return Response::ok({{"ok", true}, {"identity", identity}});
  });

  r.add("POST", "/api/sim/lanes", Access::SignedIn, admin, [&sim](Request& req) {
    const json& body = req.jsonBody();
    // A missing or null group or lane means leave it as it is: {"lanes": {"entry": true}} touches
    // the entry camera alone.
    auto flag = [&](const char* group, const char* lane) -> std::optional<bool> {
      auto g = body.find(group);
      if (g == body.end() || g->is_null()) return std::nullopt;
      if (!g->is_object()) fail(400, std::string(group) + " must be an object");
      auto v = g->find(lane);
      if (v == g->end() || v->is_null()) return std::nullopt;
      if (!v->is_boolean()) fail(400, std::string(group) + "." + lane + " must be true or false");
      return v->get<bool>();
    };
    // All four flags are read before setLanes runs, so one bad value rejects the request with no
    // lane changed.
    sim.traffic().setLanes(flag("lanes", "entry"), flag("lanes", "exit"), flag("radar", "entry"),
                           flag("radar", "exit"));
    return Response::ok({{"lanes", {{"entry", sim.lanes.entry}, {"exit", sim.lanes.exit}}},
                         {"radar", {{"entry", sim.radar.entry}, {"exit", sim.radar.exit}}}});
  });

  r.add("POST", "/api/sim/device", Access::SignedIn, admin, [&sim](Request& req) {
    Fields f(req.jsonBody());
    const std::string id = f.string("deviceId");
    const std::string state = f.string("state");
    const auto detail = f.optString("detail");
    f.done();
    if (state != "ready" && state != "degraded" && state != "offline")
      fail(400, "state must be ready, degraded or offline");
    if (!sim.device(id)) fail(404, "no device " + id);
    sim.setDeviceState(id, state, detail);
    return Response::ok(sim.deviceJson(*sim.device(id)));
  });

  r.add("POST", "/api/sim/clock", Access::SignedIn, admin, [&sim](Request& req) {
    Fields f(req.jsonBody());
    const std::int64_t seconds = f.integer("advanceSeconds", 0, 7 * 24 * 3600);
    f.done();
    // The jump alone runs nothing. The timers it makes due are run right after it, before the
    // answer goes out.
    sim.clock().advance(seconds * kSecond);
    sim.scheduler().runDue();
    return Response::ok({{"now", isoTime(sim.now())}});
  });

  r.add("POST", "/api/sim/ledger-burst", Access::SignedIn, admin, [&sim](Request& req) {
    // Records `count` card payments taken by the paystation for cars inside, each broadcast as a
    // ledger message: load for the booth's feed (the cars stay inside and owe nothing more).
    Fields f(req.jsonBody());
    const std::int64_t count = f.integer("count", 1, 100'000);
    f.done();
    std::vector<const ParkingSession*> inside;
    for (const auto& p : sim.sessions)
      if (p.open) inside.push_back(&p);
    if (inside.empty()) fail(409, "no car is inside");
    for (std::int64_t i = 0; i < count; ++i) {
      // The counter lives in the site and carries on over requests. With three cars and a counter
      // at 0, a burst of 4 takes cars 0, 1, 2, 0, and the next burst starts at car 1.
      const ParkingSession& car = *inside[std::size_t(sim.ledgerBursts++) % inside.size()];
      sim.record({"payment", car.identity, std::nullopt, car.plate, std::nullopt, "paystation",
                  {{"amountMinor", 1500}, {"currency", "EUR"}, {"tender", "card"}, {"till", "booth"}}});
    }
    return Response::ok({{"recorded", count}});
  });

  r.add("POST", "/api/sim/burst", Access::SignedIn, admin, [&sim](Request& req) {
    // Re-announces device readiness `count` times: load for the live channel.
    Fields f(req.jsonBody());
    const std::int64_t count = f.integer("count", 1, 1'000'000);
    f.done();
    for (std::int64_t i = 0; i < count; ++i) {
      // Goes round the devices in turn: with three of them and a count of 7, the first is
      // announced three times and the others twice.
      Device& d = sim.devices[std::size_t(i) % sim.devices.size()];
      d.checkedAt = sim.now();
      sim.live().broadcast({{"kind", "device-status"}, {"event", sim.deviceJson(d)}});
    }
    return Response::ok({{"sent", count}, {"clients", sim.live().clientCount()}});
  });
}

}  // namespace sim
