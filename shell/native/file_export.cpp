/*
 * Downloads the answer to a GET request into a file the operator picks, in steps driven by the GTK
 * main loop. Each export is one heap record: start() registers it, an idle callback opens the
 * dialog, chosen() sends the request, then reads and writes alternate until commit() renames the
 * partial file or fail() gives up. Every way out passes through end(), which unregisters the
 * record and removes a partial file. While an asynchronous operation runs, its callback owns the
 * record, and after fail(), commit() or end() a caller must not touch it.
 */
#include "shell/native/file_export.hpp"

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <string_view>

#include "core/api_client.hpp"
#include "core/json_fields.hpp"

namespace shell {

namespace {

// Read from the network and written to the file in pieces of this size: memory holds one piece.
constexpr gsize kChunk = 64 * 1024;
// What is kept of an answer outside 2xx to find the server's message in it.
constexpr std::size_t kMaxErrorBody = 64 * 1024;

// A media type without its parameters, in lower case ("Text/CSV; charset=utf-8" → "text/csv").
std::string bareType(std::string_view type) {
  type = type.substr(0, type.find(';'));
  while (!type.empty() && g_ascii_isspace(type.front())) type.remove_prefix(1);
  while (!type.empty() && g_ascii_isspace(type.back())) type.remove_suffix(1);
  std::string out(type);
  for (char& c : out) c = g_ascii_tolower(c);
  return out;
}

bool isHttpAddress(const std::string& url) {
  if (url.empty() || url.find('\0') != std::string::npos) return false;
  GUri* uri = g_uri_parse(url.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr);
  if (!uri) return false;
  const char* scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  const bool ok = scheme && (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0) &&
                  host && *host;
  g_uri_unref(uri);
  return ok;
}

// GLib's own words for a failure, and the error freed.
std::string takeMessage(GError** error, const char* otherwise) {
  std::string why = *error && (*error)->message && *(*error)->message ? (*error)->message : otherwise;
  g_clear_error(error);
  return why;
}

// GLib's words for a failure of the temporary file, about the file the operator chose: GLib names
// the file it was working on, which the operator never saw.
std::string takeFileMessage(GError** error, const std::string& temporary, const std::string& target,
                            const char* otherwise) {
  std::string why = takeMessage(error, otherwise);
  if (temporary.empty()) return why;
  gchar* from = g_filename_display_name(temporary.c_str());
  gchar* to = g_filename_display_name(target.c_str());
  const std::string hidden = from, shown = to;
  g_free(from);
  g_free(to);
  // GLib messages carry the display form of a path, so that form is searched for:
  // /d/.varnell-export-0000002a.part becomes /d/report.csv. The search resumes behind the inserted
  // text; a target whose name contained the temporary one would otherwise be replaced without end.
  for (std::size_t at = why.find(hidden); at != std::string::npos; at = why.find(hidden, at + shown.size())) {
    why.replace(at, hidden.size(), shown);
  }
  return why;
}

std::string seconds(unsigned ms) {
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
  return std::to_string(ms) + " ms";
}

// Removes the source from its context and gives up the reference attach() left with the caller.
// The pointer becomes null, so a second call does nothing.
void destroySource(GSource*& source) {
  if (!source) return;
  g_source_destroy(source);
  g_source_unref(source);
  source = nullptr;
}

// The caller keeps the reference the source was created with and must drop it; the context holds
// another. The priority is set because an idle source would otherwise start at the lower idle
// priority.
GSource* attach(GSource* source, GSourceFunc callback, gpointer data) {
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, callback, data, nullptr);
  g_source_attach(source, g_main_context_get_thread_default());
  return source;
}

std::string startFolder() {
  const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  if (documents && *documents && g_file_test(documents, G_FILE_TEST_IS_DIR)) return documents;
  return g_get_home_dir();
}

// The save dialog of one export; the signal connection and the closing function share it.
struct SaveDialog {
  GtkFileChooserNative* native = nullptr;
  gulong handler = 0;
  std::function<void(std::optional<std::string>)> chosen;

  // May be called twice, once by the response and once through the function saveDialog() returns.
  // native is nulled before anything is torn down, so a second or nested call returns at the first
  // line.
  void close() {
    if (!native) return;
    GtkFileChooserNative* n = native;
    native = nullptr;
    chosen = nullptr;
    g_signal_handler_disconnect(n, handler);
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(n));
    g_object_unref(n);
  }
};

