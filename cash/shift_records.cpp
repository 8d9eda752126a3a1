/*
 * Reads the server's shift answers into typed records, derives one till's shift state from them,
 * and describes how each read is cached. A request function passes its callback straight to the
 * API client; a query builder joins such a request to a cache key and a parser, and TillShiftWatch
 * holds the status query for a view. The keys all start with core::keys::shift(), so invalidating
 * that one prefix reaches the tills list, the statuses and the X reports together. Opening or
 * closing a shift invalidates nothing by itself: that is left to invalidateAfterShiftChange, which
 * the caller has to run.
 */
#include "cash/shift_records.hpp"

#include <algorithm>
#include <array>

#include "core/cache_keys.hpp"
#include "core/json_fields.hpp"
#include "core/live_records.hpp"

namespace cash {

using json = nlohmann::json;

namespace {

using core::fields::isTrue;
std::optional<std::string> optTextOf(const json& j, const char* field) { return core::fields::text(j, field); }
std::optional<std::int64_t> optInteger(const json& j, const char* field) { return core::fields::integer(j, field); }

// An empty till is treated like the booth and leaves the path bare; "carwash" gives
// path?till=carwash. The path must not carry a query yet, because the "?" is added
// unconditionally.
std::string withTill(const std::string& path, const std::string& till) {
  if (till.empty() || till == kBoothTill) return path;
  return path + "?till=" + core::urlEncode(till);
}

}  // namespace

std::vector<TillState> TillState::listFromAnswer(const json* answer) {
  std::vector<TillState> out;
  const json* list = answer ? core::fields::list(*answer, "tills") : nullptr;
  if (!list) return out;
  for (const auto& entry : *list) {
    auto till = optTextOf(entry, "till");
    if (!till || till->empty()) continue;
    TillState s;
    s.till = *till;
    s.open = core::fields::present(entry, "open") != nullptr;
    s.canWork = isTrue(entry, "canWork");
    s.isMine = isTrue(entry, "isMine");
    out.push_back(std::move(s));
  }
  return out;
}

ShiftStatus ShiftStatus::fromJson(const json& j) {
  ShiftStatus s;
  if (!j.is_object()) return s;
  if (const json* open = core::fields::present(j, "open")) {
    s.open = true;
    s.operatorName = optTextOf(*open, "operator");
    s.startedAt = optTextOf(*open, "startedAt");
  }
  s.isMine = isTrue(j, "isMine");
  s.canWork = isTrue(j, "canWork");
  s.drawerMinor = optInteger(j, "drawerMinor");
  s.currency = optTextOf(j, "currency");
  if (s.currency && s.currency->empty()) s.currency.reset();
  return s;
}

// Here loading ends with the arrival of any answer: the string "down" gives no status but is not
// loading either, whereas a null pointer with loading set stays loading.
TillShiftState TillShiftState::fromAnswer(const json* answer, bool loading) {
  std::optional<ShiftStatus> status;
  if (answer && answer->is_object()) status = ShiftStatus::fromJson(*answer);
  return of(status, loading && !answer);
}

TillShiftState TillShiftState::of(const std::optional<ShiftStatus>& status, bool loading) {
  TillShiftState st;
  // A status at hand outranks the flag, so a view keeps showing it if a further read is under way.
  st.loading = loading && !status;
  if (!status) return st;
  st.status = status;
  st.isOpen = st.status->open;
  st.isMine = st.status->isMine;
  // isMine reads as false when the field is missing, so an open shift without it comes out as held
  // by someone else.
  st.blockedByOther = st.isOpen && !st.isMine;
  st.canWork = st.status->canWork;
  st.startedAt = st.status->startedAt;
  st.heldBy = st.status->operatorName;
  return st;
}

std::optional<ShiftReport> ShiftReport::fromAnswer(const json* answer, const core::SourceText& text) {
  if (!answer || !answer->is_object()) return std::nullopt;
  const json& j = *answer;
  ShiftReport r;
  r.till = optTextOf(j, "till");
  r.operatorName = optTextOf(j, "operator");
  r.startedAt = optTextOf(j, "startedAt");
  r.asOf = optTextOf(j, "asOf");
  r.currency = optTextOf(j, "currency");
  if (r.currency && r.currency->empty()) r.currency.reset();
  r.paymentCount = optInteger(j, "paymentCount");
  r.cashTotalMinor = optInteger(j, "cashTotalMinor");
  r.cardTotalMinor = optInteger(j, "cardTotalMinor");
  r.ticketTotalMinor = optInteger(j, "ticketTotalMinor");
  r.subscriptionTotalMinor = optInteger(j, "subscriptionTotalMinor");
  r.subscriptionSalesMinor = optInteger(j, "subscriptionSalesMinor");
  r.subscriptionWindowMinor = optInteger(j, "subscriptionWindowMinor");
  if (const json* m = core::fields::object(j, "chargesByModuleMinor")) {
    for (auto it = m->begin(); it != m->end(); ++it)
      r.chargesByModuleMinor.emplace_back(it.key(), core::jsonInteger(it.value()).value_or(0));
    // The rows follow the server's order of the modules, not their names'.
    if (text && r.chargesByModuleMinor.size() > 1) {
      // nlohmann::json sorts object keys by name, so the written order has to be recovered from
      // the text: "wash" sent before "bar" is stored as bar, wash until this step.
      auto inOrder = core::findObjectInOrder(*text, [](const nlohmann::ordered_json& o) {
        auto it = o.find("chargesByModuleMinor");
        return it != o.end() && it->is_object();
      });
      if (inOrder) {
        std::vector<std::pair<std::string, std::int64_t>> ordered;
        for (const auto& [name, value] : (*inOrder)["chargesByModuleMinor"].items()) {
          for (auto& row : r.chargesByModuleMinor)
            if (row.first == name) ordered.push_back(row);
        }
        // If the text's object lacks one of the modules, the counts differ and the name order
        // stays, so no charge is dropped.
        if (ordered.size() == r.chargesByModuleMinor.size()) r.chargesByModuleMinor = std::move(ordered);
      }
    }
  }
  r.openingFloatMinor = optInteger(j, "openingFloatMinor");
  r.cashAddedMinor = optInteger(j, "cashAddedMinor");
  r.cashRemovedMinor = optInteger(j, "cashRemovedMinor");
  r.expectedDrawerMinor = optInteger(j, "expectedDrawerMinor");
  r.printed = isTrue(j, "printed");
  return r;
}

std::vector<std::pair<std::string, std::int64_t>> ShiftReport::moduleChargeRows() const {
  std::vector<std::pair<std::string, std::int64_t>> rows;
  for (const auto& [module, minor] : chargesByModuleMinor)
    if (minor > 0) rows.emplace_back(module, minor);
  return rows;
}

core::RequestId fetchTills(core::ApiClient& api, core::ApiCallback done) {
  return api.get("/api/shift/tills", std::move(done));
}

core::RequestId fetchShiftStatus(core::ApiClient& api, const std::string& till, core::ApiCallback done) {
  return api.get(withTill("/api/shift/current", till), std::move(done));
}

core::RequestId openShift(core::ApiClient& api, const std::string& till, core::ApiCallback done) {
  return api.send("POST", "/api/shift/open", json{{"till", till}}, std::move(done));
}

core::RequestId closeShift(core::ApiClient& api, const std::string& till, core::ApiCallback done) {
  return api.send("POST", "/api/shift/close", json{{"till", till}}, std::move(done));
}

core::RequestId fetchShiftReport(core::ApiClient& api, const std::string& till, core::ApiCallback done) {
  return api.get(withTill("/api/shift/report", till), std::move(done));
}

namespace {
core::CacheKey underShift(std::initializer_list<std::string> rest) {
  core::CacheKey key = core::keys::shift();
  key.insert(key.end(), rest.begin(), rest.end());
  return key;
}
}  // namespace

core::CacheKey shiftTillsKey() { return underShift({"tills"}); }
core::CacheKey shiftCurrentKey(const std::string& till) { return underShift({"current", till}); }
core::CacheKey xReportKey(const std::string& till) { return underShift({"xreport", till}); }
// xReportHubKey uses "hub" in the place of the purpose, so a purpose needs another word to keep
// its entry apart from the hub's.
core::CacheKey xReportKey(const std::string& purpose, const std::string& till) {
  return underShift({"xreport", purpose, till});
}
core::CacheKey xReportHubKey(const std::vector<std::string>& tills) {
  std::string joined;
  // The comma is left out only while joined is still empty: booth and carwash give
  // "booth,carwash". The same tills in another order make a different key.
  for (const auto& t : tills) joined += (joined.empty() ? "" : ",") + t;
  return underShift({"xreport", "hub", joined});
}

core::QuerySpec<std::vector<TillState>> tillsQuery(core::ApiClient& api) {
  // The client is captured by reference and must outlive every use of the query.
  return {shiftTillsKey(), [&api](core::ApiCallback done) { return fetchTills(api, std::move(done)); },
          [](const json& answer) { return TillState::listFromAnswer(&answer); }};
}

core::QuerySpec<std::optional<ShiftStatus>> shiftStatusQuery(core::ApiClient& api, const std::string& till) {
  return {shiftCurrentKey(till), [&api, till](core::ApiCallback done) { return fetchShiftStatus(api, till, std::move(done)); },
          [](const json& answer) -> std::optional<ShiftStatus> {
            // Nothing is returned here rather than a default ShiftStatus, which would read as a
            // till with no shift open.
            if (!answer.is_object()) return std::nullopt;
            return ShiftStatus::fromJson(answer);
          }};
}

core::QuerySpec<std::optional<ShiftReport>> xReportQuery(core::ApiClient& api, const core::CacheKey& key,
                                                         const std::string& till) {
  // The usual parser slot stays null and the one that takes the whole ApiResult is used, because
  // the module order needs the answer's text besides its value.
  return {key, [&api, till](core::ApiCallback done) { return fetchShiftReport(api, till, std::move(done)); },
          nullptr, {}, [](const core::ApiResult& answer) { return ShiftReport::fromAnswer(&answer.value, answer.text); }};
}

void invalidateAfterShiftChange(core::ServerCache& cache) {
  for (const core::CacheKey& prefix : {core::keys::shift(), core::keys::shifts(), core::keys::drawer(),
                                       core::keys::events(), core::keys::occupancy()}) {
    cache.invalidate(prefix);
  }
}

bool touchesShift(std::string_view type) {
  static constexpr std::array<std::string_view, 6> kTypes = {"shift_open", "shift_z_report", "cash_movement",
                                                              "cash_in",    "cash_out",       "carwash_payment"};
  return std::find(kTypes.begin(), kTypes.end(), type) != kTypes.end();
}

void addLiveRoutes(core::LiveWiring& wiring) {
  core::InvalidationPacer& refetch = wiring.refetch;
  // The handler keeps a reference to the pacer, so wiring.refetch has to live as long as the
  // route. A message that yields no ledger event is ignored.
  wiring.routes.on("ledger", [&refetch](const json& message) {
    auto event = core::ledgerEventOf(message);
    if (event && touchesShift(event->type)) refetch.request(core::keys::shift());
  });
}

void TillShiftWatch::start(core::ServerCache& cache, core::ApiClient& api, const std::string& till) {
  // Both conditions matter: stop() leaves till_ as it was, so after it the same till has to
  // subscribe again.
  if (query_.active() && till_ == till) return;
  till_ = till;
  query_ = cache.watch(shiftStatusQuery(api, till));
}

TillShiftState TillShiftWatch::state() const {
  if (!query_.active()) return TillShiftState::of(std::nullopt, true);
  // Absence has two levels: a null pointer means that the query holds no data, an empty optional
  // that the answer was not an object. Both give a state without status, and loading comes from
  // the query.
  const std::optional<ShiftStatus>* status = query_.data();
  return TillShiftState::of(status ? *status : std::nullopt, query_.loading());
}

}  // namespace cash
