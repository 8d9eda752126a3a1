// Merchant validations as the terminal's program editor, merchant desk and booth see them
// answered: the program rules, the desk's look-up, apply and void with their refusals, what each
// kind of validation takes off the fee at the booth, the car wash's sponsorship, and a payment
// using up the validations on a ticket.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/clock.hpp"
#include "sim/sim.hpp"
#include "sim/testing/sim_client.hpp"
#include "sim/testing/sim_host.hpp"
#include "sim/validation.hpp"

namespace sim::testing {
namespace {

// Matches a part of a message, so a case can name just the beginning: "mode must be one of" also
// finds "mode must be one of comp, timeCredit, fixed, percent". One matching entry is enough,
// whatever else the refusal lists, and a body that is not an object counts as having no such
// problem.
bool hasProblem(const HttpResult& r, const std::string& part) {
  if (!r.body.is_object() || !r.body["problems"].is_array()) return false;
  for (const auto& p : r.body["problems"])
    if (p.is_string() && p.get<std::string>().find(part) != std::string::npos) return true;
  return false;
}

// Answers a copy, so the list passed in may be a temporary. An entry without an id reads as one
// with an empty id.
json byId(const json& list, const std::string& id) {
  if (list.is_array())
    for (const auto& x : list)
      if (x.is_object() && x.value("id", "") == id) return x;
  // An id that is not listed becomes a JSON null, which callers can compare or test with
  // is_object() without a separate check for absence.
  return nullptr;
}

// Each test gets its own instance of this fixture, and with it a fresh simulator and three
// signed-in clients. The helpers go through the same requests as the terminal, except where a test
// needs a state no request here gives it, such as a ticket that entered in the past; those work on
// the Sim through host.run.
class ValidationTest : public ::testing::Test {
 protected:
  // Asks as the admin because the merchant is refused the user list with 403. Ids are looked up by
  // username so that no test depends on how they are formed; an unknown username gives an empty
  // string.
  std::string userId(const std::string& username) {
    for (const auto& u : admin->getField("/api/users", "users"))
      if (u["username"] == username) return u["id"];
    return {};
  }
  // Reads the program back through the list request, so what the tests compare is the stored
  // program and not the answer to the PUT.
  json program(const std::string& id) { return byId(admin->getField("/api/validation/programs", "programs"), id); }
  HttpResult putProgram(const std::string& id, json body) {
    return admin->put("/api/validation/programs/" + id, body);
  }
  // A program bound to the merchant (and to whoever else is named).
  void makeProgram(const std::string& id, json fields, std::vector<std::string> users = {"merchant"}) {
    // These defaults make an active comp program, the mode that needs no further member, so a
    // caller states only what differs: {"active", false} alone gives a comp program that is
    // switched off.
    json body = {{"name", id + " program"}, {"mode", "comp"}, {"active", true}, {"userIds", json::array()}};
    // A given field replaces the default of the same name. The users are appended after this, so a
    // userIds among the fields would be extended by them and not replaced.
    for (auto& [k, v] : fields.items()) body[k] = v;
    for (const auto& u : users) body["userIds"].push_back(userId(u));
    const HttpResult r = putProgram(id, body);
    // A failed ASSERT leaves this helper only; the calling test is marked as failed but runs on.
    ASSERT_EQ(r.status, 200) << r.raw;
  }
  // A ticket that came in `minutes` ago.
  std::string ticket(int minutes) {
    // The entry is dated back from the simulator's own clock, so a test gets a stay of 150 minutes
    // without waiting for it.
    return host.run([minutes](Sim& s) {
      Sim::EntryArgs a;
      a.at = s.now() - Millis(minutes) * kMinute;
      return s.admit(a).identity;
    });
  }
  // The amount is optional JSON and not a number, so that the tests can also send a fraction or a
  // text and see it refused. Without one the member is left out of the body altogether, which is a
  // different case from sending 0.
  HttpResult apply(SimClient& c, const std::string& identity, const std::string& programId,
                   std::optional<json> amount = std::nullopt) {
    json body = {{"identity", identity}, {"programId", programId}};
    if (amount) body["amountMinor"] = *amount;
    return c.post("/api/validation/apply", body);
  }
  // The look-up is the desk's view and lists the validations with their state, voided and used
  // ones included; the quote below is the fee's view and has lines for the active ones only.
  json lookup(const std::string& identity) { return merchant->get("/api/validation/session/" + identity).body; }
  json quote(const std::string& identity) { return admin->get("/api/session/" + identity).body; }
  // Searches only what a request limited to 50 events answers. An id that is not among them gives
  // null, and the caller's comparisons then fail.
  json event(const std::string& id) {
    for (const auto& e : admin->getField("/api/events?limit=50", "events"))
      if (e["id"] == id) return e;
    return nullptr;
  }
  // Cash is taken by operator1, whose shift is opened by the first payment of a test and reused by
  // later ones. The status is checked with EXPECT because ASSERT cannot be used in a function that
  // returns a value.
  HttpResult pay(const std::string& identity) {
    if (!shiftOpen) {
      EXPECT_EQ(op->post("/api/shift/open", {{"till", "booth"}}).status, 200);
      shiftOpen = true;
    }
    return op->post("/api/pay", {{"identity", identity}, {"tender", "cash"}});
  }

