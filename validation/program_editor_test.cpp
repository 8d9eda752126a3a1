/*
 * Runs the program editor in a signed-in app harness against scripted server answers, and checks
 * the elements on the page, the requests sent and the programs handed back to the owner. Host
 * plays the owner: it shows its program on sync() and replaces it with what a save stored. Editor
 * scripts the routes, puts Host in place of the profile view, signs in and navigates there. The
 * tests then type, change or click and call advance() so that renders and answers can happen
 * before they look at the result.
 */
#include "validation/program_editor.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "core/module_catalog.hpp"
#include "frame/testing/app_harness.hpp"
#include "ui/testing/element_query.hpp"

namespace validation {
namespace {

using core::testing::ScriptedAnswer;
using frame::testing::AppHarness;
using nlohmann::json;
using namespace ui::testing;

// An owner as the site view and the car wash settings are: it shows one program, and what a save
// stored replaces it.
class Host : public frame::RoutedView {
 public:
  Host(frame::Env& env, ProgramEditorProps props, ValidationProgram program)
      : env_(env), program_(std::move(program)) {
    // Overwrites the callback in the props it was given, and has to do so before they are moved
    // into the editor. The lambda holds this, so the Host must not be moved while the editor
    // lives.
    props.saved = [this](const ValidationProgram& stored) {
      stored_.push_back(stored);
      program_ = stored;
    };
    editor_ = std::make_unique<ProgramEditor>(env, std::move(props));
  }
  void sync() override { editor_->show(program_); }
  ui::Element render() const override { return ui::div(ui::testId("host"), editor_->render()); }

  // Does not touch the editor itself: the new program reaches it through sync().
  void showProgram(ValidationProgram program) {
    program_ = std::move(program);
    env_.render();
  }

  frame::Env& env_;
  ValidationProgram program_;
  std::vector<ValidationProgram> stored_;
  std::unique_ptr<ProgramEditor> editor_;
};

// The empty last member is the saved callback, which Host fills in.
ProgramEditorProps parkingProps() { return {core::ModuleCatalog::merchantValidationModes(), true, {}}; }
ProgramEditorProps carwashProps() { return {core::ModuleCatalog::carwashValidationModes(), false, {}}; }

// These users have markup in their names, a number as id and a null full name. The list must show
// the markup as text, send the id as "7" and show the username alone where the full name is null.
json users() {
  return {{"users",
           {{{"id", "u1"}, {"username", "ana"}, {"fullName", "Ana <b>Hoxha</b>"}},
            {{"id", 7}, {"username", "<i>bledi</i>"}, {"fullName", nullptr}},
            {{"id", "u3"}, {"username", "drita"}, {"fullName", "Drita Kola"}}}}};
}

struct Editor {
  AppHarness h;
  Host* host = nullptr;

