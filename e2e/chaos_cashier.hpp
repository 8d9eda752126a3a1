// A scripted cashier at the booth of the real shell while the demo site misbehaves: scans tickets
// (real X key presses), takes payments, opens and cancels the shift close dialog, closes and
// reopens the shift, all while the site drops connections, answers 500 and 503, sends broken or
// cut JSON, stalls, resets the live channel, repeats and reorders its messages and jumps its
// clock. It watches what an operator would: that every action ends in a result or a failure shown
// where it was made, that the live pill follows the channel, that the page raises no unhandled
// error and the shell stays up; and, from the site's list of received changes, that no click was
// sent twice. Once chaos stops, it times how long the booth takes to work again.
//
// Used by the end-to-end test (two minutes) and by bench/chaos_bench (any length).
#pragma once

#include <glib.h>
#include <libsoup/soup.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/demo_site.hpp"
#include "e2e/run_program.hpp"
#include "e2e/webdriver.hpp"

namespace e2e::chaos {

using nlohmann::json;
using namespace std::chrono_literals;

// Passed unchanged as the "rates" field of /api/sim/chaos and used as the default by
// Cashier::work() and Rig::run(). The same field set to "off" is what ends the chaos in
// stopAndRecover().
inline constexpr const char* kRates =
    "drop=0.05,500=0.05,503=0.05,malformed=0.02,truncated=0.02,stall=0.01,wsreset=0.01,repeat=0.05,reorder=0.05,"
    "clockjump=0.01";
inline constexpr const char* kElementKey = "element-6066-11e4-a52e-4f735466cecf";

// The driver's own connection to the site, signed in as the administrator and spared from chaos
// (header X-Sim-Chaos: spare), so that what it reads is the site's truth.
class SparedClient {
 public:
  // Signs in as part of construction, so an object that exists already holds the session cookie in
  // its jar and, if the sign-in answer carried one, the CSRF token. Any status other than 200
  // throws.
  SparedClient(std::string base, const std::string& user, const std::string& password) : base_(std::move(base)) {
    // The timeout is in seconds. Calls here block the driving thread, so without it one silent
    // connection could hold the whole run.
    http_ = soup_session_new_with_options("timeout", 30, nullptr);
    jar_ = soup_cookie_jar_new();
    // The jar has to be attached before the sign-in below, or the cookie set by that answer would
    // be lost and later calls would go out unauthenticated. The session takes its own reference,
    // so jar_ is still released separately in the destructor.
    soup_session_add_feature(http_, SOUP_SESSION_FEATURE(jar_));
    if (send("POST", "/api/auth/login", {{"username", user}, {"password", password}}).first != 200)
      throw std::runtime_error("the demo site refused the sign-in of " + user);
  }
  ~SparedClient() {
    g_object_unref(jar_);
    g_object_unref(http_);
  }
  // The object owns two raw GObject references; a copy would release them a second time.
  SparedClient(const SparedClient&) = delete;
  SparedClient& operator=(const SparedClient&) = delete;

  // Drops the status, so an error answer with a JSON body looks like any other. A body that is not
  // JSON comes back as null, on which value() throws; callers that must go on regardless test
  // is_object() first.
  json get(const std::string& path) { return send("GET", path, nullptr).second; }
  std::pair<int, json> post(const std::string& path, const json& body) { return send("POST", path, body); }

