// Moving traffic: cars arrive at the entry lane, take a ticket (or are refused when the lot is
// full, or wait when the ticket does not print), have their plate read a moment later, and leave
// by the exit lane, paid at the pay station, free within the entry grace, or refused unpaid and
// waiting for the cashier. Now and then a device degrades and recovers. The same scripts serve
// the control endpoints, so tests and demos can move single cars with the traffic switched off.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>

#include "sim/clock.hpp"
#include "sim/records.hpp"
#include "sim/scheduler.hpp"
#include "sim/subscriptions.hpp"

namespace sim {

class Sim;

class Traffic {
 public:
  Traffic(Sim& sim, std::uint64_t seed);

  // Starts the recurring arrivals, departures and device trouble.
  void start();
  bool running() const { return running_; }

  struct Arrival {
    std::optional<std::string> plate;        // default: a new random plate
    bool holdAtEntry = false;                // the ticket does not print; the car waits
    // A subscriber: the subscription whose card is held to the entry reader (`credential`),
    // or whose bound plate the entry camera reads (`subscriptionId` alone).
    std::optional<std::string> subscriptionId;
    std::optional<std::string> credential;
    std::optional<VisionReading> vision;  // the entry camera's reading (drawn when none)
  };
  // Returns the plate of the arriving car. A subscriber is admitted or refused at once; `gate`
  // (when given) says which.
  std::string arrive(const Arrival& a, GateResult* gate = nullptr);
  // The car of an open session drives to the exit reader. False when there is none.
  bool depart(const std::string& identity, bool mayUsePayStation);
  void deviceTrouble();

  // The car held at the entry, if one is waiting for an operator's ticket.
  bool carWaitingAtEntry() const { return waitingEntry_.has_value(); }
  // An operator issued a ticket: the waiting car (if any) drives in.
  void entryIssued(const std::string& identity);
  // An exit was recorded (at the booth or the reader); a car at the exit lane drives out when the
  // barrier opened.
  void exitRecorded(const std::string& identity, bool opened);
  // Sets the lane detections directly (control endpoint).
  void setLanes(std::optional<bool> entryCamera, std::optional<bool> exitCamera,
                std::optional<bool> entryRadar, std::optional<bool> exitRadar);

 private:
  Millis jitter(double meanSeconds);
  void scheduleArrivals();
  void scheduleDepartures();
  void scheduleTrouble();
  void laneChange(int entryCamera, int exitCamera, int entryRadar, int exitRadar);
  void readPlateLater(const std::string& identity, const std::string& plate, Millis delay);

  Sim& sim_;
  std::mt19937_64 rng_;
  bool running_ = false;
  int entryCamera_ = 0, exitCamera_ = 0, entryRadar_ = 0, exitRadar_ = 0;

  struct WaitingEntry {
    std::string plate;
    Scheduler::Id giveUp;
  };
  std::optional<WaitingEntry> waitingEntry_;
  std::map<std::string, Scheduler::Id> atExit_;  // identity → when the car gives up waiting
  std::set<std::string> refusedOnce_;     // turned away at the exit before
  std::set<std::string> waitForCashier_;  // left alone until someone at the booth deals with it
};

}  // namespace sim
