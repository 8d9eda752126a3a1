// The actions a render offers to the page: kind + action + row key → handler.
#pragma once

#include <string>
#include <unordered_map>

#include "ui/element.hpp"

namespace ui {

class BindingTable {
 public:
  void add(const Binding& b);
  // The binding for an event, or nullptr when the latest render has no enabled element for it.
  const Binding* find(const std::string& kind, const std::string& action, const std::string& key) const;
  void clear() { map_.clear(); }
  std::size_t size() const { return map_.size(); }

 private:
  static std::string keyOf(const std::string& kind, const std::string& action, const std::string& key);
  std::unordered_map<std::string, Binding> map_;
};

}  // namespace ui
