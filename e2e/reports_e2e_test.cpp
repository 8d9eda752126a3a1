// End-to-end on the real shell against the demo site: a supervisor reads the reports, switches
// the period and the grouping (90 days by hour), and saves the report as CSV through the desktop's
// save dialog, answered with real key presses; a slowed export shows its progress and a cut one
// its failure, leaving nothing behind.

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "e2e/demo_shell.hpp"
#include "e2e/run_program.hpp"
#include "e2e/site_client.hpp"
#include "e2e/webdriver.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const char* kXdotool = "/usr/bin/xdotool";

// Every chart of the report: SVG elements of the SVG namespace with a box on the screen.
const char* kChartsDrawn = R"JS(
  const body = document.querySelector('[data-testid=report-body]');
  if (!body) return null;
  const svgs = [...body.querySelectorAll('svg')];
  if (svgs.length < 5) return null;
  return svgs.every((s) => s.namespaceURI === 'http://www.w3.org/2000/svg' &&
                           s.getBoundingClientRect().width > 0 && s.getBoundingClientRect().height > 0);
)JS";

class ReportsE2E : public e2e::DemoShellTest {
 protected:
  e2e::Session& s() { return *session_; }

  void waitForCharts(const std::string& what) {
    EXPECT_EQ(s().waitFor(std::string("const r = (() => {") + kChartsDrawn + "})(); return r === null ? null : r;", what,
                          std::chrono::seconds(30)),
              true);
  }
  std::string status() {
    json v = s().execute(
        "const el = document.querySelector('[data-testid=report-export-status]'); return el ? el.textContent : '';");
    return v.is_string() ? v.get<std::string>() : "";
  }
  // Presses "Export CSV" and answers the save dialog with `path`, typed as real keys.
  void exportTo(const fs::path& path, const std::string& dialogTitle) {
    s().execute("document.querySelector('[data-testid=report-export]').click();");
    std::string window;
    for (int i = 0; i < 100 && window.empty(); ++i) {
      try {
        std::stringstream found(e2e::runProgram({kXdotool, "search", "--onlyvisible", "--name", "^" + dialogTitle + "$"}));
        found >> window;
      } catch (const std::exception&) {
      }
      if (window.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(window.empty()) << "no save dialog named " << dialogTitle;
    e2e::runProgram({kXdotool, "windowfocus", "--sync", window});
    e2e::runProgram({kXdotool, "key", "--window", window, "ctrl+a"});
    e2e::runProgram({kXdotool, "type", "--window", window, "--delay", "15", path.string()});
    e2e::runProgram({kXdotool, "key", "--window", window, "Return"});
  }
  static std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
  }
};

TEST_F(ReportsE2E, ChartsDrawForEveryPeriodAndTheExportSavesTheServersCsv) {
  if (!fs::exists(kXdotool)) GTEST_SKIP() << "xdotool is not installed";
  signIn("supervisor", "supervisor-demo");
  s().execute("[...document.querySelectorAll('button.nav-link')].find((b) => b.textContent === 'Raportet').click();");
  waitForCharts("the report of 30 days");
  EXPECT_EQ(s().execute("return document.querySelector('[data-testid=reports-view]').dataset.bucket;"), "day");

  s().click(s().find("[data-testid=report-presets] button:nth-child(2)"));  // 7 days
  s().waitFor("return document.querySelector('[data-testid=report-presets] button:nth-child(2)')"
              ".getAttribute('aria-pressed') === 'true';",
              "7 days chosen");
  waitForCharts("the report of 7 days");

  // 90 days by hour.
  s().click(s().find("[data-testid=report-presets] button:nth-child(4)"));
  s().waitFor("return document.querySelector('[data-testid=reports-view]').dataset.bucket === 'month';", "by month");
  waitForCharts("the report of 90 days by month");
  s().execute("const b = document.querySelector('[data-testid=report-bucket]'); b.value = 'hour';"
              "b.dispatchEvent(new Event('change', { bubbles: true }));");
  s().waitFor("return document.querySelector('[data-testid=report-chart-flow] .chart-hits')?.dataset.categories >= 2000;",
              "90 days of hours", std::chrono::seconds(30));
  waitForCharts("the report of 90 days by hour");

  // Screenshots at 1280 × 800 in both themes and languages.
  screenshotsInBothThemesAndLanguages("reports", [&] { waitForCharts("the charts after a switch"); });

  // A slowed export: its progress, then the file, byte for byte the server's CSV.
  e2e::SiteClient admin(site_->url(), "admin", "admin-demo");
  ASSERT_EQ(admin.post("/api/sim/export", {{"bytesPerSecond", 40'000}, {"cutAfterBytes", nullptr}}).status, 200);
  const fs::path folder = dataHome_ / "exports";
  fs::create_directories(folder);
  exportTo(folder / "raport.csv", "Ruaj raportin si CSV");
  s().waitFor("const el = document.querySelector('[data-testid=report-export-status]');"
              "return el && el.textContent.startsWith('Duke eksportuar… ');",
              "the export's progress", std::chrono::seconds(30));
  EXPECT_TRUE(s().execute("return document.querySelector('[data-testid=report-export]').disabled;") == true);
  s().waitFor("const el = document.querySelector('[data-testid=report-export-status]');"
              "return el && el.textContent.startsWith('U ruajt në ');",
              "the export saved", std::chrono::seconds(60));
  EXPECT_EQ(status(), "U ruajt në " + (folder / "raport.csv").string());
  const json period = s().execute(
      "const v = document.querySelector('[data-testid=reports-view]').dataset; return [v.from, v.to, v.bucket];");
  e2e::SiteClient supervisor(site_->url(), "supervisor", "supervisor-demo");
  const auto csv = supervisor.get("/api/reports/summary.csv?from=" + period[0].get<std::string>() +
                                  "&to=" + period[1].get<std::string>() + "&bucket=" + period[2].get<std::string>());
  ASSERT_EQ(csv.status, 200);
  EXPECT_GT(csv.text.size(), 10'000u);
  EXPECT_EQ(readAll(folder / "raport.csv"), csv.text);

  // A cut export: the failure in red, no file and no temporary left.
  ASSERT_EQ(admin.post("/api/sim/export", {{"bytesPerSecond", nullptr}, {"cutAfterBytes", 2000}}).status, 200);
  exportTo(folder / "e-prere.csv", "Ruaj raportin si CSV");
  s().waitFor("const el = document.querySelector('[data-testid=report-export-status]');"
              "return el && el.textContent.startsWith('Eksportimi dështoi: ');",
              "the export's failure", std::chrono::seconds(30));
  EXPECT_FALSE(fs::exists(folder / "e-prere.csv"));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"raport.csv"});
}

}  // namespace
