// The demo site's own records: users and sign-in sessions, parking sessions with their pictures
// and plate readings, devices, lanes, shifts and cash movements, the tariff and the site settings.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sim/clock.hpp"

namespace sim {

using json = nlohmann::json;

struct User {
  std::string id;
  std::string username;
  std::string roleId;
  std::string roleName;  // the role's name, kept with the permissions when the role changes
  std::string fullName;
  std::string email;
  std::string phone;
  std::string address;
  std::string passwordHash;  // libsodium crypto_pwhash_str
  std::set<std::string> permissions;  // the role's
  std::string language = "sq";
  std::string theme = "dark";
  int fontScale = 100;

  bool can(const std::string& permission) const { return permissions.count(permission) > 0; }
};

struct AuthSession {
  std::string id;    // value of the session cookie
  std::string csrf;  // value of the anti-forgery cookie
  std::string username;
  Millis createdAt = 0;
};

struct Snapshot {
  std::string id;
  std::string direction;  // entry, exit
  Millis capturedAt = 0;
  std::optional<std::string> plate;  // what the picture shows
};

struct SnapshotFailure {
  std::optional<std::string> direction;  // null: both cameras
  std::string error;
  std::optional<Millis> occurredAt;
};

struct PlateRead {
  std::string plate;
  std::string direction;
  std::optional<std::string> region;
  std::optional<Millis> at;
  std::optional<int> confidencePct;  // 0..100
};

struct QuoteLine {
  std::string label;
  std::int64_t minor = 0;
  std::string module;  // module that brought a charge ("carwash"); empty for discounts
  std::string ref = {};  // the record behind a charge (a wash order's id); empty when none
};

// What the entry camera made of the car: its vehicle class and how sure it was (0 to 1).
struct VisionReading {
  std::string bodyType;
  double confidence = 0;
};

// A rule under which a partner grants a parking discount: the bar's merchant program (`bar`),
// the car wash's sponsorship (`carwash`).
struct ValidationProgram {
  std::string id;
  std::string name;  // the label printed on the receipt
  std::string mode;  // comp, timeCredit, fixed, percent; carwash: comp, doneTolerance, washPrice, timeCredit
  std::optional<std::int64_t> minutes;         // timeCredit (1 or more), doneTolerance (0 or more)
  std::optional<std::int64_t> percent;         // percent: 1..100
  std::optional<std::int64_t> maxAmountMinor;  // fixed: the cap per validation
  std::optional<std::int64_t> maxPerDay;       // none: no limit
  bool active = true;
  std::vector<std::string> userIds;  // the users who may apply it
};

// A validation applied to a parking session. What it takes off is worked out at each quote from
// the values kept here (a later change of the program does not change it).
struct AppliedValidation {
  std::string eventId;    // the `validation` ledger event that recorded it
  std::string programId;
  std::string label;      // the program's name when applied
  std::string mode;
  std::optional<std::int64_t> minutes;
  std::optional<std::int64_t> percent;
  std::optional<std::int64_t> amountMinor;  // fixed: the amount typed at the scan
  std::string by;         // user name of who applied it
  Millis at = 0;
  bool voided = false;
  std::optional<std::string> consumedBy;  // the payment event that used it
  // The car wash's modes: the interval the wash sponsors (doneTolerance) and the wash price
  // (washPrice).
  std::optional<Millis> freeFrom;
  std::optional<Millis> freeUntil;
  std::optional<std::int64_t> washPriceMinor;

  bool active() const { return !voided && !consumedBy; }
};

struct ParkingSession {
  std::string identity;  // ticket number or credential occurrence id
  std::optional<std::string> plate;
  Millis enteredAt = 0;
  std::optional<Millis> exitedAt;
  bool open = true;
  bool voided = false;
  bool subscription = false;
  std::optional<std::string> subscriptionHolder;
  std::optional<std::string> subscriptionId;  // the subscription a subscriber came in by
  std::string via = "qr";  // qr, card, plate
  // The tariff version active at the entry, which prices the whole stay (set when added).
  std::string tariffVersionId;

