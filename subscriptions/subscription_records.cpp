/*
 * Reads loosely shaped JSON answers into typed records, fills an edit form from a record, and
 * turns the form back into request bodies. A subscription field of the wrong shape is read as
 * absent or empty instead of failing the whole record, while the writing side returns no body at
 * all when a count is too large. Form text is trimmed and checked only when a body is built, so
 * the form may hold half-typed input. Dates travel as ten-character UTC calendar dates and leave
 * as midnight timestamps. The functions keep no state between calls.
 */
#include "subscriptions/subscription_records.hpp"

#include <cmath>

#include "core/json_fields.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"

namespace subscriptions {

using json = nlohmann::json;
namespace f = core::fields;

namespace {

// The largest whole number a JSON reader keeps exactly; a count beyond it is not a count.
constexpr double kMaxCount = 9007199254740991.0;

// Folds an empty string into "absent", so callers test an id in one way only.
std::optional<std::string> nonEmpty(std::optional<std::string> v) {
  if (v && v->empty()) return std::nullopt;
  return v;
}

// A missing kind or value becomes an empty string and the entry is kept; an integer value such as
// 123 is read as "123".
SubscriptionCredential credentialOf(const json& j) {
  return {f::text(j, "kind").value_or(""), f::textOrInteger(j, "value").value_or("")};
}

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian calendar).
std::int64_t daysOf(const CivilDate& d) {
  // The year is counted from March, so the leap day falls at its very end and no month offset
  // depends on it. January and February therefore belong to the previous year.
  const std::int64_t y = d.month <= 2 ? d.year - 1 : d.year;
  // Division truncates toward zero, so negative years are shifted by 399 first to land in the
  // right 400-year era.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t mp = (d.month + 9) % 12;
  // (153 * mp + 2) / 5 is the number of days before month mp, counted from March: 0 for March, 31
  // for April, 61 for May.
  const std::int64_t doy = (153 * mp + 2) / 5 + d.day - 1;
  // For 1970-01-01, yoe is 369 and doy 306, so doe is 135080; with era 4 the sum is 584388 +
  // 135080 - 719468 = 0.
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

CivilDate dateOfDays(std::int64_t z) {
  // Moves day 0 from 1970-01-01 to 0000-03-01, where the March-based eras start. Day 59 becomes
  // 719527, which comes out below as 1970-03-01.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // Takes out the leap days passed so far, so that dividing by 365 gives the year of the era even
  // on the last day of a leap year.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return {static_cast<int>(year), month, day};
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must already be within 1 to 12, since it indexes the table unchecked.
int daysInMonth(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : days[m - 1];
}

// JavaScript's rounding: halves go up (2.5 → 3, -2.5 → -2). Beyond 2^52 every double is whole.
double roundHalfUp(double v) { return std::floor(v) == v ? v : std::floor(v + 0.5); }

std::optional<double> numberOf(std::string_view text) { return core::parseNumber(core::trimSpace(text)); }

// The comma counts as a blank, so the ", " that formOf puts between plates separates them again in
// platesOf.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == ','; }

}  // namespace

// ---- Records ------------------------------------------------------------------------------------

Subscription Subscription::fromJson(const json& j) {
  Subscription s;
  s.id = nonEmpty(f::textOrInteger(j, "id"));
  s.holderName = f::text(j, "holderName");
  s.contact = f::text(j, "contact");
  s.planId = nonEmpty(f::textOrInteger(j, "planId"));
  s.planVersionId = nonEmpty(f::textOrInteger(j, "planVersionId"));
  s.quantity = f::integer(j, "quantity");
  s.maxConcurrent = f::integer(j, "maxConcurrent");
  // Tells a limit that was sent but is no integer, such as "x", from one that was not sent;
  // maxConcurrent is empty in both cases.
  s.maxConcurrentUnreadable = !s.maxConcurrent && f::present(j, "maxConcurrent");
  s.validFrom = f::text(j, "validFrom");
  s.validTo = f::text(j, "validTo");
  if (const json* creds = f::list(j, "credentials")) {
    for (const auto& c : *creds) {
      if (c.is_object()) s.credentials.push_back(credentialOf(c));
    }
  }
  if (const json* plates = f::list(j, "plates")) {
    for (const auto& p : *plates) {
      // Numbers are not turned into text here, unlike ids: a plate sent as 5 is dropped.
      if (p.is_string()) s.plates.push_back(p.get<std::string>());
    }
  }
  s.status = f::text(j, "status").value_or("");
  s.priceMinor = f::integer(j, "priceMinor");
  s.currency = f::text(j, "currency");
  return s;
}

// Looks at the kind alone, so a qr credential with an empty value counts too.
bool Subscription::hasQr() const {
  for (const auto& c : credentials) {
    if (c.kind == "qr") return true;
  }
  return false;
}

// The match is exact and case-sensitive; a missing status was read as "" and ends as Unknown, like
// an unfamiliar word.
SubscriptionStatus statusOf(const Subscription& s) {
  if (s.status == "active") return SubscriptionStatus::Active;
  if (s.status == "suspended") return SubscriptionStatus::Suspended;
  if (s.status == "revoked") return SubscriptionStatus::Revoked;
  return SubscriptionStatus::Unknown;
}

SubscriptionsAnswer SubscriptionsAnswer::fromJson(const json& answer) {
  SubscriptionsAnswer out;
  if (const json* list = f::list(answer, "subscriptions")) {
    out.subscriptions.reserve(list->size());
    for (const auto& s : *list) {
      if (s.is_object()) out.subscriptions.push_back(Subscription::fromJson(s));
    }
  }
  return out;
}

CreateAnswer CreateAnswer::fromJson(const json& answer) {
  CreateAnswer out;
  // The sale stays empty unless the answer holds an object for it. Once it does, a sale is
  // reported even if its amount could not be read.
  if (const json* sale = f::object(answer, "sale")) {
    SubscriptionSale s;
    s.amountMinor = f::integer(*sale, "amountMinor");
    s.currency = f::text(*sale, "currency");
    s.tender = f::text(*sale, "tender").value_or("");
    s.inShift = f::flag(*sale, "inShift");
    out.sale = std::move(s);
  }
  out.printed = f::isTrue(answer, "printed");
  out.printError = f::nonEmptyText(answer, "printError");
  return out;
}

std::optional<SubscriptionQuote> SubscriptionQuote::fromJson(const json& answer) {
  auto periods = f::integer(answer, "periods");
  auto amount = f::integer(answer, "amountMinor");
  // A quote without a period count or an amount is no quote; the other fields may be missing.
  if (!periods || !amount) return std::nullopt;
  SubscriptionQuote q;
  q.periods = *periods;
  q.period = f::text(answer, "period").value_or("");
  q.amountMinor = *amount;
  q.currency = f::text(answer, "currency").value_or("");
  q.quantity = f::integer(answer, "quantity");
  return q;
}

std::vector<CaptureReader> readersOf(const json& answer) {
  std::vector<CaptureReader> out;
  if (const json* list = f::list(answer, "readers")) {
    for (const auto& r : *list) {
      if (!r.is_object()) continue;
      CaptureReader reader;
      reader.id = nonEmpty(f::textOrInteger(r, "id"));
      // Keeps the id in its original JSON type next to the text form: 4 stays a number here while
      // id is "4". Since at() throws on a missing key, it runs only after an id was read.
      if (reader.id) reader.idValue = r.at("id");
      reader.direction = f::text(r, "direction").value_or("");
      reader.driverId = f::textOrInteger(r, "driverId").value_or("");
      out.push_back(std::move(reader));
    }
  }
  return out;
}

CaptureStatus CaptureStatus::fromJson(const json& answer) {
  CaptureStatus s;
  const std::string status = f::text(answer, "status").value_or("");
  if (status == "captured") {
    s.value = core::trimSpace(f::textOrInteger(answer, "value").value_or(""));
    // A capture without a value does not count as captured: kind keeps its default, as it does for
    // an unknown status.
    if (!s.value.empty()) s.kind = Kind::Captured;
  } else if (status == "expired") {
    s.kind = Kind::Expired;
  } else if (status == "idle") {
    s.kind = Kind::Idle;
  }
  return s;
}

// ---- Dates --------------------------------------------------------------------------------------

std::optional<CivilDate> parseDate(std::string_view text) {
  // The length is tested first because the indexing that follows has no bounds check. Only the
  // padded form passes: "2025-3-1" is refused.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  auto digits = [&](std::size_t at, std::size_t n) -> std::optional<int> {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      v = v * 10 + (text[i] - '0');
    }
    return v;
  };
  auto y = digits(0, 4), m = digits(5, 2), d = digits(8, 2);
  // The month range has to be tested before daysInMonth, which relies on it; the short-circuit
  // keeps that order.
  if (!y || !m || !d || *y < 1 || *m < 1 || *m > 12 || *d < 1 || *d > daysInMonth(*y, *m)) return std::nullopt;
  return CivilDate{*y, *m, *d};
}

