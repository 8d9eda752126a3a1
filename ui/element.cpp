/*
 * Builds and changes the element tree through handles that share nodes until one of them is
 * written to. Each change goes through own(), which gives the handle a private node and drops the
 * HTML writer's kept output, while reads go straight to the shared node or to static empty values.
 * Decorators are closures that call these changing methods when applied. Event decorators leave
 * two matching traces, attributes for the page and a Binding with the handler, so that a reported
 * event can be led back to its C++ function.
 */
#include "ui/element.hpp"

#include <algorithm>
#include <cctype>

namespace ui {
namespace {

bool validAttrName(std::string_view name) {
  // The cast matters: isalpha and its relatives are undefined for negative char values, which
  // bytes above 0x7F can be.
  if (name.empty() || !std::isalpha(static_cast<unsigned char>(name[0]))) return false;
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    if (!(std::isalnum(u) || c == '-' || c == ':' || c == '_')) return false;
  }
  // Inline event handlers never come from views: every handler is a binding.
  if (name.size() >= 2 && std::tolower(static_cast<unsigned char>(name[0])) == 'o' &&
      std::tolower(static_cast<unsigned char>(name[1])) == 'n')
    return false;
  return true;
}

// Attribute names are case-insensitive in the page: "HREF" is "href".
bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

bool isUrlAttr(std::string_view name) {
  for (std::string_view url : {"href", "src", "action", "formaction", "xlink:href", "poster"})
    if (sameName(name, url)) return true;
  return false;
}

// A URL value that would run script when followed is replaced by an inert one.
std::string safeUrl(std::string value) {
  // The probe is a lowercase copy without blanks, used for the comparison alone: " Java\nScript:x"
  // becomes "javascript:x" and is replaced. It stops at 17 characters, enough for the longest
  // prefix, which has 14. An accepted value is returned as it came, blanks included.
  std::string probe;
  for (char c : value) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20) continue;  // browsers ignore control characters and blanks inside schemes
    probe.push_back(static_cast<char>(std::tolower(u)));
    if (probe.size() > 16) break;
  }
  for (std::string_view bad : {"javascript:", "vbscript:", "data:text/html"}) {
    if (probe.rfind(bad, 0) == 0) return "about:blank";
  }
  return value;
}

// lastBlank is carried from one text node to the next, so a run of blanks that crosses nodes still
// folds to one: "a " followed by " b" gives "a b".
void foldBlanks(const std::string& in, std::string& out, bool& lastBlank) {
  for (char c : in) {
    bool blank = c == ' ' || c == '\n' || c == '\t' || c == '\r';
    if (blank) {
      if (!lastBlank && !out.empty()) out.push_back(' ');
      lastBlank = true;
    } else {
      out.push_back(c);
      lastBlank = false;
    }
  }
}

// Walks depth first in document order. Nothing is put between neighbouring elements, so "a" and
// "b" in two spans read "ab".
void collectText(const Element& e, std::string& out, bool& lastBlank) {
  if (e.isText()) {
    foldBlanks(e.text(), out, lastBlank);
    return;
  }
  for (const auto& c : e.children()) collectText(c, out, lastBlank);
}

}  // namespace

namespace {
// The accessors return references, so a handle without a node needs values that outlive the call.
const std::string kEmpty;
const Element::Attrs kNoAttrs;
const std::vector<Element> kNoChildren;
const std::vector<Binding> kNoBindings;
const std::shared_ptr<const void> kNoCache;
}  // namespace

Element Element::textNode(std::string text) {
  Element e;
  // Empty text gets no node at all; addChild recognises such a handle and drops it.
  if (text.empty()) return e;
  e.node_ = std::make_shared<Node>();
  e.node_->text = std::move(text);
  return e;
}

Element Element::tagged(std::string tag) {
  Element e;
  e.node_ = std::make_shared<Node>();
  e.node_->tag = std::move(tag);
  return e;
}

// Call this before taking any reference into the node, since it may replace the node. The copy is
// shallow: the child handles are copied and still share their nodes, so changing a deep child
// copies just the nodes on the path that is changed through own().
Element::Node& Element::own() {
  if (!node_) {
    node_ = std::make_shared<Node>();
  } else if (node_.use_count() > 1) {
    auto copy = std::make_shared<Node>(*node_);
    node_ = std::move(copy);
  }
  // The copy above also took over the kept output, so it must be cleared in both cases. Other
  // handles of the old node keep theirs.
  node_->written.reset();  // what was written of it no longer holds
  return *node_;
}

