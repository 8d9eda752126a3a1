// Sign-in as the terminal does it: cookies, the anti-forgery token, the session check, sign-out
// and the personal preferences that follow a user.
#include <gtest/gtest.h>

#include "sim/sim.hpp"
#include "sim/testing/sim_client.hpp"
#include "sim/testing/sim_host.hpp"

namespace sim::testing {
namespace {

// This searches the whole header line, value included. The session and token values are hex
// digits, so they cannot match a flag such as HttpOnly by chance.
bool hasFlag(const std::string& setCookie, const std::string& flag) {
  return setCookie.find(flag) != std::string::npos;
}

// The "=" keeps a name from matching a longer one that starts the same way. A missing cookie gives
// an empty string, so callers must check for that before testing flags.
std::string setCookieFor(const HttpResult& r, const std::string& name) {
  for (const auto& c : r.setCookies)
    if (c.rfind(name + "=", 0) == 0) return c;
  return {};
}

// GoogleTest builds a new fixture for each test, so each gets its own host, and a changed password
// or preference cannot reach another test.
class SignInTest : public ::testing::Test {
 protected:
  SimHost host;
};

TEST_F(SignInTest, AnswersTheSessionUserAndSetsTheTwoCookies) {
  SimClient c(host.port());
  const HttpResult r = c.signIn("operator1", "operator1-demo");
  // ASSERT stops the test here, since the lines below read fields that a refused sign-in would not
  // have; the raw answer is printed to show why.
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["username"], "operator1");
  EXPECT_EQ(r.body["roleName"], "Booth operator");
  EXPECT_EQ(r.body["fullName"], "Elira Shehu");
  EXPECT_EQ(r.body["language"], "sq");
  EXPECT_EQ(r.body["theme"], "dark");
  EXPECT_EQ(r.body["fontScale"], 100);
  EXPECT_EQ(r.body["modules"], json({"parking", "validation", "carwash"}));
  const auto perms = r.body["permissions"].get<std::vector<std::string>>();
  // One permission that must be there and one that must not: an empty list fails the first check,
  // a list granting everything fails the second.
  EXPECT_NE(std::find(perms.begin(), perms.end(), "payment:create"), perms.end());
  EXPECT_EQ(std::find(perms.begin(), perms.end(), "event:void"), perms.end());

