// The device setup and site configuration as the terminal's setup and site views see them
// answered: the drivers' catalogue and the seeded devices, the refusals of a bad device or site
// setting, LAN scans that answer a second later, connection, plate and print tests by host, the
// relay test in the ledger, the presence bypass, the test switches of the demo site, and the
// readiness list following the devices that are added and removed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

#include "sim/clock.hpp"
#include "sim/sim.hpp"
#include "sim/testing/sim_client.hpp"
#include "sim/testing/sim_host.hpp"

namespace sim::testing {
namespace {

// Passes when some entry of the answer's `problems` array contains `part`, so a case can quote a
// fragment: "port must be" matches "port must be a whole number from 1 to 65535".
bool hasProblem(const HttpResult& r, const std::string& part) {
  // The object check has to come first, because indexing an array, a string or null by key on a
  // const json throws. A body of another kind gives false and fails the expectation instead.
  if (!r.body.is_object() || !r.body["problems"].is_array()) return false;
  for (const auto& p : r.body["problems"])
    if (p.is_string() && p.get<std::string>().find(part) != std::string::npos) return true;
  return false;
}

// Linear search that returns a copy of the first object whose `key` equals `id`, or a json null
// when nothing matches or `list` is not an array. Callers tell the two apart with is_object() and
// is_null(). An object without the key is read as "" and passed over for a real id.
json byId(const json& list, const std::string& key, const std::string& id) {
  if (list.is_array())
    for (const auto& x : list)
      if (x.is_object() && x.value(key, "") == id) return x;
  return nullptr;
}

// gtest builds a fresh fixture for each test, so every test starts with its own host and its own
// admin session. The helpers fetch from the server again on each call, so a check made after a
// change sees the new state and not an earlier answer.
class SetupTest : public ::testing::Test {
 protected:
  json assignments() { return admin->getField("/api/setup/state", "assignments"); }
  json assignment(const std::string& id) { return byId(assignments(), "id", id); }
  // The readiness list names its key `deviceId` while the assignments use `id`; the value is the
  // same, so an id from one finds its row in the other.
  json deviceRow(const std::string& id) {
    return byId(admin->getField("/api/devices/status", "devices"), "deviceId", id);
  }
  json newestEvent() { return admin->get("/api/events?limit=1").body["events"][0]; }
  HttpResult switches(json body) { return admin->post("/api/sim/setup", body); }
  HttpResult patch(const std::string& id, json body) {
    return admin->request("PATCH", "/api/setup/assign/" + id, body.dump());
  }
  HttpResult remove(const std::string& id) { return admin->request("DELETE", "/api/setup/assign/" + id); }
  // Runs inside the host through run(), not on the test's own data. The clock must move before
  // runDue(), otherwise the jobs that fall due within `ms` would still look early and their
  // answers would stay waiting.
  void advance(Millis ms) {
    host.run([ms](Sim& s) {
      s.clock().advance(ms);
      s.scheduler().runDue();
    });
  }

