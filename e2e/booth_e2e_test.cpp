// End-to-end at the booth, on the real shell against the demo site: a barcode scanner's burst of
// real X key presses, a refused exit pushed over the live channel, the lane cameras' pictures
// through the shell's private origin, and the booth's look at 1280 and 1024 pixels wide.

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/demo_site.hpp"
#include "e2e/e2e_support.hpp"
#include "e2e/run_program.hpp"
#include "e2e/site_client.hpp"
#include "e2e/webdriver.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using e2e::artefactsDir;
using e2e::haveDisplay;

const char* kXdotool = "/usr/bin/xdotool";
// xdotool waits half its delay after pressing a key and half after releasing it: a scanner's
// key every 10 ms, a person's every 125 ms.
constexpr int kScannerDelay = 20;
constexpr int kPersonDelay = 250;

// A text of the interface's language table (dotted key), as the operator reads it.
std::string catalogueText(const std::string& language, const std::string& key) {
  std::ifstream in(fs::path(VARNELL_LOCALES_DIR) / (language + ".json"));
  json table = json::parse(in, nullptr, false);
  const json* node = &table;
  std::stringstream parts(key);
  for (std::string part; std::getline(parts, part, '.');) {
    if (!node->is_object() || !node->contains(part)) throw std::runtime_error("no text " + key + " in " + language);
    node = &(*node)[part];
  }
  if (!node->is_string()) throw std::runtime_error("no text " + key + " in " + language);
  return node->get<std::string>();
}

using e2e::runProgram;

// Elements of the header, of the process-ticket row and of the booth's grid that reach past the
// window's right edge or are clipped by their box: what an operator would see cut off.
const char* kCutOffScript = R"JS(
  const width = document.documentElement.clientWidth;
  const out = [];
  const name = (el) => el.tagName.toLowerCase() + (el.className && typeof el.className === 'string'
      ? '.' + el.className.trim().split(/\s+/).join('.') : '') + (el.dataset.testid ? `[${el.dataset.testid}]` : '');
  for (const selector of ['.app-header', '[data-testid=process-ticket]', '[data-testid=booth-view]', '.app-main']) {
    const box = document.querySelector(selector);
    if (!box) { out.push(selector + ' is missing'); continue; }
    if (box.scrollWidth > box.clientWidth + 1) out.push(`${selector} scrolls sideways (${box.scrollWidth} > ${box.clientWidth})`);
    const edge = Math.min(width, box.getBoundingClientRect().right);
    if (selector === '[data-testid=booth-view]')
      for (const el of box.querySelectorAll('*'))
        if (el.scrollWidth > el.clientWidth + 1 && ['auto', 'scroll'].includes(getComputedStyle(el).overflowX))
          out.push(`${name(el)} scrolls sideways (${el.scrollWidth} > ${el.clientWidth})`);
    for (const el of box.querySelectorAll('*')) {
      const r = el.getBoundingClientRect();
      if (r.width === 0 || r.height === 0 || el.closest('.modal-overlay')) continue;
      if (r.right > edge + 1) out.push(`${name(el)} ends at ${Math.round(r.right)} > ${Math.round(edge)} in ${selector}`);
    }
  }
  for (const selector of ['[data-testid=logout]', '[data-testid=devices-summary]']) {
    const el = document.querySelector(selector);
    if (el && el.getBoundingClientRect().right > width + 1) out.push(`${selector} ends past the window`);
  }
  return out.slice(0, 12);
)JS";

