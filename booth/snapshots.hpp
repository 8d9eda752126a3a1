// What the lane cameras saw of one parking session: the pictures taken at entry and exit, the
// pictures that could not be taken, and the plates the number-plate cameras read. The server keeps
// them under the session's identity (ticket number or credential occurrence id).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/api_client.hpp"
#include "core/server_cache.hpp"
#include "frame/env.hpp"
#include "ui/element.hpp"

namespace booth {

// GET /api/snapshots/by-identity/<identity> (identity URL-encoded)
core::RequestId fetchSnapshots(core::ApiClient& api, const std::string& identity, core::ApiCallback done);

struct Snapshot {
  std::string id;
  std::optional<std::string> direction;  // entry, exit or anything else
  std::optional<std::string> capturedAt;
  bool operator==(const Snapshot&) const = default;
};

struct SnapshotFailure {
  std::optional<std::string> direction;  // nothing: both cameras
  std::string error;
  std::optional<std::string> occurredAt;
  bool operator==(const SnapshotFailure&) const = default;
};

struct PlateReading {
  std::string plate;
  std::optional<std::string> direction;
  std::optional<std::string> region;
  std::optional<std::string> at;
  std::optional<double> confidence;  // 0 to 1
  bool operator==(const PlateReading&) const = default;
};

// The answer for one identity. A missing or unreadable list counts as empty; entries that cannot
// be shown (a picture without id, a reading without plate text) are left out.
struct SnapshotSet {
  std::vector<Snapshot> snapshots;
  std::vector<SnapshotFailure> failures;
  std::vector<PlateReading> plates;

  static SnapshotSet fromJson(const nlohmann::json& j);
  bool empty() const { return snapshots.empty() && failures.empty() && plates.empty(); }
  bool operator==(const SnapshotSet&) const = default;
};

// Cached under snapshots/<identity>.
core::QuerySpec<SnapshotSet> snapshotsQuery(core::ApiClient& api, const std::string& identity);

// The readings with repeats removed: the same plate text in the same direction counts once, the
// first in the server's order kept.
std::vector<PlateReading> distinctPlates(const std::vector<PlateReading>& plates);

// The pictures of one identity: plate chips, a thumbnail per picture (a click shows it over the
// whole window, any click closes it) and a warning tile per picture that could not be taken.
// Reads the set through the shared cache (never polled; fetched again only when stale).
class SnapshotStrip {
 public:
  // `actionPrefix` names the strip's actions; two strips on one screen need different prefixes.
  explicit SnapshotStrip(frame::Env& env, std::string actionPrefix = "snapshots");

  // Shows another identity (empty: none, and nothing is fetched); read at the next sync.
  void setIdentity(const std::string& identity);
  const std::string& identity() const { return identity_; }

  void sync();
  ui::Element render() const;

 private:
  ui::Element renderSet(const SnapshotSet& set) const;

  frame::Env& env_;
  std::string prefix_;
  std::string identity_;
  core::Query<SnapshotSet> query_;
  std::string queryIdentity_;
  std::optional<std::string> enlarged_;  // id of the picture shown over the window
};

}  // namespace booth
