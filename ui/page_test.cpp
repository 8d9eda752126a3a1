#include "ui/page.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "ui/memo.hpp"

#include "ui/testing/page_harness.hpp"

namespace ui {
namespace {

using testing::byRole;
using testing::byText;

struct PageFixture : ::testing::Test {
  testing::DeferQueue loop;
  testing::FakePage fake;
  Page page{fake, loop.defer()};
  testing::PageHarness harness{page, fake, [this] { return loop.runAll(); }};
};

TEST_F(PageFixture, RendersWaitUntilThePageIsReadyThenCarryTheirEffects) {
  int count = 0;
  page.setRoot([&] { return p("count " + std::to_string(count)); });
  page.addEffect({"focus", "field"});
  count = 3;
  loop.runAll();
  EXPECT_TRUE(fake.renders.empty());
  harness.load();
  ASSERT_EQ(fake.renders.size(), 1u);
  EXPECT_EQ(fake.renders[0]["parts"], nlohmann::json::parse(R"([{"id":"","html":"<p>count 3</p>"}])"));
  EXPECT_EQ(fake.focusedId, "field");
}

TEST_F(PageFixture, ABurstOfChangesIsOneOrTwoRendersAndTheLastStateWins) {
  int n = 0;
  page.setRoot([&] { return p(std::to_string(n)); });
  harness.load();
  fake.renders.clear();
  fake.holdAcks(true);
  for (int i = 1; i <= 200; ++i) {
    n = i;
    page.invalidate();
    loop.runAll();
  }
  EXPECT_EQ(fake.renders.size(), 1u);  // one in flight, the rest wait for its acknowledgement
  fake.holdAcks(false);
  harness.settle();
  ASSERT_EQ(fake.renders.size(), 2u);
  EXPECT_EQ(fake.pageHtml(), "<p>200</p>");
}

TEST_F(PageFixture, UnchangedStateSendsNothing) {
  page.setRoot([] { return p("same"); });
  harness.load();
  auto before = fake.renders.size();
  page.invalidate();
  harness.settle();
  EXPECT_EQ(fake.renders.size(), before);
}

using Ids = std::vector<std::string>;

// Long lists mark their rows as islands: a render carries only the islands whose markup changed,
// each with the islands inside it as slots; the page patches those and keeps the rest.
TEST_F(PageFixture, ARenderCarriesOnlyTheIslandsThatChanged) {
  std::vector<std::string> rows = {"a", "b", "c"};
  std::string changed;
  bool twin = false;
  page.setRoot([&] {
    std::vector<Element> items;
    for (const auto& r : rows) items.push_back(li(island("row-" + r), span(r == changed ? r + "!" : r)));
    if (twin) items.push_back(li(island("row-a"), span("a")));
    return ul(std::move(items));
  });
  harness.load();
  ASSERT_EQ(testing::FakePage::partIds(fake.renders.back()), (Ids{"", "row-a", "row-b", "row-c"}));
  EXPECT_EQ(fake.renders.back()["parts"][0]["html"],
            "<ul><li id=\"row-a\" data-slot></li><li id=\"row-b\" data-slot></li><li id=\"row-c\" data-slot></li></ul>");
  EXPECT_EQ(fake.pageHtml(), "<ul><li id=\"row-a\"><span>a</span></li><li id=\"row-b\"><span>b</span></li>"
                             "<li id=\"row-c\"><span>c</span></li></ul>");

  // One row changed: only that row travels; the list around it is the same.
  changed = "b";
  page.invalidate();
  harness.settle();
  EXPECT_EQ(testing::FakePage::partIds(fake.renders.back()), Ids{"row-b"});
  EXPECT_EQ(fake.renders.back()["parts"][0]["html"], "<li id=\"row-b\"><span>b!</span></li>");

  // A new row on top: the list (its order changed) and the new row; the others stay as they are.
  rows = {"n", "a", "b", "c"};
  page.invalidate();
  harness.settle();
  EXPECT_EQ(testing::FakePage::partIds(fake.renders.back()), (Ids{"", "row-n"}));
  // What the page holds is what the views built, and what the tests read stays the whole page.
  EXPECT_EQ(fake.pageHtml(), page.lastHtml());
  EXPECT_NE(page.lastHtml().find("<span>b!</span>"), std::string::npos);

  // An id twice in one render: the second is written in place, never as a slot the page could
  // not tell apart from the first.
  twin = true;
  page.invalidate();
  harness.settle();
  EXPECT_EQ(fake.pageHtml(), page.lastHtml());
  const std::string whole = page.lastHtml();
  EXPECT_EQ(std::count(whole.begin(), whole.end(), '!'), 1);

  // A reloaded page holds nothing: everything travels again.
  harness.load();
  EXPECT_EQ(testing::FakePage::partIds(fake.renders.back()), (Ids{"", "row-n", "row-a", "row-b", "row-c"}));
  EXPECT_EQ(fake.pageHtml(), page.lastHtml());
}

// Islands inside islands: a changed island travels with the islands inside it as slots.
TEST_F(PageFixture, AnIslandThatChangedCarriesTheIslandsInsideItAsSlots) {
  std::string title = "T", second = "b";
  bool more = false;
  page.setRoot([&] {
    return div(section(island("left"), h2(title), ul(li(island("row-a"), "a"), li(island("row-b"), second))),
               section(island("right"), p("r")), more ? p("new") : nothing());
  });
  harness.load();

  title = "T2";
  page.invalidate();
  harness.settle();
  EXPECT_EQ(testing::FakePage::partIds(fake.renders.back()), Ids{"left"});
  EXPECT_EQ(fake.renders.back()["parts"][0]["html"],
            "<section id=\"left\"><h2>T2</h2><ul><li id=\"row-a\" data-slot></li><li id=\"row-b\" data-slot></li></ul></section>");

  second = "B";
  page.invalidate();
  harness.settle();
  EXPECT_EQ(testing::FakePage::partIds(fake.renders.back()), Ids{"row-b"});

  more = true;
  page.invalidate();
  harness.settle();
  EXPECT_EQ(testing::FakePage::partIds(fake.renders.back()), Ids{""});
  EXPECT_EQ(fake.renders.back()["parts"][0]["html"],
            "<div><section id=\"left\" data-slot></section><section id=\"right\" data-slot></section><p>new</p></div>");
  EXPECT_EQ(fake.pageHtml(), page.lastHtml());
}

// A memoised part is built only when its inputs changed; an unchanged one is neither built nor
// written nor sent again.
TEST_F(PageFixture, AMemoisedRowIsBuiltOnlyWhenItsInputsChange) {
  std::vector<std::pair<std::string, int>> records;
  for (int i = 0; i < 500; ++i) records.emplace_back("r" + std::to_string(i), 0);
  int builds = 0;
  int count = 500;
  Memo<int> rows;
  page.setRoot([&] {
    Element list = ul(island("rows"));
    for (const auto& [key, version] : records) {
      list.addChild(rows("row-" + key, version, [&, key = key, version = version] {
        ++builds;
        return li(span(key), span(std::to_string(version)), button(onClick("row.open", key, [] {}), "open"));
      }));
    }
    return div(p(testId("count"), std::to_string(count)), std::move(list));
  });
  harness.load();
  EXPECT_EQ(builds, 500);

  records[250].second = 1;
  count = 499;
  page.invalidate();
  harness.settle();
  EXPECT_EQ(builds, 501) << "only the changed row is built";
  EXPECT_EQ(testing::FakePage::partIds(fake.renders.back()), (Ids{"", "row-r250"}))
      << "only the changed row and the count travel";
  EXPECT_LT(testing::FakePage::wireText(fake.renders.back()).size(), 400u);
  EXPECT_EQ(fake.pageHtml(), page.lastHtml());
  // Every row still answers clicks, built or taken from the memo.
  EXPECT_NO_THROW(harness.sendEvent("click", "row.open", "r0"));

  // Nothing changed: nothing is built and nothing is sent.
  const auto sent = fake.renders.size();
  page.invalidate();
  harness.settle();
  EXPECT_EQ(builds, 501);
  EXPECT_EQ(fake.renders.size(), sent);

  // Forgetting every memo (the language changed) builds every row again.
  forgetMemos();
  page.invalidate();
  harness.settle();
  EXPECT_EQ(builds, 1001);
}

TEST_F(PageFixture, EventsForGoneOrDisabledElementsAreDropped) {
  bool shown = true;
  int clicks = 0;
  page.setRoot([&] {
    return div(shown ? button(onClick("x.go", [&] { ++clicks; }), "Go") : nothing(),
               button(disabled(), onClick("x.off", [&] { ++clicks; }), "Off"));
  });
  harness.load();
  harness.sendEvent("click", "x.off");
  EXPECT_EQ(clicks, 0);
  harness.click(byRole("button", "Go"));
  EXPECT_EQ(clicks, 1);
  shown = false;
  page.invalidate();
  harness.settle();
  harness.sendEvent("click", "x.go");  // a page that had not patched yet
  EXPECT_EQ(clicks, 1);
}

TEST_F(PageFixture, ASecondClickBeforeThePagePatchedDoesNotRunTheActionTwice) {
  bool busy = false;
  int requests = 0;
  page.setRoot([&] {
    return button(disabled(busy), onClick("pay.main", [&] {
                    busy = true;
                    ++requests;
                  }),
                  "Pay");
  });
  harness.load();
  fake.holdAcks(true);  // the page is still painting the first click's render
  harness.sendEvent("click", "pay.main");
  harness.sendEvent("click", "pay.main");
  EXPECT_EQ(requests, 1);
}

TEST_F(PageFixture, RowActionsCarryTheirKey) {
  std::vector<std::string> opened;
  page.setRoot([&] {
    std::vector<Element> rows;
    for (std::string k : {"A1", "B2"}) rows.push_back(li(onClick("row.open", k, [&, k] { opened.push_back(k); }), k));
    return ul(std::move(rows));
  });
  harness.load();
  harness.click(byText("B2"));
  harness.click(byText("A1"));
  EXPECT_EQ(opened, (std::vector<std::string>{"B2", "A1"}));
}

TEST_F(PageFixture, KeyPressesErrorsAndVisibilityReachTheirListeners) {
  std::vector<KeyPress> keys;
  std::vector<PageError> errors;
  std::vector<bool> hidden;
  Connection a = page.keyPressed.connect([&](const KeyPress& k) { keys.push_back(k); });
  Connection b = page.pageError.connect([&](const PageError& e) { errors.push_back(e); });
  Connection c = page.visibilityChanged.connect([&](bool h) { hidden.push_back(h); });
  page.setRoot([] { return p("x"); });
  harness.load();
  harness.key("7", 1000.5, true);
  page.receive({{"t", "error"}, {"kind", "unhandled_rejection"}, {"message", "boom"}});
  page.receive({{"t", "error"}, {"kind", "nonsense"}, {"message", 5}});
  page.receive({{"t", "visibility"}, {"hidden", true}});
  page.receive("not an object");
  page.receive({{"t", "event"}, {"action", 12}});
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].key, "7");
  EXPECT_DOUBLE_EQ(keys[0].timeStamp, 1000.5);
  EXPECT_TRUE(keys[0].editable);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].kind, "unhandled_rejection");
  EXPECT_EQ(errors[1].kind, "window_error");
  EXPECT_EQ(errors[1].message, "");
  EXPECT_EQ(hidden, std::vector<bool>{true});
}