void onDialogResponse(GtkNativeDialog* native, gint response, gpointer data) {
  // An own copy keeps the dialog record alive: close() disconnects the handler, which can free the
  // shared pointer behind data.
  std::shared_ptr<SaveDialog> dialog = *static_cast<std::shared_ptr<SaveDialog>*>(data);
  std::optional<std::string> path;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(native))) {
      path = file;
      g_free(file);
    }
  }
  // Taken out before close(), which clears it, and called last, when the dialog is gone. A
  // response other than accept, or an accept without a local path, passes on no path.
  auto chosen = std::move(dialog->chosen);
  dialog->close();
  if (chosen) chosen(std::move(path));
}

}  // namespace

// The whole state of one export. end() deletes it when inFlight is false; otherwise
// operationEnded() does, once the pending callback has come. The streams and the chunk are in use
// during an operation, so they must not be released before that.
struct SoupFileExporter::Export {
  SoupFileExporter* owner = nullptr;  // null once nobody waits for the result
  core::FileExportId id = 0;
  core::FileExportRequest request;
  std::function<void(core::FileExportProgress)> progress;
  std::function<void(core::FileExportResult)> done;
  Step step = Step::Choose;
  GSource* idle = nullptr;     // opening the dialog, or delivering a refusal
  GSource* silence = nullptr;  // the time the server may stay silent
  std::function<void()> closeDialog;
  bool inFlight = false;  // an operation owns this record and frees it when it ends
  GCancellable* cancellable = nullptr;
  SoupMessage* message = nullptr;
  GInputStream* input = nullptr;
  GOutputStream* output = nullptr;
  GBytes* chunk = nullptr;  // the piece being written
  std::string target;
  std::string temporary;  // the partial file, while there is one
  std::uint64_t bytes = 0;
  std::optional<std::uint64_t> total;
  bool errorAnswer = false;  // an answer outside 2xx, read for the server's message
  std::string errorBody;
  std::string refusal;

  // Runs only when no operation is pending. After a cancelled or failed export the output may
  // still be open; its close error does not matter because end() has already removed the file.
  ~Export() {
    destroySource(idle);
    destroySource(silence);
    if (chunk) g_bytes_unref(chunk);
    if (output) {
      g_output_stream_close(output, nullptr, nullptr);
      g_object_unref(output);
    }
    g_clear_object(&input);
    g_clear_object(&message);
    g_clear_object(&cancellable);
  }
};

// The dialog record is shared by the signal closure, which owns a heap copy of the pointer, and
// the closing function returned to the exporter. Empty labels are passed as null, which leaves the
// wording to GTK.
SoupFileExporter::Chooser SoupFileExporter::saveDialog() {
  return [](const core::FileExportRequest& request, GtkWindow* parent,
            std::function<void(std::optional<std::string>)> chosen) -> std::function<void()> {
    auto label = [](const std::string& text) { return text.empty() ? nullptr : text.c_str(); };
    auto dialog = std::make_shared<SaveDialog>();
    dialog->chosen = std::move(chosen);
    dialog->native = gtk_file_chooser_native_new(label(request.dialogTitle), parent, GTK_FILE_CHOOSER_ACTION_SAVE,
                                                 label(request.saveLabel), label(request.cancelLabel));
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog->native);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog->native), TRUE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    // commit() overwrites the target without asking, so the question has to come here.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_folder(chooser, startFolder().c_str());
    if (!request.suggestedName.empty()) gtk_file_chooser_set_current_name(chooser, request.suggestedName.c_str());
    dialog->handler = g_signal_connect_data(
        dialog->native, "response", G_CALLBACK(onDialogResponse), new std::shared_ptr<SaveDialog>(dialog),
        [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<SaveDialog>*>(data); }, GConnectFlags(0));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog->native));
    return [dialog] { dialog->close(); };
  };
}

SoupFileExporter::SoupFileExporter(SoupSession* session, std::function<GtkWindow*()> parent, Chooser chooser,
                                   unsigned silenceLimitMs)
    : session_(SOUP_SESSION(g_object_ref(session))),
      parent_(std::move(parent)),
      chooser_(chooser ? std::move(chooser) : saveDialog()),
      silenceLimitMs_(silenceLimitMs) {}

