// Merchant validations. The administrator defines the programs (the bar's `bar`, the car wash's
// `carwash`) and binds merchants to them; a merchant looks a ticket up at the desk and applies a
// validation, which the booth's quote then takes off the fee. A payment uses the validations
// that are on the ticket; a merchant may void his own unused one.
#include "sim/validation.hpp"

#include <algorithm>

#include "sim/admin_common.hpp"
#include "sim/sim.hpp"

namespace sim {

namespace {

// The car wash's sponsorship: applied when a wash is done, never at the merchant desk.
const std::string kCarwash = "carwash";

// An unset number becomes null, so the key is present in the answer either way.
json opt(const std::optional<std::int64_t>& v) { return v ? json(*v) : json(nullptr); }

// The modes a program may have: the car wash's, or the parking site's for any other program.
const std::vector<std::string>& modesFor(const std::string& id) {
  // Static because the function hands out a reference, which has to stay valid after it returns.
  static const std::vector<std::string> parking = {"comp", "timeCredit", "fixed", "percent"};
  static const std::vector<std::string> carwash = {"comp", "doneTolerance", "washPrice", "timeCredit"};
  return id == kCarwash ? carwash : parking;
}

// Puts the separator before each item that follows some text, so {"comp", "fixed"} becomes "comp,
// fixed" with nothing trailing.
std::string joined(const std::vector<std::string>& list) {
  std::string out;
  for (const auto& s : list) out += (out.empty() ? "" : ", ") + s;
  return out;
}

// Compares user ids. The void request, in contrast, compares the username stored in the
// validation.
bool bound(const ValidationProgram& p, const User& u) {
  return std::find(p.userIds.begin(), p.userIds.end(), u.id) != p.userIds.end();
}

// The desk's requests exist only while the site uses merchant validations.
void requireModule(const Sim& sim) {
  // Called first by the desk's handlers, so they answer 404 before they read any input. The
  // program routes do not call it, which lets an administrator set programs up while the module is
  // off.
  if (!sim.config.hasModule("validation"))
    fail(404, "Merchant validations are not in use at this site.");
}

std::string identityOf(Fields& f) { return trim(f.string("identity")); }

// Expects an identity that is already trimmed, so one made of blanks is caught as empty. The limit
// counts bytes.
void checkIdentity(const std::string& identity) {
  if (identity.empty()) fail(400, "the ticket identity is empty");
  if (identity.size() > 128) fail(400, "the ticket identity is too long");
}

// Validations of the program applied on the local day of `t` and not voided, on every session.
int appliedOnDay(const Sim& sim, const std::string& programId, Millis t) {
  const Millis from = sim.zone().midnight(t);
  // 36 hours after midnight falls within the next local day whether this day has 23, 24 or 25
  // hours, and the midnight of that moment ends the range. Adding 24 hours would reach only 23:00
  // of the same day when it has 25. The end itself belongs to the next day.
  const Millis to = sim.zone().midnight(from + 36 * kHour);
  int n = 0;
  for (const auto& s : sim.sessions)
    for (const auto& v : s.validations)
      if (v.programId == programId && !v.voided && v.at >= from && v.at < to) ++n;
  return n;
}

// An unknown ticket is a normal answer with found set to false and the same keys as a known one,
// so the desk can show it without handling an error.
json lookupJson(const Sim& sim, const std::string& identity) {
  const ParkingSession* s = sim.findSession(identity);
  json validations = json::array();
  if (!s)
    return {{"found", false}, {"subscription", false}, {"open", false}, {"identity", identity},
            {"enteredAt", nullptr}, {"validations", validations}};
  for (const auto& v : s->validations) validations.push_back(appliedValidationJson(v));
  return {{"found", true},
          {"subscription", s->subscription},
          {"open", s->open},
          {"identity", s->identity},
          {"enteredAt", isoTime(s->enteredAt)},
          {"validations", validations}};
}

// Records the validation on the ticket and in the ledger; answers the event id.
std::string applyValidation(Sim& sim, ParkingSession& s, AppliedValidation v) {
  // The ledger comes first because it assigns the event id. That id is stored with the validation,
  // and the void request later finds the validation by it.
  const json e = sim.record(validationEvent(s, v, sim.tariff.currency));
  v.eventId = e["id"].get<std::string>();
  s.validations.push_back(std::move(v));
  // Read from the stored element because `v` has been moved from. Adding to the list can also move
  // its elements, so pointers to earlier validations of this ticket must not be kept across this
  // call.
  return s.validations.back().eventId;
}

}  // namespace

// The pointer leads to the stored program itself: writing through it changes the site's setup, and
// it should not be held while programs are added. Null means that there is no such id.
ValidationProgram* findProgram(Sim& sim, const std::string& id) {
  for (auto& p : sim.setup.programs)
    if (p.id == id) return &p;
  return nullptr;
}

const ValidationProgram* findProgram(const Sim& sim, const std::string& id) {
  for (const auto& p : sim.setup.programs)
    if (p.id == id) return &p;
  return nullptr;
}

json programJson(const ValidationProgram& p) {
  return {{"id", p.id},
          {"name", p.name},
          {"mode", p.mode},
          {"minutes", opt(p.minutes)},
          {"percent", opt(p.percent)},
          {"maxAmountMinor", opt(p.maxAmountMinor)},
          {"maxPerDay", opt(p.maxPerDay)},
          {"active", p.active},
          {"userIds", p.userIds}};
}

json appliedValidationJson(const AppliedValidation& v) {
  json out = {{"eventId", v.eventId},
              {"programId", v.programId},
              {"label", v.label},
              {"mode", v.mode},
              {"amountMinor", opt(v.amountMinor)},
              {"minutes", opt(v.minutes)},
              {"percent", opt(v.percent)},
              {"voided", v.voided},
              {"consumedBy", v.consumedBy ? json(*v.consumedBy) : json(nullptr)},
              {"operator", v.by},
              {"at", isoTime(v.at)}};
  // The wash fields appear only when they are set, unlike the ones above, which are null when
  // unset.
  if (v.washPriceMinor) out["washPriceMinor"] = *v.washPriceMinor;
  if (v.freeFrom) out["freeFrom"] = isoTime(*v.freeFrom);
  if (v.freeUntil) out["freeUntil"] = isoTime(*v.freeUntil);
  return out;
}

// Walks the validations in the order they were applied and lets each take only from what the
// earlier ones left, so the lines never add up to more than the fee. With a fee of 1000, a fixed
// 300 followed by a comp gives 300 and 700; the other way round gives 1000 and 0.
std::vector<ValidationLine> validationLines(const Sim& sim, const ParkingSession& s,
                                            std::int64_t grossMinor, Millis now) {
  std::vector<ValidationLine> lines;
  const TariffVersion* version = sim.tariffOf(s);
  std::int64_t left = std::max<std::int64_t>(grossMinor, 0);
  for (const auto& v : s.validations) {
    if (!v.active()) continue;
    std::int64_t off = 0;
    if (v.mode == "comp") {
      off = left;
    } else if (v.mode == "timeCredit") {
      // The fee of the first minutes of the stay.
      const Millis until = s.enteredAt + v.minutes.value_or(0) * kMinute;
      // The credit may reach past the present moment: 60 minutes on a stay of 20 still asks for
      // the fee of the full hour, and the clamp below cuts it to what is owed.
      off = sim.fee(version, s.enteredAt, until, true).value_or(0);
    } else if (v.mode == "fixed") {
      off = v.amountMinor.value_or(0);
    } else if (v.mode == "percent") {
      // Taken from the whole fee, not from the rest, and adding 50 rounds halves up: 25 percent of
      // 999 is 24975, plus 50 is 25025, which gives 250.
      off = (grossMinor * v.percent.value_or(0) + 50) / 100;
    } else if (v.mode == "doneTolerance") {
      // The fee of the sponsored interval, as far as the car was inside during it.
      const Millis from = std::max(v.freeFrom.value_or(s.enteredAt), s.enteredAt);
      // Together with the line above this cuts the sponsored interval to the stay. An interval
      // from 10:00 to 11:15 for a car that left at 10:50 gives the fee of 50 minutes. Without an
      // end the interval is empty and takes nothing off.
      const Millis to = std::min(v.freeUntil.value_or(from), s.exitedAt.value_or(now));
      if (to > from) off = sim.fee(version, from, to, false).value_or(0);
    } else if (v.mode == "washPrice") {
      off = v.washPriceMinor.value_or(0);
    }
    // A wash price of 2000 against a rest of 1200 takes off 1200, so the rest cannot go below
    // zero.
    off = std::clamp<std::int64_t>(off, 0, left);
    left -= off;
    // Added even when nothing was taken off, so each active validation shows up as a line.
    lines.push_back({v.label, off});
  }
  return lines;
}

// Ties each active validation to the payment, including one that took nothing off because an
// earlier one had covered the fee. From then on the void request refuses it.
void consumeValidations(ParkingSession& s, const std::string& paymentEventId) {
  for (auto& v : s.validations)
    if (v.active()) v.consumedBy = paymentEventId;
}

// Copies the program's name, mode and terms, so a later edit of the program does not change
// tickets already validated. The event id comes from applyValidation; a typed amount, a wash price
// and a free interval are left to the callers.
AppliedValidation newValidation(const ValidationProgram& program, const std::string& by, Millis at) {
  AppliedValidation v;
  v.programId = program.id;
  v.label = program.name;
  v.mode = program.mode;
  if (program.mode == "timeCredit" || program.mode == "doneTolerance") v.minutes = program.minutes;
  if (program.mode == "percent") v.percent = program.percent;
  v.by = by;
  v.at = at;
  return v;
}

// Builds the ledger entry from the members that are set and leaves the others out. The currency
// goes in only next to a typed amount.
EventInput validationEvent(const ParkingSession& s, const AppliedValidation& v,
                           const std::string& currency) {
  json payload = {{"operator", v.by},       {"sessionRef", s.identity}, {"programId", v.programId},
                  {"mode", v.mode},         {"category", v.label}};
  if (v.amountMinor) {
    payload["amountMinor"] = *v.amountMinor;
    payload["currency"] = currency;
  }
  if (v.minutes) payload["minutes"] = *v.minutes;
  if (v.percent) payload["percent"] = *v.percent;
  if (v.washPriceMinor) payload["washPriceMinor"] = *v.washPriceMinor;
  if (v.freeFrom) payload["freeFrom"] = isoTime(*v.freeFrom);
  if (v.freeUntil) payload["freeUntil"] = isoTime(*v.freeUntil);
  return {"validation", s.identity, s.subscriptionHolder, s.plate, std::nullopt, "manual", payload};
}

// Applies the car wash's program to a ticket and returns the event id. The modes comp and
// timeCredit need nothing beyond what newValidation copies; the other two get their interval or
// price here.
std::optional<std::string> addWashValidation(Sim& sim, ParkingSession& s,
                                             const ValidationProgram& program, Millis orderedAt,
                                             Millis doneAt, std::int64_t washPriceMinor,
                                             const std::string& by) {
  // A ticket that cannot take the validation gives an empty result and not an error, and nothing
  // is recorded. The merchant desk answers the same ticket states with a 409.
  if (!program.active || !s.open || s.subscription || s.paidAt) return std::nullopt;
  AppliedValidation v = newValidation(program, by, sim.now());
  if (program.mode == "doneTolerance") {
    v.freeFrom = orderedAt;
    // The tolerance starts when the wash is done: ordered at 10:00, done at 11:00 and 15 minutes
    // make the interval 10:00 to 11:15. validationLines later cuts it to the time the car was
    // inside.
    v.freeUntil = doneAt + program.minutes.value_or(0) * kMinute;
  } else if (program.mode == "washPrice") {
    v.washPriceMinor = std::max<std::int64_t>(washPriceMinor, 0);
  }
  return applyValidation(sim, s, std::move(v));
}

// Adds the program without looking for an existing one, so it should run once on a fresh setup;
// findProgram would see only the first of two with the same id.
void seedValidationPrograms(Sim& sim) {
  ValidationProgram bar;
  bar.id = "bar";
  bar.name = "Bar Kafe Lira — 1 h free";
  bar.mode = "timeCredit";
  bar.minutes = 60;
  bar.maxPerDay = 200;
  bar.active = true;
  // The users have to be there before this runs, otherwise the program starts with nobody bound to
  // it and no one can apply it.
  if (auto it = sim.users.find("merchant"); it != sim.users.end()) bar.userIds.push_back(it->second.id);
  sim.setup.programs.push_back(bar);
}

void registerValidationRoutes(Sim& sim) {
  Router& r = sim.router();

  r.add("GET", "/api/validation/programs", Access::SignedIn, std::string("site:read"), [&sim](Request&) {
    json list = json::array();
    for (const auto& p : sim.setup.programs) list.push_back(programJson(p));
    return Response::ok({{"programs", list}});
  });

  // Stores a program (made when it does not exist yet) and answers it as stored. Members that
  // do not belong to the mode are stored as null.
  r.add("PUT", "/api/validation/programs/:id", Access::SignedIn, std::string("site:update"),
        [&sim](Request& req) {
          const std::string id = req.param("id");
          const json& body = req.jsonBody();
          Fields f(body);
          std::vector<std::string> problems;
          // Problems are gathered over the whole body and not thrown one by one, so the form can
          // show them together.
          if (trim(id).empty() || id.size() > 64 || hasControl(id))
            problems.push_back("id must be 1 to 64 characters");
          if (auto bodyId = f.optString("id"); bodyId && *bodyId != id)
            problems.push_back("id in the body differs from the one in the path");
          const std::string name = trim(f.string("name", true));
          if (name.empty())
            problems.push_back("name must not be empty");
          else if (utf8Length(name) > 120)
            problems.push_back("name is too long (at most 120 characters)");
          const std::string mode = f.string("mode");
          const auto& offered = modesFor(id);
          if (!mode.empty() && std::find(offered.begin(), offered.end(), mode) == offered.end())
            problems.push_back("mode must be one of " + joined(offered));
          const auto minutes = f.optInteger("minutes", 0, 100000);
          const auto percent = f.optInteger("percent", 1, 100);
          const auto cap = f.optInteger("maxAmountMinor", 1, 1'000'000'000);
          const auto perDay = f.optInteger("maxPerDay", 1, 1'000'000);
          const auto active = f.optBool("active");
          const auto userIds = f.optStringList("userIds");
          // done() throws the problems found while reading the fields. Caught here, they join the
          // list, and the checks between fields below still run.
          try {
            f.done();
          } catch (const HttpError& e) {
            problems.insert(problems.end(), e.problems.begin(), e.problems.end());
          }
          // The range above admits 0 because doneTolerance may have no extra time. A credit of no
          // minutes would be pointless, so this mode is checked again.
          if (mode == "timeCredit" && !(minutes && *minutes >= 1))
            problems.push_back("minutes must be 1 or more for timeCredit");
          if (mode == "doneTolerance" && !minutes)
            problems.push_back("minutes (0 or more) is required for doneTolerance");
          if (mode == "percent" && !percent) problems.push_back("percent (1 to 100) is required for percent");
          if (mode == "fixed" && !cap) problems.push_back("maxAmountMinor (1 or more) is required for fixed");
          std::vector<std::string> users;
          for (const auto& u : userIds.value_or(std::vector<std::string>{})) {
            // An unknown user is a problem, but a repeated one is dropped silently: the same id
            // twice is stored once.
            if (!sim.findUserById(u))
              problems.push_back("userIds: no user " + u.substr(0, 64));
            else if (std::find(users.begin(), users.end(), u) == users.end())
              users.push_back(u);
          }
          // Nothing has been stored up to this point. The message names the first problem, and the
          // list carries them all.
          if (!problems.empty()) throw HttpError{400, "invalid request: " + problems.front(), problems};

          ValidationProgram* existing = findProgram(sim, id);
          ValidationProgram p;
          p.id = id;
          p.name = name;
          p.mode = mode;
          if (mode == "timeCredit" || mode == "doneTolerance") p.minutes = minutes;
          if (mode == "percent") p.percent = percent;
          if (mode == "fixed") p.maxAmountMinor = cap;
          p.maxPerDay = perDay;
          // Leaving `active` out keeps the stored state, so editing a program that is switched off
          // does not switch it on. A new program starts active.
          p.active = active.value_or(existing ? existing->active : true);
          // Replaces the whole list. Unlike `active`, a missing userIds or maxPerDay clears what
          // was stored, so the caller has to send them each time.
          p.userIds = users;
          if (existing)
            *existing = p;
          else
            sim.setup.programs.push_back(p);
          sim.logAction(req, "validation.program", id);
          return Response::ok(programJson(p));
        });

  // The desk: the active programs the caller may apply there.
  r.add("GET", "/api/validation/mine", Access::SignedIn, std::string("validation:create"),
        [&sim](Request& req) {
          requireModule(sim);
          const User& u = requireUser(req);
          json list = json::array();
          for (const auto& p : sim.setup.programs)
            if (p.active && bound(p, u) && p.id != kCarwash) list.push_back(programJson(p));
          return Response::ok({{"programs", list}});
        });

  r.add("GET", "/api/validation/session/:identity", Access::SignedIn, std::string("validation:create"),
        [&sim](Request& req) {
          requireModule(sim);
          const std::string identity = trim(req.param("identity"));
          checkIdentity(identity);
          return Response::ok(lookupJson(sim, identity));
        });

  r.add("POST", "/api/validation/apply", Access::SignedIn, std::string("validation:create"),
        [&sim](Request& req) {
          requireModule(sim);
          const User& u = requireUser(req);
          Fields f(req.jsonBody());
          const std::string identity = identityOf(f);
          const std::string programId = f.string("programId");
          // Kept apart from the value because for a program that is not `fixed` the mere presence
          // of the field is refused below.
          const bool amountGiven = f.has("amountMinor");
          const auto amount = f.optInteger("amountMinor", 1, 1'000'000'000);
          f.done();
          checkIdentity(identity);
          ParkingSession* s = sim.findSession(identity);
          if (!s) fail(404, "No ticket found with the number " + identity + ".");
          const ValidationProgram* p = findProgram(sim, programId);
          if (!p) fail(404, "No validation program " + programId.substr(0, 64) + ".");
          // The order of the checks decides the answer: first the program and the caller's right
          // to it, then the amount, then the state of the ticket, then the daily limit. Each fail
          // ends the request, so nothing is recorded until all have passed.
          if (!p->active) fail(403, "The program " + p->name + " is switched off.");
          if (p->id == kCarwash)
            fail(403, "The car wash's program is applied by the car wash when a wash is done.");
          if (!bound(*p, u)) fail(403, "You are not among the users of the program " + p->name + ".");
          if (p->mode == "fixed") {
            if (!amount) fail(400, "amountMinor (a whole number of 1 or more) is required for this program");
            // The cap itself is allowed: with a cap of 500, 500 passes and 501 is refused.
            if (p->maxAmountMinor && *amount > *p->maxAmountMinor)
              fail(400, "The amount is above the cap of this program.");
          } else if (amountGiven) {
            fail(400, "amountMinor is only for a program with an amount typed at the scan");
          }
          if (s->subscription) fail(409, "This is a subscriber entry; it cannot be validated.");
          if (!s->open) fail(409, "The ticket is closed (exited or voided).");
          if (s->paidAt) fail(409, "The ticket is already paid.");
          // One active validation for each program and ticket. Validations of different programs
          // may stand together, and validationLines shares the fee out among them.
          for (const auto& v : s->validations)
            if (v.programId == p->id && v.active())
              fail(409, "This ticket already holds a validation of " + p->name + ".");
          // With a limit of 200 the 200th is accepted, when 199 are counted, and the next is
          // refused. Voided ones are not counted, so a void gives its place back for that day.
          if (p->maxPerDay && appliedOnDay(sim, p->id, sim.now()) >= *p->maxPerDay)
            fail(409, "The daily limit of " + std::to_string(*p->maxPerDay) + " validations of " + p->name +
                          " is reached.");
          AppliedValidation v = newValidation(*p, u.username, sim.now());
          if (p->mode == "fixed") v.amountMinor = amount;
          const std::string eventId = applyValidation(sim, *s, std::move(v));
          return Response::ok({{"eventId", eventId}, {"identity", identity}});
        });

  r.add("POST", "/api/validation/void", Access::SignedIn, std::string("validation:create"),
        [&sim](Request& req) {
          requireModule(sim);
          const User& u = requireUser(req);
          Fields f(req.jsonBody());
          const std::string eventId = trim(f.string("eventId"));
          const std::string identity = identityOf(f);
          f.done();
          checkIdentity(identity);
          ParkingSession* s = sim.findSession(identity);
          AppliedValidation* v = nullptr;
          // An unknown ticket leaves `v` null as well and gets the same 404 as an unknown event
          // id. Past that check `s` cannot be null, since `v` was found inside it.
          if (s)
            for (auto& x : s->validations)
              if (x.eventId == eventId) v = &x;
          if (!v) fail(404, "No validation " + eventId.substr(0, 64) + " on this ticket.");
          // Matches the username that the apply request stored, so being bound to the same program
          // is not enough.
          if (v->by != u.username) fail(403, "Only the merchant who applied a validation can void it.");
          if (v->voided) fail(409, "This validation is already voided.");
          if (v->consumedBy) fail(409, "This validation was used in a payment; it cannot be voided.");
          // The validation is marked and stays on the ticket, so the lookup still shows it. The
          // ledger gets a second event that points to the first by its id.
          v->voided = true;
          json payload = {{"operator", u.username}, {"sessionRef", identity},  {"programId", v->programId},
                          {"category", v->label},   {"voided", true},          {"voidedEventId", eventId}};
          const json e = sim.record({"validation", identity, s->subscriptionHolder, s->plate, std::nullopt,
                                     "manual", payload});
          return Response::ok({{"eventId", eventId}, {"identity", identity}, {"voidEventId", e["id"]}});
        });
}

}  // namespace sim
