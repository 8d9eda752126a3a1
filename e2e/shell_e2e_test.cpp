// End-to-end tests: the real varnell-desktop under a display, driven through WebKitWebDriver,
// against a loopback server. What only the real engine shows: the page policy, the typeface,
// the connect flow through the bridge and the native HTTP client, and the look of the screen.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "e2e/server_thread.hpp"
#include "e2e/e2e_support.hpp"
#include "e2e/webdriver.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using shell::testing::ServerResponse;

namespace {

// What the operator reads (the interface starts in Albanian).
const std::string kTitle = "Lidhu me serverin";
const std::string kTestOk = "I arritshëm — duket si server i Varnell.";
const std::string kBadResponse = "I arritshëm, por nuk duket si server i Varnell.";

using e2e::artefactsDir;
using e2e::haveDisplay;

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string testName() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name)
    if (c == '/') c = '_';
  return name;
}

class ShellE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveDisplay()) GTEST_SKIP() << "no display: start Xvfb and set DISPLAY";
    if (!fs::exists(std::getenv("WEBKIT_WEBDRIVER") ? std::getenv("WEBKIT_WEBDRIVER") : "/usr/bin/WebKitWebDriver"))
      GTEST_SKIP() << "WebKitWebDriver is not installed (package webkit2gtk-driver)";
    char* tmp = g_dir_make_tmp("varnell-e2e-XXXXXX", nullptr);
    ASSERT_NE(tmp, nullptr);
    dataHome_ = tmp;
    g_free(tmp);
    server_ = std::make_unique<e2e::ServerThread>();
    driver_ = std::make_unique<e2e::Driver>(std::map<std::string, std::string>{{"XDG_DATA_HOME", dataHome_.string()}},
                                            (artefactsDir() / (testName() + ".driver.log")).string());
  }

  void TearDown() override {
    session_.reset();
    driver_.reset();
    server_.reset();
    if (!dataHome_.empty()) {
      std::error_code ec;
      fs::remove_all(dataHome_, ec);
    }
  }

  // Starts the shell and waits for its first render.
  e2e::Session& startShell() {
    session_.reset();
    session_ = std::make_unique<e2e::Session>(*driver_, VARNELL_DESKTOP_BINARY, std::vector<std::string>{"--automation"});
    session_->waitFor("const r = document.getElementById('root'); return !!r && r.childElementCount > 0;",
                      "the first render");
    return *session_;
  }

  e2e::Session& startAtConnectView() {
    e2e::Session& s = startShell();
    s.waitFor("return !!document.getElementById('connect-address');", "the connect view");
    return s;
  }

  shell::testing::LoopbackServer& server() { return server_->server(); }
  fs::path settingsFile() const { return dataHome_ / "com.varnell.desktop" / "backend-config.json"; }

  // Replaces the address field's text the way an operator does: select all, delete, type.
  void typeAddress(e2e::Session& s, const std::string& text) {
    std::string field = s.find("#connect-address");
    s.sendKeys(field, std::string(e2e::keys::kControl) + "a" + e2e::keys::kNull + e2e::keys::kBackspace);
    s.waitFor("return !document.getElementById('connect-result');", "the result to clear");
    s.sendKeys(field, text);
  }

  // Presses Test and waits for the result line; returns its text.
  std::string probe(e2e::Session& s) {
    s.click(s.find("#connect-test"));
    json text = s.waitFor("const r = document.getElementById('connect-result'); return r ? r.textContent : null;",
                          "the probe result");
    return text.get<std::string>();
  }

  fs::path dataHome_;
  std::unique_ptr<e2e::ServerThread> server_;
  std::unique_ptr<e2e::Driver> driver_;
  std::unique_ptr<e2e::Session> session_;
};

