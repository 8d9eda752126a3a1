// The car wash as the wash operator's screen and the settings page see it answered: the offer
// and its validation, the ticket lookup with the camera's reading, the orders through their
// states (taken, done, paid at the booth or at the bay, void), the downgrade flag, the booth's
// settlement of the charge, the wash till's takings and the parking discount of a finished wash.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "sim/clock.hpp"
#include "sim/sim.hpp"
#include "sim/testing/sim_client.hpp"
#include "sim/testing/sim_host.hpp"

namespace sim::testing {
namespace {

// A substring is enough, so a case can name just the telling part of a message: "is priced twice"
// matches whichever pair the message goes on to name. An answer that is no object, or whose
// problems are no list, counts as having no problem.
bool hasProblem(const HttpResult& r, const std::string& part) {
  if (!r.body.is_object() || !r.body["problems"].is_array()) return false;
  for (const auto& p : r.body["problems"])
    if (p.is_string() && p.get<std::string>().find(part) != std::string::npos) return true;
  return false;
}

// The first row with the id wins. No match, or an answer that is not a list at all, gives JSON
// null, so callers can test is_null() or compare with nullptr. A row without an id reads as null
// here and matches no string.
json byId(const json& list, const std::string& id) {
  if (list.is_array())
    for (const auto& i : list)
      if (i.is_object() && i.value("id", json()) == id) return i;
  return nullptr;
}

// The settings body the settings page sends, from an answer.
json bodyOf(const json& settings) {
  // Takes over just the five fields that are saved and leaves out the rest of the answer, such as
  // the currency. Tests change one field of the result and send it back, so the remaining offer
  // stays valid.
  return {{"categories", settings["categories"]},
          {"services", settings["services"]},
          {"prices", settings["prices"]},
          {"payAt", settings["payAt"]},
          {"visionThreshold", settings["visionThreshold"]}};
}

// GoogleTest builds a new fixture for every test, so each one starts from a freshly seeded site
// with its own host, clock and orders, and ids such as cat-3 or svc-3 can be foretold. Three
// accounts are signed in because rights differ: the admin changes the offer, the washer takes and
// finishes orders, the operator works the booth.
class CarwashTest : public ::testing::Test {
 protected:
  json settings() { return washer->get("/api/carwash/settings").body; }
  json lookup(const std::string& ticket) { return washer->get("/api/carwash/session/" + ticket).body; }
  json orders(const std::string& scope = "open") {
    return washer->getField("/api/carwash/orders?scope=" + scope, "orders");
  }
  // Looks in the open list first and then in the finished one, so a caller can follow an order
  // across its closing. The finished list is capped at fifty, so an order pushed out of it comes
  // back as null.
  json order(const std::string& id) {
    for (const char* scope : {"open", "recent"})
      if (json o = byId(orders(scope), id); !o.is_null()) return o;
    return nullptr;
  }
  json quote(const std::string& ticket) { return admin->get("/api/session/" + ticket).body; }
  // Reads the current offer and sends it back with the pay place changed, because a save carries
  // the whole offer. It has to run before the order is taken: an order keeps the pay place it was
  // taken with. A failing ASSERT here leaves this helper, not the test that called it.
  void payAt(const std::string& place) {
    json b = bodyOf(settings());
    b["payAt"] = place;
    ASSERT_EQ(admin->put("/api/carwash/settings", b).status, 200);
  }
  // An open, unpaid ordinary ticket without charges, and the camera reading it with a class.
  std::string ticket(const std::string& bodyType = "sedan", double confidence = 0.9) {
    // Works on the simulator's sessions directly, since no request is needed to find a ticket or
    // to set what the camera read. The filter leaves out subscribers, paid tickets and tickets
    // with charges or validations, so amounts checked later come from the test's own orders.
    return host.run([&](Sim& s) {
      for (auto& p : s.sessions)
        if (p.open && !p.subscription && !p.paidAt && p.charges.empty() && p.validations.empty() &&
            !used.count(p.identity)) {
          // Remembered because a ticket can pass the filter again, for example once its only wash
          // is voided. Two calls in one test therefore give two different tickets.
          used.insert(p.identity);
          // Overwrites whatever reading the session had, so the suggestion and the downgrade flag
          // depend on the arguments alone.
          p.vision = VisionReading{bodyType, confidence};
          return p.identity;
        }
      return std::string();
    });
  }
  // Sends the order as the washer unless another client is given, which the tests on rights use.
  // The defaults are Car with Exterior, 600 in the seeded offer. The whole result is returned, not
  // just the order, because many callers expect a refusal.
  HttpResult create(const std::string& identity, const std::string& categoryId = "cat-1",
                    const std::string& serviceId = "svc-1", SimClient* who = nullptr) {
    return (who ? who : washer.get())
        ->post("/api/carwash/orders", {{"identity", identity}, {"categoryId", categoryId}, {"serviceId", serviceId}});
  }
  // The newest event of a type.
  json newest(const std::string& type) {
    // Takes the first match, so it relies on the feed listing the newest event first. Only the
    // latest 200 events are searched; an older one gives null.
    for (const auto& e : admin->getField("/api/events?limit=200", "events"))
      if (e["type"] == type) return e;
    return nullptr;
  }
  // Moves the simulated clock, so nothing here waits in real time. The argument is in seconds: 50
  // * 60 is fifty minutes.
  void advance(int seconds) { ASSERT_EQ(admin->post("/api/sim/clock", {{"advanceSeconds", seconds}}).status, 200); }

