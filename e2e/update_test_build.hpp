// What the test build of the terminal (varnell-desktop-e2e, built with the tests, never packaged)
// adds to the shipped program: the update options --update-endpoint URL --update-public-key KEY
// --update-install-dir DIR, plain http to 127.0.0.1 for the release server, and an installer that
// runs the root helper's checks unprivileged and unpacks the package into DIR instead of handing it
// to apt-get. The new version is then started as DIR/usr/bin/varnell-desktop.
#pragma once

#include <string>

#include "shell/native/soup_updater.hpp"

namespace e2e {

struct UpdateTestOptions {
  std::string endpoint;
  std::string publicKey;
  std::string installDir;

  // Takes argv[i] (and its value, argv[i + 1]) when it is one of the options; false otherwise.
  // `error` is set when the option lacks its value.
  bool take(int argc, char** argv, int& i, std::string& error);
  bool any() const { return !endpoint.empty() || !publicKey.empty() || !installDir.empty(); }
  bool complete() const { return !endpoint.empty() && !publicKey.empty() && !installDir.empty(); }
};

// The helper's checks (signature with `publicKey`, package name, architecture, the announced
// version, newer than `installedVersion`) on a root-free work folder, then `dpkg-deb -x` of the
// checked copy into `installDir`.
shell::UpdateInstaller unpackingInstaller(std::string installDir, std::string publicKey, std::string installedVersion);

// Applies the options given: the endpoint and key replace the built-in ones, the loopback address
// is allowed, the installer unpacks and the relaunch starts the unpacked program.
void applyUpdateTestOptions(const UpdateTestOptions& options, const std::string& runningVersion,
                            shell::UpdaterSettings& settings, shell::UpdateInstaller& installer,
                            std::string& relaunchProgram);

}  // namespace e2e
