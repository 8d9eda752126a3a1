// The tariff as the terminal's tariff views and booth see it answered: the seeded versions and lab
// tariffs, who may read and change them, the refusals of a bad document, the Lab's prices and
// their breakdown and curve, and the booth quoting by the version active at a ticket's entry.
#include <gtest/gtest.h>

#include <functional>

#include "sim/clock.hpp"
#include "sim/sim.hpp"
#include "sim/testing/sim_client.hpp"
#include "sim/testing/sim_host.hpp"

namespace sim::testing {
namespace {

// The active seeded version: 2.00 per started hour after 10 free minutes, at most 15.00 a day.
json standard() {
  // Seven started hours cost 14.00 and the eighth would make 16.00, so the cap takes over from the
  // eighth hour. A null `uptoMin` marks the open-ended band. The first test compares this whole
  // object with the active seeded version, so a changed figure here has to match the seed, and the
  // sums worked out in the later tests move with it.
  return {{"gracePeriodEntryMin", 10}, {"incrementMin", 60}, {"lostTicketMinor", 2000},
          {"gracePeriodExitMin", 15},  {"overstay", "reprice"},
          {"blocks", {{{"uptoMin", nullptr}, {"priceMinorPerIncrement", 200}}}},
          {"dailyCapMinor", 1500}};
}

// `base` in card form with the given tiers.
json withTiers(json base, json tiers) {
  // The rate itself moves from the top level into the default card, while grace, increment,
  // lost-ticket fee and overstay stay beside it. A rate field absent from `base` stays absent from
  // the card, because the presence of a key such as `steps` matters to how the rate is read.
  json card = {{"name", "default"}, {"priority", 0}};
  for (const char* f : {"blocks", "dailyCapMinor", "flatMinor", "steps"})
    if (base.contains(f)) card[f] = base[f];
  json out = {{"version", 2}, {"tz", ""}, {"defaultCard", card}, {"windowedCards", tiers}};
  // There is no presence test here: `base` is a non-const copy, so indexing a missing key yields
  // null. Callers start from `standard()`, which holds these five fields.
  for (const char* f : {"gracePeriodEntryMin", "incrementMin", "lostTicketMinor", "gracePeriodExitMin", "overstay"})
    out[f] = base[f];
  return out;
}

// The pricing keys are merged last and replace what is already there. The "tier priority as text"
// case relies on that: its pricing object carries `priority: "high"`, which overwrites the integer
// passed as the argument.
json tier(const std::string& name, int priority, json window, json pricing) {
  json t = {{"name", name}, {"priority", priority}, {"window", window}};
  for (auto& [k, v] : pricing.items()) t[k] = v;
  return t;
}

// One problem containing `part` is enough. Other problems may stand next to it unnoticed, so a
// test names just the fragment it is about and not the full text or its position in the list.
bool hasProblem(const HttpResult& r, const std::string& part) {
  if (!r.body.is_object() || !r.body["problems"].is_array()) return false;
  for (const auto& p : r.body["problems"])
    if (p.is_string() && p.get<std::string>().find(part) != std::string::npos) return true;
  return false;
}

// GoogleTest builds a new fixture for each test, so a version published or a draft saved in one
// test is not seen by the next. `host` must stay declared before `admin`: the client needs its
// port when constructed, and members are destroyed in reverse order, so the client goes before the
// host it talks to.
class TariffTest : public ::testing::Test {
 protected:
  // Asks the host again on each call, so a test that wants to compare before and after must keep
  // its own copy.
  json tariff() { return admin->get("/api/tariff").body; }
  json drafts() { return admin->get("/api/tariff/drafts").body["drafts"]; }
  // The time comes from the simulation's clock, read through `host.run`, and not from the
  // machine's. Tests that advance the clock need this value as `asOf` to price at the same moment
  // as the booth.
  std::string now() { return isoTime(host.run([](Sim& s) { return s.now(); })); }
  HttpResult simulate(json body) { return admin->post("/api/tariff/simulate", body); }