class BoothE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveDisplay()) GTEST_SKIP() << "no display: start Xvfb and set DISPLAY";
    if (!fs::exists("/usr/bin/WebKitWebDriver")) GTEST_SKIP() << "WebKitWebDriver is not installed";
    char* tmp = g_dir_make_tmp("varnell-booth-e2e-XXXXXX", nullptr);
    ASSERT_NE(tmp, nullptr);
    dataHome_ = tmp;
    g_free(tmp);
  }

  void TearDown() override {
    session_.reset();
    driver_.reset();
    site_.reset();
    std::error_code ec;
    if (!dataHome_.empty()) fs::remove_all(dataHome_, ec);
  }

  // Starts the demo site and the shell (set up for that site) and signs in as the administrator,
  // who lands on the booth.
  e2e::Session& startSignedIn(bool traffic = false, const std::vector<std::string>& siteOptions = {}) {
    site_ = std::make_unique<e2e::DemoSite>(VARNELL_SIM_BINARY, traffic, siteOptions);
    api_ = std::make_unique<e2e::SiteClient>(site_->url(), "admin", "admin-demo");
    fs::create_directories(dataHome_ / "com.varnell.desktop");
    std::ofstream(dataHome_ / "com.varnell.desktop" / "backend-config.json") << json{{"backendUrl", site_->url()}}.dump();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    driver_ = std::make_unique<e2e::Driver>(
        std::map<std::string, std::string>{{"XDG_DATA_HOME", dataHome_.string()}},
        (artefactsDir() / (std::string("BoothE2E.") + info->name() + ".driver.log")).string());
    session_ = std::make_unique<e2e::Session>(*driver_, VARNELL_DESKTOP_BINARY, std::vector<std::string>{"--automation"});
    e2e::Session& s = *session_;
    s.waitFor("return !!document.getElementById('signin-username');", "the sign-in view");
    s.sendKeys(s.find("#signin-username"), "admin");
    s.sendKeys(s.find("#signin-password"), std::string("admin-demo") + e2e::keys::kEnter);
    s.waitFor("return !!document.querySelector('[data-testid=booth-view]');", "the booth");
    s.waitFor("const p = document.querySelector('[data-testid=live-status]'); return p && p.dataset.status === 'open';",
              "the live channel to open");
    return s;
  }

  // The booth till's shift, opened by the administrator unless someone has it open already.
  void openBoothShift() {
    e2e::SiteAnswer a = api_->post("/api/shift/open", {{"till", "booth"}});
    ASSERT_TRUE(a.status == 200 || a.status == 201 || a.status == 409) << a.status << " " << a.body.dump();
    session_->waitFor("return !!document.querySelector('[data-testid=live-feed] [data-testid=feed-type]');",
                      "the feed of the open shift");
  }

  // An open ticket (not a subscriber's) that owes money, longest inside first.
  std::string unpaidTicket() {
    e2e::SiteAnswer a = api_->get("/api/sessions/active");
    if (a.status != 200 || !a.body.contains("sessions")) throw std::runtime_error("no active sessions: " + a.body.dump());
    json sessions = a.body["sessions"];
    for (auto it = sessions.rbegin(); it != sessions.rend(); ++it) {
      const json& s = *it;
      if (!s.value("open", false) || s.value("subscription", true) || s.value("withinGrace", false)) continue;
      const std::string identity = s.value("identity", "");
      e2e::SiteAnswer quote = api_->get("/api/session/" + identity);
      if (quote.body.is_object() && quote.body.value("amountMinor", json()).is_number() &&
          quote.body["amountMinor"].get<long long>() > 0)
        return identity;
    }
    throw std::runtime_error("the demo site has no unpaid ticket inside");
  }

  // The shell's window gets the X input focus, so that key presses from the X server reach it.
  void focusShellWindow() {
    std::stringstream found(runProgram({kXdotool, "search", "--onlyvisible", "--name", "^Varnell$"}));
    std::string window;
    found >> window;
    ASSERT_FALSE(window.empty()) << "no window named Varnell on the display";
    runProgram({kXdotool, "windowfocus", "--sync", window});
  }

  // Real key presses through the X server: the text, `delayMs` a key, and Return right after it
  // (or, for a person, after a pause). The key presses are returned as the page saw them.
  json typeOnKeyboard(const std::string& text, int delayMs, bool pauseBeforeReturn = false) {
    session_->execute("window.__keys = [];"
                      "if (!window.__keysHooked) addEventListener('keydown', (e) => window.__keys.push([e.key, e.timeStamp]), true);"
                      "window.__keysHooked = true;");
    std::vector<std::string> args = {kXdotool, "type", "--args", "1", "--delay", std::to_string(delayMs), text};
    if (pauseBeforeReturn) args.insert(args.end(), {"sleep", "0.3"});
    args.insert(args.end(), {"key", "Return"});
    runProgram(args);
    return session_->waitFor("return window.__keys.length >= arguments[0] ? window.__keys : null;", "the key presses",
                             std::chrono::seconds(20), json::array({text.size() + 1}));
  }

  void screenshot(const std::string& name) {
    std::ofstream(artefactsDir() / name, std::ios::binary) << session_->screenshot();
  }

  std::string dialogTitle() {
    json t = session_->execute("const d = document.querySelector('[role=dialog] .modal-title'); return d ? d.textContent : null;");
    return t.is_string() ? t.get<std::string>() : "";
  }

  fs::path dataHome_;
  std::unique_ptr<e2e::DemoSite> site_;
  std::unique_ptr<e2e::SiteClient> api_;
  std::unique_ptr<e2e::Driver> driver_;
  std::unique_ptr<e2e::Session> session_;
};

