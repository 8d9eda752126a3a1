/*
 * Asks a release server for a manifest, offers the release if it is newer, and on request
 * downloads the package into memory, verifies its signature and passes it to an installer. Each
 * HTTP request is a heap-allocated Fetch that moves through GLib callbacks from onSent to a
 * readMore/onRead loop and ends in finish, which deletes it. check must have stored an offer
 * before downloadAndInstall will work, since the address and signature come from that stored
 * manifest. The alive_ token tells late callbacks whether the updater still exists, so results are
 * dropped once it is destroyed.
 */
#include "shell/native/soup_updater.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include <gio/gio.h>

#include "core/update/minisign.hpp"
#include "shell/private_file.hpp"

namespace shell {

namespace {

constexpr gsize kChunk = 64 * 1024;

// Consumes the error: the text is copied out before g_clear_error frees it and nulls the caller's
// pointer. A null error yields the fallback.
std::string takeMessage(GError** error, const char* fallback) {
  std::string message = *error && (*error)->message ? (*error)->message : fallback;
  g_clear_error(error);
  return message;
}

// The names must match the two files downloadAndInstall writes, because rmdir removes only an
// empty folder. Missing files are ignored, so this also cleans up after a half-finished write.
// Without the empty check, "" would give "/varnell-desktop.deb", a path in the root folder.
void removeDownload(const std::string& dir) {
  if (dir.empty()) return;
  for (const char* name : {"varnell-desktop.deb", "varnell-desktop.deb.minisig"})
    ::unlink((dir + "/" + name).c_str());
  ::rmdir(dir.c_str());
}

}  // namespace

// One GET into memory, within a size limit, an overall time limit and a silence limit, every
// address it is sent to checked against the policy.
struct SoupUpdater::Fetch {
  // Not owned, and dangling once the updater is gone: test alive before following it.
  SoupUpdater* owner = nullptr;
  std::weak_ptr<bool> alive;
  SoupMessage* message = nullptr;
  GInputStream* input = nullptr;
  GCancellable* cancellable = nullptr;
  GCancellable* parent = nullptr;  // the updater's: cancelling it cancels this fetch
  gulong parentHandler = 0;
  std::uint64_t limit = 0;
  // The declared Content-Length, or 0 when the server gave none; progress callbacks receive that 0
  // as it is.
  std::uint64_t total = 0;
  unsigned silenceMs = 0;
  guint totalTimer = 0;
  guint silenceTimer = 0;
  std::string body;
  std::string failure;  // set before cancelling: the reason the fetch ends
  FetchProgress progress;
  FetchDone done;

  ~Fetch() {
    if (totalTimer) g_source_remove(totalTimer);
    if (silenceTimer) g_source_remove(silenceTimer);
    // Still null when the address could not be parsed, as finish then runs before the link to the
    // updater is made.
    if (parent) {
      g_cancellable_disconnect(parent, parentHandler);
      g_object_unref(parent);
    }
    g_clear_object(&input);
    g_clear_object(&message);
    g_clear_object(&cancellable);
  }

  // Only requests the end. The pending send or read still holds this pointer, so deletion waits
  // until that operation completes and calls finish. The first reason wins: a stall followed by
  // the overall timeout is reported as a stall.
  void stop(std::string why) {
    if (failure.empty()) failure = std::move(why);
    g_cancellable_cancel(cancellable);
  }

  // Restarts the countdown from zero; a silenceMs of 0 means no silence limit.
  void armSilence() {
    if (silenceTimer) g_source_remove(silenceTimer);
    silenceTimer = silenceMs ? g_timeout_add(silenceMs, &Fetch::onSilence, this) : 0;
  }

  static gboolean onSilence(gpointer data) {
    auto* f = static_cast<Fetch*>(data);
    // Returning G_SOURCE_REMOVE destroys the source, so the id is cleared to keep the destructor
    // from removing it a second time.
    f->silenceTimer = 0;
    f->stop("the download stalled (no data for " + std::to_string(f->silenceMs / 1000) + " s)");
    return G_SOURCE_REMOVE;
  }

