// End-to-end on the real shell: the secrets an operator types and the session's anti-forgery
// token never leave the terminal in anything it writes. The administrator signs in with a typed
// password, creates an account with a typed password and resets it; the cashier signs in,
// changes the own password on the profile, opens the shift and takes a payment. Then everything
// the terminal wrote is searched: the files of its data directory (settings, cookie jar), its
// standard output and error, the log entries it shipped to the demo site, and every render it
// sent to the page.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/demo_shell.hpp"
#include "e2e/run_program.hpp"
#include "e2e/site_client.hpp"
#include "e2e/webdriver.hpp"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

constexpr const char* kAdminPassword = "Adm1n-Sekret-5521";
constexpr const char* kCashierPassword = "Ark4-Fjalë-3307";
constexpr const char* kCashierNewPassword = "Ark4-E-Re-9914";
constexpr const char* kAccountPassword = "Llogari-Re-6620";
constexpr const char* kAccountResetPassword = "Rivendosur-4408";

const char* kElementKey = "element-6066-11e4-a52e-4f735466cecf";

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The value of a cookie in a Netscape-format cookie jar file, or empty.
std::string cookieInJar(const std::string& jar, const std::string& name) {
  std::istringstream lines(jar);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> f;
    std::istringstream cells(line);
    for (std::string c; std::getline(cells, c, '\t');) f.push_back(c);
    if (f.size() >= 7 && f[5] == name) return f[6];
  }
  return {};
}

class SecretsE2E : public e2e::DemoShellTest {
 protected:
  // The shell's standard output and error go to the driver's log; with GLib's debug messages on
  // and the first paint reported, there is something in them to search.
  SecretsE2E() {
    g_setenv("G_MESSAGES_DEBUG", "all", TRUE);
    g_setenv("VARNELL_REPORT_FIRST_PAINT", "1", TRUE);
  }
  ~SecretsE2E() override {
    g_unsetenv("G_MESSAGES_DEBUG");
    g_unsetenv("VARNELL_REPORT_FIRST_PAINT");
  }
  // Once the shell has ended (its output flushed), its output is searched.
  void TearDown() override {
    session_.reset();
    driver_.reset();
    if (!secrets_.empty()) {
      const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
      const std::string output =
          slurp(e2e::artefactsDir() / (std::string(info->test_suite_name()) + "." + info->name() + ".driver.log"));
      EXPECT_NE(output.find("first-paint"), std::string::npos) << "the shell's output did not reach the driver's log";
      for (const std::string& secret : secrets_)
        EXPECT_EQ(output.find(secret), std::string::npos) << "the shell's output holds " << secret;
    }
    e2e::DemoShellTest::TearDown();
  }
  std::vector<std::string> secrets_;  // searched for in the shell's output at the end

  std::vector<std::string> siteOptions() const override {
    return {"--password", std::string("admin=") + kAdminPassword, "--password", std::string("operator1=") + kCashierPassword};
  }
  e2e::Session& s() { return *session_; }

  // Every message the terminal hands the page from now on is kept in the page, as text.
  void recordRenders() {
    s().execute(R"JS(
      if (window.__rendersHooked) return;
      window.__renders = window.__renders || [];
      const runtime = window.varnellRuntime;
      window.varnellRuntime = Object.freeze({ ...runtime, receive(message) {
        window.__renders.push(JSON.stringify(message));
        return runtime.receive(message);
      } });
      window.__rendersHooked = true;
    )JS");
  }

