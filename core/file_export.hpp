// Saving a server answer as a file the operator chooses (a report as CSV). The page reaches no
// server and writes no file, so the shell does both: it asks where to save with the desktop's
// save dialog, downloads the address through the signed-in HTTP session and puts the file in
// place only once the whole answer has arrived. Results are delivered on the main loop.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace core {

struct FileExportRequest {
  // The full address on the server, query included.
  std::string url;
  // The file name the save dialog suggests.
  std::string suggestedName;
  // The save dialog's title and buttons, in the operator's language.
  std::string dialogTitle;
  std::string saveLabel;
  std::string cancelLabel;
  // The one content type accepted (compared without its parameters).
  std::string contentType = "text/csv";
};

struct FileExportProgress {
  std::uint64_t bytes = 0;
  // The announced length, when the server sent one.
  std::optional<std::uint64_t> total;
};

struct FileExportResult {
  enum class Outcome { Saved, Cancelled, Failed };
  Outcome outcome = Outcome::Failed;
  // Where the file was saved (Saved).
  std::string file;
  // Why it failed (Failed): the server's, the transport's or the file system's own words.
  std::string error;
};

using FileExportId = std::uint64_t;

class FileExporter {
 public:
  virtual ~FileExporter() = default;
  // Asks where to save (a modal dialog that confirms overwriting), then downloads. `progress`
  // runs any number of times once the download has begun, `done` exactly once (Cancelled when
  // the operator closed the dialog), unless the export is cancelled.
  virtual FileExportId start(FileExportRequest request, std::function<void(FileExportProgress)> progress,
                             std::function<void(FileExportResult)> done) = 0;
  // Stops an export still running: the dialog closes, the partial download goes, the target
  // stays as it was, and neither callback runs again.
  virtual void cancel(FileExportId id) = 0;
};

}  // namespace core
