// The root side of an update: what /usr/libexec/varnell-desktop/install-update does once pkexec
// has asked the administrator. It trusts nothing the unprivileged terminal handed over: the
// package is read once into memory, verified with the key compiled into the helper, written
// where only root writes, checked to be this program's amd64 package of exactly the announced
// version and newer than the one installed, and only then given to apt-get.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/update/minisign.hpp"

namespace shell {

// Runs a program (argv[0] looked up in PATH) and gives its exit status and standard output;
// the tests stand in for apt-get here.
struct CommandResult {
  int status = -1;  // -1: it could not run
  std::string output;
};
using CommandRunner = std::function<CommandResult(const std::vector<std::string>& argv)>;
CommandResult runCommand(const std::vector<std::string>& argv);

struct UpdateInstallRequest {
  std::string packagePath;
  std::string signaturePath;
  std::string version;  // the manifest's
};

struct UpdateInstallSettings {
  core::update::PublicKey key;
  std::string workRoot = "/var/lib/varnell-desktop/updates";  // root-only copies go below it
  std::string packageName = "varnell-desktop";
  std::string architecture = "amd64";
  std::uint64_t sizeLimit = 512ull << 20;
  CommandRunner run = runCommand;
};

// Empty on success, else why the update was refused or failed.
std::string installUpdate(const UpdateInstallRequest& request, const UpdateInstallSettings& settings);

}  // namespace shell
