#include "ui/page.hpp"

#include <exception>

#include "ui/html_writer.hpp"

namespace ui {

nlohmann::json Effect::toJson() const {
  nlohmann::json j = {{"kind", kind}};
  if (!target.empty()) j["target"] = target;
  return j;
}

Page::Page(PageChannel& channel, Defer defer) : channel_(channel), defer_(std::move(defer)) {}

void Page::setRoot(std::function<Element()> view) {
  root_ = std::move(view);
  invalidate();
}

void Page::setDocument(const DocumentState& doc) {
  if (doc == doc_) return;
  doc_ = doc;
  invalidate();
}

void Page::invalidate() {
  dirty_ = true;
  if (scheduled_) return;
  scheduled_ = true;
  defer_([this] {
    scheduled_ = false;
    // While the page paints the previous render, building again is wasted: the state is read
    // once, when the page is ready for the next render.
    if (inFlight_) {
      buildPending_ = true;
      return;
    }
    renderNow();
  });
}

void Page::addEffect(Effect e) {
  effects_.push_back(std::move(e));
  invalidate();
}

void Page::renderNow() {
  if (!root_) return;
  buildPending_ = false;
  BindingTable table;
  std::vector<IslandSpan> islands;
  Element tree;
  try {
    tree = root_();
  } catch (const std::exception& ex) {
    if (onHandlerFailure) onHandlerFailure(ex.what());
    return;
  }
  std::string html = toHtml(tree, &table, &islands);
  bindings_ = std::move(table);
  tree_ = std::move(tree);
  lastHtml_ = std::move(html);
  lastIslands_ = std::move(islands);
  dirty_ = true;
  trySend();
}

void Page::trySend() {
  if (!ready_ || inFlight_ || !dirty_) return;
  dirty_ = false;
  bool docChanged = !docSent_ || !(sentDoc_ == doc_);
  if (lastHtml_ == sentHtml_ && effects_.empty() && !docChanged) return;  // nothing new to show
  nlohmann::json msg = {{"t", "render"}, {"seq", ++seq_}, {"html", wireHtml()}};
  msg["doc"] = {{"lang", doc_.lang}, {"theme", doc_.theme}, {"fontScale", doc_.fontScale}};
  nlohmann::json effects = nlohmann::json::array();
  for (const auto& e : effects_) effects.push_back(e.toJson());
  effects_.clear();
  msg["effects"] = std::move(effects);
  inFlight_ = seq_;
  sentHtml_ = lastHtml_;
  sentIslands_.clear();
  std::unordered_map<std::string, int> seen;
  for (const auto& i : lastIslands_) ++seen[i.id];
  for (const auto& i : lastIslands_)
    if (seen[i.id] == 1) sentIslands_.emplace(i.id, std::make_pair(i.begin, i.end));
  sentDoc_ = doc_;
  docSent_ = true;
  ++rendersSent_;
  channel_.post(msg);
}

std::string Page::wireHtml() const {
  if (sentIslands_.empty() || lastIslands_.empty()) return lastHtml_;
  std::unordered_map<std::string_view, int> seen;
  for (const auto& i : lastIslands_) ++seen[i.id];
  std::string out;
  out.reserve(lastHtml_.size());
  std::size_t pos = 0;
  const std::string_view now(lastHtml_), sent(sentHtml_);
  for (const auto& i : lastIslands_) {
    if (i.begin < pos) continue;  // inside an island already kept whole
    auto was = sentIslands_.find(i.id);
    if (seen[i.id] != 1 || was == sentIslands_.end()) continue;
    const auto [b, e] = was->second;
    if (now.substr(i.begin, i.end - i.begin) != sent.substr(b, e - b)) continue;
    out.append(now.substr(pos, i.begin - pos));
    out += '<';
    out += i.tag;
    out += " id=\"";
    escapeAttr(i.id, out);
    out += "\" data-keep></";
    out += i.tag;
    out += '>';
    pos = i.end;
  }
  out.append(now.substr(pos));
  return out;
}

void Page::receive(const nlohmann::json& message) {
  try {
    dispatch(message);
  } catch (const std::exception& ex) {
    if (onHandlerFailure) onHandlerFailure(ex.what());
  }
}

namespace {
std::string str(const nlohmann::json& j, const char* k) {
  auto it = j.find(k);
  if (it == j.end() || !it->is_string()) return {};
  return it->get<std::string>();
}
bool flag(const nlohmann::json& j, const char* k) {
  auto it = j.find(k);
  return it != j.end() && it->is_boolean() && it->get<bool>();
}
}  // namespace

void Page::dispatch(const nlohmann::json& m) {
  if (!m.is_object()) return;
  const std::string t = str(m, "t");
  if (t == "ready") {
    // A (re)loaded page has nothing on it: everything is sent again.
    ready_ = true;
    inFlight_.reset();
    sentHtml_.clear();
    sentIslands_.clear();
    docSent_ = false;
    invalidate();
  } else if (t == "rendered") {
    auto it = m.find("seq");
    if (inFlight_ && it != m.end() && it->is_number_integer() && it->get<long long>() == *inFlight_) {
      inFlight_.reset();
      if (buildPending_) {
        renderNow();
      } else {
        trySend();
      }
    }
  } else if (t == "event") {
    Event ev;
    ev.kind = str(m, "kind");
    ev.action = str(m, "action");
    ev.key = str(m, "key");
    ev.value = str(m, "value");
    if (auto it = m.find("seq"); it != m.end() && it->is_number_integer()) ev.seq = it->get<long long>();
    if (auto it = m.find("payload"); it != m.end() && it->is_object()) ev.payload = *it;
    const Binding* b = bindings_.find(ev.kind, ev.action, ev.key);
    if (!b) return;  // gone or disabled in the latest render
    Handler h = b->handler;  // the handler may cause a render that replaces the table
    h(ev);
    renderNow();
  } else if (t == "key") {
    if (!onKey) return;
    KeyPress k;
    k.key = str(m, "key");
    k.code = str(m, "code");
    if (auto it = m.find("timeStamp"); it != m.end() && it->is_number()) k.timeStamp = it->get<double>();
    k.editable = flag(m, "editable");
    k.ctrl = flag(m, "ctrl");
    k.alt = flag(m, "alt");
    k.shift = flag(m, "shift");
    k.meta = flag(m, "meta");
    k.repeat = flag(m, "repeat");
    onKey(k);
  } else if (t == "error") {
    if (!onError) return;
    PageError e{str(m, "kind"), str(m, "message"), str(m, "stack")};
    if (e.kind != "unhandled_rejection") e.kind = "window_error";
    onError(e);
  } else if (t == "visibility") {
    if (onVisibility) onVisibility(flag(m, "hidden"));
  }
}

}  // namespace ui
