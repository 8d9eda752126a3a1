/*
 * The booth is driven through its page: keys, clicks and typed text go in, and the dialogs, the
 * focus, the HTML and the requests that reached the scripted server are checked. Answers are
 * scripted before the step that asks for them, and h.advance(0) lets waiting work run before the
 * results are read. The second fixture moves one running app between two servers whose answers
 * differ, so that anything left over from the first becomes visible.
 */
#include "booth/booth_view.hpp"

#include <gtest/gtest.h>

#include "booth/testing/booth_fixture.hpp"
#include "frame/format.hpp"

namespace booth {
namespace {

using namespace ui::testing;
using namespace booth::testing;

// Ticket 12345 is an open session entered one hour (3'600'000 ms) before the start and owing 250
// minor units, that is 2.50 euros.
struct Booth : BoothFixture {
  void SetUp() override {
    BoothFixture::SetUp();
    h.server.onCall("GET", "/api/session/12345", [](const core::HttpRequest&) {
      return ScriptedAnswer::json(200, {{"found", true}, {"open", true}, {"enteredAt", isoAt(kStartMs - 3'600'000)},
                                        {"amountMinor", 250}, {"currency", "EUR"}});
    });
  }
  // Counts the lookups of any ticket. The slash after "session" matters: it keeps the read of
  // /api/sessions/active out of the count.
  std::size_t lookups() const {
    std::size_t n = 0;
    for (const auto& r : h.server.requests()) {
      if (r.url.find("/api/session/") != std::string::npos) ++n;
    }
    return n;
  }
  std::string panelTitle() const { return get(byId(std::string(PaymentPanel::kDialogId) + "-title")).textContent(); }
};

TEST_F(Booth, IsTheViewOfTheBoothRouteWithItsRegionsAndTheFocusInTheTicketField) {
  start();
  EXPECT_EQ(env->currentPath(), "/booth");
  for (const char* region : {"process-ticket", "occupancy", "active-sessions", "live-feed"}) {
    EXPECT_TRUE(exists(byTestId(region))) << region;
  }
  EXPECT_TRUE(exists(byRole("heading", "Process ticket")));
  EXPECT_EQ(h.fakePage.focusedId, TicketEntryField::kFieldId);
  const auto& field = get(byLabel("Scan or type ticket number…"));
  EXPECT_EQ(*field.attr("inputmode"), "numeric");
  EXPECT_EQ(*field.attr("placeholder"), "Scan or type ticket number…");
}

TEST_F(Booth, AScannerBurstOpensThePanelAndTypingOrAShortBurstDoesNot) {
  start();
  // The first burst has enough digits but 200 between the keys; the second has a gap of 10 but
  // only two digits. The burst at 12000 meets both conditions and opens the panel. The starting
  // times lie far enough apart that the bursts do not run together.
  h.ui->typeKeys("12345", 5000, 200, true);  // a person at the keyboard
  h.ui->typeKeys("12", 9000, 10, true);      // too short for a ticket
  EXPECT_FALSE(paymentOpen());
  EXPECT_EQ(lookups(), 0u);

  h.ui->typeKeys("12345", 12000, 10, true);
  ASSERT_TRUE(paymentOpen());
  EXPECT_EQ(panelTitle(), "Ticket 12345");
  EXPECT_EQ(h.fakePage.openDialogs, std::vector<std::string>{PaymentPanel::kDialogId});
  // The panel is already open before this step; the amount is read after it, once the answer has
  // been handled.
  h.advance(0);
  EXPECT_EQ(requests("GET", "/api/session/12345"), 1u);
  EXPECT_EQ(textOf(byTestId("pay-total")), frame::formatMoney(250, "EUR"));
}

TEST_F(Booth, AScanIntoAFieldGoesToTheFieldAndOpensNothing) {
  start();
  // The page reports the presses as made in an editable element (the sessions' search field).
  h.ui->typeKeys("12345", 1000, 10, true, /*editable=*/true);
  h.advance(0);
  EXPECT_FALSE(paymentOpen());
  EXPECT_EQ(lookups(), 0u);
}

TEST_F(Booth, AScanBehindAnOpenDialogOpensNothingAndWorksAgainOnceItIsClosed) {
  start();
  h.ui->typeKeys("12345", 1000, 10, true);
  ASSERT_TRUE(paymentOpen());
  h.advance(0);

  // Ticket 99999 gets an answer of its own for the scan after the dialog is closed. The title
  // alone would not reveal a lookup sent behind the open dialog, so the requests are counted too.
  h.server.on("GET", "/api/session/99999", ScriptedAnswer::json(200, {{"found", false}}));
  h.ui->typeKeys("99999", 3000, 10, true);
  h.advance(0);
  EXPECT_EQ(panelTitle(), "Ticket 12345");
  EXPECT_EQ(requests("GET", "/api/session/99999"), 0u);

  h.ui->escape(byRole("dialog"));
  EXPECT_FALSE(paymentOpen());
  EXPECT_TRUE(h.fakePage.openDialogs.empty());
  h.ui->typeKeys("99999", 5000, 10, true);
  h.advance(0);
  ASSERT_TRUE(paymentOpen());
  EXPECT_EQ(panelTitle(), "Ticket 99999");
  EXPECT_TRUE(exists(byText("No session found for this ticket.")));
}

TEST_F(Booth, AScanWhileAnEventIsOpenOpensNothing) {
  shiftOpen(isoAt(kStartMs - 3'600'000));
  start();
  push({{"kind", "ledger"},
        {"event", {{"id", "e1"}, {"index", 1}, {"type", "vehicle_entry"}, {"occurredAt", isoAt(kStartMs)}, {"identity", "T-1"}}}});
  // The payment panel is closed here, so it is the open event dialog alone that pauses the
  // scanner.
  h.ui->click(byTestId("event-row"));
  ASSERT_TRUE(exists(byId(EventDetailDialog::kDialogId)));
  h.ui->typeKeys("12345", 1000, 10, true);
  h.advance(0);
  EXPECT_FALSE(paymentOpen());
  EXPECT_EQ(lookups(), 0u);
  h.ui->click(byRole("button", "Close"));
  // The same ticket opens after the close, which shows that the dialog, and not the burst, kept
  // the earlier scan out.
  h.ui->typeKeys("12345", 2000, 10, true);
  EXPECT_TRUE(paymentOpen());
}

TEST_F(Booth, TheTicketFieldOpensTheTrimmedTicketEmptiesItselfAndKeepsTheFocus) {
  start();
  const auto field = byLabel("Scan or type ticket number…");
  h.ui->type(field, "   ");
  h.ui->click(byRole("button", "Read"));
  EXPECT_FALSE(paymentOpen());

  // The field took the focus when the booth was built, so the record is cleared; otherwise the
  // check below would pass without a new focus call.
  h.fakePage.focusedId.clear();
  h.ui->type(field, "  12345 ");
  h.ui->submit(field);
  ASSERT_TRUE(paymentOpen());
  EXPECT_EQ(panelTitle(), "Ticket 12345");
  EXPECT_EQ(h.ui->valueOf(field), "");
  EXPECT_EQ(h.fakePage.focusedId, TicketEntryField::kFieldId);
  // The focus goes back to the field before the dialog takes it, so closing the dialog returns it there.
  std::vector<std::string> kinds;
  for (const auto& e : h.fakePage.effects) kinds.push_back(e.kind);
  ASSERT_GE(kinds.size(), 2u);
  EXPECT_EQ(kinds[kinds.size() - 2], "focus");
  EXPECT_EQ(kinds.back(), "dialogOpen");
}

TEST_F(Booth, ATicketWithCharactersThatNeedEscapingIsLookedUpEncodedAndShownAsText) {
  // "<" becomes %3C, ">" becomes %3E, "/" becomes %2F and the space %20. A bare slash would split
  // the ticket into two path segments and so ask for another path.
  h.server.on("GET", "/api/session/%3Cb%3EA%2F7%20x", ScriptedAnswer::json(200, {{"found", false}}));
  start();
  h.ui->type(byLabel("Scan or type ticket number…"), "<b>A/7 x");
  h.ui->submit(byLabel("Scan or type ticket number…"));
  h.advance(0);
  EXPECT_EQ(requests("GET", "/api/session/%3Cb%3EA%2F7%20x"), 1u);
  EXPECT_EQ(panelTitle(), "Ticket <b>A/7 x");
  // The title's text holds the real characters, while the HTML sent to the page must not contain
  // them as markup.
  EXPECT_EQ(h.app->page().lastHtml().find("<b>A/7"), std::string::npos);
}

TEST_F(Booth, LeavingTheBoothStopsTheScanner) {
  // An almost empty view takes the place of the profile page, so a lookup counted below could come
  // from the booth alone.
  h.viewOverrides.emplace_back(frame::RouteView::Profile, [](frame::Env&) -> std::unique_ptr<frame::RoutedView> {
    struct Empty : frame::RoutedView {
      ui::Element render() const override { return ui::div(ui::testId("elsewhere")); }
    };
    return std::make_unique<Empty>();
  });
  start();
  h.ui->click(byTestId("profile-link"));
  ASSERT_TRUE(exists(byTestId("elsewhere")));
  // The fixture's pointer is cleared because the booth view has been left.
  view = nullptr;
  h.ui->typeKeys("12345", 1000, 10, true);
  h.advance(0);
  EXPECT_EQ(lookups(), 0u);
}

}  // namespace
}  // namespace booth