// alive_ turns false first, so an answer from a chooser while its dialog is being closed is
// ignored. end() takes each record out of running_, which ends the loop, and done is not called.
// Records with a pending operation outlive the exporter and are freed in their callback.
SoupFileExporter::~SoupFileExporter() {
  *alive_ = false;
  while (!running_.empty()) end(running_.begin()->second, std::nullopt);
  g_object_unref(session_);
}

// Nothing is reported from inside this call: a refusal and the dialog both wait for an idle
// callback, so the caller has the id before progress or done can run. A refused address ends as
// Failed without a dialog.
core::FileExportId SoupFileExporter::start(core::FileExportRequest request,
                                           std::function<void(core::FileExportProgress)> progress,
                                           std::function<void(core::FileExportResult)> done) {
  auto* e = new Export;
  e->owner = this;
  e->id = nextId_++;
  e->progress = std::move(progress);
  e->done = std::move(done);
  e->request = std::move(request);
  running_[e->id] = e;
  // Nothing to ask the operator about when there is nothing to download.
  if (!isHttpAddress(e->request.url)) {
    e->refusal = "Not an http or https address: " + e->request.url;
    e->idle = attach(g_idle_source_new(), &SoupFileExporter::onRefused, e);
  } else {
    e->idle = attach(g_idle_source_new(), &SoupFileExporter::onOpenDialog, e);
  }
  return e->id;
}

// An unknown or finished id is ignored. done is not called, unlike when the operator dismisses the
// dialog, which reports Cancelled.
void SoupFileExporter::cancel(core::FileExportId id) {
  auto it = running_.find(id);
  if (it != running_.end()) end(it->second, std::nullopt);
}

gboolean SoupFileExporter::onRefused(gpointer data) {
  auto* e = static_cast<Export*>(data);
  g_source_unref(e->idle);  // the context drops its own reference when this returns
  // fail() leads to end(), which would otherwise destroy and release this source a second time.
  e->idle = nullptr;
  e->owner->fail(e, e->refusal);
  return G_SOURCE_REMOVE;
}

gboolean SoupFileExporter::onOpenDialog(gpointer data) {
  auto* e = static_cast<Export*>(data);
  g_source_unref(e->idle);
  e->idle = nullptr;
  SoupFileExporter* self = e->owner;
  const core::FileExportId id = e->id;
  const core::FileExportRequest request = e->request;  // the export may end while the chooser runs
  std::function<void()> close =
      self->chooser_(request, self->parent_ ? self->parent_() : nullptr,
                     [self, id, alive = std::weak_ptr<bool>(self->alive_)](std::optional<std::string> path) {
                       // Covers both an exporter already destroyed and one in its destructor,
                       // where the flag is false; self must not be touched in either case.
                       auto living = alive.lock();
                       if (living && *living) self->chosen(id, std::move(path));
                     });
  // A chooser may answer at once; its dialog is gone then.
  auto it = self->running_.find(id);
  // Kept only while the answer is still awaited. After an answer given at once the closing
  // function is stale and the record may be gone, hence the lookup by id.
  if (it != self->running_.end() && it->second->step == Step::Choose) it->second->closeDialog = std::move(close);
  return G_SOURCE_REMOVE;
}

void SoupFileExporter::chosen(core::FileExportId id, std::optional<std::string> path) {
  auto it = running_.find(id);
  if (it == running_.end() || it->second->step != Step::Choose) return;
  Export* e = it->second;
  e->closeDialog = nullptr;
  if (!path || path->empty()) {
    core::FileExportResult cancelled;
    cancelled.outcome = core::FileExportResult::Outcome::Cancelled;
    end(e, std::move(cancelled));
    return;
  }
  e->target = std::move(*path);
  e->message = soup_message_new("GET", e->request.url.c_str());
  if (!e->message) return fail(e, "Not an http or https address: " + e->request.url);
  soup_message_headers_replace(soup_message_get_request_headers(e->message), "Accept", e->request.contentType.c_str());
  e->cancellable = g_cancellable_new();
  e->step = Step::Send;
  // From here to onSent() the record belongs to the operation: end() cancels it but leaves the
  // deletion to the callback.
  e->inFlight = true;
  armSilence(e);
  soup_session_send_async(session_, e->message, G_PRIORITY_DEFAULT, e->cancellable, &SoupFileExporter::onSent, e);
}

