// Queries over a rendered element tree for tests: elements by one of their class names.
#pragma once

#include <string>
#include <vector>

#include "ui/element.hpp"

namespace ui::testing {

// The element's class list holds `token`.
inline bool hasClass(const ui::Element& e, const std::string& token) {
  const std::string* c = e.attr("class");
  return c && (" " + *c + " ").find(" " + token + " ") != std::string::npos;
}

// Every element at or below `root` whose class list holds `token`, in document order.
inline std::vector<const ui::Element*> withClass(const ui::Element& root, const std::string& token) {
  std::vector<const ui::Element*> out;
  auto walk = [&](auto& self, const ui::Element& e) -> void {
    if (hasClass(e, token)) out.push_back(&e);
    for (const auto& child : e.children()) self(self, child);
  };
  walk(walk, root);
  return out;
}

}  // namespace ui::testing