  std::optional<Millis> paidAt;
  std::int64_t paidMinor = 0;
  std::int64_t windowPaidMinor = 0;     // out-of-window charges a subscriber paid
  std::optional<Millis> windowPaidAt;    // the last of those payments
  bool voucherPrinted = false;

  // Closed with the exit recorded, but the barrier has not confirmed that the car left.
  bool withinGrace = false;
  std::optional<Millis> graceExpiresAt;

  std::vector<AppliedValidation> validations;  // discounts, in the order applied
  std::vector<QuoteLine> charges;      // extra charges on the ticket

  std::vector<Snapshot> snapshots;
  std::vector<SnapshotFailure> failures;
  std::vector<PlateRead> plates;
  std::optional<VisionReading> vision;  // every session gets one when it is added
};

struct Device {
  std::string deviceId;
  std::string category;  // access, reader, camera, printer, vision
  std::optional<std::string> roleKind;
  std::string name;      // what an operator calls it ("Booth receipt printer")
  std::string state = "ready";  // ready, degraded, offline
  std::optional<std::string> detail;
  Millis checkedAt = 0;

  bool ready() const { return state == "ready"; }
};

struct LaneFlags {
  bool entry = false;
  bool exit = false;
};

struct ShiftFigures {
  int paymentCount = 0;
  std::int64_t cashTotalMinor = 0;
  std::int64_t cardTotalMinor = 0;
  std::int64_t ticketTotalMinor = 0;
  std::int64_t subscriptionSalesMinor = 0;
  std::int64_t subscriptionWindowMinor = 0;
  std::map<std::string, std::int64_t> chargesByModuleMinor;
  std::int64_t cashAddedMinor = 0;
  std::int64_t cashRemovedMinor = 0;
};

struct Shift {
  std::string id;
  std::string till;
  std::string operatorName;
  Millis startedAt = 0;
  std::optional<Millis> closedAt;
  std::int64_t openingFloatMinor = 0;
  ShiftFigures figures;
};

// Cash put into or taken out of a till's drawer outside of payments, with a voucher. It counts
// in the drawer at once; a reviewer authorizes or denies it afterwards, once.
struct CashMovement {
  std::string id;
  std::string till;
  std::string shiftId;       // the shift open on the till when it was recorded
  Millis at = 0;
  std::string type;          // cash_in, cash_out
  std::string voucherNo;     // MA-… for receipts, MP-… for disbursements
  std::int64_t amountMinor = 0;
  std::string reason;
  std::string operatorName;
  std::string status = "pending";  // pending, authorized, denied
  std::optional<std::string> reviewedBy;
  std::optional<std::string> reviewNote;
  std::optional<Millis> reviewedAt;
};

struct Tariff {
  std::string versionId = "tariff-v3";
  std::string currency = "EUR";
  Millis freeEntryGrace = 10 * kMinute;  // no charge for a stay this short
  std::int64_t hourlyMinor = 200;        // per started hour after the grace
  std::int64_t dailyMaxMinor = 1500;     // at most this per started day
  Millis exitGrace = 15 * kMinute;       // time to leave after paying
};

struct SiteConfig {
  std::optional<int> capacity = 200;
  bool exitVoucherDefault = false;
  bool reserveSubscriberSpots = false;
  bool anprEntryEnabled = true;
  std::vector<std::string> modulesEntitled = {"parking", "validation", "carwash"};
  std::vector<std::string> modulesActivated = {"parking", "validation", "carwash"};
  std::string parkName = "Parkimi Qendra";
  std::string operatorName = "Varnell Demo sh.p.k.";
  std::string nius = "L91234567A";
  std::string address = "Rruga e Kavajës 12, Tiranë";
  std::string phone = "+355 4 222 3344";
  std::string email = "info@parkimi-qendra.example";
  bool bypassPresenceRadar = false;
  bool bypassPresenceCamera = false;

  std::vector<std::string> modules() const;  // effective: parking plus the activated ones
  bool hasModule(const std::string& id) const;
};

}  // namespace sim
