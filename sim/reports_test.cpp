// The reports as the terminal's reports view and its CSV download receive them: today's figures
// against the signed events of today, the figures of any period holding together, the site's
// calendar across the changes of the clocks, the refused requests, who may read a report, and
// the export control that slows the CSV or cuts it off.
#include <gio/gio.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <numeric>
#include <sstream>

#include "sim/clock.hpp"
#include "sim/sim.hpp"
#include "sim/testing/sim_client.hpp"
#include "sim/testing/sim_host.hpp"

namespace sim::testing {
namespace {

// The result starts with "?" and is appended straight to a path. The times go in unescaped, so
// this holds only while isoTime writes no "+" offset: a plus sign in a query can be read as a
// space, which is why the zone test spells its offsets with %2B.
std::string reportQuery(Millis from, Millis to, const std::string& bucket) {
  return "?from=" + isoTime(from) + "&to=" + isoTime(to) + "&bucket=" + bucket;
}

// A moment as the site's wall clock shows it, read with GLib's own zone database.
struct Wall {
  std::string hourName;  // "2025-03-30T03"
  // GLib counts weekdays from 1 for Monday to 7 for Sunday; `wall` takes one off so the value can
  // index a row of the heatmap.
  int weekday = 0;       // 0 Monday
  int hour = 0;
};
// Gives the tests a reading of the clock that does not come from the code under test. No default
// zone is passed to the ISO parser, so the text must carry its own offset or "Z"; without one GLib
// returns null. For example "2025-03-30T01:00:00Z" is 03:00 summer time in Tirane, a Sunday, and
// gives {"2025-03-30T03", 6, 3}.
Wall wall(const std::string& iso, const char* zone = "Europe/Tirane") {
  GTimeZone* tz = g_time_zone_new_identifier(zone);
  GDateTime* utc = g_date_time_new_from_iso8601(iso.c_str(), nullptr);
  GDateTime* local = g_date_time_to_timezone(utc, tz);
  gchar* name = g_date_time_format(local, "%Y-%m-%dT%H");
  // The name is copied into the std::string here, so the GLib buffer can be freed on the next
  // line.
  Wall w{name, g_date_time_get_day_of_week(local) - 1, g_date_time_get_hour(local)};
  g_free(name);
  g_date_time_unref(local);
  g_date_time_unref(utc);
  g_time_zone_unref(tz);
  return w;
}

// Local midnight (in the zone) of the day that holds `t`, `daysBack` days earlier.
Millis zoneMidnight(Millis t, int daysBack = 0, const char* zone = "Europe/Tirane") {
  GTimeZone* tz = g_time_zone_new_identifier(zone);
  GDateTime* at = g_date_time_new_from_unix_utc(t / kSecond);
  GDateTime* local = g_date_time_to_timezone(at, tz);
  GDateTime* day = g_date_time_new(tz, g_date_time_get_year(local), g_date_time_get_month(local),
                                   g_date_time_get_day_of_month(local), 0, 0, 0);
  // Steps back in calendar days on the local clock, not in blocks of 24 hours, so the result is a
  // midnight even across a clock change. From midnight of 2025-03-31 in Tirane (22:00Z on the
  // 30th) one day back is 23:00Z on the 29th, only 23 hours earlier.
  GDateTime* back = g_date_time_add_days(day, -daysBack);
  const Millis out = g_date_time_to_unix(back) * kSecond;
  for (GDateTime* d : {back, day, local, at}) g_date_time_unref(d);
  g_time_zone_unref(tz);
  return out;
}

// Reads any JSON number as an integer and drops a fraction. A null or a text throws, which fails
// the test, so using it on a field also checks that the field is a number.
std::int64_t num(const json& j) { return j.get<std::int64_t>(); }

// An answer read off the socket as it arrives: the headers, and the body piece by piece until
// the server closes the connection.
struct RawAnswer {
  // Stays 0 when there was no connection or no readable status line.
  int status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  // The first piece may be the bytes that came in the same read as the end of the headers. The
  // export control's pace is judged by how many pieces there are.
  std::vector<std::size_t> pieces;  // bytes of the body per read
};

// Speaks HTTP by hand because an ordinary client rejects a body shorter than its Content-Length,
// and the cut exports must be seen as they arrive. Nothing here compares the length with the body:
// it reads until the server closes, which the "Connection: close" header asks for.
RawAnswer rawGet(int port, const std::string& path, const std::string& cookies) {
  RawAnswer out;
  GSocketClient* client = g_socket_client_new();
  // In seconds. It covers reads as well as the connection, so a server that goes silent ends the
  // loop below instead of hanging the test.
  g_socket_client_set_timeout(client, 30);
  GError* error = nullptr;
  GSocketConnection* conn =
      g_socket_client_connect_to_host(client, "127.0.0.1", guint16(port), nullptr, &error);
  if (!conn) {
    // ADD_FAILURE marks the test failed but does not return; the fatal macros cannot be used in a
    // function that returns a value. The caller then gets an answer with status 0.
    ADD_FAILURE() << "no connection: " << (error ? error->message : "?");
    g_clear_error(&error);
    g_object_unref(client);
    return out;
  }
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + cookies +
                              "\r\nConnection: close\r\n\r\n";
  // The two streams belong to the connection and are not released on their own; dropping `conn` at
  // the end takes them with it.
  g_output_stream_write_all(g_io_stream_get_output_stream(G_IO_STREAM(conn)), request.data(),
                            request.size(), nullptr, nullptr, nullptr);
  GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(conn));
  std::string head;
  bool inBody = false;
  char buf[65536];
  for (;;) {
    const gssize n = g_input_stream_read(in, buf, sizeof buf, nullptr, &error);
    // 0 is the server closing, a negative count an error or the timeout. Both end the reading the
    // same way, and what has arrived so far is still returned.
    if (n <= 0) break;
    if (inBody) {
      out.body.append(buf, std::size_t(n));
      out.pieces.push_back(std::size_t(n));
      continue;
    }
    head.append(buf, std::size_t(n));
    // Searches all the header bytes gathered so far, not only the last read, because the blank
    // line may be split between two reads.
    const auto end = head.find("\r\n\r\n");
    if (end == std::string::npos) continue;
    inBody = true;
    // The four bytes skipped are the CR LF CR LF that ends the headers. What follows them in this
    // read is already body and counts as the first piece; `head` is then cut back to the header
    // lines alone.
    out.body = head.substr(end + 4);
    if (!out.body.empty()) out.pieces.push_back(out.body.size());
    head.resize(end);
  }
  g_clear_error(&error);
  std::istringstream lines(head);
  std::string line;
  std::getline(lines, line);
  // In "HTTP/1.1 200 OK" the code is the three characters from position 9. The length test keeps
  // `substr` from throwing on an empty or broken first line.
  if (line.size() > 12) out.status = std::stoi(line.substr(9, 3));
  while (std::getline(lines, line)) {
    // `getline` splits at the LF only, so the CR is still there, except on the last header, whose
    // CR LF was cut off with the blank line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    // Only the first colon divides name from value, so a value with colons of its own stays whole.
    // A header sent twice keeps its last value.
    std::string name = line.substr(0, colon);
    for (auto& c : name) c = char(g_ascii_tolower(c));
    out.headers[name] = trim(line.substr(colon + 1));
  }
  g_object_unref(conn);
  g_object_unref(client);
  return out;
}

// CR LF ends a line rather than separating two, so "a\r\nb\r\n" gives two lines and no empty
// third. Text left after the last CR LF becomes a line of its own, and an empty text gives no
// lines.
std::vector<std::string> splitCsvLines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto j = text.find("\r\n", i);
    if (j == std::string::npos) {
      out.push_back(text.substr(i));
      break;
    }
    out.push_back(text.substr(i, j - i));
    i = j + 2;
  }
  return out;
}

