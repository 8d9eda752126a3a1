/*
 * Turns amounts, numbers, durations and timestamps into display text, and typed or received text
 * back into integers. Money stays in whole minor units and reaches ICU as a decimal string, so no
 * amount passes through a double. Times are parsed to epoch milliseconds first and then split into
 * local calendar fields, from which the clock, date and relative forms are assembled. Parsers
 * answer bad input with an empty optional; formatters fall back to a dash or to plainer text. The
 * formatter caches, the time-zone state and the memo of midnights are kept per thread and fill on
 * first use.
 */
#include "frame/format.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <map>
#include <string>
#include <tuple>
#include <utility>

#include <unicode/errorcode.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/ucurr.h>
#include <unicode/unistr.h>

#include "core/module_catalog.hpp"
#include "core/numbers.hpp"

namespace frame {
namespace {

// Stands in for a value that cannot be shown, such as an unreadable timestamp or a number that is
// not finite.
constexpr const char* kDash = "—";

// ---- Money ----------------------------------------------------------------------------------

// "-1234.56": the amount in major units with exactly two decimals, exact for every long long.
std::string plainAmount(long long minor) {
  // The sign is removed in unsigned arithmetic because the smallest long long has no positive
  // counterpart and negating it would overflow.
  unsigned long long a = minor < 0 ? 0ULL - static_cast<unsigned long long>(minor) : static_cast<unsigned long long>(minor);
  char cents[3] = {static_cast<char>('0' + (a % 100) / 10), static_cast<char>('0' + a % 10), 0};
  // The minus is written separately since the whole part may be 0: -5 gives a = 5, cents "05" and
  // the text "-0.05".
  return std::string(minor < 0 ? "-" : "") + std::to_string(a / 100) + "." + cents;
}

// The upper-case ISO 4217 code ICU knows, or nothing.
std::optional<std::string> isoCurrency(const std::string& code) {
  // Exactly three bytes are required, which also makes the indexing of upper[0] to upper[2] below
  // valid.
  if (code.size() != 3) return std::nullopt;
  std::string upper;
  for (char c : code) {
    // Lower case is folded before the letter test, so "eur" passes as "EUR" while a digit or a
    // byte of a non-ASCII letter is refused.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') return std::nullopt;
    upper.push_back(c);
  }
  UChar iso[4] = {static_cast<UChar>(upper[0]), static_cast<UChar>(upper[1]), static_cast<UChar>(upper[2]), 0};
  UErrorCode status = U_ZERO_ERROR;
  // The widest date range asks whether the code was in use at any time, so currencies since
  // withdrawn are still recognised.
  UBool known = ucurr_isAvailable(iso, U_DATE_MIN, U_DATE_MAX, &status);
  if (U_FAILURE(status) || !known) return std::nullopt;
  return upper;
}

// Formatters are costly to build and the booth writes many amounts per render: keep one per
// locale and currency (renders run on one thread; each thread would get its own).
const icu::number::LocalizedNumberFormatter* currencyFormatter(const std::string& locale, const std::string& iso) {
  thread_local std::map<std::pair<std::string, std::string>, std::optional<icu::number::LocalizedNumberFormatter>> cache;
  auto key = std::make_pair(locale, iso);
  auto it = cache.find(key);
  // A failed build is stored as an empty optional, so it is not tried again on every amount; the
  // caller then gets null and writes the plain form. Map entries do not move when others are added
  // and none is erased here, so the returned pointer stays valid for the life of the thread.
  if (it == cache.end()) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString isoText = icu::UnicodeString::fromUTF8(iso);
    icu::CurrencyUnit unit(isoText.getTerminatedBuffer(), status);
    std::optional<icu::number::LocalizedNumberFormatter> f;
    if (U_SUCCESS(status)) {
      f = icu::number::NumberFormatter::withLocale(icu::Locale::createCanonical(locale.c_str())).unit(unit);
    }
    it = cache.emplace(std::move(key), std::move(f)).first;
  }
  return it->second ? &*it->second : nullptr;
}

// ---- Numbers --------------------------------------------------------------------------------

// One plain number formatter per language (at most three decimals, grouping as the language has it).
const icu::number::LocalizedNumberFormatter& numberFormatter(const std::string& language) {
  thread_local std::map<std::string, icu::number::LocalizedNumberFormatter> cache;
  auto it = cache.find(language);
  if (it == cache.end()) {
    // With a maximum but no minimum of decimals, trailing zeros vanish: "1234.50" becomes
    // "1,234.5" in English. The reference returned stays valid because entries are not removed.
    it = cache
             .emplace(language, icu::number::NumberFormatter::withLocale(icu::Locale::createCanonical(language.c_str()))
                                    .precision(icu::number::Precision::maxFraction(3)))
             .first;
  }
  return it->second;
}

std::string languageOr(std::string_view language) {
  // An empty language means the built-in catalog's, asked for on each call, so the text follows
  // the catalog if its language changes.
  return language.empty() ? TranslationCatalog::builtIn().language() : std::string(language);
}

// A decimal text ("-1234.50", "12") in the language's form; the text itself when ICU fails.
std::string formatDecimalText(const std::string& decimal, std::string_view language) {
  UErrorCode status = U_ZERO_ERROR;
  auto formatted = numberFormatter(languageOr(language))
                       .formatDecimal(icu::StringPiece(decimal.data(), static_cast<int32_t>(decimal.size())), status);
  // ICU calls do nothing once status holds a failure, so the single check after toString covers
  // the formatting step as well.
  icu::UnicodeString text = formatted.toString(status);
  if (U_FAILURE(status)) return decimal;
  std::string out;
  text.toUTF8String(out);
  return out;
}

// ---- Calendar -------------------------------------------------------------------------------

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  // C++ division rounds towards zero, which is wrong for instants before 1970: -1 ms must fall in
  // second -1, but -1 / 1000 is 0. The correction applies only when there is a remainder and the
  // signs differ.
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Counts years from March, so that a leap day is the last day of its year; January and February
  // belong to the year before.
  y -= m <= 2;
  // An era is 400 years, or 146097 days. Subtracting 399 first rounds negative years down, so
  // January of year 0, which is year -1 here, falls in era -1 with yoe 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // March becomes month 0 and the 153 / 5 term yields the days before each month. For 1970-01-01,
  // y is 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0, as it
  // must be.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, as it indexes the table directly; parseInstant tests it before
// calling.
int daysInMonth(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leapYear(y) ? 29 : days[m - 1];
}

// The zone is read again when the TZ variable changes, and otherwise at most once a second:
// with TZ unset, every tzset() (and every mktime()) looks at /etc/localtime on disk, which the
// booth's tables would do thousands of times a second. Returns the count of reads so far, which
// names the zone the calendar memo below belongs to.
unsigned long long readZone() {
  thread_local bool read = false;
  thread_local std::optional<std::string> lastTz;
  thread_local std::chrono::steady_clock::time_point lastRead;
  thread_local unsigned long long reads = 0;
  const char* env = std::getenv("TZ");
  std::optional<std::string> tz = env ? std::optional<std::string>(env) : std::nullopt;
  const auto now = std::chrono::steady_clock::now();
  // The flag is needed because an unset TZ equals the initial lastTz. A changed TZ is noticed at
  // once, while a change of the system's zone file can take up to a second to show.
  if (read && tz == lastTz && now - lastRead < std::chrono::seconds(1)) return reads;
  tzset();
  read = true;
  lastTz = std::move(tz);
  lastRead = now;
  // The count rises with every read, even when the zone turns out the same, so the first read
  // returns 1 and 0 means no read yet.
  return ++reads;
}

// The local calendar fields of an instant.
std::optional<std::tm> localFields(std::int64_t epochMs) {
  // localtime_r is not required to look at the zone itself, so it must be brought up to date
  // first.
  readZone();
  std::int64_t secs = floorDiv(epochMs, 1000);
  // Guards platforms with a narrower time_t, where the cast would give another instant; callers
  // treat the empty result as unshowable.
  if (secs < std::numeric_limits<std::time_t>::min() || secs > std::numeric_limits<std::time_t>::max()) return std::nullopt;
  std::time_t s = static_cast<std::time_t>(secs);
  std::tm tm{};
  if (!localtime_r(&s, &tm)) return std::nullopt;
  return tm;
}

// Epoch ms of a local wall-clock time (normalised by mktime at daylight-saving changes).
std::int64_t fromLocal(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // Lets mktime work out whether daylight-saving time applies; a fixed 0 would put summer times an
  // hour off.
  tm.tm_isdst = -1;
  // Years 0000–9999 always fit a 64-bit time_t, so -1 here is the second before the epoch.
  return static_cast<std::int64_t>(std::mktime(&tm)) * 1000;
}

// Local midnights by calendar day, for the zone as last read: a table of cars inside asks for the
// same few days over and over.
std::optional<std::int64_t> localMidnight(std::int64_t epochMs) {
  auto tm = localFields(epochMs);
  if (!tm) return std::nullopt;
  thread_local unsigned long long memoZone = 0;
  thread_local std::map<std::tuple<int, int, int>, std::int64_t> memo;
  const unsigned long long zone = readZone();
  // A new count from readZone empties the memo, so midnights of an old zone are not reused. As the
  // zone is read again after a second, entries are short-lived and mainly serve one burst of
  // rendering. The size limit bounds the memory when many different days are asked for within that
  // time.
  if (zone != memoZone || memo.size() > 512) {
    memo.clear();
    memoZone = zone;
  }
  const auto day = std::make_tuple(tm->tm_year + 1900, tm->tm_mon + 1, tm->tm_mday);
  auto it = memo.find(day);
  if (it == memo.end()) it = memo.emplace(day, fromLocal(std::get<0>(day), std::get<1>(day), std::get<2>(day), 0, 0, 0)).first;
  return it->second;
}

// A cursor over the text being parsed.
struct Reader {
  std::string_view s;
  std::size_t i = 0;
  bool done() const { return i >= s.size(); }
  bool peek(char c) const { return i < s.size() && s[i] == c; }
  bool take(char c) {
    if (!peek(c)) return false;
    ++i;
    return true;
  }
  // Exactly n digits.
  std::optional<int> digits(int n) {
    // The length is tested before any character is read, so a text that ends early is refused
    // rather than read past its end.
    if (i + n > s.size()) return std::nullopt;
    int v = 0;
    for (int k = 0; k < n; ++k) {
      char c = s[i + k];
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + (c - '0');
    }
    i += n;
    return v;
  }
};

std::string twoDigits(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

std::string monthFrom(const TranslationCatalog& catalog, std::string_view key, int month) {
  // Returns an empty string when the catalog has no such list or the list is too short; the
  // callers then choose a plainer name.
  auto names = catalog.list(key);
  if (names && month >= 1 && static_cast<std::size_t>(month) <= names->size()) return (*names)[month - 1];
  return {};
}

}  // namespace

// ---- Money ----------------------------------------------------------------------------------

std::string moneyLocale() {
  // The order is the POSIX precedence: LC_ALL overrides LC_MONETARY, which overrides LANG. A
  // variable set to nothing counts as unset.
  for (const char* var : {"LC_ALL", "LC_MONETARY", "LANG"}) {
    const char* value = std::getenv(var);
    if (!value || !*value) continue;
    std::string name(value);
    // Cuts the encoding and modifier, which are no part of the locale name wanted here:
    // "de_DE.UTF-8" becomes "de_DE".
    name = name.substr(0, name.find_first_of(".@"));
    // The first variable with a value decides, so "C" ends the search and leaves ICU's default
    // rather than trying the next variable.
    if (name.empty() || name == "C" || name == "POSIX") break;
    return name;
  }
  return icu::Locale::getDefault().getName();
}

namespace {

// Drops the blanks around a typed number and its leading minus; whether there was one.
bool takeSign(std::string_view& text) {
  // The caller's view itself is shortened. Blanks go only from the ends, so in "- 5" the one after
  // the minus remains and the digit checks refuse it; a leading plus is refused as well.
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  if (text.empty() || text.front() != '-') return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

// Reads the digits one by one into whole units and cents, then joins them and applies the sign
// last, so halves round away from zero: "12.345" gives whole 12, cents 34 and roundUp, hence 1235,
// and "-12.345" gives -1235. Only a dot separates decimals; a comma or a second dot is refused.
// Decimals after the third must be digits but do not affect the result.
std::optional<std::int64_t> parseAmountMinor(std::string_view text) {
  const bool negative = takeSign(text);
  std::int64_t whole = 0;
  int wholeDigits = 0;
  int fractionDigits = 0;
  int cents = 0;       // the first two decimals
  bool roundUp = false;  // the third decimal is 5 or more
  bool dot = false;
  for (char c : text) {
    if (c == '.' && !dot) {
      dot = true;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    if (!dot) {
      if (whole == 0 && digit == 0) {
        // Zeros are counted all the same so that "0" is seen to contain a digit at the check after
        // the loop.
        ++wholeDigits;  // leading zeros do not count towards the limit
        continue;
      }
      // Together with the factor of 100 below, this keeps the result near 10^17 at most, well
      // within 64 bits.
      if (whole >= 100'000'000'000'000LL) return std::nullopt;  // more than 15 whole digits
      whole = whole * 10 + digit;
      ++wholeDigits;
    } else {
      ++fractionDigits;
      if (fractionDigits <= 2) cents = cents * 10 + digit;
      else if (fractionDigits == 3) roundUp = digit >= 5;
    }
  }
  // Refuses "", "-" and "."; one digit on either side of the dot is enough, so "5." and ".5" are
  // accepted.
  if (wholeDigits + fractionDigits == 0) return std::nullopt;
  // A single decimal means tenths: "1.5" has cents 5 so far and must end as 150, not 105.
  if (fractionDigits == 1) cents *= 10;
  const std::int64_t minor = whole * 100 + cents + (roundUp ? 1 : 0);
  return negative ? -minor : minor;
}

std::optional<std::int64_t> parseTypedAmountMinor(std::string_view text) {
  constexpr std::int64_t kLimitMinor = 100'000'000;  // 1,000,000.00
  const auto minor = parseAmountMinor(text);
  // The limit applies after rounding and includes the limit itself: "1000000.004" is accepted as
  // 100000000, while "1000000.005" rounds to one more and is refused.
  if (!minor || *minor > kLimitMinor || *minor < -kLimitMinor) return std::nullopt;
  return minor;
}

std::optional<std::int64_t> parseWholeNumber(std::string_view text) {
  constexpr std::int64_t kLimit = 1'000'000;
  const bool negative = takeSign(text);
  std::int64_t value = 0;
  std::size_t i = 0;
  for (; i < text.size() && text[i] != '.'; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Tested after every digit, so a long run of digits is refused before the value can overflow;
    // leading zeros are harmless.
    if (value > kLimit) return std::nullopt;
  }
  if (i == 0) return std::nullopt;  // no digit before the dot (".5", "", "-")
  // A fraction is accepted only if it consists of zeros: "60.00" gives 60, while "60.5" is refused
  // rather than rounded.
  if (i < text.size()) {
    if (i + 1 == text.size()) return std::nullopt;  // "60."
    for (std::size_t k = i + 1; k < text.size(); ++k)
      if (text[k] != '0') return std::nullopt;
  }
  return negative ? -value : value;
}

std::string amountTextOfMinor(std::int64_t minor) {
  const bool negative = minor < 0;
  // Magnitude without overflow for the smallest value.
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(minor) : static_cast<std::uint64_t>(minor);
  std::string cents = std::to_string(magnitude % 100);
  // Without the padding 1205 would read "12.5", which parseAmountMinor takes as 1250.
  if (cents.size() < 2) cents.insert(cents.begin(), '0');
  return (negative ? "-" : "") + std::to_string(magnitude / 100) + "." + cents;
}

std::string formatMoney(long long minor, const std::string& currency, std::string_view locale) {
  // The minor unit is taken as a hundredth whatever the currency, so 1250 goes to ICU as "12.50";
  // ICU then applies the currency's own number of decimals.
  const std::string amount = plainAmount(minor);
  auto iso = isoCurrency(currency);
  // A code that ICU does not know is written after the amount just as it was given, as in "12.50
  // abc"; with no currency the amount stands alone.
  if (!iso) return currency.empty() ? amount : amount + " " + currency;
  const std::string localeName = locale.empty() ? moneyLocale() : std::string(locale);
  const auto* formatter = currencyFormatter(localeName, *iso);
  if (!formatter) return amount + " " + currency;
  UErrorCode status = U_ZERO_ERROR;
  auto formatted = formatter->formatDecimal(icu::StringPiece(amount.data(), static_cast<int32_t>(amount.size())), status);
  icu::UnicodeString text = formatted.toString(status);
  if (U_FAILURE(status)) return amount + " " + currency;
  std::string out;
  text.toUTF8String(out);
  return out;
}

// ---- Numbers --------------------------------------------------------------------------------

std::string formatNumber(double value, std::string_view language) {
  if (!std::isfinite(value)) return kDash;
  UErrorCode status = U_ZERO_ERROR;
  auto formatted = numberFormatter(languageOr(language)).formatDouble(value, status);
  icu::UnicodeString text = formatted.toString(status);
  if (U_FAILURE(status)) return core::numberText(value);
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::string formatNumber(long long value, std::string_view language) {
  // Goes through text instead of the double overload, which could not hold every integer beyond
  // 2^53 exactly.
  return formatDecimalText(std::to_string(value), language);
}
// Without the long and int overloads such a call would be ambiguous, since both types convert
// equally well to double and to long long.
std::string formatNumber(long value, std::string_view language) { return formatNumber(static_cast<long long>(value), language); }
std::string formatNumber(int value, std::string_view language) { return formatNumber(static_cast<long long>(value), language); }

std::string formatMinorNumber(long long minor, std::string_view language) {
  return formatDecimalText(plainAmount(minor), language);
}

// ---- Durations --------------------------------------------------------------------------------

std::string formatMinutes(double minutes) {
  // Far beyond any stay; keeps the conversion below defined.
  constexpr double kMax = 1e15;
  // NaN has no integer value and becomes 0 here, as negative durations do on the next line;
  // infinity is caught by the cap.
  double m = std::isnan(minutes) ? 0 : std::floor(minutes);
  if (m < 0) m = 0;
  if (m > kMax) m = kMax;
  const auto t = static_cast<long long>(m);
  // A year is 365 days of 1440 minutes and there are no months: 527105 minutes is 525600 + 1440 +
  // 65, written "1y 1d 1h 5m".
  const long long years = t / 525600;
  const long long days = (t % 525600) / 1440;
  const long long hours = (t % 1440) / 60;
  const long long mins = t % 60;
  std::string out;
  if (years > 0) out += std::to_string(years) + "y ";
  // Once a larger unit is shown the smaller ones follow even at zero, so 525605 minutes reads "1y
  // 0d 0h 5m".
  if (years > 0 || days > 0) out += std::to_string(days) + "d ";
  if (years > 0 || days > 0 || hours > 0) out += std::to_string(hours) + "h ";
  out += std::to_string(mins) + "m";
  return out;
}

std::string formatMinutesOrDash(double minutes) {
  // Unlike formatMinutes, which shows a negative or NaN duration as "0m", this one marks it as
  // unknown. It also rounds to the nearest minute: 59.5 gives "1h 0m", not "59m".
  if (!std::isfinite(minutes) || minutes < 0) return kDash;
  return formatMinutes(std::floor(minutes + 0.5));
}

std::string formatDurationBetween(std::string_view start, std::string_view end) {
  auto a = parseInstant(start);
  auto b = parseInstant(end);
  if (!a || !b || *b < *a) return kDash;
  // The integer division drops a begun minute, so 90 seconds show as "1m".
  return formatMinutes(static_cast<double>((*b - *a) / 60000));
}

std::optional<std::string> formatCountdownMs(std::int64_t targetMs, std::int64_t nowMs) {
  if (targetMs <= nowMs) return std::nullopt;
  const std::int64_t ms = targetMs - nowMs;
  // Rounds up, so a running countdown does not show "0:00" before it has ended: 1 ms left gives
  // "0:01" and 1500 ms give "0:02".
  const std::int64_t s = (ms + 999) / 1000;
  const std::int64_t hours = s / 3600;
  const int minutes = static_cast<int>((s % 3600) / 60);
  const int seconds = static_cast<int>(s % 60);
  // Hours are not split into days: 3725 seconds give "1:02:05", and 90000 seconds give "25:00:00".
  if (hours > 0) return std::to_string(hours) + ":" + twoDigits(minutes) + ":" + twoDigits(seconds);
  return std::to_string(minutes) + ":" + twoDigits(seconds);
}

std::optional<std::string> formatCountdown(std::string_view target, std::int64_t nowMs) {
  if (target.empty()) return std::nullopt;
  auto t = parseInstant(target);
  if (!t) return std::nullopt;
  return formatCountdownMs(*t, nowMs);
}

// ---- Times and dates ----------------------------------------------------------------------------

std::optional<std::int64_t> parseInstant(std::string_view text) {
  // Accepts a date, a date with a time, and a date with a time and zone. The first two are read as
  // local time and go through mktime; only the last is computed without the local zone. The text
  // must match to its end, as leftover characters make it invalid.
  Reader r{text};
  auto year = r.digits(4);
  if (!year || !r.take('-')) return std::nullopt;
  auto month = r.digits(2);
  if (!month || !r.take('-')) return std::nullopt;
  auto day = r.digits(2);
  // The month is tested before daysInMonth uses it as an index, so the order of these conditions
  // matters.
  if (!day || *month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month)) return std::nullopt;
  if (r.done()) return fromLocal(*year, *month, *day, 0, 0, 0);

  if (!(r.take('T') || r.take('t') || r.take(' '))) return std::nullopt;
  auto hour = r.digits(2);
  if (!hour || !r.take(':')) return std::nullopt;
  auto minute = r.digits(2);
  if (!minute || *hour > 23 || *minute > 59) return std::nullopt;
  int second = 0;
  int millis = 0;
  if (r.take(':')) {
    auto sec = r.digits(2);
    // The extra second is not stored as such; the arithmetic below, or mktime, carries it into the
    // next minute.
    if (!sec || *sec > 60) return std::nullopt;  // 60: a leap second
    second = *sec;
    if (r.take('.') || r.take(',')) {
      int n = 0;
      while (!r.done() && r.s[r.i] >= '0' && r.s[r.i] <= '9') {
        // Digits after the third are skipped, not rounded: ".123456" gives 123. The loop after
        // this one scales short fractions, so ".5" becomes 500.
        if (n < 3) millis = millis * 10 + (r.s[r.i] - '0');
        ++n;
        ++r.i;
      }
      if (n == 0) return std::nullopt;
      for (int k = n; k < 3; ++k) millis *= 10;
    }
  }

  if (r.done()) {
    return fromLocal(*year, *month, *day, *hour, *minute, second) + millis;
  }

  int offsetMinutes = 0;
  if (r.take('Z') || r.take('z')) {
    offsetMinutes = 0;
  } else if (r.peek('+') || r.peek('-')) {
    // take('+') is called only to step over the sign, and the comma expression then yields 1.
    const int sign = r.take('-') ? -1 : (r.take('+'), 1);
    auto oh = r.digits(2);
    if (!oh) return std::nullopt;
    int om = 0;
    // Minutes and the colon are optional, so "+02", "+0200" and "+02:00" mean the same.
    if (!r.done()) {
      r.take(':');
      auto m = r.digits(2);
      if (!m) return std::nullopt;
      om = *m;
    }
    if (*oh > 23 || om > 59) return std::nullopt;
    offsetMinutes = sign * (*oh * 60 + om);
  } else {
    return std::nullopt;
  }
  if (!r.done()) return std::nullopt;

  const std::int64_t days = daysFromCivil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day));
  // The offset says how far local time is ahead of UTC, so it is subtracted: 12:00 at +02:00 is
  // 10:00 UTC.
  const std::int64_t secs = days * 86400 + *hour * 3600 + *minute * 60 + second - offsetMinutes * 60;
  return secs * 1000 + millis;
}

// Moves by calendar days, not by multiples of 24 hours, so the requested wall-clock time is kept
// across a daylight-saving change.
std::optional<std::int64_t> localDayTime(std::int64_t epochMs, int dayOffset, int hour, int minute, int second) {
  auto tm = localFields(epochMs);
  if (!tm) return std::nullopt;
  // mktime normalises the day of the month past the month's end (and before its start).
  return fromLocal(tm->tm_year + 1900, tm->tm_mon + 1, tm->tm_mday + dayOffset, hour, minute, second);
}

int dayDifference(std::int64_t aMs, std::int64_t bMs) {
  auto a = localMidnight(aMs);
  auto b = localMidnight(bMs);
  // If either local day is unavailable, UTC days are counted instead.
  if (!a || !b) return static_cast<int>(std::llround(static_cast<double>(floorDiv(bMs, 86400000) - floorDiv(aMs, 86400000))));
  // Positive when b is the later day. Two local midnights may be 23 or 25 hours apart around a
  // clock change; 23 hours is 0.96 of a day, which rounding makes 1 and truncation would make 0.
  return static_cast<int>(std::llround(static_cast<double>(*b - *a) / 86400000.0));
}

std::string formatClock(std::int64_t epochMs, bool withSeconds) {
  auto tm = localFields(epochMs);
  if (!tm) return kDash;
  std::string out = twoDigits(tm->tm_hour) + ":" + twoDigits(tm->tm_min);
  if (withSeconds) out += ":" + twoDigits(tm->tm_sec);
  return out;
}

std::string monthName(std::int64_t epochMs, const TranslationCatalog& catalog) {
  auto tm = localFields(epochMs);
  if (!tm) return kDash;
  const int month = tm->tm_mon + 1;
  auto name = monthFrom(catalog, "common.months", month);
  return name.empty() ? std::to_string(month) : name;
}

std::string monthShortName(std::int64_t epochMs, const TranslationCatalog& catalog) {
  auto tm = localFields(epochMs);
  if (!tm) return kDash;
  auto name = monthFrom(catalog, "common.monthsShort", tm->tm_mon + 1);
  // Falls back from the short name to the full one, and through monthName to the month's number.
  return name.empty() ? monthName(epochMs, catalog) : name;
}

std::string formatTimeOfDay(std::string_view text) {
  auto t = parseInstant(text);
  return t ? formatClock(*t, false) : kDash;
}

std::string formatDate(std::string_view text, std::int64_t nowMs) {
  auto t = parseInstant(text);
  if (!t) return kDash;
  auto tm = localFields(*t);
  auto now = localFields(nowMs);
  if (!tm) return kDash;
  std::string out = std::to_string(tm->tm_mday) + " " + monthShortName(*t);
  // The year is left out only when it matches that of nowMs in local time; if nowMs cannot be
  // converted, the year is shown.
  if (!now || now->tm_year != tm->tm_year) out += " " + std::to_string(tm->tm_year + 1900);
  return out;
}

std::string formatDateTime(std::string_view text, bool withSeconds, std::int64_t nowMs) {
  auto t = parseInstant(text);
  // Checked here although formatDate parses the text again, so that bad input gives one dash
  // instead of a dash for each half.
  if (!t) return kDash;
  return formatDate(text, nowMs) + " " + formatClock(*t, withSeconds);
}

std::string formatRelativeDateTime(std::string_view text, bool withSeconds, std::int64_t nowMs) {
  auto instant = parseInstant(text);
  if (!instant) return kDash;
  // Counts local calendar days, not elapsed hours: 23:59 seen two minutes later is already
  // yesterday. Future days give a negative number and take the full date below.
  const int d = dayDifference(*instant, nowMs);
  if (d == 0) return t("common.today") + " " + formatClock(*instant, withSeconds);
  if (d == 1) return t("common.yesterday") + " " + formatClock(*instant, withSeconds);
  return formatDateTime(text, withSeconds, nowMs);
}

// ---- Ledger reasons -----------------------------------------------------------------------------

std::optional<std::string> reasonText(const nlohmann::json& payload) {
  // The catalog picks the key and values from the payload and gets the wording back through this
  // callback to t(); an empty result is passed on for the caller to handle.
  return core::ModuleCatalog::reasonText(
      payload, [](const std::string& key, const core::PlaceholderValues& values) { return t(key, values); });
}

}  // namespace frame
