// The subscription register (route /subscriptions): the list of subscriptions with printing,
// revoking and deleting, the dialog that sells a new subscription or edits one (plan, periods, the
// price quote, credentials, plates, the move to another version of the plan), and the capture of
// an RF card at one of the site's readers into a credential row.
//
// The register keeps its own copy of its lists: it loads them when it opens and reloads the
// subscriptions after each action.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/api_client.hpp"
#include "core/clock.hpp"
#include "frame/env.hpp"
#include "frame/routed_view.hpp"
#include "subscriptions/plan_records.hpp"
#include "subscriptions/subscription_records.hpp"
#include "ui/memo.hpp"

namespace subscriptions {

// A capture under way: the credential row that started it, whether a reader is being chosen or
// the server listens on one, and the text shown while it listens.
struct CaptureState {
  enum class Phase { Pick, Waiting };
  // The row the card goes into; it follows the row when rows above it are removed, and is gone
  // when the row itself is removed.
  std::optional<std::size_t> credIndex;
  Phase phase = Phase::Pick;
  std::string status;  // subs.captureWaiting or subs.captureTimeout (a key); empty: waiting
};

class SubscriptionsView : public frame::RoutedView {
 public:
  explicit SubscriptionsView(frame::Env& env);
  ~SubscriptionsView() override;
  void sync() override;
  ui::Element render() const override;

  // Every quote waits this long after the last change of its inputs.
  static constexpr std::int64_t kQuotePauseMs = 200;
  // An armed capture is polled this often.
  static constexpr std::int64_t kPollMs = 700;
  // The list shows this many rows at first, and this many more at each "Show more".
  static constexpr std::size_t kRowsAtOnce = 100;

 private:
  struct Message {
    std::string text;
    bool good = true;
    bool operator==(const Message&) const = default;
  };

  // Lists.
  void reload();
  void loadPlans();
  const PlanVersion* sellablePlan(const std::string& planId) const;
  std::vector<const PlanVersion*> sellablePlans() const;

  // Dialog.
  void openNew();
  void openEdit(const Subscription& s);
  void closeDialog();
  bool creating() const { return form_ && !editingId_; }
  // Changes the form as the operator did (nothing while it is being saved).
  void change(const std::function<void(SubscriptionForm&)>& edit);
  // After any change of the form: the end date from the period count, and the quote.
  void formChanged(const SubscriptionForm& before);
  void requote();
  void sendQuote(std::uint64_t generation);
  void abandonQuote();
  void save();
  static Message createdMessage(const CreateAnswer& answer);
  void removeCredential(std::size_t index);
  struct VersionChoice {
    std::vector<PlanVersion> candidates;
    bool onlyOne = false;
  };
  VersionChoice versionChoice() const;

  // Row actions.
  bool rowBusy() const { return printing_ || confirmRunning_; }
  void print(const Subscription& s);
  void ask(const Subscription& s, bool revoke);
  void confirmYes();
  void fail(const core::ApiResult& r, bool withProblems = false);

  // Capture.
  void readCard(std::size_t index);
  void arm(const CaptureReader& reader);
  void startPolling();
  void stopPolling();
  void poll();
  void cancelCaptureNow();
  void endCapture();

  // Blocks on screen.
  ui::Element listBlock() const;
  ui::Element row(const Subscription& s, std::size_t index, bool busy) const;
  ui::Element messageLine() const;
  ui::Element dialog() const;
  ui::Element planRow() const;
  ui::Element versionRow() const;
  ui::Element quoteLine() const;
  ui::Element credentialRows() const;
  ui::Element capturePanel() const;
  ui::Element confirmBlock() const;

  frame::Env& env_;
  core::Lifetime lifetime_;

  // The subscriptions; nothing until the first answer.
  std::optional<std::vector<Subscription>> list_;
  std::uint64_t listGeneration_ = 0;
  std::uint64_t listVersion_ = 0;  // changes with every list received
  std::size_t shown_ = kRowsAtOnce;
  std::vector<PlanVersion> sellable_;
  std::vector<PlanVersion> allVersions_;
  std::optional<Message> message_;

  // The dialog: the form, and the subscription edited (none: creating).
  std::optional<SubscriptionForm> form_;
  std::optional<std::string> editingId_;
  std::optional<Subscription> editing_;
  bool saving_ = false;
  // Revisions of fields the view fills in itself (the end date, a card read into a row).
  long long validToRev_ = 0;
  std::vector<long long> credRevs_;
  long long revisions_ = 0;

  // The quote: pending (the pause or the request), or shown.
  enum class QuoteState { Prompt, Quoting, Shown };
  QuoteState quoteState_ = QuoteState::Prompt;
  std::optional<SubscriptionQuote> quote_;
  std::optional<std::int64_t> quotedQuantity_;
  core::TimerId quoteTimer_ = 0;
  std::uint64_t quoteGeneration_ = 0;

  // Row actions: the print running, the yes/no question and its request.
  bool printing_ = false;
  struct Confirm {
    Subscription subscription;
    bool revoke = true;
  };
  std::optional<Confirm> confirm_;
  bool confirmRunning_ = false;

  // The capture, the last readers list, and the one poll timer.
  std::optional<CaptureState> capture_;
  std::vector<CaptureReader> readers_;
  // The row whose Read card is loading the readers list.
  std::optional<std::size_t> readersFor_;
  bool arming_ = false;
  core::TimerId pollTimer_ = 0;
  bool polling_ = false;
  std::uint64_t captureGeneration_ = 0;

  struct RowDeps {
    bool busy = false;
    bool operator==(const RowDeps&) const = default;
  };
  mutable ui::Memo<std::pair<Subscription, RowDeps>> rows_;
  // The whole list: typing in the dialog over it leaves it as it is.
  struct ListDeps {
    std::uint64_t version = 0;
    std::size_t shown = 0;
    bool busy = false;
    bool operator==(const ListDeps&) const = default;
  };
  mutable ui::Memo<ListDeps> list_memo_;
};

}  // namespace subscriptions
