/*
 * Drives the validation desk inside a whole app against a scripted server, a fake page and a clock
 * the tests move by hand, and checks both what the merchant sees and which requests go out. Small
 * builders make the JSON of users, programs, sessions and validations, with defaults that a test
 * overrides where its case differs. The fixture scripts the answers, opens the route and scans
 * tickets. Answers arrive as the clock moves, so a test scripts them before the action that asks
 * for them and advances past their delay before it checks. The request log keeps growing through a
 * test, so repeated steps compare counts with a value taken beforehand.
 */
#include "validation/validation_desk_view.hpp"

#include <gtest/gtest.h>

#include <ctime>

#include "frame/testing/app_harness.hpp"
#include "ui/testing/element_query.hpp"

namespace validation {
namespace {

using core::testing::ScriptedAnswer;
using frame::testing::AppHarness;
using nlohmann::json;
using namespace ui::testing;

constexpr const char* kMine = "/api/validation/mine";
constexpr const char* kApply = "/api/validation/apply";
constexpr const char* kVoid = "/api/validation/void";
// Ends in a slash because the encoded ticket number is appended directly; lookups() also
// recognises the ticket readings by this prefix.
constexpr const char* kSessionPrefix = "/api/validation/session/";

// The username "bar1" is the default operator in line(), which makes a default validation the
// merchant's own. The default permission and modules are what the route asks for; the last test
// takes away one at a time.
json merchant(std::vector<std::string> permissions = {"validation:create"},
              std::vector<std::string> modules = {"parking", "validation"}) {
  return AppHarness::user(std::move(permissions), std::move(modules), {{"language", "en"}, {"username", "bar1"}});
}

// Builds one program record in which the figures are null until `extra` sets them. A test
// therefore names only the figure its mode uses, such as minutes for timeCredit.
json program(const std::string& id, const std::string& name, const std::string& mode, json extra = json::object()) {
  json p = {{"id", id}, {"name", name}, {"mode", mode}, {"minutes", nullptr}, {"percent", nullptr},
            {"maxAmountMinor", nullptr}, {"maxPerDay", nullptr}, {"active", true}, {"userIds", {"u7"}}};
  // Extras are written over the defaults key by key, so a null given here stays in the record as
  // null and does not remove the member. {"mode", nullptr} thus replaces even the mode passed as
  // an argument.
  for (auto it = extra.begin(); it != extra.end(); ++it) p[it.key()] = it.value();
  return p;
}

json programs(json list) { return {{"programs", std::move(list)}}; }

// Builds one validation as it stands on a ticket. Left at its defaults it is the merchant's own,
// neither voided nor used, so it can be voided and it blocks a second validation under the same
// program.
json line(const std::string& eventId, const std::string& programId, json extra = json::object()) {
  json v = {{"eventId", eventId}, {"programId", programId}, {"label", "Bar Lira"}, {"amountMinor", nullptr},
            {"minutes", nullptr}, {"percent", nullptr}, {"voided", false}, {"consumedBy", nullptr}, {"operator", "bar1"}};
  for (auto it = extra.begin(); it != extra.end(); ++it) v[it.key()] = it.value();
  return v;
}

// Works on its own copy and removes the member entirely, which the `extra` overlay cannot do. It
// lets a test tell a missing member from a null one.
json withoutMember(json j, const char* name) {
  j.erase(name);
  return j;
}

// Turns clock milliseconds into the UTC text the session answers carry. The division drops the
// part below a second, so a rebuilt time may lie up to 999 ms earlier. The result has 20
// characters for a four-digit year, which fits the 32-byte buffer with its terminator.
std::string isoUtc(std::int64_t ms) {
  const std::time_t s = ms / 1000;
  std::tm tm{};
  gmtime_r(&s, &tm);
  char out[32];
  std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return out;
}

struct Desk : ::testing::Test {
  AppHarness h;

