/*
 * Carries the wash settings from the server's answer into an editable form and back into request
 * bodies. WashSettings::fromJson reads the answer, WashForm::from turns prices and threshold into
 * texts, and settingsBody parses those texts again. Price cells live in one map keyed by category
 * and service, where a row without an id is keyed by its position, so removing a row or giving it
 * an id must also move its cells. New rows are saved in two steps: createRowsBody sends them
 * without prices, adoptIds takes over the ids the server gave, and only then can settingsBody
 * include their prices.
 */
#include "wash/wash_settings_records.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "core/json_fields.hpp"
#include "core/module_catalog.hpp"
#include "core/text.hpp"
#include "frame/format.hpp"

namespace wash {

using json = nlohmann::json;
namespace fields = core::fields;

namespace {

// The classes of a category that belong to the camera's vocabulary, in its order, once each.
std::vector<std::string> vocabularyClasses(const json* list) {
  // The set absorbs duplicates, and the walk over the vocabulary below supplies the order and
  // passes over unknown names.
  std::set<std::string> named;
  if (list) {
    for (const json& c : *list) {
      if (c.is_string()) named.insert(c.get<std::string>());
    }
  }
  std::vector<std::string> out;
  for (const std::string& c : core::ModuleCatalog::vehicleClasses()) {
    if (named.count(c)) out.push_back(c);
  }
  return out;
}

// The entries of a list member that are objects.
std::vector<const json*> objectsOf(const json& answer, const char* field) {
  // The pointers lead into the answer, which must outlive the returned vector.
  std::vector<const json*> out;
  if (const json* list = fields::list(answer, field)) {
    for (const json& item : *list) {
      if (item.is_object()) out.push_back(&item);
    }
  }
  return out;
}

bool knownPayPlace(const std::string& place) {
  const auto& places = core::ModuleCatalog::carwashPayPlaces();
  return std::find(places.begin(), places.end(), place) != places.end();
}

// Moves the cells whose part on one side is `from` to `to` (the other side unchanged).
void rekey(std::map<std::string, std::string>& cells, bool categorySide, const std::string& from, const std::string& to) {
  if (from == to) return;
  // Moved cells are collected apart and put back after the loop, so the walk does not meet its own
  // insertions.
  std::map<std::string, std::string> moved;
  for (auto it = cells.begin(); it != cells.end();) {
    const auto bar = it->first.find('|');
    const std::string side = categorySide ? it->first.substr(0, bar) : it->first.substr(bar + 1);
    // Without a bar both substr calls yield the whole key, so the npos test keeps such a key from
    // being taken for a match.
    if (bar != std::string::npos && side == from) {
      const std::string other = categorySide ? it->first.substr(bar + 1) : it->first.substr(0, bar);
      moved[categorySide ? cellKey(to, other) : cellKey(other, to)] = std::move(it->second);
      it = cells.erase(it);
    } else {
      ++it;
    }
  }
  // A cell already stored under the target key is overwritten, so callers must move onto a free
  // key.
  for (auto& [key, text] : moved) cells[key] = std::move(text);
}

// Erases the cells of one row: those whose category part, or service part when categorySide is
// false, equals the key.
void dropSide(std::map<std::string, std::string>& cells, bool categorySide, const std::string& key) {
  for (auto it = cells.begin(); it != cells.end();) {
    const auto bar = it->first.find('|');
    const std::string side = categorySide ? it->first.substr(0, bar) : it->first.substr(bar + 1);
    it = bar != std::string::npos && side == key ? cells.erase(it) : std::next(it);
  }
}

// Removes the row at `position` and moves the cells of the new rows after it one position up.
template <class Row>
void removeRow(std::vector<Row>& rows, std::size_t position, std::map<std::string, std::string>& cells, bool categorySide) {
  if (position >= rows.size()) return;
  dropSide(cells, categorySide, rowKey(rows[position], position));
  // Runs upwards and before the erase, because the keys still follow the old positions. With new
  // rows at 1, 2 and 3 and row 1 removed, the cells of 2 move to the freed 1, then those of 3 to
  // 2; downwards, 3 would land on the cells of 2. Rows with an id keep their key.
  for (std::size_t i = position + 1; i < rows.size(); ++i) {
    if (!rows[i].id) rekey(cells, categorySide, rowKey(rows[i], i), rowKey(rows[i], i - 1));
  }
  rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(position));
}

}  // namespace

