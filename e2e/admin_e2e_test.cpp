// End-to-end on the real shell against the demo site: an administrator builds a role from a job,
// gives a new account that role and a new password typed with real keys, deletes, restores and
// purges the account, finds the refused sign-in in the system log, and configures, tests and runs
// the backup. The passwords never appear in the demo site's answers or logs.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/demo_shell.hpp"
#include "e2e/site_client.hpp"
#include "e2e/webdriver.hpp"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

constexpr const char* kFirstPassword = "Natë-e-gjatë-1";
constexpr const char* kNewPassword = "Kthjellët-7788";

class AdminE2E : public e2e::DemoShellTest {
 protected:
  AdminE2E() {
    char* dir = g_dir_make_tmp("varnell-backup-root-XXXXXX", nullptr);
    backupRoot_ = dir ? dir : "";
    g_free(dir);
  }
  ~AdminE2E() override {
    std::error_code ignored;
    if (!backupRoot_.empty()) fs::remove_all(backupRoot_, ignored);
  }
  // The backup locations live in a sandbox of the test's own.
  std::vector<std::string> siteOptions() const override { return {"--backup-root", backupRoot_.string()}; }

  e2e::Session& s() { return *session_; }

  void openSetupTab(const std::vector<std::string>& tab) {
    if (!s().execute("return !!document.querySelector('[data-testid=setup-tabs], .tab-bar');").get<bool>())
      clickText("button.nav-link", {"Konfigurimi", "Setup"});
    clickText("button.tab", tab);
  }
  fs::path backupRoot_;

