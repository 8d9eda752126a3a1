/*
 * Shows the active tariff, lets its form be edited and published as a new version, and lets a
 * listed version be loaded back into the form. The first sync() starts load(), whose answer fills
 * tariff_, selected_ and form_; publish() turns form_ into a request and calls load() again once
 * that succeeds. Handlers and callbacks change the members and then call env_.render(), and
 * render() builds the page from those members alone. Whenever form_ is assigned as a whole,
 * editor_.formReplaced() has to follow.
 */
#include "tariff/tariff_view.hpp"

#include "frame/elements.hpp"
#include "frame/format.hpp"
#include "frame/translation.hpp"
#include "tariff/tariff_requests.hpp"

namespace tariff {

using namespace ui;
using frame::arg;
using frame::t;

// form_ is declared before editor_ in the class and must stay so, because the editor is
// constructed with it. The "tv" prefix turns up in the ids of the editor's fields, such as
// tv-tier1-name.
TariffView::TariffView(frame::Env& env) : env_(env), editor_("tv", form_, [this] { env_.render(); }) {}

void TariffView::sync() {
  if (started_) return;
  // Set before the request and never reset, so further sync() calls send nothing, even when the
  // first reading failed.
  started_ = true;
  load(false);
}

void TariffView::load(bool afterPublish) {
  fetchTariff(env_.api, life_.wrap([this, afterPublish](core::ApiResult r) {
                // A failed reading leaves tariff_, selected_ and form_ as they were, so after a
                // publication the previous summary and list stay up beside the error.
                if (!r.ok()) {
                  loadError_ = r.error->message;
                  env_.render();
                  return;
                }
                loadError_.reset();
                tariff_ = TariffOverview::fromJson(r.value);
                if (tariff_->active) {
                  selected_ = tariff_->active->id;
                } else {
                  selected_.reset();
                }
                // The first reading overwrites no typing, since render() holds the editor back
                // until an answer or an error is in. After a publication the typed text stays:
                // 2.675 is still shown although 268 minor units were sent.
                if (!afterPublish) {
                  form_ = tariff_->active ? toTariffForm(tariff_->active->currency, tariff_->active->structure)
                                          : defaultTariffForm();
                  editor_.formReplaced();
                }
                env_.render();
              }));
}

void TariffView::choose(const TariffVersion& version) {
  form_ = toTariffForm(version.currency, version.structure);
  editor_.formReplaced();
  selected_ = version.id;
  status_.reset();
  env_.render();
}

void TariffView::publish() {
  // The button is disabled while a request is out, but a click from a page not yet repainted can
  // still arrive; this check keeps it from publishing twice.
  if (publishing_) return;
  publishing_ = true;
  status_.reset();
  env_.render();
  publishVersion(env_.api, versionBody(form_.currency, toTariffStructure(form_), versionName_),
                 life_.wrap([this](core::ApiResult r) {
                   publishing_ = false;
                   if (!r.ok()) {
                     status_ = Status{false, r.error->withProblems()};
                     env_.render();
                     return;
                   }
                   // Published: that stands whatever the reading after it answers.
                   versionName_.clear();
                   // Typing updates versionName_ without touching the revision; it moves only when
                   // the view itself empties the field.
                   ++nameRevision_;
                   status_ = Status{true, t("tariff.publishedOk")};
                   env_.render();
                   load(true);
                 }));
}

// ---- rendering -------------------------------------------------------------------------------------

Element TariffView::summary() const {
  if (!tariff_) return nothing();
  if (!tariff_->active) {
    return p(cls("tone-amber tariff-notice"), role("note"), testId("tariff-no-rate-card"), t("tariff.noRateCard"));
  }
  const TariffVersion& active = *tariff_->active;
  std::string line;
  if (active.name && !active.name->empty()) line = *active.name + " — ";
  line += t("tariff.activeSince", {arg("date", frame::formatDateTime(active.effectiveFrom, false, env_.clock.nowMs())),
                                    arg("count", static_cast<long long>(tariff_->versions.size()))});
  return p(cls("tone-muted tariff-summary wrap-anywhere"), testId("tariff-summary"), line);
}

Element TariffView::publishBlock() const {
  auto* self = forHandlers(this);
  Element block = div(cls("tariff-publish"), testId("tariff-publish"),
                      input(id("tariff-version-name"), cls("input"), type("text"), ariaLabel(t("tariff.versionNamePh")),
                            placeholder(t("tariff.versionNamePh")), value(versionName_, nameRevision_),
                            onInput("tariffView.versionName", [self](const std::string& v) { self->versionName_ = v; })),
                      button(id("tariff-publish-button"), type("button"), cls(frame::buttonClass(frame::ButtonKind::Primary)),
                             disabled(publishing_), onClick("tariffView.publish", [self] { self->publish(); }),
                             when(publishing_, cls("busy")), publishing_ ? frame::spinner() : nothing(),
                             t(publishing_ ? "tariff.publishing" : "tariff.publishNewVersion")));
  Element status = div(cls("tariff-status"), testId("tariff-status"));
  if (status_) {
    status.addChild(p(cls(status_->ok ? "tone-green" : "tone-red wrap-anywhere"), role(status_->ok ? "status" : "alert"),
                      testId(status_->ok ? "tariff-ok" : "tariff-error"), status_->text));
  }
  // Kept apart from status_, so a publication that succeeded and the failed reading after it show
  // together.
  if (loadError_) {
    status.addChild(p(cls("tone-red wrap-anywhere"), role("alert"), testId("tariff-load-error"), *loadError_));
  }
  block.addChild(std::move(status));
  return block;
}

Element TariffView::versionList() const {
  auto* self = forHandlers(this);
  if (!tariff_ || tariff_->versions.empty()) return nothing();
  const std::int64_t now = env_.clock.nowMs();
  const std::string activeId = tariff_->active ? tariff_->active->id : std::string();
  Element list = ul(cls("tariff-versions"), testId("tariff-versions"));
  for (const TariffVersion& v : tariff_->versions) {
    const bool named = v.name && !v.name->empty();
    const std::string date = frame::formatDateTime(v.effectiveFrom, false, now);
    // The selection follows the version loaded in the editor and the badge follows the active one,
    // so after choose() the two can sit on different rows.
    const bool on = selected_ && *selected_ == v.id;
    Element first = div(cls("tariff-version-name wrap-anywhere"), named ? *v.name : date);
    if (v.id == activeId) first.addChild(span(cls("chip tone-green"), testId("tariff-active-badge"), t("tariff.activeBadge")));
    const std::string second = (named ? date + " · " : std::string()) + v.currency;
    // The handler captures v by value, so it does not depend on tariff_, which a later reading
    // replaces.
    list.addChild(li(button(type("button"), cls(std::string("tariff-version") + (on ? " selected" : "")),
                            testId("tariff-version"), attr("aria-pressed", on ? "true" : "false"),
                            onClick("tariffView.choose", v.id, [self, v] { self->choose(v); }), std::move(first),
                            div(cls("tone-muted tariff-version-meta"), second))));
  }
  return section(cls("tariff-side"), testId("tariff-side"), h3(cls("section-title"), t("tariff.versionsTitle")),
               p(cls("tone-muted tariff-hint"), t("tariff.versionsHint")), std::move(list));
}

Element TariffView::render() const {
  Element view = div(cls("tariff-view"), testId("tariff-view"), h2(cls("view-title"), t("tariff.title")), summary());
  if (!tariff_ && !loadError_) {
    view.addChild(p(cls("loading"), testId("tariff-loading"), t("common.loading")));
    return view;
  }
  view.addChild(div(cls("tariff-layout"), div(cls("tariff-main"), editor_.render(), publishBlock()), versionList()));
  return view;
}

}  // namespace tariff
