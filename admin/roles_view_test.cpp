/*
 * Drives the roles page through its interface while a scripted server answers, and checks what is
 * drawn and what is sent. Screen scripts the default roles, signs a user in and opens the page;
 * its helpers then turn cards, lints, boxes and request bodies into plain values to compare.
 * Scripted answers carry a delay, so a test acts, looks at the state in between, and calls advance
 * to let the answer in. Row events name a role by its position in the answer: 0 Administrator, 1
 * Cashier, 2 Washer.
 */
#include "admin/roles_view.hpp"

#include <gtest/gtest.h>

#include "frame/testing/app_harness.hpp"
#include "ui/testing/element_query.hpp"

namespace admin {
namespace {

using core::testing::ScriptedAnswer;
using frame::testing::AppHarness;
using json = nlohmann::json;
using namespace ui::testing;

// The order counts: request bodies are compared with this list as an array, and defaultRoles drops
// the last entry to make a role that lacks device:read.
const json kOperator = {"session:read", "session:create", "payment:read", "payment:create", "event:read",
                        "shift:read",   "shift:create",   "drawer:create", "device:read"};

// The position in this list is the number in a box's test id: "session:read" is role-perm-0 and
// "role:update" is role-perm-15. A new entry in the middle shifts the later boxes, and the count
// of 16 shows on the Administrator card.
json catalog() {
  return {"session:read", "session:create", "payment:read", "payment:create", "event:read", "event:void",
          "shift:read",   "shift:create",   "drawer:create", "device:read",   "carwash:read", "carwash:create",
          "carwash:update", "carwash:cash", "role:read",     "role:update"};
}

// Always r-2 with the job booth-operator, so the permissions passed in alone decide whether the
// role is behind its job.
json cashier(json permissions) {
  return {{"id", "r-2"}, {"name", "Cashier"}, {"permissions", std::move(permissions)}, {"jobs", {"booth-operator"}}, {"userCount", 2}};
}

json rolesAnswer(json roles) { return {{"roles", std::move(roles)}, {"catalog", catalog()}}; }

// Cashier gets 8 of the 9 operator permissions and so is behind its job. Administrator is built in
// and has a number as id, where the others have texts. Washer holds a job that no chip stands for,
// "retired-job".
json defaultRoles() {
  json behind = kOperator;
  behind.erase(behind.size() - 1);  // lacks device:read
  return rolesAnswer({{{"id", 1}, {"name", "Administrator"}, {"builtin", true}, {"permissions", catalog()}, {"userCount", 1}},
                      cashier(behind),
                      {{"id", "r-3"},
                       {"name", "Washer"},
                       {"permissions", {"carwash:read", "carwash:create", "carwash:update", "carwash:cash"}},
                       {"jobs", {"wash-operator", "retired-job"}},
                       {"userCount", 1}}});
}

// The full set of role rights; a user with role:read alone sees the cards without any action.
const std::vector<std::string> kAdmin{"role:read", "role:create", "role:update", "role:delete"};

// The interface on the roles page, against a scripted server.
struct Screen {
  AppHarness h;

