#include "shell/native/file_export.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include "shell/native/soup_transport.hpp"
#include "shell/testing/loopback_server.hpp"
#include "shell/testing/raw_http_server.hpp"
#include "shell/testing/temp_dir.hpp"

namespace shell {
namespace {

using core::FileExportProgress;
using core::FileExportRequest;
using core::FileExportResult;
using Outcome = core::FileExportResult::Outcome;
using testing::LoopbackServer;
using testing::RawHttpServer;
using testing::runLoopFor;
using testing::runLoopUntil;
using testing::ServerResponse;
using testing::TempDir;

const std::string kPath = "/api/reports/summary.csv";
// Kept percent-encoded, since the request the server records is compared with this exact text: an
// exporter that decoded or re-encoded the colons would fail the first test.
const std::string kQuery = "from=2024-05-01T00%3A00%3A00Z&to=2024-05-31T00%3A00%3A00Z&bucket=day";

// Rows of a report, `size` bytes in all: every byte is checked, so no two rows are alike.
std::string csvBytes(std::size_t size) {
  // The growing row * 7 column makes each row differ, so a lost, doubled or swapped piece shows up
  // in a comparison. A shorter result is a prefix of a longer one.
  std::string out = "bucket,entries,exits,revenueMinor\n";
  for (std::size_t row = 0; out.size() < size; ++row) {
    out += "2024-05-" + std::to_string(row % 28 + 1) + "T" + std::to_string(row % 24) + "," + std::to_string(row * 7) +
           "," + std::to_string(row * 5) + "," + std::to_string(row * 1234 % 99991) + "\n";
  }
  // The loop stops at the first row that reaches `size`, so the last row is usually cut. For 40
  // bytes, the 34-byte heading and the 18-byte first row make 52, trimmed here to 40.
  out.resize(size);
  return out;
}

// Frames a body for chunked transfer encoding: chunked("abcde", 2) gives chunks of 2, 2 and 1
// bytes, then the zero chunk that marks the end. An empty body gives the zero chunk alone. `piece`
// must be above 0, or the loop would not advance.
std::string chunked(const std::string& body, std::size_t piece) {
  std::string out;
  for (std::size_t at = 0; at < body.size(); at += piece) {
    const std::string part = body.substr(at, piece);
    char length[32];
    // Chunk lengths are hexadecimal in HTTP: a piece of 100'000 bytes is announced as 186a0.
    std::snprintf(length, sizeof length, "%zx\r\n", part.size());
    out += length + part + "\r\n";
  }
  return out + "0\r\n\r\n";
}

// Nothing means the file could not be opened, which keeps a missing file apart from an empty one.
std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

void writeFile(const std::string& path, const std::string& contents) {
  // Opening truncates what was there, and the unnamed stream closes at the end of this statement,
  // so the contents are written out before a test goes on.
  std::ofstream(path, std::ios::binary) << contents;
}

// Every name in the folder, hidden ones included, sorted.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  // Directory iteration has no promised order; sorting lets tests compare against a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// Sets no content type, so the text/csv in the expected errors rests on the request's own default.
// `base` is joined to the path as it is and must not end in a slash.
FileExportRequest csvRequest(const std::string& base) {
  FileExportRequest r;
  r.url = base + kPath + "?" + kQuery;
  r.suggestedName = "raport-2024-05.csv";
  r.dialogTitle = "Eksporto CSV";
  r.saveLabel = "Ruaj";
  r.cancelLabel = "Anulo";
  return r;
}

// The save dialog as the operator answers it: with a path, by closing it, or not at all.
struct StandInDialog {
  explicit StandInDialog(std::optional<std::string> pick = std::nullopt) : pick(std::move(pick)) {}

  std::optional<std::string> pick;
  // When set, the dialog gives no answer of its own: the callback is parked in `pending` and the
  // export stays in its choosing step until a test cancels it or calls that callback.
  bool stayOpen = false;
  std::vector<FileExportRequest> shown;
  int closedUnanswered = 0;
  // The answer of a dialog that stays open, for a test to give (or try to give) later.
  std::function<void(std::optional<std::string>)> pending;