  // Declared before `admin` because members are initialised in order and the client needs
  // host.port(). Destruction runs the other way, so the client goes before its host.
  SimHost host;
  std::unique_ptr<SimClient> admin = signedIn(host.port(), "admin");
};

// A reader that passes the checks, pointed at relay 1 of relay-entry, which is a barrier relay.
// `port` is a json value so that callers can send it as a number or as text, such as 4001 or
// "4001".
json readerAt(const std::string& host, json port = 4001) {
  return {{"category", "reader"},
          {"driverId", "qr-reader"},
          {"config", {{"host", host}, {"port", port}, {"controllerId", "relay-entry"}, {"relay", 1}}}};
}

TEST_F(SetupTest, TheCatalogueDescribesEveryKindOfFieldAndTheSeededDevicesUseIt) {
  const json cat = admin->get("/api/setup/catalog").body;
  // Gathers the field types over all four categories. The comparison after the loops is exact, so
  // a new type in the catalogue fails it just as a type no longer in use does.
  std::set<std::string> types;
  for (const char* c : {"access", "reader", "camera", "printer"}) {
    ASSERT_TRUE(cat[c].is_array() && !cat[c].empty()) << c;
    for (const auto& d : cat[c]) {
      EXPECT_TRUE(d["label"].is_string() && d["description"].is_string() && d["transports"].is_array());
      for (const auto& f : d["configFields"]) {
        types.insert(f["type"].get<std::string>());
        EXPECT_TRUE(f["key"].is_string() && f["label"].is_string() && f["required"].is_boolean());
        // A select is filled from its options, so an empty list would leave nothing to choose.
        if (f["type"] == "select") {
          EXPECT_FALSE(f["options"].empty()) << f;
        }
      }
    }
  }
  EXPECT_EQ(types, (std::set<std::string>{"boolean", "select", "secret", "number", "port", "text"}));
  // The scan tests depend on this: relay-board can be scanned, while qr-reader is in the catalogue
  // but is refused with 400.
  EXPECT_EQ(cat["discoverable"], json({"relay-board"}));
  EXPECT_NE(std::find(cat["pushCapable"].begin(), cat["pushCapable"].end(), "relay-board"),
            cat["pushCapable"].end());
  const json printerFields = byId(cat["printer"], "id", "escpos")["configFields"];
  const json transport = byId(printerFields, "key", "transport");
  EXPECT_EQ(transport["default"], "tcp-ip");
  // Read by position, so the order of the options matters here: usb must stay second.
  EXPECT_EQ(transport["options"][1]["value"], "usb");
  for (const char* k : {"host", "port", "devicePath", "role"}) EXPECT_TRUE(byId(printerFields, "key", k).is_object()) << k;
  EXPECT_EQ(byId(printerFields, "key", "role")["options"][0]["value"], "booth-receipt");
  EXPECT_EQ(byId(byId(cat["camera"], "id", "hikvision")["configFields"], "key", "alarmPushEnabled")["type"], "boolean");

  // The seeded devices are the rows of the readiness list.
  const json list = assignments();
  // Later tests count from these eight: still eight after refused requests, seven once one seeded
  // device is removed.
  ASSERT_EQ(list.size(), 8u);
  for (const auto& a : list) EXPECT_TRUE(deviceRow(a["id"]).is_object()) << a["id"];
  const json entry = assignment("relay-entry")["config"];
  EXPECT_EQ(entry["inputs"][1]["kind"], "radar");
  // Index 1 is relay 2, which drives an alert lamp and not a barrier. The refusals of relay 2 in
  // the assignment and relay tests rest on this.
  EXPECT_EQ(entry["relays"][1]["direction"], "radarAlert");
  const json exit = assignment("relay-exit")["config"];
  // This controller has no list of inputs; its button and presence input are given as numbers on
  // the relay itself, unlike relay-entry, which describes its inputs one by one.
  EXPECT_FALSE(exit.contains("inputs"));
  EXPECT_EQ(exit["relays"][0]["button"], 2);
  EXPECT_EQ(exit["relays"][0]["presenceInput"], 3);
  EXPECT_EQ(assignment("camera-entry")["config"]["anpr"], true);
  EXPECT_EQ(assignment("printer-booth")["config"]["role"], "booth-receipt");
  EXPECT_EQ(assignment("printer-entry")["config"]["role"], "entry-ticket");
  // Passwords are kept by the server and never answered.
  EXPECT_FALSE(assignment("camera-entry")["config"].contains("password"));
  EXPECT_FALSE(assignment("relay-entry")["config"].contains("password"));
}

// Each refusal must be a 400 that names the setting at fault, since hasProblem looks for the text
// in the answer's list and not just for a failed status.
TEST_F(SetupTest, ABadDeviceIsRefusedWithItsProblems) {
  const std::string longHost(10 * 1024, 'a');
  // Takes the body by value, so `good` stays untouched and each case built with it differs from a
  // valid device in a single setting.
  auto with = [](json body, const std::string& key, json value) {
    body["config"][key] = value;
    return body;
  };
  const json good = readerAt("192.168.10.33");
  struct Case {
    json body;
    const char* problem;
  };
  // The ports 0 and 70000 lie on either side of the range 1 to 65535, and "91OO" ends in two
  // letters O, so it is not a number. In the last case the button on input 1 points to relay 4
  // while the device has only relay 1.
  const Case cases[] = {
      {with(good, "port", 0), "port must be a whole number from 1 to 65535"},
      {with(good, "port", 70000), "port must be a whole number from 1 to 65535"},
      {with(good, "port", "91OO"), "port must be a whole number from 1 to 65535"},
      {with(good, "host", longHost), "host is too long"},
      {with(good, "host", "10.0.0.1; reboot"), "host must be an IP address or a host name"},
      {with(good, "host", ""), "host is required"},
      {with(good, "controllerId", "relay-nowhere"), "there is no controller relay-nowhere"},
      {with(good, "relay", 2), "has no barrier relay 2"},  // relay 2 of relay-entry is a lamp
      {with(good, "readMode", "barcode"), "readMode must be one of qr, rfid, both"},
      {{{"category", "reader"}, {"driverId", "laser-reader"}, {"config", good["config"]}}, "unknown driver laser-reader"},
      {{{"category", "camera"}, {"driverId", "qr-reader"}, {"config", good["config"]}}, "not a camera driver"},
      {{{"category", "gate"}, {"driverId", "qr-reader"}, {"config", good["config"]}}, "category must be one of"},
      {{{"category", "reader"}, {"driverId", "qr-reader"}, {"config", "host=1"}}, "config must be an object"},
      {{{"category", "printer"}, {"driverId", "escpos"},
        {"config", {{"transport", "usb"}, {"devicePath", "/etc/passwd"}, {"role", "booth-receipt"}}}},
       "devicePath must name a USB printer device"},
      {{{"category", "access"}, {"driverId", "relay-board"},
        {"config", {{"host", "192.168.10.60"}, {"relays", {{{"relay", 1}, {"direction", "entry"}}}},
                    {"inputs", {{{"input", 1}, {"role", "button"}, {"relay", 4}}}}}}},
       "inputs[0].relay 4 is not a barrier relay"},
  };
  // The answers are cut to 300 characters in the failure messages, because one case sends a host
  // of 10240 characters that could otherwise flood the output.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.problem);
    const HttpResult r = admin->post("/api/setup/assign", c.body);
    EXPECT_EQ(r.status, 400) << r.raw.substr(0, 300);
    EXPECT_TRUE(hasProblem(r, c.problem)) << r.raw.substr(0, 300);
  }
  // An edit is checked the same way, and a typed port is taken as text.
  EXPECT_TRUE(hasProblem(patch("reader-entry", {{"config", with(good, "port", "91OO")["config"]}}), "port must be"));
  // Text made of digits passes where "91OO" did not, so what counts is whether the text reads as a
  // port.
  EXPECT_EQ(patch("reader-entry", {{"config", with(good, "port", "4002")["config"]}}).status, 200);
  // None of the refused requests may have left a device behind, and the accepted edit changes its
  // device in place.
  EXPECT_EQ(assignments().size(), 8u);
  // The config is valid here, so the unknown id is the one thing wrong, and that is a 404 and not
  // a 400.
  EXPECT_EQ(patch("reader-nowhere", {{"config", good["config"]}}).status, 404);
}

TEST_F(SetupTest, SiteCapacityAndPresenceBypassAreChecked) {
  // 2147483648 is one past the largest signed 32-bit number and needs the LL type to be written
  // safely; 12.5 is in range but not whole; 0 and -3 are below the lowest allowed value, 1.
  for (json bad : {json("abc"), json(0), json(2147483648LL), json(12.5), json(-3)}) {
    const HttpResult r = admin->put("/api/site-config", {{"capacity", bad}});
    EXPECT_EQ(r.status, 400) << bad;
    EXPECT_TRUE(hasProblem(r, "capacity must be null or a whole number from 1 to 2147483647")) << r.raw;
  }
  EXPECT_EQ(admin->put("/api/site-config", {{"capacity", 2147483647}}).body["capacity"], 2147483647);
  // Null is a valid capacity and comes back as null, unlike 0, which is refused above.
  EXPECT_EQ(admin->put("/api/site-config", {{"capacity", nullptr}}).body["capacity"], nullptr);

  // The settings save no longer switches a bypass; sending the stored value back is harmless.
  EXPECT_TRUE(hasProblem(admin->put("/api/site-config", {{"bypassPresenceRadar", true}}), "presence-bypass"));
  // False is what the site already holds, so the save goes through. The capacity of 150 saved with
  // it is looked for again in the bypass answer below.
  EXPECT_EQ(admin->put("/api/site-config", {{"bypassPresenceRadar", false}, {"capacity", 150}}).status, 200);

  // The bypass route wants one known sensor with a boolean. The bodies break that in turn: none
  // named, two at once, text for a boolean, an unknown name, and null.
  for (json bad : {json::object(), json{{"radar", true}, {"camera", true}}, json{{"radar", "yes"}},
                   json{{"lamp", true}}, json{{"radar", nullptr}}}) {
    const HttpResult r = admin->put("/api/site-config/presence-bypass", bad);
    EXPECT_EQ(r.status, 400) << bad;
    EXPECT_TRUE(r.body["problems"].is_array()) << r.raw;
  }
  const HttpResult on = admin->put("/api/site-config/presence-bypass", {{"camera", true}});
  ASSERT_EQ(on.status, 200) << on.raw;
  // The answer is the site configuration after the change: camera switched, radar left as it was,
  // and the capacity from the earlier save still there.
  EXPECT_EQ(on.body["bypassPresenceCamera"], true);
  EXPECT_EQ(on.body["bypassPresenceRadar"], false);
  EXPECT_EQ(on.body["capacity"], 150);
  EXPECT_EQ(admin->get("/api/site-config").body["bypassPresenceCamera"], true);
  const json e = newestEvent();
  EXPECT_EQ(e["type"], "config_change");
  EXPECT_EQ(e["payload"]["presenceBypass"], "camera");
  EXPECT_EQ(e["payload"]["enabled"], true);
  EXPECT_EQ(e["payload"]["operator"], "admin");

  EXPECT_EQ(admin->put("/api/site-config/presence-bypass", {{"camera", false}}).body["bypassPresenceCamera"], false);
  // Switching a bypass off goes into the ledger too, as an event of its own with `enabled` false.
  EXPECT_EQ(newestEvent()["payload"]["enabled"], false);
}

TEST_F(SetupTest, AScanAnswersOneSecondOfSiteTimeLater) {
  // Written by the scanning thread and read by this one, hence atomic. `scan` is a plain object
  // and may be read only after join(), which orders the two threads.
  std::atomic<bool> answered{false};
  HttpResult scan;
  const int port = host.port();
  std::thread scanner([&] {
    // The request blocks until the site answers, so it runs on its own thread with its own client,
    // leaving this thread free to move the clock.
    auto client = signedIn(port, "admin");
    scan = client->get("/api/setup/discover/relay-board");
    answered = true;
  });
  // The site clock is frozen: nothing comes until it moves a whole second.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_FALSE(answered);
  // The scan must already be waiting at this point, which the 400 ms of real time above allow for.
  // If it arrived after this step, its second would start later, the last millisecond would not
  // release it, and join() would hang.
  advance(999);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(answered);
  // 999 + 1 = 1000 ms, the whole second, so the answer is due now and not a millisecond earlier.
  advance(1);
  scanner.join();
  ASSERT_EQ(scan.status, 200) << scan.raw;
  const json devices = scan.body["devices"];
  // An assertion that stops the test, because the lines below index both devices.
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0]["health"]["status"], "ready");
  EXPECT_EQ(devices[1]["health"]["status"], "degraded");
  EXPECT_TRUE(devices[0]["config"]["host"].is_string());
  EXPECT_TRUE(devices[0]["info"]["firmware"].is_string());

  // A driver that cannot scan, and one that does not exist, are refused at once.
  EXPECT_EQ(admin->get("/api/setup/discover/qr-reader").status, 400);
  // Nothing moves the clock during these two requests, so a refusal that waited for site time
  // would hang here. A known driver without scanning gives 400, an unknown one 404.
  EXPECT_EQ(admin->get("/api/setup/discover/no-such").status, 404);
}

