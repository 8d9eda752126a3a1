// The demo site as one object: its clock, ledger, users, parking sessions, devices, lanes,
// shifts, cash drawers and live channel, and the operations that the HTTP handlers and the
// traffic share.
// Everything runs on one GLib main loop; nothing here is thread-safe.
#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "sim/admin.hpp"
#include "sim/carwash.hpp"
#include "sim/clock.hpp"
#include "sim/http.hpp"
#include "sim/ledger.hpp"
#include "sim/live.hpp"
#include "sim/options.hpp"
#include "sim/records.hpp"
#include "sim/reports.hpp"
#include "sim/scheduler.hpp"
#include "sim/setup.hpp"
#include "sim/subscriptions.hpp"
#include "sim/tariffs.hpp"
#include "sim/validation.hpp"
#include "sim/zone.hpp"

namespace sim {

class Traffic;
struct TillInfo;

// What the site would charge a session now, and why.
struct Quote {
  bool overstay = false;
  std::optional<std::int64_t> amountMinor;  // due now; none when nothing is due on a paid ticket
  std::optional<std::int64_t> grossMinor;   // parking fee before validations
  std::int64_t parkingMinor = 0;            // parking share of the amount (after validations)
  std::int64_t chargesMinor = 0;            // extra charges share of the amount
  bool windowCharge = false;                // the amount is a subscriber's out-of-window charge
  std::vector<ValidationLine> validationLines;  // what each active validation takes off
};

// An exit, entry or payment the site refuses; becomes a 4xx answer at the booth and a ledger
// anomaly either way.
struct Refusal {
  int status = 409;
  std::string error;
  json extra = json::object();
};

// The pace of the CSV export and where it breaks off (POST /api/sim/export).
struct CsvExportControl {
  std::optional<std::int64_t> bytesPerSecond;  // none: as fast as the connection takes it
  std::optional<std::int64_t> cutAfterBytes;   // none: the whole file
};

struct ExitOutcome {
  bool opened = false;
  std::optional<std::string> reason;  // why the barrier did not open
};

class Sim {
 public:
  explicit Sim(Options options);
  ~Sim();
  Sim(const Sim&) = delete;
  Sim& operator=(const Sim&) = delete;

  const Options& options() const { return options_; }
  SiteClock& clock() { return clock_; }
  Millis now() const { return clock_.now(); }
  Ledger& ledger() { return ledger_; }
  LiveHub& live() { return live_; }
  Scheduler& scheduler() { return scheduler_; }
  Router& router() { return router_; }
  Traffic& traffic() { return *traffic_; }
  std::uint64_t seed() const { return seed_; }
  const SiteZone& zone() const { return zone_; }
  // What the reports are summed from: every recorded event's fact, and the days before the
  // signed history as facts only.
  FactLog& facts() { return facts_; }
  const FactLog& facts() const { return facts_; }

  // Starts the moving traffic (when the options ask for it).
  void start();

  // ---- users and sign-in ----
  std::map<std::string, User> users;
  std::map<std::string, AuthSession> authSessions;
  json sessionUserJson(const User& u, const AuthSession* s) const;
  std::vector<std::string> modulesFor(const User& u) const;

  // ---- site ----
  SiteConfig config;
  Tariff tariff;        // the site's currency, and the rates its seeded history was charged at
  TariffBook tariffs;   // published versions and lab tariffs (sim/tariffs.cpp)
  std::vector<Device> devices;
  SubscriptionBook subs;  // plans and subscriptions (sim/subscriptions.cpp, sim/plans.cpp)
  LaneFlags lanes;  // camera sees a vehicle
  LaneFlags radar;  // radar or loop detects presence

  json occupancyJson() const;
  int insideCount() const;
  bool lotFull() const;
  Device* device(const std::string& id);
  json deviceJson(const Device& d) const;
  json devicesJson() const;
  json helloMessage() const;
  void setDeviceState(const std::string& id, const std::string& state,
                      std::optional<std::string> detail);
  void setLanes(LaneFlags f);
  void setRadar(LaneFlags f);

  // ---- ledger ----
  // Appends at the current site time and pushes a `ledger` message with the occupancy. Both
  // add the event's fact for the reports.
  json record(EventInput in);
  // For the seeded history: appends at a given (past) time and pushes nothing.
  json recordAt(EventInput in, Millis at);

