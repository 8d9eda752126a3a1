/*
 * Drives the staff accounts page against a scripted server and a fake browser page, and checks
 * what is shown, what is sent and what must not be sent. A test scripts the answers, signs in and
 * goes to the page with open(), then acts on elements or sends events by name, and advances the
 * harness's time until the answers arrive. Scripting the same method and path again changes the
 * answer for later requests, which is how a refusal is followed by a success. Rows are compared as
 * one line of text each and request bodies as parsed JSON.
 */
#include "admin/users_view.hpp"

#include <gtest/gtest.h>

#include "frame/testing/app_harness.hpp"

namespace admin {
namespace {

using core::testing::ScriptedAnswer;
using frame::testing::AppHarness;
using json = nlohmann::json;
using namespace ui::testing;

// The third id is a number on purpose: the tests expect it to go back to the server as the number
// 7, not as text.
json rolesAnswer() {
  return {{"roles",
           {{{"id", "r-1"}, {"name", "Administrator"}, {"builtin", true}},
            {{"id", "r-2"}, {"name", "Cashier"}},
            {{"id", 7}, {"name", "Washer"}}}},
          {"catalog", {"user:read"}}};
}

// The first account has no contact fields and the second has them all, with a null full name.
// Editing the second shows that details nobody touched are sent back unchanged.
json usersAnswer() {
  return {{"users",
           {{{"id", "u-1"}, {"username", "ana"}, {"fullName", "Ana Hoxha"}, {"roleId", "r-1"}, {"roleName", "Administrator"}},
            {{"id", "u-2"},
             {"username", "besa"},
             {"fullName", nullptr},
             {"roleId", "r-2"},
             {"roleName", "Cashier"},
             {"phone", "+355 69"},
             {"email", "besa@site.al"},
             {"address", "Rruga 1"}}}}};
}

const std::vector<std::string> kAdmin{"user:read", "user:create", "user:update", "user:delete"};

// Each element's texts, " | " between them.
std::string pieces(const ui::Element& e) {
  std::string out;
  // The lambda receives itself as a parameter because it has no name to call itself by.
  auto walk = [&](auto& self, const ui::Element& el) -> void {
    // A leaf has children and all of them are text, so it gives one piece. An element without
    // children gives nothing, which is why an empty actions cell leaves no trailing separator.
    bool leaf = !el.isText() && !el.children().empty();
    for (const auto& c : el.children()) leaf = leaf && c.isText();
    if (leaf && el.tag() != "option") {
      if (!out.empty()) out += " | ";
      out += el.textContent();
      return;
    }
    // The options are left out, so the expected rows stay the same whichever roles are listed; the
    // chosen value is checked separately with valueOf().
    if (el.tag() == "select") {
      if (!out.empty()) out += " | ";
      out += "[select]";
      return;
    }
    for (const auto& c : el.children()) self(self, c);
  };
  walk(walk, e);
  return out;
}

struct Screen {
  AppHarness h;

