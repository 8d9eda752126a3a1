// The shared cache of server answers that views read.
//
// Each answer is stored under a key (an array of strings beginning with a resource name, for
// example {"shift", "current", "booth"}). Views subscribe with `watch`; while at least one
// subscription exists the entry is in use. An answer counts as fresh for 5 s: a view that
// subscribes within that time gets it without a request. All readers of a key share one fetch.
// A failed read is retried once after 1 s (the delay doubles per further attempt, at most 30 s);
// after the last attempt the entry shows the error and keeps its last good answer. Entries that
// no view uses are dropped 5 minutes after the last subscription went, and a fetch still running
// for them is cancelled. Actions (writes) never go through the cache and are never retried.
//
// Invalidation marks every entry whose key begins with a prefix as stale and refetches those in
// use right away. A burst of invalidations makes one fetch per key: when a fetch is already in
// flight it is not restarted; its answer is stored (it is still newer than what was there) and
// the key is fetched once more as soon as it arrives, because that answer may predate the change
// that caused the invalidation.
//
// Every timer goes through core::Clock. Everything runs on the main loop; nothing here locks.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/api_client.hpp"
#include "core/clock.hpp"
#include "core/http.hpp"

namespace core {

using CacheKey = std::vector<std::string>;

// Starts one read (usually an endpoint wrapper over ApiClient) and returns its request id;
// `done` runs once with the answer unless the request is cancelled.
using Fetcher = std::function<RequestId(ApiCallback done)>;
// Cancels a read the cache no longer wants (normally ApiClient::cancel).
using CancelFetch = std::function<void(RequestId)>;

struct CacheOptions {
  // An answer younger than this is served without a request.
  std::int64_t freshMs = 5000;
  // Further attempts after a failed read, the first after `retryDelayMs`, each next one after
  // twice the previous delay, never more than `maxRetryDelayMs`.
  int retries = 1;
  std::int64_t retryDelayMs = 1000;
  std::int64_t maxRetryDelayMs = 30000;
  // While the key is in use it is fetched again every `pollMs` (0: no polling). With several
  // subscribers the shortest period wins.
  std::int64_t pollMs = 0;
  // Fetched once and kept for the whole run: never old, never dropped (the server's version).
  bool keepForRun = false;
};

std::string describeKey(const CacheKey& key);  // "shift/current/booth", for messages

class ServerCache {
  struct Entry;

 public:
  static constexpr std::int64_t kDropUnusedAfterMs = 300'000;

  ServerCache(Clock& clock, CancelFetch cancel);
  ~ServerCache();
  ServerCache(const ServerCache&) = delete;
  ServerCache& operator=(const ServerCache&) = delete;

  // A view's hold on one key. Movable, not copyable; releasing it (destruction, reset or
  // move-assignment) ends the use. Safe to outlive the cache (it then shows nothing).
  class Subscription {
   public:
    Subscription() = default;
    Subscription(Subscription&& other) noexcept;
    Subscription& operator=(Subscription&& other) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription();

    // The last good answer: kept while refetching and after a later failure.
    const nlohmann::json* data() const;
    // The last failure after all attempts; cleared by the next success.
    const ApiError* error() const;
    // No answer yet and a fetch is running.
    bool loading() const;
    // A fetch is running (a request in flight or a retry waiting).
    bool fetching() const;
    // Marked stale by an invalidation and not yet fetched again.
    bool stale() const;
    // Fetches now, unless a fetch is already running (then its answer is shared).
    void refetch();

    bool active() const;
    const CacheKey& key() const;
    void reset();

   private:
    friend class ServerCache;
    Subscription(ServerCache* cache, Entry* entry, std::uint64_t id, std::weak_ptr<bool> alive)
        : cache_(cache), entry_(entry), id_(id), alive_(std::move(alive)) {}
    const Entry* live() const;

    ServerCache* cache_ = nullptr;
    Entry* entry_ = nullptr;
    std::uint64_t id_ = 0;
    std::weak_ptr<bool> alive_;
  };

  // Subscribes a view to `key`. Fetches when there is no answer yet, when the entry is stale,
  // failed last time, or its answer is at least `options.freshMs` old; otherwise makes no request.
  // The latest subscriber's fetcher and retry settings are used for the key's later fetches.
  [[nodiscard]] Subscription watch(const CacheKey& key, Fetcher fetcher, CacheOptions options = {});

  // Marks every entry whose key begins with `prefix` stale and refetches those in use.
  void invalidate(const CacheKey& prefix);

  // Stores an answer directly (an action's answer). A read still running for the key is
  // cancelled: the action's answer is newer than anything it could bring.
  void set(const CacheKey& key, nlohmann::json value);
  const nlohmann::json* peek(const CacheKey& key) const;
  bool contains(const CacheKey& key) const;
  std::size_t size() const { return entries_.size(); }

  // Called whenever an entry's visible state changes (data, error, fetching). Called directly;
  // the frame connects it to Page::invalidate, which only asks for a later render.
  std::function<void()> onChange;

 private:
  struct Watcher {
    std::uint64_t id;
    Fetcher fetcher;
    CacheOptions options;
  };
  struct Entry {
    CacheKey key;
    std::optional<nlohmann::json> data;
    std::optional<ApiError> error;
    std::optional<ApiError> lastFailure;  // of the attempt a retry is waiting after
    std::optional<std::int64_t> fetchedAt;  // monotonic ms of the last good answer
    bool stale = false;
    bool fetching = false;   // request in flight or retry waiting
    bool inFlight = false;   // request in flight
    bool rerun = false;      // invalidated while a request was in flight
    std::optional<RequestId> requestId;
    std::uint64_t fetchSeq = 0;  // identifies the answer the entry waits for
    int attempt = 0;             // failed attempts of the current fetch
    TimerId retryTimer = 0;
    TimerId pollTimer = 0;
    TimerId dropTimer = 0;
    std::int64_t pollMs = 0;
    bool keepForRun = false;
    CacheOptions options;          // retry settings: the latest subscriber's
    std::vector<Watcher> watchers;  // in subscription order
  };

  Entry& entryFor(const CacheKey& key);
  Entry* find(const CacheKey& key);
  const Entry* find(const CacheKey& key) const;
  void startFetch(Entry& e, bool retry);
  void onAnswer(const CacheKey& key, std::uint64_t seq, ApiResult result);
  void onRetryDue(const CacheKey& key);
  void stopRequest(Entry& e);
  void unwatch(Entry& e, std::uint64_t id);
  void updatePolling(Entry& e);
  void schedulePoll(Entry& e);
  void scheduleDrop(Entry& e);
  void drop(const CacheKey& key);
  void notify();

  Clock& clock_;
  CancelFetch cancel_;
  std::map<CacheKey, std::unique_ptr<Entry>> entries_;
  std::uint64_t nextWatcher_ = 1;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace core
