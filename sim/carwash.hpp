// The car wash: the offer (vehicle categories mapped to the camera's vehicle classes, services,
// one price per category and service, where the wash is paid, the camera confidence from which a
// cheaper category is flagged), the remote review feed's state, and the orders taken against
// parking sessions with their lifecycle: open → done, paid at the booth with the parking ticket
// or at the bay on the wash till, or void while unpaid.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/clock.hpp"
#include "sim/records.hpp"

namespace sim {

class Sim;
struct Request;

struct WashCategory {
  std::string id;
  std::string name;
  bool active = true;
  std::vector<std::string> visionClasses;  // in the camera vocabulary's order
};

struct WashService {
  std::string id;
  std::string name;
  bool active = true;
};

struct WashPrice {
  std::string categoryId;
  std::string serviceId;
  std::int64_t priceMinor = 0;
};

struct WashSettings {
  std::vector<WashCategory> categories;
  std::vector<WashService> services;
  std::vector<WashPrice> prices;  // a pair without an entry cannot be sold
  std::string payAt = "booth";    // booth, bay
  double visionThreshold = 0.8;   // camera confidence from which a downgrade is flagged

  const WashCategory* category(const std::string& id) const;
  const WashService* service(const std::string& id) const;
  std::optional<std::int64_t> price(const std::string& categoryId, const std::string& serviceId) const;
  // The category whose camera classes hold the class: an active one first, else any.
  const WashCategory* categoryOfClass(const std::string& vehicleClass) const;
};

// The remote review feed: every order goes to a reviewer while a collector is configured.
struct WashReviewStatus {
  bool enabled = true;
  int queued = 0;
  int sent = 0;
  int failed = 0;
  int entrySample = 0;  // one entry in n is sampled; 0: none
  std::optional<std::string> lastError;
};

struct WashOrder {
  std::string id;
  std::string identity;  // the parking ticket
  std::optional<std::string> plate;
  std::string categoryId, categoryName;
  std::string serviceId, serviceName;
  std::int64_t priceMinor = 0;
  std::string payAt;             // booth, bay: fixed when the order is taken
  std::string status = "open";   // open, done, void
  Millis createdAt = 0;
  std::string createdBy;
  std::optional<Millis> doneAt, paidAt, voidAt;
  std::optional<std::string> tender;  // cash, card: a bay payment
  std::optional<std::string> doneBy, paidBy, voidBy, voidReason;
  std::optional<std::string> reasonCode;  // set when the order is flagged for review

  bool closed() const { return status == "void" || (status == "done" && paidAt.has_value()); }
  // When it was finished: voided, or the later of done and paid.
  Millis closedAt() const;
};

struct CarwashState {
  WashSettings settings;
  WashReviewStatus review;
  std::vector<WashOrder> orders;  // in the order taken
  int nextOrder = 1;
  int nextCategory = 1;
  int nextService = 1;

  WashOrder* find(const std::string& id);
};

// The camera's reading of a car whose class nobody gave: drawn from the ticket, so the same
// ticket always reads the same.
VisionReading cameraReadingOf(const std::string& identity);

// The seeded offer and review feed; before the cars are seeded.
void seedCarwash(Sim& sim);
// The seeded parking discount of a finished wash (the validation program `carwash`).
void seedCarwashProgram(Sim& sim);
// A wash order taken by the wash operator on a seeded ticket (the booth settles it).
WashOrder& seedWashOrder(Sim& sim, ParkingSession& s, const std::string& categoryId,
                         const std::string& serviceId, Millis at, const std::string& by);

// The booth's payment of a ticket settles its wash orders paid at the booth: their charge lines
// leave the ticket and the orders are paid.
void settleWashCharges(Sim& sim, ParkingSession& s, const std::optional<std::string>& paidBy);

void registerCarwashRoutes(Sim& sim);

}  // namespace sim