  Screen() {
    h.server.on("POST", "/api/logs", ScriptedAnswer{204, "", {}, 0, false, {}});
    // A test may script the same route again, before open or later, and relies on the newer answer
    // taking over.
    h.server.on("GET", "/api/roles", ScriptedAnswer::json(200, defaultRoles(), 10));
  }
  ~Screen() {
    // The interface goes first and the app second, both while the rest of the harness, the
    // scripted server included, still exists.
    h.ui.reset();
    h.app.reset();
  }
  // The 20 passed to advance covers the delay of 10 on the roles answer, so the cards are there on
  // return. A failed ASSERT leaves only this function; the calling test runs on.
  void open(std::vector<std::string> permissions = kAdmin,
            std::vector<std::string> modules = {"parking", "validation", "carwash"}) {
    h.startSignedIn(AppHarness::user(std::move(permissions), std::move(modules), {{"language", "en"}}));
    h.navigate("/setup/roles");
    h.advance(20);
    ASSERT_TRUE(h.ui->exists(byTestId("roles-view"))) << h.ui->screenText();
  }
  // Each card as its texts, " | " between them.
  std::vector<std::string> cards() const {
    std::vector<std::string> out;
    for (const auto* c : h.ui->findAll(byTestId("role-card"))) out.push_back(pieces(*c));
    return out;
  }
  // Walks the tree depth first and takes one piece from each element that has children, all of
  // them text. So "16 permissions · 1 user" stays one piece, an element without children adds
  // nothing, and text that sits beside an element is left out.
  static std::string pieces(const ui::Element& e) {
    std::string out;
    // A lambda has no name for itself inside its body, so it is handed in as self to recurse.
    auto walk = [&](auto& self, const ui::Element& el) -> void {
      bool leaf = !el.isText() && !el.children().empty();
      for (const auto& c : el.children()) leaf = leaf && c.isText();
      if (leaf) {
        if (!out.empty()) out += " | ";
        out += el.textContent();
        return;
      }
      for (const auto& c : el.children()) self(self, c);
    };
    walk(walk, e);
    return out;
  }
  std::vector<json> bodies(const std::string& method, const std::string& path) const {
    std::vector<json> out;
    // A request without a body is read as JSON null, so it still takes a place in the list and
    // counts in the comparison.
    for (const auto& r : h.server.requestsTo(method, path)) out.push_back(json::parse(r.body.value_or("null")));
    return out;
  }
  // An absent box and an empty one both give an empty list.
  std::vector<std::string> lints() const {
    std::vector<std::string> out;
    if (const auto* box = h.ui->find(byTestId("role-lints"))) {
      for (const auto& line : box->children()) out.push_back(line.textContent());
    }
    return out;
  }
  // Looks the box up by the permission's place in the catalogue. A name that is not there fails
  // the test, so a typing error cannot pass as a change that did nothing.
  void tick(const std::string& permission, bool on) {
    const auto c = catalog();
    for (std::size_t i = 0; i < c.size(); ++i) {
      if (c[i] == permission) {
        h.ui->change(byTestId("role-perm-" + std::to_string(i)), on ? "true" : "false");
        return;
      }
    }
    ADD_FAILURE() << permission;
  }
  // The result is in catalogue order, whatever order the boxes were ticked in; the order the role
  // itself keeps shows only in the request body.
  std::vector<std::string> ticked() const {
    std::vector<std::string> out;
    const auto c = catalog();
    for (std::size_t i = 0; i < c.size(); ++i) {
      if (h.ui->get(byTestId("role-perm-" + std::to_string(i))).hasAttr("checked")) out.push_back(c[i]);
    }
    return out;
  }
};

// Screen as a base lets a TEST_F body use h, open and the helpers directly. Tests that loop over
// cases use plain TEST and build a Screen for each case.
struct Roles : ::testing::Test, Screen {};

TEST(RolesList, CardsShowCountsBadgesAndTheActionsThisUserMayTake) {
  struct Case {
    std::vector<std::string> permissions;
    std::vector<std::string> cards;
  } cases[] = {
      {{"role:read"},
       {"Administrator | built-in | 16 permissions · 1 user", "Cashier | 8 permissions · 2 users | behind Booth operator",
        "Washer | 4 permissions · 1 user"}},
      {kAdmin,
       {"Administrator | built-in | 16 permissions · 1 user",
        "Cashier | 8 permissions · 2 users | behind Booth operator | Update to job | Edit | Delete",
        "Washer | 4 permissions · 1 user | Edit | Delete"}},
  };
  for (const auto& c : cases) {
    // A fresh Screen for each case, as a sign-in and its scripted answers belong to one harness.
    Screen s;
    s.open(c.permissions);
    EXPECT_EQ(s.cards(), c.cards);
    // Only the second case has more than role:read, so the size tells whether the add button is
    // expected.
    EXPECT_EQ(s.h.ui->exists(byTestId("roles-add")), c.permissions.size() > 1);
  }
  // The badge names what the role lacks; so does the update button.
  Screen s;
  s.open();
  EXPECT_EQ(*s.h.ui->get(byTestId("role-behind")).attr("title"), "device:read");
  EXPECT_EQ(*s.h.ui->get(byRole("button", "Update to job")).attr("title"), "device:read");
}

TEST_F(Roles, UpdateToJobAppendsWhatIsMissingOnceAndTheBadgeGoes) {
  open();
  h.server.on("PUT", "/api/roles/r-2", ScriptedAnswer::json(200, json::object(), 30));
  // The reload follows the PUT, so its answer has to be in place before the click: Cashier, at
  // index 1, now with all 9 permissions.
  json updated = defaultRoles();
  updated["roles"][1]["permissions"] = kOperator;
  h.server.on("GET", "/api/roles", ScriptedAnswer::json(200, updated, 10));
  h.ui->click(byRole("button", "Update to job"));
  // The event is sent straight to the handler, so it arrives whatever state the button is in. The
  // single body expected below proves that the handler itself drops it.
  h.ui->sendEvent("click", "roles.reapply", "1");  // a second click while it runs
  h.advance(30);
  // Cashier's 8 permissions keep their order and device:read is added at the end, which gives
  // exactly the operator list. The body holds nothing but permissions: name and jobs are not sent.
  json expected = kOperator;
  EXPECT_EQ(bodies("PUT", "/api/roles/r-2"), (std::vector<json>{{{"permissions", expected}}}));
  h.advance(10);
  // One read from opening the page and one after the update.
  EXPECT_EQ(h.server.requestsTo("GET", "/api/roles").size(), 2u);
  EXPECT_FALSE(h.ui->exists(byTestId("role-behind")));
  EXPECT_FALSE(h.ui->exists(byRole("button", "Update to job")));
}

TEST_F(Roles, BuildingARoleFromAJobChipWithLintsOnEveryChange) {
  open();
  h.ui->click(byTestId("roles-add"));
  ASSERT_TRUE(h.ui->exists(byRole("dialog")));
  EXPECT_EQ(pieces(h.ui->get(byTestId("role-jobs"))),
            "Booth operator · Parking | Booth supervisor · Parking | Merchant (validation) · Merchant validations (Bar) | "
            "Wash operator · Car wash");
  EXPECT_EQ(*h.ui->get(byTestId("role-job-booth-operator")).attr("title"),
            "session:read, session:create, payment:read, payment:create, event:read, shift:read, shift:create, "
            "drawer:create, device:read");
  EXPECT_TRUE(h.ui->isDisabled(byTestId("role-save")));
  EXPECT_EQ(lints(), std::vector<std::string>{});

  // One tap on the chip ticks the job's 9 permissions.
  h.ui->click(byTestId("role-job-booth-operator"));
  EXPECT_EQ(*h.ui->get(byTestId("role-job-booth-operator")).attr("aria-pressed"), "true");
  EXPECT_EQ(ticked(), (std::vector<std::string>{"session:read", "session:create", "payment:read", "payment:create",
                                                "event:read", "shift:read", "shift:create", "drawer:create", "device:read"}));
  // The lint looks at jobs nobody chose as well: the operator's permissions cover part of the
  // supervisor's, and the four others are named.
  const std::string supervisorPartial =
      "Partial \"booth-supervisor\": missing subscription:read, subscription:create, subscription:update, tariff:read "
      "— this desk can look but not act.";
  EXPECT_EQ(lints(), std::vector<std::string>{supervisorPartial});

  // With device:read gone the chosen job is behind, yet no partial line for booth-operator
  // appears; that one comes below, once session:create is missing too.
  tick("device:read", false);
  EXPECT_EQ(lints(), (std::vector<std::string>{
                         "Behind \"booth-operator\": this release added device:read to the job. Tap the job chip off and "
                         "on to take it, or tick it below.",
                         supervisorPartial}));
  tick("carwash:cash", true);
  tick("session:create", false);
  // The lines come in a fixed order: behind, tills, partial. Missing permissions follow the job's
  // order, so session:create stands before device:read though it was unticked later. The partial
  // line for booth-operator leaves device:read out, and carwash:cash alone brings no partial line
  // for wash-operator.
  EXPECT_EQ(lints(), (std::vector<std::string>{
                         "Behind \"booth-operator\": this release added session:create, device:read to the job. Tap the "
                         "job chip off and on to take it, or tick it below.",
                         "This role can open more than one till (booth, carwash) — one person, two drawers. Intended?",
                         "Partial \"booth-operator\": missing session:create — this desk can look but not act.",
                         "Partial \"booth-supervisor\": missing session:create, subscription:read, subscription:create, "
                         "subscription:update, tariff:read — this desk can look but not act."}));
  tick("carwash:cash", false);
  // Ticking a box again appends the permission, which is why session:create comes last in the body
  // expected below. device:read stays off, leaving 8.
  tick("session:create", true);

  // A name of spaces only counts as empty; the spaces around the next one are cut off in the
  // request.
  h.ui->type(byLabel("Name"), "   ");
  EXPECT_TRUE(h.ui->isDisabled(byTestId("role-save")));
  h.ui->type(byLabel("Name"), "  Night cashier ");
  h.server.on("POST", "/api/roles", ScriptedAnswer::json(201, {{"id", "r-9"}}, 20));
  h.ui->click(byTestId("role-save"));
  // Sent while the POST still has its delay of 20 to run; the single body below shows that the
  // second save is ignored.
  h.ui->sendEvent("submit", "roleEditor.save");  // Enter while it runs
  h.advance(20);
  EXPECT_EQ(bodies("POST", "/api/roles"),
            (std::vector<json>{{{"name", "Night cashier"},
                                {"permissions",
                                 {"session:read", "payment:read", "payment:create", "event:read", "shift:read",
                                  "shift:create", "drawer:create", "session:create"}},
                                {"jobs", {"booth-operator"}}}}));
  EXPECT_FALSE(h.ui->exists(byRole("dialog")));
  h.advance(10);
  EXPECT_EQ(h.server.requestsTo("GET", "/api/roles").size(), 2u);
}

// Washer is saved without a change, and both its jobs must come back in the request. Whether
// wash-operator has a chip depends on the modules, and retired-job has none in any case, so jobs
// without a chip must not be dropped.
TEST(RoleEditor, SavingKeepsTheJobsThisTerminalDoesNotOfferAfterTheOfferedOnes) {
  struct Case {
    const char* name;
    std::vector<std::string> modules;
    json jobs;
  } cases[] = {
      {"the wash module off", {"parking"}, {"wash-operator", "retired-job"}},
      {"the wash module on", {"parking", "carwash"}, {"wash-operator", "retired-job"}},
      {"no module in force", {}, {"wash-operator", "retired-job"}},
  };
  for (const auto& c : cases) {
    Screen s;
    s.open(kAdmin, c.modules);
    s.h.server.on("PUT", "/api/roles/r-3", ScriptedAnswer::json(200, json::object()));
    s.h.ui->sendEvent("click", "roles.edit", "2");
    ASSERT_TRUE(s.h.ui->exists(byRole("dialog"))) << c.name;
    // With no module there are no chips at all and the whole block is gone, yet the jobs are still
    // sent.
    EXPECT_EQ(s.h.ui->exists(byTestId("role-jobs")), !c.modules.empty()) << c.name;
    s.h.ui->click(byTestId("role-save"));
    s.h.advance(1);
    EXPECT_EQ(s.bodies("PUT", "/api/roles/r-3"),
              (std::vector<json>{{{"name", "Washer"},
                                  {"permissions", {"carwash:read", "carwash:create", "carwash:update", "carwash:cash"}},
                                  {"jobs", c.jobs}}}))
        << c.name;
  }
}

TEST_F(Roles, TheServersRefusalShowsInPlaceAndGoesWhenTheNextActionStarts) {
  open();
  // Nothing is greyed: the server decides what a role may contain.
  h.ui->sendEvent("click", "roles.edit", "1");
  for (std::size_t i = 0; i < catalog().size(); ++i) EXPECT_FALSE(h.ui->isDisabled(byTestId("role-perm-" + std::to_string(i))));
  // Cashier now asks for something the scripted server refuses; the dialog has to stay open with
  // its contents.
  tick("role:update", true);
  h.server.on("PUT", "/api/roles/r-2", ScriptedAnswer::json(403, {{"error", "You cannot grant role:update"}}, 20));
  h.ui->click(byTestId("role-save"));
  h.advance(20);
  EXPECT_TRUE(h.ui->exists(byRole("dialog")));
  EXPECT_EQ(h.ui->textOf(byTestId("role-editor-error")), "You cannot grant role:update");
  EXPECT_EQ(h.ui->valueOf(byLabel("Name")), "Cashier");
  // Saving again clears the old failure at once.
  h.server.on("PUT", "/api/roles/r-2", ScriptedAnswer::json(200, json::object(), 20));
  h.ui->click(byTestId("role-save"));
  // Checked before time moves on: the click itself clears the message, not the answer.
  EXPECT_FALSE(h.ui->exists(byTestId("role-editor-error")));
  h.advance(20);
  EXPECT_FALSE(h.ui->exists(byRole("dialog")));
  EXPECT_FALSE(h.ui->exists(byTestId("roles-error")));

  // A refused delete shows after the question; an update to the job clears it when it starts.
  h.server.on("DELETE", "/api/roles/r-3", ScriptedAnswer::json(409, {{"error", "Role in use"}}, 20));
  h.ui->sendEvent("click", "roles.delete", "2");
  EXPECT_EQ(h.ui->textOf(byId("role-delete-title")), "Delete");
  EXPECT_TRUE(h.ui->exists(byText("Delete role \"Washer\"?")));
  // Asking the question sends nothing yet; the request waits for the yes.
  EXPECT_TRUE(h.server.requestsTo("DELETE", "/api/roles/r-3").empty());
  h.ui->click(byId("role-delete-yes"));
  h.advance(20);
  EXPECT_EQ(h.server.requestsTo("DELETE", "/api/roles/r-3").size(), 1u);
  // Unlike a refused save, a refused delete closes its dialog, so the message shows on the page
  // and the three cards stay.
  EXPECT_FALSE(h.ui->exists(byRole("dialog")));
  EXPECT_EQ(h.ui->textOf(byTestId("roles-error")), "Role in use");
  EXPECT_EQ(cards().size(), 3u);
  h.server.on("PUT", "/api/roles/r-2", ScriptedAnswer::json(403, {{"error", "Forbidden"}}, 20));
  // The button is still there after the save above, because the scripted read keeps giving Cashier
  // without device:read.
  h.ui->click(byRole("button", "Update to job"));
  EXPECT_FALSE(h.ui->exists(byTestId("roles-error")));
  h.advance(20);
  EXPECT_EQ(h.ui->textOf(byTestId("roles-error")), "Forbidden");
  // Opening a dialog clears it too.
  h.ui->click(byTestId("roles-add"));
  EXPECT_FALSE(h.ui->exists(byTestId("roles-error")));
  EXPECT_FALSE(h.ui->exists(byTestId("role-editor-error")));
}

// Malformed answers must still draw a page. In the third case four entries give three cards: null
// is skipped, and a missing or blank id leaves a card without actions. The number 5 works as an id
// but not as a name, and the text "7" as a user count reads as 0.
TEST(RolesList, WrongShapesAndHostileIdsNeverCrashOrEnableAnAction) {
  const std::string huge(10 * 1024, 'x');
  struct Case {
    const char* name;
    json answer;
    std::vector<std::string> cards;
    bool add;
  } cases[] = {
      {"not an object", json::array({1}), {}, true},
      {"roles null, catalog a text", {{"roles", nullptr}, {"catalog", "role:read"}}, {}, true},
      {"entries without id, blank, numbers",
       {{"roles", {{{"name", "No id"}, {"permissions", {"shift:read"}}, {"jobs", {"booth-operator"}}},
                   {{"id", ""}, {"name", "Blank"}},
                   nullptr,
                   {{"id", 5}, {"name", 5}, {"userCount", "7"}, {"permissions", nullptr}}}},
        {"catalog", {{"x", 1}}}},
       {"No id | 1 permission · 0 users | behind Booth operator", "Blank | 0 permissions · 0 users",
        "0 permissions · 0 users | Edit | Delete"},
       true},
  };
  for (const auto& c : cases) {
    Screen s;
    // Scripted before open, so the first read already gets the malformed answer.
    s.h.server.on("GET", "/api/roles", ScriptedAnswer::json(200, c.answer, 10));
    s.open();
    EXPECT_EQ(s.cards(), c.cards) << c.name;
    // The role without an id does show the behind badge, but there is no id to send an update to.
    EXPECT_FALSE(s.h.ui->exists(byRole("button", "Update to job"))) << c.name;
    // The dialog opens on an empty catalogue and offers no box.
    s.h.ui->click(byTestId("roles-add"));
    EXPECT_FALSE(s.h.ui->exists(byTestId("role-perm-0"))) << c.name;
  }

  // Duplicate, hostile and very long ids: the page never carries them, the request path encodes them.
  Screen s;
  s.h.server.on("GET", "/api/roles",
                ScriptedAnswer::json(200, rolesAnswer({{{"id", "a/b?c"}, {"name", "<b>One</b>"}},
                                                       {{"id", "a/b?c"}, {"name", "{{name}} {{count}}"}},
                                                       {{"id", huge}, {"name", "Long"}}}),
                                     10));
  s.open();
  EXPECT_EQ(s.cards(), (std::vector<std::string>{"<b>One</b> | 0 permissions · 0 users | Edit | Delete",
                                                 "{{name}} {{count}} | 0 permissions · 0 users | Edit | Delete",
                                                 "Long | 0 permissions · 0 users | Edit | Delete"}));
  EXPECT_EQ(s.h.fakePage.pageHtml().find("a/b?c"), std::string::npos);
  // The long id is 10240 times "x", so ten in a row are enough to find any piece of it.
  EXPECT_EQ(s.h.fakePage.pageHtml().find("xxxxxxxxxx"), std::string::npos);
  EXPECT_NE(s.h.fakePage.pageHtml().find("&lt;b&gt;One&lt;/b&gt;"), std::string::npos);
  s.h.server.on("DELETE", "/api/roles/" + core::urlEncode(huge), ScriptedAnswer::json(200, json::object()));
  // "/" becomes %2F and "?" becomes %3F; left as they are, they would split the path and start a
  // query.
  s.h.server.on("DELETE", "/api/roles/a%2Fb%3Fc", ScriptedAnswer::json(200, json::object()));
  // The first two roles share an id, so only the position tells them apart: 1 must ask about the
  // second one.
  s.h.ui->sendEvent("click", "roles.delete", "1");
  // A name is shown as it is, never read again for placeholders.
  EXPECT_TRUE(s.h.ui->exists(byText("Delete role \"{{name}} {{count}}\"?")));
  s.h.ui->click(byId("role-delete-yes"));
  s.h.ui->sendEvent("click", "role-delete.yes");  // a double click
  s.h.advance(1);
  EXPECT_EQ(s.h.server.requestsTo("DELETE", "/api/roles/a%2Fb%3Fc").size(), 1u);
  // The scripted read keeps giving the same three roles, so the long id is still at position 2
  // after the delete.
  s.h.ui->sendEvent("click", "roles.delete", "2");
  s.h.ui->click(byId("role-delete-yes"));
  s.h.advance(1);
  EXPECT_EQ(s.h.server.requestsTo("DELETE", "/api/roles/" + core::urlEncode(huge)).size(), 1u);
}

}  // namespace
}  // namespace admin
