/*
 * Drives the dialog through the running app and checks the requests it sends and what its owner
 * hears. HostView replaces the lab's view, opens the dialog with the values in Owner and writes
 * the reports back there. The tests click and type on the page, advance virtual time until the
 * scripted answer arrives, then read the server's record and Owner. The view refers to Owner, so
 * Owner has to outlive the app.
 */
#include "tariff/draft_dialog.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "frame/routed_view.hpp"
#include "frame/testing/app_harness.hpp"

namespace tariff {
namespace {

using core::testing::ScriptedAnswer;
using frame::testing::AppHarness;
using nlohmann::json;
using namespace ui;
using namespace ui::testing;

// What the owner of the dialog hears, and the dialog it opens.
struct Owner {
  std::vector<std::string> saved;
  int closed = 0;
  // These three are the input: HostView passes copies to every dialog it opens, so edits don't
  // flow back here.
  std::optional<std::string> id;
  std::string name;
  TariffForm form = defaultTariffForm();
};

// Stands in for the Tariff Lab: a button that opens the dialog, which is dropped when it reports.
class HostView : public frame::RoutedView {
 public:
  HostView(frame::Env& env, Owner& owner) : env_(env), owner_(owner) {}
  Element render() const override {
    auto* self = forHandlers(this);
    Element view = div(testId("host"), button(type("button"), onClick("host.open", [self] { self->open(); }), "Open"));
    // The dialog is drawn just while `dialog_` is set; the Open button stays, so a test can open
    // it again.
    if (dialog_) view.addChild(dialog_->render());
    return view;
  }

 private:
  void open() {
    dialog_ = std::make_unique<DraftDialog>(
        env_, owner_.id, owner_.name, owner_.form,
        [this](const std::string& id) {
          owner_.saved.push_back(id);
          // Destroys the dialog while its own answer handler is still on the stack. What follows
          // uses the view's `env_`, not the dialog.
          dialog_.reset();
          env_.render();
        },
        [this] {
          ++owner_.closed;
          dialog_.reset();
          env_.render();
        });
  }
  frame::Env& env_;
  Owner& owner_;
  std::unique_ptr<DraftDialog> dialog_;
};

struct Draft : ::testing::Test {
  AppHarness h;
  Owner owner;

