// The database backup. Locations are absolute paths as the server sees them; the demo site
// keeps every one of them inside its sandbox folder ("/mnt/backup" is <root>/mnt/backup), which
// holds a good location (/mnt/backup, /media/usb), a read-only one (/mnt/readonly) and a file
// where a folder should be (/mnt/not-a-dir); /mnt/missing does not exist. Locations are checked
// for real on the disk.
//
// A run answers at once and goes on on the site's clock: after a second the location is
// checked, after three the ledger is written encrypted (libsodium secretbox, the site's backup
// key) to `varnell-YYYYMMDD-HHMMSS-NNNN.vbk`, and old backups are pruned: the newest `keepLast`
// stay, and beyond them the newest of each of the last `keepDailyDays` days. A run fails when
// the site has no key, the location is gone or not writable, or the disk (see --backup-quota)
// is full; the failure is the status's `lastError`.
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "sim/sim.hpp"

namespace sim {

namespace fs = std::filesystem;

namespace {

constexpr char kMagic[8] = {'V', 'A', 'R', 'N', 'B', 'K', '0', '1'};
constexpr std::size_t kMaxPath = 4096;

std::string realPath(const Sim& sim, const std::string& target) { return sim.backup.root + target; }

// Problems of a location as typed (already trimmed), none when it is acceptable.
std::vector<std::string> pathProblems(const std::string& p) {
  std::vector<std::string> out;
  if (p.size() > kMaxPath) {
    out.push_back("targetDir must be at most 4096 bytes");
    return out;
  }
  for (unsigned char c : p)
    if (c < 0x20 || c == 0x7f) {
      out.push_back("targetDir must not hold control characters");
      break;
    }
  if (p.find("://") != std::string::npos || (p.size() > 1 && p[0] == '/' && p[1] == '/') ||
      p.rfind("\\\\", 0) == 0)
    out.push_back("targetDir must be a mounted folder, not a URL or network address");
  else if (p.empty() || p.front() != '/')
    out.push_back("targetDir must be an absolute path");
  // Credentials in a location ("user:pass@host") are refused: shares are mounted outside.
  for (std::size_t at = p.find('@'); at != std::string::npos; at = p.find('@', at + 1)) {
    const std::size_t segStart = p.rfind('/', at) == std::string::npos ? 0 : p.rfind('/', at) + 1;
    if (p.substr(segStart, at - segStart).find(':') != std::string::npos) {
      out.push_back("targetDir must not carry credentials");
      break;
    }
  }
  std::size_t i = 0;
  while (i <= p.size()) {
    std::size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    if (p.substr(i, j - i) == "..") {
      out.push_back("targetDir must not climb with ..");
      break;
    }
    i = j + 1;
  }
  return out;
}

// "ok" or why the location cannot take a backup: missing, not_a_dir, not_writable.
std::string checkLocation(const Sim& sim, const std::string& target) {
  if (sim.backup.root.empty()) return "missing";  // no sandbox: nothing outside it is touched
  const std::string real = realPath(sim, target);
  struct stat st {};
  if (lstat(real.c_str(), &st) != 0) return "missing";
  if (S_ISLNK(st.st_mode)) return "not_a_dir";  // nothing in the sandbox points elsewhere
  if (!S_ISDIR(st.st_mode)) return "not_a_dir";
  // A folder nobody may write to is refused even to a privileged server.
  if ((st.st_mode & 0222) == 0 || access(real.c_str(), W_OK) != 0) return "not_writable";
  const std::string probe = real + "/.varnell-write-test";
  const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return "not_writable";
  close(fd);
  unlink(probe.c_str());
  return "ok";
}

bool isBackupName(const std::string& n) {
  // varnell-YYYYMMDD-HHMMSS-NNNN.vbk
  if (n.size() != 32 || n.rfind("varnell-", 0) != 0 || n.substr(28) != ".vbk") return false;
  for (std::size_t i : {8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 17u, 18u, 19u, 20u, 21u, 22u, 24u, 25u, 26u, 27u})
    if (!g_ascii_isdigit(n[i])) return false;
  return n[16] == '-' && n[23] == '-';
}

std::vector<std::string> backupFiles(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.is_regular_file(ec) && isBackupName(e.path().filename().string()))
      out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end(), std::greater<>());  // newest first
  return out;
}

