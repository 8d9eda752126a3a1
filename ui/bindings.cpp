/*
 * Stores event bindings in one hash map under a string joined from kind, action and row key; add
 * and find build it the same way.
 */
#include "ui/bindings.hpp"

namespace ui {

std::string BindingTable::keyOf(const std::string& kind, const std::string& action, const std::string& key) {
  std::string k;
  k.reserve(kind.size() + action.size() + key.size() + 2);
  // The separator keeps "a" + "bc" apart from "ab" + "c".
  k.append(kind).push_back('\x1f');
  k.append(action).push_back('\x1f');
  k.append(key);
  return k;
}

// A later binding with the same three parts replaces the earlier one.
void BindingTable::add(const Binding& b) { map_.insert_or_assign(keyOf(b.kind, b.action, b.key), b); }

const Binding* BindingTable::find(const std::string& kind, const std::string& action, const std::string& key) const {
  auto it = map_.find(keyOf(kind, action, key));
  return it == map_.end() ? nullptr : &it->second;
}

}  // namespace ui
