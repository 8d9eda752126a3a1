/*
 * Drives the card capture through the register's page, from choosing a reader over arming and
 * polling to the card, the timeout or a cancel. CaptureScreen scripts the ordinary answers, and a
 * test replaces single ones before the step that needs them. openDialog() must come before
 * armFor(), which leaves the capture waiting. Time moves only through advance(), so polls and
 * cancel requests can be counted exactly at each point.
 */
#include <gtest/gtest.h>

#include "subscriptions/subscriptions_view.hpp"
#include "subscriptions/testing/register_fixture.hpp"

namespace subscriptions {
namespace {

using namespace subscriptions::testing;

// One reader with a text id, one with a numeric id and one with none, which cannot be armed. The
// angle brackets in the first show whether labels are escaped in the HTML.
json readers() {
  return {{"readers",
           {{{"id", "rd-1"}, {"direction", "entry"}, {"driverId", "<hid>"}},
            {{"id", 7}, {"direction", "booth"}, {"driverId", "x"}},
            {{"direction", "strange"}, {"driverId", "y"}}}}};
}

struct CaptureScreen : Register {
  CaptureScreen() {
    h.server.on("GET", "/api/subscriptions/readers", ScriptedAnswer::json(200, readers(), 20));
    h.server.on("POST", "/api/subscriptions/capture/arm", ScriptedAnswer::json(200, {{"ok", true}}, 20));
    // "armed" counts as waiting, so by default a capture polls on without end.
    h.server.on("GET", "/api/subscriptions/capture", ScriptedAnswer::json(200, {{"status", "armed"}}));
    h.server.on("POST", "/api/subscriptions/capture/cancel", ScriptedAnswer::json(200, json::object()));
  }
  // A new subscription's dialog with two card rows.
  void openDialog() {
    open();
    click("subs-add");
    // A new dialog starts with a QR row, and a card is only written into a row of kind "rf".
    choose("subs-cred-kind-0", "rf");
    click("subs-add-cred");
    choose("subs-cred-kind-1", "rf");
  }
  // Read card on a row, the first reader armed: the capture waits.
  void armFor(std::size_t row) {
    click("subs-read-card-" + std::to_string(row));
    // The reader list and the arm answer take 20 each, hence one advance after each click.
    h.advance(20);
    click("subs-reader-0");
    h.advance(20);
    // The poll timer starts when the arm answer arrives, at the very end of the advance above, so
    // the first poll is due exactly 700 after this returns.
    ASSERT_EQ(text("subs-capture-status"), "Present the card to the reader…");
  }
  std::size_t polls() const { return count("GET", "/api/subscriptions/capture"); }
  std::size_t cancels() const { return count("POST", "/api/subscriptions/capture/cancel"); }
};

// The screen is a base of its own, so tests that loop over cases can build a fresh CaptureScreen,
// with its own server, for each one.
struct Capture : ::testing::Test, CaptureScreen {};

TEST_F(Capture, ThePickPanelListsTheReadersAndReadCardWaitsForTheCaptureToEnd) {
  openDialog();
  EXPECT_FALSE(shown("subs-read-card-2"));
  click("subs-read-card-1");
  click("subs-read-card-1");  // a double click
  h.advance(20);
  // readCard() returns while a reader list is still being fetched, so the second click asks for
  // nothing.
  EXPECT_EQ(count("GET", "/api/subscriptions/readers"), 1u);
  EXPECT_NE(text("subs-capture").find("Choose a reader, then present the card:"), std::string::npos);
  EXPECT_EQ(text("subs-reader-0"), "entry (<hid>)");
  EXPECT_EQ(text("subs-reader-1"), "at booth (x)");
  EXPECT_EQ(text("subs-reader-2"), "strange (y)");
  EXPECT_TRUE(disabled("subs-reader-2"));  // no id to arm it with
  EXPECT_FALSE(shown("subs-capture-none"));
  // One capture at a time: the buttons of both rows are blocked, not just the one clicked.
  EXPECT_TRUE(disabled("subs-read-card-0"));
  EXPECT_TRUE(disabled("subs-read-card-1"));
  EXPECT_NE(h.fakePage.pageHtml().find("entry (&lt;hid&gt;)"), std::string::npos);

  click("subs-capture-cancel");
  // Sent by handler name, since the first cancel has already taken the panel away;
  // cancelCaptureNow() returns when there is no capture.
  h.ui->sendEvent("click", "subs.captureCancel");  // a double click
  h.advance(10);
  // The request goes out even though no reader was armed yet: cancelling does not look at the
  // phase.
  EXPECT_EQ(cancels(), 1u);
  EXPECT_FALSE(shown("subs-capture"));
  EXPECT_FALSE(disabled("subs-read-card-0"));
  EXPECT_EQ(polls(), 0u);
}

TEST_F(Capture, NoReadersOrAFailedListStartNoCapture) {
  // An empty list, a list of the wrong type and an answer that is no object all count as no
  // readers, not as a failure.
  for (const json& answer : {json{{"readers", json::array()}}, json{{"readers", "none"}}, json::array()}) {
    CaptureScreen c;
    c.h.server.on("GET", "/api/subscriptions/readers", ScriptedAnswer::json(200, answer, 20));
    c.openDialog();
    c.click("subs-read-card-0");
    c.h.advance(20);
    EXPECT_EQ(c.text("subs-capture-none"), "No readers configured.") << answer.dump();
    EXPECT_FALSE(c.shown("subs-reader-0"));
    EXPECT_TRUE(c.shown("subs-capture-cancel"));
  }
  h.server.on("GET", "/api/subscriptions/readers", ScriptedAnswer::json(503, {{"error", "Readers <offline>"}}, 20));
  openDialog();
  click("subs-read-card-0");
  h.advance(20);
  EXPECT_FALSE(shown("subs-capture"));
  EXPECT_EQ(message(), "Readers <offline>");
  EXPECT_FALSE(messageGood());
  // The pending row is cleared before the answer is checked, so a failed fetch does not block
  // another try.
  EXPECT_FALSE(disabled("subs-read-card-0"));
  EXPECT_EQ(cancels(), 0u);
}

TEST_F(Capture, AnArmFailureEndsTheCaptureWithoutCancelling) {
  h.server.onSequence("POST", "/api/subscriptions/capture/arm",
                      {ScriptedAnswer::json(409, {{"error", "Reader busy"}}, 20), ScriptedAnswer::json(200, json::object(), 20)});
  openDialog();
  click("subs-read-card-0");
  h.advance(20);
  click("subs-reader-1");
  click("subs-reader-1");  // a double click
  h.advance(20);
  // The numeric id goes back as a number, not as "7", and only once, because arming_ stops the
  // second click.
  EXPECT_EQ(bodies("POST", "/api/subscriptions/capture/arm"), (std::vector<json>{{{"deviceId", 7}}}));
  EXPECT_FALSE(shown("subs-capture"));
  EXPECT_EQ(message(), "Reader busy");
  EXPECT_FALSE(messageGood());
  EXPECT_EQ(cancels(), 0u);
  h.advance(2000);
  EXPECT_EQ(polls(), 0u);
  // Another try arms the first reader by its text id.
  armFor(0);
  EXPECT_EQ(bodies("POST", "/api/subscriptions/capture/arm").back(), (json{{"deviceId", "rd-1"}}));
  // Starting a new read clears the earlier "Reader busy".
  EXPECT_EQ(message(), "");
}

TEST_F(Capture, PollsEvery700MsUntilACardIsReadThenFillsTheRowAndReleasesTheReader) {
  openDialog();
  type("subs-cred-value-0", "typed by hand");
  // Kept to show later that the read card gives the row a new revision, replacing the typed text.
  const std::string revBefore = *h.ui->get(byTestId("subs-cred-value-0")).attr("data-rev");
  armFor(0);
  h.advance(699);
  EXPECT_EQ(polls(), 0u);
  h.advance(1);
  EXPECT_EQ(polls(), 1u);
  // A failed poll and an unknown status keep it waiting.
  h.server.onSequence("GET", "/api/subscriptions/capture",
                      {ScriptedAnswer::json(500, {{"error", "x"}}), ScriptedAnswer::json(200, {{"status", "captured"}}),
                       ScriptedAnswer::json(200, {{"status", "captured"}, {"value", " 0042 "}})});
  // The second poll fails and the third says "captured" without a value; neither ends the waiting.
  // The fourth brings the value, which is trimmed to "0042".
  h.advance(700);
  h.advance(700);
  EXPECT_EQ(polls(), 3u);
  EXPECT_EQ(text("subs-capture-status"), "Present the card to the reader…");
  h.advance(700);
  EXPECT_EQ(polls(), 4u);
  EXPECT_EQ(value("subs-cred-value-0"), "0042");
  EXPECT_NE(*h.ui->get(byTestId("subs-cred-value-0")).attr("data-rev"), revBefore);
  EXPECT_EQ(value("subs-cred-kind-0"), "rf");
  EXPECT_EQ(value("subs-cred-value-1"), "");
  // A successful read also posts a cancel, which is what releases the reader.
  EXPECT_EQ(cancels(), 1u);
  EXPECT_FALSE(shown("subs-capture"));
  EXPECT_EQ(message(), "Card read: 0042");
  EXPECT_TRUE(messageGood());
  EXPECT_FALSE(disabled("subs-read-card-0"));
  // Long enough for four more polls, at 700, 1400, 2100 and 2800, had the timer not been stopped.
  h.advance(3000);
  EXPECT_EQ(polls(), 4u);
  EXPECT_EQ(cancels(), 1u);
}

TEST_F(Capture, ExpiredOrIdleShowsTheTimeOutUntilCancel) {
  for (const char* status : {"expired", "idle"}) {
    CaptureScreen c;
    c.h.server.on("GET", "/api/subscriptions/capture", ScriptedAnswer::json(200, {{"status", status}}));
    c.openDialog();
    c.armFor(1);
    c.h.advance(700);
    EXPECT_EQ(c.text("subs-capture-status"), "Timed out with no card read. Try again.") << status;
    c.h.advance(3000);
    EXPECT_EQ(c.polls(), 1u) << status;
    // The timeout stops the polling but keeps the capture open, so no other read can start until
    // the operator cancels.
    EXPECT_TRUE(c.disabled("subs-read-card-0")) << status;
    EXPECT_EQ(c.cancels(), 0u) << status;
    c.click("subs-capture-cancel");
    EXPECT_EQ(c.cancels(), 1u) << status;
    EXPECT_FALSE(c.shown("subs-capture")) << status;
  }
}

TEST_F(Capture, AnAnswerAfterTheCaptureEndedIsNotActedOn) {
  h.server.on("GET", "/api/subscriptions/capture", ScriptedAnswer::json(200, {{"status", "captured"}, {"value", "LATE"}}, 1000));
  openDialog();
  armFor(0);
  // The poll goes out at 700 and its answer is due at 1700. The cancel at 800 moves the generation
  // on, so the late card is dropped, and the tick due at 1400 is cancelled.
  h.advance(800);
  EXPECT_EQ(polls(), 1u);
  click("subs-capture-cancel");
  h.advance(2000);
  EXPECT_EQ(value("subs-cred-value-0"), "");
  EXPECT_EQ(message(), "");
  EXPECT_EQ(cancels(), 1u);
  EXPECT_EQ(polls(), 1u);
}

// Where the card goes: the row the capture started from, in whatever form is open when it is read.
TEST_F(Capture, TheCardGoesOnlyIntoTheCardRowItWasReadFor) {
  struct Case {
    const char* name;
    std::size_t row;
    // Runs between the first poll, which still waits, and the second, which brings the card.
    std::function<void(CaptureScreen&)> meanwhile;
    std::vector<std::pair<std::string, std::string>> rows;  // kind and value of each row afterwards
    bool dialog = true;
  } cases[] = {
      {"a row above removed: the card follows its row", 1,
       [](CaptureScreen& c) { c.click("subs-cred-remove-0"); },
       {{"rf", "CARD-9"}}},
      {"its own row removed", 1,
       [](CaptureScreen& c) { c.click("subs-cred-remove-1"); },
       {{"rf", ""}}},
      {"a row below removed", 0,
       [](CaptureScreen& c) { c.click("subs-cred-remove-1"); },
       {{"rf", "CARD-9"}}},
      {"its row turned into a QR row", 0,
       [](CaptureScreen& c) { c.choose("subs-cred-kind-0", "qr"); },
       {{"qr", ""}, {"rf", ""}}},
      {"the dialog closed", 1, [](CaptureScreen& c) { c.click("subs-cancel"); }, {}, false},
      {"another dialog without that row", 1,
       [](CaptureScreen& c) {
         c.click("subs-cancel");
         // The new dialog has only row 0, while the capture still points at row 1.
         c.click("subs-add");
       },
       {{"qr", ""}}},
      {"another dialog with a card row there", 0,
       [](CaptureScreen& c) {
         c.click("subs-cancel");
         // The capture keeps its row index across dialogs, so the card lands in row 0 of this
         // form.
         c.click("subs-edit-1");
         EXPECT_TRUE(c.shown("subs-capture"));  // the capture outlives the dialog
       },
       {{"rf", "CARD-9"}}},
  };
  for (const auto& k : cases) {
    CaptureScreen c;
    c.h.server.onSequence("GET", "/api/subscriptions/capture",
                          {ScriptedAnswer::json(200, {{"status", "armed"}}), ScriptedAnswer::json(200, {{"status", "captured"}, {"value", "CARD-9"}})});
    c.openDialog();
    c.armFor(k.row);
    c.h.advance(700);
    k.meanwhile(c);
    c.h.advance(700);
    EXPECT_EQ(c.polls(), 2u) << k.name;
    // The reader is released and the card reported even when no row takes the value.
    EXPECT_EQ(c.cancels(), 1u) << k.name;
    EXPECT_EQ(c.message(), "Card read: CARD-9") << k.name;
    EXPECT_EQ(c.shown("subs-form"), k.dialog) << k.name;
    std::vector<std::pair<std::string, std::string>> rows;
    // Stops at the first index without a kind field, so a closed dialog gives no rows. A row that
    // shows no value field counts as empty.
    for (std::size_t i = 0; c.shown("subs-cred-kind-" + std::to_string(i)); ++i) {
      const std::string n = std::to_string(i);
      rows.emplace_back(c.value("subs-cred-kind-" + n), c.shown("subs-cred-value-" + n) ? c.value("subs-cred-value-" + n) : "");
    }
    EXPECT_EQ(rows, k.rows) << k.name;
  }
}

TEST_F(Capture, LeavingTheRegisterStopsPollingWithoutCancelling) {
  openDialog();
  armFor(0);
  h.advance(700);
  EXPECT_EQ(polls(), 1u);
  // Leaving drops the view's pending timer callback. No cancel is sent, as that comes only from
  // the cancel button or a card read.
  h.navigate("/profile");
  h.advance(3000);
  EXPECT_EQ(polls(), 1u);
  EXPECT_EQ(cancels(), 0u);
}

}  // namespace
}  // namespace subscriptions
