#include "ui/page.hpp"

#include <gtest/gtest.h>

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
  EXPECT_EQ(fake.renders[0]["html"], "<p>count 3</p>");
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
  EXPECT_EQ(fake.renders.back()["html"], "<p>200</p>");
}

TEST_F(PageFixture, UnchangedStateSendsNothing) {
  page.setRoot([] { return p("same"); });
  harness.load();
  auto before = fake.renders.size();
  page.invalidate();
  harness.settle();
  EXPECT_EQ(fake.renders.size(), before);
}

// Long lists mark their rows as islands: a row the page already shows unchanged travels as an
// empty element the page runtime keeps as it is.
TEST_F(PageFixture, UnchangedIslandsTravelAsKeptPlaceholders) {
  std::vector<std::string> rows = {"a", "b", "c"};
  bool duplicate = false;
  page.setRoot([&] {
    std::vector<Element> items;
    for (const auto& r : rows) items.push_back(li(id("row-" + r), attr("data-island", ""), span(r)));
    if (duplicate) items.push_back(li(id("row-a"), attr("data-island", ""), span("a")));
    return ul(std::move(items));
  });
  harness.load();
  EXPECT_EQ(fake.renders.back()["html"], "<ul><li id=\"row-a\" data-island><span>a</span></li>"
                                         "<li id=\"row-b\" data-island><span>b</span></li>"
                                         "<li id=\"row-c\" data-island><span>c</span></li></ul>");

  // A new row on top and one row changed: only those travel in full.
  rows = {"n", "a", "b", "c"};
  page.setRoot([&] {
    std::vector<Element> items;
    for (const auto& r : rows)
      items.push_back(li(id("row-" + r), attr("data-island", ""), span(r == "b" ? "B!" : r)));
    if (duplicate) items.push_back(li(id("row-a"), attr("data-island", ""), span("a")));
    return ul(std::move(items));
  });
  harness.settle();
  EXPECT_EQ(fake.renders.back()["html"], "<ul><li id=\"row-n\" data-island><span>n</span></li>"
                                         "<li id=\"row-a\" data-keep></li>"
                                         "<li id=\"row-b\" data-island><span>B!</span></li>"
                                         "<li id=\"row-c\" data-keep></li></ul>");
  // What the views and tests read stays the whole page.
  EXPECT_NE(page.lastHtml().find("<span>a</span>"), std::string::npos);

  // An id twice in one render is never kept (the page could not tell the two apart).
  duplicate = true;
  page.invalidate();
  harness.settle();
  const std::string withTwins = fake.renders.back()["html"];
  EXPECT_EQ(withTwins.find("id=\"row-a\" data-keep"), std::string::npos);
  EXPECT_NE(withTwins.find("id=\"row-n\" data-keep"), std::string::npos);

  // A reloaded page holds nothing: everything travels in full again.
  page.receive({{"t", "ready"}});
  harness.settle();
  EXPECT_EQ(fake.renders.back()["html"].get<std::string>().find("data-keep"), std::string::npos);
}

// Islands inside islands: a part kept whole travels as one placeholder; when it changed, the
// unchanged islands inside it are kept one by one.
TEST_F(PageFixture, AnIslandKeptWholeCarriesTheIslandsInsideIt) {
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
  EXPECT_EQ(fake.renders.back()["html"],
            "<div><section id=\"left\" data-island><h2>T2</h2><ul><li id=\"row-a\" data-keep></li>"
            "<li id=\"row-b\" data-keep></li></ul></section><section id=\"right\" data-keep></section></div>");

  second = "B";
  page.invalidate();
  harness.settle();
  EXPECT_EQ(fake.renders.back()["html"],
            "<div><section id=\"left\" data-island><h2>T2</h2><ul><li id=\"row-a\" data-keep></li>"
            "<li id=\"row-b\" data-island>B</li></ul></section><section id=\"right\" data-keep></section></div>");

  more = true;
  page.invalidate();
  harness.settle();
  EXPECT_EQ(fake.renders.back()["html"],
            "<div><section id=\"left\" data-keep></section><section id=\"right\" data-keep></section><p>new</p></div>");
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
  page.onKey = [&](const KeyPress& k) { keys.push_back(k); };
  page.onError = [&](const PageError& e) { errors.push_back(e); };
  page.onVisibility = [&](bool h) { hidden.push_back(h); };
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
  page.onHandlerFailure = [&](const std::string& w) { failures.push_back(w); };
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
  EXPECT_EQ(fake.renders.back()["html"], "<p>hello</p>");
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
