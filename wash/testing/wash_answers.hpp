// Answers of a car wash server for the wash view's tests and benchmark: the offer, a ticket's
// lookup, orders and the wash till's shift.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace wash::testing {

using nlohmann::json;

inline constexpr const char* kBase = "http://10.1.1.1:3000";
inline const std::string kOpenOrdersUrl = std::string(kBase) + "/api/carwash/orders?scope=open";
inline const std::string kRecentOrdersUrl = std::string(kBase) + "/api/carwash/orders?scope=recent";
inline const std::string kWashShiftUrl = std::string(kBase) + "/api/shift/current?till=carwash";

// Three active categories (Car, SUV/Van holding suv and van, an inactive Truck), two active
// services and an inactive one; Car and SUV/Van priced for Exterior, only Car for Full.
inline json offer(const std::string& payAt = "bay") {
  return {{"currency", "EUR"},
          {"categories",
           {{{"id", "c-car"}, {"name", "Car"}, {"active", true}, {"visionClasses", {"car", "sedan", "hatchback"}}},
            {{"id", "c-suv"}, {"name", "SUV/Van"}, {"active", true}, {"visionClasses", {"suv", "van"}}},
            {{"id", "c-truck"}, {"name", "Truck"}, {"active", false}, {"visionClasses", {"truck"}}}}},
          {"services",
           {{{"id", "s-ext"}, {"name", "Exterior"}, {"active", true}},
            {{"id", "s-full"}, {"name", "Full"}, {"active", true}},
            {{"id", "s-wax"}, {"name", "Wax"}, {"active", false}}}},
          {"prices",
           {{{"categoryId", "c-car"}, {"serviceId", "s-ext"}, {"priceMinor", 500}},
            {{"categoryId", "c-suv"}, {"serviceId", "s-ext"}, {"priceMinor", 700}},
            {{"categoryId", "c-car"}, {"serviceId", "s-full"}, {"priceMinor", 1250}}}},
          {"payAt", payAt},
          {"visionThreshold", 0.8}};
}

// A found, open session; `extra` replaces or adds fields.
inline json lookup(json extra = json::object()) {
  json l = {{"found", true},
            {"open", true},
            {"identity", "T-0001"},
            {"plate", "AA 123 BB"},
            {"enteredAt", "2026-12-18T08:15:00Z"},
            {"vision", nullptr},
            {"suggestedCategoryId", nullptr},
            {"orders", json::array()},
            {"currency", "EUR"}};
  for (auto it = extra.begin(); it != extra.end(); ++it) l[it.key()] = it.value();
  return l;
}

inline json order(const std::string& id, json extra = json::object()) {
  json o = {{"id", id},
            {"identity", "T-" + id},
            {"plate", "AB 1" + id},
            {"categoryName", "Car"},
            {"serviceName", "Exterior"},
            {"priceMinor", 500},
            {"currency", "EUR"},
            {"payAt", "bay"},
            {"status", "open"},
            {"closed", false},
            {"createdAt", "2026-12-18T09:05:00Z"},
            {"doneAt", nullptr},
            {"paidAt", nullptr},
            {"tender", nullptr},
            {"doneBy", nullptr},
            {"paidBy", nullptr},
            {"voidBy", nullptr},
            {"voidReason", nullptr}};
  for (auto it = extra.begin(); it != extra.end(); ++it) o[it.key()] = it.value();
  return o;
}

inline json orders(json list) { return {{"orders", std::move(list)}}; }

// The wash till's shift: held by `holder` (nobody when empty), mine or not.
inline json washShift(const std::string& holder, bool mine, json drawerMinor = 4200) {
  json s = {{"open", nullptr}, {"isMine", mine}, {"canWork", true}, {"drawerMinor", drawerMinor}, {"currency", "EUR"}};
  if (!holder.empty()) s["open"] = {{"operator", holder}, {"startedAt", "2026-12-18T07:00:00Z"}};
  return s;
}

}  // namespace wash::testing
