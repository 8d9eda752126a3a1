// install-update PACKAGE SIGNATURE VERSION: run as root by pkexec (polkit action
// com.varnell.desktop.update) for the terminal's self-update. Verifies the package again with the
// release key compiled into this helper, checks it is varnell-desktop for amd64 at exactly VERSION
// and newer than the installed one, and installs it with apt-get. Exit status 0 when installed.

#include <unistd.h>

#include <cstdio>

#include "shell/install_update.hpp"
#include "shell/update_settings.hpp"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: install-update PACKAGE SIGNATURE VERSION\n");
    return 2;
  }
  if (::geteuid() != 0) {
    std::fprintf(stderr, "install-update: must run as root (through pkexec)\n");
    return 1;
  }
  const auto key = core::update::parsePublicKey(shell::update_settings::kPublicKey);
  if (!key) {
    std::fprintf(stderr, "install-update: this build has no release key\n");
    return 1;
  }
  shell::UpdateInstallSettings settings;
  settings.key = *key;
  const std::string error = shell::installUpdate({argv[1], argv[2], argv[3]}, settings);
  if (!error.empty()) {
    std::fprintf(stderr, "install-update: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
