/*
 * Turns the figures of a shift report into text and lays them out as grid cells. A caller chains
 * calls on the builder, which appends cells in call order, and ends with take(). Missing figures
 * become a dash, and the amounts of one grid share the report's currency and one style.
 */
#include "cash/report_grid.hpp"

#include <map>

#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/unistr.h>

#include "frame/elements.hpp"
#include "frame/format.hpp"
#include "frame/translation.hpp"

namespace cash {

using namespace ui;
using frame::t;

namespace {

constexpr const char* kDash = "—";

// "-1234.56": exact for every amount.
std::string decimalText(std::int64_t minor) {
  // Negated as unsigned, because the smallest 64-bit value has no positive signed counterpart.
  // -123456 gives 123456, then "1234" and "56"; 5 gives "0.05", as both cent digits are written.
  unsigned long long a = minor < 0 ? 0ULL - static_cast<unsigned long long>(minor) : static_cast<unsigned long long>(minor);
  char cents[3] = {static_cast<char>('0' + (a % 100) / 10), static_cast<char>('0' + a % 10), 0};
  return std::string(minor < 0 ? "-" : "") + std::to_string(a / 100) + "." + cents;
}

// One plain number formatter per locale (renders run on one thread).
const icu::number::LocalizedNumberFormatter& numberFormatter(const std::string& locale) {
  // Map entries keep their address when others are added, so a returned reference stays valid on
  // its thread.
  thread_local std::map<std::string, icu::number::LocalizedNumberFormatter> cache;
  auto it = cache.find(locale);
  if (it == cache.end()) {
    it = cache.emplace(locale, icu::number::NumberFormatter::withLocale(icu::Locale::createCanonical(locale.c_str())))
             .first;
  }
  return it->second;
}

}  // namespace

std::string plainNumber(std::int64_t minor) {
  // ICU gets decimal text instead of a double, so large amounts lose no cents.
  const std::string decimal = decimalText(minor);
  UErrorCode status = U_ZERO_ERROR;
  auto formatted = numberFormatter(frame::moneyLocale())
                       .formatDecimal(icu::StringPiece(decimal.data(), static_cast<int32_t>(decimal.size())), status);
  icu::UnicodeString text = formatted.toString(status);
  // One check covers both ICU calls, as they share the status. On failure the ungrouped decimal,
  // such as "1234.50", is returned.
  if (U_FAILURE(status)) return decimal;
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::string amountText(std::optional<std::int64_t> minor, const std::optional<std::string>& currency, AmountStyle style) {
  // Only a missing figure becomes a dash; a zero is written as an amount.
  if (!minor) return kDash;
  if (style == AmountStyle::Number) {
    std::string out = plainNumber(*minor);
    if (currency && !currency->empty()) out += " " + *currency;
    return out;
  }
  // Without a currency the money formatter writes the amount with two decimals.
  return frame::formatMoney(*minor, currency.value_or(""));
}

std::string countText(std::optional<std::int64_t> count) { return count ? std::to_string(*count) : kDash; }

std::string moduleChargeLabel(const std::string& module) {
  const std::string key = "modules.name." + module;
  std::string name = t(key);
  // t() hands back the key itself when it has no text for it.
  if (name == key) name = module;  // a module the terminal does not know goes by its id
  return t("shift.srcOnTicket", {frame::arg("module", name)});
}

// Keeps a reference to the report, which must outlive the builder.
ReportGrid::ReportGrid(const ShiftReport& report, AmountStyle style)
    : report_(report), style_(style), grid_(div(cls("shift-grid"), testId("shift-figures"))) {}

ReportGrid& ReportGrid::count(const std::string& labelKey, std::optional<std::int64_t> value) {
  Element cell = frame::labelValueRow(t(labelKey), countText(value));
  cell.appendClass("shift-cell");
  grid_.addChild(std::move(cell));
  return *this;
}

ReportGrid& ReportGrid::amount(const std::string& labelKey, std::optional<std::int64_t> minor, bool bold, bool indented) {
  Element cell = frame::labelValueRow(t(labelKey), amountText(minor, report_.currency, style_), bold, indented);
  cell.appendClass("shift-cell");
  grid_.addChild(std::move(cell));
  return *this;
}

ReportGrid& ReportGrid::empty() {
  grid_.addChild(div(cls("shift-cell shift-cell-empty"), attr("aria-hidden", "true")));
  return *this;
}

ReportGrid& ReportGrid::moduleCharges() {
  for (const auto& [module, minor] : report_.moduleChargeRows()) {
    Element cell = frame::labelValueRow(moduleChargeLabel(module), amountText(minor, report_.currency, style_));
    cell.appendClass("shift-cell shift-module-row");
    grid_.addChild(std::move(cell));
    // The filler gives each charge a line of its own, provided the cells before it ended a line.
    empty();
  }
  return *this;
}

ReportGrid& ReportGrid::rule() {
  grid_.addChild(hr(cls("shift-rule")));
  return *this;
}

// Moves the grid out, so this is the last call on a builder.
Element ReportGrid::take() { return std::move(grid_); }

}  // namespace cash