// Zero padding gives every date from year 1 to 9999 the same width, so comparing two texts
// compares the dates. quoteBody depends on this.
std::string dateText(const CivilDate& d) {
  auto pad = [](int v, int width) {
    std::string s = std::to_string(v);
    // The size test prevents the unsigned subtraction from wrapping when the number is already
    // wide enough.
    return std::string(s.size() < static_cast<std::size_t>(width) ? width - s.size() : 0, '0') + s;
  };
  return pad(d.year, 4) + "-" + pad(d.month, 2) + "-" + pad(d.day, 2);
}

CivilDate utcDateOf(std::int64_t epochMs) {
  const std::int64_t day = 86'400'000;
  std::int64_t days = epochMs / day;
  // Division rounds toward zero, so a moment before 1970 needs one day less: -1 ms gives day 0
  // with remainder -1, hence day -1, 1969-12-31.
  if (epochMs % day < 0) --days;
  return dateOfDays(days);
}

std::optional<std::string> dateTimestamp(std::string_view text) {
  auto d = parseDate(text);
  if (!d) return std::nullopt;
  return dateText(*d) + "T00:00:00.000Z";
}

std::optional<std::string> addPeriods(std::string_view from, std::string_view period, std::string_view count) {
  auto start = parseDate(from);
  auto n = numberOf(count);
  if (!start || !n) return std::nullopt;
  // Rounding precedes the range test, so "0.5" becomes 1 period while "0.4" becomes 0 and is
  // refused.
  const double rounded = roundHalfUp(*n);
  // More than ten thousand years of days ends after 9999 whatever the period.
  if (rounded < 1 || rounded > 10000.0 * 366) return std::nullopt;
  // The cast comes after the range test because converting a double such as 1e30 to an integer is
  // undefined.
  const auto periods = static_cast<std::int64_t>(rounded);
  CivilDate end;
  if (period == "day" || period == "week") {
    end = dateOfDays(daysOf(*start) + periods * (period == "week" ? 7 : 1));
  } else if (period == "month") {
    // Counts months from year 0. 2025-01-31 plus 13 months is 24300 + 13 = 24313, which splits
    // into year 2026 and remainder 1, February.
    const std::int64_t months = static_cast<std::int64_t>(start->year) * 12 + (start->month - 1) + periods;
    const std::int64_t year = months / 12;
    if (year > 9999) return std::nullopt;
    end.year = static_cast<int>(year);
    end.month = static_cast<int>(months % 12) + 1;
    // A day the target month lacks is pulled back to its last day: 31 January plus one month is 28
    // or 29 February.
    end.day = std::min(start->day, daysInMonth(end.year, end.month));
  } else {
    return std::nullopt;
  }
  if (end.year > 9999) return std::nullopt;
  return dateText(end);
}