  // Must stay declared before the clients: members are initialised in the order declared, and each
  // client needs host.port(). The host is also destroyed after them for the same reason.
  SimHost host;
  std::unique_ptr<SimClient> admin = signedIn(host.port(), "admin");
  std::unique_ptr<SimClient> merchant = signedIn(host.port(), "merchant");
  std::unique_ptr<SimClient> op = signedIn(host.port(), "operator1");
  bool shiftOpen = false;
};

// Follows one seeded validation through the three places that must agree on it: the desk's
// look-up, the ledger event that recorded it and the booth's quote.
TEST_F(ValidationTest, TheSeededBarProgramAndItsValidationOnATicket) {
  const json users = admin->getField("/api/users", "users");
  ASSERT_FALSE(users.empty());
  for (const auto& u : users)
    EXPECT_TRUE(u["id"].is_string() && u["username"].is_string() && u["fullName"].is_string()) << u;
  EXPECT_EQ(userId("merchant"), userId("merchant"));  // the same id on every read
  EXPECT_EQ(merchant->get("/api/users").status, 403);

  const json bar = program("bar");
  // Comparing the whole object also fixes the members a time credit does not use, percent and
  // maxAmountMinor, as null rather than left out.
  EXPECT_EQ(bar, json({{"id", "bar"}, {"name", "Bar Kafe Lira — 1 h free"}, {"mode", "timeCredit"},
                       {"minutes", 60}, {"percent", nullptr}, {"maxAmountMinor", nullptr},
                       {"maxPerDay", 200}, {"active", true}, {"userIds", json::array({userId("merchant")})}}));
  EXPECT_EQ(merchant->get("/api/validation/mine").body, json({{"programs", json::array({bar})}}));

  // The seeded validation is one of the bar's, recorded in the ledger under its event id.
  const std::string validated = host.run([](Sim& s) {
    // Which ticket carries the seeded validation is not assumed; the first session with one is
    // taken.
    for (const auto& p : s.sessions)
      if (!p.validations.empty()) return p.identity;
    return std::string();
  });
  // With no such ticket the look-ups below would ask for an empty identity, so the test stops
  // here.
  ASSERT_FALSE(validated.empty());
  const json found = lookup(validated);
  EXPECT_EQ(found["found"], true);
  EXPECT_EQ(found["open"], true);
  ASSERT_EQ(found["validations"].size(), 1u) << found;
  const json v = found["validations"][0];
  EXPECT_EQ(v["programId"], "bar");
  EXPECT_EQ(v["label"], "Bar Kafe Lira — 1 h free");
  EXPECT_EQ(v["minutes"], 60);
  EXPECT_EQ(v["operator"], "merchant");
  EXPECT_EQ(v["voided"], false);
  EXPECT_EQ(v["consumedBy"], nullptr);
  const std::string eventId = v["eventId"];
  // Reads the ledger itself and not the events request, so the event is found however many were
  // recorded after it.
  const std::optional<json> e = host.run([eventId](Sim& s) { return s.ledger().find(eventId); });
  ASSERT_TRUE(e.has_value()) << eventId;
  EXPECT_EQ((*e)["type"], "validation");
  EXPECT_EQ((*e)["identity"], validated);
  EXPECT_EQ((*e)["payload"]["programId"], "bar");
  const json q = quote(validated);
  // The credit of 60 minutes is worth one hour's fee, 200. The amount is checked against the gross
  // of the same answer, so the test does not depend on how long the seeded car has been inside.
  EXPECT_EQ(q["validationLines"], json::array({{{"label", "Bar Kafe Lira — 1 h free"}, {"discountMinor", 200}}}));
  EXPECT_EQ(q["amountMinor"], q["grossMinor"].get<int>() - 200);
}

// The cases run in order on the same programs: whatever one case stores is the state that the
// following refusals must leave untouched.
TEST_F(ValidationTest, AProgramIsStoredOnlyWhenItsFieldsFitItsMode) {
  const std::string merchantId = userId("merchant");
  const json base = {{"name", "Bar"}, {"mode", "comp"}, {"minutes", nullptr}, {"percent", nullptr},
                     {"maxAmountMinor", nullptr}, {"maxPerDay", nullptr}, {"active", true},
                     {"userIds", {merchantId}}};
  // Works on a copy of the base, so no case inherits the changes of another. The base is a valid
  // comp program with the other members null, which leaves the changed member as the cause of a
  // refusal.
  auto with = [&](json changes) {
    json b = base;
    for (auto& [k, v] : changes.items()) b[k] = v;
    return b;
  };
  const std::string name120(120, 'n');
  // The limit on a name counts characters and not bytes: this name is stored although it has 240
  // bytes, while 121 plain letters are refused.
  std::string umlaut120;
  for (int i = 0; i < 120; ++i) umlaut120 += "ë";  // 120 characters, 240 bytes
  struct Case {
    const char* id;
    json body;
    const char* problem;  // nullptr: stored
  };
  // The modes allowed depend on the program's id. Both bar and shop take comp, timeCredit, fixed
  // and percent; carwash takes comp, timeCredit, doneTolerance and washPrice. The lower bound of
  // minutes depends on the mode: 0 is refused for a timeCredit, but stored for a doneTolerance,
  // where it means that the free time ends when the wash is done.
  const Case cases[] = {
      {"bar", with({{"mode", "timeCredit"}, {"minutes", 30}}), nullptr},
      {"bar", with({{"mode", "timeCredit"}, {"minutes", 0}}), "minutes must be 1 or more"},
      {"bar", with({{"mode", "timeCredit"}}), "minutes must be 1 or more"},
      {"bar", with({{"mode", "percent"}, {"percent", 100}}), nullptr},
      {"bar", with({{"mode", "percent"}, {"percent", 101}}), "percent must be between 1 and 100"},
      {"bar", with({{"mode", "percent"}, {"percent", 0}}), "percent must be between 1 and 100"},
      {"bar", with({{"mode", "percent"}, {"percent", 12.5}}), "percent must be an integer"},
      {"bar", with({{"mode", "fixed"}, {"maxAmountMinor", 250}}), nullptr},
      {"bar", with({{"mode", "fixed"}}), "maxAmountMinor (1 or more) is required"},
      {"bar", with({{"mode", "fixed"}, {"maxAmountMinor", 0}}), "maxAmountMinor must be between 1"},
      {"bar", with({{"maxPerDay", 5}}), nullptr},
      {"bar", with({{"maxPerDay", 0}}), "maxPerDay must be between 1"},
      {"bar", with({{"mode", "doneTolerance"}, {"minutes", 10}}), "mode must be one of comp, timeCredit, fixed, percent"},
      {"bar", with({{"mode", "washPrice"}}), "mode must be one of"},
      {"shop", with({{"mode", "percent"}, {"percent", 10}}), nullptr},
      {"shop", with({{"mode", "washPrice"}}), "mode must be one of comp, timeCredit, fixed, percent"},
      {"carwash", with({{"mode", "doneTolerance"}, {"minutes", 0}}), nullptr},
      {"carwash", with({{"mode", "doneTolerance"}}), "minutes (0 or more) is required"},
      {"carwash", with({{"mode", "washPrice"}}), nullptr},
      {"carwash", with({{"mode", "percent"}, {"percent", 10}}), "mode must be one of comp, doneTolerance, washPrice, timeCredit"},
      {"carwash", with({{"mode", "fixed"}, {"maxAmountMinor", 100}}), "mode must be one of comp, doneTolerance"},
      {"bar", with({{"name", "   "}}), "name must not be empty"},
      {"bar", with({{"name", name120}}), nullptr},
      {"bar", with({{"name", umlaut120}}), nullptr},
      {"bar", with({{"name", name120 + "n"}}), "name is too long"},
      {"bar", with({{"mode", "bogus"}}), "mode must be one of"},
      {"bar", with({{"id", "carwash"}}), "id in the body differs"},
      {"bar", with({{"id", "bar"}}), nullptr},
      {"bar", with({{"userIds", {merchantId, "user-999"}}}), "userIds: no user user-999"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + c.body.dump());
    // Taken before the request, so that after a refusal the whole program can be compared and a
    // partial change would show.
    const json before = program(c.id);
    const HttpResult r = putProgram(c.id, c.body);
    if (!c.problem) {
      ASSERT_EQ(r.status, 200) << r.raw;
      EXPECT_EQ(r.body, program(c.id));
      // Names are stored trimmed, which is also why a name of three spaces is refused as empty.
      EXPECT_EQ(r.body["name"], trim(c.body["name"].get<std::string>()));
      EXPECT_EQ(r.body["mode"], c.body["mode"]);
    } else {
      EXPECT_EQ(r.status, 400) << r.raw;
      EXPECT_TRUE(hasProblem(r, c.problem)) << r.raw;
      EXPECT_EQ(program(c.id), before);  // nothing stored
    }
  }

  // Members of another mode are stored as null, and the stored program is what the GET lists.
  const HttpResult mixed = putProgram("carwash", with({{"mode", "doneTolerance"}, {"minutes", 15},
                                                       {"percent", 5}, {"maxAmountMinor", 300}}));
  ASSERT_EQ(mixed.status, 200) << mixed.raw;
  EXPECT_EQ(mixed.body["minutes"], 15);
  EXPECT_EQ(mixed.body["percent"], nullptr);
  EXPECT_EQ(mixed.body["maxAmountMinor"], nullptr);
  // A comp takes the whole fee and has no use for minutes, so the 60 sent here is dropped without
  // a refusal.
  const HttpResult comp = putProgram("bar", with({{"mode", "comp"}, {"minutes", 60}}));
  EXPECT_EQ(comp.body["minutes"], nullptr);
  std::vector<std::string> ids;
  for (const auto& p : admin->getField("/api/validation/programs", "programs")) ids.push_back(p["id"]);
  // The car wash's program is seeded with the site, after the bar's.
  EXPECT_EQ(ids, (std::vector<std::string>{"bar", "carwash", "shop"}));

  // The program switch sends the stored program back with another `active`; a body without
  // `active` keeps it.
  json off = program("bar");
  // The rest of the object goes back exactly as it was read, so this also checks that the form the
  // list answers is accepted as the body of a PUT.
  off["active"] = false;
  EXPECT_EQ(putProgram("bar", off).body, off);
  off.erase("active");
  EXPECT_EQ(putProgram("bar", off).body["active"], false);
  const json mine = merchant->get("/api/validation/mine").body["programs"];
  // shop is still active and bound to the merchant; the car wash's program is not the desk's
  ASSERT_EQ(mine.size(), 1u) << mine;
  EXPECT_EQ(mine[0]["id"], "shop");

  // Reading needs site:read, writing site:update; the desk's list needs validation:create.
  EXPECT_EQ(merchant->get("/api/validation/programs").status, 403);
  EXPECT_EQ(merchant->put("/api/validation/programs/bar", base).status, 403);
  EXPECT_EQ(op->get("/api/validation/mine").status, 403);
  EXPECT_EQ(op->get("/api/validation/session/000001").status, 403);
}

TEST_F(ValidationTest, TheDeskAppliesAndVoidsUnderTheProgramsRules) {
  // Two users are bound to shop so that one can meet a validation the other applied. The cap of
  // 500 and the limit of 2 a day are the numbers the steps below run into.
  makeProgram("shop", {{"mode", "fixed"}, {"maxAmountMinor", 500}, {"maxPerDay", 2}}, {"merchant", "admin"});
  makeProgram("club", {{"mode", "percent"}, {"percent", 20}}, {});  // nobody bound
  makeProgram("off", {{"active", false}});
  makeProgram("carwash", {{"mode", "comp"}});  // bound to the merchant, still not for the desk
  // Ticket a collects the validations that are voided and paid later, b holds the one applied by
  // the admin, and c and d are the ones that meet the daily limit.
  const std::string a = ticket(90), b = ticket(90), c = ticket(90), d = ticket(90);
  const std::string closed = ticket(5);
  host.run([closed](Sim& s) { s.exit(*s.findSession(closed), "manual", std::nullopt, false, nullptr); });
  const std::string paid = ticket(90);
  ASSERT_EQ(pay(paid).status, 200);
  // The subscriber's session must still be open, otherwise the desk could refuse it for being
  // closed and the step would not show the rule for subscribers.
  const std::string subscriber = host.run([](Sim& s) {
    for (const auto& p : s.sessions)
      if (p.open && p.subscription) return p.identity;
    return std::string();
  });
  ASSERT_FALSE(subscriber.empty());

  // An unknown ticket is an ordinary answer to a look-up, with every member present and found set
  // to false. Applying to the same ticket is refused with 404.
  EXPECT_EQ(lookup("no-such-ticket"), json({{"found", false}, {"subscription", false}, {"open", false},
                                            {"identity", "no-such-ticket"}, {"enteredAt", nullptr},
                                            {"validations", json::array()}}));
  EXPECT_EQ(lookup(subscriber)["subscription"], true);
  EXPECT_EQ(lookup(closed)["open"], false);
  EXPECT_EQ(lookup(a)["open"], true);

  std::string firstShop;  // set by the first accepted apply of `shop`
  struct Step {
    const char* what;
    SimClient* who;
    std::string identity;
    const char* programId;
    std::optional<json> amount;
    int status;
    const char* error;  // part of the refusal's text
  };
  // The order matters, because the accepted steps build the state that later ones are refused for.
  // The refused shop amounts use up nothing of the day: 500 on a is the first use, 100 on b the
  // second, and only then is c turned away. A program can be held once per ticket whoever applies
  // it, so the admin is refused on a although the merchant applied shop there.
  const Step steps[] = {
      {"unknown ticket", merchant.get(), "no-such-ticket", "bar", {}, 404, "No ticket found"},
      {"unknown program", merchant.get(), a, "nope", {}, 404, "No validation program"},
      {"program switched off", merchant.get(), a, "off", {}, 403, "switched off"},
      {"caller not bound", merchant.get(), a, "club", {}, 403, "not among the users"},
      {"the car wash's program", merchant.get(), a, "carwash", {}, 403, "when a wash is done"},
      {"admin not bound to bar", admin.get(), a, "bar", {}, 403, "not among the users"},
      {"closed ticket", merchant.get(), closed, "bar", {}, 409, "closed"},
      {"subscriber", merchant.get(), subscriber, "bar", {}, 409, "subscriber"},
      {"paid ticket", merchant.get(), paid, "bar", {}, 409, "paid"},
      {"amount for a time credit", merchant.get(), a, "bar", json(100), 400, "amountMinor is only for"},
      {"fixed without amount", merchant.get(), a, "shop", {}, 400, "amountMinor"},
      {"fixed amount 0", merchant.get(), a, "shop", json(0), 400, "amountMinor must be between 1"},
      {"fixed amount a fraction", merchant.get(), a, "shop", json(2.5), 400, "amountMinor must be an integer"},
      {"fixed amount a text", merchant.get(), a, "shop", json("300"), 400, "amountMinor must be an integer"},
      {"fixed above the cap", merchant.get(), a, "shop", json(501), 400, "above the cap"},
      {"fixed at the cap", merchant.get(), a, "shop", json(500), 200, nullptr},
      {"time credit", merchant.get(), a, "bar", {}, 200, nullptr},
      {"the same program again", merchant.get(), a, "bar", {}, 409, "already holds"},
      {"the same fixed program again", admin.get(), a, "shop", json(100), 409, "already holds"},
      {"second of the day", admin.get(), b, "shop", json(100), 200, nullptr},
      {"daily limit", merchant.get(), c, "shop", json(100), 409, "daily limit of 2"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    // Checked with EXPECT so that one wrong step does not hide the results of the others.
    const HttpResult r = apply(*s.who, s.identity, s.programId, s.amount);
    EXPECT_EQ(r.status, s.status) << r.raw;
    if (s.error) {
      EXPECT_NE(r.error().find(s.error), std::string::npos) << r.raw;
    } else if (r.status == 200) {
      // The answer names the ledger event that recorded it, which the look-up lists.
      const std::string eventId = r.body["eventId"];
      EXPECT_EQ(r.body["identity"], s.identity);
      const json e = event(eventId);
      EXPECT_EQ(e["type"], "validation") << e;
      EXPECT_EQ(e["identity"], s.identity);
      EXPECT_EQ(e["payload"]["programId"], s.programId);
      EXPECT_EQ(e["payload"]["operator"], s.who == admin.get() ? "admin" : "merchant");
      bool listed = false;
      const json found = lookup(s.identity);
      for (const auto& v : found["validations"])
        listed = listed || (v["eventId"] == eventId && v["programId"] == s.programId && v["voided"] == false);
      EXPECT_TRUE(listed) << found;
      if (std::string(s.programId) == "shop" && firstShop.empty()) firstShop = eventId;
    }
  }
  // The loop goes on after a failure, so this stops the test if no shop validation was accepted;
  // the checks below rely on one.
  ASSERT_FALSE(firstShop.empty());
  const json onA = lookup(a)["validations"];
  // The list keeps the order of applying: shop first, then bar. The size is asserted before the
  // entries are read by index.
  ASSERT_EQ(onA.size(), 2u) << onA;
  EXPECT_EQ(onA[0]["amountMinor"], 500);
  EXPECT_EQ(onA[1]["minutes"], 60);
  EXPECT_EQ(onA[1]["amountMinor"], nullptr);
  const std::string barOnA = onA[1]["eventId"];
  const std::string shopOnB = lookup(b)["validations"][0]["eventId"];

  // Voiding: only one's own, on the ticket named, once, and never after a payment used it.
  auto voidOf = [&](SimClient& c, const std::string& eventId, const std::string& identity) {
    return c.post("/api/validation/void", {{"eventId", eventId}, {"identity", identity}});
  };
  struct VoidStep {
    const char* what;
    SimClient* who;
    std::string eventId;
    std::string identity;
    int status;
  };
  // An event that exists on another ticket is answered like an unknown one, with 404. Owning a
  // validation means having applied it: the merchant is bound to shop, but gets 403 for the one
  // the admin applied on b.
  const VoidStep voids[] = {
      {"event of another ticket", merchant.get(), shopOnB, a, 404},
      {"unknown event", merchant.get(), "evt-none", a, 404},
      {"unknown ticket", merchant.get(), barOnA, "no-such-ticket", 404},
      {"another merchant's", merchant.get(), shopOnB, b, 403},
      {"own", merchant.get(), barOnA, a, 200},
      {"already voided", merchant.get(), barOnA, a, 409},
  };
  for (const auto& v : voids) {
    SCOPED_TRACE(v.what);
    const HttpResult r = voidOf(*v.who, v.eventId, v.identity);
    EXPECT_EQ(r.status, v.status) << r.raw;
  }
  // Voiding marks the entry and leaves it in its place in the list, so the indexes from before
  // still hold.
  const json afterVoid = lookup(a)["validations"];
  EXPECT_EQ(afterVoid[1]["voided"], true);
  EXPECT_EQ(afterVoid[0]["voided"], false);
  // A voided validation no longer blocks its program on the ticket, nor counts for the day.
  EXPECT_EQ(apply(*merchant, a, "bar").status, 200);
  // Shop stood at its limit of 2, on a and b. Voiding the one on b brings the count to 1, the next
  // apply on c makes it 2 again, and d is refused.
  ASSERT_EQ(voidOf(*admin, shopOnB, b).status, 200);
  EXPECT_EQ(apply(*merchant, c, "shop", json(100)).status, 200);
  EXPECT_EQ(apply(*merchant, d, "shop", json(100)).status, 409);

  // A payment uses what is on the ticket: no void afterwards, and no new validation.
  ASSERT_EQ(pay(a).status, 200);
  // The identity has to be compared as well, since the ticket paid during the set-up has a payment
  // event of its own.
  std::string paymentId;
  for (const auto& e : admin->getField("/api/events?limit=20", "events"))
    if (e["type"] == "payment" && e["identity"] == a && paymentId.empty()) paymentId = e["id"];
  const json used = lookup(a)["validations"];
  // Three entries: shop, the voided bar and the bar applied again after the void.
  ASSERT_EQ(used.size(), 3u);
  EXPECT_EQ(used[0]["consumedBy"], paymentId);  // shop
  EXPECT_EQ(used[1]["consumedBy"], nullptr);    // voided before: not used
  EXPECT_EQ(used[2]["consumedBy"], paymentId);  // bar again
  EXPECT_EQ(voidOf(*merchant, used[0]["eventId"], a).status, 409);
  EXPECT_EQ(apply(*merchant, a, "shop", json(100)).status, 409);

  // Without the validation module the desk's requests are not there.
  ASSERT_EQ(admin->put("/api/site-config", {{"modules", {"carwash"}}}).status, 200);
  EXPECT_EQ(merchant->get("/api/validation/mine").status, 404);
  EXPECT_EQ(apply(*merchant, d, "bar").status, 404);
  EXPECT_TRUE(program("bar").is_object());  // the programs stay stored
}

// Every case gets a fresh ticket, stores its programs, applies them and compares the quote line by
// line. A desk program is applied by request, the car wash's by a direct call.
TEST_F(ValidationTest, EachModeTakesItsShareOffTheFeeAtTheBooth) {
  // 2.00 per started hour after 10 free minutes.
  struct Applied {
    const char* programId;
    json program;                    // the program's fields
    std::optional<json> amount;      // typed at the desk (fixed)
    // The car wash: order and done, in minutes after the entry, and the wash price.
    int orderedAfter = 0, doneAfter = 0;
    std::int64_t washPriceMinor = 0;
  };
  struct Case {
    const char* what;
    int stayMinutes;
    std::vector<Applied> applied;
    std::vector<std::int64_t> discounts;  // per line, in order
  };
  // A stay of 150 minutes costs 600 and one of 30 minutes 200. So 25 percent of 600 is 150, while
  // a typed amount of 900 against a fee of 200 is cut to 200. With the 60 minute tolerance the
  // free time runs from minute 70 to minute 160, which is 90 minutes or two started hours: 400. In
  // the last case the first line takes 500 and leaves only 100 of the 600 for the wash price.
  const Case cases[] = {
      {"comp", 150, {{"bar", {{"mode", "comp"}}}}, {600}},
      {"time credit of an hour", 150, {{"bar", {{"mode", "timeCredit"}, {"minutes", 60}}}}, {200}},
      {"time credit of two hours", 150, {{"bar", {{"mode", "timeCredit"}, {"minutes", 120}}}}, {400}},
      {"time credit longer than the stay", 30, {{"bar", {{"mode", "timeCredit"}, {"minutes", 120}}}}, {200}},
      {"fixed", 150, {{"bar", {{"mode", "fixed"}, {"maxAmountMinor", 1000}}, json(250)}}, {250}},
      {"fixed above the fee", 30, {{"bar", {{"mode", "fixed"}, {"maxAmountMinor", 1000}}, json(900)}}, {200}},
      {"percent", 150, {{"bar", {{"mode", "percent"}, {"percent", 25}}}}, {150}},
      {"percent of all", 150, {{"bar", {{"mode", "percent"}, {"percent", 100}}}}, {600}},
      {"wash price", 150, {{"carwash", {{"mode", "washPrice"}}, {}, 20, 50, 150}}, {150}},
      {"wash price above the fee", 150, {{"carwash", {{"mode", "washPrice"}}, {}, 20, 50, 900}}, {600}},
      // Ordered after 70 minutes, done after 100, 15 minutes tolerance: 45 minutes, one hour's fee.
      {"wash time", 270, {{"carwash", {{"mode", "doneTolerance"}, {"minutes", 15}}, {}, 70, 100}}, {200}},
      {"wash time with a long tolerance", 270, {{"carwash", {{"mode", "doneTolerance"}, {"minutes", 60}}, {}, 70, 100}}, {400}},
      // Done after 250 minutes plus 30: the car has been inside 270 minutes, so 60 minutes count.
      {"wash time up to now", 270, {{"carwash", {{"mode", "doneTolerance"}, {"minutes", 30}}, {}, 210, 250}}, {200}},
      {"car wash comp", 150, {{"carwash", {{"mode", "comp"}}, {}, 20, 50}}, {600}},
      {"car wash time credit", 150, {{"carwash", {{"mode", "timeCredit"}, {"minutes", 60}}, {}, 20, 50}}, {200}},
      {"two never more than the fee", 150,
       {{"bar", {{"mode", "fixed"}, {"maxAmountMinor", 1000}}, json(500)},
        {"carwash", {{"mode", "washPrice"}}, {}, 20, 50, 600}},
       {500, 100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string identity = ticket(c.stayMinutes);
    for (const auto& a : c.applied) {
      // The cases share the ids bar and carwash, so each one overwrites the program that the case
      // before it left.
      makeProgram(a.programId, a.program);
      if (std::string(a.programId) == "carwash") {
        // The desk refuses the car wash's program with 403, so the sponsorship is applied here as
        // when a wash is marked done.
        const std::optional<std::string> eventId = host.run([&](Sim& s) {
          ParkingSession& session = *s.findSession(identity);
          // The table gives the order and the end of the wash in minutes after the entry; added to
          // the entry time they become the absolute times the call expects.
          const Millis entered = session.enteredAt;
          return addWashValidation(s, session, *findProgram(s, "carwash"), entered + a.orderedAfter * kMinute,
                                   entered + a.doneAfter * kMinute, a.washPriceMinor, "washer");
        });
        ASSERT_TRUE(eventId.has_value());
        EXPECT_EQ(event(*eventId)["payload"]["operator"], "washer");
      } else {
        const HttpResult r = apply(*merchant, identity, a.programId, a.amount);
        ASSERT_EQ(r.status, 200) << r.raw;
      }
    }
    const json q = quote(identity);
    const std::int64_t gross = q["grossMinor"];
    // Asserted, because the loop below reads one line for each expected discount.
    ASSERT_EQ(q["validationLines"].size(), c.discounts.size()) << q;
    std::int64_t off = 0;
    for (std::size_t i = 0; i < c.discounts.size(); ++i) {
      EXPECT_EQ(q["validationLines"][i]["discountMinor"], c.discounts[i]) << q;
      EXPECT_EQ(q["validationLines"][i]["label"], std::string(c.applied[i].programId) + " program");
      off += c.discounts[i];
    }
    // The lines must account for the whole difference between gross and amount: a comp on a fee of
    // 600 leaves 0, a time credit of 200 leaves 400.
    EXPECT_EQ(q["amountMinor"], gross - off) << q;
  }

  // A voided validation takes nothing off; after the payment no line is listed.
  const std::string t = ticket(150);
  // Stored again because the last case left bar as a fixed program, which would need an amount.
  makeProgram("bar", {{"mode", "comp"}});
  const std::string eventId = apply(*merchant, t, "bar").body["eventId"];
  EXPECT_EQ(quote(t)["amountMinor"], 0);
  ASSERT_EQ(merchant->post("/api/validation/void", {{"eventId", eventId}, {"identity", t}}).status, 200);
  EXPECT_EQ(quote(t)["validationLines"], json::array());
  EXPECT_EQ(quote(t)["amountMinor"], 600);
  ASSERT_EQ(apply(*merchant, t, "bar").status, 200);
  // A fee of 0 is still settled by a payment. That payment uses up the comp, which is why the
  // quote afterwards has no line for it and shows 0 as paid.
  ASSERT_EQ(pay(t).status, 200);
  const json paid = quote(t);
  EXPECT_EQ(paid["paidMinor"], 0);
  EXPECT_EQ(paid["validationLines"], json::array());

  // The car wash applies nothing to a paid ticket, nor under a program switched off.
  const std::optional<std::string> none = host.run([&](Sim& s) {
    return addWashValidation(s, *s.findSession(t), *findProgram(s, "carwash"), s.now(), s.now(), 100, "washer");
  });
  EXPECT_FALSE(none.has_value());
  // This ticket is open and unpaid, which leaves the switched-off program as the reason for the
  // missing event id.
  const std::string u = ticket(60);
  makeProgram("carwash", {{"mode", "comp"}, {"active", false}});
  const std::optional<std::string> inactive = host.run([&](Sim& s) {
    return addWashValidation(s, *s.findSession(u), *findProgram(s, "carwash"), s.now(), s.now(), 100, "washer");
  });
  EXPECT_FALSE(inactive.has_value());
  EXPECT_EQ(quote(u)["validationLines"], json::array());
}

}  // namespace
}  // namespace sim::testing
