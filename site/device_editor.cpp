/*
 * Runs the modal dialog that adds or edits one device assignment: the user picks a driver, fills
 * in its fields, tries the device out and saves. Handlers change the form state and ask env_ to
 * render; render() turns that state into elements whose events call the handlers again. Scans,
 * tests and saves are requests whose replies, wrapped by lifetime_, land in optional result and
 * error fields. follow() must run after changes to the driver, the values or the test result,
 * because it starts or drops the lookups that depend on them. While saving_ is set the handlers
 * refuse edits, so the form stays as it was sent.
 */
#include "site/device_editor.hpp"

#include <cmath>

#include "core/json_fields.hpp"
#include "core/numbers.hpp"
#include "frame/elements.hpp"
#include "frame/translation.hpp"
#include "site/device_requests.hpp"

namespace site {

using namespace ui;
using frame::arg;
using frame::t;
using json = nlohmann::json;

namespace {

// Milliseconds the copy button keeps its "copied" text before the timer in copyAlarmSettings()
// turns it back.
constexpr std::int64_t kCopiedMs = 2000;

// Turns the value of a select option back into a list position. Only digits pass, so "", "stored"
// and "chosen" give nothing and the callers can tell them from a real position. The limit of nine
// digits keeps the result below 1,000,000,000, so the multiplication can't overflow even a 32-bit
// size_t. "12" runs as 1, then 1 * 10 + 2 = 12.
std::optional<std::size_t> indexOf(const std::string& v) {
  if (v.empty() || v.size() > 9) return std::nullopt;
  std::size_t i = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    i = i * 10 + static_cast<std::size_t>(c - '0');
  }
  return i;
}

// Gives empty text when the result holds no error. An error without any text becomes "?", so the
// alert that shows it isn't blank.
std::string messageOf(const core::ApiResult& r) {
  if (!r.error) return {};
  const std::string m = r.error->withProblems();
  return m.empty() ? std::string("?") : m;
}

// The separator goes in only once there is text before it, so leading empty parts vanish: {"",
// "a"} gives "a", while {"a", "", "b"} with ", " gives "a, , b".
std::string joined(const std::vector<std::string>& parts, const char* sep) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += sep;
    out += p;
  }
  return out;
}

// The tone is picked from the raw status, even an empty one; only the visible text swaps empty for
// a dash.
Element healthBadge(const std::string& status) {
  return span(cls(std::string("health-badge ") + healthTone(status)), "● " + (status.empty() ? std::string("—") : status));
}

// Any category other than the three tested here gets the printer wording, so a new category needs
// its own line.
std::string noun(const std::string& category) {
  if (category == "access") return t("setup.nounController");
  if (category == "reader") return t("setup.nounReader");
  if (category == "camera") return t("setup.nounCamera");
  return t("setup.nounPrinter");
}

// The text of a reason's catalogue key, or the reason itself when the catalogue has none.
std::string reasonText(const std::string& prefix, const std::string& reason) {
  // The check relies on t() handing back the key itself when it has no text for it. With prefix
  // "setup.printFail." and an unknown reason "jam", t() returns "setup.printFail.jam", which
  // equals the key, so plain "jam" is shown. An empty reason gives a dash whatever the lookup
  // returned.
  const std::string key = prefix + reason;
  const std::string text = t(key);
  return reason.empty() ? std::string("—") : text == key ? reason : text;
}

std::string btn(frame::ButtonKind kind, frame::ButtonSize size = frame::ButtonSize::Medium) {
  return frame::buttonClass(kind, size);
}

}  // namespace

// Copies the stored assignment, if there is one, into the separate pieces of form state. follow()
// comes last because it reads driverId_ and values_: a stored printer on USB has its printer list
// requested at once, before the first edit.
DeviceEditor::DeviceEditor(frame::Env& env, std::string category, SetupCatalog catalog, SetupState state,
                           std::optional<DeviceAssignment> editing, Callbacks callbacks)
    : env_(env),
      category_(std::move(category)),
      catalog_(std::move(catalog)),
      state_(std::move(state)),
      editing_(std::move(editing)),
      callbacks_(std::move(callbacks)) {
  // Stays an empty object while adding, so the wiring, barrier and anpr_ readers below get an
  // object in both modes.
  json config = json::object();
  if (editing_) {
    driverId_ = editing_->driverId;
    config = editing_->config;
    values_ = formValuesOf(config);
  }
  if (category_ == "access") {
    // wiring_ has to be filled before the editor is built on it. For other categories
    // wiringEditor_ stays null, and test() and save() take that as the sign to send no wiring.
    wiring_ = wiringFromConfig(config);
    wiringEditor_ = std::make_unique<ControllerWiringEditor>("device-wiring", wiring_, [this] { env_.render(); });
  }
  barrier_ = barrierOf(config);
  anpr_ = anprOf(config);
  follow();
}

DeviceEditor::~DeviceEditor() {
  // Zero means no timer is pending. A pending one would otherwise outlive the editor whose fields
  // it changes.
  if (copiedTimer_) env_.clock.cancel(copiedTimer_);
}

// Null has two causes: no driver is chosen yet, or the chosen id isn't in the catalogue, as can
// happen with a stored assignment. Callers that must tell these apart look at driverId_ as well.
const DriverDescriptor* DeviceEditor::driver() const {
  return driverId_.empty() ? nullptr : catalog_.driver(category_, driverId_);
}

// Leaves out controllers without an id, since a barrier couldn't refer to them. A position in this
// list is what barrierPanel() writes into its options and chooseController() reads back, so both
// must go through this method and its order must hold between them.
std::vector<const DeviceAssignment*> DeviceEditor::controllers() const {
  std::vector<const DeviceAssignment*> out;
  for (const auto* a : state_.ofCategory("access")) {
    if (a->id) out.push_back(a);
  }
  return out;
}

// The stored id is a JSON value while a controller's id is text, so both are compared as text: a
// stored number 7 matches "7". Null means either that nothing is chosen or that the stored id
// matches no controller; barrierPanel() separates the two through controllerId.
const DeviceAssignment* DeviceEditor::chosenController() const {
  if (barrier_.controllerId.is_null()) return nullptr;
  const std::string wanted = valueText(barrier_.controllerId);
  for (const auto* c : controllers()) {
    if (*c->id == wanted) return c;
  }
  return nullptr;
}

