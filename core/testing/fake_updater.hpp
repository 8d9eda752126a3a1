// An updater for tests: it records what the interface asked and lets the test answer the check,
// play the download's events and end it when it chooses.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/update/updater.hpp"

namespace core::testing {

class FakeUpdater : public update::Updater {
 public:
  void check(CheckDone done) override { checks.push_back(std::move(done)); }
  void downloadAndInstall(const update::UpdateOffer& offer, std::function<void(const update::UpdateProgress&)> progress,
                          std::function<void(std::string)> done) override {
    downloads.push_back({offer, std::move(progress), std::move(done)});
  }
  void relaunch() override { ++relaunches; }

  // The last check answers.
  void offer(const std::string& version, const std::string& notes = {}) {
    checks.back()(update::UpdateOffer{"0.2.0", version, "2026-12-01", notes}, {});
  }
  void noUpdate() { checks.back()(std::nullopt, {}); }
  void checkFails(const std::string& error) { checks.back()(std::nullopt, error); }
  // The last download reports an event / ends (empty error: installed).
  void event(const std::string& name, std::uint64_t received = 0, std::uint64_t total = 0) {
    downloads.back().progress(update::UpdateProgress{name, received, total});
  }
  void finish(const std::string& error = {}) { downloads.back().done(error); }

  struct Download {
    update::UpdateOffer offer;
    std::function<void(const update::UpdateProgress&)> progress;
    std::function<void(std::string)> done;
  };
  std::vector<CheckDone> checks;
  std::vector<Download> downloads;
  int relaunches = 0;
};

}  // namespace core::testing
