#include "cash/shift_records.hpp"

#include "core/live_records.hpp"

namespace cash {

using json = nlohmann::json;

namespace {

std::optional<std::string> optText(const json& j, const char* field) {
  if (!j.is_object()) return std::nullopt;
  auto it = j.find(field);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

bool isTrue(const json& j, const char* field) {
  if (!j.is_object()) return false;
  auto it = j.find(field);
  return it != j.end() && it->is_boolean() && it->get<bool>();
}

std::optional<std::int64_t> optInteger(const json& j, const char* field) {
  if (!j.is_object()) return std::nullopt;
  auto it = j.find(field);
  if (it == j.end()) return std::nullopt;
  return core::jsonInteger(*it);
}

std::string withTill(const std::string& path, const std::string& till) {
  if (till.empty() || till == kBoothTill) return path;
  return path + "?till=" + core::urlEncode(till);
}

}  // namespace

std::vector<TillState> TillState::listFromAnswer(const json* answer) {
  std::vector<TillState> out;
  if (!answer || !answer->is_object()) return out;
  auto list = answer->find("tills");
  if (list == answer->end() || !list->is_array()) return out;
  for (const auto& entry : *list) {
    auto till = optText(entry, "till");
    if (!till || till->empty()) continue;
    TillState s;
    s.till = *till;
    auto open = entry.find("open");
    s.open = open != entry.end() && !open->is_null();
    s.canWork = isTrue(entry, "canWork");
    s.isMine = isTrue(entry, "isMine");
    out.push_back(std::move(s));
  }
  return out;
}

ShiftStatus ShiftStatus::fromJson(const json& j) {
  ShiftStatus s;
  if (!j.is_object()) return s;
  auto open = j.find("open");
  if (open != j.end() && !open->is_null()) {
    s.open = true;
    s.operatorName = optText(*open, "operator");
    s.startedAt = optText(*open, "startedAt");
  }
  s.isMine = isTrue(j, "isMine");
  s.canWork = isTrue(j, "canWork");
  s.drawerMinor = optInteger(j, "drawerMinor");
  s.currency = optText(j, "currency");
  if (s.currency && s.currency->empty()) s.currency.reset();
  return s;
}

TillShiftState TillShiftState::fromAnswer(const json* answer, bool loading) {
  TillShiftState st;
  st.loading = loading && !answer;
  if (!answer || !answer->is_object()) return st;
  st.status = ShiftStatus::fromJson(*answer);
  st.isOpen = st.status->open;
  st.isMine = st.status->isMine;
  st.blockedByOther = st.isOpen && !st.isMine;
  st.canWork = st.status->canWork;
  st.startedAt = st.status->startedAt;
  st.heldBy = st.status->operatorName;
  return st;
}

std::optional<ShiftReport> ShiftReport::fromAnswer(const json* answer) {
  if (!answer || !answer->is_object()) return std::nullopt;
  const json& j = *answer;
  ShiftReport r;
  r.till = optText(j, "till");
  r.operatorName = optText(j, "operator");
  r.startedAt = optText(j, "startedAt");
  r.asOf = optText(j, "asOf");
  r.currency = optText(j, "currency");
  if (r.currency && r.currency->empty()) r.currency.reset();
  r.paymentCount = optInteger(j, "paymentCount");
  r.cashTotalMinor = optInteger(j, "cashTotalMinor");
  r.cardTotalMinor = optInteger(j, "cardTotalMinor");
  r.ticketTotalMinor = optInteger(j, "ticketTotalMinor");
  r.subscriptionTotalMinor = optInteger(j, "subscriptionTotalMinor");
  r.subscriptionSalesMinor = optInteger(j, "subscriptionSalesMinor");
  r.subscriptionWindowMinor = optInteger(j, "subscriptionWindowMinor");
  if (auto m = j.find("chargesByModuleMinor"); m != j.end() && m->is_object()) {
    for (auto it = m->begin(); it != m->end(); ++it)
      r.chargesByModuleMinor.emplace_back(it.key(), core::jsonInteger(it.value()).value_or(0));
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

core::CacheKey shiftTillsKey() { return {"shift", "tills"}; }
core::CacheKey shiftCurrentKey(const std::string& till) { return {"shift", "current", till}; }
core::CacheKey xReportKey(const std::string& till) { return {"shift", "xreport", till}; }
core::CacheKey xReportKey(const std::string& purpose, const std::string& till) {
  return {"shift", "xreport", purpose, till};
}
core::CacheKey xReportHubKey(const std::vector<std::string>& tills) {
  std::string joined;
  for (const auto& t : tills) joined += (joined.empty() ? "" : ",") + t;
  return {"shift", "xreport", "hub", joined};
}

void invalidateAfterShiftChange(core::ServerCache& cache) {
  for (const char* prefix : {"shift", "shifts", "drawer", "events", "occupancy"}) cache.invalidate({prefix});
}

void TillShiftWatch::start(core::ServerCache& cache, core::ApiClient& api, const std::string& till) {
  if (sub_.active() && till_ == till) return;
  till_ = till;
  core::ApiClient* client = &api;
  sub_ = cache.watch(shiftCurrentKey(till), [client, till](core::ApiCallback done) {
    return fetchShiftStatus(*client, till, std::move(done));
  });
}

TillShiftState TillShiftWatch::state() const {
  if (!sub_.active()) return TillShiftState::fromAnswer(nullptr, true);
  return TillShiftState::fromAnswer(sub_.data(), sub_.loading());
}

}  // namespace cash