// A null JSON value while adding; the device test and the print test pass it along with the
// values.
json DeviceEditor::idValue() const { return editing_ ? editing_->idValue : json(); }

// When the driver describes the field, shownFlag() decides, so the answer agrees with the checkbox
// on screen. Without such a field only a stored JSON true counts; text such as "true" doesn't.
bool DeviceEditor::alarmPushOn() const {
  if (category_ != "camera") return false;
  const DriverDescriptor* d = driver();
  if (const ConfigField* f = d ? d->field("alarmPushEnabled") : nullptr) return shownFlag(*f, values_);
  auto it = values_.find("alarmPushEnabled");
  return it != values_.end() && it->second.is_boolean() && it->second.get<bool>();
}

// ---- handlers ---------------------------------------------------------------------------------------

void DeviceEditor::clearResults(bool printToo) {
  // These outcomes describe the values that were sent, so they are dropped once the values change.
  // Clearing testResult_ also makes the next follow() drop the push addresses, which is why
  // callers run follow() afterwards.
  testResult_.reset();
  testError_.reset();
  anprResult_.reset();
  anprError_.reset();
  saveError_.reset();
  // Edits to single fields keep the print outcome; choosing another driver or taking over a found
  // device drops it too.
  if (printToo) {
    printResult_.reset();
    printError_.reset();
  }
}

// The driver of an existing assignment is fixed, so this works only while adding. Empty text is
// accepted and returns to "no driver", whereas an id the catalogue lacks is ignored. Field values,
// revealed secrets and scan results belong to the old driver and go; the barrier, anpr_ and wiring
// choices stay.
void DeviceEditor::chooseDriver(const std::string& driverId) {
  if (editing_ || saving_ || driverId == driverId_) return;
  if (!driverId.empty() && !catalog_.driver(category_, driverId)) return;
  driverId_ = driverId;
  values_.clear();
  // The revision is handed to the controls beside their value. It goes up where something other
  // than the user's own typing changes values_, so that controls can be told to take the new text.
  ++valuesRev_;
  revealed_.clear();
  found_.reset();
  scanError_.reset();
  clearResults(true);
  follow();
  env_.render();
}

// Stores the value just as the control delivers it: text and number fields arrive as strings and
// aren't parsed here. The controls below pass false for rewrite, because they already show what
// was entered. follow() has to run after clearResults(), as it looks at testResult_ to decide
// whether push addresses are still wanted.
void DeviceEditor::setValue(const std::string& key, json value, bool rewrite) {
  if (saving_) return;
  values_[key] = std::move(value);
  if (rewrite) ++valuesRev_;
  clearResults(false);
  follow();
  env_.render();
}

// Only for new devices, and only for drivers the catalogue says can discover. scanning_ is set
// before the request goes out, so a second click does nothing until the reply is in.
void DeviceEditor::scan() {
  const DriverDescriptor* d = driver();
  if (!d || editing_ || scanning_ || saving_ || !catalog_.canDiscover(d->id)) return;
  scanning_ = true;
  scanError_.reset();
  found_.reset();
  // Keeps the driver id the scan began with. If the user changes from driver A to B meanwhile, A's
  // reply still ends the busy state but its devices are dropped, since their settings wouldn't fit
  // B.
  discoverDevices(env_.api, d->id, lifetime_.wrap([this, id = d->id](core::ApiResult r) {
    scanning_ = false;
    if (id != driverId_) return env_.render();
    if (r.ok()) {
      found_ = discoveredDevicesOf(r.value);
    } else {
      scanError_ = messageOf(r);
    }
    env_.render();
  }));
  env_.render();
}

// Lays the settings of a found device over the form: keys it brings replace those in values_,
// other keys keep what was typed. The index is checked again because the click may refer to a list
// that has since been replaced or dropped.
void DeviceEditor::use(std::size_t index) {
  if (saving_ || !found_ || index >= found_->size()) return;
  const json& config = (*found_)[index].config;
  for (auto it = config.begin(); it != config.end(); ++it) {
    const json& v = it.value();
    // Only single values can be shown in a field, so null, arrays and objects are skipped. Floats
    // must also be finite, as JSON has no way to write infinity or NaN.
    if (v.is_string() || v.is_boolean() || v.is_number_integer() || v.is_number_unsigned() ||
        (v.is_number_float() && std::isfinite(v.get<double>()))) {
      values_[it.key()] = v;
    }
  }
  ++valuesRev_;
  clearResults(true);
  follow();
  env_.render();
}

// The value is a position in controllers(). Anything unreadable or past the end, such as the "" of
// the prompt, leaves chosen null and so clears the choice.
void DeviceEditor::chooseController(const std::string& value) {
  if (saving_) return;
  json chosen;
  if (auto i = indexOf(value)) {
    auto list = controllers();
    if (*i < list.size()) chosen = list[*i]->idValue;
  }
  // Picking the same controller again returns here, which keeps the relay already chosen.
  if (chosen == barrier_.controllerId) return;
  barrier_.controllerId = chosen;
  // Relay numbers mean something only within one controller, so relay 2 of the old one mustn't
  // carry over to the new one.
  barrier_.relay.reset();
  saveError_.reset();
  env_.render();
}

// Unlike the controller, the relay option carries the relay number itself and not a list position.
// Empty text clears the choice.
void DeviceEditor::chooseRelay(const std::string& value) {
  if (saving_) return;
  barrier_.relay = value.empty() ? std::nullopt : core::parseInteger(value);
  saveError_.reset();
  env_.render();
}

// Sends the values as they stand in the form, saved or not, together with the wiring for a
// controller. The reply fills either testResult_ or testError_; both were emptied first, so an old
// outcome never stands beside a new one.
void DeviceEditor::test() {
  const DriverDescriptor* d = driver();
  if (!d || testing_ || saving_) return;
  testing_ = true;
  testError_.reset();
  testResult_.reset();
  // With testResult_ just cleared, follow() forgets the push host. That makes a later success
  // count as a change of host and fetch the addresses anew, even if the host is the same as
  // before.
  follow();
  testDevice(env_.api, d->id, requestValues(category_, *d, values_, wiringEditor_ ? &wiring_ : nullptr), idValue(),
             lifetime_.wrap([this](core::ApiResult r) {
               testing_ = false;
               if (r.ok()) {
                 testResult_ = DeviceTestResult::fromJson(r.value);
               } else {
                 testError_ = messageOf(r);
               }
               // A successful result is what allows the push address lookup, so follow() must run
               // again once testResult_ is set.
               follow();
               env_.render();
             }));
  env_.render();
}

