#include "booth/payment_panel.hpp"

#include <gtest/gtest.h>

#include "booth/testing/booth_fixture.hpp"
#include "frame/format.hpp"

namespace booth {
namespace {

using namespace ui::testing;
using namespace booth::testing;

struct Panel : BoothFixture {
  void openTicket(const std::string& identity) {
    h.ui->type(byLabel("Scan or type ticket number…"), identity);
    h.ui->submit(byLabel("Scan or type ticket number…"));
  }
  std::string body() const { return textOf(byTestId("payment-body")); }
  std::string title() const { return textOf(byId(std::string(PaymentPanel::kDialogId) + "-title")); }
};

TEST_F(Panel, ShowsLookingUpThenTheServersFigures) {
  h.server.on("GET", "/api/session/T-5",
              ScriptedAnswer::json(200, {{"found", true}, {"open", true}, {"enteredAt", isoAt(kStartMs - 90 * 60'000)},
                                         {"amountMinor", 1250}, {"currency", "EUR"}}, 200));
  start();
  openTicket("T-5");
  EXPECT_EQ(title(), "Ticket T-5");
  EXPECT_TRUE(exists(byText("looking up…")));
  EXPECT_FALSE(exists(byTestId("pay-total")));
  h.advance(200);
  EXPECT_EQ(textOf(byTestId("pay-total")), frame::formatMoney(1250, "EUR"));
  EXPECT_NE(body().find("Today 10:30:00"), std::string::npos);
  h.ui->click(byRole("button", "Cancel"));
  EXPECT_FALSE(paymentOpen());
}

TEST_F(Panel, ASubscribersPanelIsTitledWithTheHolder) {
  h.server.on("GET", "/api/session/C-1",
              ScriptedAnswer::json(200, {{"found", true}, {"open", true}, {"subscription", true}, {"subscriptionHolder", nullptr}}));
  start();
  openTicket("C-1");
  EXPECT_EQ(title(), "SUBSCRIPTION · (unnamed)");
  EXPECT_EQ(textOf(byTestId("pay-total")), "—");
}

TEST_F(Panel, AFailedLookupShowsTheServersMessageInPlace) {
  h.server.on("GET", "/api/session/T-6", ScriptedAnswer::json(403, {{"error", "<b>not allowed</b>"}}));
  start();
  openTicket("T-6");
  h.advance(1100);  // after the cache's one retry
  EXPECT_EQ(textOf(byRole("alert")), "<b>not allowed</b>");
  EXPECT_EQ(requests("GET", "/api/session/T-6"), 2u);
  EXPECT_FALSE(exists(byTestId("pay-total")));
}

TEST_F(Panel, AnAnswerOfTheWrongShapeReadsAsNoSession) {
  h.server.on("GET", "/api/session/T-7", ScriptedAnswer::json(200, json::array({1, 2})));
  start();
  openTicket("T-7");
  EXPECT_NE(body().find("No session found for this ticket."), std::string::npos);
}

}  // namespace
}  // namespace booth
