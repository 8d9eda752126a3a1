/*
 * Pins where a user ends up for an address, given their permissions and modules. Each table row
 * builds a user through userWith, resolves an address and compares the resulting path, so a chain
 * of redirects is judged by its end and not by the steps between. The resolved view is not
 * compared.
 */
#include "frame/routes.hpp"

#include <gtest/gtest.h>

namespace frame {
namespace {

// Grants only the parking module unless told otherwise, so a test about validation or the car wash
// has to pass its own module list.
core::SessionUser userWith(std::vector<std::string> perms, std::vector<std::string> modules = {"parking"}) {
  core::SessionUser u;
  u.username = "u";
  u.permissions = std::move(perms);
  u.modules = std::move(modules);
  u.modulesIsList = true;
  return u;
}

// The rows fix the order of preference: a user with booth, validation and wash rights lands on
// /booth. They also show that a permission counts only together with its module, since
// validation:create with parking alone ends at /profile. backup:read opens a setup page but earns
// no landing of its own.
TEST(Routes, LandingTable) {
  const std::vector<std::string> all = {"parking", "validation", "carwash"};
  struct Case {
    std::vector<std::string> perms;
    std::vector<std::string> modules;
    std::string landing;
  };
  const Case cases[] = {
      {{"session:read", "validation:create", "carwash:read"}, all, "/booth"},
      {{"validation:create"}, all, "/validate"},
      {{"validation:create"}, {"parking"}, "/profile"},
      {{"carwash:read"}, all, "/wash"},
      {{"validation:create", "carwash:read"}, {"parking", "carwash"}, "/wash"},
      {{"shift:read"}, all, "/shifts"},
      {{"backup:read"}, all, "/profile"},
      {{}, all, "/profile"},
  };
  for (const auto& c : cases) {
    auto u = userWith(c.perms, c.modules);
    EXPECT_EQ(landingRoute(u), c.landing) << ::testing::PrintToString(c.perms);
    // The same row goes through "/" too, so the resolver and landingRoute have to agree.
    EXPECT_EQ(resolveRoute("/", u).path, c.landing);
  }
  EXPECT_EQ(landingRoute(std::nullopt), "/profile");
}

// The table turns all three modules on, so permissions alone decide each row. For example, /setup
// stays put with site:update, but with only backup:read it falls through to /setup/backup.
TEST(Routes, GuardsRedirectAsTheTableSays) {
  const std::vector<std::string> all = {"parking", "validation", "carwash"};
  struct Case {
    std::string path;
    std::vector<std::string> perms;
    std::string endsAt;
  };
  const Case cases[] = {
      {"/booth", {"session:read"}, "/booth"},
      {"/booth", {"shift:read"}, "/shifts"},           // → "/" → landing
      {"/setup", {"shift:read"}, "/shifts"},           // fall-through list
      {"/setup", {"backup:read"}, "/setup/backup"},
      {"/setup", {"log:read"}, "/setup/logs"},
      {"/setup", {"site:update", "backup:read"}, "/setup"},
      {"/setup", {"session:read"}, "/booth"},
      {"/setup", {"tariff:read", "site:read"}, "/setup/tariff"},
      {"/subscriptions", {"subscription:plan", "session:read"}, "/subscriptions/plans"},
      {"/subscriptions", {"session:read"}, "/booth"},
      {"/subscriptions", {"subscription:read"}, "/subscriptions"},
      {"/reports", {"session:read"}, "/booth"},
      {"/setup/users", {"session:read"}, "/booth"},
      {"/setup/carwash", {"site:read", "session:read"}, "/setup/carwash"},
      {"/wash", {"carwash:read", "session:read"}, "/wash"},
      {"/drawer", {"drawer:create", "session:read"}, "/drawer"},
      {"/drawer", {"drawer:review"}, "/drawer"},
      {"/drawer", {"carwash:cash"}, "/drawer"},
      {"/drawer", {"session:read"}, "/booth"},
      {"/shift", {"shift:read"}, "/shifts"},           // old address
      {"/setup/tariff-lab", {"tariff:read"}, "/setup/tariff/lab"},
      {"/tariff", {"session:read"}, "/booth"},         // old address, then its guard
      {"/nowhere", {"session:read"}, "/booth"},        // no such route: landing
      {"/profile", {}, "/profile"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolveRoute(c.path, userWith(c.perms, all)).path, c.endsAt) << c.path << " "
                                                                           << ::testing::PrintToString(c.perms);
  }
  // Without the car wash module its routes send the user to the landing route.
  EXPECT_EQ(resolveRoute("/wash", userWith({"carwash:read", "session:read"}, {"parking"})).path, "/booth");
  // The same permission opens the Drawer in the table above; without the carwash module it does
  // not, and with no other right the landing is /profile.
  EXPECT_EQ(resolveRoute("/drawer", userWith({"carwash:cash"}, {"parking"})).path, "/profile");
}

}  // namespace
}  // namespace frame
