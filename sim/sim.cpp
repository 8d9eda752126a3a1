/*
 * Builds the demo site and keeps the state and rules that the route handlers share, from users and
 * modules to devices, ledger, shifts and cash drawer. The constructor seeds that state in a fixed
 * order and registers the routes; start() sets the traffic going afterwards. Events pass through
 * record(), which appends to the ledger, derives a fact from the event and tells the live clients,
 * or through recordAt(), which takes a given time and tells no one. A till's balance is worked out
 * from the opening float and figures of its open or last closed shift.
 */
#include "sim/sim.hpp"

#include <sodium.h>

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "sim/catalog.hpp"
#include "sim/seed.hpp"
#include "sim/traffic.hpp"

namespace sim {

namespace {

// Used when the options give no seed; the result lies between 0 and 999,999,999. libsodium must be
// initialised first.
std::uint64_t freshSeed() {
  std::uint64_t v;
  randombytes_buf(&v, sizeof v);
  return v % 1'000'000'000ull;
}

// Four hex digits from the first two bytes of a SHA-256 hash. The same seed gives the same tag,
// but with 65,536 possible tags two different seeds can share one.
std::string runTag(std::uint64_t seed) {
  const std::string text = "run " + std::to_string(seed);
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02x%02x", digest[0], digest[1]);
  return buf;
}

// Returns a value only so that it can stand in an initialiser. sodium_init() gives 1 when the
// library is already set up, so a second Sim in the same process is fine.
int sodiumReady() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
  return 0;
}

}  // namespace

// sodiumReady() runs while options_ is initialised, because freshSeed() and the password hashing
// below need libsodium. The other initialisers read options_ and seed_, so these two must stay
// declared ahead of the members built from them. The ledger gets a key seed only when the options
// fix the seed.
Sim::Sim(Options options)
    : options_((sodiumReady(), std::move(options))),
      seed_(options_.seed ? *options_.seed : freshSeed()),
      zone_(options_.timeZone),
      clock_(options_.timeScale, options_.startAt),
      ledger_(options_.seed ? std::optional(ledgerKeySeed(seed_)) : std::nullopt, runTag(seed_)),
      live_(clock_),
      scheduler_(clock_) {
  config.capacity = options_.capacity;

  // Roles come first: each demo user looks up its role by name, and a missing one stops the start.
  seedRoles(*this);
  for (const auto& d : demoUsers()) {
    User u;
    u.id = nextId("user");
    u.username = d.username;
    u.fullName = d.fullName;
    u.email = d.email;
    const Role* role = findRoleByName(d.roleName);
    if (!role) throw std::runtime_error("no seeded role " + d.roleName);
    u.roleId = role->id;
    // Needs roleId to be set; it fills in the role name and the permissions.
    applyRole(u);
    // The later assignment wins: the user's own entry in the options beats the "*" entry, which
    // beats the default.
    std::string password = d.defaultPassword;
    if (auto it = options_.passwords.find("*"); it != options_.passwords.end()) password = it->second;
    if (auto it = options_.passwords.find(d.username); it != options_.passwords.end())
      password = it->second;
    char hash[crypto_pwhash_STRBYTES];
    // Low-cost limits: the demo site must start in well under a second.
    if (crypto_pwhash_str(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_MIN,
                          crypto_pwhash_MEMLIMIT_MIN) != 0)
      throw std::runtime_error("password hashing failed");
    u.passwordHash = hash;
    // Unlike a plain memset, sodium_memzero() is not optimised away although the string is not
    // read again.
    sodium_memzero(password.data(), password.size());
    // std::move is only a cast, so the key is still read from an intact u before the assignment
    // empties it.
    users[u.username] = std::move(u);
  }

  seedTariffs(*this);
  seedCarwash(*this);
  std::mt19937_64 rng(seed_);
  seedSite(*this, rng);
  seedSetup(*this);
  seedCarwashProgram(*this);
  // The traffic starts from its own seed, so it does not replay the random sequence that laid out
  // the site.
  traffic_ = std::make_unique<Traffic>(*this, seed_ + 1);
  live_.helloMessage = [this] { return helloMessage(); };

  registerAuthRoutes(*this);
  registerSiteRoutes(*this);
  registerDeviceRoutes(*this);
  registerBoothRoutes(*this);
  registerSnapshotRoutes(*this);
  // The handlers keep a reference to this object, so it must stay at the same address for as long
  // as requests are served.
  registerShiftRoutes(*this);
  registerDrawerRoutes(*this);
  registerLedgerRoutes(*this);
  registerLiveRoutes(*this);
  registerTrafficRoutes(*this);
  registerReportRoutes(*this);
  registerUserRoutes(*this);
  registerRecycleBinRoutes(*this);
  registerLogRoutes(*this);
  registerBackupRoutes(*this);
  registerValidationRoutes(*this);

  seedRecycleBin(*this);
  seedLogs(*this, options_.logLines);
  openBackupSandbox(*this);
  registerTariffRoutes(*this);
  registerSetupRoutes(*this);
  registerSubscriptionRoutes(*this);
  registerPlanRoutes(*this);
  registerCarwashRoutes(*this);
}

