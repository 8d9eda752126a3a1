/*
 * Builds small Debian packages, signs them with throwaway keys and runs installUpdate on them,
 * checking its error text and what reached apt-get. A test sets installedVersion and aptStatus;
 * the run function from settings() answers dpkg-query and apt-get from them, and notes the content
 * and modes of the file apt-get was given. Other commands go to runCommand. GoogleTest makes a new
 * fixture for each test, so keys, folder and notes are not shared between tests.
 */
#include "shell/install_update.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "shell/testing/temp_dir.hpp"

namespace shell {
namespace {

namespace fs = std::filesystem;
using core::update::KeyPair;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const fs::path& path, const std::string& content) { std::ofstream(path, std::ios::binary) << content; }

// A view into s, not a copy, so s must outlive it. In signatureOf the string from readFile is a
// temporary that lasts until the whole sign call has returned.
std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Real .deb files built by dpkg-deb, signed at test time; the helper's last step (apt-get) and
// the installed version (dpkg-query) are stood in for, everything else runs for real.
class InstallUpdateTest : public ::testing::Test {
 protected:
  InstallUpdateTest() : keys(core::update::generateKeyPair()) {}

  fs::path deb(const std::string& name, const std::string& package, const std::string& arch, const std::string& version) {
    const fs::path root = dir.path() + "/" + name + "-root";
    fs::create_directories(root / "DEBIAN");
    fs::create_directories(root / "usr/bin");
    writeFile(root / "usr/bin/varnell-desktop", "#!/bin/sh\necho varnell-desktop " + version + "\n");
    writeFile(root / "DEBIAN/control", "Package: " + package + "\nVersion: " + version + "\nArchitecture: " + arch +
                                           "\nMaintainer: Varnell <dev@varnell.example>\nDescription: test\n");
    const fs::path out = dir.path() + "/" + name + ".deb";
    // Both paths go through the shell in single quotes, so name must not contain one. A failed
    // build marks the test as failed but does not stop it.
    EXPECT_EQ(std::system(("dpkg-deb --root-owner-group --build '" + root.string() + "' '" + out.string() +
                           "' >/dev/null 2>&1").c_str()),
              0);
    return out;
  }
  // The signature by `by`, written beside the package (under another name when `as` is given).
  fs::path signatureOf(const fs::path& package, const KeyPair& by, const std::string& as = ".minisig") {
    const fs::path sig = package.string() + as;
    writeFile(sig, core::update::sign(bytes(readFile(package)), by.secretKey, "file:" + package.filename().string()));
    return sig;
  }
  UpdateInstallSettings settings() {
    UpdateInstallSettings s;
    s.key = keys.publicKey;
    s.workRoot = dir.path() + "/root-only";
    // The function captures the fixture, so the settings must not be used after the test. The last
    // argument of apt-get is taken as the package path; content and modes are noted during the
    // call, because the copy is gone once installUpdate returns.
    s.run = [this](const std::vector<std::string>& argv) -> CommandResult {
      if (argv[0] == "apt-get") {
        installedCopies.push_back(readFile(argv.back()));
        struct stat info {};
        ::stat(argv.back().c_str(), &info);
        copyMode = info.st_mode & 0777u;
        ::stat(fs::path(argv.back()).parent_path().c_str(), &info);
        dirMode = info.st_mode & 0777u;
        return {aptStatus, ""};
      }
      if (argv[0] == "dpkg-query") return installedVersion.empty() ? CommandResult{1, ""} : CommandResult{0, installedVersion};
      return runCommand(argv);
    };
    return s;
  }

