// End-to-end of the self-update on the test build of the terminal (varnell-desktop-e2e): a release
// server on loopback with a manifest and a package signed at test time, the demo site receiving
// the terminal's log, and the real window. The packages are built with dpkg-deb; their
// usr/bin/varnell-desktop only writes the arguments it was started with to a file, so a relaunch
// of the installed version shows in that file.

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/update/minisign.hpp"
#include "e2e/demo_shell.hpp"
#include "e2e/run_program.hpp"
#include "e2e/server_thread.hpp"
#include "e2e/site_client.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using shell::testing::ServerResponse;

namespace {

constexpr const char* kManifestPath = "/desktop-latest/latest.json";
constexpr const char* kPackagePath = "/desktop-latest/varnell-desktop_0.3.0_amd64.deb";
const std::string kQuestion =
    "Versioni 0.3.0 është i disponueshëm. Ta instaloj tani dhe ta rinis? (Instalimi kërkon fjalëkalimin e "
    "administratorit.)";
constexpr const char* kDialogScript = "return !!document.getElementById('update-question');";
constexpr const char* kOkButton = "#update-question .dialog-actions button:last-child";
// The package's filler: many more chunks of the download than the eleven Progress entries allowed.
constexpr std::size_t kFillerBytes = 3u << 20;

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::span<const std::uint8_t> bytesOf(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A package of `version` whose program records its arguments into `record`; with a filler file
// of incompressible bytes, so the download comes in many chunks.
std::string buildPackage(const fs::path& work, const std::string& version, const fs::path& record) {
  const fs::path root = work / ("root-" + version);
  fs::create_directories(root / "DEBIAN");
  fs::create_directories(root / "usr/bin");
  fs::create_directories(root / "usr/share/varnell-desktop");
  std::ofstream(root / "DEBIAN/control") << "Package: varnell-desktop\n"
                                         << "Version: " << version << "\n"
                                         << "Architecture: amd64\n"
                                         << "Maintainer: Varnell <desktop@varnell.example>\n"
                                         << "Description: Varnell operator terminal\n";
  const fs::path program = root / "usr/bin/varnell-desktop";
  std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << record.string() << "'\n";
  fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  std::mt19937 rng(3);
  std::string filler(kFillerBytes, '\0');
  for (char& c : filler) c = static_cast<char>(rng());
  std::ofstream(root / "usr/share/varnell-desktop/filler", std::ios::binary) << filler;
  const fs::path deb = work / ("varnell-desktop_" + version + "_amd64.deb");
  e2e::runProgram({"dpkg-deb", "--root-owner-group", "-Znone", "--build", root.string(), deb.string()});
  return readFile(deb);
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The terminal's entries of one `kind` the demo site received, repeats counted.
struct KindEntries {
  std::vector<json> entries;
  std::int64_t count = 0;
};

class UpdateE2E : public e2e::DemoShellTest {
 protected:
  void SetUp() override {
    char* tmp = g_dir_make_tmp("varnell-update-e2e-XXXXXX", nullptr);
    ASSERT_NE(tmp, nullptr);
    work_ = tmp;
    g_free(tmp);
    installDir_ = work_ / "installed";
    fs::create_directories(installDir_);
    record_ = work_ / "relaunched-with.txt";
    release_ = core::update::generateKeyPair();
    package_ = buildPackage(work_, "0.3.0", record_);
    server_ = std::make_unique<e2e::ServerThread>();
    offer(package_, core::update::sign(bytesOf(package_), release_.secretKey, "file:varnell-desktop_0.3.0_amd64.deb"));
    e2e::DemoShellTest::SetUp();
  }

  void TearDown() override {
    admin_.reset();
    e2e::DemoShellTest::TearDown();
    server_.reset();
    std::error_code ec;
    if (!work_.empty()) fs::remove_all(work_, ec);
  }

  std::string program() const override { return VARNELL_DESKTOP_E2E_BINARY; }
  std::vector<std::string> arguments() const override {
    return {"--automation",
            "--update-endpoint",
            server_->server().baseUrl() + kManifestPath,
            "--update-public-key",
            core::update::publicKeySetting(release_.publicKey),
            "--update-install-dir",
            installDir_.string()};
  }

  // The release server offers 0.3.0 with `package` under `signature` (the .minisig text).
  void offer(const std::string& package, const std::string& signature) {
    auto& server = server_->server();
    const std::string packageUrl = server.baseUrl() + kPackagePath;
    server.route("GET", kManifestPath,
                 ServerResponse::json(200, {{"version", "0.3.0"},
                                            {"notes", "Fixes"},
                                            {"pub_date", "2026-12-01T08:00:00Z"},
                                            {"platforms",
                                             {{"linux-x86_64",
                                               {{"url", packageUrl},
                                                {"signature", core::update::base64(bytesOf(signature))}}}}}}));
    server.route("GET", kPackagePath, ServerResponse::text(200, package, "application/vnd.debian.binary-package"));
  }

  std::size_t requestsFor(const std::string& path) const {
    std::size_t n = 0;
    for (const auto& r : server_->server().requests())
      if (r.path == path) ++n;
    return n;
  }

  void waitForQuestion() { session_->waitFor(kDialogScript, "the update question"); }

  // What the demo site holds of the terminal's entries of `kind`.
  KindEntries received(const std::string& kind) {
    if (!admin_) admin_ = std::make_unique<e2e::SiteClient>(site_->url(), "admin", "admin-demo");
    const e2e::SiteAnswer a = admin_->get("/api/logs?source=frontend&limit=500");
    EXPECT_EQ(a.status, 200) << a.text;
    KindEntries out;
    if (!a.body.is_object() || !a.body["logs"].is_array()) return out;
    for (const json& e : a.body["logs"]) {
      const json& c = e.value("context", json::object());
      if (!c.is_object() || c.value("kind", "") != kind) continue;
      out.count += c.contains("_repeat") ? c["_repeat"].get<std::int64_t>() : 1;
      out.entries.push_back(e);
    }
    return out;
  }

  // Polls the demo site until it holds more than `than` entries of `kind`.
  KindEntries waitForEntries(const std::string& kind, std::int64_t than) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    KindEntries got = received(kind);
    while (got.count <= than && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      got = received(kind);
    }
    return got;
  }

  bool installDirEmpty() const { return fs::is_empty(installDir_); }

  // The terminal answers and shows its usual screens: the sign-in view (then signed in) or the frame.
  void expectTerminalWorking() {
    e2e::Session& s = *session_;
    s.waitFor("return !!document.getElementById('signin-username') || "
              "!!document.querySelector('[data-testid=logout]');",
              "the sign-in view or the frame");
    EXPECT_EQ(s.execute(kDialogScript), false);
    if (s.execute("return !!document.getElementById('signin-username');") == true) signIn("admin", "admin-demo");
    EXPECT_EQ(s.execute("return !!document.querySelector('[data-testid=logout]');"), true);
  }

  fs::path work_, installDir_, record_;
  core::update::KeyPair release_;
  std::string package_;
  std::unique_ptr<e2e::ServerThread> server_;
  std::unique_ptr<e2e::SiteClient> admin_;
};

TEST_F(UpdateE2E, OfferedInAlbanianAndCancelDownloadsNothing) {
  e2e::Session& s = *session_;
  waitForQuestion();
  EXPECT_EQ(s.execute("return document.querySelector('#update-question .dialog-text').textContent;"), kQuestion);
  // Cancel has the focus, whatever the view behind the question focuses when it shows.
  s.waitFor("return !!document.querySelector('#signin-username');", "the sign-in view behind the question");
  EXPECT_EQ(s.execute("return document.activeElement && document.activeElement.id;"), "update-cancel");
  s.click(s.find("#update-cancel"));
  s.waitFor("return !document.getElementById('update-question');", "the question to close");
  expectTerminalWorking();
  EXPECT_EQ(requestsFor(kManifestPath), 1u);
  EXPECT_EQ(requestsFor(kPackagePath), 0u);
  EXPECT_TRUE(installDirEmpty());
  EXPECT_FALSE(fs::exists(record_));
  EXPECT_EQ(received("desktop_update_progress").count, 0);
}

TEST_F(UpdateE2E, OkDownloadsOnceUnpacksAndStartsTheNewVersionWithTheSameArguments) {
  e2e::Session& s = *session_;
  waitForQuestion();
  s.click(s.find(kOkButton));

  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(record_) && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(fs::exists(record_)) << "the installed version was not started";
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the script's write
  std::vector<std::string> expected = arguments();
  EXPECT_EQ(lines(readFile(record_)), expected);

  EXPECT_EQ(requestsFor(kPackagePath), 1u);
  EXPECT_EQ(readFile(installDir_ / "usr/share/varnell-desktop/filler").size(), kFillerBytes);
  EXPECT_TRUE(fs::exists(installDir_ / "usr/bin/varnell-desktop"));

  // The log went out before the relaunch: Started, Progress (at most one per tenth, 0 % to 100 %),
  // Finished.
  const KindEntries progress = received("desktop_update_progress");
  std::int64_t started = 0, progressed = 0, finished = 0;
  for (const json& e : progress.entries) {
    const json& c = e["context"];
    EXPECT_EQ(c.value("version", ""), "0.3.0");
    EXPECT_EQ(e.value("level", ""), "info");
    const std::int64_t n = c.contains("_repeat") ? c["_repeat"].get<std::int64_t>() : 1;
    const std::string event = c.value("event", "");
    (event == "Started" ? started : event == "Progress" ? progressed : finished) += n;
    EXPECT_EQ(e.value("message", ""), "desktop update download progress: " + event);
  }
  EXPECT_EQ(started, 1);
  EXPECT_GE(progressed, 1);
  EXPECT_LE(progressed, 11);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(received("desktop_update_install_failed").count, 0);
}

// Packages that must not be installed: nothing unpacked, nothing started, a failed and a skipped
// entry at the site, and the terminal carries on.
TEST_F(UpdateE2E, RefusedPackagesInstallNothingAndTheTerminalCarriesOn) {
  const core::update::KeyPair other = core::update::generateKeyPair();
  const std::string signature = core::update::sign(bytesOf(package_), release_.secretKey, "file:release");
  std::string tampered = package_;
  tampered[tampered.size() / 2] = static_cast<char>(tampered[tampered.size() / 2] ^ 0x01);
  // Validly signed, but an older program under the manifest's newer number.
  const std::string older = buildPackage(work_, "0.2.5", record_);
  struct Case {
    const char* name;
    std::string package;
    std::string signature;
    const char* why;  // in the failed entry's message
  };
  const Case cases[] = {
      {"flipped byte", tampered, signature, "signature does not verify"},
      {"another key", package_, core::update::sign(bytesOf(package_), other.secretKey, "file:release"),
       "signature does not verify"},
      {"truncated", package_.substr(0, package_.size() / 2), signature, "signature does not verify"},
      {"older package signed", older, core::update::sign(bytesOf(older), release_.secretKey, "file:release"),
       "is not the announced 0.3.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    offer(c.package, c.signature);
    const std::int64_t failedBefore = received("desktop_update_install_failed").count;
    const std::int64_t skippedBefore = received("desktop_update_skipped").count;
    const std::size_t downloadsBefore = requestsFor(kPackagePath);
    startShell();
    waitForQuestion();
    session_->click(session_->find(kOkButton));

    const KindEntries failed = waitForEntries("desktop_update_install_failed", failedBefore);
    ASSERT_EQ(failed.count, failedBefore + 1);
    const json& last = failed.entries.front();  // newest first
    EXPECT_EQ(last.value("level", ""), "error");
    EXPECT_NE(last.value("message", "").find(c.why), std::string::npos) << last.dump();
    EXPECT_EQ(last["context"].value("version", ""), "0.3.0");
    EXPECT_EQ(waitForEntries("desktop_update_skipped", skippedBefore).count, skippedBefore + 1);

    EXPECT_EQ(requestsFor(kPackagePath), downloadsBefore + 1);
    EXPECT_TRUE(installDirEmpty());
    EXPECT_FALSE(fs::exists(record_));
    expectTerminalWorking();
  }
}

// The question over the sign-in view at start (the dark theme before anyone signs in), and over
// the frame of a user who chose the light theme.
TEST_F(UpdateE2E, QuestionInBothThemes) {
  e2e::Session* s = session_.get();
  waitForQuestion();
  EXPECT_EQ(s->execute("return document.documentElement.dataset.theme;"), "dark");
  screenshot("update-question-dark.png");
  s->sendKeys(s->find("#update-cancel"), e2e::keys::kEscape);
  s->waitFor("return !document.getElementById('update-question');", "Escape to close the question");

  signIn("admin", "admin-demo");
  s->click(s->find("[data-testid=theme-switch] button:nth-child(2)"));
  s->waitFor("return document.documentElement.dataset.theme === 'light';", "the light theme");
  // Stored with the user on the site before the terminal starts again.
  admin_ = std::make_unique<e2e::SiteClient>(site_->url(), "admin", "admin-demo");
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  auto storedTheme = [this] {
    const json me = admin_->get("/api/auth/me").body;
    return me.is_object() ? me.value("theme", "") : std::string();
  };
  while (storedTheme() != "light" && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(storedTheme(), "light");

  // Started again with the stored sign-in: the frame in the user's theme, and the question over it.
  startShell();
  s = session_.get();
  s->waitFor("return !!document.querySelector('[data-testid=logout]') && "
             "document.documentElement.dataset.theme === 'light' && !!document.getElementById('update-question');",
             "the question over the frame in the light theme");
  EXPECT_EQ(s->execute("return document.activeElement && document.activeElement.id;"), "update-cancel")
      << "not the booth's ticket field behind the question";
  screenshot("update-question-light.png");
  EXPECT_EQ(requestsFor(kPackagePath), 0u);
}

}  // namespace
