// The vehicles counted inside: the records of GET /api/sessions/active (booth_queries.hpp reads
// them) and the booth's panel that lists them with a search, a transient/subscriber switch, countdowns of the grace period and the
// time each car has been inside.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/api_client.hpp"
#include "core/server_cache.hpp"
#include "ui/memo.hpp"
#include "frame/env.hpp"
#include "ui/element.hpp"

namespace booth {

// One vehicle counted inside. A record without a usable identity is not read.
struct ActiveSession {
  std::string identity;
  bool subscription = false;
  std::optional<std::string> subscriptionHolder;
  std::optional<std::string> plate;
  std::string enteredAt;  // ISO 8601 as sent; "" when not sent
  std::optional<std::string> exitedAt;
  bool open = false;
  bool withinGrace = false;
  std::optional<std::string> graceExpiresAt;
  bool overstay = false;
  // The instants above, read once when the answer arrives (nothing when unreadable).
  std::optional<std::int64_t> enteredAtMs;
  std::optional<std::int64_t> exitedAtMs;
  std::optional<std::int64_t> graceExpiresAtMs;

  // Paid and exit recorded, but still inside the grace period because the barrier has not
  // confirmed that the car left (never a subscriber's session).
  bool exitedInGrace() const { return !open && withinGrace && !subscription; }

  static std::optional<ActiveSession> fromJson(const nlohmann::json& j);
  bool operator==(const ActiveSession&) const = default;
};

// The readable sessions of an answer's `sessions`, in the server's order.
std::vector<ActiveSession> activeSessionsOf(const nlohmann::json& answer);

enum class SessionKind { All, Transient, Subscription };

// Whether the switch and the search text keep a session: the search (trimmed, any case) looks in
// the identity, the holder's name and the plate.
bool sessionMatches(const ActiveSession& s, SessionKind kind, const std::string& search);

// The booth's list of the vehicles inside. Its rows are memoised: a row is built again only when
// its record changed or the clock moved what it shows (the elapsed minutes, the grace countdown,
// the day of the entry).
class ActiveSessionsPanel {
 public:
  static constexpr std::int64_t kPollMs = 15'000;
  static constexpr std::int64_t kTickMs = 1'000;

  // `onOpen` receives the identity of a clicked row.
  ActiveSessionsPanel(frame::Env& env, std::function<void(const std::string&)> onOpen);
  ~ActiveSessionsPanel();
  ActiveSessionsPanel(const ActiveSessionsPanel&) = delete;
  ActiveSessionsPanel& operator=(const ActiveSessionsPanel&) = delete;

  void sync();
  ui::Element render() const;

 private:
  // What a row shows besides its record: the clock's share, in the units the row shows it.
  struct RowClock {
    std::optional<std::int64_t> elapsedMinutes;
    std::optional<std::int64_t> graceSecondsLeft;
    std::optional<int> entryDaysAgo;
    bool operator==(const RowClock&) const = default;
  };
  using RowDeps = std::pair<ActiveSession, RowClock>;

  ui::Element renderTable(std::int64_t now) const;
  ui::Element row(const ActiveSession& s, const RowClock& clock, std::int64_t now) const;
  RowClock clockOf(const ActiveSession& s, std::int64_t now) const;
  void tick();

  frame::Env& env_;
  std::function<void(const std::string&)> onOpen_;
  core::Query<std::vector<ActiveSession>> query_;
  std::string search_;
  SessionKind kind_ = SessionKind::All;
  // Derived in sync: the positions of the shown sessions in the answer, for the answer's version
  // and the switches it was made with.
  std::vector<std::size_t> shown_;
  std::tuple<std::uint64_t, std::string, SessionKind> shownFor_{0, "", SessionKind::All};
  core::TimerId ticker_ = 0;
  mutable ui::Memo<RowDeps> rows_;
};

}  // namespace booth
