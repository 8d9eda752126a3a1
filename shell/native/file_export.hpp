// Saving a server answer as a file the operator chooses (the reports' CSV export): the desktop's
// save dialog asks where, the answer streams through the signed-in libsoup session (its cookies)
// into a hidden temporary file beside the target, and only a whole answer of the expected type
// replaces the target, by renaming the temporary over it. Nothing of a refused or broken answer
// stays on disk, and memory does not grow with the size of the file.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <glib.h>
#include <libsoup/soup.h>

#include "core/file_export.hpp"

typedef struct _GtkWindow GtkWindow;

namespace shell {

class SoupFileExporter : public core::FileExporter {
 public:
  // Asks where to save: calls `chosen` once, later, with the path or with nothing (the dialog
  // was closed), and returns a function that closes the dialog unanswered (the export was
  // cancelled), after which `chosen` does not run.
  using Chooser = std::function<std::function<void()>(
      const core::FileExportRequest& request, GtkWindow* parent,
      std::function<void(std::optional<std::string> path)> chosen)>;

  static constexpr unsigned kDefaultSilenceLimitMs = 30'000;

  // The desktop's save dialog (GtkFileChooserNative), modal on `parent`: the request's title and
  // buttons, the suggested name in the user's documents folder (else the home folder), and a
  // confirmation before overwriting a file.
  static Chooser saveDialog();

  // `session` carries the signed-in cookies; `parent` gives the window the dialog belongs to
  // (may give null). An export fails when the server sends nothing for `silenceLimitMs`, before
  // the answer or in the middle of its body. Used from the thread that created it.
  SoupFileExporter(SoupSession* session, std::function<GtkWindow*()> parent, Chooser chooser = saveDialog(),
                   unsigned silenceLimitMs = kDefaultSilenceLimitMs);
  // Cancels every export still running, as cancel() does.
  ~SoupFileExporter() override;
  SoupFileExporter(const SoupFileExporter&) = delete;
  SoupFileExporter& operator=(const SoupFileExporter&) = delete;

  // The dialog opens on the loop, after start() has returned. The file is saved only for a 2xx
  // answer of the request's content type that arrived whole (all of an announced length).
  // Failures name the server's own `error` text (else "HTTP <status> <reason>"), the type that
  // came instead, a cut or silent answer, or GLib's words for the file system's refusal.
  core::FileExportId start(core::FileExportRequest request, std::function<void(core::FileExportProgress)> progress,
                           std::function<void(core::FileExportResult)> done) override;
  void cancel(core::FileExportId id) override;

  // Exports still running (choosing, downloading or closing).
  std::size_t runningCount() const { return running_.size(); }

 private:
  struct Export;
  enum class Step { Choose, Send, Read, Write };

  static gboolean onOpenDialog(gpointer data);
  static gboolean onRefused(gpointer data);
  static gboolean onSilence(gpointer data);
  static void onSent(GObject* source, GAsyncResult* result, gpointer data);
  static void onRead(GObject* source, GAsyncResult* result, gpointer data);
  static void onWritten(GObject* source, GAsyncResult* result, gpointer data);
  // After an operation of an export ended: the exporter still waiting for it, or none, when the
  // export was cancelled meanwhile (its record is then freed here).
  static SoupFileExporter* operationEnded(Export* e);

  void chosen(core::FileExportId id, std::optional<std::string> path);
  void answered(Export* e);
  void readMore(Export* e);
  void received(Export* e, GBytes* chunk);
  void errorAnswerRead(Export* e);
  void commit(Export* e);
  void armSilence(Export* e);
  void disarmSilence(Export* e);
  // Ends an export: its dialog closes, its temporary file goes, `done` runs with `outcome`
  // unless there is none (cancelled).
  void end(Export* e, std::optional<core::FileExportResult> outcome);
  void fail(Export* e, std::string why);

  SoupSession* session_;
  std::function<GtkWindow*()> parent_;
  Chooser chooser_;
  unsigned silenceLimitMs_;
  core::FileExportId nextId_ = 1;
  std::map<core::FileExportId, Export*> running_;
  // Dropped with the exporter: the dialog's answer and callbacks arriving later find nobody.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace shell