// GoogleTest builds a new fixture for each test, so every test has its own site, and payments made
// or controls set in one do not reach the next.
class ReportsTest : public ::testing::Test {
 protected:
  // Uses EXPECT because a function returning a value cannot hold a fatal assertion. After a
  // refusal the error body is returned, and the caller's checks on it fail in turn.
  json summary(SimClient& c, Millis from, Millis to, const std::string& bucket) {
    const HttpResult r = c.get("/api/reports/summary" + reportQuery(from, to, bucket));
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body;
  }
  // The raw socket keeps no cookies, so the ones the signed-in client holds are written into the
  // request by hand.
  std::string cookies(SimClient& c) {
    return "varnell_session=" + c.cookie("varnell_session") + "; varnell_csrf=" + c.cookie("varnell_csrf");
  }
  RawAnswer csv(SimClient& c, Millis from, Millis to, const std::string& bucket) {
    return rawGet(host.port(), "/api/reports/summary.csv" + reportQuery(from, to, bucket), cookies(c));
  }
  // Asks the site for its own clock, which is what its events are stamped with; periods built from
  // the machine's clock could miss them.
  Millis now() { return host.run([](Sim& s) { return s.now(); }); }

  // Must stay above the clients: members are built in order of declaration and the clients need
  // its port. They are also destroyed before it.
  SimHost host;
  std::unique_ptr<SimClient> supervisor = signedIn(host.port(), "supervisor");
  std::unique_ptr<SimClient> admin = signedIn(host.port(), "admin");
};

