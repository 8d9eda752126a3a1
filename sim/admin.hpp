// Administration records of the demo site: roles, the recycle bin, the system log and the
// backup settings with the state of the last run.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "sim/clock.hpp"
#include "sim/records.hpp"
#include "sim/subscriptions.hpp"

namespace sim {

using json = nlohmann::json;

// A named set of permissions; users get their permissions from their role.
struct Role {
  std::string id;
  std::string name;
  bool builtin = false;
  std::vector<std::string> permissions;  // in the order given
  std::vector<std::string> jobs;         // job templates the role was built from (unknown ids kept)
};

// Something deleted and kept for the retention period. Users and roles come back as they were;
// the other kinds keep the record they were deleted with.
struct BinItem {
  std::string kind;  // user, role, subscription, plan, tariff
  std::string id;
  std::string label;
  Millis deletedAt = 0;
  std::optional<User> user;
  std::optional<Role> role;
  std::optional<Subscription> subscription;
  json record;  // tariff
  std::vector<PlanVersion> planVersions = {};  // plan
};

constexpr int kBinRetentionDays = 30;

// ---- system log ----

int logLevelRank(std::string_view level);   // 0 for an unknown level
const char* logLevelName(int rank);

struct LogEntry {
  std::uint64_t seq = 0;
  Millis createdAt = 0;
  int rank = 30;
  bool frontend = false;
  std::string message;
  std::optional<int> httpStatus;
  std::optional<std::string> path;
  json context;  // null when none
  std::optional<std::string> stack;
};

struct LogFilter {
  std::optional<int> minRank;           // this level and the ones above it
  std::optional<bool> frontend;         // the source
  std::optional<Millis> since;          // createdAt at or after
  std::size_t limit = 500;
};

// The server's log with the entries the terminals ship. An entry equal to the newest one (same
// level, source, message, path and status, no stack) is folded into it: its context counts
// `_repeat` and keeps `_firstAt`, and it takes the newer time.
class LogStore {
 public:
  static constexpr std::size_t kMaxHeld = 250'000;

  void append(LogEntry e, bool fold = true);
  // Newest first; the entries as JSON text.
  std::string queryText(const LogFilter& f) const;
  std::size_t size() const { return entries_.size(); }
  const std::deque<LogEntry>& entries() const { return entries_; }

  static json entryJson(const LogEntry& e);

 private:
  std::deque<LogEntry> entries_;  // oldest first, createdAt never decreasing
  std::deque<std::string> texts_;  // each entry written out as answered
  std::uint64_t nextSeq_ = 1;
};

// ---- backup ----

struct BackupState {
  std::optional<std::string> targetDir;  // as the administrator wrote it (absolute)
  int keepLast = 7;
  int keepDailyDays = 14;
  bool running = false;
  std::optional<Millis> lastSuccessAt;
  std::optional<std::int64_t> lastBytes;
  int lastPruned = 0;
  std::optional<std::string> lastError;
  std::optional<Millis> lastErrorAt;
  std::string root;     // the sandbox every location lives in
  bool ownRoot = false; // made at start and removed at the end
};

}  // namespace sim
