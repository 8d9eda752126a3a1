#include "frame/app_frame.hpp"

#include <gtest/gtest.h>

#include "frame/session_state.hpp"
#include "frame/testing/app_harness.hpp"

namespace frame {
namespace {

using core::testing::ScriptedAnswer;
using testing::AppHarness;
using namespace ui::testing;

// Collects the main navigation labels in the order findAll() gives them. The profile button
// carries the nav-link class too, so it is left out by its own class.
std::vector<std::string> navTexts(AppHarness& h) {
  std::vector<std::string> out;
  for (const auto* e : h.ui->findAll(byRole("button"))) {
    const std::string* c = e->attr("class");
    if (c && c->find("nav-link") != std::string::npos && c->find("profile-link") == std::string::npos)
      out.push_back(e->textContent());
  }
  return out;
}

TEST(AppFrame, NavigationFollowsPermissionsAndModules) {
  AppHarness h;
  // One permission for each entry. drawer:review, subscription:plan and backup:read are each just
  // one of several that would do, so they exercise the any-of rule.
  h.startSignedIn(AppHarness::user({"session:read", "shift:read", "validation:create", "carwash:read", "drawer:review",
                                    "subscription:plan", "report:read", "backup:read"}));
  EXPECT_EQ(navTexts(h), (std::vector<std::string>{"Kabina", "Turnet", "Validime", "Lavazh", "Arka", "Abonimet",
                                                    "Raportet", "Konfigurimi"}));
  EXPECT_EQ(*h.ui->get(byRole("button", "Kabina")).attr("aria-current"), "page");

  AppHarness h2;
  // Both permissions are held but the site has only the parking module, so the two module-bound
  // entries disappear and no link is left.
  h2.startSignedIn(AppHarness::user({"validation:create", "carwash:read"}, {"parking"}));
  EXPECT_TRUE(navTexts(h2).empty());
  EXPECT_TRUE(h2.ui->exists(byText("Profili im")));  // landed on the profile
}

TEST(AppFrame, SessionCheckAppliesPreferencesAndLands) {
  AppHarness h;
  // 170 lies above the upper limit of 160, so the stored number and the applied one differ and can
  // be told apart below.
  h.startSignedIn(AppHarness::user({"shift:read"}, {"parking"}, {{"language", "en"}, {"theme", "light"}, {"fontScale", 170}}));
  EXPECT_EQ(h.fakePage.doc.lang, "en");
  EXPECT_EQ(h.fakePage.doc.theme, "light");
  EXPECT_EQ(h.fakePage.doc.fontScale, 160);  // clamped when applied
  EXPECT_TRUE(h.ui->exists(byText("170%")));  // the control shows the stored number
  // Found by its English label, which also shows that the stored language reached the controls.
  EXPECT_TRUE(h.ui->isDisabled(byRole("button", "Larger text")));
  EXPECT_TRUE(h.ui->exists(byTestId("shifts-view")));  // the landing of a user with only shift:read
  EXPECT_EQ(h.ui->textOf(byTestId("profile-link")), "ana · Booth operator");
}

TEST(AppFrame, HeaderControlsApplyAtOnceAndSendOneRequestEach) {
  AppHarness h;
  h.startSignedIn(AppHarness::user({"session:read"}));
  // The language request fails on purpose, to show that the page does not wait for the server or
  // fall back to the old language.
  h.server.on("PUT", "/api/auth/language", ScriptedAnswer::json(500, {{"error", "down"}}));
  h.server.on("PUT", "/api/auth/theme", ScriptedAnswer{204, "", {}, 0, false, {}});
  h.server.on("PUT", "/api/auth/font-scale", ScriptedAnswer{204, "", {}, 0, false, {}});

  h.ui->click(byRole("button", "SQ"));  // already active: nothing sent
  EXPECT_TRUE(h.server.requestsTo("PUT", "/api/auth/language").empty());
  h.ui->click(byRole("button", "EN"));
  EXPECT_EQ(h.fakePage.doc.lang, "en");
  EXPECT_TRUE(h.ui->exists(byRole("button", "Booth")));  // every visible text switched at once
  h.advance(10);
  EXPECT_TRUE(h.ui->exists(byRole("button", "Booth")));  // a failed request changes nothing back

  h.ui->click(byRole("button", "light"));
  EXPECT_EQ(h.fakePage.doc.theme, "light");
  // From 100 the four clicks go to 110, 120, 110 and back to 100. The end equals the start, so
  // only the requests show that each step was sent.
  h.ui->click(byRole("button", "Larger text"));
  h.ui->click(byRole("button", "Larger text"));
  EXPECT_EQ(h.fakePage.doc.fontScale, 120);
  h.ui->click(byRole("button", "Smaller text"));
  h.ui->click(byRole("button", "Smaller text"));
  EXPECT_EQ(h.fakePage.doc.fontScale, 100);
  h.advance(10);

  auto lang = h.server.requestsTo("PUT", "/api/auth/language");
  ASSERT_EQ(lang.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(*lang[0].body), (nlohmann::json{{"language", "en"}}));
  auto theme = h.server.requestsTo("PUT", "/api/auth/theme");
  ASSERT_EQ(theme.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(*theme[0].body), (nlohmann::json{{"theme", "light"}}));
  auto sizes = h.server.requestsTo("PUT", "/api/auth/font-scale");
  ASSERT_EQ(sizes.size(), 4u);
  std::vector<int> sent;
  for (const auto& r : sizes) sent.push_back(nlohmann::json::parse(*r.body)["fontScale"].get<int>());
  // Compares order as well as content: clicks are neither merged nor reduced to the last value.
  EXPECT_EQ(sent, (std::vector<int>{110, 120, 110, 100}));
}

TEST(AppFrame, FontScaleStopsAtItsLimits) {
  AppHarness h;
  // 80 is the lower limit, so the user starts at the edge.
  h.startSignedIn(AppHarness::user({"session:read"}, {"parking"}, {{"fontScale", 80}}));
  EXPECT_TRUE(h.ui->isDisabled(byRole("button", "Zvogëlo tekstin")));
  // Sends the event by handler name, past the disabled button, to show that a click arriving
  // anyway neither changes the size nor sends a request.
  h.ui->sendEvent("click", "header.fontSmaller");
  EXPECT_TRUE(h.server.requestsTo("PUT", "/api/auth/font-scale").empty());
  EXPECT_EQ(h.fakePage.doc.fontScale, 80);
}

TEST(AppFrame, FailedRequestsOtherThanUnauthorisedReachTheLog) {
  AppHarness h;
  h.startSignedIn(AppHarness::user({"session:read"}, {"parking"}));
  h.server.on("POST", "/api/auth/logout", ScriptedAnswer::json(500, {{"error", "db down"}}));
  h.server.on("POST", "/api/logs", ScriptedAnswer{204, "", {}, 0, false, {}});
  h.ui->click(byTestId("logout"));
  // Long enough for the log to send its entries, which arrive together in one request.
  h.advance(4000);
  auto logs = h.server.requestsTo("POST", "/api/logs");
  ASSERT_EQ(logs.size(), 1u);
  auto entries = nlohmann::json::parse(*logs[0].body)["entries"];
  // The batch may hold other entries, so the expected one is picked by kind and path instead of by
  // position.
  bool found = false;
  for (const auto& e : entries) {
    if (e["context"]["kind"] == "request_failed" && e["path"] == "/api/auth/logout") {
      found = true;
      EXPECT_EQ(e["message"], "POST /api/auth/logout → 500: db down");
      EXPECT_EQ(e["httpStatus"], 500);
    }
  }
  EXPECT_TRUE(found) << entries.dump();
  EXPECT_EQ(logs[0].body->find("csrf-1"), std::string::npos);
}

TEST(AppFrame, SignOutReturnsToSignInAndAFailureKeepsTheUser) {
  AppHarness h;
  h.startSignedIn(AppHarness::user({"session:read"}, {"parking"}, {{"theme", "light"}}));
  // The answer takes 10 ms, which leaves a moment after the click in which the sign-out is still
  // running.
  h.server.on("POST", "/api/auth/logout", ScriptedAnswer::json(500, {{"error", "no"}}, 10));
  h.ui->click(byTestId("logout"));
  EXPECT_TRUE(h.ui->isDisabled(byTestId("logout"))) << "shown disabled while the sign-out runs";
  h.advance(10);
  EXPECT_FALSE(h.ui->isDisabled(byTestId("logout")));
  EXPECT_TRUE(h.ui->exists(byTestId("logout")));
  // Replaces the failing answer, so the second click succeeds with the same user still signed in.
  h.server.on("POST", "/api/auth/logout", ScriptedAnswer{204, "", {}, 10, false, {}});
  h.ui->click(byTestId("logout"));
  h.advance(10);
  EXPECT_TRUE(h.ui->exists(byRole("button", "Hyr")));
  // The light theme belonged to the user; the signed-out interface goes back to dark.
  EXPECT_EQ(h.fakePage.doc.theme, "dark");
  auto outs = h.server.requestsTo("POST", "/api/auth/logout");
  ASSERT_EQ(outs.size(), 2u);
  EXPECT_FALSE(outs[0].body.has_value());
}

TEST(AppFrame, SetupSectionTabsVersionsAndFallThrough) {
  AppHarness h;
  h.server.on("GET", "/api/version", ScriptedAnswer::json(200, {{"buildVersion", "2026.12.1"}}));
  // tariff:read gives the landing below Setup, site:read the server version, and backup:read a
  // further tab to move to. site:update is left out so that "/setup" itself cannot be shown.
  h.startSignedIn(AppHarness::user({"site:read", "backup:read", "tariff:read"}));
  h.ui->click(byRole("button", "Konfigurimi"));
  // Lets the version answer arrive; opening Setup is what asked for it.
  h.advance(1);
  EXPECT_TRUE(h.ui->exists(byTestId("tariff-view")));  // fall-through: no site:update
  EXPECT_EQ(*h.ui->get(byRole("button", "Tarifa")).attr("aria-current"), "page");
  EXPECT_FALSE(h.ui->exists(byRole("button", "Pajisjet")));
  EXPECT_TRUE(h.ui->exists(byTestId("tariff-tabs")));
  EXPECT_EQ(h.ui->textOf(byTestId("server-version")), "2026.12.1");
  EXPECT_EQ(h.ui->textOf(byTestId("app-version")), "app v0.2.0");
  h.ui->click(byRole("button", "Lab Tarife"));
  EXPECT_TRUE(h.ui->exists(byTestId("lab-view")));
  h.ui->click(byRole("button", "Kopje rezervë"));
  EXPECT_TRUE(h.ui->exists(byTestId("backup-view")));
  // The main link stays current on "/setup/backup" because it matches addresses below its own.
  EXPECT_EQ(*h.ui->get(byRole("button", "Konfigurimi")).attr("aria-current"), "page");
  EXPECT_EQ(h.server.requestsTo("GET", "/api/version").size(), 1u);  // fetched once for the run
}

TEST(AppFrame, TheServerVersionIsReadAgainOnceAfterAFailure) {
  AppHarness h;
  // The first answer is a failure and the second succeeds, so the label can only come from a
  // repeated request.
  h.server.onSequence("GET", "/api/version",
                      {ScriptedAnswer::json(502, {{"error", "starting"}}), ScriptedAnswer::json(200, {{"buildVersion", "2026.12.2"}})});
  h.startSignedIn(AppHarness::user({"site:read", "tariff:read"}));
  h.ui->click(byRole("button", "Konfigurimi"));
  h.advance(1);
  // The failure has arrived by now and leaves the label out instead of showing an empty one.
  EXPECT_FALSE(h.ui->exists(byTestId("server-version")));
  h.advance(1000);
  EXPECT_EQ(h.ui->textOf(byTestId("server-version")), "2026.12.2");
  // A minute later the count is still two: once the version is known it is not read again.
  h.advance(60'000);
  EXPECT_EQ(h.server.requestsTo("GET", "/api/version").size(), 2u);
}

TEST(AppFrame, AUserAnswerOfTheWrongShapeSignsInWithTheSafeReading) {
  AppHarness h;
  // A user answer whose fields are all of the wrong type still signs in with the safe reading.
  h.startSignedIn({{"username", 5}, {"permissions", "all"}, {"modules", {{"x", 1}}}, {"fontScale", "abc"}});
  // Permissions given as text count as none, so the user lands on the profile like one without
  // rights.
  EXPECT_TRUE(h.ui->exists(byText("Profili im")));
  EXPECT_TRUE(navTexts(h).empty());
  // A size that is not a number becomes the normal 100, not one of the limits.
  EXPECT_EQ(h.fakePage.doc.fontScale, 100);
}

}  // namespace
}  // namespace frame

namespace frame {
namespace {

// Throws at each draw; the crash screen and the fatal log entry are expected to carry this text
// unchanged.
struct BrokenView : RoutedView {
  explicit BrokenView(Env&) {}
  ui::Element render() const override { throw std::runtime_error("occupancy.count is not a number"); }
};


// A view that navigates from its own handler and keeps using its state afterwards: the frame
// replaces it only once the handler has returned.
struct LeavingView : RoutedView {
  // alive counts the existing instances, and log records the order in which the handler finishes
  // and the view is destroyed.
  explicit LeavingView(Env& env, int& alive, std::vector<std::string>& log) : env(env), alive(alive), log(log) {
    ++alive;
  }
  ~LeavingView() override {
    --alive;
    log.push_back("destroyed");
  }
  ui::Element render() const override {
    // render() is const, so the handler gets its pointer to the view from forHandlers().
    auto* self = ui::forHandlers(this);
    return ui::button(ui::onClick("leave.go", [self] {
                        self->env.navigate("/profile");
                        // Reads a member after navigate() on purpose: if the frame replaced the
                        // view inside that call, this would touch a destroyed object.
                        self->log.push_back("after navigate: " + self->note);  // the view is still here
                      }),
                      "Leave");
  }
  Env& env;
  int& alive;
  std::vector<std::string>& log;
  std::string note = "still here";
};

TEST(AppFrame, AViewMayNavigateFromItsOwnHandler) {
  AppHarness h;
  int alive = 0;
  std::vector<std::string> log;
  h.viewOverrides.emplace_back(RouteView::Booth, [&](Env& env) { return std::make_unique<LeavingView>(env, alive, log); });
  h.startSignedIn(AppHarness::user({"session:read"}));
  // Signing in builds the landing view exactly once.
  ASSERT_EQ(alive, 1);
  h.ui->click(byRole("button", "Leave"));
  // The order is the point: the handler runs to its end before the destructor does.
  EXPECT_EQ(log, (std::vector<std::string>{"after navigate: still here", "destroyed"}));
  EXPECT_EQ(alive, 0);
  EXPECT_TRUE(h.ui->exists(byText("Profili im")));
}

TEST(CrashGuard, AViewThatFailsToDrawReplacesTheWindowAndReloadStartsAgain) {
  AppHarness h;
  h.viewOverrides.emplace_back(RouteView::Booth, [](Env& env) { return std::make_unique<BrokenView>(env); });
  h.startSignedIn(AppHarness::user({"session:read", "shift:read"}));
  EXPECT_TRUE(h.ui->exists(byText("Something went wrong")));
  EXPECT_TRUE(h.ui->exists(byText("The screen crashed and has been reported. Try reloading.")));
  EXPECT_TRUE(h.ui->exists(byText("occupancy.count is not a number")));
  // The crash screen takes the place of the whole window, header included, and not just of the
  // routed view.
  EXPECT_FALSE(h.ui->exists(byTestId("logout")));
  h.server.on("POST", "/api/logs", ScriptedAnswer{204, "", {}, 0, false, {}});
  h.advance(4000);
  auto logs = h.server.requestsTo("POST", "/api/logs");
  ASSERT_EQ(logs.size(), 1u);
  // Stays null when the batch has no fatal entry, and the is_object() check then ends the test
  // before any field is read.
  nlohmann::json fatal;
  const auto batch = nlohmann::json::parse(*logs[0].body);
  for (const auto& e : batch["entries"]) {
    if (e["level"] == "fatal") fatal = e;
  }
  ASSERT_TRUE(fatal.is_object()) << *logs[0].body;
  EXPECT_EQ(fatal["message"], "occupancy.count is not a number");
  // The log asks the current interface for its path, which is still the booth when the crash is
  // recorded.
  EXPECT_EQ(fatal["path"], "/booth");
  h.ui->click(byRole("button", "Reload"));
  // The reload is scheduled on the clock rather than run inside the click, so time has to move
  // before the new interface exists.
  h.advance(20);
  // Each start of the interface asks once who is signed in: one request from the first start and
  // one from the reload.
  EXPECT_EQ(h.server.requestsTo("GET", "/api/auth/me").size(), 2u);  // the interface started again
}

}  // namespace
}  // namespace frame

namespace frame {
namespace {

TEST(LiveInTheFrame, TheChannelRunsWhileTheFrameIsShownForUsersWhoMayReceiveIt) {
  AppHarness h;
  h.server.on("POST", "/api/ws/ticket", ScriptedAnswer::json(200, {{"ticket", "t-1"}}));
  // Scripts a single connection that opens, enough for the one attempt expected.
  h.sockets.script({core::testing::FakeWebSocketClient::Reply::open()});
  h.startSignedIn(AppHarness::user({"session:read"}, {"parking"}));
  h.advance(10);
  ASSERT_EQ(h.sockets.attempts().size(), 1u);
  EXPECT_EQ(h.sockets.attempts()[0].url, "ws://10.1.1.1:3000/api/ws");
  // The ticket fetched over HTTP travels in a header of the socket request, and the address
  // compared above does not contain it.
  EXPECT_EQ(*h.sockets.attempts()[0].header("x-ws-ticket"), "t-1");
  EXPECT_EQ(h.ui->textOf(byTestId("live-status")), "LIVE");
  h.sockets.push(R"({"kind":"ledger","event":{"id":"e1","type":"payment"},"occupancy":{"count":41,"capacity":200,"free":159,"full":false}})");
  h.advance(1);
  h.server.on("POST", "/api/auth/logout", ScriptedAnswer{204, "", {}, 0, false, {}});
  h.ui->click(byTestId("logout"));
  h.advance(10);
  // Signing out removes the frame, and its destructor stops the channel.
  EXPECT_TRUE(h.sockets.closedByClient(0));
  h.advance(60'000);
  EXPECT_EQ(h.sockets.attempts().size(), 1u);  // stopped: no reconnection
}

TEST(LiveInTheFrame, AUserWithoutAFeedPermissionNeverAsksForATicket) {
  AppHarness h;
  // carwash:read gives a feed only together with its module, so here the channel is started as not
  // enabled.
  h.startSignedIn(AppHarness::user({"carwash:read"}, {"parking"}));  // no car wash module on this site
  // Half a minute leaves room for a delayed attempt to show itself.
  h.advance(30'000);
  EXPECT_TRUE(h.server.requestsTo("POST", "/api/ws/ticket").empty());
  EXPECT_FALSE(h.ui->exists(byTestId("live-status")));
}

}  // namespace
}  // namespace frame

namespace frame {
namespace {

// A booth stand-in that fails to draw while `failing` is set and, on its button, holds a user
// without the booth's permission (as a profile save or a module switch does).
struct DemotingView : RoutedView {
  // Holds failing by reference, so the test can mend the view between the first draw and the
  // reload without registering another one.
  DemotingView(Env& env, bool& failing) : env(env), failing(failing) {}
  ui::Element render() const override {
    if (failing) throw std::runtime_error("failed once");
    auto* self = ui::forHandlers(this);
    return ui::button(ui::onClick("demote.go", [self] {
                        // auto makes a copy of the held user. The session learns of the change
                        // only when setUser() receives the edited copy.
                        auto user = self->env.session.user();
                        user->permissions = {"shift:read"};
                        self->env.session.setUser(std::move(user));
                      }),
                      "Demote");
  }
  Env& env;
  bool& failing;
};

TEST(CrashGuard, AfterReloadTheGuardsStillFollowTheHeldUser) {
  AppHarness h;
  bool failing = true;
  h.viewOverrides.emplace_back(RouteView::Booth,
                               [&failing](Env& env) { return std::make_unique<DemotingView>(env, failing); });
  // shift:read is there from the start, so the demoted user still has a view to go to when the
  // booth is closed to them.
  h.startSignedIn(AppHarness::user({"session:read", "shift:read"}));
  ASSERT_TRUE(h.ui->exists(byText("Something went wrong")));
  // Cleared before the reload; otherwise the new interface would crash on the same view.
  failing = false;
  h.ui->click(byRole("button", "Reload"));
  h.advance(20);
  h.advance(0);  // the retired interface goes at this sync
  ASSERT_TRUE(h.ui->exists(byRole("button", "Demote"))) << h.ui->screenText();
  h.ui->click(byRole("button", "Demote"));
  // The user was changed through the new interface's session, so leaving the booth shows that this
  // session drives the new frame and not the retired one.
  EXPECT_FALSE(h.ui->exists(byRole("button", "Demote"))) << "the guard did not move the user off the booth";
  EXPECT_FALSE(h.ui->exists(byText("Something went wrong")));
}

}  // namespace
}  // namespace frame
