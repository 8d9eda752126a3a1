// How every view writes money, durations, countdowns, times and dates.
//
// Instants travel as ISO 8601 texts; all calendar logic is in the booth computer's local time zone
// (the TZ environment variable is honoured). "Now" is always passed in: views take it from the
// clock (core::Clock::nowMs()), tests from their virtual clock. Nothing here reads the system clock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "frame/translation.hpp"

namespace frame {

// ---- Money ----------------------------------------------------------------------------------

// `minor` units divided by 100, as a currency amount in the given ICU locale ("de_DE", "sq_AL";
// empty: the booth computer's locale, see moneyLocale()), with the currency's own symbol,
// grouping and decimals: 123456 EUR → "€1,234.56" (en_US), "1.234,56 €" (de_DE).
// A code that is not an ISO 4217 currency gives the amount with two decimals, a blank and the
// code as given: "1234.56 XYZ". Letters of a valid code may come in either case.
std::string formatMoney(long long minor, const std::string& currency, std::string_view locale = {});

// The locale money is written in: LC_ALL, else LC_MONETARY, else LANG (encoding and modifier
// dropped: "de_DE.UTF-8" → "de_DE"); ICU's default locale when none is set or it is C/POSIX.
std::string moneyLocale();

// ---- Numbers ----------------------------------------------------------------------------------

// A number in the form of an interface language ("sq", "en"; empty: the catalogue's current
// language), with its grouping and decimal separator and at most three decimals, whatever the
// process locale: 12345.5 → "12,345.5" (en), "12 345,5" (sq, which groups only from five digits
// on). Not finite: "—".
std::string formatNumber(double value, std::string_view language = {});
std::string formatNumber(long long value, std::string_view language = {});
std::string formatNumber(long value, std::string_view language = {});
std::string formatNumber(int value, std::string_view language = {});
// Minor units divided by 100, exactly, in the language's form without trailing zeros:
// 1999 → "19.99", 850 → "8.5", 800 → "8", 1234567 → "12,345.67" (en), "12 345,67" (sq).
std::string formatMinorNumber(long long minor, std::string_view language = {});

// ---- Amount texts ---------------------------------------------------------------------------

// An amount as an operator types it, in minor units: wholly a decimal number written with a dot
// ("12", "12.5", ".5", "-3.00"), blanks around it ignored, an optional leading minus. The
// decimal digits themselves are rounded half away from zero at the third decimal, never through
// a double: "2.675" gives 268, "2.6749" gives 267. Nothing for a blank text, a comma, a group
// separator, a letter anywhere ("12,50", "1 000", "2.00abc", "1e3") or more than 15 whole digits.
std::optional<std::int64_t> parseAmountMinor(std::string_view text);

// The one reader of amounts typed into the validation and car wash forms: parseAmountMinor, and
// beyond 1,000,000.00 either way it is not a number either ("4.35" gives 435, " 2.5 " gives 250;
// "1e3", "0x10", "inf", "nan", "3,5" and "99999999999999999999" give nothing). Whether zero or a
// negative amount is acceptable is the caller's rule.
std::optional<std::int64_t> parseTypedAmountMinor(std::string_view text);

// A whole number as an operator types it: blanks around ignored, an optional leading minus, digits,
// and at most a dot followed by zeros ("60", " 15 ", "60.0", "-1"). Nothing for a blank text, a
// fraction ("2.5"), an exponent, hex, a letter, a comma, or beyond 1,000,000 either way.
std::optional<std::int64_t> parseWholeNumber(std::string_view text);

// Minor units as the amount text an operator edits: divided by 100 with exactly two decimals and
// no grouping, whatever the process locale: 125000 gives "1250.00", -5 gives "-0.05".
std::string amountTextOfMinor(std::int64_t minor);

// ---- Durations --------------------------------------------------------------------------------

// Whole minutes (rounded down, at least 0) as "1y 0d 0h 0m", "1d 1h 5m", "1h 1m", "59m", "0m":
// the larger units appear once any of them is non-zero.
std::string formatMinutes(double minutes);
// "—" unless a finite, non-negative number; otherwise formatMinutes of the nearest whole minute.
std::string formatMinutesOrDash(double minutes);
// Whole minutes (rounded down) from start to end; "—" when either does not parse or end < start.
std::string formatDurationBetween(std::string_view start, std::string_view end);

// The time left until `target`: "1:00:00", "1:01", "0:01" (seconds rounded up). Nothing when the
// target is empty, does not parse or is not in the future.
std::optional<std::string> formatCountdown(std::string_view target, std::int64_t nowMs);
std::optional<std::string> formatCountdownMs(std::int64_t targetMs, std::int64_t nowMs);

// ---- Times and dates ----------------------------------------------------------------------------

// Epoch milliseconds of an ISO 8601 instant: "2026-03-05T10:15:00Z", "…T10:15:00.250+01:00",
// "…T10:15" (no offset: local time), "2026-03-05" (local midnight). Anything else: nothing.
std::optional<std::int64_t> parseInstant(std::string_view text);

// The local wall-clock time hour:minute:second of the calendar day `dayOffset` days from the
// local day of `epochMs` (calendar days: a day of 23 or 25 hours is one day); nothing when the
// instant is out of range.
std::optional<std::int64_t> localDayTime(std::int64_t epochMs, int dayOffset, int hour, int minute, int second);

// Whole calendar days from a's local date to b's local date (a day of 23 or 25 hours is one day).
int dayDifference(std::int64_t aMs, std::int64_t bMs);

// "09:05" or "09:05:07", local time, 24-hour clock.
std::string formatClock(std::int64_t epochMs, bool withSeconds = false);

// The month's name from common.months / common.monthsShort of the catalogue's current language;
// the month number (1–12) when the catalogue has no list of names (short names fall back to the
// long ones first).
std::string monthName(std::int64_t epochMs, const TranslationCatalog& catalog = TranslationCatalog::builtIn());
std::string monthShortName(std::int64_t epochMs, const TranslationCatalog& catalog = TranslationCatalog::builtIn());

// "—" when empty or not an instant; otherwise formatClock without seconds.
std::string formatTimeOfDay(std::string_view text);
// "5 Mar", or "5 Mar 2025" when the year is not the current one; "—" when empty or invalid.
std::string formatDate(std::string_view text, std::int64_t nowMs);
// formatDate, a blank and formatClock: "5 Mar 09:05".
std::string formatDateTime(std::string_view text, bool withSeconds, std::int64_t nowMs);
// "Today 09:05", "Yesterday 23:59", otherwise formatDateTime (also for instants after today).
std::string formatRelativeDateTime(std::string_view text, bool withSeconds, std::int64_t nowMs);

// ---- Ledger reasons -----------------------------------------------------------------------------

// The reason text of a ledger event's payload in the current language (see
// core::ModuleCatalog::reasonText); nothing when the payload explains nothing.
std::optional<std::string> reasonText(const nlohmann::json& payload);

}  // namespace frame
