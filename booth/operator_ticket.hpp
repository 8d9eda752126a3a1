// The entry ticket an operator issues by hand when the entry's physical button cannot be used: a
// yes/no question, one request (the server prints the ticket, records it and opens the entry
// barrier), and a message beside the lane tiles that goes away after 4 seconds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/api_client.hpp"
#include "core/clock.hpp"
#include "frame/env.hpp"
#include "ui/element.hpp"

namespace booth {

class OperatorTicket {
 public:
  static constexpr const char* kDialogId = "issue-entry-dialog";
  static constexpr std::int64_t kMessageMs = 4'000;

  explicit OperatorTicket(frame::Env& env);
  ~OperatorTicket();
  OperatorTicket(const OperatorTicket&) = delete;
  OperatorTicket& operator=(const OperatorTicket&) = delete;

  // The entry tile was clicked: asks the question (ignored while a request runs or it is asked).
  void ask();
  bool asking() const { return asking_; }
  // The request runs: the tile shows "…" and ignores clicks.
  bool running() const { return running_; }

  // The message beside the tiles (an empty placeholder while there is none).
  ui::Element message() const;
  // The question, while it is asked.
  ui::Element dialog() const;

 private:
  struct Message {
    bool ok = false;
    std::string text;  // the ticket's number on success, the failure's message otherwise
  };

  void decline();
  void confirm();
  void show(Message m);

  frame::Env& env_;
  bool asking_ = false;
  bool running_ = false;
  std::optional<Message> message_;
  core::TimerId expiry_ = 0;
  core::Lifetime life_;
};

}  // namespace booth
