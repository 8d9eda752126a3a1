/*
 * Drives the wash view through the whole app on a scripted server and checks what the operator
 * would see and which requests leave. WashScreen scripts the default answers, signs an operator in
 * and opens the view; the tests then type, click and let time pass with h.advance(). Answers the
 * view reads on opening must be scripted before open(), while later ones can be replaced at any
 * point. Tests that need several starting states build a fresh WashScreen for each case. Clicks
 * from an outdated page are imitated with sendEvent(), which names the action directly and so gets
 * past a button that is off.
 */
#include "wash/wash_view.hpp"

#include <gtest/gtest.h>

#include "core/text.hpp"
#include "frame/testing/app_harness.hpp"
#include "frame/testing/zone_scope.hpp"
#include "ui/testing/element_query.hpp"
#include "wash/testing/wash_answers.hpp"

namespace wash {
namespace {

using core::testing::ScriptedAnswer;
using frame::testing::AppHarness;
using nlohmann::json;
using namespace ui::testing;
using namespace wash::testing;

// The permissions of the signed-in operator in all these tests.
const std::vector<std::string> kOperator = {"carwash:read", "carwash:create", "carwash:update", "carwash:cash"};

// Every element at or below `root` whose test id is `id`, in document order.
std::vector<const ui::Element*> withTestId(const ui::Element& root, const std::string& id) {
  // The pointers lead into `root`, so they must not be used after that tree is gone.
  std::vector<const ui::Element*> out;
  // A lambda cannot name itself, so it is passed to itself as the first argument. An element is
  // added before its children are visited, which gives document order.
  auto walk = [&](auto& self, const ui::Element& e) -> void {
    if (const std::string* v = e.attr("data-testid"); v && *v == id) out.push_back(&e);
    for (const auto& child : e.children()) self(self, child);
  };
  walk(walk, root);
  return out;
}

// Expected in two places: the hint line under the till and the title of a pay button that is off
// for want of a shift.
const std::string kTillHint =
    "Money taken at the bay is recorded on the wash till — open your wash shift first. The booth's shift does not cover it.";

// The wash view of a signed-in wash operator on a scripted server.
struct WashScreen {
  // Declared before the harness, so the zone is set before the app is built and outlives it. With
  // UTC the expected times read like those in the timestamps.
  frame::testing::ZoneScope zone{"UTC"};
  AppHarness h;