// Each completion callback calls this right after its finish function. Null means the export ended
// meanwhile and the record is now deleted, so the callback may only release its own local results.
SoupFileExporter* SoupFileExporter::operationEnded(Export* e) {
  e->inFlight = false;
  SoupFileExporter* self = e->owner;
  if (!self) delete e;
  return self;
}

void SoupFileExporter::onSent(GObject* source, GAsyncResult* result, gpointer data) {
  auto* e = static_cast<Export*>(data);
  GError* error = nullptr;
  GInputStream* stream = soup_session_send_finish(SOUP_SESSION(source), result, &error);
  SoupFileExporter* self = operationEnded(e);
  if (!self) {
    g_clear_object(&stream);
    g_clear_error(&error);
    return;
  }
  self->disarmSilence(e);
  if (!stream) return self->fail(e, takeMessage(&error, "The request failed"));
  e->input = stream;
  self->answered(e);
}

void SoupFileExporter::answered(Export* e) {
  const guint status = soup_message_get_status(e->message);
  if (status < 200 || status > 299) {
    e->errorAnswer = true;
    return readMore(e);
  }
  SoupMessageHeaders* headers = soup_message_get_response_headers(e->message);
  const char* type = soup_message_headers_get_content_type(headers, nullptr);
  const std::string wanted = bareType(e->request.contentType);
  // Only the bare types are compared, so "text/csv; charset=utf-8" satisfies a request for
  // text/csv, while an HTML page sent with status 200 is not saved as the report.
  if (!type || bareType(type) != wanted) {
    return fail(e, type ? "The server sent " + bareType(type) + " instead of " + wanted
                        : "The server's answer has no content type (expected " + wanted + ")");
  }
  // An announced length counts the bytes that arrive only when they arrive as they were sent.
  const char* coding = soup_message_headers_get_one(headers, "Content-Encoding");
  if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH &&
      (!coding || !*coding || g_ascii_strcasecmp(coding, "identity") == 0)) {
    e->total = static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers));
  }

  // The answer goes into a hidden file beside the target, which it replaces once complete.
  GFile* target = g_file_new_for_path(e->target.c_str());
  GFile* folder = g_file_get_parent(target);
  g_object_unref(target);
  if (!folder) return fail(e, "Not a file: " + e->target);
  GError* error = nullptr;
  GFileOutputStream* output = nullptr;
  std::string tried;
  // G_FILE_CREATE_NONE refuses a name already in use, and only that failure is worth another
  // random name; a missing folder would fail again, so it ends the loop. The number 42 gives
  // .varnell-export-0000002a.part. The error is cleared before each try because GLib expects an
  // empty one.
  for (int attempt = 0; attempt < 10 && !output; ++attempt) {
    gchar* name = g_strdup_printf(".varnell-export-%08x.part", g_random_int());
    GFile* temporary = g_file_get_child(folder, name);
    g_free(name);
    gchar* path = g_file_get_path(temporary);
    tried = path ? path : "";
    g_free(path);
    g_clear_error(&error);
    output = g_file_create(temporary, G_FILE_CREATE_NONE, nullptr, &error);
    g_object_unref(temporary);
    if (!output && !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_EXISTS)) break;
  }
  g_object_unref(folder);
  if (!output) return fail(e, takeFileMessage(&error, tried, e->target, "Cannot create the file"));
  // Set only after the file was created here, so end() cannot delete a file that belongs to
  // somebody else.
  e->temporary = tried;
  e->output = G_OUTPUT_STREAM(output);
  e->step = Step::Read;

  // Called through a copy, since the callback may cancel this export or destroy the exporter, and
  // e->progress with it. Afterwards the weak pointer is tested before running_, which is gone with
  // the exporter, and e is used only if its id is still listed.
  auto progress = e->progress;
  if (progress) {
    const core::FileExportId id = e->id;
    std::weak_ptr<bool> alive = alive_;
    progress(core::FileExportProgress{0, e->total});
    if (alive.expired() || !running_.count(id)) return;  // cancelled from the progress report
  }
  readMore(e);
}

// The silence limit covers one read, not the whole download: each call starts it anew and onRead()
// stops it.
void SoupFileExporter::readMore(Export* e) {
  e->inFlight = true;
  e->step = Step::Read;
  armSilence(e);
  g_input_stream_read_bytes_async(e->input, kChunk, G_PRIORITY_DEFAULT, e->cancellable, &SoupFileExporter::onRead,
                                  e);
}

