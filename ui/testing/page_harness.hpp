// A stand-in for the page runtime, for driving views in tests without a display.
//
// It receives renders like the real runtime (acknowledging each one), keeps the effects it was
// asked to run (focus, dialogs), and lets a test find elements the way an operator would (by text,
// label, role or test id), click, type, submit and press keys with time stamps. Every interaction
// goes through the same messages the real runtime sends, so events for elements that are gone or
// disabled are dropped exactly as in the shell.
#pragma once

#include <deque>
#include <map>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui/page.hpp"

namespace ui::testing {

struct Query {
  enum class Kind { Text, TextContains, Label, Role, TestId, Id };
  Kind kind = Kind::Text;
  std::string a;  // text, label, role, test id or id
  std::string b;  // accessible name for Role
  std::string describe() const;
};

Query byText(std::string text);
Query byTextContaining(std::string text);
Query byLabel(std::string label);
Query byRole(std::string role, std::string name = "");
Query byTestId(std::string id);
Query byId(std::string id);

class ElementNotFound : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The page side: plug it in as the Page's channel, then attach the Page.
class FakePage : public PageChannel {
 public:
  void attach(Page& page) { page_ = &page; }
  // The runtime loaded (again): the page holds nothing.
  void reloaded() { held_.clear(); }
  void post(const nlohmann::json& message) override;

  // Delivers queued acknowledgements; returns true when something was delivered.
  bool deliverAcks();
  // Stops acknowledging renders (a page that is busy painting).
  void holdAcks(bool hold) { holdAcks_ = hold; }

  std::vector<nlohmann::json> renders;             // every render message received
  // The page as the runtime holds it after the renders received: each island's markup by id,
  // patched by the parts of every render.
  std::string pageHtml() const;
  // Ids of the parts a render carried, in order ("" is the root).
  static std::vector<std::string> partIds(const nlohmann::json& render);
  // Everything a render carried as one text (every part's markup, in order).
  static std::string wireText(const nlohmann::json& render);
  std::vector<Effect> effects;                     // every effect, in order
  std::string focusedId;                           // target of the latest focus effect
  std::vector<std::string> openDialogs;            // ids, from dialogOpen/dialogClose
  DocumentState doc;
  int reloads = 0;

 private:
  Page* page_ = nullptr;
  std::map<std::string, std::string> held_;
  std::deque<long long> pendingAcks_;
  bool holdAcks_ = false;
};

class PageHarness {
 public:
  // `settle` runs whatever the loop has pending (deferred renders, due timers); the harness calls
  // it after every interaction until nothing more happens.
  PageHarness(Page& page, FakePage& fake, std::function<bool()> runPending);

  // Loads the page: the runtime reports ready and the first render arrives.
  void load();
  void settle();

  const Element& tree() const { return page_.currentTree(); }
  const Element* find(const Query& q) const;
  std::vector<const Element*> findAll(const Query& q) const;
  const Element& get(const Query& q) const;  // throws ElementNotFound
  bool exists(const Query& q) const { return find(q) != nullptr; }
  std::string textOf(const Query& q) const { return get(q).textContent(); }
  std::string valueOf(const Query& q) const;
  bool isDisabled(const Query& q) const;
  // Everything the operator reads on the screen, blanks folded.
  std::string screenText() const { return tree().textContent(); }

  void click(const Query& q);
  void type(const Query& q, const std::string& text);
  void change(const Query& q, const std::string& value);
  void submit(const Query& q);   // the form containing (or being) the element
  void escape(const Query& q);   // Escape with focus inside the element
  // The element comes into view (scrolled to, or shown in view already): its visible event.
  void scrollIntoView(const Query& q);
  void key(const std::string& key, double timeStamp, bool editable = false);
  // Sends each character as a key press, `gapMs` apart, starting at `startTs`; then Enter when asked.
  double typeKeys(const std::string& chars, double startTs, double gapMs, bool enter, bool editable = false);

  // Sends an event for an action directly (as a stale page would).
  void sendEvent(const std::string& kind, const std::string& action, const std::string& key = "",
                 const std::string& value = "");

  FakePage& page() { return fake_; }

 private:
  std::vector<const Element*> pathTo(const Query& q) const;
  void send(nlohmann::json msg);

  Page& page_;
  FakePage& fake_;
  std::function<bool()> runPending_;
  // What was typed into fields whose value the terminal never writes, by field id, with the
  // revision it was typed under.
  std::map<std::string, std::pair<std::string, std::string>> secrets_;
  long long seq_ = 0;
};

// A Defer that queues work for the harness to run (for tests without a clock).
class DeferQueue {
 public:
  Defer defer() {
    return [this](std::function<void()> fn) { q_.push_back(std::move(fn)); };
  }
  bool runAll();

 private:
  std::deque<std::function<void()>> q_;
};

}  // namespace ui::testing
