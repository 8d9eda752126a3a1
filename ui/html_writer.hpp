// Writes an element tree as HTML. Text and attribute values are escaped here and nowhere else,
// so whatever a view puts in a string reaches the page as text.
#pragma once

#include <string>
#include <string_view>

#include "ui/bindings.hpp"
#include "ui/element.hpp"

namespace ui {

void escapeText(std::string_view in, std::string& out);
void escapeAttr(std::string_view in, std::string& out);

// Writes the tree and, when given a table, records every binding of an element that is not
// disabled (the actions the page may send back for this render).
std::string toHtml(const Element& root, BindingTable* bindings = nullptr);

}  // namespace ui
