// End-to-end on the real shell against the demo site, as the administrator: the device list with
// the seeded controllers' wiring badges and the controller dialog, the site view with a module
// switched off and on again (the navigation follows), and the subscription register with its
// dialog and quote, and the plans; a relay pulsed from the list lands in the ledger as a test, a
// camera reads a plate, a printer's refusal shows, and the radar bypass warns. Screenshots of each in both themes and languages.

#include <gtest/gtest.h>

#include <string>

#include "e2e/demo_shell.hpp"
#include "e2e/site_client.hpp"
#include "e2e/webdriver.hpp"

using nlohmann::json;

namespace {

class SiteAndSubscriptionsE2E : public e2e::DemoShellTest {
 protected:
  e2e::Session& s() { return *session_; }

  void waitForCount(const std::string& css, int atLeast, const std::string& what) {
    s().waitFor("return document.querySelectorAll(arguments[0]).length >= arguments[1];", what, std::chrono::seconds(20),
                json::array({css, atLeast}));
  }
  // Clicks the button matching `buttonCss` inside the first `rowCss` whose text holds `rowText`.
  void clickInRow(const std::string& rowCss, const std::string& rowText, const std::string& buttonCss) {
    const auto find = "const row = [...document.querySelectorAll(arguments[0])].find((r) => r.textContent.includes(arguments[1]));"
                      "return row ? row.querySelector(arguments[2]) : null;";
    const json args = json::array({rowCss, rowText, buttonCss});
    s().waitFor(find, rowText + " " + buttonCss, std::chrono::seconds(20), args);
    clickOrSayWhatCovers(s().execute(find, args).at("element-6066-11e4-a52e-4f735466cecf").get<std::string>());
  }
  bool navShows(const std::string& css, const std::vector<std::string>& texts) {
    return s()
        .execute("return [...document.querySelectorAll(arguments[0])].some((b) => arguments[1].includes(b.textContent.trim()));",
                 json::array({css, texts}))
        .get<bool>();
  }
};

TEST_F(SiteAndSubscriptionsE2E, DevicesWiringSiteViewAndModuleSwitch) {
  signIn("admin", "admin-demo");
  clickText("button.nav-link", {"Konfigurimi", "Setup"});

  // The seeded devices: the entry controller wired with a button and a radar, the exit controller
  // in the older form read as a button and a loop.
  waitForCount("[data-testid=device-row]", 8, "the seeded devices");
  s().waitFor("return [...document.querySelectorAll('[data-testid=wiring-badge]')].map((b) => b.textContent.trim())"
              ".includes('R1·btn1·radar2');",
              "the entry controller's badge");
  EXPECT_TRUE(s().execute("return [...document.querySelectorAll('[data-testid=wiring-badge]')].map((b) => b.textContent.trim())"
                          ".includes('R1·btn2·loop3');")
                  .get<bool>());
  screenshotsInBothThemesAndLanguages("setup-devices", [&] { waitForCount("[data-testid=device-row]", 8, "the devices"); });

  // The entry controller's dialog shows its wiring.
  clickInRow("[data-testid=device-row]", "192.168.10.20", "[data-testid=device-edit]");
  s().waitFor("return !!document.querySelector('[data-testid=device-editor] [data-testid=wiring-outputs]');", "the wiring editor");
  waitForCount("[data-testid=device-editor] [data-testid=wiring-input]", 2, "the two inputs");
  screenshot("setup-controller-dialog.png");
  press("[data-testid=device-cancel]");
  s().waitFor("return !document.querySelector('[data-testid=device-editor]');", "the dialog closed");

  // The site view; Car wash switched off takes its header entry and Setup tab away, and back.
  clickText("button.tab", {"Park", "Site"});
  s().waitFor("return !!document.querySelector('[data-testid=site-occupancy-figures]');", "the occupancy");
  screenshotsInBothThemesAndLanguages("site-view", [&] {
    s().waitFor("return !!document.querySelector('#site-module-carwash:not([disabled])');", "the modules");
  });
  const std::vector<std::string> carWash = {"Lavazh", "Car wash"};
  ASSERT_TRUE(navShows("button.tab", carWash));
  press("#site-module-carwash");
  s().waitFor("return ![...document.querySelectorAll('button.tab')].some((b) => ['Lavazh', 'Car wash'].includes(b.textContent.trim()));",
              "the Car wash tab gone", std::chrono::seconds(20));
  s().waitFor("return !document.querySelector('#site-module-carwash').checked && !document.querySelector('#site-module-carwash').disabled;",
              "the switch settled");
  EXPECT_FALSE(navShows("button.nav-link", carWash));
  press("#site-module-carwash");
  s().waitFor("return [...document.querySelectorAll('button.tab')].some((b) => ['Lavazh', 'Car wash'].includes(b.textContent.trim()));",
              "the Car wash tab back", std::chrono::seconds(20));
}

TEST_F(SiteAndSubscriptionsE2E, RegisterWithItsQuoteAndThePlans) {
  signIn("admin", "admin-demo");
  clickText("button.nav-link", {"Abonimet", "Subscriptions"});
  waitForCount("[data-testid=subs-row]", 10, "the seeded subscriptions");
  screenshotsInBothThemesAndLanguages("subscriptions-register", [&] { waitForCount("[data-testid=subs-row]", 10, "the rows"); });

  // A new subscription on the monthly plan: the server's quote shows beside the end date.
  press("[data-testid=subs-add]");
  s().waitFor("return !!document.querySelector('[data-testid=subs-form]');", "the dialog");
  const auto option = "return [...document.querySelectorAll('#subs-plan option')].find((o) => o.textContent.includes('Monthly 24/7')) || null;";
  s().waitFor(option, "the monthly plan");
  s().click(s().execute(option).at("element-6066-11e4-a52e-4f735466cecf").get<std::string>());
  s().waitFor("return /[0-9]/.test(document.querySelector('[data-testid=subs-quote]')?.textContent || '');", "the quote",
              std::chrono::seconds(20));
  screenshot("subscriptions-dialog.png");
  press("[data-testid=subs-cancel]");
  s().waitFor("return !document.querySelector('[data-testid=subs-form]');", "the dialog closed");

  clickText("button.tab", {"Planet", "Plans"});
  s().waitFor("return [...document.querySelectorAll('[data-testid=plan-name]')].some((n) => n.textContent.includes('Monthly 24/7'));",
              "the plans");
  screenshotsInBothThemesAndLanguages("subscriptions-plans", [&] { waitForCount("[data-testid=plan-card]", 3, "the plans"); });
}

TEST_F(SiteAndSubscriptionsE2E, RelayPulsePlateReadPrintFailureAndRadarBypass) {
  signIn("admin", "admin-demo");
  clickText("button.nav-link", {"Konfigurimi", "Setup"});
  waitForCount("[data-testid=device-row]", 8, "the seeded devices");

  // Pulsing R1 of the entry controller asks first; the ledger then holds the test.
  clickInRow("[data-testid=device-row]", "192.168.10.20", "[data-testid=relay-test-1]");
  press("#relay-test-yes");
  s().waitFor("return (document.querySelector('[data-testid=relay-test-outcome]')?.textContent || '').includes('✓ R1');",
              "the pulse's outcome", std::chrono::seconds(20));
  e2e::SiteClient client(site_->url(), "admin", "admin-demo");
  const e2e::SiteAnswer events = client.get("/api/events?limit=50");
  ASSERT_EQ(events.status, 200);
  EXPECT_NE(events.text.find("setup.relayTest"), std::string::npos);

  // The entry camera reads a plate.
  clickInRow("[data-testid=device-row]", "192.168.10.41", "[data-testid=device-edit]");
  press("[data-testid=device-anpr-test-button]");
  s().waitFor("return (document.querySelector('[data-testid=device-anpr-outcome]')?.textContent || '').includes('✓');",
              "the plate read", std::chrono::seconds(20));
  screenshot("setup-camera-dialog.png");
  press("[data-testid=device-cancel]");
  s().waitFor("return !document.querySelector('[data-testid=device-editor]');", "the dialog closed");

  // A printer that rejects the job says so in the dialog, in amber, with the reason's text.
  ASSERT_EQ(client.post("/api/sim/setup", {{"print", "print-failed"}}).status, 200);
  clickInRow("[data-testid=device-row]", "192.168.10.52", "[data-testid=device-edit]");
  press("[data-testid=device-print-test-button]");
  s().waitFor("return (document.querySelector('[data-testid=device-print-outcome]')?.textContent || '').includes('⚠');",
              "the failed print test", std::chrono::seconds(20));
  EXPECT_TRUE(s().execute("return document.querySelector('[data-testid=device-print-outcome]').textContent.includes(arguments[0]);",
                          json::array({"Printeri nuk pranoi punën"}))
                  .get<bool>());
  press("[data-testid=device-cancel]");
  s().waitFor("return !document.querySelector('[data-testid=device-editor]');", "the dialog closed");

  // Bypassing the radar warns on the page and reaches the site's configuration.
  press("#presence-bypass-radar");
  s().waitFor("return !!document.querySelector('[data-testid=presence-bypass-active]');", "the bypass warning",
              std::chrono::seconds(20));
  const e2e::SiteAnswer config = client.get("/api/site-config");
  EXPECT_EQ(config.body.value("bypassPresenceRadar", false), true);
}

TEST_F(SiteAndSubscriptionsE2E, SupervisorSellsReadsACardAndRevokes) {
  e2e::SiteClient supervisorApi(site_->url(), "supervisor", "supervisor-demo");
  ASSERT_EQ(supervisorApi.post("/api/shift/open", {{"till", "booth"}}).status, 200);
  e2e::SiteClient admin(site_->url(), "admin", "admin-demo");
  constexpr const char* kCard = "0004519999";

  signIn("supervisor", "supervisor-demo");
  clickText("button.nav-link", {"Abonimet", "Subscriptions"});
  waitForCount("[data-testid=subs-row]", 10, "the seeded subscriptions");
  press("[data-testid=subs-add]");
  s().waitFor("return !!document.querySelector('[data-testid=subs-form]');", "the dialog");
  retype("#subs-holder", "Arben Provë");
  const auto plan = "return [...document.querySelectorAll('#subs-plan option')].find((o) => o.textContent.includes('Monthly 24/7')) || null;";
  s().waitFor(plan, "the monthly plan");
  s().click(s().execute(plan).at("element-6066-11e4-a52e-4f735466cecf").get<std::string>());
  s().waitFor("return /[0-9]/.test(document.querySelector('[data-testid=subs-quote]')?.textContent || '');", "the quote",
              std::chrono::seconds(20));

  // A second credential, an RF card read at the booth's reader.
  press("[data-testid=subs-add-cred]");
  const auto rf = "return document.querySelector('#subs-cred-kind-1 option[value=rf]');";
  s().waitFor(rf, "the second credential row");
  s().click(s().execute(rf).at("element-6066-11e4-a52e-4f735466cecf").get<std::string>());
  press("[data-testid=subs-read-card-1]");
  clickContaining("[data-testid^=subs-reader-]", "kabin");
  s().waitFor("return !!document.querySelector('[data-testid=subs-capture-status]');", "the waiting panel");
  screenshot("subscriptions-capture.png");
  ASSERT_EQ(admin.post("/api/sim/reader/present", {{"deviceId", "reader-booth"}, {"value", kCard}}).status, 200);
  s().waitFor("return document.querySelector('#subs-cred-value-1')?.value === arguments[0];", "the card in its row",
              std::chrono::seconds(20), json::array({kCard}));

  press("[data-testid=subs-save]");
  s().waitFor("return (document.querySelector('[data-testid=subs-message]')?.textContent || '').includes('Shitja u regjistrua: 60 EUR');",
              "the sale", std::chrono::seconds(20));

  // The card opens the entry; after Revoke it is refused.
  const e2e::SiteAnswer in = admin.post("/api/sim/arrive", {{"credential", kCard}});
  ASSERT_EQ(in.status, 200) << in.text;
  EXPECT_EQ(in.body.value("admitted", false), true) << in.text;
  ASSERT_EQ(admin.post("/api/sim/depart", {{"credential", kCard}}).status, 200);
  clickInRow("[data-testid=subs-row]", "Arben Provë", "[data-testid^=subs-revoke]");
  press("#subs-confirm-yes");
  s().waitFor("const row = [...document.querySelectorAll('[data-testid=subs-row]')].find((r) => r.textContent.includes('Arben Provë'));"
              "return !!row && !row.querySelector('[data-testid^=subs-revoke]');",
              "the revoked row", std::chrono::seconds(20));
  const e2e::SiteAnswer refused = admin.post("/api/sim/arrive", {{"credential", kCard}});
  EXPECT_EQ(refused.body.value("admitted", true), false) << refused.text;
  EXPECT_NE(refused.text.find("sub.refused.outOfWindow"), std::string::npos) << refused.text;
}

}  // namespace