// ---- Counts -------------------------------------------------------------------------------------

std::optional<std::int64_t> countOrOne(std::string_view text) {
  // Unlike addPeriods, text that is no number, or rounds below 1, falls back to 1. Only a count
  // above kMaxCount yields nothing, so callers can refuse it instead of sending an altered number.
  auto n = numberOf(text);
  if (!n) return 1;
  const double rounded = roundHalfUp(*n);
  if (rounded > kMaxCount) return std::nullopt;
  if (rounded < 1) return 1;
  return static_cast<std::int64_t>(rounded);
}

// ---- Form ---------------------------------------------------------------------------------------

SubscriptionForm newForm(std::int64_t nowMs) {
  SubscriptionForm form;
  form.validFrom = dateText(utcDateOf(nowMs));
  return form;
}

SubscriptionForm formOf(const Subscription& s) {
  SubscriptionForm form;
  form.holderName = s.holderName.value_or("");
  form.contact = s.contact.value_or("");
  form.planId = s.planId.value_or("");
  form.planVersionId = s.planVersionId.value_or("");
  // Remembers the version the record came with, so subscriptionBody can tell whether the user
  // picked another.
  form.origPlanVersionId = form.planVersionId;
  form.quantity = std::to_string(s.quantity.value_or(1));
  form.carBound = s.maxConcurrent.has_value();
  // An unlimited record still shows "1", which takes effect only once carBound is switched on.
  form.maxConcurrent = s.maxConcurrent ? std::to_string(*s.maxConcurrent) : "1";
  // Keeps the date part of a timestamp as written, without any time zone shift. Shorter text is
  // kept whole.
  form.validFrom = s.validFrom.value_or("").substr(0, 10);
  form.validTo = s.validTo.value_or("").substr(0, 10);
  // A record without credentials leaves the form's default entry in place.
  if (!s.credentials.empty()) form.credentials = s.credentials;
  std::string plates;
  for (const auto& p : s.plates) {
    if (!plates.empty()) plates += ", ";
    plates += p;
  }
  form.platesText = std::move(plates);
  return form;
}