  // A scanner at the booth: the ticket and Return as real X key presses, the focus on the page.
  void scan(const std::string& ticket) {
    std::stringstream found(e2e::runProgram({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^Varnell$"}));
    std::string window;
    found >> window;
    ASSERT_FALSE(window.empty()) << "no window named Varnell";
    e2e::runProgram({"/usr/bin/xdotool", "windowfocus", "--sync", window});
    s().execute("document.activeElement && document.activeElement.blur();");
    e2e::runProgram({"/usr/bin/xdotool", "type", "--args", "1", "--delay", "10", ticket, "key", "Return"});
  }

  void typeInto(const std::string& css, const std::string& text) { s().sendKeys(s().find(css), text); }

  void clickInRow(const std::string& rowCss, const std::string& rowText, const std::vector<std::string>& texts) {
    const auto find = "const row = [...document.querySelectorAll(arguments[0])].find((r) => r.textContent.includes(arguments[1]));"
                      "return row ? [...row.querySelectorAll('button')].find((b) => arguments[2].includes(b.textContent.trim())) || null : null;";
    const json args = json::array({rowCss, rowText, texts});
    s().waitFor(find, rowText + " " + json(texts).dump(), std::chrono::seconds(20), args);
    clickOrSayWhatCovers(s().execute(find, args).at(kElementKey).get<std::string>());
  }

  void signOut() {
    press("[data-testid=logout]");
    s().waitFor("return !!document.getElementById('signin-username');", "the sign-in view after signing out");
  }

  // The renders sent to the page that contain one of `secrets`: "secret → start of the render".
  std::vector<std::string> rendersHolding(const std::vector<std::string>& secrets) {
    const json hits = s().execute(R"JS(
      const out = [];
      for (const r of window.__renders || [])
        for (const s of arguments[0]) if (r.includes(s)) out.push(s + ' → ' + r.slice(0, 200));
      return out;
    )JS",
                                  json::array({secrets}));
    std::vector<std::string> out;
    for (const json& h : hits) out.push_back(h.get<std::string>());
    return out;
  }
};

TEST_F(SecretsE2E, TypedPasswordsAndTheAntiForgeryTokenAppearInNothingTheTerminalWrites) {
  s().waitFor("return !!document.getElementById('signin-username') && !!window.varnellRuntime;", "the sign-in view");
  recordRenders();

  // ---- The administrator: signs in, creates an account, resets its password. ----
  signIn("admin", kAdminPassword);
  recordRenders();
  clickText("button.nav-link", {"Konfigurimi", "Setup"});
  clickText("button.tab", {"Përdoruesit", "Users"});
  press("[data-testid=users-add]");
  s().waitFor("return !!document.getElementById('user-username');", "the user dialog");
  typeInto("#user-username", "nightcashier");
  typeInto("#user-password", kAccountPassword);
  press("[data-testid=user-save]");
  s().waitFor("return [...document.querySelectorAll('[data-testid=user-row]')].some((r) => r.textContent.includes('nightcashier'));",
              "the new account");
  clickInRow("[data-testid=user-row]", "nightcashier", {"Rivendos fjalëkalimin", "Reset password"});
  s().waitFor("return !!document.getElementById('user-new-password');", "the password entry");
  typeInto("#user-new-password", std::string(kAccountResetPassword) + e2e::keys::kEnter);
  s().waitFor("return !document.getElementById('user-new-password');", "the password saved");
  {
    e2e::SiteClient check(site_->url(), "nightcashier", kAccountResetPassword);  // throws when refused
  }
  const std::string adminJar = slurp(dataHome_ / "com.varnell.desktop" / "cookies.txt");
  const std::string adminToken = cookieInJar(adminJar, "varnell_csrf");
  signOut();

  // ---- The cashier: signs in, changes the own password, takes a payment. ----
  signIn("operator1", kCashierPassword);
  recordRenders();
  const std::string cashierToken = cookieInJar(slurp(dataHome_ / "com.varnell.desktop" / "cookies.txt"), "varnell_csrf");
  press("[data-testid=profile-link]");
  s().waitFor("return !!document.getElementById('profile-current-password');", "the profile");
  typeInto("#profile-current-password", kCashierPassword);
  typeInto("#profile-new-password", kCashierNewPassword);
  typeInto("#profile-confirm-password", kCashierNewPassword);
  press("#profile-change-password");
  s().waitFor("return !document.getElementById('profile-current-password').value && "
              "!!document.querySelector('[data-testid=password-result], #password-result')?.textContent;",
              "the password changed");
  {
    e2e::SiteClient check(site_->url(), "operator1", kCashierNewPassword);
  }

  e2e::SiteClient admin(site_->url(), "admin", kAdminPassword);
  clickText("button.nav-link", {"Kabina", "Booth"});
  s().waitFor("return !!document.querySelector('[data-testid=booth-view]');", "the booth");
  const std::string toggle = "[data-testid=shift-toggle-booth]";
  s().waitFor("return !!document.querySelector(arguments[0] + ' button');", "the shift toggle", std::chrono::seconds(20),
              json::array({toggle}));
  s().execute("document.querySelector(arguments[0] + ' button').click();", json::array({toggle}));
  for (int i = 0; i < 100 && !admin.get("/api/shift/current").body.value("open", json()).is_object(); ++i) g_usleep(200 * 1000);
  ASSERT_TRUE(admin.get("/api/shift/current").body.value("open", json()).is_object()) << "the shift did not open";
  ASSERT_EQ(admin.post("/api/sim/arrive", json::object()).status, 200);
  ASSERT_EQ(admin.post("/api/sim/clock", {{"advanceSeconds", 1800}}).status, 200);
  std::string ticket;
  for (const json& row : admin.get("/api/sessions/active").body.value("sessions", json::array()))
    if (row.value("open", false) && !row.value("subscription", true)) {
      const json q = admin.get("/api/session/" + row.value("identity", "")).body;
      if (q.is_object() && q["paidAt"].is_null() && q["amountMinor"].is_number() && q["amountMinor"].get<long long>() > 0)
        ticket = row.value("identity", "");
    }
  ASSERT_FALSE(ticket.empty()) << "no unpaid ticket inside";
  scan(ticket);
  s().waitFor("return !!document.querySelector('[role=dialog] [data-testid=pay-total]');", "the payment panel",
              std::chrono::seconds(20));
  s().waitFor("const b = [...document.querySelectorAll('[role=dialog] .pay-actions button')].find((b) => !b.disabled && "
              "(b.textContent.includes('Paguaj') || b.textContent.includes('Pay'))); if (b) b.click(); return !!b;",
              "the pay button");
  s().waitFor("return !!document.querySelector('[role=dialog] [data-testid=pay-success]')?.textContent;", "the payment done",
              std::chrono::seconds(30));
  ASSERT_TRUE(admin.get("/api/session/" + ticket).body["paidAt"].is_string());


  // ---- The search. ----
  ASSERT_FALSE(adminToken.empty()) << "the administrator's sign-in left no anti-forgery cookie";
  ASSERT_FALSE(cashierToken.empty());
  const std::vector<std::string> passwords = {kAdminPassword, kCashierPassword, kCashierNewPassword, kAccountPassword,
                                              kAccountResetPassword};
  std::vector<std::string> secrets = passwords;
  secrets.push_back(adminToken);
  secrets.push_back(cashierToken);

  // Files the terminal wrote. The cookie jar holds the session's cookies, the anti-forgery cookie
  // among them (that is how a sign-in survives a restart): only the passwords are looked for
  // there, and the file must be the user's alone.
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dataHome_)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::string text = slurp(entry.path());
    const bool jar = entry.path().filename() == "cookies.txt";
    for (const std::string& secret : jar ? passwords : secrets)
      EXPECT_EQ(text.find(secret), std::string::npos) << entry.path() << " holds " << secret;
    if (jar) {
      struct stat st {};
      ASSERT_EQ(::stat(entry.path().c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u) << "the cookie jar's mode";
    }
  }
  EXPECT_GE(files, 2) << "settings and cookie jar";

  // Standard output and error of the shell: at the end (TearDown), once it has ended.
  secrets_ = secrets;

  // The log entries the terminal shipped.
  const e2e::SiteAnswer logs = admin.get("/api/logs?source=frontend&limit=500");
  ASSERT_EQ(logs.status, 200) << logs.text;
  for (const std::string& secret : secrets) EXPECT_EQ(logs.text.find(secret), std::string::npos) << "shipped logs hold " << secret;

  // The renders.
  const json count = s().execute("return (window.__renders || []).length;");
  EXPECT_GT(count.get<int>(), 20) << "renders recorded";
  for (const std::string& hit : rendersHolding(secrets)) ADD_FAILURE() << "a render holds a secret: " << hit;
  // ... and the page as it stands.
  const json page = s().execute("return document.documentElement.outerHTML;");
  for (const std::string& secret : secrets) EXPECT_EQ(page.get<std::string>().find(secret), std::string::npos) << secret;
}

}  // namespace