// The scheduler is emptied first, ahead of the sandbox and the live connections.
Sim::~Sim() {
  scheduler_.clear();
  closeBackupSandbox(*this);
  live_.closeAll();
}

// Without the traffic option the generator exists but is not started.
void Sim::start() {
  if (options_.traffic) traffic_->start();
}

// ---- users ----

std::vector<std::string> Sim::modulesFor(const User&) const { return config.modules(); }

// Permissions follow the order of allPermissions(), so one that is not in that list is not shown
// even if the user holds it. Without a session the csrfToken key is absent, not null.
json Sim::sessionUserJson(const User& u, const AuthSession* s) const {
  json perms = json::array();
  for (const auto& p : allPermissions())
    if (u.can(p)) perms.push_back(p);
  json j = {
      {"username", u.username},
      {"roleName", u.roleName},
      {"fullName", u.fullName},
      {"email", u.email},
      {"permissions", perms},
      {"modules", modulesFor(u)},
      {"language", u.language},
      {"theme", u.theme},
      {"fontScale", u.fontScale},
  };
  if (s) j["csrfToken"] = s->csrf;
  return j;
}

// Points into roles, so do not keep the result across a change to that list. Returns null when
// nothing matches.
Role* Sim::findRole(const std::string& id) {
  for (auto& r : roles)
    if (r.id == id) return &r;
  return nullptr;
}

namespace {
// Only ASCII letters are folded, whatever the locale: " Cashier " becomes "cashier", but "Ä" and
// "ä" stay different.
std::string foldName(std::string_view s) {
  std::string out = trim(s);
  for (auto& c : out) c = char(g_ascii_tolower(c));
  return out;
}
}  // namespace

Role* Sim::findRoleByName(const std::string& name) {
  const std::string key = foldName(name);
  for (auto& r : roles)
    if (foldName(r.name) == key) return &r;
  return nullptr;
}

// Walks the whole map, because users are keyed by username and not by id.
User* Sim::findUserById(const std::string& id) {
  for (auto& [name, u] : users)
    if (u.id == id) return &u;
  return nullptr;
}

int Sim::userCount(const std::string& roleId) const {
  int n = 0;
  for (const auto& [name, u] : users) n += u.roleId == roleId ? 1 : 0;
  return n;
}

// Gives the user a copy of the role's permissions, so after a role is edited this must run again
// for its holders. If the role is not found the user ends up with no permissions but keeps the old
// role name.
void Sim::applyRole(User& u) {
  u.permissions.clear();
  if (const Role* r = findRole(u.roleId)) {
    u.roleName = r->name;
    u.permissions.insert(r->permissions.begin(), r->permissions.end());
  }
}

// All prefixes share one counter, so the ids of one kind can have gaps: user-7 may be followed by
// user-9.
std::string Sim::nextId(const std::string& prefix) {
  return prefix + "-" + std::to_string(nextAdminId_++);
}

