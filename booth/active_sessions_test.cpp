/*
 * Checks the list of vehicles inside as the operator sees it: a scripted server answers, the test
 * clock moves or a live message is pushed, and the rendered rows, chips, counts and page parts are
 * compared. Each test scripts its answer before start(), because the booth makes its first read
 * there. Scripting the same route again replaces the answer, but the list changes only with the
 * next read, which the poll or a live message brings. The last tests also look at which parts of
 * the page were sent, since rows are meant to travel one by one.
 */
#include "booth/active_sessions.hpp"

#include <gtest/gtest.h>

#include <set>

#include "booth/testing/booth_fixture.hpp"

namespace booth {
namespace {

using namespace ui::testing;
using namespace booth::testing;

// Builds one record in the shape the server sends: an open car, no subscriber, no plate, entered 2
// h 15 min before kStartMs. Keys in `extra` replace these defaults, so a test spells out only the
// fields it is about.
json session(const std::string& identity, json extra = json::object()) {
  json s = {{"identity", identity},  {"subscription", false}, {"subscriptionHolder", nullptr}, {"plate", nullptr},
            {"enteredAt", isoAt(kStartMs - 2 * 3'600'000 - 15 * 60'000)}, {"exitedAt", nullptr}, {"open", true},
            {"withinGrace", false},   {"graceExpiresAt", nullptr}, {"overstay", false}};
  // Plain assignment keeps a null from `extra` as a null field; merge_patch would remove the key
  // instead.
  for (auto it = extra.begin(); it != extra.end(); ++it) s[it.key()] = it.value();
  return s;
}

struct Sessions : BoothFixture {
  void serve(std::vector<json> sessions) {
    h.server.on("GET", "/api/sessions/active", ScriptedAnswer::json(200, {{"sessions", sessions}}));
  }
  std::vector<const ui::Element*> rows() const { return h.ui->findAll(byTestId("session-row")); }
  // The cells of each row, as the operator reads them.
  std::vector<std::vector<std::string>> table() const {
    std::vector<std::vector<std::string>> out;
    for (const auto* r : rows()) {
      std::vector<std::string> cells;
      // A cell's text joins that of all its descendants, so a chip in the first cell runs straight
      // on from the identity, as in "T-301exited · grace".
      for (const auto& c : r->children()) cells.push_back(c.textContent());
      out.push_back(cells);
    }
    return out;
  }
  std::string count() const { return textOf(byTestId("sessions-count")); }
  std::string empty() const { return textOf(byTestId("sessions-empty")); }
  std::string chip() const { return textOf(byTestId("grace-chip")); }
  void search(const std::string& text) { h.ui->type(byLabel("Search ticket / subscriber / plate…"), text); }
  // Finds the switch by its label and sends the click with that button's own data-key, so tests do
  // not depend on the key values. FAIL() leaves only this helper; the calling test runs on with
  // the failure recorded.
  void kind(const std::string& name) {
    const auto& group = get(byTestId("sessions-kind"));
    for (const auto& b : group.children()) {
      if (b.textContent() == name) {
        h.ui->sendEvent("click", "sessions.kind", *b.attr("data-key"));
        return;
      }
    }
    FAIL() << "no switch " << name;
  }
};

// With the clock at 12:00, an entry 26 h 5 min earlier falls on yesterday at 09:55 and reads "1d
// 2h 5m", while the default 2 h 15 min gives today at 09:45. A subscriber's row shows the holder
// in place of the identity, or "(unnamed)" when the holder is null.
TEST_F(Sessions, RowsShowWhoPlateEntryAndElapsedInTheServersOrder) {
  serve({session("T-200", {{"plate", "AA 123 BB"}}),
         session("S-1", {{"subscription", true}, {"subscriptionHolder", "Drita Kola"},
                         {"enteredAt", isoAt(kStartMs - 26 * 3'600'000 - 5 * 60'000)}}),
         session("S-2", {{"subscription", true}, {"subscriptionHolder", nullptr}})});
  start();
  EXPECT_EQ(table(), (std::vector<std::vector<std::string>>{
                         {"T-200", "AA 123 BB", "Today 09:45", "2h 15m"},
                         {"★ Drita Kola", "", "Yesterday 09:55", "1d 2h 5m"},
                         {"★ (unnamed)", "", "Today 09:45", "2h 15m"},
                     }));
  const auto& star = withClass(*rows()[1], "tone-cyan");
  ASSERT_EQ(star.size(), 1u);
  EXPECT_EQ(star[0]->textContent(), "★");
  EXPECT_EQ(*withClass(*rows()[0], "chip-plate")[0]->attr("title"), "Licence plate recognized ANPR.");
  EXPECT_EQ(count(), "3 inside");
  for (const char* col : {"Ticket / subscriber", "Plate", "Entry", "Elapsed"}) EXPECT_TRUE(exists(byText(col))) << col;

  // The elapsed time moves on with the clock.
  h.advance(60'000);
  EXPECT_EQ(table()[0][3], "2h 16m");
}

TEST_F(Sessions, TheSwitchAndTheSearchFilterAndTheCountShowsBothFigures) {
  serve({session("T-100", {{"plate", "AB 777 CD"}}), session("T-101"),
         session("S-9", {{"subscription", true}, {"subscriptionHolder", "Arben Meta"}})});
  start();
  kind("Transient");
  // The count has two figures only while something is filtered out; with every session shown it
  // goes back to the single total.
  EXPECT_EQ(count(), "2/3 inside");
  EXPECT_EQ(table().size(), 2u);
  kind("Subscribers");
  EXPECT_EQ(table(), (std::vector<std::vector<std::string>>{{"★ Arben Meta", "", "Today 09:45", "2h 15m"}}));
  // The switch must be back on All before the searches, since both filters apply together and
  // Subscribers would hide the T- tickets.
  kind("All");
  EXPECT_EQ(count(), "3 inside");

  struct Case {
    std::string text;
    std::vector<std::string> first;
  };
  // The text is matched against identity, holder and plate joined by single spaces. T-100 has no
  // holder, so its joined text holds "100", two spaces and "AB", and the search with two inner
  // spaces finds it. Only the ends of the search are trimmed, so a search of blanks counts as
  // empty and keeps all three rows.
  const std::vector<Case> cases = {
      {"  ab 777 ", {"T-100"}},      // the plate, any case, trimmed
      {"arben", {"★ Arben Meta"}},   // the holder
      {"t-10", {"T-100", "T-101"}},  // the identity
      {"100  ab", {"T-100"}},        // identity, the empty holder, plate
      {"   ", {"T-100", "T-101", "★ Arben Meta"}},
  };
  for (const auto& c : cases) {
    search(c.text);
    std::vector<std::string> first;
    for (const auto& r : table()) first.push_back(r[0]);
    EXPECT_EQ(first, c.first) << "search \"" << c.text << "\"";
  }
  search("zzz");
  EXPECT_EQ(empty(), "No sessions match the filter.");
  EXPECT_EQ(count(), "0/3 inside");
}

// These letters take more than one byte in UTF-8, so lowering the case byte by byte in the plain C
// locale would leave them unchanged. Both sides have to be folded: "ç" finds a stored "Ç", and
// "ÇLIRIM" finds a stored "Çlirim".
TEST_F(Sessions, TheSearchFoldsTheCaseOfEveryLetter) {
  serve({session("S-1", {{"subscription", true}, {"subscriptionHolder", "Çlirim Berisha"}}),
         session("S-2", {{"subscription", true}, {"subscriptionHolder", "Ëndrit Shala"}}),
         session("T-3", {{"plate", "ÇA 123 ŽŠ"}})});
  start();
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"ç", {"★ Çlirim Berisha", "T-3"}},
      {"ëndrit", {"★ Ëndrit Shala"}},
      {"ÇLIRIM", {"★ Çlirim Berisha"}},
      {"žš", {"T-3"}},
  };
  for (const auto& [text, firstCells] : cases) {
    search(text);
    std::vector<std::string> first;
    for (const auto& r : table()) first.push_back(r[0]);
    EXPECT_EQ(first, firstCells) << "search \"" << text << "\"";
  }
}

TEST_F(Sessions, EmptyBodiesSayLoadingNoneOrNoMatch) {
  // The last argument delays the answer by 300 ms, which leaves a moment after start() when no
  // answer has arrived and the body must say it is loading rather than that nobody is inside.
  h.server.on("GET", "/api/sessions/active", ScriptedAnswer::json(200, {{"sessions", json::array()}}, 300));
  start();
  EXPECT_EQ(empty(), "Loading…");
  h.advance(300);
  EXPECT_EQ(empty(), "No active sessions.");
  EXPECT_EQ(count(), "0 inside");
}

TEST_F(Sessions, AFailedReadKeepsTheLastList) {
  serve({session("T-1")});
  start();
  ASSERT_EQ(rows().size(), 1u);
  // A failed poll is different from an empty answer: the 503 brings no new list, so the row read
  // earlier must still be there after the next poll.
  h.server.on("GET", "/api/sessions/active", ScriptedAnswer::json(503, {{"error", "busy"}}));
  h.advance(ActiveSessionsPanel::kPollMs + 2000);
  EXPECT_EQ(rows().size(), 1u);
}

TEST_F(Sessions, AnswersWithDamagedFieldsNeverBreakTheTable) {
  // Each record is damaged in its own way. The first keeps its row although the plate is a number,
  // the entry time is unreadable and `subscription` is the text "true", which does not make it a
  // subscriber. The record without an identity and the bare string give no row. The numeric
  // identity 77 is accepted, and its empty holder counts as unnamed.
  h.server.on("GET", "/api/sessions/active",
              ScriptedAnswer::json(200, {{"sessions",
                                          {{{"identity", "<i>T-5</i>"}, {"plate", 42}, {"enteredAt", "yesterday-ish"},
                                            {"open", "yes"}, {"subscription", "true"}},
                                           {{"plate", "no identity"}},
                                           "not a session",
                                           {{"identity", 77}, {"subscription", true}, {"subscriptionHolder", ""}}}}}));
  start();
  EXPECT_EQ(table(), (std::vector<std::vector<std::string>>{{"<i>T-5</i>", "", "—", "—"},
                                                            {"★ (unnamed)", "", "—", "—"}}));
  // The identity must reach the page as text: the cell shows the tag's characters, while the HTML
  // must not contain them as a tag.
  EXPECT_EQ(h.app->page().lastHtml().find("<i>T-5"), std::string::npos);

  // A `sessions` that is not a list still arrives with status 200, so it replaces the rows with an
  // empty list instead of keeping the old ones.
  h.server.on("GET", "/api/sessions/active", ScriptedAnswer::json(200, {{"sessions", "none"}}));
  h.advance(ActiveSessionsPanel::kPollMs);
  EXPECT_EQ(empty(), "No active sessions.");
}

TEST_F(Sessions, AnExitedRowCountsDownItsGraceFromOneHourFifteenToTheEnd) {
  // The grace period ends 75 minutes after the booth first asks, to the millisecond.
  std::optional<std::int64_t> asked;
  h.server.onCall("GET", "/api/sessions/active", [&](const core::HttpRequest&) {
    // Fixed at the first request only. The list is polled every 15 s, about 300 times in these 75
    // minutes, and an end that moved with each answer would never be reached.
    if (!asked) asked = h.clock.nowMs();
    return ScriptedAnswer::json(
        200, {{"sessions",
               {session("T-300", {{"open", false}, {"withinGrace", true}, {"exitedAt", isoAt(*asked - 10 * 60'000)},
                                  {"graceExpiresAt", isoAt(*asked + 75 * 60'000)}}),
                session("T-301", {{"open", false}, {"withinGrace", true}, {"graceExpiresAt", nullptr}}),
                session("S-302", {{"open", false}, {"withinGrace", true}, {"subscription", true},
                                  {"graceExpiresAt", isoAt(*asked + 60'000)}}),
                session("T-303", {{"overstay", true}})}}});
  });
  start();
  ASSERT_TRUE(asked.has_value());
  // The clock ticks every second from when the booth opened; look at the table on each tick.
  auto at = [&](std::int64_t secondsAfter) {
    // advance() takes a distance, so the target instant is turned into the time still to go. The
    // calls must therefore come in rising order of seconds.
    h.advance(*asked + secondsAfter * 1000 - h.clock.nowMs());
    return textOf(byTestId("grace-chip"));
  };
  // 75 minutes are 4500 s. After 900 s exactly 3600 remain and the hour is still written, 1:00:00;
  // one second later the text drops to 59:59. Below a minute the minutes stay as 0, and at zero
  // the countdown gives way to the word "grace".
  EXPECT_EQ(textOf(byTestId("grace-chip")), "exited · 1:15:00");
  EXPECT_EQ(at(1), "exited · 1:14:59");
  EXPECT_EQ(at(75 * 60 - 3600), "exited · 1:00:00");
  EXPECT_EQ(at(75 * 60 - 3599), "exited · 59:59");
  EXPECT_EQ(at(75 * 60 - 59), "exited · 0:59");
  EXPECT_EQ(at(75 * 60 - 1), "exited · 0:01");
  EXPECT_EQ(at(75 * 60), "exited · grace");

  const auto r = rows();
  ASSERT_EQ(r.size(), 4u);
  // The row keeps its grace look although the countdown has run out, because the class follows the
  // record's `withinGrace`, which the server still sends as true.
  EXPECT_TRUE(hasClassToken(*r[0], "session-grace"));
  EXPECT_EQ(*r[0]->attr("title"), "Open — paid, awaiting barrier");
  const auto chips = withClass(*r[0], "chip-grace");
  ASSERT_EQ(chips.size(), 1u);
  EXPECT_EQ(*chips[0]->attr("title"), "Paid and exited — barrier not confirmed; waiting out the grace period.");
  // Elapsed stops at the exit: entered 2h 15m before the booth asked, left 10 minutes before.
  EXPECT_EQ(table()[0][3], "2h 5m");
  // Without an end to the grace period the chip says so; a subscriber's row has no chip.
  EXPECT_EQ(table()[1][0], "T-301exited · grace");
  // S-302 has exited and is within grace like the first row, but exitedInGrace() excludes
  // subscribers, so it gets the ordinary title and no chip.
  EXPECT_TRUE(withClass(*r[2], "chip-grace").empty());
  EXPECT_FALSE(hasClassToken(*r[2], "session-grace"));
  EXPECT_EQ(*r[2]->attr("title"), "Open pay / exit");
  EXPECT_TRUE(hasClassToken(*r[3], "session-overstay"));
  EXPECT_FALSE(hasClassToken(*r[3], "session-grace"));
}

TEST_F(Sessions, TheListIsReadEveryFifteenSecondsAndOnLedgerMessagesAtMostOnceASecond) {
  serve({session("T-1")});
  start();
  EXPECT_EQ(requests("GET", "/api/sessions/active"), 1u);
  // Stops 100 ms short of the poll, at 14.9 s, to show that nothing is read early; the next 100 ms
  // complete the interval.
  h.advance(ActiveSessionsPanel::kPollMs - 100);
  EXPECT_EQ(requests("GET", "/api/sessions/active"), 1u);
  serve({session("T-1"), session("T-2")});
  h.advance(100);
  EXPECT_EQ(requests("GET", "/api/sessions/active"), 2u);
  EXPECT_EQ(count(), "2 inside");
  push({{"kind", "ledger"}, {"event", {{"id", "e1"}, {"type", "vehicle_entry"}}}});
  EXPECT_EQ(requests("GET", "/api/sessions/active"), 3u) << "the first message reads at once";
  // The message must carry a non-empty identity and plate, or addLiveRoutes ignores it and this
  // would not test the pacing.
  push({{"kind", "plate-recognized"}, {"plate", {{"identity", "T-2"}, {"plate", "XY 1"}}}});
  push({{"kind", "ledger"}, {"event", {{"id", "e2"}, {"type", "vehicle_exit"}}}});
  EXPECT_EQ(requests("GET", "/api/sessions/active"), 3u) << "more within the second wait for its end";
  h.advance(core::InvalidationPacer::kIntervalMs);
  EXPECT_EQ(requests("GET", "/api/sessions/active"), 4u) << "and make one read";
}

// The part ids each render carried since `from` (renders sent to the page).
std::vector<std::vector<std::string>> partsSince(const frame::testing::AppHarness& h, std::size_t from) {
  std::vector<std::vector<std::string>> out;
  // `from` is the number of renders noted just before the action, so what comes back is only what
  // that action caused.
  for (std::size_t i = from; i < h.fakePage.renders.size(); ++i)
    out.push_back(ui::testing::FakePage::partIds(h.fakePage.renders[i]));
  return out;
}

TEST_F(Sessions, AChangeToOneOfFiveHundredRowsSendsOnlyThatRowAndTheCounts) {
  std::vector<json> cars;
  for (int i = 0; i < 500; ++i) cars.push_back(session("T-" + std::to_string(i)));
  serve(cars);
  start();
  ASSERT_EQ(rows().size(), 500u);
  h.advance(5'000);  // past the start-up renders

  // One car's plate is read: the list is read again and only that row travels.
  cars[250]["plate"] = "AB 123 CD";
  // The new answer has to be scripted before the push, because the first message makes the booth
  // read at once.
  serve(cars);
  std::size_t from = h.fakePage.renders.size();
  push({{"kind", "plate-recognized"}, {"plate", {{"identity", "T-250"}, {"plate", "AB 123 CD"}}}});
  h.advance(10);
  EXPECT_EQ(partsSince(h, from), (std::vector<std::vector<std::string>>{{"session-T-250"}}));
  EXPECT_EQ(table()[250][1], "AB 123 CD");
  EXPECT_EQ(h.fakePage.pageHtml(), h.app->page().lastHtml()) << "the page holds what the booth built";

  // A car drives in: its row, the list's order and the count travel; the other 500 rows do not.
  cars.insert(cars.begin(), session("T-new"));
  serve(cars);
  from = h.fakePage.renders.size();
  h.advance(ActiveSessionsPanel::kPollMs);
  std::set<std::string> sent;
  std::size_t bytes = 0;
  // Fifteen seconds can hold several renders, so their part ids are gathered in one set and their
  // sizes added up.
  for (std::size_t i = from; i < h.fakePage.renders.size(); ++i) {
    for (const auto& id : ui::testing::FakePage::partIds(h.fakePage.renders[i])) sent.insert(id);
    bytes += ui::testing::FakePage::wireText(h.fakePage.renders[i]).size();
  }
  EXPECT_EQ(sent, (std::set<std::string>{"booth-left", "sessions-rows", "session-T-new"}));
  // With 501 slots in the list the limit leaves about 80 bytes for each, enough for a placeholder
  // but not for whole rows.
  EXPECT_LT(bytes, 40'000u) << "the list's slots, the new row and the panel around the count";
  EXPECT_EQ(count(), "501 inside");
  // The page was patched part by part, so equal HTML shows that the parts add up to the full
  // render.
  EXPECT_EQ(h.fakePage.pageHtml(), h.app->page().lastHtml());
}

TEST_F(Sessions, TheOneSecondClockSendsOnlyTheRowsWhoseTimesChanged) {
  // Everyone entered at a whole minute, so their elapsed times move on together at the minute;
  // one car waits out its grace period, which counts down every second.
  std::vector<json> cars;
  for (int i = 0; i < 50; ++i) cars.push_back(session("T-" + std::to_string(i)));
  cars.push_back(session("T-grace", {{"open", false}, {"withinGrace", true}, {"exitedAt", isoAt(kStartMs)},
                                     {"graceExpiresAt", isoAt(kStartMs + 10 * 60'000)}}));
  serve(cars);
  start();
  h.advance(2'000);
  std::size_t from = h.fakePage.renders.size();
  h.advance(1'000);
  // After 3 s the other cars still read 2h 15m, so their rows come from the memo and only the
  // countdown is sent.
  EXPECT_EQ(partsSince(h, from), (std::vector<std::vector<std::string>>{{"session-T-grace"}}));

  // At the next whole minute every elapsed time moves on: every row travels, nothing else.
  h.advance(60'000 - (h.clock.nowMs() - kStartMs) % 60'000 - 1);
  from = h.fakePage.renders.size();
  // The advance above stopped 1 ms before a whole minute, for example at 59,999 ms, so this second
  // is sure to cross it.
  h.advance(1'000);
  std::set<std::string> sent;
  for (const auto& ids : partsSince(h, from)) sent.insert(ids.begin(), ids.end());
  // The fifty open cars move to the next minute. T-grace is the 51st through its countdown, since
  // its elapsed time stops at the exit.
  EXPECT_EQ(sent.size(), 51u);
  // The hyphen matters: "sessions-rows", the list itself, does not start with "session-" and would
  // fail here.
  for (const auto& id : sent) EXPECT_EQ(id.rfind("session-", 0), 0u) << id;
}

TEST_F(Sessions, ClickingARowOpensItsTicket) {
  // The space and the slash in the second identity check that it is encoded as one path segment,
  // %20%2F%20, and not split into two.
  serve({session("T-1"), session("T-42 / b")});
  h.server.on("GET", "/api/session/T-42%20%2F%20b", ScriptedAnswer::json(200, {{"found", false}}));
  start();
  EXPECT_EQ(*rows()[1]->attr("title"), "Open pay / exit");
  h.ui->click(byText("T-42 / b"));
  // The panel opens with the click itself, before the ticket's answer is in.
  ASSERT_TRUE(paymentOpen());
  h.advance(0);
  EXPECT_EQ(requests("GET", "/api/session/T-42%20%2F%20b"), 1u);
}

}  // namespace
}  // namespace booth