TEST_F(ShellE2E, ConnectFlowStoresTheAddressAndTheNextStartSkipsTheConnectView) {
  server().route("GET", "/health", ServerResponse::json(200, {{"app", "varnell"}}));
  e2e::Session& s = startAtConnectView();
  EXPECT_EQ(s.execute("return document.querySelector('h1').textContent;"), kTitle);
  EXPECT_EQ(s.execute("return document.activeElement && document.activeElement.id;"), "connect-address");

  // No scheme and a trailing slash, as operators type it.
  const std::string typed = "127.0.0.1:" + std::to_string(server().port()) + "/";
  typeAddress(s, typed);
  EXPECT_EQ(s.execute("return document.getElementById('connect-address').value;"), typed);
  EXPECT_EQ(s.execute("return document.getElementById('connect-save').disabled;"), true);

  EXPECT_EQ(probe(s), kTestOk);
  ASSERT_EQ(server().requestCount(), 1u);
  EXPECT_EQ(server().requests()[0].method, "GET");
  EXPECT_EQ(server().requests()[0].path, "/health");
  EXPECT_EQ(s.execute("return getComputedStyle(document.getElementById('connect-result')).color;"),
            "rgb(46, 140, 74)");  // good green of the dark theme
  EXPECT_EQ(s.execute("return document.getElementById('connect-save').disabled;"), false);

  s.click(s.find("#connect-save"));
  s.waitFor("return !document.getElementById('connect-address');", "the connect view to go");

  json stored = json::parse(readFile(settingsFile()), nullptr, false);
  ASSERT_TRUE(stored.is_object()) << readFile(settingsFile());
  EXPECT_EQ(stored.value("backendUrl", ""), "http://127.0.0.1:" + std::to_string(server().port()));

  // A new start with the same data directory goes straight past the connect view.
  s.end();
  e2e::Session& again = startShell();
  EXPECT_EQ(again.execute("return !!document.getElementById('connect-address');"), false)
      << again.execute("return document.getElementById('root').textContent;").dump();
}

// Every keystroke in the address field is a render of the whole view. When characters arrive
// faster than the renders (a fast typist, a scanner), a render still carrying an older text must
// not take characters or the caret away from the focused field.
TEST_F(ShellE2E, KeystrokesFasterThanTheRendersKeepTheFieldsTextAndCaret) {
  server().route("GET", "/health", ServerResponse::json(200, {{"app", "varnell"}}));
  e2e::Session& s = startAtConnectView();
  const std::string address = "127.0.0.1:" + std::to_string(server().port());
  // All keystrokes in one task: the renders they cause arrive after the last one.
  s.execute(R"JS(
    const f = document.getElementById('connect-address');
    f.focus();
    const text = arguments[0];
    for (let i = 1; i <= text.length; ++i) {
      f.value = text.slice(0, i);
      f.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText', data: text[i - 1] }));
    }
    f.setSelectionRange(3, 3);
  )JS",
            json::array({address}));
  // Enter in the field: the probe's result is rendered after every render of the keystrokes.
  s.execute("document.getElementById('connect-address').form.requestSubmit();");
  EXPECT_EQ(s.waitFor("const r = document.getElementById('connect-result'); return r ? r.textContent : null;",
                      "the probe result"),
            kTestOk);
  EXPECT_EQ(s.execute("return document.getElementById('connect-address').value;"), address);
  EXPECT_EQ(s.execute("const f = document.getElementById('connect-address');"
                      "return [document.activeElement === f, f.selectionStart, f.selectionEnd];"),
            json::array({true, 3, 3}));
  // The probe went to the whole address.
  ASSERT_EQ(server().requestCount(), 1u);
  EXPECT_EQ(server().requests()[0].path, "/health");
}

// The page runtime on its own, in the real engine: renders are handed to it directly (as the
// bridge does) and what it posts back is recorded. Dialog focus, Escape, the focus trap, click
// delegation, value revisions and the document state.
class PageRuntime : public ShellE2E {
 protected:
  void SetUp() override {
    ShellE2E::SetUp();
    if (IsSkipped()) return;
    e2e::Session& s = startAtConnectView();
    s.execute(R"JS(
      const h = window.webkit.messageHandlers.varnell;
      const original = h.postMessage.bind(h);
      window.__sent = [];
      h.postMessage = (m) => { window.__sent.push(m); original(m); };
    )JS");
  }

  // Hands a render to the runtime (numbers far from the interface's own) and returns its ack.
  json renderParts(const json& parts, const json& effects = json::array(),
                   const json& doc = {{"lang", "sq"}, {"theme", "dark"}, {"fontScale", 100}}) {
    const int seq = ++seq_;
    session_->execute("window.varnellRuntime.receive({t: 'render', seq: arguments[0], parts: arguments[1],"
                      " doc: arguments[2], effects: arguments[3]});",
                      json::array({seq, parts, doc, effects}));
    return taken("rendered");
  }
  // A render of the whole page as one part.
  json render(const std::string& html, const json& effects = json::array(),
              const json& doc = {{"lang", "sq"}, {"theme", "dark"}, {"fontScale", 100}}) {
    return renderParts(json::array({{{"id", ""}, {"html", html}}}), effects, doc);
  }

