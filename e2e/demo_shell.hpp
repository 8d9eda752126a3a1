// The fixture of the end-to-end tests that run the real shell against one demo site: a private
// data directory holding the site's address, the demo site on a free loopback port, and the shell
// under WebKitWebDriver. Skipped without a display or without WebKitWebDriver.
#pragma once

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "e2e/demo_site.hpp"
#include "e2e/e2e_support.hpp"
#include "e2e/shell_actions.hpp"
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
    site_ = std::make_unique<DemoSite>(VARNELL_SIM_BINARY, false, siteOptions());
    std::filesystem::create_directories(dataHome_ / "com.varnell.desktop");
    std::ofstream(dataHome_ / "com.varnell.desktop" / "backend-config.json")
        << nlohmann::json{{"backendUrl", site_->url()}}.dump();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    auto environment = shellEnvironment();
    environment["XDG_DATA_HOME"] = dataHome_.string();
    driver_ = std::make_unique<Driver>(
        environment,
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

  // Options of the demo site beyond the usual ones (a suite's sandbox, say).
  virtual std::vector<std::string> siteOptions() const { return {}; }

  // What the shell's environment holds beyond its data directory (the booth's money locale, say).
  virtual std::map<std::string, std::string> shellEnvironment() const { return {}; }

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

  void screenshot(const std::string& name) { settledScreenshot(*session_, artefactsDir() / name); }

  // A scanner typing into the page (`intoPage`) or into the field that holds the focus.
  void scan(const std::string& text, bool intoPage = true) { scanWithKeys(*session_, text, intoPage); }
  std::string buttonNamed(const std::string& scope, const std::string& label) {
    return e2e::buttonNamed(*session_, scope, label);
  }

  // Screenshots at 1280 × 800 in both themes and languages: `stem`.png (dark, Albanian),
  // `stem`-light.png, `stem`-light-en.png and `stem`-en.png; `ready` waits for what must show
  // after each switch. Ends in the dark theme and Albanian.
  void screenshotsInBothThemesAndLanguages(const std::string& stem, const std::function<void()>& ready) {
    Session& s = *session_;
    s.setWindowRect(1280, 800);
    s.waitFor("return innerWidth === 1280;", "the window width", std::chrono::seconds(20));
    struct Shot {
      const char* theme;
      const char* language;
      const char* suffix;
    };
    const Shot shots[] = {{"dark", "sq", ""}, {"light", "sq", "-light"}, {"light", "en", "-light-en"}, {"dark", "en", "-en"}};
    auto choose = [&](const char* switchId, const char* attribute, const std::string& value, bool first) {
      if (s.execute(std::string("return document.documentElement.") + attribute + ";") == value) return;
      // A click from the page itself: an open dialog's overlay would take a pointer's click.
      s.execute("document.querySelector(arguments[0]).click();",
                nlohmann::json::array({std::string("[data-testid=") + switchId + "] button:nth-child(" + (first ? "1" : "2") + ")"}));
      s.waitFor(std::string("return document.documentElement.") + attribute + " === arguments[0];", switchId,
                std::chrono::seconds(20), nlohmann::json::array({value}));
    };
    for (const Shot& shot : shots) {
      SCOPED_TRACE(stem + shot.suffix);
      choose("theme-switch", "dataset.theme", shot.theme, std::string(shot.theme) == "dark");
      choose("language-switch", "lang", shot.language, std::string(shot.language) == "sq");
      if (ready) ready();
      s.executeAsync("const done = arguments[arguments.length - 1];"
                     "document.fonts.ready.then(() => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));");
      screenshot(stem + shot.suffix + ".png");
    }
    choose("language-switch", "lang", "sq", true);
    choose("theme-switch", "dataset.theme", "dark", true);
  }

  // Clicks the first element matching `css` whose text is one of `texts` (a label in either
  // language), with a real click; waits for it first.
  void clickText(const std::string& css, const std::vector<std::string>& texts) {
    clickFound("return [...document.querySelectorAll(arguments[0])].find((e) => arguments[1].includes(e.textContent.trim())) || null;",
               css, texts);
  }
  // ... the first whose text contains `text`.
  void clickContaining(const std::string& css, const std::string& text) {
    clickFound("return [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.includes(arguments[1])) || null;",
               css, text);
  }
  // Clicks an element after scrolling it to the middle of its scrolling box (a dialog's last
  // button, which a plain click would bring only to the box's edge).
  void press(const std::string& css) {
    Session& s = *session_;
    s.waitFor("return !!document.querySelector(arguments[0]);", css, std::chrono::seconds(20), nlohmann::json::array({css}));
    s.execute("document.querySelector(arguments[0]).scrollIntoView({block: 'center'});", nlohmann::json::array({css}));
    clickOrSayWhatCovers(s.find(css));
  }
  // A click; when something else would take it, the error names what covers the element.
  void clickOrSayWhatCovers(const std::string& element) {
    Session& s = *session_;
    try {
      s.click(element);
    } catch (const WebDriverError& e) {
      const nlohmann::json cover = s.execute(
          "const r = arguments[0].getBoundingClientRect();"
          "const top = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);"
          "return (top ? top.outerHTML.slice(0, 300) : 'nothing') + ' over ' + arguments[0].outerHTML.slice(0, 200);",
          nlohmann::json::array({nlohmann::json{{"element-6066-11e4-a52e-4f735466cecf", element}}}));
      throw std::runtime_error(std::string(e.what()) + " — " + cover.dump());
    }
  }
  // Replaces a text field's content with real keys: select all, then type.
  void retype(const std::string& css, const std::string& text) {
    Session& s = *session_;
    const std::string field = s.find(css);
    s.click(field);
    s.sendKeys(field, std::string(keys::kControl) + "a" + keys::kNull);
    s.sendKeys(field, std::string(keys::kBackspace) + text);
  }

 private:
  void clickFound(const std::string& find, const std::string& css, const nlohmann::json& what) {
    Session& s = *session_;
    const auto args = nlohmann::json::array({css, what});
    s.waitFor(find, css + " " + what.dump(), std::chrono::seconds(20), args);
    clickOrSayWhatCovers(s.execute(find, args).at("element-6066-11e4-a52e-4f735466cecf").get<std::string>());
  }

 protected:

  std::filesystem::path dataHome_;
  std::unique_ptr<DemoSite> site_;
  std::unique_ptr<Driver> driver_;
  std::unique_ptr<Session> session_;
};

}  // namespace e2e