// A scanner types the ticket number and Enter about 10 ms a key. Wherever the focus is outside a
// field, the burst opens that ticket; a focused button does not take the scanner's Enter, while a
// person's Enter on it still presses it.
TEST_F(BoothE2E, ScannerBurstOpensTheTicketButAPersonsSlowKeysDoNot) {
  if (!fs::exists(kXdotool)) GTEST_SKIP() << "xdotool is not installed";
  e2e::Session& s = startSignedIn();
  const std::string ticket = unpaidTicket();
  const std::string title = catalogueText("sq", "pay.ticket") + " " + ticket;
  focusShellWindow();

  // A person types the number slowly with the light theme button focused: no ticket opens, and
  // the Enter presses the button.
  s.execute("document.querySelector('[data-testid=theme-switch] button:nth-child(2)').focus();");
  typeOnKeyboard(ticket, kPersonDelay, true);
  s.waitFor("return document.documentElement.dataset.theme === 'light';", "the person's Enter to press the button");
  EXPECT_EQ(s.execute("return document.querySelectorAll('[role=dialog]').length;"), 0) << dialogTitle();

  // The scanner with the dark theme button focused: the ticket opens and the button stays unpressed.
  s.execute("document.querySelector('[data-testid=theme-switch] button:nth-child(1)').focus();");
  const json keys = typeOnKeyboard(ticket, kScannerDelay);
  SCOPED_TRACE("key presses [key, time stamp ms] as the page saw them: " + keys.dump());
  s.waitFor("return !!document.querySelector('[role=dialog] .modal-title');", "the ticket's dialog");
  EXPECT_EQ(dialogTitle(), title);
  EXPECT_EQ(s.execute("return document.documentElement.dataset.theme;"), "light")
      << "the scanner's Enter pressed the focused button";
  s.execute("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}));");
  s.waitFor("return document.querySelectorAll('[role=dialog]').length === 0;", "the dialog to close");

  // The scanner with the focus on the page itself.
  s.execute("document.activeElement && document.activeElement.blur();");
  ASSERT_EQ(s.execute("return document.activeElement === document.body;"), true);
  typeOnKeyboard(ticket, kScannerDelay);
  s.waitFor("return !!document.querySelector('[role=dialog] .modal-title');", "the ticket's dialog");
  EXPECT_EQ(dialogTitle(), title);
  EXPECT_EQ(s.execute("return document.querySelectorAll('[role=dialog]').length;"), 1);
  EXPECT_EQ(s.execute("return document.getElementById('ticket-entry').value;"), "")
      << "the scan went into the ticket field";
  screenshot("booth-scanned-ticket.png");
}

