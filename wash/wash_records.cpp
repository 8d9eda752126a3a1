/*
 * Turns the server's JSON answers into records for orders, ticket lookups and the wash offer. Each
 * fromJson copies field by field through the core::fields readers, so a bad field costs that field
 * or its entry and not the whole record. Some texts fall back to empty, while the optional members
 * keep a missing value apart from a real one. The offer is read once and then searched by id
 * through category, service and priceOf.
 */
#include "wash/wash_records.hpp"

#include <algorithm>

#include "core/json_fields.hpp"

namespace wash {

using json = nlohmann::json;
namespace fields = core::fields;

namespace {

// An empty id is turned into a missing one, so callers need to test only for presence.
std::optional<std::string> idOf(const json& j, const char* field) {
  auto v = fields::textOrInteger(j, field);
  if (v && v->empty()) return std::nullopt;
  return v;
}

}  // namespace

WashOrder WashOrder::fromJson(const json& j) {
  WashOrder o;
  o.id = idOf(j, "id").value_or("");
  o.identity = fields::textOrInteger(j, "identity").value_or("");
  o.plate = fields::nonEmptyText(j, "plate");
  o.categoryName = fields::text(j, "categoryName").value_or("");
  o.serviceName = fields::text(j, "serviceName").value_or("");
  o.priceMinor = fields::integer(j, "priceMinor");
  o.currency = fields::nonEmptyText(j, "currency");
  o.payAt = fields::text(j, "payAt").value_or("");
  o.status = fields::text(j, "status").value_or("");
  o.closed = fields::isTrue(j, "closed");
  o.createdAt = fields::nonEmptyText(j, "createdAt");
  o.doneAt = fields::nonEmptyText(j, "doneAt");
  o.paidAt = fields::nonEmptyText(j, "paidAt");
  o.tender = fields::nonEmptyText(j, "tender");
  o.doneBy = fields::nonEmptyText(j, "doneBy");
  o.paidBy = fields::nonEmptyText(j, "paidBy");
  o.voidBy = fields::nonEmptyText(j, "voidBy");
  o.voidReason = fields::nonEmptyText(j, "voidReason");
  return o;
}

std::vector<WashOrder> WashOrder::listFromAnswer(const json& answer) {
  std::vector<WashOrder> out;
  if (const json* items = fields::list(answer, "orders")) {
    for (const auto& item : *items)
      if (item.is_object()) out.push_back(fromJson(item));
  }
  return out;
}

std::vector<WashOrder> WashOrder::closedFromAnswer(const json& answer, std::size_t limit) {
  std::vector<WashOrder> out;
  // The limit counts closed orders, not entries read: with limit 2 and the entries open, closed,
  // closed, closed, the first and the last are left out. The list is a temporary, so its orders
  // can be moved out.
  for (auto& o : listFromAnswer(answer)) {
    if (out.size() >= limit) break;
    if (o.closed) out.push_back(std::move(o));
  }
  return out;
}

WashSessionLookup WashSessionLookup::fromJson(const json& j) {
  WashSessionLookup l;
  l.found = fields::isTrue(j, "found");
  l.open = fields::isTrue(j, "open");
  l.identity = fields::textOrInteger(j, "identity").value_or("");
  l.plate = fields::nonEmptyText(j, "plate");
  l.enteredAt = fields::nonEmptyText(j, "enteredAt");
  if (const json* v = fields::object(j, "vision")) {
    WashVision vision;
    vision.snapshotId = idOf(*v, "snapshotId");
    vision.bodyType = fields::nonEmptyText(*v, "bodyType");
    // A confidence outside 0 to 1, say 1.2, is dropped alone; the snapshot and body type of the
    // same reading stay.
    if (auto c = fields::number(*v, "confidence"); c && *c >= 0 && *c <= 1) vision.confidence = c;
    l.vision = vision;
  }
  l.suggestedCategoryId = idOf(j, "suggestedCategoryId");
  if (const json* orders = fields::list(j, "orders")) {
    // An order without a closed flag counts as open, and one such order is enough.
    for (const auto& o : *orders)
      if (o.is_object() && !fields::isTrue(o, "closed")) l.hasOpenOrder = true;
  }
  l.currency = fields::nonEmptyText(j, "currency");
  return l;
}

const std::vector<std::string>& vehicleClasses() {
  static const std::vector<std::string> kClasses = {"car",    "sedan",  "hatchback", "suv", "minivan",
                                                    "pickup", "van",    "truck",     "bus", "motorcycle"};
  return kClasses;
}

bool isVehicleClass(const std::string& name) {
  const auto& all = vehicleClasses();
  return std::find(all.begin(), all.end(), name) != all.end();
}

WashOffer WashOffer::fromJson(const json& j) {
  WashOffer offer;
  offer.currency = fields::nonEmptyText(j, "currency");
  // Shared by categories and services. A missing name falls back to the id, so that an item still
  // has something to show.
  auto items = [&j](const char* field) {
    std::vector<Item> out;
    if (const json* list = fields::list(j, field)) {
      for (const auto& item : *list) {
        if (!item.is_object() || !fields::isTrue(item, "active")) continue;
        auto id = idOf(item, "id");
        if (!id) continue;
        out.push_back({*id, fields::nonEmptyText(item, "name").value_or(*id)});
      }
    }
    return out;
  };
  offer.categories = items("categories");
  offer.services = items("services");
  if (const json* list = fields::list(j, "prices")) {
    for (const auto& p : *list) {
      auto c = idOf(p, "categoryId");
      auto s = idOf(p, "serviceId");
      auto minor = fields::integer(p, "priceMinor");
      // Prices are not matched against the items kept above: a price of an inactive category stays
      // in the list, though category() returns null for that id.
      if (c && s && minor) offer.prices.push_back({*c, *s, *minor});
    }
  }
  offer.payAt = fields::nonEmptyText(j, "payAt");
  return offer;
}

// The pointer leads into the categories vector, so it holds only while that vector lives
// unchanged.
const WashOffer::Item* WashOffer::category(const std::string& id) const {
  for (const auto& c : categories)
    if (c.id == id) return &c;
  return nullptr;
}

const WashOffer::Item* WashOffer::service(const std::string& id) const {
  for (const auto& s : services)
    if (s.id == id) return &s;
  return nullptr;
}

// The first matching entry wins. No match gives nullopt, which is not the same as a price of 0: in
// the test offer c-suv with s-ext gives 700, c-suv with s-full gives nullopt.
std::optional<std::int64_t> WashOffer::priceOf(const std::string& categoryId, const std::string& serviceId) const {
  for (const auto& p : prices)
    if (p.categoryId == categoryId && p.serviceId == serviceId) return p.priceMinor;
  return std::nullopt;
}

}  // namespace wash