  // The returned functions hold `this`, so the dialog must outlive each exporter that uses it.
  // stayOpen and pick are read when a dialog opens; changing them afterwards affects only later
  // dialogs.
  SoupFileExporter::Chooser chooser() {
    return [this](const FileExportRequest& request, GtkWindow*,
                  std::function<void(std::optional<std::string>)> chosen) -> std::function<void()> {
      shown.push_back(request);
      if (stayOpen) {
        pending = chosen;
      } else {
        // Answered later, on the loop, as a real dialog is.
        auto* answer = new std::function<void()>([chosen, pick = pick] { chosen(pick); });
        // The loop source owns the heap-allocated answer: the callback runs once, G_SOURCE_REMOVE
        // drops the source, and the destroy function then frees it. Calling chosen() directly
        // instead would answer before the exporter had received the closing function.
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer f) -> gboolean {
              (*static_cast<std::function<void()>*>(f))();
              return G_SOURCE_REMOVE;
            },
            answer, [](gpointer f) { delete static_cast<std::function<void()>*>(f); });
      }
      // Closing is only counted. The parked callback stays usable, which lets tests answer a
      // dialog after it was closed and check that nothing follows.
      return [this] { ++closedUnanswered; };
    };
  }
};

struct Exported {
  std::optional<FileExportResult> result;
  std::vector<FileExportProgress> progress;
  // Counted apart from `result`, which a second call would merely overwrite; tests expect 1 to
  // show that the result is reported once.
  int results = 0;
};

// Member order matters here. `target` needs `dir`, `dialog` needs `target`, and the exporter needs
// the session and the dialog; destruction runs in reverse, so the exporter cancels what still runs
// while the others are alive.
class FileExports : public ::testing::Test {
 protected:
  // Starts an export and runs the loop until its result arrives.
  std::unique_ptr<Exported> exportFrom(SoupFileExporter& exporter, const std::string& base) {
    // The callbacks keep the raw address of the heap object, which does not change when the
    // unique_ptr is handed to the caller. If the wait runs out first, `result` is still empty, so
    // tests assert has_value() before reading it.
    auto run = std::make_unique<Exported>();
    Exported* r = run.get();
    exporter.start(
        csvRequest(base), [r](FileExportProgress p) { r->progress.push_back(p); },
        [r](FileExportResult result) {
          r->result = std::move(result);
          ++r->results;
        });
    runLoopUntil([r] { return r->result.has_value(); }, 20000);
    return run;
  }
  std::unique_ptr<Exported> exportFrom(const std::string& base) { return exportFrom(exporter, base); }

  LoopbackServer server;
  SoupHttpTransport http;
  TempDir dir;
  const std::string target = dir.file("raport-2024-05.csv");
  StandInDialog dialog{target};
  SoupFileExporter exporter{http.session(), [] { return nullptr; }, dialog.chooser()};
};

TEST_F(FileExports, SavesTheWholeAnswerThroughTheSignedInSession) {
  SoupCookieJar* jar = SOUP_COOKIE_JAR(soup_session_get_feature(http.session(), SOUP_TYPE_COOKIE_JAR));
  ASSERT_NE(jar, nullptr);
  // The jar takes ownership of the cookie. Its domain must match the host in the server's base URL
  // or libsoup would not send it; a max age of -1 makes it a session cookie without an expiry
  // date.
  soup_cookie_jar_add_cookie(jar, soup_cookie_new("varnell_session", "s3cr3t", "127.0.0.1", "/", -1));
  const std::string csv = csvBytes(3 * 1024 * 1024 + 17);  // many reads and writes
  server.route("GET", kPath, ServerResponse::text(200, csv, "text/csv; charset=utf-8"));
  // An older file at the target makes this a replacement: none of the old text may survive, and
  // the folder must still hold a single name.
  writeFile(target, "an older report\n");

  auto run = exportFrom(server.baseUrl());
  ASSERT_TRUE(run->result.has_value());
  ASSERT_EQ(run->result->outcome, Outcome::Saved) << run->result->error;
  EXPECT_EQ(run->result->file, target);
  const auto saved = readFile(target);
  ASSERT_TRUE(saved.has_value());
  // Compared inside EXPECT_TRUE, so that a mismatch prints the two sizes and not megabytes of CSV.
  EXPECT_TRUE(*saved == csv) << "the file differs from the answer (" << saved->size() << " of " << csv.size()
                             << " bytes)";
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"raport-2024-05.csv"});

  // The dialog was asked with the request's texts.
  ASSERT_EQ(dialog.shown.size(), 1u);
  EXPECT_EQ(dialog.shown[0].suggestedName, "raport-2024-05.csv");
  EXPECT_EQ(dialog.shown[0].dialogTitle, "Eksporto CSV");
  EXPECT_EQ(dialog.shown[0].saveLabel, "Ruaj");
  EXPECT_EQ(dialog.shown[0].cancelLabel, "Anulo");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, kPath);
  EXPECT_EQ(requests[0].query, kQuery);
  const std::string* cookie = requests[0].header("Cookie");
  ASSERT_NE(cookie, nullptr);
  EXPECT_NE(cookie->find("varnell_session=s3cr3t"), std::string::npos) << *cookie;
  EXPECT_EQ(run->results, 1);
  EXPECT_EQ(exporter.runningCount(), 0u);
}