// Works on unsaved values too, but only for a camera with anpr_ switched on. No follow() is
// needed, because neither lookup depends on this outcome.
void DeviceEditor::testPlate() {
  const DriverDescriptor* d = driver();
  if (!d || anprTesting_ || saving_ || category_ != "camera" || !anpr_.on) return;
  anprTesting_ = true;
  anprResult_.reset();
  anprError_.reset();
  testAnpr(env_.api, d->id, requestValues(category_, *d, values_, nullptr), lifetime_.wrap([this](core::ApiResult r) {
    anprTesting_ = false;
    if (r.ok()) {
      anprResult_ = AnprTestResult::fromJson(r.value);
    } else {
      anprError_ = messageOf(r);
    }
    env_.render();
  }));
  env_.render();
}

// Asks for a trial print with the current form values. Its outcome is kept apart from that of
// test(), so running one leaves the other on screen.
void DeviceEditor::testSlip() {
  const DriverDescriptor* d = driver();
  if (!d || printTesting_ || saving_ || category_ != "printer") return;
  printTesting_ = true;
  printResult_.reset();
  printError_.reset();
  testPrint(env_.api, d->id, requestValues(category_, *d, values_, nullptr), idValue(),
            lifetime_.wrap([this](core::ApiResult r) {
              printTesting_ = false;
              if (r.ok()) {
                printResult_ = PrintTestResult::fromJson(r.value);
              } else {
                printError_ = messageOf(r);
              }
              env_.render();
            }));
  env_.render();
}

// Creates an assignment while adding and updates the stored one while editing; one without an id
// can't be addressed, so it is refused. The barrier check comes before saving_ is set, otherwise
// an incomplete barrier would leave the dialog locked with no reply to free it.
void DeviceEditor::save() {
  const DriverDescriptor* d = driver();
  if (!d || saving_ || (editing_ && !editing_->id)) return;
  // Readers and cameras are tied to a barrier, so they need one before saving. Controllers and
  // printers skip this.
  if ((category_ == "reader" || category_ == "camera") && !barrier_.complete()) {
    saveError_ = t("setup.pickBarrier");
    env_.render();
    return;
  }
  saving_ = true;
  saveError_.reset();
  // Built once from the whole form: field values, wiring, barrier and anpr_ settings. Later edits
  // can't slip in, since the handlers refuse them while saving_ is set.
  const json config = savedConfig(category_, *d, values_, wiringEditor_ ? &wiring_ : nullptr, barrier_, anpr_);
  auto done = lifetime_.wrap([this](core::ApiResult r) {
    saving_ = false;
    if (r.ok()) {
      // Returns right after the callback without rendering, so this code doesn't touch the editor
      // once the owner has been told. Warnings in the reply go to the owner and aren't shown here.
      if (callbacks_.saved) callbacks_.saved(warningsOf(r.value));
      return;
    }
    saveError_ = t("setup.saveFailed", {arg("error", messageOf(r))});
    env_.render();
  });
  // An update sends the id, configuration and chosen address but no driver, which can't change
  // while editing.
  if (editing_) {
    updateAssignment(env_.api, *editing_->id, config, chosenIp_, std::move(done));
  } else {
    createAssignment(env_.api, category_, d->id, config, chosenIp_, std::move(done));
  }
  env_.render();
}

// Writes the rows as "label: value", one per line, for pasting elsewhere. It does nothing when the
// environment offers no copy function or when the rows aren't complete yet.
void DeviceEditor::copyAlarmSettings() {
  if (!env_.copyText) return;
  const auto rows = alarmRows();
  if (rows.empty()) return;
  std::string text;
  for (const auto& [label, value] : rows) {
    if (!text.empty()) text += "\n";
    text += label + ": " + value;
  }
  env_.copyText(text);
  copied_ = true;
  // A second copy restarts the two seconds. Copies at 0 and 1500 ms keep the text until 3500 ms;
  // without the cancel, the first timer would turn it back at 2000 ms.
  if (copiedTimer_) env_.clock.cancel(copiedTimer_);
  copiedTimer_ = env_.clock.schedule(kCopiedMs, lifetime_.wrap([this] {
    // Zeroed because the timer has fired, so neither the destructor nor the next copy tries to
    // cancel it.
    copiedTimer_ = 0;
    copied_ = false;
    env_.render();
  }));
  env_.render();
}

// Refused while a save is under way, so the dialog stays to show how it ended. The owner takes the
// dialog down; this only passes the wish on.
void DeviceEditor::close() {
  if (saving_) return;
  if (callbacks_.close) callbacks_.close();
}

