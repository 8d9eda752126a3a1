// The car wash settings (route /setup/carwash): the vehicle categories with their camera classes,
// the services, the price of each category and service, where the wash is paid, the camera
// confidence from which a cheaper category is flagged, the state of the remote review feed, and
// for those who may change the site the Save and the wash's parking discount. The view reads the
// settings, the review feed and the discount program when it opens (and again when the right to
// change the site changes); nothing is cached, and the settings' answer to a save refills it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/api_client.hpp"
#include "frame/env.hpp"
#include "frame/routed_view.hpp"
#include "ui/element.hpp"
#include "ui/memo.hpp"
#include "validation/program_editor.hpp"
#include "validation/program_records.hpp"
#include "wash/wash_settings_records.hpp"

namespace wash {

class WashSettingsView : public frame::RoutedView {
 public:
  explicit WashSettingsView(frame::Env& env);
  void sync() override;
  ui::Element render() const override;

 private:
  bool canUpdate() const;
  bool canSave() const;

  void load();
  void loadDiscountProgram();
  // Save: the new rows first when there are any (their ids come back at their positions), then
  // the whole settings.
  void save();
  void sendSettings();
  void refill(const WashSettings& settings);
  void edited();

  ui::Element categoryList() const;
  // `reshapable`: rows may be removed (not while a save runs: the ids of its answer go to the rows
  // by position).
  ui::Element categoryRow(std::size_t position, const CategoryRow& row, bool editable, bool reshapable) const;
  ui::Element serviceList() const;
  ui::Element serviceRow(std::size_t position, const ServiceRow& row, bool editable, bool reshapable) const;
  ui::Element priceGrid() const;
  ui::Element priceRow(std::size_t position) const;
  ui::Element payPlace() const;
  ui::Element thresholdField() const;
  ui::Element reviewLine() const;
  ui::Element saveRow() const;
  ui::Element settingsCard() const;
  // The wash's parking discount: the validation program editor for the `carwash` program (the
  // wash's modes, no list of validating users), under `wash.sponsorship` and its hint. Shown to
  // those who may change the site once the program is known; what the editor saves becomes
  // `program_`.
  ui::Element discountCard() const;
  // The editor follows the program: made once it is known, gone without the right to change.
  void syncDiscountEditor();

  frame::Env& env_;
  core::Lifetime life_;

  // The right to change the site the readings were last made for.
  std::optional<bool> loadedFor_;
  std::uint64_t generation_ = 0;

  // The last settings the server answered. Save stays off until there are some: a form that was
  // never filled would replace the site's offer with nothing.
  std::optional<WashSettings> loaded_;
  WashForm form_;
  // Bumped whenever the form's texts change other than by typing (filled, rows removed).
  long long revision_ = 0;
  std::optional<WashReviewStatus> review_;
  // The `carwash` validation program as stored, or a new one; nothing until read (or unreadable).
  std::optional<validation::ValidationProgram> program_;
  std::unique_ptr<validation::ProgramEditor> discountEditor_;

  bool saving_ = false;
  struct Message {
    bool saved = false;
    std::string text;  // the server's words when not saved
  };
  std::optional<Message> message_;

  // Rows of the lists and of the grid, rebuilt only when what they show changed.
  using CategoryDeps = std::tuple<CategoryRow, bool, bool, long long>;
  using ServiceDeps = std::tuple<ServiceRow, bool, bool, long long>;
  using PriceRowDeps = std::tuple<std::string, std::vector<std::pair<std::string, std::string>>, bool, long long>;
  mutable ui::Memo<CategoryDeps> categoryRows_;
  mutable ui::Memo<ServiceDeps> serviceRows_;
  mutable ui::Memo<PriceRowDeps> priceRows_;
};

}  // namespace wash