  // Blocks until the answer is read. An HTTP error status is returned to the caller like any
  // other; only a malformed address or a request that got no answer throws.
  std::pair<int, json> send(const char* method, const std::string& path, const json& body) {
    SoupMessage* msg = soup_message_new(method, (base_ + path).c_str());
    if (!msg) throw std::runtime_error("bad address " + path);
    SoupMessageHeaders* h = soup_message_get_request_headers(msg);
    soup_message_headers_replace(h, "X-Sim-Chaos", "spare");
    // Null means no body. An empty object is not null and is sent as "{}", which is how
    // unpaidTicket() asks for a car to arrive.
    if (!body.is_null()) {
      const std::string text = body.dump();
      // g_bytes_new copies the text and the message keeps its own reference, so both the string
      // and this reference may go before the request is sent.
      GBytes* bytes = g_bytes_new(text.data(), text.size());
      soup_message_set_request_body_from_bytes(msg, "application/json", bytes);
      g_bytes_unref(bytes);
    }
    // Empty until an answer has supplied a token, so the sign-in itself goes without the header.
    if (!csrf_.empty()) soup_message_headers_replace(h, "X-CSRF-Token", csrf_.c_str());
    GError* error = nullptr;
    GBytes* reply = soup_session_send_and_read(http_, msg, nullptr, &error);
    // The status belongs to the message and has to be read before the reference is given up on the
    // next line.
    const int status = int(soup_message_get_status(msg));
    g_object_unref(msg);
    if (!reply) {
      std::string why = error ? error->message : "no answer";
      g_clear_error(&error);
      throw std::runtime_error(std::string(method) + " " + path + ": " + why);
    }
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(reply, &size));
    // The third argument turns parse exceptions off: bad text yields a discarded value, turned
    // into null below. GLib may return a null pointer for an empty body, hence the fallback to "".
    json parsed = json::parse(std::string(data ? data : "", size), nullptr, false);
    g_bytes_unref(reply);
    if (parsed.is_discarded()) parsed = nullptr;
    // Looks at each answer and not just at the sign-in, so a token renewed by a later reply
    // replaces the old one.
    if (parsed.is_object() && parsed.contains("csrfToken") && parsed["csrfToken"].is_string())
      csrf_ = parsed["csrfToken"].get<std::string>();
    return {status, parsed};
  }

 private:
  std::string base_, csrf_;
  SoupSession* http_ = nullptr;
  SoupCookieJar* jar_ = nullptr;
};

// The tally of one run, filled by Cashier and returned by finish(). Shift opens clicked in start()
// and stopAndRecover() go into shiftOpenClicks, because the duplicate check needs them, but not
// into actions, which covers the work under chaos.
struct Figures {
  double seconds = 0;
  int actions = 0;  // operator clicks and scans
  int scans = 0, payClicks = 0, shiftOpenClicks = 0, shiftCloseClicks = 0, dialogsOpened = 0;
  int shownFailures = 0;  // actions that ended in a failure shown in place
  int succeeded = 0;      // actions that ended in their result
  std::vector<std::string> silent;     // actions that ended in nothing at all
  std::vector<std::string> pageErrors;  // unhandled errors in the page
  std::vector<std::string> duplicates;  // changes the site received more often than clicked
  std::vector<std::string> pillMismatches;
  int pillSamples = 0;
  int reconnects = 0;   // live pill back to LIVE after it left it
  int ticketsRequested = 0;
  json faultCounts = json::object();
  // Sums the drop, 500, 503, malformed, truncated and stall counts. The wsreset, repeat, reorder
  // and clockjump counts appear in faultCounts alone.
  long long requestsFailed = 0;  // requests that met a fault at the site
  bool crashed = false;
  std::string crash;
  bool recovered = false;
  // Stays -1 when no scan was answered. It is set before the occupancy check, so it can hold a
  // time while recovered is false; printFigures() shows it only when recovered is true.
  double recoverySeconds = -1;  // from chaos off to the pill LIVE and a scan answered right
  std::string recoveryProblem;
};

inline void printFigures(const Figures& f, std::FILE* out) {
  std::fprintf(out,
               "chaos run: %.0f s under chaos\n"
               "  actions taken %d (scans %d, payments %d, shift opens %d, shift closes %d, dialogs opened %d)\n"
               "  ended in their result %d, in a failure shown in place %d, in nothing shown %zu\n"
               "  requests failed at the site %lld %s\n"
               "  live channel: reconnects seen %d, tickets asked %d; pill samples %d, mismatches %zu\n"
               "  crashes %d, unhandled page errors %zu, duplicates %zu\n"
               "  back after chaos stopped: %s",
               f.seconds, f.actions, f.scans, f.payClicks, f.shiftOpenClicks, f.shiftCloseClicks, f.dialogsOpened,
               f.succeeded, f.shownFailures, f.silent.size(), f.requestsFailed, f.faultCounts.dump().c_str(), f.reconnects,
               f.ticketsRequested, f.pillSamples, f.pillMismatches.size(), f.crashed ? 1 : 0, f.pageErrors.size(),
               f.duplicates.size(), f.recovered ? "yes" : "NO");
  if (f.recovered) std::fprintf(out, " in %.1f s", f.recoverySeconds);
  // The joined string is a temporary that lives until fprintf returns. Keeping its c_str() in a
  // variable first would leave a dangling pointer.
  std::fprintf(out, "%s\n", f.recoveryProblem.empty() ? "" : (" — " + f.recoveryProblem).c_str());
  for (const auto& s : f.silent) std::fprintf(out, "    nothing shown: %s\n", s.c_str());
  for (const auto& s : f.pageErrors) std::fprintf(out, "    page error: %s\n", s.c_str());
  for (const auto& s : f.duplicates) std::fprintf(out, "    duplicate: %s\n", s.c_str());
  for (const auto& s : f.pillMismatches) std::fprintf(out, "    pill: %s\n", s.c_str());
  if (f.crashed) std::fprintf(out, "    crash: %s\n", f.crash.c_str());
  std::fflush(out);
}

