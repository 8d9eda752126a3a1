/*
 * Sends the booth's requests and turns some of the answers into small results. The reads hand the
 * raw answer to `done`, and the actions post a JSON body that names the ticket where there is one.
 * An identity is URL-encoded when it is part of a path and goes as it stands in a body. Only
 * exitTicket interprets the answer before calling back, since one kind of refusal there is an
 * outcome and not an error.
 */
#include "booth/booth_requests.hpp"

#include "core/json_fields.hpp"

namespace booth {

using json = nlohmann::json;

core::RequestId fetchOccupancy(core::ApiClient& api, core::ApiCallback done) {
  return api.get("/api/occupancy", std::move(done));
}

core::RequestId fetchActiveSessions(core::ApiClient& api, core::ApiCallback done) {
  return api.get("/api/sessions/active", std::move(done));
}

core::RequestId fetchDeviceReadiness(core::ApiClient& api, core::ApiCallback done) {
  return api.get("/api/devices/status", std::move(done));
}

core::RequestId fetchSiteConfig(core::ApiClient& api, core::ApiCallback done) {
  return api.get("/api/site-config", std::move(done));
}

core::RequestId lookupSession(core::ApiClient& api, const std::string& identity, core::ApiCallback done) {
  // Without the encoding a slash in the identity would change the path: "T-42 / b" becomes
  // "T-42%20%2F%20b".
  return api.get("/api/session/" + core::urlEncode(identity), std::move(done));
}

core::RequestId payTicket(core::ApiClient& api, const std::string& identity, const std::string& tender,
                          std::optional<std::int64_t> overrideMinor, core::ApiCallback done) {
  json body{{"identity", identity}, {"tender", tender}};
  // The test is for presence, not for the amount, so an override of 0 is sent too.
  if (overrideMinor) body["overrideMinor"] = *overrideMinor;
  return api.send("POST", "/api/pay", body, std::move(done));
}

// Sets either `outcome` or `error`, never both, so a caller can branch on which one is there.
ExitResult exitResultOf(const core::ApiResult& result) {
  ExitResult r;
  if (result.ok()) {
    ExitOutcome o;
    // `ok` says that the exit was accepted and `opened` whether the answer reports the barrier
    // open; the first can be true without the second.
    o.ok = true;
    o.opened = core::fields::isTrue(result.value, "opened");
    o.reason = core::fields::nonEmptyText(result.value, "reason");
    r.outcome = o;
    return r;
  }
  // Reached only when the result is not ok, and relies on `error` being set then.
  const json& body = result.error->body;
  // A missing status compares unequal and falls through to the plain error. A suspected swap
  // carries the other ticket's details, which an error alone would not hand over as fields.
  if (core::fields::text(body, "status") == "swap_suspected") {
    ExitOutcome o;
    o.swapSuspected = true;
    o.reason = core::fields::text(body, "error").value_or("");
    o.swap.plate = core::fields::text(body, "plate").value_or("");
    o.swap.otherIdentity = core::fields::text(body, "otherIdentity").value_or("");
    o.swap.otherEnteredAt = core::fields::nonEmptyText(body, "otherEnteredAt");
    r.outcome = o;
    return r;
  }
  r.error = result.error;
  return r;
}

core::RequestId exitTicket(core::ApiClient& api, const std::string& identity, bool override,
                           std::function<void(ExitResult)> done) {
  // `override` is left out of the body unless it is true, so an ordinary exit sends the identity
  // alone.
  json body{{"identity", identity}};
  if (override) body["override"] = true;
  return api.send("POST", "/api/exit", body, [done = std::move(done)](core::ApiResult result) {
    // An empty `done` is allowed here: the exit is still sent and its result dropped.
    if (done) done(exitResultOf(result));
  });
}

core::RequestId printReceipt(core::ApiClient& api, const std::string& identity, core::ApiCallback done) {
  return api.send("POST", "/api/receipt", json{{"identity", identity}}, std::move(done));
}

core::RequestId printExitVoucher(core::ApiClient& api, const std::string& identity, core::ApiCallback done) {
  return api.send("POST", "/api/voucher", json{{"identity", identity}}, std::move(done));
}

std::string printedByOf(const json& answer) { return core::fields::text(answer, "printedBy").value_or(""); }

core::RequestId issueEntryTicket(core::ApiClient& api, core::ApiCallback done) {
  return api.send("POST", "/api/entry/issue", json::object(), std::move(done));
}

// Text is tried first, then an integer, so 1042 gives "1042". Anything else gives an empty string,
// which callers must take as no ticket id.
std::string ticketIdOf(const json& answer) {
  if (auto id = core::fields::text(answer, "ticketId")) return *id;
  // A number is written as it stands.
  if (auto n = core::fields::integer(answer, "ticketId")) return std::to_string(*n);
  return {};
}

core::RequestId voidTicket(core::ApiClient& api, const std::string& identity, const std::string& reason,
                           core::ApiCallback done) {
  return api.send("POST", "/api/tickets/void", json{{"identity", identity}, {"reason", reason}}, std::move(done));
}

core::RequestId reopenBarrier(core::ApiClient& api, const std::string& identity, core::ApiCallback done) {
  return api.send("POST", "/api/barrier/reopen", json{{"identity", identity}}, std::move(done));
}

BarrierOutcome BarrierOutcome::fromAnswer(const json& answer) {
  // An absent or empty reason becomes nothing, so a reason that is present always has text to
  // show.
  return {core::fields::isTrue(answer, "opened"), core::fields::nonEmptyText(answer, "reason")};
}

}  // namespace booth