  // The starting state for every test: an offer that loads, the operator "ana" holding her own
  // wash shift, and both lists empty.
  WashScreen() {
    h.server.on("POST", "/api/logs", ScriptedAnswer{204, "", {}, 0, false, {}});
    h.server.on("GET", "/api/carwash/settings", ScriptedAnswer::json(200, offer()));
    h.server.on("GET", kWashShiftUrl, ScriptedAnswer::json(200, washShift("ana", true)));
    h.server.on("GET", kOpenOrdersUrl, ScriptedAnswer::json(200, orders(json::array())));
    h.server.on("GET", kRecentOrdersUrl, ScriptedAnswer::json(200, orders(json::array())));
  }
  // Runs before the members are destroyed, so the page and then the app go while the harness's
  // other parts and the time zone still exist.
  ~WashScreen() {
    h.ui.reset();
    h.app.reset();
  }
  void open(const std::string& language = "en") {
    h.startSignedIn(AppHarness::user(kOperator, {"parking", "carwash"}, {{"language", language}}));
    h.navigate("/wash");
    h.advance(50);
    // A failed ASSERT leaves only this helper and not the calling test, so the screen's text is
    // added to the message to show what was there instead.
    ASSERT_TRUE(h.ui->exists(byTestId("wash-view"))) << h.ui->screenText();
  }
  // Types a ticket and looks it up; the server answers `answer` for any ticket.
  void lookUp(const std::string& ticket, const json& answer) {
    // The path is built from the trimmed and encoded ticket, as the view must do it; a view that
    // sent the raw text would ask for another address and miss this answer.
    h.server.on("GET", "/api/carwash/session/" + core::urlEncode(core::trimSpace(ticket)), ScriptedAnswer::json(200, answer));
    h.ui->type(byTestId("wash-ticket"), ticket);
    h.ui->submit(byTestId("wash-ticket"));
    h.advance(20);
  }
  std::string text(const std::string& id) const {
    return h.ui->exists(byTestId(id)) ? h.ui->textOf(byTestId(id)) : std::string("<none>");
  }
  std::size_t count(const std::string& method, const std::string& urlOrPath) const {
    // A full address is compared as a whole, query included; anything else is counted by path.
    // Asking for rfind at position 0 makes it a "starts with" test.
    if (urlOrPath.rfind("http", 0) != 0) return h.server.requestsTo(method, urlOrPath).size();
    std::size_t n = 0;
    for (const auto& r : h.server.requests())
      if (r.method == method && r.url == urlOrPath) ++n;
    return n;
  }
  // Leaves out the POSTs to the log address, which are scripted as well and would spoil the counts
  // of order actions.
  std::vector<const core::HttpRequest*> posts() const {
    std::vector<const core::HttpRequest*> out;
    for (const auto& r : h.server.requests())
      if (r.method == "POST" && r.url.find("/api/carwash/") != std::string::npos) out.push_back(&r);
    return out;
  }
  std::vector<const ui::Element*> rows(const char* id = "wash-row") const { return withTestId(h.ui->tree(), id); }
  // The buttons of a queue row as the operator sees them: label, then "(off)" when disabled.
  static std::vector<std::string> buttons(const ui::Element& row) {
    std::vector<std::string> out;
    for (const ui::Element* b : withClass(row, "btn")) out.push_back(b->textContent() + (b->disabled() ? " (off)" : ""));
    return out;
  }
};

// Each test gets a screen of its own and reaches its members directly, but has to call open()
// itself after changing any scripted answers.
struct Wash : ::testing::Test, WashScreen {};

// ---- intake ------------------------------------------------------------------------------------

TEST_F(Wash, TheLookupShowsWhatTheCameraSawAndChoosesTheSuggestedCategory) {
  open();
  // One lookup answer and what must be seen after it.
  struct Case {
    const char* name;
    json answer;
    std::string vision;    // the camera line; "<none>" when not shown
    std::string category;  // chosen afterwards
    bool alreadyOpen;
  };
  // 0.874 is expected as 87%, which also pins the rounding down.
  const json suv = {{"snapshotId", "snap/1 a"}, {"bodyType", "suv"}, {"confidence", 0.874}};
  // A confidence of 7 or one sent as text gives no percentage at all. An unknown suggestion is
  // shown by its id but not chosen. One order that is not closed is enough for the warning; closed
  // ones do not count.
  const Case cases[] = {
      {"suv maps to SUV/Van", lookup({{"vision", suv}, {"suggestedCategoryId", "c-suv"}}), "Camera saw SUV 87% → SUV/Van",
       "c-suv", false},
      {"a class in no category", lookup({{"vision", {{"bodyType", "bus"}, {"confidence", 0.6}}}}),
       "Camera saw bus 60% not mapped to a category", "", false},
      {"an open order already", lookup({{"orders", {{{"closed", true}}, {{"closed", false}}}}}), "<none>", "", true},
      {"only closed orders", lookup({{"orders", {{{"closed", true}}}}}), "<none>", "", false},
      {"confidence out of range", lookup({{"vision", {{"bodyType", "van"}, {"confidence", 7}}}, {"suggestedCategoryId", "c-suv"}}),
       "Camera saw van → SUV/Van", "c-suv", false},
      {"confidence as text", lookup({{"vision", {{"bodyType", "car"}, {"confidence", "x"}}}}),
       "Camera saw car not mapped to a category", "", false},
      {"an unknown suggestion", lookup({{"vision", {{"bodyType", "truck"}, {"confidence", 0.9}}}, {"suggestedCategoryId", "c-gone"}}),
       "Camera saw truck 90% → c-gone", "", false},
      {"an unknown class", lookup({{"vision", {{"bodyType", "tank"}}}}), "Camera saw tank not mapped to a category", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A lookup without a suggestion leaves the earlier choice in place, so without this reset the
    // first case's "c-suv" would still be chosen in the second.
    h.ui->change(byTestId("wash-category"), "");
    lookUp("T-0001", c.answer);
    ASSERT_TRUE(h.ui->exists(byTestId("wash-found"))) << h.ui->screenText();
    EXPECT_EQ(text("wash-found-ticket"), "T-0001");
    EXPECT_EQ(text("wash-found-plate"), "AA 123 BB");
    EXPECT_EQ(text("wash-vision"), c.vision);
    EXPECT_EQ(h.ui->valueOf(byTestId("wash-category")), c.category);
    EXPECT_EQ(h.ui->exists(byTestId("wash-already-open")), c.alreadyOpen);
    if (c.alreadyOpen) EXPECT_EQ(text("wash-already-open"), "This ticket already has an open wash order.");
  }
  // The thumbnail of the first case, its id one encoded path segment.
  lookUp("T-0001", cases[0].answer);
  // The slash and the space in "snap/1 a" are encoded; a bare slash would split the id into two
  // path segments.
  EXPECT_EQ(*h.ui->get(byTestId("wash-thumb")).attr("src"), "/snapshot-image/snap%2F1%20a");
  EXPECT_TRUE(hasClass(h.ui->get(byTestId("wash-vision-category")), "tone-amber"));
}

TEST_F(Wash, NotFoundAndClosedSessionsShowInRedAndCannotBeOrdered) {
  open();
  // Both flags are false here, and "not found" has to win over "closed".
  lookUp("T-9", lookup({{"found", false}, {"open", false}}));
  EXPECT_EQ(text("wash-lookup-result"), "No session for this ticket.");
  EXPECT_TRUE(hasClass(h.ui->get(byTestId("wash-lookup-result")), "tone-red"));
  // This pair has a price, so the session is the only thing left that can keep the create button
  // off.
  h.ui->change(byTestId("wash-category"), "c-car");
  h.ui->change(byTestId("wash-service"), "s-ext");
  EXPECT_TRUE(h.ui->isDisabled(byTestId("wash-create")));
  lookUp("T-8", lookup({{"open", false}}));
  EXPECT_EQ(text("wash-lookup-result"), "This session is already closed.");
  EXPECT_TRUE(h.ui->isDisabled(byTestId("wash-create")));
  // The box with ticket and plate belongs to open sessions only.
  EXPECT_FALSE(h.ui->exists(byTestId("wash-found")));
}

TEST_F(Wash, PriceAndCreateFollowTheChosenPair) {
  json settings = offer();
  // Mistyped price entries sell nothing.
  settings["prices"].push_back({{"categoryId", "c-suv"}, {"serviceId", "s-full"}, {"priceMinor", "900"}});
  settings["prices"].push_back({{"categoryId", "c-suv"}, {"serviceId", "s-full"}});
  settings["prices"].push_back("c-suv|s-full");
  // Scripted again before open(), because the view reads the offer once.
  h.server.on("GET", "/api/carwash/settings", ScriptedAnswer::json(200, settings));
  open();
  EXPECT_EQ(text("wash-pay-at"), "At the bay");
  EXPECT_TRUE(h.ui->isDisabled(byTestId("wash-lookup")));  // nothing typed
  h.ui->type(byTestId("wash-ticket"), "   ");
  EXPECT_TRUE(h.ui->isDisabled(byTestId("wash-lookup")));
  // The session already has an open order, so each "true" in the table also shows that this does
  // not block a new one.
  lookUp("T-0001", lookup({{"orders", {{{"closed", false}}}}}));
  struct Case {
    const char* category;
    const char* service;
    std::string price;
    bool create;
  };
  // An unfinished choice shows the dash, while a finished one without a price says so in words.
  // Create is on only where there is an amount.
  const Case cases[] = {
      {"", "", "—", false},          {"c-car", "", "—", false},     {"", "s-ext", "—", false},
      {"c-car", "s-ext", "€5.00", true}, {"c-suv", "s-ext", "€7.00", true}, {"c-car", "s-full", "€12.50", true},
      {"c-suv", "s-full", "no price set for this pair", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.category) + " × " + c.service);
    h.ui->change(byTestId("wash-category"), c.category);
    h.ui->change(byTestId("wash-service"), c.service);
    EXPECT_EQ(text("wash-price"), c.price);
    EXPECT_EQ(!h.ui->isDisabled(byTestId("wash-create")), c.create);  // an open order is only a warning
  }
  // Inactive categories and services are not offered.
  EXPECT_EQ(h.ui->textOf(byTestId("wash-category")), "—CarSUV/Van");
  EXPECT_EQ(h.ui->textOf(byTestId("wash-service")), "—ExteriorFull");
}

TEST_F(Wash, CreateSendsTheLookupsIdentityOnceAndClearsTheTicket) {
  // The answer takes 100 ms, which leaves time to look at the button and to click a second time
  // while the request runs.
  h.server.on("POST", "/api/carwash/orders", ScriptedAnswer::json(201, {{"id", "o-1"}}, 100));
  open();
  // The typed ticket and the identity in the answer differ on purpose, so the body shows which of
  // the two was sent.
  lookUp("  t 1/2?#%  ", lookup({{"identity", "T-0001/B"}, {"vision", {{"bodyType", "suv"}, {"confidence", 0.9}}},
                                  {"suggestedCategoryId", "c-suv"}}));
  // The outer spaces are gone, and the slash, question mark, hash and percent sign are encoded, so
  // the ticket stays one path segment.
  ASSERT_EQ(h.server.requests().back().url, std::string(kBase) + "/api/carwash/session/t%201%2F2%3F%23%25");
  // Only the service is chosen by hand; the category must have come from the suggestion.
  h.ui->change(byTestId("wash-service"), "s-ext");
  const std::size_t openReads = count("GET", kOpenOrdersUrl), recentReads = count("GET", kRecentOrdersUrl);
  h.ui->click(byTestId("wash-create"));
  EXPECT_TRUE(h.ui->isDisabled(byTestId("wash-create")));
  h.ui->sendEvent("click", "wash.create");  // a double click the page sent before it showed the button off
  h.advance(150);
  // One request in spite of two clicks: the second found creating_ set.
  ASSERT_EQ(posts().size(), 1u);
  EXPECT_EQ(json::parse(*posts()[0]->body), (json{{"identity", "T-0001/B"}, {"categoryId", "c-suv"}, {"serviceId", "s-ext"}}));
  EXPECT_EQ(text("wash-message"), "Order created.");
  EXPECT_EQ(h.ui->valueOf(byTestId("wash-ticket")), "");
  EXPECT_FALSE(h.ui->exists(byTestId("wash-found")));
  EXPECT_EQ(h.ui->valueOf(byTestId("wash-category")), "c-suv");  // the choices stay
  EXPECT_EQ(h.ui->valueOf(byTestId("wash-service")), "s-ext");
  EXPECT_TRUE(h.ui->isDisabled(byTestId("wash-create")));
  // Only 150 ms have passed and the shortest poll is 5 s, so the extra read of each list comes
  // from the invalidation after the order.
  EXPECT_EQ(count("GET", kOpenOrdersUrl), openReads + 1);
  EXPECT_EQ(count("GET", kRecentOrdersUrl), recentReads + 1);
}

TEST_F(Wash, FailuresShowTheServersWordsInTheMessageLine) {
  // Replaces the default offer before the view opens, so the one read of it fails.
  h.server.on("GET", "/api/carwash/settings", ScriptedAnswer::json(500, {{"error", "settings unreadable"}}));
  h.server.on("POST", "/api/carwash/orders", ScriptedAnswer::json(409, {{"error", "session <b>closed</b>"}}));
  open();
  h.advance(2000);  // past the single retry of a read
  EXPECT_EQ(text("wash-message"), "settings unreadable");
  EXPECT_EQ(h.ui->textOf(byTestId("wash-category")), "—");  // nothing offered
  EXPECT_EQ(text("wash-pay-at"), "—");

  // A good offer is available from here on, but the view does not ask for it again, as the count
  // at the end shows.
  h.server.on("GET", "/api/carwash/settings", ScriptedAnswer::json(200, offer()));
  // A failed request and not an answer with "found" false: its words go to the message line and
  // not into the lookup result.
  h.server.on("GET", "/api/carwash/session/T-1", ScriptedAnswer::json(404, {{"error", "no such ticket"}}));
  h.ui->type(byTestId("wash-ticket"), "T-1");
  h.ui->submit(byTestId("wash-ticket"));
  h.advance(20);
  EXPECT_EQ(text("wash-message"), "no such ticket");
  EXPECT_EQ(count("GET", "/api/carwash/settings"), 1u);  // read once, when the view opened
}

TEST_F(Wash, ALookupAnswerForAnEditedFieldOrAnEarlierLookupIsDropped) {
  // The first ticket is answered in 500 ms and the second in 100 ms, so the answers arrive in the
  // opposite order to the lookups.
  h.server.on("GET", "/api/carwash/session/T-1", ScriptedAnswer::json(200, lookup({{"identity", "T-1"}}), 500));
  h.server.on("GET", "/api/carwash/session/T-2", ScriptedAnswer::json(200, lookup({{"identity", "T-2"}}), 100));
  open();
  // Edited while the answer was on its way.
  h.ui->type(byTestId("wash-ticket"), "T-1");
  h.ui->submit(byTestId("wash-ticket"));
  h.advance(10);
  h.ui->type(byTestId("wash-ticket"), "T-10");
  // Long enough for the 500 ms answer to arrive, so the empty result below means it was dropped
  // and not that it was still on its way.
  h.advance(600);
  EXPECT_FALSE(h.ui->exists(byTestId("wash-found")));
  // The edit has to release the button itself, as the dropped answer no longer does.
  EXPECT_FALSE(h.ui->isDisabled(byTestId("wash-lookup")));
  // Another lookup sent: the slower first answer does not replace the second.
  h.ui->type(byTestId("wash-ticket"), "T-1");
  h.ui->submit(byTestId("wash-ticket"));
  h.advance(10);
  // Typing also ends the first lookup's hold on the button; otherwise the second submit would be
  // ignored.
  h.ui->type(byTestId("wash-ticket"), "T-2");
  h.ui->submit(byTestId("wash-ticket"));
  h.advance(600);
  // The answer for T-1 came last and must not have replaced this one.
  EXPECT_EQ(text("wash-found-ticket"), "T-2");
  // Editing drops the lookup shown.
  h.ui->type(byTestId("wash-ticket"), "T-");
  EXPECT_FALSE(h.ui->exists(byTestId("wash-found")));
}

// ---- the till ----------------------------------------------------------------------------------

TEST_F(Wash, TheTillBarShowsTheDrawerAndWhoMayTakeMoney) {
  struct Case {
    const char* name;
    json shift;
    std::string drawer;
    std::string hint;
  };
  // A drawer of 0 is shown as an amount, while one sent as text counts as unknown and gives the
  // dash. A shift held by someone without a name is worded with "?".
  const Case cases[] = {
      {"mine", washShift("ana", true), "Wash drawer now €42.00", kTillHint},
      {"another's", washShift("genti", false, 0), "Wash drawer now €0.00",
       "genti holds the wash shift; only they can take money at the bay."},
      {"another's, unnamed", json{{"open", json::object()}, {"isMine", false}, {"drawerMinor", "x"}}, "Wash drawer now —",
       "? holds the wash shift; only they can take money at the bay."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new screen for each case, because the shift has to be scripted before the view opens. The
    // fixture's own screen is not opened in this test.
    WashScreen t;
    t.h.server.on("GET", kWashShiftUrl, ScriptedAnswer::json(200, c.shift));
    t.open();
    EXPECT_EQ(t.text("wash-drawer"), c.drawer);
    EXPECT_EQ(t.text("wash-till-hint"), c.hint);
    // The toggle is there whoever holds the shift.
    EXPECT_TRUE(t.h.ui->exists(byTestId("shift-toggle-carwash")));
  }
}

// ---- the queue ---------------------------------------------------------------------------------

TEST_F(Wash, RowButtonsFollowStatusPayPlacePaymentAndTheShift) {
  // One order and the buttons its row must show; `holdsShift` says whether the operator has the
  // wash shift.
  struct Case {
    const char* status;
    const char* payAt;
    bool paid;
    bool holdsShift;
    std::vector<std::string> buttons;
    std::string statusText;
  };
  // The shift matters only to unpaid orders paid at the bay: it switches their pay buttons off but
  // does not hide them. Payment takes away Void and the pay buttons, and a done and paid order
  // offers nothing.
  const Case cases[] = {
      {"open", "bay", false, true, {"Done", "Paid cash", "Paid card", "Void"}, "in progress · unpaid"},
      {"open", "bay", false, false, {"Done", "Paid cash (off)", "Paid card (off)", "Void"}, "in progress · unpaid"},
      {"done", "bay", false, true, {"Paid cash", "Paid card", "Void"}, "done · unpaid"},
      {"done", "bay", false, false, {"Paid cash (off)", "Paid card (off)", "Void"}, "done · unpaid"},
      {"open", "bay", true, true, {"Done"}, "in progress · paid"},
      {"open", "booth", false, true, {"Done", "Void"}, "in progress · unpaid"},
      {"done", "booth", false, true, {"Void"}, "done · unpaid"},
      {"done", "booth", true, false, {}, "done · paid"},
      {"open", "booth", true, true, {"Done"}, "in progress · paid"},
  };
  json list = json::array();
  // Order i is built from case i, and the view keeps the server's order, so row i can be checked
  // against case i below.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    list.push_back(order("o" + std::to_string(i), {{"status", c.status}, {"payAt", c.payAt},
                                                    {"paidAt", c.paid ? json("2026-12-18T09:30:00Z") : json()}}));
  }
  // The list is shown once with the shift and once without. Rows that do not depend on the shift
  // are checked both times, the unpaid bay rows only in the round their case names.
  for (bool holds : {true, false}) {
    SCOPED_TRACE(holds ? "holds the wash shift" : "another holds it");
    WashScreen t;
    t.h.server.on("GET", kOpenOrdersUrl, ScriptedAnswer::json(200, orders(list)));
    t.h.server.on("GET", kWashShiftUrl, ScriptedAnswer::json(200, washShift(holds ? "ana" : "genti", holds)));
    t.open();
    const auto shown = t.rows();
    ASSERT_EQ(shown.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      const Case& c = cases[i];
      if (c.holdsShift != holds && c.payAt == std::string("bay") && !c.paid) continue;  // the other half of the table
      SCOPED_TRACE(std::string(c.status) + " " + c.payAt + (c.paid ? " paid" : " unpaid"));
      EXPECT_EQ(buttons(*shown[i]), c.buttons);
      EXPECT_EQ(withTestId(*shown[i], "wash-row-status")[0]->textContent(), c.statusText);
      // Rows without pay buttons give an empty list here, so nothing is checked for them.
      for (const char* id : {"wash-pay-cash", "wash-pay-card"}) {
        for (const ui::Element* pay : withTestId(*shown[i], id)) {
          if (holds) EXPECT_EQ(pay->attr("title"), nullptr);
          else EXPECT_EQ(pay->attr("title") ? *pay->attr("title") : "", kTillHint);
        }
      }
    }
  }
}