std::vector<std::string> platesOf(std::string_view text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isBlank(text[i])) ++i;
    std::size_t j = i;
    while (j < text.size() && !isBlank(text[j])) ++j;
    // The two positions are equal only when trailing blanks ran to the end of the text, so no
    // empty plate is added.
    if (j > i) {
      std::string piece = core::trimSpace(text.substr(i, j - i));
      if (!piece.empty()) out.push_back(std::move(piece));
    }
    i = j;
  }
  return out;
}

namespace {
json textOrNull(std::string_view text) {
  std::string trimmed = core::trimSpace(text);
  return trimmed.empty() ? json(nullptr) : json(trimmed);
}
// Text that is no real date, such as "2025-02-30", is sent as null and does not stop the request.
json timestampOrNull(std::string_view text) {
  auto ts = dateTimestamp(core::trimSpace(text));
  return ts ? json(*ts) : json(nullptr);
}
}  // namespace

std::optional<json> subscriptionBody(const SubscriptionForm& form, bool creating) {
  auto quantity = countOrOne(form.quantity);
  if (!quantity) return std::nullopt;
  json limit = nullptr;
  // The limit text is parsed only when the limit applies, so an oversized leftover number cannot
  // block an unlimited subscription, which sends null.
  if (form.carBound) {
    auto n = countOrOne(form.maxConcurrent);
    if (!n) return std::nullopt;
    limit = *n;
  }
  json credentials = json::array();
  for (const auto& c : form.credentials) {
    std::string value = core::trimSpace(c.value);
    if (!value.empty()) {
      credentials.push_back({{"kind", c.kind}, {"value", value}});
    } else if (c.kind == "qr") {
      // A qr entry without a value is still sent, with its kind alone; other kinds with a blank
      // value are left out.
      credentials.push_back({{"kind", c.kind}});
    }
  }
  json body = {
      {"holderName", textOrNull(form.holderName)},
      {"contact", textOrNull(form.contact)},
      {"planId", creating ? textOrNull(form.planId) : json(nullptr)},
      {"quantity", *quantity},
      {"tender", "cash"},
      {"maxConcurrent", limit},
      {"validFrom", timestampOrNull(form.validFrom)},
      {"validTo", timestampOrNull(form.validTo)},
      {"credentials", std::move(credentials)},
      {"plates", platesOf(form.platesText)},
  };
  // An edit names a version only if it is set and differs from the loaded one. The plan itself is
  // sent as null on edits, so the key's presence alone marks a change.
  if (!creating && !form.planVersionId.empty() && form.planVersionId != form.origPlanVersionId) {
    body["planVersionId"] = form.planVersionId;
  }
  return body;
}

std::optional<json> quoteBody(const SubscriptionForm& form) {
  const std::string plan = core::trimSpace(form.planId);
  if (plan.empty()) return std::nullopt;
  auto from = parseDate(core::trimSpace(form.validFrom));
  auto to = parseDate(core::trimSpace(form.validTo));
  // The end must be strictly later than the start, so two equal dates give no quote request.
  if (!from || !to || !(dateText(*from) < dateText(*to))) return std::nullopt;
  auto quantity = countOrOne(form.quantity);
  if (!quantity) return std::nullopt;
  return json{{"planId", plan},
              {"validFrom", dateText(*from) + "T00:00:00.000Z"},
              {"validTo", dateText(*to) + "T00:00:00.000Z"},
              {"quantity", *quantity}};
}

}  // namespace subscriptions
