/*
 * Runs the log view inside the app harness against scripted answers for /api/logs, and checks the
 * rows shown, the requests made and the bytes sent to the page. The fixture answers with
 * standard() unless a test scripts something else, which it must do before open() if the first
 * read is to see it. Time moves by h.advance(), so polls happen at known moments and a new answer
 * takes effect at the next one. The last test calls the text helpers directly, without the app.
 */
#include "admin/logs_view.hpp"

#include <gtest/gtest.h>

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
json entry(const std::string& id, const std::string& level, const std::string& message, json extra = json::object()) {
  json e = {{"id", id}, {"createdAt", "2025-12-15T11:30:05Z"}, {"level", level}, {"source", "backend"}, {"message", message}};
  // A field in extra replaces the default of the same name, as "source" does for the second
  // standard entry.
  for (auto it = extra.begin(); it != extra.end(); ++it) e[it.key()] = it.value();
  return e;
}

// The text of an element as written, blanks and line breaks kept.
std::string rawText(const ui::Element& e) {
  // textContent() turns a line break into a blank, so checks of exact size or indentation need
  // this walk instead.
  if (e.isText()) return e.text();
  std::string out;
  for (const auto& c : e.children()) out += rawText(c);
  return out;
}

json logs(std::vector<json> entries) { return {{"logs", entries}}; }

// Three cases in one list: a repeated error with a context, an entry whose empty context gives no
// details, and a warning with a repeat of 1 and a stack, which opens but has no badge.
json standard() {
  return logs({entry("1", "error", "refused sign-in", {{"httpStatus", 401}, {"path", "/api/auth/login"},
                                                      {"context", {{"_repeat", 7}, {"_firstAt", "2025-12-15T11:00:00Z"}, {"user", "ana"}}}}),
               entry("2", "info", "backup done", {{"source", "frontend"}, {"context", json::object()}}),
               entry("3", "warn", "slow answer", {{"context", {{"_repeat", 1}}}, {"stack", "at main()\nat run()"}})});
}

struct Logs : ::testing::Test {
  // Declared before the harness, so the zone is set before the app is built and restored after it
  // is gone. With UTC the times on the rows equal those in the JSON.
  ZoneScope zone{"UTC"};
  AppHarness h;

  void SetUp() override {
    // The interfaces ship their own entries to the same path, so a POST gets an answer too;
    // asked() looks at GET requests only.
    h.server.on("POST", "/api/logs", ScriptedAnswer{204, "", {}, 0, false, {}});
    h.server.on("GET", "/api/logs", ScriptedAnswer::json(200, standard()));
  }
  void TearDown() override {
    h.ui.reset();
    h.app.reset();
  }
  void open() {
    // The expected texts are English, hence the language setting.
    h.startSignedIn(AppHarness::user({"log:read"}, {"parking"}, {{"language", "en"}}));
    h.navigate("/setup/logs");
    h.advance(50);
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(h.ui->exists(byTestId("logs-view"))) << h.ui->screenText();
  }
  std::vector<std::string> asked() const {
    std::vector<std::string> out;
    // Drops scheme and host, so that tests compare the path and query alone.
    for (const auto& r : h.server.requestsTo("GET", "/api/logs")) out.push_back(r.url.substr(r.url.find("/api/")));
    return out;
  }
  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    for (const auto* r : h.ui->findAll(byTestId("log-row"))) out.push_back(r->textContent());
    return out;
  }
  // The row's clickable line, when it has one.
  const ui::Element& line(std::size_t i) const { return h.ui->findAll(byTestId("log-row")).at(i)->children().at(0); }
  void toggle(std::size_t i) {
    // The line of a row with details has one binding, the click, and its key is the row key the
    // view made. A row without details has none, so toggling it fails the test here.
    const auto& b = line(i).bindings();
    ASSERT_EQ(b.size(), 1u);
    h.ui->sendEvent("click", "logs.row", b[0].key);
    h.advance(1);
  }
};

TEST_F(Logs, RowsShowTimeLevelSourceMessageAndStatus) {
  open();
  // The cells are joined without a separator: time, level, source, badge, message, status. The
  // last two entries have no status, so their text ends with the message.
  EXPECT_EQ(rows(), (std::vector<std::string>{"Today 11:30:05ERRORBackend×7refused sign-in401",
                                              "Today 11:30:05INFOFrontendbackup done",
                                              "Today 11:30:05WARNBackendslow answer"}));
  const auto& badge = h.ui->get(byTestId("log-repeat"));
  EXPECT_EQ(*badge.attr("title"), "Repeated 7 times (first at Today 11:00:00)");
  EXPECT_EQ(h.ui->findAll(byTestId("log-repeat")).size(), 1u);  // _repeat 1: none
  const auto all = h.ui->findAll(byTestId("log-row"));
  EXPECT_TRUE(hasClass(*all[0], "log-row-bad"));
  EXPECT_FALSE(hasClass(*all[2], "log-row-bad"));
  // The first child of a row is its line, and the second cell of the line is the level.
  EXPECT_TRUE(hasClass(all[2]->children()[0].children()[1], "tone-amber"));
}