// Adds up today's events in the test itself, with the hours read through `wall`, and expects the
// report to show the same figures. The booth work comes first so that a cash payment, a window
// charge and a cancelled ticket are sure to be among them.
TEST_F(ReportsTest, TodaysFiguresAreTheSumsOfTodaysSignedEvents) {
  // Some of today's work at the booth first: a ticket paid in cash and released, the
  // subscriber's out-of-window charge paid by card, a ticket cancelled.
  ASSERT_EQ(supervisor->post("/api/shift/open", {{"till", "booth"}}).status, 200);
  // How many active sessions share each plate. A ticket is picked below only when it has no plate
  // or its plate stands alone.
  std::map<std::string, int> plates;
  const json active = supervisor->getField("/api/sessions/active", "sessions");
  for (const auto& s : active)
    if (s["plate"].is_string()) ++plates[s["plate"]];
  std::vector<std::string> unpaid;
  std::string windowOwed;
  for (const auto& s : active) {
    const json q = supervisor->get("/api/session/" + s["identity"].get<std::string>()).body;
    // Leaves out what cannot be paid now: sessions that are closed, already paid, without an
    // amount, or owing nothing.
    if (q["open"] != true || !q["paidAt"].is_null() || !q["amountMinor"].is_number() || q["amountMinor"] == 0)
      continue;
    // Of several subscribers who owe a charge the last one found is kept; one is enough.
    if (q["subscription"] == true) windowOwed = q["identity"];
    else if (!s["plate"].is_string() || plates[s["plate"]] == 1) unpaid.push_back(q["identity"]);
  }
  // Two are needed: the first is paid and released, the second cancelled.
  ASSERT_GE(unpaid.size(), 2u);
  ASSERT_FALSE(windowOwed.empty());
  // Read before the payment, to be held against the report's window revenue later. That comparison
  // is with the whole day's sum, so it also says this is the only such charge today.
  const json windowOwedMinor = supervisor->get("/api/session/" + windowOwed).body["amountMinor"];
  ASSERT_EQ(supervisor->post("/api/pay", {{"identity", unpaid[0]}, {"tender", "cash"}}).status, 200);
  ASSERT_EQ(supervisor->post("/api/exit", {{"identity", unpaid[0]}}).status, 200);
  ASSERT_EQ(supervisor->post("/api/pay", {{"identity", windowOwed}, {"tender", "card"}}).status, 200);
  ASSERT_EQ(supervisor->post("/api/tickets/void", {{"identity", unpaid[1]}, {"reason", "printed twice"}}).status, 200);

  // Taken after the booth work, so that the events just made lie at or before it.
  const Millis t = now();
  const Millis midnight = zoneMidnight(t);
  // The limit is also the proof of completeness: fewer than 1000 events back means the page was
  // not full and nothing of today was left off.
  const json events = supervisor->getField("/api/events?limit=1000&since=" + isoTime(midnight), "events");
  ASSERT_LT(events.size(), 1000u) << "today's events do not fit one page";

  struct Point {
    std::int64_t entries = 0, exits = 0, voids = 0, revenue = 0, cash = 0, card = 0;
  };
  // Reading a missing hour creates a zero Point, so a bucket in which nothing happened is compared
  // with zeros further down.
  std::map<std::string, Point> byHour;
  std::array<std::array<std::int64_t, 24>, 7> heat{};
  // Keyed by the report's own field names, so one loop can compare them all. A kind that did not
  // occur today reads as 0.
  std::map<std::string, std::int64_t> totals;
  for (const auto& e : events) {
    const std::string type = e["type"];
    const Wall w = wall(e["occurredAt"]);
    Point& p = byHour[w.hourName];
    const json& pay = e["payload"];
    if (type == "vehicle_entry") {
      ++totals["entries"];
      ++p.entries;
      ++heat[std::size_t(w.weekday)][std::size_t(w.hour)];
    } else if (type == "vehicle_exit") {
      ++totals["exits"];
      ++p.exits;
    } else if (type == "void") {
      ++totals["voids"];
      ++p.voids;
    } else if (type == "anomaly") {
      ++totals["anomalies"];
    } else if (type == "payment") {
      const std::int64_t amount = num(pay["amountMinor"]);
      ++totals["payments"];
      totals["revenueMinor"] += amount;
      p.revenue += amount;
      // Whatever is not cash counts as card, so the two always add up to the revenue.
      if (pay["tender"] == "cash") {
        totals["cashMinor"] += amount;
        p.cash += amount;
      } else {
        totals["cardMinor"] += amount;
        p.card += amount;
      }
      // The flags are optional in the payload and count as false when missing. The chain puts each
      // payment under exactly one purpose, and a sale is tested for first.
      if (pay.value("subscriptionSale", false)) totals["subscriptionSalesMinor"] += amount;
      else if (pay.value("outOfWindow", false)) totals["subscriptionWindowMinor"] += amount;
      else totals["ticketMinor"] += amount;
    }
  }
  // What was done above is among them.
  EXPECT_GT(totals["cashMinor"], 0);
  EXPECT_EQ(totals["subscriptionWindowMinor"], windowOwedMinor);
  EXPECT_EQ(totals["voids"], 1);
  EXPECT_GT(totals["anomalies"], 0);

  // The period leaves out its end, so an event stamped exactly `t` would be lost with `to` at `t`.
  // The extra minute takes it in.
  const json r = summary(*supervisor, midnight, t + kMinute, "hour");
  for (const char* field : {"entries", "exits", "payments", "revenueMinor", "cashMinor", "cardMinor",
                            "ticketMinor", "subscriptionSalesMinor", "subscriptionWindowMinor",
                            "voids", "anomalies"})
    EXPECT_EQ(num(r["totals"][field]), totals[field]) << field;
  // Every exit today closed a session whose entry the site knows.
  EXPECT_EQ(num(r["totals"]["closedSessions"]), totals["exits"]);

  // Each event counts in the hour the site's clock showed, and the heatmap by that weekday.
  for (const auto& point : r["series"]) {
    // The report's bucket name is the key, so a name built differently from the one `wall` writes
    // would find zeros here and fail on any hour with traffic.
    const Point& want = byHour[point["bucket"].get<std::string>()];
    SCOPED_TRACE(point["bucket"].get<std::string>());
    EXPECT_EQ(num(point["entries"]), want.entries);
    EXPECT_EQ(num(point["exits"]), want.exits);
    EXPECT_EQ(num(point["voids"]), want.voids);
    EXPECT_EQ(num(point["revenueMinor"]), want.revenue);
    EXPECT_EQ(num(point["cashMinor"]), want.cash);
    EXPECT_EQ(num(point["cardMinor"]), want.card);
  }
  EXPECT_EQ(r["series"].front()["bucket"], wall(isoTime(midnight)).hourName);
  // With the extra minute the last bucket can be the coming hour: at 13:59:30 the period runs to
  // 14:00:30 and ends in the bucket of 14.
  EXPECT_EQ(r["series"].back()["bucket"], wall(isoTime(t + kMinute)).hourName);
  EXPECT_EQ(r["entriesByDowHour"], json(heat));
  // The last bucket ends with the cars the booth counts inside now.
  EXPECT_EQ(r["series"].back()["occupancyEnd"], supervisor->get("/api/occupancy").body["count"]);

  EXPECT_EQ(r["tz"], "Europe/Tirane");
  EXPECT_EQ(r["currency"], "EUR");
  EXPECT_EQ(r["capacity"], 200);
  EXPECT_EQ(r["bucket"], "hour");
  // The subscriptions in use now (active and within their dates), and the cars they cover.
  int inUse = 0, cars = 0;
  for (const auto& s : supervisor->getField("/api/subscriptions", "subscriptions")) {
    // Comparing the times as text works because ISO times of one format and offset sort in time
    // order. A missing start counts as started and a missing end as not ended; the start itself is
    // inside the span, the end is not.
    const bool started = s["validFrom"].is_null() || s["validFrom"].get<std::string>() <= isoTime(t);
    const bool ended = s["validTo"].is_string() && s["validTo"].get<std::string>() <= isoTime(t);
    if (s["status"] == "active" && started && !ended) {
      ++inUse;
      cars += s["quantity"].get<int>();
    }
  }
  // Without this the comparison below would also pass with both sides at zero.
  EXPECT_GT(inUse, 0);
  EXPECT_EQ(r["subscriptions"], json({{"active", inUse}, {"coveredCars", cars}}));
}