  // The messages of kind `t` posted since the last call (and forgets all recorded ones).
  json taken(const std::string& t) {
    json all = session_->execute("const s = window.__sent; window.__sent = []; return s;");
    json out = json::array();
    for (json& m : all)
      if (m.value("t", "") == t) out.push_back(m);
    return out;
  }

  json events() {
    json out = json::array();
    for (json& e : taken("event")) out.push_back(json::array({e["kind"], e["action"], e["key"], e["value"]}));
    return out;
  }

  std::string active() { return session_->execute("return document.activeElement ? document.activeElement.id : '';"); }

  int seq_ = 1000;
};

const char* kOpenerOnly = R"(<div><button id="opener" type="button" data-on-click="t.open">Open</button></div>)";
const char* kWithDialog = R"(<div><button id="opener" type="button" data-on-click="t.open">Open</button></div>
<div id="overlay" class="modal-overlay" data-on-click="dlg.outside" data-on-escape="dlg.escape">
  <div id="dlg" class="modal modal-narrow" role="dialog" aria-modal="true" tabindex="-1" data-click-stop="">
    <div class="modal-head"><h2 class="modal-title">T</h2>
      <button id="close" type="button" class="modal-close" data-on-click="dlg.close">X</button></div>
    <div class="modal-body"><p id="words">Words</p><input id="field" class="input" value="abc" data-rev="1">
      <div id="aria-off" aria-disabled="true" data-on-click="dlg.aria">A</div>
      <button id="ok" type="button" data-on-click="dlg.ok" data-key="k1">OK</button>
      <button id="off" type="button" disabled="" data-on-click="dlg.off">Off</button></div>
  </div>
</div>)";

TEST_F(PageRuntime, DialogTakesFocusTrapsTabClosesOnEscapeAndGivesFocusBack) {
  e2e::Session& s = *session_;
  ASSERT_EQ(render(kOpenerOnly, json::array({{{"kind", "focus"}, {"target", "opener"}}})).size(), 1u);
  EXPECT_EQ(active(), "opener");

  render(kWithDialog, json::array({{{"kind", "dialogOpen"}, {"target", "dlg"}}}));
  EXPECT_EQ(active(), "close") << "the first control of the dialog takes the focus";

  s.sendKeys(s.find("#ok"), e2e::keys::kTab);
  EXPECT_EQ(active(), "close") << "Tab after the last enabled control goes round to the first";
  taken("key");
  s.sendKeys(s.find("#close"), std::string(e2e::keys::kShift) + e2e::keys::kTab + e2e::keys::kNull);
  EXPECT_EQ(active(), "ok") << "Shift+Tab before the first goes round to the last" << taken("key").dump();

  taken("event");
  s.sendKeys(s.find("#field"), e2e::keys::kEscape);
  EXPECT_EQ(events(), json::array({json::array({"escape", "dlg.escape", "", ""})}));

  render(kOpenerOnly, json::array({{{"kind", "dialogClose"}}}));
  EXPECT_EQ(active(), "opener") << "focus returns to the element that opened the dialog";
}

TEST_F(PageRuntime, ClicksReachTheNearestBoundElementUnlessStoppedOrDisabled) {
  e2e::Session& s = *session_;
  render(kWithDialog);
  taken("event");
  s.click(s.find("#ok"));
  s.click(s.find("#words"));  // inside the box, which keeps clicks from the overlay
  s.execute(R"JS(
    for (const id of ['off', 'aria-off', 'overlay'])
      document.getElementById(id).dispatchEvent(new MouseEvent('click', { bubbles: true }));
  )JS");
  EXPECT_EQ(events(), json::array({json::array({"click", "dlg.ok", "k1", ""}),
                                   json::array({"click", "dlg.outside", "", ""})}));
}