  static gboolean onTotal(gpointer data) {
    auto* f = static_cast<Fetch*>(data);
    f->totalTimer = 0;
    f->stop("the release server did not answer in time");
    return G_SOURCE_REMOVE;
  }

  // A redirect: the new address must pass the policy too.
  static void onRestarted(SoupMessage* message, gpointer data) {
    auto* f = static_cast<Fetch*>(data);
    gchar* uri = g_uri_to_string(soup_message_get_uri(message));
    const std::string url = uri ? uri : "";
    g_free(uri);
    if (f->alive.expired() || !f->owner->settings_.policy.allows(url)) f->stop("redirected to an address that is not https");
  }

  // Ends the fetch: the callback runs once, and the record goes.
  static void finish(Fetch* f, std::string error) {
    // The callback and body are moved out first because f is deleted before the callback runs.
    // That lets the callback start another fetch or destroy the updater. Callers must return
    // straight after finish.
    auto done = std::move(f->done);
    std::string body = std::move(f->body);
    const bool ownerAlive = !f->alive.expired();
    // A recorded reason replaces the generic cancellation error, and also turns a read that
    // completed just after a timeout into a failure.
    if (!f->failure.empty()) error = f->failure;
    delete f;
    if (ownerAlive && done) done(error.empty() ? std::move(body) : std::string(), std::move(error));
  }

  static void onSent(GObject* source, GAsyncResult* result, gpointer data) {
    auto* f = static_cast<Fetch*>(data);
    GError* error = nullptr;
    f->input = soup_session_send_finish(SOUP_SESSION(source), result, &error);
    if (!f->input) return finish(f, takeMessage(&error, "the request failed"));
    const guint status = soup_message_get_status(f->message);
    if (status < 200 || status > 299) {
      const char* reason = soup_message_get_reason_phrase(f->message);
      return finish(f, "HTTP " + std::to_string(status) + (reason && *reason ? std::string(" ") + reason : ""));
    }
    SoupMessageHeaders* headers = soup_message_get_response_headers(f->message);
    // A declared length allows refusal before any of the body is read. Without one, total stays 0
    // and the limit is enforced chunk by chunk in onRead.
    if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH) {
      const auto length = static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers));
      if (length > f->limit) return finish(f, "the answer is larger than " + std::to_string(f->limit) + " bytes");
      f->total = length;
      f->body.reserve(length);
    }
    readMore(f);
  }

  // One read is outstanding at a time, and each gets a fresh silence period, so a slow download
  // continues as long as data keeps arriving.
  static void readMore(Fetch* f) {
    f->armSilence();
    g_input_stream_read_bytes_async(f->input, kChunk, G_PRIORITY_DEFAULT, f->cancellable, &Fetch::onRead, f);
  }

  static void onRead(GObject* source, GAsyncResult* result, gpointer data) {
    auto* f = static_cast<Fetch*>(data);
    GError* error = nullptr;
    GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
    if (!bytes) return finish(f, takeMessage(&error, "the download failed"));
    gsize size = 0;
    const auto* chunk = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    // An empty chunk marks the end of the stream. With a declared length of 1000 and 900 bytes
    // received, the result is an error, not a short body.
    if (size == 0) {
      g_bytes_unref(bytes);
      if (f->total && f->body.size() != f->total) return finish(f, "the download ended early");
      return finish(f, {});
    }
    // Checked before appending, so the body never exceeds the limit. With a limit of 100000, a
    // first chunk of 65536 fits, but a second of 40000 would make 105536 and is refused.
    if (f->body.size() + size > f->limit) {
      g_bytes_unref(bytes);
      return finish(f, "the answer is larger than " + std::to_string(f->limit) + " bytes");
    }
    f->body.append(chunk, size);
    g_bytes_unref(bytes);
    if (f->progress) {
      f->progress(f->body.size(), f->total);
      // The progress callback may have destroyed the updater. The Fetch outlives it, so it is
      // still valid here and finish can delete it without calling done.
      if (f->alive.expired()) return finish(f, "stopped");
    }
    readMore(f);
  }
};

