// The server's database backup: its status, settings, location test and run, and the cached status.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/api_client.hpp"
#include "core/server_cache.hpp"

namespace admin {

struct BackupResult {
  std::optional<std::int64_t> bytes;
  std::int64_t prunedFiles = 0;
  bool operator==(const BackupResult&) const = default;
};

struct BackupStatus {
  bool configured = false;
  bool running = false;
  std::optional<std::string> targetDir;
  std::optional<std::int64_t> keepLast;
  std::optional<std::int64_t> keepDailyDays;
  bool keyPresent = false;
  std::optional<std::string> lastSuccessAt;
  std::optional<BackupResult> lastResult;
  std::optional<std::string> lastError;
  std::optional<std::string> lastErrorAt;
  bool operator==(const BackupStatus&) const = default;

  static BackupStatus fromJson(const nlohmann::json& answer);
};

enum class BackupTestOutcome { Ok, Empty, NotADir, NotWritable, Missing };
BackupTestOutcome backupTestOutcomeOf(const nlohmann::json& answer);

// The settings as sent: blank texts become null.
struct BackupConfig {
  std::optional<std::string> targetDir;
  std::optional<std::int64_t> keepLast;
  std::optional<std::int64_t> keepDailyDays;
  nlohmann::json toJson() const;
};

// A size as the status shows it: "512 B", "0.0 MB", "5.0 MB", "1.46 GB"; "—" for a negative size.
std::string formatBackupSize(std::int64_t bytes);

// GET /api/backup/status
core::RequestId fetchBackupStatus(core::ApiClient& api, core::ApiCallback done);
// PUT /api/backup/config  {targetDir, keepLast, keepDailyDays}
core::RequestId saveBackupConfig(core::ApiClient& api, const BackupConfig& config, core::ApiCallback done);
// POST /api/backup/test  {targetDir}
core::RequestId testBackupTarget(core::ApiClient& api, const std::string& targetDir, core::ApiCallback done);
// POST /api/backup/run
core::RequestId runBackup(core::ApiClient& api, core::ApiCallback done);

inline constexpr std::int64_t kBackupPollMs = 2000;
// ['backup-status']
core::CacheKey backupStatusKey();
// The status; `following` polls it every 2 s (while a backup runs).
core::QuerySpec<BackupStatus> backupStatusQuery(core::ApiClient& api, bool following);
// Reads the status again (after a run was asked for).
void invalidateBackupStatus(core::ServerCache& cache);

}  // namespace admin