TEST_F(PageRuntime, ValueRevisionsReachEvenTheFocusedFieldAndDocumentStateApplies) {
  e2e::Session& s = *session_;
  render(kWithDialog);
  s.sendKeys(s.find("#field"), "def");
  json typed = s.execute("return document.getElementById('field').value;");
  EXPECT_NE(typed.get<std::string>().find("def"), std::string::npos);
  // Same revision: what the operator typed stays.
  render(kWithDialog);
  EXPECT_EQ(s.execute("return document.getElementById('field').value;"), typed);
  // A new revision empties the field even though it has the focus.
  std::string emptied = kWithDialog;
  emptied.replace(emptied.find(R"(value="abc" data-rev="1")"), 24, R"(value="" data-rev="2")");
  render(emptied);
  EXPECT_EQ(s.execute("const f = document.getElementById('field'); return [f.value, document.activeElement === f];"),
            json::array({"", true}));

  render(kOpenerOnly, json::array(), {{"lang", "en"}, {"theme", "light"}, {"fontScale", 125}});
  EXPECT_EQ(s.execute("const d = document.documentElement;"
                      "return [d.lang, d.dataset.theme, d.style.fontSize, getComputedStyle(document.body).backgroundColor];"),
            json::array({"en", "light", "125%", "rgb(250, 250, 247)"}));
  render(kOpenerOnly, json::array(), {{"lang", "sq"}, {"theme", "dark"}, {"fontScale", 100}});
  EXPECT_EQ(s.execute("const d = document.documentElement;"
                      "return [d.lang, d.dataset.theme, d.style.fontSize, getComputedStyle(document.body).backgroundColor];"),
            json::array({"sq", "dark", "", "rgb(11, 13, 16)"}));
}

