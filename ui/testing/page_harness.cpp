/*
 * Drives a Page in tests without a browser: FakePage records what the page posts, and PageHarness
 * turns test actions into the messages the page receives. Each harness message goes through send,
 * which then settles: pending work and render acknowledgements alternate until both are idle.
 * Lookups walk the page's current element tree, not the markup FakePage holds, and actions read
 * their attributes from the elements found there. The channel must be attached to the page before
 * acknowledgements can flow, which the harness constructor does.
 */
#include "ui/testing/page_harness.hpp"

#include <algorithm>

namespace ui::testing {

std::string Query::describe() const {
  switch (kind) {
    case Kind::Text: return "text \"" + a + "\"";
    case Kind::TextContains: return "text containing \"" + a + "\"";
    case Kind::Label: return "label \"" + a + "\"";
    case Kind::Role: return "role " + a + (b.empty() ? "" : " named \"" + b + "\"");
    case Kind::TestId: return "test id " + a;
    case Kind::Id: return "id " + a;
  }
  return a;
}

Query byText(std::string text) { return {Query::Kind::Text, std::move(text), {}}; }
Query byTextContaining(std::string text) { return {Query::Kind::TextContains, std::move(text), {}}; }
Query byLabel(std::string label) { return {Query::Kind::Label, std::move(label), {}}; }
Query byRole(std::string role, std::string name) { return {Query::Kind::Role, std::move(role), std::move(name)}; }
Query byTestId(std::string id) { return {Query::Kind::TestId, std::move(id), {}}; }
Query byId(std::string id) { return {Query::Kind::Id, std::move(id), {}}; }

// --- the fake page ----------------------------------------------------------------------------

void FakePage::post(const nlohmann::json& message) {
  if (message.value("t", "") != "render") return;
  renders.push_back(message);
  for (const auto& part : message.value("parts", nlohmann::json::array())) {
    // A part replaces the held markup of its id; ids the render leaves out keep what earlier
    // renders gave them.
    held_[part.value("id", "")] = part.value("html", "");
  }
  if (auto d = message.find("doc"); d != message.end() && d->is_object()) {
    // Each field falls back to its present value, so a partial doc changes just the fields it
    // names.
    doc.lang = d->value("lang", doc.lang);
    doc.theme = d->value("theme", doc.theme);
    doc.fontScale = d->value("fontScale", doc.fontScale);
  }
  for (const auto& e : message.value("effects", nlohmann::json::array())) {
    Effect eff{e.value("kind", ""), e.value("target", "")};
    effects.push_back(eff);
    if (eff.kind == "focus" || eff.kind == "select") focusedId = eff.target;
    if (eff.kind == "dialogOpen") openDialogs.push_back(eff.target);
    // Closing takes off the most recently opened dialog, and does nothing when none is open.
    if (eff.kind == "dialogClose" && !openDialogs.empty()) openDialogs.pop_back();
    if (eff.kind == "reload") ++reloads;
  }
  // Queued instead of answered here, so the page's receive does not run inside its own post call;
  // deliverAcks answers later.
  pendingAcks_.push_back(message.value("seq", 0LL));
}

std::string FakePage::pageHtml() const {
  auto root = held_.find("");
  // Without root markup there is no page to assemble, even if other islands are held. This is the
  // state after reloaded() until a root part arrives.
  if (root == held_.end()) return {};
  WrittenPage page;
  page.islands.push_back(Island{"", std::make_shared<const std::string>(root->second)});
  for (const auto& [id, html] : held_) {
    if (!id.empty()) page.islands.push_back(Island{id, std::make_shared<const std::string>(html)});
  }
  return assemble(page);
}

std::vector<std::string> FakePage::partIds(const nlohmann::json& render) {
  std::vector<std::string> ids;
  for (const auto& part : render.value("parts", nlohmann::json::array())) ids.push_back(part.value("id", ""));
  return ids;
}

std::string FakePage::wireText(const nlohmann::json& render) {
  std::string out;
  for (const auto& part : render.value("parts", nlohmann::json::array())) out += part.value("html", "");
  return out;
}

bool FakePage::deliverAcks() {
  if (holdAcks_ || pendingAcks_.empty() || !page_) return false;
  // Receiving an acknowledgement may make the page post again or a test hold acknowledgements, so
  // both conditions are checked on every turn. Acknowledgements queued meanwhile go out in this
  // same loop.
  while (!pendingAcks_.empty() && !holdAcks_) {
    long long seq = pendingAcks_.front();
    pendingAcks_.pop_front();
    page_->receive({{"t", "rendered"}, {"seq", seq}});
  }
  return true;
}

bool DeferQueue::runAll() {
  bool any = false;
  while (!q_.empty()) {
    // Taken off the queue before it runs, because the function may queue more work; that work also
    // runs before runAll returns.
    auto fn = std::move(q_.front());
    q_.pop_front();
    fn();
    any = true;
  }
  return any;
}

// --- harness ----------------------------------------------------------------------------------

PageHarness::PageHarness(Page& page, FakePage& fake, std::function<bool()> runPending)
    : page_(page), fake_(fake), runPending_(std::move(runPending)) {
  // Page and fake are held by reference and must outlive the harness.
  fake_.attach(page_);
}

void PageHarness::load() {
  // Clears the held markup before reporting ready, so what is held afterwards comes from the new
  // load. Recorded renders, effects and dialogs stay.
  fake_.reloaded();
  send({{"t", "ready"}});
}

void PageHarness::settle() {
  // Stops at the first turn in which neither side did anything. Held acknowledgements count as
  // nothing done, so settling ends while they still wait. The limit of 1000 turns makes an endless
  // loop fail the test instead of hanging it.
  for (int i = 0; i < 1000; ++i) {
    bool a = runPending_ ? runPending_() : false;
    bool b = fake_.deliverAcks();
    if (!a && !b) return;
  }
  throw std::runtime_error("the page never settled (a render or timer loop)");
}

void PageHarness::send(nlohmann::json msg) {
  page_.receive(msg);
  settle();
}

namespace {

// An explicit role attribute wins over the tag. Elements with neither a role nor a listed tag give
// an empty string.
std::string roleOf(const Element& e) {
  if (auto r = e.attr("role")) return *r;
  const std::string& t = e.tag();
  if (t == "button") return "button";
  if (t == "a") return "link";
  if (t == "select") return "combobox";
  if (t == "textarea") return "textbox";
  if (t == "form") return "form";
  if (t == "h1" || t == "h2" || t == "h3") return "heading";
  if (t == "li") return "listitem";
  if (t == "ul" || t == "ol") return "list";
  if (t == "table") return "table";
  if (t == "tr") return "row";
  if (t == "img") return "img";
  if (t == "input") {
    const std::string* ty = e.attr("type");
    // An input without a type counts as text, and types not listed below, password among them,
    // also end up as textbox.
    std::string type = ty ? *ty : "text";
    if (type == "checkbox") return "checkbox";
    if (type == "radio") return "radio";
    if (type == "button" || type == "submit") return "button";
    if (type == "number") return "spinbutton";
    return "textbox";
  }
  return {};
}

// Tries aria-label first, then alt for images, then the element's text.
std::string accessibleName(const Element& e) {
  if (auto l = e.attr("aria-label")) return *l;
  if (e.tag() == "img") {
    if (auto alt = e.attr("alt")) return *alt;
  }
  return e.textContent();
}

// Visits an element before its children, which gives document order. The path runs from the root
// to the visited element inclusive; it is one shared vector that keeps changing, so a callback
// must copy it to keep it.
template <class Fn>
void walk(const Element& e, std::vector<const Element*>& path, Fn&& fn) {
  path.push_back(&e);
  fn(e, path);
  for (const auto& c : e.children()) walk(c, path, fn);
  path.pop_back();
}

// Ancestors share the text of what they contain, so an element is rejected when an element child
// matches too. With "Save" in a p inside a div, both hold the text but just the p is a hit.
bool ownTextMatches(const Element& e, const std::string& text, bool contains) {
  if (e.isText()) return false;
  std::string t = e.textContent();
  bool match = contains ? t.find(text) != std::string::npos : t == text;
  if (!match) return false;
  // The deepest element that holds the text.
  for (const auto& c : e.children()) {
    if (!c.isText() && ownTextMatches(c, text, contains)) return false;
  }
  return true;
}

}  // namespace

std::vector<const Element*> PageHarness::findAll(const Query& q) const {
  std::vector<const Element*> out;
  std::vector<const Element*> path;
  const Element& root = tree();
  // Labels point to controls by id.
  std::vector<std::string> labelTargets;
  // A separate first pass, because a label may come after the control it points to.
  if (q.kind == Query::Kind::Label) {
    walk(root, path, [&](const Element& e, auto&) {
      if (e.tag() == "label" && e.textContent() == q.a) {
        if (auto f = e.attr("for")) labelTargets.push_back(*f);
      }
    });
  }
  walk(root, path, [&](const Element& e, const std::vector<const Element*>& p) {
    if (e.isText()) return;
    bool hit = false;
    switch (q.kind) {
      case Query::Kind::Text: hit = ownTextMatches(e, q.a, false); break;
      case Query::Kind::TextContains: hit = ownTextMatches(e, q.a, true); break;
      case Query::Kind::TestId: hit = e.attr("data-testid") && *e.attr("data-testid") == q.a; break;
      case Query::Kind::Id: hit = e.attr("id") && *e.attr("id") == q.a; break;
      case Query::Kind::Role:
        // An empty name accepts every element of that role.
        hit = roleOf(e) == q.a && (q.b.empty() || accessibleName(e) == q.b);
        break;
      case Query::Kind::Label: {
        // A control can be labelled in three ways: its own aria-label, a label's "for" naming its
        // id, or a label around it.
        if (auto l = e.attr("aria-label"); l && *l == q.a && e.tag() != "label") hit = true;
        if (auto i = e.attr("id"); i && std::find(labelTargets.begin(), labelTargets.end(), *i) != labelTargets.end())
          hit = true;
        // A control inside a label element with that text.
        if (!hit && (e.tag() == "input" || e.tag() == "select" || e.tag() == "textarea")) {
          for (auto it = p.rbegin(); it != p.rend(); ++it) {
            if ((*it)->tag() == "label" && (*it)->textContent() == q.a) {
              hit = true;
              break;
            }
          }
        }
        break;
      }
    }
    if (hit) out.push_back(&e);
  });
  return out;
}

// Several matches are no error: the first in document order is taken.
const Element* PageHarness::find(const Query& q) const {
  auto all = findAll(q);
  return all.empty() ? nullptr : all.front();
}

const Element& PageHarness::get(const Query& q) const {
  const Element* e = find(q);
  if (!e) throw ElementNotFound("no element with " + q.describe() + " on screen: " + screenText());
  return *e;
}

// The result ends with the element itself and is not empty, since get throws when nothing matches.
// The target is recognised by address, so other elements matching the query do not disturb the
// path.
std::vector<const Element*> PageHarness::pathTo(const Query& q) const {
  const Element* target = &get(q);
  std::vector<const Element*> found;
  std::vector<const Element*> path;
  walk(tree(), path, [&](const Element& e, const std::vector<const Element*>& p) {
    if (&e == target && found.empty()) found = p;
  });
  return found;
}

namespace {
bool keepsValueOff(const Element& e) {
  const std::string* t = e.attr("type");
  return e.hasAttr("data-secret") || (e.tag() == "input" && t && *t == "password");
}
// A missing data-rev reads as an empty revision, which still compares equal to itself.
std::string revisionOf(const Element& e) {
  const std::string* r = e.attr("data-rev");
  return r ? *r : std::string();
}
}  // namespace

std::string PageHarness::valueOf(const Query& q) const {
  const Element& e = get(q);
  if (keepsValueOff(e)) {
    // Never written by the terminal: the page keeps what was typed until a new revision.
    const std::string* fieldId = e.attr("id");
    auto it = fieldId ? secrets_.find(*fieldId) : secrets_.end();
    // Text typed under revision "1" is returned while the field still carries "1"; once it carries
    // "2", the value reads as empty.
    return it != secrets_.end() && it->second.second == revisionOf(e) ? it->second.first : std::string();
  }
  const std::string* v = e.attr("value");
  if (!v && e.tag() == "select") {
    // The chosen option's value, as a browser reads it: the selected one, else the first.
    const Element* chosen = nullptr;
    for (const Element& o : e.children()) {
      if (o.tag() != "option") continue;
      // The first option stands in until a selected one replaces it. With options a, b (selected)
      // and c, the loop takes a, then b, and stops.
      if (!chosen || o.hasAttr("selected")) chosen = &o;
      if (o.hasAttr("selected")) break;
    }
    if (chosen) v = chosen->attr("value");
  }
  return v ? *v : std::string();
}

// The element's own disabled state counts, and so does a disabled fieldset anywhere around it.
// Other disabled ancestors do not.
bool PageHarness::isDisabled(const Query& q) const {
  auto path = pathTo(q);
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    if (it == path.rbegin() && (*it)->disabled()) return true;
    if ((*it)->tag() == "fieldset" && (*it)->hasAttr("disabled")) return true;
  }
  return false;
}

