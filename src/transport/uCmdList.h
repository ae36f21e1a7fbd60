// The port manager's command queue: the commands of one job, in order, under the recursive lock
// that is also the port manager's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

#include "platform/io/fd_io.h"

namespace plu {

// Raw bytes of a command, a reply or what a port received (never UTF-8 text).
using RawBytes = platform::io::Bytes;
using RawView = platform::io::ByteView;

inline constexpr uint8_t kCmdRead = 0;  // wait for a reply of ExpectedLength bytes
inline constexpr uint8_t kCmdWrite = 1; // write Data

class TCmdList;

class TCmd {
public:
  explicit TCmd(TCmdList* collection) : collection_(collection) {}
  TCmd(const TCmd&) = delete;
  TCmd& operator=(const TCmd&) = delete;

  // Removes Cmd from its queue and frees it.
  static void FreeCmd(TCmd* cmd);

  uint8_t Kind = kCmdWrite;
  int32_t ExpectedLength = 0;
  RawBytes Data;
  bool Done = false;
  bool Started = false;

private:
  TCmdList* collection_;
};

class TCmdList {
public:
  TCmdList() = default;
  ~TCmdList() { Clear(); }
  TCmdList(const TCmdList&) = delete;
  TCmdList& operator=(const TCmdList&) = delete;

  // The same thread may take the lock again; every take needs its Unlock.
  void Lock() { lock_.lock(); }
  void Unlock() { lock_.unlock(); }
  [[nodiscard]] std::unique_lock<std::recursive_mutex> Guard() { return std::unique_lock(lock_); }

  // Appends a command with the defaults.
  TCmd* Add();
  [[nodiscard]] TCmd* GetHead();
  [[nodiscard]] std::size_t Count();
  [[nodiscard]] bool IsEmpty() { return Count() == 0; }
  // Removes and frees Cmd; one that is not in the queue is left alone.
  void Remove(TCmd* cmd);
  void Clear();

private:
  std::recursive_mutex lock_;
  std::list<std::unique_ptr<TCmd>> items_;
};

} // namespace plu
