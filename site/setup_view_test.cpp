/*
 * Drives the setup view through a simulated screen, with scripted server answers and a clock the
 * tests advance by hand. A test replaces the answers it cares about before open, then clicks,
 * advances the clock and checks the visible text, the disabled buttons and the requests sent. The
 * cases cover summaries, the need for a controller, loading and failure, removal, save warnings
 * and malformed answers.
 */
#include "site/setup_view.hpp"

#include <gtest/gtest.h>

#include "site/testing/device_setup_fixture.hpp"

namespace site {
namespace {

using namespace site::testing;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(SetupView, EachSectionShowsItsDevicesWithTheirSummary) {
  SetupScreen s;
  s.open();
  const auto readers = s.rows("reader");
  ASSERT_EQ(readers.size(), 2u);
  EXPECT_TRUE(contains(readers[0], "qr-lan 10.0.0.7 acme-relay · R2")) << readers[0];
  // A reader without its relay is unbound; a device the server disabled says so.
  EXPECT_TRUE(contains(readers[1], "qr-lan unbound (disabled)")) << readers[1];
  // The tone is derived from the direction stored in the controller's relay list, so this also
  // checks the lookup from reader to controller.
  const auto* badge = s.h.ui->find(byTestId("device-barrier-badge"));
  ASSERT_NE(badge, nullptr);
  EXPECT_TRUE(contains(*badge->attr("class"), "tone-amber")) << "relay 2 is an exit relay";
  EXPECT_TRUE(contains(s.rows("printer").at(0), "escpos 10.0.0.30 at booth"));
  // A controller: its relays' badges and a test button per barrier relay (not the lamp relay 3).
  EXPECT_TRUE(contains(s.rows("access").at(0), "acme-relay 10.0.0.5 R1")) << s.rows("access").at(0);
  EXPECT_TRUE(contains(s.rows("access").at(0), "Test R1 Test R2 Edit Remove")) << s.rows("access").at(0);
  EXPECT_TRUE(contains(s.text("setup-section-reader"), "+ Add another reader"));
  EXPECT_TRUE(contains(s.h.ui->screenText(), "Add your barrier controllers first.")) << s.h.ui->screenText();
}

TEST(SetupView, ReadersAndCamerasWaitForAController) {
  SetupScreen s;
  // The only device is a printer with no config, so there is no controller for readers or cameras
  // to point at.
  s.h.server.on("GET", "/api/setup/state",
                ScriptedAnswer::json(200, {{"assignments", {{{"id", "p-1"}, {"category", "printer"}, {"driverId", "escpos"}}}}}, 10));
  s.open();
  EXPECT_EQ(s.text("setup-section-reader").find("+ Add"), std::string::npos);
  EXPECT_TRUE(contains(s.text("setup-section-camera"), "Add a controller first — a camera points at one of its relays."));
  EXPECT_TRUE(contains(s.text("setup-section-access"), "+ Add controller"));
  EXPECT_TRUE(contains(s.text("setup-section-printer"), "+ Add another printer"));
  // The printer row without a role shows no role text.
  EXPECT_EQ(s.rows("printer"), std::vector<std::string>{"escpos Edit Remove"});
}

TEST(SetupView, LoadingThenTheFailureOfEitherRead) {
  {
    SetupScreen s;
    // The state answer is held back until 500, so the loading line must stay until both reads have
    // data.
    s.h.server.on("GET", "/api/setup/state", ScriptedAnswer::json(200, stateAnswer(), 500));
    s.open();
    EXPECT_TRUE(s.h.ui->exists(byText("Loading device catalog…")));
    s.h.advance(500);
    EXPECT_FALSE(s.h.ui->exists(byTestId("setup-loading")));
  }
  // Now the catalog fails while the state read is left as the fixture scripts it; one failed read
  // is enough to replace the view.
  SetupScreen s;
  s.h.server.on("GET", "/api/setup/catalog", ScriptedAnswer::json(500, {{"error", "catalog offline"}}, 10));
  s.open();
  s.h.advance(2000);  // the cache's one retry
  EXPECT_EQ(s.text("setup-failed"), "Failed to load setup: catalog offline");
}

TEST(SetupView, RemovalAsksSendsOneRequestAndShowsAFailureInTheRow) {
  SetupScreen s;
  // The slash in the controller's id checks the encoding: the removal matches the scripted answer
  // only if the path carries c%2F1.
  s.h.server.on("GET", "/api/setup/state",
                ScriptedAnswer::json(200, {{"assignments", {controller("c/1"), {{"id", "r-1"}, {"category", "reader"}, {"driverId", "qr-lan"}}}}}, 10));
  s.h.server.on("DELETE", "/api/setup/assign/c%2F1", ScriptedAnswer::json(409, {{"error", "Readers still point at it"}}, 300));
  s.open();
  s.h.ui->click(byTestId("device-remove"));
  EXPECT_EQ(s.h.ui->textOf(byId("device-remove-confirm")).find("Remove this acme-relay device?") != std::string::npos, true);
  // A double click on yes is one request.
  s.h.ui->sendEvent("click", "device-remove-confirm.yes");
  // No time passes between the two events, so the second one arrives while the first request is
  // still unanswered.
  s.h.ui->sendEvent("click", "device-remove-confirm.yes");
  // The answer takes 300, so after 10 the row is caught in its removing state.
  s.h.advance(10);
  EXPECT_EQ(s.h.server.requestsTo("DELETE", "/api/setup/assign/c%2F1").size(), 1u);
  EXPECT_FALSE(s.h.ui->exists(byId("device-remove-confirm")));
  // Index 0 is the controller's row, because the controller section is drawn before the readers.
  const auto* row = s.h.ui->findAll(byTestId("device-row")).at(0);
  EXPECT_TRUE(contains(row->textContent(), "Removing…"));
  EXPECT_TRUE(s.h.ui->findAll(byTestId("device-edit")).at(0)->disabled());
  EXPECT_TRUE(s.h.ui->findAll(byTestId("device-remove")).at(0)->disabled());
  // The clock now stands past the 300 of the refusal: the row shows the server's message and can
  // be removed again.
  s.h.advance(300);
  EXPECT_EQ(s.text("device-remove-error"), "Readers still point at it");
  EXPECT_FALSE(s.h.ui->findAll(byTestId("device-remove")).at(0)->disabled());
  EXPECT_EQ(s.h.ui->findAll(byTestId("device-remove")).at(0)->textContent(), "Remove");

  // Removed: the list is read again, and a failing reread replaces the view.
  s.h.server.on("DELETE", "/api/setup/assign/c%2F1", ScriptedAnswer{204, "", {}, 10, false, {}});
  s.h.server.on("GET", "/api/setup/state", ScriptedAnswer::json(503, {{"error", "state offline"}}, 10));
  // The count before the second attempt is the baseline. The later check asks only for more reads,
  // not an exact number, because a failing read is also retried.
  const auto reads = s.h.server.requestsTo("GET", "/api/setup/state").size();
  s.h.ui->click(byTestId("device-remove"));
  s.h.ui->click(byId("device-remove-yes"));
  s.h.advance(2000);
  EXPECT_GT(s.h.server.requestsTo("GET", "/api/setup/state").size(), reads);
  EXPECT_EQ(s.text("setup-failed"), "Failed to load setup: state offline");
}

TEST(SetupView, ASaveWithWarningsShowsThemInItsSectionUntilDismissed) {
  SetupScreen s;
  // The second warning is a number, and the expected text below shows it being skipped. The first
  // contains tag characters that must appear literally, as text.
  s.h.server.on("POST", "/api/setup/assign",
                ScriptedAnswer::json(200, {{"warnings", {"Printer <b>unreachable</b> yet", 4}}}, 10));
  s.open();
  s.add("printer", "escpos");
  s.h.ui->type(byTestId("device-field-host"), "10.0.0.31");
  s.h.ui->click(byTestId("device-save"));
  s.h.advance(20);
  EXPECT_FALSE(s.h.ui->exists(byTestId("device-editor")));
  EXPECT_EQ(s.text("setup-warnings"), "⚠ Saved, but action needed: Printer <b>unreachable</b> yet Dismiss");
  // Warnings are kept by category, so a printer's save leaves the camera section untouched.
  EXPECT_FALSE(contains(s.text("setup-section-camera"), "Saved, but"));
  // One read comes from opening the view, the other from the invalidation after the save.
  EXPECT_EQ(s.h.server.requestsTo("GET", "/api/setup/state").size(), 2u) << "the list is read again";
  s.h.ui->click(byTestId("setup-dismiss"));
  EXPECT_FALSE(s.h.ui->exists(byTestId("setup-warnings")));
}

TEST(SetupView, BadInputNeverCrashesNorOffersWhatIsNotThere) {
  SetupScreen s;
  // Wrong types at several levels: a numeric driver id, a field list and an options list given as
  // text, and null in place of a category's list.
  s.h.server.on("GET", "/api/setup/catalog", ScriptedAnswer::json(200, json::parse(R"({
    "access": [{"id": 5}, {"id": "board", "configFields": "host"}],
    "reader": null,
    "camera": [{"id": "cam", "configFields": [{"key": "mode", "type": "select", "options": "x"}]}],
    "discoverable": "board"
  })"), 10));
  // The list holds a null entry, a controller without id whose relays are text, and a camera with
  // a numeric driver id and a null config.
  s.h.server.on("GET", "/api/setup/state", ScriptedAnswer::json(200, json::parse(R"({"assignments": [
    null,
    {"category": "access", "driverId": "board", "config": {"relays": "1,2"}},
    {"id": "x", "category": "camera", "driverId": 3, "config": null}
  ]})"), 10));
  s.open();
  // A device without id offers neither edit nor remove.
  ASSERT_EQ(s.rows("access").size(), 1u);
  EXPECT_TRUE(s.h.ui->findAll(byTestId("device-edit")).at(0)->disabled());
  EXPECT_TRUE(s.h.ui->findAll(byTestId("device-remove")).at(0)->disabled());
  // Readers cannot be added (no controller with an id); the camera with an unknown driver can be
  // opened but not saved or tested.
  EXPECT_TRUE(s.h.ui->exists(byTestId("setup-need-controller")));
  // The camera has an id, so its editor opens even though its driver cannot be matched.
  s.edit("camera", 0);
  EXPECT_TRUE(s.h.ui->isDisabled(byTestId("device-save")));
  EXPECT_TRUE(s.h.ui->isDisabled(byTestId("device-test")));
  // The editor must be closed first, since the view opens no second one beside it.
  s.h.ui->click(byTestId("device-cancel"));
  // Adding a controller: only the driver with an id, no scan (discoverable is not a list).
  s.h.ui->click(byTestId("setup-add-access"));
  s.h.advance(0);
  const auto& options = s.h.ui->get(byTestId("device-driver")).children();
  // The driver with the numeric id is left out, so board is the only driver after the leading
  // option.
  ASSERT_EQ(options.size(), 2u);
  EXPECT_EQ(options[1].textContent(), "board");
  s.h.ui->change(byTestId("device-driver"), "board");
  EXPECT_FALSE(s.h.ui->exists(byTestId("device-scan")));
  // The field area appears although the driver's configFields is text instead of a list.
  EXPECT_TRUE(s.h.ui->exists(byTestId("device-fields")));
}

}  // namespace
}  // namespace site
