/*
 * Shows two checkboxes for the site's presence bypass flags and sends a tick to the server as one
 * change. open() reads the stored flags, change() sends a tick and takes the flags from its
 * answer, and render() builds the boxes from flags_ overlaid with pending_. readGeneration_ orders
 * readings against changes, so an older reading cannot overwrite a newer answer. Until a reading
 * has filled flags_, change() sends nothing.
 */
#include "site/presence_gate_panel.hpp"

#include "frame/elements.hpp"
#include "frame/translation.hpp"

namespace site {

using namespace ui;
using frame::t;

PresenceGatePanel::PresenceGatePanel(frame::Env& env, std::function<void()> changed)
    : env_(env), changed_(std::move(changed)) {}

void PresenceGatePanel::changedState() {
  env_.render();
  if (changed_) changed_();
}

void PresenceGatePanel::open() {
  // A reading keeps the number it started with: reading 1 is dropped if a change or another open()
  // has since made the counter 2.
  const std::uint64_t generation = ++readGeneration_;
  fetchSiteConfig(env_.api, life_.wrap([this, generation](core::ApiResult r) {
                    if (generation != readGeneration_) return;  // a change answered since
                    if (!r.ok()) return;                         // silent: what was shown stays
                    if (auto flags = PresenceBypass::fromJson(r.value)) {
                      flags_ = *flags;
                      changedState();
                    }
                  }));
}

void PresenceGatePanel::change(PresenceDevice device, bool on) {
  // Ticks are not queued: one made while a change runs is dropped.
  if (pending_ || !flags_) {
    changedState();  // the box shows its state again
    return;
  }
  error_.reset();
  pending_ = Pending{device, on};
  ++readGeneration_;  // a reading still on its way is older than this change
  setPresenceBypass(env_.api, device, on, life_.wrap([this](core::ApiResult r) {
                      pending_.reset();
                      // pending_ is already cleared here, so on a refusal the box falls back to
                      // the untouched flags_, and the cache is left alone.
                      if (!r.ok()) {
                        error_ = r.error->withProblems();
                        changedState();
                        return;
                      }
                      invalidateAfterSiteChange(env_.cache);
                      if (auto flags = PresenceBypass::fromJson(r.value)) {
                        flags_ = *flags;
                      } else {
                        // Until that reading arrives the boxes show the flags from before the
                        // change.
                        open();  // the answer does not say: ask
                      }
                      changedState();
                    }));
  changedState();
}

// Needs flags_ to be set, which render() checks before calling.
Element PresenceGatePanel::box(const char* fieldId, const char* labelKey, PresenceDevice device) const {
  auto* self = forHandlers(this);
  bool on = device == PresenceDevice::Radar ? flags_->radar : flags_->camera;
  // With radar stored as false and {Radar, true} pending, the radar box shows ticked while the
  // camera box keeps its stored flag.
  if (pending_ && pending_->device == device) on = pending_->on;
  return label(cls("site-check"), htmlFor(fieldId),
               input(id(fieldId), type("checkbox"), testId(fieldId), checked(on), disabled(pending_.has_value()),
                     attr("aria-busy", pending_ && pending_->device == device ? "true" : "false"),
                     onChange(fieldId, [self, device](const std::string& v) { self->change(device, v == "true"); })),
               span(t(labelKey)));
}

Element PresenceGatePanel::render() const {
  if (!flags_) return nothing();
  Element content = div(cls("presence-gate"), p(cls("hint"), t("setup.presenceGateHint")),
                        div(cls("presence-gate-boxes"), box("presence-bypass-radar", "setup.presenceBypassRadar", PresenceDevice::Radar),
                            box("presence-bypass-camera", "setup.presenceBypassCamera", PresenceDevice::Camera)));
  // The warning follows flags_, not pending_, so a tick raises it only once the server has
  // answered.
  if (flags_->any()) {
    content.addChild(p(cls("tone-amber"), role("status"), testId("presence-bypass-active"),
                       "⚠ " + t("setup.presenceBypassActive")));
  }
  if (error_) content.addChild(p(cls("tone-red wrap-anywhere"), role("alert"), testId("presence-gate-error"), *error_));
  return frame::panel(t("setup.presenceGateTitle"), nothing(), std::move(content)) | testId("presence-gate");
}

}  // namespace site
