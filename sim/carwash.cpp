/*
 * Sells car washes against parking tickets: the routes read and replace the offer, take orders for
 * an open session and mark them done, paid or void, all on the state in sim.carwash. An order
 * copies names, price and place of payment from the settings when it is taken, so later edits of
 * the offer leave it unchanged. With payAt "booth" it also puts a charge line on the session,
 * which settleWashCharges later turns into a paid order; with "bay" the pay route books the money
 * in the operator's shift. Payment is kept in paidAt, apart from status, so a wash may be paid
 * before or after it is done. Settings must be seeded before orders, which look up their category
 * and service there.
 */
#include "sim/carwash.hpp"
#include "sim/validation.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "sim/catalog.hpp"
#include "sim/sim.hpp"

namespace sim {

namespace {

// The highest price still accepted. The error text in readSettings spells the number out, so both
// must change together; the same holds for the two length limits below and their messages.
constexpr std::int64_t kMaxPriceMinor = 10'000'000;
constexpr std::size_t kMaxName = 80;
constexpr std::size_t kMaxReason = 500;
constexpr std::size_t kRecentOrders = 50;

// Characters, not bytes, of a UTF-8 text.
std::size_t length(const std::string& s) {
  // Continuation bytes have the form 10xxxxxx and are skipped, so each character counts once by
  // its first byte. "é" is C3 A9: C3 masks to C0 and counts, A9 masks to 80 and does not, giving
  // 1.
  return std::size_t(std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// An absent value becomes an explicit null, so the answers built with these two helpers have the
// same keys in every state of an order.
json text(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }
json time(const std::optional<Millis>& v) { return v ? json(isoTime(*v)) : json(nullptr); }

// Built from the names copied into the order, not from the settings, so it fits the order even
// when a category has been renamed since.
std::string chargeLabel(const WashOrder& o) {
  return "Car wash — " + o.categoryName + " · " + o.serviceName;
}

void requireModule(Sim& sim) {
  if (!sim.config.hasModule("carwash")) fail(404, "the car wash is not in use at this site");
}

// The settings are read by the wash operator's screen and by the site's setup.
void requireSettingsReader(Request& req) {
  // Either permission is enough. The routes that call this register with no permission of their
  // own, so this check is what keeps other signed-in users out.
  const User& u = requireUser(req);
  if (!u.can("carwash:read") && !u.can("site:read"))
    fail(403, "forbidden: missing permission carwash:read or site:read");
}

// Inactive categories and services are listed too, with their flag, so a client can send the whole
// offer back without losing them.
json settingsJson(const Sim& sim) {
  const WashSettings& w = sim.carwash.settings;
  json categories = json::array();
  for (const auto& c : w.categories)
    categories.push_back({{"id", c.id}, {"name", c.name}, {"active", c.active}, {"visionClasses", c.visionClasses}});
  json services = json::array();
  for (const auto& s : w.services) services.push_back({{"id", s.id}, {"name", s.name}, {"active", s.active}});
  json prices = json::array();
  for (const auto& p : w.prices)
    prices.push_back({{"categoryId", p.categoryId}, {"serviceId", p.serviceId}, {"priceMinor", p.priceMinor}});
  return {{"currency", sim.tariff.currency},
          {"categories", categories},
          {"services", services},
          {"prices", prices},
          {"payAt", w.payAt},
          {"visionThreshold", w.visionThreshold}};
}

json reviewJson(const WashReviewStatus& r) {
  return {{"enabled", r.enabled},         {"queued", r.queued},
          {"sent", r.sent},               {"failed", r.failed},
          {"entrySample", r.entrySample}, {"lastError", text(r.lastError)}};
}

// Names, price and payAt come from the order itself, but the currency is read from the tariff at
// the time of the answer; it is not stored with the order.
json orderJson(const Sim& sim, const WashOrder& o) {
  return {{"id", o.id},
          {"identity", o.identity},
          {"plate", text(o.plate)},
          {"categoryId", o.categoryId},
          {"categoryName", o.categoryName},
          {"serviceId", o.serviceId},
          {"serviceName", o.serviceName},
          {"priceMinor", o.priceMinor},
          {"currency", sim.tariff.currency},
          {"payAt", o.payAt},
          {"status", o.status},
          {"closed", o.closed()},
          {"createdAt", isoTime(o.createdAt)},
          {"createdBy", o.createdBy},
          {"doneAt", time(o.doneAt)},
          {"paidAt", time(o.paidAt)},
          {"voidAt", time(o.voidAt)},
          {"tender", text(o.tender)},
          {"doneBy", text(o.doneBy)},
          {"paidBy", text(o.paidBy)},
          {"voidBy", text(o.voidBy)},
          {"voidReason", text(o.voidReason)},
          {"flagged", o.reasonCode.has_value()},
          {"reasonCode", text(o.reasonCode)}};
}

json visionJson(const ParkingSession& s) {
  // No camera reading gives a JSON null rather than an empty object.
  if (!s.vision) return nullptr;
  json snapshotId = nullptr;
  // The first entry snapshot in stored order is taken. When the session has none, snapshotId stays
  // null and the reading is still returned.
  for (const auto& snap : s.snapshots)
    if (snap.direction == "entry") {
      snapshotId = snap.id;
      break;
    }
  return {{"snapshotId", snapshotId}, {"bodyType", s.vision->bodyType}, {"confidence", s.vision->confidence}};
}

// An unknown ticket is an ordinary answer with found false, not an error, and it carries the same
// keys as a found one.
json lookupJson(const Sim& sim, const std::string& identity) {
  const ParkingSession* s = sim.findSession(identity);
  if (!s) return {{"found", false}, {"open", false}, {"identity", identity}, {"plate", nullptr},
                  {"enteredAt", nullptr}, {"vision", nullptr}, {"suggestedCategoryId", nullptr},
                  {"orders", json::array()}, {"currency", sim.tariff.currency}};
  // The suggestion ignores visionThreshold, which matters only to downgrade(). It can also name an
  // inactive category, because categoryOfClass falls back to one; taking an order for it would
  // then be refused.
  const WashCategory* suggested = s->vision ? sim.carwash.settings.categoryOfClass(s->vision->bodyType) : nullptr;
  json orders = json::array();
  // Matches on the identity of the session found, not on the text passed in. Orders of every
  // status are included, void ones too.
  for (const auto& o : sim.carwash.orders)
    if (o.identity == s->identity) orders.push_back(orderJson(sim, o));
  return {{"found", true},
          {"open", s->open},
          {"identity", s->identity},
          {"plate", text(s->plate)},
          {"enteredAt", isoTime(s->enteredAt)},
          {"vision", visionJson(*s)},
          {"suggestedCategoryId", suggested ? json(suggested->id) : json(nullptr)},
          {"orders", orders},
          {"currency", sim.tariff.currency}};
}

WashOrder& foundOrder(Sim& sim, Request& req) {
  // The pointer is checked here once, so callers can use the reference directly; the id echoed in
  // the error is cut to 64 bytes.
  WashOrder* o = sim.carwash.find(req.param("id"));
  if (!o) fail(404, "No wash order " + req.param("id").substr(0, 64) + ".");
  return *o;
}

// A request without a body, or with an empty object.
void noBody(Request& req) {
  if (!trim(req.body).empty()) Fields(req.jsonBody()).done();
}

// The lists of a settings body, as stored: new rows get their ids, rows keep the order sent.
WashSettings readSettings(Sim& sim, const json& body, std::vector<std::string>& problems) {
  const WashSettings& old = sim.carwash.settings;
  // Starting from a copy keeps the old payAt and visionThreshold when the body omits them. The
  // three lists are emptied instead, so a row that is not sent again is removed.
  WashSettings out = old;
  out.categories.clear();
  out.services.clear();
  out.prices.clear();
  // Ids are drawn from local copies of the counters, so a refused body uses up no numbers.
  int nextCategory = sim.carwash.nextCategory, nextService = sim.carwash.nextService;
  // A missing list is a problem, while an empty one is valid and clears that part of the offer.
  // This stops a partial body from wiping a list by accident.
  auto list = [&](const char* name) -> const json* {
    auto it = body.find(name);
    if (it == body.end() || !it->is_array()) {
      problems.push_back(std::string(name) + " must be a list");
      return nullptr;
    }
    return &*it;
  };
  // A row's id (kept when known, refused when not), name and active flag.
  auto row = [&](const json& item, const std::string& where, bool known, std::string& id,
                 std::string& name, bool& active) {
    // False means the row cannot be used at all and the caller skips it. A bad name or active flag
    // is only noted and the row goes on, so one answer can report several problems; nothing is
    // stored while the problem list is not empty.
    if (!item.is_object()) {
      problems.push_back(where + " must be an object");
      return false;
    }
    // A missing or null id marks a new row. An id that is sent must already exist, so clients
    // cannot choose ids themselves.
    if (item.contains("id") && !item["id"].is_null()) {
      if (!item["id"].is_string() || !known) {
        problems.push_back(where + ": unknown id " + (item["id"].is_string() ? item["id"].get<std::string>().substr(0, 64) : item["id"].dump()));
        return false;
      }
      id = item["id"].get<std::string>();
    }
    if (!item.contains("name") || !item["name"].is_string() || trim(item["name"].get<std::string>()).empty())
      problems.push_back(where + ": name must not be blank");
    else if (length(trim(item["name"].get<std::string>())) > kMaxName)
      problems.push_back(where + ": name is too long (at most 80 characters)");
    else
      name = trim(item["name"].get<std::string>());
    // Without the flag the row keeps the default of its type, not the value stored before: the row
    // is built afresh and never merged with the old one.
    if (item.contains("active") && !item["active"].is_null()) {
      if (!item["active"].is_boolean()) problems.push_back(where + ": active must be true or false");
      else active = item["active"].get<bool>();
    }
    return true;
  };

  // One set serves both categories and services; the prefixes "c" and "s" keep equal ids of the
  // two kinds from clashing.
  std::set<std::string> seen;
  if (const json* cats = list("categories")) {
    for (std::size_t i = 0; i < cats->size(); ++i) {
      const json& item = (*cats)[i];
      const std::string where = "categories[" + std::to_string(i) + "]";
      WashCategory c;
      // The id is looked up in the old settings, not in the rows read so far. The tests must stay
      // in this order: reading "id" from a const object that lacks it is undefined.
      const bool known = item.is_object() && item.contains("id") && item["id"].is_string() &&
                         old.category(item["id"].get<std::string>());
      if (!row(item, where, known, c.id, c.name, c.active)) continue;
      if (!c.id.empty() && !seen.insert("c" + c.id).second) problems.push_back(where + ": id " + c.id + " is sent twice");
      std::set<std::string> classes;
      if (item.contains("visionClasses") && !item["visionClasses"].is_null()) {
        if (!item["visionClasses"].is_array()) problems.push_back(where + ": visionClasses must be a list");
        else
          for (const auto& v : item["visionClasses"]) {
            const auto& vocabulary = vehicleClasses();
            if (!v.is_string() || std::find(vocabulary.begin(), vocabulary.end(), v.get<std::string>()) == vocabulary.end())
              problems.push_back(where + ": unknown vehicle class " + (v.is_string() ? v.get<std::string>().substr(0, 32) : v.dump()));
            else
              classes.insert(v.get<std::string>());
          }
      }
      // Copying by way of the vocabulary stores the classes in its order, not the order sent, and
      // each once: "van" sent twice is kept as one entry.
      for (const auto& v : vehicleClasses())
        if (classes.count(v)) c.visionClasses.push_back(v);
      // Numbered only once the row has been read. After the seed the counter is 3, so two new rows
      // become cat-3 and cat-4 in the order sent.
      if (c.id.empty()) c.id = "cat-" + std::to_string(nextCategory++);
      out.categories.push_back(std::move(c));
    }
  }
  if (const json* svcs = list("services")) {
    for (std::size_t i = 0; i < svcs->size(); ++i) {
      const json& item = (*svcs)[i];
      const std::string where = "services[" + std::to_string(i) + "]";
      WashService s;
      const bool known = item.is_object() && item.contains("id") && item["id"].is_string() &&
                         old.service(item["id"].get<std::string>());
      if (!row(item, where, known, s.id, s.name, s.active)) continue;
      if (!s.id.empty() && !seen.insert("s" + s.id).second) problems.push_back(where + ": id " + s.id + " is sent twice");
      if (s.id.empty()) s.id = "svc-" + std::to_string(nextService++);
      out.services.push_back(std::move(s));
    }
  }
  // Read last because pairs are checked against the new categories and services, not the old.
  // Dropping a category while still sending its prices is therefore refused, and a new row is
  // priced by its id, which the client learns from the answer to an earlier request.
  if (const json* prices = list("prices")) {
    std::set<std::pair<std::string, std::string>> pairs;
    for (std::size_t i = 0; i < prices->size(); ++i) {
      const json& item = (*prices)[i];
      const std::string where = "prices[" + std::to_string(i) + "]";
      // value() with a null default covers missing keys, which then fail the string test like any
      // wrong type.
      if (!item.is_object() || !item.value("categoryId", json()).is_string() ||
          !item.value("serviceId", json()).is_string()) {
        problems.push_back(where + " needs categoryId and serviceId");
        continue;
      }
      WashPrice p{item["categoryId"], item["serviceId"], 0};
      if (!out.category(p.categoryId) || !out.service(p.serviceId)) {
        problems.push_back(where + ": unknown pair " + p.categoryId.substr(0, 64) + " × " + p.serviceId.substr(0, 64));
        continue;
      }
      // value() returns a temporary, which this const reference keeps alive to the end of the
      // block. Only integers pass, so 600.0 is refused while 0, a free wash, is fine.
      const json& minor = item.value("priceMinor", json());
      if (!minor.is_number_integer() || minor.get<std::int64_t>() < 0 || minor.get<std::int64_t>() > kMaxPriceMinor) {
        problems.push_back(where + ": priceMinor must be a whole number from 0 to 10000000");
        continue;
      }
      p.priceMinor = minor.get<std::int64_t>();
      // price() returns the first match, so a second row for the same pair would be stored without
      // ever taking effect.
      if (!pairs.insert({p.categoryId, p.serviceId}).second) {
        problems.push_back(where + ": the pair " + p.categoryId + " × " + p.serviceId + " is priced twice");
        continue;
      }
      out.prices.push_back(std::move(p));
    }
  }
  if (auto it = body.find("payAt"); it != body.end() && !it->is_null()) {
    // Comparing the JSON value itself means a number or a list simply differs from both words and
    // is reported, before get() could throw on it.
    if (*it != "booth" && *it != "bay") problems.push_back("payAt must be booth or bay");
    else out.payAt = it->get<std::string>();
  }
  // Both ends are allowed. At 0 every reading is sure enough to flag a downgrade; at 1 none from
  // cameraReadingOf is, as those stop at 0.99.
  if (auto it = body.find("visionThreshold"); it != body.end() && !it->is_null()) {
    if (!it->is_number() || it->get<double>() < 0 || it->get<double>() > 1)
      problems.push_back("visionThreshold must be a number from 0 to 1");
    else
      out.visionThreshold = it->get<double>();
  }
  // The counters move on only when the whole body is good, which is also when the PUT route stores
  // the result. The two must stay in step, or a later row could get an id already in use.
  if (problems.empty()) {
    sim.carwash.nextCategory = nextCategory;
    sim.carwash.nextService = nextService;
  }
  return out;
}

// Flags a cheaper category than the camera's, when the camera was sure enough: the reason's
// parameters, or none.
std::optional<json> downgrade(const Sim& sim, const ParkingSession& s, const WashCategory& chosen,
                              const std::string& serviceId, const std::string& operatorName) {
  // With the seeded offer, a minivan read at 0.80 and washed as Car, Full is flagged: SUV/Van
  // costs 1500 and Car 1200. At 0.79 it would not be, since the confidence must reach the
  // threshold of 0.8.
  const WashSettings& w = sim.carwash.settings;
  if (!s.vision || s.vision->confidence < w.visionThreshold) return std::nullopt;
  const WashCategory* seen = w.categoryOfClass(s.vision->bodyType);
  if (!seen || seen->id == chosen.id) return std::nullopt;
  const auto seenPrice = w.price(seen->id, serviceId);
  const auto chosenPrice = w.price(chosen.id, serviceId);
  // Both categories must have a price for this service, otherwise there is nothing to compare. An
  // equal or dearer choice is not flagged.
  if (!seenPrice || !chosenPrice || *chosenPrice >= *seenPrice) return std::nullopt;
  return json{{"visionClass", s.vision->bodyType},
              {"visionCategory", seen->name},
              {"operator", operatorName},
              {"chosenCategory", chosen.name}};
}

}  // namespace

// ---- records ----

const WashCategory* WashSettings::category(const std::string& id) const {
  // Inactive categories are found as well, so callers that sell must test active themselves. The
  // pointer leads into the list and is no longer valid once the settings are replaced.
  for (const auto& c : categories)
    if (c.id == id) return &c;
  return nullptr;
}

const WashService* WashSettings::service(const std::string& id) const {
  for (const auto& s : services)
    if (s.id == id) return &s;
  return nullptr;
}

// No value means the pair is not sold, which differs from a price of 0, a free wash.
std::optional<std::int64_t> WashSettings::price(const std::string& categoryId, const std::string& serviceId) const {
  for (const auto& p : prices)
    if (p.categoryId == categoryId && p.serviceId == serviceId) return p.priceMinor;
  return std::nullopt;
}

// The first active category that lists the class wins, even if an inactive one stands before it.
// Without an active one the first inactive match is returned, so the reading can still be put into
// a category.
const WashCategory* WashSettings::categoryOfClass(const std::string& vehicleClass) const {
  const WashCategory* any = nullptr;
  for (const auto& c : categories) {
    if (std::find(c.visionClasses.begin(), c.visionClasses.end(), vehicleClass) == c.visionClasses.end()) continue;
    if (c.active) return &c;
    if (!any) any = &c;
  }
  return any;
}

// A void order closes at its void time, whatever happened before. Otherwise the later of done and
// paid counts: done at 1000 and paid at 4000 gives 4000. Missing times count as 0.
Millis WashOrder::closedAt() const {
  if (voidAt) return *voidAt;
  return std::max({createdAt, doneAt.value_or(0), paidAt.value_or(0)});
}

WashOrder* CarwashState::find(const std::string& id) {
  for (auto& o : orders)
    if (o.id == id) return &o;
  return nullptr;
}

VisionReading cameraReadingOf(const std::string& identity) {
  // FNV-1a of the ticket: the same ticket reads the same on every run.
  std::uint64_t h = 1469598103934665603ull;
  // Unsigned arithmetic wraps at 64 bits, which the hash relies on. An empty ticket leaves the
  // start value, so it too gets a fixed reading.
  for (unsigned char c : identity) h = (h ^ c) * 1099511628211ull;
  // Mostly cars, then SUVs and vans; now and then something no category covers.
  static const std::pair<const char*, int> weights[] = {
      {"car", 10}, {"sedan", 24}, {"hatchback", 20}, {"suv", 20}, {"minivan", 7},
      {"pickup", 5}, {"van", 8}, {"truck", 2}, {"bus", 1}, {"motorcycle", 3}};
  // The weights add up to 100, so each roll from 0 to 99 lands on a row; with a smaller sum the
  // rest would become "car". A roll of 56 drops to 46, 22 and then 2, which is below 20: suv.
  int roll = int(h % 100);
  std::string cls = "car";
  for (const auto& [c, w] : weights) {
    if (roll < w) {
      cls = c;
      break;
    }
    roll -= w;
  }
  // 0.55 to 0.99 in steps of 0.01.
  const double confidence = double(55 + (h >> 16) % 45) / 100.0;
  return {cls, confidence};
}

// Removes every wash line from the session and marks the orders behind them paid, leaving lines of
// other modules alone. The order's tender stays unset here. A line whose order is gone, void or
// already paid is dropped without touching that order.
void settleWashCharges(Sim& sim, ParkingSession& s, const std::optional<std::string>& paidBy) {
  auto& lines = s.charges;
  for (auto it = lines.begin(); it != lines.end();) {
    if (it->module != "carwash") {
      ++it;
      continue;
    }
    if (WashOrder* o = sim.carwash.find(it->ref); o && !o->paidAt && o->status != "void") {
      o->paidAt = sim.now();
      o->paidBy = paidBy;
    }
    // erase() returns the line after the removed one, so the loop must not step forward as well.
    it = lines.erase(it);
  }
}

// ---- seed ----

void seedCarwash(Sim& sim) {
  CarwashState& c = sim.carwash;
  WashSettings& w = c.settings;
  // The prices below refer to these ids, and the counters are set to 3 because 1 and 2 are used up
  // here. Adding a seeded row means raising its counter too.
  w.categories = {{"cat-1", "Car", true, {"car", "sedan", "hatchback"}},
                  {"cat-2", "SUV/Van", true, {"suv", "minivan", "pickup", "van"}}};
  w.services = {{"svc-1", "Exterior", true}, {"svc-2", "Full", true}};
  w.prices = {{"cat-1", "svc-1", 600}, {"cat-1", "svc-2", 1200}, {"cat-2", "svc-1", 800}, {"cat-2", "svc-2", 1500}};
  w.payAt = "booth";
  w.visionThreshold = 0.8;
  c.nextCategory = 3;
  c.nextService = 3;
  c.review = WashReviewStatus{};
  c.review.enabled = true;
  c.review.entrySample = 20;
}

void seedCarwashProgram(Sim& sim) {
  // An existing program is left as it is, so calling this again neither doubles it nor undoes
  // changes to it.
  if (findProgram(sim, "carwash")) return;
  ValidationProgram p;
  // The done route looks the program up by this id; under another id a finished wash would bring
  // no parking discount.
  p.id = "carwash";
  p.name = "Car wash";
  p.mode = "doneTolerance";
  p.minutes = 15;
  p.active = true;
  sim.setup.programs.push_back(std::move(p));
}

namespace {

// Takes an order; the caller has checked the session, the pair and its price.
WashOrder& takeOrder(Sim& sim, ParkingSession& s, const WashCategory& cat, const WashService& svc,
                     std::int64_t price, Millis at, const std::string& by, std::optional<json> flag) {
  CarwashState& c = sim.carwash;
  char id[32];
  // Pads to five digits and grows beyond them: 7 gives wash-00007 and 100000 gives wash-100000.
  // The buffer has room for any int.
  std::snprintf(id, sizeof id, "wash-%05d", c.nextOrder++);
  WashOrder o;
  o.id = id;
  o.identity = s.identity;
  o.plate = s.plate;
  o.categoryId = cat.id;
  o.categoryName = cat.name;
  o.serviceId = svc.id;
  o.serviceName = svc.name;
  o.priceMinor = price;
  o.payAt = c.settings.payAt;
  o.createdAt = at;
  o.createdBy = by;
  // The order keeps only the code. The parameters, such as the category seen by the camera, go
  // into the event built by orderEvent.
  if (flag) o.reasonCode = "carwash.categoryDowngrade";
  // The order id in the line is the link by which settleWashCharges and the void route find each
  // other's data. It has to be added before the order is moved away below.
  if (o.payAt == "booth") s.charges.push_back({chargeLabel(o), price, "carwash", o.id});
  // Every order goes to the remote reviewer while a collector is configured.
  if (c.review.enabled) ++c.review.sent;
  c.orders.push_back(std::move(o));
  // The local order has been moved from, so the stored one is returned.
  return c.orders.back();
}

// Used for seeded and live orders alike, so both leave events of the same shape. The three flag
// keys are added only for a downgrade and are otherwise absent, not null.
EventInput orderEvent(const Sim& sim, const WashOrder& o, const std::optional<json>& flag) {
  json payload = {{"operator", o.createdBy},
                  {"sessionRef", o.identity},
                  {"orderId", o.id},
                  {"amountMinor", o.priceMinor},
                  {"currency", sim.tariff.currency},
                  {"category", o.categoryName},
                  {"service", o.serviceName},
                  {"payAt", o.payAt},
                  {"till", "carwash"}};
  if (flag) {
    payload["flagged"] = true;
    payload["reasonCode"] = "carwash.categoryDowngrade";
    payload["reasonParams"] = *flag;
  }
  return {"carwash_order", o.identity, std::nullopt, o.plate, std::nullopt, "manual", payload};
}

}  // namespace

WashOrder& seedWashOrder(Sim& sim, ParkingSession& s, const std::string& categoryId,
                         const std::string& serviceId, Millis at, const std::string& by) {
  // Both ids must exist in the settings, as the lookups are dereferenced unchecked; a pair without
  // a price is taken at 0. No downgrade check is made, so seeded orders are never flagged.
  const WashSettings& w = sim.carwash.settings;
  WashOrder& o = takeOrder(sim, s, *w.category(categoryId), *w.service(serviceId),
                           w.price(categoryId, serviceId).value_or(0), at, by, std::nullopt);
  // Recorded at the order's own time rather than now, so seeded history lines up with createdAt.
  sim.recordAt(orderEvent(sim, o, std::nullopt), at);
  return o;
}

// ---- routes ----

void registerCarwashRoutes(Sim& sim) {
  // The handlers hold a reference to sim, so it has to outlive the router's use of them. Those
  // that change an order make their checks first and write afterwards, so a refused request leaves
  // the order untouched.
  Router& r = sim.router();

  r.add("GET", "/api/carwash/settings", Access::SignedIn, std::nullopt, [&sim](Request& req) {
    requireSettingsReader(req);
    requireModule(sim);
    return Response::ok(settingsJson(sim));
  });

  // Replaces the offer; the lists are answered in the order sent, new rows with their ids.
  r.add("PUT", "/api/carwash/settings", Access::SignedIn, std::string("site:update"), [&sim](Request& req) {
    requireModule(sim);
    std::vector<std::string> problems;
    WashSettings next = readSettings(sim, req.jsonBody(), problems);
    // The message shows the first problem and the full list goes along with it. Throwing here
    // leaves the stored settings as they were.
    if (!problems.empty()) throw HttpError{400, "invalid request: " + problems.front(), problems};
    sim.carwash.settings = std::move(next);
    sim.logAction(req, "carwash.settings", "carwash");
    return Response::ok(settingsJson(sim));
  });

  r.add("GET", "/api/carwash/review/status", Access::SignedIn, std::nullopt, [&sim](Request& req) {
    requireSettingsReader(req);
    requireModule(sim);
    return Response::ok(reviewJson(sim.carwash.review));
  });

  r.add("GET", "/api/carwash/session/:ticket", Access::SignedIn, std::string("carwash:read"),
        [&sim](Request& req) {
          requireModule(sim);
          const std::string ticket = trim(req.param("ticket"));
          if (ticket.empty()) fail(400, "the ticket is empty");
          // The limit counts bytes, unlike the limits on names and reasons, which count
          // characters.
          if (ticket.size() > 128) fail(400, "the ticket is too long");
          return Response::ok(lookupJson(sim, ticket));
        });

  // The open orders, oldest first; or the finished ones, newest first, at most 50.
  r.add("GET", "/api/carwash/orders", Access::SignedIn, std::string("carwash:read"), [&sim](Request& req) {
    requireModule(sim);
    const std::string scope = req.queryParam("scope").value_or("open");
    if (scope != "open" && scope != "recent") fail(400, "scope must be open or recent");
    const bool recent = scope == "recent";
    std::vector<const WashOrder*> list;
    // Orders are appended as they are taken, so the open list is already oldest first and needs no
    // sorting.
    for (const auto& o : sim.carwash.orders)
      if (o.closed() == recent) list.push_back(&o);
    if (recent) {
      // Newest first; of two finished at the same moment the later order first.
      std::reverse(list.begin(), list.end());
      // The stable sort keeps the reversed order among equal times: if A was taken before B and
      // both closed at the same moment, B comes first. Cutting the list must wait until after
      // this, or late-closed old orders would be lost.
      std::stable_sort(list.begin(), list.end(), [](auto* a, auto* b) { return a->closedAt() > b->closedAt(); });
      if (list.size() > kRecentOrders) list.resize(kRecentOrders);
    }
    json out = json::array();
    for (const auto* o : list) out.push_back(orderJson(sim, *o));
    return Response::ok({{"orders", out}});
  });

  r.add("POST", "/api/carwash/orders", Access::SignedIn, std::string("carwash:create"), [&sim](Request& req) {
    requireModule(sim);
    Fields f(req.jsonBody());
    const std::string identity = trim(f.string("identity"));
    const std::string categoryId = f.string("categoryId");
    const std::string serviceId = f.string("serviceId");
    f.done();
    if (identity.size() > 128) fail(400, "the ticket is too long");
    ParkingSession* s = sim.findSession(identity);
    if (!s) fail(404, "No session found for ticket " + identity + ".");
    if (!s->open) fail(409, "This session is already closed.");
    const WashSettings& w = sim.carwash.settings;
    const WashCategory* cat = w.category(categoryId);
    const WashService* svc = w.service(serviceId);
    if (!cat || !cat->active) fail(400, "The vehicle category is not offered.");
    if (!svc || !svc->active) fail(400, "The service is not offered.");
    // The price comes from the settings, never from the request. Both the category and the service
    // can be active and the pair still have no price.
    const auto price = w.price(cat->id, svc->id);
    if (!price) fail(400, "No price is set for " + cat->name + " · " + svc->name + ".");
    // These limits apply to booth payment only; at the bay, subscribers and holders of paid
    // tickets can order.
    if (w.payAt == "booth") {
      // A charge the booth could never collect: a subscriber pays nothing there, a paid
      // ticket is not paid again.
      if (s->subscription) fail(409, "A subscriber's ticket cannot carry the wash; take the payment at the bay.");
      if (s->paidAt) fail(409, "This ticket is already paid; the wash cannot be added to it.");
    }
    // A downgrade does not stop the order; it is only marked on it and in the event.
    const std::optional<json> flag = downgrade(sim, *s, *cat, svc->id, req.user->username);
    WashOrder& o = takeOrder(sim, *s, *cat, *svc, *price, sim.now(), req.user->username, flag);
    const json answer = orderJson(sim, o);
    sim.record(orderEvent(sim, o, flag));
    return Response::ok({{"ok", true}, {"order", answer}});
  });

  r.add("POST", "/api/carwash/orders/:id/done", Access::SignedIn, std::string("carwash:update"),
        [&sim](Request& req) {
          requireModule(sim);
          noBody(req);
          WashOrder& o = foundOrder(sim, req);
          // Only status is tested, so an order already paid at the bay can still be marked done.
          if (o.status != "open")
            fail(409, o.status == "void" ? "This order is void." : "This order is already done.");
          o.status = "done";
          o.doneAt = sim.now();
          o.doneBy = req.user->username;
          ParkingSession* s = sim.findSession(o.identity);
          // The wash's parking discount: the program `carwash` (applied only while it is active
          // and the ticket is open, unpaid and not a subscriber's).
          if (const ValidationProgram* program = findProgram(sim, "carwash"); s && program)
            addWashValidation(sim, *s, *program, o.createdAt, *o.doneAt, o.priceMinor, *o.doneBy);
          return Response::ok({{"ok", true}, {"order", orderJson(sim, o)}});
        });

  r.add("POST", "/api/carwash/orders/:id/pay", Access::SignedIn, std::string("carwash:cash"),
        [&sim](Request& req) {
          requireModule(sim);
          Fields f(req.jsonBody());
          const std::string tender = f.string("tender");
          f.done();
          if (tender != "cash" && tender != "card") fail(400, "tender must be cash or card");
          WashOrder& o = foundOrder(sim, req);
          if (o.status == "void") fail(409, "This order is void.");
          if (o.paidAt) fail(409, "This order is already paid.");
          // Booth orders already have a line on the ticket, so taking money here as well would
          // charge the wash twice.
          if (o.payAt != "bay") fail(409, "This order is paid at the booth with the parking ticket.");
          // Called before anything is changed, so without a shift of the operator's own the order
          // stays unpaid.
          Shift& shift = requireOwnShift(sim, req, "carwash");
          o.paidAt = sim.now();
          o.paidBy = req.user->username;
          o.tender = tender;
          ShiftFigures& fig = shift.figures;
          // A free wash still counts as a payment and adds 0 to the total. The conditional below
          // picks which of the two totals the price is added to.
          ++fig.paymentCount;
          (tender == "cash" ? fig.cashTotalMinor : fig.cardTotalMinor) += o.priceMinor;
          const json answer = orderJson(sim, o);
          sim.record({"carwash_payment", o.identity, std::nullopt, o.plate, std::nullopt, "manual",
                      {{"operator", req.user->username},
                       {"sessionRef", o.identity},
                       {"orderId", o.id},
                       {"amountMinor", o.priceMinor},
                       {"currency", sim.tariff.currency},
                       {"tender", tender},
                       {"category", o.categoryName},
                       {"service", o.serviceName},
                       {"shiftId", shift.id},
                       {"till", "carwash"}}});
          return Response::ok({{"ok", true}, {"order", answer}});
        });

  r.add("POST", "/api/carwash/orders/:id/void", Access::SignedIn, std::string("carwash:update"),
        [&sim](Request& req) {
          requireModule(sim);
          Fields f(req.jsonBody());
          const std::string reason = trim(f.string("reason", true));
          f.done();
          if (reason.empty()) fail(400, "A reason is required to void an order.");
          if (length(reason) > kMaxReason) fail(400, "The reason is too long (at most 500 characters).");
          WashOrder& o = foundOrder(sim, req);
          // A done wash can still be voided as long as it is unpaid; there is no test for "done"
          // here.
          if (o.status == "void") fail(409, "This order is already void.");
          if (o.paidAt) fail(409, "A paid order cannot be voided.");
          o.status = "void";
          o.voidAt = sim.now();
          o.voidBy = req.user->username;
          o.voidReason = reason;
          // Takes the wash off the parking bill, so the booth no longer asks for it. Both module
          // and ref must match, which spares other modules' lines with an equal ref. A bay order
          // has no line, so nothing is removed.
          if (ParkingSession* s = sim.findSession(o.identity)) {
            auto& lines = s->charges;
            lines.erase(std::remove_if(lines.begin(), lines.end(),
                                       [&](const QuoteLine& l) { return l.module == "carwash" && l.ref == o.id; }),
                        lines.end());
          }
          return Response::ok({{"ok", true}, {"order", orderJson(sim, o)}});
        });

  // The demo's remote review collector: switch it off or on and set its counters (for demos
  // and tests of the settings page).
  r.add("POST", "/api/sim/carwash-review", Access::SignedIn, std::string("site:update"), [&sim](Request& req) {
    // Unlike the other routes this one does not ask for the carwash module, so it also works where
    // the wash is not in use. Fields left out keep their values.
    Fields f(req.jsonBody());
    const auto enabled = f.optBool("enabled");
    const auto queued = f.optInteger("queued", 0, 1'000'000);
    const auto sent = f.optInteger("sent", 0, 1'000'000);
    const auto failed = f.optInteger("failed", 0, 1'000'000);
    const auto sample = f.optInteger("entrySample", 0, 1'000'000);
    const auto lastError = f.optString("lastError");
    f.done();
    WashReviewStatus& r = sim.carwash.review;
    if (enabled) r.enabled = *enabled;
    // The upper bound of 1,000,000 given when reading makes the casts to int lossless.
    if (queued) r.queued = int(*queued);
    if (sent) r.sent = int(*sent);
    if (failed) r.failed = int(*failed);
    if (sample) r.entrySample = int(*sample);
    // An empty optional alone would not show whether the key was sent, so its presence is checked
    // in the body; without the key the stored error text stays.
    if (req.jsonBody().contains("lastError")) r.lastError = lastError;
    return Response::ok(reviewJson(r));
  });
}

}  // namespace sim