TEST_F(Wash, EachActionSendsOneRequestWithTheIdAsOnePathSegmentAndRefreshesTheLists) {
  // The id has a space, slash, question mark, hash and percent sign, any of which would break the
  // address if sent as it is.
  const std::string id = "o 1/2?x#y%z";
  // Written out by hand and not made with core::urlEncode, so the test does not depend on the
  // function it checks.
  const std::string path = "/api/carwash/orders/o%201%2F2%3Fx%23y%25z";
  // Two orders, so that the effect of one action on the other row can be seen. The scripted list
  // stays the same after each action, so the first row can serve every case.
  h.server.on("GET", kOpenOrdersUrl, ScriptedAnswer::json(200, orders({order(id), order("o2")})));
  for (const char* action : {"done", "pay", "void"})
    h.server.on("POST", path + "/" + action, ScriptedAnswer::json(200, json::object(), 100));
  open();
  struct Case {
    const char* button;   // test id of the first row's button
    const char* action;   // its action name (for the double click)
    std::string url;
    json body;  // null: no body
  };
  // Void is not in the table because it needs its reason form first; it has a test of its own
  // below.
  const Case cases[] = {
      {"wash-done", "wash.done", path + "/done", nullptr},
      {"wash-pay-cash", "wash.payCash", path + "/pay", {{"tender", "cash"}}},
      {"wash-pay-card", "wash.payCard", path + "/pay", {{"tender", "card"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    const std::size_t before = posts().size();
    const std::size_t openReads = count("GET", kOpenOrdersUrl), recentReads = count("GET", kRecentOrdersUrl);
    const auto first = withTestId(*rows()[0], c.button);
    ASSERT_EQ(first.size(), 1u);
    h.ui->click(byTestId(c.button));
    // Every row's button of that kind is off while the request runs; a second click sends nothing.
    for (const ui::Element* row : rows())
      for (const ui::Element* b : withTestId(*row, c.button)) EXPECT_TRUE(b->disabled());
    // Two late clicks, one on the same order and one on the other. Both are ignored, since a kind
    // of action runs one request at a time across all rows.
    h.ui->sendEvent("click", c.action, id);
    h.ui->sendEvent("click", c.action, "o2");
    h.advance(150);
    ASSERT_EQ(posts().size(), before + 1);
    EXPECT_EQ(posts().back()->url, std::string(kBase) + c.url);
    // Marking done sends no body at all, which is not the same as an empty object.
    if (c.body.is_null()) EXPECT_FALSE(posts().back()->body.has_value());
    else EXPECT_EQ(json::parse(*posts().back()->body), c.body);
    // One more read of each list, too early for a poll, so it was caused by the action.
    EXPECT_EQ(count("GET", kOpenOrdersUrl), openReads + 1);
    EXPECT_EQ(count("GET", kRecentOrdersUrl), recentReads + 1);
  }
}

TEST_F(Wash, AFailedActionShowsTheServersWordsAndTheListStays) {
  h.server.on("GET", kOpenOrdersUrl, ScriptedAnswer::json(200, orders({order("o1")})));
  h.server.on("POST", "/api/carwash/orders/o1/pay", ScriptedAnswer::json(409, {{"error", "no open wash shift"}}));
  open();
  // Counted after opening, so the comparison below sees only reads made because of the payment.
  const std::size_t reads = count("GET", kOpenOrdersUrl);
  h.ui->click(byTestId("wash-pay-cash"));
  h.advance(50);
  EXPECT_EQ(text("wash-message"), "no open wash shift");
  EXPECT_EQ(rows().size(), 1u);
  // A failure changes nothing on the server's side of the list, so the view does not read it
  // again.
  EXPECT_EQ(count("GET", kOpenOrdersUrl), reads);
  // The flag is cleared on failure too, which lets the operator try once more.
  EXPECT_FALSE(h.ui->isDisabled(byTestId("wash-pay-cash")));
}

TEST_F(Wash, PaymentWithoutOnesOwnWashShiftSendsNothing) {
  h.server.on("GET", kOpenOrdersUrl, ScriptedAnswer::json(200, orders({order("o1")})));
  // Another operator holds the shift, so the button is off from the start.
  h.server.on("GET", kWashShiftUrl, ScriptedAnswer::json(200, washShift("genti", false)));
  open();
  EXPECT_TRUE(h.ui->isDisabled(byTestId("wash-pay-cash")));
  h.ui->sendEvent("click", "wash.payCash", "o1");  // a page that still showed the button on
  h.advance(50);
  // pay() has to refuse this by itself, as the event did not pass through the button.
  EXPECT_TRUE(posts().empty());
}

TEST_F(Wash, VoidAsksForAReasonThatMovesWithTheRowAndSendsItTrimmed) {
  h.server.on("GET", kOpenOrdersUrl, ScriptedAnswer::json(200, orders({order("o1"), order("o2")})));
  // Only the void of o2 is scripted, with 100 ms in which to try a second confirm.
  h.server.on("POST", "/api/carwash/orders/o2/void", ScriptedAnswer::json(200, json::object(), 100));
  open();
  EXPECT_FALSE(h.ui->exists(byTestId("wash-void")));
  // Opened on the first row.
  h.ui->click(byRole("button", "Void"));
  ASSERT_EQ(withTestId(*rows()[0], "wash-void").size(), 1u);
  EXPECT_EQ(*h.ui->get(byTestId("wash-void-reason")).attr("placeholder"), "Reason");
  struct Typed {
    const char* text;
    bool allowed;
  };
  // Spaces and a tab alone count as blank, while " x" is a reason. Going back and forth between
  // blank and not blank also checks that the page is drawn at each change.
  for (const Typed& c : {Typed{"", false}, Typed{"   ", false}, Typed{" x", true}, Typed{"\t", false}}) {
    SCOPED_TRACE(std::string("typed '") + c.text + "'");
    h.ui->type(byTestId("wash-void-reason"), c.text);
    EXPECT_EQ(!h.ui->isDisabled(byTestId("wash-void-confirm")), c.allowed);
  }
  h.ui->sendEvent("click", "wash.voidConfirm");  // a blank reason is never sent
  h.advance(10);
  EXPECT_TRUE(posts().empty());
  // Leaves text in the form, so the empty field after the move shows that it was cleared and not
  // just never filled.
  h.ui->type(byTestId("wash-void-reason"), "typed on the first row");
  // Moved to the second row, with an empty reason.
  const auto voidButtons = withTestId(*rows()[1], "wash-void-open");
  ASSERT_EQ(voidButtons.size(), 1u);
  // Clicking by test id acts on the first row's button, so the second row is reached by the
  // action's name and the order's id.
  h.ui->sendEvent("click", "wash.voidOpen", "o2");
  h.advance(10);
  EXPECT_TRUE(withTestId(*rows()[0], "wash-void").empty());
  ASSERT_EQ(withTestId(*rows()[1], "wash-void").size(), 1u);
  EXPECT_EQ(h.ui->valueOf(byTestId("wash-void-reason")), "");
  EXPECT_TRUE(h.ui->isDisabled(byTestId("wash-void-confirm")));
  // Cancel closes it; opened again it is empty.
  h.ui->click(byTestId("wash-void-cancel"));
  EXPECT_FALSE(h.ui->exists(byTestId("wash-void")));
  h.ui->sendEvent("click", "wash.voidOpen", "o2");
  h.advance(10);
  // The spaces around the reason must be trimmed, while the markup inside it must reach the server
  // unchanged.
  h.ui->type(byTestId("wash-void-reason"), "  wrong <b>car</b>  ");
  h.ui->click(byTestId("wash-void-confirm"));
  EXPECT_TRUE(h.ui->isDisabled(byTestId("wash-void-confirm")));
  // A second confirm while the first is running; the single request counted below shows that it
  // was ignored.
  h.ui->sendEvent("click", "wash.voidConfirm");
  h.advance(150);
  ASSERT_EQ(posts().size(), 1u);
  EXPECT_EQ(posts()[0]->url, std::string(kBase) + "/api/carwash/orders/o2/void");
  EXPECT_EQ(json::parse(*posts()[0]->body), (json{{"reason", "wrong <b>car</b>"}}));
  EXPECT_FALSE(h.ui->exists(byTestId("wash-void")));  // closed on success
}

TEST_F(Wash, TheFinishedListShowsClosedOrdersOnlyAtMostFifty) {
  json recent = json::array();
  // A void with an empty reason must read just "voided", with no separator after it.
  recent.push_back(order("v1", {{"status", "void"}, {"closed", true}, {"voidReason", ""}, {"voidBy", "besa"},
                                {"createdAt", "2026-12-18T08:00:00Z"}}));
  recent.push_back(order("v2", {{"status", "void"}, {"closed", true}, {"voidReason", "<i>wrong</i> ticket"},
                                {"voidBy", "besa"}, {"doneBy", "ana"}}));
  // Done at 10:10 and paid at 10:20 by different people, so the row shows which time and which
  // name win.
  recent.push_back(order("p1", {{"status", "done"}, {"closed", true}, {"tender", "card"}, {"paidBy", "genti"}, {"doneBy", "ana"},
                                {"doneAt", "2026-12-18T10:10:00Z"}, {"paidAt", "2026-12-18T10:20:00Z"}}));
  // Has no time of completion, no tender and nobody recorded as taking the payment, so each of
  // these has to fall back.
  recent.push_back(order("p2", {{"status", "done"}, {"closed", true}, {"payAt", "booth"}, {"doneBy", "ana"},
                                {"paidAt", "2026-12-18T11:40:00Z"}}));
  recent.push_back(order("x1", {{"status", "done"}, {"closed", false}}));  // not closed: never listed
  // With the four closed orders above this makes 64, more than the 50 that may be shown.
  for (int i = 0; i < 60; ++i) recent.push_back(order("n" + std::to_string(i), {{"status", "done"}, {"closed", true}}));
  h.server.on("GET", kRecentOrdersUrl, ScriptedAnswer::json(200, orders(recent)));
  open();
  const auto shown = rows("wash-finished-row");
  ASSERT_EQ(shown.size(), 50u);
  // The texts of a row's cells in order: time, ticket, plate, wash, price, pay place, status and
  // person.
  auto cells = [](const ui::Element& row) {
    std::vector<std::string> out;
    for (const auto& c : row.children()) out.push_back(c.textContent());
    return out;
  };
  EXPECT_EQ(cells(*shown[0]), (std::vector<std::string>{"08:00", "T-v1", "AB 1v1", "Car · Exterior", "€5.00", "At the bay",
                                                         "voided", "besa"}));
  EXPECT_EQ(cells(*shown[1])[6], "voided · <i>wrong</i> ticket");
  // The time done is preferred to the time paid, and whoever took the payment to whoever did the
  // wash.
  EXPECT_EQ(cells(*shown[2]), (std::vector<std::string>{"10:10", "T-p1", "AB 1p1", "Car · Exterior", "€5.00", "At the bay",
                                                         "done · paid (card)", "genti"}));
  // Without a time done the row shows the time of payment.
  EXPECT_EQ(cells(*shown[3])[0], "11:40");
  EXPECT_EQ(cells(*shown[3])[5], "At the booth");
  EXPECT_EQ(cells(*shown[3])[6], "done · paid");
  // With no payer recorded the one who did the wash is named.
  EXPECT_EQ(cells(*shown[3])[7], "ana");
  // Rows 0 to 3 are the orders above and x1 is left out, so row 49 is number 49 - 4 = 45 of the
  // generated ones.
  EXPECT_EQ(cells(*shown[49])[1], "T-n45");
  for (const ui::Element* row : shown) EXPECT_EQ(cells(*row)[1] == "T-x1", false);
  // The reason's markup stays text on the page.
  EXPECT_NE(h.fakePage.pageHtml().find("&lt;i&gt;wrong&lt;/i&gt; ticket"), std::string::npos);
}

TEST_F(Wash, EmptyListsAndMistypedAnswers) {
  struct Case {
    const char* name;
    json open;
    json recent;
    std::string queue;     // the empty line, or "" when rows show
    std::string finished;
  };
  // Answers of the wrong shape read as empty lists and not as errors, and entries that are not
  // objects are skipped.
  const Case cases[] = {
      {"empty lists", orders(json::array()), orders(json::array()), "Nothing to wash.", "No finished washes yet."},
      {"orders not a list", json{{"orders", {{"id", "o1"}}}}, json{{"orders", "many"}}, "Nothing to wash.",
       "No finished washes yet."},
      {"not an object", json::array({1, 2}), json("x"), "Nothing to wash.", "No finished washes yet."},
      {"entries not objects", orders({1, "o", nullptr}), orders({json::array()}), "Nothing to wash.",
       "No finished washes yet."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The lists are read on opening, so each case starts a screen of its own.
    WashScreen t;
    t.h.server.on("GET", kOpenOrdersUrl, ScriptedAnswer::json(200, c.open));
    t.h.server.on("GET", kRecentOrdersUrl, ScriptedAnswer::json(200, c.recent));
    t.open();
    EXPECT_EQ(t.text("wash-queue-empty"), c.queue);
    EXPECT_EQ(t.text("wash-finished-empty"), c.finished);
  }
}

TEST_F(Wash, AnOrderWithMissingFieldsShowsDashesAndWithoutIdNoButtons) {
  // The first order has no id. The second has its price as text and its time as a number, which
  // must count as absent.
  h.server.on("GET", kOpenOrdersUrl,
              ScriptedAnswer::json(200, orders({json{{"identity", "T-7"}, {"status", "open"}, {"payAt", "bay"}},
                                                order("o2", {{"priceMinor", "5"}, {"plate", nullptr}, {"createdAt", 12},
                                                             {"currency", nullptr}})})));
  open();
  const auto shown = rows();
  ASSERT_EQ(shown.size(), 2u);
  // Open and payable at the bay, yet without buttons, because an action needs the id for its
  // address.
  EXPECT_TRUE(buttons(*shown[0]).empty());
  EXPECT_EQ(buttons(*shown[1]), (std::vector<std::string>{"Done", "Paid cash", "Paid card", "Void"}));
  std::vector<std::string> cells;
  for (const auto& c : shown[1]->children()) cells.push_back(c.textContent());
  // Cells 0, 2 and 4 are the time, the plate and the price.
  EXPECT_EQ(cells[0], "—");
  EXPECT_EQ(cells[2], "—");
  EXPECT_EQ(cells[4], "—");
}

TEST_F(Wash, NamesAndPlatesWithMarkupShowAsText) {
  // Markup in three fields of a queue row; the lookup below does the same for the intake box.
  h.server.on("GET", kOpenOrdersUrl,
              ScriptedAnswer::json(200, orders({order("o1", {{"categoryName", "<script>x()</script>"},
                                                             {"plate", "<img src=x onerror=alert(1)>"},
                                                             {"identity", "\"><b>T</b>"}})})));
  open();
  lookUp("T-1", lookup({{"plate", "<u>AA</u>"}, {"identity", "<i>T-1</i>"}}));
  EXPECT_EQ(text("wash-found-plate"), "<u>AA</u>");
  EXPECT_EQ(text("wash-found-ticket"), "<i>T-1</i>");
  // The checks above read the text of the elements; these look at the page as sent, where the same
  // characters must be escaped.
  const std::string html = h.fakePage.pageHtml();
  EXPECT_EQ(html.find("<script>"), std::string::npos);
  EXPECT_EQ(html.find("<img src=x"), std::string::npos);
  EXPECT_EQ(html.find("<u>"), std::string::npos);
  EXPECT_NE(html.find("&lt;script&gt;x()&lt;/script&gt; · Exterior"), std::string::npos);
  EXPECT_EQ(withTestId(*rows()[0], "wash-row-ticket")[0]->textContent(), "\"><b>T</b>");
}

// ---- polling -----------------------------------------------------------------------------------

TEST_F(Wash, OpenOrdersArePolledEveryFiveSecondsAndFinishedEveryFifteen) {
  open();
  EXPECT_EQ(count("GET", kOpenOrdersUrl), 1u);
  EXPECT_EQ(count("GET", kRecentOrdersUrl), 1u);
  h.server.on("GET", kOpenOrdersUrl, ScriptedAnswer::json(200, orders({order("o1")})));
  h.advance(5'000);
  EXPECT_EQ(rows().size(), 1u);  // each read replaces the list
  // Now 30 s after opening: the open orders were read at 0, 5, 10, 15, 20, 25 and 30 s, seven
  // times, and the finished ones at 0, 15 and 30 s, three times.
  h.advance(25'000);
  EXPECT_EQ(count("GET", kOpenOrdersUrl), 7u);
  EXPECT_EQ(count("GET", kRecentOrdersUrl), 3u);
  // The refresh button reads the open orders at once.
  h.ui->click(byTestId("wash-refresh"));
  h.advance(10);
  EXPECT_EQ(count("GET", kOpenOrdersUrl), 8u);
  EXPECT_EQ(count("GET", kRecentOrdersUrl), 3u);
  EXPECT_EQ(count("GET", "/api/carwash/settings"), 1u);
  // Leaving the view ends the polling.
  h.navigate("/profile");
  // A minute would have brought twelve more reads of the open orders if the watch had stayed.
  h.advance(60'000);
  EXPECT_EQ(count("GET", kOpenOrdersUrl), 8u);
}

TEST_F(Wash, APollThatChangesOneOrderSendsOnlyThatRow) {
  json list = json::array({order("o1"), order("o2"), order("o3")});
  h.server.on("GET", kOpenOrdersUrl, ScriptedAnswer::json(200, orders(list)));
  open();
  ASSERT_EQ(rows().size(), 3u);
  // The parts of the wash view the renders since `from` carried (the frame's header keeps its clock).
  auto washParts = [this](std::size_t from) {
    // Gathers the ids of the page parts that were sent again. The header is left out because its
    // clock changes by itself.
    std::vector<std::string> out;
    for (std::size_t i = from; i < h.fakePage.renders.size(); ++i)
      for (const auto& id : ui::testing::FakePage::partIds(h.fakePage.renders[i]))
        if (id != "app-header") out.push_back(id);
    return out;
  };
  // Marks where the next renders begin, so only those after this point are looked at.
  std::size_t from = h.fakePage.renders.size();
  h.advance(5'000);  // the same answer: nothing to send
  EXPECT_EQ(washParts(from), std::vector<std::string>{});
  list[1]["status"] = "done";
  h.server.on("GET", kOpenOrdersUrl, ScriptedAnswer::json(200, orders(list)));
  from = h.fakePage.renders.size();
  h.advance(5'000);
  // The id is the key queueCard() gives the row. That it stands alone shows that the rows of o1
  // and o3 were not sent again.
  EXPECT_EQ(washParts(from), std::vector<std::string>{"wash-open-o2"});
  EXPECT_EQ(withTestId(*rows()[1], "wash-row-status")[0]->textContent(), "done · unpaid");
}

TEST_F(Wash, AlbanianTexts) {
  h.server.on("GET", kOpenOrdersUrl, ScriptedAnswer::json(200, orders({order("o1")})));
  // The language is a setting of the signed-in user, so it has to be given before the view opens.
  open("sq");
  // Position 0 means the panel's text begins with its title.
  EXPECT_EQ(h.ui->textOf(byTestId("wash-intake")).find("Lavazh i ri"), 0u);
  EXPECT_NE(h.ui->textOf(byTestId("wash-queue-card")).find("Porositë e hapura"), std::string::npos);
  EXPECT_EQ(text("wash-till-hint"),
            "Paratë e marra te lavazhi regjistrohen në arkën e lavazhit — hap fillimisht turnin e lavazhit. Turni i kabinës nuk vlen.");
  EXPECT_EQ(text("wash-finished-empty"), "Ende asnjë lavazh i mbaruar.");
}

}  // namespace
}  // namespace wash
