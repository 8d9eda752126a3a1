/*
 * Drives the hand-issued ticket through the booth page with clicks on the entry tile and the
 * dialog, scripted server answers and a clock the tests advance by hand. The tests compare what is
 * on screen with the number of issue requests the server received. Issue answers are delayed by
 * 100 ms, so the state between request and answer can be looked at.
 */
#include "booth/operator_ticket.hpp"

#include <gtest/gtest.h>

#include "booth/testing/booth_fixture.hpp"
#include "core/testing/scripted_transport.hpp"

namespace booth {
namespace {

using namespace ui::testing;
using namespace booth::testing;

constexpr const char* kQuestion = "A vehicle is at the entry. Issue an entry ticket and open the barrier?";

// The booth with the user's own shift and both presence checks bypassed: the entry tile issues.
struct EntryTicket : BoothFixture {
  void SetUp() override {
    BoothFixture::SetUp();
    shiftOpen(isoAt(kStartMs - 3'600'000));
    h.server.on("GET", "/api/site-config",
                ScriptedAnswer::json(200, {{"bypassPresenceRadar", true}, {"bypassPresenceCamera", true}}));
  }
  std::string tileState() const {
    auto states = withClass(get(byTestId("lane-entry")), "lane-state");
    // A missing lane state reads as empty text, so a comparison fails instead of indexing an empty
    // list.
    return states.empty() ? "" : states[0]->textContent();
  }
  std::string message() const { return textOf(byTestId("issue-message")); }
  bool asked() const { return exists(byText(kQuestion)); }
  std::size_t issues() const { return h.server.requestsTo("POST", "/api/entry/issue").size(); }
};

TEST_F(EntryTicket, AConfirmedTicketIsIssuedOnceAndItsNumberShowsForFourSeconds) {
  h.server.on("POST", "/api/entry/issue", ScriptedAnswer::json(200, {{"ok", true}, {"ticketId", "000123"}}, 100));
  start();
  ASSERT_EQ(tileState(), "Issue ticket");
  h.ui->click(byTestId("lane-entry"));
  EXPECT_TRUE(asked());
  EXPECT_EQ(h.fakePage.openDialogs, std::vector<std::string>{OperatorTicket::kDialogId});
  EXPECT_EQ(issues(), 0u);

  const std::size_t occupancyReads = requests("GET", "/api/occupancy");
  h.ui->click(byRole("button", "Issue ticket"));
  EXPECT_FALSE(asked());
  EXPECT_EQ(tileState(), "…");
  h.ui->click(byTestId("lane-entry"));  // ignored while the request runs
  // The question is gone, so its action is sent directly; confirm() returns because asking_ is
  // already false.
  h.ui->sendEvent("click", "issueEntry.yes");
  EXPECT_FALSE(asked());
  h.advance(100);

  ASSERT_EQ(issues(), 1u);
  EXPECT_EQ(*h.server.requestsTo("POST", "/api/entry/issue")[0].body, "{}");
  EXPECT_EQ(message(), "Entry ticket 000123 issued.");
  EXPECT_TRUE(exists(byRole("status")));
  EXPECT_GT(requests("GET", "/api/occupancy"), occupancyReads);
  EXPECT_EQ(tileState(), "Issue ticket");

  // At 3999 ms the message still shows; one more millisecond completes the 4000.
  h.advance(OperatorTicket::kMessageMs - 1);
  EXPECT_EQ(message(), "Entry ticket 000123 issued.");
  h.advance(1);
  EXPECT_EQ(message(), "");
}

TEST_F(EntryTicket, DecliningTheQuestionSendsNothing) {
  start();
  h.ui->click(byTestId("lane-entry"));
  h.ui->click(byRole("button", "Cancel"));
  EXPECT_FALSE(asked());

  h.ui->click(byTestId("lane-entry"));
  h.ui->escape(byId(OperatorTicket::kDialogId));
  EXPECT_FALSE(asked());
  h.advance(5000);
  EXPECT_EQ(issues(), 0u);
  EXPECT_EQ(message(), "");
  EXPECT_TRUE(h.fakePage.openDialogs.empty());
}

TEST_F(EntryTicket, ARefusalShowsTheServersMessageForFourSeconds) {
  h.server.on("POST", "/api/entry/issue", ScriptedAnswer::json(409, {{"error", "No vehicle detected at the entry."}}, 100));
  start();
  h.ui->click(byTestId("lane-entry"));
  h.ui->click(byRole("button", "Issue ticket"));
  h.advance(100);
  EXPECT_EQ(textOf(byRole("alert")), "No vehicle detected at the entry.");
  h.advance(OperatorTicket::kMessageMs);
  EXPECT_EQ(message(), "");

  // It may be tried again; a later message gets its own four seconds.
  h.ui->click(byTestId("lane-entry"));
  h.ui->click(byRole("button", "Issue ticket"));
  h.advance(100 + 2000);
  h.ui->click(byTestId("lane-entry"));
  h.ui->click(byRole("button", "Issue ticket"));
  // The second message would have expired by now, since it appeared 2000 + 100 + 2000 = 4100 ms
  // ago. The third is 2000 ms old and still shows, because show() cancelled the older timer.
  h.advance(100 + 2000);
  EXPECT_EQ(message(), "No vehicle detected at the entry.");
  h.advance(2000);
  EXPECT_EQ(message(), "");
  // The first refusal and the two repeats make three requests.
  EXPECT_EQ(issues(), 3u);
}

TEST_F(EntryTicket, AScanWhileTheQuestionIsAskedOpensNoPanel) {
  start();
  h.ui->click(byTestId("lane-entry"));
  // Keys arriving like a scan must neither open a payment panel nor close the question.
  h.ui->typeKeys("12345", 1000, 10, true);
  EXPECT_FALSE(paymentOpen());
  EXPECT_TRUE(asked());
}

}  // namespace
}  // namespace booth