TEST_F(FileExports, ProgressCountsTheBytesWrittenAndTheAnnouncedLength) {
  const std::string csv = csvBytes(1024 * 1024 + 5);
  // The mixed-case type and the charset parameter are deliberate: the answer must still count as
  // text/csv.
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: Text/CSV; charset=UTF-8\r\nConnection: close\r\n";
  struct Case {
    const char* what;
    std::string raw;
    bool announced;
  };
  // The three ways HTTP/1.1 marks the end of a body. Only Content-Length tells the size
  // beforehand, so only the first case expects a total in its progress reports; the others expect
  // none, even at the end.
  const Case cases[] = {
      {"a length announced", head + "Content-Length: " + std::to_string(csv.size()) + "\r\n\r\n" + csv, true},
      {"a body that ends with the connection", head + "\r\n" + csv, false},
      {"a chunked body", head + "Transfer-Encoding: chunked\r\n\r\n" + chunked(csv, 100'000), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RawHttpServer raw(RawHttpServer::fixed(c.raw));
    auto run = exportFrom(raw.baseUrl());
    ASSERT_TRUE(run->result.has_value());
    ASSERT_EQ(run->result->outcome, Outcome::Saved) << run->result->error;
    EXPECT_TRUE(readFile(target) == csv);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"raport-2024-05.csv"});

    ASSERT_GE(run->progress.size(), 3u) << "one report when the download begins, then one per piece written";
    EXPECT_EQ(run->progress.front().bytes, 0u);
    EXPECT_EQ(run->progress.back().bytes, csv.size());
    // Strictly greater, not greater or equal: a report that repeats the previous count, such as
    // one sent after an empty read, would fail.
    for (std::size_t i = 1; i < run->progress.size(); ++i) {
      EXPECT_GT(run->progress[i].bytes, run->progress[i - 1].bytes) << "report " << i;
    }
    for (const FileExportProgress& p : run->progress) {
      EXPECT_EQ(p.total, c.announced ? std::optional<std::uint64_t>(csv.size()) : std::nullopt);
    }
  }
}

