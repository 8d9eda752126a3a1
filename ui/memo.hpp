// Memoised parts of the page: a part whose inputs did not change is neither built nor written
// again, and the page does not receive it again.
//
//     mutable ui::Memo<std::tuple<ActiveSession, std::string>> rows_;   // a view's member
//     ...
//     Element row = rows_("session-" + s.identity, {s, elapsed}, [&] { return sessionRow(s, elapsed); });
//
// `memo(key, deps, build)` returns the part built for `deps` under `key`: `build` runs only when
// the deps differ from those of the last call with that key (compared with ==), or when every
// memo was forgotten (`forgetMemos`, for a change that touches every text: the language). The
// part becomes an island with `key` as its id (unique on the page), so the writer takes what it
// wrote of it last time and the page keeps it as it is.
//
// Deps are everything the builder reads: the record (or its version), the texts of the clock it
// shows, the flags it depends on. A key not used in a render is dropped after the next render
// that uses the memo.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "ui/element.hpp"

namespace ui {

// Bumped by every build of the page (ui::Page); memos drop what a whole build did not use.
std::uint64_t currentBuild();
void beginBuild();

// Every memoised part is built again at its next use (the language changed).
void forgetMemos();
std::uint64_t memoEpoch();

// The write cache a memo gives its parts until the writer has written them once.
const std::shared_ptr<const void>& memoMarker();

template <class Deps>
class Memo {
 public:
  template <class Build>
  Element operator()(const std::string& key, const Deps& deps, Build&& build) {
    sweep();
    auto it = entries_.find(key);
    if (it != entries_.end() && it->second.epoch == memoEpoch() && it->second.deps == deps) {
      it->second.used = currentBuild();
      return it->second.element;
    }
    Element e = std::forward<Build>(build)() | island(key);
    e.setWriteCache(memoMarker());
    Entry entry{deps, e, memoEpoch(), currentBuild()};
    if (it != entries_.end()) {
      it->second = std::move(entry);
    } else {
      entries_.emplace(key, std::move(entry));
    }
    return e;
  }

  std::size_t size() const { return entries_.size(); }
  void clear() { entries_.clear(); }

 private:
  struct Entry {
    Deps deps;
    Element element;
    std::uint64_t epoch = 0;
    std::uint64_t used = 0;
  };

  // The first use in a build drops the keys the previous build that used this memo left out.
  void sweep() {
    const std::uint64_t now = currentBuild();
    if (now == build_) return;
    if (build_ != 0) {
      for (auto it = entries_.begin(); it != entries_.end();) {
        it = it->second.used < build_ ? entries_.erase(it) : std::next(it);
      }
    }
    build_ = now;
  }

  std::unordered_map<std::string, Entry> entries_;
  std::uint64_t build_ = 0;
};

}  // namespace ui
