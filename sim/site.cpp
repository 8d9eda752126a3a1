// The site as a whole: identity probe, build version, client logs, occupancy, the site
// configuration and the readiness of its devices.
#include <algorithm>
#include <climits>
#include <cmath>

#include "sim/catalog.hpp"
#include "sim/sim.hpp"

namespace sim {

namespace {

// Serves the site-wide routes: health probe, build version, occupancy, configuration and device
// status. Both configuration PUTs check the request first, then change sim.config, then record a
// config_change in the ledger, and they answer with the same JSON as the GET, so a client sees the
// state after its change. The general PUT edits a copy and replaces sim.config in one step, so a
// refused request leaves nothing half changed. The presence bypass PUT sets a single flag in
// place.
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
    // A body with a modules list is handled by this branch alone; the other settings are read only
    // when modules is absent.
    if (auto modules = f.optStringList("modules")) {
      f.done();
      std::vector<std::string> problems;
      for (const auto& m : *modules) {
        if (std::find(next.modulesEntitled.begin(), next.modulesEntitled.end(), m) ==
            next.modulesEntitled.end())
          problems.push_back("module " + m + " is not available at this site");
      }
      // The first problem becomes the error text and the whole list goes along, so one answer
      // names every module that was refused.
      if (!problems.empty()) throw HttpError{400, problems.front(), problems};
      // The list replaces the activated modules rather than adding to them, so a module left out
      // is switched off and an empty list switches off all of them.
      next.modulesActivated = *modules;
    } else {
      const json& body = req.jsonBody();
      std::vector<std::string> problems;
      // Capacity has three cases: absent keeps the old limit, null removes it, a number sets it.
      // The contains() test must come before body["capacity"], because reading a missing key of a
      // const json object is undefined.
      if (body.contains("capacity")) {
        const json& c = body["capacity"];
        // A whole number (120 or 120.0), as a JSON number.
        const double v = c.is_number() ? c.get<double>() : 0;
        // 120.5 fails the floor test, 0 fails the lower bound and the string "120" is not a
        // number, so all three end as a problem. The upper bound keeps the conversion to int in
        // range.
        if (c.is_null())
          next.capacity = std::nullopt;  // no limit
        else if (c.is_number() && std::isfinite(v) && std::floor(v) == v && v >= 1 && v <= INT32_MAX)
          next.capacity = int(v);
        else
          problems.push_back("capacity must be null or a whole number from 1 to 2147483647");
      }
      if (auto v = f.optBool("exitVoucherDefault")) next.exitVoucherDefault = *v;
      if (auto v = f.optBool("reserveSubscriberSpots")) next.reserveSubscriberSpots = *v;
      if (auto v = f.optBool("anprEntryEnabled")) next.anprEntryEnabled = *v;
      // The presence bypasses change only through their own request, which records each change.
      for (auto [name, current] : {std::pair{"bypassPresenceRadar", next.bypassPresenceRadar},
                                   {"bypassPresenceCamera", next.bypassPresenceCamera}}) {
        // A value equal to the stored one adds no problem here. With false stored, true is
        // refused, and so is null, since the comparison is between JSON values.
        if (body.contains(name) && body[name] != json(current))
          problems.push_back(std::string(name) + " is changed with PUT /api/site-config/presence-bypass");
      }
      if (!problems.empty()) throw HttpError{400, "invalid request: " + problems.front(), problems};
      // The pointers lead into the copy, so these texts too reach the site only with the
      // assignment below.
      for (auto [name, field] : {std::pair{"parkName", &next.parkName},
                                 {"operatorName", &next.operatorName}, {"nius", &next.nius},
                                 {"address", &next.address}, {"phone", &next.phone},
                                 {"email", &next.email}}) {
        // Trimming comes before the cut, so blanks at the start do not use up the 200 bytes. An
        // absent field keeps its text.
        if (auto v = f.optString(name)) *field = trim(*v).substr(0, 200);
      }
      f.done();
    }
    // Nothing above has touched sim.config, so any exception thrown before this line leaves the
    // configuration as it was.
    sim.config = next;
    // Recorded after the assignment, because record() also pushes the occupancy to live clients.
    // An event is written even when the request changed no value.
    sim.record({"config_change", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "manual",
                {{"operator", req.user->username}, {"modules", next.modules()},
                 {"capacity", next.capacity ? json(*next.capacity) : json(nullptr)}}});
    return Response::ok(configJson(sim));
  });

  r.add("PUT", "/api/site-config/presence-bypass", Access::SignedIn, std::string("site:update"),
        [&sim](Request& req) {
          const json& body = req.jsonBody();
          std::vector<std::string> problems;
          const char* which = nullptr;
          // An empty object and one with both members stop here, and so does an array of one
          // element, since contains() is false for anything but an object. {"radar": 1} passes
          // this test and fails the boolean one below.
          if (body.size() != 1 || !(body.contains("radar") || body.contains("camera")))
            problems.push_back("the body must hold exactly one member, radar or camera");
          else if (which = body.contains("radar") ? "radar" : "camera"; !body[which].is_boolean())
            problems.push_back(std::string(which) + " must be true or false");
          if (!problems.empty()) throw HttpError{400, "invalid request: " + problems.front(), problems};
          const bool on = body[which].get<bool>();
          // This refers to the live configuration, not a copy, so every check has to stay above
          // it.
          bool& flag = std::string(which) == "radar" ? sim.config.bypassPresenceRadar
                                                     : sim.config.bypassPresenceCamera;
          // Repeating the current setting writes no event, but still answers with the
          // configuration.
          if (flag != on) {
            flag = on;
            const std::string device = std::string(which) == "radar" ? "radar / loop" : "camera";
            // The event carries both flags as they stand after the change, so the full bypass
            // state can be read from this one entry.
            sim.record({"config_change", std::nullopt, std::nullopt, std::nullopt, "entry", "manual",
                        {{"operator", req.user->username},
                         {"presenceBypass", which},
                         {"enabled", on},
                         {"bypassPresenceRadar", sim.config.bypassPresenceRadar},
                         {"bypassPresenceCamera", sim.config.bypassPresenceCamera},
                         {"reason", "Entry presence bypass of the " + device + " turned " +
                                        (on ? "on" : "off")}}});
          }
          return Response::ok(configJson(sim));
        });
}

void registerDeviceRoutes(Sim& sim) {
  sim.router().add("GET", "/api/devices/status", Access::SignedIn, std::string("device:read"),
                   [&sim](Request&) { return Response::ok({{"devices", sim.devicesJson()}}); });
}

}  // namespace sim