SoupUpdater::SoupUpdater(UpdaterSettings settings, UpdateInstaller install, std::function<void()> relaunch)
    : settings_(std::move(settings)), install_(std::move(install)), relaunch_(std::move(relaunch)) {
  // Its own session: no cookie jar, so the site's sign-in never travels to the release host.
  session_ = soup_session_new_with_options("user-agent", ("varnell-desktop/" + settings_.currentVersion).c_str(),
                                           nullptr);
  cancellable_ = g_cancellable_new();
}

SoupUpdater::~SoupUpdater() {
  *alive_ = false;
  // Expires every weak reference before cancelling. The cancelled operations complete later from
  // the main loop, find the token gone and skip their callbacks.
  alive_.reset();
  g_cancellable_cancel(cancellable_);
  g_clear_object(&cancellable_);
  g_clear_object(&session_);
}

void SoupUpdater::fetch(const std::string& url, std::uint64_t limit, unsigned totalMs, unsigned silenceMs,
                        FetchProgress progress, FetchDone done) {
  // A refused address calls done before fetch returns, so callers must be ready for a synchronous
  // answer.
  if (!settings_.policy.allows(url)) return done({}, "not an https address: " + url);
  auto* f = new Fetch;
  f->owner = this;
  f->alive = alive_;
  f->limit = limit;
  f->silenceMs = silenceMs;
  f->progress = std::move(progress);
  f->done = std::move(done);
  f->message = soup_message_new("GET", url.c_str());
  if (!f->message) return Fetch::finish(f, "not an address: " + url);
  f->cancellable = g_cancellable_new();
  // Cancelling the updater cancels every fetch.
  f->parent = G_CANCELLABLE(g_object_ref(cancellable_));
  // The handler receives a counted reference to the fetch's cancellable, not the Fetch itself;
  // g_object_unref releases it when the handler is disconnected.
  f->parentHandler = g_cancellable_connect(
      cancellable_, G_CALLBACK(+[](GCancellable*, gpointer c) { g_cancellable_cancel(G_CANCELLABLE(c)); }),
      g_object_ref(f->cancellable), g_object_unref);
  g_signal_connect(f->message, "restarted", G_CALLBACK(&Fetch::onRestarted), f);
  if (totalMs) f->totalTimer = g_timeout_add(totalMs, &Fetch::onTotal, f);
  f->armSilence();
  soup_session_send_async(session_, f->message, G_PRIORITY_DEFAULT, f->cancellable, &Fetch::onSent, f);
}

// Three outcomes: an offer, an error text, or neither, which means there is nothing newer.
void SoupUpdater::check(CheckDone done) {
  if (settings_.endpoint.empty()) return done(std::nullopt, "no update endpoint is built in");
  fetch(settings_.endpoint, core::update::kManifestLimit, settings_.manifestLimitMs, 0, nullptr,
        [this, done = std::move(done)](std::string body, std::string error) {
          if (!error.empty()) return done(std::nullopt, "the release manifest could not be read: " + error);
          auto reading = core::update::readManifest(body, settings_.policy);
          if (!reading.manifest) return done(std::nullopt, reading.error);
          const auto current = core::update::parseSemVer(settings_.currentVersion);
          // Equal versions count as up to date: 1.4.0 against 1.4.0 compares as 0 and yields no
          // offer. If the current version cannot be parsed, the comparison is skipped and the
          // release is offered.
          if (current && core::update::compare(reading.manifest->version, *current) <= 0)
            return done(std::nullopt, {});
          offered_ = reading.manifest;
          done(core::update::UpdateOffer{settings_.currentVersion, reading.manifest->version.text(),
                                         reading.manifest->date, reading.manifest->notes},
               {});
        });
}

