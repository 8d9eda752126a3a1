// The fixture of the end-to-end tests that run the real shell against one demo site: a private
// data directory holding the site's address, the demo site on a free loopback port, and the shell
// under WebKitWebDriver. Skipped without a display or without WebKitWebDriver.
#pragma once

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "e2e/demo_site.hpp"
#include "e2e/e2e_support.hpp"
#include "e2e/webdriver.hpp"

namespace e2e {

class DemoShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveDisplay()) GTEST_SKIP() << "no display: start Xvfb and set DISPLAY";
    if (!std::filesystem::exists("/usr/bin/WebKitWebDriver")) GTEST_SKIP() << "WebKitWebDriver is not installed";
    char* tmp = g_dir_make_tmp("varnell-e2e-XXXXXX", nullptr);
    ASSERT_NE(tmp, nullptr);
    dataHome_ = tmp;
    g_free(tmp);
    site_ = std::make_unique<DemoSite>(VARNELL_SIM_BINARY);
    std::filesystem::create_directories(dataHome_ / "com.varnell.desktop");
    std::ofstream(dataHome_ / "com.varnell.desktop" / "backend-config.json")
        << nlohmann::json{{"backendUrl", site_->url()}}.dump();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    driver_ = std::make_unique<Driver>(
        std::map<std::string, std::string>{{"XDG_DATA_HOME", dataHome_.string()}},
        (artefactsDir() / (std::string(info->test_suite_name()) + "." + info->name() + ".driver.log")).string());
    startShell();
  }
  void TearDown() override {
    session_.reset();
    driver_.reset();
    site_.reset();
    std::error_code ec;
    if (!dataHome_.empty()) std::filesystem::remove_all(dataHome_, ec);
  }

  // The program the session starts and its arguments.
  virtual std::string program() const { return VARNELL_DESKTOP_BINARY; }
  virtual std::vector<std::string> arguments() const { return {"--automation"}; }

  // Starts the program (again: the earlier window goes first) with the same data directory.
  void startShell() {
    session_.reset();
    session_ = std::make_unique<Session>(*driver_, program(), arguments());
  }

  // Signs in on the sign-in view with real key presses and waits for the frame.
  void signIn(const std::string& user, const std::string& password) {
    Session& s = *session_;
    s.waitFor("return !!document.getElementById('signin-username');", "the sign-in view");
    s.sendKeys(s.find("#signin-username"), user);
    s.sendKeys(s.find("#signin-password"), password + keys::kEnter);
    s.waitFor("return !!document.querySelector('[data-testid=logout]');", "the frame");
  }

  void screenshot(const std::string& name) {
    std::ofstream(artefactsDir() / name, std::ios::binary) << session_->screenshot();
  }

  std::filesystem::path dataHome_;
  std::unique_ptr<DemoSite> site_;
  std::unique_ptr<Driver> driver_;
  std::unique_ptr<Session> session_;
};

}  // namespace e2e
