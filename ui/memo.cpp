/*
 * Keeps the process-wide build and epoch counters stamped on memo entries; raising the epoch makes
 * every older entry stale.
 */
#include "ui/memo.hpp"

namespace ui {
namespace {
std::uint64_t gBuild = 0;
std::uint64_t gEpoch = 1;
}  // namespace

std::uint64_t currentBuild() { return gBuild; }
void beginBuild() { ++gBuild; }
void forgetMemos() { ++gEpoch; }
std::uint64_t memoEpoch() { return gEpoch; }

const std::shared_ptr<const void>& memoMarker() {
  static const std::shared_ptr<const void> marker = std::make_shared<int>(0);
  return marker;
}

}  // namespace ui
