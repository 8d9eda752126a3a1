#include "ui/html_writer.hpp"

namespace ui {
namespace {

bool isVoid(const std::string& tag) {
  return tag == "input" || tag == "img" || tag == "br" || tag == "hr" || tag == "meta" || tag == "link";
}

// Raw-text elements would let text end the element early; views never build them.
bool isForbidden(const std::string& tag) {
  return tag == "script" || tag == "style" || tag == "iframe" || tag == "object" || tag == "embed" ||
         tag == "base" || tag == "meta" || tag == "link";
}

struct Writer {
  std::string& out;
  BindingTable* bindings;
  std::vector<IslandSpan>* islands;
};

void write(const Element& e, Writer& w, bool disabledAncestor) {
  std::string& out = w.out;
  BindingTable* bindings = w.bindings;
  if (e.isText()) {
    escapeText(e.text(), out);
    return;
  }
  const std::string& tag = e.tag();
  if (isForbidden(tag)) return;
  const std::string* islandId = nullptr;
  if (w.islands && !isVoid(tag) && e.hasAttr("data-island")) {
    islandId = e.attr("id");
    if (islandId && islandId->empty()) islandId = nullptr;
  }
  const std::size_t begin = out.size();
  // Listed in document order, an island before the islands inside it.
  const std::size_t slot = w.islands ? w.islands->size() : 0;
  if (islandId) w.islands->push_back({*islandId, tag, begin, begin});
  bool off = disabledAncestor || e.disabled();
  if (bindings && !off) {
    for (const auto& b : e.bindings()) bindings->add(b);
  }
  out.push_back('<');
  out.append(tag);
  const std::string* textareaValue = nullptr;
  for (const auto& [k, v] : e.attrs()) {
    if (tag == "textarea" && k == "value") {
      textareaValue = &v;
      continue;
    }
    out.push_back(' ');
    out.append(k);
    if (!v.empty()) {
      out.append("=\"");
      escapeAttr(v, out);
      out.push_back('"');
    }
  }
  out.push_back('>');
  if (isVoid(tag)) return;
  if (textareaValue) escapeText(*textareaValue, out);
  // A disabled fieldset disables the controls inside it.
  bool childOff = disabledAncestor || (tag == "fieldset" && e.hasAttr("disabled"));
  for (const auto& c : e.children()) write(c, w, childOff);
  out.append("</");
  out.append(tag);
  out.push_back('>');
  if (islandId) (*w.islands)[slot].end = out.size();
}

}  // namespace

void escapeText(std::string_view in, std::string& out) {
  for (char c : in) {
    switch (c) {
      case '&': out.append("&amp;"); break;
      case '<': out.append("&lt;"); break;
      case '>': out.append("&gt;"); break;
      case '\0': break;
      default: out.push_back(c);
    }
  }
}

void escapeAttr(std::string_view in, std::string& out) {
  for (char c : in) {
    switch (c) {
      case '&': out.append("&amp;"); break;
      case '<': out.append("&lt;"); break;
      case '>': out.append("&gt;"); break;
      case '"': out.append("&quot;"); break;
      case '\'': out.append("&#39;"); break;
      case '\0': break;
      default: out.push_back(c);
    }
  }
}

std::string toHtml(const Element& root, BindingTable* bindings, std::vector<IslandSpan>* islands) {
  std::string out;
  out.reserve(4096);
  Writer w{out, bindings, islands};
  write(root, w, false);
  return out;
}

}  // namespace ui
