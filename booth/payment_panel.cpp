#include "booth/payment_panel.hpp"

#include "frame/elements.hpp"
#include "frame/format.hpp"
#include "frame/translation.hpp"

namespace booth {

using namespace ui;
using frame::t;
using json = nlohmann::json;

namespace {

constexpr const char* kDash = "—";

std::optional<std::string> optText(const json& j, const char* field) {
  auto it = j.find(field);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

bool isTrue(const json& j, const char* field) {
  auto it = j.find(field);
  return it != j.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

core::RequestId lookupSession(core::ApiClient& api, const std::string& identity, core::ApiCallback done) {
  return api.get("/api/session/" + core::urlEncode(identity), std::move(done));
}

core::CacheKey sessionKey(const std::string& identity) { return {"session", identity}; }

PaymentPanel::PaymentPanel(frame::Env& env) : env_(env) {}

void PaymentPanel::open(const std::string& identity, std::function<void()> onClose) {
  const bool wasOpen = identity_.has_value();
  identity_ = identity;
  onClose_ = std::move(onClose);
  sub_.reset();
  if (env_.cache && env_.api) {
    core::ApiClient* api = env_.api;
    sub_ = env_.cache->watch(sessionKey(identity),
                             [api, identity](core::ApiCallback done) { return lookupSession(*api, identity, std::move(done)); });
  }
  if (!wasOpen) env_.effect("dialogOpen", kDialogId);
  env_.render();
}

void PaymentPanel::close() {
  if (!identity_) return;
  identity_.reset();
  sub_.reset();
  env_.effect("dialogClose");
  env_.render();
  if (auto done = std::move(onClose_)) done();
}

Element PaymentPanel::render() {
  if (!identity_) return nothing();
  std::string heading = t("pay.ticket") + " " + *identity_;
  if (const json* q = sub_.active() ? sub_.data() : nullptr; q && q->is_object() && isTrue(*q, "subscription")) {
    auto holder = optText(*q, "subscriptionHolder");
    heading = t("pay.subscription") + " · " + (holder && !holder->empty() ? *holder : t("subs.unnamed"));
  }
  return frame::modalDialog({kDialogId, heading, frame::DialogWidth::Normal, [this] { close(); }}, renderBody());
}

Element PaymentPanel::renderBody() {
  Element body = div(cls("pay-body"), testId("payment-body"));
  const json* q = sub_.active() ? sub_.data() : nullptr;
  if (!q) {
    if (sub_.active() && sub_.error()) {
      body.addChild(div(cls("msg-err"), role("alert"), sub_.error()->message));
    } else {
      body.addChild(p(cls("muted"), t("pay.lookingUp")));
    }
  } else if (!q->is_object() || !isTrue(*q, "found")) {
    body.addChild(div(cls("msg-err"), t("pay.noSessionFound")));
  } else {
    const std::int64_t now = env_.clock.nowMs();
    std::string total = kDash;
    auto amount = q->find("amountMinor");
    auto currency = optText(*q, "currency");
    if (amount != q->end() && currency && !currency->empty()) {
      if (auto minor = core::jsonInteger(*amount)) total = frame::formatMoney(*minor, *currency);
    }
    body.addChild(frame::labelValueRow(t("pay.ticket"), span(cls("mono"), *identity_)));
    body.addChild(frame::labelValueRow(t("pay.entry"), frame::formatRelativeDateTime(optText(*q, "enteredAt").value_or(""), true, now)));
    body.addChild(frame::labelValueRow(t("pay.total"), span(cls("pay-total tone-cyan"), testId("pay-total"), total), true));
  }
  if (sub_.active() && sub_.error() && q) body.addChild(div(cls("msg-err"), role("alert"), sub_.error()->message));
  body.addChild(div(cls("modal-actions"),
                    button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Ghost)),
                           onClick("pay.cancel", [this] { close(); }), t("common.cancel"))));
  return body;
}

}  // namespace booth