// Only an answer that is not an object gives nullopt; bad entries are skipped one by one. Inactive
// rows are kept here, unlike in WashOffer, because the form edits them too.
std::optional<WashSettings> WashSettings::fromJson(const json& answer) {
  if (!answer.is_object()) return std::nullopt;
  WashSettings s;
  s.currency = fields::text(answer, "currency").value_or("");
  for (const json* c : objectsOf(answer, "categories")) {
    auto id = fields::textOrInteger(*c, "id");
    if (!id || id->empty()) continue;
    s.categories.push_back({*id, fields::text(*c, "name").value_or(""), fields::isTrue(*c, "active"),
                            vocabularyClasses(fields::list(*c, "visionClasses"))});
  }
  for (const json* v : objectsOf(answer, "services")) {
    auto id = fields::textOrInteger(*v, "id");
    if (!id || id->empty()) continue;
    s.services.push_back({*id, fields::text(*v, "name").value_or(""), fields::isTrue(*v, "active")});
  }
  for (const json* p : objectsOf(answer, "prices")) {
    auto category = fields::textOrInteger(*p, "categoryId");
    auto service = fields::textOrInteger(*p, "serviceId");
    auto minor = fields::integer(*p, "priceMinor");
    // A price of 0 is valid and kept; a negative one is dropped.
    if (!category || !service || !minor || *minor < 0) continue;
    s.prices.push_back({*category, *service, *minor});
  }
  // An unknown pay place leaves payAt unset, and settingsBody then sends none.
  if (auto place = fields::text(answer, "payAt"); place && knownPayPlace(*place)) s.payAt = *place;
  s.visionThreshold = fields::number(answer, "visionThreshold");
  return s;
}

std::optional<WashReviewStatus> WashReviewStatus::fromJson(const json& answer) {
  if (!answer.is_object()) return std::nullopt;
  WashReviewStatus r;
  r.enabled = fields::isTrue(answer, "enabled");
  r.queued = fields::integer(answer, "queued");
  r.sent = fields::integer(answer, "sent");
  r.failed = fields::integer(answer, "failed");
  // The counters above stay optional, but a missing or negative sample becomes 0.
  r.entrySample = std::max<std::int64_t>(0, fields::integer(answer, "entrySample").value_or(0));
  if (auto error = fields::text(answer, "lastError"); error && !error->empty()) r.lastError = *error;
  return r;
}

// ---- Price texts ----------------------------------------------------------------------------------

std::string priceText(std::int64_t minor) {
  std::string text = frame::amountTextOfMinor(minor);
  // Whole amounts lose their decimals: 5.00 becomes 5, while 12.50 stays. The size test makes sure
  // something is left in front of the point.
  if (text.size() > 3 && text.compare(text.size() - 3, 3, ".00") == 0) text.resize(text.size() - 3);
  return text;
}

CellPrice priceOfText(const std::string& text) {
  // A blank cell is decided before parsing, so that it does not count as a mistyped price.
  if (core::trimSpace(text).empty()) return {};
  const auto minor = frame::parseTypedAmountMinor(text);
  if (!minor || *minor < 0) return {CellPrice::Kind::Invalid, 0};
  return {CellPrice::Kind::Price, *minor};
}

// Reads a whole percentage from 0 to 100 as a share: 80 gives 0.8, while 101 gives nullopt.
std::optional<double> thresholdOfText(const std::string& text) {
  const auto percent = frame::parseWholeNumber(text);
  if (!percent || *percent < 0 || *percent > 100) return std::nullopt;
  return static_cast<double>(*percent) / 100.0;
}

std::string thresholdText(std::optional<double> share) {
  // The bounds keep llround away from values it cannot represent; such a share shows as an empty
  // text.
  if (!share || !std::isfinite(*share) || std::fabs(*share) > 1e6) return {};
  // Rounds instead of cutting, since 0.29 * 100 falls just below 29 in floating point. A share of
  // 1.5 gives 150, which thresholdOfText refuses.
  return std::to_string(std::llround(*share * 100.0));
}

// ---- The form ---------------------------------------------------------------------------------------

std::string cellKey(const std::string& categoryKey, const std::string& serviceKey) {
  return categoryKey + "|" + serviceKey;
}

WashForm WashForm::from(const WashSettings& settings) {
  WashForm f;
  for (const WashCategory& c : settings.categories) f.categories.push_back({c.id, c.name, c.active, c.visionClasses});
  for (const WashService& s : settings.services) f.services.push_back({s.id, s.name, s.active});
  // If two prices name the same pair, the later one replaces the earlier.
  for (const WashPrice& p : settings.prices) f.prices[cellKey(p.categoryId, p.serviceId)] = priceText(p.priceMinor);
  f.payAt = settings.payAt;
  f.threshold = thresholdText(settings.visionThreshold);
  return f;
}

std::string WashForm::cellText(std::size_t category, std::size_t service) const {
  auto it = prices.find(cellKey(categoryKey(category), serviceKey(service)));
  return it == prices.end() ? std::string() : it->second;
}

bool WashForm::hasNewRows() const {
  return std::any_of(categories.begin(), categories.end(), [](const CategoryRow& r) { return !r.id; }) ||
         std::any_of(services.begin(), services.end(), [](const ServiceRow& r) { return !r.id; });
}

