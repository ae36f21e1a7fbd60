// The messages between the module and its dialog process, and both sides' reading of them.
// Built into the module and into the forms library alike.
#include "src/base/kvSettingsChannel.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>

namespace plu {
namespace {

// More names than a spooler lists, and fewer than a message holds.
constexpr std::uint32_t kMaxNames = 4096;

// Little-endian, as readU32 takes it back.
void appendU32(std::string& out, std::uint32_t value) {
  // Lowest byte first: 300 (0x12C) goes out as 2C 01 00 00. Shifting the value rather than copying
  // its memory keeps the format independent of the machine's byte order.
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint32_t readU32(std::string_view bytes) {
  std::uint32_t value = 0;
  // Starts at the highest byte, so 2C 01 00 00 builds up 0, 0, 1, then 0x12C. The cast to unsigned
  // char keeps a byte of 0x80 or more from being sign-extended over the bits above it. The caller
  // must have checked that four bytes are there.
  for (int i = 3; i >= 0; --i)
    value = (value << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
  return value;
}

bool knownOp(std::uint8_t op) {
  // The range test relies on Description staying the first request and ParseFont the last; a
  // request added after ParseFont is refused until this bound moves. Values 12 to 63 and those
  // above Answer are refused.
  return (op >= static_cast<std::uint8_t>(SettingsOp::Description) &&
          op <= static_cast<std::uint8_t>(SettingsOp::ParseFont)) ||
         op == static_cast<std::uint8_t>(SettingsOp::Shown) ||
         op == static_cast<std::uint8_t>(SettingsOp::Answer);
}

} // namespace

SettingsMessage::SettingsMessage(SettingsOp op) : op_(op) {
  // The kind is the first byte of the body, so a body is at least one byte long and a length of 0
  // can count as malformed.
  bytes_.push_back(static_cast<char>(op));
}

void SettingsMessage::u32(std::uint32_t value) {
  appendU32(bytes_, value);
}

SettingsMessage& SettingsMessage::flag(bool value) {
  bytes_.push_back(value ? 1 : 0);
  return *this;
}

SettingsMessage& SettingsMessage::i32(std::int32_t value) {
  u32(static_cast<std::uint32_t>(value));
  return *this;
}

SettingsMessage& SettingsMessage::text(std::string_view value) {
  // A text that cannot fit makes the whole message too long, which frame() refuses.
  u32(static_cast<std::uint32_t>(std::min<std::size_t>(value.size(), kSettingsMessageMax + 1)));
  // The cut matches the length just written, so prefix and bytes agree, and a huge text costs at
  // most kSettingsMessageMax + 1 copied bytes.
  bytes_.append(value.substr(0, kSettingsMessageMax + 1));
  return *this;
}

std::string SettingsMessage::frame() const {
  if (bytes_.size() > kSettingsMessageMax) return {};
  std::string out;
  out.reserve(kSettingsHeaderSize + bytes_.size());
  appendU32(out, static_cast<std::uint32_t>(bytes_.size()));
  return out + bytes_;
}

SettingsMessageReader::SettingsMessageReader(std::string_view body) : rest_(body) {
  // Emptiness is tested before the first byte is looked at. On failure op_ stays empty and ok_ is
  // false, so later reads fail too.
  if (rest_.empty() || !knownOp(static_cast<std::uint8_t>(rest_[0]))) {
    ok_ = false;
    return;
  }
  op_ = static_cast<SettingsOp>(rest_[0]);
  rest_.remove_prefix(1);
}

bool SettingsMessageReader::u32(std::uint32_t& value) {
  // The assignment inside the return is what makes a failure stick: after one short read even a
  // read that would fit is refused, and complete() stays false.
  if (!ok_ || rest_.size() < 4) return ok_ = false;
  value = readU32(rest_);
  rest_.remove_prefix(4);
  return true;
}

bool SettingsMessageReader::flag(bool& value) {
  // Only the bytes 0 and 1 are a flag. Without the unsigned cast, a byte such as 0xFF could
  // compare as negative and pass the test.
  if (!ok_ || rest_.empty() || static_cast<unsigned char>(rest_[0]) > 1) return ok_ = false;
  value = rest_[0] == 1;
  rest_.remove_prefix(1);
  return true;
}

bool SettingsMessageReader::i32(std::int32_t& value) {
  std::uint32_t raw = 0;
  if (!u32(raw)) return false;
  value = static_cast<std::int32_t>(raw);
  return true;
}

bool SettingsMessageReader::text(std::string& value) {
  std::uint32_t length = 0;
  if (!u32(length)) return false;
  // The stated length is checked against the bytes left before anything is copied. A length of 0
  // is a valid empty text.
  if (rest_.size() < length) return ok_ = false;
  value.assign(rest_.substr(0, length));
  rest_.remove_prefix(length);
  return true;
}

std::optional<std::string> SettingsFrames::next() {
  if (malformed_ || buffer_.size() < kSettingsHeaderSize) return std::nullopt;
  const std::uint32_t length = readU32(buffer_);
  // Checked as soon as the header is there, so a wild length isn't waited for. The state is final,
  // because without a valid length the start of the next message can't be found.
  if (length == 0 || length > kSettingsMessageMax) {
    malformed_ = true;
    return std::nullopt;
  }
  // Nothing is consumed until the body is whole: with length 5 and 7 bytes buffered, the 9 needed
  // aren't there, and the next call reads the same header again.
  if (buffer_.size() < kSettingsHeaderSize + length) return std::nullopt;
  std::string body = buffer_.substr(kSettingsHeaderSize, length);
  buffer_.erase(0, kSettingsHeaderSize + length);
  return body;
}

bool ServeSettingsRequest(ISettingsDevice& device, SettingsMessageReader& request,
                          std::string& reply) {
  // Every case reads all its arguments and checks complete() before it touches the device, so a
  // malformed request has no effect on it and leaves the reply unchanged.
  const std::optional<SettingsOp> op = request.op();
  if (!op) return false;
  // The reply repeats the request's kind, which RemoteSettingsDevice::Call compares with what it
  // sent.
  SettingsMessage out(*op);
  std::string a, b;
  bool ok = false;
  switch (*op) {
  case SettingsOp::Description: {
    if (!request.complete()) return false;
    const SettingsDescription d = device.Description();
    out.text(d.ModelName).text(d.Version).text(d.KindCaption).text(d.Developer);
    out.text(d.Description).text(d.ContactInfo);
    break;
  }
  case SettingsOp::GetString:
    if (!request.text(a) || !request.complete()) return false;
    out.text(device.GetString(a));
    break;
  case SettingsOp::SetParamText: {
    if (!request.text(a) || !request.text(b) || !request.complete()) return false;
    std::string error;
    ok = device.SetParamText(a, b, error);
    // The error text is sent on success too, so the reply has one shape and the reader takes a
    // flag and a text either way.
    out.flag(ok).text(error);
    break;
  }
  case SettingsOp::SetDefaults:
    if (!request.complete()) return false;
    // The reply is the kind byte alone, but it still goes back, so the dialog waits until the
    // device has finished.
    device.SetDefaults();
    break;
  case SettingsOp::RestoreOpeningValues:
    if (!request.complete()) return false;
    device.RestoreOpeningValues();
    break;
  case SettingsOp::BeginTest:
    if (!request.complete()) return false;
    device.BeginTest();
    break;
  case SettingsOp::RunTest:
    if (!request.complete()) return false;
    ok = device.RunTest(a);
    out.flag(ok).text(a);
    break;
  case SettingsOp::EndTest:
    if (!request.flag(ok) || !request.text(a) || !request.complete()) return false;
    device.EndTest(ok, a);
    out.flag(ok).text(a);
    break;
  case SettingsOp::PrinterNames: {
    if (!request.complete()) return false;
    std::vector<std::string> names = device.PrinterNames();
    // Names beyond the bounds of a message are left off the list, not the dialog.
    std::size_t size = out.size() + 4, count = 0;
    // The count precedes the names, so it must be settled before any is written. Size starts at 1
    // kind byte plus 4 for the count; names of 3 and 2 bytes make it 5 + 7 + 6 = 18. The list ends
    // at the first name that doesn't fit, even if a later one would.
    while (count < names.size() && count < kMaxNames &&
           size + 4 + names[count].size() <= kSettingsMessageMax)
      size += 4 + names[count++].size();
    out.i32(static_cast<std::int32_t>(count));
    for (std::size_t i = 0; i < count; ++i)
      out.text(names[i]);
    break;
  }
  case SettingsOp::SameName:
    if (!request.text(a) || !request.text(b) || !request.complete()) return false;
    out.flag(device.SameName(a, b));
    break;
  case SettingsOp::ParseFont: {
    if (!request.text(a) || !request.complete()) return false;
    const SettingsFont font = device.ParseFont(a);
    out.text(font.Name).i32(font.Size);
    break;
  }
  case SettingsOp::Shown:
  case SettingsOp::Answer:
    return false; // not requests
  }
  reply = out.frame();
  // An empty frame means the reply is over the bound; the device has already carried out the
  // operation by then.
  return !reply.empty();
}

RemoteSettingsDevice::RemoteSettingsDevice(int fd, std::function<void()> broken)
    : fd_(fd), broken_(std::move(broken)) {}

// Callers rely on this not returning: Tell and Call would otherwise convert a negative byte count
// to a huge size.
void RemoteSettingsDevice::Fail() const {
  broken_();
  std::abort(); // Broken must not return
}

void RemoteSettingsDevice::Tell(const SettingsMessage& message) const {
  const std::string frame = message.frame();
  if (frame.empty()) Fail();
  std::string_view rest = frame;
  while (!rest.empty()) {
    // A send may take only part of the frame, hence the loop. MSG_NOSIGNAL turns a closed peer
    // into an error return instead of a SIGPIPE that could end the process.
    const ssize_t n = ::send(fd_, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail();
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

void RemoteSettingsDevice::Call(const SettingsMessage& request,
                                const std::function<bool(SettingsMessageReader&)>& read) const {
  // Replies carry no number and are matched by order and kind alone, so one call must finish
  // before the next starts on the same socket.
  Tell(request);
  for (;;) {
    // Buffered bytes are tried before recv, which would block if the whole reply had already
    // arrived.
    if (std::optional<std::string> body = frames_.next()) {
      SettingsMessageReader reply(*body);
      if (reply.op() != request.op() || !read(reply) || !reply.complete()) Fail();
      return;
    }
    // next() returns nothing both for an incomplete and for a malformed buffer; only the first is
    // worth waiting on.
    if (frames_.malformed()) Fail();
    std::array<char, 16 * 1024> buffer{};
    const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the peer closed its end before the reply was whole.
    if (n <= 0) Fail();
    frames_.append(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
}

SettingsDescription RemoteSettingsDevice::Description() const {
  SettingsDescription d;
  Call(SettingsMessage(SettingsOp::Description), [&](SettingsMessageReader& r) {
    // The && chain reads left to right and must keep the order in which ServeSettingsRequest
    // writes the texts.
    return r.text(d.ModelName) && r.text(d.Version) && r.text(d.KindCaption) &&
           r.text(d.Developer) && r.text(d.Description) && r.text(d.ContactInfo);
  });
  return d;
}

std::string RemoteSettingsDevice::GetString(std::string_view name) const {
  std::string value;
  Call(SettingsMessage(SettingsOp::GetString).text(name),
       [&](SettingsMessageReader& r) { return r.text(value); });
  return value;
}

bool RemoteSettingsDevice::SetParamText(std::string_view name, std::string_view value,
                                        std::string& error) {
  bool ok = false;
  Call(SettingsMessage(SettingsOp::SetParamText).text(name).text(value),
       [&](SettingsMessageReader& r) { return r.flag(ok) && r.text(error); });
  return ok;
}

void RemoteSettingsDevice::SetDefaults() {
  Call(SettingsMessage(SettingsOp::SetDefaults), [](SettingsMessageReader&) { return true; });
}

void RemoteSettingsDevice::RestoreOpeningValues() {
  Call(SettingsMessage(SettingsOp::RestoreOpeningValues),
       [](SettingsMessageReader&) { return true; });
}

void RemoteSettingsDevice::BeginTest() {
  Call(SettingsMessage(SettingsOp::BeginTest), [](SettingsMessageReader&) { return true; });
}

bool RemoteSettingsDevice::RunTest(std::string& text) {
  bool ok = false;
  Call(SettingsMessage(SettingsOp::RunTest),
       [&](SettingsMessageReader& r) { return r.flag(ok) && r.text(text); });
  return ok;
}

void RemoteSettingsDevice::EndTest(bool& ok, std::string& text) {
  // The message holds its own copy of the text, so the reply may overwrite ok and text, which
  // carry the test's result in and the final one out.
  Call(SettingsMessage(SettingsOp::EndTest).flag(ok).text(text),
       [&](SettingsMessageReader& r) { return r.flag(ok) && r.text(text); });
}

std::vector<std::string> RemoteSettingsDevice::PrinterNames() const {
  std::vector<std::string> names;
  Call(SettingsMessage(SettingsOp::PrinterNames), [&](SettingsMessageReader& r) {
    std::int32_t count = 0;
    // The negative test comes before the cast, and both bounds before the resize, so a bad count
    // can't cause a huge allocation. The serving side stops at the same kMaxNames.
    if (!r.i32(count) || count < 0 || static_cast<std::uint32_t>(count) > kMaxNames) return false;
    names.resize(static_cast<std::size_t>(count));
    for (std::string& name : names)
      if (!r.text(name)) return false;
    return true;
  });
  return names;
}

bool RemoteSettingsDevice::SameName(std::string_view a, std::string_view b) const {
  bool same = false;
  Call(SettingsMessage(SettingsOp::SameName).text(a).text(b),
       [&](SettingsMessageReader& r) { return r.flag(same); });
  return same;
}

SettingsFont RemoteSettingsDevice::ParseFont(std::string_view text) const {
  SettingsFont font;
  Call(SettingsMessage(SettingsOp::ParseFont).text(text),
       [&](SettingsMessageReader& r) { return r.text(font.Name) && r.i32(font.Size); });
  return font;
}

} // namespace plu