TEST_F(SetupTest, TheSwitchesMakeTheSimulatedHardwareFail) {
  // Does a complete scan from start to answer: the request blocks on a second thread while this
  // one pushes site time forward.
  auto scanNow = [&] {
    // The answer waits for a second of site time: move the clock from the site's own thread.
    std::atomic<bool> done{false};
    HttpResult r;
    std::thread t([&] {
      auto c = signedIn(host.port(), "admin");
      r = c->get("/api/setup/discover/relay-board");
      done = true;
    });
    // The moment the request reaches the site is not known, so a single step could come too early.
    // Stepping a second per turn releases the scan on a turn after it has begun to wait; site time
    // may therefore run several seconds ahead.
    while (!done) {
      advance(kSecond);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    t.join();
    return r;
  };
  ASSERT_EQ(switches({{"scan", "empty"}, {"once", true}}).status, 200);
  // Finding nothing is a normal answer with an empty list, not an error like the 502 of the
  // failing scan below.
  EXPECT_EQ(scanNow().body["devices"], json::array());
  EXPECT_EQ(scanNow().body["devices"].size(), 2u);  // once: the next scan finds them again
  switches({{"scan", "fail"}});
  const HttpResult failed = scanNow();
  EXPECT_EQ(failed.status, 502);
  EXPECT_FALSE(failed.error().empty());
  EXPECT_EQ(scanNow().status, 502);  // held until set back
  switches({{"scan", "ok"}});

  const json camera = {{"driverId", "hikvision"},
                       {"config", {{"host", "192.168.10.41"}, {"httpPort", "80"}, {"username", "admin"}}}};
  struct Anpr {
    const char* mode;
    bool ok;
    // Null where the read succeeds; the loop then skips the comparison and checks the confidence
    // instead.
    const char* reason;
  };
  // Four of the modes are failure reasons that come back word for word, including "lens-fogged",
  // which shows that the reason is not limited to a few known ones. Low confidence still counts as
  // a successful read.
  for (const Anpr& a : {Anpr{"vision-disabled", false, "vision-disabled"}, Anpr{"snapshot-failed", false, "snapshot-failed"},
                        Anpr{"no-plate", false, "no-plate"}, Anpr{"lens-fogged", false, "lens-fogged"},
                        Anpr{"low-confidence", true, nullptr}}) {
    SCOPED_TRACE(a.mode);
    // Set with `once`, so each switch is used up by the one test request that follows, and the
    // plain request after the loop reads normally again.
    switches({{"anpr", a.mode}, {"once", true}});
    const json r = admin->post("/api/setup/test-anpr", camera).body;
    EXPECT_EQ(r["ok"], a.ok);
    if (a.reason) {
      EXPECT_EQ(r["reason"], a.reason);
    }
    if (a.ok) {
      EXPECT_EQ(r["lowConfidence"], true);
      EXPECT_LT(r["confidence"].get<double>(), 0.5);
    }
  }
  EXPECT_EQ(admin->post("/api/setup/test-anpr", camera).body["ok"], true);

  const json printer = {{"driverId", "escpos"},
                        {"config", {{"transport", "tcp-ip"}, {"host", "192.168.10.52"}, {"role", "entry-ticket"}}}};
  // Set without `once`, so it has to be put back to ok before the next print can succeed.
  switches({{"print", "print-failed"}});
  const json printed = admin->post("/api/setup/test-print", printer).body;
  EXPECT_EQ(printed["ok"], false);
  EXPECT_EQ(printed["reason"], "print-failed");
  switches({{"print", "ok"}});
  EXPECT_EQ(admin->post("/api/setup/test-print", printer).body["ok"], true);

  switches({{"usb", "empty"}});
  EXPECT_EQ(admin->get("/api/setup/usb-printers").body["printers"], json::array());
  switches({{"usb", "present"}});
  EXPECT_EQ(admin->get("/api/setup/usb-printers").body["printers"][0]["path"], "/dev/usb/lp0");

  switches({{"relay", "fail"}, {"once", true}});
  const json relay = admin->post("/api/setup/test-relay", {{"id", "relay-entry"}, {"relay", 1}}).body;
  EXPECT_EQ(relay["ok"], false);
  EXPECT_TRUE(relay["detail"].is_string());
  // The very same request succeeds now, because the failure was set for one pulse only.
  EXPECT_EQ(admin->post("/api/setup/test-relay", {{"id", "relay-entry"}, {"relay", 1}}).body["ok"], true);

  // "Not A Word" is refused although the plate switch takes free reasons such as "lens-fogged", so
  // the form of the word is checked. An empty body is refused as well.
  for (json bad : {json{{"scan", "maybe"}}, json{{"anpr", "Not A Word"}}, json{{"usb", true}}, json::object()}) {
    const HttpResult r = switches(bad);
    EXPECT_EQ(r.status, 400) << bad;
    EXPECT_TRUE(r.body["problems"].is_array());
  }
}

TEST_F(SetupTest, TestsAnswerByWhereTheDeviceIs) {
  // Sends a driver and a config without an id, so the device under test need not be stored.
  auto test = [&](json config, const char* driver = "qr-reader") {
    return admin->post("/api/setup/test", {{"driverId", driver}, {"config", config}}).body;
  };
  const json ready = test({{"host", "192.168.10.77"}, {"port", 4001}});
  EXPECT_EQ(ready["health"]["status"], "ready");
  EXPECT_EQ(ready["preconditions"]["ok"], true);
  // The same network as the ready device, but this host answers as degraded, with an issue marked
  // fixable. The unreachable hosts below get one that is not.
  const json degraded = test({{"host", "192.168.10.13"}, {"port", "4001"}});
  EXPECT_EQ(degraded["health"]["status"], "degraded");
  EXPECT_EQ(degraded["preconditions"]["ok"], false);
  EXPECT_EQ(degraded["preconditions"]["issues"][0]["fixable"], true);
  for (const char* away : {"10.0.0.9", "192.168.11.20", "camera.local"}) {
    const json offline = test({{"host", away}, {"port", 4001}});
    EXPECT_EQ(offline["health"]["status"], "offline") << away;
    EXPECT_EQ(offline["preconditions"]["ok"], false);
    EXPECT_EQ(offline["preconditions"]["issues"][0]["fixable"], false);
  }
  EXPECT_EQ(test({{"transport", "usb"}, {"devicePath", "/dev/usb/lp0"}, {"role", "booth-receipt"}}, "escpos")["health"]["status"], "ready");
  // For USB the device path takes the place of the host: lp0, the path the USB printer list
  // answers, is ready, and lp7 is offline.
  EXPECT_EQ(test({{"transport", "usb"}, {"devicePath", "/dev/usb/lp7"}, {"role", "booth-receipt"}}, "escpos")["health"]["status"], "offline");
  EXPECT_TRUE(hasProblem(admin->post("/api/setup/test", {{"driverId", "qr-reader"}, {"config", {{"host", "192.168.10.77"}, {"port", 0}}}}), "port must be"));
  // A stored camera is tested with the password kept by the server.
  EXPECT_EQ(admin->post("/api/setup/test", {{"driverId", "hikvision"}, {"id", "camera-entry"},
                                            {"config", {{"host", "192.168.10.41"}, {"username", "admin"}}}}).status, 200);

  // A plate read: the picture taken is on the snapshot route.
  const json anpr = admin->post("/api/setup/test-anpr", {{"driverId", "hikvision"},
                                                         {"config", {{"host", "192.168.10.41"}, {"username", "admin"}}}}).body;
  EXPECT_EQ(anpr["ok"], true);
  EXPECT_TRUE(anpr["plate"].is_string());
  EXPECT_GT(anpr["confidence"].get<double>(), 0.5);
  EXPECT_EQ(anpr["lowConfidence"], false);
  EXPECT_TRUE(anpr["tookMs"].is_number_integer());
  // The id in the answer leads to the stored picture, so a plate test must keep its picture before
  // it answers.
  const HttpResult picture = admin->get("/api/snapshots/" + anpr["snapshotId"].get<std::string>());
  EXPECT_EQ(picture.status, 200);
  EXPECT_EQ(picture.contentType, "image/png");
  const json away = admin->post("/api/setup/test-anpr", {{"driverId", "hikvision"},
                                                         {"config", {{"host", "10.0.0.9"}, {"username", "admin"}}}}).body;
  // No picture can be taken from a camera that is out of reach, so the test ends at that step,
  // before any plate is looked for.
  EXPECT_EQ(away["reason"], "snapshot-failed");
  EXPECT_EQ(admin->post("/api/setup/test-anpr", {{"driverId", "qr-reader"}, {"config", {{"host", "192.168.10.41"}}}}).status, 400);

  // No transport is given, and still the answer is a failed print: the printer is tried by its
  // host, in line with the catalogue's default of tcp-ip.
  const json printOffline = admin->post("/api/setup/test-print", {{"driverId", "escpos"},
      {"config", {{"host", "10.0.0.9"}, {"role", "entry-ticket"}}}}).body;
  EXPECT_EQ(printOffline["ok"], false);
  EXPECT_EQ(printOffline["reason"], "print-failed");
  const json printed = admin->post("/api/setup/test-print", {{"driverId", "escpos"}, {"id", "printer-booth"},
      {"config", {{"transport", "usb"}, {"devicePath", "/dev/usb/lp0"}, {"role", "booth-receipt"}}}}).body;
  EXPECT_EQ(printed["ok"], true);
  EXPECT_TRUE(printed["tookMs"].is_number_integer());

  // The server's own addresses: one on the device's subnet when the device is on the LAN.
  const json lan = admin->get("/api/setup/backend-ips?host=192.168.10.41").body;
  EXPECT_EQ(lan["port"], 8080);
  ASSERT_EQ(lan["candidates"].size(), 2u);
  EXPECT_EQ(byId(lan["candidates"], "ip", "192.168.10.2")["onDeviceSubnet"], true);
  EXPECT_EQ(byId(lan["candidates"], "ip", "10.0.0.5")["onDeviceSubnet"], false);
  for (const auto& c : admin->get("/api/setup/backend-ips?host=172.16.0.4").body["candidates"])
    EXPECT_EQ(c["onDeviceSubnet"], false);
  EXPECT_EQ(admin->get("/api/setup/backend-ips").status, 400);
  // "a%20b" is decoded to "a b", which is no valid host name because of the space.
  EXPECT_EQ(admin->get("/api/setup/backend-ips?host=a%20b").status, 400);
}

TEST_F(SetupTest, AddingAndRemovingDevicesChangesTheReadinessList) {
  // This host is off the LAN. Such a device is still accepted, with a warning and an offline row,
  // because its settings are valid; compare the 400s for bad settings.
  const HttpResult added = admin->post("/api/setup/assign", readerAt("10.20.30.40", "4001"));
  ASSERT_EQ(added.status, 200) << added.raw;
  const std::string id = added.body["id"];
  bool offlineWarned = false;
  for (const auto& w : added.body["warnings"]) offlineWarned |= w.get<std::string>().find("does not answer") != std::string::npos;
  EXPECT_TRUE(offlineWarned) << added.raw;
  EXPECT_EQ(assignment(id)["driverId"], "qr-reader");
  EXPECT_EQ(assignment(id)["enabled"], true);
  json row = deviceRow(id);
  EXPECT_EQ(row["state"], "offline");
  EXPECT_EQ(row["category"], "reader");
  EXPECT_EQ(row["roleKind"], "entry");  // the direction of relay 1 of relay-entry

  // Moving the reader onto the LAN clears the warning and turns its row to ready, so the readiness
  // is worked out again on an edit.
  const HttpResult moved = patch(id, {{"config", readerAt("192.168.10.34")["config"]}, {"backendIp", "192.168.10.2"}});
  ASSERT_EQ(moved.status, 200) << moved.raw;
  EXPECT_EQ(moved.body["warnings"], json::array());
  EXPECT_EQ(deviceRow(id)["state"], "ready");
  EXPECT_EQ(assignment(id)["config"]["host"], "192.168.10.34");

  // An edit without the password keeps the stored one.
  json camera = assignment("camera-entry")["config"];
  // Starts from the config as answered, which has no password in it, so the edit below sends none.
  camera["channel"] = "2";
  EXPECT_EQ(patch("camera-entry", {{"config", camera}}).status, 200);

  ASSERT_EQ(remove(id).status, 200);
  EXPECT_TRUE(deviceRow(id).is_null());
  EXPECT_TRUE(assignment(id).is_null());
  // The first removal took the device away, so a second one finds nothing and gives 404.
  EXPECT_EQ(remove(id).status, 404);
  // A seeded device goes from the list too, and the readers that served it are named.
  const HttpResult gone = remove("relay-exit");
  ASSERT_EQ(gone.status, 200);
  // Devices that refer to a removed controller do not block its removal; they are reported as
  // warnings.
  EXPECT_EQ(gone.body["warnings"].size(), 2u);  // reader-exit and camera-exit
  EXPECT_TRUE(deviceRow("relay-exit").is_null());
  // Eight seeded, one added and removed again, and relay-exit gone: 8 + 1 - 1 - 1 = 7.
  EXPECT_EQ(assignments().size(), 7u);
}

TEST_F(SetupTest, TheRelayTestPulsesAndIsRecordedAsATest) {
  const HttpResult r = admin->post("/api/setup/test-relay", {{"id", "relay-entry"}, {"relay", 1}});
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body["ok"], true);
  const json e = newestEvent();
  EXPECT_EQ(e["type"], "barrier_open_command");
  EXPECT_EQ(e["direction"], "entry");
  EXPECT_EQ(e["payload"]["test"], true);
  EXPECT_EQ(e["payload"]["reasonCode"], "setup.relayTest");
  EXPECT_EQ(e["payload"]["reasonParams"], json({{"operator", "admin"}, {"relay", 1}, {"controller", "relay-entry"}}));
  // Kept as a marker: if this is still the newest event after the failed attempts below, none of
  // them was recorded.
  const std::string last = e["id"];

  struct Case {
    json body;
    const char* reason;
  };
  // Relay 7 does not exist and relay 2 is no barrier relay, yet both give the same reason.
  // Likewise reader-entry exists but is not a controller, and is answered like an id that is not
  // there at all.
  for (const Case& c : {Case{{{"id", "relay-entry"}, {"relay", 2}}, "unknown-relay"},  // the lamp relay
                        Case{{{"id", "relay-entry"}, {"relay", 7}}, "unknown-relay"},
                        Case{{{"id", "reader-entry"}, {"relay", 1}}, "unknown-controller"},
                        Case{{{"id", "relay-gone"}, {"relay", 1}}, "unknown-controller"}}) {
    const json answer = admin->post("/api/setup/test-relay", c.body).body;
    EXPECT_EQ(answer["ok"], false) << c.body;
    EXPECT_EQ(answer["reason"], c.reason);
    EXPECT_TRUE(answer["detail"].is_string());
  }
  // The relay asked for next is a valid one, so being offline is the only thing left that can stop
  // the pulse.
  admin->post("/api/sim/device", {{"deviceId", "relay-exit"}, {"state", "offline"}});
  EXPECT_EQ(admin->post("/api/setup/test-relay", {{"id", "relay-exit"}, {"relay", 1}}).body["reason"], "offline");
  EXPECT_EQ(newestEvent()["id"], last);  // nothing recorded for a pulse that did not happen
  // A relay that is not a number is a malformed request and gets a 400, while a well-formed
  // request for a wrong relay is answered with `ok` false and a reason.
  EXPECT_EQ(admin->post("/api/setup/test-relay", {{"id", "relay-entry"}, {"relay", "one"}}).status, 400);
}

