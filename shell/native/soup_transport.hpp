// The terminal's HTTP client: one libsoup session with a persistent cookie jar, running
// asynchronously on the main context of the thread that created it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <libsoup/soup.h>

#include "core/http.hpp"

namespace shell {

class SoupHttpTransport : public core::HttpTransport {
 public:
  // With a cookie-jar path the session keeps its cookies in that file (Netscape text format,
  // readable by the user only), those the server sent without a lifetime too; without one,
  // cookies live in memory for the life of the object.
  explicit SoupHttpTransport(std::optional<std::string> cookieJarPath = std::nullopt);
  ~SoupHttpTransport() override;

  SoupHttpTransport(const SoupHttpTransport&) = delete;
  SoupHttpTransport& operator=(const SoupHttpTransport&) = delete;

  // Only http:// and https:// addresses are sent; anything else fails with a TransportError,
  // delivered on the loop like every other result.
  core::RequestId send(core::HttpRequest request,
                       std::function<void(core::HttpResult)> done) override;
  void cancel(core::RequestId id) override;

  // The cookies the session would send to `url` (name, value), for diagnostics and tests.
  std::vector<std::pair<std::string, std::string>> cookiesFor(const std::string& url) const;

  // The underlying session, so that other clients (the WebSocket) share its cookies.
  SoupSession* session() const { return session_; }

  // Requests that have neither completed, failed nor been cancelled.
  std::size_t pendingCount() const { return pending_.size(); }

 private:
  struct Pending;

  static void onSent(GObject* source, GAsyncResult* result, gpointer userData);
  static gboolean onTimeout(gpointer userData);
  static gboolean onRefused(gpointer userData);

  core::RequestId refuse(core::RequestId id, std::string message,
                         std::function<void(core::HttpResult)> done);
  // Forgets a request that will not be reported by its soup operation (cancelled, timed out).
  void drop(Pending* p);
  // Gives the jar's cookies without a lifetime one, so that the jar file keeps them.
  void keepSessionCookies();

  SoupSession* session_ = nullptr;
  SoupCookieJar* jar_ = nullptr;
  bool sessionCookiesToKeep_ = false;
  core::RequestId nextId_ = 1;
  std::map<core::RequestId, Pending*> pending_;
};

}  // namespace shell
