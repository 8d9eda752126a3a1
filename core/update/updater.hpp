// The native self-updater the interface starts (implemented by the shell with its own HTTPS
// session; tests give a scripted one).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace core::update {

// A newer release the updater found.
struct UpdateOffer {
  std::string currentVersion;
  std::string version;
  std::string date;
  std::string notes;
};

// One event of a download: "Started", "Progress" (bytes so far of `total`, 0 when unknown), "Finished".
struct UpdateProgress {
  std::string event;
  std::uint64_t received = 0;
  std::uint64_t total = 0;
};

class Updater {
 public:
  virtual ~Updater() = default;

  // Looks for a newer signed release. `done` gets the offer, or nothing and an empty error when
  // the release is not newer, or nothing and the error's message when the check failed (no
  // endpoint built in, offline, a manifest that does not read).
  using CheckDone = std::function<void(std::optional<UpdateOffer> offer, std::string error)>;
  virtual void check(CheckDone done) = 0;

  // Downloads the offered release, verifies its signature and installs it. `done` gets an empty
  // text on success, else the error's message. Nothing is installed that did not verify.
  virtual void downloadAndInstall(const UpdateOffer& offer, std::function<void(const UpdateProgress&)> progress,
                                  std::function<void(std::string error)> done) = 0;

  // Starts the installed program again with the same arguments and ends this one.
  virtual void relaunch() = 0;
};

}  // namespace core::update