// Renders carry only the islands that changed; an island the page holds stands in its parent as
// an empty slot. Rows added at the top, dropped at the end, moved within a list or to another
// list: the rows on the page stay the very same elements and are not taken off the page and put
// back. A slot the page does not hold makes it ask for a whole render.
TEST_F(PageRuntime, IslandsStayInPlaceWhenOthersAreAddedDroppedOrMoved) {
  e2e::Session& s = *session_;
  auto part = [](const std::string& id, const std::string& html) { return json{{"id", id}, {"html", html}}; };
  auto root = [&](const std::string& html) { return part("", html); };
  auto list = [](const std::string& rows) { return "<div><ul id=\"rows\">" + rows + "</ul></div>"; };
  auto row = [&](const std::string& id, const std::string& text) {
    return part(id, "<li id=\"" + id + "\" class=\"row\">" + text + "</li>");
  };
  auto slot = [](const std::string& id) { return "<li id=\"" + id + "\" data-slot></li>"; };
  // What the page shows, each row with the mark it was given, and which marked rows were taken off.
  const char* kShown = R"JS(
    return [...document.getElementById(arguments[0]).children].map(e => [e.id, e.textContent, e.__mark || '']);
  )JS";
  const char* kWatch = R"JS(
    for (const e of document.getElementById(arguments[0]).children) e.__mark = e.id || 'unnamed';
    window.__takenOff = [];
    if (window.__rowsWatch) window.__rowsWatch.disconnect();
    window.__rowsWatch = new MutationObserver(records => {
      for (const r of records) for (const n of r.removedNodes) if (n.__mark) window.__takenOff.push(n.__mark);
    });
    window.__rowsWatch.observe(document.getElementById(arguments[0]), { childList: true });
  )JS";
  const json rows = json::array({"rows"});
  const char* kTakenOff = "window.__rowsWatch.takeRecords().forEach(r => r.removedNodes.forEach(n => n.__mark && window.__takenOff.push(n.__mark))); return window.__takenOff;";

  // Asks for a whole render ("ready") counted apart: renderParts() forgets every other message.
  s.execute(R"JS(
    const h = window.webkit.messageHandlers.varnell;
    const post = h.postMessage;
    window.__askedAgain = 0;
    h.postMessage = (m) => { if (m && m.t === 'ready') window.__askedAgain += 1; post(m); };
  )JS");
  auto askedAgain = [&] { return s.execute("return window.__askedAgain;").get<int>(); };

  // The first render: every row is a part of its own, put into its slot.
  renderParts(json::array({root(list(slot("r-a") + slot("r-b") + slot("r-c"))), row("r-a", "A"), row("r-b", "B"),
                           row("r-c", "C")}));
  EXPECT_EQ(s.execute(kShown, rows), json::parse(R"([["r-a","A",""],["r-b","B",""],["r-c","C",""]])"));
  EXPECT_EQ(s.execute("return document.querySelectorAll('[data-slot]').length;"), 0);
  s.execute(kWatch, rows);

  // Two new rows first, the oldest dropped: the list and the new rows travel.
  renderParts(json::array({root(list(slot("r-y") + slot("r-x") + slot("r-a") + slot("r-b"))), row("r-y", "Y"),
                           row("r-x", "X")}));
  EXPECT_EQ(s.execute(kShown, rows), json::parse(R"([["r-y","Y",""],["r-x","X",""],["r-a","A","r-a"],["r-b","B","r-b"]])"));
  EXPECT_EQ(s.execute(kTakenOff), json::parse(R"(["r-c"])")) << "only the dropped row leaves the page";

  // One row changed on its own: only that row is patched, nothing else moves.
  s.execute(kWatch, rows);
  renderParts(json::array({row("r-x", "X2")}));
  EXPECT_EQ(s.execute(kShown, rows), json::parse(R"([["r-y","Y","r-y"],["r-x","X2","r-x"],["r-a","A","r-a"],["r-b","B","r-b"]])"));
  EXPECT_EQ(s.execute(kTakenOff), json::array());

  // One row moved to the top.
  renderParts(json::array({root(list(slot("r-b") + slot("r-y") + slot("r-x") + slot("r-a")))}));
  EXPECT_EQ(s.execute(kShown, rows), json::parse(R"([["r-b","B","r-b"],["r-y","Y","r-y"],["r-x","X2","r-x"],["r-a","A","r-a"]])"));
  EXPECT_EQ(askedAgain(), 0);

  // Islands after an element without an id (a heading before two columns): nothing moves.
  const json cols = json::array({"cols"});
  renderParts(json::array({root(R"(<div id="cols"><h2>T</h2><section id="c-a" data-slot></section><section id="c-b" data-slot></section></div>)"),
                           part("c-a", R"(<section id="c-a">A</section>)"), part("c-b", R"(<section id="c-b">B</section>)")}));
  s.execute(kWatch, cols);
  render(R"(<div id="cols"><h2>T2</h2><section id="c-a" data-slot></section><section id="c-b" data-slot></section></div>)");
  EXPECT_EQ(s.execute(kShown, cols), json::parse(R"([["","T2","unnamed"],["c-a","A","c-a"],["c-b","B","c-b"]])"));
  EXPECT_EQ(s.execute(kTakenOff), json::array());

  // A row that moves from one list to another, both lists patched as parts of their own.
  renderParts(json::array({root(R"(<div><ul id="l1" data-slot></ul><ul id="l2" data-slot></ul></div>)"),
                           part("l1", R"(<ul id="l1"><li id="m" data-slot></li></ul>)"), part("l2", R"(<ul id="l2"></ul>)"),
                           part("m", R"(<li id="m">M</li>)")}));
  s.execute("document.getElementById('m').__mark = 'm';");
  renderParts(json::array({part("l1", R"(<ul id="l1"></ul>)"), part("l2", R"(<ul id="l2"><li id="m" data-slot></li></ul>)")}));
  EXPECT_EQ(s.execute("const m = document.getElementById('m'); return [m.parentElement.id, m.__mark, m.textContent];"),
            json::array({"l2", "m", "M"}));
  EXPECT_EQ(askedAgain(), 0);

  // A slot the page does not hold: the page asks for everything again.
  render(list(slot("r-gone")));
  EXPECT_EQ(askedAgain(), 1);
}

// A field whose value the terminal never writes (a password): the page keeps what is typed
// through every render and empties it when the revision changes.
TEST_F(PageRuntime, ASecretFieldKeepsWhatIsTypedUntilANewRevision) {
  e2e::Session& s = *session_;
  auto page = [](int rev, const std::string& label) {
    return "<div><p>" + label + R"(</p><input id="pw" type="password" data-secret data-rev=")" + std::to_string(rev) +
           R"(" data-on-input="pw.input"><input id="other" class="input"></div>)";
  };
  render(page(1, "a"));
  s.sendKeys(s.find("#pw"), "s3cret");
  s.click(s.find("#other"));  // the field loses the focus
  render(page(1, "b"));
  EXPECT_EQ(s.execute("return document.getElementById('pw').value;"), "s3cret");
  render(page(2, "c"));
  EXPECT_EQ(s.execute("return document.getElementById('pw').value;"), "");
}