void Sim::endSignIns(const std::string& username) {
  // A user can have several sign-ins and all of them go. erase() returns the next entry, so the
  // iterator only advances when nothing was removed.
  for (auto it = authSessions.begin(); it != authSessions.end();) {
    if (it->second.username == username)
      it = authSessions.erase(it);
    else
      ++it;
  }
}

// ---- site ----

std::vector<std::string> SiteConfig::modules() const {
  std::vector<std::string> out;
  // A module is on if it is required, or if it is both activated and entitled; one of the two is
  // not enough. The result keeps the catalog's order. The sim:: prefix is needed because this
  // member function hides the free one.
  for (const auto& m : sim::modules()) {
    const bool on = m.required ||
                    (std::find(modulesActivated.begin(), modulesActivated.end(), m.id) !=
                         modulesActivated.end() &&
                     std::find(modulesEntitled.begin(), modulesEntitled.end(), m.id) !=
                         modulesEntitled.end());
    if (on) out.push_back(m.id);
  }
  return out;
}

bool SiteConfig::hasModule(const std::string& id) const {
  const auto m = modules();
  return std::find(m.begin(), m.end(), id) != m.end();
}

int Sim::insideCount() const {
  int n = 0;
  for (const auto& s : sessions)
    if (s.open) ++n;
  return n;
}

// Tests whether a capacity is set, not whether it is above zero: without one the lot is never
// full, and with a capacity of 0 it always is.
bool Sim::lotFull() const { return config.capacity && insideCount() >= *config.capacity; }

// The open sessions only: a car closed within its grace is listed among the active sessions
// (GET /api/sessions/active) but no longer counted here.
json Sim::occupancyJson() const {
  const int count = insideCount();
  json j = {{"count", count}};
  if (config.capacity) {
    j["capacity"] = *config.capacity;
    // More cars can be inside than the capacity allows: with 103 in a lot of 100, free is 0 and
    // not -3, and full is true.
    j["free"] = std::max(0, *config.capacity - count);
    j["full"] = count >= *config.capacity;
  } else {
    // Null stands for no limit, which a client must not read as zero free places.
    j["capacity"] = nullptr;
    j["free"] = nullptr;
    j["full"] = false;
  }
  return j;
}

Device* Sim::device(const std::string& id) {
  for (auto& d : devices)
    if (d.deviceId == id) return &d;
  return nullptr;
}

json Sim::deviceJson(const Device& d) const {
  return {{"deviceId", d.deviceId},
          {"category", d.category},
          {"roleKind", d.roleKind ? json(*d.roleKind) : json(nullptr)},
          {"name", d.name},
          {"state", d.state},
          {"detail", d.detail ? json(*d.detail) : json(nullptr)},
          {"checkedAt", isoTime(d.checkedAt)}};
}

json Sim::devicesJson() const {
  json list = json::array();
  for (const auto& d : devices) {
    // The wash desk's devices belong to the car wash module.
    if (d.roleKind == std::optional<std::string>("wash") && !config.hasModule("carwash")) continue;
    list.push_back(deviceJson(d));
  }
  return list;
}

static json laneJson(LaneFlags f) { return {{"entry", f.entry}, {"exit", f.exit}}; }

// The whole state in one message; the broadcasts below then carry only the part that changed.
json Sim::helloMessage() const {
  return {{"kind", "hello"},
          {"occupancy", occupancyJson()},
          {"devices", devicesJson()},
          {"lanes", laneJson(lanes)},
          {"radar", laneJson(radar)}};
}

void Sim::setDeviceState(const std::string& id, const std::string& state,
                         std::optional<std::string> detail) {
  Device* d = device(id);
  // An unknown device id is ignored without an error or a broadcast.
  if (!d) return;
  d->state = state;
  // A ready device has no detail, so an old fault text cannot linger and one passed along with
  // "ready" is dropped.
  d->detail = state == "ready" ? std::nullopt : std::move(detail);
  d->checkedAt = now();
  live_.broadcast({{"kind", "device-status"}, {"event", deviceJson(*d)}});
}

void Sim::setLanes(LaneFlags f) {
  lanes = f;
  live_.broadcast({{"kind", "lane-status"}, {"lanes", laneJson(lanes)}});
}

