// The self-update routine of each interface start: look for a newer signed release in the
// background; when there is one, ask over whatever is shown; on OK download, verify and install it
// and start the new version. Every failure is only logged: the operator sees at most the question,
// and the running version carries on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/api_client.hpp"
#include "core/update/updater.hpp"
#include "frame/env.hpp"
#include "ui/element.hpp"

namespace frame {

class UpdateCheck {
 public:
  UpdateCheck(Env& env, core::update::Updater& updater);
  // Starts the check (once per interface start).
  void start();
  // The question while it is asked, else nothing.
  ui::Element render() const;
  bool asking() const { return stage_ == Stage::Asking; }

 private:
  enum class Stage { Idle, Checking, Asking, Installing, Relaunching, Done };
  void checked(std::optional<core::update::UpdateOffer> offer, std::string error);
  void accept();
  void decline();
  void progress(const core::update::UpdateProgress& event);
  void installed(const std::string& error);
  void skipped(const std::string& error);
  void relaunchWhenLogged(std::int64_t waitedMs);

  Env& env_;
  core::update::Updater& updater_;
  Stage stage_ = Stage::Idle;
  std::optional<core::update::UpdateOffer> offer_;
  int loggedTenths_ = -1;          // the last tenth of the download logged as Progress
  std::uint64_t loggedBytes_ = 0;  // ... or, without a known size, the bytes at the last entry
  core::Lifetime life_;
};

}  // namespace frame