  // ---- parking sessions ----
  std::vector<ParkingSession> sessions;
  std::uint64_t ledgerBursts = 0;  // payments recorded by /api/sim/ledger-burst, to take turns among cars
  ParkingSession* findSession(const std::string& identity);
  const ParkingSession* findSession(const std::string& identity) const;
  // Adds a session. References to sessions do not survive this call (closed sessions are
  // pruned once there are very many).
  ParkingSession& addSession(ParkingSession s);
  std::string nextTicketNumber();
  std::string nextSnapshotId();
  const ParkingSession* sessionOfSnapshot(const std::string& snapshotId, const Snapshot** snap) const;
  // Another open session whose plate equals this one's.
  const ParkingSession* otherInsideWithPlate(const ParkingSession& s) const;
  const ParkingSession* openWithPlate(const std::string& plate) const;

  // The version that prices a session: the one active at its entry.
  const TariffVersion* tariffOf(const ParkingSession& s) const;
  // The fee by a version; none without a version.
  std::optional<std::int64_t> fee(const TariffVersion* v, Millis from, Millis to, bool freeGrace) const;
  // The fee by the active version (0 when nothing is published).
  std::int64_t parkingFee(Millis from, Millis to, bool freeGrace) const;
  // The time to leave after paying, by the session's version.
  Millis exitGraceOf(const ParkingSession& s) const;
  Quote quote(const ParkingSession& s) const;
  json quoteJson(const std::string& identity) const;
  json activeSessionJson(const ParkingSession& s) const;
  // Ends the exit grace of sessions whose barrier never confirmed, once their period is over.
  void expireGrace();

  struct EntryArgs {
    std::optional<std::string> identity;  // default: the next ticket number
    std::optional<std::string> plate;     // plate known at entry (read later otherwise)
    std::string via = "qr";
    std::string source = "reader";
    std::optional<std::string> operatorName;  // an operator issued the ticket
    const Subscription* subscription = nullptr;
    std::optional<Millis> at;  // seeded history
    std::optional<VisionReading> vision;  // the camera's reading (drawn from the ticket when none)
  };
  ParkingSession& admit(const EntryArgs& a);
  // The plate camera read the plate of a session after its entry.
  void plateRead(const std::string& identity, const std::string& plate, std::string direction,
                 int confidencePct);

  // Payment of what the quote asks; nullopt when accepted, else the refusal.
  std::optional<Refusal> pay(ParkingSession& s, const std::string& tender,
                             const std::string& source, const std::string& operatorName,
                             std::optional<std::int64_t> overrideMinor, std::int64_t* paidMinor);
  // An exit through the exit lane, from the booth ("manual") or the exit reader ("reader").
  std::optional<Refusal> exit(ParkingSession& s, const std::string& source,
                              const std::optional<std::string>& operatorName, bool override,
                              ExitOutcome* outcome);
  // An exit refused because the ticket is not known at all.
  Refusal refuseUnknownExit(const std::string& identity, const std::string& source);
  // Opens the exit barrier; false with a reason when the relay cannot.
  bool openExitBarrier(std::optional<std::string>* reason, std::string* reasonCode);

  // ---- shifts ----
  std::map<std::string, Shift> openShifts;  // by till
  std::vector<Shift> closedShifts;
  Shift* openShift(const std::string& till);
  const Shift* openShift(const std::string& till) const;
  // The shift of the till that closed last, or none.
  const Shift* lastClosedShift(const std::string& till) const;
  json shiftReportJson(const Shift& s, bool zReport) const;
  std::int64_t expectedDrawer(const Shift& s) const;
  std::string nextShiftId();

  // ---- cash drawer ----
  // The cash in a till's drawer now: the open shift's expected drawer; with no shift open, what
  // the last shift closed with (0 before the till's first shift).
  std::int64_t drawerBalance(const std::string& till) const;
  std::vector<CashMovement> cashMovements;  // in the order recorded
  // Gives the movement its id and voucher number and counts it in the shift's figures at once.
  CashMovement& addMovement(Shift& shift, CashMovement m);
  CashMovement* findMovement(const std::string& id);
  json movementJson(const CashMovement& m) const;
  // The ledger events of recording a movement and of reviewing it.
  EventInput movementEvent(const CashMovement& m) const;
  EventInput reviewEvent(const CashMovement& m, const std::string& decision) const;

