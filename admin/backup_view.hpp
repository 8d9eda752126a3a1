// The database backup (route /setup/backup): where backups go and how many are kept, a test of
// the location, "Back up now", and the state of the last backup. The status is read when the view
// opens and every 2 s only while a backup runs.
#pragma once

#include <optional>
#include <string>
#include <tuple>

#include "admin/backup_queries.hpp"
#include "frame/env.hpp"
#include "frame/routed_view.hpp"
#include "ui/element.hpp"

namespace admin {

class BackupView : public frame::RoutedView {
 public:
  explicit BackupView(frame::Env& env);
  void sync() override;
  ui::Element render() const override;

 private:
  struct Banner {
    bool good = false;
    std::string text;
  };
  // A run asked for here, followed to its end: the first status read after the request returned,
  // then (when that one says it runs) the polled ones until it ends.
  enum class RunWatch { None, AwaitingStatus, Following };

  // The settings as the fields hold them; nothing when a number field holds no whole number >= 0.
  std::optional<BackupConfig> formConfig() const;
  bool formChanged() const;
  bool runDisabled() const;
  void save();
  void test();
  void run();
  void editTarget(const std::string& v);
  void finishRun(const BackupStatus& s);

  ui::Element runButton() const;
  ui::Element form() const;
  ui::Element statusCard() const;

  frame::Env& env_;
  core::Query<BackupStatus> status_;
  // Held only while the status says a backup runs: it polls the status every 2 s.
  core::Query<BackupStatus> following_;
  std::string target_;
  std::string keepLast_;
  std::string keepDaily_;
  long long fieldsRevision_ = 0;
  // The status settings the fields were last filled from.
  std::optional<std::tuple<std::optional<std::string>, std::optional<std::int64_t>, std::optional<std::int64_t>>> filledFrom_;
  std::optional<Banner> banner_;
  std::optional<BackupTestOutcome> testResult_;
  bool saving_ = false;
  bool testing_ = false;
  bool runRequested_ = false;
  RunWatch runWatch_ = RunWatch::None;
  std::optional<std::string> runBaseline_;  // lastSuccessAt when the run was asked for
  std::int64_t runReturnedAt_ = 0;          // monotonic ms
  core::Lifetime lifetime_;
};

}  // namespace admin