  // The view override captures this fixture and is registered before open() starts the app.
  void SetUp() override {
    h.server.on("POST", "/api/logs", ScriptedAnswer{204, "", {}, 0, false, {}});
    h.viewOverrides.emplace_back(frame::RouteView::TariffLab,
                                 [this](frame::Env& env) { return std::make_unique<HostView>(env, owner); });
  }
  // `owner` is declared after `h` and so is destroyed first. The app, whose view refers to
  // `owner`, therefore has to go here.
  void TearDown() override {
    h.ui.reset();
    h.app.reset();
  }
  void open() {
    h.startSignedIn(AppHarness::user({"tariff:read"}, {"parking"}, {{"language", "en"}}));
    h.navigate("/setup/tariff/lab");
    h.ui->click(byRole("button", "Open"));
    ASSERT_TRUE(h.ui->exists(byId(DraftDialog::kDialogId))) << h.ui->screenText();
  }
  // Reads the latest request. With nothing sent the result is null, and indexing into it gives
  // null again, so a comparison fails instead of throwing.
  json sentBody(const std::string& method, const std::string& path) const {
    auto sent = h.server.requestsTo(method, path);
    return sent.empty() ? json() : json::parse(sent.back().body.value_or("null"));
  }
};

TEST_F(Draft, ANewDraftIsPostedAndAnEditedOneIsPutUnderItsEscapedId) {
  struct Case {
    std::optional<std::string> id;
    const char* title;
    const char* method;
    const char* path;
    json answer;
    const char* reported;
  };
  // The cases are a new draft, an id that needs escaping and an answer without an id. In the
  // second, the slash becomes `%2F`, the space `%20` and the hash `%23`; the owner still hears the
  // unescaped id.
  const Case cases[] = {
      {std::nullopt, "New lab tariff", "POST", "/api/tariff/drafts", {{"id", "d7"}}, "d7"},
      {std::string("winter/2026 #1"), "Edit lab tariff", "PUT", "/api/tariff/drafts/winter%2F2026%20%231",
       {{"id", "winter/2026 #1"}}, "winter/2026 #1"},
      {std::string("d3"), "Edit lab tariff", "PUT", "/api/tariff/drafts/d3", {{"ok", true}}, "d3"},
  };
  for (const auto& c : cases) {
    // A harness for each case keeps the request counts apart.
    AppHarness fresh;
    Owner o;
    o.id = c.id;
    o.name = c.id ? "Winter" : "";
    o.form = toTariffForm("EUR", json::parse(R"({"incrementMin":15,"lostTicketMinor":2000,"blocks":[{"uptoMin":null,"priceMinorPerIncrement":50}]})"));
    // The answer takes 100 of virtual time, which leaves the saving state visible until the
    // advance of 200 below.
    fresh.server.on(c.method, c.path, ScriptedAnswer::json(200, c.answer, 100));
    fresh.viewOverrides.emplace_back(frame::RouteView::TariffLab,
                                     [&o](frame::Env& env) { return std::make_unique<HostView>(env, o); });
    fresh.startSignedIn(AppHarness::user({"tariff:read"}, {"parking"}, {{"language", "en"}}));
    fresh.navigate("/setup/tariff/lab");
    fresh.ui->click(byRole("button", "Open"));
    EXPECT_NE(fresh.ui->textOf(byId(DraftDialog::kDialogId)).find(c.title), std::string::npos);
    EXPECT_EQ(fresh.ui->valueOf(byLabel("Name")), o.name);
    // The editor holds the draft's form.
    EXPECT_EQ(fresh.ui->valueOf(byLabel("Billing increment (min)")), "15");
    fresh.ui->type(byLabel("Name"), "  Winter proposal ");
    fresh.ui->type(byLabel("Price / 15 min"), "0.60");
    fresh.ui->click(byRole("button", "Save draft"));
    EXPECT_TRUE(fresh.ui->isDisabled(byRole("button", "Saving…")));
    // Neither this click nor the event sent straight to the handler may add a request; the count
    // of one below proves it.
    fresh.ui->click(byRole("button", "Saving…"));
    fresh.ui->sendEvent("click", "draftDialog.save");  // a page not yet repainted
    fresh.ui->settle();
    fresh.advance(200);
    auto sent = fresh.server.requestsTo(c.method, c.path);
    ASSERT_EQ(sent.size(), 1u) << c.path;
    if (std::string(c.method) == "PUT") EXPECT_TRUE(fresh.server.requestsTo("POST", "/api/tariff/drafts").empty());
    // The name arrives trimmed and the typed 0.60 as 60 minor units. The increment and lost-ticket
    // fee come through from the form, and settings absent from the source JSON, such as the grace
    // periods and daily cap, are sent with their defaults.
    EXPECT_EQ(json::parse(sent[0].body.value_or("null")),
              json::parse(R"({"name":"Winter proposal","currency":"EUR","structure":{"gracePeriodEntryMin":0,
                  "incrementMin":15,"lostTicketMinor":2000,"gracePeriodExitMin":0,"overstay":"reprice",
                  "dailyCapMinor":null,"blocks":[{"uptoMin":null,"priceMinorPerIncrement":60}]}})"));
    EXPECT_EQ(o.saved, std::vector<std::string>{c.reported});
    EXPECT_FALSE(fresh.ui->exists(byId(DraftDialog::kDialogId)));
    // `o` is destroyed before `fresh`, so the app and its view must be gone by then.
    fresh.ui.reset();
    fresh.app.reset();
  }
}

// Spaces alone count as blank. The event sent past the disabled button reaches the guard in
// save(), which must send nothing.
TEST_F(Draft, ABlankNameCannotBeSaved) {
  open();
  EXPECT_TRUE(h.ui->isDisabled(byRole("button", "Save draft")));
  h.ui->type(byLabel("Name"), "   ");
  EXPECT_TRUE(h.ui->isDisabled(byRole("button", "Save draft")));
  h.ui->sendEvent("click", "draftDialog.save");  // as a stale page would
  h.ui->settle();
  EXPECT_TRUE(h.server.requestsTo("POST", "/api/tariff/drafts").empty());
  h.ui->type(byLabel("Name"), "N");
  EXPECT_FALSE(h.ui->isDisabled(byRole("button", "Save draft")));
  EXPECT_EQ(*h.ui->get(byLabel("Name")).attr("placeholder"), "e.g. Winter proposal");
}

TEST_F(Draft, AFailureKeepsTheDialogOpenWithTheMessageAndProblems) {
  // The first attempt is refused and the second accepted, so one dialog goes through both
  // outcomes.
  h.server.onSequence("POST", "/api/tariff/drafts",
                      {ScriptedAnswer::json(422, {{"error", "Draft refused"}, {"problems", {"name taken", "<i>currency</i> unknown"}}}),
                       ScriptedAnswer::json(201, {{"id", "d9"}})});
  open();
  h.ui->type(byLabel("Name"), "Night");
  h.ui->type(byLabel("Lost-ticket fee"), "25.00");
  h.ui->click(byRole("button", "Save draft"));
  h.advance(1);
  EXPECT_TRUE(h.ui->exists(byId(DraftDialog::kDialogId)));
  // The error comes first, then the problems joined by semicolons. The markup in them shows as
  // plain text, and the next check makes sure it isn't in the page's HTML as a tag.
  EXPECT_EQ(h.ui->textOf(byTestId("draft-error")), "Draft refused: name taken; <i>currency</i> unknown");
  EXPECT_EQ(h.fakePage.pageHtml().find("<i>currency"), std::string::npos);
  EXPECT_EQ(h.ui->valueOf(byLabel("Name")), "Night");
  EXPECT_EQ(h.ui->valueOf(byLabel("Lost-ticket fee")), "25.00");
  // A refused save must not reach the owner through either handler.
  EXPECT_TRUE(owner.saved.empty());
  EXPECT_EQ(owner.closed, 0);
  // Saved on the second try.
  h.ui->click(byRole("button", "Save draft"));
  h.advance(1);
  EXPECT_EQ(owner.saved, std::vector<std::string>{"d9"});
  EXPECT_EQ(h.server.requestsTo("POST", "/api/tariff/drafts").size(), 2u);
  // The 25.00 typed before the refusal is sent as 2500 on the second try, so the edits outlived
  // the failure.
  EXPECT_EQ(sentBody("POST", "/api/tariff/drafts")["structure"]["lostTicketMinor"], 2500);
}

// Escape takes the close path: one `onClose` report, no save and no request. The reopened dialog
// starts from the owner's empty name, not from the discarded text.
TEST_F(Draft, ClosingOtherwiseDiscardsTheEdits) {
  open();
  h.ui->type(byLabel("Name"), "Gone");
  h.ui->escape(byId(DraftDialog::kDialogId));
  EXPECT_FALSE(h.ui->exists(byId(DraftDialog::kDialogId)));
  EXPECT_EQ(owner.closed, 1);
  EXPECT_TRUE(owner.saved.empty());
  EXPECT_TRUE(h.server.requestsTo("POST", "/api/tariff/drafts").empty());
  h.ui->click(byRole("button", "Open"));
  EXPECT_EQ(h.ui->valueOf(byLabel("Name")), "");
}

}  // namespace
}  // namespace tariff