void SoupFileExporter::onRead(GObject* source, GAsyncResult* result, gpointer data) {
  auto* e = static_cast<Export*>(data);
  GError* error = nullptr;
  GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
  SoupFileExporter* self = operationEnded(e);
  if (!self) {
    if (bytes) g_bytes_unref(bytes);
    g_clear_error(&error);
    return;
  }
  self->disarmSilence(e);

  if (e->errorAnswer) {
    // Whatever arrived of it is searched for the server's message.
    gsize size = 0;
    const auto* piece = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : nullptr;
    // errorBody never grows past the limit, so the subtraction cannot wrap. With 60000 bytes kept,
    // a piece of 10000 adds 5536.
    if (piece && size) e->errorBody.append(piece, std::min<std::size_t>(size, kMaxErrorBody - e->errorBody.size()));
    if (bytes) g_bytes_unref(bytes);
    g_clear_error(&error);
    // size is 0 at the end of the body and also after a read error; both finish with what has been
    // kept so far.
    if (size == 0 || e->errorBody.size() >= kMaxErrorBody) return self->errorAnswerRead(e);
    return self->readMore(e);
  }

  if (!bytes) {
    const std::string why = takeMessage(&error, "the connection failed");
    return self->fail(e, "The download broke off after " + std::to_string(e->bytes) +
                             (e->total ? " of " + std::to_string(*e->total) : std::string()) + " bytes: " + why);
  }
  // An empty piece is the end of the stream. If 1000 bytes were announced and 600 were written,
  // the export fails; without a known length the end counts as complete.
  if (g_bytes_get_size(bytes) == 0) {
    g_bytes_unref(bytes);
    if (e->total && e->bytes != *e->total) {
      return self->fail(e, "The download broke off after " + std::to_string(e->bytes) + " of " +
                               std::to_string(*e->total) + " bytes");
    }
    return self->commit(e);
  }
  self->received(e, bytes);
}

// Takes over the reference to chunk. The size is checked before the write: with a total of 1000,
// 900 written plus 100 passes and plus 101 fails. The write reads straight from the chunk's
// memory, so e->chunk holds it until onWritten(). No silence timer runs here, as a slow disk says
// nothing about the server.
void SoupFileExporter::received(Export* e, GBytes* chunk) {
  gsize size = 0;
  const void* data = g_bytes_get_data(chunk, &size);
  if (e->total && e->bytes + size > *e->total) {
    g_bytes_unref(chunk);
    return fail(e, "The server sent more than the " + std::to_string(*e->total) + " bytes it announced");
  }
  e->chunk = chunk;
  e->step = Step::Write;
  e->inFlight = true;
  g_output_stream_write_all_async(e->output, data, size, G_PRIORITY_DEFAULT, e->cancellable,
                                  &SoupFileExporter::onWritten, e);
}

void SoupFileExporter::onWritten(GObject* source, GAsyncResult* result, gpointer data) {
  auto* e = static_cast<Export*>(data);
  GError* error = nullptr;
  gsize written = 0;
  const gboolean ok = g_output_stream_write_all_finish(G_OUTPUT_STREAM(source), result, &written, &error);
  SoupFileExporter* self = operationEnded(e);
  if (!self) {
    g_clear_error(&error);
    return;
  }
  g_bytes_unref(e->chunk);
  e->chunk = nullptr;
  if (!ok) return self->fail(e, takeFileMessage(&error, e->temporary, e->target, "Writing the file failed"));
  e->bytes += written;

  auto progress = e->progress;
  if (progress) {
    const core::FileExportId id = e->id;
    std::weak_ptr<bool> alive = self->alive_;
    progress(core::FileExportProgress{e->bytes, e->total});
    if (alive.expired() || !self->running_.count(id)) return;  // cancelled from the progress report
  }
  self->readMore(e);
}