// Compares what the form now needs with what was last asked for and acts only on a difference, so
// it can be called after any change without repeating requests. It renders only when a reply
// arrives; callers render their own change.
void DeviceEditor::follow() {
  // Push addresses: wanted while a test result is there, the host is set and the driver pushes.
  const DriverDescriptor* d = driver();
  std::string host;
  // The host stays empty unless a test has succeeded, the driver can push and the values hold a
  // host. An empty host means no addresses are wanted.
  if (d && testResult_ && catalog_.canPush(d->id)) {
    const json v = requestValues(category_, *d, values_, nullptr);
    if (auto h = core::fields::nonEmptyText(v, "host")) host = *h;
  }
  if (host != pushHost_) {
    // Remembered before the reply comes, so a failed lookup isn't repeated on each call; it takes
    // a change of host, such as the one a new test causes.
    pushHost_ = host;
    push_.reset();
    // Raised even when the host became empty, which makes a lookup still on its way outdated. If
    // request 4 is out and the result is cleared, the counter reads 5 and the reply to 4 is
    // ignored.
    const std::uint64_t request = ++pushRequest_;
    if (!host.empty()) {
      fetchBackendIps(env_.api, host, lifetime_.wrap([this, request](core::ApiResult r) {
        if (request != pushRequest_) return;  // for an older host, or the result was cleared
        if (!r.ok()) {
          push_.reset();
        } else {
          push_ = BackendIps::fromJson(r.value);
          // An address already chosen is kept, even if the new list lacks it. Otherwise the first
          // candidate on the device's subnet is taken; if there is none, the choice stays open and
          // pushBlock() prompts for it.
          if (!chosenIp_) {
            for (const auto& c : push_->candidates) {
              if (c.onDeviceSubnet) {
                chosenIp_ = c.ip;
                break;
              }
            }
          }
        }
        env_.render();
      }));
    }
  }
  // USB printers: asked once each time the transport becomes USB.
  const bool usb = category_ == "printer" && d && isUsbTransport(values_);
  if (usb && !usbAsked_) {
    usbAsked_ = true;
    usbPrinters_.reset();
    const std::uint64_t request = ++usbRequest_;
    fetchUsbPrinters(env_.api, lifetime_.wrap([this, request](core::ApiResult r) {
      if (request != usbRequest_) return;
      // A failed request counts as an empty list. So an unset usbPrinters_ means "no answer yet"
      // and an empty one "nothing found", and devicePathControl() shows its hint only for the
      // second.
      usbPrinters_ = r.ok() ? usbPrintersOf(r.value) : std::vector<UsbPrinter>{};
      auto path = values_.find("devicePath");
      // A missing key, null and empty text all count as no path. Only then is the first printer
      // found filled in, so a stored or typed path isn't overwritten.
      const bool unset = path == values_.end() || path->second.is_null() ||
                         (path->second.is_string() && path->second.get<std::string>().empty());
      if (!usbPrinters_->empty() && unset && isUsbTransport(values_)) {
        values_["devicePath"] = usbPrinters_->front().path;
        // The path was set by code and not by typing, so the control has to take over the new
        // text.
        ++valuesRev_;
      }
      env_.render();
    }));
  } else if (!usb && usbAsked_) {
    // Leaving USB resets the question, so coming back asks again and sees printers plugged in
    // meanwhile. The raised counter makes a late reply count as outdated, which keeps it from
    // filling in a path for another transport.
    usbAsked_ = false;
    ++usbRequest_;
    usbPrinters_.reset();
  }
}

// ---- render -----------------------------------------------------------------------------------------

namespace {
// Puts a label above a control. The control must have been built with the same fieldId, or a click
// on the label won't reach it. Required fields get " *" after the label; nothing is enforced here.
Element field(const std::string& fieldId, const std::string& labelText, Element control, bool required = false) {
  return div(cls("field"), label(cls("label"), htmlFor(fieldId), required ? labelText + " *" : labelText),
             std::move(control));
}
}  // namespace

Element DeviceEditor::driverBlock() const {
  // The render methods are const, while the event handlers change the editor; forHandlers()
  // supplies the pointer they do that through.
  auto* self = forHandlers(this);
  const auto& drivers = catalog_.driversOf(category_);
  // The hint replaces the select only while adding. When editing, the select is shown even for an
  // empty catalogue, as it still has to name the stored driver.
  if (drivers.empty() && !editing_) return p(cls("hint"), testId("device-no-drivers"), t("setup.noDrivers"));
  Element choice = select(id("device-driver"), cls("input"), testId("device-driver"), ariaLabel(t("setup.chooseDevice")),
                          disabled(editing_.has_value() || saving_),
                          value(driverId_, valuesRev_),
                          onChange("device.driver", [self](const std::string& v) { self->chooseDriver(v); }));
  // The prompt exists only until a driver is chosen, so after that the list offers no way back to
  // "none".
  if (driverId_.empty()) choice.addChild(option(attr("value", ""), attr("selected", ""), t("setup.chooseDevice")));
  bool listed = false;
  for (const auto& d : drivers) {
    const bool chosen = d.id == driverId_;
    listed = listed || chosen;
    std::string text = d.label;
    // A label "Gate" with transports "tcp" and "usb" reads "Gate (tcp, usb)".
    if (!d.transports.empty()) text += " (" + joined(d.transports, ", ") + ")";
    choice.addChild(option(attr("value", d.id), when(chosen, attr("selected", "")), text));
  }
  // A stored driver the catalogue doesn't offer gets its own option under its bare id; without it
  // the select would have no entry matching its value.
  if (!driverId_.empty() && !listed) choice.addChild(option(attr("value", driverId_), attr("selected", ""), driverId_));
  return div(cls("field"), std::move(choice));
}

// Shows the scan button and what the last scan brought. An unset found_ means there is no finished
// scan to show and adds nothing; an empty one means the scan found no devices and adds the hint.
Element DeviceEditor::scanBlock(const DriverDescriptor& d) const {
  auto* self = forHandlers(this);
  Element block = div(cls("device-scan"), testId("device-scan"),
                      button(type("button"), cls(btn(frame::ButtonKind::Ghost, frame::ButtonSize::Small)),
                             testId("device-scan-button"), disabled(scanning_ || saving_),
                             attr("aria-busy", scanning_ ? "true" : "false"),
                             onClick("device.scan", [self] { self->scan(); }), scanning_ ? frame::spinner() : nothing(),
                             t(scanning_ ? "setup.scanning" : "setup.scan")));
  if (scanError_) block.addChild(span(cls("tone-red"), role("alert"), testId("device-scan-error"), " " + *scanError_));
  if (found_ && found_->empty()) block.addChild(p(cls("hint"), t("setup.noControllersFound")));
  if (found_) {
    for (std::size_t i = 0; i < found_->size(); ++i) {
      const auto& dev = (*found_)[i];
      // The position in found_ goes to use(), which looks the device up again on the click instead
      // of holding on to this reference.
      Element line = div(cls("device-found"), testId("device-found"),
                         button(type("button"), cls(btn(frame::ButtonKind::Primary, frame::ButtonSize::Small)),
                                disabled(saving_), onClick("device.use", std::to_string(i), [self, i] { self->use(i); }),
                                t("setup.use")),
                         " ", strong(dev.label), " ", healthBadge(dev.healthStatus));
      if (dev.firmware) line.addChild(span(cls("tone-muted"), " · fw " + *dev.firmware));
      block.addChild(std::move(line));
    }
  }
  (void)d;
  return block;
}

