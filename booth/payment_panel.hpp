// The booth's dialog for one ticket. It looks the parking session up (GET /api/session/<identity>)
// and shows what the server answered: while the lookup runs a note, a failure's message in place,
// otherwise the identity, the entry time and the total the server computed.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/api_client.hpp"
#include "core/server_cache.hpp"
#include "frame/env.hpp"
#include "ui/element.hpp"

namespace booth {

// GET /api/session/<identity> (identity URL-encoded).
core::RequestId lookupSession(core::ApiClient& api, const std::string& identity, core::ApiCallback done);
core::CacheKey sessionKey(const std::string& identity);

class PaymentPanel {
 public:
  static constexpr const char* kDialogId = "payment-panel";

  explicit PaymentPanel(frame::Env& env);

  // Opens the panel for a ticket (a panel already open is replaced). `onClose` runs when the
  // operator closes it.
  void open(const std::string& identity, std::function<void()> onClose = {});
  void close();
  bool isOpen() const { return identity_.has_value(); }
  const std::optional<std::string>& identity() const { return identity_; }

  // Nothing while closed.
  ui::Element render();

 private:
  ui::Element renderBody();

  frame::Env& env_;
  std::optional<std::string> identity_;
  std::function<void()> onClose_;
  core::ServerCache::Subscription sub_;
};

}  // namespace booth
