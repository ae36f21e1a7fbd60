// The settings dialog in a process of its own reaches its device over a socket pair: each
// operation of ISettingsDevice is a request that the module answers, and the dialog tells once
// that its window is shown and once what it answered. Both sides check every message; one that
// does not read as its kind ends the dialog.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "src/base/kvSettingsForms.h"

namespace plu {

// A message: its length (4 bytes, least significant first) and that many bytes, the first of
// which is its kind.
inline constexpr std::uint32_t kSettingsMessageMax = 256 * 1024;
inline constexpr std::size_t kSettingsHeaderSize = 4;

enum class SettingsOp : std::uint8_t {
  Description = 1,
  GetString,
  SetParamText,
  SetDefaults,
  RestoreOpeningValues,
  BeginTest,
  RunTest,
  EndTest,
  PrinterNames,
  SameName,
  ParseFont,
  // From the dialog, unanswered.
  Shown = 64,
  Answer,
};

// A message being written; its replies carry the kind of the request.
class SettingsMessage {
public:
  explicit SettingsMessage(SettingsOp op);
  SettingsMessage& flag(bool value);
  SettingsMessage& i32(std::int32_t value);
  SettingsMessage& text(std::string_view value);
  // Length and bytes; empty when the message would be longer than the bound.
  [[nodiscard]] std::string frame() const;
  [[nodiscard]] std::size_t size() const { return bytes_.size(); }
  [[nodiscard]] SettingsOp op() const { return op_; }

private:
  void u32(std::uint32_t value);
  SettingsOp op_;
  std::string bytes_;
};

// A message being read: every read checks that the bytes are there and of their kind; a reader
// that failed once stays failed.
class SettingsMessageReader {
public:
  explicit SettingsMessageReader(std::string_view body);
  [[nodiscard]] std::optional<SettingsOp> op() const { return op_; }
  bool flag(bool& value);
  bool i32(std::int32_t& value);
  bool text(std::string& value);
  // Everything read, nothing left over.
  [[nodiscard]] bool complete() const { return ok_ && rest_.empty(); }

private:
  bool u32(std::uint32_t& value);
  std::string_view rest_;
  std::optional<SettingsOp> op_;
  bool ok_ = true;
};

// Cuts the bytes read from the socket into message bodies.
class SettingsFrames {
public:
  void append(std::string_view bytes) { buffer_.append(bytes); }
  // The next whole body; nullopt while it is incomplete or once a length is out of bounds.
  [[nodiscard]] std::optional<std::string> next();
  [[nodiscard]] bool malformed() const { return malformed_; }

private:
  std::string buffer_;
  bool malformed_ = false;
};

// The module's side: answers one request on the device. False when the request is malformed.
[[nodiscard]] bool ServeSettingsRequest(ISettingsDevice& device, SettingsMessageReader& request,
                                        std::string& reply);

// The dialog's side: the device as requests over the socket Fd. A request that gets no answer
// that reads calls Broken, which must not return.
class RemoteSettingsDevice final : public ISettingsDevice {
public:
  RemoteSettingsDevice(int fd, std::function<void()> broken);

  [[nodiscard]] SettingsDescription Description() const override;
  [[nodiscard]] std::string GetString(std::string_view name) const override;
  [[nodiscard]] bool SetParamText(std::string_view name, std::string_view value,
                                  std::string& error) override;
  void SetDefaults() override;
  void RestoreOpeningValues() override;
  void BeginTest() override;
  [[nodiscard]] bool RunTest(std::string& text) override;
  void EndTest(bool& ok, std::string& text) override;
  [[nodiscard]] std::vector<std::string> PrinterNames() const override;
  [[nodiscard]] bool SameName(std::string_view a, std::string_view b) const override;
  [[nodiscard]] SettingsFont ParseFont(std::string_view text) const override;

  // Messages that get no reply.
  void Tell(const SettingsMessage& message) const;

private:
  // Sends the request, reads its reply and hands it to Read, which must take all of it.
  void Call(const SettingsMessage& request,
            const std::function<bool(SettingsMessageReader&)>& read) const;
  [[noreturn]] void Fail() const;
  int fd_;
  std::function<void()> broken_;
  mutable SettingsFrames frames_;
};

} // namespace plu
