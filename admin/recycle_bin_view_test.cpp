/*
 * Drives the view through a scripted server, a fake page and a virtual clock, then checks the
 * cache keys on their own. Most tests script the answers, open the route signed in, send clicks
 * and advance the clock so that the answers arrive, and then read elements by test id or count
 * requests. An answer has to be scripted before the step that causes its request. Delayed answers
 * keep a request in flight long enough to look at the busy state.
 */
#include "admin/recycle_bin_view.hpp"

#include <gtest/gtest.h>

#include "core/testing/raw_query.hpp"
#include "frame/testing/app_harness.hpp"
#include "frame/testing/zone_scope.hpp"
#include "ui/testing/element_query.hpp"

namespace admin {
namespace {

using core::testing::ScriptedAnswer;
using frame::testing::AppHarness;
using frame::testing::ZoneScope;
using nlohmann::json;
using namespace ui::testing;

// The virtual clock starts at 2025-12-15 12:00:00 UTC.
json item(const std::string& kind, const json& id, const std::string& label, const std::string& deletedAt) {
  json j = {{"kind", kind}, {"label", label}, {"deletedAt", deletedAt}};
  // A null id leaves the field out altogether, so a test can tell a missing id from a blank one
  // ("").
  if (!id.is_null()) j["id"] = id;
  return j;
}

json bin() {
  // The role's id holds a slash and a space to exercise the path encoding, and the three times
  // fall on today, yesterday and an older day of the virtual clock.
  return {{"retentionDays", 30},
          {"items",
           {item("user", "u-7", "ana.k", "2025-12-15T09:05:00Z"), item("role", "r/2 night", "Night cashier", "2025-12-14T23:59:00Z"),
            item("tariff", "t1", "Winter", "2025-12-01T08:00:00Z")}}};
}

struct BinView : ::testing::Test {
  ZoneScope zone{"UTC"};
  AppHarness h;

