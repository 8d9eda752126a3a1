// The site as a whole: identity probe, build version, client logs, occupancy, the site
// configuration and the readiness of its devices.
#include <algorithm>

#include "sim/catalog.hpp"
#include "sim/sim.hpp"

namespace sim {

namespace {

json configJson(const Sim& sim) {
  const SiteConfig& c = sim.config;
  return {
      {"capacity", c.capacity ? json(*c.capacity) : json(nullptr)},
      {"exitVoucherDefault", c.exitVoucherDefault},
      {"reserveSubscriberSpots", c.reserveSubscriberSpots},
      {"anprEntryEnabled", c.anprEntryEnabled},
      {"modulesEntitled", c.modulesEntitled},
      {"modulesActivated", c.modulesActivated},
      {"modules", c.modules()},
      {"parkName", c.parkName},
      {"operatorName", c.operatorName},
      {"nius", c.nius},
      {"address", c.address},
      {"phone", c.phone},
      {"email", c.email},
      {"bypassPresenceRadar", c.bypassPresenceRadar},
      {"bypassPresenceCamera", c.bypassPresenceCamera},
      {"currency", sim.tariff.currency},
  };
}

}  // namespace

void registerSiteRoutes(Sim& sim) {
  Router& r = sim.router();

  r.add("GET", "/health", Access::Public, std::nullopt, [](Request&) {
    return Response::ok({{"app", "varnell"}, {"status", "ok"}});
  });

  r.add("GET", "/api/version", Access::Public, std::nullopt, [&sim](Request&) {
    return Response::ok({{"buildVersion", sim.options().buildVersion}, {"server", "varnell-sim"}});
  });

  r.add("GET", "/api/occupancy", Access::SignedIn, std::nullopt,
        [&sim](Request&) { return Response::ok(sim.occupancyJson()); });

  r.add("GET", "/api/site-config", Access::SignedIn, std::nullopt,
        [&sim](Request&) { return Response::ok(configJson(sim)); });

  r.add("PUT", "/api/site-config", Access::SignedIn, std::string("site:update"), [&sim](Request& req) {
    Fields f(req.jsonBody());
    SiteConfig next = sim.config;
    if (auto modules = f.optStringList("modules")) {
      f.done();
      std::vector<std::string> problems;
      for (const auto& m : *modules) {
        if (std::find(next.modulesEntitled.begin(), next.modulesEntitled.end(), m) ==
            next.modulesEntitled.end())
          problems.push_back("module " + m + " is not available at this site");
      }
      if (!problems.empty()) throw HttpError{400, problems.front(), problems};
      next.modulesActivated = *modules;
    } else {
      const json& body = req.jsonBody();
      if (body.contains("capacity")) {
        if (body["capacity"].is_null())
          next.capacity = std::nullopt;  // no limit
        else if (auto c = f.optInteger("capacity", 1, 100000))
          next.capacity = int(*c);
      }
      if (auto v = f.optBool("exitVoucherDefault")) next.exitVoucherDefault = *v;
      if (auto v = f.optBool("reserveSubscriberSpots")) next.reserveSubscriberSpots = *v;
      if (auto v = f.optBool("anprEntryEnabled")) next.anprEntryEnabled = *v;
      if (auto v = f.optBool("bypassPresenceRadar")) next.bypassPresenceRadar = *v;
      if (auto v = f.optBool("bypassPresenceCamera")) next.bypassPresenceCamera = *v;
      for (auto [name, field] : {std::pair{"parkName", &next.parkName},
                                 {"operatorName", &next.operatorName}, {"nius", &next.nius},
                                 {"address", &next.address}, {"phone", &next.phone},
                                 {"email", &next.email}}) {
        if (auto v = f.optString(name)) *field = trim(*v).substr(0, 200);
      }
      f.done();
    }
    sim.config = next;
    sim.record({"config_change", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "manual",
                {{"operator", req.user->username}, {"modules", next.modules()},
                 {"capacity", next.capacity ? json(*next.capacity) : json(nullptr)}}});
    return Response::ok(configJson(sim));
  });
}

void registerDeviceRoutes(Sim& sim) {
  sim.router().add("GET", "/api/devices/status", Access::SignedIn, std::string("device:read"),
                   [&sim](Request&) { return Response::ok({{"devices", sim.devicesJson()}}); });
}

}  // namespace sim
