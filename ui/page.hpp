// The C++ side of the page: renders the root view, sends it to the page runtime, and dispatches
// what the page reports back.
//
// Protocol (JSON messages over one bridge):
//   to the page:   {"t":"render","seq":N,"parts":[{"id":"","html":"..."},...],"doc":{...},"effects":[...]}
//   from the page: {"t":"ready"}                      the runtime has loaded (again)
//                  {"t":"rendered","seq":N}           render N is patched and its effects ran
//                  {"t":"event","seq":S,"kind":"click","action":"a","key":"k","value":"v"}
//                  {"t":"key","key":"a","code":"KeyA","timeStamp":12.5,"editable":false,...}
//                  {"t":"error","kind":"window_error","message":"...","stack":"..."}
//                  {"t":"visibility","hidden":true}
// Renders are coalesced: at most one is in flight, the next goes when the page acknowledges the
// previous one. Until the page reports ready, renders and effects wait.
//
// A render carries only the parts of the page that changed: the page is written as islands (the
// root, id "", and every element marked as an island or built by a memo, ui/memo.hpp), each with
// the islands inside it as empty slots. An island travels when its markup differs from what the
// page holds under its id; the page patches each part it receives and keeps everything else. A
// page that finds a slot it cannot fill reports ready again and receives the whole page.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui/bindings.hpp"
#include "ui/element.hpp"
#include "ui/html_writer.hpp"
#include "ui/signal.hpp"

namespace ui {

// Where messages for the page go (the web view in the shell, a fake page in tests).
class PageChannel {
 public:
  virtual ~PageChannel() = default;
  virtual void post(const nlohmann::json& message) = 0;
};

// Runs a function soon, on the same loop, after the current handler returns.
using Defer = std::function<void(std::function<void()>)>;

// Something the page does after patching.
struct Effect {
  std::string kind;    // "focus", "select", "dialogOpen", "dialogClose", "scrollTop", "scrollIntoView", "reload"
  std::string target;  // element id, where the kind needs one
  nlohmann::json toJson() const;
};

// Document-wide presentation: language attribute, theme, root text size in per cent (100 = unset).
struct DocumentState {
  std::string lang = "sq";
  std::string theme = "dark";
  int fontScale = 100;
  bool operator==(const DocumentState&) const = default;
};

struct KeyPress {
  std::string key;
  std::string code;
  double timeStamp = 0;  // ms, the page's event time stamp
  bool editable = false; // focus was in an editable element
  bool ctrl = false, alt = false, shift = false, meta = false, repeat = false;
};

struct PageError {
  std::string kind;  // "window_error" or "unhandled_rejection"
  std::string message;
  std::string stack;
};

class Page {
 public:
  Page(PageChannel& channel, Defer defer);

  // The root view. `sync` (optional) runs right before every build: the step where views
  // subscribe to what they show and create their sub-views; the build itself only reads.
  void setRoot(std::function<Element()> view, std::function<void()> sync = nullptr);
  void setDocument(const DocumentState& doc);
  const DocumentState& document() const { return doc_; }

  // Asks for a render; many calls before the next render make one. Calls made while the page is
  // being built (a sync step that subscribes) are part of that build.
  void invalidate();
  // Queues an effect for the next render (and asks for one).
  void addEffect(Effect e);

  // A message from the page runtime.
  void receive(const nlohmann::json& message);

  Signal<const KeyPress&> keyPressed;
  Signal<const PageError&> pageError;
  Signal<bool> visibilityChanged;  // hidden
  // Exceptions thrown by handlers and views end here (the frame shows its crash screen).
  Signal<const std::string&> handlerFailed;

  // Introspection for the harness and the shell.
  bool ready() const { return ready_; }
  bool renderInFlight() const { return inFlight_.has_value(); }
  long long rendersSent() const { return rendersSent_; }
  long long buildsMade() const { return builds_; }
  const Element& currentTree() const { return tree_; }
  // The whole page of the latest build as one text (tests; assembled on each call).
  std::string lastHtml() const { return assemble(written_); }
  const WrittenPage& written() const { return written_; }

  // Builds the tree from current state now, so events are checked against what the state says
  // (a double click after the first click disabled the button is dropped). Sends it when allowed.
  void renderNow();

 private:
  void dispatch(const nlohmann::json& message);
  void trySend();
  void runSync();

  PageChannel& channel_;
  Defer defer_;
  std::function<Element()> root_;
  std::function<void()> sync_;
  DocumentState doc_;
  BindingTable bindings_;
  Element tree_;
  WrittenPage written_;
  // What the page holds: the markup of every island of the last render sent, by id.
  std::unordered_map<std::string, std::shared_ptr<const std::string>> held_;
  // State changed while a render was on its way: the tree is built when the page has painted it.
  bool buildPending_ = false;
  bool building_ = false;
  std::vector<Effect> effects_;
  bool ready_ = false;
  bool scheduled_ = false;
  bool wanted_ = false;      // a render was asked for and not built yet
  bool dirty_ = false;       // a build not sent yet
  std::optional<long long> inFlight_;
  long long seq_ = 0;
  long long rendersSent_ = 0;
  long long builds_ = 0;
  DocumentState sentDoc_;
  bool docSent_ = false;
};

}  // namespace ui
