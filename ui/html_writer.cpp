/*
 * Writes an element tree as HTML and gathers the bindings of its enabled elements. writePage cuts
 * the tree into islands: each goes into its own string, and an empty slot with the same id marks
 * its place in the parent, while assemble puts the strings back into the slots. toHtml writes
 * everything in place and fills a BindingTable instead. A memoised island keeps its output on its
 * node, so a later Writer can take over the strings and bindings without walking it again.
 */
#include "ui/html_writer.hpp"

#include <unordered_map>
#include <unordered_set>

#include "ui/memo.hpp"

namespace ui {
namespace {

// These elements get neither children nor a closing tag.
bool isVoid(const std::string& tag) {
  return tag == "input" || tag == "img" || tag == "br" || tag == "hr" || tag == "meta" || tag == "link";
}

// Raw-text elements would let text end the element early; views never build them.
bool isForbidden(const std::string& tag) {
  return tag == "script" || tag == "style" || tag == "iframe" || tag == "object" || tag == "embed" ||
         tag == "base" || tag == "meta" || tag == "link";
}

// A password, or a field marked secret, never carries its value to the page.
bool keepsValueOff(const Element& e) {
  if (e.hasAttr("data-secret")) return true;
  const std::string* t = e.attr("type");
  return e.tag() == "input" && t && (*t == "password" || *t == "PASSWORD");
}

// What the writer keeps of a memoised part: everything it wrote for it, for a context with or
// without a disabled ancestor.
struct MemoWrite {
  bool disabledAncestor = false;
  std::vector<Island> islands;  // the part's own island first
  std::vector<Binding> bindings;
};

// One Writer serves one pass over a tree, because seen_ gathers the island ids used so far.
// Without a page, islands are written in place and writeIsland, which needs page_, is never
// reached.
class Writer {
 public:
  Writer(WrittenPage* page, BindingTable* table) : page_(page), table_(table) {}

  void write(const Element& e, std::string& out, bool disabledAncestor) {
    if (e.isText()) {
      escapeText(e.text(), out);
      return;
    }
    const std::string& tag = e.tag();
    // The whole subtree is dropped, including its bindings.
    if (isForbidden(tag)) return;
    // A slot has a closing tag, so a void element cannot be an island. A repeated id is written in
    // place too, since two islands with one id could not be told apart.
    if (page_ && !isVoid(tag) && e.hasAttr("data-island")) {
      const std::string* key = e.attr("id");
      // A key with a NUL would reach the page as another id (the writer drops NULs): written in place.
      if (key && !key->empty() && key->find('\0') == std::string::npos && !seen_.count(*key)) {
        writeIsland(e, *key, out, disabledAncestor);
        return;
      }
    }
    writeElement(e, out, disabledAncestor);
  }

 private:
  void addBinding(const Binding& b) {
    if (page_) page_->bindings.push_back(b);
    if (table_) table_->add(b);
  }