void SoupUpdater::downloadAndInstall(const core::update::UpdateOffer& offer,
                                     std::function<void(const core::update::UpdateProgress&)> progress,
                                     std::function<void(std::string error)> done) {
  // The offer must match the stored manifest by version, so one from before a later check replaced
  // it is refused.
  if (!offered_ || offered_->version.text() != offer.version) return done("no release was offered");
  // Copied because another check may replace offered_ while the download runs.
  const auto manifest = *offered_;
  const auto key = core::update::parsePublicKey(settings_.publicKey);
  if (!key) return done("no valid public key is built in");
  if (progress) progress({"Started", 0, 0});
  // No overall time limit applies here, only the silence limit, since the time needed depends on
  // package size and connection speed.
  fetch(
      manifest.url, settings_.packageLimit, 0, settings_.silenceLimitMs,
      [progress](std::uint64_t received, std::uint64_t total) {
        if (progress) progress({"Progress", received, total});
      },
      [this, manifest, key = *key, progress, done = std::move(done)](std::string package, std::string error) {
        if (!error.empty()) return done("the release could not be downloaded: " + error);
        // Reports the end of the download only; verification and installation still follow and can
        // fail.
        if (progress) progress({"Finished", package.size(), package.size()});
        // Nothing is written before the signature verifies.
        const auto verification = core::update::verify(
            {reinterpret_cast<const std::uint8_t*>(package.data()), package.size()}, manifest.signature, key);
        if (!verification.verified) return done("the release's signature does not verify: " + verification.error);
        gchar* dir = g_dir_make_tmp("varnell-update-XXXXXX", nullptr);  // 0700
        if (!dir) return done("cannot create a folder for the release");
        lastDir_ = dir;
        g_free(dir);
        // The signature file gets the decoded text when the manifest's value is valid base64,
        // otherwise the value unchanged.
        std::string signatureText = manifest.signature;
        if (auto decoded = core::update::unbase64(signatureText)) signatureText = *decoded;
        const std::string packagePath = lastDir_ + "/varnell-desktop.deb";
        const std::string signaturePath = packagePath + ".minisig";
        std::string why;
        if (!writeNewPrivateFile(packagePath, package, why) || !writeNewPrivateFile(signaturePath, signatureText, why)) {
          removeDownload(lastDir_);
          return done(why);
        }
        // Swapping with an empty string releases the buffer, which clear() need not do, so the
        // package is not held in memory during installation.
        std::string().swap(package);
        // The folder path is captured by value so the files are removed even if the updater is
        // destroyed while the installer runs; only the done call depends on it being alive.
        install_(packagePath, signaturePath, manifest.version.text(),
                 [alive = std::weak_ptr<bool>(alive_), dir = lastDir_, done](std::string installError) {
                   removeDownload(dir);
                   if (!alive.expired()) done(std::move(installError));
                 });
      });
}

void SoupUpdater::relaunch() {
  if (relaunch_) relaunch_();
}

// The arguments go to pkexec as a vector with no shell between, so paths need no quoting. The
// installer reports an empty string for success.
UpdateInstaller pkexecInstaller(std::string helper) {
  return [helper](const std::string& package, const std::string& signature, const std::string& version,
                  std::function<void(std::string)> done) {
    const gchar* argv[] = {"pkexec", helper.c_str(), package.c_str(), signature.c_str(), version.c_str(), nullptr};
    GError* error = nullptr;
    GSubprocess* process = g_subprocess_newv(argv, G_SUBPROCESS_FLAGS_STDERR_SILENCE, &error);
    if (!process) return done(takeMessage(&error, "cannot start pkexec"));
    // The C callback carries a single pointer, so the function moves to the heap and is deleted
    // after its one call.
    auto* callback = new std::function<void(std::string)>(std::move(done));
    g_subprocess_wait_async(
        process, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          auto* done = static_cast<std::function<void(std::string)>*>(data);
          auto* process = G_SUBPROCESS(source);
          GError* error = nullptr;
          std::string outcome;
          if (!g_subprocess_wait_finish(process, result, &error)) {
            outcome = takeMessage(&error, "the installer did not finish");
          } else if (!g_subprocess_get_if_exited(process)) {
            // Not a normal exit, for example ended by a signal, so there is no exit status to
            // read.
            outcome = "the installer was stopped";
          } else if (const int status = g_subprocess_get_exit_status(process); status == 126 || status == 127) {
            // pkexec itself uses these two statuses when authorization is dismissed or not
            // obtained; a helper exiting with 126 or 127 would be reported the same way.
            outcome = "the administrator password was refused or not given";
          } else if (status != 0) {
            outcome = "the installer failed (status " + std::to_string(status) + ")";
          }
          g_object_unref(process);
          (*done)(outcome);
          delete done;
        },
        callback);
  };
}

}  // namespace shell
