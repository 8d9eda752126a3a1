/*
 * Device readiness comes from one of two sources: the live channel while it knows of a device, or
 * else a watched read of the server. sync picks the source and, when the source or its version has
 * changed, sorts the devices and counts those not ready. render draws from these stored results,
 * so it depends on sync having run. toggle and close change whether the issue list is open and
 * then ask for a redraw.
 */
#include "booth/device_strip.hpp"

#include <algorithm>

#include "booth/booth_queries.hpp"
#include "frame/format.hpp"
#include "frame/translation.hpp"

namespace booth {

using namespace ui;
using frame::t;

namespace {

// An unknown category gets 5 and so sorts after vision, which has 4. The loop bound and this last
// rank both have to follow the length of the list.
int categoryRank(const std::string& category) {
  static const char* const order[] = {"access", "reader", "camera", "printer", "vision"};
  for (int i = 0; i < 5; ++i) {
    if (category == order[i]) return i;
  }
  return 5;
}

// No value means that the category has no translation here; deviceLabel then shows it as the
// server sent it.
std::optional<std::string> categoryKey(const std::string& category) {
  if (category == "access") return "devices.catAccess";
  if (category == "reader") return "devices.catReader";
  if (category == "camera") return "devices.catCamera";
  if (category == "printer") return "devices.catPrinter";
  if (category == "vision") return "devices.catVision";
  return std::nullopt;
}

// A role outside this list, such as "roof", is shown as it came instead of being made into a
// translation key.
bool knownRole(const std::string& role) {
  static const char* const roles[] = {"booth", "both", "entry", "exit", "lane", "mixed", "wash"};
  return std::find(std::begin(roles), std::end(roles), role) != std::end(roles);
}

// Any state but "ready" counts as an issue, even an empty one or one not known here.
bool ready(const core::DeviceReadiness& d) { return d.state == "ready"; }

// "dev-ready", "dev-degraded", "dev-offline"; a state the terminal does not know looks degraded.
const char* stateClass(const std::string& state) {
  if (state == "ready") return "dev-ready";
  if (state == "offline") return "dev-offline";
  return "dev-degraded";
}

// A state without a translation is shown as it came, and an empty one as a dash.
std::string stateName(const std::string& state) {
  if (state == "ready" || state == "degraded" || state == "offline") return t("devices.state." + state);
  return state.empty() ? "—" : state;
}

Element dot() { return span(cls("dot"), attr("aria-hidden", "true")); }

}  // namespace

// Roles are compared by their raw text and not by the translated name, so the order does not
// depend on the user's language. A camera without a role comes before one with the role "entry".
std::vector<core::DeviceReadiness> orderedDevices(std::vector<core::DeviceReadiness> devices) {
  std::stable_sort(devices.begin(), devices.end(), [](const auto& a, const auto& b) {
    const int ra = categoryRank(a.category), rb = categoryRank(b.category);
    if (ra != rb) return ra < rb;
    return a.roleKind.value_or("") < b.roleKind.value_or("");
  });
  return devices;
}

std::string deviceLabel(const core::DeviceReadiness& d) {
  std::string label;
  if (auto key = categoryKey(d.category)) {
    label = t(*key);
  } else {
    label = d.category.empty() ? "—" : d.category;
  }
  // A missing role and an empty one both leave the category's name alone, without a trailing
  // space.
  if (d.roleKind && !d.roleKind->empty()) {
    label += " " + (knownRole(*d.roleKind) ? t("devices.role." + *d.roleKind) : *d.roleKind);
  }
  return label;
}

// ---- the strip ----------------------------------------------------------------------------------

DeviceStrip::DeviceStrip(frame::Env& env) : env_(env) {
  // A live change refreshes the stored devices at once; this handler itself asks for no redraw.
  liveChanged_ = env_.live.changed.connect([this] { sync(); });
}

DeviceStrip::~DeviceStrip() = default;

std::unique_ptr<frame::RoutedView> makeDeviceStrip(frame::Env& env) { return std::make_unique<DeviceStrip>(env); }

void DeviceStrip::sync() {
  const bool live = !env_.live.devices().empty();
  if (live) {
    // Dropping the query ends the watch. Should the live list become empty again, active() is
    // false and a new watch starts.
    query_.reset();
  } else if (!query_.active()) {
    query_ = env_.cache.watch(deviceReadinessQuery(env_.api));
  }
  // The source not in use counts as 0, so a switch is noticed even when the numbers agree: live
  // version 3 gives (3, 0) and read version 3 gives (0, 3).
  const std::pair<std::uint64_t, std::uint64_t> versions{live ? env_.live.devicesVersion() : 0,
                                                         live ? 0 : query_.version()};
  if (devicesFor_ == versions) return;
  devicesFor_ = versions;
  // With no live device and no data from the read, the list stays empty and render says that there
  // are no devices.
  std::vector<core::DeviceReadiness> list;
  if (live) {
    for (const auto& [id, d] : env_.live.devices()) list.push_back(d);
  } else if (const auto* read = query_.data()) {
    list = *read;
  }
  devices_ = orderedDevices(std::move(list));
  issues_ = 0;
  for (const auto& d : devices_) {
    if (!ready(d)) ++issues_;
  }
  // Once every device is ready the list has nothing to show. Left open, it would come back by
  // itself with the next device that fails.
  if (issues_ == 0) open_ = false;
}

void DeviceStrip::toggle() {
  open_ = !open_;
  env_.render();
}

void DeviceStrip::close() {
  // Closing a list that is not open costs no redraw.
  if (!open_) return;
  open_ = false;
  env_.render();
}

Element DeviceStrip::render() const {
  auto* self = forHandlers(this);
  const std::vector<core::DeviceReadiness>& list = devices_;
  const std::size_t issues = issues_;

  Element chips = div(cls("dev-chips"));
  if (list.empty()) chips.addChild(span(cls("muted"), testId("devices-none"), t("devices.none")));
  for (const auto& d : list) {
    const std::string chipClass = std::string("dev-chip ") + stateClass(d.state);
    if (ready(d)) {
      chips.addChild(span(cls(chipClass), testId("device-chip"), dot(), span(cls("dev-label"), deviceLabel(d))));
    } else {
      // The device's id goes with the handler's name, since several chips can share that name.
      chips.addChild(button(type("button"), cls(chipClass), testId("device-chip"), title(t("devices.clickForIssues")),
                            attr("aria-expanded", open_ ? "true" : "false"),
                            onClick("devices.chip", d.deviceId, [self] { self->toggle(); }), dot(),
                            span(cls("dev-label"), deviceLabel(d))));
    }
  }

  // There are three cases: devices with issues give a button with their count, devices that are
  // all ready give plain text, and no device at all gives no summary, because "all ready" would
  // then be said of nothing.
  Element summary = nothing();
  if (issues > 0) {
    summary = button(type("button"), cls("dev-summary dev-issues-count tone-amber"), testId("devices-summary"),
                     attr("aria-expanded", open_ ? "true" : "false"), onClick("devices.summary", [self] { self->toggle(); }),
                     t("devices.issuesCount", {frame::arg("count", static_cast<long long>(issues))}));
  } else if (!list.empty()) {
    summary = span(cls("dev-summary tone-green"), testId("devices-summary"), t("devices.allOk"));
  }

  Element strip = div(cls("device-strip"), island("device-strip"), testId("device-strip"), role("region"), ariaLabel(t("devices.footerTitle")),
                      span(cls("dev-title"), t("devices.footerTitle")), std::move(chips), std::move(summary));
  if (open_) {
    Element items = ul(cls("dev-issue-list"));
    for (const auto& d : list) {
      if (ready(d)) continue;
      Element item = li(cls(std::string("dev-issue ") + stateClass(d.state)), testId("device-issue"),
                        div(cls("dev-issue-head"), dot(), span(cls("dev-label"), deviceLabel(d)),
                            span(cls("dev-state"), stateName(d.state))));
      if (d.detail && !d.detail->empty()) item.addChild(div(cls("dev-detail"), *d.detail));
      if (d.checkedAt && !d.checkedAt->empty()) {
        item.addChild(div(cls("dev-checked muted"),
                          t("devices.checkedAt", {frame::arg("time", frame::formatTimeOfDay(*d.checkedAt))})));
      }
      items.addChild(std::move(item));
    }
    // A press anywhere outside the strip lands on the backdrop and closes the list.
    strip.addChild(div(cls("dev-issues-backdrop"), testId("devices-backdrop"), onClick("devices.outside", [self] { self->close(); })));
    // The list is a sibling of the backdrop and not its child, so a press inside it does not pass
    // through the backdrop's handler.
    strip.addChild(div(cls("dev-issues"), testId("device-issues"), role("dialog"), ariaLabel(t("devices.issuesTitle")),
                       onEscape("devices.escape", [self] { self->close(); }), stopClicks(),
                       div(cls("dev-issues-head"), h2(cls("dev-issues-title"), t("devices.issuesTitle")),
                           button(type("button"), cls("modal-close"), ariaLabel(t("common.close")),
                                  onClick("devices.close", [self] { self->close(); }), "✕")),
                       std::move(items)));
  }
  return strip;
}

}  // namespace booth