TEST_F(Logs, FiltersActOnlyOnApplyInTheirOrderAndClearAsksForEverything) {
  // Replaces the fixture's UTC for this test, so that a local midnight and a UTC midnight differ.
  ZoneScope tirane{"Europe/Tirane"};
  open();
  ASSERT_EQ(asked(), (std::vector<std::string>{"/api/logs?limit=500"}));
  h.ui->change(byTestId("logs-level"), "warn");
  h.ui->change(byTestId("logs-source"), "backend");
  h.ui->type(byTestId("logs-since"), "2025-12-10");
  h.advance(50);
  // Choosing values sends nothing: the only request is still the one from opening the view, and
  // its three rows remain.
  EXPECT_EQ(asked().size(), 1u);
  EXPECT_EQ(rows().size(), 3u);

  h.ui->click(byTestId("logs-apply"));
  h.ui->click(byTestId("logs-apply"));  // the same filter again: nothing more
  h.advance(50);
  ASSERT_EQ(asked().size(), 2u);
  // Local midnight in Tirane is 23:00 UTC the day before.
  EXPECT_EQ(asked()[1], "/api/logs?limit=500&level=warn&source=backend&since=2025-12-09T23%3A00%3A00.000Z");

  // The empty option stands for all levels, so the level drops out of the URL while source and
  // date stay.
  h.ui->change(byTestId("logs-level"), "");
  h.ui->click(byTestId("logs-apply"));
  h.advance(50);
  ASSERT_EQ(asked().size(), 3u);
  EXPECT_EQ(asked()[2], "/api/logs?limit=500&source=backend&since=2025-12-09T23%3A00%3A00.000Z");

  // The cleared filter has the key of the very first read, by now more than 6 s old, and a new
  // request is expected for it. The advances stay well under 15 s, so no poll adds to the count.
  h.advance(6'000);
  h.ui->click(byTestId("logs-clear"));
  h.advance(50);
  ASSERT_EQ(asked().size(), 4u);
  EXPECT_EQ(asked()[3], "/api/logs?limit=500");
  EXPECT_EQ(h.ui->valueOf(byTestId("logs-since")), "");
}

TEST_F(Logs, TheListIsReadEvery15SecondsWhileOpenAndOnRefresh) {
  open();
  // With the 50 ms of open() this ends at 59.95 s, just before the poll due at 60 s. The 10 ms
  // after the refresh do not reach it either, so the fifth request can only come from the button.
  h.advance(59'900);
  EXPECT_EQ(asked().size(), 4u);  // at 0, 15, 30 and 45 s
  h.ui->click(byTestId("logs-refresh"));
  h.advance(10);
  EXPECT_EQ(asked().size(), 5u);
  h.navigate("/profile");
  h.advance(120'000);
  EXPECT_EQ(asked().size(), 5u);  // not read once the view is gone
}

TEST_F(Logs, DetailsOpenOnlyForRowsWithContextOrStackAndStayOpenAcrossRefreshes) {
  open();
  EXPECT_TRUE(line(1).bindings().empty());  // an empty context and no stack
  EXPECT_FALSE(line(1).hasAttr("aria-expanded"));
  toggle(0);
  ASSERT_EQ(h.ui->findAll(byTestId("log-details")).size(), 1u);
  // The JSON library keeps object keys sorted, so "_firstAt" comes before "_repeat" although the
  // entry names them the other way round. Line breaks show as blanks here; the next check finds
  // them kept in the page itself.
  EXPECT_EQ(h.ui->textOf(byTestId("log-details")),
            "Path: /api/auth/login{ \"_firstAt\": \"2025-12-15T11:00:00Z\", \"_repeat\": 7, \"user\": \"ana\" }");
  EXPECT_NE(h.fakePage.pageHtml().find("{\n  \"_firstAt\": \"2025-12-15T11:00:00Z\",\n  \"_repeat\": 7,\n  \"user\": \"ana\"\n}"),
            std::string::npos);
  toggle(2);
  EXPECT_NE(h.ui->findAll(byTestId("log-details"))[1]->textContent().find("at main() at run()"), std::string::npos);

  // A newer entry on top: the open rows stay open.
  json next = standard();
  // The new entry takes index 0, so the first open row moves from 0 to 1 and the other from 2 to
  // 3.
  next["logs"].insert(next["logs"].begin(), entry("4", "fatal", "crash"));
  h.server.on("GET", "/api/logs", ScriptedAnswer::json(200, next));
  h.advance(15'000);
  ASSERT_EQ(rows().size(), 4u);
  EXPECT_EQ(h.ui->findAll(byTestId("log-details")).size(), 2u);
  EXPECT_EQ(*line(1).attr("aria-expanded"), "true");

  // An entry that left the list closes with it.
  json without = next;
  // Index 1 is entry "1", which was open; entry "3" remains the only open row.
  without["logs"].erase(1);
  h.server.on("GET", "/api/logs", ScriptedAnswer::json(200, without));
  h.advance(15'000);
  EXPECT_EQ(h.ui->findAll(byTestId("log-details")).size(), 1u);
  // Entry "1" is back in the list but closed, because its key was dropped while it was away.
  h.server.on("GET", "/api/logs", ScriptedAnswer::json(200, next));
  h.advance(15'000);
  EXPECT_EQ(h.ui->findAll(byTestId("log-details")).size(), 1u);
  // Entry "3" is at index 3 again, and closing it leaves no details open.
  toggle(3);
  EXPECT_TRUE(h.ui->findAll(byTestId("log-details")).empty());
}

TEST_F(Logs, AnUnchangedRefreshSendsNoRowAgainAndAChangedOneOnlyItsRow) {
  open();
  // One row is open, so the check covers its details as well as the closed lines.
  toggle(0);
  const std::size_t before = h.fakePage.renders.size();
  h.advance(15'000);
  ASSERT_EQ(asked().size(), 2u);
  std::size_t bytes = 0;
  // The poll brought the same data, so whatever was sent since the mark must hold no row, and less
  // than 200 bytes in total.
  for (std::size_t i = before; i < h.fakePage.renders.size(); ++i) {
    const std::string wire = ui::testing::FakePage::wireText(h.fakePage.renders[i]);
    bytes += wire.size();
    EXPECT_EQ(wire.find("log-row"), std::string::npos) << wire;
  }
  EXPECT_LT(bytes, 200u);

  json next = standard();
  // Only the third entry changes. Its new message must be sent, while the messages of the two
  // others must not appear.
  next["logs"][2]["message"] = "slower answer";
  h.server.on("GET", "/api/logs", ScriptedAnswer::json(200, next));
  const std::size_t mark = h.fakePage.renders.size();
  h.advance(15'000);
  std::string sent;
  for (std::size_t i = mark; i < h.fakePage.renders.size(); ++i) sent += ui::testing::FakePage::wireText(h.fakePage.renders[i]);
  EXPECT_NE(sent.find("slower answer"), std::string::npos);
  EXPECT_EQ(sent.find("refused sign-in"), std::string::npos);
  EXPECT_EQ(sent.find("backup done"), std::string::npos);
}

TEST_F(Logs, HostileEntriesAreShownAsTextAndDoNotStallTheView) {
  std::string deep;
  // Ten thousand nested objects, far past the depth and the size at which the indented text stops.
  // They are joined into the body as text below, so the test never builds or dumps the nested
  // value.
  for (int i = 0; i < 10'000; ++i) deep += "{\"k\":";
  deep += "1";
  for (int i = 0; i < 10'000; ++i) deep += "}";
  const std::string huge(1 << 20, 'm');
  const std::string body = "{\"logs\":[" + entry("a", "error", huge).dump() + "," +
                           entry("b", "bogus", "<b onclick=x>bold</b>", {{"id", std::string(10 * 1024, 'i')}}).dump() +
                           ",{\"id\":\"c\",\"level\":\"warn\",\"message\":\"deep\",\"context\":" + deep + "}," +
                           entry("d", "info", "repeat as text", {{"context", {{"_repeat", "7"}}}, {"stack", huge}}).dump() +
                           "," + entry("b", "info", "same id").dump() + ",{\"message\":\"no id\"},7,null," +
                           entry("e", "debug", "thrice", {{"context", {{"_repeat", 3}}}}).dump() + "]}";
  h.server.on("GET", "/api/logs", ScriptedAnswer{200, body, {{"Content-Type", "application/json"}}, 0, false, {}});
  open();
  const auto r = rows();
  // The body lists nine elements; 7 and null are not objects and are skipped, which leaves seven
  // rows.
  ASSERT_EQ(r.size(), 7u);
  // The message is cut at 2048 bytes, so the whole line stays well below this bound.
  EXPECT_LT(r[0].size(), 4096u);  // the megabyte message is cut on its line
  EXPECT_NE(r[1].find("BOGUSBackend<b onclick=x>bold</b>"), std::string::npos) << r[1];
  // "bogus" is no known level: it is shown in capitals as sent, but in the muted tone.
  EXPECT_TRUE(hasClass(h.ui->findAll(byTestId("log-row"))[1]->children()[0].children()[1], "tone-muted"));
  // "_repeat": "7" is no count; a count without its first time names none.
  ASSERT_EQ(h.ui->findAll(byTestId("log-repeat")).size(), 1u);
  EXPECT_EQ(*h.ui->get(byTestId("log-repeat")).attr("title"), "Repeated 3 times (first at —)");
  // Without createdAt the time is a dash, the missing level adds nothing, and the missing source
  // reads as Backend.
  EXPECT_EQ(r[5], "—Backendno id");
  const std::string html = h.fakePage.pageHtml();
  EXPECT_EQ(html.find("<b onclick"), std::string::npos);
  // Row keys hold hex digits of a hash, among which there is no "i", so a run of them could only
  // come from the id itself.
  EXPECT_EQ(html.find("iiiiiiii"), std::string::npos);  // the long id is no key on the page

  toggle(2);
  toggle(3);
  const auto details = h.ui->findAll(byTestId("log-details"));
  ASSERT_EQ(details.size(), 2u);
  // The deep context and the megabyte stack, each cut to 64 KB as written.
  const std::string deepShown = rawText(details[0]->children().at(0));
  // This entry has no path, so its context is child 0 and its stack child 1.
  const std::string stackShown = rawText(details[1]->children().at(1));
  EXPECT_EQ(deepShown.substr(0, 20), "{\n  \"k\": {\n    \"k\": ");
  EXPECT_EQ(deepShown.size(), kLogDetailsShown + std::string("…").size());
  EXPECT_EQ(stackShown, std::string(kLogDetailsShown, 'm') + "…");
  EXPECT_TRUE(line(0).bindings().empty());  // no context, no stack
}

TEST_F(Logs, AFailedReadShowsItsMessageInsteadOfNoLogsAndKeepsAListShown) {
  h.server.on("GET", "/api/logs", ScriptedAnswer::json(500, {{"error", "log store offline"}}));
  open();
  h.advance(2'000);
  EXPECT_EQ(h.ui->textOf(byTestId("logs-error")), "log store offline");
  // A failed first read has no data, and an unknown list must not be reported as an empty one.
  EXPECT_FALSE(h.ui->exists(byTestId("logs-empty")));

  h.server.on("GET", "/api/logs", ScriptedAnswer::json(200, logs({})));
  // The next poll succeeds with an empty list: the alert goes and the empty note takes its place.
  h.advance(15'000);
  EXPECT_EQ(h.ui->textOf(byTestId("logs-empty")), "No logs.");
  EXPECT_FALSE(h.ui->exists(byTestId("logs-error")));

  h.server.on("GET", "/api/logs", ScriptedAnswer::json(200, standard()));
  h.advance(15'000);
  // This time a list is already shown when the read fails, so the alert must join its three rows,
  // not replace them.
  h.server.on("GET", "/api/logs", ScriptedAnswer::json(503, {{"error", "busy"}}));
  h.advance(15'000);
  EXPECT_EQ(h.ui->textOf(byTestId("logs-error")), "busy");
  EXPECT_EQ(rows().size(), 3u);
}

TEST(LogsText, ContextIsIndentedTwoSpacesPerLevelAndCutAtTheLimit) {
  // An empty object stays on one line as {}, while filled ones put each element on its own line.
  EXPECT_EQ(indentedText(json{{"a", {{"b", json::array({1, "x"})}}}, {"e", json::object()}}),
            "{\n  \"a\": {\n    \"b\": [\n      1,\n      \"x\"\n    ]\n  },\n  \"e\": {}\n}");
  // The opening brace, the line break, two blanks and the quoted key with its colon and blank take
  // 9 bytes. The value's opening quote and ten z fill the limit of 20, and the mark follows.
  const std::string cut = indentedText(json{{"k", std::string(100, 'z')}}, 20);
  EXPECT_EQ(cut, "{\n  \"k\": \"zzzzzzzzzz…");
  EXPECT_EQ(cutText("ëëë", 3), "ë…");  // never inside a character
}

}  // namespace
}  // namespace admin
