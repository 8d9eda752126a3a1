/*
 * Drives the dialog the way an operator does, through a host page that lists events as rows and
 * opens the dialog on a click. The tests start the host, show an event built from JSON, and read
 * the result back as text, classes, attributes, page effects or server requests. Row checks go by
 * label, so they cover the path from payload field to visible line, including values that must
 * leave no row. The closing checks lean on the host's counter.
 */
#include "booth/event_detail_dialog.hpp"

#include <gtest/gtest.h>

#include "booth/testing/view_host.hpp"
#include "frame/format.hpp"

namespace booth {
namespace {

using namespace ui::testing;
using namespace booth::testing;
using core::testing::ScriptedAnswer;
using nlohmann::json;

// Gives the tests one step from JSON to an open dialog, and two readers for its header and its row
// labels. Host, server and page doubles come from HostFixture.
struct EventDetail : HostFixture {
  // Shows one event and opens it.
  void open(const json& j) {
    show({event(j)});
    // One row is required so that the click on "event-row" has a single target. A failed ASSERT
    // leaves only this helper; the test body would still run on.
    ASSERT_EQ(rows().size(), 1u);
    h.ui->click(byTestId("event-row"));
    ASSERT_TRUE(h.ui->exists(byRole("dialog")));
  }
  std::string headText() const { return h.ui->get(byTestId("event-detail-head")).textContent(); }
  // The texts come in document order, which lets a test pin the order of the rows as well as their
  // presence. Audit rows use the same class, so they would appear here too once the audit section
  // is open.
  std::vector<std::string> labels() const { return textsByClass(dialog(), "lv-label"); }
};

TEST_F(EventDetail, OpensAsAWideDialogAndEveryWayOfClosingReachesTheCaller) {
  start();
  open({{"id", "d1"}, {"index", 12}, {"type", "vehicle_entry"}});
  const auto& box = h.ui->get(byId(EventDetailDialog::kDialogId));
  EXPECT_TRUE(hasClass(box, "modal-wide"));
  EXPECT_EQ(h.ui->textOf(byRole("heading", "Event detail")), "Event detail");
  EXPECT_EQ(h.fakePage.openDialogs, std::vector<std::string>{EventDetailDialog::kDialogId});

  h.ui->click(byRole("button", "Close"));
  EXPECT_FALSE(h.ui->exists(byRole("dialog")));
  EXPECT_TRUE(h.fakePage.openDialogs.empty());
  // The count goes 1, 2, 3 over the button, Escape and the outside click, which shows the callback
  // neither lost nor run twice.
  EXPECT_EQ(host->closes, 1);

  h.ui->click(byTestId("event-row"));
  h.ui->escape(byRole("dialog"));
  EXPECT_FALSE(h.ui->exists(byRole("dialog")));
  EXPECT_EQ(host->closes, 2);

  h.ui->click(byTestId("event-row"));
  // A click outside arrives as a click on the dialog's id with ".outside" added, so it is sent
  // directly instead of through an element.
  h.ui->sendEvent("click", std::string(EventDetailDialog::kDialogId) + ".outside");
  EXPECT_FALSE(h.ui->exists(byRole("dialog")));
  EXPECT_EQ(host->closes, 3);
}

TEST_F(EventDetail, ARefusedExitHasTheAmberHeaderBadgeAndReason) {
  start();
  open({{"id", "d2"},
        {"index", 40},
        {"type", "anomaly"},
        {"identity", "T-100"},
        {"payload", {{"exitRefused", true}, {"reasonCode", "exit.refused.unpaid"}}}});
  const auto& head = h.ui->get(byTestId("event-detail-head"));
  // The type is still "anomaly", but exitRefused makes it a refusal, so the red header of a plain
  // anomaly must not appear.
  EXPECT_FALSE(hasClass(head, "ed-head-anomaly"));
  auto label = byClass(head, "ed-label");
  ASSERT_EQ(label.size(), 1u);
  EXPECT_EQ(label[0]->textContent(), "REFUSED");
  EXPECT_TRUE(hasClass(*label[0], "tone-amber"));
  EXPECT_EQ(textsByClass(head, "ed-line"), std::vector<std::string>{"Exit refused — not paid (take payment first)"});
  EXPECT_EQ(textsByClass(head, "chip-badge"), std::vector<std::string>{"exit refused"});
}

TEST_F(EventDetail, APlainAnomalyHasARedHeaderAndNoReasonRecorded) {
  start();
  open({{"id", "d3"}, {"type", "anomaly"}, {"payload", json::object()}});
  const auto& head = h.ui->get(byTestId("event-detail-head"));
  EXPECT_TRUE(hasClass(head, "ed-head-anomaly"));
  EXPECT_TRUE(hasClass(*byClass(head, "ed-label")[0], "tone-red"));
  auto line = byClass(head, "ed-line");
  ASSERT_EQ(line.size(), 1u);
  EXPECT_EQ(line[0]->textContent(), "no reason recorded");
  EXPECT_TRUE(hasClass(*line[0], "evt-line-anomaly"));
  EXPECT_TRUE(byClass(head, "chip-badge").empty());
}

TEST_F(EventDetail, APaymentShowsItsAmountInTheHeaderAndAnAmountRow) {
  start();
  open({{"id", "d4"},
        {"index", 7},
        {"type", "payment"},
        {"occurredAt", "2025-12-15T09:05:07Z"},
        {"identity", "T-100"},
        {"payload", {{"amountMinor", 1250}, {"currency", "EUR"}, {"tender", "cash"}, {"sessionRef", "T-100"}}}});
  const std::string amount = frame::formatMoney(1250, "EUR");
  EXPECT_EQ(textsByClass(h.ui->get(byTestId("event-detail-head")), "ed-line"), std::vector<std::string>{amount});
  EXPECT_EQ(detail("Amount"), amount);
  ASSERT_NE(detailValue("Amount"), nullptr);
  EXPECT_EQ(byClass(*detailValue("Amount"), "tone-cyan").size(), 1u);
  EXPECT_EQ(detail("Tender"), "cash");
  // The dialog passes the current time to the formatter, and this date comes out without its year;
  // the 2024 date in the next test keeps it.
  EXPECT_EQ(detail("Time"), "15 Dec 09:05:07");
  EXPECT_EQ(detail("Ledger index"), "#7");
  EXPECT_EQ(detail("Identity"), "T-100");
  // The session is the event's own identity: no Session row.
  EXPECT_EQ(detail("Session"), std::nullopt);
  EXPECT_EQ(detail("Occurrence id"), std::nullopt);
}

TEST_F(EventDetail, EachRowAppearsOnlyWithItsValue) {
  start();
  open({{"id", "d5"},
        {"index", 99},
        {"type", "cash_review"},
        {"occurredAt", "2024-03-05T10:15:00Z"},
        {"identity", "OCC-77"},
        {"subscriberLabel", "Arben Krasniqi"},
        {"direction", "exit"},
        {"source", "reader-2"},
        {"payload",
         {{"via", "card"},
          {"category", "SUV"},
          {"plate", "AA 123 BB"},
          {"operator", "ana"},
          {"decision", "deny"},
          {"reviewedBy", "besa"},
          {"note", "short by 5"},
          {"refId", "mv-0042"},
          {"sessionRef", "T-555"},
          {"tariffVersionId", "tv-9"}}}});
  // The list follows the order of the row calls in renderBody. Comparing it whole catches a moved
  // or extra row as well as a missing one. Amount and Tender are absent because the payload holds
  // neither.
  EXPECT_EQ(labels(), (std::vector<std::string>{"Time", "Ledger index", "Direction", "Source", "Identity",
                                                "Occurrence id", "Entry medium", "Category", "Plate", "Operator",
                                                "Review decision", "Reviewed by", "Note", "Movement ref", "Session",
                                                "Tariff version"}));
  EXPECT_EQ(detail("Time"), "5 Mar 2024 10:15:00");
  EXPECT_EQ(detail("Identity"), "Arben Krasniqi");
  EXPECT_EQ(detail("Occurrence id"), "OCC-77");
  EXPECT_EQ(byClass(*detailValue("Occurrence id"), "mono").size(), 1u);
  EXPECT_EQ(detail("Entry medium"), "RFID card/chip");
  EXPECT_EQ(detail("Review decision"), "denied");
  EXPECT_EQ(byClass(*detailValue("Review decision"), "tone-red").size(), 1u);
  EXPECT_EQ(detail("Session"), "T-555");
  EXPECT_EQ(detail("Movement ref"), "mv-0042");
  EXPECT_EQ(detail("Tariff version"), "tv-9");
}

TEST_F(EventDetail, TheBareMinimumStillShowsTimeIndexAndIdentity) {
  start();
  // Direction, source and the payload fields each fail in some way: null, empty text, a number
  // where text is expected, or a word the dialog does not know. Those rows must vanish. Time and
  // index are unreadable too, but their rows stay and show a dash.
  open({{"id", "d6"}, {"type", "void"}, {"occurredAt", "not a time"}, {"index", "x"}, {"direction", nullptr},
        {"source", ""}, {"payload", {{"tender", 5}, {"via", "nfc"}, {"decision", "maybe"}, {"sessionRef", nullptr}}}});
  EXPECT_EQ(labels(), (std::vector<std::string>{"Time", "Ledger index", "Identity"}));
  EXPECT_EQ(detail("Time"), "—");
  EXPECT_EQ(detail("Ledger index"), "—");
  EXPECT_EQ(detail("Identity"), "—");
  // Without an identity there is nothing to ask the cameras about.
  EXPECT_FALSE(h.ui->exists(byText("Snapshots")));
  EXPECT_EQ(snapshotRequests(), 0u);
}

TEST_F(EventDetail, EntryMediaAndDecisions) {
  start();
  struct Case {
    json payload;
    const char* label;
    std::optional<std::string> value;
    const char* tone;
  };
  // "QR" in capitals and the boolean true are near misses: matching is exact and by text, so
  // neither gives a row.
  const std::vector<Case> cases = {
      {{{"via", "qr"}}, "Entry medium", "QR code", "tone-cyan"},
      {{{"via", "card"}}, "Entry medium", "RFID card/chip", "tone-cyan"},
      {{{"via", "plate"}}, "Entry medium", "Plate", "tone-cyan"},
      {{{"via", "QR"}}, "Entry medium", std::nullopt, ""},
      {{{"decision", "authorize"}}, "Review decision", "authorized", "tone-green"},
      {{{"decision", "deny"}}, "Review decision", "denied", "tone-red"},
      {{{"decision", true}}, "Review decision", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    open({{"id", "v1"}, {"type", "vehicle_entry"}, {"payload", c.payload}});
    EXPECT_EQ(detail(c.label), c.value) << c.payload.dump();
    if (c.value) {
      EXPECT_EQ(byClass(*detailValue(c.label), c.tone).size(), 1u) << c.payload.dump();
    }
    h.ui->click(byRole("button", "Close"));
  }
}

TEST_F(EventDetail, TheAuditDataOpensOnDemandWithThePayloadIndentedByTwoSpaces) {
  start();
  open({{"id", "d7"},
        {"type", "payment"},
        {"signature", "c2lnbmF0dXJlLW9mLXRoZS1ldmVudA=="},
        {"keyId", "ledger-key-2025"},
        {"prevHash", nullptr},
        {"payload", {{"amountMinor", 1250}, {"currency", "EUR"}, {"lines", {1, 2}}, {"meta", {{"till", "booth"}}}}}});
  // The button's name is the caret and the label run together, so ▸ or ▾ in it tells the state
  // just as aria-expanded does.
  const auto& toggle = h.ui->get(byRole("button", "▸Audit data (signature & chain)"));
  EXPECT_EQ(*toggle.attr("aria-expanded"), "false");
  EXPECT_FALSE(h.ui->exists(byText("Raw signed payload")));
  EXPECT_FALSE(h.ui->exists(byText("ledger-key-2025")));

  h.ui->click(byText("Audit data (signature & chain)"));
  EXPECT_EQ(*h.ui->get(byRole("button", "▾Audit data (signature & chain)")).attr("aria-expanded"), "true");
  EXPECT_TRUE(h.ui->exists(byText("c2lnbmF0dXJlLW9mLXRoZS1ldmVudA==")));
  EXPECT_TRUE(h.ui->exists(byText("ledger-key-2025")));
  auto audit = byClass(dialog(), "ed-audit-row");
  // Signature, key id and previous hash, in that order, so index 2 is the hash. A null hash reads
  // as a dash, and label and value join without a blank.
  ASSERT_EQ(audit.size(), 3u);
  EXPECT_EQ(audit[2]->textContent(), "Prev hash—");
  EXPECT_TRUE(h.ui->exists(byText("Raw signed payload")));
  // The text as the page receives it (the harness folds blanks when it reads screen text).
  const auto& payloadBox = h.ui->get(byTestId("event-payload"));
  ASSERT_EQ(payloadBox.children().size(), 1u);
  EXPECT_EQ(payloadBox.children()[0].text(),
            "{\n"
            "  \"amountMinor\": 1250,\n"
            "  \"currency\": \"EUR\",\n"
            "  \"lines\": [\n"
            "    1,\n"
            "    2\n"
            "  ],\n"
            "  \"meta\": {\n"
            "    \"till\": \"booth\"\n"
            "  }\n"
            "}");

  h.ui->click(byText("Audit data (signature & chain)"));
  EXPECT_FALSE(h.ui->exists(byText("Raw signed payload")));

  // Reopening starts closed again.
  h.ui->click(byText("Audit data (signature & chain)"));
  // The audit section is open at this point. Both close and open reset auditOpen_, so the reopened
  // dialog must not carry it over.
  h.ui->click(byRole("button", "Close"));
  h.ui->click(byTestId("event-row"));
  EXPECT_FALSE(h.ui->exists(byText("Raw signed payload")));
}

TEST_F(EventDetail, AnEventWithoutPayloadSaysSo) {
  start();
  // Null, an empty object, an array and a text: none is an object with members, so the raw payload
  // box must give way to the note.
  for (const json& payload : {json(nullptr), json::object(), json::array({1, 2}), json("text")}) {
    open({{"id", "d8"}, {"type", "vehicle_exit"}, {"prevHash", "ab12"}, {"payload", payload}});
    h.ui->click(byText("Audit data (signature & chain)"));
    EXPECT_TRUE(h.ui->exists(byText("No payload on this event."))) << payload.dump();
    EXPECT_FALSE(h.ui->exists(byTestId("event-payload"))) << payload.dump();
    EXPECT_EQ(byClass(dialog(), "ed-audit-row")[2]->textContent(), "Prev hashab12");
    h.ui->click(byRole("button", "Close"));
  }
}

TEST_F(EventDetail, ServerTextsWithMarkupAreShownAsTextEverywhere) {
  start();
  // The slash is encoded too, so the identity stays a single path segment; a plain "/" would ask
  // for a different path.
  h.server.on("GET", "/api/snapshots/by-identity/%3Cb%3ET%3C%2Fb%3E", ScriptedAnswer::json(200, json::object()));
  open({{"id", "d9"},
        {"type", "payment"},
        {"identity", "<b>T</b>"},
        {"subscriberLabel", "<i>Ana</i>"},
        {"source", "<u>src</u>"},
        {"signature", "<svg onload=alert(1)>"},
        {"payload", {{"note", "<script>alert(1)</script>"}, {"reason", "</pre><h1>x</h1>"}, {"tender", "\"><a href=x>"}}}});
  h.ui->click(byText("Audit data (signature & chain)"));
  EXPECT_EQ(detail("Identity"), "<i>Ana</i>");
  EXPECT_EQ(detail("Occurrence id"), "<b>T</b>");
  EXPECT_EQ(detail("Source"), "<u>src</u>");
  EXPECT_EQ(detail("Note"), "<script>alert(1)</script>");
  EXPECT_EQ(detail("Tender"), "\"><a href=x>");
  EXPECT_TRUE(h.ui->exists(byText("<svg onload=alert(1)>")));
  // The JSON text itself keeps < and > as they are; escaping happens when the HTML is written,
  // which the loop below checks.
  EXPECT_NE(h.ui->textOf(byTestId("event-payload")).find("\"note\": \"<script>alert(1)</script>\""), std::string::npos);
  const std::string html = lastHtml();
  // Each piece would be found in the HTML if the field carrying it were written unescaped.
  for (const char* raw : {"<script>", "<b>T", "<i>Ana", "<u>src", "<svg", "</pre><h1>", "<a href=x>"}) {
    EXPECT_EQ(html.find(raw), std::string::npos) << raw;
  }
  // The identity went to the server encoded.
  EXPECT_EQ(h.server.requestsTo("GET", "/api/snapshots/by-identity/%3Cb%3ET%3C%2Fb%3E").size(), 1u);
}

TEST_F(EventDetail, TheSnapshotsOfTheIdentityAreShownUnderTheirHeading) {
  start();
  // The answer comes after a delay of 30 on the test clock, which leaves a moment to see the
  // loading text before h.advance(30) delivers it.
  h.server.on("GET", "/api/snapshots/by-identity/T-100",
              ScriptedAnswer::json(200, {{"snapshots", {{{"id", "s1"}, {"direction", "entry"}, {"capturedAt", "2025-12-15T08:00:00Z"}}}}},
                                   30));
  open({{"id", "d10"}, {"type", "vehicle_exit"}, {"identity", "T-100"}});
  EXPECT_TRUE(h.ui->exists(byRole("heading", "Snapshots")));
  EXPECT_TRUE(h.ui->exists(byText("loading snapshots…")));
  h.advance(30);
  EXPECT_FALSE(h.ui->exists(byText("loading snapshots…")));
  ASSERT_TRUE(h.ui->exists(byRole("img", "entry")));
  EXPECT_EQ(*h.ui->get(byRole("img", "entry")).attr("src"), "/snapshot-image/s1");

  // Opened again while the answer is fresh: no second request.
  h.ui->click(byRole("button", "Close"));
  h.advance(1000);
  h.ui->click(byTestId("event-row"));
  EXPECT_TRUE(h.ui->exists(byRole("img", "entry")));
  // Still one request, although the strip's identity was cleared on close and set again: the 1000
  // that passed on the test clock is not enough to make the answer stale.
  EXPECT_EQ(h.server.requestsTo("GET", "/api/snapshots/by-identity/T-100").size(), 1u);
}

}  // namespace
}  // namespace booth
