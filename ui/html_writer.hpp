// Writes an element tree as HTML. Text and attribute values are escaped here and nowhere else,
// so whatever a view puts in a string reaches the page as text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui/bindings.hpp"
#include "ui/element.hpp"

namespace ui {

void escapeText(std::string_view in, std::string& out);
void escapeAttr(std::string_view in, std::string& out);

// An element marked as an island (attribute `data-island` and an id): a part of the page that is
// often unchanged between renders (a column of panels, one row of a long list). Its HTML spans
// [begin, end) of the written text. Islands are listed in document order, each one before the
// islands inside it.
struct IslandSpan {
  std::string id;
  std::string tag;
  std::size_t begin = 0;
  std::size_t end = 0;
};

// Writes the tree and, when given a table, records every binding of an element that is not
// disabled (the actions the page may send back for this render); when given a list, the islands.
std::string toHtml(const Element& root, BindingTable* bindings = nullptr, std::vector<IslandSpan>* islands = nullptr);

}  // namespace ui