void PageHarness::click(const Query& q) {
  auto path = pathTo(q);
  const Element& target = *path.back();
  // A browser fires no click on a disabled control.
  if (isDisabled(q)) return;
  // Searches from the element outwards and sends just the nearest click action. An element's own
  // action is taken before its data-click-stop is considered; the stop ends this search but still
  // lets a submit button submit.
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    const Element& e = **it;
    if (auto a = e.attr("data-on-click")) {
      const std::string* k = e.attr("data-key");
      sendEvent("click", *a, k ? *k : "");
      return;
    }
    if (e.hasAttr("data-click-stop")) break;
  }
  // A submit button submits its form.
  bool submitButton = (target.tag() == "button" && (!target.attr("type") || *target.attr("type") == "submit")) ||
                      (target.tag() == "input" && target.attr("type") && *target.attr("type") == "submit");
  // Reached when no click action was sent. The nearest form ends the search even if it has no
  // submit action.
  if (submitButton) {
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
      if ((*it)->tag() == "form") {
        if (auto a = (*it)->attr("data-on-submit")) sendEvent("submit", *a);
        return;
      }
    }
  }
}

void PageHarness::type(const Query& q, const std::string& text) {
  const Element& e = get(q);
  const std::string* a = e.attr("data-on-input");
  // A missing input action throws, even on a disabled field, while typing into a disabled field
  // that has one is silently ignored.
  if (!a) throw ElementNotFound("the element with " + q.describe() + " takes no input");
  if (isDisabled(q)) return;
  // Stored before the event goes out, because sending settles the page and may render a new
  // revision; the text belongs to the revision it was typed under.
  if (const std::string* fieldId = e.attr("id"); fieldId && keepsValueOff(e)) secrets_[*fieldId] = {text, revisionOf(e)};
  sendEvent("input", *a, "", text);
}

