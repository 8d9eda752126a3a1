/*
 * Checks that timers run at their due time, in scheduling order when due together, and not after a
 * cancel.
 */
#include "core/testing/virtual_clock.hpp"

#include <gtest/gtest.h>

#include <string>

namespace core::testing {
namespace {

TEST(VirtualClock, RunsTimersAtTheirTimeInOrderAndHonoursCancel) {
  VirtualClock clock(0);
  std::string log;
  clock.schedule(100, [&] { log += "b@" + std::to_string(clock.nowMs()) + " "; });
  clock.schedule(50, [&] {
    log += "a@" + std::to_string(clock.nowMs()) + " ";
    // A zero delay set from a running timer still runs in the same advance, at time 50.
    clock.schedule(0, [&] { log += "a2@" + std::to_string(clock.nowMs()) + " "; });
  });
  auto c = clock.schedule(70, [&] { log += "cancelled "; });
  clock.schedule(100, [&] { log += "b'@" + std::to_string(clock.nowMs()) + " "; });
  clock.cancel(c);
  // Stops one short of 100, so both b timers must still wait.
  clock.advance(99);
  EXPECT_EQ(log, "a@50 a2@50 ");
  clock.advance(1);
  EXPECT_EQ(log, "a@50 a2@50 b@100 b'@100 ");
  EXPECT_EQ(clock.nowMs(), 100);
  EXPECT_EQ(clock.pending(), 0u);
}

}  // namespace
}  // namespace core::testing
