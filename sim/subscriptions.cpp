// The subscription register: listing, quoting, selling, editing, printing the QR code, revoking
// and deleting subscriptions; the card readers an operator can enrol a card at, and the capture
// of one card there. The seeded plans and subscriptions are here too.
//
// Where the register leaves the detail to the site:
//  - A sale is priced from the plan version sold now: the periods it takes from `validFrom` to
//    reach `validTo` (one period when `validTo` is missing), times the price, times the quantity.
//    It is a `payment` event with `subscriptionSale`, and counts in the seller's own open booth
//    shift; without one the answer says `inShift` false and no shift counts it.
//  - A QR credential sent without a value is given an unguessable code. A credential value
//    belongs to one live subscription only.
//  - A capture belongs to the sign-in that armed it; arming again replaces it. A reader waiting
//    for another sign-in's card is busy (409) until that capture is read, cancelled or expired
//    (30 s of site time after arming).
#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>

#include "sim/sim.hpp"
#include "sim/subscriptions.hpp"

namespace sim {

// ---- the book ----

Subscription* SubscriptionBook::find(const std::string& id) {
  // The pointer goes to the entry in the book itself: a change made through it is a change to the
  // register, and it must not be used after that entry is erased.
  for (auto& s : subscriptions)
    if (s.id == id) return &s;
  return nullptr;
}

const Subscription* SubscriptionBook::find(const std::string& id) const {
  for (const auto& s : subscriptions)
    if (s.id == id) return &s;
  return nullptr;
}

const PlanVersion* SubscriptionBook::version(const std::string& versionId) const {
  for (const auto& v : plans)
    if (v.id == versionId) return &v;
  return nullptr;
}

bool SubscriptionBook::planExists(const std::string& planId) const {
  return std::any_of(plans.begin(), plans.end(), [&](const PlanVersion& v) { return v.planId == planId; });
}

// Picks the active version with the latest start that is not in the future. In the seed,
// plan-business is sold at 4000 until its next version starts 14 days on, then at 4500. If two
// versions start at the same moment, the one earlier in the list wins. Null means the plan is
// unknown or not on sale, which planExists tells apart.
const PlanVersion* SubscriptionBook::sellable(const std::string& planId, Millis now) const {
  const PlanVersion* best = nullptr;
  for (const auto& v : plans)
    if (v.planId == planId && v.active && v.effectiveFrom <= now && (!best || v.effectiveFrom > best->effectiveFrom))
      best = &v;
  return best;
}

const Subscription* SubscriptionBook::byCredential(const std::string& value) const {
  // Only the value asked for is trimmed here, so stored values must be trimmed already, as
  // readBody does.
  const std::string key = trim(value);
  // A blank value is turned away before the search, so it can match no subscription.
  if (key.empty()) return nullptr;
  for (const auto& s : subscriptions)
    for (const auto& c : s.credentials)
      if (c.value == key) return &s;
  return nullptr;
}

// Plates are compared by this key and not as typed: "aa 101-kd" and "AA 101 KD" both become
// "AA101KD". The casts to unsigned char are needed because isspace and toupper are undefined for
// negative values, which the bytes of accented letters can be where char is signed.
std::string plateKey(const std::string& plate) {
  std::string out;
  for (char c : plate)
    if (!std::isspace(static_cast<unsigned char>(c)) && c != '-')
      out += char(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

const Subscription* SubscriptionBook::byPlate(const std::string& plate) const {
  // The stored plates keep the spelling they were entered with, so the key is built for both sides
  // of the comparison.
  const std::string key = plateKey(plate);
  if (key.empty()) return nullptr;
  for (const auto& s : subscriptions)
    for (const auto& p : s.plates)
      if (plateKey(p) == key) return &s;
  return nullptr;
}

// ---- periods ----

Millis addPeriods(Millis from, const std::string& period, std::int64_t n) {
  // Rounds down also before 1970, where plain division would round towards zero: one millisecond
  // before the epoch gives day -1, and the time within the day stays between 0 and a day.
  const std::int64_t days = (from >= 0 ? from : from - (kDay - 1)) / kDay;
  const Millis inDay = from - days * kDay;
  // Days and weeks are fixed lengths in milliseconds. Any other period text is counted in calendar
  // months below.
  if (period == "day") return from + n * kDay;
  if (period == "week") return from + 7 * n * kDay;
  std::int64_t y;
  unsigned m, d;
  civilFromDays(days, y, m, d);
  // Months are counted from January of year `y` as 0. One month after December is 11 + 1 = 12,
  // which gives the next year and January. The adjusted division and remainder keep this right for
  // a negative `n` as well.
  const std::int64_t months = std::int64_t(m) - 1 + n;
  const std::int64_t ty = y + (months >= 0 ? months / 12 : (months - 11) / 12);
  const unsigned tm = unsigned(((months % 12) + 12) % 12) + 1;
  // The length of the target month is the distance from its first day to the first day of the
  // month after, so leap years need no case of their own.
  const unsigned lastDay = unsigned(daysFromCivil(tm == 12 ? ty + 1 : ty, tm == 12 ? 1 : tm + 1, 1) -
                                    daysFromCivil(ty, tm, 1));
  // The day is cut to the end of a shorter month: 31 January plus one month is the last day of
  // February. Callers should add all periods at once from the first date, since 31 January plus
  // two months is 31 March, while two single steps would end on 28 or 29 March.
  return daysFromCivil(ty, tm, std::min(d, lastDay)) * kDay + inDay;
}

// Finds the smallest number of whole periods, at least 1, that reaches `to` when counted from
// `from`. A period that has begun counts in full, which is what the quote and the sale charge by.
std::int64_t periodsBetween(Millis from, Millis to, const std::string& period) {
  std::int64_t n = 1;
  if (period == "day" || period == "week") {
    const Millis length = period == "day" ? kDay : 7 * kDay;
    // Adding the length less one rounds the division up: 8 days by the week is (8 + 7 days - 1 ms)
    // / 7 days, which gives 2.
    n = std::max<std::int64_t>(1, (to - from + length - 1) / length);
  } else {
    // An estimate from the average month, then corrected to the smallest that reaches `to`.
    n = std::max<std::int64_t>(1, (to - from) / (31 * kDay));
    while (addPeriods(from, period, n) < to) ++n;
    while (n > 1 && addPeriods(from, period, n - 1) >= to) --n;
  }
  return n;
}

// ---- JSON ----

namespace {

// A missing value is written as an explicit null, so its key is still present in the answer.
json text(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }
json time(const std::optional<Millis>& v) { return v ? json(isoTime(*v)) : json(nullptr); }

}  // namespace

json planVersionJson(const PlanVersion& v) {
  // Stays null for a plan without windows, which is not the same as an empty `days` list: that one
  // means windows on every day.
  json tf = nullptr;
  if (v.timeframes)
    tf = {{"days", v.timeframes->days},
          {"fromMin", v.timeframes->fromMin},
          {"toMin", v.timeframes->toMin},
          {"graceMin", v.timeframes->graceMin}};
  return {{"id", v.id},
          {"planId", v.planId},
          {"name", v.name},
          {"period", v.period},
          {"pricePerPeriodMinor", v.pricePerPeriodMinor},
          {"currency", v.currency},
          {"timeframes", tf},
          {"effectiveFrom", isoTime(v.effectiveFrom)},
          {"active", v.active}};
}

json subscriptionJson(const Subscription& s) {
  // Values are listed in full because this is how the caller learns a QR code that was generated
  // for it.
  json creds = json::array();
  for (const auto& c : s.credentials) creds.push_back({{"kind", c.kind}, {"value", c.value}});
  return {{"id", s.id},
          {"holderName", text(s.holderName)},
          {"contact", text(s.contact)},
          {"planId", text(s.planId)},
          {"planVersionId", text(s.planVersionId)},
          {"quantity", s.quantity},
          {"maxConcurrent", s.maxConcurrent ? json(*s.maxConcurrent) : json(nullptr)},
          {"validFrom", time(s.validFrom)},
          {"validTo", time(s.validTo)},
          {"credentials", creds},
          {"plates", s.plates},
          {"status", s.status},
          {"priceMinor", s.priceMinor ? json(*s.priceMinor) : json(nullptr)},
          {"currency", text(s.currency)},
          {"createdAt", isoTime(s.createdAt)}};
}

// Joins the plates with commas and puts the holder after them. Without plates the label is the
// holder alone, and without a holder name the id takes its place.
std::string subscriptionLabel(const Subscription& s) {
  std::string label;
  for (const auto& p : s.plates) label += (label.empty() ? "" : ", ") + p;
  const std::string holder = s.holderName.value_or(s.id);
  return label.empty() ? holder : label + " · " + holder;
}

// ---- seed ----

void seedSubscriptions(Sim& sim) {
  SubscriptionBook& b = sim.subs;
  const Millis now = sim.now();
  const Millis day0 = (now / kDay) * kDay;  // today's date, 00:00 UTC
  const std::string currency = sim.tariff.currency;
  // Monday to Friday from 08:00 to 18:00, with stretches of up to 10 minutes outside left
  // uncharged.
  const PlanTimeframe business{{1, 2, 3, 4, 5}, 8 * 60, 18 * 60, 10};
  // No days named means every day. The start, minute 1200, is after the end, minute 480, so each
  // window runs into the next morning.
  const PlanTimeframe nights{{}, 20 * 60, 8 * 60, 0};
  // A plan's versions newest first.
  b.plans = {
      {"pv-monthly-2", "plan-monthly", "Monthly 24/7", "month", 6000, currency, std::nullopt, day0 - 90 * kDay, true},
      {"pv-monthly-1", "plan-monthly", "Monthly 24/7", "month", 5000, currency, std::nullopt, day0 - 400 * kDay, true},
      {"pv-business-2", "plan-business", "Business hours", "month", 4500, currency, business, day0 + 14 * kDay, true},
      {"pv-business-1", "plan-business", "Business hours", "month", 4000, currency, business, day0 - 200 * kDay, true},
      {"pv-nights-1", "plan-nights", "Nights", "month", 3000, currency, nights, day0 - 150 * kDay, true},
      {"pv-hotel-1", "plan-hotel", "Hotel daily", "day", 800, currency, std::nullopt, day0 - 300 * kDay, false},
  };

  // One row of the seed table. Dates are given as days before today and turned into times in the
  // loop below.
  struct Seed {
    const char* id;
    const char* holder;
    const char* contact;
    const char* versionId;  // empty: given without a plan
    int quantity;
    std::optional<int> maxConcurrent;
    int fromDaysAgo;  // the sale's first day
    int periods;
    const char* status;
    std::vector<SubscriptionCredential> credentials;
    std::vector<std::string> plates;
  };
  // The rows cover different outcomes at the gate. sub-010, for one, is "active" but was sold 45
  // days ago for one month, so unusableBecause reports it as expired; sub-007 and sub-008 are
  // stopped by their status.
  const std::vector<Seed> seeds = {
      {"sub-001", "Klodian Dervishi", "+355 69 200 1001", "pv-monthly-2", 1, 1, 10, 1, "active",
       {{"rf", "0004510001"}}, {"AA 101 KD"}},
      {"sub-002", "Mirela Basha", "mirela.basha@example.com", "pv-monthly-2", 1, 1, 12, 1, "active",
       {{"qr", "VQR-5C1E2A7B90D34F11"}}, {"AB 202 MB"}},
      {"sub-003", "Ardit Kola", "+355 68 300 3003", "pv-business-1", 1, 1, 8, 1, "active",
       {{"rf", "0004510003"}}, {"AC 303 AK"}},
      {"sub-004", "Sokol Prifti", nullptr, "pv-nights-1", 1, 1, 5, 1, "active",
       {{"rf", "0004510004"}, {"qr", "VQR-8E0B44D1C7A25E04"}}, {"AD 404 SP"}},
      {"sub-005", "Teuta Marku", "Marku Trade sh.p.k.", "pv-monthly-1", 2, 2, 100, 6, "active",
       {{"qr", "VQR-31F9A0C6E2B87D05"}}, {"AE 505 TM", "AE 506 TM"}},
      {"sub-006", "Hotel Dajti (guests)", "reception@hotel-dajti.example", "pv-hotel-1", 3, std::nullopt,
       3, 7, "active", {{"rf", "0004510006"}}, {}},
      {"sub-007", "Luan Gjoka", nullptr, "pv-business-1", 1, 1, 20, 1, "suspended",
       {{"rf", "0004510007"}}, {"AG 707 LG"}},
      {"sub-008", "Dorina Leka", nullptr, "pv-monthly-1", 1, 1, 15, 1, "revoked",
       {{"qr", "VQR-D2A6F1093B7C4E08"}}, {"AH 808 DL"}},
      {"sub-009", "Municipal inspector", "Bashkia Tiranë", "", 1, 1, 0, 0, "active",
       {{"rf", "0004510009"}}, {"AK 909 BT"}},
      {"sub-010", "Erion Hasa", "+355 67 100 1010", "pv-monthly-2", 1, 1, 45, 1, "active",
       {{"rf", "0004510010"}}, {"AJ 110 EH"}},
  };
  for (const auto& sd : seeds) {
    Subscription s;
    s.id = sd.id;
    s.holderName = std::string(sd.holder);
    // The test is needed because building a std::string from a null pointer is undefined.
    if (sd.contact) s.contact = std::string(sd.contact);
    s.quantity = sd.quantity;
    s.maxConcurrent = sd.maxConcurrent;
    s.credentials = sd.credentials;
    s.plates = sd.plates;
    s.status = sd.status;
    s.createdAt = day0 - Millis(sd.fromDaysAgo) * kDay + 10 * kHour;
    // A row without a version gets no plan, validity or price, so at the gate it has no time
    // bounds and no windows to pay outside of.
    if (*sd.versionId) {
      // The result is used unchecked, so every version id in the table must be among the plans,
      // and the plans must be filled in before this loop runs.
      const PlanVersion* v = b.version(sd.versionId);
      s.planId = v->planId;
      s.planVersionId = v->id;
      s.validFrom = day0 - Millis(sd.fromDaysAgo) * kDay;
      s.validTo = addPeriods(*s.validFrom, v->period, sd.periods);
      // For sub-005 this is 5000 for each of 6 periods, times a quantity of 2, which makes 60000.
      s.priceMinor = v->pricePerPeriodMinor * sd.periods * sd.quantity;
      s.currency = v->currency;
    }
    b.subscriptions.push_back(std::move(s));
  }
  // Numbering goes on after the seeded rows: with ten of them, the next subscription sold is
  // sub-011.
  b.nextSubscription = int(seeds.size()) + 1;
  b.nextPlan = 1;
  b.nextVersion = 1;
}

// ---- routes ----

namespace {

// Any one of the permissions is enough. The routes that use this are registered without a
// permission of their own and must call it before doing anything else. A refusal names only the
// first permission of the list.
void requireAny(Request& req, std::initializer_list<const char*> permissions) {
  User& u = requireUser(req);
  for (const char* p : permissions)
    if (u.can(p)) return;
  fail(403, "forbidden: missing permission " + std::string(*permissions.begin()));
}

Subscription& foundSubscription(Sim& sim, const std::string& id) {
  Subscription* s = sim.subs.find(id);
  // The dereference below relies on `fail` not returning.
  if (!s) fail(404, "No subscription " + id + ".");
  return *s;
}

// Eight random bytes from libsodium become 16 hex digits, the high half of each byte first, so the
// byte 0x5C is written as "5C". With the prefix the code is 20 characters long, within the 64 that
// readBody accepts when a client sends it back.
std::string randomCode() {
  unsigned char bytes[8];
  randombytes_buf(bytes, sizeof bytes);
  static const char hex[] = "0123456789ABCDEF";
  std::string out = "VQR-";
  for (unsigned char b : bytes) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

// A text field that may be missing or null; trimmed, null when empty.
std::optional<std::string> optText(const json& body, const char* name, std::size_t maxLength,
                                   std::vector<std::string>& problems) {
  // A missing field and a null are treated alike and are no problem. A wrong type also returns
  // nullopt but adds a problem, so the caller must look at `problems` before taking nullopt to
  // mean "not given".
  auto it = body.find(name);
  if (it == body.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) {
    problems.push_back(std::string(name) + " must be a text");
    return std::nullopt;
  }
  std::string v = trim(it->get<std::string>());
  // The length is measured after trimming and in bytes, so a letter such as "ë" counts as two in
  // UTF-8.
  if (v.size() > maxLength) {
    problems.push_back(std::string(name) + " is too long (at most " + std::to_string(maxLength) + " characters)");
    return std::nullopt;
  }
  if (v.empty()) return std::nullopt;
  return v;
}

std::optional<Millis> optTime(const json& body, const char* name, std::vector<std::string>& problems) {
  auto it = body.find(name);
  if (it == body.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) {
    problems.push_back(std::string(name) + " must be an ISO 8601 time");
    return std::nullopt;
  }
  auto t = parseIsoTime(it->get<std::string>());
  // The parser's empty result is passed on as nullopt, and the problem added here is what tells a
  // malformed time from a missing one.
  if (!t) problems.push_back(std::string(name) + " must be an ISO 8601 time");
  return t;
}

std::optional<int> optCount(const json& body, const char* name, std::vector<std::string>& problems) {
  auto it = body.find(name);
  if (it == body.end() || it->is_null()) return std::nullopt;
  // The range is checked on the 64-bit value before it is narrowed to int. A number written as 2.0
  // is refused, because the JSON library holds it as a floating-point value.
  if (!it->is_number_integer() || it->get<std::int64_t>() < 1 || it->get<std::int64_t>() > 1000) {
    problems.push_back(std::string(name) + " must be a whole number from 1 to 1000");
    return std::nullopt;
  }
  return int(it->get<std::int64_t>());
}

// What the create and update bodies share.
struct SubscriptionBody {
  // The two routes use different parts of this: creating reads `planId` and `tender`, updating
  // reads `planVersionId`.
  std::optional<std::string> holderName, contact, planId, planVersionId, tender;
  int quantity = 1;
  std::optional<int> maxConcurrent;
  std::optional<Millis> validFrom, validTo;
  std::vector<SubscriptionCredential> credentials;  // qr without value: to be generated
  std::vector<std::string> plates;
};

// Gathers every problem instead of stopping at the first, so one 400 answer can list them
// together. The result may be saved only when `problems` is still empty. `selfId` is the
// subscription being edited, whose own credentials and plates do not count as taken; a new
// subscription passes an empty id.
SubscriptionBody readBody(const json& body, const Sim& sim, const std::string& selfId,
                          std::vector<std::string>& problems) {
  SubscriptionBody b;
  b.holderName = optText(body, "holderName", 120, problems);
  b.contact = optText(body, "contact", 200, problems);
  b.planId = optText(body, "planId", 120, problems);
  b.planVersionId = optText(body, "planVersionId", 120, problems);
  b.tender = optText(body, "tender", 10, problems);
  if (b.tender && *b.tender != "cash" && *b.tender != "card") problems.push_back("tender must be cash or card");
  b.quantity = optCount(body, "quantity", problems).value_or(1);
  b.maxConcurrent = optCount(body, "maxConcurrent", problems);
  b.validFrom = optTime(body, "validFrom", problems);
  b.validTo = optTime(body, "validTo", problems);
  if (b.validFrom && b.validTo && *b.validTo <= *b.validFrom) problems.push_back("validTo must be after validFrom");

  // Catches a value repeated within this body, which a search of the book cannot find because
  // nothing has been saved yet.
  std::set<std::string> seen;
  if (auto it = body.find("credentials"); it != body.end() && !it->is_null()) {
    if (!it->is_array()) {
      problems.push_back("credentials must be a list");
    } else {
      for (const auto& c : *it) {
        if (!c.is_object() || !c.contains("kind") || !c["kind"].is_string()) {
          problems.push_back("each credential needs a kind (qr or rf)");
          continue;
        }
        const std::string kind = c["kind"];
        if (kind != "qr" && kind != "rf") {
          problems.push_back("credential kind must be qr or rf, not " + kind);
          continue;
        }
        // Stays empty when the value is missing, null or blank. For a QR credential that asks for
        // a generated code; for an RF card it is refused below.
        std::string value;
        if (c.contains("value") && !c["value"].is_null()) {
          if (!c["value"].is_string()) {
            problems.push_back("a credential value must be a text");
            continue;
          }
          value = trim(c["value"].get<std::string>());
        }
        if (value.size() > 64) {
          problems.push_back("a credential value is too long (at most 64 characters)");
          continue;
        }
        if (value.empty() && kind == "rf") {
          problems.push_back("an RF credential needs the card number");
          continue;
        }
        if (!value.empty()) {
          if (!seen.insert(value).second) problems.push_back("credential " + value + " is given twice");
          const Subscription* holder = sim.subs.byCredential(value);
          // On an update a subscription may send back the values it already holds; only another
          // holder makes a conflict.
          if (holder && holder->id != selfId)
            problems.push_back("credential " + value + " already belongs to another subscription");
        }
        b.credentials.push_back({kind, value});
      }
    }
  }
  if (auto it = body.find("plates"); it != body.end() && !it->is_null()) {
    if (!it->is_array()) {
      problems.push_back("plates must be a list of texts");
    } else {
      std::set<std::string> keys;
      for (const auto& p : *it) {
        if (!p.is_string()) {
          problems.push_back("plates must be a list of texts");
          // Stops at the first entry of the wrong type, since each further one would add the same
          // message.
          break;
        }
        const std::string plate = trim(p.get<std::string>());
        if (plate.empty()) continue;
        if (plate.size() > 16) {
          problems.push_back("plate " + plate + " is too long");
          continue;
        }
        // A plate repeated in another spelling is dropped without a problem, unlike a repeated
        // credential: "AA 101 KD" followed by "aa101kd" leaves only the first.
        if (!keys.insert(plateKey(plate)).second) continue;
        const Subscription* holder = sim.subs.byPlate(plate);
        if (holder && holder->id != selfId)
          problems.push_back("plate " + plate + " is already bound to another subscription");
        // Saved as it was typed, apart from the trimming; the key serves only for comparing.
        b.plates.push_back(plate);
      }
    }
  }
  // Looks at what was accepted, not at what was sent, so a body whose only credential was refused
  // gets this message as well.
  if (b.credentials.empty() && b.plates.empty())
    problems.push_back("A subscription needs at least one credential or one bound plate.");
  return b;
}

// Replaces the whole list. On an update, a QR credential sent without its value therefore gets a
// new code and the old one stops being found; a client that wants to keep the code must send it
// back.
void fillCredentials(Subscription& s, const std::vector<SubscriptionCredential>& given) {
  s.credentials.clear();
  for (const auto& c : given) s.credentials.push_back({c.kind, c.value.empty() ? randomCode() : c.value});
}

bool hasQr(const Subscription& s) {
  return std::any_of(s.credentials.begin(), s.credentials.end(),
                     [](const SubscriptionCredential& c) { return c.kind == "qr"; });
}

// The booth's receipt printer when it can print; otherwise why not.
const Device* boothPrinter(Sim& sim, std::string* why) {
  // `why` is written only when null is returned, so callers read it only in that case.
  const Device* printer = sim.device("printer-booth");
  if (!printer) {
    *why = "No receipt printer is configured at the booth.";
    return nullptr;
  }
  if (!printer->ready()) {
    *why = "The receipt printer is " + printer->state + ": " + printer->detail.value_or("no detail") + ".";
    return nullptr;
  }
  return printer;
}

// The reader's driver as device setup names it: the site's readers are all QR / RFID readers.
std::string readerDriverId(const Device&) { return "qr-reader"; }

const Device& foundReader(Sim& sim, const std::string& deviceId) {
  const Device* d = sim.device(deviceId);
  if (!d || d->category != "reader") fail(404, "No reader " + deviceId + ".");
  // When the carwash module is off, a wash reader answers exactly like one that does not exist.
  if (d->roleKind == std::optional<std::string>("wash") && !sim.config.hasModule("carwash"))
    fail(404, "No reader " + deviceId + ".");
  return *d;
}

// Expiry is worked out from the arming time whenever it is asked for, and no timer changes the
// capture. The window is half-open: at exactly kCaptureWindow after arming, the capture no longer
// waits.
bool waiting(const ReaderCapture& c, Millis now) { return !c.value && now - c.armedAt < kCaptureWindow; }

// Gives a waiting capture on the reader its card; false when none waits there.
bool presentCard(Sim& sim, const std::string& deviceId, const std::string& value) {
  // Captures are kept by sign-in, so the reader has to be searched for. The arm route lets only
  // one sign-in at a time wait at a reader, so the first match is the only one.
  for (auto& [session, c] : sim.subs.captures)
    if (c.deviceId == deviceId && waiting(c, sim.now())) {
      c.value = value;
      return true;
    }
  return false;
}

}  // namespace

// Every handler keeps a reference to `sim`, so it must outlive the router's use of these routes.
// The handlers check the whole request before they change the book.
void registerSubscriptionRoutes(Sim& sim) {
  Router& r = sim.router();

  r.add("GET", "/api/subscriptions", Access::SignedIn, std::nullopt, [&sim](Request& req) {
    requireAny(req, {"subscription:read", "subscription:plan"});
    json list = json::array();
    for (const auto& s : sim.subs.subscriptions) list.push_back(subscriptionJson(s));
    return Response::ok({{"subscriptions", list}});
  });

  r.add("POST", "/api/subscriptions/quote", Access::SignedIn, std::string("subscription:create"),
        [&sim](Request& req) {
    const json& body = req.jsonBody();
    std::vector<std::string> problems;
    const auto planId = optText(body, "planId", 120, problems);
    const auto from = optTime(body, "validFrom", problems);
    const auto to = optTime(body, "validTo", problems);
    const int quantity = optCount(body, "quantity", problems).value_or(1);
    if (!planId) problems.push_back("planId is required");
    // Says "required" only when the field is missing or null; a malformed time has already had its
    // own message from optTime.
    if (!from && body.value("validFrom", json()).is_null()) problems.push_back("validFrom is required");
    if (!to && body.value("validTo", json()).is_null()) problems.push_back("validTo is required");
    if (from && to && *to <= *from) problems.push_back("validTo must be after validFrom");
    // Must come before the fields are dereferenced below. An empty `problems` is what shows that
    // the plan and both times are there.
    if (!problems.empty()) throw HttpError(400, "The quote could not be made.", problems);
    if (!sim.subs.planExists(*planId)) fail(404, "No plan " + *planId + ".");
    const PlanVersion* v = sim.subs.sellable(*planId, sim.now());
    // An unknown plan answers 404 above, while one that exists but has no version on sale now
    // answers 409.
    if (!v) fail(409, "The plan " + *planId + " is not sold at present.");
    // Whole periods are quoted. From 1 January to 10 February by the month is 2 periods, so at
    // 6000 a period and a quantity of 1 the amount is 12000, and the `validTo` in the answer is 1
    // March, later than the date asked for.
    const std::int64_t periods = periodsBetween(*from, *to, v->period);
    if (periods > 5000) throw HttpError(400, "The quote could not be made.", {"the validity is too long"});
    return Response::ok({{"periods", periods},
                         {"period", v->period},
                         {"amountMinor", periods * v->pricePerPeriodMinor * quantity},
                         {"currency", v->currency},
                         {"quantity", quantity},
                         {"pricePerPeriodMinor", v->pricePerPeriodMinor},
                         {"planVersionId", v->id},
                         {"validTo", isoTime(addPeriods(*from, v->period, periods))}});
  });

  r.add("POST", "/api/subscriptions", Access::SignedIn, std::string("subscription:create"),
        [&sim](Request& req) {
    const json& body = req.jsonBody();
    std::vector<std::string> problems;
    SubscriptionBody b = readBody(body, sim, "", problems);
    const Millis now = sim.now();
    // Stays null for a subscription given without a plan. Everything about price, sale and shift
    // below depends on it.
    const PlanVersion* v = nullptr;
    if (b.planId) {
      if (!sim.subs.planExists(*b.planId))
        problems.push_back("no plan " + *b.planId);
      else if (!(v = sim.subs.sellable(*b.planId, now)))
        problems.push_back("the plan " + *b.planId + " is not sold at present");
    }
    std::int64_t periods = 0;
    if (v) {
      // The defaults apply only with a plan: the validity starts now and lasts one period. Without
      // a plan, missing dates stay open.
      if (!b.validFrom) b.validFrom = now;
      if (!b.validTo) b.validTo = addPeriods(*b.validFrom, v->period, 1);
      if (*b.validTo > *b.validFrom) {
        periods = periodsBetween(*b.validFrom, *b.validTo, v->period);
        if (periods > 5000) problems.push_back("the validity is too long");
      }
    }
    // The last point at which the request can be refused; the number, the book and the shift are
    // touched only after it.
    if (!problems.empty()) throw HttpError(400, "The subscription was not saved.", problems);

    Subscription s;
    char id[32];
    // Counts on until the id is free in the book. The number is padded to three digits, so 11
    // gives sub-011 and 1000 gives sub-1000.
    do {
      std::snprintf(id, sizeof id, "sub-%03d", sim.subs.nextSubscription++);
    } while (sim.subs.find(id));
    s.id = id;
    s.holderName = b.holderName;
    s.contact = b.contact;
    s.quantity = b.quantity;
    s.maxConcurrent = b.maxConcurrent;
    s.validFrom = b.validFrom;
    s.validTo = b.validTo;
    fillCredentials(s, b.credentials);
    s.plates = b.plates;
    s.createdAt = now;
    json answer = {{"ok", true}};
    const std::string tender = b.tender.value_or("cash");
    if (v) {
      s.planId = v->planId;
      s.planVersionId = v->id;
      // Two periods at 4000 with a quantity of 3 make 24000. The price is stored with the
      // subscription, so later plan versions do not change it.
      s.priceMinor = periods * v->pricePerPeriodMinor * s.quantity;
      s.currency = v->currency;
    }
    // Copied and not moved, because `s` is still read below for the sale and the answer.
    sim.subs.subscriptions.push_back(s);
    sim.logAction(req, "subscription.create", s.id);

    if (v) {
      const std::int64_t amount = *s.priceMinor;
      Shift* shift = sim.openShift("booth");
      // An open shift is not enough: it must belong to the user who is selling, or another
      // operator's till would show money it never received.
      const bool inShift = shift && shift->operatorName == req.user->username;
      if (inShift) {
        ShiftFigures& f = shift->figures;
        ++f.paymentCount;
        (tender == "cash" ? f.cashTotalMinor : f.cardTotalMinor) += amount;
        // This amount is already in the cash or card total as well, so the sales figure is a part
        // of those totals and must not be added to them.
        f.subscriptionSalesMinor += amount;
      }
      // Recorded with or without a shift; `inShift` in the payload tells the two apart later.
      sim.record({"payment", s.id, s.holderName, std::nullopt, std::nullopt, "manual",
                  {{"amountMinor", amount},
                   {"currency", v->currency},
                   {"tender", tender},
                   {"till", "booth"},
                   {"operator", req.user->username},
                   {"subscriptionSale", true},
                   {"subscriptionId", s.id},
                   {"planId", v->planId},
                   {"planVersionId", v->id},
                   {"periods", periods},
                   {"quantity", s.quantity},
                   {"inShift", inShift}}});
      answer["sale"] = {{"amountMinor", amount}, {"currency", v->currency}, {"tender", tender}, {"inShift", inShift}};
    }

    answer["printed"] = false;
    if (hasQr(s)) {
      std::string why;
      // A printer that cannot print does not undo the sale. The answer carries the reason, and the
      // print route can be called later.
      if (const Device* printer = boothPrinter(sim, &why)) {
        answer["printed"] = true;
        answer["printedBy"] = printer->name;
      } else {
        answer["printError"] = why;
      }
    }
    answer["subscription"] = subscriptionJson(s);
    return Response::ok(answer);
  });

  r.add("PUT", "/api/subscriptions/:id", Access::SignedIn, std::string("subscription:update"),
        [&sim](Request& req) {
    const std::string id = req.param("id");
    // Looked up before the body is read, so an unknown id answers 404 and not a list of body
    // problems.
    foundSubscription(sim, id);
    const json& body = req.jsonBody();
    std::vector<std::string> problems;
    SubscriptionBody b = readBody(body, sim, id, problems);
    Subscription& s = foundSubscription(sim, id);
    // The plan of a subscription is not changed here; only another version of it can be chosen.
    if (b.planVersionId && b.planVersionId != s.planVersionId) {
      const PlanVersion* v = sim.subs.version(*b.planVersionId);
      // This case has to come first, because the next one reads `*s.planId`.
      if (!s.planId) problems.push_back("a subscription without a plan has no version to change");
      else if (!v || v->planId != *s.planId)
        problems.push_back("planVersionId " + *b.planVersionId + " is not a version of the plan " + *s.planId);
    }
    if (!problems.empty()) throw HttpError(400, "The subscription was not saved.", problems);
    // The body replaces these fields as a whole: a name, contact or date left out is cleared, and
    // a missing quantity becomes 1. Clearing a date opens that side of the validity. Status,
    // price, currency and creation time are left alone, so choosing another plan version does not
    // reprice the subscription.
    s.holderName = b.holderName;
    s.contact = b.contact;
    s.quantity = b.quantity;
    s.maxConcurrent = b.maxConcurrent;
    s.validFrom = b.validFrom;
    s.validTo = b.validTo;
    fillCredentials(s, b.credentials);
    s.plates = b.plates;
    // Unlike the fields above, a version that is left out keeps its present value.
    if (b.planVersionId) s.planVersionId = b.planVersionId;
    sim.logAction(req, "subscription.update", s.id);
    return Response::ok({{"ok", true}, {"subscription", subscriptionJson(s)}});
  });

  r.add("POST", "/api/subscriptions/:id/print", Access::SignedIn, std::nullopt, [&sim](Request& req) {
    requireAny(req, {"subscription:update", "subscription:create"});
    Subscription& s = foundSubscription(sim, req.param("id"));
    // A subscription without a QR code conflicts with the request and answers 409; a printer that
    // is missing or not ready answers 503 with the reason.
    if (!hasQr(s)) fail(409, "This subscription has no QR code to print.");
    std::string why;
    const Device* printer = boothPrinter(sim, &why);
    if (!printer) fail(503, why);
    return Response::ok({{"ok", true}, {"printedBy", printer->name}});
  });

  r.add("POST", "/api/subscriptions/:id/revoke", Access::SignedIn, std::string("subscription:update"),
        [&sim](Request& req) {
    Subscription& s = foundSubscription(sim, req.param("id"));
    // Only the status changes. The entry stays in the book with its credentials and plates, so the
    // gate can still recognise the subscriber and refuse with "revoked" as the status. The update
    // route does not touch the status and so does not undo this.
    s.status = "revoked";
    sim.logAction(req, "subscription.revoke", s.id);
    return Response::ok({{"ok", true}, {"subscription", subscriptionJson(s)}});
  });

  r.add("DELETE", "/api/subscriptions/:id", Access::SignedIn, std::string("subscription:update"),
        [&sim](Request& req) {
    const std::string id = req.param("id");
    foundSubscription(sim, id);
    auto& list = sim.subs.subscriptions;
    // Erasing needs an iterator, which foundSubscription does not give. The call above has already
    // answered 404 for an unknown id, so the search always finds the entry.
    auto it = std::find_if(list.begin(), list.end(), [&](const Subscription& s) { return s.id == id; });
    // The label and the full copy must be taken before the erase below, which destroys the entry.
    BinItem item{"subscription", id, subscriptionLabel(*it), sim.now(), std::nullopt, std::nullopt, *it, nullptr};
    sim.bin.push_back(std::move(item));
    list.erase(it);
    sim.logAction(req, "subscription.delete", id);
    return Response::ok({{"ok", true}});
  });

  // ---- readers and the capture of a card ----

  r.add("GET", "/api/subscriptions/readers", Access::SignedIn, std::nullopt, [&sim](Request& req) {
    requireAny(req, {"subscription:create", "subscription:update"});
    json list = json::array();
    for (const auto& d : sim.devices) {
      if (d.category != "reader") continue;
      // The same rule as in foundReader, so the list offers no reader that arming would answer
      // with 404. Offline readers are listed with their state, although arming one is refused.
      if (d.roleKind == std::optional<std::string>("wash") && !sim.config.hasModule("carwash")) continue;
      list.push_back({{"id", d.deviceId},
                      {"direction", d.roleKind ? json(*d.roleKind) : json(nullptr)},
                      {"driverId", readerDriverId(d)},
                      {"name", d.name},
                      {"state", d.state}});
    }
    return Response::ok({{"readers", list}});
  });

  r.add("POST", "/api/subscriptions/capture/arm", Access::SignedIn, std::nullopt, [&sim](Request& req) {
    requireAny(req, {"subscription:create", "subscription:update"});
    Fields f(req.jsonBody());
    const std::string deviceId = trim(f.string("deviceId"));
    f.done();
    const Device& reader = foundReader(sim, deviceId);
    if (reader.state == "offline") fail(409, "The reader " + reader.name + " is offline.");
    const std::string session = req.session->id;
    const Millis now = sim.now();
    // Only a capture still waiting blocks the reader. One that another sign-in has already read,
    // or let expire, does not.
    for (const auto& [other, c] : sim.subs.captures)
      if (other != session && c.deviceId == deviceId && waiting(c, now))
        fail(409, "The reader " + reader.name + " is waiting for a card for another terminal.");
    // There is one capture for each sign-in, so arming at a second reader gives up the first,
    // together with a card value already read there.
    sim.subs.captures[session] = {deviceId, now, std::nullopt};
    if (auto delay = sim.options().readerAutoPresentSeconds) {
      // The demo's driver presents a card of its own a moment after arming.
      char card[16];
      // The remainder keeps the number at five digits, so a card is always 10 characters long and
      // fits the buffer: a counter of 7 gives 0004700007. The seeded cards start with 00045, so
      // the two ranges do not meet.
      std::snprintf(card, sizeof card, "00047%05d", sim.subs.nextCard++ % 100000);
      const std::string value = card;
      // The callback runs after this handler has returned, so it takes the session, reader and
      // time by value. The delay is multiplied before it is cut to whole milliseconds, so 1.5
      // seconds becomes 1500.
      sim.scheduler().after(Millis(*delay * 1000.0), [&sim, session, deviceId, now, value] {
        auto it = sim.subs.captures.find(session);
        // The capture may have been cancelled, replaced or answered in the meantime. Comparing the
        // arming time and the reader keeps this card from going to a later arming.
        if (it != sim.subs.captures.end() && it->second.armedAt == now && it->second.deviceId == deviceId &&
            waiting(it->second, sim.now()))
          it->second.value = value;
      });
    }
    return Response::ok({{"ok", true},
                         {"status", "waiting"},
                         {"deviceId", deviceId},
                         {"expiresAt", isoTime(now + kCaptureWindow)}});
  });

  r.add("GET", "/api/subscriptions/capture", Access::SignedIn, std::nullopt, [&sim](Request& req) {
    requireAny(req, {"subscription:create", "subscription:update"});
    auto it = sim.subs.captures.find(req.session->id);
    if (it == sim.subs.captures.end()) return Response::ok({{"status", "idle"}});
    const ReaderCapture& c = it->second;
    // Checked before the expiry, so a card read in time is still handed over after the window has
    // passed. Reading does not remove it: repeated calls get the same value until the sign-in
    // cancels or arms again.
    if (c.value) return Response::ok({{"status", "captured"}, {"value", *c.value}, {"deviceId", c.deviceId}});
    if (!waiting(c, sim.now())) return Response::ok({{"status", "expired"}, {"deviceId", c.deviceId}});
    return Response::ok({{"status", "waiting"},
                         {"deviceId", c.deviceId},
                         {"expiresAt", isoTime(c.armedAt + kCaptureWindow)}});
  });

  r.add("POST", "/api/subscriptions/capture/cancel", Access::SignedIn, std::nullopt, [&sim](Request& req) {
    requireAny(req, {"subscription:create", "subscription:update"});
    // The key is the caller's own sign-in, so no other terminal's capture is touched. With nothing
    // armed this does nothing and still answers ok.
    sim.subs.captures.erase(req.session->id);
    return Response::ok({{"ok", true}});
  });

  // Control endpoint: a card held to a reader.
  r.add("POST", "/api/sim/reader/present", Access::SignedIn, std::string("site:update"), [&sim](Request& req) {
    Fields f(req.jsonBody());
    const std::string deviceId = trim(f.string("deviceId"));
    const std::string value = trim(f.string("value"));
    f.done();
    if (value.size() > 64) throw HttpError(400, "invalid request: value is too long", {"value is too long"});
    const Device& reader = foundReader(sim, deviceId);
    // A capture that has expired or already has its card counts as not waiting, so a second card
    // presented after the first gets this 409.
    if (!presentCard(sim, deviceId, value)) fail(409, "No capture is waiting at " + reader.name + ".");
    return Response::ok({{"ok", true}, {"captured", true}});
  });
}

}  // namespace sim