void Sim::setRadar(LaneFlags f) {
  radar = f;
  live_.broadcast({{"kind", "lane-presence"}, {"radar", laneJson(radar)}});
}

// ---- ledger ----

json Sim::record(EventInput in) {
  // The fact takes its time from the ledger's lastAt(), so it carries the time of the entry just
  // appended. The broadcast includes the occupancy, so a caller must open or close the parking
  // session before recording its event.
  json e = ledger_.append(in, now());
  addFact(in, ledger_.lastAt());
  live_.broadcast({{"kind", "ledger"}, {"event", e}, {"occupancy", occupancyJson()}});
  return e;
}

// Like record(), but with a time chosen by the caller and without a message to live clients.
json Sim::recordAt(EventInput in, Millis at) {
  json e = ledger_.append(in, at);
  addFact(in, ledger_.lastAt());
  return e;
}

void Sim::addFact(const EventInput& in, Millis at) {
  // For an exit the entry time is looked up in the session, which must therefore still be findable
  // when the event is recorded. Events that yield no fact are skipped.
  std::optional<Millis> enteredAt;
  if (in.type == "vehicle_exit" && in.identity)
    if (const ParkingSession* s = findSession(*in.identity)) enteredAt = s->enteredAt;
  if (auto f = factOf(in, at, enteredAt)) facts_.add(*f);
}

// ---- shifts ----

Shift* Sim::openShift(const std::string& till) {
  // The pointer leads into openShifts, so changes through it alter the stored shift, and it is
  // invalid once the till's entry is erased. Null means that no shift is open.
  auto it = openShifts.find(till);
  return it == openShifts.end() ? nullptr : &it->second;
}

const Shift* Sim::openShift(const std::string& till) const {
  auto it = openShifts.find(till);
  return it == openShifts.end() ? nullptr : &it->second;
}

// Compares closing times and does not rely on the order of the list; on a tie the later entry
// wins.
const Shift* Sim::lastClosedShift(const std::string& till) const {
  const Shift* last = nullptr;
  for (const auto& s : closedShifts)
    if (s.till == till && s.closedAt && (!last || *s.closedAt >= *last->closedAt)) last = &s;
  return last;
}

// Card payments stay out, as they never reach the drawer. With a float of 5000, cash takings of
// 2100, 1000 added and 3000 removed, 5100 should be there.
std::int64_t Sim::expectedDrawer(const Shift& s) const {
  return s.openingFloatMinor + s.figures.cashTotalMinor + s.figures.cashAddedMinor -
         s.figures.cashRemovedMinor;
}

// Serves both reports. The figures of an open shift are as of now, those of a closed one as of its
// closing, so an old Z report does not change its asOf when read again.
json Sim::shiftReportJson(const Shift& s, bool zReport) const {
  const ShiftFigures& f = s.figures;
  json charges = json::object();
  for (const auto& [module, minor] : f.chargesByModuleMinor) charges[module] = minor;
  json j = {
      {"shiftId", s.id},
      {"till", s.till},
      {"operator", s.operatorName},
      {"startedAt", isoTime(s.startedAt)},
      {"asOf", isoTime(s.closedAt ? *s.closedAt : now())},
      {"currency", tariff.currency},
      {"paymentCount", f.paymentCount},
      {"cashTotalMinor", f.cashTotalMinor},
      {"cardTotalMinor", f.cardTotalMinor},
      {"ticketTotalMinor", f.ticketTotalMinor},
      {"subscriptionTotalMinor", f.subscriptionSalesMinor + f.subscriptionWindowMinor},
      {"subscriptionSalesMinor", f.subscriptionSalesMinor},
      {"subscriptionWindowMinor", f.subscriptionWindowMinor},
      {"chargesByModuleMinor", charges},
      {"openingFloatMinor", s.openingFloatMinor},
      {"cashAddedMinor", f.cashAddedMinor},
      {"cashRemovedMinor", f.cashRemovedMinor},
      {"expectedDrawerMinor", expectedDrawer(s)},
  };
  // Needs both the flag and a closing time, so an X report does not have this key.
  if (zReport && s.closedAt) j["closedAt"] = isoTime(*s.closedAt);
  return j;
}