const std::string& Element::tag() const { return node_ ? node_->tag : kEmpty; }
const std::string& Element::text() const { return node_ ? node_->text : kEmpty; }
const Element::Attrs& Element::attrs() const { return node_ ? node_->attrs : kNoAttrs; }
const std::vector<Element>& Element::children() const { return node_ ? node_->children : kNoChildren; }
// The kept output is dropped even if the caller changes nothing. Do not hold the reference across
// a copy of this handle: a later write through it would bypass own() and show in both.
std::vector<Element>& Element::children() { return own().children; }
const std::vector<Binding>& Element::bindings() const { return node_ ? node_->bindings : kNoBindings; }
const std::shared_ptr<const void>& Element::writeCache() const { return node_ ? node_->written : kNoCache; }
// This deliberately bypasses own(), which would split a shared node and clear the cache. Storing
// it on the node lets every handle of that node find it.
void Element::setWriteCache(std::shared_ptr<const void> cache) const {
  if (node_) node_->written = std::move(cache);
}

void Element::setAttr(std::string_view name, std::string value) {
  // A rejected name returns before own(), so a shared node is neither copied nor loses its kept
  // output.
  if (!validAttrName(name)) return;
  if (isUrlAttr(name)) value = safeUrl(std::move(value));
  Node& n = own();
  for (auto& [k, v] : n.attrs) {
    // The first spelling stays: setting "HREF" after "href" changes the value stored under "href".
    if (sameName(k, name)) {  // one attribute, as the page would keep only one
      v = std::move(value);
      return;
    }
  }
  n.attrs.emplace_back(std::string(name), std::move(value));
}

void Element::appendClass(std::string_view cls) {
  if (cls.empty()) return;
  // Classes add up where other attributes are replaced: "a" and then "b" gives "a b". Repeated
  // names are not removed.
  Node& n = own();
  for (auto& [k, v] : n.attrs) {
    if (k == "class") {
      if (!v.empty()) v.push_back(' ');
      v.append(cls);
      return;
    }
  }
  n.attrs.emplace_back("class", std::string(cls));
}

void Element::removeAttr(std::string_view name) {
  // Without this check, removing an absent attribute would split a shared node and throw away its
  // kept output for nothing.
  if (!attr(name)) return;
  Node& n = own();
  n.attrs.erase(std::remove_if(n.attrs.begin(), n.attrs.end(), [&](const auto& kv) { return kv.first == name; }),
                n.attrs.end());
}

const std::string* Element::attr(std::string_view name) const {
  for (const auto& [k, v] : attrs()) {
    if (k == name) return &v;
  }
  return nullptr;
}

void Element::addBinding(Binding b) { own().bindings.push_back(std::move(b)); }

void Element::addChild(Element child) {
  if (child.isText() && child.text().empty()) return;  // nothing()
  own().children.push_back(std::move(child));
}