// Plays one run, with the calls in the order start(), work(), stopAndRecover(), finish(). It
// borrows the session and the client, which must outlive it, and gathers its counts in f_.
class Cashier {
 public:
  Cashier(Session& s, SparedClient& site) : s_(s), site_(site) {}

  // Signs in with real keys, switches to English, opens the shift; chaos is off meanwhile.
  void start(const std::string& user, const std::string& password) {
    s_.waitFor("return !!document.getElementById('signin-username');", "the sign-in view");
    s_.sendKeys(s_.find("#signin-username"), user);
    // The Enter key goes in the same call as the password and submits the form.
    s_.sendKeys(s_.find("#signin-password"), password + keys::kEnter);
    s_.waitFor("return !!document.querySelector('[data-testid=booth-view]');", "the booth");
    // English is required, not cosmetic: later steps find buttons by their text, such as "Pay +
    // open barrier", "Cancel" and "Close".
    s_.execute("document.querySelector('[data-testid=language-switch] button:nth-child(2)').click();");
    s_.waitFor("return document.documentElement.lang === 'en';", "the English interface");
    // The list lives on the window object, so it starts empty here and would vanish with a page
    // reload; finish() then reads an empty list. Errors raised before this point are not recorded.
    s_.execute(R"JS(
      window.__pageErrors = [];
      addEventListener('error', (e) => window.__pageErrors.push('error: ' + (e.message || e.type)));
      addEventListener('unhandledrejection', (e) => window.__pageErrors.push('rejection: ' + String(e.reason)));
    )JS");
    waitPillOpen(20s);
    // The toggle has two meanings: with no shift open it opens one, with a shift open it brings up
    // the close dialog. Clicking without this test could therefore do the opposite of what is
    // wanted.
    if (!shiftIsMine()) {
      clickToggle();
      ++f_.shiftOpenClicks;
      s_.waitFor("return document.querySelector('[data-testid=shift-toggle-button]')?.className.includes('danger');",
                 "the shift open");
    }
  }

  // The scripted work under chaos for `seconds`.
  void work(double seconds, const std::string& rates = kRates) {
    const auto t0 = std::chrono::steady_clock::now();
    const auto until = t0 + std::chrono::milliseconds(long(seconds * 1000));
    check(site_.post("/api/sim/chaos", {{"rates", rates}, {"seed", 20261218}}).first == 200, "chaos on");
    int cycle = 0;
    try {
      // The deadline is tested between cycles only, so a cycle that has begun runs to its end. One
      // outcome alone may take 25 s, which is why f_.seconds is measured afterwards and not copied
      // from the argument.
      while (std::chrono::steady_clock::now() < until) {
        ++cycle;
        samplePill();
        payOneTicket();
        samplePill();
        // Cycles 3, 6, 9 open and cancel the dialog; cycles 6, 12, 18 also close and reopen the
        // shift. In cycle 6 both happen, the cancelled dialog first.
        if (cycle % 3 == 0) openAndCancelCloseDialog();
        if (cycle % 6 == 0) closeAndReopenShift();
        samplePill();
      }
      // Ends with the shift closed under chaos.
      closeAndReopenShift(/*reopen=*/false);
    } catch (const WebDriverError& e) {
      // A driver error alone does not prove a crash, so the shell is asked to run a trivial
      // script. If it cannot, the crash is recorded and the run goes on to its figures; if it can,
      // the error passes to the caller. Other exceptions, such as a dialog that will not close,
      // are not caught here.
      if (!shellAlive()) {
        f_.crashed = true;
        f_.crash = e.what();
      } else {
        throw;
      }
    }
    f_.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }

