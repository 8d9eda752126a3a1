/*
 * Draws the device setup screen from two cached server reads, the driver catalog and the stored
 * assignments, and runs its add, edit and remove actions. sync starts both watches, and render
 * then shows a failure, a loading line, or one section per category with its device rows.
 * Rendering is const, so the handlers it creates reach the view through forHandlers, change the
 * editor, removal or warning state and ask for a new render. A successful save or removal
 * invalidates the cached reads, and the new rows come from the answer rather than from local
 * edits.
 */
#include "site/setup_view.hpp"

#include "core/json_fields.hpp"
#include "frame/elements.hpp"
#include "frame/translation.hpp"
#include "site/controller_wiring.hpp"
#include "site/device_requests.hpp"

namespace site {

using namespace ui;
using frame::arg;
using frame::t;

namespace {

struct CategoryTexts {
  const char* category;
  const char* title;
  const char* noun;
};
// Titles and nouns are translation keys that section resolves with t. The first entry doubles as
// the fallback of textsOf, so reordering the table changes what an unknown category shows.
constexpr CategoryTexts kSections[] = {
    {"access", "setup.catControllers", "setup.nounController"},
    {"reader", "setup.catReaders", "setup.nounReader"},
    {"camera", "setup.catCameras", "setup.nounCamera"},
    {"printer", "setup.catPrinters", "setup.nounPrinter"},
};

// The result refers into the static table, so callers may keep the reference.
const CategoryTexts& textsOf(const std::string& category) {
  for (const auto& s : kSections) {
    if (category == s.category) return s;
  }
  return kSections[0];
}

std::string btn(frame::ButtonKind kind) { return frame::buttonClass(kind, frame::ButtonSize::Small); }

}  // namespace

SetupView::SetupView(frame::Env& env) : env_(env), relayTests_(env), presence_(env, nullptr) {}

SetupView::~SetupView() = default;

void SetupView::sync() {
  // An editor closed by one of its own callbacks is destroyed here, once that callback has
  // returned.
  retired_.reset();
  if (!opened_) {
    opened_ = true;
    presence_.open();
  }
  // Each read is watched only if it is not already active, so repeated syncs keep the running
  // watches.
  if (!catalog_.active()) catalog_ = env_.cache.watch(setupCatalogQuery(env_.api));
  if (!state_.active()) state_ = env_.cache.watch(setupStateQuery(env_.api));
}

// Opens the dialog for a new device when editing is empty, else for that device. It does nothing
// while an editor is open, a removal is running or either read has no data, since the editor is
// built from both. A removal that is only being asked about does not block it.
void SetupView::openEditor(const std::string& category, std::optional<DeviceAssignment> editing) {
  const SetupCatalog* catalog = catalog_.data();
  const SetupState* state = state_.data();
  if (editor_ || !catalog || !state || (removal_ && removal_->running)) return;
  if (editing && !editing->id) return;
  DeviceEditor::Callbacks callbacks;
  // The category is captured by value because the callback outlives this call. The new warnings
  // replace those of the previous save, and an empty list makes the section's warning box
  // disappear.
  callbacks.saved = [this, category](std::vector<std::string> warnings) {
    warnings_[category] = std::move(warnings);
    invalidateAfterDeviceChange(env_.cache);
    closeEditor();
  };
  callbacks.close = [this] { closeEditor(); };
  editor_ = std::make_unique<DeviceEditor>(env_, category, *catalog, *state, std::move(editing), std::move(callbacks));
  env_.effect("focus", "device-dialog");
  env_.render();
}

void SetupView::closeEditor() {
  // The call comes from a callback handed to the editor, so the object is moved aside instead of
  // being destroyed while its code is still on the stack. The check keeps a second call from
  // overwriting retired_ with null, which would destroy it too early.
  if (editor_) retired_ = std::move(editor_);
  env_.render();
}

// Only records the question; the request waits for confirmRemove. While one device is being asked
// about or removed, asking about another is ignored.
void SetupView::askRemove(const DeviceAssignment& device) {
  if (!device.id || removal_ || editor_) return;
  removal_ = Removal{device, false};
  env_.render();
}

// The running flag is set before the request goes out, so a second yes stops at this check and
// sends nothing.
void SetupView::confirmRemove() {
  if (!removal_ || removal_->running || !removal_->device.id) return;
  removal_->running = true;
  // A copy is needed because the callback resets removal_ before it uses the id.
  const std::string id = *removal_->device.id;
  // A retry starts without the message of the previous failure.
  removeErrors_.erase(id);
  removeAssignment(env_.api, id, lifetime_.wrap([this, id](core::ApiResult r) {
    removal_.reset();
    if (r.ok()) {
      invalidateAfterDeviceChange(env_.cache);
    } else {
      removeErrors_[id] = r.error->message.empty() ? std::string("?") : r.error->message;
    }
    env_.render();
  }));
  env_.render();
}

Element SetupView::summary(const DeviceAssignment& device) const {
  if (device.category == "access") {
    return span(cls("device-summary"), wiringBadges(device.config),
                device.id ? relayTests_.render(*device.id, device.config) : nothing());
  }
  if (device.category == "printer") {
    const auto role = core::fields::text(device.config, "role");
    if (!role) return nothing();
    return span(cls("device-summary tone-muted"), t(*role == "booth-receipt" ? "devices.role.booth" : "devices.role.lane"));
  }
  if (device.category == "reader" || device.category == "camera") {
    const BarrierChoice barrier = barrierOf(device.config);
    // A reader or camera needs both a controller and a relay; with either missing it counts as
    // unbound, and below this line the relay can be dereferenced.
    if (!barrier.complete()) return span(cls("device-summary tone-amber"), testId("device-unbound"), t("setup.unbound"));
    const std::string controllerId = valueText(barrier.controllerId);
    const SetupState* state = state_.data();
    const DeviceAssignment* controller = state ? state->find(controllerId) : nullptr;
    // An id that belongs to a device of another category is treated as not found, so the badge
    // shows a question mark in place of the driver.
    if (controller && controller->category != "access") controller = nullptr;
    std::string direction;
    if (controller) {
      // The direction is stored with the controller, not with the reader. For a barrier on relay
      // 2, the controller's entry for relay 2 decides the tone; if several entries match, the last
      // one wins, and with none the direction becomes both.
      for (const auto& r : storedRelays(controller->config)) {
        if (r.relay == *barrier.relay) direction = r.direction;
      }
    }
    if (direction.empty()) direction = "both";
    return span(cls("badge device-barrier-badge " + directionTone(direction)), testId("device-barrier-badge"),
                (controller ? controller->driverId : std::string("?")) + " · R" + std::to_string(*barrier.relay));
  }
  return nothing();
}

Element SetupView::row(const DeviceAssignment& device) const {
  auto* self = forHandlers(this);
  // Only a running removal marks the row; a question still open leaves its buttons as they are.
  const bool removing = removal_ && removal_->running && device.id && removal_->device.id == device.id;
  const std::string key = device.id ? *device.id : std::string();
  Element line = div(cls("device-row"), testId("device-row"), strong(cls("device-driver"), device.driverId));
  if (auto host = device.text("host")) line.addChild(span(cls("device-host mono tone-muted"), " " + *host));
  line.addChild(span(" "));
  line.addChild(summary(device));
  if (!device.enabled) line.addChild(span(cls("tone-muted"), testId("device-disabled"), " " + t("setup.disabled")));
  if (device.id) {
    if (auto it = removeErrors_.find(*device.id); it != removeErrors_.end()) {
      line.addChild(span(cls("tone-red"), role("alert"), testId("device-remove-error"), " " + it->second));
    }
  }
  // The click handlers hold their own copy of the device, so they do not depend on the state
  // answer the row was drawn from.
  line.addChild(span(cls("device-actions"),
                     button(type("button"), cls(btn(frame::ButtonKind::Ghost)), testId("device-edit"),
                            disabled(!device.id || removing),
                            onClick("setup.editDevice", key, [self, device] { self->openEditor(device.category, device); }),
                            t("setup.edit")),
                     button(type("button"), cls(btn(frame::ButtonKind::Danger)), testId("device-remove"),
                            disabled(!device.id || removing), attr("aria-busy", removing ? "true" : "false"),
                            onClick("setup.removeDevice", key, [self, device] { self->askRemove(device); }),
                            removing ? frame::spinner() : nothing(), t(removing ? "setup.removing" : "setup.remove"))));
  return line;
}

// Requires state_ to hold data, which render checks before it calls this.
Element SetupView::section(const std::string& category) const {
  auto* self = forHandlers(this);
  const CategoryTexts& texts = textsOf(category);
  const SetupState& state = *state_.data();
  const std::string n = t(texts.noun);
  Element box = ui::section(cls("setup-section panel"), testId("setup-section-" + category),
                            h2(cls("section-title"), t(texts.title)));
  if (auto w = warnings_.find(category); w != warnings_.end() && !w->second.empty()) {
    Element list = ul();
    for (const auto& warning : w->second) list.addChild(li(warning));
    box.addChild(div(cls("setup-warnings tone-amber"), role("alert"), testId("setup-warnings"), strong(t("setup.warnTitle")),
                     std::move(list),
                     button(type("button"), cls(btn(frame::ButtonKind::Ghost)), testId("setup-dismiss"),
                            onClick("setup.dismiss", category, [self, category] {
                              self->warnings_.erase(category);
                              self->env_.render();
                            }),
                            t("setup.dismiss"))));
  }
  const auto devices = state.ofCategory(category);
  // Relay test progress appears only in controller rows, so the other categories use a constant 0
  // and are not redrawn when a test moves on.
  const RowDeps base{state_.version(), false, {}, category == "access" ? relayTests_.revision() : 0};
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const DeviceAssignment& d = *devices[i];
    RowDeps deps = base;
    deps.removing = removal_ && removal_->running && d.id && removal_->device.id == d.id;
    if (d.id) {
      if (auto e = removeErrors_.find(*d.id); e != removeErrors_.end()) deps.error = e->second;
    }
    // The key is the row's position, and the device and deps decide whether the row is built
    // again. Anything new that row or summary reads from the view must also go into deps, or a
    // stale row could stay on screen.
    box.addChild(rows_("device-row-" + category + "-" + std::to_string(i), {d, deps}, [&] { return row(d); }));
  }
  bool anyController = false;
  // Readers and cameras point at a controller by its id, so a controller without one does not
  // count.
  for (const auto* c : state.ofCategory("access")) anyController = anyController || c->id.has_value();
  if ((category == "reader" || category == "camera") && !anyController) {
    box.addChild(p(cls("hint tone-amber"), testId("setup-need-controller"), t("setup.needControllerFirst", {arg("noun", n)})));
  } else {
    // The button is disabled under the same editor and removal conditions that make openEditor
    // refuse.
    box.addChild(button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Primary, frame::ButtonSize::Small)),
                        testId("setup-add-" + category), disabled(editor_ != nullptr || (removal_ && removal_->running)),
                        onClick("setup.add", category, [self, category] { self->openEditor(category, std::nullopt); }),
                        t(devices.empty() ? "setup.add" : "setup.addAnother", {arg("noun", n)})));
  }
  return box;
}

