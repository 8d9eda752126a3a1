// The current tariff (route /setup/tariff): the active version's summary, the editor on a form
// to publish as a new version, and the list of published versions, each of which can be loaded
// into the editor. It reads /api/tariff when it opens and after publishing; nothing is cached.
#pragma once

#include <optional>
#include <string>

#include "frame/env.hpp"
#include "frame/routed_view.hpp"
#include "tariff/tariff_editor.hpp"
#include "tariff/tariff_records.hpp"
#include "ui/element.hpp"

namespace tariff {

class TariffView : public frame::RoutedView {
 public:
  explicit TariffView(frame::Env& env);
  void sync() override;
  ui::Element render() const override;

  const TariffForm& form() const { return form_; }

 private:
  // Reads /api/tariff. The first reading puts the active version (or the defaults) in the editor;
  // a reading after publishing keeps the form and selects the new active version.
  void load(bool afterPublish);
  void choose(const TariffVersion& version);
  void publish();

  ui::Element summary() const;
  ui::Element publishBlock() const;
  ui::Element versionList() const;

  frame::Env& env_;
  core::Lifetime life_;
  bool started_ = false;

  std::optional<TariffOverview> tariff_;  // the last answer
  std::optional<std::string> loadError_;
  TariffForm form_ = defaultTariffForm();
  TariffEditor editor_;
  std::optional<std::string> selected_;  // the version whose form was loaded
  std::string versionName_;
  long long nameRevision_ = 0;
  bool publishing_ = false;
  struct Status {
    bool ok = false;
    std::string text;
  };
  std::optional<Status> status_;
};

}  // namespace tariff
