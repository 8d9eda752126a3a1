/*
 * Draws the deleted items as a table and sends the restore and purge requests for them. `sync`
 * holds the cached read and derives one row key per item, and `render` only reads that state, so
 * the keys have to be derived before the list is drawn. A click handler checks its guards, sets a
 * busy flag and sends the request; the answer clears the flag and, on success, invalidates the
 * cache so that the list is read again. A purge takes two steps: the item is first copied into
 * `confirm_`, and the request is built from that copy.
 */
#include "admin/recycle_bin_view.hpp"

#include <cstdio>
#include <map>

#include "frame/elements.hpp"
#include "frame/format.hpp"
#include "frame/session_state.hpp"
#include "frame/translation.hpp"

namespace admin {

using namespace ui;
using frame::arg;
using frame::t;

namespace {

constexpr const char* kPurgeDialogId = "bin-purge-dialog";

// A row key made of the id's digest and its occurrence: duplicate, blank or very long ids never
// reach the page as they are.
std::vector<std::string> rowKeysOf(const RecycleBin& bin) {
  std::vector<std::string> keys;
  std::map<std::string, int> seen;
  for (const auto& item : bin.items) {
    std::uint64_t h = 1469598103934665603ULL;
    // The separator keeps kind and id apart: without it "ab" + "c" and "a" + "bc" would give the
    // same digest. A missing id hashes like a blank one, so only the counter below tells such rows
    // apart.
    for (unsigned char c : item.kind + '\x1f' + item.id.value_or("")) h = (h ^ c) * 1099511628211ULL;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    // Counts earlier rows with the same digest, so two equal items get "<hex>-0" and "<hex>-1".
    // The suffix depends on the order of the answer: once the first of them is gone, the other
    // takes over "-0".
    const int n = seen[hex]++;
    keys.push_back(std::string(hex) + "-" + std::to_string(n));
  }
  return keys;
}

std::string kindText(const RecycleBinItem& item) {
  // A kind without a translation is shown as the server wrote it, cut to 40 bytes so that a long
  // one cannot stretch the table.
  if (item.knownKind == BinKind::Unknown) return item.kind.empty() ? std::string("—") : item.kind.substr(0, 40);
  return t(std::string("recycleBin.kind.") + binKindName(item.knownKind));
}

}  // namespace

RecycleBinView::RecycleBinView(frame::Env& env) : env_(env) {}

void RecycleBinView::sync() {
  if (!bin_.active()) bin_ = env_.cache.watch(recycleBinQuery(env_.api));
  // Keys are matched to items by position, so they are rebuilt whenever the answer's version
  // changes, and not hashed again for every render.
  if (bin_.version() != keysOf_) {
    keysOf_ = bin_.version();
    keys_ = bin_.data() ? rowKeysOf(*bin_.data()) : std::vector<std::string>{};
  }
}

void RecycleBinView::restore(const RecycleBinItem& item) {
  // The guards are repeated here because an event can arrive although its button is disabled, as
  // with the second half of a double click. One flag serves the whole list, so a single restore
  // runs at a time.
  if (restoring_ || !item.id || item.knownKind == BinKind::Unknown || !env_.session.can("recyclebin:update")) return;
  error_.reset();
  restoring_ = true;
  restoreBinItem(env_.api, item.kind, *item.id, lifetime_.wrap([this](core::ApiResult r) {
                   restoring_ = false;
                   if (r.ok()) {
                     // The row is not taken out by hand: it stays until the invalidated bin has
                     // been read again.
                     invalidateAfterBinChange(env_.cache);
                   } else {
                     error_ = r.error->message;
                   }
                   env_.render();
                 }));
  env_.render();
}

void RecycleBinView::askPurge(const RecycleBinItem& item) {
  // An open question blocks another one, so the item being confirmed cannot change under the user.
  if (confirm_ || !item.id || item.knownKind == BinKind::Unknown || !env_.session.can("recyclebin:delete")) return;
  error_.reset();
  confirm_ = Target{item.kind, *item.id, item.label};
  env_.effect("dialogOpen", kPurgeDialogId);
}

void RecycleBinView::closePurge() {
  // Once the request is under way the dialog stays until its answer, which is what clears
  // `confirm_`.
  if (purging_ || !confirm_) return;
  confirm_.reset();
  env_.effect("dialogClose");
}

void RecycleBinView::purge() {
  // `confirm_` is set only by `askPurge`, so the id, kind and permission checks made there cover
  // this request too.
  if (!confirm_ || purging_) return;
  purging_ = true;
  purgeBinItem(env_.api, confirm_->kind, confirm_->id, lifetime_.wrap([this](core::ApiResult r) {
                 purging_ = false;
                 // The dialog closes on failure as well, since the message in `error_` is drawn on
                 // the page and not inside the dialog.
                 confirm_.reset();
                 env_.effect("dialogClose");
                 if (r.ok()) {
                   invalidateAfterBinChange(env_.cache);
                 } else {
                   error_ = r.error->message;
                 }
                 env_.render();
               }));
  env_.render();
}

// Both handlers capture a copy of the item, because the list they were drawn from may be replaced
// before the click. A missing permission leaves the button out, while a running restore only
// disables it and leaves purge usable.
Element RecycleBinView::row(const RecycleBinItem& item, const std::string& key, bool canRestore, bool canPurge,
                            bool restoring, const std::string& when) const {
  auto* self = forHandlers(this);
  const bool actionable = item.id.has_value() && item.knownKind != BinKind::Unknown;
  Element actions = td(cls("bin-actions"));
  if (actionable && canRestore) {
    actions.addChild(button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Plain, frame::ButtonSize::Small)),
                            testId("bin-restore"), disabled(restoring),
                            onClick("recycleBin.restore", key, [self, item] { self->restore(item); }),
                            t("recycleBin.restore")));
  }
  if (actionable && canPurge) {
    actions.addChild(button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Danger, frame::ButtonSize::Small)),
                            testId("bin-purge"), onClick("recycleBin.purge", key, [self, item] { self->askPurge(item); }),
                            t("recycleBin.purge")));
  }
  return tr(cls("bin-row"), testId("bin-row"), td(span(cls("admin-badge bin-kind"), kindText(item))),
            td(cls("bin-label"), item.label), td(cls("bin-deleted"), when), std::move(actions));
}