// The crash screen is the whole window on near-black with light text, in both themes: nothing of
// the page's background shows around it and its message box is not light.
TEST_F(PageRuntime, TheCrashScreenFillsTheWindowOnNearBlackInBothThemes) {
  e2e::Session& s = *session_;
  const std::string crash = R"(<div class="crash-screen" role="alert"><h1 class="crash-title">Something went wrong</h1>)"
                            R"(<p>The screen crashed and has been reported. Try reloading.</p>)"
                            R"(<pre class="crash-message">occupancy.count is not a number</pre>)"
                            R"(<button type="button" class="crash-reload" data-on-click="crash.reload">Reload</button></div>)";
  for (const char* theme : {"light", "dark"}) {
    SCOPED_TRACE(theme);
    render(crash, json::array(), {{"lang", "sq"}, {"theme", theme}, {"fontScale", 100}});
    const json look = s.execute(R"JS(
      const box = document.querySelector('.crash-screen'), r = box.getBoundingClientRect();
      const style = (sel, prop) => getComputedStyle(document.querySelector(sel))[prop];
      return { whole: r.left === 0 && r.top === 0 && r.width === innerWidth && r.height === innerHeight,
               ground: style('.crash-screen', 'backgroundColor'), text: style('.crash-screen p', 'color'),
               title: style('.crash-title', 'color'), message: style('.crash-message', 'color'),
               messageGround: style('.crash-message', 'backgroundColor') };
    )JS");
    EXPECT_EQ(look["whole"], true) << look.dump();
    EXPECT_EQ(look["ground"], "rgb(10, 10, 10)");
    EXPECT_EQ(look["text"], "rgb(229, 229, 229)");
    EXPECT_EQ(look["title"], "rgb(239, 68, 68)");
    EXPECT_EQ(look["message"], "rgb(163, 163, 163)");
    EXPECT_EQ(look["messageGround"], "rgb(10, 10, 10)");
  }
}

TEST_F(ShellE2E, AnswerThatIsNotThisSystemsHealthIsRejectedAndCannotBeSaved) {
  struct Case {
    const char* what;
    ServerResponse health;
  };
  const Case cases[] = {
      {"another application", ServerResponse::json(200, {{"app", "other"}})},
      {"a body that is not JSON", ServerResponse::text(200, "<html>hello</html>", "text/html")},
      {"a server error", ServerResponse::json(500, {{"app", "varnell"}})},
      {"not found", ServerResponse::json(404, {{"error", "not found"}})},
  };
  e2e::Session& s = startAtConnectView();
  const std::string address = "127.0.0.1:" + std::to_string(server().port());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server().route("GET", "/health", c.health);
    typeAddress(s, address);
    EXPECT_EQ(probe(s), kBadResponse);
    EXPECT_EQ(s.execute("return getComputedStyle(document.getElementById('connect-result')).color;"),
              "rgb(232, 65, 43)");  // bad red of the dark theme
    EXPECT_EQ(s.execute("return document.getElementById('connect-save').disabled;"), true);
  }
  EXPECT_FALSE(fs::exists(settingsFile()));
}