  // Chaos off; then the time until the pill is LIVE again and a scanned ticket shows the site's total.
  void stopAndRecover() {
    // Sent even after a crash, so the site is left without chaos before the early return.
    check(site_.post("/api/sim/chaos", {{"rates", "off"}}).first == 200, "chaos off");
    if (f_.crashed) return;
    const auto t0 = std::chrono::steady_clock::now();
    try {
      closeAnyDialog();
      waitPillOpen(15s);
      // work() ends by closing the shift, so one is normally opened here. If that close failed,
      // the shift is still open and the click is skipped.
      if (!shiftIsMine()) {
        clickToggle();
        ++f_.shiftOpenClicks;
        s_.waitFor("return document.querySelector('[data-testid=shift-toggle-button]')?.className.includes('danger');",
                   "the shift open again", 15s);
      }
      const std::string ticket = unpaidTicket();
      const json q = site_.get("/api/session/" + ticket);
      scan(ticket);
      s_.waitFor("const t = document.querySelector('[role=dialog] [data-testid=pay-total]'); return t && t.textContent;",
                 "the total of " + ticket, 15s);
      // Taken before the occupancy check, so waiting for the count does not lengthen the reported
      // time.
      f_.recoverySeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      f_.recovered = q.is_object() && q["amountMinor"].is_number();
      // The occupancy on screen follows the site's.
      const int count = site_.get("/api/occupancy").value("count", -1);
      closeAnyDialog();
      s_.waitFor("const c = document.querySelector('[data-testid=occ-count]'); return !!c && c.textContent === String(arguments[0]);",
                 "the occupancy " + std::to_string(count), 15s, json::array({count}));
    } catch (const std::exception& e) {
      // Takes back the true set above when the occupancy check is what failed.
      f_.recovered = false;
      f_.recoveryProblem = e.what();
      if (!shellAlive()) f_.crashed = true, f_.crash = e.what();
    }
  }

  // Reads what the site received and what the page raised.
  Figures finish() {
    // A dead shell cannot be asked for its page errors, but the site's side is still read below,
    // so a crashed run also yields fault counts and the duplicate check.
    if (!f_.crashed) {
      try {
        for (const json& e : s_.execute("return window.__pageErrors || [];")) f_.pageErrors.push_back(e.dump());
      } catch (const std::exception& e) {
        f_.crashed = true, f_.crash = e.what();
      }
    }
    const json stats = site_.get("/api/sim/chaos");
    f_.faultCounts = stats.value("counts", json::object());
    for (const char* k : {"drop", "500", "503", "malformed", "truncated", "stall"}) f_.requestsFailed += f_.faultCounts.value(k, 0LL);
    std::map<std::string, int> byPath, byId;
    for (const json& r : stats.value("received", json::array())) {
      const std::string path = r.value("path", "");
      ++byPath[path];
      const std::string id = r.value("requestId", "");
      // Requests without an id cannot be matched, and posts to /api/logs are left out of the id
      // check. Both still count by path.
      if (!id.empty() && path != "/api/logs") ++byId[id];
    }
    // operator[] adds a zero for a path that was never received, so a run without ticket requests
    // reads 0 and does not throw.
    f_.ticketsRequested = byPath["/api/ws/ticket"];
    for (const auto& [id, n] : byId)
      if (n > 1) f_.duplicates.push_back("request " + id + " received " + std::to_string(n) + " times");
    // One payment click may cause one /api/pay and one /api/exit, so both share the same limit.
    // With 7 payment clicks, 7 requests to each path pass and an eighth is reported. Fewer
    // requests than clicks raise nothing. A new step that clicks one of these must raise its
    // counter, or honest requests would look like duplicates.
    const std::map<std::string, int> clicks = {{"/api/pay", f_.payClicks},
                                               {"/api/exit", f_.payClicks},
                                               {"/api/shift/open", f_.shiftOpenClicks},
                                               {"/api/shift/close", f_.shiftCloseClicks}};
    for (const auto& [path, n] : clicks)
      if (byPath[path] > n)
        f_.duplicates.push_back(path + " received " + std::to_string(byPath[path]) + " times for " + std::to_string(n) + " clicks");
    return f_;
  }

 private:
  static void check(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error("could not set " + what);
  }