// Offers free text as long as no printers are known, which covers both the wait for the reply and
// an empty reply, and a list of paths once there are some.
Element DeviceEditor::devicePathControl(const ConfigField& f, const std::string& fieldId) const {
  auto* self = forHandlers(this);
  const std::string shown = shownText(f, values_);
  if (!usbPrinters_ || usbPrinters_->empty()) {
    return div(input(id(fieldId), cls("input"), type("text"), plainEntry(), testId("device-field-" + f.key),
                     value(shown, valuesRev_), placeholder(f.help), disabled(saving_),
                     onInput("device.devicePath", [self, key = f.key](const std::string& v) { self->setValue(key, v, false); })),
               usbPrinters_ ? p(cls("hint tone-amber"), testId("device-usb-none"), t("setup.usbNoneFound")) : nothing());
  }
  // The offered paths: a stored one no longer present first, then every printer found.
  std::vector<std::pair<std::string, std::string>> offered;
  bool present = false;
  for (const auto& pr : *usbPrinters_) present = present || pr.path == shown;
  if (!shown.empty() && !present) offered.push_back({shown, t("setup.usbSavedMissing")});
  for (const auto& pr : *usbPrinters_) offered.push_back({pr.path, pr.description});
  // Options carry positions in offered, not paths. With P9 stored but absent and P1 and P2 found,
  // offered is P9, P1, P2: the select stands at "0", and picking "2" stores P2.
  std::string chosenValue;
  for (std::size_t i = 0; i < offered.size() && chosenValue.empty(); ++i) {
    if (offered[i].first == shown) chosenValue = std::to_string(i);
  }
  Element choice = select(id(fieldId), cls("input"), testId("device-field-" + f.key), disabled(saving_),
                          value(chosenValue, valuesRev_),
                          onChange("device.devicePathChoice", [self, key = f.key, offered](const std::string& v) {
                            if (auto i = indexOf(v); i && *i < offered.size()) self->setValue(key, offered[*i].first, false);
                          }));
  if (shown.empty()) choice.addChild(option(attr("value", ""), attr("selected", ""), t("setup.choose")));
  for (std::size_t i = 0; i < offered.size(); ++i) {
    const auto& [path, description] = offered[i];
    choice.addChild(option(attr("value", std::to_string(i)), when(path == shown, attr("selected", "")),
                           description.empty() ? path : path + " — " + description));
  }
  return choice;
}

// Builds the control for one field; the first matching case wins: checkbox, printer path, select,
// secret, then plain text. The index must be a valid position in configFields. It also names the
// element and its action, so two fields of a driver don't collide.
Element DeviceEditor::fieldControl(const DriverDescriptor& d, std::size_t index) const {
  auto* self = forHandlers(this);
  const ConfigField& f = d.configFields[index];
  const std::string fieldId = "device-field-" + std::to_string(index);
  const std::string action = "device.field." + std::to_string(index);
  const std::string key = f.key;
  if (f.type == "boolean") {
    return div(cls("field field-check"),
               label(cls("check"), htmlFor(fieldId),
                     input(id(fieldId), type("checkbox"), testId("device-field-" + key), checked(shownFlag(f, values_)),
                           disabled(saving_),
                           onChange(action, [self, key](const std::string& v) { self->setValue(key, v == "true", false); })),
                     " ", strong(f.required ? f.label + " *" : f.label)),
               f.help.empty() ? nothing() : p(cls("hint"), f.help));
  }
  if (f.key == "devicePath" && category_ == "printer") {
    return field(fieldId, f.label, devicePathControl(f, fieldId), f.required);
  }
  if (f.type == "select") {
    const auto it = values_.find(key);
    // A missing or null value shows the field's default. The default is only displayed: values_
    // isn't changed until the user picks something.
    const json current = it != values_.end() && !it->second.is_null() ? it->second : f.defaultValue;
    const std::string currentText = valueText(current);
    bool listed = false;
    std::string chosenValue;
    // Values are compared as text, but options carry positions, so that picking one stores its
    // original JSON value. With options 1 and 2 and a stored "2", position 1 is selected; choosing
    // it by hand would store the number 2. The loop stops at the first match.
    for (std::size_t i = 0; i < f.options.size() && !listed; ++i) {
      listed = !current.is_null() && f.options[i].valueText == currentText;
      if (listed) chosenValue = std::to_string(i);
    }
    // A word instead of a number, so it can't be mistaken for a position: indexOf("stored") gives
    // nothing and the handler leaves the value alone.
    if (!listed && !current.is_null() && !currentText.empty()) chosenValue = "stored";
    Element choice = select(id(fieldId), cls("input"), testId("device-field-" + key), disabled(saving_),
                            value(chosenValue, valuesRev_),
                            onChange(action, [self, key, options = f.options](const std::string& v) {
                              if (auto i = indexOf(v); i && *i < options.size()) self->setValue(key, options[*i].value, false);
                            }));
    // The prompt appears when there is no value, or when it is empty text and no option stands for
    // that. An option whose own text is empty counts as a normal choice.
    if (current.is_null() || (currentText.empty() && !listed)) {
      choice.addChild(option(attr("value", ""), attr("selected", ""), t("setup.choose")));
    } else if (!listed) {
      // A stored value the catalogue no longer offers still shows, as it is sent.
      choice.addChild(option(attr("value", "stored"), attr("selected", ""), currentText));
    }
    for (std::size_t i = 0; i < f.options.size(); ++i) {
      const bool chosen = chosenValue == std::to_string(i);
      choice.addChild(option(attr("value", std::to_string(i)), when(chosen, attr("selected", "")), f.options[i].label));
    }
    return field(fieldId, f.label, std::move(choice), f.required);
  }
  if (f.type == "secret") {
    // The input gets only the revision, never the stored text, unlike the other text fields.
    // Revealing switches the input type and doesn't touch values_.
    const bool shown = revealed_.count(key) > 0;
    return field(fieldId, f.label,
                 div(cls("secret-field"),
                     input(id(fieldId), cls("input"), type(shown ? "text" : "password"), testId("device-field-" + key),
                           attr("autocomplete", "off"), plainEntry(), secretValue(valuesRev_), placeholder(f.help),
                           disabled(saving_),
                           onInput(action, [self, key](const std::string& v) { self->setValue(key, v, false); })),
                     button(type("button"), cls(btn(frame::ButtonKind::Ghost, frame::ButtonSize::Small)),
                            testId("device-reveal-" + key), title(t(shown ? "setup.hideSecret" : "setup.revealSecret")),
                            ariaLabel(t(shown ? "setup.hideSecret" : "setup.revealSecret")), attr("aria-pressed", shown ? "true" : "false"),
                            onClick("device.reveal", std::to_string(index), [self, key] {
                              // erase() returns how many entries it removed: 1 means the field was
                              // revealed and is now hidden, 0 means it was hidden and gets
                              // inserted. The set is keyed by field key, so each secret toggles on
                              // its own.
                              if (!self->revealed_.erase(key)) self->revealed_.insert(key);
                              self->env_.render();
                            }),
                            shown ? "🙈" : "👁")),
                 f.required);
  }
  // Numbers and ports stay text inputs with a hint for a numeric keyboard. What is typed is stored
  // as a string, so half-typed or wrong input isn't lost.
  const bool numeric = f.type == "number" || f.type == "port";
  return field(fieldId, f.label,
               input(id(fieldId), cls(numeric ? "input num" : "input"), type("text"), testId("device-field-" + key),
                     when(numeric, attr("inputmode", "numeric")), plainEntry(), value(shownText(f, values_), valuesRev_),
                     placeholder(f.help), disabled(saving_),
                     onInput(action, [self, key](const std::string& v) { self->setValue(key, v, false); })),
               f.required);
}