TEST_F(FileExports, AFailedAnswerLeavesTheFolderAsItWas) {
  const std::string csv = csvBytes(100'000);
  const std::string csvHead = "HTTP/1.1 200 OK\r\nContent-Type: text/csv\r\nConnection: close\r\n";
  struct Case {
    const char* what;
    std::optional<ServerResponse> answer;  // else the raw bytes
    std::string raw;
    std::string error;  // the whole error, or its beginning when `prefix`
    bool prefix = false;
  };
  // Covers refusals by status, answers of the wrong or no type, and broken bodies. In the last
  // case a 10'000-byte chunk takes 10'008 bytes with its framing, so 40'000 bytes hold three whole
  // chunks and 9'970 bytes of the fourth: the cut falls inside a chunk, with no zero chunk to
  // follow.
  const Case cases[] = {
      {"signed out", ServerResponse::json(401, {{"error", "Not signed in"}}), "", "Not signed in"},
      {"the server's refusal with its problems",
       ServerResponse::json(422, {{"error", "Invalid period"}, {"problems", {"from is after to", "bucket"}}}), "",
       "Invalid period: from is after to; bucket"},
      {"a JSON answer without a message", ServerResponse::json(403, {{"status", "forbidden"}}), "", "HTTP 403 Forbidden"},
      {"a server failure in plain text", ServerResponse::text(500, "boom"), "", "HTTP 500 Internal Server Error"},
      {"a web page instead of the report", ServerResponse::text(200, "<html>sign in</html>", "text/html"), "",
       "The server sent text/html instead of text/csv"},
      {"JSON instead of the report", ServerResponse::json(200, {{"rows", 3}}), "",
       "The server sent application/json instead of text/csv"},
      {"no content type", std::nullopt, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\na,b\r\n",
       "The server's answer has no content type (expected text/csv)"},
      {"a body cut short of its announced length", std::nullopt,
       csvHead + "Content-Length: " + std::to_string(csv.size()) + "\r\n\r\n" + csv.substr(0, 30'000),
       "The download broke off after", true},
      {"a chunked body without its end", std::nullopt,
       csvHead + "Transfer-Encoding: chunked\r\n\r\n" + chunked(csv, 10'000).substr(0, 40'000),
       "The download broke off after", true},
  };
  for (const Case& c : cases) {
    // Each failure runs twice, because there are two ways to spoil the folder: leaving a new file
    // behind, or damaging the one already there.
    for (bool existing : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (existing ? ", over an existing file" : ", no file before"));
      std::filesystem::remove(target);
      if (existing) writeFile(target, "the report saved last week\n");
      std::unique_ptr<RawHttpServer> raw;
      std::string base = server.baseUrl();
      if (c.answer) {
        server.route("GET", kPath, *c.answer);
      } else {
        raw = std::make_unique<RawHttpServer>(RawHttpServer::fixed(c.raw));
        base = raw->baseUrl();
      }
      auto run = exportFrom(base);
      ASSERT_TRUE(run->result.has_value());
      EXPECT_EQ(run->result->outcome, Outcome::Failed);
      if (c.prefix) {
        // rfind with position 0 can match only at the start, so this tests that the error begins
        // with the expected words; the rest of the message is left open.
        EXPECT_EQ(run->result->error.rfind(c.error, 0), 0u) << run->result->error;
      } else {
        EXPECT_EQ(run->result->error, c.error);
      }
      EXPECT_EQ(run->results, 1);
      if (existing) {
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"raport-2024-05.csv"});
        EXPECT_EQ(readFile(target), "the report saved last week\n");
      } else {
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{});
      }
    }
  }
  EXPECT_EQ(exporter.runningCount(), 0u);
}

TEST_F(FileExports, RefusedAnswersAreNeverBegunAsAFile) {
  const ServerResponse refused[] = {ServerResponse::json(401, {{"error", "Not signed in"}}),
                                    ServerResponse::text(200, "<html></html>", "text/html")};
  for (const ServerResponse& answer : refused) {
    SCOPED_TRACE(answer.status);
    server.route("GET", kPath, answer);
    auto run = exportFrom(server.baseUrl());
    ASSERT_TRUE(run->result.has_value());
    EXPECT_EQ(run->result->outcome, Outcome::Failed);
    // The first progress report, with 0 bytes, comes when a download begins. Having none shows the
    // answer was turned down on its status or type, before that step.
    EXPECT_TRUE(run->progress.empty()) << "a download was begun for an answer that is not the report";
  }
}