void SoupFileExporter::errorAnswerRead(Export* e) {
  const int status = static_cast<int>(soup_message_get_status(e->message));
  const core::ApiError answer = core::errorOfAnswer(e->request.url, status, e->errorBody);
  // The server's own message wins. Otherwise the text is built from the status, such as "HTTP 404
  // Not Found"; the standard phrase steps in when the answer brought none, as with HTTP/2.
  if (core::fields::nonEmptyText(answer.body, "error")) return fail(e, answer.withProblems());
  const char* reason = soup_message_get_reason_phrase(e->message);
  if (!reason || !*reason) reason = soup_status_get_phrase(static_cast<guint>(status));
  std::string why = "HTTP " + std::to_string(status);
  if (reason && *reason) why += std::string(" ") + reason;
  fail(e, why);
}

void SoupFileExporter::commit(Export* e) {
  GError* error = nullptr;
  GOutputStream* output = e->output;
  // Taken out of the record so that its destructor does not close the stream again. The close is
  // checked before the rename because a write failure may show up only then, and the old target
  // must survive it.
  e->output = nullptr;
  const gboolean closed = g_output_stream_close(output, nullptr, &error);
  g_object_unref(output);
  if (!closed) return fail(e, takeFileMessage(&error, e->temporary, e->target, "Writing the file failed"));

  GFile* temporary = g_file_new_for_path(e->temporary.c_str());
  GFile* target = g_file_new_for_path(e->target.c_str());
  // A rename within the folder: the target is the old file or the whole new one, never a part.
  const gboolean moved = g_file_move(temporary, target,
                                     static_cast<GFileCopyFlags>(G_FILE_COPY_OVERWRITE | G_FILE_COPY_NO_FALLBACK_FOR_MOVE),
                                     nullptr, nullptr, nullptr, &error);
  g_object_unref(temporary);
  g_object_unref(target);
  if (!moved) return fail(e, takeFileMessage(&error, e->temporary, e->target, "Cannot put the file in place"));
  e->temporary.clear();

  core::FileExportResult saved;
  saved.outcome = core::FileExportResult::Outcome::Saved;
  saved.file = e->target;
  end(e, std::move(saved));
}

void SoupFileExporter::armSilence(Export* e) {
  destroySource(e->silence);
  if (silenceLimitMs_ == 0) return;
  e->silence = attach(g_timeout_source_new(silenceLimitMs_), &SoupFileExporter::onSilence, e);
}

void SoupFileExporter::disarmSilence(Export* e) { destroySource(e->silence); }

gboolean SoupFileExporter::onSilence(gpointer data) {
  auto* e = static_cast<Export*>(data);
  g_source_unref(e->silence);  // the context drops its own reference when this returns
  e->silence = nullptr;
  SoupFileExporter* self = e->owner;
  // A send or read is still pending here, so end() cancels it and its callback frees the record.
  self->fail(e, "The server sent nothing for " + seconds(self->silenceLimitMs_));
  return G_SOURCE_REMOVE;
}

void SoupFileExporter::fail(Export* e, std::string why) {
  core::FileExportResult failed;
  failed.outcome = core::FileExportResult::Outcome::Failed;
  failed.error = std::move(why);
  end(e, std::move(failed));
}

// Without an outcome done is not called. The order matters: the record leaves running_ first so no
// lookup finds it, the callbacks move into locals because the record may be freed below, and done
// runs last, with no member touched afterwards, since it may start another export or destroy the
// exporter.
void SoupFileExporter::end(Export* e, std::optional<core::FileExportResult> outcome) {
  running_.erase(e->id);
  destroySource(e->idle);
  destroySource(e->silence);
  auto closeDialog = std::move(e->closeDialog);
  auto done = std::move(e->done);
  e->closeDialog = nullptr;
  e->done = nullptr;
  e->progress = nullptr;
  // The partial file goes now, even while a write into it is still running.
  if (!e->temporary.empty()) {
    g_unlink(e->temporary.c_str());
    e->temporary.clear();
  }
  // Tells operationEnded() to delete the record.
  e->owner = nullptr;
  if (e->inFlight) {
    // The extra reference keeps the cancellable alive during the call, as the record's destructor
    // drops the record's own.
    GCancellable* c = G_CANCELLABLE(g_object_ref(e->cancellable));
    g_cancellable_cancel(c);  // may end the operation (and free the record) right here
    g_object_unref(c);
  } else {
    if (e->cancellable) g_cancellable_cancel(e->cancellable);
    delete e;
  }
  if (closeDialog) closeDialog();
  if (outcome && done) done(std::move(*outcome));
}

}  // namespace shell
