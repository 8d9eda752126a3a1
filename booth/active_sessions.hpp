// The vehicles counted inside: the records of GET /api/sessions/active and the booth's panel that
// lists them with a search, a transient/subscriber switch, countdowns of the grace period and the
// time each car has been inside.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/api_client.hpp"
#include "core/server_cache.hpp"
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

  // Paid and exit recorded, but still inside the grace period because the barrier has not
  // confirmed that the car left (never a subscriber's session).
  bool exitedInGrace() const { return !open && withinGrace && !subscription; }

  static std::optional<ActiveSession> fromJson(const nlohmann::json& j);
};

// The readable sessions of an answer's `sessions`, in the server's order.
std::vector<ActiveSession> activeSessionsOf(const nlohmann::json& answer);

// GET /api/sessions/active.
core::RequestId fetchActiveSessions(core::ApiClient& api, core::ApiCallback done);
const core::CacheKey& activeSessionsKey();

enum class SessionKind { All, Transient, Subscription };

// Whether the switch and the search text keep a session: the search (trimmed, any case) looks in
// the identity, the holder's name and the plate.
bool sessionMatches(const ActiveSession& s, SessionKind kind, const std::string& search);

class ActiveSessionsPanel {
 public:
  static constexpr std::int64_t kPollMs = 15'000;
  static constexpr std::int64_t kTickMs = 1'000;

  // `onOpen` receives the identity of a clicked row.
  ActiveSessionsPanel(frame::Env& env, std::function<void(const std::string&)> onOpen);
  ~ActiveSessionsPanel();
  ActiveSessionsPanel(const ActiveSessionsPanel&) = delete;
  ActiveSessionsPanel& operator=(const ActiveSessionsPanel&) = delete;

  ui::Element render();

 private:
  ui::Element renderTable(const std::vector<const ActiveSession*>& rows, std::int64_t now);
  void tick();

  frame::Env& env_;
  std::function<void(const std::string&)> onOpen_;
  core::ServerCache::Subscription sub_;
  std::string search_;
  SessionKind kind_ = SessionKind::All;
  core::TimerId ticker_ = 0;
};

}  // namespace booth
