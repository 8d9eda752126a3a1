/*
 * Shows the backup settings form, the location test, the run button and the status card, all
 * driven by one cached status. sync() starts the watches, copies changed server settings into the
 * fields and advances the run watch; render() then builds the elements from that state without
 * changing it. The button and input handlers change the state and ask env_ to render again. A run
 * goes from run() through the first status read after its request returned, and on through polled
 * reads if needed, to finishRun(), which sets the banner.
 */
#include "admin/backup_view.hpp"

#include "core/numbers.hpp"
#include "core/text.hpp"
#include "frame/elements.hpp"
#include "frame/format.hpp"
#include "frame/translation.hpp"

namespace admin {

using namespace ui;
using frame::t;

namespace {

// formChanged() compares field text with this form of the number, so typing "07" over a stored 7
// counts as a change.
std::string numberField(const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : std::string(); }

// Blank: null; a whole number >= 0: that number; anything else: not sendable.
std::optional<std::optional<std::int64_t>> countOf(const std::string& text) {
  const std::string trimmed = core::trimSpace(text);
  // The outer optional says whether the text is usable, the inner one holds the value. The inner
  // type is spelled out because a bare nullopt would mean "not sendable": "" gives a present null,
  // "7" gives 7, "x" and "-1" give nothing.
  if (trimmed.empty()) return std::optional<std::int64_t>{};
  auto n = core::parseInteger(trimmed);
  if (!n || *n < 0) return std::nullopt;
  return std::optional<std::int64_t>(*n);
}

const char* testKey(BackupTestOutcome o) {
  switch (o) {
    case BackupTestOutcome::Ok: return "backup.testOk";
    case BackupTestOutcome::Empty: return "backup.testEmpty";
    case BackupTestOutcome::NotADir: return "backup.testNotDir";
    case BackupTestOutcome::NotWritable: return "backup.testNotWritable";
    case BackupTestOutcome::Missing: break;
  }
  return "backup.testMissing";
}

}  // namespace

BackupView::BackupView(frame::Env& env) : env_(env) {}

void BackupView::sync() {
  if (!status_.active()) status_ = env_.cache.watch(backupStatusQuery(env_.api, false));
  const BackupStatus* s = status_.data();
  const bool running = s && s->running;
  // Uses the same cache key as status_, so each polled answer also reaches status_.data(); this
  // watch adds the polling interval and its data is not read here.
  if (running && !following_.active()) following_ = env_.cache.watch(backupStatusQuery(env_.api, true));
  if (!running && following_.active()) following_.reset();

  if (s) {
    auto settings = std::make_tuple(s->targetDir, s->keepLast, s->keepDailyDays);
    // Fields are refilled when the server's settings differ from those last copied, not on each
    // read. Text typed while polls keep returning the same settings therefore survives, and a save
    // whose answer holds new settings replaces it.
    if (settings != filledFrom_) {
      filledFrom_ = settings;
      target_ = s->targetDir.value_or("");
      keepLast_ = numberField(s->keepLast);
      keepDaily_ = numberField(s->keepDailyDays);
      // Passed to value() along with the text, so a refill is told apart from the user's own
      // typing, which leaves the revision alone.
      ++fieldsRevision_;
    }
  }

  if (runWatch_ == RunWatch::AwaitingStatus) {
    const core::QueryState* st = status_.state();
    // run() invalidates the status when its request returns; until the new read has settled, the
    // data may still describe the time before the run.
    if (st && st->fetchStatus == core::FetchStatus::Idle && !st->invalidated) {
      // Without the time check, an older "not running" status with an unchanged lastSuccessAt
      // would end the watch at once and report a failure.
      if (st->status == core::QueryStatus::Success && s && st->dataUpdatedAt && *st->dataUpdatedAt >= runReturnedAt_) {
        if (s->running) {
          runWatch_ = RunWatch::Following;
        } else {
          // A short backup can be over before this first read, so Following is skipped and the
          // outcome is decided here.
          finishRun(*s);
        }
      } else if (st->status == core::QueryStatus::Error) {
        runWatch_ = RunWatch::None;  // the status cannot tell; its next read shows the outcome
      }
    }
  } else if (runWatch_ == RunWatch::Following && s && !s->running) {
    finishRun(*s);
  }
}

void BackupView::finishRun(const BackupStatus& s) {
  runWatch_ = RunWatch::None;
  // Success means that lastSuccessAt differs from its value at the click: 03:00 before and 12:01
  // after is a success, 03:00 both times is a failure. With no earlier success, the first one
  // counts. The two texts are compared for equality, not as times.
  if (s.lastSuccessAt && s.lastSuccessAt != runBaseline_) {
    banner_ = Banner{true, t("backup.runSuccess")};
  } else {
    banner_ = Banner{false, t("backup.runFailed")};
  }
}

std::optional<BackupConfig> BackupView::formConfig() const {
  auto keepLast = countOf(keepLast_);
  auto keepDaily = countOf(keepDaily_);
  // Tests the outer optionals: a blank field passes and is sent as null, whereas "x" in either
  // number field makes the whole form unsendable.
  if (!keepLast || !keepDaily) return std::nullopt;
  BackupConfig c;
  const std::string dir = core::trimSpace(target_);
  if (!dir.empty()) c.targetDir = dir;
  c.keepLast = *keepLast;
  c.keepDailyDays = *keepDaily;
  return c;
}

// Compares trimmed text, so " /mnt/backup " equals a stored "/mnt/backup". Before a status has
// loaded, the fields are compared with blanks.
bool BackupView::formChanged() const {
  const BackupStatus* s = status_.data();
  const std::string dir = s ? s->targetDir.value_or("") : std::string();
  return core::trimSpace(target_) != dir || core::trimSpace(keepLast_) != (s ? numberField(s->keepLast) : "") ||
         core::trimSpace(keepDaily_) != (s ? numberField(s->keepDailyDays) : "");
}

bool BackupView::runDisabled() const {
  const BackupStatus* s = status_.data();
  // Unsaved edits block the run because the run request carries no settings: the backup would not
  // follow what the form shows.
  return !s || !s->configured || s->running || runRequested_ || formChanged();
}

void BackupView::save() {
  auto config = formConfig();
  // Repeats the button's conditions, so a second click that arrives while a save is under way
  // sends nothing.
  if (saving_ || !formChanged() || !config) return;
  banner_.reset();
  saving_ = true;
  // The callback captures this, hence the wrap by lifetime_, which belongs to the view; the test
  // and run requests do the same.
  saveBackupConfig(env_.api, *config, lifetime_.wrap([this](core::ApiResult r) {
                     saving_ = false;
                     if (r.ok()) {
                       banner_ = Banner{true, t("backup.saved")};
                       testResult_.reset();
                       // The answer is itself a full status, so storing it saves a read. The next
                       // sync() refills the fields from it, after which formChanged() is false and
                       // the run is offered again.
                       env_.cache.set(backupStatusKey(), BackupStatus::fromJson(r.value));
                     } else {
                       // The fields are left alone, so the rejected text can be corrected.
                       banner_ = Banner{false, r.error->withProblems()};
                     }
                     env_.render();
                   }));
  env_.render();
}

void BackupView::test() {
  const std::string dir = core::trimSpace(target_);
  if (testing_ || dir.empty()) return;
  testing_ = true;
  // Cleared before sending, so a failed request leaves no outcome on screen rather than the
  // previous one.
  testResult_.reset();
  testBackupTarget(env_.api, dir, lifetime_.wrap([this, dir](core::ApiResult r) {
                     testing_ = false;
                     // A result for a location edited since is not shown.
                     if (r.ok() && core::trimSpace(target_) == dir) testResult_ = backupTestOutcomeOf(r.value);
                     env_.render();
                   }));
  env_.render();
}

void BackupView::editTarget(const std::string& v) {
  target_ = v;
  if (testResult_) testResult_.reset();
  env_.render();
}

void BackupView::run() {
  if (runDisabled()) return;
  banner_.reset();
  runRequested_ = true;
  // The pointer is not null here: runDisabled() has already returned true for an absent status.
  runBaseline_ = status_.data()->lastSuccessAt;
  // Drops a watch left from an earlier run, which could otherwise set a banner for this one.
  runWatch_ = RunWatch::None;
  runBackup(env_.api, lifetime_.wrap([this](core::ApiResult r) {
              runRequested_ = false;
              if (r.ok()) {
                // Must be noted before the invalidation below, so that the read it causes passes
                // the time check in sync().
                runReturnedAt_ = env_.clock.monotonicMs();
                runWatch_ = RunWatch::AwaitingStatus;
              } else {
                banner_ = Banner{false, r.error->message == "backup_not_configured" ? t("backup.notConfiguredError")
                                                                                     : t("backup.runFailed")};
              }
              // Done after a refusal too, since the server's state may differ from what the card
              // shows. runWatch_ is None then, so the new status leaves the error banner in place.
              invalidateBackupStatus(env_.cache);
              env_.render();
            }));
  env_.render();
}

Element BackupView::runButton() const {
  auto* self = forHandlers(this);
  const BackupStatus* s = status_.data();
  // Covers the wait for the run request's answer as well as a backup that the status reports,
  // including one started elsewhere.
  const bool busy = (s && s->running) || runRequested_;
  return button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Primary)), testId("backup-run"),
                disabled(runDisabled()), attr("aria-busy", busy ? "true" : "false"),
                onClick("backup.run", [self] { self->run(); }), busy ? frame::spinner() : nothing(),
                busy ? t("backup.running") : t("backup.runNow"));
}

