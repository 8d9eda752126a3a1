// The records the terminal reads from the server's answers. The first byte picks a group of
// readers; the rest is the answer's text. Every reader must take any JSON without crashing, and
// what the terminal shows of a record (labels, amounts, dates) must be computable from it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "admin/backup_queries.hpp"
#include "admin/logs_queries.hpp"
#include "admin/recycle_bin_queries.hpp"
#include "admin/role_records.hpp"
#include "admin/user_records.hpp"
#include "booth/active_sessions.hpp"
#include "booth/booth_queries.hpp"
#include "booth/booth_requests.hpp"
#include "booth/events.hpp"
#include "booth/session_quote.hpp"
#include "booth/snapshots.hpp"
#include "cash/drawer_records.hpp"
#include "cash/shift_history.hpp"
#include "cash/shift_records.hpp"
#include "core/live_records.hpp"
#include "core/module_catalog.hpp"
#include "core/session.hpp"
#include "reports/report_records.hpp"
#include "site/controller_wiring.hpp"
#include "site/device_records.hpp"
#include "site/site_records.hpp"
#include "subscriptions/plan_records.hpp"
#include "subscriptions/subscription_records.hpp"
#include "tariff/simulation.hpp"
#include "tariff/tariff_records.hpp"

namespace {

using json = nlohmann::json;

// Tries the same value as an answer holding events, as a plain list and as a single event, and
// pools whatever was accepted, so the label functions run for whichever shape the input has. One
// event can be pooled more than once, which only repeats work. The catalogue calls at the end take
// the raw value, so they run even when no event was read.
void ledgerEvents(const json& j, const core::SourceText& text) {
  std::vector<core::LedgerEvent> events = booth::eventsOf(j, text);
  if (auto list = core::LedgerEvent::listFromJson(j, text)) events.insert(events.end(), list->begin(), list->end());
  if (auto one = core::LedgerEvent::fromJson(j)) events.push_back(*one);
  for (const auto& e : events) {
    (void)booth::eventLabelText(e);
    (void)booth::whoText(e);
    (void)booth::eventLineText(e);
    (void)booth::eventBadges(e);
    (void)booth::isRefusedAnomaly(e);
  }
  (void)core::ModuleCatalog::placeholderValues(j);
  (void)core::ModuleCatalog::tillOfRecord(j);
  (void)core::ModuleCatalog::reasonText(j, [](const std::string& key, const core::PlaceholderValues&) { return key; });
}

}  // namespace