  void writeIsland(const Element& e, const std::string& key, std::string& out, bool disabledAncestor) {
    const auto& cache = e.writeCache();
    // The cache has three states: null for a part that is not memoised, the marker for a memoised
    // part not yet written, and otherwise a MemoWrite. The cast relies on ruling out the first
    // two.
    if (cache && cache != memoMarker()) {
      const auto* kept = static_cast<const MemoWrite*>(cache.get());
      bool usable = kept->disabledAncestor == disabledAncestor;
      // All ids are checked before any is taken over, so a clash falls through to a fresh write
      // with nothing half added.
      for (std::size_t i = 0; usable && i < kept->islands.size(); ++i) usable = !seen_.count(kept->islands[i].id);
      if (usable) {
        for (const auto& island : kept->islands) {
          seen_.insert(island.id);
          page_->islands.push_back(island);
        }
        for (const auto& b : kept->bindings) addBinding(b);
        out += slotHtml(e.tag(), key);
        return;
      }
    }
    // The key is taken before the content is written, so a descendant with the same id goes in
    // place.
    seen_.insert(key);
    const std::size_t first = page_->islands.size();
    const std::size_t firstBinding = page_->bindings.size();
    // The entry is reserved first to put the island before those nested in it: A holding B and C
    // gives A, B, C. It is reached by index afterwards, because nested islands can make the vector
    // reallocate.
    page_->islands.push_back(Island{key, nullptr});
    std::string own;
    own.reserve(256);
    writeElement(e, own, disabledAncestor);
    page_->islands[first].html = std::make_shared<const std::string>(std::move(own));
    out += slotHtml(e.tag(), key);
    if (cache) {
      // A memoised part: what was written now serves every later tree that holds this node.
      auto kept = std::make_shared<MemoWrite>();
      kept->disabledAncestor = disabledAncestor;
      // Everything added since first belongs to this part, nested islands included. The new record
      // replaces one that did not fit this context.
      kept->islands.assign(page_->islands.begin() + static_cast<std::ptrdiff_t>(first), page_->islands.end());
      kept->bindings.assign(page_->bindings.begin() + static_cast<std::ptrdiff_t>(firstBinding), page_->bindings.end());
      e.setWriteCache(std::move(kept));
    }
  }

  void writeElement(const Element& e, std::string& out, bool disabledAncestor) {
    const std::string& tag = e.tag();
    // This decides about the element's own bindings. Its children inherit a disabled state just
    // from a fieldset, so a disabled div loses its click while a button inside it keeps its own.
    const bool off = disabledAncestor || e.disabled();
    if (!off) {
      for (const auto& b : e.bindings()) addBinding(b);
    }
    out.push_back('<');
    out.append(tag);
    const std::string* textareaValue = nullptr;
    const bool secret = keepsValueOff(e);
    for (const auto& [k, v] : e.attrs()) {
      if (k == "data-island") continue;
      // A textarea has no value attribute in HTML, so its value is held back and written as
      // content. A secret value is dropped altogether.
      if (k == "value" && (tag == "textarea" || secret)) {
        if (!secret) textareaValue = &v;
        continue;
      }
      out.push_back(' ');
      out.append(k);
      // An empty value is written as the bare name, which HTML reads as the same thing.
      if (!v.empty()) {
        out.append("=\"");
        escapeAttr(v, out);
        out.push_back('"');
      }
    }
    out.push_back('>');
    if (isVoid(tag)) return;
    // Remembers where the content starts, to test its first character once everything is written:
    // "\nabc" goes out as "\n\nabc".
    const std::size_t contentAt = out.size();
    if (textareaValue) escapeText(*textareaValue, out);
    // A disabled fieldset disables the controls inside it.
    const bool childOff = disabledAncestor || (tag == "fieldset" && e.hasAttr("disabled"));
    // A textarea holds text only: markup inside it would show as text.
    const bool textOnly = tag == "textarea";
    for (const auto& c : e.children()) {
      if (textOnly && !c.isText()) continue;
      write(c, out, childOff);
    }
    // The page's parser drops a line feed right after <pre> or <textarea>: one more keeps the text's own.
    if ((tag == "pre" || textOnly) && contentAt < out.size() && out[contentAt] == '\n') out.insert(contentAt, 1, '\n');
    out.append("</");
    out.append(tag);
    out.push_back('>');
  }

