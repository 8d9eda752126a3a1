// Vehicle snapshots: the pictures and plate readings of one identity, and the pictures
// themselves. The lane cameras are simulated: each picture is drawn on request (a car, its
// plate, the direction and the time) with cairo and sent as PNG.
#include <cairo.h>

#include <array>
#include <cstring>

#include "sim/sim.hpp"

namespace sim {

namespace {

// A 5×7 pixel font for plates and labels; each row is 5 bits, the highest bit leftmost.
const std::array<unsigned char, 7>* glyph(char c) {
  // Indexed by the digit's value, so the order must stay 0 to 9. All the tables are static because
  // callers get pointers into them.
  static const std::array<unsigned char, 7> digits[10] = {
      {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
      {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
      {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
      {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
      {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
  };
  // Indexed by distance from 'A', so the order must stay alphabetical.
  static const std::array<unsigned char, 7> letters[26] = {
      {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}, {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E},
      {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}, {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C},
      {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}, {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10},
      {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}, {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11},
      {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}, {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C},
      {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}, {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F},
      {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}, {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11},
      {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}, {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10},
      {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}, {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11},
      {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}, {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04},
      {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}, {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04},
      {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}, {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11},
      {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F},
  };
  static const std::array<unsigned char, 7> dash = {0, 0, 0, 0x1F, 0, 0, 0};
  static const std::array<unsigned char, 7> colon = {0, 0x0C, 0x0C, 0, 0x0C, 0x0C, 0};
  static const std::array<unsigned char, 7> dot = {0, 0, 0, 0, 0, 0x0C, 0x0C};
  static const std::array<unsigned char, 7> hash = {0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A};
  static const std::array<unsigned char, 7> unknown = {0x0E, 0x11, 0x01, 0x02, 0x04, 0, 0x04};
  if (c >= '0' && c <= '9') return &digits[c - '0'];
  // Lower case is folded into upper case, as there is only one set of letters.
  if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z') return &letters[c - 'A'];
  switch (c) {
    // A null glyph means nothing to draw; drawText still moves on by one character.
    case ' ': return nullptr;
    case '-': return &dash;
    case ':': return &colon;
    case '.': return &dot;
    case '#': return &hash;
    // Text is read byte by byte, so a letter that takes two bytes in UTF-8 shows this fallback
    // twice.
    default: return &unknown;
  }
}

// Draws with its top left corner at x, y, in the source colour the caller has set beforehand. All
// pixels are gathered in one path and filled at the end; a path left open by the caller would be
// filled with them.
void drawText(cairo_t* cr, const std::string& text, double x, double y, double scale) {
  for (char c : text) {
    if (const auto* g = glyph(c)) {
      // The mask 0x10 >> col goes from the highest of the five bits at column 0 to the lowest at
      // column 4. Each set bit becomes a square with sides of length scale.
      for (int row = 0; row < 7; ++row)
        for (int col = 0; col < 5; ++col)
          if ((*g)[std::size_t(row)] & (0x10 >> col))
            cairo_rectangle(cr, x + col * scale, y + row * scale, scale, scale);
    }
    // Five columns plus one blank column between characters.
    x += 6 * scale;
  }
  cairo_fill(cr);
}

double textWidth(const std::string& text, double scale) { return text.size() * 6 * scale - scale; }

// Cairo hands over the PNG in pieces, so each call appends; closure is the string given to
// cairo_surface_write_to_png_stream.
cairo_status_t appendPng(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Paints from back to front, each shape over the earlier ones, so the order of the blocks matters.
// The picture depends only on the session and the snapshot, so nothing has to be stored.
std::string renderSnapshot(const ParkingSession& s, const Snapshot& snap) {
  const int w = 320, h = 200;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(surface);
  const bool entry = snap.direction == "entry";

  // Lane: asphalt, lane markings.
  cairo_set_source_rgb(cr, 0.16, 0.17, 0.19);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0.85, 0.78, 0.35);
  // Six dashes per side, at y = 40, 68, 96, 124, 152 and 180. The right column starts at 296 and
  // ends at 302, leaving the same 18 pixels to the edge as the left one.
  for (int y = 40; y < h; y += 28) {
    cairo_rectangle(cr, 18, y, 6, 14);
    cairo_rectangle(cr, w - 24, y, 6, 14);
  }
  cairo_fill(cr);

  // The car, its colour taken from the plate so each car keeps its look.
  unsigned hash = 2166136261u;
  // An FNV-1a hash; unsigned overflow wraps by definition. It uses the session's plate, not the
  // snapshot's reading, so entry and exit pictures match even when the camera read them
  // differently. Without a plate the ticket decides, so the colour can change once a plate is
  // known.
  for (char c : s.plate.value_or(s.identity)) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  // Each channel takes its own byte of the hash and lies between 0.25 and 0.25 + 255 / 400 =
  // 0.8875, so the car is neither black nor white.
  const double r = 0.25 + (hash & 0xFF) / 400.0, g = 0.25 + ((hash >> 8) & 0xFF) / 400.0,
               b = 0.25 + ((hash >> 16) & 0xFF) / 400.0;
  cairo_set_source_rgb(cr, r, g, b);
  cairo_rectangle(cr, 70, 58, 180, 110);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.55, 0.68, 0.78);  // windscreen
  cairo_rectangle(cr, 88, 66, 144, 38);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.05, 0.05, 0.05);  // wheels
  cairo_rectangle(cr, 60, 120, 14, 40);
  cairo_rectangle(cr, 246, 120, 14, 40);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 1.0, 0.95, 0.7);  // lights
  cairo_rectangle(cr, 78, 112, 26, 10);
  cairo_rectangle(cr, 216, 112, 26, 10);
  cairo_fill(cr);

  // Plate.
  const std::string plate = snap.plate ? *snap.plate : s.plate.value_or("-- --- --");
  const double plateScale = 2.5;
  // The extra 30 is 20 to the left of the text, which holds the 12 wide blue band and a gap of 8,
  // and 10 to the right. An 8 character plate gives 117.5 + 30 = 147.5 and so px = 86.25.
  const double pw = textWidth(plate, plateScale) + 30, ph = 7 * plateScale + 10;
  const double px = (w - pw) / 2, py = 132;
  cairo_set_source_rgb(cr, 0.97, 0.97, 0.95);
  cairo_rectangle(cr, px, py, pw, ph);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.1, 0.25, 0.65);
  cairo_rectangle(cr, px, py, 12, ph);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.05, 0.05, 0.05);
  drawText(cr, plate, px + 20, py + 5, plateScale);

  // Header: direction, time; footer: ticket.
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_rectangle(cr, 0, 0, w, 26);
  cairo_fill(cr);
  // Only entry gets green; an exit and any other direction share the red.
  if (entry)
    cairo_set_source_rgb(cr, 0.3, 0.85, 0.4);
  else
    cairo_set_source_rgb(cr, 0.95, 0.35, 0.3);
  drawText(cr, entry ? "ENTRY" : snap.direction == "exit" ? "EXIT" : "LANE", 8, 6, 2);
  const std::string iso = isoTime(snap.capturedAt);
  // Takes the date and the time of day out of the ISO text and drops the T between them and
  // whatever follows the seconds.
  const std::string clock = iso.substr(0, 10) + " " + iso.substr(11, 8);
  cairo_set_source_rgb(cr, 0.9, 0.9, 0.9);
  drawText(cr, clock, w - 8 - textWidth(clock, 1.5), 8, 1.5);
  cairo_set_source_rgb(cr, 0.8, 0.8, 0.8);
  // Cut to 24 characters so the line fits: with the # it is 25 * 9 - 1.5 = 223.5 wide in a picture
  // of 320.
  drawText(cr, "#" + s.identity.substr(0, 24), 8, h - 16, 1.5);

  // The context is finished first, but the surface must live until the PNG has been written from
  // it.
  cairo_destroy(cr);
  std::string png;
  cairo_surface_write_to_png_stream(surface, &appendPng, &png);
  cairo_surface_destroy(surface);
  return png;
}

}  // namespace

void registerSnapshotRoutes(Sim& sim) {
  Router& r = sim.router();

  r.add("GET", "/api/snapshots/by-identity/:identity", Access::SignedIn,
        std::string("session:read"), [&sim](Request& req) {
          const std::string identity = trim(req.param("identity"));
          // The length is checked after trimming and counts bytes.
          if (identity.empty() || identity.size() > 128) fail(400, "invalid identity");
          json snapshots = json::array(), failures = json::array(), plates = json::array();
          // An unknown identity is not an error: the answer is 200 with three empty lists.
          if (const ParkingSession* s = sim.findSession(identity)) {
            for (const auto& snap : s->snapshots)
              snapshots.push_back({{"id", snap.id},
                                   {"direction", snap.direction},
                                   {"capturedAt", isoTime(snap.capturedAt)}});
            for (const auto& f : s->failures)
              failures.push_back(
                  {{"direction", f.direction ? json(*f.direction) : json(nullptr)},
                   {"error", f.error},
                   {"occurredAt", f.occurredAt ? json(isoTime(*f.occurredAt)) : json(nullptr)}});
            for (const auto& p : s->plates) {
              json j = {{"plate", p.plate},
                        {"direction", p.direction},
                        {"region", p.region ? json(*p.region) : json(nullptr)},
                        {"at", p.at ? json(isoTime(*p.at)) : json(nullptr)}};
              // Confidence is left out when not known, whereas region and time are sent as null.
              // 87 percent is sent as 0.87.
              if (p.confidencePct) j["confidence"] = *p.confidencePct / 100.0;
              plates.push_back(j);
            }
          }
          return Response::ok({{"identity", identity},
                               {"snapshots", snapshots},
                               {"failures", failures},
                               {"plates", plates}});
        });

  r.add("GET", "/api/snapshots/:id", Access::SignedIn, std::string("session:read"),
        [&sim](Request& req) {
          const Snapshot* snap = nullptr;
          const ParkingSession* s = sim.sessionOfSnapshot(req.param("id"), &snap);
          // A picture taken by a camera test in the device setup belongs to no ticket.
          ParkingSession test;
          // The device setup is asked only when no session owns the id, and snap then points to
          // its picture instead. The session test is declared outside this block because s points
          // to it until the picture is drawn.
          if (!s && (snap = setupTestPicture(sim, req.param("id")))) {
            // Shown in the footer in place of a ticket number.
            test.identity = "ANPR TEST";
            test.plate = snap->plate;
            s = &test;
          }
          if (!s) fail(404, "no snapshot " + req.param("id"));
          Response res;
          // Drawn anew for each request from the session as it is now, so a plate read later can
          // show up in an older picture that has no reading of its own.
          res.raw = renderSnapshot(*s, *snap);
          res.contentType = "image/png";
          // Private keeps the picture out of shared caches, since the route needs a permission;
          // the browser may reuse its copy for an hour.
          res.headers.push_back({"Cache-Control", "private, max-age=3600"});
          return res;
        });
}

}  // namespace sim
