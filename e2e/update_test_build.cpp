/*
 * Accepts the update options of the test build and puts them into force. UpdateTestOptions::take
 * collects the values from the command line. Once all three are there, applyUpdateTestOptions
 * replaces the endpoint, the key, the installer and the program to relaunch together; an
 * incomplete set replaces none of them. The installer runs shell::installUpdate with its own
 * command runner, so only the commands it launches differ.
 */
#include "e2e/update_test_build.hpp"

#include <glib.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "shell/install_update.hpp"

namespace e2e {

bool UpdateTestOptions::take(int argc, char** argv, int& i, std::string& error) {
  std::string* target = nullptr;
  if (std::strcmp(argv[i], "--update-endpoint") == 0) target = &endpoint;
  else if (std::strcmp(argv[i], "--update-public-key") == 0) target = &publicKey;
  else if (std::strcmp(argv[i], "--update-install-dir") == 0) target = &installDir;
  if (!target) return false;
  // True means the option was recognised, even without its value, so the caller has to look at
  // `error` too.
  if (i + 1 >= argc || argv[i + 1][0] == '\0') {
    error = std::string(argv[i]) + " needs a value";
    return true;
  }
  *target = argv[++i];
  return true;
}

shell::UpdateInstaller unpackingInstaller(std::string installDir, std::string publicKey, std::string installedVersion) {
  // Captured by value, because the installer is called after this function has returned.
  return [installDir, publicKey, installedVersion](const std::string& package, const std::string& signature,
                                                   const std::string& version, std::function<void(std::string)> done) {
    // Parsed at each install, so a malformed key is reported through `done`.
    const auto key = core::update::parsePublicKey(publicKey);
    if (!key) return done("the release key is not a minisign public key");
    gchar* work = g_dir_make_tmp("varnell-e2e-install-XXXXXX", nullptr);
    if (!work) return done("cannot create a work folder");
    shell::UpdateInstallSettings settings;
    settings.key = *key;
    settings.workRoot = work;
    g_free(work);
    // What runs as root in the package goes to the stand-ins of the shipped system's tools: the
    // installed version is the one running, and apt-get's step unpacks the checked copy.
    settings.run = [installDir, installedVersion](const std::vector<std::string>& argv) -> shell::CommandResult {
      if (!argv.empty() && argv[0] == "dpkg-query") return {0, installedVersion};
      // Relies on the package path being the last argument.
      if (!argv.empty() && argv[0] == "apt-get") return shell::runCommand({"dpkg-deb", "-x", argv.back(), installDir});
      return shell::runCommand(argv);
    };
    const std::string error = shell::installUpdate({package, signature, version}, settings);
    ::rmdir(settings.workRoot.c_str());
    done(error);
  };
}

void applyUpdateTestOptions(const UpdateTestOptions& options, const std::string& runningVersion,
                            shell::UpdaterSettings& settings, shell::UpdateInstaller& installer,
                            std::string& relaunchProgram) {
  // Set before the check below, so it applies without any update option.
  settings.policy.allowLoopbackHttp = true;
  if (!options.complete()) return;
  settings.endpoint = options.endpoint;
  settings.publicKey = options.publicKey;
  installer = unpackingInstaller(options.installDir, options.publicKey, runningVersion);
  relaunchProgram = options.installDir + "/usr/bin/varnell-desktop";
}

}  // namespace e2e