// The exit refuses an unpaid ticket; the site pushes the refusal and it tops the feed with the
// reason, and its pictures (taken at the entry) come through the shell.
TEST_F(BoothE2E, RefusedExitTopsTheFeedAndItsPicturesShow) {
  e2e::Session& s = startSignedIn();
  openBoothShift();
  const std::string ticket = unpaidTicket();
  const std::string refused = catalogueText("sq", "booth.evtRefused");
  const std::string reason = catalogueText("sq", "reason.exit.refused.unpaid");

  e2e::SiteAnswer depart = api_->post("/api/sim/depart", {{"identity", ticket}, {"payAtStation", false}});
  ASSERT_EQ(depart.status, 200) << depart.body.dump();
  json top = s.waitFor(R"JS(
    const row = document.querySelector('[data-testid=live-feed] [data-testid=event-row]');
    if (!row || !row.textContent.includes(arguments[0])) return null;
    const text = (sel) => { const el = row.querySelector(sel); return el ? el.textContent : ''; };
    return { label: text('.evt-label'), line: text('.evt-line'), who: text('.evt-who') };
  )JS",
                       "the refused exit at the top of the feed", std::chrono::seconds(20), json::array({ticket}));
  EXPECT_EQ(top["label"], refused);
  EXPECT_EQ(top["line"], reason);
  EXPECT_EQ(top["who"], ticket);
  screenshot("booth-refused-exit.png");

  // The event's detail shows the entry picture, fetched by the shell with the operator's cookies.
  s.click(s.find("[data-testid=live-feed] [data-testid=event-row]"));
  json picture = s.waitFor(R"JS(
    const img = document.querySelector('[role=dialog] img.snap-img');
    return img && img.complete && img.naturalWidth > 0 ? [img.naturalWidth, img.naturalHeight] : null;
  )JS",
                           "a thumbnail with a picture in the event's detail");
  EXPECT_EQ(picture, json::array({320, 200}));  // the demo site's camera pictures
  s.executeAsync("const done = arguments[arguments.length - 1];"
                 "document.querySelector('[role=dialog] img.snap-img').decode().then("
                 "  () => requestAnimationFrame(() => requestAnimationFrame(() => done(true))), () => done(false));");
  screenshot("booth-event-pictures.png");
}

// The private origin's picture addresses, as the page sees them: a picture of the site arrives
// with the terminal's policy; anything else fails the load.
TEST_F(BoothE2E, PictureAddressesOfThePrivateOrigin) {
  e2e::Session& s = startSignedIn();
  const std::string ticket = unpaidTicket();
  e2e::SiteAnswer set = api_->get("/api/snapshots/by-identity/" + ticket);
  ASSERT_TRUE(set.body.is_object() && set.body.contains("snapshots") && !set.body["snapshots"].empty()) << set.body.dump();
  const std::string id = set.body["snapshots"][0].value("id", "");

  json loads = s.executeAsync(R"JS(
    const done = arguments[arguments.length - 1];
    const load = (src) => new Promise((resolve) => {
      const img = new Image();
      img.onload = () => resolve('loaded ' + img.naturalWidth + 'x' + img.naturalHeight);
      img.onerror = () => resolve('failed');
      img.src = src;
    });
    (async () => {
      const out = {};
      for (const [k, src] of Object.entries(arguments[0])) out[k] = await load(src);
      try {
        const r = await fetch(arguments[0].picture);
        out.type = r.headers.get('content-type');
        out.policy = r.headers.get('content-security-policy');
      } catch (e) {
        out.type = 'fetch failed: ' + e;
      }
      done(out);
    })();
  )JS",
                              json::array({{{"picture", "/snapshot-image/" + id},
                                            {"unknown", "/snapshot-image/snap-999999"},
                                            {"pathOutOfTheSegment", "/snapshot-image/..%2Fauth%2Fme"}}}));
  SCOPED_TRACE(loads.dump());
  EXPECT_EQ(loads["picture"], "loaded 320x200");
  EXPECT_EQ(loads["unknown"], "failed");
  EXPECT_EQ(loads["pathOutOfTheSegment"], "failed");
  EXPECT_EQ(loads["type"], "image/png");
  EXPECT_EQ(loads["policy"], "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; connect-src 'self'");
}

