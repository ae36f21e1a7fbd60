// The command queue: additions and removals under the queue's lock.
#include "src/transport/uCmdList.h"

namespace plu {

// Keeps the job's commands in order and owns them, each method taking the recursive lock itself so
// that a caller already holding it can still call in; the pointers handed out end with the
// command's removal.
void TCmd::FreeCmd(TCmd* cmd) {
  if (cmd && cmd->collection_) cmd->collection_->Remove(cmd);
}

TCmd* TCmdList::Add() {
  std::lock_guard guard(lock_);
  items_.push_back(std::make_unique<TCmd>(this));
  return items_.back().get();
}

TCmd* TCmdList::GetHead() {
  std::lock_guard guard(lock_);
  return items_.empty() ? nullptr : items_.front().get();
}

std::size_t TCmdList::Count() {
  std::lock_guard guard(lock_);
  return items_.size();
}

void TCmdList::Remove(TCmd* cmd) {
  // Declared before the guard and so destroyed after it: the command is freed once this call has
  // given up its hold on the lock.
  std::unique_ptr<TCmd> removed;
  std::lock_guard guard(lock_);
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if (it->get() == cmd) {
      removed = std::move(*it);
      items_.erase(it);
      return;
    }
  }
}

void TCmdList::Clear() {
  std::lock_guard guard(lock_);
  items_.clear();
}

} // namespace plu