TEST_F(FileExports, ASilentServerEndsTheExportAfterTheLimit) {
  // A second exporter on the same session and dialog, with a limit of 250 ms so that the test need
  // not wait for the default 30 seconds. The expected error quotes this number.
  SoupFileExporter impatient(http.session(), [] { return nullptr; }, dialog.chooser(), 250);
  ServerResponse never;
  never.neverAnswer = true;
  server.route("GET", kPath, never);
  const std::string csv = csvBytes(50'000);
  struct Case {
    const char* what;
    bool answers;
  };
  for (const Case& c : {Case{"no answer at all", false}, Case{"silent half-way through the body", true}}) {
    for (bool existing : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (existing ? ", over an existing file" : ", no file before"));
      std::filesystem::remove(target);
      if (existing) writeFile(target, "the report saved last week\n");
      // Sends 20'000 of the 50'000 announced bytes and keeps the connection open. Were it closed,
      // the export would fail as a broken-off download and the silence limit would go untested.
      RawHttpServer stalls(RawHttpServer::fixed("HTTP/1.1 200 OK\r\nContent-Type: text/csv\r\nContent-Length: " +
                                                    std::to_string(csv.size()) + "\r\n\r\n" + csv.substr(0, 20'000),
                                                /*holdOpen=*/true));
      auto run = exportFrom(impatient, c.answers ? stalls.baseUrl() : server.baseUrl());
      ASSERT_TRUE(run->result.has_value());
      EXPECT_EQ(run->result->outcome, Outcome::Failed);
      EXPECT_EQ(run->result->error, "The server sent nothing for 250 ms");
      if (c.answers) {
        EXPECT_FALSE(run->progress.empty());
      }
      EXPECT_EQ(namesIn(dir.path()),
                existing ? std::vector<std::string>{"raport-2024-05.csv"} : std::vector<std::string>{});
      if (existing) {
        EXPECT_EQ(readFile(target), "the report saved last week\n");
      }
    }
  }
}

TEST_F(FileExports, ClosingTheDialogCancelsWithoutAskingTheServer) {
  server.route("GET", kPath, ServerResponse::text(200, csvBytes(100), "text/csv"));
  dialog.pick = std::nullopt;
  bool calledAtOnce = false;
  auto run = std::make_unique<Exported>();
  exporter.start(csvRequest(server.baseUrl()), [&](FileExportProgress p) { run->progress.push_back(p); },
                 [&](FileExportResult r) {
                   run->result = std::move(r);
                   ++run->results;
                 });
  // Read before the loop has run, so a dialog or result seen at this point could only have come
  // from inside start().
  calledAtOnce = run->result.has_value() || !dialog.shown.empty();
  runLoopUntil([&] { return run->result.has_value(); }, 10000);
  EXPECT_FALSE(calledAtOnce) << "the dialog opens on the loop, after start() returned";
  ASSERT_TRUE(run->result.has_value());
  EXPECT_EQ(run->result->outcome, Outcome::Cancelled);
  EXPECT_EQ(run->results, 1);
  EXPECT_TRUE(run->progress.empty());
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{});
}

TEST_F(FileExports, CancellingWhileTheDialogIsOpenClosesItAndIgnoresItsAnswer) {
  server.route("GET", kPath, ServerResponse::text(200, csvBytes(100), "text/csv"));
  dialog.stayOpen = true;
  int callbacks = 0;
  const core::FileExportId id =
      exporter.start(csvRequest(server.baseUrl()), [&](FileExportProgress) { ++callbacks; },
                     [&](FileExportResult) { ++callbacks; });
  ASSERT_TRUE(runLoopUntil([&] { return dialog.shown.size() == 1; }, 10000));
  exporter.cancel(id);
  EXPECT_EQ(dialog.closedUnanswered, 1);
  // The answer arrives after cancel() has ended the export, so it must start no request, create no
  // file and run no callback. The loop then runs for a while to let a wrong reaction show itself.
  dialog.pending(target);  // a dialog that answers anyway
  runLoopFor(200);
  EXPECT_EQ(callbacks, 0);
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{});
  EXPECT_EQ(exporter.runningCount(), 0u);
}

// What the raw server's thread sees changes without waking the loop: look every 10 ms.
bool serverSees(const std::function<bool()>& done) {
  for (int waited = 0; !done() && waited < 10000; waited += 10) runLoopFor(10);
  // Asked once more after the last wait, so a change during the final 10 ms still counts.
  return done();
}

// A download that sends its first part and then waits, for as long as the client listens.
RawHttpServer::Answer halfADownload(std::size_t announced, std::size_t sent) {
  // `sent` must stay below `announced`; otherwise the body would be complete and the export would
  // be saved instead of waiting.
  return RawHttpServer::fixed("HTTP/1.1 200 OK\r\nContent-Type: text/csv\r\nContent-Length: " +
                                  std::to_string(announced) + "\r\n\r\n" + csvBytes(sent),
                              /*holdOpen=*/true);
}