// Checks no fixed amounts but the relations that must hold in any report: sums by tender and by
// purpose, series against totals, occupancy step by step, bins and cells against their counts.
TEST_F(ReportsTest, TheFiguresOfAnyPeriodHoldTogether) {
  const Millis t = now();
  const Millis midnight = zoneMidnight(t);
  struct Case {
    const char* what;
    Millis from, to;
    const char* bucket;
    bool traffic;  // the period has traffic
  };
  // The periods are chosen for their edges: 400 days is the longest allowed, one starts and ends
  // off the hour, so its outer buckets are only partly covered, and one lies wholly before the
  // history and must come back empty.
  const Case cases[] = {
      {"the history days by day", zoneMidnight(t, 120), midnight, "day", true},
      {"the last 90 days by hour, up to now", t - 90 * kDay, t, "hour", true},
      {"400 days by month, mostly before the history", t - 400 * kDay, t, "month", true},
      {"a week by hour, not on whole hours", t - 7 * kDay - 17 * kMinute, t - 3 * kDay + 5 * kMinute, "hour", true},
      {"a month before the history began", t - 300 * kDay, t - 270 * kDay, "day", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const json r = summary(*supervisor, c.from, c.to, c.bucket);
    const json& tot = r["totals"];
    EXPECT_EQ(r["bucket"], c.bucket);
    // Revenue by tender and by what was paid for.
    EXPECT_EQ(num(tot["revenueMinor"]), num(tot["cashMinor"]) + num(tot["cardMinor"]));
    EXPECT_EQ(num(tot["revenueMinor"]), num(tot["ticketMinor"]) + num(tot["subscriptionSalesMinor"]) +
                                             num(tot["subscriptionWindowMinor"]));
    // The series adds up to the totals, and the cars inside follow its entries, exits and
    // cancelled tickets from the cars inside at `from`.
    std::int64_t entries = 0, exits = 0, voids = 0, revenue = 0, cash = 0, card = 0;
    // Carried from bucket to bucket. With 10 cars at the start, 5 entries, 3 exits and 1 cancelled
    // ticket the bucket must end at 10 + 5 - 3 - 1 = 11, from which the next one goes on.
    std::int64_t inside = num(r["occupancyStart"]);
    // Bucket names are compared as text, which is time order because they run from year to hour
    // with leading zeros. Equal neighbours are let through for the hour that comes twice.
    std::string previous;
    for (const auto& p : r["series"]) {
      entries += num(p["entries"]);
      exits += num(p["exits"]);
      voids += num(p["voids"]);
      revenue += num(p["revenueMinor"]);
      cash += num(p["cashMinor"]);
      card += num(p["cardMinor"]);
      EXPECT_EQ(num(p["revenueMinor"]), num(p["cashMinor"]) + num(p["cardMinor"])) << p;
      inside += num(p["entries"]) - num(p["exits"]) - num(p["voids"]);
      EXPECT_EQ(num(p["occupancyEnd"]), inside) << p;
      EXPECT_GE(num(p["occupancyEnd"]), 0) << p;
      // In order; a name comes twice only when the clocks go back.
      EXPECT_GE(p["bucket"].get<std::string>(), previous) << p;
      previous = p["bucket"];
    }
    EXPECT_EQ(entries, num(tot["entries"]));
    EXPECT_EQ(exits, num(tot["exits"]));
    EXPECT_EQ(voids, num(tot["voids"]));
    EXPECT_EQ(revenue, num(tot["revenueMinor"]));
    EXPECT_EQ(cash, num(tot["cashMinor"]));
    EXPECT_EQ(card, num(tot["cardMinor"]));

    // Every closed session is in one bin; every entry in one cell.
    std::int64_t binned = 0;
    const json& bins = r["stayHistogram"];
    // Fatal, since the lines below index up to 7. Seven bins have an upper limit in minutes; the
    // eighth is open and has null for its limit.
    ASSERT_EQ(bins.size(), 8u);
    EXPECT_EQ(bins[0]["uptoMin"], 30);
    EXPECT_TRUE(bins[7]["uptoMin"].is_null());
    for (const auto& b : bins) binned += num(b["count"]);
    EXPECT_EQ(binned, num(tot["closedSessions"]));
    std::int64_t cells = 0;
    ASSERT_EQ(r["entriesByDowHour"].size(), 7u);
    for (const auto& row : r["entriesByDowHour"]) {
      ASSERT_EQ(row.size(), 24u);
      for (const auto& v : row) cells += num(v);
    }
    EXPECT_EQ(cells, num(tot["entries"]));

    if (!c.traffic) {
      EXPECT_EQ(num(tot["entries"]), 0);
      EXPECT_EQ(num(tot["revenueMinor"]), 0);
      EXPECT_EQ(num(r["occupancyStart"]), 0);
      // An empty period must give an average of 0 and not null, which `num` would throw on.
      EXPECT_EQ(num(tot["avgParkedMinutes"]), 0);
      continue;
    }
    // A report of nothing but zeros would satisfy all the sums above, so a period with traffic
    // must also show some.
    EXPECT_GT(num(tot["entries"]), 0);
    EXPECT_GT(num(tot["closedSessions"]), 0);
    EXPECT_GT(tot["medianParkedMinutes"].get<double>(), 0);
    EXPECT_GT(tot["avgParkedMinutes"].get<double>(), 0);
  }
}

TEST_F(ReportsTest, TheHistoryHasTheSitesRhythmAndEverySourceOfMoney) {
  const Millis midnight = zoneMidnight(now());
  const json r = summary(*supervisor, zoneMidnight(now(), 120), midnight, "day");
  const json& tot = r["totals"];
  // Exactly 120 because both ends are local midnights. Counted back as 120 times 24 hours, a
  // period across the spring change would begin at 23:00 and touch a 121st day.
  ASSERT_EQ(r["series"].size(), 120u);
  for (const char* field : {"cashMinor", "cardMinor", "ticketMinor", "subscriptionSalesMinor",
                            "subscriptionWindowMinor", "voids", "anomalies", "payments"})
    EXPECT_GT(num(tot[field]), 0) << field;
  // Every day has traffic, weekdays more than Sundays, mornings more than the small hours.
  for (const auto& p : r["series"]) EXPECT_GT(num(p["entries"]), 50) << p;
  const json& heat = r["entriesByDowHour"];
  // Entries of one weekday over all hours, 0 for Monday to 6 for Sunday.
  auto rowSum = [&](int d) {
    std::int64_t n = 0;
    for (const auto& v : heat[std::size_t(d)]) n += num(v);
    return n;
  };
  // Multiplied before it is divided, as these are whole numbers: with 100 entries on Sundays the
  // bound is 133, and each weekday needs at least 134.
  for (int d = 0; d < 5; ++d) EXPECT_GT(rowSum(d), rowSum(6) * 4 / 3) << "weekday " << d;
  for (int d = 0; d < 5; ++d) EXPECT_GT(num(heat[std::size_t(d)][8]), 5 * num(heat[std::size_t(d)][3])) << d;
  // The stays spread over the bins, short and long.
  for (const auto& b : r["stayHistogram"]) EXPECT_GT(num(b["count"]), 0) << b;
  // A few long stays pull the average up but leave the median where it is: stays of 30, 60 and 600
  // minutes have a median of 60 and an average of 230.
  EXPECT_LT(tot["medianParkedMinutes"].get<double>(), tot["avgParkedMinutes"].get<double>());
  // The lot never holds more cars than its places.
  for (const auto& p : summary(*supervisor, zoneMidnight(now(), 30), midnight, "hour")["series"])
    EXPECT_LE(num(p["occupancyEnd"]), 200) << p;
}

// Asks for the same period twice, as JSON and as CSV, and rebuilds each CSV line from the JSON.
// Since `to` is fixed at `t` and is itself left out, events recorded between the two requests do
// not count in either.
TEST_F(ReportsTest, TheCsvIsTheSummarysSeries) {
  const Millis t = now();
  struct Case {
    Millis from, to;
    const char* bucket;
  };
  const Case cases[] = {{t - 3 * kDay, t, "hour"}, {zoneMidnight(t, 40), t, "day"}, {t - 200 * kDay, t, "month"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bucket);
    const json r = summary(*supervisor, c.from, c.to, c.bucket);
    RawAnswer a = csv(*supervisor, c.from, c.to, c.bucket);
    EXPECT_EQ(a.status, 200);
    // `rfind` from position 0 asks whether the value begins with "text/csv", so a charset after it
    // is allowed.
    EXPECT_EQ(a.headers["content-type"].rfind("text/csv", 0), 0u) << a.headers["content-type"];
    EXPECT_EQ(a.headers["content-length"], std::to_string(a.body.size()));
    EXPECT_NE(a.headers["content-disposition"].find("attachment; filename="), std::string::npos);
    EXPECT_NE(a.headers["content-disposition"].find(".csv"), std::string::npos);
    const auto lines = splitCsvLines(a.body);
    // One line more than the series, for the header. Fatal, because the loop reads `lines[i + 1]`.
    ASSERT_EQ(lines.size(), r["series"].size() + 1);
    EXPECT_EQ(lines[0], "bucket,entries,exits,voids,revenueMinor,cashMinor,cardMinor,occupancyEnd");
    for (std::size_t i = 0; i < r["series"].size(); ++i) {
      const json& p = r["series"][i];
      // The fields are joined in the order of the header line, giving for example
      // "2025-06-15T08,12,5,0,1500,500,1000,40".
      std::string want = p["bucket"].get<std::string>();
      for (const char* f : {"entries", "exits", "voids", "revenueMinor", "cashMinor", "cardMinor", "occupancyEnd"})
        want += "," + std::to_string(num(p[f]));
      EXPECT_EQ(lines[i + 1], want);
    }
  }
}

// Two sites of one seed must agree to the byte, and a third with another seed must differ.
TEST(ReportsSeedTest, TheSameSeedGivesTheSameReport) {
  auto report = [](SimHost& host) {
    auto c = signedIn(host.port(), "supervisor");
    const Millis t = host.run([](Sim& s) { return s.now(); });
    // Ends at today's midnight, so that only past days are compared and not what each site has
    // recorded since it started.
    const std::string q = reportQuery(zoneMidnight(t, 120), zoneMidnight(t), "day");
    return std::make_pair(c->get("/api/reports/summary" + q).body, c->get("/api/reports/summary.csv" + q).raw);
  };
  SimHost a, b;
  Options other = quietOptions();
  other.seed = 7;
  SimHost c(other);
  const auto ra = report(a), rb = report(b), rc = report(c);
  // Two empty reports would be equal as well, so there must be traffic in them.
  EXPECT_GT(num(ra.first["totals"]["entries"]), 0);
  EXPECT_EQ(ra.first, rb.first);
  EXPECT_EQ(ra.second, rb.second);
  EXPECT_NE(ra.first["totals"], rc.first["totals"]);
  EXPECT_NE(ra.second, rc.second);
}

// Checks only which buckets come back and what they are called, so both sites run without history.
// There are two of them because the zone belongs to the site and not to the request.
TEST(ReportsZoneTest, BucketsFollowTheSitesClockAcrossItsChanges) {
  Options utc = quietOptions();
  utc.timeZone = "UTC";
  utc.historyDays = 0;
  Options tirane = quietOptions();
  tirane.historyDays = 0;
  SimHost tiraneSite(tirane), utcSite(utc);
  auto inTirane = signedIn(tiraneSite.port(), "admin");
  auto inUtc = signedIn(utcSite.port(), "admin");
  struct Case {
    const char* what;
    SimClient* site;
    const char* from;
    const char* to;
    const char* bucket;
    // A case whose list is as long as `count` is compared name by name; a shorter list gives just
    // the two ends.
    std::vector<std::string> names;  // all of them, or the first and the last
    std::size_t count;
  };
  auto hours = [](const std::string& day, std::vector<int> list) {
    std::vector<std::string> out;
    char buf[8];
    for (int h : list) {
      std::snprintf(buf, sizeof buf, "T%02d", h);
      out.push_back(day + buf);
    }
    return out;
  };
  std::vector<int> spring(24), autumn(24);
  std::iota(spring.begin(), spring.end(), 0);
  // Leaves 0, 1, 3 and on to 23: 23 hours.
  spring.erase(spring.begin() + 2);  // 02:00 does not happen
  std::iota(autumn.begin(), autumn.end(), 0);
  // Gives 0, 1, 2, 2, 3 and on to 23: 25 hours, the repeated one next to its twin.
  autumn.insert(autumn.begin() + 3, 2);  // 02:00 happens twice
  // Local midnight in Tirane is 23:00Z in winter and 22:00Z in summer. The spring day thus runs
  // from 23:00Z to 22:00Z, 23 hours, and the autumn day from 22:00Z to 23:00Z, 25 hours. The
  // months case ends at 01:00 local time on 1 March, and that single hour is enough for a third
  // bucket.
  const Case cases[] = {
      {"spring forward in Tirane", inTirane.get(), "2025-03-29T23:00:00Z", "2025-03-30T22:00:00Z", "hour",
       hours("2025-03-30", spring), 23},
      {"fall back in Tirane", inTirane.get(), "2025-10-25T22:00:00Z", "2025-10-26T23:00:00Z", "hour",
       hours("2025-10-26", autumn), 25},
      {"an ordinary day in Tirane", inTirane.get(), "2025-06-14T22:00:00Z", "2025-06-15T22:00:00Z", "hour",
       {"2025-06-15T00", "2025-06-15T23"}, 24},
      {"the spring day as one day", inTirane.get(), "2025-03-29T23:00:00Z", "2025-03-30T22:00:00Z", "day",
       {"2025-03-30"}, 1},
      {"local offsets in the request", inTirane.get(), "2025-10-26T00:00:00%2B02:00", "2025-10-27T00:00:00%2B01:00",
       "day", {"2025-10-26"}, 1},
      {"months in Tirane", inTirane.get(), "2024-12-31T23:00:00Z", "2025-03-01T00:00:00Z", "month",
       {"2025-01", "2025-02", "2025-03"}, 3},
      {"the same span on a UTC site", inUtc.get(), "2025-03-29T23:00:00Z", "2025-03-30T22:00:00Z", "hour",
       {"2025-03-29T23", "2025-03-30T21"}, 23},
      {"a UTC day", inUtc.get(), "2025-03-30T00:00:00Z", "2025-03-31T00:00:00Z", "hour",
       {"2025-03-30T00", "2025-03-30T23"}, 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const HttpResult res = c.site->get(std::string("/api/reports/summary?from=") + c.from + "&to=" + c.to +
                                       "&bucket=" + c.bucket);
    ASSERT_EQ(res.status, 200) << res.raw;
    std::vector<std::string> names;
    for (const auto& p : res.body["series"]) names.push_back(p["bucket"]);
    EXPECT_EQ(names.size(), c.count);
    if (c.names.size() == c.count) {
      EXPECT_EQ(names, c.names);
    } else {
      ASSERT_FALSE(names.empty());
      EXPECT_EQ(names.front(), c.names.front());
      EXPECT_EQ(names.back(), c.names.back());
    }
    EXPECT_EQ(res.body["tz"], c.site == inUtc.get() ? "UTC" : "Europe/Tirane");
  }
}

// A request is answered with all its problems at once, in the order from, to, bucket, and the
// error text carries the first of them.
TEST_F(ReportsTest, UnreadablePeriodsAreRefusedWithTheirProblems) {
  struct Case {
    std::string query;
    std::vector<std::string> problems;
  };
  // The long periods are counted to the limits. From 2024-01-01 to 2025-02-05 is 366 + 31 + 4 =
  // 401 days, one too many. To 2025-03-01 it is 425 days, and by hour 425 * 24 = 10,200 buckets,
  // so both limits are reported.
  const Case cases[] = {
      {"?to=2025-03-02T00:00:00Z&bucket=day", {"from is required"}},
      {"?from=&to=2025-03-02T00:00:00Z&bucket=day", {"from is required"}},
      {"?from=yesterday&to=2025-03-02T00:00:00Z&bucket=day", {"from must be an ISO 8601 time"}},
      {"?from=2025-02-30T25:00:00Z&to=2025-03-02T00:00:00Z&bucket=day", {"from must be an ISO 8601 time"}},
      {"?from=2025-03-01T00:00:00Z&to=2025-03-02&bucket=day", {"to must be an ISO 8601 time"}},
      {"?from=1960-01-01T00:00:00Z&to=2025-03-02T00:00:00Z&bucket=day", {"from is out of range"}},
      {"?from=2025-03-02T00:00:00Z&to=2025-03-01T00:00:00Z&bucket=day", {"to must be after from"}},
      {"?from=2025-03-01T00:00:00Z&to=2025-03-01T00:00:00Z&bucket=hour", {"to must be after from"}},
      {"?from=2025-03-01T00:00:00Z&to=2025-03-02T00:00:00Z&bucket=week", {"bucket must be hour, day or month"}},
      {"?from=2025-03-01T00:00:00Z&to=2025-03-02T00:00:00Z", {"bucket is required"}},
      {"?from=2024-01-01T00:00:00Z&to=2025-02-05T00:00:00Z&bucket=day", {"the period must be at most 400 days"}},
      {"?from=2024-01-01T00:00:00Z&to=2025-03-01T00:00:00Z&bucket=hour",
       {"the period must be at most 400 days", "the period holds more than 10000 buckets by hour"}},
      {"?from=nope&bucket=minute", {"from must be an ISO 8601 time", "to is required", "bucket must be hour, day or month"}},
  };
  // Both paths must refuse alike; the CSV one also answers a bad request with JSON.
  for (const char* path : {"/api/reports/summary", "/api/reports/summary.csv"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(path + c.query);
      const HttpResult r = supervisor->get(path + c.query);
      EXPECT_EQ(r.status, 400) << r.raw;
      EXPECT_EQ(r.error(), "invalid request: " + c.problems.front());
      EXPECT_EQ(r.body["problems"], json(c.problems));
    }
  }
  // The longest period and the most buckets still answer.
  const Millis t = now();
  // 400 days by hour are about 9,600 buckets, so the longest period fits under the 10,000 even at
  // the finest size.
  EXPECT_EQ(supervisor->get("/api/reports/summary" + reportQuery(t - 400 * kDay, t, "hour")).status, 200);
}

// Someone not signed in gets 401, a user without the permission 403. The list of permissions the
// site gives each user must say the same as the answers do.
TEST_F(ReportsTest, OnlyHoldersOfReportReadGetAReport) {
  SimClient anonymous(host.port());
  auto op = signedIn(host.port(), "operator1");
  auto washer = signedIn(host.port(), "washer");
  auto merchant = signedIn(host.port(), "merchant");
  const Millis t = now();
  const std::string q = reportQuery(t - kDay, t, "hour");
  struct Case {
    const char* who;
    SimClient* client;
    int status;
  };
  const Case cases[] = {{"nobody signed in", &anonymous, 401}, {"booth operator", op.get(), 403},
                        {"wash operator", washer.get(), 403},  {"merchant", merchant.get(), 403},
                        {"supervisor", supervisor.get(), 200}, {"administrator", admin.get(), 200}};
  for (const auto& c : cases) {
    for (const char* path : {"/api/reports/summary", "/api/reports/summary.csv"}) {
      SCOPED_TRACE(std::string(c.who) + " " + path);
      const HttpResult r = c.client->get(path + q);
      EXPECT_EQ(r.status, c.status) << r.raw;
      if (c.status == 403) {
        EXPECT_EQ(r.error(), "forbidden: missing permission report:read");
      }
    }
    // The signed-in user is told so, as the terminal decides what to show.
    if (c.client != &anonymous) {
      const json perms = c.client->get("/api/auth/me").body["permissions"];
      EXPECT_EQ(std::find(perms.begin(), perms.end(), "report:read") != perms.end(), c.status == 200) << c.who;
    }
  }
}

// The control keeps its values from one request to the next, so the order of the steps matters: a
// field left out of a request stays as it was, and null clears it.
TEST_F(ReportsTest, TheExportControlSlowsOrCutsTheCsv) {
  // Four days by hour: about 100 rows, well over the 1,000 bytes the cuts below need, whatever
  // the hour of the day the test runs at (two days came to 2,000 bytes give or take a few).
  const Millis t = now();
  const Millis from = t - 4 * kDay;
  // Taken before the control is touched; the later downloads are measured against it.
  const RawAnswer whole = csv(*supervisor, from, t, "hour");
  ASSERT_EQ(whole.status, 200);
  ASSERT_GT(whole.body.size(), 2000u);
  const std::string length = std::to_string(whole.body.size());

  // Only a holder of site:update moves the control; its values are checked.
  EXPECT_EQ(supervisor->post("/api/sim/export", {{"cutAfterBytes", 10}}).status, 403);
  // Sent as the admin, so that the refusal is about the value and not the permission. A pace of 0
  // is refused, while a cut at 0 is valid and is used below.
  for (const json& bad : {json{{"bytesPerSecond", 0}}, json{{"cutAfterBytes", -1}},
                          json{{"bytesPerSecond", "fast"}}, json{{"cutAfterBytes", 1.5}}}) {
    const HttpResult r = admin->post("/api/sim/export", bad);
    EXPECT_EQ(r.status, 400) << bad;
    EXPECT_TRUE(r.body["problems"].is_array()) << r.raw;
  }

  // Cut: the headers promise the whole file, the connection ends after the cut.
  for (const std::size_t cut : {std::size_t(700), std::size_t(0)}) {
    SCOPED_TRACE(cut);
    const HttpResult set = admin->post("/api/sim/export", {{"cutAfterBytes", cut}});
    ASSERT_EQ(set.status, 200) << set.raw;
    EXPECT_EQ(set.body, json({{"bytesPerSecond", nullptr}, {"cutAfterBytes", cut}}));
    RawAnswer a = csv(*supervisor, from, t, "hour");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.headers["content-length"], length);
    // The body must be the exact beginning of the whole file, and for a cut at 0 nothing at all,
    // though the status is still 200 and the length the full one.
    EXPECT_EQ(a.body, whole.body.substr(0, cut));
    // A download through an HTTP client fails instead of saving a short file.
    const HttpResult viaClient = supervisor->get("/api/reports/summary.csv" + reportQuery(from, t, "hour"));
    EXPECT_FALSE(viaClient.transportError.empty()) << viaClient.status << " " << viaClient.raw.size();
  }
  // A cut past the end changes nothing.
  ASSERT_EQ(admin->post("/api/sim/export", {{"cutAfterBytes", whole.body.size()}}).status, 200);
  EXPECT_EQ(csv(*supervisor, from, t, "hour").body, whole.body);

  // Slowed: the same bytes, arriving piece by piece (a tenth of the pace every tenth of a
  // second) where the whole file comes at once otherwise.
  EXPECT_EQ(whole.pieces.size(), 1u);
  // The null lifts the cut left from the step before. At 4000 bytes a second a tenth of a second
  // carries 400 bytes, so more than 2,000 bytes need at least six sends. Only two pieces are asked
  // for, as several sends may arrive in one read.
  const HttpResult slow = admin->post("/api/sim/export", {{"bytesPerSecond", 4000}, {"cutAfterBytes", nullptr}});
  EXPECT_EQ(slow.body, json({{"bytesPerSecond", 4000}, {"cutAfterBytes", nullptr}}));
  RawAnswer a = csv(*supervisor, from, t, "hour");
  EXPECT_EQ(a.headers["content-length"], length);
  EXPECT_EQ(a.body, whole.body);
  EXPECT_GE(a.pieces.size(), 2u);

  // Slowed and cut.
  ASSERT_EQ(admin->post("/api/sim/export", {{"cutAfterBytes", 1000}}).status, 200);
  // The pace set before is still in force, as the last request named only the cut. The 1000 bytes
  // come as 400, 400 and 200.
  a = csv(*supervisor, from, t, "hour");
  EXPECT_EQ(a.body, whole.body.substr(0, 1000));
  EXPECT_GE(a.pieces.size(), 2u);

  // Cleared: the whole file again, and the summary itself was never affected.
  const HttpResult cleared = admin->post("/api/sim/export", {{"bytesPerSecond", nullptr}, {"cutAfterBytes", nullptr}});
  EXPECT_EQ(cleared.body, json({{"bytesPerSecond", nullptr}, {"cutAfterBytes", nullptr}}));
  EXPECT_EQ(csv(*supervisor, from, t, "hour").body, whole.body);
  // The ordinary client, which failed on the cut file, gets the whole one again.
  EXPECT_EQ(supervisor->get("/api/reports/summary.csv" + reportQuery(from, t, "hour")).raw, whole.body);
}

}  // namespace
}  // namespace sim::testing