// The booth with traffic, at 1280 × 800 and at the minimum width: nothing runs off to the right,
// in either theme.
TEST_F(BoothE2E, BoothWithTrafficFitsAt1280And1024InBothThemesAndLanguages) {
  e2e::Session& s = startSignedIn(true, {"--car-every", "1.5"});
  openBoothShift();
  s.waitFor("return document.querySelectorAll('[data-testid=live-feed] [data-testid=event-row]').length >= 6;",
            "traffic in the feed", std::chrono::seconds(60));
  s.waitFor("return document.querySelectorAll('.session-row').length >= 10;", "vehicles inside");

  struct Case {
    int width, height;
    const char* theme;
    const char* language;
    const char* file;
  };
  const Case cases[] = {
      {1280, 800, "dark", "sq", "booth-traffic.png"},
      {1024, 700, "dark", "sq", "booth-1024.png"},
      {1024, 700, "light", "sq", "booth-1024-light.png"},
      {1280, 800, "light", "sq", "booth-traffic-light.png"},
      {1280, 800, "light", "en", "booth-traffic-en.png"},
      {1024, 700, "dark", "en", "booth-1024-en.png"},
  };
  // Picks the switch's button for `value` (the first is dark / Albanian, the second light / English).
  auto choose = [&](const char* switchId, const char* attribute, const std::string& value, bool first) {
    if (s.execute(std::string("return document.documentElement.") + attribute + ";") == value) return;
    s.click(s.find(std::string("[data-testid=") + switchId + "] button:nth-child(" + (first ? "1" : "2") + ")"));
    s.waitFor(std::string("return document.documentElement.") + attribute + " === arguments[0];", switchId,
              std::chrono::seconds(20), json::array({value}));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    choose("theme-switch", "dataset.theme", c.theme, std::string(c.theme) == "dark");
    choose("language-switch", "lang", c.language, std::string(c.language) == "sq");
    s.setWindowRect(c.width, c.height);
    s.waitFor("return innerWidth === arguments[0];", "the window width", std::chrono::seconds(20),
              json::array({c.width}));
    s.executeAsync("const done = arguments[arguments.length - 1];"
                   "document.fonts.ready.then(() => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));");
    EXPECT_EQ(s.execute(kCutOffScript), json::array());
    // Each lane tile draws its barrier: a post and a striped arm in the theme's colours.
    EXPECT_EQ(s.execute(R"JS(
      return [...document.querySelectorAll('.lane-barrier')].map((b) => {
        const post = getComputedStyle(b, '::before'), arm = getComputedStyle(b, '::after');
        return parseFloat(post.height) > 0 && post.backgroundColor !== 'rgba(0, 0, 0, 0)' &&
               parseFloat(arm.width) > 0 && arm.backgroundImage.includes('gradient');
      });
    )JS"),
              json::array({true, true}));
    screenshot(c.file);
  }
}

