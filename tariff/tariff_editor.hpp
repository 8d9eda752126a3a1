// The one element that edits a TariffForm: the general fields, the base rate's pricing and the
// time and seasonal tiers. The form belongs to the owner (the current tariff's view, the draft
// dialog); every change is made to it in place and the owner hears of it, then renders again.
//
// The editor refuses nothing: any text may be typed in any field. Texts become numbers only when
// the form is converted for sending.
#pragma once

#include <functional>
#include <string>
#include <tuple>

#include "tariff/tariff_records.hpp"
#include "ui/element.hpp"
#include "ui/memo.hpp"

namespace tariff {

// Whether a tier's hours cross midnight: both set, and the end not after the start. Compared as
// times when both read as H:MM (9:00 to 10:00 does not cross), else as texts.
bool crossesMidnight(std::string_view fromHour, std::string_view toHour);

class TariffEditor {
 public:
  // `prefix` makes the element ids and actions of this editor unique on the page (two editors can
  // be shown at once: the current tariff's and a dialog's). `changed` runs after every change.
  TariffEditor(std::string prefix, TariffForm& form, std::function<void()> changed);

  // The owner replaced the whole form (another version chosen, a reload): the fields show it.
  void formReplaced() { ++revision_; }

  ui::Element render() const;

 private:
  ui::Element generalFields(int increment) const;
  // `tier` -1 is the base rate.
  ui::Element pricingEditor(int tier, int increment) const;
  ui::Element ladderBody(int tier, const PricingForm& pricing, int increment) const;
  ui::Element steppedBody(int tier, const PricingForm& pricing) const;
  // The pricing a handler changes, found again when it runs; nothing when that tier is gone.
  PricingForm* pricingOf(int tier);
  std::string keyOf(int tier) const;
  ui::Element tierBlock(int index, int increment) const;
  ui::Element tiersSection(int increment) const;
  ui::Element textField(const std::string& key, const std::string& value, const std::string& labelText,
                        std::function<void(const std::string&)> set, const std::string& placeholderText = {}) const;
  ui::Element priceField(const std::string& key, const std::string& value, const std::string& labelText, int increment,
                         std::function<void(const std::string&)> set) const;

  // A change of a text: the form takes it, the owner hears of it. The page keeps what was typed.
  void edited();
  // A change of the form's shape (a band or tier added or removed, a mode switched): the fields
  // are written again from the form.
  void reshaped();

  std::string prefix_;
  TariffForm& form_;
  std::function<void()> changed_;
  long long revision_ = 0;
  // Each tier's block, built again only when its tier, the increment or the revision changed: a
  // keystroke in one tier leaves the others as they were.
  mutable ui::Memo<std::tuple<TierForm, int, long long>> tierBlocks_;
};

}  // namespace tariff