TEST_F(ShellE2E, PagePolicyRefusesNetworkAndInlineScriptButAllowsInlineStyleAndDataImages) {
  server().route("*", "/*", ServerResponse::text(200, "reached"));
  e2e::Session& s = startAtConnectView();
  const std::string base = server().baseUrl();
  json result = s.executeAsync(R"JS(
    const base = arguments[0];
    const done = arguments[arguments.length - 1];
    const violations = [];
    document.addEventListener('securitypolicyviolation', (e) => violations.push(e.effectiveDirective || e.violatedDirective));
    const settle = (p) => p.then(() => 'resolved', (e) => 'rejected: ' + e);
    const image = (src) => new Promise((resolve) => {
      const img = new Image();
      img.onload = () => resolve('loaded');
      img.onerror = () => resolve('blocked');
      img.src = src;
    });
    const socket = () => new Promise((resolve) => {
      try {
        const ws = new WebSocket(base.replace('http:', 'ws:') + '/ws-from-page');
        ws.onopen = () => resolve('opened');
        ws.onerror = () => resolve('refused');
      } catch (e) {
        resolve('refused: ' + e.name);
      }
    });
    (async () => {
      const out = {};
      out.fetch = await settle(fetch(base + '/fetch-from-page'));
      out.xhr = await new Promise((resolve) => {
        try {
          const x = new XMLHttpRequest();
          x.open('GET', base + '/xhr-from-page');
          x.onload = () => resolve('loaded');
          x.onerror = () => resolve('refused');
          x.send();
        } catch (e) {
          resolve('refused: ' + e.name);
        }
      });
      out.socket = await socket();
      out.remoteImage = await image(base + '/image-from-page.png');
      out.dataImage = await image('data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///ywAAAAAAQABAAACAUwAOw==');
      window.__inlineRan = false;
      const script = document.createElement('script');
      script.textContent = 'window.__inlineRan = true;';
      document.head.appendChild(script);
      out.inlineScriptRan = window.__inlineRan;
      const styled = document.createElement('div');
      styled.setAttribute('style', 'color: rgb(1, 2, 3)');
      document.body.appendChild(styled);
      out.inlineStyle = getComputedStyle(styled).color;
      styled.remove();
      // Violation reports are queued as tasks; give them one turn.
      await new Promise((r) => setTimeout(r, 0));
      out.violations = violations;
      done(out);
    })();
  )JS",
                                json::array({base}));
  SCOPED_TRACE(result.dump());
  EXPECT_EQ(result["fetch"].get<std::string>().rfind("rejected", 0), 0u);
  EXPECT_EQ(result["xhr"].get<std::string>().rfind("refused", 0), 0u);
  EXPECT_EQ(result["socket"].get<std::string>().rfind("refused", 0), 0u);
  EXPECT_EQ(result["remoteImage"], "blocked");
  EXPECT_EQ(result["dataImage"], "loaded");
  EXPECT_EQ(result["inlineScriptRan"], false);
  EXPECT_EQ(result["inlineStyle"], "rgb(1, 2, 3)");
  std::string directives = result["violations"].dump();
  EXPECT_NE(directives.find("connect-src"), std::string::npos);
  EXPECT_NE(directives.find("img-src"), std::string::npos);
  EXPECT_NE(directives.find("script-src"), std::string::npos);
  // Nothing the page tried reached the server.
  EXPECT_EQ(server().requestCount(), 0u);
}

