// The element tree that every view builds.
//
// Views are functions of state that return an Element. Elements are built with the small
// lowercase builder functions below (div, span, button, ...) from decorators (cls, attr, onClick,
// ...), child elements and plain strings, and decorated afterwards with `|`:
//
//     frame::panel(title, right, body) | cls("booth-feed") | testId("live-feed")
//
// A string is always a text node: the HTML writer escapes it, so there is no way to put markup
// from data into the page.
//
// An Element is a handle to a node that copies share: copying is cheap, and changing a shared
// node first gives the changed handle a node of its own. That lets a memoised part of the page
// (ui/memo.hpp) be put into the next tree as it is, without building or writing it again.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace ui {

// What the page reports for an element action (click, input, change, submit, escape).
struct Event {
  std::string kind;     // "click", "input", "change", "submit", "escape", "visible"
  std::string action;   // stable action name, e.g. "connect.test"
  std::string key;      // row key of a repeated element, empty otherwise
  std::string value;    // the field's value for input/change events
  nlohmann::json payload = nlohmann::json::object();
  long long seq = 0;
};

using Handler = std::function<void(const Event&)>;

// One event binding on an element: kind + action (+ row key) and the C++ handler behind it.
struct Binding {
  std::string kind;
  std::string action;
  std::string key;
  Handler handler;
};

struct Decorator;

class Element {
 public:
  using Attrs = std::vector<std::pair<std::string, std::string>>;

  Element() = default;

  static Element textNode(std::string text);
  static Element tagged(std::string tag);

  bool isText() const { return !node_ || node_->tag.empty(); }
  const std::string& tag() const;
  const std::string& text() const;
  const Attrs& attrs() const;
  const std::vector<Element>& children() const;
  // Changing children through this handle gives it a node of its own first.
  std::vector<Element>& children();
  const std::vector<Binding>& bindings() const;

  // Attribute access. Names are validated: only [a-zA-Z][a-zA-Z0-9-:_]* and never an inline
  // event handler ("on..."); a rejected name is dropped.
  void setAttr(std::string_view name, std::string value);
  void appendClass(std::string_view cls);
  void removeAttr(std::string_view name);
  const std::string* attr(std::string_view name) const;
  bool hasAttr(std::string_view name) const { return attr(name) != nullptr; }
  bool disabled() const { return hasAttr("disabled") || (attr("aria-disabled") && *attr("aria-disabled") == "true"); }

  void addBinding(Binding b);
  void addChild(Element child);

  // Text content of the element and all its descendants, blanks folded.
  std::string textContent() const;

  // Two handles of one node (a memoised part put into a tree as it was).
  bool sameNode(const Element& other) const { return node_ && node_ == other.node_; }

  // What the HTML writer keeps of a memoised part it wrote, so the next tree that holds the very
  // same node needs no writing (ui/html_writer.cpp). Not part of the element's content.
  const std::shared_ptr<const void>& writeCache() const;
  void setWriteCache(std::shared_ptr<const void> cache) const;

 private:
  struct Node {
    std::string tag;  // empty: a text node
    std::string text;
    Attrs attrs;
    std::vector<Element> children;
    std::vector<Binding> bindings;
    mutable std::shared_ptr<const void> written;
  };
  Node& own();

  std::shared_ptr<Node> node_;
};

// A decorator changes the element it is given to (attributes, classes, bindings).
struct Decorator {
  std::function<void(Element&)> apply;
};

// `element | decorator`: the element with the decorator applied (FTXUI's form).
Element operator|(Element e, const Decorator& d);
// Two decorators in one: `cls("a") | testId("b")`.
Decorator operator|(Decorator a, Decorator b);

// --- decorators -------------------------------------------------------------------------------

Decorator cls(std::string_view classes);
Decorator id(std::string_view value);
Decorator attr(std::string_view name, std::string_view value);
Decorator testId(std::string_view value);
// Marks a part of the page that is mostly unchanged between renders (a column, one row of a long
// list): `key` becomes its id (unique on the page). The page receives it only when its own markup
// changed; the islands inside it travel on their own.
Decorator island(std::string_view key);
Decorator role(std::string_view value);
Decorator ariaLabel(std::string_view value);
Decorator title(std::string_view value);
Decorator style(std::string_view value);
Decorator type(std::string_view value);
Decorator name(std::string_view value);
Decorator placeholder(std::string_view value);
Decorator htmlFor(std::string_view value);
Decorator href(std::string_view value);
Decorator src(std::string_view value);
Decorator disabled(bool on = true);
Decorator checked(bool on = true);
Decorator autofocus(bool on = true);
// The field's value. A field the operator is typing in keeps what is typed unless the revision
// changes: bump the revision to push a programmatic change (emptying the field after a read).
Decorator value(std::string_view text, long long revision = 0);
// A field whose value the terminal never writes into the page (a password): what the operator
// types stays in the page's field until the revision changes, which empties it.
Decorator secretValue(long long revision = 0);
// Spell checking, automatic capitalisation and correction off (addresses, codes, numbers).
Decorator plainEntry();
// Applies the decorator only when the condition holds.
Decorator when(bool condition, Decorator d);
Decorator none();