std::string Element::textContent() const {
  std::string out;
  // Starting as if a blank came before drops leading blanks; a trailing one is cut off after the
  // walk.
  bool lastBlank = true;
  collectText(*this, out, lastBlank);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The element is taken by value, so decorating a handle that is still held elsewhere splits the
// node and leaves the other handle as it was.
Element operator|(Element e, const Decorator& d) {
  if (d.apply) d.apply(e);
  return e;
}

// The left decorator runs first, so where both set the same attribute the right one wins.
Decorator operator|(Decorator a, Decorator b) {
  return {[a = std::move(a), b = std::move(b)](Element& e) {
    if (a.apply) a.apply(e);
    if (b.apply) b.apply(e);
  }};
}

// --- decorators -------------------------------------------------------------------------------

Decorator cls(std::string_view classes) {
  // The closure owns a copy of the text, because a decorator can outlive the view it was given.
  return {[c = std::string(classes)](Element& e) { e.appendClass(c); }};
}
Decorator attr(std::string_view name, std::string_view value) {
  return {[n = std::string(name), v = std::string(value)](Element& e) { e.setAttr(n, v); }};
}
Decorator id(std::string_view value) { return attr("id", value); }
Decorator testId(std::string_view value) { return attr("data-testid", value); }
Decorator role(std::string_view value) { return attr("role", value); }
Decorator ariaLabel(std::string_view value) { return attr("aria-label", value); }
Decorator title(std::string_view value) { return attr("title", value); }
Decorator style(std::string_view value) { return attr("style", value); }
Decorator type(std::string_view value) { return attr("type", value); }
Decorator name(std::string_view value) { return attr("name", value); }
Decorator placeholder(std::string_view value) { return attr("placeholder", value); }
Decorator htmlFor(std::string_view value) { return attr("for", value); }
Decorator href(std::string_view value) { return attr("href", value); }
Decorator src(std::string_view value) { return attr("src", value); }
Decorator disabled(bool on) {
  return {[on](Element& e) {
    // Turning it off removes the attribute, so this can undo an earlier disabled(). checked(false)
    // and autofocus(false) leave the element alone.
    if (on) e.setAttr("disabled", "");
    else e.removeAttr("disabled");
  }};
}

// The HTML writer looks for data-island and takes the id as the island's key, so both have to be
// set together. A later id() would change the key.
Decorator island(std::string_view key) {
  std::string k(key);
  return Decorator{[k](Element& e) {
    e.setAttr("id", k);
    e.setAttr("data-island", "");
  }};
}
Decorator secretValue(long long revision) {
  return {[revision](Element& e) {
    // This clears a value set earlier. For one set later, the data-secret mark makes the HTML
    // writer leave it out.
    e.removeAttr("value");
    e.setAttr("data-secret", "");
    e.setAttr("data-rev", std::to_string(revision));
  }};
}
Decorator checked(bool on) {
  return {[on](Element& e) {
    if (on) e.setAttr("checked", "");
  }};
}
Decorator autofocus(bool on) {
  return {[on](Element& e) {
    if (on) e.setAttr("autofocus", "");
  }};
}
Decorator value(std::string_view text, long long revision) {
  return {[t = std::string(text), revision](Element& e) {
    e.setAttr("value", t);
    e.setAttr("data-rev", std::to_string(revision));
  }};
}
Decorator plainEntry() {
  return {[](Element& e) {
    e.setAttr("autocapitalize", "off");
    e.setAttr("autocorrect", "off");
    e.setAttr("autocomplete", "off");
    e.setAttr("spellcheck", "false");
  }};
}
// The decorator is an argument and is therefore built even when the condition is false; just its
// application is skipped.
Decorator when(bool condition, Decorator d) {
  if (!condition) return none();
  return d;
}
Decorator none() {
  // The function does nothing but must exist: detail::add calls apply without testing it, and an
  // empty std::function would throw.
  return {[](Element&) {}};
}

namespace {
Decorator bindEvent(std::string kind, std::string_view action, std::string_view key, Handler h) {
  // Kind, action and key must be the same in the attributes and the Binding, or the lookup misses.
  // A click on "x.open" with key "7" gives data-on-click "x.open", data-key "7" and a binding of
  // the same three. An element has one data-key, so keyed bindings on one element should share
  // their key. The handler is copied, which lets one decorator serve several elements.
  return {[kind = std::move(kind), a = std::string(action), k = std::string(key), h = std::move(h)](Element& e) {
    e.setAttr("data-on-" + kind, a);
    if (!k.empty()) e.setAttr("data-key", k);
    e.addBinding(Binding{kind, a, k, h});
  }};
}
}  // namespace

Decorator onClick(std::string_view action, std::function<void()> fn) {
  return bindEvent("click", action, "", [fn = std::move(fn)](const Event&) { fn(); });
}
Decorator onClick(std::string_view action, std::string_view key, std::function<void()> fn) {
  return bindEvent("click", action, key, [fn = std::move(fn)](const Event&) { fn(); });
}
Decorator onInput(std::string_view action, std::function<void(const std::string&)> fn) {
  return bindEvent("input", action, "", [fn = std::move(fn)](const Event& ev) { fn(ev.value); });
}
Decorator onChange(std::string_view action, std::function<void(const std::string&)> fn) {
  return bindEvent("change", action, "", [fn = std::move(fn)](const Event& ev) { fn(ev.value); });
}
Decorator onSubmit(std::string_view action, std::function<void()> fn) {
  return bindEvent("submit", action, "", [fn = std::move(fn)](const Event&) { fn(); });
}
Decorator onEscape(std::string_view action, std::function<void()> fn) {
  return bindEvent("escape", action, "", [fn = std::move(fn)](const Event&) { fn(); });
}
Decorator onVisible(std::string_view action, std::string_view key, std::function<void()> fn) {
  return bindEvent("visible", action, key, [fn = std::move(fn)](const Event&) { fn(); });
}
Decorator stopClicks() { return attr("data-click-stop", ""); }

Element text(std::string_view s) { return Element::textNode(std::string(s)); }
Element nothing() { return Element::textNode(""); }

}  // namespace ui
