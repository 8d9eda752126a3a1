// The shared cache of server answers that views read.
//
// Each answer is stored under a key (an array of strings beginning with a resource name, for
// example {"shift", "current", "booth"}) as the value its decoder made of it: an answer is decoded
// once, when it arrives, and every view reads the same `const T&`. A key has one type; the
// feature's key header binds the key, its request and its decoder together in a `QuerySpec<T>`,
// so no view spells a key or decodes an answer itself.
//
// Views subscribe with `watch`; while at least one subscription exists the entry is in use. An
// answer counts as fresh for 5 s: a view that subscribes within that time gets it without a
// request. All readers of a key share one fetch. A failed read is retried once after 1 s (the
// delay doubles per further attempt, at most 30 s); after the last attempt the entry shows the
// error and keeps its last good value. Entries that no view uses are dropped 5 minutes after the
// last subscription went, and a fetch still running for them is cancelled. Actions (writes)
// never go through the cache and are never retried.
//
// An answer that decodes to a value equal to the one held (for types with ==) keeps the held
// value and its version: views whose memos are keyed by the version build nothing again.
//
// Invalidation marks every entry whose key begins with a prefix as stale and refetches those in
// use right away. A burst of invalidations makes one fetch per key: when a fetch is already in
// flight it is not restarted; its answer is stored (it is still newer than what was there) and
// the key is fetched once more as soon as it arrives, because that answer may predate the change
// that caused the invalidation.
//
// An entry's visible state is one `QueryState` (a status and a fetch status, the value, the
// failure), changed only by `reduceQuery` from one action at a time.
//
// Every timer goes through core::Clock. Everything runs on the main loop; nothing here locks.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/api_client.hpp"
#include "core/clock.hpp"
#include "core/http.hpp"
#include "ui/signal.hpp"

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

// What one key is: its request, how its answer becomes the value views read, and how it is kept.
template <class T>
struct QuerySpec {
  CacheKey key;
  Fetcher fetch;
  // Tolerant: whatever the server sent, a value (the empty state when nothing is usable). A
  // decoder that throws makes the answer a failed read.
  std::function<T(const nlohmann::json& answer)> decode;
  CacheOptions options = {};
  // Instead of `decode`, for a value that needs the whole answer (its text: the order in which
  // the server wrote an object's members).
  std::function<T(const ApiResult& answer)> decodeAnswer = {};
};

std::string describeKey(const CacheKey& key);  // "shift/current/booth", for messages
// The key begins with the prefix.
bool keyStartsWith(const CacheKey& key, const CacheKey& prefix);

// ---- the state of one entry ---------------------------------------------------------------------

enum class QueryStatus { Pending, Error, Success };  // no outcome yet, last read failed, last read good
enum class FetchStatus { Idle, Fetching };            // Fetching: a request in flight or a retry waiting

struct QueryState {
  QueryStatus status = QueryStatus::Pending;
  FetchStatus fetchStatus = FetchStatus::Idle;
  std::shared_ptr<const void> data;        // the last good value, kept while refetching and after a failure
  std::uint64_t dataVersion = 0;           // changes whenever `data` does (0: none); unique in the run
  std::optional<std::int64_t> dataUpdatedAt;  // monotonic ms of the last good answer
  std::optional<ApiError> error;           // the last failure after all attempts; cleared by a success
  int failureCount = 0;                    // failed attempts of the fetch under way
  std::optional<ApiError> failureReason;   // the failure a retry is waiting after
  bool invalidated = false;                // marked stale and not fetched again since
};

namespace query_action {
struct Fetch {};                  // a fetch starts (or a retry is due)
struct Failed {                   // an attempt failed and another one will follow
  ApiError error;
};
struct Succeeded {                // a good answer (or a value stored by an action)
  std::shared_ptr<const void> data;  // null: equal to the value held, which stays
  std::uint64_t version = 0;
  std::int64_t at = 0;
  bool keepInvalidated = false;   // invalidated again while it was on its way
};
struct Errored {                  // the last attempt failed
  ApiError error;
};
struct GaveUp {};                 // nobody reads the key any more: the waiting failure stands
struct Invalidated {};
struct Stopped {};                // the fetch was cancelled
}  // namespace query_action

using QueryAction = std::variant<query_action::Fetch, query_action::Failed, query_action::Succeeded,
                                 query_action::Errored, query_action::GaveUp, query_action::Invalidated,
                                 query_action::Stopped>;

QueryState reduceQuery(QueryState state, const QueryAction& action);

// ---- the cache ------------------------------------------------------------------------------------

template <class T>
class Query;

class ServerCache {
  struct Entry;

 public:
  static constexpr std::int64_t kDropUnusedAfterMs = 300'000;

  ServerCache(Clock& clock, CancelFetch cancel);
  ~ServerCache();
  ServerCache(const ServerCache&) = delete;
  ServerCache& operator=(const ServerCache&) = delete;

  // A hold on one key whatever its type (Query<T> is the typed one views keep). Movable, not
  // copyable; releasing it (destruction, reset or move-assignment) ends the use. Safe to outlive
  // the cache (it then shows nothing).
  class Subscription {
   public:
    Subscription() = default;
    Subscription(Subscription&& other) noexcept;
    Subscription& operator=(Subscription&& other) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription();

    // The entry's state; nothing while the hold is released.
    const QueryState* state() const;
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

  // Subscribes to a key. Fetches when there is no value yet, when the entry is stale, failed last
  // time, or its value is at least `options.freshMs` old; otherwise makes no request. The latest
  // subscriber's request, decoder and retry settings are used for the key's later fetches.
  // Watching a key as another type than it holds is a programming error (std::logic_error).
  template <class T>
  [[nodiscard]] Query<T> watch(QuerySpec<T> spec);