// Event bindings. The action names a stable operation; `key` distinguishes repeated elements.
Decorator onClick(std::string_view action, std::function<void()> fn);
Decorator onClick(std::string_view action, std::string_view key, std::function<void()> fn);
Decorator onInput(std::string_view action, std::function<void(const std::string&)> fn);
Decorator onChange(std::string_view action, std::function<void(const std::string&)> fn);
Decorator onSubmit(std::string_view action, std::function<void()> fn);
// Escape pressed while focus is inside the element (dialogs).
Decorator onEscape(std::string_view action, std::function<void()> fn);
// The element came near the visible part of its scrolling box (the end of a list that shows
// more as it is scrolled). Heard again whenever the key changes while it stays in view.
Decorator onVisible(std::string_view action, std::string_view key, std::function<void()> fn);
// A click inside the element does not reach the bindings of its ancestors (a dialog's box inside
// its closing overlay).
Decorator stopClicks();

// A render is const: it reads the view's state and builds elements, nothing else. The handlers it
// binds run later, outside the render, where changing the view is their job; they reach the view
// through this:
//
//     auto* self = ui::forHandlers(this);
//     button(onClick("x.open", [self] { self->open(); }), ...)
template <class View>
View* forHandlers(const View* view) {
  return const_cast<View*>(view);
}

// --- building ---------------------------------------------------------------------------------

namespace detail {
inline void add(Element& e, const Decorator& d) { d.apply(e); }
inline void add(Element& e, Element child) { e.addChild(std::move(child)); }
inline void add(Element& e, std::vector<Element> children) {
  for (auto& c : children) e.addChild(std::move(c));
}
inline void add(Element& e, const std::string& text) { e.addChild(Element::textNode(text)); }
inline void add(Element& e, std::string_view text) { e.addChild(Element::textNode(std::string(text))); }
inline void add(Element& e, const char* text) { e.addChild(Element::textNode(text ? text : "")); }
}  // namespace detail

template <class... Parts>
Element make(std::string tag, Parts&&... parts) {
  Element e = Element::tagged(std::move(tag));
  (detail::add(e, std::forward<Parts>(parts)), ...);
  return e;
}

Element text(std::string_view s);
// An element that renders nothing (for conditional children).
Element nothing();

#define VARNELL_UI_TAG(fn, tagname)                        \
  template <class... Parts>                                \
  Element fn(Parts&&... parts) {                           \
    return make(tagname, std::forward<Parts>(parts)...);   \
  }

VARNELL_UI_TAG(div, "div")
VARNELL_UI_TAG(span, "span")
VARNELL_UI_TAG(p, "p")
VARNELL_UI_TAG(h1, "h1")
VARNELL_UI_TAG(h2, "h2")
VARNELL_UI_TAG(h3, "h3")
VARNELL_UI_TAG(button, "button")
VARNELL_UI_TAG(input, "input")
VARNELL_UI_TAG(textarea, "textarea")
VARNELL_UI_TAG(select, "select")
VARNELL_UI_TAG(option, "option")
VARNELL_UI_TAG(label, "label")
VARNELL_UI_TAG(form, "form")
VARNELL_UI_TAG(fieldset, "fieldset")
VARNELL_UI_TAG(a, "a")
VARNELL_UI_TAG(img, "img")
VARNELL_UI_TAG(ul, "ul")
VARNELL_UI_TAG(ol, "ol")
VARNELL_UI_TAG(li, "li")
VARNELL_UI_TAG(table, "table")
VARNELL_UI_TAG(thead, "thead")
VARNELL_UI_TAG(tbody, "tbody")
VARNELL_UI_TAG(tr, "tr")
VARNELL_UI_TAG(th, "th")
VARNELL_UI_TAG(td, "td")
VARNELL_UI_TAG(header, "header")
VARNELL_UI_TAG(footer, "footer")
VARNELL_UI_TAG(main_, "main")
VARNELL_UI_TAG(nav, "nav")
VARNELL_UI_TAG(section, "section")
VARNELL_UI_TAG(strong, "strong")
VARNELL_UI_TAG(small, "small")
VARNELL_UI_TAG(pre, "pre")
VARNELL_UI_TAG(code, "code")
VARNELL_UI_TAG(details, "details")
VARNELL_UI_TAG(summary, "summary")
VARNELL_UI_TAG(dl, "dl")
VARNELL_UI_TAG(dt, "dt")
VARNELL_UI_TAG(dd, "dd")
VARNELL_UI_TAG(hr, "hr")
VARNELL_UI_TAG(br, "br")

#undef VARNELL_UI_TAG

}  // namespace ui