Element SetupView::render() const {
  auto* self = forHandlers(this);
  Element view = div(cls("view setup-view"), testId("setup-view"));
  // Failures are looked at before data, so a failed reread replaces the whole view, and the
  // catalog's error wins when both reads failed.
  const core::ApiError* failure = catalog_.error() ? catalog_.error() : state_.error();
  if (failure) {
    view.addChild(p(cls("tone-red"), role("alert"), testId("setup-failed"),
                    t("setup.failedToLoad", {arg("error", failure->message.empty() ? std::string("?") : failure->message)})));
    return view;
  }
  if (!catalog_.data() || !state_.data()) {
    view.addChild(p(cls("loading"), testId("setup-loading"), t("setup.loadingCatalog")));
    return view;
  }
  view.addChild(div(cls("view-head"), h1(cls("view-title"), t("setup.title"))));
  view.addChild(p(cls("hint"), t("setup.intro")));
  view.addChild(section("access"));
  // The entry presence gate panel stands between the controllers and the readers.
  view.addChild(presence_.render());
  for (const char* category : {"reader", "camera", "printer"}) view.addChild(section(category));
  if (editor_) view.addChild(editor_->render() | island("setup-device-dialog"));
  // Once the removal runs, the dialog goes away and the device's row shows the progress instead.
  if (removal_ && !removal_->running) {
    frame::ConfirmProps confirm;
    confirm.id = "device-remove-confirm";
    confirm.title = t("setup.remove");
    confirm.question = t("setup.confirmRemove", {arg("driver", removal_->device.driverId)});
    confirm.yesLabel = t("setup.remove");
    confirm.noLabel = t("setup.cancel");
    confirm.yesKind = frame::ButtonKind::Danger;
    confirm.yesId = "device-remove-yes";
    confirm.onYes = [self] { self->confirmRemove(); };
    confirm.onNo = [self] {
      // A late no must not drop a removal already sent, because the row would then stop showing it
      // as running.
      if (self->removal_ && !self->removal_->running) self->removal_.reset();
      self->env_.render();
    };
    view.addChild(frame::confirmDialog(confirm));
  }
  return view;
}

}  // namespace site