  // Must stay above the clients: members are initialised in the order declared and the clients'
  // initialisers call host.port(). Destruction runs the other way round, so the clients go before
  // the host they talk to.
  SimHost host;
  std::set<std::string> used;
  std::unique_ptr<SimClient> admin = signedIn(host.port(), "admin");
  std::unique_ptr<SimClient> washer = signedIn(host.port(), "washer");
  std::unique_ptr<SimClient> op = signedIn(host.port(), "operator1");
};

// Pins down the seed that the other tests build on: the ids cat-1, cat-2, svc-1 and svc-2, the
// threshold of 0.8, the 15 minutes of tolerance and the one open order. A change to the seed shows
// up here first and then in the figures further down.
TEST_F(CarwashTest, TheSeededSiteSellsTwoCategoriesAndTwoServicesAtTheBoothAndHasOneOrderOnATicket) {
  const json s = settings();
  EXPECT_EQ(s["currency"], "EUR");
  EXPECT_EQ(s["payAt"], "booth");
  EXPECT_EQ(s["visionThreshold"], 0.8);
  // Whole arrays are compared, so the order of the rows and of the classes within a row counts as
  // well as their content.
  EXPECT_EQ(s["categories"], json::parse(R"([
    {"id":"cat-1","name":"Car","active":true,"visionClasses":["car","sedan","hatchback"]},
    {"id":"cat-2","name":"SUV/Van","active":true,"visionClasses":["suv","minivan","pickup","van"]}])"));
  EXPECT_EQ(s["services"], json::parse(R"([{"id":"svc-1","name":"Exterior","active":true},
                                           {"id":"svc-2","name":"Full","active":true}])"));
  // Two categories times two services: every pair has a price. The later tests rely on 600 and
  // 1200 for Car, 800 and 1500 for SUV/Van.
  EXPECT_EQ(s["prices"].size(), 4u);

  const json program = byId(admin->getField("/api/validation/programs", "programs"), "carwash");
  EXPECT_EQ(program["mode"], "doneTolerance");
  EXPECT_EQ(program["minutes"], 15);
  EXPECT_EQ(program["active"], true);

  const json review = admin->get("/api/carwash/review/status").body;
  EXPECT_EQ(review["enabled"], true);
  EXPECT_EQ(review["sent"], 1);  // the seeded order went to the reviewer

  // The seeded order: taken by the washer, still being washed, its price on the ticket.
  const json open = orders();
  // An ASSERT, because open[0] below may only be read when the list has a row.
  ASSERT_EQ(open.size(), 1u) << open;
  const json o = open[0];
  EXPECT_EQ(o["id"], "wash-00001");
  EXPECT_EQ(o["categoryName"], "Car");
  EXPECT_EQ(o["serviceName"], "Exterior");
  EXPECT_EQ(o["priceMinor"], 600);
  EXPECT_EQ(o["payAt"], "booth");
  EXPECT_EQ(o["status"], "open");
  EXPECT_EQ(o["closed"], false);
  EXPECT_EQ(o["paidAt"], nullptr);
  const json q = quote(o["identity"]);
  EXPECT_EQ(q["chargeLines"], json::parse(R"([{"label":"Car wash — Car · Exterior","amountMinor":600}])"));
  // The gross amount is the parking alone; the wash comes on top of it as a charge line. With
  // nothing discounted, the amount to pay is the gross plus 600.
  EXPECT_EQ(q["amountMinor"], q["grossMinor"].get<int>() + 600);
  const json l = lookup(o["identity"]);
  ASSERT_EQ(l["orders"].size(), 1u);
  EXPECT_EQ(l["orders"][0]["id"], "wash-00001");
  EXPECT_TRUE(orders("recent").empty());
}

TEST_F(CarwashTest, SavingTheOfferKeepsTheOrderSentGivesNewRowsIdsAndRefusesWhatCannotBeSold) {
  json b = bodyOf(settings());
  // A new category at the front, an existing service renamed and switched off, a new service.
  const json moto = {{"name", "  Moto "}, {"active", true}, {"visionClasses", {"motorcycle"}}};
  // Moves the seeded rows down by one: Car is now categories[1] and SUV/Van categories[2]. The new
  // row carries no id, which is how the save tells it from an existing one.
  b["categories"].insert(b["categories"].begin(), moto);
  b["services"][1]["name"] = "Full inside and out";
  b["services"][1]["active"] = false;
  b["services"].push_back({{"name", "Wax"}, {"active", true}});
  // Sent out of order and without sedan, to show that the answer sorts the classes by the camera's
  // vocabulary and that a class left out is dropped.
  b["categories"][1]["visionClasses"] = {"hatchback", "car"};
  // Zero is a valid price and differs from having no entry, which makes a pair unsellable. The
  // list has five entries after this line, so the old one at index 3 has to go: a pair priced
  // twice is refused.
  b["prices"].push_back({{"categoryId", "cat-2"}, {"serviceId", "svc-2"}, {"priceMinor", 0}});
  b["prices"].erase(b["prices"].begin() + 3);  // SUV/Van × Full now 0 instead of 1500
  b["visionThreshold"] = 0.65;
  b["payAt"] = "bay";
  const HttpResult saved = admin->put("/api/carwash/settings", b);
  ASSERT_EQ(saved.status, 200) << saved.raw;
  const json s = saved.body;
  ASSERT_EQ(s["categories"].size(), 3u);
  // The new row stays at the front where it was sent, takes the next free number after cat-2, and
  // its name "  Moto " is stored without the outer spaces.
  EXPECT_EQ(s["categories"][0], json({{"id", "cat-3"}, {"name", "Moto"}, {"active", true}, {"visionClasses", {"motorcycle"}}}));
  EXPECT_EQ(s["categories"][1]["id"], "cat-1");
  EXPECT_EQ(s["categories"][1]["visionClasses"], json({"car", "hatchback"}));  // vocabulary order
  EXPECT_EQ(s["services"][1], json({{"id", "svc-2"}, {"name", "Full inside and out"}, {"active", false}}));
  EXPECT_EQ(s["services"][2]["id"], "svc-3");
  EXPECT_EQ(s["payAt"], "bay");
  EXPECT_EQ(s["visionThreshold"], 0.65);
  // The answer to the save is the same document the washer reads afterwards, so the settings page
  // can go on working from it without asking again.
  EXPECT_EQ(s, settings());
  // The threshold is kept when not sent.
  json noThreshold = bodyOf(s);
  // Of the five fields, the threshold is the one that may be missing: the case "no lists" below
  // shows that a body without its services is refused.
  noThreshold.erase("visionThreshold");
  EXPECT_EQ(admin->put("/api/carwash/settings", noThreshold).body["visionThreshold"], 0.65);

  struct Case {
    const char* what;
    std::function<void(json&)> edit;
    const char* problem;
  };
  // Each edit breaks a valid body in one place. The indexes follow the offer saved above:
  // categories[0] is Moto and categories[1] is Car. Erasing index 1 thus removes cat-1 while its
  // prices are still sent, and those now point at an unknown pair. The price 10'000'001 is one
  // above the limit.
  const Case cases[] = {
      {"blank category", [](json& x) { x["categories"][0]["name"] = "  "; }, "categories[0]: name must not be blank"},
      {"blank service", [](json& x) { x["services"][0]["name"] = ""; }, "services[0]: name must not be blank"},
      {"unknown category id", [](json& x) { x["categories"][0]["id"] = "cat-99"; }, "categories[0]: unknown id cat-99"},
      {"unknown service id", [](json& x) { x["services"][1]["id"] = "svc-99"; }, "services[1]: unknown id svc-99"},
      {"unknown class", [](json& x) { x["categories"][0]["visionClasses"] = {"tractor"}; }, "unknown vehicle class tractor"},
      {"price of an unknown pair", [](json& x) { x["prices"].push_back({{"categoryId", "cat-1"}, {"serviceId", "svc-9"}, {"priceMinor", 5}}); }, "unknown pair cat-1 × svc-9"},
      {"price of a removed row", [](json& x) { x["categories"].erase(1); }, "unknown pair cat-1 × svc-1"},
      {"price too high", [](json& x) { x["prices"][0]["priceMinor"] = 10'000'001; }, "priceMinor must be a whole number from 0 to 10000000"},
      {"negative price", [](json& x) { x["prices"][0]["priceMinor"] = -1; }, "priceMinor must be a whole number"},
      {"pair twice", [](json& x) { x["prices"].push_back(x["prices"][0]); }, "is priced twice"},
      {"threshold above 1", [](json& x) { x["visionThreshold"] = 1.2; }, "visionThreshold must be a number from 0 to 1"},
      {"threshold below 0", [](json& x) { x["visionThreshold"] = -0.1; }, "visionThreshold must be a number from 0 to 1"},
      {"pay place", [](json& x) { x["payAt"] = "kiosk"; }, "payAt must be booth or bay"},
      {"no lists", [](json& x) { x.erase("services"); }, "services must be a list"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Read afresh for every case, so an edit never carries over into the next one.
    json bad = bodyOf(settings());
    c.edit(bad);
    const HttpResult r = admin->put("/api/carwash/settings", bad);
    EXPECT_EQ(r.status, 400) << r.raw;
    EXPECT_TRUE(hasProblem(r, c.problem)) << r.raw;
  }
  // Compared after all refusals together: a save is taken whole or not at all, even when only one
  // row of it is wrong.
  EXPECT_EQ(settings(), s);  // nothing of a refused save is kept
  // The highest price is accepted.
  json top = bodyOf(s);
  // The limit itself is still allowed, the counterpart of the case that is one above it.
  top["prices"][0]["priceMinor"] = 10'000'000;
  EXPECT_EQ(admin->put("/api/carwash/settings", top).status, 200);

  // Who may read and who may change it.
  EXPECT_EQ(washer->put("/api/carwash/settings", bodyOf(s)).status, 403);
  EXPECT_EQ(op->get("/api/carwash/settings").status, 403);
  EXPECT_EQ(op->get("/api/carwash/review/status").status, 403);
  EXPECT_EQ(washer->get("/api/carwash/review/status").status, 200);
}

TEST_F(CarwashTest, TheLookupShowsTheCamerasReadingAndTheCategoryItSuggests) {
  struct Case {
    const char* bodyType;
    json suggested;
  };
  // The truck is in the camera's vocabulary but in no seeded category, so the reading is shown and
  // the suggestion is null.
  const Case cases[] = {{"sedan", "cat-1"}, {"car", "cat-1"}, {"suv", "cat-2"}, {"van", "cat-2"}, {"truck", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bodyType);
    const std::string t = ticket(c.bodyType, 0.87);
    const json l = lookup(t);
    EXPECT_EQ(l["found"], true);
    EXPECT_EQ(l["open"], true);
    EXPECT_EQ(l["identity"], t);
    EXPECT_TRUE(l["enteredAt"].is_string());
    EXPECT_TRUE(l.contains("plate"));
    EXPECT_EQ(l["vision"]["bodyType"], c.bodyType);
    EXPECT_EQ(l["vision"]["confidence"], 0.87);
    EXPECT_TRUE(l["vision"]["snapshotId"].is_string());
    EXPECT_EQ(l["suggestedCategoryId"], c.suggested);
    EXPECT_EQ(l["currency"], "EUR");
    EXPECT_EQ(l["orders"], json::array());
  }
  // An inactive category is suggested only when no active one holds the class.
  json b = bodyOf(settings());
  // Now suv is held by the inactive cat-2 and the active cat-3. The active one wins although it
  // stands later in the list. Nobody else holds minivan, so there the inactive cat-2 is still
  // suggested.
  b["categories"][1]["active"] = false;
  b["categories"].push_back({{"name", "Big"}, {"active", true}, {"visionClasses", {"suv", "truck"}}});
  ASSERT_EQ(admin->put("/api/carwash/settings", b).status, 200);
  EXPECT_EQ(lookup(ticket("suv"))["suggestedCategoryId"], "cat-3");
  EXPECT_EQ(lookup(ticket("minivan"))["suggestedCategoryId"], "cat-2");

  // An unknown ticket is an ordinary answer of the lookup, with found set to false. Taking an
  // order on the same ticket is refused with 404.
  EXPECT_EQ(lookup("no-such-ticket")["found"], false);
  // %20%20 decodes to two spaces: a ticket that is blank once trimmed is a bad request, not an
  // unknown ticket.
  EXPECT_EQ(washer->get("/api/carwash/session/%20%20").status, 400);
  EXPECT_EQ(op->get("/api/carwash/session/" + ticket()).status, 403);

  // A car whose class the camera was told, from the entry lane; and every other car reads as
  // something too.
  ASSERT_EQ(admin->post("/api/sim/arrive", {{"bodyType", "pickup"}, {"confidence", 0.93}}).status, 200);
  // The entry event is looked up only after the clock has moved on, so that the car sent above has
  // been let in and has its ticket.
  advance(5);
  const std::string arrived = newest("vehicle_entry")["identity"];
  EXPECT_EQ(lookup(arrived)["vision"]["bodyType"], "pickup");
  EXPECT_EQ(lookup(arrived)["vision"]["confidence"], 0.93);
  EXPECT_EQ(lookup(arrived)["suggestedCategoryId"], "cat-2");
  ASSERT_EQ(admin->post("/api/sim/arrive", json::object()).status, 200);
  advance(5);
  // Without a given class the reading is drawn from the ticket, so the test cannot know it in
  // advance. It checks only that there is a class and that the confidence is at least 0.5.
  const json drawn = lookup(newest("vehicle_entry")["identity"])["vision"];
  EXPECT_TRUE(drawn["bodyType"].is_string());
  EXPECT_GE(drawn["confidence"].get<double>(), 0.5);
  // A class outside the vocabulary and a confidence above 1 are refused at the gate, so such
  // readings never reach the lookup by this way.
  EXPECT_EQ(admin->post("/api/sim/arrive", {{"bodyType", "tractor"}}).status, 400);
  EXPECT_EQ(admin->post("/api/sim/arrive", {{"bodyType", "suv"}, {"confidence", 1.5}}).status, 400);
}

TEST_F(CarwashTest, AnOrderIsTakenOnlyOnAnOpenTicketForAnOfferedPricedPair) {
  json b = bodyOf(settings());
  // Active but without any price, so that an order for it gets as far as the price check.
  b["services"].push_back({{"name", "Unpriced"}, {"active", true}});
  b["categories"].push_back({{"name", "Retired"}, {"active", false}, {"visionClasses", json::array()}});
  ASSERT_EQ(admin->put("/api/carwash/settings", b).status, 200);  // svc-3, cat-3
  // Taken from the seeded sessions, because the helper ticket() only hands out open tickets of
  // ordinary customers.
  const std::string closed = host.run([](Sim& s) {
    for (const auto& p : s.sessions)
      if (!p.open) return p.identity;
    return std::string();
  });
  const std::string subscriber = host.run([](Sim& s) {
    for (const auto& p : s.sessions)
      if (p.open && p.subscription) return p.identity;
    return std::string();
  });
  const std::string t = ticket();
  struct Case {
    const char* what;
    std::string identity, categoryId, serviceId;
    int status;
  };
  // The status tells the kinds of refusal apart: 404 for a ticket nobody knows, 409 for a ticket
  // whose state does not allow the order, 400 for a request that is wrong in itself.
  const Case cases[] = {
      {"unknown ticket", "no-such-ticket", "cat-1", "svc-1", 404},
      {"closed session", closed, "cat-1", "svc-1", 409},
      {"subscriber at the booth", subscriber, "cat-1", "svc-1", 409},
      {"inactive category", t, "cat-3", "svc-1", 400},
      {"unknown category", t, "cat-9", "svc-1", 400},
      {"unknown service", t, "cat-1", "svc-9", 400},
      {"unpriced pair", t, "cat-1", "svc-3", 400},
      {"blank ticket", " ", "cat-1", "svc-1", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const HttpResult r = create(c.identity, c.categoryId, c.serviceId);
    EXPECT_EQ(r.status, c.status) << r.raw;
    EXPECT_FALSE(r.error().empty());
  }
  // The same ticket and pair the washer could order, so the refusal is down to the operator's
  // rights alone.
  EXPECT_EQ(create(t, "cat-1", "svc-1", op.get()).status, 403);
  EXPECT_EQ(orders().size(), 1u);  // only the seeded one

  // Taken: the ticket's identity as trimmed, the price of the pair, the pay place of the settings,
  // a ledger event of the wash till.
  const HttpResult made = create("  " + t + " ", "cat-2", "svc-2");
  ASSERT_EQ(made.status, 200) << made.raw;
  const json o = made.body["order"];
  EXPECT_EQ(o["identity"], t);
  EXPECT_EQ(o["priceMinor"], 1500);
  EXPECT_EQ(o["categoryName"], "SUV/Van");
  EXPECT_EQ(o["serviceName"], "Full");
  EXPECT_EQ(o["payAt"], "booth");
  EXPECT_EQ(o["flagged"], false);
  // The order in the list equals the one in the answer field by field, so a screen can add the
  // answer to its list as it is.
  EXPECT_EQ(byId(orders(), o["id"]), o);
  const json e = newest("carwash_order");
  EXPECT_EQ(e["identity"], t);
  EXPECT_EQ(e["payload"]["orderId"], o["id"]);
  EXPECT_EQ(e["payload"]["amountMinor"], 1500);
  EXPECT_EQ(e["payload"]["till"], "carwash");
  // Accepts a missing key as well as a null one. The flag test below is stricter and wants the key
  // to be absent.
  EXPECT_EQ(e["payload"].value("reasonCode", json()), nullptr);
  // A second order on the same ticket is allowed; the lookup lists both.
  ASSERT_EQ(create(t).status, 200);
  EXPECT_EQ(lookup(t)["orders"].size(), 2u);
  // Each order has a charge line of its own; two washes on a ticket are not added up into one.
  EXPECT_EQ(quote(t)["chargeLines"].size(), 2u);
}

TEST_F(CarwashTest, ACheaperCategoryThanTheConfidentCameraSuggestsIsFlaggedButTaken) {
  struct Case {
    const char* bodyType;
    double confidence;
    const char* categoryId;
    const char* serviceId;
    bool flagged;
  };
  // Flagged when three things hold: the confidence reaches the seeded threshold of 0.8, some
  // category holds the camera's class, and the chosen category costs less than that one for the
  // same service. For a suv with svc-2 this means 1200 against 1500. The sedan washed as SUV/Van
  // pays 800 instead of 600, so nothing is lost and nothing flagged.
  const Case cases[] = {
      {"suv", 0.9, "cat-1", "svc-1", true},    // 6.00 instead of 8.00
      {"suv", 0.8, "cat-1", "svc-2", true},    // at the threshold
      {"suv", 0.79, "cat-1", "svc-1", false},  // the camera was not sure enough
      {"suv", 0.99, "cat-2", "svc-1", false},  // the camera's own category
      {"sedan", 0.99, "cat-2", "svc-1", false},  // dearer, not cheaper
      {"truck", 0.99, "cat-1", "svc-1", false},  // no category for the class
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.bodyType) + " " + c.categoryId + " " + c.serviceId);
    const std::string t = ticket(c.bodyType, c.confidence);
    const HttpResult r = create(t, c.categoryId, c.serviceId);
    // Asked of flagged and unflagged orders alike: the flag goes into the records for review and
    // does not stop the sale.
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(r.body["order"]["flagged"], c.flagged);
    const json e = newest("carwash_order");
    EXPECT_EQ(e["identity"], t);
    if (c.flagged) {
      EXPECT_EQ(r.body["order"]["reasonCode"], "carwash.categoryDowngrade");
      EXPECT_EQ(e["payload"]["reasonCode"], "carwash.categoryDowngrade");
      // The parameters hold the names of the categories, not their ids. The expected values are
      // fixed because every flagged case is a suv taken as Car; a flagged case with another class
      // or category needs its own.
      EXPECT_EQ(e["payload"]["reasonParams"],
                json({{"visionClass", "suv"}, {"visionCategory", "SUV/Van"}, {"operator", "washer"}, {"chosenCategory", "Car"}}));
    } else {
      // The order answers with a null reason code, whereas the event leaves the key out
      // altogether.
      EXPECT_EQ(r.body["order"]["reasonCode"], nullptr);
      EXPECT_FALSE(e["payload"].contains("reasonCode"));
    }
  }
}

// One order through a script of operator actions: each step's answer, and the order after it.
struct Step {
  // The first three are the last part of the order's own route. The other two are not: the loop
  // turns them into a payment or a shift opening and does not use the step's body.
  const char* action;  // done, pay, void, boothPay, openShift
  // Null sends the request without a body, json::object() sends an empty one. Both occur, as
  // finishing a wash needs neither, while a void with an empty object lacks its reason.
  json body;
  int status;
  const char* statusAfter;
  // Paid and closed are separate: an order paid before the wash is done stays open, and only done
  // and paid together, or void, close it.
  bool paid;
  bool closed;
};

TEST_F(CarwashTest, OrdersMoveThroughTheirStatesAndRefuseEveryOtherMove) {
  struct Script {
    const char* what;
    const char* payAt;
    std::vector<Step> steps;
  };
  // The scripts share one site, so their order matters. The first bay script counts on no wash
  // shift being open, and the checks after the loop expect the two bay scripts to have closed
  // their orders last. Add new scripts before the bay ones.
  const Script scripts[] = {
      {"booth: done, then paid with the ticket",
       "booth",
       {{"pay", {{"tender", "cash"}}, 409, "open", false, false},
        {"done", nullptr, 200, "done", false, false},
        {"done", nullptr, 409, "done", false, false},
        {"boothPay", nullptr, 200, "done", true, true},
        {"void", {{"reason", "changed mind"}}, 409, "done", true, true}}},
      {"booth: paid with the ticket, then done",
       "booth",
       {{"boothPay", nullptr, 200, "open", true, false},
        {"done", json::object(), 200, "done", true, true}}},
      {"booth: void while unpaid",
       "booth",
       {{"void", {{"reason", "   "}}, 400, "open", false, false},
        {"void", {{"reason", std::string(501, 'x')}}, 400, "open", false, false},
        {"void", json::object(), 400, "open", false, false},
        {"void", {{"reason", "  wrong ticket  "}}, 200, "void", false, true},
        {"void", {{"reason", "again"}}, 409, "void", false, true},
        {"done", nullptr, 409, "void", false, true}}},
      {"bay: paid at the bay, then done",
       "bay",
       {{"pay", {{"tender", "cash"}}, 409, "open", false, false},  // no wash shift yet
        {"openShift", nullptr, 200, "open", false, false},
        {"pay", {{"tender", "cheque"}}, 400, "open", false, false},
        {"pay", {{"tender", "cash"}}, 200, "open", true, false},
        {"pay", {{"tender", "card"}}, 409, "open", true, false},
        {"void", {{"reason", "x"}}, 409, "open", true, false},
        {"done", nullptr, 200, "done", true, true}}},
      {"bay: done, void with a 500-character reason",
       "bay",
       {{"done", nullptr, 200, "done", false, false},
        {"void", {{"reason", std::string(500, 'y')}}, 200, "void", false, true},
        {"openShift", nullptr, 200, "void", false, true},
        {"pay", {{"tender", "card"}}, 409, "void", false, true}}},
  };
  for (const auto& script : scripts) {
    SCOPED_TRACE(script.what);
    // Set before the order is taken, since the order copies the pay place and later changes of the
    // settings do not reach it.
    payAt(script.payAt);
    const std::string t = ticket();
    const HttpResult made = create(t);
    ASSERT_EQ(made.status, 200) << made.raw;
    const std::string id = made.body["order"]["id"];
    EXPECT_EQ(made.body["order"]["payAt"], script.payAt);
    for (const auto& s : script.steps) {
      SCOPED_TRACE(std::string(s.action) + " " + s.body.dump());
      HttpResult r;
      const std::string path = "/api/carwash/orders/" + id + "/" + s.action;
      if (std::string(s.action) == "boothPay") {
        // The booth shift stays open from one script to the next, so it is opened only when the
        // operator has none yet.
        if (op->get("/api/shift/current").body["isMine"] != true) {
          ASSERT_EQ(op->post("/api/shift/open", {{"till", "booth"}}).status, 200);
        }
        r = op->post("/api/pay", {{"identity", t}, {"tender", "cash"}});
      } else if (std::string(s.action) == "openShift") {
        const json current = washer->get("/api/shift/current?till=carwash").body;
        // The last script finds the shift still open from the one before it. That is what the step
        // wants, so it counts as a 200 without a second opening.
        if (current["isMine"] == true) r.status = 200;
        else r = washer->post("/api/shift/open", {{"till", "carwash"}});
      } else {
        r = s.body.is_null() ? washer->request("POST", path) : washer->post(path, s.body);
      }
      EXPECT_EQ(r.status, s.status) << r.raw;
      if (r.status >= 400) {
        EXPECT_FALSE(r.error().empty());
      }
      // Read again from the lists instead of from the answer, so a refused step is also shown to
      // have left the order unchanged.
      const json o = order(id);
      EXPECT_EQ(o["status"], s.statusAfter);
      EXPECT_EQ(o["paidAt"].is_string(), s.paid);
      EXPECT_EQ(o["closed"], s.closed);
      // The open list holds exactly the orders not closed; the finished list the others.
      EXPECT_EQ(byId(orders("open"), id).is_null(), s.closed);
      // Together with the line above: an order is in exactly one of the two lists after every
      // step, also after the refused ones.
      EXPECT_EQ(byId(orders("recent"), id).is_null(), !s.closed);
    }
  }
  // Who did what.
  const json recent = orders("recent");
  // The newest order comes first, so this is the one from the last script, with the reason of
  // exactly 500 characters kept whole. One character more was refused above.
  const json voided = recent[0];
  EXPECT_EQ(voided["status"], "void");
  EXPECT_EQ(voided["voidBy"], "washer");
  EXPECT_EQ(voided["voidReason"], std::string(500, 'y'));
  // Searched by its text rather than its place. The reason was sent as "  wrong ticket  ", so
  // finding it shows that it was trimmed before being stored.
  json trimmed = nullptr;
  for (const auto& o : recent)
    if (o["voidReason"] == "wrong ticket") trimmed = o;
  EXPECT_FALSE(trimmed.is_null()) << recent;
  // The order of the first bay script, closed just before the last one. The refused second payment
  // by card has not replaced its cash tender.
  const json bay = recent[1];
  EXPECT_EQ(bay["tender"], "cash");
  EXPECT_EQ(bay["paidBy"], "washer");
  EXPECT_EQ(bay["doneBy"], "washer");
  EXPECT_EQ(washer->request("POST", "/api/carwash/orders/wash-99999/done").status, 404);
  EXPECT_EQ(washer->get("/api/carwash/orders?scope=all").status, 400);
  EXPECT_EQ(op->get("/api/carwash/orders").status, 403);
}

TEST_F(CarwashTest, ABoothOrderIsAChargeOnTheTicketUntilTheBoothSettlesItOrItIsVoided) {
  ASSERT_EQ(op->post("/api/shift/open", {{"till", "booth"}}).status, 200);
  const std::string t = ticket();
  // The parking alone, before any wash, and the base for every amount in this test.
  const std::int64_t before = quote(t)["amountMinor"];
  const HttpResult made = create(t, "cat-2", "svc-1");
  ASSERT_EQ(made.status, 200) << made.raw;
  json q = quote(t);
  EXPECT_EQ(q["chargeLines"], json::parse(R"([{"label":"Car wash — SUV/Van · Exterior","amountMinor":800}])"));
  EXPECT_EQ(q["amountMinor"], before + 800);

  // Voided: the charge leaves the ticket.
  ASSERT_EQ(washer->post("/api/carwash/orders/" + made.body["order"]["id"].get<std::string>() + "/void",
                         {{"reason", "customer left"}}).status, 200);
  // The charge goes with the order: the ticket is back to the parking fee, and a new order can be
  // taken on it below.
  EXPECT_EQ(quote(t)["chargeLines"], json::array());
  EXPECT_EQ(quote(t)["amountMinor"], before);

  // Paid with the ticket: the order is paid by the cashier and the booth shift holds the wash.
  const std::string id = create(t, "cat-1", "svc-2").body["order"]["id"];
  const HttpResult paid = op->post("/api/pay", {{"identity", t}, {"tender", "cash"}});
  ASSERT_EQ(paid.status, 200) << paid.raw;
  // One payment covers the parking and the wash: the fee from before plus 1200 for Car with Full.
  // The voided 800 is not in it.
  EXPECT_EQ(paid.body["amountMinor"], before + 1200);
  const json o = order(id);
  EXPECT_TRUE(o["paidAt"].is_string());
  EXPECT_EQ(o["paidBy"], "operator1");
  // The tender is recorded on an order only when it is paid at the bay. Here the money came in
  // with the ticket, so the order just knows who took it.
  EXPECT_EQ(o["tender"], nullptr);
  const json report = op->get("/api/shift/report").body;
  // The report splits the one payment: 1200 as the car wash's charge and the rest, exactly the fee
  // from before, as the ticket total. The wash does not inflate the parking takings.
  EXPECT_EQ(report["chargesByModuleMinor"]["carwash"], 1200);
  EXPECT_EQ(report["ticketTotalMinor"], before);
  // A paid ticket takes no booth wash; the lines of the paid one are gone.
  EXPECT_EQ(create(t).status, 409);
  EXPECT_EQ(quote(t)["chargeLines"], json::array());
  // The voided order was not paid.
  EXPECT_EQ(orders("recent")[0]["paidAt"], nullptr);
}

TEST_F(CarwashTest, MoneyTakenAtTheBayCountsOnTheWashersOwnWashShift) {
  // Comes before the two orders, which would otherwise be booth orders and could not be paid here.
  payAt("bay");
  const std::string cashOrder = create(ticket()).body["order"]["id"];
  const std::string cardOrder = create(ticket(), "cat-2", "svc-2").body["order"]["id"];
  // The booth shift does not count; another operator's wash shift does not either.
  ASSERT_EQ(admin->post("/api/shift/open", {{"till", "booth"}}).status, 200);
  // Refused although the admin has a shift open: it is on the booth till, and bay money needs one
  // on the wash till.
  EXPECT_EQ(admin->post("/api/carwash/orders/" + cashOrder + "/pay", {{"tender", "cash"}}).status, 409);
  ASSERT_EQ(admin->post("/api/shift/open", {{"till", "carwash"}}).status, 200);
  const HttpResult other = washer->post("/api/carwash/orders/" + cashOrder + "/pay", {{"tender", "cash"}});
  EXPECT_EQ(other.status, 409);
  // The message names who holds the wash shift, so the washer knows whom to ask.
  EXPECT_NE(other.error().find("admin"), std::string::npos) << other.raw;
  ASSERT_EQ(admin->post("/api/shift/close", {{"till", "carwash"}}).status, 200);

  ASSERT_EQ(washer->post("/api/shift/open", {{"till", "carwash"}, {"openingFloatMinor", 2000}}).status, 200);
  ASSERT_EQ(washer->post("/api/carwash/orders/" + cashOrder + "/pay", {{"tender", "cash"}}).status, 200);
  const json e = newest("carwash_payment");
  EXPECT_EQ(e["payload"]["orderId"], cashOrder);
  EXPECT_EQ(e["payload"]["amountMinor"], 600);
  EXPECT_EQ(e["payload"]["tender"], "cash");
  EXPECT_EQ(e["payload"]["till"], "carwash");
  ASSERT_EQ(washer->post("/api/carwash/orders/" + cardOrder + "/pay", {{"tender", "card"}}).status, 200);
  const json x = washer->get("/api/shift/report?till=carwash").body;
  EXPECT_EQ(x["paymentCount"], 2);
  EXPECT_EQ(x["cashTotalMinor"], 600);
  EXPECT_EQ(x["cardTotalMinor"], 1500);
  // The float of 2000 plus the 600 taken in cash. The 1500 paid by card counts among the payments
  // but never lies in the drawer.
  EXPECT_EQ(x["expectedDrawerMinor"], 2600);
  EXPECT_EQ(washer->get("/api/shift/current?till=carwash").body["drawerMinor"], 2600);
  // The wash's events stay out of the booth's feed.
  for (const auto& ev : admin->getField("/api/events?limit=50&till=booth", "events"))
    EXPECT_NE(ev["type"], "carwash_payment");
}

TEST_F(CarwashTest, AFinishedWashTakesTheParkingOfTheWashAndTheToleranceOffTheTicket) {
  const std::string t = ticket();
  const HttpResult made = create(t);
  ASSERT_EQ(made.status, 200);
  // The free time starts when the order is taken, not when the wash is done, so this moment is
  // kept for the expected fees below.
  const Millis ordered = *parseIsoTime(made.body["order"]["createdAt"].get<std::string>());
  advance(50 * 60);
  const json before = quote(t);
  // Fifty minutes after the order there is still no discount: it comes with the finished wash.
  EXPECT_EQ(before["validationLines"], json::array());
  ASSERT_EQ(washer->request("POST", "/api/carwash/orders/" + made.body["order"]["id"].get<std::string>() + "/done").status, 200);
  const Millis done = host.run([&](Sim& s) { return s.now(); });
  const json after = quote(t);
  // The fee of the stay from the order on, as far as the car has stayed: the tolerance of 15
  // minutes after the wash is still ahead.
  const std::int64_t expected = host.run([&](Sim& s) {
    // The expected discount is worked out with the simulator's own fee function and the ticket's
    // own tariff, so the test holds no prices of the parking and survives a change of the tariff.
    const ParkingSession* p = s.findSession(t);
    return *s.fee(s.tariffOf(*p), ordered, s.now(), false);
  });
  // Makes sure there is something to take off; with a fee of zero the comparisons below would
  // prove nothing.
  EXPECT_GT(expected, 0);
  {
    // Once the tolerance is over, the whole of it is free, and the time after it is charged.
    advance(40 * 60);
    const json later = quote(t);
    const std::int64_t free = host.run([&](Sim& s) {
      const ParkingSession* p = s.findSession(t);
      return *s.fee(s.tariffOf(*p), ordered, done + 15 * kMinute, false);
    });
    ASSERT_EQ(later["validationLines"].size(), 1u) << later;
    EXPECT_EQ(later["validationLines"][0]["discountMinor"], free) << later;
    std::int64_t charges = 0;  // the wash itself, paid at the booth
    for (const auto& c : later["chargeLines"]) charges += c["amountMinor"].get<std::int64_t>();
    // The discount comes off the parking only. The wash is added in full, as its own price is not
    // covered by the program.
    EXPECT_EQ(later["amountMinor"], later["grossMinor"].get<std::int64_t>() - free + charges) << later;
  }
  // This answer was fetched before the clock moved on by forty minutes, so it still shows the
  // ticket right after the wash.
  ASSERT_EQ(after["validationLines"].size(), 1u) << after;
  EXPECT_EQ(after["validationLines"][0]["label"], "Car wash");
  EXPECT_EQ(after["validationLines"][0]["discountMinor"], expected);
  // Never more than the parking fee itself.
  const std::int64_t off = std::min(expected, before["grossMinor"].get<std::int64_t>());
  EXPECT_EQ(after["amountMinor"], before["amountMinor"].get<std::int64_t>() - off);

  // An inactive program takes nothing off.
  json program = byId(admin->getField("/api/validation/programs", "programs"), "carwash");
  // The program is sent back whole with only this switch changed, and a different ticket is used,
  // since the first one already has its discount.
  program["active"] = false;
  ASSERT_EQ(admin->put("/api/validation/programs/carwash", program).status, 200);
  const std::string other = ticket();
  const std::string id = create(other).body["order"]["id"];
  ASSERT_EQ(washer->request("POST", "/api/carwash/orders/" + id + "/done").status, 200);
  EXPECT_EQ(quote(other)["validationLines"], json::array());
}

TEST_F(CarwashTest, TheFinishedListHoldsTheNewestFiftyClosedOrders) {
  std::vector<std::string> ids;
  const std::string t = ticket();
  // One ticket is enough, as each order is voided before the next is taken and several orders on a
  // ticket are allowed.
  for (int i = 0; i < 55; ++i) {
    const HttpResult r = create(t);
    ASSERT_EQ(r.status, 200) << r.raw;
    ids.push_back(r.body["order"]["id"]);
    // Gives every order a closing time of its own, so that the order of the finished list is
    // certain.
    advance(1);
    ASSERT_EQ(washer->post("/api/carwash/orders/" + ids.back() + "/void", {{"reason", "test " + std::to_string(i)}}).status, 200);
  }
  const json recent = orders("recent");
  ASSERT_EQ(recent.size(), 50u);
  EXPECT_EQ(recent[0]["id"], ids.back());
  // The orders are numbered 0 to 54 and the newest fifty are 54 down to 5, so the last row is
  // ids[5] and the first five have dropped out.
  EXPECT_EQ(recent[49]["id"], ids[5]);
  for (const auto& o : recent) EXPECT_EQ(o["closed"], true);
  EXPECT_EQ(orders("open").size(), 1u);  // the seeded one
}

TEST_F(CarwashTest, TheReviewFeedCountsTheOrdersWhileACollectorIsConfigured) {
  ASSERT_EQ(create(ticket()).status, 200);
  // The seeded order and the one just taken.
  EXPECT_EQ(admin->get("/api/carwash/review/status").body["sent"], 2);
  const HttpResult off = admin->post("/api/sim/carwash-review", {{"enabled", false}, {"lastError", "collector unreachable"}});
  ASSERT_EQ(off.status, 200) << off.raw;
  // With the feed off the order is still accepted, but it is neither sent nor queued, so the count
  // below stays at 2.
  ASSERT_EQ(create(ticket()).status, 200);
  const json r = admin->get("/api/carwash/review/status").body;
  // The whole status is compared, so a new field has to be added here too. The sample of 20 means
  // one entry in twenty.
  EXPECT_EQ(r, json({{"enabled", false}, {"queued", 0}, {"sent", 2}, {"failed", 0}, {"entrySample", 20},
                     {"lastError", "collector unreachable"}}));
  EXPECT_EQ(washer->post("/api/sim/carwash-review", {{"enabled", true}}).status, 403);
}

TEST_F(CarwashTest, ASiteWithoutTheCarWashAnswersNoneOfItsRequests) {
  // Picked while the car wash is still on, so the requests below name a ticket that really exists.
  const std::string t = ticket();
  ASSERT_EQ(admin->put("/api/site-config", {{"modules", {"parking", "validation"}}}).status, 200);
  struct Case {
    const char* method;
    std::string path;
    json body;
  };
  // Sent as the admin, with the seeded order's id and a real ticket, so neither missing rights nor
  // an unknown order explains the 404: without the module the routes do not answer.
  const Case cases[] = {
      {"GET", "/api/carwash/settings", nullptr},
      {"PUT", "/api/carwash/settings", bodyOf(json::object())},
      {"GET", "/api/carwash/review/status", nullptr},
      {"GET", "/api/carwash/session/" + t, nullptr},
      {"GET", "/api/carwash/orders", nullptr},
      {"POST", "/api/carwash/orders", {{"identity", t}, {"categoryId", "cat-1"}, {"serviceId", "svc-1"}}},
      {"POST", "/api/carwash/orders/wash-00001/done", nullptr},
      {"POST", "/api/carwash/orders/wash-00001/void", {{"reason", "x"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    const HttpResult r = admin->request(c.method, c.path, c.body.is_null() ? std::nullopt : std::optional(c.body.dump()));
    EXPECT_EQ(r.status, 404) << r.raw;
  }
  // The parking goes on working without the car wash, and the refused order has left no charge on
  // the ticket.
  EXPECT_EQ(quote(t)["chargeLines"], json::array());
}

}  // namespace
}  // namespace sim::testing
