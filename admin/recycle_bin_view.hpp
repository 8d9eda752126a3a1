// The recycle bin (route /setup/recycle-bin): what was deleted, kept for the server's retention
// period; an item is restored, or purged for good after a yes/no question.
#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "admin/recycle_bin_queries.hpp"
#include "frame/env.hpp"
#include "frame/routed_view.hpp"
#include "ui/element.hpp"
#include "ui/memo.hpp"

namespace admin {

class RecycleBinView : public frame::RoutedView {
 public:
  explicit RecycleBinView(frame::Env& env);
  void sync() override;
  ui::Element render() const override;

 private:
  // An item an action was asked for, copied: the list may be read again meanwhile.
  struct Target {
    std::string kind;
    std::string id;
    std::string label;
  };
  void restore(const RecycleBinItem& item);
  void askPurge(const RecycleBinItem& item);
  void purge();
  void closePurge();

  ui::Element list(const RecycleBin& bin) const;
  ui::Element row(const RecycleBinItem& item, const std::string& key, bool canRestore, bool canPurge, bool restoring,
                  const std::string& when) const;
  ui::Element purgeDialog() const;

  frame::Env& env_;
  core::Query<RecycleBin> bin_;
  // One key per row of the list, safe for the page whatever the server's ids (derived per answer).
  std::vector<std::string> keys_;
  std::uint64_t keysOf_ = 0;
  std::optional<std::string> error_;
  bool restoring_ = false;
  std::optional<Target> confirm_;
  bool purging_ = false;
  core::Lifetime lifetime_;
  mutable ui::Memo<std::tuple<RecycleBinItem, bool, bool, bool, std::string>> rows_;
};

}  // namespace admin
