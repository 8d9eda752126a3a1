/*
 * Drives the device dialog through a simulated page and a server with scripted answers, then
 * compares the text on screen and the JSON bodies sent. A case scripts its answers, opens the
 * setup screen, enters the dialog by add or edit, acts on elements by test id and advances the
 * clock past the answer's delay before it looks at the outcome. That order matters: until the
 * clock moves, a request stays in flight, which several cases use to check the busy state. Option
 * values in the selects are mostly positions in the list, so the cases also prove that a position
 * turns into the right stored value. Cases share no screen, so request counts start from nothing.
 */
#include "site/device_editor.hpp"

#include <gtest/gtest.h>

#include "site/testing/device_setup_fixture.hpp"

namespace site {
namespace {

using namespace site::testing;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Gives a null value when no such request was sent, because back() on an empty vector is
// undefined. A caller that then indexes the result with "config" gets null again, so a missing
// request shows up as a failed comparison and not as a crash.
json lastBody(const SetupScreen& s, const std::string& method, const std::string& path) {
  auto b = s.bodies(method, path);
  return b.empty() ? json() : b.back();
}

// The three blocks have a screen of their own each, so bodies recorded in one cannot satisfy
// lastBody in another.
TEST(DeviceEditor, TheValuesATestAndASaveCarry) {
  // Adding: untouched booleans, an empty field without default, typed texts as typed.
  {
    SetupScreen s;
    s.h.server.on("POST", "/api/setup/test", ScriptedAnswer::json(200, {{"health", {{"status", "ready"}}}}, 10));
    s.h.server.on("POST", "/api/setup/assign", ScriptedAnswer::json(200, json::object(), 10));
    s.open();
    s.add("camera", "hik-cam");
    // Only the host and the password are typed. The username "admin" expected in the body below
    // therefore has to come from the field's default.
    s.h.ui->type(byTestId("device-field-host"), "10.0.0.21");
    s.h.ui->type(byTestId("device-field-password"), "s3cret");
    // The eye shows what was typed; the page keeps it, the terminal never writes it.
    EXPECT_EQ(*s.h.ui->get(byTestId("device-field-password")).attr("type"), "password");
    s.h.ui->click(byTestId("device-reveal-password"));
    EXPECT_EQ(*s.h.ui->get(byTestId("device-field-password")).attr("type"), "text");
    EXPECT_EQ(*s.h.ui->get(byTestId("device-reveal-password")).attr("title"), "Hide password");
    EXPECT_EQ(s.h.ui->valueOf(byTestId("device-field-password")), "s3cret");
    // Searched while the password is shown in clear and valueOf has just returned it, the moment
    // when a value written into the markup would be most likely to appear.
    EXPECT_EQ(s.h.fakePage.pageHtml().find("s3cret"), std::string::npos);
    s.h.ui->click(byTestId("device-test"));
    // The answer is due after 10, so 20 completes the request before the next step. The same
    // margin is used throughout this block.
    s.h.advance(20);
    // JSON equality ignores the order of members but not their presence, so an extra member fails
    // as surely as a missing one. Untouched booleans must be sent explicitly: false for
    // alarmPushEnabled and true for snapshot.
    EXPECT_EQ(lastBody(s, "POST", "/api/setup/test"),
              (json{{"driverId", "hik-cam"},
                    {"config", {{"host", "10.0.0.21"}, {"username", "admin"}, {"password", "s3cret"}, {"alarmPushEnabled", false}, {"snapshot", true}}}}));
    // The barrier, then plate recognition with and without its auto-trigger.
    s.h.ui->change(byTestId("device-controller"), "0");
    // Comes after the choice of controller because the relays on offer are those of the chosen
    // controller.
    s.h.ui->change(byTestId("device-relay"), "1");
    EXPECT_EQ(s.text("device-inherits"), "inherits Entry");
    s.h.ui->change(byTestId("device-anpr"), "true");
    // Turning the auto-trigger off must send an explicit false next to anpr true; leaving the
    // member out would not match the body expected below.
    s.h.ui->change(byTestId("device-anpr-auto"), "false");
    s.h.ui->click(byTestId("device-save"));
    s.h.advance(20);
    // The controller chosen as position "0" is saved as its id "c-1", and the barrier and plate
    // recognition members go inside config, beside the driver's own fields. Unlike the test
    // request, this body also names the category.
    EXPECT_EQ(lastBody(s, "POST", "/api/setup/assign"),
              (json{{"category", "camera"},
                    {"driverId", "hik-cam"},
                    {"config", {{"host", "10.0.0.21"}, {"username", "admin"}, {"password", "s3cret"}, {"alarmPushEnabled", false},
                                {"snapshot", true}, {"controllerId", "c-1"}, {"relay", 1}, {"anpr", true}, {"anprAutoTrigger", false}}}}));
  }
  // Editing: stored values keep their type, members of no field are not sent back, unticking
  // plate recognition removes both of its members.
  {
    SetupScreen s;
    s.h.server.on("PATCH", "/api/setup/assign/cam-7", ScriptedAnswer::json(200, json::object(), 10));
    s.open();
    s.edit("camera", 0);
    EXPECT_EQ(s.h.ui->valueOf(byTestId("device-field-username")), "ops");
    s.h.ui->change(byTestId("device-anpr"), "false");
    s.h.ui->click(byTestId("device-save"));
    s.h.advance(20);
    // An edit sends config alone, without category or driverId, as the path already names the
    // device. No password was typed in this block, and none is sent.
    EXPECT_EQ(lastBody(s, "PATCH", "/api/setup/assign/cam-7"),
              (json{{"config", {{"host", "10.0.0.20"}, {"username", "ops"}, {"alarmPushEnabled", true}, {"snapshot", true},
                                {"controllerId", "c-1"}, {"relay", 1}}}}));
  }
  // A scan's values keep their type; what is no field of the driver is not saved. A number field
  // sends what it shows, even text that is no number.
  {
    SetupScreen s;
    // The device offered carries a numeric port and a "mac" member, one to check that the type
    // survives and the other to check that unknown members are dropped.
    s.h.server.on("GET", "/api/setup/discover/acme-relay",
                  ScriptedAnswer::json(200, {{"devices", {{{"id", "m1"}, {"label", "Board <1>"}, {"health", {{"status", "degraded"}}},
                                                           {"info", {{"firmware", "2.1"}}},
                                                           {"config", {{"host", "10.0.0.40"}, {"port", 8080}, {"mac", "aa:bb"}}}}}}},
                                     10));
    s.h.server.on("POST", "/api/setup/test", ScriptedAnswer::json(200, json::object(), 10));
    s.open();
    s.add("access", "acme-relay");
    s.h.ui->click(byTestId("device-scan-button"));
    s.h.advance(20);
    // The angle brackets in the label must come out as plain characters, and the firmware from
    // "info" is shortened to "fw 2.1".
    EXPECT_EQ(s.text("device-found"), "Use Board <1> ● degraded · fw 2.1");
    s.h.ui->click(byText("Use"));
    EXPECT_EQ(s.h.ui->valueOf(byTestId("device-field-host")), "10.0.0.40");
    s.h.ui->click(byTestId("device-test"));
    s.h.advance(20);
    json config = lastBody(s, "POST", "/api/setup/test")["config"];
    EXPECT_EQ(config["port"], 8080);
    EXPECT_FALSE(config.contains("mac"));
    // Typing replaces the number taken from the scan with text. The next request must carry the
    // string "80a": neither the earlier 8080 nor a partly parsed 80.
    s.h.ui->type(byTestId("device-field-port"), "80a");
    s.h.ui->click(byTestId("device-test"));
    s.h.advance(20);
    EXPECT_EQ(lastBody(s, "POST", "/api/setup/test")["config"]["port"], "80a");
  }
}

TEST(DeviceEditor, SwitchingAPrinterToUsb) {
  SetupScreen s;
  s.h.server.on("GET", "/api/setup/usb-printers",
                ScriptedAnswer::json(200, {{"printers", {{{"path", "/dev/usb/lp0"}, {"description", "TM-T20"}}, {{"path", "/dev/usb/lp1"}}}}}, 10));
  s.open();
  s.add("printer", "escpos");
  EXPECT_TRUE(s.h.ui->exists(byTestId("device-field-host")));
  EXPECT_FALSE(s.h.ui->exists(byTestId("device-field-devicePath")));
  // The value is the option's position; the body saved at the end shows that position 1 stands for
  // "usb".
  s.h.ui->change(byTestId("device-field-transport"), "1");
  s.h.advance(20);
  EXPECT_FALSE(s.h.ui->exists(byTestId("device-field-host")));
  EXPECT_FALSE(s.h.ui->exists(byTestId("device-field-port")));
  EXPECT_EQ(s.h.server.requestsTo("GET", "/api/setup/usb-printers").size(), 1u);
  std::vector<std::string> offered;
  for (const auto& o : s.h.ui->get(byTestId("device-field-devicePath")).children()) offered.push_back(o.textContent());
  // The second printer has no description, so its label is the bare path with no trailing dash.
  EXPECT_EQ(offered, (std::vector<std::string>{"/dev/usb/lp0 — TM-T20", "/dev/usb/lp1"}));
  // Typing elsewhere asks nothing more; switching away and back asks once more.
  s.h.ui->change(byTestId("device-field-role"), "0");
  s.h.advance(20);
  // Every change of the form runs the check that may ask for printers, so a change of role would
  // ask again if the dialog did not remember that it had already asked.
  EXPECT_EQ(s.h.server.requestsTo("GET", "/api/setup/usb-printers").size(), 1u);
  s.h.ui->change(byTestId("device-field-transport"), "0");
  s.h.ui->change(byTestId("device-field-transport"), "1");
  s.h.advance(20);
  // Leaving USB forgets that the list was asked for, so coming back raises the count from 1 to 2.
  EXPECT_EQ(s.h.server.requestsTo("GET", "/api/setup/usb-printers").size(), 2u);
  s.h.server.on("POST", "/api/setup/assign", ScriptedAnswer::json(200, json::object(), 10));
  s.h.ui->click(byTestId("device-save"));
  s.h.advance(20);
  // No path was picked by hand: the first printer listed, /dev/usb/lp0, is taken as the value. The
  // hidden host was left empty and is absent from the body.
  EXPECT_EQ(lastBody(s, "POST", "/api/setup/assign")["config"],
            (json{{"transport", "usb"}, {"devicePath", "/dev/usb/lp0"}, {"port", 9100}, {"role", "booth-receipt"}}))
      << "the hidden port keeps its default: the server ignores it for USB";
}

TEST(DeviceEditor, AStoredUsbPathNoLongerPresentIsOfferedFirst) {
  // Runs once with a list that lacks the stored path and once with a failed request, since the
  // control is a select in the first case and a text input in the second.
  for (bool none : {false, true}) {
    SetupScreen s;
    json state = stateAnswer();
    // Replaces the whole config, so no host or port of the fixture remains. Entry 4 has to be the
    // printer that row 0 opens below; reordering the fixture's assignments would break this.
    state["assignments"][4]["config"] = {{"transport", "usb"}, {"devicePath", "/dev/usb/lp3"}, {"role", "lane-exit"}};
    s.h.server.on("GET", "/api/setup/state", ScriptedAnswer::json(200, state, 10));
    s.h.server.on("GET", "/api/setup/usb-printers",
                  none ? ScriptedAnswer::json(500, {{"error", "x"}}, 10)
                       : ScriptedAnswer::json(200, {{"printers", {{{"path", "/dev/usb/lp0"}, {"description", "TM-T20"}}}}}, 10));
    s.open();
    EXPECT_TRUE(contains(s.rows("printer").at(0), "at lane"));
    s.edit("printer", 0);
    s.h.advance(20);
    if (none) {
      // A failed list counts as empty: the path is typed.
      EXPECT_EQ(s.h.ui->valueOf(byTestId("device-field-devicePath")), "/dev/usb/lp3");
      EXPECT_TRUE(s.h.ui->exists(byTestId("device-usb-none")));
      continue;
    }
    const auto& options = s.h.ui->get(byTestId("device-field-devicePath")).children();
    ASSERT_EQ(options.size(), 2u);
    EXPECT_EQ(options[0].textContent(), "/dev/usb/lp3 — saved — not present now");
    // Position 0 is the stored path, so opening the dialog does not quietly move the device to
    // /dev/usb/lp0, the only printer present.
    EXPECT_EQ(s.h.ui->valueOf(byTestId("device-field-devicePath")), "0");
  }
}

TEST(DeviceEditor, ThePushAddressFollowsTheTestAndDropsAStaleAnswer) {
  SetupScreen s;
  s.h.server.on("POST", "/api/setup/test", ScriptedAnswer::json(200, {{"health", {{"status", "ready"}, {"detail", "ISAPI 2.0"}}},
                                                                     {"preconditions", {{"ok", false}, {"issues", {{{"key", "ntp"}, {"message", "NTP off"}, {"fixable", true}}}}}}},
                                                               10));
  // The answer depends on the host asked for: 200 for the old one and 10 for the new one. The long
  // delay leaves room to edit the host while the first request is still in flight.
  s.h.server.onCall("GET", "/api/setup/backend-ips", [](const core::HttpRequest& r) {
    const bool second = r.url.find("host=10.0.0.99") != std::string::npos;
    return ScriptedAnswer::json(200, {{"candidates", {{{"ip", "192.168.9.1"}, {"iface", "wlan0"}},
                                                      {{"ip", second ? "10.0.0.3" : "10.0.0.2"}, {"iface", "eth0"}, {"onDeviceSubnet", true}}}},
                                      {"port", 3000}},
                                second ? 10 : 200);
  });
  s.h.server.on("PATCH", "/api/setup/assign/cam-7", ScriptedAnswer::json(200, json::object(), 10));
  s.open();
  s.edit("camera", 0);
  s.h.ui->click(byTestId("device-test"));
  s.h.advance(20);
  EXPECT_EQ(s.text("device-test-outcome"), "Device: ● ready — ISAPI 2.0 ⚠ NTP off (auto-fixed on save)");
  auto asked = s.h.server.requestsTo("GET", "/api/setup/backend-ips");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(contains(asked[0].url, "/api/setup/backend-ips?host=10.0.0.20"));
  // The host changes before the answer: the result goes, the answer for the old host is dropped.
  s.h.ui->type(byTestId("device-field-host"), "10.0.0.99");
  // Waits beyond the 200 of the first address request, so its answer has arrived and been dropped
  // by the time the next lines look. A shorter wait would pass without proving that.
  s.h.advance(300);
  EXPECT_FALSE(s.h.ui->exists(byTestId("device-push")));
  // An absent outcome and one without the old result both pass. The existence check comes first so
  // that text is not read from an element that may not be there.
  EXPECT_FALSE(s.h.ui->exists(byTestId("device-test-outcome")) && contains(s.text("device-test-outcome"), "ready"));
  s.h.ui->click(byTestId("device-test"));
  // Covers two answers in a row: the test's at 10, then that of the address request it triggers at
  // 20.
  s.h.advance(30);
  EXPECT_TRUE(contains(s.h.server.requestsTo("GET", "/api/setup/backend-ips").back().url, "host=10.0.0.99"));
  // Position 1 is the candidate marked onDeviceSubnet. It is preselected although another address
  // comes before it in the list.
  EXPECT_EQ(s.h.ui->valueOf(byTestId("device-push-ip")), "1");
  EXPECT_EQ(s.h.ui->get(byTestId("device-push-ip")).children().at(1).textContent(), "10.0.0.3 (eth0) — on device subnet");
  EXPECT_FALSE(s.h.ui->exists(byTestId("device-no-nic")));
  s.h.ui->click(byTestId("device-save"));
  s.h.advance(20);
  // The address goes beside config in the body, not inside it, and is sent although the user never
  // touched the select.
  EXPECT_EQ(lastBody(s, "PATCH", "/api/setup/assign/cam-7")["backendIp"], "10.0.0.3");
}

TEST(DeviceEditor, ThePushHostIsPercentEncodedAndNoSubnetAddressAsksForAChoice) {
  SetupScreen s;
  json state = stateAnswer();
  // A raw "&" would end the host and start a second query parameter, x=2. Encoded, the space
  // becomes %20, "&" becomes %26 and "=" becomes %3D, so the server receives one value.
  state["assignments"][3]["config"]["host"] = "cam 1&x=2";
  s.h.server.on("GET", "/api/setup/state", ScriptedAnswer::json(200, state, 10));
  // The device answers as offline, yet the addresses are still asked for: what triggers the
  // request is a completed test, not a ready device.
  s.h.server.on("POST", "/api/setup/test", ScriptedAnswer::json(200, {{"health", {{"status", "offline"}}}, {"preconditions", {{"ok", true}}}}, 10));
  s.h.server.on("GET", "/api/setup/backend-ips",
                ScriptedAnswer::json(200, {{"candidates", {{{"ip", "192.168.9.1"}, {"iface", "wlan0"}}}}, {"port", 3000}}, 10));
  s.open();
  s.edit("camera", 0);
  s.h.ui->click(byTestId("device-test"));
  s.h.advance(40);
  EXPECT_EQ(s.text("device-test-outcome"), "Device: ● offline ● preconditions OK");
  EXPECT_TRUE(contains(s.h.server.requestsTo("GET", "/api/setup/backend-ips").at(0).url, "?host=cam%201%26x%3D2"));
  const auto& options = s.h.ui->get(byTestId("device-push-ip")).children();
  // One candidate plus the placeholder. With no candidate on the device's subnet the dialog does
  // not guess, and the disabled placeholder cannot be picked as an answer.
  ASSERT_EQ(options.size(), 2u);
  EXPECT_EQ(options[0].textContent(), "Choose an address…");
  EXPECT_TRUE(options[0].hasAttr("disabled"));
  EXPECT_TRUE(s.h.ui->exists(byTestId("device-no-nic")));
}

TEST(DeviceEditor, TheCameraAlarmBlockInItsThreeStates) {
  SetupScreen s;
  s.h.server.on("POST", "/api/setup/test", ScriptedAnswer::json(200, {{"health", {{"status", "ready"}}}}, 10));
  s.h.server.on("GET", "/api/setup/backend-ips",
                ScriptedAnswer::json(200, {{"candidates", {{{"ip", "10.0.0.2"}, {"iface", "eth0"}, {"onDeviceSubnet", true}}}}, {"port", 3000}}, 10));
  s.open();
  // Adding: save first.
  s.add("camera", "hik-cam");
  // The block depends on the alarmPushEnabled field, which is off for a new camera and on in the
  // stored one edited further down.
  EXPECT_FALSE(s.h.ui->exists(byTestId("device-alarm")));
  s.h.ui->change(byTestId("device-field-alarmPushEnabled"), "true");
  EXPECT_TRUE(contains(s.text("device-alarm-state"), "Save the camera first"));
  s.h.ui->click(byTestId("device-cancel"));
  // Editing: test first, then the four rows.
  s.edit("camera", 0);
  EXPECT_TRUE(contains(s.text("device-alarm-state"), "Click “Test connection” first"));
  s.h.ui->click(byTestId("device-test"));
  s.h.advance(40);
  // The rows need all three sources: the address chosen, the port from the address answer, and the
  // saved camera's id within the URL. An unsaved camera has no such id yet, hence the request to
  // save first.
  EXPECT_EQ(s.text("device-alarm-rows"), "Destination IP / Host 10.0.0.2 URL /api/devices/hikvision/cam-7/event Protocol HTTP Port 3000");
  s.h.ui->click(byTestId("device-alarm-copy"));
  ASSERT_EQ(s.h.clipboard.size(), 1u);
  EXPECT_EQ(s.h.clipboard[0],
            "Destination IP / Host: 10.0.0.2\nURL: /api/devices/hikvision/cam-7/event\nProtocol: HTTP\nPort: 3000");
  EXPECT_EQ(s.text("device-alarm-copy"), "Copied ✓");
  // The label reverts exactly 2000 after the copy: still "Copied ✓" at 1999, back to "Copy all"
  // one step later.
  s.h.advance(1999);
  EXPECT_EQ(s.text("device-alarm-copy"), "Copied ✓");
  s.h.advance(1);
  EXPECT_EQ(s.text("device-alarm-copy"), "Copy all");
  // A field edited: the test result goes with the port, the chosen address stays.
  s.h.ui->type(byTestId("device-field-username"), "ops2");
  EXPECT_TRUE(contains(s.text("device-alarm-state"), "Click “Test connection” first"));
}

// The table fixes how an answer becomes a line. Confidence is rounded to a whole percentage, so
// 0.876 reads 88%; detail and duration are added when given; a reason the dialog does not know is
// shown as received. Success needs the boolean true, so the string "true" lands in the warning
// branch and its plate is not shown.
TEST(DeviceEditor, EveryPlateTestOutcome) {
  struct Case {
    const char* name;
    ScriptedAnswer answer;
    std::string shown;
    // Class expected on the outcome: green for a plate read, amber for a refusal the server
    // reported in a 200 answer, red when the request itself failed.
    const char* tone;
  } cases[] = {
      {"read", ScriptedAnswer::json(200, {{"ok", true}, {"plate", "AA 123 BB"}, {"confidence", 0.876}, {"tookMs", 412}}, 10),
       "✓ Read plate AA 123 BB — 88% confidence, 412 ms", "tone-green"},
      {"read with low confidence",
       ScriptedAnswer::json(200, {{"ok", true}, {"plate", "AB1"}, {"confidence", 0.41}, {"tookMs", 90}, {"lowConfidence", true}}, 10),
       "✓ Read plate AB1 — 41% confidence, 90 ms (low confidence — advisory only)", "tone-green"},
      {"vision disabled", ScriptedAnswer::json(200, {{"ok", false}, {"reason", "vision-disabled"}}, 10),
       "⚠ Vision service is disabled — enable it (VISION_ENABLED) to test ANPR.", "tone-amber"},
      {"snapshot failed", ScriptedAnswer::json(200, {{"ok", false}, {"reason", "snapshot-failed"}, {"detail", "timeout"}, {"tookMs", 5000}}, 10),
       "⚠ Couldn't take a snapshot from the camera (offline or unreachable). — timeout (5000 ms)", "tone-amber"},
      {"no plate", ScriptedAnswer::json(200, {{"ok", false}, {"reason", "no-plate"}, {"tookMs", 300}}, 10),
       "⚠ No plate found in the snapshot. (300 ms)", "tone-amber"},
      {"unknown reason", ScriptedAnswer::json(200, {{"ok", false}, {"reason", "lens-<dirty>"}, {"detail", "clean it"}}, 10),
       "⚠ lens-<dirty> — clean it", "tone-amber"},
      {"ok that is not true", ScriptedAnswer::json(200, {{"ok", "true"}, {"plate", "FAKE"}, {"reason", "odd"}}, 10), "⚠ odd", "tone-amber"},
      {"request failure", ScriptedAnswer::json(502, {{"error", "vision unreachable"}}, 10), "Test failed: vision unreachable", "tone-red"},
  };
  for (const auto& c : cases) {
    SetupScreen s;
    s.h.server.on("POST", "/api/setup/test-anpr", c.answer);
    s.open();
    s.edit("camera", 0);
    s.h.ui->click(byTestId("device-anpr-test-button"));
    // Checked before the clock moves, while the request is still pending.
    EXPECT_EQ(s.text("device-anpr-test-button"), "Testing ANPR…") << c.name;
    EXPECT_TRUE(s.h.ui->isDisabled(byTestId("device-anpr-test-button"))) << c.name;
    // Sends the handler's event directly, which a disabled button does not prevent. The handler
    // itself has to refuse a second run, and the count of one request below proves that it does.
    s.h.ui->sendEvent("click", "device.anprTest");
    s.h.advance(20);
    EXPECT_EQ(s.h.server.requestsTo("POST", "/api/setup/test-anpr").size(), 1u) << c.name;
    EXPECT_EQ(s.text("device-anpr-outcome"), c.shown) << c.name;
    const auto& line = s.h.ui->get(byTestId("device-anpr-outcome")).children().at(0);
    // The tone class sits on the line itself when its content is plain text, and on its first
    // child when the text is wrapped in an element. This picks whichever applies.
    const auto& first = line.children().empty() || line.children()[0].isText() ? line : line.children()[0];
    EXPECT_TRUE(contains(*first.attr("class"), c.tone)) << c.name;
    EXPECT_EQ(lastBody(s, "POST", "/api/setup/test-anpr")["driverId"], "hik-cam") << c.name;
  }
}

// With no reason in the answer a dash takes its place, as in "⚠ —", and a missing ok counts as a
// failure. For a failed request the server's problems follow its error after a colon.
TEST(DeviceEditor, EveryPrintTestOutcome) {
  struct Case {
    const char* name;
    ScriptedAnswer answer;
    std::string shown;
  } cases[] = {
      {"sent", ScriptedAnswer::json(200, {{"ok", true}, {"tookMs", 120}}, 10), "✓ Test slip sent (120 ms). Check the printer."},
      {"rejected", ScriptedAnswer::json(200, {{"ok", false}, {"reason", "print-failed"}, {"detail", "cover open"}}, 10),
       "⚠ The printer rejected the job (out of paper, cover open, or the link dropped). — cover open"},
      {"unknown reason", ScriptedAnswer::json(200, {{"ok", false}, {"reason", "jammed"}}, 10), "⚠ jammed"},
      {"ok missing", ScriptedAnswer::json(200, {{"tookMs", 5}}, 10), "⚠ —"},
      {"request failure", ScriptedAnswer::json(500, {{"error", "spooler down"}, {"problems", {"p1"}}}, 10), "Test failed: spooler down: p1"},
  };
  for (const auto& c : cases) {
    SetupScreen s;
    s.h.server.on("POST", "/api/setup/test-print", c.answer);
    s.open();
    s.edit("printer", 0);
    s.h.ui->click(byTestId("device-print-test-button"));
    s.h.ui->sendEvent("click", "device.printTest");
    s.h.advance(20);
    EXPECT_EQ(s.text("device-print-outcome"), c.shown) << c.name;
    // Comparing the whole list of bodies also proves that the repeated event sent nothing. The id
    // goes along with the config, here for a device that is already saved.
    EXPECT_EQ(s.bodies("POST", "/api/setup/test-print"),
              (std::vector<json>{{{"driverId", "escpos"}, {"id", "p-1"}, {"config", {{"host", "10.0.0.30"}, {"port", 9100}, {"role", "booth-receipt"}, {"transport", "tcp-ip"}}}}}))
        << c.name;
  }
}

TEST(DeviceEditor, AReaderAtAControllerWithoutRelaysCannotBeSaved) {
  SetupScreen s;
  // The state holds a single controller and gives it no relays, so position "0" below can only
  // mean that one.
  s.h.server.on("GET", "/api/setup/state", ScriptedAnswer::json(200, {{"assignments", {controller("c-9", nullptr)}}}, 10));
  s.open();
  s.add("reader", "qr-lan");
  EXPECT_TRUE(s.h.ui->isDisabled(byTestId("device-relay")));
  s.h.ui->change(byTestId("device-controller"), "0");
  // The one child left is the placeholder; there is no relay to choose.
  EXPECT_EQ(s.h.ui->get(byTestId("device-relay")).children().size(), 1u);
  EXPECT_EQ(s.text("device-no-relays"), "This controller has no relays configured.");
  s.h.ui->click(byTestId("device-save"));
  s.h.advance(20);
  EXPECT_EQ(s.text("device-save-error"), "Pick the controller and relay this device sits at.");
  // The save is refused in the dialog itself, before any request goes out.
  EXPECT_TRUE(s.h.server.requestsTo("POST", "/api/setup/assign").empty());
}

TEST(DeviceEditor, ASaveIsOneRequestAndAFailureKeepsTheForm) {
  SetupScreen s;
  // The delay of 200 keeps the save in flight long enough to look at the button texts and to try a
  // second save.
  s.h.server.on("PATCH", "/api/setup/assign/r-1",
                ScriptedAnswer::json(422, {{"error", "Invalid config"}, {"problems", {"host is required", "relay busy"}}}, 200));
  s.open();
  s.edit("reader", 0);
  s.h.ui->type(byTestId("device-field-alias"), "Exit <west>");
  s.h.ui->click(byTestId("device-save"));
  // Bypasses the button's state, so the guard against a double save must be in the handler.
  s.h.ui->sendEvent("click", "device.save");
  EXPECT_EQ(s.text("device-save"), "Saving…");
  EXPECT_TRUE(s.h.ui->isDisabled(byTestId("device-cancel")));
  s.h.advance(200);
  EXPECT_EQ(s.h.server.requestsTo("PATCH", "/api/setup/assign/r-1").size(), 1u);
  // The error comes first and the problems follow, joined by semicolons.
  EXPECT_EQ(s.text("device-save-error"), "Save failed: Invalid config: host is required; relay busy");
  EXPECT_EQ(s.h.ui->valueOf(byTestId("device-field-alias")), "Exit <west>");
  // Only the alias was edited; the stored host, controller and relay are sent along unchanged,
  // because a save carries the full config and not just the difference.
  EXPECT_EQ(lastBody(s, "PATCH", "/api/setup/assign/r-1")["config"],
            (json{{"host", "10.0.0.7"}, {"alias", "Exit <west>"}, {"controllerId", "c-1"}, {"relay", 2}}));
  // A field change clears the save error.
  s.h.ui->type(byTestId("device-field-alias"), "Exit");
  EXPECT_FALSE(s.h.ui->exists(byTestId("device-save-error")));
}

}  // namespace
}  // namespace site