TEST_F(SetupTest, SetupNeedsSiteUpdateAndTheProgramsSiteRead) {
  auto cashier = signedIn(host.port(), "operator1");
  struct Case {
    const char* method;
    const char* path;
    json body;
  };
  // Some bodies carry an empty config, and the expected status is still 403: the right is checked
  // before the settings are. The list covers reading as well as changing, and the test switches
  // too.
  const Case cases[] = {
      {"GET", "/api/setup/catalog", nullptr},
      {"GET", "/api/setup/state", nullptr},
      {"GET", "/api/setup/discover/relay-board", nullptr},
      {"POST", "/api/setup/test", {{"driverId", "qr-reader"}, {"config", {{"host", "192.168.10.5"}}}}},
      {"POST", "/api/setup/test-anpr", {{"driverId", "hikvision"}, {"config", json::object()}}},
      {"POST", "/api/setup/test-print", {{"driverId", "escpos"}, {"config", json::object()}}},
      {"GET", "/api/setup/backend-ips?host=192.168.10.5", nullptr},
      {"GET", "/api/setup/usb-printers", nullptr},
      {"POST", "/api/setup/assign", readerAt("192.168.10.35")},
      {"PATCH", "/api/setup/assign/reader-entry", {{"config", readerAt("192.168.10.35")["config"]}}},
      {"DELETE", "/api/setup/assign/reader-entry", nullptr},
      {"POST", "/api/setup/test-relay", {{"id", "relay-entry"}, {"relay", 1}}},
      {"PUT", "/api/site-config/presence-bypass", {{"radar", true}}},
      {"POST", "/api/sim/setup", {{"scan", "fail"}}},
      {"GET", "/api/validation/programs", nullptr},
      {"PUT", "/api/validation/programs/bar", {{"name", "Bar"}, {"mode", "comp"}, {"active", false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    // A null body in the table means the request is sent with no body at all, not with the text
    // "null".
    const HttpResult r = cashier->request(c.method, c.path, c.body.is_null() ? std::nullopt : std::optional(c.body.dump()));
    EXPECT_EQ(r.status, 403) << r.raw;
  }
  // A status of 403 alone would not show that nothing was done, so the device count and the bypass
  // are read back as the admin.
  EXPECT_EQ(assignments().size(), 8u);
  EXPECT_EQ(admin->get("/api/site-config").body["bypassPresenceRadar"], false);

  const json programs = admin->get("/api/validation/programs").body["programs"];
  const json bar = byId(programs, "id", "bar");
  ASSERT_TRUE(bar.is_object()) << programs;
  // Checks that the keys are there, not that they hold a value: a limit that does not apply may be
  // null but must not be left out.
  for (const char* k : {"name", "mode", "minutes", "percent", "maxAmountMinor", "maxPerDay", "active", "userIds"})
    EXPECT_TRUE(bar.contains(k)) << k;
  EXPECT_EQ(bar["mode"], "timeCredit");
  EXPECT_EQ(bar["active"], true);
  EXPECT_EQ(bar["userIds"].size(), 1u);

  // The switch sends the program back with another `active`; a bad program is refused.
  json off = bar;
  off["active"] = false;
  const HttpResult saved = admin->put("/api/validation/programs/bar", off);
  ASSERT_EQ(saved.status, 200) << saved.raw;
  // The whole program is sent and must come back equal, so a save that changes `active` may not
  // drop or alter the other settings.
  EXPECT_EQ(saved.body, off);
  EXPECT_EQ(byId(admin->getField("/api/validation/programs", "programs"), "id", "bar")["active"], false);
  json percent = off;
  percent["mode"] = "percent";
  // One above the allowed maximum of 100.
  percent["percent"] = 101;
  EXPECT_TRUE(hasProblem(admin->put("/api/validation/programs/bar", percent), "percent must be between 1 and 100"));
  const HttpResult wash = admin->put("/api/validation/programs/carwash",
                                     {{"name", "Wash"}, {"mode", "doneTolerance"}, {"minutes", 0}, {"percent", 5}});
  ASSERT_EQ(wash.status, 200) << wash.raw;
  // Zero minutes is a real value and must not be taken for a missing one.
  EXPECT_EQ(wash.body["minutes"], 0);
  // The 5 percent sent along does not belong to this mode, so it is answered as null instead of
  // being kept.
  EXPECT_EQ(wash.body["percent"], nullptr);
  // Saving under a new id makes a program: carwash now stands beside bar, and the refused percent
  // program has added nothing.
  EXPECT_EQ(admin->getField("/api/validation/programs", "programs").size(), 2u);
}

}  // namespace
}  // namespace sim::testing