TEST_F(FileExports, CancellingMidDownloadStopsItAndRemovesThePartialFile) {
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "over an existing file" : "no file before");
    std::filesystem::remove(target);
    if (existing) writeFile(target, "the report saved last week\n");
    RawHttpServer raw(halfADownload(10 * 1024 * 1024, 300'000));
    int results = 0;
    std::size_t reportsAfterCancel = 0;
    bool cancelled = false;
    // Assigned only when start() returns, yet captured by reference in the progress callback. That
    // works because the dialog, and so the download, begins on the loop after start() has
    // returned.
    core::FileExportId id = 0;
    id = exporter.start(
        csvRequest(raw.baseUrl()),
        [&](FileExportProgress p) {
          if (cancelled) ++reportsAfterCancel;
          // The opening report of 0 bytes is passed over, so the cancel comes after a piece has
          // been written and there is a partial file with contents to remove.
          if (p.bytes > 0 && !cancelled) {
            // The partial file exists beside the target while the download runs.
            EXPECT_EQ(namesIn(dir.path()).size(), existing ? 2u : 1u);
            // Cancels from inside the exporter's own progress callback, so the exporter must not
            // go on using the export's record as if it still ran once that callback returns.
            exporter.cancel(id);
            cancelled = true;
          }
        },
        [&](FileExportResult) { ++results; });
    ASSERT_TRUE(runLoopUntil([&] { return cancelled; }, 10000));
    // The server sees the client hang up.
    EXPECT_TRUE(serverSees([&] { return raw.connectionsClosed() == 1; }));
    runLoopFor(200);
    EXPECT_EQ(results, 0);
    EXPECT_EQ(reportsAfterCancel, 0u);
    EXPECT_EQ(namesIn(dir.path()),
              existing ? std::vector<std::string>{"raport-2024-05.csv"} : std::vector<std::string>{});
    if (existing) {
      EXPECT_EQ(readFile(target), "the report saved last week\n");
    }
    EXPECT_EQ(exporter.runningCount(), 0u);
  }
}

TEST_F(FileExports, GoingAwayEndsEveryExportSilently) {
  RawHttpServer raw(halfADownload(10 * 1024 * 1024, 300'000));
  StandInDialog other;
  other.stayOpen = true;
  int callbacks = 0;
  bool downloading = false;
  {
    // The exporter lives in an inner scope while both dialogs and the server live outside it, so
    // its destructor is what ends the two exports, one downloading and one still choosing. Their
    // traces can be checked afterwards.
    SoupFileExporter going(http.session(), [] { return nullptr; }, [&](auto&&... args) {
      // The first export is answered with the target, the second dialog stays open.
      return dialog.shown.empty() ? dialog.chooser()(args...) : other.chooser()(args...);
    });
    going.start(csvRequest(raw.baseUrl()), [&](FileExportProgress p) { downloading = downloading || p.bytes > 0; },
                [&](FileExportResult) { ++callbacks; });
    ASSERT_TRUE(runLoopUntil([&] { return downloading; }, 10000));
    going.start(csvRequest(raw.baseUrl()), [&](FileExportProgress) { ++callbacks; },
                [&](FileExportResult) { ++callbacks; });
    ASSERT_TRUE(runLoopUntil([&] { return other.shown.size() == 1; }, 10000));
    EXPECT_EQ(going.runningCount(), 2u);
  }
  EXPECT_EQ(other.closedUnanswered, 1);
  // Calls back into an exporter that no longer exists; the callback has to notice this by itself
  // and do nothing.
  if (other.pending) other.pending(target);
  // Only the first export reached the server, so exactly one connection is expected to close.
  EXPECT_TRUE(serverSees([&] { return raw.connectionsClosed() == 1; }));
  runLoopFor(200);
  EXPECT_EQ(callbacks, 0);
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{});
}

// Keeps new files out of a folder while it lives: by its mode, or by the immutable attribute for
// a user whom modes do not stop (root). The refusal is the one GLib reports.
class ClosedFolder {
 public:
  // Takes away write permission and tries to create a file. If that still succeeds, as it does for
  // root, the mode is restored and the immutable attribute is tried instead. The second probe
  // records the errno of whichever means took effect, usually EACCES for the mode and EPERM for
  // the attribute.
  explicit ClosedFolder(std::string path) : path_(std::move(path)) {
    std::filesystem::permissions(path_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    if (!refuses()) {
      std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
      const int fd = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      int flags = 0;
      // The flags are read first and one bit is added, so other attributes of the folder are kept.
      if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags |= FS_IMMUTABLE_FL;
        immutable_ = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
      }
      if (fd >= 0) close(fd);
      if (!refuses()) refusal_ = 0;
    }
  }
  // The attribute must go before the mode is restored, because Linux refuses to change the
  // permissions of an immutable folder. Left closed, the folder could not be emptied or removed
  // with the temporary directory.
  ~ClosedFolder() {
    if (immutable_) {
      const int fd = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      int flags = 0;
      if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags &= ~FS_IMMUTABLE_FL;
        ioctl(fd, FS_IOC_SETFLAGS, &flags);
      }
      if (fd >= 0) close(fd);
    }
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
  }
  // The errno of a refused new file; 0 when the folder could not be closed.
  int refusal() const { return refusal_; }

 private:
  bool refuses() {
    const std::string probe = path_ + "/probe";
    // O_EXCL makes success mean that a new file was really created, which is the right being
    // tested; the probe is removed again at once.
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      close(fd);
      unlink(probe.c_str());
      return false;
    }
    refusal_ = errno;
    return true;
  }

  std::string path_;
  bool immutable_ = false;
  int refusal_ = 0;
};