// "Change server" to a second demo site with other data: nothing of the first is shown, the
// connect view is Albanian whatever the first user spoke, and the second site's sign-in (plain
// session cookies, no lifetime) survives a restart of the shell. The Setup tab, a page without a
// clock, answers WebDriver's screenshots.
TEST_F(BoothE2E, ChangingServerShowsOnlyTheSecondSiteAndItsSignInSurvivesARestart) {
  e2e::Session& s = startSignedIn(false, {"--build-version", "A-2026.1"});
  openBoothShift();
  const std::string ticket = unpaidTicket();
  ASSERT_EQ(api_->post("/api/sim/depart", {{"identity", ticket}, {"payAtStation", false}}).status, 200);
  s.waitFor("const f = document.querySelector('[data-testid=live-feed]'); return !!f && f.textContent.includes(arguments[0]);",
            "the first site's event in the feed", std::chrono::seconds(20), json::array({ticket}));
  const auto shownIdentities = [&] {
    return s.execute("return [...document.querySelectorAll('[data-testid=active-sessions] [role=row]')]"
                     ".map((r) => r.textContent);");
  };
  ASSERT_FALSE(shownIdentities().empty());
  s.click(s.find("[data-testid=language-switch] button:nth-child(2)"));
  s.waitFor("return document.documentElement.lang === 'en';", "English");

  const auto openSetup = [&](const std::string& version) {
    s.execute("[...document.querySelectorAll('button.nav-link')].find((b) => b.textContent === arguments[0]).click();",
              json::array({s.execute("return document.documentElement.lang;") == "en" ? "Setup" : "Konfigurimi"}));
    s.waitFor("const v = document.querySelector('[data-testid=server-version]'); return !!v && v.textContent === arguments[0];",
              "the server version " + version, std::chrono::seconds(20), json::array({version}));
  };
  openSetup("A-2026.1");
  // A still page: the screenshot answers (it timed out after 60 s when nothing painted).
  const auto before = std::chrono::steady_clock::now();
  screenshot("setup-still.png");
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));

  s.click(s.find("#change-server"));
  s.click(s.find("#change-server-confirm"));
  s.waitFor("return !!document.getElementById('connect-address');", "the connect view");
  EXPECT_EQ(s.execute("return document.documentElement.lang;"), "sq");
  EXPECT_EQ(s.execute("return document.querySelector('h1').textContent;"), "Lidhu me serverin");

  e2e::DemoSite second(VARNELL_SIM_BINARY, false,
                       {"--seed", "11", "--capacity", "90", "--build-version", "B-2026.2", "--session-cookies"});
  e2e::SiteClient secondApi(second.url(), "admin", "admin-demo");
  ASSERT_EQ(secondApi.post("/api/shift/open", {{"till", "booth"}}).status, 200);
  s.sendKeys(s.find("#connect-address"), second.url());
  s.click(s.find("#connect-test"));
  s.waitFor("const r = document.getElementById('connect-result'); return !!r && !document.getElementById('connect-save').disabled;",
            "the probe of the second site");
  s.click(s.find("#connect-save"));
  s.waitFor("return !!document.getElementById('signin-username');", "the second site's sign-in");
  s.sendKeys(s.find("#signin-username"), "admin");
  s.sendKeys(s.find("#signin-password"), std::string("admin-demo") + e2e::keys::kEnter);
  s.waitFor("return !!document.querySelector('[data-testid=booth-view] [data-testid=occ-count]');", "the second booth");

  const json occupancy = secondApi.get("/api/occupancy").body;
  s.waitFor("return document.querySelector('[data-testid=occ-count]').textContent === arguments[0];",
            "the second site's occupancy", std::chrono::seconds(20), json::array({std::to_string(occupancy.value("count", -1))}));
  EXPECT_NE(s.execute("return document.querySelector('[data-testid=booth-view]').textContent;").get<std::string>().find("90"),
            std::string::npos);
  // The second site's booth shift has only its opening: the first site's refused exit is not listed.
  s.waitFor("return !!document.querySelector('[data-testid=live-feed] [data-testid=feed-type]');", "the second feed");
  EXPECT_EQ(s.execute("return [...document.querySelectorAll('[data-testid=live-feed] [data-testid=event-row]')]"
                      ".map((r) => r.textContent).filter((t) => t.includes(arguments[0]));",
                      json::array({ticket})),
            json::array());
  json secondIdentities = json::array();
  for (const auto& row : secondApi.get("/api/sessions/active").body.value("sessions", json::array()))
    secondIdentities.push_back(row.value("identity", ""));
  s.waitFor("return document.querySelectorAll('[data-testid=active-sessions] [role=row]').length > 1;", "the cars inside");
  // No car of the first site that the second does not have is listed.
  json firstOnly = json::array();
  for (const auto& row : api_->get("/api/sessions/active").body.value("sessions", json::array())) {
    const std::string identity = row.value("identity", "");
    if (!identity.empty() && std::find(secondIdentities.begin(), secondIdentities.end(), identity) == secondIdentities.end())
      firstOnly.push_back(identity);
  }
  ASSERT_FALSE(firstOnly.empty());
  EXPECT_EQ(s.execute("const t = document.querySelector('[data-testid=active-sessions]').textContent;"
                      "return arguments[0].filter((id) => t.includes(id));",
                      json::array({firstOnly})),
            json::array());
  openSetup("B-2026.2");

  // A restart: still signed in on the second site.
  session_->end();
  session_ = std::make_unique<e2e::Session>(*driver_, VARNELL_DESKTOP_BINARY, std::vector<std::string>{"--automation"});
  e2e::Session& again = *session_;
  again.waitFor("return !!document.querySelector('[data-testid=booth-view]') || !!document.getElementById('signin-username');",
                "the booth or the sign-in after the restart");
  EXPECT_EQ(again.execute("return !!document.getElementById('signin-username');"), false);
  again.waitFor("const v = document.querySelector('[data-testid=occ-count]'); return !!v && v.textContent === arguments[0];",
                "the second site's occupancy after the restart", std::chrono::seconds(20),
                json::array({std::to_string(occupancy.value("count", -1))}));
}

}  // namespace