  // Marks every entry whose key begins with `prefix` stale and refetches those in use.
  void invalidate(const CacheKey& prefix);
  // Forgets the answers nobody watches now (another user signs in: nothing read for the previous
  // one may show); those still watched are marked stale and read again. What is kept for the
  // run stays.
  void forgetUnwatched();

  // Stores a value directly (an action's answer). A read still running for the key is
  // cancelled: the action's answer is newer than anything it could bring.
  template <class T>
  void set(const CacheKey& key, T value);
  // The value held for a key, when it holds one of this type.
  template <class T>
  const T* peek(const CacheKey& key) const;
  const QueryState* stateOf(const CacheKey& key) const;
  bool contains(const CacheKey& key) const;
  std::size_t size() const { return entries_.size(); }

  // Whenever an entry's visible state changes (value, error, fetching). The frame connects it to
  // Page::invalidate, which only asks for a later render.
  ui::Signal<> changed;

 private:
  using Decoder = std::function<std::shared_ptr<const void>(const ApiResult&)>;
  using Equal = std::function<bool(const void*, const void*)>;

  struct Watcher {
    std::uint64_t id;
    Fetcher fetcher;
    CacheOptions options;
  };
  struct Entry {
    CacheKey key;
    QueryState state;
    std::optional<std::type_index> type;
    Equal equal;                     // nothing: values of this type are never compared
    Decoder decode;                  // the newest reader's
    bool inFlight = false;           // a request is in flight (not a retry waiting)
    bool rerun = false;              // invalidated while a request was in flight
    std::optional<RequestId> requestId;
    std::uint64_t fetchSeq = 0;      // identifies the answer the entry waits for
    TimerId retryTimer = 0;
    TimerId pollTimer = 0;
    TimerId dropTimer = 0;
    std::int64_t pollMs = 0;
    bool keepForRun = false;
    CacheOptions options;            // retry settings: the latest subscriber's
    std::vector<Watcher> watchers;   // in subscription order
  };

  template <class T>
  static Equal equalFor();

  Subscription watchErased(const CacheKey& key, std::type_index type, Equal equal, Fetcher fetcher, Decoder decode,
                           const CacheOptions& options);
  void setErased(const CacheKey& key, std::type_index type, Equal equal, std::shared_ptr<const void> value);
  const void* peekErased(const CacheKey& key, std::type_index type) const;

  void apply(Entry& e, const QueryAction& action);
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

// A view's typed hold on one key.
template <class T>
class Query {
 public:
  Query() = default;

  // The last good value: kept while refetching and after a later failure.
  const T* data() const {
    const QueryState* s = sub_.state();
    return s && s->data ? static_cast<const T*>(s->data.get()) : nullptr;
  }
  // Changes whenever the value does (0: no value): memos of what shows the value key on it.
  std::uint64_t version() const {
    const QueryState* s = sub_.state();
    return s ? s->dataVersion : 0;
  }
  // The last failure after all attempts; cleared by the next success.
  const ApiError* error() const {
    const QueryState* s = sub_.state();
    return s && s->error ? &*s->error : nullptr;
  }
  // No value yet and a fetch is running.
  bool loading() const {
    const QueryState* s = sub_.state();
    return s && !s->data && s->fetchStatus == FetchStatus::Fetching;
  }
  // A fetch is running (a request in flight or a retry waiting).
  bool fetching() const {
    const QueryState* s = sub_.state();
    return s && s->fetchStatus == FetchStatus::Fetching;
  }
  // Marked stale by an invalidation and not yet fetched again.
  bool stale() const {
    const QueryState* s = sub_.state();
    return s && s->invalidated;
  }
  const QueryState* state() const { return sub_.state(); }
  void refetch() { sub_.refetch(); }
  bool active() const { return sub_.active(); }
  const CacheKey& key() const { return sub_.key(); }
  void reset() { sub_.reset(); }

 private:
  friend class ServerCache;
  explicit Query(ServerCache::Subscription sub) : sub_(std::move(sub)) {}
  ServerCache::Subscription sub_;
};

// ---- templates ------------------------------------------------------------------------------------

template <class T>
ServerCache::Equal ServerCache::equalFor() {
  if constexpr (std::equality_comparable<T>) {
    return [](const void* a, const void* b) { return *static_cast<const T*>(a) == *static_cast<const T*>(b); };
  } else {
    return nullptr;
  }
}

template <class T>
Query<T> ServerCache::watch(QuerySpec<T> spec) {
  Decoder erased = [decode = spec.decode, decodeAnswer = spec.decodeAnswer](const ApiResult& answer) -> std::shared_ptr<const void> {
    if (decodeAnswer) return std::make_shared<const T>(decodeAnswer(answer));
    if (!decode) throw std::runtime_error("no decoder");
    return std::make_shared<const T>(decode(answer.value));
  };
  return Query<T>(watchErased(spec.key, std::type_index(typeid(T)), equalFor<T>(), std::move(spec.fetch),
                              std::move(erased), spec.options));
}

template <class T>
void ServerCache::set(const CacheKey& key, T value) {
  setErased(key, std::type_index(typeid(T)), equalFor<T>(), std::make_shared<const T>(std::move(value)));
}

template <class T>
const T* ServerCache::peek(const CacheKey& key) const {
  return static_cast<const T*>(peekErased(key, std::type_index(typeid(T))));
}

}  // namespace core
