/*
 * Checks the feed at two levels: the list functions on hand-made events, and the panel inside a
 * booth with a scripted server and a live channel the tests push to. The panel cases script the
 * shift and event answers they need before start, because the first requests go out there. They
 * then push messages, click or advance the clock, and read the result back from the rendered page.
 * Later answers replace earlier ones for the same path, which is how a case changes what the
 * server says halfway through.
 */
#include "booth/live_feed.hpp"

#include <gtest/gtest.h>

#include "booth/testing/booth_fixture.hpp"

namespace booth {
namespace {

using namespace ui::testing;
using namespace booth::testing;

// A failed parse is recorded as a test failure but still yields an empty event instead of null, so
// the callers can dereference the result.
core::LedgerEventRef ev(const json& j) {
  auto e = core::LedgerEvent::fromJson(j);
  EXPECT_TRUE(e.has_value());
  return std::make_shared<const core::LedgerEvent>(e.value_or(core::LedgerEvent{}));
}

std::vector<std::string> ids(const std::vector<core::LedgerEventRef>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e->id);
  return out;
}

// The two halves cover order and limit separately. In the first, e8 is in both lists and keeps its
// live position, while e5 and e7 stay in the server's order although that is not sorted by id.
TEST(FeedLists, TheLiveFeedComesFirstThenFetchedEventsItDoesNotHoldCutToTwoHundred) {
  std::deque<core::LedgerEventRef> live = {ev({{"id", "e9"}}), ev({{"id", "e8"}})};
  std::vector<core::LedgerEventRef> fetched = {ev({{"id", "e8"}}), ev({{"id", "e5"}}), ev({{"id", "e7"}})};
  EXPECT_EQ(ids(mergeFeed(live, fetched)), (std::vector<std::string>{"e9", "e8", "e5", "e7"}));

  std::deque<core::LedgerEventRef> many;
  for (int i = 0; i < 150; ++i) many.push_back(ev({{"id", "l" + std::to_string(i)}}));
  std::vector<core::LedgerEventRef> more;
  for (int i = 0; i < 100; ++i) more.push_back(ev({{"id", "f" + std::to_string(i)}}));
  auto merged = mergeFeed(many, more);
  // 150 live events leave 50 places, so f0 lands at position 150 and f49 is the last one in.
  ASSERT_EQ(merged.size(), 200u);
  EXPECT_EQ(merged[149]->id, "l149");
  EXPECT_EQ(merged[150]->id, "f0");
  EXPECT_EQ(merged[199]->id, "f49");
}

TEST(FeedLists, TheShiftListKeepsBoothEventsFromTheShiftsStart) {
  const std::string start = "2025-12-15T08:00:00Z";
  // The car wash payment is dropped by its type and the cash movement by the till in its payload.
  // The order marked for the booth stays, so a payload till outranks the type, and an unknown type
  // without a till counts as the booth's. The event written with an offset is exactly at the start
  // and stays; the one a second earlier and the one without a time go.
  std::vector<core::LedgerEventRef> merged = {
      ev({{"id", "pay"}, {"type", "payment"}, {"occurredAt", "2025-12-15T09:00:00Z"}}),
      ev({{"id", "wash-pay"}, {"type", "carwash_payment"}, {"occurredAt", "2025-12-15T09:00:00Z"}}),
      ev({{"id", "wash-till"}, {"type", "cash_in"}, {"occurredAt", "2025-12-15T09:00:00Z"}, {"payload", {{"till", "carwash"}}}}),
      ev({{"id", "booth-till"}, {"type", "carwash_order"}, {"occurredAt", "2025-12-15T09:00:00Z"}, {"payload", {{"till", "booth"}}}}),
      ev({{"id", "no-till"}, {"type", "something_new"}, {"occurredAt", "2025-12-15T09:00:00Z"}}),
      ev({{"id", "at-start"}, {"type", "shift_open"}, {"occurredAt", "2025-12-15T09:00:00+01:00"}}),
      ev({{"id", "before"}, {"type", "vehicle_entry"}, {"occurredAt", "2025-12-15T07:59:59Z"}}),
      ev({{"id", "no-time"}, {"type", "vehicle_entry"}}),
  };
  EXPECT_EQ(ids(shiftEvents(merged, start)),
            (std::vector<std::string>{"pay", "booth-till", "no-till", "at-start"}));
}

TEST(FeedLists, TheTypeSourceAndSearchFilters) {
  const auto entry = ev({{"id", "1"}, {"type", "vehicle_entry"}, {"identity", "T-77"}, {"plate", "AA 1"}});
  const auto manual = ev({{"id", "2"}, {"type", "payment"}, {"source", "manual"}, {"subscriberLabel", "Drita Çela"}});
  const auto shift = ev({{"id", "3"}, {"type", "shift_open"}, {"source", "manual"}});
  // Any source other than "manual" belongs to the Reader switch, so this event and the entry,
  // which has no source at all, fall on the same side.
  const auto refused = ev({{"id", "4"}, {"type", "anomaly"}, {"source", "exit-reader"}, {"payload", {{"exitRefused", true}}}});
  struct Case {
    FeedType type;
    FeedSource source;
    std::string search;
    std::vector<bool> kept;  // entry, manual, shift, refused
  };
  // Each row varies one filter and leaves the others open, so a failure points to a single rule.
  // The shift opening is kept only while the type is All, since no switch names its type. The last
  // rows check that surrounding blanks, including no-break spaces, are cut from the search.
  const std::vector<Case> cases = {
      {FeedType::All, FeedSource::All, "", {true, true, true, true}},
      {FeedType::Entry, FeedSource::All, "", {true, false, false, false}},
      {FeedType::Pay, FeedSource::All, "", {false, true, false, false}},
      {FeedType::Anomaly, FeedSource::All, "", {false, false, false, true}},
      {FeedType::Void, FeedSource::All, "", {false, false, false, false}},
      {FeedType::All, FeedSource::Booth, "", {false, true, true, false}},
      {FeedType::All, FeedSource::Reader, "", {true, false, false, true}},
      {FeedType::All, FeedSource::All, "  t-77 ", {true, false, false, false}},
      {FeedType::All, FeedSource::All, "aa 1", {true, false, false, false}},
      {FeedType::All, FeedSource::All, "DRITA", {false, true, false, false}},
      {FeedType::All, FeedSource::All, "çela", {false, true, false, false}},  // every letter folds, not only ASCII
      {FeedType::All, FeedSource::All, "\u00a0ÇEL\u00a0", {false, true, false, false}},
  };
  for (const auto& c : cases) {
    std::vector<bool> kept;
    // The loop order has to match the order of the flags in Case::kept.
    for (const auto* e : {&entry, &manual, &shift, &refused}) kept.push_back(feedMatches(**e, c.type, c.source, c.search));
    EXPECT_EQ(kept, c.kept) << static_cast<int>(c.type) << "/" << static_cast<int>(c.source) << "/" << c.search;
  }
}

// ---- on the booth ----------------------------------------------------------------------------------

struct Feed : BoothFixture {
  // The shift began two hours before the fixture's clock, so events placed a few seconds after its
  // start are already in the past.
  const std::string startedAt = isoAt(kStartMs - 2 * 3'600'000);
  // Members of extra are written last, so they add to the defaults or replace them. An offset of 0
  // puts the event exactly on the shift's start, which the feed still includes.
  json event(const std::string& id, const std::string& type, std::int64_t msAfterStart, json extra = json::object()) {
    json e = {{"id", id}, {"index", 100}, {"type", type}, {"occurredAt", isoAt(kStartMs - 2 * 3'600'000 + msAfterStart)}};
    for (auto it = extra.begin(); it != extra.end(); ++it) e[it.key()] = it.value();
    return e;
  }
  // Calling this again replaces the answer for later requests. A delay keeps the request open
  // until the clock is advanced, which makes the state in between observable.
  void serveEvents(std::vector<json> events, std::int64_t delayMs = 0) {
    h.server.on("GET", "/api/events", ScriptedAnswer::json(200, {{"events", events}}, delayMs));
  }
  // Collects the names in page order, so comparing the result checks the sorting as well as the
  // contents.
  std::vector<std::string> whos() const {
    std::vector<std::string> out;
    for (const auto* r : h.ui->findAll(byTestId("event-row"))) {
      for (const auto* w : withClass(*r, "evt-who")) out.push_back(w->textContent());
    }
    return out;
  }
  std::string count() const { return textOf(byTestId("feed-count")); }
  std::string empty() const { return textOf(byTestId("feed-empty")); }
  // Sends the click by the handler's group and key, the same pair render registers for its switch
  // buttons, without going through the button's text.
  void choose(const std::string& group, const std::string& key) { h.ui->sendEvent("click", group, key); }
};

// The pushed event does reach the live channel; what keeps it off the page is the missing shift,
// which also means no query is started and no search box is drawn.
TEST_F(Feed, WithoutABoothShiftTheFeedAsksForOneAndLoadsNothing) {
  start();
  push({{"kind", "ledger"}, {"event", event("e1", "vehicle_entry", 1000, {{"identity", "T-1"}})}});
  EXPECT_EQ(empty(), "Open a shift to process tickets");
  EXPECT_TRUE(hasClassToken(get(byTestId("feed-empty")), "tone-amber"));
  EXPECT_TRUE(whos().empty());
  EXPECT_FALSE(exists(byLabel("Search event / identity / plate…")));
  EXPECT_EQ(count(), "0 events");
  EXPECT_EQ(requests("GET", "/api/events"), 0u);
}

TEST_F(Feed, AnOpenShiftLoadsItsBoothEventsAndLiveEventsGoOnTop) {
  shiftOpen(startedAt, /*mine=*/false);  // anyone's shift
  serveEvents({event("e2", "payment", 2000, {{"identity", "T-2"}}),
               event("w1", "carwash_payment", 1500, {{"identity", "W-1"}}),
               event("e1", "vehicle_entry", 1000, {{"identity", "T-1"}})});
  start();
  const auto asked = h.server.requestsTo("GET", "/api/events");
  ASSERT_EQ(asked.size(), 1u);
  // The start goes into the query encoded, since a timestamp contains colons.
  EXPECT_EQ(asked[0].url, "http://10.1.1.1:3000/api/events?limit=100&since=" + core::urlEncode(startedAt) + "&till=booth");
  // The server's answer includes a car wash payment, and the panel drops it on its own side even
  // though the request already named the booth.
  EXPECT_EQ(whos(), (std::vector<std::string>{"T-2", "T-1"}));
  EXPECT_EQ(count(), "2 events");

  // A live event shows at once, and the list is read again; a repeat of a listed event is shown once.
  serveEvents({event("e3", "vehicle_exit", 3000, {{"identity", "T-3"}}), event("e2", "payment", 2000, {{"identity", "T-2"}}),
               event("e1", "vehicle_entry", 1000, {{"identity", "T-1"}})},
              500);
  push({{"kind", "ledger"}, {"event", event("e3", "vehicle_exit", 3000, {{"identity", "T-3"}})}});
  // The second answer is still 500 ms away, so this row can only have come from the live message.
  EXPECT_EQ(whos(), (std::vector<std::string>{"T-3", "T-2", "T-1"}));
  h.advance(500);
  EXPECT_EQ(requests("GET", "/api/events"), 2u);
  // Now e3 is both live and fetched, and it still takes one row.
  EXPECT_EQ(whos(), (std::vector<std::string>{"T-3", "T-2", "T-1"}));

  // Another till's live event never reaches the booth feed.
  push({{"kind", "ledger"}, {"event", event("w2", "cash_in", 4000, {{"identity", "W-2"}, {"payload", {{"till", "carwash"}}}})}});
  EXPECT_EQ(whos(), (std::vector<std::string>{"T-3", "T-2", "T-1"}));

  // A plate read after the entry appears in the rows of that identity.
  push({{"kind", "plate-recognized"}, {"plate", {{"identity", "T-3"}, {"plate", "KS 404"}}}});
  // The plate is part of a row's memo key, so the kept row for this identity is built again.
  // Without that the page would go on showing the row from before the reading.
  EXPECT_EQ(textOf(byText("KS 404")), "KS 404");
}

TEST_F(Feed, ClosingTheShiftEmptiesTheFeedAndANewShiftStartsItAgain) {
  shiftOpen(startedAt);
  serveEvents({event("e1", "vehicle_entry", 1000, {{"identity", "T-1"}})});
  start();
  ASSERT_EQ(whos().size(), 1u);
  // The shift is scripted as closed before the report is pushed, because that message is what
  // makes the booth read the shift again.
  h.server.on("GET", "/api/shift/current", ScriptedAnswer::json(200, {{"open", nullptr}}));
  push({{"kind", "ledger"}, {"event", event("z", "shift_z_report", 5000)}});
  EXPECT_EQ(empty(), "Open a shift to process tickets");

  // One second before the clock is long after the earlier shift's events, so the new start shuts
  // out both the entry and the report, wherever they are still held.
  const std::string later = isoAt(kStartMs - 1000);
  shiftOpen(later);
  serveEvents({});
  // This event has no identity, so its row shows a dash in place of a name, and that dash is what
  // the last check looks for.
  push({{"kind", "ledger"}, {"event", {{"id", "s2"}, {"type", "shift_open"}, {"occurredAt", later}}}});
  // Refetches asked for by live messages are paced: the second within a second waits for its end.
  h.advance(core::InvalidationPacer::kIntervalMs);
  EXPECT_EQ(h.server.requestsTo("GET", "/api/events").back().url,
            "http://10.1.1.1:3000/api/events?limit=100&since=" + core::urlEncode(later) + "&till=booth");
  // The earlier shift's events are gone; the new shift's opening shows.
  EXPECT_EQ(whos(), std::vector<std::string>{"—"});
}

TEST_F(Feed, FiltersNarrowTheListAndTheEmptyTextsSayWhy) {
  shiftOpen(startedAt);
  // The delay separates the loading text from the text for an empty shift, which would otherwise
  // follow each other unseen.
  serveEvents({}, 300);
  start();
  EXPECT_EQ(empty(), "Loading…");
  h.advance(300);
  EXPECT_EQ(empty(), "No events yet — entries and exits will stream here.");
  push({{"kind", "ledger"}, {"event", event("s", "shift_open", 0, {{"source", "manual"}})}});
  push({{"kind", "ledger"}, {"event", event("p", "payment", 10, {{"source", "manual"}, {"identity", "T-9"}})}});
  push({{"kind", "ledger"}, {"event", event("x", "vehicle_exit", 20, {{"source", "exit-reader"}, {"identity", "T-9"}})}});
  // The opening carries the very time of the shift's start and is still counted.
  EXPECT_EQ(count(), "3 events");

  choose("feed.type", "pay");
  EXPECT_EQ(whos(), std::vector<std::string>{"T-9"});
  EXPECT_EQ(count(), "1/3 events");
  choose("feed.type", "all");
  choose("feed.source", "reader");
  // Only the exit came from a reader; the other two events are manual.
  EXPECT_EQ(count(), "1/3 events");
  choose("feed.source", "booth");
  EXPECT_EQ(count(), "2/3 events");  // the shift opening and the payment
  choose("feed.type", "void");
  // The list still holds three events, so the text blames the filter and does not claim that
  // nothing has happened.
  EXPECT_EQ(empty(), "No sessions match the filter.");
  choose("feed.type", "all");
  choose("feed.source", "all");
  h.ui->type(byLabel("Search event / identity / plate…"), "t-9");
  // The payment and the exit share the identity T-9, and the search ignores case; the shift
  // opening has no identity to match.
  EXPECT_EQ(count(), "2/3 events");
}

TEST_F(Feed, ClickingARowOpensTheEventAsItWasWhenClicked) {
  shiftOpen(startedAt);
  serveEvents({event("e1", "payment", 1000, {{"identity", "T-1"}, {"payload", {{"amountMinor", 1250}, {"currency", "EUR"}}}})});
  start();
  h.ui->click(byTestId("event-row"));
  ASSERT_TRUE(exists(byId(EventDetailDialog::kDialogId)));
  // Clicking a payment row opens the detail dialog only; the payment panel must stay closed.
  EXPECT_EQ(view->paymentPanel().isOpen(), false);
  EXPECT_NE(get(byId(EventDetailDialog::kDialogId)).textContent().find("T-1"), std::string::npos);
}

// The raw payload keeps the members in the order the server wrote them, at every depth, for a
// fetched event and for one pushed live.
TEST_F(Feed, TheRawPayloadShowsTheMembersInTheServersOrder) {
  shiftOpen(startedAt);
  // The answer is written as text because nlohmann's default object type sorts its members by key.
  // Here "tender" stands before "amountMinor", so sorting anywhere on the way would show.
  const std::string fetched =
      R"({"events":[{"id":"e1","type":"payment","identity":"T-1","occurredAt":")" + isoAt(kStartMs - 3'600'000) +
      R"(","payload":{"tender":"cash","amountMinor":1250,"meta":{"zone":"B","till":"booth"}}}]})";
  h.server.on("GET", "/api/events", ScriptedAnswer{200, fetched, {{"Content-Type", "application/json"}}, 0, false, {}});
  start();
  // Closes the dialog again after reading, so the next call starts from the plain list.
  auto payloadOf = [&](const std::string& who) {
    h.ui->click(byText(who));
    h.ui->click(byText("Audit data (signature & chain)"));
    std::string shown = get(byTestId("event-payload")).children().at(0).text();
    h.ui->click(byRole("button", "Close"));
    return shown;
  };
  EXPECT_EQ(payloadOf("T-1"),
            "{\n  \"tender\": \"cash\",\n  \"amountMinor\": 1250,\n  \"meta\": {\n    \"zone\": \"B\",\n"
            "    \"till\": \"booth\"\n  }\n}");

  // Goes to the socket as raw text for the same reason, with members out of alphabetical order at
  // both depths.
  ASSERT_TRUE(h.sockets.push(R"({"kind":"ledger","event":{"id":"e9","type":"payment","identity":"T-9","occurredAt":")" +
                             isoAt(kStartMs) + R"(","payload":{"zeta":1,"alpha":{"y":2,"x":3}}}})"));
  h.advance(0);
  EXPECT_EQ(payloadOf("T-9"), "{\n  \"zeta\": 1,\n  \"alpha\": {\n    \"y\": 2,\n    \"x\": 3\n  }\n}");
}

TEST_F(Feed, AFailedReadKeepsWhatWasListed) {
  shiftOpen(startedAt);
  serveEvents({event("e1", "payment", 1000, {{"identity", "T-1"}})});
  start();
  h.server.on("GET", "/api/events", ScriptedAnswer::json(500, {{"error", "nope"}}));
  // A car wash event makes the booth read the list again but adds no row of its own, so the row
  // checked below must be left from the first answer.
  push({{"kind", "ledger"}, {"event", event("w", "carwash_order", 2000)}});
  h.advance(3000);
  // The first successful read counts too: one good answer, one failure and at least one retry make
  // three.
  EXPECT_GE(requests("GET", "/api/events"), 3u);  // the read and its retry
  EXPECT_EQ(whos(), std::vector<std::string>{"T-1"});
}

}  // namespace
}  // namespace booth
