#include "shell/native/glib_clock.hpp"

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/testing/loopback_server.hpp"

namespace shell {
namespace {

using testing::runLoopFor;
using testing::runLoopUntil;

TEST(GlibClockTest, TimersRunInDueOrderAndTiesInScheduleOrder) {
  GlibClock clock;
  std::vector<std::string> ran;
  for (auto [delay, name] : std::vector<std::pair<int, std::string>>{
           {30, "30"}, {10, "10a"}, {20, "20"}, {0, "0"}, {10, "10b"}, {-5, "negative"}}) {
    clock.schedule(delay, [&ran, name = name] { ran.push_back(name); });
  }
  EXPECT_TRUE(ran.empty()) << "a timer ran inside schedule()";
  ASSERT_TRUE(runLoopUntil([&] { return ran.size() == 6; }, 5000));
  EXPECT_EQ(ran, (std::vector<std::string>{"0", "negative", "10a", "10b", "20", "30"}));
  EXPECT_EQ(clock.pendingCount(), 0u);
}

// The interface's renders are timers of this clock. While live messages and answers keep the
// loop busy, the web view must still get to deliver the page's acknowledgements (its message
// dispatch runs at G_PRIORITY_HIGH_IDLE) and GTK to redraw (G_PRIORITY_HIGH_IDLE + 20), or the
// next render never goes out; work at default priority (the network) still comes first.
TEST(GlibClockTest, DueTimersGiveWayToTheWebViewAndRedrawsButNotToIdleWork) {
  GlibClock clock;
  std::vector<std::string> ran;
  auto add = [&](int priority, const char* name) {
    auto* entry = new std::pair<std::vector<std::string>*, std::string>(&ran, name);
    g_idle_add_full(
        priority,
        [](gpointer data) -> gboolean {
          auto* e = static_cast<std::pair<std::vector<std::string>*, std::string>*>(data);
          e->first->push_back(e->second);
          return G_SOURCE_REMOVE;
        },
        entry, [](gpointer data) { delete static_cast<std::pair<std::vector<std::string>*, std::string>*>(data); });
  };
  clock.schedule(0, [&] { ran.push_back("render"); });
  add(G_PRIORITY_DEFAULT_IDLE, "idle work");
  add(G_PRIORITY_HIGH_IDLE + 20, "redraw");
  add(G_PRIORITY_HIGH_IDLE, "page message");
  add(G_PRIORITY_DEFAULT, "network");
  ASSERT_TRUE(runLoopUntil([&] { return ran.size() == 5; }, 5000));
  EXPECT_EQ(ran, (std::vector<std::string>{"network", "page message", "redraw", "render", "idle work"}));
}

TEST(GlibClockTest, AHeldUpLoopStillRunsTimersInDueOrder) {
  GlibClock clock;
  std::vector<std::string> ran;
  clock.schedule(20, [&] { ran.push_back("late"); });
  clock.schedule(5, [&] { ran.push_back("early"); });
  g_usleep(40 * 1000);  // the loop is busy elsewhere; both timers fall due meanwhile
  clock.schedule(0, [&] { ran.push_back("now"); });
  ASSERT_TRUE(runLoopUntil([&] { return ran.size() == 3; }, 5000));
  EXPECT_EQ(ran, (std::vector<std::string>{"early", "late", "now"}));
}

TEST(GlibClockTest, ATimerNeverRunsBeforeItsDelay) {
  GlibClock clock;
  const std::int64_t scheduledAt = clock.monotonicMs();
  std::int64_t ranAt = -1;
  clock.schedule(60, [&] { ranAt = clock.monotonicMs(); });
  ASSERT_TRUE(runLoopUntil([&] { return ranAt >= 0; }, 5000));
  EXPECT_GE(ranAt - scheduledAt, 60);
}

TEST(GlibClockTest, CancelledTimersNeverRun) {
  GlibClock clock;
  std::vector<std::string> ran;
  auto a = clock.schedule(10, [&] { ran.push_back("a"); });
  auto b = clock.schedule(0, [&] { ran.push_back("b"); });
  core::TimerId c = 0;
  clock.schedule(5, [&] {
    ran.push_back("canceller");
    clock.cancel(c);  // cancelled from inside another timer
  });
  c = clock.schedule(15, [&] { ran.push_back("c"); });
  auto d = clock.schedule(20, [&] { ran.push_back("d"); });
  clock.cancel(a);
  clock.cancel(b);
  clock.cancel(a);      // twice
  clock.cancel(12345);  // unknown
  ASSERT_TRUE(runLoopUntil([&] { return ran.size() == 2; }, 5000));
  clock.cancel(d);  // already ran: no effect on anything else
  runLoopFor(50);
  EXPECT_EQ(ran, (std::vector<std::string>{"canceller", "d"}));
  EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST(GlibClockTest, TimersScheduledFromATimerRunLaterNotInside) {
  GlibClock clock;
  std::vector<std::string> ran;
  clock.schedule(0, [&] {
    clock.schedule(0, [&] { ran.push_back("inner"); });
    ran.push_back("outer");
  });
  ASSERT_TRUE(runLoopUntil([&] { return ran.size() == 2; }, 5000));
  EXPECT_EQ(ran, (std::vector<std::string>{"outer", "inner"}));
}

TEST(GlibClockTest, ADestroyedClockRunsNothingMore) {
  int ran = 0;
  {
    GlibClock clock;
    clock.schedule(0, [&] { ++ran; });
    clock.schedule(10, [&] { ++ran; });
  }
  auto clock = std::make_unique<GlibClock>();
  clock->schedule(0, [&] {
    ++ran;
    clock.reset();  // a timer may end the clock that runs it
  });
  clock->schedule(0, [&] { ++ran; });
  runLoopFor(60);
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(clock, nullptr);
}

TEST(GlibClockTest, WallClockIsInMillisecondsSinceTheEpoch) {
  GlibClock clock;
  const std::int64_t seconds = static_cast<std::int64_t>(std::time(nullptr));
  EXPECT_NEAR(static_cast<double>(clock.nowMs()), static_cast<double>(seconds) * 1000.0, 5000.0);
  const std::int64_t a = clock.monotonicMs();
  g_usleep(20 * 1000);
  EXPECT_GE(clock.monotonicMs() - a, 20);
}

}  // namespace
}  // namespace shell
