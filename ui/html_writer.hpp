// Writes an element tree as HTML. Text and attribute values are escaped here and nowhere else,
// so whatever a view puts in a string reaches the page as text.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/bindings.hpp"
#include "ui/element.hpp"

namespace ui {

void escapeText(std::string_view in, std::string& out);
void escapeAttr(std::string_view in, std::string& out);

// One island of a written page: an element marked with `island(key)` (or built by a memo), or
// the root. Its markup holds the element itself with every island inside it written as an empty
// slot, `<tag id="key" data-slot></tag>`, which stands for that island's own markup. The page
// receives an island only when its markup changed; a slot keeps what the page holds under its id.
struct Island {
  std::string id;  // "" for the root
  std::shared_ptr<const std::string> html;
};

// The written page: its islands in document order, each before the islands inside it (the root
// first), and the bindings of every element that is not disabled (the actions the page may send
// back for this render).
struct WrittenPage {
  std::vector<Island> islands;
  std::vector<Binding> bindings;
};

// Writes the tree as islands. An island id met a second time is written in place, not as an
// island (the page could not tell the two apart). A memoised part that was written before is
// taken as it was written, not walked again.
WrittenPage writePage(const Element& root);

// The whole page as one text: every slot replaced by its island's markup.
std::string assemble(const WrittenPage& page);

// Writes the tree as one text (islands in place) and, when given a table, records the bindings.
std::string toHtml(const Element& root, BindingTable* bindings = nullptr);

// The markup of an empty slot for the island `id` written as `tag`.
std::string slotHtml(std::string_view tag, std::string_view id);

}  // namespace ui
