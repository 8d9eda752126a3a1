/*
 * Device lists reach the strip in two ways here, as the scripted answer of the status endpoint and
 * as messages pushed over the live channel, and the tests read back the chips, the summary and the
 * issue list as text. A list has to be served before start(), since starting the booth already
 * sends the read. Request counts show when the strip does without the server.
 */
#include "booth/device_strip.hpp"

#include <gtest/gtest.h>

#include "booth/testing/booth_fixture.hpp"

namespace booth {
namespace {

using namespace ui::testing;
using namespace booth::testing;

// Builds one device as the server reports it, with no detail and a check two minutes (120'000 ms)
// before the start, shown as 11:58. Fields in extra replace these defaults, and a null role stands
// for a device without one.
json device(const std::string& id, const std::string& category, json role, const std::string& state,
            json extra = json::object()) {
  json d = {{"deviceId", id}, {"category", category}, {"roleKind", role}, {"state", state},
            {"detail", nullptr}, {"checkedAt", isoAt(kStartMs - 120'000)}};
  for (auto it = extra.begin(); it != extra.end(); ++it) d[it.key()] = it.value();
  return d;
}

struct Strip : BoothFixture {
  void serve(std::vector<json> devices) {
    h.server.on("GET", "/api/devices/status", ScriptedAnswer::json(200, {{"devices", devices}}));
  }
  std::vector<std::string> chips() const {
    std::vector<std::string> out;
    for (const auto* c : h.ui->findAll(byTestId("device-chip"))) out.push_back(c->textContent());
    return out;
  }
  std::string summary() const { return exists(byTestId("devices-summary")) ? textOf(byTestId("devices-summary")) : ""; }
  bool listOpen() const { return exists(byTestId("device-issues")); }
  // Gives one line per issue, its parts joined by " | ". A part that is not drawn adds nothing, so
  // a device without detail and check time reads "Reader exit | degraded".
  std::vector<std::string> issues() const {
    std::vector<std::string> out;
    for (const auto* c : h.ui->findAll(byTestId("device-issue"))) {
      std::string line;
      for (const char* part : {"dev-label", "dev-state", "dev-detail", "dev-checked"}) {
        for (const auto* e : withClass(*c, part)) line += (line.empty() ? "" : " | ") + e->textContent();
      }
      out.push_back(line);
    }
    return out;
  }
};

TEST_F(Strip, SitsInTheFooterForUsersWhoMayReadDevices) {
  start();
  const auto& footer = get(byTestId("footer"));
  EXPECT_EQ(withClass(footer, "device-strip").size(), 1u);
  EXPECT_TRUE(exists(byRole("region", "Devices")));
}

TEST_F(Strip, IsNotShownWithoutDeviceRead) {
  start({"session:read", "event:read"});
  EXPECT_FALSE(exists(byTestId("device-strip")));
  // Hiding the strip is not enough: without the permission the read must not be sent either.
  EXPECT_EQ(requests("GET", "/api/devices/status"), 0u);
}

TEST_F(Strip, WithNoDeviceItSaysSoAndShowsNoCount) {
  start();
  EXPECT_EQ(textOf(byTestId("devices-none")), "No devices configured.");
  EXPECT_EQ(summary(), "");
}

TEST_F(Strip, AFailedReadReadsAsNoDevices) {
  // The strip has no text for a failed read. The query holds no data, so the list stays empty just
  // as it does on a site without devices.
  h.server.on("GET", "/api/devices/status", ScriptedAnswer::json(500, {{"error", "down"}}));
  start();
  h.advance(1100);
  EXPECT_EQ(textOf(byTestId("devices-none")), "No devices configured.");
}

TEST_F(Strip, DevicesAreOrderedByCategoryThenRoleAndNamedInTheUsersLanguage) {
  // The devices are served out of order on purpose. The camera without a role has to come before
  // "entry" and "exit", and the unknown category and role have to appear last and untranslated.
  serve({device("p1", "printer", "booth", "ready"), device("c2", "camera", "exit", "ready"),
         device("a1", "access", "entry", "ready"), device("c1", "camera", "entry", "ready"),
         device("v1", "vision", nullptr, "ready"), device("r1", "reader", "lane", "ready"),
         device("x1", "thermometer", "roof", "ready"), device("c0", "camera", nullptr, "ready")});
  start();
  EXPECT_EQ(chips(), (std::vector<std::string>{"Relay entry", "Reader at lane", "Camera", "Camera entry", "Camera exit",
                                               "Printer at booth", "ANPR", "thermometer roof"}));
  EXPECT_EQ(summary(), "all ready");
  EXPECT_TRUE(hasClassToken(get(byTestId("devices-summary")), "tone-green"));
  // A ready chip opens nothing.
  for (const auto* c : h.ui->findAll(byTestId("device-chip"))) EXPECT_EQ(c->tag(), "span");
}

TEST_F(Strip, AnOfflineDeviceIsCountedAndItsChipOpensTheIssueList) {
  // The three devices cover the three states. The printer's detail contains markup, and the reader
  // has no check time, so its line must end after the state.
  serve({device("c1", "camera", "entry", "ready"),
         device("p1", "printer", "booth", "offline", {{"detail", "<b>paper out</b>"}, {"checkedAt", "2025-12-15T11:58:30Z"}}),
         device("r1", "reader", "exit", "degraded", {{"checkedAt", nullptr}})});
  start();
  EXPECT_EQ(summary(), "2 with issues");
  EXPECT_TRUE(hasClassToken(get(byTestId("devices-summary")), "tone-amber"));
  const auto chipEls = h.ui->findAll(byTestId("device-chip"));
  ASSERT_EQ(chipEls.size(), 3u);
  // The chips are in sorted order and not as served: the reader is first, the camera second and
  // the printer third, so index 2 is the offline one.
  EXPECT_TRUE(hasClassToken(*chipEls[0], "dev-degraded"));
  EXPECT_TRUE(hasClassToken(*chipEls[2], "dev-offline"));
  EXPECT_EQ(*chipEls[2]->attr("title"), "Click for details");

  h.ui->click(byText("Printer at booth"));
  ASSERT_TRUE(listOpen());
  EXPECT_TRUE(exists(byRole("heading", "Device issues")));
  EXPECT_EQ(issues(), (std::vector<std::string>{"Reader exit | degraded", "Printer at booth | offline | <b>paper out</b> | checked 11:58"}));
  EXPECT_EQ(h.app->page().lastHtml().find("<b>paper"), std::string::npos);

  // From here the list is closed in four ways: by its button, by Escape, by a press on the
  // backdrop and by a second press on the summary.
  h.ui->click(byRole("button", "Close"));
  EXPECT_FALSE(listOpen());
  h.ui->click(byTestId("devices-summary"));
  EXPECT_TRUE(listOpen());
  h.ui->escape(byTestId("device-issues"));
  EXPECT_FALSE(listOpen());
  h.ui->click(byTestId("devices-summary"));
  h.ui->click(byTestId("devices-backdrop"));  // a press anywhere outside the strip
  EXPECT_FALSE(listOpen());
  h.ui->click(byTestId("devices-summary"));
  h.ui->click(byTestId("devices-summary"));
  EXPECT_FALSE(listOpen());
}

TEST_F(Strip, TheLiveDevicesWinAndTheListClosesOnceEverythingIsReady) {
  serve({device("c1", "camera", "entry", "offline")});
  start();
  EXPECT_EQ(summary(), "1 with issues");
  EXPECT_EQ(requests("GET", "/api/devices/status"), 1u);

  // The live list replaces the one that was read and is not merged with it: the entry camera,
  // known from the read alone, disappears.
  push({{"kind", "hello"}, {"devices", {device("a1", "access", "exit", "ready"), device("c9", "camera", "exit", "offline")}}});
  EXPECT_EQ(chips(), (std::vector<std::string>{"Relay exit", "Camera exit"}));
  h.ui->click(byText("Camera exit"));
  ASSERT_TRUE(listOpen());
  EXPECT_EQ(issues(), std::vector<std::string>{"Camera exit | offline | checked 11:58"});

  // This was the last device with an issue, so the count falls to 0 and sync closes the list
  // without a click.
  push({{"kind", "device-status"}, {"event", device("c9", "camera", "exit", "ready")}});
  EXPECT_FALSE(listOpen());
  EXPECT_EQ(summary(), "all ready");
  // A minute passes without a second read, because the watch on the server was dropped when the
  // live devices arrived.
  h.advance(60'000);
  EXPECT_EQ(requests("GET", "/api/devices/status"), 1u);
}

}  // namespace
}  // namespace booth
