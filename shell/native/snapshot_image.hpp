// The pictures of the lane cameras, fetched for the page: the page may not reach the server
// itself, so its <img src="/snapshot-image/<id>"> is answered by the shell, which asks the server
// for GET <server>/api/snapshots/<id> through the signed-in HTTP session (its cookies) and hands
// the image back.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <glib.h>
#include <libsoup/soup.h>

namespace shell {

// The answer for one picture: its bytes and image type, or why there is none.
struct SnapshotImage {
  bool ok = false;
  std::string contentType;  // an image/* type, as the server named it
  std::string body;
  std::string error;
};

class SnapshotImageFetcher {
 public:
  static constexpr std::size_t kMaxBytes = 10 * 1024 * 1024;
  static constexpr std::size_t kMaxIdLength = 128;
  static constexpr unsigned kDefaultTimeoutMs = 30'000;

  // `serverAddress` names the server now (none before one is set); the session carries the
  // signed-in cookies. Both are used from the thread that created the fetcher.
  SnapshotImageFetcher(SoupSession* session, std::function<std::optional<std::string>()> serverAddress,
                       unsigned timeoutMs = kDefaultTimeoutMs);
  ~SnapshotImageFetcher();
  SnapshotImageFetcher(const SnapshotImageFetcher&) = delete;
  SnapshotImageFetcher& operator=(const SnapshotImageFetcher&) = delete;

  // The id in one percent-encoded path segment, decoded, when it is a plain id: not empty, at
  // most kMaxIdLength bytes, no "/" or "\", no control characters, not only dots.
  static std::optional<std::string> plainId(std::string_view encodedSegment);

  // Fetches the picture with this (plain, decoded) id. `done` runs once, later, on the loop:
  // with the image, or with an error for no server address, an answer other than 2xx, a type
  // that is not an image, a body over kMaxBytes, a transport failure or the time limit. When
  // the fetcher goes away first, `done` is dropped without being called.
  void fetch(const std::string& id, std::function<void(SnapshotImage)> done);

  std::size_t pendingCount() const { return pending_.size(); }

 private:
  struct Pending;
  static void onSent(GObject* source, GAsyncResult* result, gpointer data);
  static void onRead(GObject* source, GAsyncResult* result, gpointer data);
  static gboolean onTimeout(gpointer data);
  static gboolean onRefused(gpointer data);
  void readMore(Pending* p);
  static SnapshotImageFetcher* stepEnded(Pending* p, gpointer produced, GDestroyNotify drop, GError** error);
  void stepFailed(Pending* p, GError** error, const char* otherwise);
  // Reports the outcome and forgets the fetch.
  void finish(Pending* p, SnapshotImage outcome);

  SoupSession* session_;
  std::function<std::optional<std::string>()> serverAddress_;
  unsigned timeoutMs_;
  std::uint64_t nextId_ = 1;
  std::map<std::uint64_t, Pending*> pending_;
};

}  // namespace shell