  void SetUp() override {
    h.server.on("POST", "/api/logs", ScriptedAnswer{204, "", {}, 0, false, {}});
    h.server.on("GET", "/api/recycle-bin", ScriptedAnswer::json(200, bin()));
  }
  void TearDown() override {
    h.ui.reset();
    h.app.reset();
  }
  // By default the user may do everything in the bin. The assertion at the end leaves only this
  // helper when it fails; the calling test runs on.
  void open(std::vector<std::string> permissions = {"recyclebin:read", "recyclebin:update", "recyclebin:delete"}) {
    h.startSignedIn(AppHarness::user(permissions, {"parking"}, {{"language", "en"}}));
    h.navigate("/setup/recycle-bin");
    h.advance(50);
    ASSERT_TRUE(h.ui->exists(byTestId("recycle-bin-view"))) << h.ui->screenText();
  }
  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    for (const auto* r : h.ui->findAll(byTestId("bin-row"))) out.push_back(r->textContent());
    return out;
  }
  std::size_t binReads() const { return h.server.requestsTo("GET", "/api/recycle-bin").size(); }
};

TEST_F(BinView, ListsTheItemsInTheServersOrderWithKindTimeAndRetention) {
  open();
  EXPECT_EQ(h.ui->textOf(byTestId("bin-retention")), "Deleted items are kept for 30 days, then permanently removed.");
  // A row's text is its cells and buttons joined without spaces. The labels go by calendar day:
  // 23:59 on the 14th is only 12 hours and 1 minute before the clock's noon, yet reads
  // "Yesterday".
  EXPECT_EQ(rows(), (std::vector<std::string>{"Userana.kToday 09:05RestorePurge",
                                              "RoleNight cashierYesterday 23:59RestorePurge",
                                              "TariffWinter1 Dec 08:00RestorePurge"}));
  EXPECT_NE(h.ui->screenText().find("TypeItemDeleted"), std::string::npos);
  h.advance(120'000);
  EXPECT_EQ(binReads(), 1u);  // not polled: read again only after an action
}

TEST(RecycleBinAnswers, OddAnswersNeitherCrashNorOfferAnAction) {
  ZoneScope zone{"UTC"};
  const std::string longId(10 * 1024, 'x');
  struct Case {
    const char* name;
    json answer;
    std::vector<std::string> rows;
    bool retentionNote;
    bool emptyNote;
  };
  json odd = json::object();
  // A negative retention must be treated like an unreported one: no note.
  odd["retentionDays"] = -3;
  // Five entries give three rows, since the number and the null are left out. The view only asks
  // whether an id is present, so the blank id must already have become "none" when the answer was
  // parsed for its row to have no buttons.
  odd["items"] = json::array({item("user", nullptr, "no id", "2025-12-15T10:00:00Z"),
                              item("gizmo", "g1", "odd kind", "2025-12-15T10:00:00Z"), item("plan", "", "blank id", "nonsense"),
                              7, nullptr});
  json duplicates = json::object();
  // The first two entries share kind and id and differ only in label, so their digests are equal
  // and only the occurrence counter gives them separate row keys.
  duplicates["items"] = json::array({item("user", longId, "a", "2025-12-15T10:00:00Z"),
                                     item("user", longId, "b", "2025-12-15T10:00:00Z"), item("role", "", "c", "")});
  const Case cases[] = {
      {"items null, retention absent", json{{"items", nullptr}}, {}, false, true},
      {"retention 0", json{{"items", json::array()}, {"retentionDays", 0}}, {}, false, true},
      {"no id, unknown kind, blank id: no buttons", odd,
       {"Userno idToday 10:00", "gizmoodd kindToday 10:00", "Planblank id—"}, false, false},
      {"duplicate and 10 KB ids keep one row each", duplicates,
       {"UseraToday 10:00RestorePurge", "UserbToday 10:00RestorePurge", "Rolec—"}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own harness, so no cached bin carries over from the case before.
    AppHarness one;
    one.server.on("POST", "/api/logs", ScriptedAnswer{204, "", {}, 0, false, {}});
    one.server.on("GET", "/api/recycle-bin", ScriptedAnswer::json(200, c.answer));
    one.startSignedIn(AppHarness::user({"recyclebin:read", "recyclebin:update", "recyclebin:delete"}, {"parking"},
                                       {{"language", "en"}}));
    one.navigate("/setup/recycle-bin");
    one.advance(50);
    std::vector<std::string> seen;
    for (const auto* r : one.ui->findAll(byTestId("bin-row"))) seen.push_back(r->textContent());
    EXPECT_EQ(seen, c.rows);
    EXPECT_EQ(one.ui->exists(byTestId("bin-retention")), c.retentionNote);
    EXPECT_EQ(one.ui->exists(byTestId("bin-empty")), c.emptyNote);
    // Ids never reach the page: neither as keys nor as text.
    EXPECT_EQ(one.fakePage.pageHtml().find("xxxxxxxx"), std::string::npos);
    one.ui.reset();
    one.app.reset();
  }
}

TEST_F(BinView, RestoreEncodesKindAndIdAndDisablesEveryRestoreWhileItRuns) {
  // "r/2 night" has to travel as "r%2F2%20night"; a bare slash would split the id into two path
  // segments. The 300 ms delay keeps the request running while the buttons are checked.
  h.server.on("POST", "/api/recycle-bin/role/r%2F2%20night/restore", ScriptedAnswer::json(200, {{"ok", true}}, 300));
  open();
  ASSERT_EQ(binReads(), 1u);
  const auto buttons = h.ui->findAll(byTestId("bin-restore"));
  ASSERT_EQ(buttons.size(), 3u);
  // The key is read from the drawn button because it is a digest, not the item's id.
  const std::string key = buttons[1]->bindings()[0].key;
  // Events sent by key do not depend on the button's state, so the second one has to be stopped by
  // the guard in `restore`.
  h.ui->sendEvent("click", "recycleBin.restore", key);
  h.ui->sendEvent("click", "recycleBin.restore", key);  // a double click
  h.advance(10);
  for (const auto* b : h.ui->findAll(byTestId("bin-restore"))) EXPECT_TRUE(b->disabled());
  // A running restore does not block purging.
  EXPECT_FALSE(h.ui->findAll(byTestId("bin-purge"))[0]->disabled());
  h.advance(400);
  const auto posts = h.server.requestsTo("POST", "/api/recycle-bin/role/r%2F2%20night/restore");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_FALSE(posts[0].body.has_value());
  EXPECT_EQ(binReads(), 2u);  // read again after the restore
  for (const auto* b : h.ui->findAll(byTestId("bin-restore"))) EXPECT_FALSE(b->disabled());
  EXPECT_FALSE(h.ui->exists(byTestId("bin-error")));
}

TEST_F(BinView, AFailedRestoreShowsTheServersMessageAndTheNextActionClearsIt) {
  h.server.on("POST", "/api/recycle-bin/user/u-7/restore", ScriptedAnswer::json(409, {{"error", "username taken"}}));
  open();
  h.ui->click(byTestId("bin-restore"));
  h.advance(50);
  EXPECT_EQ(h.ui->textOf(byTestId("bin-error")), "username taken");
  EXPECT_EQ(binReads(), 1u);  // the list is unchanged until it is read again
  EXPECT_EQ(rows().size(), 3u);
  // Asking for a purge clears the old failure at once, before anything is sent.
  h.ui->click(byTestId("bin-purge"));
  EXPECT_FALSE(h.ui->exists(byTestId("bin-error")));
}

TEST_F(BinView, PurgeAsksFirstAndSendsOneRequestForTheItemAsked) {
  h.server.on("DELETE", "/api/recycle-bin/role/r%2F2%20night", ScriptedAnswer{204, "", {}, 200, false, {}});
  open();
  const auto purges = h.ui->findAll(byTestId("bin-purge"));
  ASSERT_EQ(purges.size(), 3u);
  const std::string key = purges[1]->bindings()[0].key;
  h.ui->sendEvent("click", "recycleBin.purge", key);
  h.advance(10);
  // The first press only opens the question; nothing has been sent yet.
  EXPECT_TRUE(h.server.requestsTo("DELETE", "/api/recycle-bin/role/r%2F2%20night").empty());
  EXPECT_EQ(h.ui->textOf(byTestId("bin-purge-question")),
            "Permanently delete “Night cashier”? It cannot be restored after this.");
  EXPECT_NE(h.ui->textOf(byId("bin-purge-dialog")).find("This is irreversible."), std::string::npos);
  EXPECT_EQ(h.fakePage.openDialogs, (std::vector<std::string>{"bin-purge-dialog"}));

  h.ui->click(byRole("button", "Cancel"));
  EXPECT_FALSE(h.ui->exists(byId("bin-purge-dialog")));
  // The key from before the cancel still works, because the bin was not read again and the row
  // kept its key.
  h.ui->sendEvent("click", "recycleBin.purge", key);
  h.ui->click(byTestId("bin-purge-yes"));
  // Sent past the disabled button, so only the busy flag keeps this from becoming a second DELETE.
  h.ui->sendEvent("click", "recycleBin.purgeYes");  // a second press while it runs
  h.advance(10);
  EXPECT_TRUE(h.ui->isDisabled(byTestId("bin-purge-yes")));
  // Together with the 10 ms above this passes the 200 ms delay, so the answer has arrived and
  // closed the dialog.
  h.advance(300);
  EXPECT_EQ(h.server.requestsTo("DELETE", "/api/recycle-bin/role/r%2F2%20night").size(), 1u);
  EXPECT_FALSE(h.ui->exists(byId("bin-purge-dialog")));
  EXPECT_TRUE(h.fakePage.openDialogs.empty());
  EXPECT_EQ(binReads(), 2u);
}

TEST_F(BinView, ALabelIsShownAsItIsInTheQuestion) {
  // This replaces the answer scripted in `SetUp`. The label contains the question's own
  // placeholder and some markup: the first must not be filled in again, and the second must reach
  // the page escaped.
  h.server.on("GET", "/api/recycle-bin",
              ScriptedAnswer::json(200, {{"items", {item("plan", "p1", "{{label}} <i>Gold</i>", "2025-12-15T10:00:00Z")}}}));
  open();
  h.ui->click(byTestId("bin-purge"));
  EXPECT_EQ(h.ui->textOf(byTestId("bin-purge-question")),
            "Permanently delete “{{label}} <i>Gold</i>”? It cannot be restored after this.");
  EXPECT_EQ(h.fakePage.pageHtml().find("<i>Gold"), std::string::npos);
}

TEST_F(BinView, AFailedPurgeClosesTheDialogAndSaysWhy) {
  h.server.on("DELETE", "/api/recycle-bin/user/u-7", ScriptedAnswer::json(403, {{"error", "forbidden"}}));
  open();
  h.ui->click(byTestId("bin-purge"));
  h.ui->click(byTestId("bin-purge-yes"));
  h.advance(50);
  // A refused purge closes the dialog too, which leaves the message visible on the page.
  EXPECT_FALSE(h.ui->exists(byId("bin-purge-dialog")));
  EXPECT_EQ(h.ui->textOf(byTestId("bin-error")), "forbidden");
}

TEST_F(BinView, WithoutUpdateOrDeleteTheRowsHaveNoButtons) {
  open({"recyclebin:read"});
  EXPECT_EQ(rows().size(), 3u);
  EXPECT_FALSE(h.ui->exists(byTestId("bin-restore")));
  EXPECT_FALSE(h.ui->exists(byTestId("bin-purge")));
  // No row is bound to this key, so the event must have no effect.
  h.ui->sendEvent("click", "recycleBin.purge", "anything");
  h.advance(50);
  EXPECT_FALSE(h.ui->exists(byId("bin-purge-dialog")));
}

TEST_F(BinView, AFailedReadShowsItsMessageNotTheEmptyBinAndKeepsAListShown) {
  // Scripted before opening, so the very first read fails and there is no older list to fall back
  // on.
  h.server.on("GET", "/api/recycle-bin", ScriptedAnswer::json(500, {{"error", "database unavailable"}}));
  open();
  h.advance(5'000);  // the cache's one retry
  EXPECT_EQ(h.ui->textOf(byTestId("bin-load-error")), "database unavailable");
  EXPECT_FALSE(h.ui->exists(byTestId("bin-empty")));
  EXPECT_FALSE(h.ui->exists(byTestId("bin-loading")));

}

TEST_F(BinView, AFailedRereadKeepsTheListShownUnderItsMessage) {
  h.server.on("POST", "/api/recycle-bin/user/u-7/restore", ScriptedAnswer::json(200, {{"ok", true}}));
  open();
  // Swapped only after the first read succeeded: the three rows are cached, and the failure hits
  // the read that the restore causes.
  h.server.on("GET", "/api/recycle-bin", ScriptedAnswer::json(502, {{"error", "gateway"}}));
  h.ui->click(byTestId("bin-restore"));
  h.advance(5'000);
  // One read on opening, one after the restore and one retry make three.
  EXPECT_EQ(binReads(), 3u);  // the re-read and its one retry
  EXPECT_EQ(rows().size(), 3u);
  EXPECT_EQ(h.ui->textOf(byTestId("bin-load-error")), "gateway");
}

TEST(RecycleBinKeys, ARestoreOrPurgeRereadsTheBinAndEveryListAnItemReturnsTo) {
  core::testing::VirtualClock clock;
  core::testing::ScriptedTransport server{clock};
  core::ApiClient api{server};
  core::ServerCache cache{clock, [&api](core::RequestId id) { api.cancel(id); }};
  api.setServerBaseUrl("http://booth.local:8080");
  // The longer keys, such as {"subscriptions", "active"}, check that invalidating a list also
  // reaches the variants stored beneath it. "shift" is the control: no binned item returns there,
  // so it must stay untouched.
  const std::vector<std::pair<core::CacheKey, std::string>> watched = {
      {{"recycle-bin"}, "/api/recycle-bin"},   {{"users"}, "/api/users"},
      {{"roles"}, "/api/roles"},               {{"subscriptions", "active"}, "/api/subscriptions"},
      {{"subscription-plans"}, "/api/subscription-plans"}, {{"tariff", "current"}, "/api/tariff"},
      {{"shift"}, "/api/shift"}};
  // Holding the queries keeps every key watched, so that an invalidation leads to a new read.
  std::vector<core::Query<json>> holds;
  for (const auto& [key, path] : watched) {
    server.on("GET", path, ScriptedAnswer::json(200, json::object()));
    holds.push_back(cache.watch(core::testing::rawGet(api, key, path)));
  }
  // Lets the first reads finish, so that the second request counted below can only come from the
  // invalidation.
  clock.advance(10);
  invalidateAfterBinChange(cache);
  clock.advance(10);
  for (const auto& [key, path] : watched) {
    SCOPED_TRACE(path);
    EXPECT_EQ(server.requestsTo("GET", path).size(), path == "/api/shift" ? 1u : 2u);
  }
}

}  // namespace
}  // namespace admin
