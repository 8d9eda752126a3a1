/*
 * Turns state changes into renders and page messages into handler calls. A request made through
 * invalidate is deferred, then renderNow builds the tree, writes it as islands and replaces the
 * bindings, and trySend posts what differs from held_. Only one render is in flight: the page's
 * acknowledgement, arriving through receive, releases the next. The flags wanted_, scheduled_,
 * buildPending_ and dirty_ record how far a change has come between request, build and send.
 */
#include "ui/page.hpp"

#include <exception>

#include "ui/html_writer.hpp"
#include "ui/memo.hpp"

namespace ui {

nlohmann::json Effect::toJson() const {
  nlohmann::json j = {{"kind", kind}};
  if (!target.empty()) j["target"] = target;
  return j;
}

Page::Page(PageChannel& channel, Defer defer) : channel_(channel), defer_(std::move(defer)) {}

void Page::setRoot(std::function<Element()> view, std::function<void()> sync) {
  root_ = std::move(view);
  sync_ = std::move(sync);
  invalidate();
}

void Page::setDocument(const DocumentState& doc) {
  if (doc == doc_) return;
  doc_ = doc;
  invalidate();
}

void Page::invalidate() {
  if (building_) return;  // the build under way reads the change
  wanted_ = true;
  if (scheduled_) return;
  scheduled_ = true;
  defer_([this] {
    scheduled_ = false;
    if (!wanted_) return;  // built meanwhile (right after an event's handler)
    // While the page paints the previous render, building again is wasted: the state is read
    // once, when the page is ready for the next render. The sync step runs now all the same, so
    // that what the change needs from the server is asked for at once.
    if (inFlight_) {
      buildPending_ = true;
      runSync();
      return;
    }
    renderNow();
  });
}

// Runs the sync step without a build. Calls to invalidate from inside it are ignored, which loses
// nothing because the caller has already set buildPending_.
void Page::runSync() {
  if (!sync_) return;
  building_ = true;
  try {
    sync_();
  } catch (const std::exception& ex) {
    building_ = false;
    handlerFailed.emit(ex.what());
    return;
  }
  building_ = false;
}

void Page::addEffect(Effect e) {
  // The effect stays queued until trySend posts a message, so it survives builds made while the
  // page is busy or not ready.
  effects_.push_back(std::move(e));
  invalidate();
}

void Page::renderNow() {
  if (!root_) return;
  buildPending_ = false;
  // Cleared before the build, so a view that throws is not retried until something asks again. The
  // previous tree and bindings then stay in force.
  wanted_ = false;
  Element tree;
  building_ = true;
  beginBuild();
  try {
    if (sync_) sync_();
    tree = root_();
  } catch (const std::exception& ex) {
    building_ = false;
    handlerFailed.emit(ex.what());
    return;
  }
  building_ = false;
  ++builds_;
  written_ = writePage(tree);
  BindingTable table;
  for (const auto& b : written_.bindings) table.add(b);
  bindings_ = std::move(table);
  tree_ = std::move(tree);
  dirty_ = true;
  trySend();
}

// Builds made while a render is in flight overwrite written_, so only the latest goes out: three
// events handled during seq 5 build three times, but at most one render, seq 6, follows.
void Page::trySend() {
  if (!ready_ || inFlight_ || !dirty_) return;
  dirty_ = false;
  const bool docChanged = !docSent_ || !(sentDoc_ == doc_);
  nlohmann::json parts = nlohmann::json::array();
  std::unordered_map<std::string, std::shared_ptr<const std::string>> held;
  held.reserve(written_.islands.size());
  for (const auto& island : written_.islands) {
    if (!island.html) continue;
    auto was = held_.find(island.id);
    // The pointer test comes first because a memoised part reused as written can share its string,
    // which spares comparing the text.
    const bool same = was != held_.end() && (was->second == island.html || *was->second == *island.html);
    if (!same) parts.push_back({{"id", island.id}, {"html", *island.html}});
    held.emplace(island.id, same ? was->second : island.html);
  }
  held_ = std::move(held);
  if (parts.empty() && effects_.empty() && !docChanged) return;  // nothing new to show
  nlohmann::json msg = {{"t", "render"}, {"seq", ++seq_}, {"parts", std::move(parts)}};
  msg["doc"] = {{"lang", doc_.lang}, {"theme", doc_.theme}, {"fontScale", doc_.fontScale}};
  nlohmann::json effects = nlohmann::json::array();
  for (const auto& e : effects_) effects.push_back(e.toJson());
  effects_.clear();
  msg["effects"] = std::move(effects);
  // Set before post, so an acknowledgement delivered from within post already finds its number.
  inFlight_ = seq_;
  sentDoc_ = doc_;
  docSent_ = true;
  ++rendersSent_;
  channel_.post(msg);
}

void Page::receive(const nlohmann::json& message) {
  try {
    dispatch(message);
  } catch (const std::exception& ex) {
    handlerFailed.emit(ex.what());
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
    // The reloaded page will not acknowledge the old render; waiting for it would block every
    // later one.
    inFlight_.reset();
    held_.clear();
    docSent_ = false;
    dirty_ = true;
    invalidate();
  } else if (t == "rendered") {
    auto it = m.find("seq");
    // An acknowledgement for another number, such as one left from before a reload, is ignored.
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
    // Builds at once, so the next event is checked against the state this handler left. If the
    // handler throws, this is skipped and receive reports the failure.
    renderNow();
  } else if (t == "key") {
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
    keyPressed.emit(k);
  } else if (t == "error") {
    PageError e{str(m, "kind"), str(m, "message"), str(m, "stack")};
    // Listeners see just two kinds; anything unknown or missing counts as a window error.
    if (e.kind != "unhandled_rejection") e.kind = "window_error";
    pageError.emit(e);
  } else if (t == "visibility") {
    visibilityChanged.emit(flag(m, "hidden"));
  }
}

}  // namespace ui