  Editor(ProgramEditorProps props, ValidationProgram program, ScriptedAnswer usersAnswer = ScriptedAnswer::json(200, users())) {
    h.server.on("POST", "/api/logs", ScriptedAnswer{204, "", {}, 0, false, {}});
    h.server.on("GET", "/api/users", usersAnswer);
    // Scripted routes and this override have to be in place before the sign-in and navigation
    // below. The lambda captures props and program by value because it runs later; host is only a
    // borrowed pointer, since the returned unique_ptr owns the view.
    h.viewOverrides.emplace_back(frame::RouteView::Profile, [this, props, program](frame::Env& env) {
      auto v = std::make_unique<Host>(env, props, program);
      host = v.get();
      return v;
    });
    h.startSignedIn(AppHarness::user({"site:read", "site:update"}, {"parking", "validation", "carwash"}, {{"language", "en"}}));
    h.navigate("/profile");
    // Time enough for a users answer without delay to arrive, so most tests start with the list
    // loaded.
    h.advance(20);
  }
  // Fixes the order of the teardown: ui goes before app, whatever order the harness declares them
  // in.
  ~Editor() {
    h.ui.reset();
    h.app.reset();
  }
  std::size_t count(const char* method, const char* path) const { return h.server.requestsTo(method, path).size(); }
  // Gives the newest body, or JSON null when there was no request, which then fails a comparison
  // with an expected object.
  json lastBody(const char* method, const char* path) const {
    auto all = h.server.requestsTo(method, path);
    return all.empty() ? json() : json::parse(*all.back().body);
  }
  bool exists(const std::string& id) const { return h.ui->exists(byTestId(id)); }
  // A missing element reads as empty text, so an expected "" does not prove that the element is
  // there; use exists() for that.
  std::string text(const std::string& id) const { return exists(id) ? h.ui->textOf(byTestId(id)) : std::string(); }
  std::string value(const std::string& id) const { return h.ui->valueOf(byTestId(id)); }
  bool saveOff() const { return h.ui->isDisabled(byTestId("program-save")); }
  void showProgram(ValidationProgram p) {
    host->showProgram(std::move(p));
    h.advance(1);
  }
};

// The texts of the elements with this tag at or below the element with the test id.
std::vector<std::string> textsOf(const AppHarness& h, const std::string& testId, const std::string& tag) {
  std::vector<std::string> out;
  // A lambda has no name to call itself by, so it is passed in as self. The written return type is
  // needed because the body makes that call before a type could be deduced.
  auto walk = [&](auto& self, const ui::Element& e) -> void {
    if (!e.isText() && e.tag() == tag) out.push_back(e.textContent());
    for (const auto& child : e.children()) self(self, child);
  };
  walk(walk, h.ui->get(byTestId(testId)));
  return out;
}

ValidationProgram bar() { return ValidationProgram::fresh("bar", "Bar"); }

// The body expected when bar() is saved untouched, with the given keys replaced. It has no id
// because the id travels in the path.
json body(json changes) {
  json b = {{"name", "Bar"},          {"mode", "comp"},         {"minutes", nullptr}, {"percent", nullptr},
            {"maxAmountMinor", nullptr}, {"maxPerDay", nullptr}, {"active", true},      {"userIds", json::array()}};
  for (auto it = changes.begin(); it != changes.end(); ++it) b[it.key()] = it.value();
  return b;
}

// Each case opens a new editor, enters its texts in order and presses Save. The sent member does
// two jobs: an object is the exact body expected, and null means that Save must be off and no
// request may go out.
TEST(ProgramEditor, SaveIsOnlyOnForWhatTheModeNeedsAndSendsOnlyThatModesNumbers) {
  struct Case {
    const char* name;
    bool carwash;
    std::vector<std::pair<std::string, std::string>> typed;  // field test id (program-mode: the select) → text
    json sent;  // null: Save stays off
  };
  const std::vector<Case> cases = {
      {"comp needs nothing further", false, {}, body({})},
      {"a blank name", false, {{"program-name", "   "}}, nullptr},
      {"the name is trimmed", false, {{"program-name", "  Bar Lira  "}}, body({{"name", "Bar Lira"}})},
      {"free minutes", false, {{"program-mode", "timeCredit"}, {"program-minutes", " 45 "}},
       body({{"mode", "timeCredit"}, {"minutes", 45}})},
      {"free minutes of 0", false, {{"program-mode", "timeCredit"}, {"program-minutes", "0"}}, nullptr},
      {"free minutes of 2.5", false, {{"program-mode", "timeCredit"}, {"program-minutes", "2.5"}}, nullptr},
      {"no free minutes", false, {{"program-mode", "timeCredit"}}, nullptr},
      {"a tolerance of 0", true, {{"program-mode", "doneTolerance"}, {"program-minutes", "0"}},
       body({{"mode", "doneTolerance"}, {"minutes", 0}})},
      {"a negative tolerance", true, {{"program-mode", "doneTolerance"}, {"program-minutes", "-1"}}, nullptr},
      {"a percent of 100", false, {{"program-mode", "percent"}, {"program-percent", "100"}},
       body({{"mode", "percent"}, {"percent", 100}})},
      {"a percent of 101", false, {{"program-mode", "percent"}, {"program-percent", "101"}}, nullptr},
      {"a percent of 0", false, {{"program-mode", "percent"}, {"program-percent", "0"}}, nullptr},
      {"a percent of 12.5", false, {{"program-mode", "percent"}, {"program-percent", "12.5"}}, nullptr},
      {"a cap of 2.5", false, {{"program-mode", "fixed"}, {"program-cap", "2.5"}},
       body({{"mode", "fixed"}, {"maxAmountMinor", 250}})},
      {"a cap of 0", false, {{"program-mode", "fixed"}, {"program-cap", "0"}}, nullptr},
      {"a cap with a comma", false, {{"program-mode", "fixed"}, {"program-cap", "2,5"}}, nullptr},
      {"the wash price needs nothing", true, {{"program-mode", "washPrice"}}, body({{"mode", "washPrice"}})},
      {"a daily limit", false, {{"program-per-day", "3"}}, body({{"maxPerDay", 3}})},
      {"a blank daily limit is no limit", false, {{"program-per-day", "  "}}, body({})},
      {"a daily limit of 0", false, {{"program-per-day", "0"}}, nullptr},
      {"a daily limit of 2.5", false, {{"program-per-day", "2.5"}}, nullptr},
      {"a daily limit in words", false, {{"program-per-day", "lots"}}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Editor e(c.carwash ? carwashProps() : parkingProps(), bar());
    // Rows that need another mode list it first, because the minutes, percent and cap fields exist
    // only under their modes. The advance after each entry lets the new field appear before the
    // next one is typed.
    for (const auto& [field, text] : c.typed) {
      if (field == "program-mode") e.h.ui->change(byTestId(field), text);
      else e.h.ui->type(byTestId(field), text);
      e.h.advance(1);
    }
    EXPECT_EQ(e.saveOff(), c.sent.is_null());
    // A daily limit that is neither blank nor a whole number of 1 or more is marked.
    const bool perDayWrong = std::any_of(c.typed.begin(), c.typed.end(), [](const auto& f) {
      // The three wrong limits in the table. The blank one is missing on purpose of the check: it
      // means no limit and must not be marked.
      return f.first == "program-per-day" && (f.second == "0" || f.second == "2.5" || f.second == "lots");
    });
    EXPECT_EQ(e.h.ui->get(byTestId("program-per-day")).attr("aria-invalid") != nullptr, perDayWrong);
    // An answer is scripted for the refused rows as well; there the request count below decides.
    e.h.server.on("PUT", "/api/validation/programs/bar", ScriptedAnswer::json(200, c.sent.is_null() ? body({}) : c.sent));
    e.h.ui->click(byTestId("program-save"));
    e.h.advance(10);
    if (c.sent.is_null()) {
      EXPECT_EQ(e.count("PUT", "/api/validation/programs/bar"), 0u);
      e.h.ui->sendEvent("click", "program.save");  // a click the page sent before it showed the button off
      e.h.advance(10);
      // The event goes past the disabled button to the handler, so it is save() that has to stop
      // it: programToSave() gives nothing and save() returns before sending.
      EXPECT_EQ(e.count("PUT", "/api/validation/programs/bar"), 0u);
    } else {
      ASSERT_EQ(e.count("PUT", "/api/validation/programs/bar"), 1u);
      EXPECT_EQ(e.lastBody("PUT", "/api/validation/programs/bar"), c.sent);
    }
  }
}

TEST(ProgramEditor, TheFieldsFollowTheModeAndTheModesAreTheOwnersOwn) {
  Editor parking(parkingProps(), bar());
  // Compares the whole list, so a missing, extra or reordered mode fails as well as a wrong text.
  EXPECT_EQ(textsOf(parking.h, "program-mode", "option"), (std::vector<std::string>{"Parking fully free", "First minutes free", "Amount off (typed at scan)", "Percent off"}));
  EXPECT_FALSE(parking.exists("program-minutes"));
  EXPECT_FALSE(parking.exists("program-mode-hint"));
  EXPECT_TRUE(parking.exists("program-users"));
  parking.h.ui->change(byTestId("program-mode"), "fixed");
  parking.h.advance(1);
  EXPECT_EQ(*parking.h.ui->get(byTestId("program-cap")).attr("placeholder"), "1000");
  // Only the field of the chosen mode is drawn: fixed brings the cap and no percent.
  EXPECT_FALSE(parking.exists("program-percent"));

  Editor wash(carwashProps(), ValidationProgram::fresh("carwash", "Car wash"));
  EXPECT_EQ(textsOf(wash.h, "program-mode", "option"), (std::vector<std::string>{"Parking fully free", "Free while the wash runs (+ tolerance)",
                                               "Wash price off the parking fee", "First minutes free"}));
  EXPECT_FALSE(wash.exists("program-users"));
  EXPECT_EQ(wash.count("GET", "/api/users"), 0u);  // hidden, so never read
  wash.h.ui->change(byTestId("program-mode"), "doneTolerance");
  wash.h.advance(1);
  // Compares the first 32 characters, which is the length of the expected text, so the rest of the
  // hint may change.
  EXPECT_EQ(wash.text("program-mode-hint").substr(0, 32), "The time from the wash order to ");
  EXPECT_EQ(*wash.h.ui->get(byTestId("program-minutes")).attr("placeholder"), "15");
  // Labels come in page order: 0 is the name, 1 the mode, 2 the field that belongs to the mode.
  EXPECT_EQ(textsOf(wash.h, "program-editor", "label")[2], "Tolerance after done (minutes)");
  wash.h.ui->change(byTestId("program-mode"), "washPrice");
  wash.h.advance(1);
  EXPECT_EQ(wash.text("program-mode-hint"), "The parking fee minus the wash price; never below zero.");
  // washPrice has a hint but no number, so the tolerance field of the mode before it must be gone.
  EXPECT_FALSE(wash.exists("program-minutes"));
}

// The form holds on to the minutes while the mode is comp, but programToSave() reads them only for
// the modes that use them. The first save therefore sends null minutes and the second sends 45
// without retyping.
TEST(ProgramEditor, TypedMinutesSurviveAModeSwitchButAreSentOnlyForTheirMode) {
  Editor e(parkingProps(), bar());
  e.h.server.on("PUT", "/api/validation/programs/bar", ScriptedAnswer::json(200, body({})));
  e.h.ui->change(byTestId("program-mode"), "timeCredit");
  e.h.advance(1);
  EXPECT_EQ(*e.h.ui->get(byTestId("program-minutes")).attr("placeholder"), "60");
  e.h.ui->type(byTestId("program-minutes"), "45");
  e.h.ui->change(byTestId("program-mode"), "comp");
  e.h.advance(1);
  EXPECT_FALSE(e.exists("program-minutes"));
  e.h.ui->click(byTestId("program-save"));
  // The answer has to arrive before the next save, because save() ignores a click while saving_ is
  // set.
  e.h.advance(10);
  EXPECT_EQ(e.lastBody("PUT", "/api/validation/programs/bar"), body({}));

  e.h.ui->change(byTestId("program-mode"), "timeCredit");
  e.h.advance(1);
  // The field was gone under comp and is drawn again here, with its text taken from the form.
  EXPECT_EQ(e.value("program-minutes"), "45");
  e.h.ui->click(byTestId("program-save"));
  e.h.advance(10);
  EXPECT_EQ(e.lastBody("PUT", "/api/validation/programs/bar"), body({{"mode", "timeCredit"}, {"minutes", 45}}));
}

TEST(ProgramEditor, TheFieldsAreFilledAgainOnlyForAnotherProgram) {
  ValidationProgram stored = bar();
  stored.name = "Bar Lira";
  stored.mode = "fixed";
  // Minor units: 250 has to appear as 2.50 in the cap field.
  stored.maxAmountMinor = 250;
  stored.maxPerDay = 40;
  stored.userIds = {"u3"};
  Editor e(parkingProps(), stored);
  EXPECT_EQ(e.value("program-name"), "Bar Lira");
  EXPECT_EQ(e.value("program-mode"), "fixed");
  EXPECT_EQ(e.value("program-cap"), "2.50");
  EXPECT_EQ(e.value("program-per-day"), "40");
  EXPECT_NE(e.h.ui->get(byTestId("program-user-u3")).attr("checked"), nullptr);

  // What the server stored comes back changed; what is typed stays.
  e.h.ui->type(byTestId("program-name"), "Bar Lira — 2 orë");
  e.h.ui->type(byTestId("program-cap"), "3");
  // The name in the answer differs from the typed one, so the checks below can tell the owner's
  // copy from the text in the field.
  e.h.server.on("PUT", "/api/validation/programs/bar",
                ScriptedAnswer::json(200, {{"id", "bar"}, {"name", "Bar Lira (server)"}, {"mode", "fixed"}, {"maxAmountMinor", 300},
                                           {"maxPerDay", 40}, {"active", true}, {"userIds", {"u3"}}}));
  e.h.ui->click(byTestId("program-save"));
  e.h.advance(10);
  ASSERT_EQ(e.host->stored_.size(), 1u);
  EXPECT_EQ(e.host->stored_[0].name, "Bar Lira (server)");  // the owner has what the server stored
  EXPECT_EQ(e.text("program-status"), "Saved.");
  // The owner now holds the stored program, but its id is still bar, so show() takes it over
  // without filling the fields.
  EXPECT_EQ(e.value("program-name"), "Bar Lira — 2 orë");
  ValidationProgram changed = e.host->program_;
  changed.maxPerDay = 5;
  e.showProgram(changed);
  // The field keeps 40 although the program now says 5: a change under the same id does not refill
  // even a field nobody typed in.
  EXPECT_EQ(e.value("program-per-day"), "40");
  EXPECT_EQ(e.text("program-status"), "Saved.");

  // Another program fills the fields from it, and the old status goes.
  ValidationProgram other = ValidationProgram::fresh("bar2", "Kafe");
  other.mode = "percent";
  other.percent = 15;
  e.showProgram(other);
  EXPECT_EQ(e.value("program-name"), "Kafe");
  EXPECT_EQ(e.value("program-percent"), "15");
  // The new program has no daily limit, so the 40 of the old one gives way to an empty field.
  EXPECT_EQ(e.value("program-per-day"), "");
  // The refill changes selectionVersion_ and with it the key of the block, so the tick from the
  // old program is not kept in a memoized row.
  EXPECT_EQ(e.h.ui->get(byTestId("program-user-u3")).attr("checked"), nullptr);
  EXPECT_FALSE(e.exists("program-status"));
  EXPECT_EQ(e.count("GET", "/api/users"), 1u);  // once per editor
}

TEST(ProgramEditor, TheUsersListShowsLoadingNoneOrOneBoxPerUserAsText) {
  struct Case {
    const char* name;
    ScriptedAnswer answer;
    std::string shown;
  };
  // An empty list, an error and a value that is not a list must end in the same notice. With users
  // loaded there is no notice, and text() gives "" for it.
  const std::vector<Case> cases = {
      {"none", ScriptedAnswer::json(200, {{"users", json::array()}}), "No users in the system — create one under Users."},
      {"failed", ScriptedAnswer::json(500, {{"error", "db down"}}), "No users in the system — create one under Users."},
      {"not a list", ScriptedAnswer::json(200, {{"users", "many"}}), "No users in the system — create one under Users."},
      {"users", ScriptedAnswer::json(200, users()), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedAnswer slow = c.answer;
    // 500 is longer than the 20 that the Editor constructor advances, so the loading mark is still
    // there; the step of 600 then goes past the answer.
    slow.delayMs = 500;
    Editor e(parkingProps(), bar(), slow);
    EXPECT_EQ(e.text("program-users-loading"), "…");
    e.h.advance(600);
    EXPECT_FALSE(e.exists("program-users-loading"));
    EXPECT_EQ(e.text("program-no-users"), c.shown);
  }

  Editor e(parkingProps(), bar());
  EXPECT_EQ(e.text("program-user-u1").empty(), true);  // the box itself holds no text
  // The first label is the heading of the list itself; the users follow in the server's order.
  EXPECT_EQ(textsOf(e.h, "program-users", "label"), (std::vector<std::string>{"Validating users", "ana (Ana <b>Hoxha</b>)", "<i>bledi</i>", "drita (Drita Kola)"}));
  // The texts above would look the same with or without escaping, so the page's HTML is searched:
  // the escaped form of one name must be in it and the raw tag of the other must not.
  const std::string html = e.h.fakePage.pageHtml();
  EXPECT_NE(html.find("ana (Ana &lt;b&gt;Hoxha&lt;/b&gt;)"), std::string::npos);
  EXPECT_EQ(html.find("<i>bledi"), std::string::npos);

  // Ticking toggles the user in the selection, in the order ticked.
  e.h.server.on("PUT", "/api/validation/programs/bar", ScriptedAnswer::json(200, body({})));
  e.h.ui->change(byTestId("program-user-u3"), "true");
  e.h.ui->change(byTestId("program-user-7"), "true");
  e.h.ui->change(byTestId("program-user-u1"), "true");
  // Ticked as u3, 7, u1, the selection is 7, u1 after this. The order of the list would put u1
  // first, so the body below also shows which order is sent.
  e.h.ui->change(byTestId("program-user-u3"), "false");
  e.h.advance(1);
  e.h.ui->click(byTestId("program-save"));
  e.h.advance(10);
  EXPECT_EQ(e.lastBody("PUT", "/api/validation/programs/bar"), body({{"userIds", {"7", "u1"}}}));
}

TEST(ProgramEditor, OneSaveAtATimeAndARefusalKeepsWhatIsTyped) {
  Editor e(parkingProps(), bar());
  // The delay of 200 keeps the request open after the advance(1) below, and in that time a second
  // click must not send anything.
  e.h.server.on("PUT", "/api/validation/programs/bar",
                ScriptedAnswer::json(422, {{"error", "Percent <b>too</b> high"}}, 200));
  e.h.ui->change(byTestId("program-mode"), "percent");
  e.h.ui->type(byTestId("program-percent"), "50");
  e.h.advance(1);
  e.h.ui->click(byTestId("program-save"));
  e.h.advance(1);
  // The form is valid at this point, so it is saving_ alone that switches the button off.
  EXPECT_TRUE(e.saveOff());
  e.h.ui->sendEvent("click", "program.save");  // a double click
  e.h.advance(300);
  EXPECT_EQ(e.count("PUT", "/api/validation/programs/bar"), 1u);
  EXPECT_EQ(e.text("program-status"), "Percent <b>too</b> high");
  EXPECT_TRUE(hasClass(e.h.ui->get(byTestId("program-status")), "tone-muted"));
  // A refusal returns before the saved callback, so the owner keeps the program it had.
  EXPECT_TRUE(e.host->stored_.empty());
  EXPECT_EQ(e.value("program-percent"), "50");
  // The refusal cleared saving_ and left the form alone, so the same input can be sent again.
  EXPECT_FALSE(e.saveOff());

  // The next save clears the status; an answer that does not say which program leaves what was
  // sent as stored.
  e.h.server.on("PUT", "/api/validation/programs/bar", ScriptedAnswer::json(200, {{"ok", true}}, 200));
  e.h.ui->click(byTestId("program-save"));
  e.h.advance(1);
  // The second answer is still on its way, so this shows that the old refusal goes when the save
  // starts and not when it ends.
  EXPECT_FALSE(e.exists("program-status"));
  e.h.advance(300);
  ASSERT_EQ(e.host->stored_.size(), 1u);
  // The answer has no id, so the editor hands over the program it sent, percent 50 included.
  EXPECT_EQ(toJson(e.host->stored_[0]), (json{{"id", "bar"}, {"name", "Bar"}, {"mode", "percent"}, {"minutes", nullptr},
                                              {"percent", 50}, {"maxAmountMinor", nullptr}, {"maxPerDay", nullptr},
                                              {"active", true}, {"userIds", json::array()}}));
  EXPECT_EQ(e.text("program-status"), "Saved.");
}

TEST(ProgramEditor, AnInactiveProgramIsSavedInactiveAndAnIdIsEncodedInThePath) {
  // The slash in the id would split the path into two segments, so it has to go out as %2F.
  ValidationProgram p = ValidationProgram::fresh("kafe/2", "Kafe");
  p.active = false;
  Editor e(carwashProps(), p);
  e.h.server.on("PUT", "/api/validation/programs/kafe%2F2", ScriptedAnswer::json(200, body({})));
  e.h.ui->click(byTestId("program-save"));
  e.h.advance(10);
  // The form has no field for active. programToSave() copies it from the program shown, which is
  // how false survives the save.
  EXPECT_EQ(e.lastBody("PUT", "/api/validation/programs/kafe%2F2"), body({{"name", "Kafe"}, {"active", false}}));
}

}  // namespace
}  // namespace validation