TEST_F(PageFixture, AFailingHandlerOrViewIsReportedNotThrown) {
  std::vector<std::string> failures;
  Connection c = page.handlerFailed.connect([&](const std::string& w) { failures.push_back(w); });
  bool broken = false;
  page.setRoot([&] {
    if (broken) throw std::runtime_error("view failed");
    return button(onClick("x.boom", [] { throw std::runtime_error("handler failed"); }), "Boom");
  });
  harness.load();
  harness.click(byText("Boom"));
  broken = true;
  page.invalidate();
  harness.settle();
  EXPECT_EQ(failures, (std::vector<std::string>{"handler failed", "view failed"}));
}

TEST_F(PageFixture, AReloadedPageGetsEverythingAgain) {
  page.setRoot([] { return p("hello"); });
  harness.load();
  auto before = fake.renders.size();
  harness.load();  // the runtime reported ready again (page reloaded)
  ASSERT_EQ(fake.renders.size(), before + 1);
  EXPECT_EQ(testing::FakePage::partIds(fake.renders.back()), std::vector<std::string>{""});
  EXPECT_EQ(fake.pageHtml(), "<p>hello</p>");
}

TEST_F(PageFixture, DocumentStateTravelsWithTheRender) {
  page.setRoot([] { return p("x"); });
  harness.load();
  page.setDocument({"en", "light", 120});
  harness.settle();
  EXPECT_EQ(fake.doc.lang, "en");
  EXPECT_EQ(fake.doc.theme, "light");
  EXPECT_EQ(fake.doc.fontScale, 120);
}

}  // namespace
}  // namespace ui