  // A round trip through the driver is the test; any exception, whatever its type, counts as a
  // dead shell.
  bool shellAlive() {
    try {
      return s_.execute("return 1;") == 1;
    } catch (const std::exception&) {
      return false;
    }
  }

  // Returns "" when the pill is not on the page or has no status, which samplePill() treats as not
  // open.
  std::string pill() {
    const json v = s_.execute("const p = document.querySelector('[data-testid=live-status]'); return p ? p.dataset.status : '';");
    return v.is_string() ? v.get<std::string>() : "";
  }

  void waitPillOpen(std::chrono::milliseconds limit) {
    s_.waitFor("const p = document.querySelector('[data-testid=live-status]'); return !!p && p.dataset.status === 'open';",
               "the live pill to read LIVE", limit);
  }

  // The pill against the site's count of live clients: a disagreement that lasts over two
  // samples at least 3 s apart is a mismatch.
  void samplePill() {
    const std::string p = pill();
    const int clients = site_.get("/api/sim/chaos").value("liveClients", -1);
    const auto now = std::chrono::steady_clock::now();
    ++f_.pillSamples;
    // Counts a return to "open" as seen by the samples: open, closed, open adds one. The first
    // sample adds nothing because lastPill_ is still empty, and a drop that heals between two
    // samples goes unnoticed.
    if (p == "open" && lastPill_ != "open" && !lastPill_.empty()) ++f_.reconnects;
    lastPill_ = p;
    // An open pill needs at least one live client and any other pill needs none. A reply without
    // the count gives -1 and is read as no client.
    const bool agree = (p == "open") == (clients > 0);
    if (agree) {
      disagreeSince_.reset();
      return;
    }
    // The first disagreement only starts the clock. With disagreeing samples at 0 s, 5 s and 13 s
    // the third is reported; the clock is then cleared, so a lasting disagreement must run over 12
    // s again before it is reported once more. One agreeing sample clears it too.
    if (!disagreeSince_) {
      disagreeSince_ = now;
    } else if (now - *disagreeSince_ > 12s) {
      // Longer than the longest reconnect wait (10 s) plus a ticket and a handshake.
      f_.pillMismatches.push_back("the pill reads '" + p + "' while the site has " + std::to_string(clients) +
                                  " live clients, for over 12 s");
      disagreeSince_.reset();
    }
  }

  // The "danger" class on the toggle stands for an open shift. A missing button gives false as
  // well, so false alone does not prove that a click will open a shift; clickToggle() waits for
  // the button to exist.
  bool shiftIsMine() {
    return s_.execute("return !!document.querySelector('[data-testid=shift-toggle-button]')?.className.includes('danger');") ==
           true;
  }

  // Waits for the button to be enabled because click() on a disabled one does nothing, and callers
  // count the click straight afterwards.
  void clickToggle() {
    s_.waitFor("const b = document.querySelector('[data-testid=shift-toggle-button]'); return !!b && !b.disabled;",
               "the shift toggle", 30s);
    s_.execute("document.querySelector('[data-testid=shift-toggle-button]').click();");
  }

  // An unpaid ticket of a car inside; a car arrives and stays half an hour when there is none.
  std::string unpaidTicket() {
    // The first pass looks among the cars already inside. If none fits, a car arrives, the site's
    // clock moves on 1800 s, and the second pass looks again.
    for (int attempt = 0; attempt < 2; ++attempt) {
      for (const json& row : site_.get("/api/sessions/active").value("sessions", json::array())) {
        // The defaults are chosen to reject: a row without "open" or "subscription" is skipped.
        if (!row.value("open", false) || row.value("subscription", true) || row.value("overstay", false)) continue;
        const std::string id = row.value("identity", "");
        // Skips tickets payOneTicket() has already scanned, whatever came of them, so an attempt
        // with an unclear ending is not followed by a second payment.
        if (tried_.count(id)) continue;
        const json q = site_.get("/api/session/" + id);
        if (q.is_object() && q["paidAt"].is_null() && q["amountMinor"].is_number() && q["amountMinor"].get<long long>() > 0)
          return id;
      }
      site_.post("/api/sim/arrive", json::object());
      site_.post("/api/sim/clock", {{"advanceSeconds", 1800}});
    }
    throw std::runtime_error("no unpaid ticket at the site");
  }

