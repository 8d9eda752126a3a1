// End-to-end on the real shell against the demo site: an administrator, in the Tariff Lab, saves a
// draft of the active tariff with one price changed, prices three hours on both and publishes the
// draft; then adds a night tier on the tariff view and publishes it; a supervisor's publish is
// refused in place. Everything is typed and clicked as an operator would.

#include <gtest/gtest.h>

#include <string>

#include "e2e/demo_shell.hpp"
#include "e2e/site_client.hpp"
#include "e2e/webdriver.hpp"

using nlohmann::json;

namespace {

// The tests check each change twice: on the page through the session, and on the site through a
// separate API client. A message on the page alone does not prove that a version was stored.
class TariffE2E : public e2e::DemoShellTest {
 protected:
  e2e::Session& s() { return *session_; }

  // Needs a signed-in shell. It returns once at least one version row is there, so a caller that
  // counts rows next does not read a list that is still empty.
  void openTariff() {
    clickText("button.nav-link", {"Konfigurimi", "Setup"});
    clickText("button.tab", {"Tarifa", "Tariff"});
    s().waitFor("return document.querySelectorAll('[data-testid=tariff-version]').length > 0;", "the tariff's versions");
  }
  // Reads the page once without waiting, so call it only after a wait for the state being counted.
  int count(const std::string& css) { return s().execute("return document.querySelectorAll(arguments[0]).length;", json::array({css})).get<int>(); }
  // Gives an empty string for a missing element as well as for an empty one, so a check for text
  // fails in both cases.
  std::string textOf(const std::string& css) {
    const json v = s().execute("const e = document.querySelector(arguments[0]); return e ? e.textContent : '';", json::array({css}));
    return v.is_string() ? v.get<std::string>() : "";
  }
  // Gives -1 when the answer holds no versions array, which keeps a failed request apart from an
  // empty list.
  int versionsOnSite(e2e::SiteClient& client) {
    const auto answer = client.get("/api/tariff");
    return answer.body.contains("versions") && answer.body["versions"].is_array() ? static_cast<int>(answer.body["versions"].size()) : -1;
  }
};

// The order matters, as each publish adds one version to the count taken at the start: with 3 at
// first, the Lab's draft makes 4 and the night tier 5.
TEST_F(TariffE2E, AnAdministratorPublishesANightTierAndALabDraft) {
  e2e::SiteClient site(site_->url(), "admin", "admin-demo");
  const int before = versionsOnSite(site);
  ASSERT_GT(before, 0);
  signIn("admin", "admin-demo");
  openTariff();
  EXPECT_EQ(count("[data-testid=tariff-version]"), before);

  // The Lab: a draft of the active tariff with its hourly price at 3.00.
  clickText("button.tab", {"Lab Tarife", "Tariff Lab"});
  s().waitFor("return !!document.querySelector('[data-testid=lab-view]');", "the Lab");
  s().click(s().find("[data-testid=lab-new-draft]"));
  s().waitFor("return !!document.getElementById('draft-name');", "the draft dialog");
  s().sendKeys(s().find("#draft-name"), "Propozim dimri");
  retype("#dd-base-band0-price", "3.00");
  screenshot("tariff-draft-dialog.png");
  s().click(s().find("#draft-save"));
  // Both halves are needed: the dialog must be gone, and the Lab must have taken the draft as its
  // scenario, or the pricing below could run on another tariff.
  s().waitFor("return !document.getElementById('draft-name') && "
              "document.querySelector('[data-testid=lab-scenario-name]')?.textContent.includes('Propozim dimri');",
              "the saved draft as the scenario");

  // Three hours (the opening times) on the draft, then on the active tariff.
  s().click(s().find("[data-testid=lab-price]"));
  s().waitFor("return !!document.querySelector('[data-testid=lab-amount]');", "the draft's price");
  const std::string onDraft = textOf("[data-testid=lab-amount]");
  // Three hours at the typed 3.00 make 9.00. The amount is searched for within the text, so other
  // text around it does not matter.
  EXPECT_NE(onDraft.find("9.00"), std::string::npos) << onDraft;
  EXPECT_GT(count("[data-testid=lab-curve-chart] svg path"), 0);
  s().click(s().find("[data-testid=lab-active]"));
  // The draft's amount has to go first, or the next wait would be met by the old element and 9.00
  // read as the active tariff's price.
  s().waitFor("return !document.querySelector('[data-testid=lab-amount]');", "the result cleared");
  s().click(s().find("[data-testid=lab-price]"));
  s().waitFor("return !!document.querySelector('[data-testid=lab-amount]');", "the active tariff's price");
  const std::string onActive = textOf("[data-testid=lab-amount]");
  EXPECT_NE(onActive.find("6.00"), std::string::npos) << onActive;
  screenshotsInBothThemesAndLanguages("tariff-lab", [&] {
    // A selector matches svg and path elements in any namespace, but a browser draws them only in
    // the SVG one, so counting paths alone would miss a blank chart.
    s().waitFor("return document.querySelector('[data-testid=lab-curve-chart] svg')?.namespaceURI === "
                "'http://www.w3.org/2000/svg' && document.querySelectorAll('[data-testid=lab-curve-chart] svg path').length > 0;",
                "the curve, still SVG after a re-render");
  });

  // Publishing the draft asks first, then makes it the active version.
  clickContaining("[data-testid=lab-draft]", "Propozim dimri");
  s().waitFor("return !!document.querySelector('[data-testid=lab-publish]');", "the draft's buttons");
  s().click(s().find("[data-testid=lab-publish]"));
  s().click(s().find("#lab-confirm-yes"));
  // Waits for text in the message, so the site is asked only after the publish has been answered.
  s().waitFor("return !!document.querySelector('[data-testid=lab-success]')?.textContent;", "the published message");
  EXPECT_EQ(versionsOnSite(site), before + 1);
  EXPECT_EQ(site.get("/api/tariff").body["active"].value("name", ""), "Propozim dimri");

  // Back on the tariff: a night tier, from 22:00 to 06:00, on the form of the active tariff.
  clickText("button.tab", {"Tarifa", "Tariff"});
  s().waitFor("return document.querySelectorAll('[data-testid=tariff-version]').length === arguments[0];", "the versions",
              std::chrono::seconds(20), json::array({before + 1}));
  s().execute("document.querySelector('[data-testid=tariff-tiers]').open = true;");
  // The child combinator takes the last button directly under the body, passing over buttons
  // nested deeper.
  s().click(s().find("[data-testid=tariff-tiers] .tariff-tiers-body > button:last-child"));
  s().waitFor("return !!document.getElementById('tv-tier0-name');", "the new tier");
  s().sendKeys(s().find("#tv-tier0-name"), "Nata");
  s().sendKeys(s().find("#tv-tier0-from"), "22:00");
  s().sendKeys(s().find("#tv-tier0-to"), "06:00");
  // 22:00 is later than 06:00, so the window runs into the next day and the note must appear.
  s().waitFor("return !!document.querySelector('[data-testid=tariff-overnight]');", "the crosses-midnight note");
  s().sendKeys(s().find("#tariff-version-name"), "Me natë");
  // The tier is still unpublished here, so its row must outlast the theme and language switches to
  // be part of the publish below.
  screenshotsInBothThemesAndLanguages("tariff-view", [&] {
    s().waitFor("return !!document.getElementById('tv-tier0-name');", "the tier after a switch");
  });
  s().click(s().find("#tariff-publish-button"));
  s().waitFor("return !!document.querySelector('[data-testid=tariff-ok]');", "the published message");
  s().waitFor("return document.querySelectorAll('[data-testid=tariff-version]').length === arguments[0];", "the longer list",
              std::chrono::seconds(20), json::array({before + 2}));
  // The badge sits on the new version.
  const json badged = s().execute(
      "const b = document.querySelector('[data-testid=tariff-active-badge]');"
      "return b ? b.closest('[data-testid=tariff-version]').textContent : '';");
  EXPECT_NE(badged.get<std::string>().find("Me natë"), std::string::npos) << badged;
  // The auto makes a copy, so the cards reference below stays valid after the answer itself is
  // gone.
  const auto active = site.get("/api/tariff").body["active"];
  EXPECT_EQ(active.value("name", ""), "Me natë");
  const json& cards = active["structure"]["windowedCards"];
  ASSERT_TRUE(cards.is_array()) << active.dump();
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0].value("name", ""), "Nata");
  // Compares the whole object: an extra key or another time format would fail as well.
  EXPECT_EQ(cards[0]["window"], json({{"fromHour", "22:00"}, {"toHour", "06:00"}}));

}

TEST_F(TariffE2E, ASupervisorsPublishIsRefusedInPlace) {
  // The counts are read as the administrator, apart from the supervisor's session in the window.
  e2e::SiteClient site(site_->url(), "admin", "admin-demo");
  const int before = versionsOnSite(site);
  signIn("supervisor", "supervisor-demo");
  openTariff();
  s().sendKeys(s().find("#tariff-version-name"), "Nuk lejohet");
  s().click(s().find("#tariff-publish-button"));
  // An error element without text does not end this wait; the refusal has to say something.
  s().waitFor("return !!document.querySelector('[data-testid=tariff-error]')?.textContent;", "the refusal");
  EXPECT_FALSE(textOf("[data-testid=tariff-error]").empty());
  EXPECT_EQ(versionsOnSite(site), before);
  // The page must not show a row for the refused version either.
  EXPECT_EQ(count("[data-testid=tariff-version]"), before);
}

}  // namespace
