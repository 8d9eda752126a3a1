// Sign-in, sign-out, the signed-in user and the personal preferences that follow them.
#include <sodium.h>

#include <algorithm>
#include <cmath>

#include "sim/admin_common.hpp"
#include "sim/sim.hpp"

namespace sim {

namespace {

// The result is twice as long as the byte count, all lower-case hex digits, so it can go into a
// cookie without escaping.
std::string randomHex(std::size_t bytes) {
  std::vector<unsigned char> buf(bytes);
  randombytes_buf(buf.data(), buf.size());
  // sodium_bin2hex also writes a terminating NUL and needs room for it: 32 bytes take a buffer of
  // 65, and the resize then keeps the 64 digits.
  std::string out(bytes * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), buf.data(), buf.size());
  out.resize(bytes * 2);
  return out;
}

// The cookies last a working day, so a sign-in survives a restart of the terminal; with
// `browserSessionCookies` they carry no lifetime at all, as many servers send them.
std::vector<std::pair<std::string, std::string>> sessionCookies(const AuthSession& s, bool browserSessionCookies) {
  // 43200 seconds are 12 hours. Without Max-Age a browser drops the cookie when its own session
  // ends.
  const std::string lifetime = browserSessionCookies ? "" : "; Max-Age=43200";
  return {{"Set-Cookie", "varnell_session=" + s.id + "; Path=/; HttpOnly; SameSite=Lax" + lifetime},
          {"Set-Cookie", "varnell_csrf=" + s.csrf + "; Path=/; SameSite=Lax" + lifetime}};
}

// A browser replaces a cookie only when name and path match, so Path=/ must stay the same as in
// sessionCookies; Max-Age=0 then expires it at once.
std::vector<std::pair<std::string, std::string>> clearedCookies() {
  return {{"Set-Cookie", "varnell_session=; Path=/; HttpOnly; SameSite=Lax; Max-Age=0"},
          {"Set-Cookie", "varnell_csrf=; Path=/; SameSite=Lax; Max-Age=0"}};
}

// The stored string carries its own salt and cost settings, so hashes made with other limits still
// verify. libsodium answers 0 for a match.
bool checkPassword(const User& u, const std::string& password) {
  return crypto_pwhash_str_verify(u.passwordHash.c_str(), password.data(), password.size()) == 0;
}

}  // namespace

// The dereference relies on fail leaving the function by throwing.
User& requireUser(Request& req) {
  if (!req.user) fail(401, "not signed in");
  return *req.user;
}

// Going through requireUser first keeps the two refusals apart: 401 when nobody is signed in, 403
// when the user lacks the permission.
void requirePermission(Request& req, const std::string& permission) {
  if (!requireUser(req).can(permission)) fail(403, "forbidden: missing permission " + permission);
}