  void scan(const std::string& ticket) {
    // xdotool prints one window id per line, and the extraction below takes the first.
    std::stringstream found(runProgram({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^Varnell$"}));
    std::string window;
    found >> window;
    if (window.empty()) throw std::runtime_error("no window named Varnell on the display");
    runProgram({"/usr/bin/xdotool", "windowfocus", "--sync", window});
    // Takes the focus off any field, so that the typed ticket does not end up as text in an input.
    s_.execute("document.activeElement && document.activeElement.blur();");
    // "--args 1" makes type consume the ticket alone; without it the words "key" and "Return"
    // would be typed as text instead of pressing Enter. The delay is 10 ms between keys.
    runProgram({"/usr/bin/xdotool", "type", "--args", "1", "--delay", "10", ticket, "key", "Return"});
  }

  // Waits for one of the outcomes; "" when none came within the limit.
  std::string outcome(const std::string& script, std::chrono::milliseconds limit) {
    // The script returns null while nothing has been decided, which keeps waitFor polling. A
    // timeout becomes "", so callers can record a silent action and go on, while a driver error is
    // passed up for work() to judge whether the shell died.
    try {
      const json v = s_.waitFor(script, "an outcome", limit);
      return v.is_string() ? v.get<std::string>() : v.dump();
    } catch (const WebDriverError&) {
      throw;
    } catch (const std::exception&) {
      return "";
    }
  }

  // The stall holds an answer 10 s: every outcome gets that and more.
  static constexpr auto kOutcomeLimit = 25s;

  // Scans one ticket and, if payment is possible, clicks pay once. A failed payment is not clicked
  // again, which keeps payClicks a true upper limit for finish().
  void payOneTicket() {
    closeAnyDialog();
    const std::string ticket = unpaidTicket();
    // Marked before the scan, so the ticket is not chosen again even if the scan ends in nothing.
    tried_.insert(ticket);
    scan(ticket);
    ++f_.scans, ++f_.actions;
    // The order of tests matters: a visible alert wins over a total shown beside it. A total with
    // no pay button means nothing is due, while a total with a disabled button is not yet decided
    // and keeps the wait going.
    const std::string loaded = outcome(R"JS(
      const d = document.querySelector('[role=dialog]');
      if (!d) return null;
      const alert = [...d.querySelectorAll('[role=alert]')].map((a) => a.textContent.trim()).filter((t) => t).join(' | ');
      if (alert) return 'failed: ' + alert;
      if (d.querySelector('[data-testid=shift-gate]')) return 'shift gate';
      const b = [...d.querySelectorAll('.pay-actions button')].find((b) => b.textContent.trim() === 'Pay + open barrier');
      if (d.querySelector('[data-testid=pay-total]') && b && !b.disabled) return 'ready';
      if (d.querySelector('[data-testid=pay-total]') && !b) return 'no payment due';
      return null;
    )JS",
                                       kOutcomeLimit);
    if (loaded.empty()) {
      const json seen = s_.execute("const d = document.querySelector('[role=dialog]');"
                                   "return d ? d.textContent.slice(0, 300) : 'no dialog; focus on ' + document.activeElement.tagName;");
      f_.silent.push_back("scan of " + ticket + ": neither the total nor a failure; the page shows " + seen.dump());
      return;
    }
    if (loaded == "shift gate") {
      // The shift did not reopen (its failure was shown): the panel asks for one first.
      ++f_.succeeded;
      // Closes the ticket panel first and then, as no shift is open, goes straight to opening one.
      // The ticket itself is not scanned again.
      closeAndReopenShift();
      return;
    }
    if (loaded != "ready") {
      // Besides a failure, what can arrive here is "no payment due", which is a proper answer to
      // the scan and counts as a result.
      loaded.rfind("failed", 0) == 0 ? ++f_.shownFailures : ++f_.succeeded;
      return;
    }
    ++f_.succeeded;
    s_.execute(R"JS(
      const b = [...document.querySelectorAll('[role=dialog] .pay-actions button')].find((b) => b.textContent.trim() === 'Pay + open barrier');
      b.click();
    )JS");
    ++f_.payClicks, ++f_.actions;
    // Unlike after the scan, a missing dialog ends the wait here: the panel was open when pay was
    // clicked, so its disappearance leaves the operator without an answer and is recorded as
    // silent. Success is tested before alerts.
    const std::string paid = outcome(R"JS(
      const d = document.querySelector('[role=dialog]');
      if (!d) return 'panel gone';
      const ok = d.querySelector('[data-testid=pay-success]');
      if (ok && ok.textContent.trim()) return 'paid';
      const alert = [...d.querySelectorAll('[role=alert]')].map((a) => a.textContent.trim()).filter((t) => t).join(' | ');
      return alert ? 'failed: ' + alert : null;
    )JS",
                                     kOutcomeLimit);
    if (paid.empty() || paid == "panel gone")
      f_.silent.push_back("payment of " + ticket + ": " + (paid.empty() ? "neither paid nor a failure" : "the panel went away"));
    else
      paid == "paid" ? ++f_.succeeded : ++f_.shownFailures;
  }

  void closeAnyDialog() {
    // Three tries of up to 15 s each, so a stubborn dialog can take about 45 s before the throw
    // below, which ends the run.
    for (int i = 0; i < 3; ++i) {
      if (s_.execute("return document.querySelectorAll('[role=dialog]').length;") == 0) return;
      // Prefers an enabled Cancel or Close button and falls back to an Escape key event when there
      // is none. It acts on the first dialog, but the wait that follows needs them all gone.
      s_.execute(R"JS(
        const d = document.querySelector('[role=dialog]');
        const b = [...d.querySelectorAll('button')].find((b) => !b.disabled && ['Cancel', 'Close'].includes(b.textContent.trim()));
        if (b) b.click(); else document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}));
      )JS");
      try {
        s_.waitFor("return document.querySelectorAll('[role=dialog]').length === 0;", "the dialog to close", 15s);
        return;
      } catch (const WebDriverError&) {
        // A timeout leads to another try; a driver error must not, since the shell may be dead.
        throw;
      } catch (const std::exception&) {
      }
    }
    throw std::runtime_error("a dialog would not close");
  }

  void openAndCancelCloseDialog() {
    closeAnyDialog();
    // Without an open shift the same click would open one, uncounted in shiftOpenClicks, and
    // finish() would report a duplicate.
    if (!shiftIsMine()) return;
    clickToggle();
    ++f_.dialogsOpened, ++f_.actions;
    const std::string shown = outcome(R"JS(
      const d = document.querySelector('[role=dialog]');
      if (!d) return null;
      if (d.querySelector('[data-testid=shift-figures]')) return 'figures';
      const e = d.querySelector('[data-testid=shift-report-error]');
      return e && e.textContent.trim() ? 'failed: ' + e.textContent : null;
    )JS",
                                      kOutcomeLimit);
    if (shown.empty())
      f_.silent.push_back("shift close dialog: neither the takings nor a failure");
    else
      shown == "figures" ? ++f_.succeeded : ++f_.shownFailures;
    closeAnyDialog();
  }

  // Closes the shift if one is open, then opens one unless reopen is false. With no shift open it
  // skips the first half, which is how the shift gate in payOneTicket() gets its shift.
  void closeAndReopenShift(bool reopen = true) {
    closeAnyDialog();
    if (shiftIsMine()) {
      clickToggle();
      ++f_.dialogsOpened, ++f_.actions;
      const std::string ready = outcome(R"JS(
        const d = document.querySelector('[role=dialog]');
        if (!d) return null;
        const c = d.querySelector('[data-testid=shift-close-confirm]');
        if (c && !c.disabled) return 'ready';
        const e = d.querySelector('[data-testid=shift-report-error]');
        return e && e.textContent.trim() ? 'failed: ' + e.textContent : null;
      )JS",
                                        kOutcomeLimit);
      // If the confirm button never became usable, the dialog is cancelled and the shift stays
      // open, so there is nothing to reopen.
      if (ready != "ready") {
        if (ready.empty()) f_.silent.push_back("shift close: the confirm never enabled and no failure");
        else ++f_.shownFailures;
        closeAnyDialog();
        return;
      }
      s_.execute("document.querySelector('[role=dialog] [data-testid=shift-close-confirm]').click();");
      // This click is an action of its own, after the dialog counted above. An enabled confirm
      // adds no result for the dialog, so such a close makes two actions with one outcome, and the
      // outcomes can sum to less than the actions.
      ++f_.shiftCloseClicks, ++f_.actions;
      // "closed" needs the toggle back, enabled and without "danger", and the dialog gone; until
      // then the wait goes on unless an error shows in either of the two places.
      const std::string closed = outcome(R"JS(
        const err = document.querySelector('[data-testid=shift-toggle-error], [data-testid=end-shift-error]');
        if (err && err.textContent.trim()) return 'failed: ' + err.textContent;
        const b = document.querySelector('[data-testid=shift-toggle-button]');
        return b && !b.disabled && !b.className.includes('danger') && !document.querySelector('[role=dialog]') ? 'closed' : null;
      )JS",
                                         kOutcomeLimit);
      if (closed.empty()) f_.silent.push_back("shift close: neither closed nor a failure");
      else closed == "closed" ? ++f_.succeeded : ++f_.shownFailures;
    }
    if (!reopen) return;
    closeAnyDialog();
    // Still true when the close failed. A click would then bring up the close dialog instead of
    // opening a shift.
    if (shiftIsMine()) return;
    clickToggle();
    ++f_.shiftOpenClicks, ++f_.actions;
    const std::string opened = outcome(R"JS(
      const err = document.querySelector('[data-testid=shift-toggle-error]');
      if (err && err.textContent.trim()) return 'failed: ' + err.textContent;
      const b = document.querySelector('[data-testid=shift-toggle-button]');
      return b && !b.disabled && b.className.includes('danger') ? 'open' : null;
    )JS",
                                       kOutcomeLimit);
    if (opened.empty()) f_.silent.push_back("shift open: neither open nor a failure");
    else opened == "open" ? ++f_.succeeded : ++f_.shownFailures;
  }

  Session& s_;
  SparedClient& site_;
  Figures f_;
  std::set<std::string> tried_;
  std::string lastPill_;
  // Time of the first sample in the current run of disagreement; empty while pill and site agree.
  std::optional<std::chrono::steady_clock::time_point> disagreeSince_;
};

