// A report's CSV export as the shell makes it: the file exporter downloads from a server on the
// loopback (its own thread, rows produced while they are sent) into a temporary folder, with the
// save dialog answered at once. Prints the throughput and the process's peak memory (VmHWM)
// before and after exports of 10 MB and 50 MB, so that growth with the file's size shows; then,
// for comparison, the peak after the same 50 MB read whole through the ordinary request client.
// Prints figures, passes no judgement; needs no display.
//
//   report_export_bench [--runs N]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <glib.h>

#include "shell/native/file_export.hpp"
#include "shell/native/soup_transport.hpp"
#include "shell/testing/loopback_server.hpp"
#include "shell/testing/raw_http_server.hpp"
#include "shell/testing/temp_dir.hpp"

namespace {

constexpr std::size_t kMB = 1000 * 1000;

// A field of /proc/self/status in kB ("VmHWM", "VmRSS").
long statusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(in, line)) {
    if (line.compare(0, prefix.size(), prefix) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  }
  return -1;
}

// Answers every connection with a CSV of `size` bytes, produced row by row as it is sent.
shell::testing::RawHttpServer::Answer csvOf(const std::size_t* size) {
  return [size](shell::testing::RawHttpServer::Connection& c) {
    const std::size_t total = *size;
    if (!c.send("HTTP/1.1 200 OK\r\nContent-Type: text/csv; charset=utf-8\r\nContent-Length: " +
                std::to_string(total) + "\r\n\r\n"))
      return;
    std::string piece = "bucket,entries,exits,revenueMinor\n";
    std::size_t produced = piece.size();
    for (std::size_t row = 0;; piece.clear()) {
      for (; piece.size() < 64 * 1024 && produced < total; ++row) {
        std::string line = "2024-05-" + std::to_string(row % 28 + 1) + "T" + std::to_string(row % 24) + ":00," +
                           std::to_string(row % 97) + "," + std::to_string(row % 89) + "," +
                           std::to_string(row * 1234 % 99991) + "\n";
        if (produced + line.size() > total) line.resize(total - produced);
        produced += line.size();
        piece += line;
      }
      if (piece.empty() || !c.send(piece)) return;
    }
  };
}

struct Figures {
  bool ok = false;
  double seconds = 0;
  std::string error;
};

Figures exportOnce(shell::SoupFileExporter& exporter, const std::string& url) {
  core::FileExportRequest request;
  request.url = url;
  request.suggestedName = "report.csv";
  std::optional<core::FileExportResult> result;
  const gint64 began = g_get_monotonic_time();
  exporter.start(request, [](core::FileExportProgress) {}, [&](core::FileExportResult r) { result = std::move(r); });
  shell::testing::runLoopUntil([&] { return result.has_value(); }, 600'000);
  Figures f;
  f.seconds = static_cast<double>(g_get_monotonic_time() - began) / 1e6;
  f.ok = result && result->outcome == core::FileExportResult::Outcome::Saved;
  f.error = result ? result->error : "no result within 10 minutes";
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: %s [--runs N]\n", argv[0]);
      return 2;
    }
  }

  shell::testing::TempDir dir;
  const std::string target = dir.file("report.csv");
  std::size_t size = 0;
  shell::testing::RawHttpServer server(csvOf(&size));
  const std::string url = server.baseUrl() + "/api/reports/summary.csv?from=2024-01-01&to=2024-12-31&bucket=hour";
  shell::SoupHttpTransport http;
  shell::SoupFileExporter exporter(
      http.session(), [] { return nullptr; },
      [&](const core::FileExportRequest&, GtkWindow*, std::function<void(std::optional<std::string>)> chosen) {
        chosen(target);
        return std::function<void()>([] {});
      });

  std::printf("report_export_bench: %d run(s) per size, server and client in one process over loopback\n", runs);
  std::printf("%-34s %10s %10s\n", "", "VmHWM kB", "VmRSS kB");
  std::printf("%-34s %10ld %10ld\n", "before any export", statusKb("VmHWM"), statusKb("VmRSS"));
  for (std::size_t megabytes : {10u, 50u}) {
    size = megabytes * kMB;
    std::vector<double> rates;
    for (int run = 0; run < runs; ++run) {
      Figures f = exportOnce(exporter, url);
      if (!f.ok) {
        std::printf("export of %zu MB failed: %s\n", megabytes, f.error.c_str());
        return 1;
      }
      rates.push_back(static_cast<double>(size) / kMB / f.seconds);
    }
    std::sort(rates.begin(), rates.end());
    char label[64];
    std::snprintf(label, sizeof label, "after %zu MB export(s)", megabytes);
    std::printf("%-34s %10ld %10ld   %.0f MB/s median (%.0f–%.0f)\n", label, statusKb("VmHWM"), statusKb("VmRSS"),
                rates[rates.size() / 2], rates.front(), rates.back());
  }

  // The same answer read whole, as an ordinary request would: what streaming avoids.
  size = 50 * kMB;
  core::HttpRequest whole;
  whole.url = url;
  std::optional<std::size_t> received;
  http.send(whole, [&](core::HttpResult r) {
    auto* response = std::get_if<core::HttpResponse>(&r);
    received = response ? response->body.size() : 0;
  });
  shell::testing::runLoopUntil([&] { return received.has_value(); }, 600'000);
  std::printf("%-34s %10ld %10ld   (%zu bytes held in memory)\n", "after 50 MB read whole, for scale", statusKb("VmHWM"),
              statusKb("VmRSS"), received.value_or(0));
  return 0;
}