  SimHost host;
  std::unique_ptr<SimClient> admin = signedIn(host.port(), "admin");
};

// The book keeps its versions oldest first, but the answer lists them newest first, so index 0 is
// the active version here.
TEST_F(TariffTest, TheSiteHoldsThreeVersionsAndTwoLabTariffs) {
  const json t = tariff();
  ASSERT_EQ(t["versions"].size(), 3u);
  EXPECT_EQ(t["active"]["id"], "tariff-v3");
  EXPECT_EQ(t["active"]["structure"], standard());
  EXPECT_EQ(t["versions"][0], t["active"]);  // newest first
  int unnamed = 0;
  // Starting from the largest value lets the first version pass. The comparison is strict, so two
  // versions taking effect at the same instant would fail as well as two in the wrong order.
  Millis previous = INT64_MAX;
  for (const auto& v : t["versions"]) {
    EXPECT_EQ(v["currency"], "EUR");
    EXPECT_TRUE(v["structure"].is_object());
    if (v["name"].is_null()) ++unnamed;
    const Millis from = *parseIsoTime(v["effectiveFrom"].get<std::string>());
    EXPECT_LT(from, previous);
    previous = from;
  }
  // A version's name is optional and is answered as null when absent; the seed holds one such
  // version so that clients meet the case.
  EXPECT_EQ(unnamed, 1);

  const json d = drafts();
  ASSERT_EQ(d.size(), 2u);
  const json night = d[0]["structure"]["windowedCards"][0];
  EXPECT_EQ(night["window"]["fromHour"], "22:00");
  EXPECT_EQ(night["window"]["toHour"], "06:00");
  EXPECT_TRUE(night["packageMinor"].is_number_integer());
  // A draft in a currency other than the site's is a valid stored state; the currency rule applies
  // at publishing.
  EXPECT_EQ(d[1]["currency"], "ALL");
  for (const auto& x : d) EXPECT_TRUE(parseIsoTime(x["updatedAt"].get<std::string>()).has_value());
}

// Three levels are compared: the operator can neither read nor price, the supervisor can do both
// but change nothing, and the admin client is used afterwards to verify that the refused calls
// left no trace.
TEST_F(TariffTest, ReadingAndPricingNeedTariffReadAndChangesNeedSiteUpdate) {
  auto supervisor = signedIn(host.port(), "supervisor");
  auto op = signedIn(host.port(), "operator1");
  // Both bodies are valid documents, so a 403 below can be put down to the missing permission and
  // not to a fault in the content.
  const json publish = {{"currency", "EUR"}, {"structure", standard()}, {"name", "x"}};
  const json draft = {{"currency", "EUR"}, {"structure", standard()}, {"name", "x"}};
  const json stay = {{"enteredAt", "2026-01-14T09:00:00Z"}, {"asOf", "2026-01-14T12:00:00Z"}};
  struct Case {
    SimClient* who;
    const char* method;
    const char* path;
    json body;
    int status;
  };
  const Case cases[] = {
      {op.get(), "GET", "/api/tariff", nullptr, 403},
      {op.get(), "GET", "/api/tariff/drafts", nullptr, 403},
      {op.get(), "POST", "/api/tariff/simulate", stay, 403},
      {supervisor.get(), "GET", "/api/tariff", nullptr, 200},
      {supervisor.get(), "GET", "/api/tariff/drafts", nullptr, 200},
      {supervisor.get(), "POST", "/api/tariff/simulate", stay, 200},
      {supervisor.get(), "POST", "/api/tariff/versions", publish, 403},
      {supervisor.get(), "POST", "/api/tariff/drafts", draft, 403},
      {supervisor.get(), "PUT", "/api/tariff/drafts/draft-1", draft, 403},
      {supervisor.get(), "DELETE", "/api/tariff/drafts/draft-1", nullptr, 403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    // A null body in the table means that the request is sent with no body at all, rather than
    // with the JSON text "null".
    const HttpResult r = c.who->request(c.method, c.path, c.body.is_null() ? std::nullopt : std::optional(c.body.dump()));
    EXPECT_EQ(r.status, c.status) << r.raw;
    if (c.status == 403) {
      EXPECT_NE(r.error().find("forbidden"), std::string::npos) << r.raw;
    }
  }
  // A status of 403 alone would not show that the change was stopped, so the counts, the active
  // version and the name of the draft targeted by the PUT and DELETE are read back.
  EXPECT_EQ(tariff()["versions"].size(), 3u);
  EXPECT_EQ(tariff()["active"]["id"], "tariff-v3");
  EXPECT_EQ(drafts().size(), 2u);
  EXPECT_EQ(drafts()[0]["name"], "Night package proposal");
}

TEST_F(TariffTest, PublishingAndSavingRefuseABadDocumentWithItsProblems) {
  using Edit = std::function<void(json& body)>;
  // The returned edit runs later, in the loop, so it must capture `name` and the value by copy;
  // references would point to parameters that are gone by then. Setting a field to null leaves the
  // key in place, and the first case shows that null is reported as missing.
  auto field = [](const char* name, json v) -> Edit { return [=](json& b) { b["structure"][name] = v; }; };
  auto tiers = [](json t) -> Edit {
    // The wrapping happens when the edit runs, on the structure already in the body, so the base
    // rate of `standard()` ends up in the default card beside the tiers under test.
    return [=](json& b) { b["structure"] = withTiers(b["structure"], t); };
  };
  const json night = {{"fromHour", "22:00"}, {"toHour", "06:00"}};
  struct Case {
    const char* what;
    Edit edit;
    const char* problem;
    bool draftRefused;
  };
  // Each row spoils one aspect of a good document. Bands and rows are numbered from 1 in the
  // problem texts: limits of 120 then 60 are reported at band 2, where the order breaks, while a
  // null limit on a band that is not the last is reported at that band.
  const Case cases[] = {
      {"unreadable increment", field("incrementMin", nullptr), "incrementMin is missing", true},
      {"increment as text", field("incrementMin", "15"), "incrementMin must be a whole number", true},
      {"increment 0", field("incrementMin", 0), "incrementMin must be at least 1", true},
      {"negative grace", field("gracePeriodEntryMin", -5), "gracePeriodEntryMin cannot be negative", true},
      {"fractional fee", field("lostTicketMinor", 12.5), "lostTicketMinor must be a whole number", true},
      {"negative price", field("blocks", {{{"uptoMin", nullptr}, {"priceMinorPerIncrement", -1}}}),
       "priceMinorPerIncrement cannot be negative", true},
      {"cap as typed text", field("dailyCapMinor", "12,50"), "dailyCapMinor must be a whole number", true},
      {"bands out of order",
       field("blocks", {{{"uptoMin", 120}, {"priceMinorPerIncrement", 200}},
                        {{"uptoMin", 60}, {"priceMinorPerIncrement", 150}},
                        {{"uptoMin", nullptr}, {"priceMinorPerIncrement", 100}}}),
       "band 2: the bands are out of order", true},
      {"unreadable band hours",
       field("blocks", {{{"uptoMin", nullptr}, {"priceMinorPerIncrement", 200}},
                        {{"uptoMin", nullptr}, {"priceMinorPerIncrement", 100}}}),
       "band 1: uptoMin is missing", true},
      {"no bands", field("blocks", json::array()), "the ladder has no bands", true},
      {"empty steps",
       [](json& b) {
         // Emptying `blocks` alone gives "the ladder has no bands". With a `steps` key present as
         // well, even an empty one, the document is read as a by-duration table and the complaint
         // changes accordingly.
         b["structure"]["blocks"] = json::array();
         b["structure"]["steps"] = json::array();
       },
       "the by-duration table has no rows", true},
      {"steps out of order",
       [](json& b) {
         b["structure"]["blocks"] = json::array();
         b["structure"]["steps"] = {{{"uptoMin", 180}, {"totalMinor", 500}}, {{"uptoMin", 60}, {"totalMinor", 200}}};
       },
       "row 2: the rows are out of order", true},
      {"tiers under a stepped base",
       [&](json& b) {
         // The steps have to be set before `withTiers` runs, since that call copies the rate into
         // the default card. Set afterwards, they would sit at the top level and the card would
         // lack them.
         b["structure"]["blocks"] = json::array();
         b["structure"]["steps"] = {{{"uptoMin", 60}, {"totalMinor", 200}}};
         b["structure"] = withTiers(b["structure"], {tier("Night", 10, night, {{"flatMinor", 100}})});
       },
       "tiers do not apply under a by-duration (stepped) base rate", true},
      {"package as the base rate", field("packageMinor", 500), "a window package is for tiers only", true},
      {"stepped tier",
       tiers({tier("Short", 10, night, {{"steps", {{{"uptoMin", 60}, {"totalMinor", 100}}}}})}),
       "tier 1 (Short): the by-duration (stepped) rate is for the base rate only", true},
      {"one hour of a window", tiers({tier("Night", 10, {{"fromHour", "22:00"}}, {{"flatMinor", 100}})}),
       "the hours need both fromHour and toHour", true},
      {"unreadable hour",
       tiers({tier("Night", 10, {{"fromHour", "25:00"}, {"toHour", "06:00"}}, {{"flatMinor", 100}})}),
       "fromHour \"25:00\" is not a time", true},
      {"dates reversed",
       tiers({tier("Summer", 10, {{"dateFrom", "2026-08-31"}, {"dateTo", "2026-06-01"}}, {{"flatMinor", 100}})}),
       "dateFrom is after dateTo", true},
      {"no such date",
       tiers({tier("Summer", 10, {{"dateFrom", "2026-02-30"}}, {{"flatMinor", 100}})}),
       "dateFrom \"2026-02-30\" is not a date", true},
      {"day 7", tiers({tier("Weekend", 10, {{"dow", {0, 7}}}, {{"flatMinor", 100}})}), "dow holds 7", true},
      {"tier priority as text", tiers({tier("Night", 10, night, {{"flatMinor", 100}, {"priority", "high"}})}),
       "priority must be a whole number", true},
      {"negative package", tiers({tier("Night", 10, night, {{"packageMinor", -500}})}),
       "packageMinor cannot be negative", true},
      // A lab tariff may be in another currency; only publishing needs the site's.
      {"another currency", [](json& b) { b["currency"] = "ALL"; }, "currency ALL is not the site's currency (EUR)",
       false},
      {"no currency code", [](json& b) { b["currency"] = "eu"; }, "currency must be a three-letter code", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The body is rebuilt for each case, so one edit never carries over into the next. The case's
    // own text serves as the name, which would show up in the first draft if a PUT were wrongly
    // accepted.
    json body = {{"currency", "EUR"}, {"structure", standard()}, {"name", c.what}};
    c.edit(body);
    const HttpResult published = admin->post("/api/tariff/versions", body);
    EXPECT_EQ(published.status, 400) << published.raw;
    EXPECT_EQ(published.error(), "The tariff was not published.");
    EXPECT_TRUE(hasProblem(published, c.problem)) << published.raw;

    const HttpResult saved = admin->post("/api/tariff/drafts", body);
    if (c.draftRefused) {
      EXPECT_EQ(saved.status, 400) << saved.raw;
      EXPECT_TRUE(hasProblem(saved, c.problem)) << saved.raw;
      const HttpResult changed = admin->put("/api/tariff/drafts/draft-1", body);
      EXPECT_EQ(changed.status, 400) << changed.raw;
    } else {
      // The foreign-currency case really does store a draft. The list is therefore longer at the
      // end of the test, which is why the closing checks look at the first draft's name and not at
      // the number of drafts.
      EXPECT_EQ(saved.status, 200) << saved.raw;
    }
  }
  EXPECT_EQ(tariff()["versions"].size(), 3u);
  EXPECT_EQ(tariff()["active"]["id"], "tariff-v3");
  EXPECT_EQ(drafts()[0]["name"], "Night package proposal");  // no refused PUT changed it
}

// Follows one draft through its life. The steps build on each other: the new draft is third in the
// list, at index 2, until it is deleted at the end.
TEST_F(TariffTest, DraftsAreSavedChangedDeletedAndPublished) {
  const json body = {{"name", "  Winter proposal "}, {"currency", "EUR"}, {"structure", standard()}};
  const HttpResult created = admin->post("/api/tariff/drafts", body);
  ASSERT_EQ(created.status, 200) << created.raw;
  const std::string id = created.body["id"];
  ASSERT_EQ(drafts().size(), 3u);
  EXPECT_EQ(drafts()[2]["id"], id);
  // The surrounding spaces are trimmed before the name is stored, which is also why a name of two
  // spaces is refused further down as missing.
  EXPECT_EQ(drafts()[2]["name"], "Winter proposal");

  json changed = body;
  changed["structure"]["dailyCapMinor"] = 1000;
  const HttpResult put = admin->put("/api/tariff/drafts/" + id, changed);
  ASSERT_EQ(put.status, 200) << put.raw;
  EXPECT_EQ(put.body["id"], id);
  EXPECT_EQ(drafts()[2]["structure"]["dailyCapMinor"], 1000);
  // The body is one that was just accepted for a real draft, so the 404 can come from the id
  // alone.
  EXPECT_EQ(admin->put("/api/tariff/drafts/no-such", changed).status, 404);
  const HttpResult blank = admin->post("/api/tariff/drafts", {{"name", "  "}, {"currency", "EUR"}, {"structure", standard()}});
  EXPECT_EQ(blank.status, 400);
  EXPECT_TRUE(hasProblem(blank, "name is required"));

  // Publishing a lab tariff sends its stored content; it becomes the active version.
  const json stored = drafts()[2];
  const HttpResult published = admin->post(
      "/api/tariff/versions", {{"currency", stored["currency"]}, {"structure", stored["structure"]}, {"name", stored["name"]}});
  ASSERT_EQ(published.status, 200) << published.raw;
  const json t = tariff();
  EXPECT_EQ(t["versions"].size(), 4u);
  EXPECT_EQ(t["active"]["id"], published.body["id"]);
  EXPECT_EQ(t["active"]["name"], "Winter proposal");
  EXPECT_EQ(t["active"]["structure"], stored["structure"]);
  EXPECT_EQ(t["versions"][0]["id"], t["active"]["id"]);

  // Publishing copies the content and leaves the draft in place: it can still be deleted after its
  // version became active, taking the list from three back to two. A second delete finds nothing
  // and answers 404.
  EXPECT_EQ(admin->request("DELETE", "/api/tariff/drafts/" + id).status, 200);
  EXPECT_EQ(drafts().size(), 2u);
  EXPECT_EQ(admin->request("DELETE", "/api/tariff/drafts/" + id).status, 404);
}

// Every figure of the Lab's answer for one stay: the amount, the breakdown adding up to it, and
// the curve, each of whose points the Lab prices the same when asked for that stay alone.
void expectConsistent(TariffTest& t, const std::function<HttpResult(json)>& simulate, json body,
                      const HttpResult& r) {
  // An ASSERT failing in this helper returns from the helper only; the calling test goes on to its
  // next case. The pricing call is passed in as a function because `simulate` is a protected
  // member of the fixture.
  const json& p = r.body["pricing"];
  const json& b = r.body["breakdown"];
  EXPECT_EQ(b["totalMinor"], p["amountMinor"]);
  // A cap appears as an item with a negative amount, so a plain sum works. For 26 hours on the
  // active version: 24 × 200 = 4800, the cap item 1500 − 4800 = −3300, then 2 × 200 = 400,
  // together 1900.
  std::int64_t sum = 0;
  for (const auto& item : b["items"]) sum += item["amountMinor"].get<std::int64_t>();
  EXPECT_EQ(sum, p["amountMinor"].get<std::int64_t>()) << b.dump();
  // The entry is parsed and formatted again before comparing, so that a time given with an offset
  // matches the answer's own notation.
  EXPECT_EQ(p["periodStart"], isoTime(*parseIsoTime(body["enteredAt"].get<std::string>())));
  EXPECT_EQ(p["overstay"], false);
  EXPECT_TRUE(p["withinGrace"].is_boolean());
  EXPECT_TRUE(parseIsoTime(p["graceExpiresAt"].get<std::string>()).has_value());
  EXPECT_TRUE(r.body["currency"].is_string());
  for (const char* f : {"rawMinutes", "billedMinutes", "incrementMin"}) EXPECT_TRUE(b[f].is_number_integer()) << f;
  // Billing goes by whole increments. A stay within the grace bills 0 minutes, which passes this
  // check too.
  EXPECT_EQ(b["billedMinutes"].get<std::int64_t>() % b["incrementMin"].get<std::int64_t>(), 0);

  const std::int64_t stay = b["rawMinutes"];
  const json& curve = r.body["curve"];
  ASSERT_GE(curve.size(), 2u);
  bool holdsStay = false;
  std::int64_t previous = 0;
  const Millis entered = *parseIsoTime(body["enteredAt"].get<std::string>());
  for (const auto& point : curve) {
    const std::int64_t m = point["minutes"];
    // Points must rise strictly, starting above zero: a duration listed twice fails, and so does a
    // point at 0 minutes.
    EXPECT_GT(m, previous);
    previous = m;
    if (m == stay) {
      holdsStay = true;
      EXPECT_EQ(point["amountMinor"], p["amountMinor"]);
    }
    // Each point is priced again as a stay of its own, ending `m` minutes after the entry. This
    // ties the curve to the single-stay answer, including where a grace, cap or window edge falls
    // between two points.
    json alone = body;
    alone["asOf"] = isoTime(entered + m * kMinute);
    const HttpResult one = simulate(alone);
    ASSERT_EQ(one.status, 200) << one.raw;
    EXPECT_EQ(one.body["pricing"]["amountMinor"], point["amountMinor"]) << m << " minutes";
  }
  // A stay of 0 minutes cannot be among the points, as they start above zero, so it is excused
  // here.
  EXPECT_TRUE(holdsStay || stay == 0) << curve.dump();
  EXPECT_GT(curve.back()["minutes"].get<std::int64_t>(), stay);
}

TEST_F(TariffTest, TheLabPricesAStayWithItsBreakdownAndCurve) {
  // Local times are the site's (Europe/Tirane, UTC+1 in January); 2026-01-14 is a Wednesday.
  auto at = [](const char* local) {
    // A local time such as "2026-01-14T10:00" has 16 characters and gets the winter offset
    // appended. A longer text brings its own offset, which the spring-change case needs because
    // its exit is already in summer time.
    const std::string text(local);
    return isoTime(*parseIsoTime(text.size() > 16 ? text : text + "+01:00"));
  };
  const json nightDraft = drafts()[0];
  const json night = {{"fromHour", "22:00"}, {"toHour", "06:00"}};
  json ladder = standard();
  ladder["incrementMin"] = 30;
  ladder["dailyCapMinor"] = nullptr;
  // Four hours make eight half-hour increments: two at 300 up to minute 60, four at 200 up to
  // minute 180 and two at 100 after that, 1600 in total with one breakdown item per band.
  ladder["blocks"] = {{{"uptoMin", 60}, {"priceMinorPerIncrement", 300}},
                      {{"uptoMin", 180}, {"priceMinorPerIncrement", 200}},
                      {{"uptoMin", nullptr}, {"priceMinorPerIncrement", 100}}};
  json flat = standard();
  flat["incrementMin"] = 15;
  flat["blocks"] = {{{"uptoMin", nullptr}, {"priceMinorPerIncrement", 150}}};
  flat["dailyCapMinor"] = nullptr;
  json stepped = standard();
  stepped["blocks"] = json::array();
  stepped["dailyCapMinor"] = nullptr;
  // A stay of 2 hours falls in the row up to 180 minutes and costs 500. At 25 hours the first 24
  // exceed the last row and cost that row's 500; the table then starts again and the remaining
  // hour costs 200.
  stepped["steps"] = {{{"uptoMin", 60}, {"totalMinor", 200}}, {{"uptoMin", 180}, {"totalMinor", 500}}};
  json flatHour = standard();
  flatHour["dailyCapMinor"] = nullptr;
  // From 17:00 to 23:00 the base takes one hour at 200, Evening three at 100, and Late, with its
  // higher priority, the last two at 50. A tier's `flatMinor` is thus charged per increment.
  // Sundays has no hours in its window and so covers the whole day.
  const json evenings = withTiers(
      flatHour, {tier("Evening", 10, {{"fromHour", "18:00"}, {"toHour", "23:00"}}, {{"flatMinor", 100}}),
                 tier("Late", 20, {{"fromHour", "21:00"}, {"toHour", "23:00"}}, {{"flatMinor", 50}}),
                 tier("Sundays", 30, {{"dow", {0}}}, {{"flatMinor", 0}})});

  struct Case {
    const char* what;
    json scenario;  // added to the body: nothing (the active version), a version or a document
    const char* from;
    const char* to;
    std::int64_t amount;
    std::int64_t billed;
    std::vector<std::string> kinds;  // the breakdown's kinds in order
  };
  const json eur = {{"currency", "EUR"}};
  // A document sent for pricing needs its currency next to it, so the currency object is the
  // starting point for each one.
  auto doc = [&](json s) { json o = eur; o["structure"] = s; return o; };
  // A package is charged once, however much of its window is used: in "two nights" the second one
  // costs 500 for the hour from 22:00 to 23:00. Packages also stay outside the daily cap, which
  // cuts day one's base hours from 3200 to 1500 and leaves that night's 500 on top. Days for the
  // cap run 24 hours from the entry, not from midnight.
  const Case cases[] = {
      {"3 h on the active version", json::object(), "2026-01-14T10:00", "2026-01-14T13:00", 600, 180, {"band"}},
      {"within the entry grace", json::object(), "2026-01-14T10:00", "2026-01-14T10:05", 0, 0, {"grace"}},
      {"26 h: the daily cap", {{"tariffVersionId", "tariff-v3"}}, "2026-01-14T10:00", "2026-01-15T12:00", 1900, 1560,
       {"band", "cap", "band"}},
      {"bands per 30 min", doc(ladder), "2026-01-14T10:00", "2026-01-14T14:00", 600 + 800 + 200, 240,
       {"band", "band", "band"}},
      {"50 min by 15-min increments", doc(flat), "2026-01-14T10:00", "2026-01-14T10:50", 4 * 150, 60, {"band"}},
      {"stepped, 2 h", doc(stepped), "2026-01-14T10:00", "2026-01-14T12:00", 500, 120, {"step"}},
      {"stepped, 25 h", doc(stepped), "2026-01-14T10:00", "2026-01-15T11:00", 500 + 200, 1500, {"step", "step"}},
      {"night package", {{"currency", "EUR"}, {"structure", nightDraft["structure"]}}, "2026-01-14T20:00",
       "2026-01-15T08:00", 400 + 500 + 400, 720, {"band", "package", "band"}},
      // Day one (20:00 to 20:00) charges 16 base hours, capped at 15.00; then two more evenings.
      {"two nights", {{"currency", "EUR"}, {"structure", nightDraft["structure"]}}, "2026-01-14T20:00",
       "2026-01-15T23:00", 1500 + 500 + 500 + 400, 1620,
       {"band", "package", "band", "cap", "band", "package"}},
      // Clocks go forward at 02:00 that night: the stay lasts 11 hours.
      {"night package over the spring change", {{"currency", "EUR"}, {"structure", nightDraft["structure"]}},
       "2026-03-28T20:00+01:00", "2026-03-29T08:00+02:00", 400 + 500 + 400, 660, {"band", "package", "band"}},
      {"the higher priority wins", doc(evenings), "2026-01-14T17:00", "2026-01-14T23:00", 200 + 300 + 100, 360,
       {"band", "band", "band"}},
      {"a Sunday tier", doc(evenings), "2026-01-18T10:00", "2026-01-18T12:00", 0, 120, {"band"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    json body = c.scenario;
    body["enteredAt"] = at(c.from);
    body["asOf"] = at(c.to);
    const HttpResult r = simulate(body);
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(r.body["pricing"]["amountMinor"], c.amount) << r.body["breakdown"].dump();
    EXPECT_EQ(r.body["breakdown"]["billedMinutes"], c.billed);
    std::vector<std::string> kinds;
    for (const auto& item : r.body["breakdown"]["items"]) kinds.push_back(item["kind"]);
    EXPECT_EQ(kinds, c.kinds) << r.body["breakdown"].dump();
    // Free is not the same as within the grace: the Sunday stay costs 0 but bills 120 minutes as a
    // band, so its flag must be false.
    EXPECT_EQ(r.body["pricing"]["withinGrace"], c.kinds == std::vector<std::string>{"grace"});
    expectConsistent(*this, [&](json b) { return simulate(b); }, body, r);
  }

  // The shape of one answer, field by field.
  const HttpResult r = simulate({{"enteredAt", at("2026-01-14T20:00")}, {"asOf", at("2026-01-15T08:00")},
                                 {"currency", "EUR"}, {"structure", nightDraft["structure"]}});
  const json items = r.body["breakdown"]["items"];
  // Positions are minutes since the entry, not times of day. Entry is at 20:00, so the base runs
  // to minute 120 (22:00), the package takes the 480 minutes until 06:00, and the next band starts
  // at minute 600.
  EXPECT_EQ(items[0], json({{"kind", "band"}, {"fromMin", 0}, {"toMin", 120}, {"increments", 2},
                            {"unitMinor", 200}, {"amountMinor", 400}, {"card", "default"}}));
  EXPECT_EQ(items[1], json({{"kind", "package"}, {"fromMin", 120}, {"card", "Night"}, {"amountMinor", 500}}));
  EXPECT_EQ(items[2]["fromMin"], 600);
  // The time to leave is counted from `asOf`: 08:00 plus 15 minutes of exit grace.
  EXPECT_EQ(r.body["pricing"]["graceExpiresAt"], at("2026-01-15T08:15"));
  EXPECT_EQ(r.body["currency"], "EUR");
  // A price worked out from a document sent along belongs to no published version, so the id is
  // null; with neither a document nor a version given, the active version's id is returned.
  EXPECT_TRUE(r.body["tariffVersionId"].is_null());
  const json capped = simulate({{"enteredAt", at("2026-01-14T10:00")}, {"asOf", at("2026-01-15T12:00")}}).body;
  EXPECT_EQ(capped["breakdown"]["items"][1],
            json({{"kind", "cap"}, {"day", 1}, {"capMinor", 1500}, {"amountMinor", 1500 - 24 * 200}}));
  EXPECT_EQ(capped["tariffVersionId"], "tariff-v3");
  const json lek = simulate({{"enteredAt", at("2026-01-14T10:00")}, {"asOf", at("2026-01-14T13:00")},
                             {"currency", "ALL"}, {"structure", drafts()[1]["structure"]}}).body;
  EXPECT_EQ(lek["currency"], "ALL");
  EXPECT_EQ(lek["pricing"]["amountMinor"], 20000 + 2 * 10000);
}

TEST_F(TariffTest, TheLabRefusesTimesItCannotPrice) {
  const std::string from = "2026-01-14T09:00:00.000Z";
  const Millis t0 = *parseIsoTime(from);
  struct Case {
    const char* what;
    json body;
    int status;
    const char* problem;
  };
  // The limit of 400 days is inclusive: exactly 400 are priced and one more minute is refused. An
  // exit equal to the entry is also valid, while one minute earlier is not. Rows without a problem
  // text are checked by status alone.
  const Case cases[] = {
      {"empty entry", {{"enteredAt", ""}, {"asOf", from}}, 400, "enteredAt must be a time"},
      {"unreadable exit", {{"enteredAt", from}, {"asOf", "14.01.2026 10:00"}}, 400, "asOf must be a time"},
      {"no times", json::object(), 400, "enteredAt must be a time"},
      {"reversed", {{"enteredAt", from}, {"asOf", isoTime(t0 - kMinute)}}, 400, "the exit is before the entry"},
      {"over 400 days", {{"enteredAt", from}, {"asOf", isoTime(t0 + 400 * kDay + kMinute)}}, 400,
       "longer than 400 days"},
      {"a document without its currency", {{"enteredAt", from}, {"asOf", from}, {"structure", standard()}}, 400,
       "currency must be a three-letter code"},
      {"a bad document",
       {{"enteredAt", from}, {"asOf", from}, {"currency", "EUR"}, {"structure", {{"incrementMin", 0}}}}, 400,
       "incrementMin must be at least 1"},
      {"an unknown version", {{"enteredAt", from}, {"asOf", from}, {"tariffVersionId", "tariff-v9"}}, 404, nullptr},
      {"exactly 400 days", {{"enteredAt", from}, {"asOf", isoTime(t0 + 400 * kDay)}}, 200, nullptr},
      {"no time at all", {{"enteredAt", from}, {"asOf", from}}, 200, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const HttpResult r = simulate(c.body);
    EXPECT_EQ(r.status, c.status) << r.raw;
    if (c.problem) {
      EXPECT_TRUE(hasProblem(r, c.problem)) << r.raw;
    }
  }
  const json year = simulate({{"enteredAt", from}, {"asOf", isoTime(t0 + 400 * kDay)}}).body;
  // Each 24 hours would cost 4800 and is capped at 1500, which gives 600000. The stay runs through
  // both clock changes of 2026, so the result also shows that they neither add nor remove a capped
  // day.
  EXPECT_EQ(year["pricing"]["amountMinor"], 400 * 1500);
}

// The booth and the Lab price by the same rules.
class TariffBoothTest : public TariffTest {
 protected:
  json quote(const std::string& identity) { return op->get("/api/session/" + identity).body; }
  // Open, unpaid transient tickets whose quote is the parking fee alone.
  std::vector<json> plainTickets() {
    std::vector<json> out;
    for (const auto& s : op->getField("/api/sessions/active", "sessions")) {
      const json q = quote(s["identity"]);
      // Subscriptions, payments, validations and extra charges can make a quote differ from the
      // bare parking fee. The Lab knows nothing of them, so such tickets are left out of the
      // comparison.
      if (q["open"] == true && q["subscription"] == false && q["paidAt"].is_null() &&
          q["validationLines"].empty() && q["chargeLines"].empty())
        out.push_back(q);
    }
    return out;
  }
  // The base fixture is constructed first, so the host is already there to sign in to, and this
  // client is destroyed before it.
  std::unique_ptr<SimClient> op = signedIn(host.port(), "operator1");
};

TEST_F(TariffBoothTest, TheLabsAmountOnTheActiveVersionIsTheBoothsQuote) {
  const auto tickets = plainTickets();
  ASSERT_GE(tickets.size(), 5u);
  // Without this flag the test could pass on tickets still within the grace, where 0 equals 0 on
  // both sides.
  bool charged = false;
  for (const auto& q : tickets) {
    SCOPED_TRACE(q["identity"].get<std::string>());
    const HttpResult r = simulate({{"enteredAt", q["enteredAt"]}, {"asOf", now()}});
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(r.body["pricing"]["amountMinor"], q["amountMinor"]);
    EXPECT_EQ(r.body["currency"], q["currency"]);
    charged = charged || q["amountMinor"] > 0;
  }
  EXPECT_TRUE(charged);
}

// The quotes in `before` are taken ahead of publishing and serve as the reference, so this step
// must stay first.
TEST_F(TariffBoothTest, ANewVersionPricesNewTicketsOnly) {
  const auto before = plainTickets();
  ASSERT_FALSE(before.empty());
  // 5.00 per started half hour, no grace, no cap.
  json dear = standard();
  dear["gracePeriodEntryMin"] = 0;
  dear["incrementMin"] = 30;
  dear["dailyCapMinor"] = nullptr;
  dear["blocks"] = {{{"uptoMin", nullptr}, {"priceMinorPerIncrement", 500}}};
  // No name is sent, which publishing accepts; the version then reads back with a null name.
  // Saving a draft is stricter and requires one.
  const HttpResult published = admin->post("/api/tariff/versions", {{"currency", "EUR"}, {"structure", dear}});
  ASSERT_EQ(published.status, 200) << published.raw;
  const std::string version = published.body["id"];
  EXPECT_EQ(tariff()["active"]["id"], version);
  EXPECT_TRUE(tariff()["active"]["name"].is_null());
  for (const auto& q : before) EXPECT_EQ(quote(q["identity"])["amountMinor"], q["amountMinor"]);

  // A ticket issued now is priced by the new version.
  ASSERT_EQ(op->post("/api/shift/open", {{"till", "booth"}}).status, 200);
  ASSERT_EQ(admin->post("/api/sim/lanes", {{"lanes", {{"entry", true}}}, {"radar", {{"entry", true}}}}).status, 200);
  const HttpResult issued = op->post("/api/entry/issue", json::object());
  ASSERT_EQ(issued.status, 200) << issued.raw;
  const std::string fresh = issued.body["ticketId"];
  // 61 minutes are chosen to tell the versions apart: the new one charges three started half
  // hours, 1500, whereas the seeded one would charge two started hours, 400.
  ASSERT_EQ(admin->post("/api/sim/clock", {{"advanceSeconds", 61 * 60}}).status, 200);
  EXPECT_EQ(quote(fresh)["amountMinor"], 3 * 500);

  // The older tickets go on by the version of their entry, as the Lab prices them on it.
  const std::string asOf = now();
  for (const auto& q : before) {
    SCOPED_TRACE(q["identity"].get<std::string>());
    // The older version has to be named explicitly, because after publishing a request without an
    // id is priced on the new one, as the check after this loop does.
    const json sim = simulate({{"enteredAt", q["enteredAt"]}, {"asOf", asOf}, {"tariffVersionId", "tariff-v3"}}).body;
    EXPECT_EQ(quote(q["identity"])["amountMinor"], sim["pricing"]["amountMinor"]);
  }
  const json onActive = simulate({{"enteredAt", quote(fresh)["enteredAt"]}, {"asOf", asOf}}).body;
  EXPECT_EQ(onActive["pricing"]["amountMinor"], 3 * 500);

  const HttpResult paid = op->post("/api/pay", {{"identity", fresh}, {"tender", "cash"}});
  ASSERT_EQ(paid.status, 200) << paid.raw;
  EXPECT_EQ(paid.body["amountMinor"], 1500);
  const json events = op->getField("/api/events?limit=5", "events");
  // The loop below checks nothing if no matching payment turns up, so finding one is asserted
  // separately.
  bool recorded = false;
  for (const auto& e : events)
    if (e["type"] == "payment" && e["identity"] == fresh) {
      recorded = true;
      // The payment event carries the version that priced the ticket, so the amount can still be
      // explained after a later version becomes active.
      EXPECT_EQ(e["payload"]["tariffVersionId"], version);
    }
  EXPECT_TRUE(recorded);
}

}  // namespace
}  // namespace sim::testing