std::int64_t bytesIn(const std::string& dir) {
  std::int64_t n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.is_regular_file(ec)) n += std::int64_t(e.file_size(ec));
  return n;
}

std::string stamp(Millis t) {
  const std::string iso = isoTime(t);  // 2025-03-04T10:15:30.250Z
  return iso.substr(0, 4) + iso.substr(5, 2) + iso.substr(8, 2) + "-" + iso.substr(11, 2) +
         iso.substr(14, 2) + iso.substr(17, 2);
}

json statusJson(const Sim& sim) {
  const BackupState& b = sim.backup;
  json j = {{"configured", b.targetDir.has_value()},
            {"running", b.running},
            {"targetDir", b.targetDir ? json(*b.targetDir) : json(nullptr)},
            {"keepLast", b.keepLast},
            {"keepDailyDays", b.keepDailyDays},
            {"keyPresent", !sim.options().noBackupKey},
            {"lastSuccessAt", b.lastSuccessAt ? json(isoTime(*b.lastSuccessAt)) : json(nullptr)},
            {"lastResult", b.lastBytes ? json{{"bytes", *b.lastBytes}, {"prunedFiles", b.lastPruned}}
                                       : json(nullptr)},
            {"lastError", b.lastError ? json(*b.lastError) : json(nullptr)}};
  if (b.lastErrorAt) j["lastErrorAt"] = isoTime(*b.lastErrorAt);
  return j;
}

void failRun(Sim& sim, const std::string& why) {
  sim.backup.running = false;
  sim.backup.lastError = why;
  sim.backup.lastErrorAt = sim.now();
  sim.logBackend("error", "backup failed: " + why, {{"kind", "backup"}});
}

// The ledger as the backup holds it, one signed event a line, sealed with the key.
std::string sealedLedger(Sim& sim, const std::string& key) {
  EventQuery q;
  q.limit = int(Ledger::kMaxHeld);
  const std::string plain = sim.ledger().queryText(q);
  std::string out(sizeof kMagic + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
  auto* p = reinterpret_cast<unsigned char*>(out.data());
  std::copy(std::begin(kMagic), std::end(kMagic), p);
  unsigned char* nonce = p + sizeof kMagic;
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                        reinterpret_cast<const unsigned char*>(key.data()));
  return out;
}

int prune(Sim& sim, const std::string& dir) {
  const BackupState& b = sim.backup;
  const auto files = backupFiles(dir);
  const std::string today = stamp(sim.now()).substr(0, 8);
  // Days are counted back from today: today and the days before it, keepDailyDays in all.
  auto dayIndex = [](const std::string& yyyymmdd) {
    return daysFromCivil(std::stoll(yyyymmdd.substr(0, 4)), unsigned(std::stoul(yyyymmdd.substr(4, 2))),
                         unsigned(std::stoul(yyyymmdd.substr(6, 2))));
  };
  const std::int64_t todayIndex = dayIndex(today);
  std::set<std::string> daysKept;
  int removed = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (int(i) < b.keepLast) continue;
    const std::string day = files[i].substr(8, 8);
    if (todayIndex - dayIndex(day) < b.keepDailyDays && daysKept.insert(day).second) continue;
    std::error_code ec;
    if (fs::remove(dir + "/" + files[i], ec)) ++removed;
  }
  return removed;
}