// Lets the user pick a controller and then one of its relays. chosenController() walks the same
// list as controllers(), so comparing pointers finds the selected row.
Element DeviceEditor::barrierPanel() const {
  auto* self = forHandlers(this);
  const auto list = controllers();
  const DeviceAssignment* chosen = chosenController();
  std::string controllerValue;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i] == chosen) controllerValue = std::to_string(i);
  }
  Element controllerChoice =
      select(id("device-controller"), cls("input"), testId("device-controller"), disabled(saving_), value(controllerValue),
             onChange("device.controller", [self](const std::string& v) { self->chooseController(v); }));
  if (!chosen) {
    // A stored controller that no longer exists shows as "?" (it is what a save would send).
    controllerChoice.addChild(option(attr("value", ""), attr("selected", ""),
                                     barrier_.controllerId.is_null() ? t("setup.choose") : std::string("?")));
  }
  for (std::size_t i = 0; i < list.size(); ++i) {
    std::string text = list[i]->driverId;
    if (auto host = list[i]->text("host")) text += " (" + *host + ")";
    controllerChoice.addChild(option(attr("value", std::to_string(i)), when(list[i] == chosen, attr("selected", "")), text));
  }
  // Relays come from the chosen controller's stored configuration; without a controller the list
  // is empty and the select is disabled. The relay pointer refers into this list, so the list
  // mustn't change while the options are built.
  const auto relays = chosen ? barrierRelays(chosen->config) : std::vector<StoredRelay>{};
  const StoredRelay* relay = nullptr;
  for (const auto& r : relays) {
    if (barrier_.relay && r.relay == *barrier_.relay) relay = &r;
  }
  Element relayChoice = select(id("device-relay"), cls("input"), testId("device-relay"), disabled(!chosen || saving_),
                               value(relay ? std::to_string(relay->relay) : std::string()),
                               onChange("device.relay", [self](const std::string& v) { self->chooseRelay(v); }));
  // Shown when no relay is picked, and also when the picked number isn't among this controller's
  // relays.
  if (!relay) relayChoice.addChild(option(attr("value", ""), attr("selected", ""), t("setup.choose")));
  for (const auto& r : relays) {
    relayChoice.addChild(option(attr("value", std::to_string(r.relay)), when(&r == relay, attr("selected", "")),
                                relayLabel(r.relay, r.direction)));
  }
  Element panel = div(cls("device-barrier"), testId("device-barrier"), h3(cls("section-title"), t("setup.whichBarrier")),
                      div(cls("field-row"), field("device-controller", t("setup.controller"), std::move(controllerChoice)),
                          field("device-relay", t("setup.relay"), std::move(relayChoice))));
  // The direction isn't set in this dialog; it is read from the relay, and the badge tells the
  // user what the device takes over.
  if (relay) {
    panel.addChild(span(cls("badge " + directionTone(relay->direction)), testId("device-inherits"),
                        t("setup.inherits", {arg("direction", directionText(relay->direction))})));
  }
  // Explains an empty relay list. Without a controller the note stays away, as the missing choice
  // is then the reason.
  if (chosen && relays.empty()) {
    panel.addChild(p(cls("tone-amber"), testId("device-no-relays"), t("setup.noRelaysConfigured")));
  }
  return panel;
}

Element DeviceEditor::anprBlock() const {
  auto* self = forHandlers(this);
  Element block = div(cls("device-anpr"), label(cls("check"), htmlFor("device-anpr"),
                                                input(id("device-anpr"), type("checkbox"), testId("device-anpr"), checked(anpr_.on),
                                                      disabled(saving_), onChange("device.anpr", [self](const std::string& v) {
                                                        // The disabled attribute blocks the box on screen;
                                                        // this check covers an event that still arrives
                                                        // after the save has taken its copy of the settings.
                                                        if (self->saving_) return;
                                                        self->anpr_.on = v == "true";
                                                        // A plate outcome is dropped on both switching on
                                                        // and off, so turning the box back on doesn't bring
                                                        // up an old one. autoTrigger is left alone and
                                                        // returns as it was.
                                                        self->anprResult_.reset();
                                                        self->anprError_.reset();
                                                        self->env_.render();
                                                      })),
                                                " ", strong(t("setup.anpr"))),
                      p(cls("hint"), t("setup.anprHint")));
  if (anpr_.on) {
    block.addChild(label(cls("check"), htmlFor("device-anpr-auto"),
                         input(id("device-anpr-auto"), type("checkbox"), testId("device-anpr-auto"),
                               checked(anpr_.autoTrigger), disabled(saving_),
                               onChange("device.anprAuto", [self](const std::string& v) {
                                 if (self->saving_) return;
                                 self->anpr_.autoTrigger = v == "true";
                                 self->env_.render();
                               })),
                         " ", strong(t("setup.anprAuto"))));
    block.addChild(p(cls("hint"), t("setup.anprAutoHint")));
  }
  return block;
}

// Gives four rows or none, so a half-filled set is never shown or copied. The path needs the id of
// a saved assignment; an id of "7" makes it end in "/7/event". Address and port come from the push
// lookup, which needs a successful test first.
std::vector<std::pair<std::string, std::string>> DeviceEditor::alarmRows() const {
  if (!editing_ || !editing_->id || !chosenIp_ || !push_ || !push_->port) return {};
  return {{t("setup.alarmFieldHost"), *chosenIp_},
          {t("setup.alarmFieldUrl"), "/api/devices/hikvision/" + *editing_->id + "/event"},
          {t("setup.alarmFieldProtocol"), "HTTP"},
          {t("setup.alarmFieldPort"), std::to_string(*push_->port)}};
}

