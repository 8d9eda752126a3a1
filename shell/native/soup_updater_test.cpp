/*
 * Runs SoupUpdater through check, download and hand-over against a loopback HTTP server, with
 * freshly generated keys and a package signed in memory. A test calls publish first, since check
 * reads the manifest at that moment, and passes the resulting offer on to install. The check and
 * install helpers turn the asynchronous calls into blocking ones by running the main loop until
 * the callback has come. The installer is a lambda that records what it is given, so a rejected
 * package shows as an error text plus an empty record.
 */
#include "shell/native/soup_updater.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/update/minisign.hpp"
#include "shell/testing/loopback_server.hpp"

namespace shell {
namespace {

using core::update::KeyPair;
using testing::LoopbackServer;
using testing::runLoopUntil;
using testing::ServerResponse;
namespace fs = std::filesystem;

// The span does not own its bytes, so the string must outlive it; a temporary lasts just to the
// end of the full expression, which is enough for the nested calls below.
std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A file that cannot be opened reads as an empty string, so a missing package shows up as a failed
// comparison.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A release server on loopback with a signed package, and an updater of version 0.2.0 whose
// installer records what it was given (and reads the package while it exists).
class SoupUpdaterTest : public ::testing::Test {
 protected:
  // The updater is configured with the public half of `keys`; `other` signs a package with a key
  // the updater was not given.
  SoupUpdaterTest() : keys(core::update::generateKeyPair()), other(core::update::generateKeyPair()) {
    package = std::string(700 * 1024, 'p');
    // Position-dependent bytes make the content less uniform: index 7 gets 7, index 259 gets 3,
    // and the bytes between multiples of seven stay 'p'.
    for (std::size_t i = 0; i < package.size(); i += 7) package[i] = static_cast<char>(i % 256);
    // The manifest carries the signature file's text in base64, so it is encoded here just as a
    // release would publish it.
    signature = core::update::base64(bytes(core::update::sign(bytes(package), keys.secretKey, "file:varnell.deb")));
    server.route("GET", "/pkg/varnell.deb", ServerResponse::text(200, package, "application/vnd.debian.binary-package"));
  }

