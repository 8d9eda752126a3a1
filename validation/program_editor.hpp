// The editor of one validation program: its receipt label, the kind of discount with the numbers
// that kind needs, the daily limit, the users who may apply it, and Save. The site view holds it
// for the bar's program, the car wash settings for the car wash's (with the car wash's modes and
// without the users list).
//
// A part of another view: the owner creates it with the modes it offers, calls show(program) from
// its sync() with the program to edit (the stored one, or a new one with the defaults), and puts
// render() where the editor stands. What a save stored is handed back through `saved`; the owner
// replaces the program in its list and shows it again.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/api_client.hpp"
#include "frame/env.hpp"
#include "ui/element.hpp"
#include "ui/memo.hpp"
#include "validation/program_records.hpp"

namespace validation {

// What the editor holds while the operator types. Numbers stay as typed; they are read only to
// decide whether Save may run and what it sends.
struct ProgramForm {
  std::string name;
  std::string mode;
  std::string minutes;  // free minutes (timeCredit) and tolerance minutes (doneTolerance) alike
  std::string percent;
  std::string cap;  // major units
  std::string perDay;
  std::vector<std::string> userIds;  // the selected users, in the order they were selected
  bool operator==(const ProgramForm&) const = default;

  // The fields of a stored (or new) program: the cap in major units, empty numbers for null. A
  // program without a mode starts on the first offered one.
  static ProgramForm of(const ValidationProgram& program, const std::vector<std::string>& offeredModes);
};

// The daily limit as typed: blank is no limit; otherwise it must be a whole number of 1 or more.
// Anything else (0, 2.5, a word) is no limit either but a mistake the form shows.
struct PerDayLimit {
  std::optional<std::int64_t> value;
  bool valid = true;
};
PerDayLimit readPerDayLimit(const std::string& text);

// The program Save would send for what is typed, on top of the program shown (its id and `active`
// kept): nothing while Save is off. Save needs a name (trimmed) and, by mode, free minutes of 1 or
// more (timeCredit), tolerance minutes of 0 or more (doneTolerance), a whole percent from 1 to 100
// (percent) or a cap above zero (fixed, sent in minor units); comp, washPrice and modes this
// terminal does not know need nothing further. The numbers of the other modes are sent as null.
// A daily limit that is neither blank nor a whole number of 1 or more keeps Save off.
std::optional<ValidationProgram> programToSave(const ProgramForm& form, const ValidationProgram& shown);

// The text key of a mode (val.modeComp, ...); empty for a mode this terminal does not know.
std::string modeTextKey(const std::string& mode);

struct ProgramEditorProps {
  // The modes offered, in order: core::ModuleCatalog::merchantValidationModes() for the parking
  // site, carwashValidationModes() for the car wash.
  std::vector<std::string> modes;
  // The users who may apply the program (read once per editor from GET /api/users); the car wash
  // hides them.
  bool showUsers = true;
  // The program the server stored after a save.
  std::function<void(const ValidationProgram& stored)> saved;
};

class ProgramEditor {
 public:
  ProgramEditor(frame::Env& env, ProgramEditorProps props);

  // The program to edit. The fields are filled from it the first time and whenever a program with
  // another id is shown; the same program changed (after a save) keeps what is typed. The first
  // call starts reading the users when they are shown. Does nothing when nothing changed.
  void show(const ValidationProgram& program);
  // Nothing until a program was shown.
  ui::Element render() const;

  const ProgramForm& form() const { return form_; }

 private:
  enum class Users { Loading, Loaded, Failed };

  void loadUsers();
  void edit(std::string ProgramForm::*field, const std::string& text);
  void toggleUser(const std::string& id, bool on);
  void save();

  ui::Element modeSelect() const;
  ui::Element numberField(const char* fieldId, const char* labelKey, const char* ph, const std::string& text,
                          std::string ProgramForm::*field, bool invalid) const;
  ui::Element usersList() const;

  frame::Env& env_;
  ProgramEditorProps props_;
  core::Lifetime life_;

  std::optional<ValidationProgram> shown_;
  ProgramForm form_;
  std::unordered_set<std::string> selected_;  // form_.userIds, for the rows
  long long fieldsRevision_ = 0;

  bool usersRequested_ = false;
  Users usersState_ = Users::Loading;
  std::vector<ValidatingUser> users_;
  std::uint64_t usersVersion_ = 0;  // changes whenever users_ does
  std::unordered_map<std::string, std::size_t> userIndex_;  // id → position in users_

  bool saving_ = false;
  // Saved, or the server's words; nothing before the first save and after a refill.
  struct Status {
    bool saved = false;
    std::string text;
  };
  std::optional<Status> status_;

  // The users' boxes in blocks of kUsersPerBlock: a tick builds one block again (and in it one
  // row), however long the list. A block's deps: the users' version, the selection's (changes when
  // another program fills the form) and the block's own (changes with a tick in it).
  static constexpr std::size_t kUsersPerBlock = 64;
  std::uint64_t selectionVersion_ = 0;
  std::vector<std::uint64_t> blockVersions_;
  mutable ui::Memo<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>> userBlocks_;
  // One memo of rows per block, used only when its block is built: the users' version and the tick.
  mutable std::vector<ui::Memo<std::pair<std::uint64_t, bool>>> userRows_;
  ui::Element userBlock(std::size_t block) const;
};

}  // namespace validation
