/*
 * Keeps the Lab's state and answers its clicks. The choice is held as a kind and an id and checked
 * against the loaded lists at each use, so names, currency and pricing go by scenario() and not by
 * the raw selection. A change of choice stops the running simulation and clears the old answer;
 * price() marks its request with a ticket that the answer must still match. The drafts' actions go
 * through a dialog or a question, one at a time, and read the lists again when they succeed.
 */
#include "tariff/tariff_lab_view.hpp"

#include "frame/format.hpp"
#include "frame/translation.hpp"
#include "tariff/draft_dialog.hpp"
#include "tariff/tariff_requests.hpp"

namespace tariff {

using frame::t;

namespace {
constexpr std::int64_t kThreeHoursMs = 3LL * 60 * 60 * 1000;
}  // namespace

TariffLabView::TariffLabView(frame::Env& env) : env_(env) {
  const std::int64_t now = env_.clock.nowMs();
  // The first stay offered runs from three hours ago to now, as local field text: opened at 12:00
  // it is 09:00 to 12:00.
  entered_ = localFieldOf(now - kThreeHoursMs);
  exit_ = localFieldOf(now);
}

TariffLabView::~TariffLabView() { stopPricing(); }

void TariffLabView::sync() {
  closedDialog_.reset();
  if (!started_) {
    started_ = true;
    reload();
  }
}

// ---- the lists -----------------------------------------------------------------------------------

void TariffLabView::reload() {
  // Both requests carry this number, so late answers to an earlier reload change neither the count
  // nor the failure kept for this one.
  const unsigned generation = ++reload_.generation;
  reload_.waiting = 2;
  reload_.failure.reset();
  const auto arrived = [this, generation](std::optional<std::string> failure) {
    if (generation != reload_.generation) return;
    // The first failure is kept and the page renders once, after the second answer. If only the
    // drafts are refused, the tariff is still stored and the message shown.
    if (failure && !reload_.failure) reload_.failure = std::move(failure);
    if (--reload_.waiting > 0) return;
    if (reload_.failure) error_ = *reload_.failure;
    env_.render();
  };
  fetchTariff(env_.api, life_.wrap([this, arrived](core::ApiResult r) {
    if (r.ok()) {
      tariff_ = TariffOverview::fromJson(r.value);
      ++listsVersion_;
    }
    arrived(r.ok() ? std::nullopt : std::optional<std::string>(r.error->message));
  }));
  fetchDrafts(env_.api, life_.wrap([this, arrived](core::ApiResult r) {
    if (r.ok()) {
      drafts_ = draftsFromJson(r.value);
      ++listsVersion_;
    }
    arrived(r.ok() ? std::nullopt : std::optional<std::string>(r.error->message));
  }));
}

// The result points into drafts_, so it must not be held across a reload, which replaces the list.
const TariffDraft* TariffLabView::draft(const std::string& id) const {
  for (const auto& d : drafts_)
    if (d.id == id) return &d;
  return nullptr;
}

const TariffVersion* TariffLabView::version(const std::string& id) const {
  if (!tariff_) return nullptr;
  for (const auto& v : tariff_->versions)
    if (v.id == id) return &v;
  return nullptr;
}

// selected_ itself stays as it was when its id is not listed. A newly saved draft thus counts as
// the active tariff until the reload brings it in, then becomes the scenario by itself.
LabScenario TariffLabView::scenario() const {
  switch (selected_.kind) {
    case LabScenario::Kind::Draft:
      if (draft(selected_.id)) return selected_;
      break;
    case LabScenario::Kind::Version:
      if (version(selected_.id)) return selected_;
      break;
    case LabScenario::Kind::Active: break;
  }
  return {};
}

std::string TariffLabView::scenarioName() const {
  const LabScenario s = scenario();
  // scenario() returns a draft or version only after finding it, so the lookups here cannot give
  // null.
  if (s.kind == LabScenario::Kind::Draft) return draft(s.id)->name;
  if (s.kind == LabScenario::Kind::Version) {
    const TariffVersion* v = version(s.id);
    if (v->name && !v->name->empty()) return *v->name;
    return frame::formatDateTime(v->effectiveFrom, false, env_.clock.nowMs());
  }
  return t("lab.activeTariff");
}

std::string TariffLabView::currency() const {
  const LabScenario s = scenario();
  if (priced_ && priced_->scenario == s && priced_->result.currency) return *priced_->result.currency;
  if (s.kind == LabScenario::Kind::Draft && !draft(s.id)->currency.empty()) return draft(s.id)->currency;
  if (s.kind == LabScenario::Kind::Version && !version(s.id)->currency.empty()) return version(s.id)->currency;
  if (tariff_ && tariff_->active && !tariff_->active->currency.empty()) return tariff_->active->currency;
  return "ALL";
}

// ---- choosing and pricing --------------------------------------------------------------------------

void TariffLabView::select(LabScenario next) {
  // Choosing what is already shown keeps its result and any simulation under way. A selection that
  // no longer resolves does not count as shown.
  if (next == selected_ && next == scenario()) return;
  selected_ = std::move(next);
  stopPricing();
  priced_.reset();
  error_.clear();
  success_.clear();
  env_.render();
}

void TariffLabView::stopPricing() {
  if (!pricing_) return;
  env_.api.cancel(pricing_->request);
  pricing_.reset();
}

void TariffLabView::price() {
  if (pricing_) return;
  error_.clear();
  const LabScenario s = scenario();
  PricedTariff what;
  if (s.kind == LabScenario::Kind::Version) what = PricedTariff::version(s.id);
  if (s.kind == LabScenario::Kind::Draft) {
    const TariffDraft* d = draft(s.id);
    what = PricedTariff::draft(d->structure, d->currency);
  }
  const nlohmann::json body = simulationBody(entered_, exit_, what);
  const std::uint64_t ticket = ++tickets_;
  // Stored before the request goes out, so that an answer arriving inside the call would find its
  // ticket. The request id is filled in afterwards, if the simulation is still open.
  pricing_ = Pricing{ticket, 0, s, body.value("asOf", std::string())};
  const core::RequestId request = simulateTariff(env_.api, body, life_.wrap([this, ticket](core::ApiResult r) {
    // An answer for a simulation that was stopped, or for a scenario no longer selected, is dropped.
    if (!pricing_ || pricing_->ticket != ticket) return;
    Pricing asked = std::move(*pricing_);
    pricing_.reset();
    // Publishing a draft does not stop its simulation. If the draft then leaves the list, the
    // ticket still matches and only this comparison drops the answer.
    if (!(asked.scenario == scenario())) {
      env_.render();
      return;
    }
    if (r.ok()) {
      priced_ = Priced{SimulationResult::fromJson(r.value), asked.scenario, std::move(asked.asOf), ++answers_};
    } else {
      priced_.reset();
      error_ = r.error->message;
    }
    env_.render();
  }));
  if (pricing_ && pricing_->ticket == ticket) pricing_->request = request;
  env_.render();
}

void TariffLabView::exitNow() {
  exit_ = localFieldOf(env_.clock.nowMs());
  ++fieldsRevision_;
  env_.render();
}

// ---- the drafts' actions -----------------------------------------------------------------------------

void TariffLabView::openDraftDialog(bool edit) {
  if (dialog_ || question_) return;
  std::optional<std::string> id;
  std::string name;
  TariffForm form;
  if (edit) {
    const LabScenario s = scenario();
    if (s.kind != LabScenario::Kind::Draft) return;
    const TariffDraft* d = draft(s.id);
    id = d->id;
    name = d->name;
    form = toTariffForm(d->currency, d->structure);
  } else if (tariff_ && tariff_->active) {
    form = toTariffForm(tariff_->active->currency, tariff_->active->structure);
  } else {
    form = defaultTariffForm();
  }
  // The dialog asks for its own render and focus when it opens, and reports how it closed; it may
  // be dropped from either report.
  dialog_ = std::make_unique<DraftDialog>(
      env_, std::move(id), std::move(name), std::move(form),
      [this](const std::string& saved) { draftSaved(saved); }, [this] { closeDraftDialog(); });
}

void TariffLabView::closeDraftDialog() {
  closedDialog_ = std::move(dialog_);
  env_.render();
}

void TariffLabView::draftSaved(const std::string& id) {
  // The dialog is moved, not destroyed, so id stays valid even if it refers to text the dialog
  // owns.
  closedDialog_ = std::move(dialog_);
  // The saved draft is the scenario (its stored content may have changed: no earlier answer stands).
  selected_ = {LabScenario::Kind::Draft, id};
  // An edited draft keeps its id, so an answer for the old content would pass the scenario check
  // in price(); dropping the ticket here keeps it out.
  stopPricing();
  priced_.reset();
  error_.clear();
  success_.clear();
  reload();
  env_.render();
}

void TariffLabView::ask(DraftAction action) {
  if (question_ || acting_ || dialog_) return;
  const LabScenario s = scenario();
  if (s.kind != LabScenario::Kind::Draft) return;
  question_ = Question{action, s.id, draft(s.id)->name};
  env_.effect("dialogOpen", kConfirmId);
  env_.render();
}

void TariffLabView::decline() {
  if (!question_ || acting_) return;
  question_.reset();
  env_.effect("dialogClose");
  env_.render();
}

void TariffLabView::confirm() {
  if (!question_ || acting_) return;
  // Looked up again, since a reload may have replaced the list while the question stood open.
  const TariffDraft* d = draft(question_->draftId);
  if (!d) {
    decline();
    return;
  }
  acting_ = true;
  const auto finish = [this] {
    acting_ = false;
    question_.reset();
    env_.effect("dialogClose");
  };
  if (question_->action == DraftAction::Publish) {
    error_.clear();
    success_.clear();
    // The draft as stored, not converted again.
    const nlohmann::json body = {{"currency", d->currency}, {"structure", d->structure}, {"name", d->name}};
    publishVersion(env_.api, body, life_.wrap([this, finish](core::ApiResult r) {
      finish();
      if (r.ok()) {
        // The selection stays on the draft: if the server no longer lists it, scenario() falls
        // back to the active tariff once the lists arrive.
        success_ = t("tariff.publishedOk");
        reload();
      } else {
        error_ = r.error->withProblems();
      }
      env_.render();
    }));
  } else {
    error_.clear();
    deleteDraft(env_.api, d->id, life_.wrap([this, finish](core::ApiResult r) {
      finish();
      if (r.ok()) {
        // The deleted draft remains in drafts_ until the reload answers, so the selection has to
        // leave it first.
        select({});
        reload();
      } else {
        error_ = r.error->message;
      }
      env_.render();
    }));
  }
  env_.render();
}

}  // namespace tariff