void finishRun(Sim& sim, const std::string& key) {
  BackupState& b = sim.backup;
  if (!b.targetDir) return failRun(sim, "the backup location was removed from the settings");
  const std::string where = checkLocation(sim, *b.targetDir);
  if (where != "ok") return failRun(sim, "backup location " + *b.targetDir + ": " + where);
  const std::string dir = realPath(sim, *b.targetDir);
  const std::string sealed = sealedLedger(sim, key);
  if (sim.options().backupQuotaBytes &&
      bytesIn(dir) + std::int64_t(sealed.size()) > *sim.options().backupQuotaBytes)
    return failRun(sim, "no space left on the backup disk");
  std::string name;
  for (int seq = 1; seq < 10000; ++seq) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "varnell-%s-%04d.vbk", stamp(sim.now()).c_str(), seq);
    if (!fs::exists(dir + "/" + buf)) {
      name = buf;
      break;
    }
  }
  if (name.empty()) return failRun(sim, "too many backups this second");
  const std::string partial = dir + "/." + name + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(sealed.data(), std::streamsize(sealed.size()));
    out.close();
    if (!out) {
      std::error_code ec;
      fs::remove(partial, ec);
      return failRun(sim, "could not write the backup file");
    }
  }
  std::error_code ec;
  fs::rename(partial, dir + "/" + name, ec);
  if (ec) return failRun(sim, "could not write the backup file");
  b.running = false;
  b.lastSuccessAt = sim.now();
  b.lastBytes = std::int64_t(sealed.size());
  b.lastPruned = prune(sim, dir);
  b.lastError.reset();
  b.lastErrorAt.reset();
  sim.logBackend("info", "backup written: " + name + " (" + std::to_string(sealed.size()) + " bytes, " +
                             std::to_string(b.lastPruned) + " pruned)",
                 {{"kind", "backup"}});
}

// The sandbox's locations, made when missing.
void layOut(const std::string& root) {
  std::error_code ec;
  fs::create_directories(root + "/mnt/backup", ec);
  fs::create_directories(root + "/media/usb", ec);
  fs::create_directories(root + "/mnt/readonly", ec);
  chmod((root + "/mnt/readonly").c_str(), 0555);
  if (!fs::exists(root + "/mnt/not-a-dir", ec)) std::ofstream(root + "/mnt/not-a-dir") << "a file\n";
}

}  // namespace

void openBackupSandbox(Sim& sim) {
  BackupState& b = sim.backup;
  if (sim.options().backupRoot) {
    b.root = *sim.options().backupRoot;
    while (b.root.size() > 1 && b.root.back() == '/') b.root.pop_back();
    std::error_code ec;
    fs::create_directories(b.root, ec);
  } else {
    GError* err = nullptr;
    gchar* dir = g_dir_make_tmp("varnell-sim-backup-XXXXXX", &err);
    if (!dir) {
      g_clear_error(&err);
      return;  // no sandbox: every location is missing
    }
    b.root = dir;
    b.ownRoot = true;
    g_free(dir);
  }
  layOut(b.root);
}