  WrittenPage* page_;
  BindingTable* table_;
  std::unordered_set<std::string> seen_;
};

}  // namespace

// Quotes are left alone here, as they have no meaning between tags; attribute values need
// escapeAttr.
void escapeText(std::string_view in, std::string& out) {
  for (char c : in) {
    switch (c) {
      case '&': out.append("&amp;"); break;
      case '<': out.append("&lt;"); break;
      case '>': out.append("&gt;"); break;
      // The page's parser reads a carriage return as a line feed; as a reference it stays itself.
      case '\r': out.append("&#13;"); break;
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
      case '\r': out.append("&#13;"); break;
      case '\0': break;
      default: out.push_back(c);
    }
  }
}

std::string slotHtml(std::string_view tag, std::string_view id) {
  std::string out;
  // The fixed characters come to 21, so 24 covers them; escapes in the id can still make the
  // string grow.
  out.reserve(tag.size() * 2 + id.size() + 24);
  out += '<';
  out += tag;
  out += " id=\"";
  escapeAttr(id, out);
  // expand searches for this exact text, so the two must change together. Content cannot imitate
  // it, because its '<' is escaped.
  out += "\" data-slot></";
  out += tag;
  out += '>';
  return out;
}

WrittenPage writePage(const Element& root) {
  WrittenPage page;
  // The root has the empty id and index 0, and gets its HTML last, after the nested islands have
  // been appended.
  page.islands.push_back(Island{"", nullptr});
  std::string html;
  html.reserve(4096);
  Writer w(&page, nullptr);
  w.write(root, html, false);
  page.islands[0].html = std::make_shared<const std::string>(std::move(html));
  return page;
}

namespace {

void expand(std::string_view html, const std::unordered_map<std::string, std::string_view>& byId, std::string& out,
            int depth) {
  static constexpr std::string_view kMark = "\" data-slot></";
  std::size_t pos = 0;
  while (true) {
    const std::size_t mark = html.find(kMark, pos);
    // The depth limit ends the recursion even if islands name each other; beyond it the remaining
    // slots are copied as they stand.
    if (mark == std::string_view::npos || depth > 64) break;
    const std::size_t open = html.rfind('<', mark);
    const std::size_t idAt = html.find(" id=\"", open);
    // The search starts behind the "</" of the mark, so it finds the end of the closing tag, not
    // that of the opening one.
    const std::size_t close = html.find('>', mark + kMark.size());
    if (open == std::string_view::npos || idAt == std::string_view::npos || idAt > mark || close == std::string_view::npos) {
      // A mark without a complete slot around it is copied as text. pos must move past it, or the
      // loop would find it again.
      out.append(html.substr(pos, mark + kMark.size() - pos));
      pos = mark + kMark.size();
      continue;
    }
    // The 5 skips the space, id, '=' and quote. For a div with id feed at the start, idAt is 4 and
    // mark 13, so the id is 13 - 4 - 5 = 4 characters from 9.
    const std::string escapedId(html.substr(idAt + 5, mark - idAt - 5));
    out.append(html.substr(pos, open - pos));
    if (auto it = byId.find(escapedId); it != byId.end()) {
      expand(it->second, byId, out, depth + 1);
    } else {
      // A slot with no matching island stays in the output.
      out.append(html.substr(open, close + 1 - open));
    }
    pos = close + 1;
  }
  out.append(html.substr(pos));
}

}  // namespace

std::string assemble(const WrittenPage& page) {
  if (page.islands.empty() || !page.islands.front().html) return {};
  std::unordered_map<std::string, std::string_view> byId;
  // The keys are escaped because expand reads ids from written HTML. The views point into strings
  // that the page owns, so it must outlive the expansion.
  for (std::size_t i = 1; i < page.islands.size(); ++i) {
    std::string escaped;
    escapeAttr(page.islands[i].id, escaped);
    if (page.islands[i].html) byId.emplace(std::move(escaped), *page.islands[i].html);
  }
  std::string out;
  expand(*page.islands.front().html, byId, out, 0);
  return out;
}

std::string toHtml(const Element& root, BindingTable* bindings) {
  std::string out;
  out.reserve(4096);
  // With no page, kept output of memoised parts is neither read nor stored. A null bindings
  // pointer gives the HTML alone.
  Writer w(nullptr, bindings);
  w.write(root, out, false);
  return out;
}

}  // namespace ui
