// The self-updater: reads the release manifest over HTTPS with its own libsoup session (no
// cookies of the site), downloads the release into memory, verifies its minisign signature with
// the compiled-in key, and only then writes it (0600, in a fresh 0700 directory) for the
// installer. Every address it fetches, redirects included, must pass the address policy.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <glib.h>
#include <libsoup/soup.h>

#include "core/update/release_manifest.hpp"
#include "core/update/updater.hpp"

namespace shell {

struct UpdaterSettings {
  std::string endpoint;        // the manifest's address; empty: no check (a skipped entry)
  std::string publicKey;       // base64 of the minisign public key file
  std::string currentVersion;  // this program's version
  core::update::AddressPolicy policy;
  unsigned manifestLimitMs = 30'000;         // the whole manifest request
  unsigned silenceLimitMs = 60'000;          // the download, without a byte
  std::uint64_t packageLimit = 512ull << 20;  // the download's size
};

// Installs a verified package: its path, the path of its signature file and the manifest's
// version; `done` gets an empty text on success, else why not.
using UpdateInstaller = std::function<void(const std::string& package, const std::string& signature,
                                           const std::string& version, std::function<void(std::string)> done)>;

// pkexec /usr/libexec/varnell-desktop/install-update <package> <signature> <version>: the helper
// checks the package again as root and installs it with apt-get. A refused or dismissed password
// is a failure.
UpdateInstaller pkexecInstaller(std::string helper = "/usr/libexec/varnell-desktop/install-update");

class SoupUpdater : public core::update::Updater {
 public:
  SoupUpdater(UpdaterSettings settings, UpdateInstaller install, std::function<void()> relaunch);
  // Stops what runs; no callback runs afterwards.
  ~SoupUpdater() override;
  SoupUpdater(const SoupUpdater&) = delete;
  SoupUpdater& operator=(const SoupUpdater&) = delete;

  void check(CheckDone done) override;
  void downloadAndInstall(const core::update::UpdateOffer& offer,
                          std::function<void(const core::update::UpdateProgress&)> progress,
                          std::function<void(std::string error)> done) override;
  void relaunch() override;

  // The directory the last verified package was written to (tests read it); empty before.
  const std::string& lastDownloadDir() const { return lastDir_; }

 private:
  struct Fetch;
  using FetchDone = std::function<void(std::string body, std::string error)>;
  using FetchProgress = std::function<void(std::uint64_t received, std::uint64_t total)>;
  void fetch(const std::string& url, std::uint64_t limit, unsigned totalMs, unsigned silenceMs,
             FetchProgress progress, FetchDone done);

  UpdaterSettings settings_;
  UpdateInstaller install_;
  std::function<void()> relaunch_;
  SoupSession* session_ = nullptr;
  GCancellable* cancellable_ = nullptr;
  std::optional<core::update::ReleaseManifest> offered_;
  std::string lastDir_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace shell
