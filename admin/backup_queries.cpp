/*
 * Turns the backup service's JSON into typed values, turns the settings back into JSON, and wraps
 * the HTTP calls. The request functions hand the raw answer to a callback, while backupStatusQuery
 * joins the status request to BackupStatus::fromJson under one cache key, so that watchers and
 * invalidateBackupStatus address the same entry. Parsing is lenient: a field of the wrong shape
 * ends up unset, false or at a default instead of failing the whole answer.
 */
#include "admin/backup_queries.hpp"

#include <charconv>

#include "core/json_fields.hpp"

namespace admin {

namespace fields = core::fields;
using nlohmann::json;

BackupStatus BackupStatus::fromJson(const json& answer) {
  BackupStatus s;
  s.configured = fields::isTrue(answer, "configured");
  s.running = fields::isTrue(answer, "running");
  s.targetDir = fields::text(answer, "targetDir");
  s.keepLast = fields::integer(answer, "keepLast");
  s.keepDailyDays = fields::integer(answer, "keepDailyDays");
  s.keyPresent = fields::isTrue(answer, "keyPresent");
  s.lastSuccessAt = fields::nonEmptyText(answer, "lastSuccessAt");
  if (const json* r = fields::object(answer, "lastResult")) {
    // An object makes lastResult present even when its parts are unusable: bytes -20 with
    // prunedFiles "3" keeps -20 and counts 0 pruned files.
    s.lastResult = BackupResult{fields::integer(*r, "bytes"), fields::integer(*r, "prunedFiles").value_or(0)};
  }
  s.lastError = fields::nonEmptyText(answer, "lastError");
  if (s.lastError && s.lastError->size() > 4096) s.lastError = s.lastError->substr(0, 4096);
  s.lastErrorAt = fields::nonEmptyText(answer, "lastErrorAt");
  return s;
}

BackupTestOutcome backupTestOutcomeOf(const json& answer) {
  if (fields::isTrue(answer, "ok")) return BackupTestOutcome::Ok;
  const std::string reason = fields::text(answer, "reason").value_or("");
  if (reason == "empty") return BackupTestOutcome::Empty;
  if (reason == "not_a_dir") return BackupTestOutcome::NotADir;
  if (reason == "not_writable") return BackupTestOutcome::NotWritable;
  // Unlisted reasons such as "enoent", and a reason that is absent or not text, end here.
  return BackupTestOutcome::Missing;
}

json BackupConfig::toJson() const {
  json body = json::object();
  body["targetDir"] = targetDir ? json(*targetDir) : json(nullptr);
  body["keepLast"] = keepLast ? json(*keepLast) : json(nullptr);
  body["keepDailyDays"] = keepDailyDays ? json(*keepDailyDays) : json(nullptr);
  return body;
}

namespace {
std::string fixed(double v, int decimals) {
  char buf[64];
  // The largest input, 2^63-1 bytes, gives "8589934592.00", 13 characters, so to_chars cannot run
  // out of room.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  return std::string(buf, r.ptr);
}
}  // namespace

std::string formatBackupSize(std::int64_t bytes) {
  if (bytes < 0) return "—";
  if (bytes < 1024) return std::to_string(bytes) + " B";
  const double mb = static_cast<double>(bytes) / 1048576.0;
  // The unit is chosen before rounding: 1073741823 bytes lies just under 1024 MB and shows as
  // "1024.0 MB", while 1572864000 bytes is 1500 MB and shows as "1.46 GB".
  if (mb < 1024) return fixed(mb, 1) + " MB";
  return fixed(mb / 1024.0, 2) + " GB";
}

core::RequestId fetchBackupStatus(core::ApiClient& api, core::ApiCallback done) {
  return api.get("/api/backup/status", std::move(done));
}

core::RequestId saveBackupConfig(core::ApiClient& api, const BackupConfig& config, core::ApiCallback done) {
  return api.send("PUT", "/api/backup/config", config.toJson(), std::move(done));
}

core::RequestId testBackupTarget(core::ApiClient& api, const std::string& targetDir, core::ApiCallback done) {
  return api.send("POST", "/api/backup/test", json{{"targetDir", targetDir}}, std::move(done));
}

core::RequestId runBackup(core::ApiClient& api, core::ApiCallback done) {
  return api.send("POST", "/api/backup/run", nullptr, std::move(done));
}

core::CacheKey backupStatusKey() { return {"backup-status"}; }

core::QuerySpec<BackupStatus> backupStatusQuery(core::ApiClient& api, bool following) {
  core::CacheOptions options;
  if (following) options.pollMs = kBackupPollMs;
  // The lambda holds api by reference, so api must outlive the query.
  return {backupStatusKey(), [&api](core::ApiCallback done) { return fetchBackupStatus(api, std::move(done)); },
          BackupStatus::fromJson, options};
}

void invalidateBackupStatus(core::ServerCache& cache) { cache.invalidate(backupStatusKey()); }

}  // namespace admin
