// The site (route /setup/site): the car park's occupancy with a refresh, and for those who may
// change the site its settings (capacity, three operating switches), the optional modules, the
// park details printed on tickets and receipts, and Save. The view reads the occupancy and the
// configuration when it opens and again when the user's right to change the site changes; it keeps
// its own readings (nothing is cached) and makes the booth's reading stale after its changes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/api_client.hpp"
#include "core/live_records.hpp"
#include "frame/env.hpp"
#include "frame/routed_view.hpp"
#include "site/site_records.hpp"
#include "ui/element.hpp"
#include "validation/program_editor.hpp"
#include "validation/program_records.hpp"

namespace site {

class SiteView : public frame::RoutedView {
 public:
  explicit SiteView(frame::Env& env);
  void sync() override;
  ui::Element render() const override;

 private:
  bool canUpdate() const;
  bool validationInForce() const;

  void load();
  void loadOccupancy();
  // The validation programs, read while the user may change the site and the module is in force;
  // emptied otherwise.
  void loadPrograms();
  void save();
  void switchModule(const std::string& module, bool on);
  // Switches a parking program on or off: the stored program with the new `active`, or a new one
  // with the defaults when there is none yet.
  void switchProgram(const std::string& programId, bool on);
  // The active parking programs the card offers, in the switches' order.
  std::vector<std::string> activeProgramIds() const;
  // Keeps the editor on the selected active program; drops it when there is none.
  void syncProgramEditor();
  // After a module change: the user is read again, so that navigation and every module-dependent
  // view follow at once.
  void rereadUser();

  ui::Element occupancyLine() const;
  ui::Element settingsCard() const;
  ui::Element switchBox(const char* fieldId, const char* labelKey, const char* hintKey, bool on,
                        bool SettingsForm::*member) const;
  ui::Element modulesSection() const;
  ui::Element parkDetails() const;
  ui::Element saveRow() const;
  // The merchant validation program switch, shown among the settings while the validation module is
  // in force, and the program editor card beside the settings. Built with the validation programs;
  // until then they show nothing.
  ui::Element merchantValidationSection() const;
  ui::Element programEditorCard() const;

  frame::Env& env_;
  core::Lifetime life_;

  // The right to change the site the configuration was last read for.
  std::optional<bool> loadedFor_;
  std::uint64_t configGeneration_ = 0;

  std::optional<core::Occupancy> occupancy_;
  bool occupancyLoading_ = false;
  std::uint64_t occupancyGeneration_ = 0;

  // The last configuration read; Save stays off until there is one (a save before would blank the
  // park details).
  std::optional<SiteConfig> config_;
  SettingsForm form_;
  long long fieldsRevision_ = 0;
  ModuleLists modules_;
  validation::ProgramList programs_;
  std::uint64_t programsGeneration_ = 0;
  // The switches stay off until the programs were read: a tick before would create over a stored
  // program.
  bool programsLoaded_ = false;
  // The program switch on its way: the box shows it until the answer.
  struct PendingProgram {
    std::string id;
    bool on = false;
  };
  std::optional<PendingProgram> programSwitching_;
  // The program the card edits (when several are active), and its editor.
  std::string selectedProgram_;
  std::unique_ptr<validation::ProgramEditor> editor_;

  // What stands beside Save: the save went through, the server refused it (its words), or the
  // capacity is no capacity and nothing was sent.
  struct Message {
    enum class Kind { Saved, Failed, CapacityInvalid };
    Kind kind = Kind::Saved;
    std::string text;
  };
  bool saving_ = false;
  std::optional<Message> saveMessage_;

  // The module being switched, and to what, from the click until the user has been read again.
  struct PendingSwitch {
    std::string module;
    bool on = false;
  };
  std::optional<PendingSwitch> switching_;
  std::optional<std::string> moduleError_;
};

}  // namespace site