void closeBackupSandbox(Sim& sim) {
  BackupState& b = sim.backup;
  if (!b.ownRoot || b.root.empty()) return;
  std::error_code ec;
  fs::permissions(b.root + "/mnt/readonly", fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(b.root, ec);
  b.root.clear();
}

void registerBackupRoutes(Sim& sim) {
  Router& r = sim.router();

  r.add("GET", "/api/backup/status", Access::SignedIn, std::string("backup:read"),
        [&sim](Request&) { return Response::ok(statusJson(sim)); });

  r.add("PUT", "/api/backup/config", Access::SignedIn, std::string("backup:update"), [&sim](Request& req) {
    const json& body = req.jsonBody();
    Fields f(body);
    std::vector<std::string> problems;
    std::optional<std::optional<std::string>> target;  // outer: sent; inner: null clears
    if (body.contains("targetDir")) {
      if (body["targetDir"].is_null()) {
        target.emplace(std::nullopt);
      } else if (!body["targetDir"].is_string()) {
        problems.push_back("targetDir must be a text or null");
      } else {
        const std::string raw = body["targetDir"].get<std::string>();
        const std::string t = raw.size() > kMaxPath ? raw : trim(raw);
        if (t.empty()) {
          target.emplace(std::nullopt);
        } else {
          const auto p = pathProblems(t);
          problems.insert(problems.end(), p.begin(), p.end());
          target.emplace(t);
        }
      }
    }
    std::optional<std::optional<std::int64_t>> keepLast, keepDaily;
    for (auto [name, slot] : {std::pair{"keepLast", &keepLast}, {"keepDailyDays", &keepDaily}}) {
      if (!body.contains(name)) continue;
      if (body[name].is_null()) slot->emplace(std::nullopt);
      else if (auto v = f.optInteger(name, 0, 10'000)) slot->emplace(*v);
    }
    try {
      f.done();
    } catch (const HttpError& e) {
      problems.insert(problems.end(), e.problems.begin(), e.problems.end());
    }
    if (!problems.empty()) throw HttpError{400, "invalid backup settings: " + problems.front(), problems};
    BackupState& b = sim.backup;
    if (target) b.targetDir = *target;
    if (keepLast) b.keepLast = int(keepLast->value_or(7));
    if (keepDaily) b.keepDailyDays = int(keepDaily->value_or(14));
    sim.logAction(req, "backup.config", b.targetDir.value_or("(none)"));
    return Response::ok(statusJson(sim));
  });

  r.add("POST", "/api/backup/test", Access::SignedIn, std::string("backup:update"), [&sim](Request& req) {
    const json& body = req.jsonBody();
    auto it = body.find("targetDir");
    if (it != body.end() && !it->is_null() && !it->is_string())
      throw HttpError{400, "invalid request: targetDir must be a text", {"targetDir must be a text"}};
    const std::string t = it == body.end() || it->is_null() ? "" : trim(it->get<std::string>());
    if (t.empty()) return Response::ok({{"ok", false}, {"reason", "empty"}});
    const auto problems = pathProblems(t);
    if (!problems.empty()) throw HttpError{400, "invalid request: " + problems.front(), problems};
    const std::string where = sim.backup.root.empty() ? "missing" : checkLocation(sim, t);
    json answer = {{"ok", where == "ok"}};
    if (where != "ok") answer["reason"] = where;
    return Response::ok(answer);
  });

  r.add("POST", "/api/backup/run", Access::SignedIn, std::string("backup:update"), [&sim](Request& req) {
    BackupState& b = sim.backup;
    if (!b.targetDir) fail(409, "backup_not_configured");
    if (b.running) fail(409, "backup_running");
    b.running = true;
    sim.logAction(req, "backup.run", *b.targetDir);
    if (sim.options().noBackupKey) {
      sim.scheduler().after(kSecond, [&sim] { failRun(sim, "the encryption key (BACKUP_KEY) is missing"); });
      return Response::ok({{"started", true}});
    }
    // The key of this run; a fresh one per run of the site when none was given.
    static const std::string fresh = [] {
      std::string k(crypto_secretbox_KEYBYTES, '\0');
      randombytes_buf(k.data(), k.size());
      return k;
    }();
    const std::string key = sim.options().backupKey.value_or(fresh);
    sim.scheduler().after(kSecond, [&sim] {
      if (!sim.backup.running) return;
      if (!sim.backup.targetDir) return failRun(sim, "the backup location was removed from the settings");
      const std::string where = checkLocation(sim, *sim.backup.targetDir);
      if (where != "ok") failRun(sim, "backup location " + *sim.backup.targetDir + ": " + where);
    });
    sim.scheduler().after(3 * kSecond, [&sim, key] {
      if (sim.backup.running) finishRun(sim, key);
    });
    return Response::ok({{"started", true}});
  });
}

}  // namespace sim