  // These are the default answers. A test that needs another first list scripts it between
  // construction and open().
  Screen() {
    h.server.on("POST", "/api/logs", ScriptedAnswer{204, "", {}, 0, false, {}});
    h.server.on("GET", "/api/roles", ScriptedAnswer::json(200, rolesAnswer(), 10));
    h.server.on("GET", "/api/users", ScriptedAnswer::json(200, usersAnswer(), 10));
  }
  ~Screen() {
    // The page is released before the app, and both while the harness with its server still
    // exists, since h itself is destroyed only after this body.
    h.ui.reset();
    h.app.reset();
  }
  void open(std::vector<std::string> permissions = kAdmin) {
    h.startSignedIn(AppHarness::user(std::move(permissions), {"parking"}, {{"language", "en"}}));
    h.navigate("/setup/users");
    // Longer than the 10 each list answer takes, so both lists are there when open() returns.
    h.advance(20);
    ASSERT_TRUE(h.ui->exists(byTestId("users-view"))) << h.ui->screenText();
  }
  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    for (const auto* r : h.ui->findAll(byTestId("user-row"))) out.push_back(pieces(*r));
    return out;
  }
  std::vector<json> bodies(const std::string& method, const std::string& path) const {
    std::vector<json> out;
    // A request without a body is recorded as JSON null, because parsing an empty text would
    // throw.
    for (const auto& r : h.server.requestsTo(method, path)) out.push_back(json::parse(r.body.value_or("null")));
    return out;
  }
  // A missing box reads as empty text, so comparing with "" checks that no failure is shown.
  std::string error() const {
    const auto* e = h.ui->find(byTestId("users-error"));
    return e ? e->textContent() : std::string();
  }
};

// Joining the fixture with Screen lets TEST_F bodies call open() and rows() directly. The table
// tests are plain TESTs that make a Screen for each case, so no state passes from one case to the
// next.
struct Users : ::testing::Test, Screen {};

// The rows depend on update and delete separately: without update the role is text and only Delete
// can remain. The case with create but an empty role list must not offer the add button, since
// there is no role to give.
TEST(UsersList, WhatEachPermissionShows) {
  struct Case {
    const char* name;
    std::vector<std::string> permissions;
    json roles;
    std::vector<std::string> rows;
    bool add;
  } cases[] = {
      {"read only", {"user:read"}, rolesAnswer(), {"ana | Ana Hoxha | Administrator", "besa | Cashier"}, false},
      {"everything",
       kAdmin,
       rolesAnswer(),
       {"ana | Ana Hoxha | [select] | Edit | Reset password | Delete", "besa | [select] | Edit | Reset password | Delete"},
       true},
      {"create without roles", {"user:read", "user:create"}, {{"roles", json::array()}}, {"ana | Ana Hoxha | Administrator", "besa | Cashier"}, false},
      {"delete only", {"user:read", "user:delete"}, rolesAnswer(), {"ana | Ana Hoxha | Administrator | Delete", "besa | Cashier | Delete"}, false},
  };
  for (const auto& c : cases) {
    Screen s;
    s.h.server.on("GET", "/api/roles", ScriptedAnswer::json(200, c.roles, 10));
    s.open(c.permissions);
    EXPECT_EQ(s.rows(), c.rows) << c.name;
    EXPECT_EQ(s.h.ui->exists(byTestId("users-add")), c.add) << c.name;
  }
}

// Answers of the wrong shape must still leave a page that draws. In the last case four entries
// give three rows: the null one is dropped, the two without a usable id show neither select nor
// buttons, and the one with the number 3 as its id can be acted on although its name is not a
// text.
TEST(UsersList, WrongShapesNeverCrashOrEnableAnAction) {
  struct Case {
    const char* name;
    json users;
    std::vector<std::string> rows;
    std::string screen;
  } cases[] = {
      {"not an object", json::array({1}), {}, "No users."},
      {"users null", {{"users", nullptr}}, {}, "No users."},
      {"entries without id, with a blank one, and no role",
       {{"users", {nullptr, {{"username", "noid"}, {"roleName", "Cashier"}}, {{"id", ""}, {"username", "blank"}},
                   {{"id", 3}, {"username", 3}, {"roleId", "gone"}}}}},
       {"noid | Cashier", "blank", "[select] | Edit | Reset password | Delete"},
       ""},
  };
  for (const auto& c : cases) {
    Screen s;
    s.h.server.on("GET", "/api/users", ScriptedAnswer::json(200, c.users, 10));
    s.open();
    EXPECT_EQ(s.rows(), c.rows) << c.name;
    if (!c.screen.empty()) {
      EXPECT_NE(s.h.ui->screenText().find(c.screen), std::string::npos) << c.name;
    }
  }
  // A role the list does not know shows as none in the select.
  Screen s;
  s.h.server.on("GET", "/api/users", ScriptedAnswer::json(200, {{"users", {{{"id", 3}, {"username", "x"}, {"roleId", "gone"}}}}}, 10));
  s.open();
  EXPECT_EQ(s.h.ui->valueOf(byTestId("user-role-0")), "");
}

// The select's values are positions in rolesAnswer(): "0" and "1" are the roles the two accounts
// hold, and "2" is the role with the numeric id.
TEST_F(Users, TheRoleSelectSendsTheRoleAloneAndShowsTheServersRoleAfterARefusal) {
  open();
  EXPECT_EQ(h.ui->valueOf(byTestId("user-role-0")), "0");
  EXPECT_EQ(h.ui->valueOf(byTestId("user-role-1")), "1");
  // The value alone cannot prove the reset, as the view says "0" before and after the refusal
  // while the browser has moved to "2". A changed revision is what shows that the page is told to
  // set it again.
  const std::string revBefore = *h.ui->get(byTestId("user-role-0")).attr("data-rev");

  h.server.on("PUT", "/api/users/u-1", ScriptedAnswer::json(403, {{"error", "You cannot give a role you do not hold"}}, 20));
  h.ui->change(byTestId("user-role-0"), "2");
  EXPECT_TRUE(h.ui->isDisabled(byTestId("user-role-0")));
  h.advance(20);
  EXPECT_EQ(bodies("PUT", "/api/users/u-1"), (std::vector<json>{{{"roleId", 7}}}));
  EXPECT_EQ(error(), "You cannot give a role you do not hold");
  // The page is told to show the server's role again.
  EXPECT_EQ(h.ui->valueOf(byTestId("user-role-0")), "0");
  EXPECT_NE(*h.ui->get(byTestId("user-role-0")).attr("data-rev"), revBefore);
  // Only the read made by open(): a refused change does not ask for the list again.
  EXPECT_EQ(h.server.requestsTo("GET", "/api/users").size(), 1u);

  // The next change clears the old failure when it starts; its success reads the list again.
  json moved = usersAnswer();
  // The new list has to be scripted before the change, because the success triggers the read.
  moved["users"][0]["roleId"] = "r-2";
  h.server.on("GET", "/api/users", ScriptedAnswer::json(200, moved, 10));
  h.server.on("PUT", "/api/users/u-1", ScriptedAnswer::json(200, json::object(), 20));
  h.ui->change(byTestId("user-role-0"), "1");
  // Checked before time moves on, so the old failure goes when the request starts and not when it
  // is answered.
  EXPECT_EQ(error(), "");
  EXPECT_EQ(h.ui->valueOf(byTestId("user-role-0")), "1");
  h.advance(20);
  EXPECT_EQ(bodies("PUT", "/api/users/u-1").back(), (json{{"roleId", "r-2"}}));
  // The change has been answered, but the list needs 10 more. In between, the select shows the
  // choice the view holds on to, not the list's former role.
  EXPECT_EQ(h.ui->valueOf(byTestId("user-role-0")), "1");
  h.advance(10);
  EXPECT_EQ(h.server.requestsTo("GET", "/api/users").size(), 2u);
  EXPECT_EQ(h.ui->valueOf(byTestId("user-role-0")), "1");
  EXPECT_FALSE(h.ui->isDisabled(byTestId("user-role-0")));

  // Taken, but the list read again still holds the former role: the select shows the list's.
  const std::string revTaken = *h.ui->get(byTestId("user-role-0")).attr("data-rev");
  // The scripted list still says "r-2", position 1. The chosen "2" therefore lasts through the
  // request and the read, 20 and then 10, and gives way when the list arrives.
  h.ui->change(byTestId("user-role-0"), "2");
  h.advance(20);
  EXPECT_EQ(h.ui->valueOf(byTestId("user-role-0")), "2");
  h.advance(10);
  EXPECT_EQ(h.server.requestsTo("GET", "/api/users").size(), 3u);
  EXPECT_EQ(h.ui->valueOf(byTestId("user-role-0")), "1");
  EXPECT_NE(*h.ui->get(byTestId("user-role-0")).attr("data-rev"), revTaken);
}

TEST_F(Users, ThePasswordEntryCountsCharactersAndSendsOneRequest) {
  open();
  // Each row has a button with the same text, so the event is sent by handler name and row key;
  // "1" is the second account.
  h.ui->sendEvent("click", "users.resetPassword", "1");
  EXPECT_EQ(h.fakePage.focusedId, "user-new-password");
  EXPECT_EQ(rows()[1], "besa | [select] | Save | ✕ | Delete");
  // The accented cases tell characters from bytes: seven "ë" take 14 bytes in UTF-8 and must not
  // pass as eight, while eight of them must.
  struct Case {
    const char* typed;
    bool enabled;
  } cases[] = {{"", false}, {"abcdefg", false}, {"ëëëëëëë", false}, {"çëçëçëç", false}, {"abcdefgh", true}, {"ëëëëëëëë", true}};
  for (const auto& c : cases) {
    h.ui->type(byId("user-new-password"), c.typed);
    EXPECT_EQ(!h.ui->isDisabled(byTestId("user-password-save")), c.enabled) << c.typed;
  }
  h.server.on("PUT", "/api/users/u-2/password", ScriptedAnswer::json(400, {{"error", "Password too common"}}, 20));
  h.ui->click(byTestId("user-password-save"));
  h.ui->click(byTestId("user-password-save"));            // a double click
  h.ui->submit(byId("user-new-password"));                 // Enter while it runs
  h.advance(20);
  // Three attempts give one body, and it holds the text of the last case typed above.
  EXPECT_EQ(bodies("PUT", "/api/users/u-2/password"), (std::vector<json>{{{"password", "ëëëëëëëë"}}}));
  // Refused: the entry stays with what was typed.
  EXPECT_EQ(error(), "Password too common");
  EXPECT_EQ(h.ui->valueOf(byId("user-new-password")), "ëëëëëëëë");
  EXPECT_EQ(h.fakePage.focusedId, "user-new-password");
  h.server.on("PUT", "/api/users/u-2/password", ScriptedAnswer::json(200, json::object(), 20));
  // Sent again with Enter and without retyping, which works only because the refusal kept the
  // text.
  h.ui->submit(byId("user-new-password"));
  EXPECT_EQ(error(), "");
  h.advance(20);
  EXPECT_EQ(h.server.requestsTo("PUT", "/api/users/u-2/password").size(), 2u);
  EXPECT_FALSE(h.ui->exists(byId("user-new-password")));
  EXPECT_EQ(rows()[1], "besa | [select] | Edit | Reset password | Delete");

  // "✕" forgets what was typed: opened again, the field is empty and Save waits.
  h.ui->sendEvent("click", "users.resetPassword", "0");
  h.ui->type(byId("user-new-password"), "zzzzzzzzz");
  h.ui->click(byTestId("user-password-close"));
  h.ui->sendEvent("click", "users.resetPassword", "0");
  EXPECT_EQ(h.ui->valueOf(byId("user-new-password")), "");
  EXPECT_TRUE(h.ui->isDisabled(byTestId("user-password-save")));
  // The event goes to the handler by name instead of through the disabled button, so the view has
  // to refuse the empty password itself; the request list below must stay empty.
  h.ui->sendEvent("click", "users.passwordSave");
  h.advance(50);
  EXPECT_TRUE(h.server.requestsTo("PUT", "/api/users/u-1/password").empty());
}

// This pins down what a row is compared by: whether the password is long enough counts, the text
// itself does not.
TEST_F(Users, TypingAPasswordSendsOnlyItsRowAndOnlyWhenSaveTurnsOn) {
  open();
  h.ui->sendEvent("click", "users.resetPassword", "1");
  h.ui->type(byId("user-new-password"), "abcdefg");
  // Counted after the first seven characters, so the renders from opening the entry and typing
  // them stay out of the comparison.
  std::size_t before = h.fakePage.renders.size();
  h.ui->type(byId("user-new-password"), "abcdefgh");  // Save turns on: the row goes again
  ASSERT_EQ(h.fakePage.renders.size(), before + 1);
  // The first account's row is not sent, since nothing it shows has changed.
  EXPECT_EQ(ui::testing::FakePage::partIds(h.fakePage.renders.back()), std::vector<std::string>{"user-row-1"});
  before = h.fakePage.renders.size();
  h.ui->type(byId("user-new-password"), "abcdefghi");  // nothing the page shows changes
  EXPECT_EQ(h.fakePage.renders.size(), before);
}

// Only the name is trimmed: " nightcashier " is sent without its blanks and three blanks alone are
// no name, while " pass word " keeps its blanks and they count towards the length.
TEST_F(Users, TheDialogTrimsTheNameAndCountsThePasswordInCharacters) {
  open();
  h.ui->click(byTestId("users-add"));
  EXPECT_EQ(h.ui->textOf(byId("user-form-title")), "New user");
  EXPECT_EQ(h.ui->valueOf(byId("user-role")), "0");
  EXPECT_TRUE(h.ui->exists(byText("At least 8 characters.")));
  struct Case {
    const char* username;
    const char* password;
    bool enabled;
  } cases[] = {
      {"", "abcdefgh", false},         {"   ", "abcdefgh", false},      {" nightcashier ", "abcdefg", false},
      {" nightcashier ", "ëëëëëëë", false}, {" nightcashier ", "ëëëëëëëë", true}, {" nightcashier ", " pass word ", true},
  };
  for (const auto& c : cases) {
    h.ui->type(byLabel("Username"), c.username);
    h.ui->type(byLabel("Password"), c.password);
    EXPECT_EQ(!h.ui->isDisabled(byTestId("user-save")), c.enabled) << c.username << "/" << c.password;
  }
  h.ui->change(byId("user-role"), "2");
  h.ui->type(byLabel("Email"), "night@site.al");
  h.server.on("POST", "/api/users", ScriptedAnswer::json(409, {{"error", "Username taken"}}, 20));
  h.ui->click(byTestId("user-save"));
  h.ui->submit(byLabel("Username"));  // Enter while it runs
  h.advance(20);
  // Details left blank are sent as empty texts rather than left out, and the role chosen as "2"
  // goes as the number 7.
  const json expected = {{"username", "nightcashier"}, {"password", " pass word "}, {"roleId", 7}, {"fullName", ""},
                         {"phone", ""},                {"email", "night@site.al"}, {"address", ""}};
  // The click and the Enter during the request give a single body.
  EXPECT_EQ(bodies("POST", "/api/users"), std::vector<json>{expected});
  // Refused: the dialog stays with what was typed and shows why.
  EXPECT_EQ(h.ui->textOf(byTestId("user-form-error")), "Username taken");
  EXPECT_EQ(h.ui->valueOf(byLabel("Password")), " pass word ");
  h.server.on("POST", "/api/users", ScriptedAnswer::json(201, json::object(), 20));
  h.ui->click(byTestId("user-save"));
  // The message disappears as the second attempt starts, before its answer.
  EXPECT_FALSE(h.ui->exists(byTestId("user-form-error")));
  h.advance(20);
  // Two equal bodies show that the refusal lost nothing of what was typed.
  EXPECT_EQ(bodies("POST", "/api/users"), (std::vector<json>{expected, expected}));
  EXPECT_FALSE(h.ui->exists(byRole("dialog")));
  h.advance(10);
  // One read from open() and one caused by the save, which needs another 10 to arrive.
  EXPECT_EQ(h.server.requestsTo("GET", "/api/users").size(), 2u);
}

TEST_F(Users, EditingSendsTheDetailsAndNeverAPassword) {
  open();
  h.ui->sendEvent("click", "users.edit", "1");
  EXPECT_EQ(h.ui->textOf(byId("user-form-title")), "Edit user");
  EXPECT_FALSE(h.ui->exists(byLabel("Password")));
  EXPECT_EQ(h.ui->valueOf(byLabel("Username")), "besa");
  EXPECT_EQ(h.ui->valueOf(byId("user-role")), "1");
  h.ui->type(byLabel("Full name"), "Besa Kola");
  h.server.on("PUT", "/api/users/u-2", ScriptedAnswer::json(200, json::object(), 20));
  h.ui->click(byTestId("user-save"));
  h.advance(20);
  // The whole body is compared, so an added password key would fail the test just as a missing
  // detail would.
  EXPECT_EQ(bodies("PUT", "/api/users/u-2"),
            (std::vector<json>{{{"username", "besa"}, {"roleId", "r-2"}, {"fullName", "Besa Kola"}, {"phone", "+355 69"},
                                {"email", "besa@site.al"}, {"address", "Rruga 1"}}}));
  EXPECT_FALSE(h.ui->exists(byRole("dialog")));
}

// Cancel must send nothing; only the second round, with the confirmation, may reach the server.
TEST_F(Users, DeletingAsksFirstAndSendsOneRequest) {
  open();
  h.ui->sendEvent("click", "users.delete", "1");
  EXPECT_TRUE(h.ui->exists(byText("Delete user \"besa\"?")));
  h.ui->click(byRole("button", "Cancel"));
  EXPECT_FALSE(h.ui->exists(byRole("dialog")));
  EXPECT_TRUE(h.server.requestsTo("DELETE", "/api/users/u-2").empty());

  // The shorter list is scripted before the deletion, so the read that follows it finds only the
  // first account.
  json gone = usersAnswer();
  gone["users"].erase(1);
  h.server.on("GET", "/api/users", ScriptedAnswer::json(200, gone, 10));
  h.server.on("DELETE", "/api/users/u-2", ScriptedAnswer::json(200, json::object(), 20));
  h.ui->sendEvent("click", "users.delete", "1");
  h.ui->click(byId("user-delete-yes"));
  h.ui->click(byId("user-delete-yes"));
  // 20 for the deletion and 10 for reading the list again.
  h.advance(30);
  EXPECT_EQ(h.server.requestsTo("DELETE", "/api/users/u-2").size(), 1u);
  EXPECT_EQ(rows(), (std::vector<std::string>{"ana | Ana Hoxha | [select] | Edit | Reset password | Delete"}));
}

// The recycle bin read before the deletion is asked again: the deleted account is in it.
TEST_F(Users, ADeletedAccountIsInTheRecycleBinOpenedNext) {
  h.server.on("GET", "/api/recycle-bin", ScriptedAnswer::json(200, {{"items", json::array()}, {"retentionDays", 30}}, 10));
  std::vector<std::string> permissions = kAdmin;
  permissions.push_back("recyclebin:read");
  open(permissions);
  // This first visit reads the empty bin. If the deletion did not invalidate that answer too, the
  // later visit could still show it.
  h.navigate("/setup/recycle-bin");
  h.advance(20);
  h.navigate("/setup/users");
  h.advance(20);
  h.server.on("DELETE", "/api/users/u-2", ScriptedAnswer::json(200, json::object(), 20));
  h.server.on("GET", "/api/recycle-bin",
              ScriptedAnswer::json(200,
                                   {{"items", json::array({{{"kind", "user"}, {"id", "u-2"}, {"label", "besa"},
                                                            {"deletedAt", "2025-12-15T11:59:00.000Z"}}})},
                                    {"retentionDays", 30}},
                                   10));
  h.ui->sendEvent("click", "users.delete", "1");
  h.ui->click(byId("user-delete-yes"));
  h.advance(30);
  h.navigate("/setup/recycle-bin");
  h.advance(20);
  // One read for each visit; an old answer used again would leave the count at 1.
  EXPECT_EQ(h.server.requestsTo("GET", "/api/recycle-bin").size(), 2u);
  EXPECT_TRUE(h.ui->exists(byText("besa")));
}

// Each typed password travels in its own request body and nowhere else: not in another request,
// not in what the page receives, not in the log batches that report the refusals.
TEST_F(Users, EachTypedPasswordIsOnlyInItsOwnRequest) {
  // The shared "Secret" lets one search find any of the four, and being plain ASCII it would match
  // even where the accented letter is written as an escape. The words before it tell the four
  // apart.
  const std::string added = "ädded-Secret-1";
  const std::string reset = "rëset-Secret-2";
  const std::string dropped = "dröpped-Secret-3";
  const std::string closed = "clösed-Secret-4";
  open();
  // Refusals first: each is logged and shipped.
  h.server.on("POST", "/api/users", ScriptedAnswer::json(400, {{"error", "Bad body"}, {"problems", {"password"}}}, 10));
  h.server.on("PUT", "/api/users/u-2/password", ScriptedAnswer::json(403, {{"error", "Forbidden"}}, 10));
  h.server.on("PUT", "/api/users/u-1", ScriptedAnswer::json(403, {{"error", "Forbidden"}}, 10));

  h.ui->click(byTestId("users-add"));
  h.ui->type(byLabel("Username"), "nightcashier");
  h.ui->type(byLabel("Password"), added);
  h.ui->click(byTestId("user-save"));
  h.advance(10);
  h.server.on("POST", "/api/users", ScriptedAnswer::json(201, json::object(), 10));
  // The dialog kept the password after the refusal, so this second request carries it again.
  h.ui->click(byTestId("user-save"));
  h.advance(10);

  h.ui->sendEvent("click", "users.resetPassword", "1");
  h.ui->type(byId("user-new-password"), reset);
  h.ui->click(byTestId("user-password-save"));
  // Refused, so the entry still holds the password while the next request goes out.
  h.advance(10);
  h.ui->change(byTestId("user-role-0"), "1");  // another request while the entry holds a password
  h.advance(10);
  h.server.on("PUT", "/api/users/u-2/password", ScriptedAnswer::json(200, json::object(), 10));
  h.ui->click(byTestId("user-password-save"));
  h.advance(10);

  // Typed and then left: by "✕" in the dialog, and by leaving the page with an entry open.
  h.ui->click(byTestId("users-add"));
  h.ui->type(byLabel("Password"), dropped);
  h.ui->click(byRole("button", "Close"));
  h.ui->click(byTestId("users-add"));
  // A dialog opened after "✕" must not bring the dropped password back.
  EXPECT_EQ(h.ui->valueOf(byLabel("Password")), "");
  h.ui->click(byRole("button", "Cancel"));
  h.ui->sendEvent("click", "users.resetPassword", "0");
  h.ui->type(byId("user-new-password"), closed);
  h.navigate("/profile");
  h.navigate("/setup/users");
  h.advance(20);
  // Leaving the page drops the entry together with its text, so coming back shows none.
  EXPECT_FALSE(h.ui->exists(byId("user-new-password")));
  h.advance(5000);  // the log batch goes

  // The second counter adds up the requests allowed to carry a password, for the check after the
  // loop.
  std::size_t logBatches = 0, own = 0;
  for (const auto& r : h.server.requests()) {
    const std::string body = r.body.value_or("");
    const std::string where = r.method + " " + core::testing::pathOf(r.url);
    if (where == "POST /api/logs") ++logBatches;
    const bool mayHoldAdded = where == "POST /api/users";
    const bool mayHoldReset = where == "PUT /api/users/u-2/password";
    // Its own request holds it; every other one does not.
    EXPECT_EQ(body.find(added) != std::string::npos, mayHoldAdded) << where;
    EXPECT_EQ(body.find(reset) != std::string::npos, mayHoldReset) << where;
    own += mayHoldAdded || mayHoldReset;
    EXPECT_EQ(body.find(dropped), std::string::npos) << where;
    EXPECT_EQ(body.find(closed), std::string::npos) << where;
    EXPECT_EQ(r.url.find("Secret"), std::string::npos) << where;
    for (const auto& [k, v] : r.headers) EXPECT_EQ(v.find("Secret"), std::string::npos) << where << " " << k;
  }
  // Two to add and two to reset, each refused once and taken once. The count keeps the loop from
  // passing when a request was never sent.
  EXPECT_EQ(own, 4u);
  // Likewise, the logs prove something only if at least one batch went out.
  EXPECT_GE(logBatches, 1u);
  // What the page received is searched twice, as wire text and as the whole JSON, for each render
  // since the start.
  for (const auto& render : h.fakePage.renders) {
    EXPECT_EQ(ui::testing::FakePage::wireText(render).find("Secret"), std::string::npos);
    EXPECT_EQ(render.dump().find("Secret"), std::string::npos);
  }
  EXPECT_EQ(h.ui->screenText().find("Secret"), std::string::npos);
}

}  // namespace
}  // namespace admin
