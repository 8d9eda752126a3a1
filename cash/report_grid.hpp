// The figures of a shift report as the shift dialogs lay them out: a two-column grid of label and
// amount cells, where an empty cell ends a line so that the next cell starts a new one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cash/shift_records.hpp"
#include "ui/element.hpp"

namespace cash {

// How a dialog writes its amounts.
enum class AmountStyle {
  // The amount in major units in the locale's plain number format, a blank and the currency code
  // ("1,234.5 EUR"; "5 EUR"; no code: "5").
  Number,
  // The locale's money format when the report has a currency ("€5.00"), else the amount with
  // exactly two decimals ("12.34").
  Money,
};

// One amount; "—" when the figure is missing.
std::string amountText(std::optional<std::int64_t> minor, const std::optional<std::string>& currency, AmountStyle style);

// `minor` / 100 in the booth computer's plain number format (grouping, no trailing zeros).
std::string plainNumber(std::int64_t minor);

// A count ("—" when missing).
std::string countText(std::optional<std::int64_t> count);

// The label of a module's charge collected on a parking ticket: "Car wash (on ticket):".
std::string moduleChargeLabel(const std::string& module);

// Builds the grid cell by cell.
class ReportGrid {
 public:
  explicit ReportGrid(const ShiftReport& report, AmountStyle style);

  ReportGrid& count(const std::string& labelKey, std::optional<std::int64_t> value);
  ReportGrid& amount(const std::string& labelKey, std::optional<std::int64_t> minor, bool bold = false,
                     bool indented = false);
  ReportGrid& empty();
  // One cell per module charge above 0, each followed by an empty cell.
  ReportGrid& moduleCharges();
  // A rule across both columns; the cells after it start a new line.
  ReportGrid& rule();

  ui::Element take();

 private:
  const ShiftReport& report_;
  AmountStyle style_;
  ui::Element grid_;
};

}  // namespace cash
