// The Tariff Lab (route /setup/tariff/lab): prices a test stay on the active tariff, a published
// version or a lab tariff (draft) and lays out the server's answer — the amount, how it is
// produced, and the fee at several durations. Beside it the drafts and the published versions to
// choose from, and the drafts' own actions: new, edit, publish and delete.
//
// The Lab reads GET /api/tariff and GET /api/tariff/drafts together when it opens and after each
// draft action; nothing is cached or polled. One simulation runs at a time, and an answer counts
// only for the scenario it was asked for.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/api_client.hpp"
#include "frame/env.hpp"
#include "frame/routed_view.hpp"
#include "tariff/simulation.hpp"
#include "tariff/tariff_records.hpp"
#include "ui/element.hpp"
#include "ui/memo.hpp"

namespace tariff {

class DraftDialog;

// What the Lab prices: the active tariff, a published version or a draft, the last two by id.
struct LabScenario {
  enum class Kind { Active, Version, Draft };
  Kind kind = Kind::Active;
  std::string id;
  bool operator==(const LabScenario&) const = default;
};

class TariffLabView : public frame::RoutedView {
 public:
  explicit TariffLabView(frame::Env& env);
  ~TariffLabView() override;
  void sync() override;
  ui::Element render() const override;

 private:
  // The selection as the lists stand: a draft or version no longer listed is the active tariff.
  LabScenario scenario() const;
  const TariffDraft* draft(const std::string& id) const;
  const TariffVersion* version(const std::string& id) const;
  std::string scenarioName() const;
  // The currency of the amounts shown: the answer's, else the scenario's, else the active
  // version's, else ALL.
  std::string currency() const;

  // Handlers.
  void reload();
  void select(LabScenario next);
  void price();
  void exitNow();
  void openDraftDialog(bool edit);
  void closeDraftDialog();
  void draftSaved(const std::string& id);
  enum class DraftAction { Publish, Delete };
  void ask(DraftAction action);
  void decline();
  void confirm();
  void stopPricing();

  static constexpr const char* kConfirmId = "lab-confirm";

  // Blocks on screen (tariff_lab_blocks.cpp).
  ui::Element mainColumn() const;
  ui::Element scenarioBar() const;
  ui::Element timesCard() const;
  ui::Element priceRow() const;
  ui::Element result() const;
  ui::Element sideColumn() const;
  ui::Element confirmation() const;

  frame::Env& env_;
  core::Lifetime life_;
  bool started_ = false;

  // The lists, as last read; a reload's answers count only for the latest reload.
  std::optional<TariffOverview> tariff_;
  std::vector<TariffDraft> drafts_;
  struct Reload {
    unsigned generation = 0;
    int waiting = 0;
    std::optional<std::string> failure;
  };
  Reload reload_;
  std::uint64_t listsVersion_ = 0;

  LabScenario selected_;
  std::string entered_;
  std::string exit_;
  long long fieldsRevision_ = 0;

  // The answer, with what it was asked for: its scenario and the exit time priced (in UTC).
  struct Priced {
    SimulationResult result;
    LabScenario scenario;
    std::string asOf;
    std::uint64_t version = 0;
  };
  std::optional<Priced> priced_;
  std::uint64_t answers_ = 0;
  // The simulation under way.
  struct Pricing {
    std::uint64_t ticket = 0;
    core::RequestId request = 0;
    LabScenario scenario;
    std::string asOf;
  };
  std::optional<Pricing> pricing_;
  std::uint64_t tickets_ = 0;

  std::string error_;
  std::string success_;

  // The yes/no question before publishing or deleting a draft, and its request.
  struct Question {
    DraftAction action;
    std::string draftId;
    std::string name;
  };
  std::optional<Question> question_;
  bool acting_ = false;

  // The draft dialog while open: a new draft (no id) or the chosen one. A closed dialog is kept
  // until the next render has left it out: until then the page's latest bindings still reach it.
  std::unique_ptr<DraftDialog> dialog_;
  std::unique_ptr<DraftDialog> closedDialog_;

  mutable ui::Memo<std::tuple<std::uint64_t, std::string, std::string>> resultMemo_;
};

}  // namespace tariff