// The handlers that capture sim hold a reference, so it must outlive the router's use of them.
// Where a body is read, f.done() runs before users or sessions change, so a refused body leaves
// both as they were.
void registerAuthRoutes(Sim& sim) {
  Router& r = sim.router();

  r.add("POST", "/api/auth/login", Access::Public, std::nullopt, [&sim](Request& req) {
    Fields f(req.jsonBody());
    const std::string username = f.string("username");
    std::string password = f.string("password");
    // The handler has its own copy by now, so the raw request text can be zeroed; nothing after
    // this may read the body again.
    sodium_memzero(req.body.data(), req.body.size());
    req.wipeField("password");
    f.done();
    // Only the name is trimmed: " operator1 " finds operator1, while spaces in a password count.
    auto it = sim.users.find(trim(username));
    const bool ok = it != sim.users.end() && checkPassword(it->second, password);
    sodium_memzero(password.data(), password.size());
    if (!ok) fail(401, "Invalid username or password.");
    // A new sign-in replaces the session this client had.
    if (req.session) {
      // The id is copied out first, because the session pointer is cleared before the entry is
      // erased.
      const std::string old = req.session->id;
      req.session = nullptr;
      sim.authSessions.erase(old);
    }
    // Sign-ins are never timed out here; the oldest go when there are very many.
    if (sim.authSessions.size() >= 10'000) {
      // A linear search for the smallest createdAt; on a tie the first in map order goes. Removing
      // one before adding one keeps this handler from growing the map past 10,000.
      auto oldest = sim.authSessions.begin();
      for (auto i = sim.authSessions.begin(); i != sim.authSessions.end(); ++i)
        if (i->second.createdAt < oldest->second.createdAt) oldest = i;
      sim.authSessions.erase(oldest);
    }
    // The id has 64 hex digits and the token 48. The name is taken from the stored user, not from
    // the typed text, because the password change compares it with the user's own name.
    AuthSession s{randomHex(32), randomHex(24), it->second.username, sim.now()};
    sim.authSessions[s.id] = s;
    Response res = Response::ok(sim.sessionUserJson(it->second, &s));
    res.headers = sessionCookies(s, sim.options().browserSessionCookies);
    return res;
  }, /*csrfExempt=*/true);

  // Without a session this still answers ok and clears the cookies, so signing out twice does no
  // harm.
  r.add("POST", "/api/auth/logout", Access::Public, std::nullopt, [&sim](Request& req) {
    if (req.session) {
      const std::string old = req.session->id;
      req.session = nullptr;
      req.user = nullptr;
      sim.authSessions.erase(old);
    }
    Response res = Response::ok({{"ok", true}});
    res.headers = clearedCookies();
    return res;
  });

  // Passing the session lets the answer carry its csrfToken again, so a reloaded page can pick it
  // up.
  r.add("GET", "/api/auth/me", Access::SignedIn, std::nullopt, [&sim](Request& req) {
    return Response::ok(sim.sessionUserJson(*req.user, req.session));
  });

  r.add("PUT", "/api/auth/language", Access::SignedIn, std::nullopt, [](Request& req) {
    Fields f(req.jsonBody());
    const std::string language = f.string("language");
    f.done();
    if (language != "sq" && language != "en") fail(400, "language must be sq or en");
    req.user->language = language;
    return Response::ok({{"ok", true}, {"language", language}});
  });

  r.add("PUT", "/api/auth/theme", Access::SignedIn, std::nullopt, [](Request& req) {
    Fields f(req.jsonBody());
    const std::string theme = f.string("theme");
    f.done();
    if (theme != "dark" && theme != "light") fail(400, "theme must be dark or light");
    req.user->theme = theme;
    return Response::ok({{"ok", true}, {"theme", theme}});
  });

  r.add("PUT", "/api/auth/font-scale", Access::SignedIn, std::nullopt, [](Request& req) {
    Fields f(req.jsonBody());
    const double scale = f.number("fontScale", 80, 160);
    f.done();
    // The range is checked before rounding, and the answer shows the stored whole number: 99.5 is
    // kept and returned as 100.
    req.user->fontScale = int(std::lround(scale));
    return Response::ok({{"ok", true}, {"fontScale", req.user->fontScale}});
  });

  r.add("PUT", "/api/auth/profile", Access::SignedIn, std::nullopt, [&sim](Request& req) {
    Fields f(req.jsonBody());
    const std::string fullName = trim(f.string("fullName", true));
    const std::string email = trim(f.string("email", true));
    f.done();
    std::vector<std::string> problems;
    // The limits count bytes after trimming, so a letter that takes two bytes in UTF-8 counts
    // twice.
    if (fullName.size() > 200) problems.push_back("fullName is too long");
    if (email.size() > 200) problems.push_back("email is too long");
    // An empty address is allowed, and testing for it first also keeps front() and back() off an
    // empty string. The check looks only at shape: "a@b" passes, "@b", "a@" and "a b@c" do not.
    if (!email.empty() && (email.find('@') == std::string::npos || email.front() == '@' ||
                           email.back() == '@' || email.find(' ') != std::string::npos))
      problems.push_back("email is not an e-mail address");
    // The message names the first problem and the list carries them all. Nothing is stored unless
    // both fields pass.
    if (!problems.empty()) throw HttpError{400, "invalid profile: " + problems.front(), problems};
    req.user->fullName = fullName;
    req.user->email = email;
    return Response::ok(sim.sessionUserJson(*req.user, req.session));
  });

  r.add("PUT", "/api/auth/password", Access::SignedIn, std::nullopt, [&sim](Request& req) {
    Fields f(req.jsonBody());
    std::string current = f.string("currentPassword");
    std::string next = f.string("newPassword");
    sodium_memzero(req.body.data(), req.body.size());
    req.wipeField("currentPassword");
    req.wipeField("newPassword");
    f.done();
    const bool currentOk = checkPassword(*req.user, current);
    sodium_memzero(current.data(), current.size());
    // The minimum counts characters and the maximum counts bytes. Both are measured here, before
    // the next line may overwrite the text with zeros.
    const bool shortOne = utf8Length(next) < 8, longOne = next.size() > 1024;
    if (!currentOk || shortOne || longOne) sodium_memzero(next.data(), next.size());
    if (!currentOk) fail(400, "The current password is wrong.");
    if (shortOne) fail(400, "The new password must be at least 8 characters.");
    if (longOne) fail(400, "The new password is too long.");
    // crypto_pwhash_str fills this with NUL-terminated text that includes the salt and cost, which
    // is why it can be assigned as a plain C string.
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, next.data(), next.size(), crypto_pwhash_OPSLIMIT_MIN,
                          crypto_pwhash_MEMLIMIT_MIN) != 0)
      fail(500, "could not store the password");
    sodium_memzero(next.data(), next.size());
    req.user->passwordHash = hash;
    // Other sign-ins of this user end; this one stays.
    for (auto it = sim.authSessions.begin(); it != sim.authSessions.end();) {
      // erase returns the next valid iterator, so the loop advances by itself only when the entry
      // is kept.
      if (it->second.username == req.user->username && it->first != req.session->id)
        it = sim.authSessions.erase(it);
      else
        ++it;
    }
    return Response::ok({{"ok", true}});
  });
}

}  // namespace sim