Element BackupView::form() const {
  auto* self = forHandlers(this);
  const bool canSave = formChanged() && !saving_ && formConfig().has_value();
  Element targetField =
      div(cls("field backup-target"),
          label(cls("lv-label"), htmlFor("backup-target"), t("backup.targetLabel")),
          div(cls("field-row"),
              input(id("backup-target"), cls("input mono"), type("text"), plainEntry(), testId("backup-target"),
                    placeholder(t("backup.targetPlaceholder")), value(target_, fieldsRevision_),
                    onInput("backup.target", [self](const std::string& v) { self->editTarget(v); })),
              button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Plain, frame::ButtonSize::Small)),
                     testId("backup-test"), disabled(testing_ || core::trimSpace(target_).empty()),
                     onClick("backup.test", [self] { self->test(); }), testing_ ? frame::spinner() : nothing(),
                     t("backup.test"))),
          p(cls("hint"), t("backup.targetHint")));
  if (testResult_) {
    const bool ok = *testResult_ == BackupTestOutcome::Ok;
    targetField.addChild(p(cls(ok ? "tone-green" : "tone-red"), role("status"), testId("backup-test-result"),
                           t(testKey(*testResult_))));
  }
  // One builder serves both number fields; the member pointer tells the handler which text to
  // write. The handler copies self and member because it outlives this call.
  const auto numberInput = [&](const char* fieldId, const char* labelKey, const char* hintKey, const std::string& v,
                               std::string BackupView::*member) {
    return div(cls("field"), label(cls("lv-label"), htmlFor(fieldId), t(labelKey)),
               input(id(fieldId), cls("input num"), type("number"), attr("min", "0"), attr("step", "1"), testId(fieldId),
                     value(v, fieldsRevision_),
                     onInput(fieldId, [self, member](const std::string& text) {
                       self->*member = text;
                       self->env_.render();
                     })),
               p(cls("hint"), t(hintKey)));
  };
  return frame::panel("", nothing(),
                      div(cls("backup-form"), testId("backup-form"), std::move(targetField),
                          div(cls("field-row"),
                              numberInput("backup-keep-last", "backup.keepLastLabel", "backup.keepLastHint", keepLast_,
                                          &BackupView::keepLast_),
                              numberInput("backup-keep-daily", "backup.keepDailyLabel", "backup.keepDailyHint",
                                          keepDaily_, &BackupView::keepDaily_)),
                          div(cls("form-actions"),
                              button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Go)), testId("backup-save"),
                                     disabled(!canSave), attr("aria-busy", saving_ ? "true" : "false"),
                                     onClick("backup.save", [self] { self->save(); }),
                                     saving_ ? frame::spinner() : nothing(), t("backup.save")))));
}

