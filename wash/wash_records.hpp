// The car wash orders as the terminal reads them: one order, the answer of a ticket's lookup at
// the intake, and the part of the wash offer (categories, services, prices, pay place) the intake
// needs. Every record is read tolerantly: a missing or mistyped field is absent, nothing throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace wash {

struct WashOrder {
  std::string id;  // empty: the order cannot be acted on
  std::string identity;
  std::optional<std::string> plate;
  std::string categoryName;
  std::string serviceName;
  std::optional<std::int64_t> priceMinor;
  std::optional<std::string> currency;
  std::string payAt;   // booth or bay
  std::string status;  // open, done or void
  bool closed = false;
  std::optional<std::string> createdAt, doneAt, paidAt;
  std::optional<std::string> tender;  // cash or card
  std::optional<std::string> doneBy, paidBy, voidBy;
  std::optional<std::string> voidReason;

  static WashOrder fromJson(const nlohmann::json& j);
  // The `orders` list of an answer in the server's order; entries that are not objects are left
  // out, and a missing or mistyped list is empty.
  static std::vector<WashOrder> listFromAnswer(const nlohmann::json& answer);
  // The finished list: the closed orders of an answer, at most the first `limit`.
  static std::vector<WashOrder> closedFromAnswer(const nlohmann::json& answer, std::size_t limit);

  bool paid() const { return paidAt.has_value(); }
  bool operator==(const WashOrder&) const = default;
};

// The camera's reading of the car at the entry.
struct WashVision {
  std::optional<std::string> snapshotId;
  std::optional<std::string> bodyType;   // a vehicle class, as sent
  std::optional<double> confidence;      // 0 to 1; anything else counts as missing
  bool operator==(const WashVision&) const = default;
};

// The answer of a ticket's lookup at the intake.
struct WashSessionLookup {
  bool found = false;
  bool open = false;
  std::string identity;  // the ticket as the server knows it
  std::optional<std::string> plate;
  std::optional<std::string> enteredAt;
  std::optional<WashVision> vision;
  std::optional<std::string> suggestedCategoryId;
  bool hasOpenOrder = false;  // one of the ticket's orders is not closed
  std::optional<std::string> currency;

  static WashSessionLookup fromJson(const nlohmann::json& j);
  bool operator==(const WashSessionLookup&) const = default;
};

// The camera's fixed vocabulary of vehicle classes, in order.
const std::vector<std::string>& vehicleClasses();
bool isVehicleClass(const std::string& name);

// What the intake reads of the wash settings: the active categories and services, the prices,
// where orders are paid and the currency.
struct WashOffer {
  struct Item {
    std::string id;
    std::string name;
    bool operator==(const Item&) const = default;
  };
  struct Price {
    std::string categoryId;
    std::string serviceId;
    std::int64_t priceMinor = 0;
    bool operator==(const Price&) const = default;
  };
  std::optional<std::string> currency;
  std::vector<Item> categories;  // active ones only, in the server's order
  std::vector<Item> services;    // active ones only
  std::vector<Price> prices;     // entries without both ids and an integer price are left out
  std::optional<std::string> payAt;

  static WashOffer fromJson(const nlohmann::json& j);
  const Item* category(const std::string& id) const;
  const Item* service(const std::string& id) const;
  std::optional<std::int64_t> priceOf(const std::string& categoryId, const std::string& serviceId) const;
  bool operator==(const WashOffer&) const = default;
};

}  // namespace wash
