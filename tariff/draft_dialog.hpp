// The dialog that composes a lab tariff (a draft): its name and the tariff editor. The Tariff Lab
// owns it; it is open while it exists. Saving sends PUT for a draft with an id and POST for a new
// one; a failure keeps the dialog open with the server's message and problems. The owner hears of
// a successful save through `onSaved` with the saved draft's id (it reloads, drops the dialog and
// selects the draft) and of any other closing through `onClose` (the edits are discarded); it may
// drop the dialog from either.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/api_client.hpp"
#include "frame/env.hpp"
#include "tariff/tariff_editor.hpp"
#include "tariff/tariff_records.hpp"
#include "ui/element.hpp"

namespace tariff {

class DraftDialog {
 public:
  static constexpr const char* kDialogId = "draft-dialog";

  // `id`: the draft edited, none for a new one. `form`: toTariffForm of the draft, or for a new one
  // of the active version (defaultTariffForm when nothing is published).
  DraftDialog(frame::Env& env, std::optional<std::string> id, std::string name, TariffForm form,
              std::function<void(const std::string& savedId)> onSaved, std::function<void()> onClose);
  DraftDialog(const DraftDialog&) = delete;
  DraftDialog& operator=(const DraftDialog&) = delete;

  ui::Element render() const;

  const std::optional<std::string>& id() const { return id_; }
  const TariffForm& form() const { return form_; }
  bool saving() const { return saving_; }

 private:
  void save();
  void close();

  frame::Env& env_;
  std::optional<std::string> id_;
  std::string name_;
  TariffForm form_;
  TariffEditor editor_;
  std::function<void(const std::string&)> onSaved_;
  std::function<void()> onClose_;
  bool saving_ = false;
  std::optional<std::string> error_;
  core::Lifetime life_;
};

}  // namespace tariff