// Has three states: a new device is told to save first, a saved one without complete rows is told
// to test first, and after that the rows appear.
Element DeviceEditor::alarmBlock() const {
  auto* self = forHandlers(this);
  Element block = div(cls("device-alarm panel-inset"), testId("device-alarm"), h3(cls("section-title"), t("setup.alarmUrlTitle")));
  if (!editing_) {
    block.addChild(p(cls("hint"), testId("device-alarm-state"), t("setup.alarmUrlSaveFirst")));
    return block;
  }
  const auto rows = alarmRows();
  if (rows.empty()) {
    block.addChild(p(cls("hint tone-amber"), testId("device-alarm-state"), t("setup.alarmUrlTestFirst")));
    return block;
  }
  Element list = div(cls("device-alarm-rows"), testId("device-alarm-rows"));
  for (const auto& [label, v] : rows) list.addChild(frame::labelValueRow(label, span(cls("mono"), v)));
  block.addChild(std::move(list));
  // The button is left out when the environment can't copy; the rows can still be read from the
  // screen.
  if (env_.copyText) {
    block.addChild(button(type("button"), cls(btn(frame::ButtonKind::Ghost, frame::ButtonSize::Small)), testId("device-alarm-copy"),
                          onClick("device.alarmCopy", [self] { self->copyAlarmSettings(); }),
                          t(copied_ ? "setup.alarmUrlCopied" : "setup.alarmUrlCopy")));
  }
  block.addChild(p(cls("hint"), t("setup.alarmUrlHint")));
  return block;
}

Element DeviceEditor::actions(const DriverDescriptor* d) const {
  auto* self = forHandlers(this);
  // Follows the opening checks of save(). An incomplete barrier isn't included, so the button
  // stays usable and save() can say what is missing.
  const bool canSave = d && !saving_ && !(editing_ && !editing_->id);
  return div(cls("dialog-actions device-actions"),
             button(type("button"), cls(btn(frame::ButtonKind::Ghost)), testId("device-test"), disabled(!d || testing_ || saving_),
                    attr("aria-busy", testing_ ? "true" : "false"), onClick("device.test", [self] { self->test(); }),
                    testing_ ? frame::spinner() : nothing(), t(testing_ ? "setup.testing" : "setup.test")),
             button(type("button"), cls(btn(frame::ButtonKind::Primary)), testId("device-save"), disabled(!canSave),
                    attr("aria-busy", saving_ ? "true" : "false"), onClick("device.save", [self] { self->save(); }),
                    saving_ ? frame::spinner() : nothing(),
                    t(saving_ ? "setup.saving" : editing_ ? "setup.saveChanges" : "setup.saveConfigure")),
             button(type("button"), cls(btn(frame::ButtonKind::Ghost)), testId("device-cancel"), disabled(saving_),
                    onClick("device.cancel", [self] { self->close(); }), t("setup.cancel")));
}

// The container is added even with nothing to report, so the outcome has a fixed place. Health and
// preconditions are separate: a healthy device can still list issues, and those marked fixable get
// a note that saving corrects them.
Element DeviceEditor::testOutcome() const {
  Element out = div(cls("device-test-outcome"), testId("device-test-outcome"));
  if (testError_) out.addChild(p(cls("tone-red"), role("alert"), t("setup.testFailed", {arg("error", *testError_)})));
  if (testResult_) {
    Element health = p(t("setup.deviceLabel"), " ", healthBadge(testResult_->healthStatus));
    if (testResult_->healthDetail) health.addChild(span(" — " + *testResult_->healthDetail));
    out.addChild(std::move(health));
    if (testResult_->preconditionsOk) {
      out.addChild(p(cls("tone-green"), t("setup.preconditionsOk")));
    } else {
      for (const auto& issue : testResult_->issues) {
        out.addChild(p(cls("tone-amber"), "⚠ " + issue.message,
                       issue.fixable ? span(" " + t("setup.autoFixedOnSave")) : nothing()));
      }
    }
  }
  return out;
}

Element DeviceEditor::anprTestBlock() const {
  auto* self = forHandlers(this);
  Element block = div(cls("device-anpr-test"), testId("device-anpr-test"),
                      button(type("button"), cls(btn(frame::ButtonKind::Ghost, frame::ButtonSize::Small)), testId("device-anpr-test-button"),
                             disabled(anprTesting_ || saving_), attr("aria-busy", anprTesting_ ? "true" : "false"),
                             onClick("device.anprTest", [self] { self->testPlate(); }), anprTesting_ ? frame::spinner() : nothing(),
                             t(anprTesting_ ? "setup.anprTesting" : "setup.testAnpr")),
                      p(cls("hint"), t("setup.testAnprHint")));
  Element outcome = div(testId("device-anpr-outcome"));
  // Three outcomes are kept apart: the request failed, a plate was read, or the test ran but gave
  // no plate and says why. Before the first test the outcome box is empty.
  if (anprError_) {
    outcome.addChild(p(cls("tone-red"), role("alert"), t("setup.testFailed", {arg("error", *anprError_)})));
  } else if (anprResult_ && anprResult_->ok) {
    const auto& r = *anprResult_;
    // Confidence comes as a fraction and is shown as a whole percentage: 0.873 becomes 87.3 and
    // then 87. A missing one shows a dash.
    const std::string confidence = r.confidence ? core::numberText(std::round(*r.confidence * 100)) : std::string("—");
    outcome.addChild(p(span(cls("tone-green"), t("setup.anprOk", {arg("plate", r.plate), arg("confidence", confidence),
                                                                  arg("ms", r.tookMs ? std::to_string(*r.tookMs) : "—")})),
                       r.lowConfidence ? span(cls("tone-amber"), " " + t("setup.anprLowConfidence")) : nothing()));
  } else if (anprResult_) {
    const auto& r = *anprResult_;
    std::string text = "⚠ " + reasonText("setup.anprFail.", r.reason);
    if (r.detail) text += " — " + *r.detail;
    if (r.tookMs) text += " (" + t("setup.anprTookMs", {arg("ms", static_cast<long long>(*r.tookMs))}) + ")";
    outcome.addChild(p(cls("tone-amber"), text));
  }
  block.addChild(std::move(outcome));
  return block;
}

