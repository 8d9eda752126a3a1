// Reports: the facts the ledger's events leave, the summary of a period grouped by the site's
// hours, days or months, its CSV export, and the control that slows or cuts that export.
#include "sim/reports.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>
#include <stdexcept>

#include "sim/sim.hpp"
#include "sim/zone.hpp"

namespace sim {

// ---- facts ----

std::optional<Fact> factOf(const EventInput& in, Millis at, std::optional<Millis> enteredAt) {
  // Translates one ledger event into the small record that the reports count. Event types outside
  // the five below give no fact. The entry time matters for an exit alone, where it yields the
  // length of the stay.
  Fact f;
  f.at = at;
  const json& p = in.payload;
  // True only for a JSON true. A missing field, the text "true", the number 1 or a payload that is
  // not an object all read as false.
  auto flag = [&](const char* name) {
    if (!p.is_object()) return false;
    auto it = p.find(name);
    return it != p.end() && it->is_boolean() && it->get<bool>();
  };
  if (in.type == "vehicle_entry") {
    f.kind = FactKind::Entry;
  } else if (in.type == "vehicle_exit") {
    f.kind = FactKind::Exit;
    // Without a known entry, or with one later than the exit, the stay keeps its default. Parts of
    // a second are dropped: 90,500 ms becomes 90 s.
    if (enteredAt && *enteredAt <= at) f.staySeconds = std::int32_t((at - *enteredAt) / kSecond);
  } else if (in.type == "payment") {
    f.kind = FactKind::Payment;
    if (p.is_object()) {
      auto amount = p.find("amountMinor");
      // A missing or fractional amount keeps the default. Larger values are clamped to 32 bits
      // instead of wrapping: 3,000,000,000 becomes 2,147,483,647.
      if (amount != p.end() && amount->is_number_integer())
        f.amountMinor = std::int32_t(std::clamp<std::int64_t>(amount->get<std::int64_t>(), INT32_MIN, INT32_MAX));
      auto tender = p.find("tender");
      // In an object payload, anything but "cash", a missing tender included, counts as card. Cash
      // and card together therefore cover every such payment.
      f.tender = tender != p.end() && *tender == "cash" ? Tender::Cash : Tender::Card;
    }
    // The sale of a subscription wins if both flags are set, and a payment with neither is for a
    // ticket.
    f.paidFor = flag("subscriptionSale") ? PaidFor::SubscriptionSale
                : flag("outOfWindow")    ? PaidFor::SubscriptionWindow
                                         : PaidFor::Ticket;
  } else if (in.type == "void") {
    f.kind = FactKind::Void;
  } else if (in.type == "anomaly") {
    f.kind = FactKind::Anomaly;
  } else {
    return std::nullopt;
  }
  return f;
}

namespace {

// How a fact changes the number of cars inside. A void takes its car out of the count just as an
// exit does; payments and anomalies change nothing.
int insideChange(FactKind k) {
  switch (k) {
    case FactKind::Entry: return 1;
    case FactKind::Exit:
    case FactKind::Void: return -1;
    default: return 0;
  }
}

}  // namespace

void FactLog::add(Fact f) {
  // Until settle() runs, facts may arrive in any order and are stored as they come, without a
  // count of cars.
  if (!settled_) {
    facts_.push_back(f);
    return;
  }
  if (!facts_.empty()) {
    // After settling, the list must stay sorted for the binary search in lowerBound. A late fact
    // is moved up to the time of the last one: with the last at 1000, one at 990 is stored at
    // 1000.
    f.at = std::max(f.at, facts_.back().at);
    f.inside = facts_.back().inside;
  } else {
    f.inside = 0;
  }
  f.inside += insideChange(f.kind);
  // A full log drops its oldest tenth at once, so the cost of shifting the rest is not paid on
  // each add. The facts that remain keep correct counts, because each holds the absolute number of
  // cars and not a difference.
  if (facts_.size() >= kMaxHeld)
    facts_.erase(facts_.begin(), facts_.begin() + std::ptrdiff_t(kMaxHeld / 10));
  facts_.push_back(f);
}

// Ends the loading phase: sorts what was collected and gives each fact the number of cars inside
// just after it. Call it before the queries below, which rely on both.
void FactLog::settle() {
  // The stable sort keeps facts of the same millisecond in the order they were added.
  std::stable_sort(facts_.begin(), facts_.end(), [](const Fact& a, const Fact& b) { return a.at < b.at; });
  std::int32_t inside = 0;
  for (Fact& f : facts_) {
    inside += insideChange(f.kind);
    f.inside = inside;
  }
  settled_ = true;
}

// Index of the first fact at or after t, or the size of the log when there is none. Using it for
// both ends of a period includes facts at its start and excludes those at its end.
std::size_t FactLog::lowerBound(Millis t) const {
  return std::size_t(std::lower_bound(facts_.begin(), facts_.end(), t,
                                      [](const Fact& f, Millis v) { return f.at < v; }) -
                     facts_.begin());
}

// Cars inside just before t, so a fact at exactly t is not yet counted. With entries at 100 and
// 200, insideAt(200) is 1. Before the first held fact the answer is 0.
int FactLog::insideAt(Millis t) const {
  const std::size_t i = lowerBound(t);
  return i == 0 ? 0 : facts_[i - 1].inside;
}

// ---- buckets ----

const char* bucketName(BucketSize size) {
  switch (size) {
    case BucketSize::Hour: return "hour";
    case BucketSize::Day: return "day";
    case BucketSize::Month: return "month";
  }
  // Reached only by a value outside the enum.
  return "day";
}

namespace {

// Two parts give a month such as 2024-03, three a day such as 2024-03-05, and any other number
// adds the hour: 2024-03-05T07.
std::string dateName(std::int64_t y, unsigned m, unsigned d, int parts, int hour = 0) {
  char buf[32];
  if (parts == 2) std::snprintf(buf, sizeof buf, "%04lld-%02u", (long long)y, m);
  else if (parts == 3) std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", (long long)y, m, d);
  else std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02d", (long long)y, m, d, hour);
  return buf;
}

// The % of C++ keeps the sign of its left side, which would round times before 1970 the wrong way.
// Here -1 modulo 24 is 23.
Millis floorMod(Millis a, Millis b) { return ((a % b) + b) % b; }

}  // namespace

std::vector<BucketSpan> bucketSpans(const SiteZone& zone, Millis from, Millis to, BucketSize size,
                                    std::size_t limit) {
  // Gives whole, adjoining local buckets that cover the period, so the first may start before from
  // and the last end after to. It stops after limit + 1 spans: a caller sees that there are too
  // many without building them all.
  std::vector<BucketSpan> out;
  if (to <= from) return out;
  if (size == BucketSize::Hour) {
    // Local hours start where the local clock shows a whole hour; across a change of the
    // clocks the next one is still an hour of real time later.
    Millis cur = from - floorMod(from + zone.offsetAt(from), kHour);
    while (cur < to && out.size() <= limit) {
      const LocalTime lt = zone.local(cur);
      // The subtraction is zero while the clock runs evenly. After a change by part of an hour it
      // shortens one bucket, so that the next starts on a whole local hour again: from a local
      // 02:30 the next is 30 minutes later.
      const Millis next = cur + kHour - floorMod(cur + zone.offsetAt(cur), kHour);
      out.push_back({cur, next, dateName(lt.year, lt.month, lt.day, 4, lt.hour), lt.weekday, lt.hour});
      cur = next;
    }
    return out;
  }
  const LocalTime first = zone.local(from);
  std::int64_t days = first.days;
  // A month bucket begins on the 1st, even when the period starts in the middle of the month.
  if (size == BucketSize::Month) days = daysFromCivil(first.year, first.month, 1);
  Millis start = zone.at(days);
  while (start < to && out.size() <= limit) {
    std::int64_t y;
    unsigned m, d;
    civilFromDays(days, y, m, d);
    std::int64_t nextDays;
    if (size == BucketSize::Day) {
      nextDays = days + 1;
    } else {
      nextDays = m == 12 ? daysFromCivil(y + 1, 1, 1) : daysFromCivil(y, m + 1, 1);
    }
    // The end comes from the calendar and not from adding 24 hours, because a day on which the
    // clocks change lasts 23 or 25 hours in many zones.
    const Millis end = zone.at(nextDays);
    const LocalTime lt = zone.local(start);
    out.push_back({start, end, dateName(y, m, d, size == BucketSize::Day ? 3 : 2), lt.weekday, lt.hour});
    days = nextDays;
    start = end;
  }
  return out;
}

// ---- the summary ----

ReportSummary summarize(const FactLog& log, const SiteZone& zone, const ReportPeriod& period) {
  // One pass over the facts of the period fills the totals and the series together. The cursors b
  // (buckets) and h (hours) only move forward, which works because the log is sorted by time.
  ReportSummary r;
  r.period = period;
  // No limit is needed here for the report routes, since readPeriod has already refused a period
  // with too many buckets.
  r.buckets = bucketSpans(zone, period.from, period.to, period.bucket, SIZE_MAX);
  // The counts by weekday and hour need local hours whatever the bucket size, so day and month
  // reports build a second list. At the 400 days readPeriod allows, that is about 9,600 spans.
  std::vector<BucketSpan> ownHours;
  if (period.bucket != BucketSize::Hour)
    ownHours = bucketSpans(zone, period.from, period.to, BucketSize::Hour, SIZE_MAX);
  const std::vector<BucketSpan>& hours = period.bucket == BucketSize::Hour ? r.buckets : ownHours;
  r.series.resize(r.buckets.size());
  r.occupancyStart = log.insideAt(period.from);

  const std::vector<Fact>& facts = log.facts();
  const std::size_t end = log.lowerBound(period.to);
  // Marks buckets that saw a fact. An occupancy of 0 could not tell an empty car park from a
  // bucket where nothing happened.
  std::vector<char> touched(r.buckets.size(), 0);
  std::vector<std::int32_t> stays;
  std::int64_t staySeconds = 0;
  std::size_t b = 0, h = 0;
  for (std::size_t i = log.lowerBound(period.from); i < end && !r.buckets.empty(); ++i) {
    const Fact& f = facts[i];
    while (b + 1 < r.buckets.size() && f.at >= r.buckets[b].end) ++b;
    SeriesPoint& point = r.series[b];
    touched[b] = 1;
    // Each fact overwrites the value, so the last one in the bucket decides.
    point.occupancyEnd = f.inside;
    switch (f.kind) {
      case FactKind::Entry: {
        ++point.entries;
        ++r.entries;
        while (h + 1 < hours.size() && f.at >= hours[h].end) ++h;
        ++r.entriesByWeekdayHour[std::size_t(hours[h].weekday)][std::size_t(hours[h].hour)];
        break;
      }
      case FactKind::Exit: {
        ++point.exits;
        ++r.exits;
        // An exit without a known stay still counts as an exit but stays out of the average, the
        // median and the histogram. closedSessions can therefore be lower than exits.
        if (f.staySeconds < 0) break;
        ++r.closedSessions;
        staySeconds += f.staySeconds;
        stays.push_back(f.staySeconds);
        // The limits are in minutes and inclusive: under a limit of 60, a stay of 3,600 s falls in
        // that bin and one of 3,601 s in the next. Stays beyond the last limit land in one extra
        // bin at the end.
        std::size_t bin = 0;
        while (bin < ReportSummary::kStayBins.size() &&
               f.staySeconds > ReportSummary::kStayBins[bin] * 60)
          ++bin;
        ++r.stayCounts[bin];
        break;
      }
      case FactKind::Payment: {
        ++r.payments;
        point.revenueMinor += f.amountMinor;
        // Each amount is added twice, once by tender and once by purpose, so cash plus card equals
        // tickets plus subscription sales plus window charges.
        if (f.tender == Tender::Cash) {
          point.cashMinor += f.amountMinor;
          r.cashMinor += f.amountMinor;
        } else {
          point.cardMinor += f.amountMinor;
          r.cardMinor += f.amountMinor;
        }
        (f.paidFor == PaidFor::SubscriptionSale     ? r.subscriptionSalesMinor
         : f.paidFor == PaidFor::SubscriptionWindow ? r.subscriptionWindowMinor
                                                    : r.ticketMinor) += f.amountMinor;
        break;
      }
      case FactKind::Void:
        ++point.voids;
        ++r.voids;
        break;
      case FactKind::Anomaly:
        // Anomalies appear in the totals alone; the series has no column for them.
        ++r.anomalies;
        break;
    }
  }
  // A bucket without facts ends with the cars of the one before.
  std::int64_t inside = r.occupancyStart;
  for (std::size_t i = 0; i < r.series.size(); ++i) {
    // Starting with 5 cars, a quiet bucket, one ending at 8 and another quiet one give 5, 8, 8.
    if (touched[i]) inside = r.series[i].occupancyEnd;
    else r.series[i].occupancyEnd = inside;
  }

  auto tenth = [](double v) { return std::round(v * 10) / 10; };
  // With no known stay, the average and the median keep their defaults and nothing is divided by
  // zero.
  if (!stays.empty()) {
    r.avgParkedMinutes = tenth(double(staySeconds) / double(stays.size()) / 60.0);
    const std::size_t mid = stays.size() / 2;
    // Puts the middle value in its place without a full sort, and nothing larger before it. For an
    // even count the other middle value is then the largest of the front part. Stays of 60, 120,
    // 240 and 600 s give 240 and 120, so the median is 180 s, or 3.0 minutes.
    std::nth_element(stays.begin(), stays.begin() + std::ptrdiff_t(mid), stays.end());
    double median = stays[mid];
    if (stays.size() % 2 == 0) {
      const double below = *std::max_element(stays.begin(), stays.begin() + std::ptrdiff_t(mid));
      median = (median + below) / 2;
    }
    r.medianParkedMinutes = tenth(median / 60.0);
  }
  return r;
}

namespace {

json summaryJson(const Sim& sim, const ReportSummary& r) {
  json series = json::array();
  for (std::size_t i = 0; i < r.series.size(); ++i) {
    const SeriesPoint& p = r.series[i];
    series.push_back({{"bucket", r.buckets[i].name},
                      {"entries", p.entries},
                      {"exits", p.exits},
                      {"voids", p.voids},
                      {"revenueMinor", p.revenueMinor},
                      {"cashMinor", p.cashMinor},
                      {"cardMinor", p.cardMinor},
                      {"occupancyEnd", p.occupancyEnd}});
  }
  json histogram = json::array();
  // The histogram has one bin more than there are limits. That last bin has no upper end, which
  // the reply shows as null.
  for (std::size_t i = 0; i < r.stayCounts.size(); ++i)
    histogram.push_back({{"uptoMin", i < ReportSummary::kStayBins.size()
                                         ? json(ReportSummary::kStayBins[i])
                                         : json(nullptr)},
                         {"count", r.stayCounts[i]}});
  json heat = json::array();
  // The rows are weekdays and the columns within a row are hours, as summarize indexed them.
  for (const auto& row : r.entriesByWeekdayHour) heat.push_back(row);
  // Subscriptions in use now, and the cars they cover.
  int activeSubscriptions = 0, coveredCars = 0;
  // These two figures describe the moment of the request and do not depend on the period asked
  // for.
  for (const auto& s : sim.subs.subscriptions)
    if (!unusableBecause(s, sim.now())) {
      ++activeSubscriptions;
      coveredCars += s.quantity;
    }
  return {
      {"from", isoTime(r.period.from)},
      {"to", isoTime(r.period.to)},
      {"bucket", bucketName(r.period.bucket)},
      {"tz", sim.zone().name()},
      {"currency", sim.tariff.currency},
      {"capacity", sim.config.capacity ? json(*sim.config.capacity) : json(nullptr)},
      {"occupancyStart", r.occupancyStart},
      {"totals",
       {{"entries", r.entries},
        {"exits", r.exits},
        {"revenueMinor", r.cashMinor + r.cardMinor},
        {"payments", r.payments},
        {"avgParkedMinutes", r.avgParkedMinutes},
        {"medianParkedMinutes", r.medianParkedMinutes},
        {"closedSessions", r.closedSessions},
        {"voids", r.voids},
        {"anomalies", r.anomalies},
        {"cashMinor", r.cashMinor},
        {"cardMinor", r.cardMinor},
        {"ticketMinor", r.ticketMinor},
        {"subscriptionSalesMinor", r.subscriptionSalesMinor},
        {"subscriptionWindowMinor", r.subscriptionWindowMinor}}},
      {"series", std::move(series)},
      {"stayHistogram", std::move(histogram)},
      {"subscriptions", {{"active", activeSubscriptions}, {"coveredCars", coveredCars}}},
      {"entriesByDowHour", std::move(heat)},
  };
}

void appendNumber(std::string& out, std::int64_t v) {
  // The longest 64-bit value takes 20 characters with its sign, so the conversion always fits.
  // to_chars writes no terminating zero, hence the append up to the returned pointer.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// A time query parameter; a problem when it is missing or unreadable. A "+" of an offset that
// arrived unencoded reads as a space and is taken back.
std::optional<Millis> readTime(const Request& req, const char* name, std::vector<std::string>& problems) {
  auto v = req.queryParam(name);
  if (!v || trim(*v).empty()) {
    problems.push_back(std::string(name) + " is required");
    return std::nullopt;
  }
  std::string text = trim(*v);
  // An offset such as +02:00 takes the last six characters. In "2024-05-01T00:00:00 02:00" the
  // blank is sixth from the end and the colon third from the end, so the blank becomes a plus.
  if (text.size() > 6 && text[text.size() - 6] == ' ' && text[text.size() - 3] == ':')
    text[text.size() - 6] = '+';
  auto t = parseIsoTime(text);
  if (!t) {
    problems.push_back(std::string(name) + " must be an ISO 8601 time");
    return std::nullopt;
  }
  // The site's calendar reaches from 1970 to well past any report.
  if (*t < 0 || *t >= daysFromCivil(9000, 1, 1) * kDay) {
    problems.push_back(std::string(name) + " is out of range");
    return std::nullopt;
  }
  return t;
}

// from, to and bucket of a report request, or 400 with every problem found.
ReportPeriod readPeriod(const Sim& sim, const Request& req) {
  // Problems are collected instead of stopping at the first, so a caller can correct the whole
  // request at once.
  std::vector<std::string> problems;
  const auto from = readTime(req, "from", problems);
  const auto to = readTime(req, "to", problems);
  std::optional<BucketSize> bucket;
  const std::string b = trim(req.queryParam("bucket").value_or(""));
  if (b == "hour") bucket = BucketSize::Hour;
  else if (b == "day") bucket = BucketSize::Day;
  else if (b == "month") bucket = BucketSize::Month;
  else problems.push_back(b.empty() ? "bucket is required" : "bucket must be hour, day or month");
  // The checks that compare the two times need both, so they are skipped when either could not be
  // read.
  if (from && to) {
    if (*to <= *from) {
      problems.push_back("to must be after from");
    } else {
      if (*to - *from > kMaxReportPeriod) problems.push_back("the period must be at most 400 days");
      // bucketSpans stops one span past the limit, which is enough for this comparison and keeps a
      // very long period from building a huge list.
      if (bucket && bucketSpans(sim.zone(), *from, *to, *bucket).size() > kMaxReportBuckets)
        problems.push_back(std::string("the period holds more than 10000 buckets by ") + bucketName(*bucket));
    }
  }
  // Beyond this line both times and the bucket are known to be set, which the dereferences below
  // depend on.
  if (!problems.empty()) throw HttpError{400, "invalid request: " + problems.front(), problems};
  return {*from, *to, *bucket};
}

}  // namespace

std::string summaryCsv(const ReportSummary& r) {
  std::string out = "bucket,entries,exits,voids,revenueMinor,cashMinor,cardMinor,occupancyEnd\r\n";
  // The 48 bytes a row are an estimate that saves regrowing the string. A longer row still fits,
  // as the string grows when needed.
  out.reserve(out.size() + r.series.size() * 48);
  for (std::size_t i = 0; i < r.series.size(); ++i) {
    const SeriesPoint& p = r.series[i];
    out += r.buckets[i].name;
    // The order must match the header row above. No field needs quoting: the bucket names and the
    // numbers contain no comma, quote or line break.
    for (const std::int64_t v : {p.entries, p.exits, p.voids, p.revenueMinor, p.cashMinor,
                                 p.cardMinor, p.occupancyEnd}) {
      out += ',';
      appendNumber(out, v);
    }
    out += "\r\n";
  }
  return out;
}

void registerReportRoutes(Sim& sim) {
  Router& r = sim.router();
  const std::optional<std::string> reportRead = std::string("report:read");

  r.add("GET", "/api/reports/summary", Access::SignedIn, reportRead, [&sim](Request& req) {
    const ReportPeriod period = readPeriod(sim, req);
    return Response::ok(summaryJson(sim, summarize(sim.facts(), sim.zone(), period)));
  });

  // The same series as a file. It goes out in pieces, at the pace and up to the cut that the
  // export control asks for.
  r.add("GET", "/api/reports/summary.csv", Access::SignedIn, reportRead, [&sim](Request& req) {
    const ReportPeriod period = readPeriod(sim, req);
    Response res;
    res.raw = summaryCsv(summarize(sim.facts(), sim.zone(), period));
    res.contentType = "text/csv; charset=utf-8";
    // The end of the period is exclusive, so the file name takes the day of its last millisecond.
    // A March report that ends at midnight on 1 April is named up to 03-31.
    const LocalTime a = sim.zone().local(period.from), b = sim.zone().local(period.to - 1);
    char name[96];
    std::snprintf(name, sizeof name, "report_%04lld-%02u-%02u_%04lld-%02u-%02u_%s.csv",
                  (long long)a.year, a.month, a.day, (long long)b.year, b.month, b.day,
                  bucketName(period.bucket));
    res.headers.push_back({"Content-Disposition", std::string("attachment; filename=\"") + name + "\""});
    // The pace and the cut are copied into this response, so each export takes the settings in
    // force when it was requested.
    Streaming s;
    const auto& control = sim.csvExport;
    if (control.bytesPerSecond) {
      // Ten pieces a second, or a byte at a time for a slower pace.
      if (*control.bytesPerSecond >= 10) {
        // A pace of 10,000 bytes a second sends 1,000 bytes every 100 ms. Below 10, a tenth would
        // round down to an empty piece, hence the other branch.
        s.chunkBytes = std::size_t(*control.bytesPerSecond / 10);
        s.intervalMs = 100;
      } else {
        s.chunkBytes = 1;
        // At 3 bytes a second, one byte goes out every 333 ms. The control route accepts no pace
        // below 1, so the divisor is not zero.
        s.intervalMs = unsigned(1000 / *control.bytesPerSecond);
      }
    }
    // A cut at 0 is a setting of its own and differs from no cut at all, so the test is for
    // presence and not for the value.
    if (control.cutAfterBytes) s.cutAfterBytes = std::size_t(*control.cutAfterBytes);
    res.streaming = s;
    return res;
  });

  // Control: the pace of the CSV export and where it breaks off. A field that is present sets
  // its value (null clears it); the settings hold for every export until changed.
  r.add("POST", "/api/sim/export", Access::SignedIn, std::string("site:update"), [&sim](Request& req) {
    const json& body = req.jsonBody();
    Fields f(body);
    // The changes are made on a copy that replaces the live settings after f.done(), so a refused
    // request changes nothing.
    CsvExportControl next = sim.csvExport;
    auto limit = [&](const char* name, std::optional<std::int64_t>& slot, std::int64_t min, std::int64_t max) {
      auto it = body.find(name);
      // A field left out keeps its present value, which lets a caller change the pace without
      // touching the cut.
      if (it == body.end()) return;
      if (it->is_null()) slot.reset();
      else if (auto v = f.optInteger(name, min, max)) slot = *v;
    };
    // The lowest pace is 1 because the export divides by it; the cut may be 0.
    limit("bytesPerSecond", next.bytesPerSecond, 1, 1'000'000'000);
    limit("cutAfterBytes", next.cutAfterBytes, 0, 1'000'000'000);
    f.done();
    sim.csvExport = next;
    // A limit that is not set is reported as null, the same value that clears it in a request.
    auto value = [](const std::optional<std::int64_t>& v) { return v ? json(*v) : json(nullptr); };
    return Response::ok({{"bytesPerSecond", value(next.bytesPerSecond)},
                         {"cutAfterBytes", value(next.cutAfterBytes)}});
  });
}

}  // namespace sim