void PageHarness::change(const Query& q, const std::string& value) {
  const Element& e = get(q);
  const std::string* a = e.attr("data-on-change");
  if (!a) throw ElementNotFound("the element with " + q.describe() + " has no change action");
  if (isDisabled(q)) return;
  sendEvent("change", *a, "", value);
}

void PageHarness::submit(const Query& q) {
  auto path = pathTo(q);
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    if ((*it)->tag() == "form") {
      if (auto a = (*it)->attr("data-on-submit")) sendEvent("submit", *a);
      return;
    }
  }
  throw ElementNotFound("no form around the element with " + q.describe());
}

void PageHarness::escape(const Query& q) {
  auto path = pathTo(q);
  // The innermost escape action wins. Unlike submit, finding none is not an error.
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    if (auto a = (*it)->attr("data-on-escape")) {
      sendEvent("escape", *a);
      return;
    }
  }
}

void PageHarness::scrollIntoView(const Query& q) {
  const Element& e = get(q);
  if (isDisabled(q)) return;
  // Looks at the element alone; ancestors' visible actions are not considered.
  if (auto a = e.attr("data-on-visible")) {
    const std::string* k = e.attr("data-key");
    sendEvent("visible", *a, k ? *k : "");
  }
}

void PageHarness::key(const std::string& k, double timeStamp, bool editable) {
  send({{"t", "key"}, {"key", k}, {"code", ""}, {"timeStamp", timeStamp}, {"editable", editable}});
}

// Returns the time at which a next key would fall, so calls can be chained. Typing "12" from 100
// with a gap of 10 and Enter sends keys at 100, 110 and 120 and returns 130.
double PageHarness::typeKeys(const std::string& chars, double startTs, double gapMs, bool enter, bool editable) {
  double ts = startTs;
  for (char c : chars) {
    key(std::string(1, c), ts, editable);
    ts += gapMs;
  }
  if (enter) {
    key("Enter", ts, editable);
    ts += gapMs;
  }
  return ts;
}

void PageHarness::sendEvent(const std::string& kind, const std::string& action, const std::string& k,
                            const std::string& value) {
  // The number rises before use, so the first event carries 1. The message holds copies of the
  // strings, so action may refer into the tree that handling the event replaces.
  send({{"t", "event"}, {"seq", ++seq_}, {"kind", kind}, {"action", action}, {"key", k}, {"value", value}});
}

}  // namespace ui::testing
