// The merchant's validation desk (route /validate): the programs bound to the merchant, a ticket
// looked up by scan or by hand, a validation applied to it under the selected program, and the
// validations already on the ticket, of which the merchant may void their own unused ones. The
// discount itself is taken at the booth when the customer pays. Nothing here is cached: the
// programs are read once when the desk opens, the ticket at each look-up, apply and void.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/api_client.hpp"
#include "frame/env.hpp"
#include "frame/routed_view.hpp"
#include "ui/element.hpp"
#include "validation/desk_records.hpp"
#include "validation/program_records.hpp"

namespace validation {

class ValidationDeskView : public frame::RoutedView {
 public:
  static constexpr const char* kTicketFieldId = "val-ticket";
  static constexpr const char* kAmountFieldId = "val-amount";
  static constexpr const char* kConfirmId = "val-confirm-void";

  explicit ValidationDeskView(frame::Env& env);
  void sync() override;
  ui::Element render() const override;

  // The amount typed for a fixed program in minor units, when it may be applied: a number above
  // zero and within the program's cap.
  static std::optional<std::int64_t> acceptableAmount(const std::string& text, const ValidationProgram& program);

 private:
  // Asks for a render, the ticket field carrying what is typed.
  void show();
  const ValidationProgram* selectedProgram() const;
  // The result names a ticket that may be validated.
  bool validatable() const;

  void loadPrograms();
  void selectProgram(const std::string& id);
  void submitTicket();
  // Reads the ticket and puts its answer in place, unless a later reading has started by then.
  // `ownLookUp`: the merchant's look-up clears the message and selects the number when the answer
  // is in; the reading after an apply or a void keeps the message and the focus where they are.
  void lookUp(const std::string& identity, bool ownLookUp);
  void apply();
  void askVoid(const std::string& eventId);
  void cancelVoid();
  void confirmVoid();

  ui::Element programButtons() const;
  ui::Element programDescription(const ValidationProgram& program) const;
  ui::Element ticketForm() const;
  ui::Element messageLine() const;
  ui::Element resultBlock(const ValidationLookup& result) const;
  ui::Element entryLine(const ValidationLookup& result) const;
  ui::Element applyBlock(const ValidationProgram& program) const;
  ui::Element existingList(const ValidationLookup& result) const;
  ui::Element voidConfirmation() const;

  frame::Env& env_;
  core::Lifetime life_;
  bool started_ = false;

  std::optional<ProgramList> programs_;  // none until read; empty when it could not be read
  std::string selectedId_;

  // What is typed into the ticket field, and what the field's markup carries. The page keeps what
  // is typed in the focused field, so a key of the scanner sends nothing: the typed number reaches
  // the markup with the next render that happens anyway (the answer of the look-up). Every other
  // handler brings it along first, so that a render while the field is not focused keeps it.
  std::string ticketText_;
  std::string fieldTicket_;
  std::optional<ValidationLookup> result_;
  // Every reading of the ticket takes the next number; only the latest one's answer is shown.
  std::uint64_t lookupGeneration_ = 0;

  std::string amountText_;
  long long amountRevision_ = 0;

  struct Message {
    bool ok = false;
    std::string text;
  };
  std::optional<Message> message_;
  bool applying_ = false;

  // The validation whose void is being asked, and the ticket it is on.
  struct VoidTarget {
    std::string eventId;
    std::string identity;
  };
  std::optional<VoidTarget> confirm_;
  bool voiding_ = false;
};

}  // namespace validation