  // The session cookie is out of the page's reach; the anti-forgery cookie is not, and its value
  // is the token in the answer.
  const std::string session = setCookieFor(r, "varnell_session");
  const std::string csrf = setCookieFor(r, "varnell_csrf");
  ASSERT_FALSE(session.empty());
  // An empty string has no HttpOnly either, so without this check a missing token cookie would
  // pass the flag test below.
  ASSERT_FALSE(csrf.empty());
  EXPECT_TRUE(hasFlag(session, "HttpOnly"));
  EXPECT_FALSE(hasFlag(csrf, "HttpOnly"));
  ASSERT_TRUE(r.body["csrfToken"].is_string());
  EXPECT_FALSE(r.body["csrfToken"].get<std::string>().empty());
  EXPECT_EQ(c.cookie("varnell_csrf"), r.body["csrfToken"]);
}

TEST_F(SignInTest, RefusedSignInsSetNoCookieAndSayWhy) {
  struct Case {
    const char* name;
    json body;
    int status;
  };
  // The two 401 cases use passwords that are right for some other user, so they show that name and
  // password must belong together. The 400 cases are refused while the fields are read, before any
  // user is looked up.
  const Case cases[] = {
      {"wrong password", {{"username", "operator1"}, {"password", "operator2-demo"}}, 401},
      {"unknown user", {{"username", "nobody"}, {"password", "operator1-demo"}}, 401},
      {"empty fields", {{"username", ""}, {"password", ""}}, 400},
      {"missing password", {{"username", "operator1"}}, 400},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // A new client for each case, so no cookie from an earlier one can affect the session check at
    // the end.
    SimClient c(host.port());
    const HttpResult r = c.post("/api/auth/login", tc.body);
    EXPECT_EQ(r.status, tc.status);
    EXPECT_FALSE(r.error().empty());
    EXPECT_TRUE(r.setCookies.empty());
    EXPECT_EQ(c.get("/api/auth/me").status, 401);
  }
}

TEST_F(SignInTest, SessionCheckFollowsSignInAndSignOut) {
  SimClient c(host.port());
  EXPECT_EQ(c.get("/api/auth/me").status, 401);

  ASSERT_EQ(c.signIn("supervisor", "supervisor-demo").status, 200);
  const HttpResult me = c.get("/api/auth/me");
  ASSERT_EQ(me.status, 200);
  EXPECT_EQ(me.body["username"], "supervisor");
  // The token is the one handed out at sign-in; asking for the session does not renew it.
  EXPECT_EQ(me.body["csrfToken"], c.csrf);
  // Taken before the sign-out, whose answer clears the cookie.
  const std::string oldSession = c.cookie("varnell_session");
  ASSERT_FALSE(oldSession.empty());

  EXPECT_EQ(c.post("/api/auth/logout", json::object()).status, 200);
  EXPECT_EQ(c.get("/api/auth/me").status, 401);

  // The ended session stays ended even when its cookie is sent again.
  SimClient replay(host.port());
  // This client never signed in, so the old id travels only in the header given here. A 401 shows
  // that the server dropped the session, not merely that the browser lost its cookie.
  const HttpResult r =
      replay.request("GET", "/api/auth/me", std::nullopt, {{"Cookie", "varnell_session=" + oldSession}});
  EXPECT_EQ(r.status, 401);
}

// Five writes with three bad tokens make 15 requests, each refused with 403. Sign-out is among
// them: its route is public, yet a signed-in client still needs the token there.
TEST_F(SignInTest, WritesWithoutTheMatchingTokenAreRefusedAndChangeNothing) {
  auto admin = signedIn(host.port(), "admin");
  auto other = signedIn(host.port(), "operator2");
  // Kept aside because the loop overwrites the client's token; it is put back before the final
  // checks.
  const std::string goodToken = admin->csrf;

  struct Write {
    const char* method;
    const char* path;
    json body;
  };
  // The values differ from the defaults, "en" against "sq" and "light" against "dark", so a write
  // that slipped through would show up below.
  const Write writes[] = {
      {"PUT", "/api/auth/language", {{"language", "en"}}},
      {"PUT", "/api/auth/theme", {{"theme", "light"}}},
      {"POST", "/api/shift/open", {{"till", "booth"}}},
      {"POST", "/api/ws/ticket", json::object()},
      {"POST", "/api/auth/logout", json::object()},
  };
  // The made-up token has the length and alphabet of a real one, 24 bytes as 48 hex digits, so its
  // value and not its form is what gets refused. The last one is genuine but belongs to another
  // session.
  const std::pair<const char*, std::string> tokens[] = {
      {"no token", ""},
      {"a made-up token", std::string(48, 'a')},
      {"another user's token", other->csrf},
  };
  for (const auto& w : writes) {
    for (const auto& [label, token] : tokens) {
      SCOPED_TRACE(std::string(w.method) + " " + w.path + " with " + label);
      admin->csrf = token;
      const HttpResult r = admin->request(w.method, w.path, w.body.dump());
      EXPECT_EQ(r.status, 403);
      EXPECT_FALSE(r.error().empty());
    }
  }
  admin->csrf = goodToken;

  // Nothing of it took effect: still signed in, preferences and shift untouched.
  const HttpResult me = admin->get("/api/auth/me");
  ASSERT_EQ(me.status, 200);
  EXPECT_EQ(me.body["language"], "sq");
  EXPECT_EQ(me.body["theme"], "dark");
  // A null here means that none of the refused shift openings left a shift behind.
  EXPECT_TRUE(admin->get("/api/shift/current").body["open"].is_null());

  // With the token the same write goes through.
  EXPECT_EQ(admin->put("/api/auth/language", {{"language", "en"}}).status, 200);
  EXPECT_EQ(admin->get("/api/auth/me").body["language"], "en");
}

// The values are set in one session and read in a second one, which shows that they belong to the
// user and not to the sign-in.
TEST_F(SignInTest, PreferencesPersistPerUserAcrossSignIns) {
  auto first = signedIn(host.port(), "operator1");
  EXPECT_EQ(first->put("/api/auth/language", {{"language", "en"}}).status, 200);
  EXPECT_EQ(first->put("/api/auth/theme", {{"theme", "light"}}).status, 200);
  EXPECT_EQ(first->put("/api/auth/font-scale", {{"fontScale", 130}}).status, 200);
  const HttpResult saved =
      first->put("/api/auth/profile", {{"fullName", "  Elira S.  "}, {"email", "elira@example.org"}});
  ASSERT_EQ(saved.status, 200);
  EXPECT_EQ(saved.body["fullName"], "Elira S.");  // the answer is what was stored
  EXPECT_EQ(saved.body["username"], "operator1");

  // Out-of-range and unknown values are refused and leave the stored ones.
  EXPECT_EQ(first->put("/api/auth/font-scale", {{"fontScale", 170}}).status, 400);
  EXPECT_EQ(first->put("/api/auth/language", {{"language", "de"}}).status, 400);
  EXPECT_EQ(first->put("/api/auth/theme", {{"theme", "blue"}}).status, 400);
  // The name alone would be acceptable. That "Elira S." is still there further down shows that a
  // bad address also holds back the name sent with it.
  EXPECT_EQ(first->put("/api/auth/profile", {{"fullName", "x"}, {"email", "not-an-address"}}).status, 400);

  auto again = signedIn(host.port(), "operator1");
  const HttpResult me = again->get("/api/auth/me");
  EXPECT_EQ(me.body["language"], "en");
  EXPECT_EQ(me.body["theme"], "light");
  EXPECT_EQ(me.body["fontScale"], 130);
  EXPECT_EQ(me.body["fullName"], "Elira S.");
  EXPECT_EQ(me.body["email"], "elira@example.org");

  // A user who changed nothing still has the defaults, so the writes above touched only operator1.
  const HttpResult colleague = signedIn(host.port(), "operator2")->get("/api/auth/me");
  EXPECT_EQ(colleague.body["language"], "sq");
  EXPECT_EQ(colleague.body["theme"], "dark");
  EXPECT_EQ(colleague.body["fontScale"], 100);
}

TEST_F(SignInTest, PasswordChangeTakesEffectAndIsStoredOnlyAsAHash) {
  auto c = signedIn(host.port(), "operator1");
  auto otherDevice = signedIn(host.port(), "operator1");
  // Each refused attempt has a single fault: first a wrong current password with a new one of
  // valid length, then the right one with seven characters. Eight characters, the shortest
  // allowed, then succeed.
  EXPECT_EQ(c->put("/api/auth/password", {{"currentPassword", "wrong"}, {"newPassword", "12345678"}}).status, 400);
  EXPECT_EQ(c->put("/api/auth/password", {{"currentPassword", "operator1-demo"}, {"newPassword", "1234567"}}).status, 400);
  ASSERT_EQ(c->put("/api/auth/password", {{"currentPassword", "operator1-demo"}, {"newPassword", "12345678"}}).status, 200);

  EXPECT_EQ(SimClient(host.port()).signIn("operator1", "operator1-demo").status, 401);
  EXPECT_EQ(SimClient(host.port()).signIn("operator1", "12345678").status, 200);
  EXPECT_EQ(c->get("/api/auth/me").status, 200);            // this sign-in stays
  EXPECT_EQ(otherDevice->get("/api/auth/me").status, 401);  // others end

  // The lambda returns a copy of the hash, so the checks below work on their own string and not on
  // the simulator's state.
  const std::string hash = host.run([](Sim& s) { return s.users.at("operator1").passwordHash; });
  // rfind from position 0 tests only the start of the text; $argon2id$ is the prefix libsodium
  // gives such hashes.
  EXPECT_EQ(hash.rfind("$argon2id$", 0), 0u) << hash;
  EXPECT_EQ(hash.find("12345678"), std::string::npos);
}

// This uses no fixture because the passwords must be in the options before the host is built. The
// "*" entry serves users without an entry of their own: admin gets "common-secret", operator1 gets
// "own-secret".
TEST(SignInPasswords, OptionsReplaceTheDemoPasswords) {
  Options o = quietOptions();
  o.passwords["*"] = "common-secret";
  o.passwords["operator1"] = "own-secret";
  SimHost host(o);
  EXPECT_EQ(SimClient(host.port()).signIn("operator1", "operator1-demo").status, 401);
  // A user's own entry replaces the common one instead of adding a second valid password.
  EXPECT_EQ(SimClient(host.port()).signIn("operator1", "common-secret").status, 401);
  EXPECT_EQ(SimClient(host.port()).signIn("operator1", "own-secret").status, 200);
  EXPECT_EQ(SimClient(host.port()).signIn("admin", "admin-demo").status, 401);
  EXPECT_EQ(SimClient(host.port()).signIn("admin", "common-secret").status, 200);
}

}  // namespace
}  // namespace sim::testing
