// Device setup: the configured field devices (assignments), the drivers' catalogue they are made
// from, the validation programs of the site, and the switches that make the simulated hardware
// misbehave for the tests (POST /api/sim/setup).
#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/records.hpp"

namespace sim {

class Sim;

// One configured device. Its id is also its row in the device readiness list.
struct DeviceAssignment {
  std::string id;
  std::string category;  // access, reader, camera, printer
  std::string driverId;
  json config = json::object();  // secrets included; never answered as they are
  bool enabled = true;
  std::optional<std::string> backendIp;  // the server address the device pushes to
};

// How the simulated hardware answers the next setup requests. Each holds until set again,
// unless set with `once`, when it applies to the next such request only.
struct SetupSwitches {
  std::string scan = "ok";    // ok, empty, fail
  std::string anpr = "ok";    // ok, low-confidence, or the failure reason to answer
  std::string print = "ok";   // ok, or the failure reason to answer
  std::string relay = "ok";   // ok, fail
  std::string usb = "present";  // present, empty
  std::map<std::string, bool> once;  // by switch name
};

struct SetupState {
  std::vector<DeviceAssignment> assignments;  // in the order they were made
  SetupSwitches switches;
  // Pictures taken by the ANPR test, served on the snapshot route; the newest few are kept.
  std::vector<Snapshot> testPictures;
  std::vector<ValidationProgram> programs;  // validation programs, in the order made
  int nextDevice = 1;

  DeviceAssignment* find(const std::string& id);
};

void registerSetupRoutes(Sim& sim);
// The seeded assignments (their ids are the readiness ids of the seeded devices).
void seedSetup(Sim& sim);
// A picture taken by an ANPR test, or none.
const Snapshot* setupTestPicture(const Sim& sim, const std::string& id);

}  // namespace sim