// Walks the rows and not the map, so a leftover price whose category or service has no row cannot
// block the form.
bool WashForm::hasInvalidCell() const {
  for (std::size_t c = 0; c < categories.size(); ++c) {
    for (std::size_t s = 0; s < services.size(); ++s) {
      if (priceOfText(cellText(c, s)).kind == CellPrice::Kind::Invalid) return true;
    }
  }
  return false;
}

void WashForm::addCategory() { categories.push_back({}); }

void WashForm::addService() { services.push_back({}); }

void WashForm::removeCategory(std::size_t position) { removeRow(categories, position, prices, true); }

void WashForm::removeService(std::size_t position) { removeRow(services, position, prices, false); }

// Matches rows to the created settings by position, so both must hold the rows in the same order.
// Rows that already have an id are untouched, and a row beyond the end of the created list stays
// new. A cell between a new category and a new service is moved twice, once for each side.
void WashForm::adoptIds(const WashSettings& created) {
  for (std::size_t i = 0; i < categories.size(); ++i) {
    if (categories[i].id || i >= created.categories.size()) continue;
    // The old key must be read before the id is set, because the id changes the row's key and its
    // cells could no longer be found.
    const std::string from = categoryKey(i);
    categories[i].id = created.categories[i].id;
    rekey(prices, true, from, *categories[i].id);
  }
  for (std::size_t i = 0; i < services.size(); ++i) {
    if (services[i].id || i >= created.services.size()) continue;
    const std::string from = serviceKey(i);
    services[i].id = created.services[i].id;
    rekey(prices, false, from, *services[i].id);
  }
}

json categoriesBody(const WashForm& form) {
  json list = json::array();
  for (const CategoryRow& r : form.categories) {
    json c = json::object();
    // A new row is sent without an id, which sets it apart from an existing one.
    if (r.id) c["id"] = *r.id;
    c["name"] = core::trimSpace(r.name);
    c["active"] = r.active;
    c["visionClasses"] = r.visionClasses;
    list.push_back(std::move(c));
  }
  return list;
}

json servicesBody(const WashForm& form) {
  json list = json::array();
  for (const ServiceRow& r : form.services) {
    json s = json::object();
    if (r.id) s["id"] = *r.id;
    s["name"] = core::trimSpace(r.name);
    s["active"] = r.active;
    list.push_back(std::move(s));
  }
  return list;
}

namespace {
json priceJson(const std::string& category, const std::string& service, std::int64_t minor) {
  return {{"categoryId", category}, {"serviceId", service}, {"priceMinor", minor}};
}
}  // namespace

// Sends the form's rows but the loaded prices, pay place and threshold, so edits to those three
// wait for settingsBody. Prices typed for new rows could not be sent yet, as a price entry names
// both rows by id.
json createRowsBody(const WashForm& form, const WashSettings& loaded) {
  std::set<std::string> categoryIds, serviceIds;
  for (const CategoryRow& r : form.categories) {
    if (r.id) categoryIds.insert(*r.id);
  }
  for (const ServiceRow& r : form.services) {
    if (r.id) serviceIds.insert(*r.id);
  }
  json prices = json::array();
  for (const WashPrice& p : loaded.prices) {
    // A loaded price is dropped once its category or service has been removed from the form, so
    // the body does not refer to a missing row.
    if (categoryIds.count(p.categoryId) && serviceIds.count(p.serviceId))
      prices.push_back(priceJson(p.categoryId, p.serviceId, p.priceMinor));
  }
  json body = {{"categories", categoriesBody(form)}, {"services", servicesBody(form)}, {"prices", std::move(prices)}};
  if (loaded.payAt) body["payAt"] = *loaded.payAt;
  if (loaded.visionThreshold) body["visionThreshold"] = *loaded.visionThreshold;
  return body;
}

// Blank and invalid cells are both left out, so check hasInvalidCell first, or a mistyped price
// would silently be missing from the body. Check hasNewRows as well: a row without an id is
// listed, but its prices are skipped.
json settingsBody(const WashForm& form) {
  json prices = json::array();
  for (std::size_t c = 0; c < form.categories.size(); ++c) {
    if (!form.categories[c].id) continue;
    for (std::size_t s = 0; s < form.services.size(); ++s) {
      if (!form.services[s].id) continue;
      const CellPrice price = priceOfText(form.cellText(c, s));
      if (price.kind == CellPrice::Kind::Price)
        prices.push_back(priceJson(*form.categories[c].id, *form.services[s].id, price.minor));
    }
  }
  json body = {{"categories", categoriesBody(form)}, {"services", servicesBody(form)}, {"prices", std::move(prices)}};
  if (form.payAt) body["payAt"] = *form.payAt;
  // A blank or out-of-range threshold is omitted, not sent as 0.
  if (auto share = thresholdOfText(form.threshold)) body["visionThreshold"] = *share;
  return body;
}

}  // namespace wash
