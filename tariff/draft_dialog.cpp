/*
 * Shows a draft's name and tariff editor and turns the edits into one create or update request.
 * The handlers change the members and ask for a render, and render() draws the page from those
 * members again. save() sets `saving_` until the answer arrives: a failure fills `error_` and
 * leaves the dialog up, while a success closes it and ends in `onSaved_`. close() ends in
 * `onClose_` instead and sends nothing.
 */
#include "tariff/draft_dialog.hpp"

#include "core/text.hpp"
#include "frame/elements.hpp"
#include "frame/translation.hpp"
#include "tariff/tariff_requests.hpp"

namespace tariff {

using namespace ui;
using frame::t;

// `editor_` works on `form_` itself, which save() later reads, so `form_` must stay declared
// before `editor_`.
DraftDialog::DraftDialog(frame::Env& env, std::optional<std::string> id, std::string name, TariffForm form,
                         std::function<void(const std::string&)> onSaved, std::function<void()> onClose)
    : env_(env),
      id_(std::move(id)),
      name_(std::move(name)),
      form_(std::move(form)),
      editor_("dd", form_, [this] { env_.render(); }),
      onSaved_(std::move(onSaved)),
      onClose_(std::move(onClose)) {
  env_.effect("dialogOpen", kDialogId);
  env_.render();
}

// The handler is copied to a local first, because the owner may destroy the dialog, and `onClose_`
// with it, during the call. save() does the same with `onSaved_`.
void DraftDialog::close() {
  env_.effect("dialogClose");
  env_.render();
  // The owner may drop this dialog from its handler: nothing runs after it.
  if (auto done = onClose_) done();
}

// Repeats the button's disabled condition, since a click from a page not yet repainted can still
// arrive.
void DraftDialog::save() {
  if (saving_ || core::trimSpace(name_).empty()) return;
  saving_ = true;
  error_.reset();
  env_.render();
  // The body is fixed here: typing while the request runs changes the members but not what is
  // sent.
  const nlohmann::json body = draftBody(name_, form_.currency, toTariffStructure(form_));
  auto done = life_.wrap([this](core::ApiResult r) {
    saving_ = false;
    if (!r.ok()) {
      error_ = r.error->withProblems();
      env_.render();
      return;
    }
    // The answer's id wins, then the id being edited. An update of `d3` answered without an id
    // therefore reports `d3`.
    const std::string saved = savedDraftId(r.value).value_or(id_.value_or(""));
    env_.effect("dialogClose");
    env_.render();
    // The owner drops the dialog from here: nothing runs after it.
    if (auto report = onSaved_) report(saved);
  });
  if (id_) {
    updateDraft(env_.api, *id_, body, std::move(done));
  } else {
    createDraft(env_.api, body, std::move(done));
  }
}

Element DraftDialog::render() const {
  // render() is const, but the handlers call save() and change `name_`, so they need a non-const
  // pointer.
  auto* self = forHandlers(this);
  const bool blank = core::trimSpace(name_).empty();
  Element footer = div(cls("dialog-actions tariff-draft-actions"));
  if (error_) footer.addChild(p(cls("tone-red wrap-anywhere"), role("alert"), testId("draft-error"), *error_));
  footer.addChild(button(ui::id("draft-save"), type("button"), cls(frame::buttonClass(frame::ButtonKind::Primary)),
                         disabled(saving_ || blank), onClick("draftDialog.save", [self] { self->save(); }),
                         saving_ ? frame::spinner() : nothing(), t(saving_ ? "lab.savingDraft" : "lab.saveDraft")));
  Element content = div(cls("tariff-draft"), testId("draft-dialog-body"),
                        div(cls("tariff-field"), label(cls("lv-label"), htmlFor("draft-name"), t("lab.draftName")),
                            input(ui::id("draft-name"), cls("input"), type("text"), placeholder(t("lab.draftNamePh")),
                                  value(name_), onInput("draftDialog.name",
                                                        [self](const std::string& v) {
                                                          self->name_ = v;
                                                          self->env_.render();
                                                        }))),
                        editor_.render(), std::move(footer));
  return frame::modalDialog({kDialogId, t(id_ ? "lab.editDraftTitle" : "lab.newDraftTitle"), frame::DialogWidth::Wide,
                             [self] { self->close(); }},
                            std::move(content));
}

}  // namespace tariff