Element DeviceEditor::printTestBlock() const {
  auto* self = forHandlers(this);
  Element block = div(cls("device-print-test"), testId("device-print-test"),
                      button(type("button"), cls(btn(frame::ButtonKind::Ghost, frame::ButtonSize::Small)), testId("device-print-test-button"),
                             disabled(printTesting_ || saving_), attr("aria-busy", printTesting_ ? "true" : "false"),
                             onClick("device.printTest", [self] { self->testSlip(); }), printTesting_ ? frame::spinner() : nothing(),
                             t(printTesting_ ? "setup.printTesting" : "setup.testPrint")),
                      p(cls("hint"), t("setup.testPrintHint")));
  Element outcome = div(testId("device-print-outcome"));
  // An error here means the request itself failed. A result that isn't ok means the test was
  // answered but the print didn't work, so it is shown in amber with its reason.
  if (printError_) {
    outcome.addChild(p(cls("tone-red"), role("alert"), t("setup.testFailed", {arg("error", *printError_)})));
  } else if (printResult_ && printResult_->ok) {
    outcome.addChild(p(cls("tone-green"), t("setup.printOk", {arg("ms", printResult_->tookMs ? std::to_string(*printResult_->tookMs) : "—")})));
  } else if (printResult_) {
    std::string text = "⚠ " + reasonText("setup.printFail.", printResult_->reason);
    if (printResult_->detail) text += " — " + *printResult_->detail;
    outcome.addChild(p(cls("tone-amber"), text));
  }
  block.addChild(std::move(outcome));
  return block;
}

// Needs push_ to be set, as it is read without a check; render() calls this only when there are
// candidates.
Element DeviceEditor::pushBlock() const {
  auto* self = forHandlers(this);
  const auto& candidates = push_->candidates;
  bool anyOnSubnet = false;
  bool chosenListed = false;
  for (const auto& c : candidates) {
    anyOnSubnet = anyOnSubnet || c.onDeviceSubnet;
    chosenListed = chosenListed || (chosenIp_ && c.ip == *chosenIp_);
  }
  // "chosen" stands for an address picked earlier that the present list lacks. If the address is
  // listed, its position replaces this: the second candidate gives "1". With no address at all the
  // value stays empty.
  std::string chosenValue = chosenIp_ && !chosenListed ? "chosen" : "";
  for (std::size_t i = 0; i < candidates.size() && chosenIp_; ++i) {
    if (candidates[i].ip == *chosenIp_) {
      chosenValue = std::to_string(i);
      break;
    }
  }
  Element choice = select(id("device-push-ip"), cls("input"), testId("device-push-ip"), disabled(saving_), value(chosenValue),
                          onChange("device.pushIp", [self, candidates](const std::string& v) {
                            if (auto i = indexOf(v); i && *i < candidates.size()) {
                              self->chosenIp_ = candidates[*i].ip;
                              self->env_.render();
                            }
                          }));
  // The prompt is shown while nothing is chosen, and also when no candidate shares the device's
  // subnet and the chosen address isn't listed. It is selected only in the first case and can't be
  // picked by hand.
  if (!chosenIp_ || (!anyOnSubnet && !chosenListed)) {
    choice.addChild(option(attr("value", ""), attr("disabled", ""), when(!chosenIp_, attr("selected", "")), t("setup.chooseAddress")));
  }
  if (chosenIp_ && !chosenListed) choice.addChild(option(attr("value", "chosen"), attr("selected", ""), *chosenIp_));
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const auto& c = candidates[i];
    std::string text = c.ip + " (" + c.iface + ")";
    if (c.onDeviceSubnet) text += " " + t("setup.onDeviceSubnet");
    choice.addChild(option(attr("value", std::to_string(i)), when(chosenValue == std::to_string(i), attr("selected", "")), text));
  }
  return div(cls("device-push"), testId("device-push"),
             div(cls("field-row"), field("device-push-ip", t("setup.backendPushIp"), std::move(choice)),
                 anyOnSubnet ? nothing() : span(cls("tone-amber"), testId("device-no-nic"), t("setup.noNicOnSubnet"))),
             p(cls("hint"), t("setup.backendIpHint")));
}

// Puts the dialog together from the current state. A chosen id the catalogue lacks gives no d:
// fields, scan and plate or print tests are then left out, while wiring and barrier still show and
// both test and save are disabled.
Element DeviceEditor::render() const {
  auto* self = forHandlers(this);
  const DriverDescriptor* d = driver();
  Element body = div(cls("device-editor"), testId("device-editor"), driverBlock());
  if (!driverId_.empty()) {
    if (d && !d->description.empty()) body.addChild(p(cls("hint"), testId("device-description"), d->description));
    if (d && !editing_ && catalog_.canDiscover(d->id)) body.addChild(scanBlock(*d));
    if (d) {
      Element fields = div(cls("device-fields"), testId("device-fields"));
      for (std::size_t i = 0; i < d->configFields.size(); ++i) {
        // Hidden fields are skipped, but i still counts them. A field therefore keeps its element
        // id and action name when another one appears or disappears.
        if (fieldShown(category_, d->configFields[i], values_)) fields.addChild(fieldControl(*d, i));
      }
      body.addChild(std::move(fields));
    }
    if (wiringEditor_) body.addChild(wiringEditor_->render());
    if (category_ == "reader" || category_ == "camera") body.addChild(barrierPanel());
    if (category_ == "camera") body.addChild(anprBlock());
    if (alarmPushOn()) body.addChild(alarmBlock());
  }
  body.addChild(actions(d));
  if (!driverId_.empty()) {
    body.addChild(testOutcome());
    if (category_ == "camera" && anpr_.on && d) body.addChild(anprTestBlock());
    if (category_ == "printer" && d) body.addChild(printTestBlock());
    // push_ is set only after a successful test and lookup, so the address choice disappears as
    // soon as an edit clears the test result.
    if (push_ && !push_->candidates.empty()) body.addChild(pushBlock());
  }
  if (saveError_) body.addChild(div(cls("error-box"), role("alert"), testId("device-save-error"), *saveError_));
  const std::string n = noun(category_);
  // The dialog's own way of closing goes through close() like the cancel button, so a running save
  // blocks it as well.
  return frame::modalDialog({"device-dialog", t(editing_ ? "setup.editTitle" : "setup.addTitle", {arg("noun", n)}),
                             frame::DialogWidth::Wide, [self] { self->close(); }},
                            std::move(body));
}

}  // namespace site