// The whole rig without a test framework: a private data directory, the demo site with traffic,
// the driver and the shell. Throws when something cannot start.
class Rig {
 public:
  // The order is fixed by what each step needs: the site must run before its address can be
  // written to the config, and the config must exist before the shell starts and reads its data
  // folder.
  Rig(const std::string& simBinary, const std::string& shellBinary, const std::string& driverLog) {
    char* tmp = g_dir_make_tmp("varnell-chaos-XXXXXX", nullptr);
    if (!tmp) throw std::runtime_error("no temporary folder");
    dataHome_ = tmp;
    g_free(tmp);
    site_ = std::make_unique<DemoSite>(simBinary, /*traffic=*/true, std::vector<std::string>{"--car-every", "30"});
    std::filesystem::create_directories(dataHome_ / "com.varnell.desktop");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the shell is started.
    std::ofstream(dataHome_ / "com.varnell.desktop" / "backend-config.json") << json{{"backendUrl", site_->url()}}.dump();
    driver_ = std::make_unique<Driver>(std::map<std::string, std::string>{{"XDG_DATA_HOME", dataHome_.string()}}, driverLog);
    session_ = std::make_unique<Session>(*driver_, shellBinary, std::vector<std::string>{"--automation"});
    control_ = std::make_unique<SparedClient>(site_->url(), "admin", "admin-demo");
  }
  // Members are released by hand because they would otherwise outlive this body, and the data
  // folder would be removed while the shell still ran. The session goes before the driver it was
  // made from.
  ~Rig() {
    try {
      session_.reset();
    } catch (...) {
    }
    driver_.reset();
    control_.reset();
    site_.reset();
    // With an error code, a folder that cannot be removed is ignored instead of throwing out of
    // the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dataHome_, ec);
  }

  // Uses a new Cashier, so counts and tried tickets start fresh. The shell must be showing the
  // sign-in view, which start() waits for. finish() comes last so that its comparison includes the
  // shift opened during recovery.
  Figures run(double seconds, const std::string& rates = kRates) {
    Cashier cashier(*session_, *control_);
    cashier.start("operator1", "operator1-demo");
    cashier.work(seconds, rates);
    cashier.stopAndRecover();
    return cashier.finish();
  }

 private:
  std::filesystem::path dataHome_;
  std::unique_ptr<DemoSite> site_;
  std::unique_ptr<Driver> driver_;
  std::unique_ptr<Session> session_;
  std::unique_ptr<SparedClient> control_;
};

}  // namespace e2e::chaos