// Pads to at least four digits: shift-0042, but shift-10000 after shift-9999. Sorting these ids as
// text therefore breaks beyond 9999.
std::string Sim::nextShiftId() {
  char buf[32];
  std::snprintf(buf, sizeof buf, "shift-%04d", nextShift_++);
  return buf;
}

// ---- cash drawer ----

std::int64_t Sim::drawerBalance(const std::string& till) const {
  // The open shift counts first, then the last closed one, then 0 for a till that has had none. A
  // shift closed with 6800 expected thus hands 6800 to the next one opened without a counted
  // float.
  if (const Shift* open = openShift(till)) return expectedDrawer(*open);
  if (const Shift* last = lastClosedShift(till)) return expectedDrawer(*last);
  return 0;
}

// Completes a movement with its id, voucher number, till and shift, books the amount on the shift
// and stores it. The amount should be positive, since the type alone decides the direction.
CashMovement& Sim::addMovement(Shift& shift, CashMovement m) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "mov-%05d", nextMovement_++);
  m.id = buf;
  // Any type other than cash_in is booked as a removal. The two directions count their vouchers
  // separately, so MA-000003 and MP-000003 can both exist.
  const bool in = m.type == "cash_in";
  std::snprintf(buf, sizeof buf, "%s-%06d", in ? "MA" : "MP",
                in ? nextReceiptVoucher_++ : nextDisbursementVoucher_++);
  m.voucherNo = buf;
  // The till and shift are taken from the shift itself, overwriting whatever the caller had filled
  // in.
  m.till = shift.till;
  m.shiftId = shift.id;
  (in ? shift.figures.cashAddedMinor : shift.figures.cashRemovedMinor) += m.amountMinor;
  cashMovements.push_back(std::move(m));
  // Refers to the stored element, since m has been moved from; do not hold on to it across further
  // additions.
  return cashMovements.back();
}

CashMovement* Sim::findMovement(const std::string& id) {
  for (auto& m : cashMovements)
    if (m.id == id) return &m;
  return nullptr;
}

json Sim::movementJson(const CashMovement& m) const {
  json j = {{"id", m.id},
            {"at", isoTime(m.at)},
            {"till", m.till},
            {"shiftId", m.shiftId},
            {"type", m.type},
            {"voucherNo", m.voucherNo},
            {"amountMinor", m.amountMinor},
            {"currency", tariff.currency},
            {"reason", m.reason},
            {"operator", m.operatorName},
            {"status", m.status}};
  // The review fields are absent, not null, as long as they have not been set.
  if (m.reviewedBy) j["reviewedBy"] = *m.reviewedBy;
  if (m.reviewNote) j["reviewNote"] = *m.reviewNote;
  if (m.reviewedAt) j["reviewedAt"] = isoTime(*m.reviewedAt);
  return j;
}

EventInput Sim::movementEvent(const CashMovement& m) const {
  // The event takes the movement's own type, so money in and money out are separate event types in
  // the ledger.
  return {m.type, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "manual",
          {{"till", m.till},
           {"amountMinor", m.amountMinor},
           {"currency", tariff.currency},
           {"voucherNo", m.voucherNo},
           {"reason", m.reason},
           {"operator", m.operatorName},
           {"movementId", m.id},
           {"shiftId", m.shiftId}}};
}

// A review is an event of its own that points back to the movement through refId. Its operator is
// the reviewer, whereas movementEvent() names the person who moved the cash, so reviewedBy must be
// set before this is called or the name is empty.
EventInput Sim::reviewEvent(const CashMovement& m, const std::string& decision) const {
  json payload = {{"refId", m.id},
                  {"decision", decision},
                  {"till", m.till},
                  {"voucherNo", m.voucherNo},
                  {"operator", m.reviewedBy.value_or("")}};
  if (m.reviewNote) payload["note"] = *m.reviewNote;
  return {"cash_movement", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "manual",
          payload};
}

}  // namespace sim