TEST_F(ShellE2E, ChakraPetchFacesAreServedAndUsed) {
  e2e::Session& s = startAtConnectView();
  json fonts = s.executeAsync(R"JS(
    const done = arguments[arguments.length - 1];
    (async () => {
      await document.fonts.ready;
      const out = { faces: [] };
      out.check400 = document.fonts.check('16px "Chakra Petch"');
      out.check600 = document.fonts.check('600 16px "Chakra Petch"');
      // The faces the connect view does not use must load on demand as well.
      const bold = await document.fonts.load('700 16px "Chakra Petch"');
      const italic = await document.fonts.load('italic 400 16px "Chakra Petch"');
      out.loadedOnDemand = bold.length + italic.length;
      document.fonts.forEach((f) => out.faces.push({
        family: f.family.replace(/["']/g, ''), weight: String(f.weight), style: f.style, status: f.status }));
      out.bodyFont = getComputedStyle(document.body).fontFamily.split(',')[0].replace(/["']/g, '').trim();
      done(out);
    })();
  )JS");
  SCOPED_TRACE(fonts.dump());
  EXPECT_EQ(fonts["check400"], true);
  EXPECT_EQ(fonts["check600"], true);
  EXPECT_EQ(fonts["loadedOnDemand"], 2);
  auto status = [&](const std::string& weight, const std::string& style) {
    for (const json& f : fonts["faces"])
      if (f["family"] == "Chakra Petch" && f["weight"] == weight && f["style"] == style) return f["status"].get<std::string>();
    return std::string("absent");
  };
  EXPECT_EQ(status("400", "normal"), "loaded");
  EXPECT_EQ(status("600", "normal"), "loaded");
  EXPECT_EQ(status("700", "normal"), "loaded");
  EXPECT_EQ(status("400", "italic"), "loaded");
  EXPECT_EQ(fonts["bodyFont"], "Chakra Petch");
}

TEST_F(ShellE2E, WindowCannotBeMadeSmallerThanItsMinimum) {
  e2e::Session& s = startAtConnectView();
  // Asking for a window smaller than the minimum leaves it at the minimum.
  json rect = s.setWindowRect(800, 500);
  SCOPED_TRACE(rect.dump());
  json inner = s.waitFor("return (innerWidth <= 1100 || innerHeight <= 700) ? [innerWidth, innerHeight] : null;",
                         "the window to shrink");
  EXPECT_EQ(inner, json::array({1024, 640}));
}

TEST_F(ShellE2E, ConnectViewScreenshotIsTheDarkTheme) {
  e2e::Session& s = startAtConnectView();
  s.executeAsync("const done = arguments[arguments.length - 1]; document.fonts.ready.then(() => done(true));");
  const std::string png = s.screenshot();
  const fs::path file = artefactsDir() / "connect-view.png";
  {
    std::ofstream out(file, std::ios::binary);
    out << png;
  }
  GError* error = nullptr;
  GdkPixbuf* image = gdk_pixbuf_new_from_file(file.c_str(), &error);
  ASSERT_NE(image, nullptr) << (error ? error->message : "");
  const int w = gdk_pixbuf_get_width(image), h = gdk_pixbuf_get_height(image);
  const int stride = gdk_pixbuf_get_rowstride(image), channels = gdk_pixbuf_get_n_channels(image);
  const guchar* px = gdk_pixbuf_read_pixels(image);
  auto near = [&](int x, int y, int r, int g, int b, int tol) {
    const guchar* p = px + y * stride + x * channels;
    return std::abs(p[0] - r) <= tol && std::abs(p[1] - g) <= tol && std::abs(p[2] - b) <= tol;
  };
  EXPECT_GE(w, 1024);
  EXPECT_GE(h, 640);
  // The window background of the dark theme at the bottom corners.
  EXPECT_TRUE(near(4, h - 5, 0x0b, 0x0d, 0x10, 6));
  EXPECT_TRUE(near(w - 5, h - 5, 0x0b, 0x0d, 0x10, 6));
  // The card (panel colour) in the middle, with amber accents (title, top edge) on it.
  int panel = 0, amber = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (near(x, y, 0x14, 0x17, 0x1c, 3)) ++panel;
      if (near(x, y, 0xf2, 0xa5, 0x16, 24)) ++amber;
    }
  EXPECT_GT(panel, 20000) << "no card in the panel colour";
  EXPECT_GT(amber, 500) << "no amber accent";
  g_object_unref(image);
  std::printf("screenshot: %s (%dx%d)\n", file.c_str(), w, h);
}

// The executable's command line and its failure without a display; no display needed.
TEST(ShellProcess, CommandLineAndStartFailures) {
  struct Case {
    std::vector<std::string> args;
    bool withoutDisplay;
    int exitStatus;
    std::string stdoutStartsWith;
    std::string stderrStartsWith;
  };
  const Case cases[] = {
      {{"--version"}, false, 0, "varnell-desktop 0.2.0\n", ""},
      {{"--help"}, false, 0, "Usage: varnell-desktop", ""},
      {{}, true, 101, "", "error while running the Varnell desktop shell: "},
      {{"--automation"}, true, 101, "", "error while running the Varnell desktop shell: "},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const auto& a : c.args) label += a + " ";
    SCOPED_TRACE(label + (c.withoutDisplay ? "(no display)" : ""));
    std::vector<gchar*> argv{const_cast<gchar*>(VARNELL_DESKTOP_BINARY)};
    for (const auto& a : c.args) argv.push_back(const_cast<gchar*>(a.c_str()));
    argv.push_back(nullptr);
    gchar** envp = g_get_environ();
    if (c.withoutDisplay) {
      envp = g_environ_unsetenv(envp, "DISPLAY");
      envp = g_environ_unsetenv(envp, "WAYLAND_DISPLAY");
    }
    gchar* out = nullptr;
    gchar* err = nullptr;
    gint wait = 0;
    GError* error = nullptr;
    ASSERT_TRUE(g_spawn_sync(nullptr, argv.data(), envp, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err, &wait, &error))
        << (error ? error->message : "");
    g_strfreev(envp);
    const std::string so = out ? out : "", se = err ? err : "";
    g_free(out);
    g_free(err);
    ASSERT_TRUE(WIFEXITED(wait));
    EXPECT_EQ(WEXITSTATUS(wait), c.exitStatus) << se;
    EXPECT_EQ(so.rfind(c.stdoutStartsWith, 0), 0u) << so;
    EXPECT_EQ(se.rfind(c.stderrStartsWith, 0), 0u) << se;
    if (c.exitStatus == 101) {
      EXPECT_EQ(std::count(se.begin(), se.end(), '\n'), 1) << se;
    }
  }
}

}  // namespace
