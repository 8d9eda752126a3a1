// End-to-end on the real shell against the demo site: signing in, landing, the personal
// controls of the header applied to the document, and signing out.

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "e2e/demo_shell.hpp"
#include "e2e/demo_site.hpp"
#include "e2e/e2e_support.hpp"
#include "e2e/webdriver.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

class FrameE2E : public e2e::DemoShellTest {
 protected:
  json waitText(const std::string& text) {
    return session_->waitFor("return document.getElementById('root').textContent.includes(arguments[0]);",
                             "the text \"" + text + "\"", std::chrono::seconds(20), json::array({text}));
  }
};

TEST_F(FrameE2E, SignInLandSwitchLanguageThemeAndTextSizeThenSignOut) {
  e2e::Session& s = *session_;
  s.waitFor("return !!document.getElementById('signin-username');", "the sign-in view");
  EXPECT_EQ(s.execute("return document.activeElement && document.activeElement.id;"), "signin-username");
  s.sendKeys(s.find("#signin-username"), "admin");
  s.sendKeys(s.find("#signin-password"), std::string("admin-demo") + e2e::keys::kEnter);

  // The administrator holds session:read, so the booth is the landing view; the live channel
  // to the demo site opens.
  s.waitFor("return !!document.querySelector('[data-testid=logout]');", "the frame");
  EXPECT_EQ(s.execute("return document.querySelector('.nav-current').textContent;"), "Kabina");
  s.waitFor("const p = document.querySelector('[data-testid=live-status]'); return p && p.dataset.status === 'open';",
            "the live channel to open");
  EXPECT_EQ(s.execute("return document.documentElement.dataset.theme;"), "dark");
  screenshot("frame-dark.png");

  // English, light theme and 120 %, each applied at once.
  s.click(s.find("[data-testid=language-switch] button:nth-child(2)"));
  waitText("Booth");
  EXPECT_EQ(s.execute("return document.documentElement.lang;"), "en");
  s.click(s.find("[data-testid=theme-switch] button:nth-child(2)"));
  s.waitFor("return document.documentElement.dataset.theme === 'light';", "the light theme");
  EXPECT_EQ(s.execute("return getComputedStyle(document.body).backgroundColor;"), "rgb(250, 250, 247)");
  std::string larger = s.find("[data-testid=font-scale] button:last-child");
  s.click(larger);
  waitText("110%");
  s.click(s.find("[data-testid=font-scale] button:last-child"));
  waitText("120%");
  EXPECT_EQ(s.execute("return document.documentElement.style.fontSize;"), "120%");
  screenshot("frame-light.png");

  // Sign out: back to the sign-in view, in the dark theme at 100 %.
  s.click(s.find("[data-testid=logout]"));
  s.waitFor("return !!document.getElementById('signin-username');", "the sign-in view after signing out");
  EXPECT_EQ(s.execute("return document.documentElement.dataset.theme;"), "dark");
  EXPECT_EQ(s.execute("return document.documentElement.style.fontSize;"), "");

  // The preferences live with the user on the server: signing in again brings them back.
  s.sendKeys(s.find("#signin-username"), "admin");
  s.sendKeys(s.find("#signin-password"), std::string("admin-demo") + e2e::keys::kEnter);
  s.waitFor("return document.documentElement.dataset.theme === 'light';", "the stored theme");
  EXPECT_EQ(s.execute("return document.documentElement.lang;"), "en");
  EXPECT_EQ(s.execute("return document.documentElement.style.fontSize;"), "120%");
}

}  // namespace
