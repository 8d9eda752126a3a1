// The car wash's offer as the server keeps it (vehicle categories, services, one price per sellable
// pair, the pay place and the camera threshold), the state of the remote review feed, and the
// settings form: its rows, its price grid of typed texts and the bodies built from it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace wash {

struct WashCategory {
  std::string id;
  std::string name;
  bool active = false;
  // Camera classes of the fixed vocabulary, in its order; unknown classes are dropped.
  std::vector<std::string> visionClasses;
  bool operator==(const WashCategory&) const = default;
};

struct WashService {
  std::string id;
  std::string name;
  bool active = false;
  bool operator==(const WashService&) const = default;
};

struct WashPrice {
  std::string categoryId;
  std::string serviceId;
  std::int64_t priceMinor = 0;
  bool operator==(const WashPrice&) const = default;
};

// GET /api/carwash/settings and the answer of the PUT. Read tolerantly: an entry without an id is
// skipped (nothing could address it), a missing name reads as empty, `active` only when true; a
// price without both ids or with a price that is not a whole number of 0 or more is skipped.
struct WashSettings {
  std::string currency;
  std::vector<WashCategory> categories;
  std::vector<WashService> services;
  std::vector<WashPrice> prices;
  std::optional<std::string> payAt;             // `booth` or `bay`; nothing for anything else
  std::optional<double> visionThreshold;        // 0 to 1; nothing when missing or not a number

  // Not an object: nothing.
  static std::optional<WashSettings> fromJson(const nlohmann::json& answer);
  bool operator==(const WashSettings&) const = default;
};

// GET /api/carwash/review/status: the remote review feed the server runs.
struct WashReviewStatus {
  bool enabled = false;
  std::optional<std::int64_t> queued, sent, failed;
  std::int64_t entrySample = 0;  // one entry in n sampled; 0 when none
  std::optional<std::string> lastError;

  // Not an object: nothing.
  static std::optional<WashReviewStatus> fromJson(const nlohmann::json& answer);
  bool operator==(const WashReviewStatus&) const = default;
};

// ---- Price texts ----------------------------------------------------------------------------------

// Minor units as the grid shows them: two decimals, a trailing ".00" dropped (1250 → "12.50",
// 1200 → "12", 0 → "0").
std::string priceText(std::int64_t minor);

// What a typed cell stands for: no price (blank), a price in minor units, or nothing that reads
// as a price ("12,50", "-3", "1e3", "abc", beyond 1,000,000.00).
struct CellPrice {
  enum class Kind { Empty, Price, Invalid };
  Kind kind = Kind::Empty;
  std::int64_t minor = 0;
  bool operator==(const CellPrice&) const = default;
};
CellPrice priceOfText(const std::string& text);

// The threshold text as a share: a whole percentage from 0 to 100 gives it divided by 100
// (80 → 0.8); anything else gives nothing.
std::optional<double> thresholdOfText(const std::string& text);
// A share as the whole percentage the field shows (0.8 → "80"); empty for nothing.
std::string thresholdText(std::optional<double> share);

// ---- The form ---------------------------------------------------------------------------------------

struct CategoryRow {
  std::optional<std::string> id;  // nothing until the server assigned one
  std::string name;
  bool active = true;
  std::vector<std::string> visionClasses;
  bool operator==(const CategoryRow&) const = default;
};

struct ServiceRow {
  std::optional<std::string> id;
  std::string name;
  bool active = true;
  bool operator==(const ServiceRow&) const = default;
};

// A row's part of a cell key: its id, or "#" and its position while it has none.
template <class Row>
std::string rowKey(const Row& row, std::size_t position) {
  return row.id ? *row.id : "#" + std::to_string(position);
}
// "<category part>|<service part>".
std::string cellKey(const std::string& categoryKey, const std::string& serviceKey);

struct WashForm {
  std::vector<CategoryRow> categories;
  std::vector<ServiceRow> services;
  // The price grid: cell key → the text in the cell (a cell never typed in is absent: blank).
  std::map<std::string, std::string> prices;
  std::optional<std::string> payAt;
  std::string threshold;  // a whole percentage as typed

  // Rows, one text per saved price, the pay place and the threshold of the settings.
  static WashForm from(const WashSettings& settings);

  std::string categoryKey(std::size_t position) const { return rowKey(categories.at(position), position); }
  std::string serviceKey(std::size_t position) const { return rowKey(services.at(position), position); }
  std::string cellText(std::size_t category, std::size_t service) const;
  bool hasNewRows() const;
  // Some cell of the grid holds a text that is neither blank nor a price.
  bool hasInvalidCell() const;

  void addCategory();
  void addService();
  // Drop a row with the cells of its row or column; the cells of new rows after it move with them
  // to their new positions.
  void removeCategory(std::size_t position);
  void removeService(std::size_t position);
  // After the server created the new rows: each new row takes the id at its position in the
  // answer's list (when there is one), and its cells move from its "#" key to its id.
  void adoptIds(const WashSettings& created);

  bool operator==(const WashForm&) const = default;
};

// The category and service lists of a save body: names trimmed, ids only for rows that have one,
// every category with its (possibly empty) list of classes.
nlohmann::json categoriesBody(const WashForm& form);
nlohmann::json servicesBody(const WashForm& form);

// The body that creates the new rows: the lists, the loaded prices of pairs whose rows are still
// there, and the loaded pay place and threshold unchanged.
nlohmann::json createRowsBody(const WashForm& form, const WashSettings& loaded);

// The full body: the lists, one price per cell that reads as a price for a pair of rows with ids,
// the pay place when one is chosen and the threshold when it is a whole percentage from 0 to 100.
nlohmann::json settingsBody(const WashForm& form);

}  // namespace wash