Element RecycleBinView::list(const RecycleBin& bin) const {
  const bool canRestore = env_.session.can("recyclebin:update");
  const bool canPurge = env_.session.can("recyclebin:delete");
  const std::int64_t now = env_.clock.nowMs();
  Element body = tbody();
  for (std::size_t i = 0; i < bin.items.size() && i < keys_.size(); ++i) {
    const auto& item = bin.items[i];
    // Formatted outside the memo and passed in as one of its inputs: when "Today 09:05" turns into
    // "Yesterday 09:05", the changed text makes the row be built again.
    std::string when = frame::formatRelativeDateTime(item.deletedAt, false, now);
    // The braces list what the row is built from. An input added to `row` belongs here too, or a
    // row drawn with the old value would be kept.
    body.addChild(rows_("bin-" + keys_[i], {item, canRestore, canPurge, restoring_, when},
                        [&] { return row(item, keys_[i], canRestore, canPurge, restoring_, when); }));
  }
  return table(cls("table bin-table"), testId("bin-table"),
               thead(tr(th(t("recycleBin.col.type")), th(t("recycleBin.col.item")), th(t("recycleBin.col.deleted")),
                        th(t("recycleBin.col.actions")))),
               std::move(body));
}

// Needs `confirm_` to be set, which `render` checks before calling.
Element RecycleBinView::purgeDialog() const {
  auto* self = forHandlers(this);
  auto no = [self] { self->closePurge(); };
  Element body = div(
      p(cls("dialog-text"), testId("bin-purge-question"), t("recycleBin.purgeConfirmBody", {arg("label", confirm_->label)})),
      p(cls("tone-red"), t("recycleBin.purgeIrreversible")),
      div(cls("dialog-actions"),
          button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Ghost)), disabled(purging_),
                 onClick("recycleBin.purgeNo", no), t("common.cancel")),
          button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Danger)), testId("bin-purge-yes"),
                 disabled(purging_), attr("aria-busy", purging_ ? "true" : "false"),
                 onClick("recycleBin.purgeYes", [self] { self->purge(); }), purging_ ? frame::spinner() : nothing(),
                 t("recycleBin.purge"))));
  return frame::modalDialog({kPurgeDialogId, t("recycleBin.purgeConfirmTitle"), frame::DialogWidth::Narrow,
                             purging_ ? std::function<void()>([] {}) : std::function<void()>(no)},
                            std::move(body));
}

Element RecycleBinView::render() const {
  Element view = div(cls("recycle-bin-view"), testId("recycle-bin-view"), h2(cls("view-title"), t("recycleBin.title")));
  const RecycleBin* bin = bin_.data();
  if (bin && bin->retentionDays > 0) {
    view.addChild(p(cls("hint"), testId("bin-retention"),
                    t("recycleBin.retentionNote", {arg("days", static_cast<long long>(bin->retentionDays))})));
  }
  if (error_) view.addChild(p(cls("tone-red"), role("alert"), testId("bin-error"), *error_));
  // A failed read says so; a list already shown stays.
  if (const auto* e = bin_.error()) {
    view.addChild(p(cls("tone-red"), role("alert"), testId("bin-load-error"), e->message.empty() ? "?" : e->message));
  }
  // A list already read is drawn even beside a read error. The empty note needs an answer and no
  // error, so a failed read is never presented as an empty bin; loading shows only while there is
  // neither.
  if (bin && !bin->items.empty()) {
    view.addChild(list(*bin));
  } else if (bin && !bin_.error()) {
    view.addChild(div(cls("panel empty-note"), testId("bin-empty"), t("recycleBin.empty")));
  } else if (!bin && !bin_.error()) {
    view.addChild(p(cls("loading"), testId("bin-loading"), t("common.loading")));
  }
  if (confirm_) view.addChild(purgeDialog());
  return view;
}

}  // namespace admin