  testing::TempDir dir;
  KeyPair keys;
  // Empty makes the stood-in dpkg-query exit with status 1, which stands for no installed version.
  std::string installedVersion = "0.2.0";
  int aptStatus = 0;
  std::vector<std::string> installedCopies;
  unsigned copyMode = 0, dirMode = 0;
};

TEST_F(InstallUpdateTest, AVerifiedNewerPackageOfThisProgramIsInstalledFromARootOnlyCopy) {
  const auto package = deb("good", "varnell-desktop", "amd64", "0.3.0");
  const auto error = installUpdate({package, signatureOf(package, keys), "0.3.0"}, settings());
  EXPECT_EQ(error, "");
  ASSERT_EQ(installedCopies.size(), 1u);
  EXPECT_EQ(installedCopies[0], readFile(package));
  EXPECT_EQ(copyMode, 0600u);
  EXPECT_EQ(dirMode, 0700u);
  // is_empty throws for a missing path, so the work folder itself must still be there, with
  // nothing left inside.
  EXPECT_TRUE(fs::is_empty(dir.path() + "/root-only")) << "the copy goes afterwards";
}

TEST_F(InstallUpdateTest, EverythingElseIsRefusedBeforeAptGetRuns) {
  const KeyPair other = core::update::generateKeyPair();
  const auto good = deb("good", "varnell-desktop", "amd64", "0.3.0");
  const auto older = deb("older", "varnell-desktop", "amd64", "0.1.0");
  const auto otherName = deb("other", "evil-tool", "amd64", "0.3.0");
  const auto otherArch = deb("arm", "varnell-desktop", "arm64", "0.3.0");
  const auto flipped = fs::path(dir.path() + "/flipped.deb");
  std::string content = readFile(good);
  // One bit changes in the middle of the file and the length stays the same; the signature of the
  // untouched package is then offered with it.
  content[content.size() / 2] ^= 1;
  writeFile(flipped, content);
  struct Case {
    const char* what;
    fs::path package;
    fs::path signature;
    std::string version;
    std::string installed;
    const char* error;
  };
  // The list is built in full, in order, before the loop runs. The signature by the other key
  // therefore needs its own suffix: under the default one the next signatureOf(good, keys) would
  // overwrite it, and the first case would meet a valid signature.
  const Case cases[] = {
      {"another key", good, signatureOf(good, other, ".other.minisig"), "0.3.0", "0.2.0", "another key"},
      {"a flipped byte", flipped, signatureOf(good, keys), "0.3.0", "0.2.0", "does not match"},
      {"an older package under a newer number", older, signatureOf(older, keys), "0.3.0", "0.2.0",
       "version 0.1.0 is not the announced 0.3.0"},
      {"older than the installed", older, signatureOf(older, keys), "0.1.0", "0.2.0", "not newer than the installed 0.2.0"},
      {"the installed version again", good, signatureOf(good, keys), "0.3.0", "0.3.0", "not newer"},
      {"another program", otherName, signatureOf(otherName, keys), "0.3.0", "0.2.0", "\"evil-tool\""},
      {"another architecture", otherArch, signatureOf(otherArch, keys), "0.3.0", "0.2.0", "\"arm64\""},
      {"a version that is not plain", good, signatureOf(good, keys), "0.3.0; rm -rf /", "0.2.0", "not a plain version"},
      {"no such file", dir.path() + "/none.deb", good.string() + ".minisig", "0.3.0", "0.2.0", "cannot open"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    installedVersion = c.installed;
    const auto error = installUpdate({c.package, c.signature, c.version}, settings());
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  // One check covers the nine cases: the list grows with each apt-get call and nothing empties it
  // in between.
  EXPECT_TRUE(installedCopies.empty());
}

TEST_F(InstallUpdateTest, AFailedAptGetIsAFailureAndAFirstInstallNeedsNoOlderVersion) {
  const auto package = deb("good", "varnell-desktop", "amd64", "0.3.0");
  aptStatus = 100;
  EXPECT_EQ(installUpdate({package, signatureOf(package, keys), "0.3.0"}, settings()),
            "apt-get could not install the package (status 100)");
  aptStatus = 0;
  installedVersion = "";
  EXPECT_EQ(installUpdate({package, signatureOf(package, keys), "0.3.0"}, settings()), "");
}

}  // namespace
}  // namespace shell