TEST_F(FileExports, TheFileSystemsRefusalIsReportedInGLibsWords) {
  const std::string csv = csvBytes(200'000);
  server.route("GET", kPath, ServerResponse::text(200, csv, "text/csv"));
  std::filesystem::create_directory(dir.file("closed"));
  std::filesystem::create_directory(dir.file("a-folder.csv"));
  struct Case {
    const char* what;
    std::string target;
    bool closeFolder;
    std::string folder;             // checked afterwards, when there is one
    std::vector<std::string> left;  // what it holds then
  };
  // The first two cases expect the errno's text at the end of the error. The third gives no exact
  // text: a file cannot be renamed over a folder, and the test asks only for some error, with both
  // folders still present and no temporary file beside them.
  const Case cases[] = {
      {"a folder that takes no new files", dir.file("closed/raport.csv"), true, dir.file("closed"), {}},
      {"a folder that is gone", dir.file("gone/raport.csv"), false, "", {}},
      {"a folder in place of the file", dir.file("a-folder.csv"), false, dir.path(), {"a-folder.csv", "closed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dialog.pick = c.target;
    server.clearRequests();
    std::unique_ptr<ClosedFolder> closed;
    std::string expected;
    if (c.closeFolder) {
      closed = std::make_unique<ClosedFolder>(c.folder);
      if (closed->refusal() == 0) {
        ADD_FAILURE() << "cannot keep files out of a folder here (no mode or attribute stops this user)";
        continue;
      }
      expected = g_strerror(closed->refusal());
    } else if (c.folder.empty()) {
      expected = g_strerror(ENOENT);
    }
    auto run = exportFrom(server.baseUrl());
    // Reopens the folder as soon as the export has ended, before the checks that could leave the
    // test early.
    closed.reset();
    ASSERT_TRUE(run->result.has_value());
    EXPECT_EQ(run->result->outcome, Outcome::Failed);
    // The server is asked even when the target cannot be written: the refusal comes up only after
    // the request was sent. Requests are cleared for each case to keep this count at 1.
    EXPECT_EQ(server.requestCount(), 1u);
    const std::string& error = run->result->error;
    // The operator reads about the file they chose, never about a hidden one of the exporter.
    EXPECT_EQ(error.find(".part"), std::string::npos) << error;
    if (c.closeFolder || c.folder.empty()) {
      EXPECT_NE(error.find(c.target), std::string::npos) << error;
    }
    if (!expected.empty()) {
      // Checks that the error ends with the system's text and has something before it, so the bare
      // errno message alone is not enough.
      EXPECT_TRUE(error.size() > expected.size() && error.compare(error.size() - expected.size(), expected.size(),
                                                                  expected) == 0)
          << error;
    } else {
      EXPECT_FALSE(error.empty());
    }
    if (!c.folder.empty()) {
      EXPECT_EQ(namesIn(c.folder), c.left);
    }
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("a-folder.csv")));
}

TEST_F(FileExports, AnAddressThatIsNotHttpFailsWithoutADialog) {
  // The trailing # turns the path and query that csvRequest appends into a fragment, so the
  // address still names an existing local file and would be readable if the file scheme were
  // accepted.
  auto run = exportFrom("file:///etc/passwd#");
  ASSERT_TRUE(run->result.has_value());
  EXPECT_EQ(run->result->outcome, Outcome::Failed);
  EXPECT_FALSE(run->result->error.empty());
  EXPECT_TRUE(dialog.shown.empty());
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace shell
