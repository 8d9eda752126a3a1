/*
 * Keeps the answers of server requests by key and shares each one among the views that watch the
 * key. Watching may start a fetch; its answer goes through onAnswer, which decodes it, updates the
 * entry's state with reduceQuery and then either notifies, waits for a retry or fetches again.
 * Three timers per entry drive retries, polling and the removal of unused entries. Callbacks carry
 * a key and a token of the cache's lifetime instead of an entry pointer, and look the entry up
 * again, because it may be gone by then. A sequence number tells the current request from replaced
 * ones.
 */
#include "core/server_cache.hpp"

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace core {

std::string describeKey(const CacheKey& key) {
  std::string out;
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (i) out += '/';
    out += key[i];
  }
  return out;
}

// The size test comes first, so the comparison cannot run past the end of a shorter key. An empty
// prefix matches every key. Parts are compared whole: {"session"} is a prefix of {"session", "7"}
// but not of {"sessions"}.
bool keyStartsWith(const CacheKey& key, const CacheKey& prefix) {
  return prefix.size() <= key.size() && std::equal(prefix.begin(), prefix.end(), key.begin());
}

namespace {

std::int64_t retryDelay(const CacheOptions& o, int attempt) {
  // attempt 1 waits retryDelayMs, each further one twice as long, capped.
  std::int64_t delay = std::max<std::int64_t>(0, o.retryDelayMs);
  const std::int64_t cap = std::max<std::int64_t>(0, o.maxRetryDelayMs);
  // Doubling stops as soon as the cap is reached, so a high attempt number does not let the value
  // grow on. With a delay of 1000 and a cap of 5000, attempts 1 to 4 wait 1000, 2000, 4000 and
  // 5000.
  for (int i = 1; i < attempt && delay < cap; ++i) delay *= 2;
  return std::min(delay, cap);
}

// Versions are unique in the run: a key dropped and read again never repeats one.
std::uint64_t nextDataVersion() {
  // A plain counter without a lock, so the cache has to be used from one thread.
  static std::uint64_t version = 0;
  return ++version;
}

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

// The one place where a state changes; it works on its own copy and touches no timers or requests.
QueryState reduceQuery(QueryState s, const QueryAction& action) {
  using namespace query_action;
  std::visit(Overloaded{
                 [&](const Fetch&) { s.fetchStatus = FetchStatus::Fetching; },
                 [&](const Failed& a) {
                   // A failed attempt stays in Fetching, because a retry is going to follow. The
                   // views keep what they show, and only the count and the last reason are
                   // recorded.
                   s.fetchStatus = FetchStatus::Fetching;
                   ++s.failureCount;
                   s.failureReason = a.error;
                 },
                 [&](const Succeeded& a) {
                   s.status = QueryStatus::Success;
                   s.fetchStatus = FetchStatus::Idle;
                   // Null data means the answer equalled what is already held. The old pointer and
                   // version then stay, so a reader that compares versions sees no change, while
                   // the time still moves on and the data counts as fresh.
                   if (a.data) {
                     s.data = a.data;
                     s.dataVersion = a.version;
                   }
                   s.dataUpdatedAt = a.at;
                   s.error.reset();
                   s.failureCount = 0;
                   s.failureReason.reset();
                   if (!a.keepInvalidated) s.invalidated = false;
                 },
                 [&](const Errored& a) {
                   s.status = QueryStatus::Error;
                   s.fetchStatus = FetchStatus::Idle;
                   // The data is left alone, so a view can go on showing the last good answer next
                   // to the error.
                   s.error = a.error;
                   s.failureCount = 0;
                   s.failureReason.reset();
                 },
                 [&](const GaveUp&) {
                   s.status = QueryStatus::Error;
                   s.fetchStatus = FetchStatus::Idle;
                   // The failure that was waiting for its retry becomes the final error.
                   if (s.failureReason) s.error = std::move(s.failureReason);
                   s.failureCount = 0;
                   s.failureReason.reset();
                 },
                 [&](const Invalidated&) { s.invalidated = true; },
                 [&](const Stopped&) {
                   s.fetchStatus = FetchStatus::Idle;
                   s.failureCount = 0;
                   s.failureReason.reset();
                 },
             },
             action);
  return s;
}

// --- subscription ----------------------------------------------------------------------------

ServerCache::Subscription::Subscription(Subscription&& other) noexcept
    : cache_(other.cache_), entry_(other.entry_), id_(other.id_), alive_(std::move(other.alive_)) {
  // The source is emptied so that its destructor does not remove the watcher that now belongs to
  // the new object.
  other.cache_ = nullptr;
  other.entry_ = nullptr;
  other.id_ = 0;
}

ServerCache::Subscription& ServerCache::Subscription::operator=(Subscription&& other) noexcept {
  if (this != &other) {
    // The subscription held so far has to end first, otherwise its watcher would stay in the cache
    // with nobody left to remove it.
    reset();
    cache_ = other.cache_;
    entry_ = other.entry_;
    id_ = other.id_;
    alive_ = std::move(other.alive_);
    other.cache_ = nullptr;
    other.entry_ = nullptr;
    other.id_ = 0;
  }
  return *this;
}

ServerCache::Subscription::~Subscription() { reset(); }

void ServerCache::Subscription::reset() {
  // The token expires with the cache, so a subscription may outlive it: the raw pointers are then
  // not followed. While the cache lives, the entry pointer holds, because an entry with watchers
  // is not dropped and entries sit behind unique_ptr, which keeps their address when the map
  // changes.
  if (cache_ && entry_ && !alive_.expired()) cache_->unwatch(*entry_, id_);
  cache_ = nullptr;
  entry_ = nullptr;
  id_ = 0;
  alive_.reset();
}

const ServerCache::Entry* ServerCache::Subscription::live() const {
  if (!cache_ || !entry_ || alive_.expired()) return nullptr;
  return entry_;
}

bool ServerCache::Subscription::active() const { return live() != nullptr; }

const CacheKey& ServerCache::Subscription::key() const {
  static const CacheKey none;
  const Entry* e = live();
  return e ? e->key : none;
}

const QueryState* ServerCache::Subscription::state() const {
  const Entry* e = live();
  return e ? &e->state : nullptr;
}

void ServerCache::Subscription::refetch() {
  if (!live()) return;
  // A waiting retry also counts as Fetching, so a refetch during that wait does nothing.
  if (entry_->state.fetchStatus == FetchStatus::Fetching) return;
  cache_->startFetch(*entry_, false);
  cache_->notify();
}

// --- cache -----------------------------------------------------------------------------------

ServerCache::ServerCache(Clock& clock, CancelFetch cancel) : clock_(clock), cancel_(std::move(cancel)) {}

// The token is set to false before requests are cancelled, so an answer delivered during the
// cancelling is ignored instead of reaching a half-destroyed cache.
ServerCache::~ServerCache() {
  *alive_ = false;
  for (auto& [key, e] : entries_) {
    stopRequest(*e);
    for (TimerId t : {e->retryTimer, e->pollTimer, e->dropTimer}) {
      if (t) clock_.cancel(t);
    }
  }
}

ServerCache::Entry* ServerCache::find(const CacheKey& key) {
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : it->second.get();
}

const ServerCache::Entry* ServerCache::find(const CacheKey& key) const {
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : it->second.get();
}

ServerCache::Entry& ServerCache::entryFor(const CacheKey& key) {
  // The index operator creates an empty slot for a new key, and the entry is built into it once.
  // Later calls return the same object.
  auto& slot = entries_[key];
  if (!slot) {
    slot = std::make_unique<Entry>();
    slot->key = key;
  }
  return *slot;
}

void ServerCache::apply(Entry& e, const QueryAction& action) { e.state = reduceQuery(std::move(e.state), action); }

void ServerCache::notify() { changed.emit(); }

ServerCache::Subscription ServerCache::watchErased(const CacheKey& key, std::type_index type, Equal equal,
                                                   Fetcher fetcher, Decoder decode, const CacheOptions& options) {
  // Checked before anything is changed, so a throw leaves the entry as it was. The data is held
  // without its type, and reading it as another type would be undefined behaviour.
  if (const Entry* existing = find(key); existing && existing->type && *existing->type != type) {
    throw std::logic_error("the cache key " + describeKey(key) + " is read as two different types");
  }
  Entry& e = entryFor(key);
  e.type = type;
  if (!e.equal) e.equal = std::move(equal);
  // A reader came back in time, so the entry and its data stay.
  if (e.dropTimer) {
    clock_.cancel(e.dropTimer);
    e.dropTimer = 0;
  }
  const std::uint64_t id = nextWatcher_++;
  e.decode = std::move(decode);
  e.watchers.push_back(Watcher{id, std::move(fetcher), options});
  e.options = options;
  // Once one reader asks to keep the entry for the run, that stays so, even after this reader has
  // left.
  e.keepForRun = e.keepForRun || options.keepForRun;
  updatePolling(e);

  const QueryState& s = e.state;
  // Missing, invalidated or failed data is fetched in any case. Otherwise age decides, except for
  // entries kept for the run, which do not go stale by age. With freshMs of 30000, data 29999 ms
  // old is used as it is and data 30000 ms old is fetched again.
  bool needed = !s.data || s.invalidated || s.error.has_value();
  if (!needed && !e.keepForRun) {
    needed = !s.dataUpdatedAt || clock_.monotonicMs() - *s.dataUpdatedAt >= options.freshMs;
  }
  // A fetch already on its way, or waiting for its retry, is shared by the new reader instead of
  // being started twice.
  if (needed && s.fetchStatus != FetchStatus::Fetching) {
    startFetch(e, false);
    notify();
  }
  return Subscription(this, &e, id, alive_);
}

void ServerCache::unwatch(Entry& e, std::uint64_t id) {
  auto it = std::find_if(e.watchers.begin(), e.watchers.end(), [&](const Watcher& w) { return w.id == id; });
  if (it == e.watchers.end()) return;
  e.watchers.erase(it);
  // The options of the newest remaining reader take over. A running request is not cancelled here:
  // its answer is still stored for a reader who returns before the entry is dropped.
  if (!e.watchers.empty()) e.options = e.watchers.back().options;
  updatePolling(e);
  if (e.watchers.empty()) scheduleDrop(e);
}

void ServerCache::startFetch(Entry& e, bool retry) {
  if (e.watchers.empty()) return;  // nobody to fetch for
  if (e.retryTimer) {
    clock_.cancel(e.retryTimer);
    e.retryTimer = 0;
  }
  // Also moves the sequence number on, so an answer to the previous request no longer matches even
  // if cancelling came too late.
  stopRequest(e);
  if (!retry) apply(e, query_action::Stopped{});  // a new fetch counts its failures afresh
  apply(e, query_action::Fetch{});
  e.inFlight = true;
  e.rerun = false;
  const std::uint64_t seq = ++e.fetchSeq;
  // The newest subscriber's request: it belongs to a view that is certainly still there.
  Fetcher fetcher = e.watchers.back().fetcher;
  // Key and fetcher are copies, since the call below may answer at once and change the entry or
  // its watchers while it runs.
  const CacheKey key = e.key;
  std::weak_ptr<bool> alive = alive_;
  auto done = [this, alive, key, seq](ApiResult result) {
    auto token = alive.lock();
    if (!token || !*token) return;
    onAnswer(key, seq, std::move(result));
  };
  RequestId id = 0;
  try {
    // A fetcher that is missing or throws is treated like a request that failed on the way, so the
    // usual retries apply to it.
    if (!fetcher) throw std::runtime_error("no request for " + describeKey(key));
    id = fetcher(done);
  } catch (const std::exception& ex) {
    ApiError err;
    err.message = ex.what();
    err.transport = true;
    ApiResult failed;
    failed.error = std::move(err);
    onAnswer(key, seq, std::move(failed));
    return;
  }
  // The answer may already have arrived (a request that answers at once).
  Entry* now = find(key);
  // The id is stored only if this request is still the current one. After an immediate answer, or
  // a newer fetch started by it, the id would belong to a finished request and a later stop would
  // cancel the wrong thing.
  if (now && now->fetchSeq == seq && now->inFlight) now->requestId = id;
}

void ServerCache::stopRequest(Entry& e) {
  if (e.inFlight && e.requestId && cancel_) cancel_(*e.requestId);
  e.inFlight = false;
  e.requestId.reset();
  ++e.fetchSeq;  // an answer to a stopped request is ignored
}

void ServerCache::onAnswer(const CacheKey& key, std::uint64_t seq, ApiResult result) {
  Entry* found = find(key);
  // Drops answers to requests that were stopped, replaced or already answered, and those whose
  // entry is gone.
  if (!found || found->fetchSeq != seq || !found->inFlight) return;
  Entry& e = *found;
  e.inFlight = false;
  e.requestId.reset();
  const bool inUse = !e.watchers.empty();

  // The answer is decoded once, here, by the decoder of the newest reader.
  std::shared_ptr<const void> value;
  if (result.ok()) {
    try {
      if (!e.decode) throw std::runtime_error("no decoder for " + describeKey(key));
      value = e.decode(result);
    } catch (const std::exception& ex) {
      ApiError err;
      err.message = ex.what();
      // A failed decoding turns the answer into an error, which then takes the same path as a
      // failed request, retries included.
      result.error = std::move(err);
    }
  }

  if (result.ok()) {
    // Equal content keeps the old object and version. The comparison is possible only with both
    // values and a comparer; without them the answer counts as new.
    const bool same = value && e.state.data && e.equal && e.equal(e.state.data.get(), value.get());
    query_action::Succeeded ok;
    if (!same) {
      ok.data = std::move(value);
      ok.version = nextDataVersion();
    }
    ok.at = clock_.monotonicMs();
    // The key was invalidated while this request ran, so the answer may predate the change. The
    // mark stays, and if nobody is watching now, the next reader will fetch because of it.
    ok.keepInvalidated = e.rerun;
    apply(e, ok);
  } else if (inUse && e.state.failureCount < e.options.retries) {
    apply(e, query_action::Failed{std::move(*result.error)});
    e.retryTimer = clock_.schedule(retryDelay(e.options, e.state.failureCount),
                                   [this, alive = std::weak_ptr<bool>(alive_), key] {
                                     if (alive.expired()) return;
                                     onRetryDue(key);
                                   });
    // Still fetching: nothing the views show has changed. An invalidation that came meanwhile
    // is served by the retry, which starts after it.
    e.rerun = false;
    return;
  } else {
    apply(e, query_action::Errored{std::move(*result.error)});
  }
  // Started before the notification, so the views see the new answer and the running fetch
  // together. The flag is cleared afterwards for the case that nobody is watching and no fetch was
  // started.
  if (e.rerun && inUse) startFetch(e, false);
  e.rerun = false;
  notify();
}

void ServerCache::onRetryDue(const CacheKey& key) {
  Entry* e = find(key);
  if (!e) return;
  // The timer has fired, so its id is cleared before startFetch could try to cancel it.
  e->retryTimer = 0;
  if (e->watchers.empty()) {
    // Nobody shows the key any more: give up and keep the failure for whoever comes back.
    apply(*e, query_action::GaveUp{});
    notify();
    return;
  }
  startFetch(*e, true);
}

void ServerCache::updatePolling(Entry& e) {
  std::int64_t period = 0;
  for (const auto& w : e.watchers) {
    // The shortest positive period wins: readers asking for 30000, 5000 and 0 give 5000, since 0
    // means no polling.
    if (w.options.pollMs > 0 && (period == 0 || w.options.pollMs < period)) period = w.options.pollMs;
  }
  // With an unchanged period the running timer is left alone. Restarting it whenever a view comes
  // or goes could push the next poll back again and again.
  if (period == e.pollMs && (period == 0 || e.pollTimer)) return;
  e.pollMs = period;
  if (e.pollTimer) {
    clock_.cancel(e.pollTimer);
    e.pollTimer = 0;
  }
  if (period > 0) schedulePoll(e);
}

void ServerCache::schedulePoll(Entry& e) {
  const CacheKey key = e.key;
  e.pollTimer = clock_.schedule(e.pollMs, [this, alive = std::weak_ptr<bool>(alive_), key] {
    if (alive.expired()) return;
    Entry* entry = find(key);
    if (!entry) return;
    entry->pollTimer = 0;
    if (entry->watchers.empty() || entry->pollMs <= 0) return;
    // Rearmed before fetching, so the rhythm does not depend on how long an answer takes. A tick
    // that finds a fetch still running, or a retry waiting, is skipped and the next one comes a
    // full period later.
    schedulePoll(*entry);
    if (entry->state.fetchStatus != FetchStatus::Fetching) {
      startFetch(*entry, false);
      notify();
    }
  });
}

void ServerCache::scheduleDrop(Entry& e) {
  // A drop timer already running is not restarted, so the time counts from the moment it was first
  // set.
  if (e.keepForRun || e.dropTimer || !e.watchers.empty()) return;
  const CacheKey key = e.key;
  e.dropTimer = clock_.schedule(kDropUnusedAfterMs, [this, alive = std::weak_ptr<bool>(alive_), key] {
    if (alive.expired()) return;
    if (Entry* entry = find(key)) entry->dropTimer = 0;
    drop(key);
  });
}

void ServerCache::drop(const CacheKey& key) {
  auto it = entries_.find(key);
  // A watched entry is never removed, since subscriptions point straight at it.
  if (it == entries_.end() || !it->second->watchers.empty()) return;
  Entry& e = *it->second;
  // Request and timers are stopped while the entry still exists, because their ids are stored in
  // it.
  stopRequest(e);
  for (TimerId t : {e.retryTimer, e.pollTimer, e.dropTimer}) {
    if (t) clock_.cancel(t);
  }
  entries_.erase(it);
}

void ServerCache::forgetUnwatched() {
  // Keys are collected first, because drop erases from the map that is being walked. The entries
  // left that are not kept for the run have readers, so they are not removed but invalidated,
  // which makes them fetch again.
  std::vector<CacheKey> unwatched;
  for (const auto& [key, e] : entries_) {
    if (e->watchers.empty() && !e->keepForRun) unwatched.push_back(key);
  }
  for (const auto& key : unwatched) drop(key);
  std::vector<CacheKey> watched;
  for (const auto& [key, e] : entries_) {
    if (!e->keepForRun) watched.push_back(key);
  }
  for (const auto& key : watched) invalidate(key);
}

void ServerCache::invalidate(const CacheKey& prefix) {
  // Collected up front, since a fetch that answers at once can run listeners that change the map.
  // That is also why each key is looked up again below.
  std::vector<CacheKey> keys;
  for (const auto& [key, e] : entries_) {
    if (keyStartsWith(key, prefix)) keys.push_back(key);
  }
  bool changed = false;
  for (const auto& key : keys) {
    Entry* e = find(key);
    if (!e) continue;
    apply(*e, query_action::Invalidated{});
    if (e->inFlight) {
      // The running request may have read the server before the change. It is allowed to finish,
      // and onAnswer then starts one more fetch. An entry without readers and without a request is
      // only marked, and the next reader fetches it.
      e->rerun = true;  // fetched once more when the running answer arrives
    } else if (!e->watchers.empty()) {
      startFetch(*e, false);  // also replaces a waiting retry
      changed = true;
    }
  }
  if (changed) notify();
}

void ServerCache::setErased(const CacheKey& key, std::type_index type, Equal equal, std::shared_ptr<const void> value) {
  if (const Entry* existing = find(key); existing && existing->type && *existing->type != type) {
    throw std::logic_error("the cache key " + describeKey(key) + " is given a value of another type");
  }
  Entry& e = entryFor(key);
  e.type = type;
  if (!e.equal) e.equal = std::move(equal);
  // The value given here is newer than anything on its way, so a waiting retry and a running
  // request are both stopped; a late answer would otherwise overwrite it.
  if (e.retryTimer) {
    clock_.cancel(e.retryTimer);
    e.retryTimer = 0;
  }
  stopRequest(e);
  e.rerun = false;
  query_action::Succeeded ok;
  ok.data = std::move(value);
  // A value set by hand gets a new version even if it equals the old one, unlike a fetched answer.
  ok.version = nextDataVersion();
  ok.at = clock_.monotonicMs();
  apply(e, ok);
  // A value may be set for a key nobody watches, and such an entry needs its removal scheduled
  // here. With watchers this does nothing.
  scheduleDrop(e);
  notify();
}

const void* ServerCache::peekErased(const CacheKey& key, std::type_index type) const {
  const Entry* e = find(key);
  // A wrong type gives null here, while watching or setting with it throws. The pointer returned
  // belongs to the entry, so use it before the data is replaced or the entry dropped.
  if (!e || !e->type || *e->type != type || !e->state.data) return nullptr;
  return e->state.data.get();
}

const QueryState* ServerCache::stateOf(const CacheKey& key) const {
  const Entry* e = find(key);
  return e ? &e->state : nullptr;
}

bool ServerCache::contains(const CacheKey& key) const { return find(key) != nullptr; }

}  // namespace core
