#include "sim/seed.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "sim/catalog.hpp"
#include "sim/sim.hpp"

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

void addSubscribers(Sim& sim, std::mt19937_64& rng) {
  const char* holders[] = {"Klodian Dervishi", "Mirela Basha", "Ardit Kola", "Sokol Prifti",
                           "Teuta Marku"};
  const char* plans[] = {"Monthly 24/7", "Monthly business hours", "Monthly 24/7",
                         "Monthly nights", "Monthly 24/7"};
  for (int i = 0; i < 5; ++i)
    sim.subscribers.push_back({"sub-" + hexId(rng, 6), holders[i], randomPlate(rng), plans[i]});
}

}  // namespace

void seedSite(Sim& sim, std::mt19937_64& rng) {
  addDevices(sim);
  addSubscribers(sim, rng);

  const Millis now = sim.now();
  const Tariff& t = sim.tariff;

  // The day's history, written to the ledger in time order once it is all known.
  struct Pending {
    Millis at;
    EventInput in;
  };
  std::vector<Pending> history;
  auto later = [&](Millis at, EventInput in) { history.push_back({at, std::move(in)}); };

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

  // A merchant validation and a car wash on two tickets.
  if (!ordinary.empty()) {
    ParkingSession* v = sim.findSession(ordinary[ordinary.size() / 3]);
    v->validations.push_back({"Bar Kafe Lira — 1 h free", t.hourlyMinor, ""});
    later(v->enteredAt + 40 * kMinute,
          {"validation", v->identity, std::nullopt, v->plate, std::nullopt, "manual",
           {{"operator", "merchant"}, {"sessionRef", v->identity}, {"amountMinor", t.hourlyMinor},
            {"currency", t.currency}, {"category", "Bar Kafe Lira — 1 h free"}}});
    ParkingSession* w = sim.findSession(ordinary[ordinary.size() / 2]);
    w->charges.push_back({"Car wash — Standard", 600, "carwash"});
    later(w->enteredAt + 25 * kMinute,
          {"carwash_order", w->identity, std::nullopt, w->plate, std::nullopt, "manual",
           {{"operator", "washer"}, {"sessionRef", w->identity}, {"amountMinor", 600},
            {"currency", t.currency}, {"category", "Standard"}, {"till", "carwash"}}});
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

  // Subscribers inside; one parked outside the hours of the plan and owes for it.
  for (int i = 0; i < 3 && i < int(sim.subscribers.size()); ++i) {
    const Subscriber& sub = sim.subscribers[std::size_t(i)];
    ParkingSession s;
    s.identity = "occ-" + hexId(rng, 8);
    s.subscription = true;
    s.subscriptionHolder = sub.holder;
    s.plate = sub.plate;
    s.via = i == 1 ? "plate" : "card";
    s.enteredAt = now - (2 + 2 * i) * kHour - 7 * kMinute;
    if (i == 2) s.windowOwedMinor = 500;
    snapshot(s, "entry", s.enteredAt);
    plateRead(s, "entry", s.enteredAt + kSecond);
    json extra = json::object();
    if (i == 2) extra = {{"outOfWindow", true}, {"windowOwedMinor", 500}};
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

  std::stable_sort(history.begin(), history.end(),
                   [](const Pending& a, const Pending& b) { return a.at < b.at; });
  for (auto& h : history) sim.recordAt(std::move(h.in), h.at);
}

}  // namespace sim