Element BackupView::statusCard() const {
  const BackupStatus* s = status_.data();
  if (!s) {
    // The error shows when there is no data at all; if a later read fails while data is held, the
    // card keeps showing that data.
    if (const auto* e = status_.error()) {
      return frame::panel("", nothing(),
                          p(cls("tone-red"), role("alert"), testId("backup-status-error"), e->message.empty() ? "?" : e->message));
    }
    return frame::panel("", nothing(), p(cls("loading"), testId("backup-loading"), t("common.loading")));
  }
  const std::int64_t now = env_.clock.nowMs();
  // "Not configured" takes precedence over a running backup.
  Element state = !s->configured ? span(cls("tone-muted"), testId("backup-state"), t("backup.notConfigured"))
                  : s->running   ? span(cls("tone-amber"), testId("backup-state"), t("backup.running"))
                                 : span(cls("tone-green"), testId("backup-state"), t("backup.configured"));
  Element rows = div(cls("backup-status"), testId("backup-status"), frame::labelValueRow(t("backup.statusTitle"), std::move(state)));
  if (!s->keyPresent) rows.addChild(p(cls("tone-amber"), testId("backup-key-missing"), t("backup.keyMissing")));
  rows.addChild(frame::labelValueRow(t("backup.lastSuccess"), s->lastSuccessAt
                                                                  ? frame::formatRelativeDateTime(*s->lastSuccessAt, false, now)
                                                                  : t("backup.never")));
  if (s->lastResult) {
    // An absent size and a negative one both show as "—".
    std::string size = s->lastResult->bytes ? formatBackupSize(*s->lastResult->bytes) : std::string("—");
    if (s->lastResult->prunedFiles > 0)
      size += " (" + t("backup.pruned") + ": " + std::to_string(s->lastResult->prunedFiles) + ")";
    rows.addChild(frame::labelValueRow(t("backup.size"), span(testId("backup-size"), size)));
  }
  if (s->lastError) {
    Element err = span(testId("backup-last-error"), span(cls("tone-red"), *s->lastError));
    if (s->lastErrorAt) err.addChild(text(" (" + frame::formatRelativeDateTime(*s->lastErrorAt, false, now) + ")"));
    rows.addChild(frame::labelValueRow(t("backup.lastError"), std::move(err)));
  }
  return frame::panel("", nothing(), std::move(rows));
}

Element BackupView::render() const {
  Element view = div(cls("backup-view"), testId("backup-view"),
                     div(cls("admin-head"), h2(cls("view-title"), t("backup.title")), runButton()),
                     p(cls("hint"), t("backup.intro")));
  if (banner_) {
    view.addChild(p(cls(banner_->good ? "tone-green" : "tone-red"), role(banner_->good ? "status" : "alert"),
                    testId("backup-banner"), banner_->text));
  }
  view.addChild(form());
  view.addChild(statusCard());
  view.addChild(p(cls("hint"), t("backup.restoreNote")));
  return view;
}

}  // namespace admin