  void publish(const std::string& version, const std::string& url, const std::string& sig) {
    // The manifest lists a single platform; the tests that expect an offer rely on the updater
    // looking up that key.
    nlohmann::json manifest = {{"version", version},
                               {"notes", "notes"},
                               {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", sig}}}}}};
    server.route("GET", "/desktop-latest/latest.json", ServerResponse::json(200, manifest));
  }
  std::string packageUrl() const { return server.baseUrl() + "/pkg/varnell.deb"; }

  // The callbacks capture the fixture, so the updater must not outlive it. The two parameters let
  // a test shrink one limit while the other stays generous.
  std::unique_ptr<SoupUpdater> updater(unsigned silenceMs = 60'000, std::uint64_t limit = 512ull << 20) {
    UpdaterSettings s;
    s.endpoint = server.baseUrl() + "/desktop-latest/latest.json";
    s.publicKey = core::update::publicKeySetting(keys.publicKey);
    s.currentVersion = "0.2.0";
    // The loopback server speaks plain HTTP, which the address policy has to permit explicitly
    // here.
    s.policy.allowLoopbackHttp = true;
    s.silenceLimitMs = silenceMs;
    s.packageLimit = limit;
    return std::make_unique<SoupUpdater>(
        s,
        [this](const std::string& pkg, const std::string& sig, const std::string& version, auto done) {
          // The mode is taken inside the callback because the download directory is expected to be
          // gone after the installation. Zeroed first, a failed stat yields mode 0 and misses the
          // expected 0600.
          struct stat info {};
          ::stat(pkg.c_str(), &info);
          // Contents are copied, not paths, for the same reason. The mask drops the file type
          // bits: 0100600 becomes 0600.
          installed.push_back({readFile(pkg), readFile(sig), version, info.st_mode & 0777u});
          struct stat dir {};
          ::stat(fs::path(pkg).parent_path().c_str(), &dir);
          dirMode = dir.st_mode & 0777u;
          done(installError);
        },
        [this] { ++relaunches; });
  }

  struct CheckResult {
    bool ended = false;
    std::optional<core::update::UpdateOffer> offer;
    std::string error;
  };
  CheckResult check(SoupUpdater& u) {
    CheckResult r;
    u.check([&](auto offer, std::string error) {
      r = {true, std::move(offer), std::move(error)};
    });
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(runLoopUntil([&] { return r.ended; }, 10'000));
    return r;
  }
  struct InstallResult {
    bool ended = false;
    std::string error;
    std::vector<std::string> events;
  };
  InstallResult install(SoupUpdater& u, const core::update::UpdateOffer& offer) {
    InstallResult r;
    // Progress arrives before the end, so the final assignment moves the events gathered so far
    // into the new result instead of losing them.
    u.downloadAndInstall(
        offer, [&](const core::update::UpdateProgress& p) { r.events.push_back(p.event); },
        [&](std::string error) { r = {true, std::move(error), std::move(r.events)}; });
    EXPECT_TRUE(runLoopUntil([&] { return r.ended; }, 20'000));
    return r;
  }

  LoopbackServer server;
  KeyPair keys, other;
  std::string package, signature;
  struct Installed {
    std::string package, signature, version;
    unsigned mode;
  };
  std::vector<Installed> installed;
  unsigned dirMode = 0;
  // Passed to the installer's `done`; the empty default means success.
  std::string installError;
  int relaunches = 0;
};

TEST_F(SoupUpdaterTest, ANewerSignedReleaseIsDownloadedVerifiedAndHandedToTheInstaller) {
  publish("0.3.0", packageUrl(), signature);
  auto u = updater();
  const auto offer = check(*u);
  ASSERT_TRUE(offer.offer.has_value()) << offer.error;
  EXPECT_EQ(offer.offer->version, "0.3.0");
  EXPECT_EQ(offer.offer->currentVersion, "0.2.0");
  const auto result = install(*u, *offer.offer);
  EXPECT_EQ(result.error, "");
  ASSERT_EQ(installed.size(), 1u);
  EXPECT_EQ(installed[0].package, package);
  EXPECT_EQ(installed[0].version, "0.3.0");
  // Finding the comment as plain text shows that the base64 from the manifest was decoded before
  // the file was written.
  EXPECT_NE(installed[0].signature.find("trusted comment: file:varnell.deb"), std::string::npos)
      << "the helper gets the .minisig text";
  EXPECT_EQ(installed[0].mode, 0600u);
  EXPECT_EQ(dirMode, 0700u);
  EXPECT_FALSE(fs::exists(u->lastDownloadDir())) << "the download goes once installed";
  // Started, Finished and at least one report in between.
  ASSERT_GE(result.events.size(), 3u);
  EXPECT_EQ(result.events.front(), "Started");
  EXPECT_EQ(result.events.back(), "Finished");
  // The release host never sees a cookie.
  for (const auto& r : server.requests()) EXPECT_EQ(r.header("Cookie"), nullptr);
}

TEST_F(SoupUpdaterTest, TheSameOrAnOlderVersionIsNoUpdateAndABadManifestIsAFailure) {
  struct Case {
    const char* version;
    bool offered;
    const char* error;
  };
  // The pre-release 0.2.0-rc.1 ranks below 0.2.0, so it is no update; a leading "v" makes the
  // version invalid, which is an error and not merely "nothing newer".
  const Case cases[] = {{"0.2.0", false, ""}, {"0.1.9", false, ""}, {"0.2.0-rc.1", false, ""},
                        {"0.2.1", true, ""},  {"v0.3.0", false, "not a semantic version"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    publish(c.version, packageUrl(), signature);
    auto u = updater();
    const auto r = check(*u);
    EXPECT_EQ(r.offer.has_value(), c.offered);
    // An empty text would be found in any string, so the cases without an error compare for
    // equality instead.
    if (*c.error) {
      EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    } else {
      EXPECT_EQ(r.error, "");
    }
  }
  // Two MiB of opening braces are also invalid JSON; the expected message shows that the size
  // limit strikes before parsing does.
  server.route("GET", "/desktop-latest/latest.json", ServerResponse::text(200, std::string(2 << 20, '{')));
  EXPECT_NE(check(*updater()).error.find("larger than"), std::string::npos);
  server.route("GET", "/desktop-latest/latest.json", ServerResponse::json(404, {{"error", "no release"}}));
  EXPECT_NE(check(*updater()).error.find("HTTP 404"), std::string::npos);

  UpdaterSettings none;
  none.currentVersion = "0.2.0";
  SoupUpdater unset(none, nullptr, nullptr);
  const auto r = check(unset);
  EXPECT_FALSE(r.offer.has_value());
  EXPECT_EQ(r.error, "no update endpoint is built in");
  // Five versions, the oversized manifest and the 404 make seven requests.
  EXPECT_EQ(server.requestCount(), 7u) << "an updater without an endpoint asks nobody";
}

TEST_F(SoupUpdaterTest, NothingIsHandedOnThatDidNotVerify) {
  std::string flipped = package;
  // Index 1000 is no multiple of seven, so one bit turns its 'p' into 'q' while the length stays
  // the same.
  flipped[1000] ^= 1;
  server.route("GET", "/pkg/flipped.deb", ServerResponse::text(200, flipped));
  server.route("GET", "/pkg/truncated.deb", ServerResponse::text(200, package.substr(0, package.size() / 2)));
  server.route("GET", "/pkg/empty.deb", ServerResponse::text(200, ""));
  // A valid signature over the right bytes by the wrong key, which must be told apart from a
  // damaged package.
  const std::string otherKey =
      core::update::base64(bytes(core::update::sign(bytes(package), other.secretKey, "file:varnell.deb")));
  struct Case {
    const char* what;
    std::string url;
    std::string signature;
    const char* error;
  };
  const Case cases[] = {
      {"a flipped byte", server.baseUrl() + "/pkg/flipped.deb", signature, "does not match"},
      {"truncated", server.baseUrl() + "/pkg/truncated.deb", signature, "does not match"},
      {"empty", server.baseUrl() + "/pkg/empty.deb", signature, "does not match"},
      {"another key", packageUrl(), otherKey, "another key"},
      {"missing", server.baseUrl() + "/pkg/none.deb", signature, "HTTP 404"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    publish("0.3.0", c.url, c.signature);
    // A fresh updater for each case keeps the directory check below from seeing an earlier
    // download.
    auto u = updater();
    const auto offer = check(*u);
    // The manifest itself is well formed in these cases, so the offer succeeds and the failure has
    // to come from the download step.
    ASSERT_TRUE(offer.offer.has_value()) << offer.error;
    const auto result = install(*u, *offer.offer);
    EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
    EXPECT_TRUE(u->lastDownloadDir().empty()) << "nothing written";
  }
  EXPECT_TRUE(installed.empty());
}

TEST_F(SoupUpdaterTest, ALimitOrASilentServerEndsTheDownload) {
  server.route("GET", "/pkg/silent.deb", [](const auto&) {
    ServerResponse r;
    r.neverAnswer = true;
    return r;
  });
  publish("0.3.0", server.baseUrl() + "/pkg/silent.deb", signature);
  // 300 ms of silence ends the download well inside the 20 seconds that install waits; the default
  // of 60 seconds would not.
  auto u = updater(300);
  auto offer = check(*u);
  ASSERT_TRUE(offer.offer);
  EXPECT_NE(install(*u, *offer.offer).error.find("stalled"), std::string::npos);

  publish("0.3.0", packageUrl(), signature);
  // The limit of 102,400 bytes is below the package's 716,800, and the silence limit is back to a
  // minute so that size is what ends this download.
  u = updater(60'000, 100 * 1024);
  offer = check(*u);
  ASSERT_TRUE(offer.offer);
  EXPECT_NE(install(*u, *offer.offer).error.find("larger than"), std::string::npos);
  EXPECT_TRUE(installed.empty());
}

TEST_F(SoupUpdaterTest, ARedirectOffTheAllowedAddressesIsNotFollowed) {
  server.route("GET", "/pkg/moved.deb", [](const auto&) {
    ServerResponse r = ServerResponse::text(302, "");
    // Another loopback address on another port: the error has to name the redirect, not a failed
    // connection to the target.
    r.headers.push_back({"Location", "http://127.0.0.2:9/varnell.deb"});
    return r;
  });
  publish("0.3.0", server.baseUrl() + "/pkg/moved.deb", signature);
  auto u = updater();
  const auto offer = check(*u);
  ASSERT_TRUE(offer.offer);
  EXPECT_NE(install(*u, *offer.offer).error.find("redirected"), std::string::npos);
  EXPECT_TRUE(installed.empty());
}

TEST_F(SoupUpdaterTest, ARefusedInstallationIsAFailure) {
  publish("0.3.0", packageUrl(), signature);
  installError = "the administrator password was refused or not given";
  auto u = updater();
  const auto offer = check(*u);
  ASSERT_TRUE(offer.offer);
  // Compared whole: the installer's text reaches the caller unchanged, and a failed installation
  // does not relaunch the program.
  EXPECT_EQ(install(*u, *offer.offer).error, "the administrator password was refused or not given");
  EXPECT_EQ(relaunches, 0);
}

}  // namespace
}  // namespace shell