// Results are cast to void and no value is compared here, so an input fails only by crashing a
// reader or by an exception that leaves this function.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t group = data[0];
  // Shared ownership because the event and shift report readers take the source text along with
  // the parsed value. The selector byte is left out, so a one-byte input gives an empty text,
  // which is not JSON and ends the run below.
  auto text = std::make_shared<const std::string>(reinterpret_cast<const char*>(data + 1), size - 1);
  // The last argument turns parse exceptions off: malformed text comes back as a discarded value
  // instead of a throw that would look like a reader's failure.
  const json j = json::parse(*text, nullptr, false);
  // Past this point the root is valid JSON, but of any type: an object, an array, a number or
  // null.
  if (j.is_discarded()) return 0;

  // The remainder is 0 to 11 and each has a case: byte 3 and byte 255 (21 × 12 + 3) both pick the
  // shifts. Changing the 12 changes what stored inputs reach; with 13, byte 12 would no longer
  // pick group 0.
  switch (group % 12) {
    case 0: {  // the signed-in user
      if (auto user = core::SessionUser::fromJson(j)) {
        (void)core::hasPermission(user, "shift.open");
        (void)core::clampFontScale(user->fontScale);
      }
      break;
    }
    case 1:  // ledger events, as listed and as pushed
      ledgerEvents(j, text);
      break;
    case 2: {  // the quote of a session at the booth, active sessions, pictures, booth answers
      booth::SessionQuote q = booth::SessionQuote::fromJson(j);
      (void)booth::QuoteFlags::of(q, true, true);
      (void)booth::activeSessionsOf(j);
      (void)booth::SnapshotSet::fromJson(j);
      (void)booth::SiteSettings::fromJson(j);
      (void)booth::BarrierOutcome::fromAnswer(j);
      (void)booth::printedByOf(j);
      (void)booth::ticketIdOf(j);
      break;
    }
    // The readers that take a pointer get the address of the root, so the pointer itself is never
    // null here, though the value behind it may be JSON null.
    case 3: {  // shifts: status, report, tills, drawer, history
      (void)cash::ShiftStatus::fromJson(j);
      (void)cash::TillState::listFromAnswer(&j);
      (void)cash::TillShiftState::fromAnswer(&j, false);
      (void)cash::ShiftReport::fromAnswer(&j, text);
      (void)cash::DrawerBalance::fromJson(j);
      (void)cash::DrawerMovement::listFromAnswer(j);
      (void)cash::ShiftHistory::fromAnswer(j);
      break;
    }
    case 4: {  // device status, lanes, occupancy
      (void)core::DeviceReadiness::fromJson(j);
      (void)core::DeviceReadiness::listFromJson(j);
      (void)core::LaneState::fromJson(j);
      (void)core::Occupancy::fromJson(j);
      break;
    }
    case 5: {  // tariff
      (void)tariff::TariffOverview::fromJson(j);
      (void)tariff::TariffVersion::fromJson(j);
      (void)tariff::draftsFromJson(j);
      (void)tariff::savedDraftId(j);
      (void)tariff::SimulationResult::fromJson(j);
      break;
    }
    case 6:  // reports summary
      (void)reports::ReportSummary::fromJson(j);
      break;
    case 7: {  // plans and subscriptions
      subscriptions::PlanList plans = subscriptions::PlanList::fromJson(j);
      // A constant is passed rather than a clock reading, so an input takes the same path on every
      // run and a failure can be replayed.
      for (const auto& p : subscriptions::groupPlans(plans.versions, 1'765'800'000'000)) {
        (void)subscriptions::versionsOf(plans.versions, p.planId);
        (void)subscriptions::planHoursText(p.head.timeframes);
      }
      (void)subscriptions::SubscriberList::fromJson(j);
      // The same root is read as plans, subscribers and subscriptions in turn; an input shaped for
      // one of them still tests how the others take a foreign shape.
      subscriptions::SubscriptionsAnswer subs = subscriptions::SubscriptionsAnswer::fromJson(j);
      for (const auto& s : subs.subscriptions) (void)subscriptions::statusOf(s);
      (void)subscriptions::CreateAnswer::fromJson(j);
      (void)subscriptions::SubscriptionQuote::fromJson(j);
      (void)subscriptions::readersOf(j);
      (void)subscriptions::CaptureStatus::fromJson(j);
      break;
    }
    case 8: {  // site settings and the presence bypass
      // The form and the module lists need a parsed configuration, so they run only when the
      // reader accepts the root. The presence bypass is read either way.
      if (auto config = site::SiteConfig::fromJson(j)) {
        (void)site::ModuleLists::of(*config).updatedFrom(j);
        (void)site::settingsBody(site::SettingsForm::from(*config));
      }
      (void)site::PresenceBypass::fromJson(j);
      break;
    }
    case 9: {  // device setup: catalogue, state, tests, a device's stored configuration
      (void)site::SetupCatalog::fromJson(j);
      (void)site::SetupState::fromJson(j);
      (void)site::discoveredDevicesOf(j);
      (void)site::DeviceTestResult::fromJson(j);
      (void)site::AnprTestResult::fromJson(j);
      (void)site::PrintTestResult::fromJson(j);
      (void)site::BackendIps::fromJson(j);
      (void)site::usbPrintersOf(j);
      (void)site::warningsOf(j);
      (void)site::formValuesOf(j);
      (void)site::barrierOf(j);
      (void)site::anprOf(j);
      // The wiring is written into a copy, because j is const and the readers further down must
      // still see the input as it came.
      json config = j;
      site::ControllerWiring wiring = site::wiringFromConfig(j);
      // The copy keeps the input's root type, so the writer can meet an array or a number as well
      // as an object.
      site::writeWiring(wiring, config);
      (void)site::storedInputs(j);
      (void)site::storedRelays(j);
      (void)site::barrierRelays(j);
      (void)site::summaryBadges(j);
      break;
    }
    case 10: {  // users, roles, logs, backup, recycle bin
      (void)admin::UsersAnswer::fromJson(j);
      (void)admin::RolesAnswer::fromJson(j);
      (void)admin::LogList::fromJson(j);
      (void)admin::LogEntry::fromJson(j);
      (void)admin::indentedText(j);
      (void)admin::BackupStatus::fromJson(j);
      (void)admin::backupTestOutcomeOf(j);
      (void)admin::RecycleBin::fromJson(j);
      break;
    }
    case 11:  // a ledger event's payload as the catalogue reads it
      (void)core::ModuleCatalog::tillOfEvent("cash_in", j);
      // The pooled event checks of group 1 run here too, so an input found for this group also
      // covers the labels and placeholders.
      ledgerEvents(j, text);
      break;
  }
  return 0;
}
