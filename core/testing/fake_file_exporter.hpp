// A file exporter for tests: it records what was asked and lets the test play the save dialog
// and the download (progress, the end) at the moment it chooses.
#pragma once

#include <utility>
#include <vector>

#include "core/file_export.hpp"

namespace core::testing {

class FakeFileExporter : public FileExporter {
 public:
  struct Export {
    FileExportId id = 0;
    FileExportRequest request;
    std::function<void(FileExportProgress)> progress;
    std::function<void(FileExportResult)> done;
    bool cancelled = false;
    bool ended = false;
  };

  FileExportId start(FileExportRequest request, std::function<void(FileExportProgress)> progress,
                     std::function<void(FileExportResult)> done) override {
    exports.push_back(Export{++lastId_, std::move(request), std::move(progress), std::move(done)});
    return lastId_;
  }
  void cancel(FileExportId id) override {
    for (auto& e : exports)
      if (e.id == id) e.cancelled = true;
  }

  // The running export reports progress / ends (nothing when it was cancelled or has ended).
  void progress(std::uint64_t bytes, std::optional<std::uint64_t> total) {
    if (Export* e = running()) e->progress(FileExportProgress{bytes, total});
  }
  void finish(FileExportResult result) {
    if (Export* e = running()) {
      e->ended = true;
      auto done = std::move(e->done);
      done(std::move(result));
    }
  }
  Export* running() {
    if (exports.empty() || exports.back().cancelled || exports.back().ended) return nullptr;
    return &exports.back();
  }

  std::vector<Export> exports;

 private:
  FileExportId lastId_ = 0;
};

}  // namespace core::testing