  // ---- roles and users (administration) ----
  std::vector<Role> roles;  // in the order they were made
  Role* findRole(const std::string& id);
  Role* findRoleByName(const std::string& name);  // the name as typed, case and blanks ignored
  User* findUserById(const std::string& id);
  int userCount(const std::string& roleId) const;
  // Gives the user the role's permissions and name.
  void applyRole(User& u);
  // "user-7", "role-12": ids that are never given twice in a run.
  std::string nextId(const std::string& prefix);
  // Ends every sign-in of the user.
  void endSignIns(const std::string& username);

  // ---- recycle bin ----
  std::vector<BinItem> bin;                 // in the order deleted
  std::vector<json> restoredRecords;        // plans and tariffs that came back from the bin
  // Drops what was deleted more than the retention period ago.
  void pruneBin();

  // ---- system log ----
  LogStore logs;
  void logBackend(const std::string& level, std::string message, json context = nullptr,
                  std::optional<std::string> path = std::nullopt,
                  std::optional<int> httpStatus = std::nullopt);
  // An administrator's change: who, what and to which record; never a body.
  void logAction(const Request& req, const std::string& action, const std::string& target);
  // A refused request: method, path, status and the answer's error text.
  void logRefusal(const Request& req, int status, const std::string& error);

  // ---- backup ----
  BackupState backup;

  // ---- reports ----
  CsvExportControl csvExport;

  // ---- device setup (sim/setup.cpp) ----
  SetupState setup;

  // ---- car wash (sim/carwash.cpp) ----
  CarwashState carwash;

 private:
  Options options_;
  std::uint64_t seed_;
  SiteZone zone_;
  FactLog facts_;
  SiteClock clock_;
  Ledger ledger_;
  LiveHub live_;
  Scheduler scheduler_;
  Router router_;
  std::unique_ptr<Traffic> traffic_;
  void pruneClosedSessions();
  void addFact(const EventInput& in, Millis at);
  std::unordered_map<std::string, std::size_t> sessionIndex_;
  std::unordered_map<std::string, std::pair<std::size_t, std::size_t>> snapshotIndex_;
  int nextTicket_ = 1;
  int nextAdminId_ = 1;
  int nextSnapshot_ = 1;
  int nextShift_ = 1;
  int nextMovement_ = 1;
  int nextReceiptVoucher_ = 1;
  int nextDisbursementVoucher_ = 1;
};

// Route registration, one per area of the interface.
void registerAuthRoutes(Sim& sim);
void registerBoothRoutes(Sim& sim);
void registerSnapshotRoutes(Sim& sim);
void registerDeviceRoutes(Sim& sim);
void registerShiftRoutes(Sim& sim);
void registerDrawerRoutes(Sim& sim);
void registerLedgerRoutes(Sim& sim);
void registerLiveRoutes(Sim& sim);
void registerTrafficRoutes(Sim& sim);
void registerSiteRoutes(Sim& sim);
void registerReportRoutes(Sim& sim);  // sim/reports.cpp
void registerUserRoutes(Sim& sim);    // sim/admin_users.cpp: users and roles
void registerRecycleBinRoutes(Sim& sim);
void registerLogRoutes(Sim& sim);
void registerBackupRoutes(Sim& sim);
void registerValidationRoutes(Sim& sim);  // sim/validation.cpp

// Seeding of the administration records, in this order at start.
void seedRoles(Sim& sim);
void seedRecycleBin(Sim& sim);
void seedLogs(Sim& sim, int lines);
void openBackupSandbox(Sim& sim);
void closeBackupSandbox(Sim& sim);
void registerTariffRoutes(Sim& sim);  // sim/tariffs.cpp
// The seeded tariff versions and lab tariffs; before any session is added.
void seedTariffs(Sim& sim);

// Shared guards for handlers.
User& requireUser(Request& req);
void requirePermission(Request& req, const std::string& permission);
// The user's own open booth shift, or a 409 answer.
Shift& requireOwnShift(Sim& sim, Request& req, const std::string& till = "booth");
// The till a request names (the booth when it names none): 400 for an unknown till, 404 for
// one whose module the site does not use.
const TillInfo& requireTill(Sim& sim, const std::optional<std::string>& requested);
// A query parameter holding an ISO 8601 time; nothing when absent or empty, 400 when unreadable.
std::optional<Millis> timeParam(const Request& req, const char* name);
// 403 unless the user may see the till's drawer: its read or cash permission, or drawer:review.
void requireDrawerAccess(Request& req, const TillInfo& till);

}  // namespace sim