  std::string textOf(const std::string& css) {
    const json v = s().execute("const e = document.querySelector(arguments[0]); return e ? e.textContent : '';", json::array({css}));
    return v.is_string() ? v.get<std::string>() : "";
  }
  // Clicks the button labelled `texts` inside the row (matching `rowCss`) that shows `rowText`.
  void clickInRow(const std::string& rowCss, const std::string& rowText, const std::vector<std::string>& texts) {
    const auto find = "const row = [...document.querySelectorAll(arguments[0])].find((r) => r.textContent.includes(arguments[1]));"
                      "return row ? [...row.querySelectorAll('button')].find((b) => arguments[2].includes(b.textContent.trim())) || null : null;";
    const json args = json::array({rowCss, rowText, texts});
    s().waitFor(find, rowText + " " + json(texts).dump(), std::chrono::seconds(20), args);
    clickOrSayWhatCovers(s().execute(find, args).at("element-6066-11e4-a52e-4f735466cecf").get<std::string>());
  }
  bool canSignIn(const std::string& user, const std::string& password) {
    try {
      e2e::SiteClient client(site_->url(), user, password);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }
};

TEST_F(AdminE2E, ARoleFromAJobAnAccountWithItAndTheAccountsWayThroughTheBin) {
  signIn("admin", "admin-demo");

  // The role: the booth operator's job chip, then device:read taken away.
  openSetupTab({"Rolet", "Roles"});
  press("[data-testid=roles-add]");
  s().waitFor("return !!document.getElementById('role-name');", "the role dialog");
  s().sendKeys(s().find("#role-name"), "Night cashier");
  press("[data-testid=role-job-booth-operator]");
  const json deviceRead = s().execute(
      "const row = [...document.querySelectorAll('.perm-row')].find((r) => r.querySelector('.perm-resource').textContent === 'device');"
      "const box = row && [...row.querySelectorAll('label')].find((l) => l.textContent.trim() === 'read');"
      "return box ? box.querySelector('input') : null;");
  ASSERT_TRUE(deviceRead.is_object()) << "device:read in the permission grid";
  clickOrSayWhatCovers(deviceRead.at("element-6066-11e4-a52e-4f735466cecf").get<std::string>());
  s().waitFor("return !!document.querySelector('[data-testid=role-lints]')?.textContent;", "the lint");
  EXPECT_NE(textOf("[data-testid=role-lints]").find("device:read"), std::string::npos) << textOf("[data-testid=role-lints]");
  screenshotsInBothThemesAndLanguages("admin-role-dialog", [&] {
    s().waitFor("return !!document.querySelector('[data-testid=role-lints]');", "the lint after a switch");
  });
  press("[data-testid=role-save]");
  s().waitFor("return !document.getElementById('role-name') && [...document.querySelectorAll('[data-testid=role-card]')]"
              ".some((c) => c.textContent.includes('Night cashier') && c.querySelector('[data-testid=role-behind]'));",
              "the new role, behind its job");
  clickInRow("[data-testid=role-card]", "Night cashier", {"Përditëso sipas punës", "Update to job"});
  s().waitFor("return [...document.querySelectorAll('[data-testid=role-card]')].some((c) => c.textContent.includes('Night cashier') &&"
              " !c.querySelector('[data-testid=role-behind]'));",
              "the badge gone");
  screenshotsInBothThemesAndLanguages("admin-roles", nullptr);

  // The account, with a password typed as keys, and then a new one.
  openSetupTab({"Përdoruesit", "Users"});
  press("[data-testid=users-add]");
  s().waitFor("return !!document.getElementById('user-username');", "the user dialog");
  s().sendKeys(s().find("#user-username"), "nightcashier");
  s().sendKeys(s().find("#user-password"), kFirstPassword);
  const json option = s().execute(
      "return [...document.querySelectorAll('#user-role option')].find((o) => o.textContent === 'Night cashier') || null;");
  ASSERT_TRUE(option.is_object());
  clickOrSayWhatCovers(option.at("element-6066-11e4-a52e-4f735466cecf").get<std::string>());
  press("[data-testid=user-save]");
  s().waitFor("return [...document.querySelectorAll('[data-testid=user-row]')].some((r) => r.textContent.includes('nightcashier'));",
              "the new account");
  EXPECT_TRUE(canSignIn("nightcashier", kFirstPassword));
  clickInRow("[data-testid=user-row]", "nightcashier", {"Rivendos fjalëkalimin", "Reset password"});
  s().waitFor("return !!document.getElementById('user-new-password');", "the password entry");
  s().sendKeys(s().find("#user-new-password"), std::string(kNewPassword) + e2e::keys::kEnter);
  s().waitFor("return !document.getElementById('user-new-password');", "the password saved");
  EXPECT_FALSE(canSignIn("nightcashier", kFirstPassword));
  EXPECT_TRUE(canSignIn("nightcashier", kNewPassword));
  screenshotsInBothThemesAndLanguages("admin-users", nullptr);

  // Deleted, restored, deleted again and purged: then the sign-in fails.
  auto deleteAccount = [&] {
    clickInRow("[data-testid=user-row]", "nightcashier", {"Fshi", "Delete"});
    press("#user-delete-yes");
    s().waitFor("return ![...document.querySelectorAll('[data-testid=user-row]')].some((r) => r.textContent.includes('nightcashier'));",
                "the account gone");
  };
  deleteAccount();
  EXPECT_FALSE(canSignIn("nightcashier", kNewPassword));
  openSetupTab({"Koshi", "Recycle bin"});
  clickInRow("[data-testid=bin-row]", "nightcashier", {"Rikthe", "Restore"});
  s().waitFor("return ![...document.querySelectorAll('[data-testid=bin-row]')].some((r) => r.textContent.includes('nightcashier'));",
              "the account out of the bin");
  EXPECT_TRUE(canSignIn("nightcashier", kNewPassword));
  openSetupTab({"Përdoruesit", "Users"});
  deleteAccount();
  openSetupTab({"Koshi", "Recycle bin"});
  clickInRow("[data-testid=bin-row]", "nightcashier", {"Fshi përfundimisht", "Purge"});
  s().waitFor("return !!document.querySelector('[data-testid=bin-purge-question]');", "the purge question");
  screenshotsInBothThemesAndLanguages("admin-purge-question", [&] {
    s().waitFor("return !!document.querySelector('[data-testid=bin-purge-question]');", "the question after a switch");
  });
  press("[data-testid=bin-purge-yes]");
  s().waitFor("return ![...document.querySelectorAll('[data-testid=bin-row]')].some((r) => r.textContent.includes('nightcashier'));",
              "the account purged");
  screenshotsInBothThemesAndLanguages("admin-recycle-bin", nullptr);
  EXPECT_FALSE(canSignIn("nightcashier", kNewPassword));

  // The refused sign-in, under warn and Backend.
  openSetupTab({"Loget", "Logs"});
  s().waitFor("return !!document.querySelector('[data-testid=log-list]');", "the log");
  for (const auto& [select, value] : {std::pair<std::string, std::string>{"logs-level", "warn"}, {"logs-source", "backend"}}) {
    const json choice = s().execute("return document.querySelector('#' + arguments[0] + ' option[value=\"' + arguments[1] + '\"]');",
                                    json::array({select, value}));
    clickOrSayWhatCovers(choice.at("element-6066-11e4-a52e-4f735466cecf").get<std::string>());
  }
  press("[data-testid=logs-apply]");
  s().waitFor("return [...document.querySelectorAll('[data-testid=log-row]')].some((r) => r.textContent.includes('/api/auth/login'));",
              "the refused sign-in in the log", std::chrono::seconds(30));
  screenshotsInBothThemesAndLanguages("admin-logs", nullptr);

  // No password in anything the demo site answers.
  e2e::SiteClient site(site_->url(), "admin", "admin-demo");
  for (const char* path : {"/api/logs?limit=500", "/api/users", "/api/recycle-bin", "/api/roles"}) {
    const auto answer = site.get(path);
    EXPECT_EQ(answer.text.find(kFirstPassword), std::string::npos) << path;
    EXPECT_EQ(answer.text.find(kNewPassword), std::string::npos) << path;
  }
}

TEST_F(AdminE2E, TheBackupIsTestedSavedAndRunToCompletion) {
  signIn("admin", "admin-demo");
  openSetupTab({"Kopje rezervë", "Backup"});
  s().waitFor("return !!document.getElementById('backup-target');", "the backup form");
  s().sendKeys(s().find("#backup-target"), "/mnt/missing");
  press("[data-testid=backup-test]");
  s().waitFor("return !!document.querySelector('[data-testid=backup-test-result]')?.textContent;", "the test result");
  const std::string missing = textOf("[data-testid=backup-test-result]");
  retype("#backup-target", "/mnt/backup");
  press("[data-testid=backup-test]");
  s().waitFor("return document.querySelector('[data-testid=backup-test-result]')?.textContent !== arguments[0];",
              "the good location's result", std::chrono::seconds(20), json::array({missing}));
  press("[data-testid=backup-save]");
  s().waitFor("return !document.querySelector('[data-testid=backup-run]')?.disabled;", "the run allowed");
  press("[data-testid=backup-run]");
  s().waitFor("return document.querySelector('[data-testid=backup-banner]')?.textContent.includes('Kopja rezervë u krye.');",
              "Backup complete.", std::chrono::seconds(40));
  screenshotsInBothThemesAndLanguages("admin-backup", nullptr);
  e2e::SiteClient site(site_->url(), "admin", "admin-demo");
  const auto status = site.get("/api/backup/status");
  EXPECT_TRUE(status.body.value("lastSuccessAt", json()).is_string()) << status.text;
  ASSERT_TRUE(status.body["lastResult"].is_object()) << status.text;
  EXPECT_GT(status.body["lastResult"].value("bytes", 0), 0);
  // The sealed file is in the sandbox's good location.
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(backupRoot_))
    if (entry.is_regular_file() && entry.path().extension() == ".vbk" && entry.file_size() > 0) ++files;
  EXPECT_EQ(files, 1u);
}

}  // namespace
