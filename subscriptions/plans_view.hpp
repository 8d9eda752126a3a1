// The subscription plans (route /subscriptions/plans): one card per plan with its head version,
// whether it is in force, its hours and the subscriptions on it; creating a plan, publishing a new
// version, retiring, reactivating and deleting a plan. Every action is one request; the lists
// reload after each.
#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/api_client.hpp"
#include "core/clock.hpp"
#include "core/server_cache.hpp"
#include "frame/env.hpp"
#include "frame/routed_view.hpp"
#include "subscriptions/plan_form.hpp"
#include "subscriptions/plan_records.hpp"
#include "ui/memo.hpp"

namespace subscriptions {

class PlansView : public frame::RoutedView {
 public:
  explicit PlansView(frame::Env& env);
  ~PlansView() override;
  void sync() override;
  ui::Element render() const override;

 private:
  struct Message {
    std::string text;
    bool good = false;
    bool operator==(const Message&) const = default;
  };
  enum class Ask { Retire, Delete };
  struct Confirm {
    Ask ask;
    std::string planId;
    std::string name;
  };
  // Everything a card shows.
  struct CardDeps {
    Plan plan;
    std::vector<PlanSubscriber> subscribers;
    bool subscribersKnown = false;  // the list arrived (or failed: then nobody counts as using it)
    bool expanded = false;
    bool busy = false;
    std::string effective;  // the head's date as shown
    bool operator==(const CardDeps&) const = default;
  };

  bool busy() const { return running_.has_value() || saving_; }
  void regroup();
  void openDialog(std::optional<PlanVersion> head);
  void closeDialog();
  void save();
  void ask(Ask what, const Plan& plan);
  void confirmed();
  void reactivate(const Plan& plan);
  void toggle(const std::string& planId);
  // The failure in the message area: the server's message, and its problems when asked.
  void failed(const core::ApiResult& r, bool withProblems = false);

  ui::Element card(const CardDeps& deps) const;
  ui::Element dialog() const;
  ui::Element messageLine(const char* testIdValue) const;

  frame::Env& env_;
  core::Query<PlanList> plans_;
  core::Query<SubscriberList> subscribers_;
  // The plans of the list last grouped, the list's version and the moment they were grouped for.
  std::vector<Plan> grouped_;
  std::uint64_t groupedVersion_ = 0;
  bool regroupDue_ = true;
  // A version that comes into force later: the plans are grouped again at that moment.
  core::TimerId nextChange_ = 0;

  std::optional<Message> message_;
  std::optional<std::string> expanded_;  // the plan whose subscribers are listed
  std::optional<PlanForm> form_;
  bool formIsVersion_ = false;
  long long formRev_ = 0;  // a new dialog writes its values into the fields
  bool saving_ = false;
  std::optional<Confirm> confirm_;
  std::optional<std::string> running_;  // the plan a retire, reactivate or delete runs for
  core::Lifetime lifetime_;
  mutable ui::Memo<CardDeps> cards_;
};

}  // namespace subscriptions