namespace booth {
namespace {

using namespace ui::testing;
using namespace booth::testing;

// A booth signed in on one server, then moved to another with "Change server": the second server's
// interface starts with nothing of the first (feed, occupancy, version, language).
struct ChangingServer : BoothFixture {
  const std::string a = "http://10.1.1.1:3000";
  const std::string b = "http://10.2.2.2:3000";
  // Of 200 places, 42 cars leave 158 free and 7 cars leave 193, so the two servers' answers cannot
  // be mistaken for each other.
  static json occupancy(int count) { return {{"count", count}, {"capacity", 200}, {"free", 200 - count}, {"full", false}}; }
  void SetUp() override {
    BoothFixture::SetUp();
    h.server.on("GET", a + "/api/occupancy", ScriptedAnswer::json(200, occupancy(42)));
    h.server.on("GET", b + "/api/occupancy", ScriptedAnswer::json(200, occupancy(7)));
    h.server.on("GET", a + "/api/version", ScriptedAnswer::json(200, {{"buildVersion", "A-2026.1"}}));
    h.server.on("GET", b + "/api/version", ScriptedAnswer::json(200, {{"buildVersion", "B-2026.2"}}));
    h.server.on("GET", b + "/health", ScriptedAnswer::json(200, {{"app", "varnell"}}));
  }
};

TEST_F(ChangingServer, TheSecondServerShowsNothingOfTheFirstAndTheConnectViewIsAlbanian) {
  auto perms = cashier();
  perms.push_back("site:read");
  shiftOpen(isoAt(kStartMs - 3'600'000), /*mine=*/false);
  start(perms, "en");
  // The first server's entry has to be on the screen before the change; without that, its absence
  // afterwards would prove nothing.
  push({{"kind", "ledger"},
        {"event", {{"id", "a-1"}, {"type", "vehicle_entry"}, {"identity", "AAA-111"}, {"occurredAt", isoAt(kStartMs)}}}});
  ASSERT_NE(h.ui->screenText().find("AAA-111"), std::string::npos);
  EXPECT_EQ(textOf(byTestId("occ-count")), "42");
  h.ui->click(byRole("button", "Setup"));
  h.advance(0);
  EXPECT_EQ(textOf(byTestId("server-version")), "A-2026.1");

  h.ui->click(byId("change-server"));
  h.ui->click(byId("change-server-confirm"));
  h.advance(0);
  // The first session ran in English, so the Albanian text and the page's language show that its
  // language was not carried over.
  ASSERT_TRUE(exists(byText("Lidhu me serverin"))) << h.ui->screenText();
  EXPECT_EQ(h.fakePage.doc.lang, "sq");

  // The second server: an Albanian user, an empty feed, 7 cars inside.
  h.server.on("GET", b + "/api/auth/me",
              ScriptedAnswer::json(200, frame::testing::AppHarness::user(perms, {"parking"}, {{"username", "besa"}})));
  // The user and the socket's successful opening are scripted before the new address is saved,
  // because saving it leads straight into the booth of the second server.
  h.sockets.script({core::testing::FakeWebSocketClient::Reply::open()});
  h.ui->type(byLabel("Adresa e serverit"), "10.2.2.2:3000");
  h.ui->click(byId("connect-test"));
  h.advance(0);
  h.ui->click(byId("connect-save"));
  h.advance(10);
  ASSERT_TRUE(exists(byTestId("occ-count"))) << h.ui->screenText();
  EXPECT_EQ(textOf(byTestId("occ-count")), "7");
  EXPECT_EQ(h.ui->screenText().find("AAA-111"), std::string::npos);
  // rfind with position 0 can match at the start alone, so this is a prefix test: a request that
  // did not go to the first server must have gone to the second.
  for (const auto& r : h.server.requests()) {
    if (r.url.rfind(a, 0) == 0) continue;
    EXPECT_EQ(r.url.rfind(b, 0), 0u) << r.url;
  }
  // The version has already been shown once for the first server, so an answer kept from there
  // would read A-2026.1 here.
  h.ui->click(byRole("button", "Konfigurimi"));
  h.advance(0);
  EXPECT_EQ(textOf(byTestId("server-version")), "B-2026.2");
}

}  // namespace
}  // namespace booth