  // The default program is of the fixed mode with a cap of 500 minor units. Tests that keep it
  // must type an amount of at most 5.00 before Apply is enabled; those that want to apply at once
  // script a comp program instead.
  void SetUp() override {
    h.server.on("POST", "/api/logs", ScriptedAnswer{204, "", {}, 0, false, {}});
    h.server.on("GET", kMine, ScriptedAnswer::json(200, programs({program("bar", "Bar Lira", "fixed", {{"maxAmountMinor", 500}})})));
  }
  // The page side goes first and the app after it. The tests that start the desk anew inside a
  // loop keep the same order.
  void TearDown() override {
    h.ui.reset();
    h.app.reset();
  }
  // An open, non-subscriber ticket that entered 75 minutes before the harness clock's present
  // moment, which the desk shows as 1h 15m. The identity is T100 unless overridden, so a session
  // scripted under another number needs its own identity in `extra`.
  json session(json validations = json::array(), json extra = json::object()) const {
    json s = {{"found", true},   {"subscription", false}, {"open", true}, {"identity", "T100"},
              {"enteredAt", isoUtc(h.clock.nowMs() - 75 * 60'000)}, {"validations", std::move(validations)}};
    for (auto it = extra.begin(); it != extra.end(); ++it) s[it.key()] = it.value();
    return s;
  }
  // Scripting the same ticket again changes what its next reading returns, which is how tests show
  // a ticket before and after an apply or a void. The default delay of 10 ms lies within the 50 ms
  // scan() waits, so the answer is on screen when scan() returns.
  void answerSession(const std::string& identity, const json& answer, std::int64_t delayMs = 10) {
    h.server.on("GET", kSessionPrefix + identity, ScriptedAnswer::json(200, answer, delayMs));
  }
  void open(const json& user = merchant()) {
    h.startSignedIn(user);
    h.navigate("/validate");
    h.advance(50);
    ASSERT_TRUE(h.ui->exists(byTestId("val-desk"))) << h.ui->screenText();
  }
  // The scanner types the number into the field and presses Enter.
  void scan(const std::string& ticket, std::int64_t settleMs = 50) {
    h.ui->type(byTestId("val-ticket"), ticket);
    h.ui->submit(byTestId("val-ticket"));
    // A settle time shorter than the scripted delay leaves the look-up in flight, which the tests
    // on overlapping answers rely on.
    h.advance(settleMs);
  }
  std::size_t count(const char* method, const std::string& path) const { return h.server.requestsTo(method, path).size(); }
  // Gives a null JSON value when no such request was sent, so a comparison with an expected body
  // fails with a readable difference instead of reading past an empty list.
  json lastBody(const char* method, const char* path) const {
    auto all = h.server.requestsTo(method, path);
    return all.empty() ? json() : json::parse(*all.back().body);
  }
  // Collects the ticket readings in the order they were sent, as paths still percent-encoded. Both
  // the merchant's look-ups and the readings after an apply or a void are in it.
  std::vector<std::string> lookups() const {
    std::vector<std::string> out;
    for (const auto& r : h.server.requests()) {
      const std::string path = core::testing::pathOf(r.url);
      if (path.rfind(kSessionPrefix, 0) == 0) out.push_back(path);
    }
    return out;
  }
  // An element that is not on screen reads as an empty text. Case tables use this to expect "no
  // description" with "", without a separate check for existence.
  std::string text(const std::string& testId) const {
    return h.ui->exists(byTestId(testId)) ? h.ui->textOf(byTestId(testId)) : std::string();
  }
  std::size_t countOf(const std::string& testId) const { return h.ui->findAll(byTestId(testId)).size(); }
  bool applyOff() const { return h.ui->isDisabled(byTestId("val-apply-button")); }
};

// ---- programs -----------------------------------------------------------------------------------

TEST_F(Desk, TheProgramsDecideTheButtonsTheSelectionAndTheEmptyWarning) {
  struct Case {
    const char* what;
    ScriptedAnswer answer;
    std::size_t buttons;
    const char* description;  // of the program selected at once; empty: none
    bool noPrograms;
  };
  // Buttons appear from two usable programs on; a single one is selected at once and shows only
  // its description. An answer that failed or has the wrong shape counts as no programs. In the
  // last case the record without an id and the bare 17 are dropped, which leaves one program and
  // so the same screen as the first case.
  const Case cases[] = {
      {"one program", ScriptedAnswer::json(200, programs({program("bar", "Bar Lira", "comp")})), 0,
       "Bar Lira — Parking fully free", false},
      {"three programs", ScriptedAnswer::json(200, programs({program("bar", "Bar", "comp"), program("cafe", "Cafe", "percent"),
                                                             program("shop", "Shop", "timeCredit")})),
       3, "", false},
      {"none", ScriptedAnswer::json(200, programs(json::array())), 0, "", true},
      {"not read", ScriptedAnswer::json(500, {{"error", "database busy"}}), 0, "", true},
      {"no answer", ScriptedAnswer::error("connection refused"), 0, "", true},
      {"programs not a list", ScriptedAnswer::json(200, {{"programs", {{"bar", program("bar", "Bar", "comp")}}}}), 0, "", true},
      {"an answer that is a list", ScriptedAnswer::json(200, json::array({program("bar", "Bar", "comp")})), 0, "", true},
      {"one without id among two", ScriptedAnswer::json(200, programs({{{"name", "Ghost"}, {"mode", "comp"}}, program("bar", "Bar", "comp"), 17})),
       0, "Bar — Parking fully free", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    h.ui.reset();
    h.app.reset();
    h.server.on("GET", kMine, c.answer);
    // The focus left by the previous case would satisfy the check below, so it is cleared to prove
    // that this opening of the desk put it on the ticket field.
    h.fakePage.focusedId.clear();
    const std::size_t before = count("GET", kMine);
    open();
    EXPECT_EQ(countOf("val-program"), c.buttons);
    EXPECT_EQ(text("val-program-desc"), c.description);
    EXPECT_EQ(h.ui->exists(byTestId("val-no-programs")), c.noPrograms);
    if (c.noPrograms) {
      EXPECT_EQ(text("val-no-programs"), "You have no validation program bound to you — contact the administrator.");
      EXPECT_TRUE(hasClass(h.ui->get(byTestId("val-no-programs")), "msg-err"));
    }
    EXPECT_EQ(h.fakePage.focusedId, ValidationDeskView::kTicketFieldId);  // ready for the scanner
    // One read for each opening, also when the answer was an error: the desk does not ask again by
    // itself within the time open() waits.
    EXPECT_EQ(count("GET", kMine), before + 1);
  }
}

// With two programs nothing is preselected, so even a valid open ticket offers no apply block
// until a button is clicked. The ticket is scanned before the choice to show that choosing brings
// the block up without another look-up.
TEST_F(Desk, AClickSelectsAProgramAndTheSelectedOneIsHighlighted) {
  h.server.on("GET", kMine, ScriptedAnswer::json(200, programs({program("bar", "Bar", "comp"),
                                                                program("cafe", "Cafe <i>Roma</i>", "percent", {{"percent", 20}})})));
  answerSession("T100", session());
  open();
  ASSERT_EQ(countOf("val-program"), 2u);
  EXPECT_FALSE(h.ui->exists(byTestId("val-program-desc")));
  scan("T100");
  EXPECT_FALSE(h.ui->exists(byTestId("val-apply")));  // nothing to apply under until a program is chosen

  h.ui->click(byText("Cafe <i>Roma</i>"));  // the name shows as text, not markup
  auto buttons = h.ui->findAll(byTestId("val-program"));
  EXPECT_EQ(*buttons[0]->attr("aria-pressed"), "false");
  EXPECT_EQ(*buttons[1]->attr("aria-pressed"), "true");
  EXPECT_TRUE(hasClass(*buttons[1], "btn-primary"));
  EXPECT_EQ(text("val-program-desc"), "Cafe <i>Roma</i> — Percent off: 20%");
  EXPECT_EQ(h.fakePage.pageHtml().find("<i>Roma"), std::string::npos);
  ASSERT_TRUE(h.ui->exists(byTestId("val-apply")));
  EXPECT_FALSE(h.ui->exists(byTestId("val-amount")));  // only a fixed program asks for an amount
  // A percent program needs no typed amount, so Apply is enabled as soon as the program is
  // selected.
  EXPECT_FALSE(applyOff());
}

TEST_F(Desk, EachModeIsDescribedInItsWords) {
  struct Case {
    json program;
    const char* description;
  };
  // Figures are taken only from JSON numbers: minutes given as the text "30" read as 0, as a null
  // or absent figure does. A mode that is not comp, timeCredit or percent, including null, falls
  // back to the wording of the fixed mode.
  const Case cases[] = {
      {program("p", "Bar", "comp"), "Bar — Parking fully free"},
      {program("p", "Bar", "timeCredit", {{"minutes", 30}}), "Bar — First minutes free: 30 min"},
      {program("p", "Bar", "timeCredit"), "Bar — First minutes free: 0 min"},
      {program("p", "Bar", "timeCredit", {{"minutes", "30"}}), "Bar — First minutes free: 0 min"},
      {program("p", "Bar", "percent", {{"percent", 20}}), "Bar — Percent off: 20%"},
      {program("p", "Bar", "percent", {{"percent", nullptr}}), "Bar — Percent off: 0%"},
      {program("p", "Bar", "fixed", {{"maxAmountMinor", 500}}), "Bar — Amount off (typed at scan)"},
      {program("p", "Bar", "doneTolerance", {{"minutes", 10}}), "Bar — Amount off (typed at scan)"},
      {program("p", "Bar", "comp", {{"mode", nullptr}}), "Bar — Amount off (typed at scan)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program.dump());
    h.ui.reset();
    h.app.reset();
    h.server.on("GET", kMine, ScriptedAnswer::json(200, programs({c.program})));
    open();
    EXPECT_EQ(text("val-program-desc"), c.description);
  }
}

// ---- the ticket ---------------------------------------------------------------------------------

TEST_F(Desk, ATicketThatCannotBeValidatedShowsOneRedLineAndNothingElse) {
  struct Case {
    json answer;
    const char* line;
  };
  // The order of the checks decides the line: found first, then subscription, then open. A ticket
  // that is not found says so even when marked as a subscriber's, and a closed subscriber entry is
  // still called a subscriber entry. Flags count only as the JSON value true, so "yes" means not
  // found and "true" for open means closed. An answer that is not an object reads as not found.
  const Case cases[] = {
      {{{"found", false}}, "No ticket found with this number."},
      {{{"found", false}, {"subscription", true}, {"open", false}}, "No ticket found with this number."},
      {{{"found", true}, {"subscription", true}, {"open", true}}, "This is a subscriber entry — not validatable."},
      {{{"found", true}, {"subscription", true}, {"open", false}}, "This is a subscriber entry — not validatable."},
      {{{"found", true}, {"subscription", false}, {"open", false}, {"identity", "T100"}}, "The ticket is closed (exited or voided)."},
      {{{"found", "yes"}, {"open", true}}, "No ticket found with this number."},
      {{{"found", true}, {"open", "true"}}, "The ticket is closed (exited or voided)."},
      {json::array(), "No ticket found with this number."},
      {nullptr, "No ticket found with this number."},
  };
  open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer.dump());
    json answer = c.answer;
    // Each object answer gets a validation the merchant could otherwise see and void, so the
    // missing list below is due to the refusal and not to an empty ticket.
    if (answer.is_object()) answer["validations"] = json::array({line("e1", "bar", {{"operator", "bar1"}})});
    answerSession("T100", answer);
    scan("T100");
    EXPECT_EQ(text("val-refusal"), c.line);
    EXPECT_TRUE(hasClass(h.ui->get(byTestId("val-refusal")), "msg-err"));
    EXPECT_FALSE(h.ui->exists(byTestId("val-entry-line")));
    EXPECT_FALSE(h.ui->exists(byTestId("val-apply")));
    EXPECT_FALSE(h.ui->exists(byTestId("val-existing")));
  }
}

TEST_F(Desk, AnOpenTicketShowsItsEntryAndTheBlockToApply) {
  answerSession("T100", session());
  open();
  scan("  T100 \n");
  EXPECT_EQ(lookups(), (std::vector<std::string>{"/api/validation/session/T100"}));
  EXPECT_EQ(text("val-identity"), "T100");
  const std::string entered = text("val-entered");
  // Only the label and the duration are checked, not the printed entry time between them. The 75
  // minutes that session() subtracts come out as 1h 15m.
  EXPECT_EQ(entered.rfind("Entry: ", 0), 0u) << entered;
  EXPECT_NE(entered.find(" · 1h 15m"), std::string::npos) << entered;
  // The cap is kept in minor units and shown in major ones: 500 becomes 5.00.
  EXPECT_EQ(text("val-amount-hint"), "max 5.00");
  EXPECT_EQ(*h.ui->get(byTestId("val-amount")).attr("inputmode"), "decimal");
  EXPECT_EQ(*h.ui->get(byTestId("val-amount")).attr("placeholder"), "300");
  EXPECT_TRUE(applyOff());  // no amount yet
  EXPECT_FALSE(h.ui->exists(byTestId("val-existing")));
  // The number stays, selected, so that the next scan replaces it.
  EXPECT_EQ(h.fakePage.effects.back().kind, "select");
  EXPECT_EQ(h.fakePage.effects.back().target, ValidationDeskView::kTicketFieldId);

  // Without an entry time the line says so and adds no duration.
  answerSession("T100", session(json::array(), {{"enteredAt", nullptr}}));
  scan("T100");
  EXPECT_EQ(text("val-entered"), "Entry: —");

  // A blank ticket is not looked up.
  scan("   ");
  EXPECT_EQ(lookups().size(), 2u);
}

TEST_F(Desk, TheTicketTravelsTrimmedAsOnePathSegmentAndTheSitesRefusalShowsInRed) {
  h.server.on("GET", "/api/validation/session/12%2F34%3Fx%23y%25z",
              ScriptedAnswer::json(400, {{"error", "Bad ticket <b>number</b>"}}));
  answerSession("T100", session());
  open();
  scan("T100");
  ASSERT_TRUE(h.ui->exists(byTestId("val-entry-line")));

  // Each of these characters would change the request if sent raw: the slash would split the path,
  // ? would start a query, # a fragment, and % an escape. They travel as %2F, %3F, %23 and %25,
  // while the spaces around the number are dropped first.
  scan(" 12/34?x#y%z ");
  EXPECT_EQ(lookups().back(), "/api/validation/session/12%2F34%3Fx%23y%25z");
  EXPECT_EQ(text("val-message"), "Bad ticket <b>number</b>");
  EXPECT_TRUE(hasClass(h.ui->get(byTestId("val-message")), "msg-err"));
  EXPECT_EQ(h.fakePage.pageHtml().find("<b>number"), std::string::npos);
  EXPECT_EQ(text("val-identity"), "T100");  // the previous result stays

  std::string longTicket;
  std::string encoded;
  // 2500 rounds of four characters make 10,000, and 20,000 once encoded. The desk sends the number
  // whole and leaves it to the server to refuse the length.
  for (int i = 0; i < 2500; ++i) {
    longTicket += "9/1?";
    encoded += "9%2F1%3F";
  }
  ASSERT_EQ(longTicket.size(), 10'000u);
  h.server.on("GET", kSessionPrefix + encoded, ScriptedAnswer::json(400, {{"error", "Ticket number too long"}}));
  scan("\t" + longTicket + "  ");
  EXPECT_EQ(lookups().back(), kSessionPrefix + encoded);
  EXPECT_EQ(text("val-message"), "Ticket number too long");

  // The next look-up clears the message.
  scan("T100");
  EXPECT_FALSE(h.ui->exists(byTestId("val-message")));
}

TEST_F(Desk, TheScannersKeysSendNothingAndTheTypedNumberIsKeptByLaterRenders) {
  h.server.on("GET", kMine, ScriptedAnswer::json(200, programs({program("bar", "Bar", "comp"), program("cafe", "Cafe", "comp")})));
  // The 30 ms delay keeps the answer out while advance(0) runs, so a render caused by typing or
  // submitting would be seen before the answer's own render.
  answerSession("4100", session(json::array(), {{"identity", "4100"}}), 30);
  open();
  const std::size_t before = h.fakePage.renders.size();
  for (const char* typed : {"4", "41", "410", "4100"}) h.ui->type(byTestId("val-ticket"), typed);
  h.ui->submit(byTestId("val-ticket"));
  h.advance(0);
  // Nothing changes on screen until the answer: its render is the next one, with the number.
  EXPECT_EQ(h.fakePage.renders.size(), before);
  h.advance(50);
  // Exactly one render carries both the answer and the typed number. A separate render for either
  // would raise this count.
  EXPECT_EQ(h.fakePage.renders.size(), before + 1);
  EXPECT_EQ(h.ui->valueOf(byTestId("val-ticket")), "4100");
  EXPECT_EQ(text("val-identity"), "4100");

  // Typed, not looked up, and the merchant turns to a program: the field keeps what was typed.
  h.ui->type(byTestId("val-ticket"), "4200");
  h.ui->click(byText("Cafe"));
  // Reads the attribute in the markup, because the page would hold the typed text by itself. The
  // check shows that the click handler brought 4200 along with its render.
  EXPECT_EQ(*h.ui->get(byTestId("val-ticket")).attr("value"), "4200");
}

TEST_F(Desk, OnlyTheLatestLookUpsAnswerIsShown) {
  answerSession("T100", session(), 800);  // the previous customer's answer is slow
  answerSession("T200", session(json::array(), {{"identity", "T200"}}), 50);
  open();
  // T100 is asked at 0 ms and due at 800; T200 is asked at 10 and due at 60. The first check runs
  // at 110 ms with only T200 answered, the second at 1110 after T100's answer has come in. Without
  // the generation number the late answer would replace the ticket of the customer now at the
  // desk.
  scan("T100", 10);
  scan("T200", 100);
  EXPECT_EQ(text("val-identity"), "T200");
  h.advance(1000);  // the slow answer arrives and is dropped
  EXPECT_EQ(text("val-identity"), "T200");

  // Also a slow failure of the earlier look-up says nothing about the ticket shown.
  h.server.on("GET", "/api/validation/session/T300", ScriptedAnswer::json(500, {{"error", "timeout"}}, 800));
  scan("T300", 10);
  scan("T200", 100);
  h.advance(1000);
  EXPECT_EQ(text("val-identity"), "T200");
  EXPECT_FALSE(h.ui->exists(byTestId("val-message")));
}

// ---- applying -----------------------------------------------------------------------------------

TEST_F(Desk, TheApplyBlockHidesWhileTheProgramHasAValidationInForceOnTheTicket) {
  struct Case {
    const char* what;
    json validations;
    bool applyBlock;
  };
  // A validation blocks its program while it is neither voided nor used, whoever applied it. Any
  // consumer that is not null counts as used, even the number 17. Another program's validation
  // does not block, nor does one whose programId is null, and one in force is enough even beside a
  // voided one.
  const Case cases[] = {
      {"none", json::array(), true},
      {"in force", json::array({line("e1", "bar")}), false},
      {"in force, applied by another", json::array({line("e1", "bar", {{"operator", "bar2"}})}), false},
      {"voided", json::array({line("e1", "bar", {{"voided", true}})}), true},
      {"used", json::array({line("e1", "bar", {{"consumedBy", "pay-9"}})}), true},
      {"used, odd consumer", json::array({line("e1", "bar", {{"consumedBy", 17}})}), true},
      {"another program's", json::array({line("e1", "carwash")}), true},
      {"voided and a new one in force", json::array({line("e1", "bar", {{"voided", true}}), line("e2", "bar")}), false},
      {"programId missing", json::array({line("e1", "bar", {{"programId", nullptr}})}), true},
  };
  open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    answerSession("T100", session(c.validations));
    scan("T100");
    EXPECT_EQ(h.ui->exists(byTestId("val-apply")), c.applyBlock);
  }
}

TEST_F(Desk, TheAmountMustBeANumberAboveZeroWithinTheCap) {
  h.server.on("POST", kApply, ScriptedAnswer::json(200, json::object(), 20));
  // The scripted ticket never gains a validation, so the apply block is still there after each
  // accepted amount and the loop can go on with the next case. An accepted apply needs 20 ms and
  // the reading after it 10 more, both within the 50 ms advanced below.
  answerSession("T100", session());
  open();
  scan("T100");
  struct Case {
    const char* typed;
    std::optional<std::int64_t> sent;  // none: Apply stays off
  };
  // The typed text is a plain decimal in major units and is rounded to minor ones: 4.999 gives
  // 499.9, which rounds to 500 and meets the cap of 500, while 5.006 gives 500.6 and is refused.
  // Blanks around the number are accepted; a decimal comma, an exponent, hex, inf, nan and
  // trailing letters are not.
  const Case cases[] = {
      {"5", 500},      {" 2.5 ", 250},  {"0.01", 1},    {"4.999", 500},  {"5.00", 500}, {"5.01", std::nullopt},
      {"5.006", std::nullopt}, {"0", std::nullopt},    {"0.00", std::nullopt}, {"-1", std::nullopt}, {"", std::nullopt},
      {"3,5", std::nullopt},   {"inf", std::nullopt},  {"nan", std::nullopt},  {"1e2", std::nullopt},
      {"99999999999999999999", std::nullopt},          {"2.5abc", std::nullopt}, {"0x10", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("typed: '") + c.typed + "'");
    const std::size_t before = count("POST", kApply);
    h.ui->type(byTestId("val-amount"), c.typed);
    EXPECT_EQ(applyOff(), !c.sent.has_value());
    // The event bypasses the disabled button, so the handler has to check the amount itself and
    // not rely on what the page allows.
    h.ui->sendEvent("click", "val.apply");  // even a click the page sent regardless
    h.advance(50);
    if (!c.sent) {
      EXPECT_EQ(count("POST", kApply), before);
      continue;
    }
    ASSERT_EQ(count("POST", kApply), before + 1);
    EXPECT_EQ(lastBody("POST", kApply), (json{{"identity", "T100"}, {"programId", "bar"}, {"amountMinor", *c.sent}}));
    EXPECT_EQ(h.ui->valueOf(byTestId("val-amount")), "");  // emptied after the apply
  }

  // Without a cap any amount above zero goes.
  h.ui.reset();
  h.app.reset();
  h.server.on("GET", kMine, ScriptedAnswer::json(200, programs({program("bar", "Bar", "fixed")})));
  open();
  scan("T100");
  EXPECT_FALSE(h.ui->exists(byTestId("val-amount-hint")));
  h.ui->type(byTestId("val-amount"), "999999");
  EXPECT_FALSE(applyOff());
  // A program without a cap still has an upper bound: 999999 is accepted above and 1000000.01 is
  // not.
  h.ui->type(byTestId("val-amount"), "1000000.01");
  EXPECT_TRUE(applyOff());
}

TEST_F(Desk, ApplySendsOneRequestAndShowsTheOutcome) {
  struct Case {
    const char* what;
    ScriptedAnswer answer;
    const char* message;
    bool ok;
  };
  // Any successful answer counts as applied, even a 204 with no body. A refusal shows the server's
  // error followed by a colon and its problems, and a failed connection shows the transport's own
  // message.
  const Case cases[] = {
      {"accepted", ScriptedAnswer::json(200, {{"eventId", "e9"}, {"identity", "T100"}}, 200), "Validation applied.", true},
      {"accepted without a body", ScriptedAnswer{204, "", {}, 200, false, {}}, "Validation applied.", true},
      {"declined", ScriptedAnswer::json(409, {{"error", "Daily limit <reached>"}, {"problems", {"3 of 3 used today"}}}, 200),
       "Daily limit <reached>: 3 of 3 used today", false},
      {"failed", ScriptedAnswer::error("connection refused", 200), "connection refused", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    h.ui.reset();
    h.app.reset();
    answerSession("T100", session());
    h.server.on("POST", kApply, c.answer);
    open();
    scan("T100");
    h.ui->type(byTestId("val-amount"), "3");
    const std::size_t lookupsBefore = lookups().size();
    const std::size_t appliesBefore = count("POST", kApply);
    // After the apply the ticket reads with the new validation on it.
    answerSession("T100", session(json::array({line("e9", "bar", {{"amountMinor", 300}})})));
    h.ui->click(byTestId("val-apply-button"));
    EXPECT_TRUE(applyOff());
    // Sent as a raw event because the button is already disabled. The first request is still
    // running, its answer being due at 200 ms, so a second one here would apply the validation
    // twice.
    h.ui->sendEvent("click", "val.apply");  // the second click of a double click
    h.advance(50);
    EXPECT_TRUE(applyOff());
    // Brings the time since the click to 350 ms, past the apply's 200 and the 10 of the reading
    // that follows a success.
    h.advance(300);
    EXPECT_EQ(count("POST", kApply), appliesBefore + 1);
    EXPECT_EQ(text("val-message"), c.message);
    EXPECT_TRUE(hasClass(h.ui->get(byTestId("val-message")), c.ok ? "msg-ok" : "msg-err"));
    if (c.ok) {
      EXPECT_EQ(lookups().size(), lookupsBefore + 1);
      EXPECT_FALSE(h.ui->exists(byTestId("val-apply")));  // the program now has a validation in force
      // The amount of 300 minor units shows as −3.00, and "Void" is the label of the line's
      // button, which follows the figure directly in the collected text.
      EXPECT_EQ(text("val-line"), "Bar Lira −3.00Void");
    } else {
      // A failed apply leaves everything ready for another try: the ticket is not read again, the
      // amount stays typed and the button is enabled once more.
      EXPECT_EQ(lookups().size(), lookupsBefore);
      EXPECT_FALSE(applyOff());
      EXPECT_EQ(h.ui->valueOf(byTestId("val-amount")), "3");
    }
  }
}

TEST_F(Desk, AnApplyAnsweredAfterTheNextTicketWasLookedUpDoesNotBringTheOldTicketBack) {
  h.server.on("GET", kMine, ScriptedAnswer::json(200, programs({program("bar", "Bar", "comp")})));
  h.server.on("POST", kApply, ScriptedAnswer::json(200, json::object(), 500));
  answerSession("T100", session());
  answerSession("T200", session(json::array(), {{"identity", "T200"}}));
  open();
  scan("T100");
  h.ui->click(byTestId("val-apply-button"));
  h.advance(10);
  // The apply to T100 is answered 500 ms after the click, long after T200 is on screen. Reading
  // T100 again at that point would put the previous customer's ticket back, so the log must hold
  // just the two scans. The comp program also shows that no amountMinor is sent for a mode without
  // an amount.
  scan("T200");
  h.advance(600);
  EXPECT_EQ(text("val-identity"), "T200");
  EXPECT_EQ(lookups(), (std::vector<std::string>{"/api/validation/session/T100", "/api/validation/session/T200"}));
  EXPECT_EQ(lastBody("POST", kApply), (json{{"identity", "T100"}, {"programId", "bar"}}));
}

// ---- existing validations and voiding ----------------------------------------------------------

TEST_F(Desk, ExistingLinesShowTheirFiguresAndStateAndOnlyOwnUnusedOnesCanBeVoided) {
  struct Case {
    const char* what;
    json entry;
    const char* text;
    bool voidButton;
  };
  // The Void button needs the merchant's own username as operator, an event id, and a validation
  // that is neither voided nor used. A voided flag that is missing or null means not voided; a
  // text or a number gets no "(voided)" note but no button either. When both states hold,
  // "(voided)" is the one shown. Figures of the wrong type are left out, such as an amountMinor of
  // 2.5 or minutes given as text, while a percent may have a fraction.
  const Case cases[] = {
      {"own, in force", line("e1", "bar", {{"amountMinor", 250}}), "Bar Lira −2.50Void", true},
      {"own, voided", line("e1", "bar", {{"amountMinor", 250}, {"voided", true}}), "Bar Lira −2.50 (voided)", false},
      {"own, used", line("e1", "bar", {{"minutes", 30}, {"consumedBy", "pay-1"}}), "Bar Lira 30 min (used in a payment)", false},
      {"voided and used", line("e1", "bar", {{"voided", true}, {"consumedBy", "pay-1"}}), "Bar Lira (voided)", false},
      {"another merchant's", line("e1", "bar", {{"percent", 12.5}, {"operator", "bar2"}}), "Bar Lira 12.5%", false},
      {"no operator", line("e1", "bar", {{"operator", nullptr}}), "Bar Lira", false},
      {"no event", line("e1", "bar", {{"eventId", nullptr}}), "Bar Lira", false},
      {"voided as a text", line("e1", "bar", {{"voided", "true"}}), "Bar Lira", false},
      {"voided as a number", line("e1", "bar", {{"voided", 1}}), "Bar Lira", false},
      {"voided missing", withoutMember(line("e1", "bar"), "voided"), "Bar LiraVoid", true},
      {"voided null", line("e1", "bar", {{"voided", nullptr}}), "Bar LiraVoid", true},
      {"used by an odd value", line("e1", "bar", {{"consumedBy", json::object()}}), "Bar Lira (used in a payment)", false},
      {"a fractional amount", line("e1", "bar", {{"amountMinor", 2.5}, {"minutes", "30"}, {"percent", "20"}}), "Bar LiraVoid", true},
      {"markup in its words", line("e1", "bar", {{"label", "<img src=x onerror=alert(1)>"}, {"operator", "<b>bar1</b>"}}),
       "<img src=x onerror=alert(1)>", false},
  };
  open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    answerSession("T100", session(json::array({c.entry})));
    scan("T100");
    ASSERT_EQ(countOf("val-line"), 1u);
    std::string shown = text("val-line");
    EXPECT_EQ(shown, std::string(c.text)) << shown;
    EXPECT_EQ(h.ui->exists(byTestId("val-void")), c.voidButton);
    EXPECT_EQ(text("val-existing").rfind("Validations on this ticket", 0), 0u);
  }
  EXPECT_EQ(h.fakePage.pageHtml().find("<img src=x"), std::string::npos);

  // Lists that are not lists, and entries that are not objects, show nothing of them.
  for (const json& validations : {json("e1"), json({{"e1", line("e1", "bar")}}), json::array({17, nullptr, "x"})}) {
    SCOPED_TRACE(validations.dump());
    answerSession("T100", session(validations));
    scan("T100");
    EXPECT_FALSE(h.ui->exists(byTestId("val-existing")));
    EXPECT_TRUE(h.ui->exists(byTestId("val-apply")));
  }
}

TEST_F(Desk, VoidAsksFirstAndSendsOneRequestThenReadsTheTicketAgain) {
  h.server.on("POST", kVoid, ScriptedAnswer::json(200, json::object(), 200));
  // Two validations of the merchant's own: e1 under the selected program, which hides the apply
  // block, and e2 under another program, which stays in force after e1 is voided.
  answerSession("T100", session(json::array({line("e1", "bar", {{"amountMinor", 300}}),
                                             line("e2", "carwash", {{"minutes", 60}})})));
  open();
  scan("T100");
  ASSERT_EQ(countOf("val-void"), 2u);
  EXPECT_FALSE(h.ui->exists(byTestId("val-apply")));

  // Declined: nothing is sent.
  h.ui->click(byTestId("val-void"));
  ASSERT_TRUE(h.ui->exists(byId(ValidationDeskView::kConfirmId)));
  EXPECT_NE(h.ui->textOf(byId(ValidationDeskView::kConfirmId)).find("Void this validation?"), std::string::npos);
  EXPECT_EQ(h.ui->textOf(byId("val-confirm-no")), "Cancel");
  EXPECT_EQ(h.ui->textOf(byId("val-confirm-yes")), "Void");
  h.ui->click(byId("val-confirm-no"));
  EXPECT_FALSE(h.ui->exists(byId(ValidationDeskView::kConfirmId)));
  EXPECT_EQ(count("POST", kVoid), 0u);

  // Accepted, with a double click on Void.
  const std::size_t lookupsBefore = lookups().size();
  // The ticket's next answer already shows e1 as voided, but the desk has not read it yet. The
  // screen changes only through the reading that follows the void.
  answerSession("T100", session(json::array({line("e1", "bar", {{"amountMinor", 300}, {"voided", true}}),
                                             line("e2", "carwash", {{"minutes", 60}})})));
  h.ui->click(byTestId("val-void"));
  h.ui->click(byId("val-confirm-yes"));
  h.ui->sendEvent("click", std::string(ValidationDeskView::kConfirmId) + ".yes");
  h.advance(50);
  for (const auto* b : h.ui->findAll(byTestId("val-void"))) EXPECT_TRUE(b->hasAttr("disabled"));
  // Sent as a raw event since the buttons are disabled while the first void runs. It names the
  // other validation, so the guard has to cover the whole desk and not just the line being voided.
  h.ui->sendEvent("click", "val.void", "1:e2");  // another void while the first runs
  h.advance(300);
  ASSERT_EQ(count("POST", kVoid), 1u);
  EXPECT_EQ(lastBody("POST", kVoid), (json{{"eventId", "e1"}, {"identity", "T100"}}));
  EXPECT_FALSE(h.ui->exists(byId(ValidationDeskView::kConfirmId)));
  // The double click, the second void and the cancelled question added no reading; the single
  // successful void added one. A successful void shows no message, because the line's new state
  // tells the outcome.
  EXPECT_EQ(lookups().size(), lookupsBefore + 1);
  EXPECT_EQ(countOf("val-void"), 1u);
  EXPECT_TRUE(h.ui->exists(byTestId("val-apply")));  // the program is free again
  EXPECT_FALSE(h.ui->exists(byTestId("val-message")));

  // Failed: the server's words in red, the result as it was.
  h.server.on("POST", kVoid, ScriptedAnswer::json(409, {{"error", "Already used in a payment"}}, 100));
  h.ui->click(byTestId("val-void"));
  h.ui->click(byId("val-confirm-yes"));
  h.advance(200);
  EXPECT_EQ(count("POST", kVoid), 2u);
  EXPECT_EQ(lastBody("POST", kVoid), (json{{"eventId", "e2"}, {"identity", "T100"}}));
  EXPECT_EQ(text("val-message"), "Already used in a payment");
  EXPECT_TRUE(hasClass(h.ui->get(byTestId("val-message")), "msg-err"));
  EXPECT_EQ(countOf("val-void"), 1u);
  EXPECT_FALSE(h.ui->isDisabled(byTestId("val-void")));
}

TEST_F(Desk, TheTicketAsTheServerKnowsItIsTheOneAppliedToAndVoided) {
  h.server.on("GET", kMine, ScriptedAnswer::json(200, programs({program("bar", "Bar", "comp")})));
  h.server.on("POST", kApply, ScriptedAnswer::json(200, json::object()));
  // The scanned 0042 is answered with the identity T-42. The apply and the reading after it must
  // use T-42, so only that second reading is scripted to hold the new validation.
  answerSession("0042", session(json::array(), {{"identity", "T-42"}}));
  answerSession("T-42", session(json::array({line("e1", "bar")}), {{"identity", "T-42"}}));
  open();
  scan("0042");
  h.ui->click(byTestId("val-apply-button"));
  h.advance(100);
  EXPECT_EQ(lastBody("POST", kApply), (json{{"identity", "T-42"}, {"programId", "bar"}}));
  EXPECT_EQ(lookups().back(), "/api/validation/session/T-42");

  // Without an identity there is nothing to name in a request: no apply block, no void.
  answerSession("0043", session(json::array({line("e1", "carwash")}), {{"identity", nullptr}}));
  scan("0043");
  EXPECT_EQ(text("val-identity"), "—");
  EXPECT_FALSE(h.ui->exists(byTestId("val-apply")));
  EXPECT_FALSE(h.ui->exists(byTestId("val-void")));
}

// ---- route ---------------------------------------------------------------------------------------

TEST_F(Desk, AMerchantLandsOnTheDeskAndOthersAreSentAway) {
  // There is no navigation here, unlike in open(): signing in alone has to bring such a merchant
  // to the desk.
  h.startSignedIn(merchant());
  h.advance(50);
  EXPECT_TRUE(h.ui->exists(byTestId("val-desk"))) << h.ui->screenText();
  EXPECT_TRUE(h.ui->exists(byText("Validations")));  // its navigation entry
  EXPECT_TRUE(h.ui->exists(byText("Ticket validation")));

  struct Case {
    const char* what;
    json user;
  };
  // The module and the permission are both required. Each case lacks just one of them, and the
  // navigation entry has to disappear along with the desk.
  const Case cases[] = {
      {"without the module", merchant({"validation:create"}, {"parking"})},
      {"without the permission", merchant({"session:read"}, {"parking", "validation"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    h.ui.reset();
    h.app.reset();
    h.startSignedIn(c.user);
    h.navigate("/validate");
    h.advance(50);
    EXPECT_FALSE(h.ui->exists(byTestId("val-desk")));
    EXPECT_FALSE(h.ui->exists(byText("Validations")));
  }
}

}  // namespace
}  // namespace validation
