// The dialog's device over a real socket pair: every operation answered by the module's side,
// and messages that do not read refused on both sides.
#include "src/base/kvSettingsChannel.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <stdexcept>
#include <thread>

#include "support/fake_settings_device.h"

namespace plu {
namespace {

// Thrown only by the failure callbacks of these tests, so catching it proves that the callback ran
// and that its exception reached the caller.
struct Broken : std::runtime_error {
  Broken() : std::runtime_error("broken") {}
};

// A socket pair whose one end the module's side serves on a thread until the other closes.
class Channel {
public:
  // The thread keeps using the device by reference, so the device must outlive the channel.
  // Declaring it first in the test ensures that.
  explicit Channel(ISettingsDevice& device) {
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_), 0);
    server_ = std::thread([this, &device] {
      SettingsFrames frames;
      std::array<char, 4096> buffer{};
      for (;;) {
        // A stream socket keeps no message boundaries: one read may bring part of a message or
        // several at once. The frames object collects the bytes, and the inner loop serves each
        // complete message before reading again.
        const ssize_t n = ::recv(fds_[1], buffer.data(), buffer.size(), 0);
        // Zero means the other end is closed and a negative number is an error; both end the
        // thread.
        if (n <= 0) return;
        frames.append(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        while (auto body = frames.next()) {
          SettingsMessageReader request(*body);
          std::string reply;
          // A request that does not read gets no answer; serving simply stops.
          if (!ServeSettingsRequest(device, request, reply)) return;
          (void)::send(fds_[1], reply.data(), reply.size(), MSG_NOSIGNAL);
        }
      }
    });
  }
  ~Channel() {
    ::shutdown(fds_[0], SHUT_RDWR);
    // The shutdown above wakes the thread out of its blocking read, so the join can finish. The
    // descriptors are closed only afterwards, because the thread may use them until then.
    server_.join();
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  [[nodiscard]] int dialogEnd() const { return fds_[0]; }

private:
  int fds_[2] = {-1, -1};
  std::thread server_;
};

TEST(SettingsChannel, EveryOperationCrossesTheSocketPair) {
  test::FakeSettingsDevice device;
  Channel channel(device);
  RemoteSettingsDevice remote(channel.dialogEnd(), [] { throw Broken(); });

  const SettingsDescription d = remote.Description();
  EXPECT_EQ(d.ModelName, "Модель");
  EXPECT_EQ(d.Version, "1.2.3");
  EXPECT_EQ(d.KindCaption, "Принтер чеков");
  EXPECT_EQ(d.Developer, "Разработчик");
  EXPECT_EQ(d.Description, "");
  EXPECT_EQ(d.ContactInfo, "почта;телефон");
  EXPECT_EQ(remote.GetString("WinPrinter"), "Касса №1");
  std::string error;
  EXPECT_TRUE(remote.SetParamText("WinPrinterFont", "Arial;12", error));
  // A refused value is an ordinary answer: false, with the reason in error. It does not end the
  // connection.
  EXPECT_FALSE(remote.SetParamText("RowLength", "", error));
  EXPECT_EQ(error, "Недопустимое значение");
  remote.SetDefaults();
  remote.RestoreOpeningValues();
  remote.BeginTest();
  std::string text;
  EXPECT_FALSE(remote.RunTest(text));
  EXPECT_EQ(text, "Нет бумаги");
  bool ok = true;
  // Both arguments travel in both directions. True and "Нет бумаги" go out, as the device's log
  // shows, and false and the text with an exclamation mark come back.
  remote.EndTest(ok, text);
  EXPECT_FALSE(ok);
  EXPECT_EQ(text, "Нет бумаги!");
  // The empty name in the middle must survive the crossing as an entry of its own.
  EXPECT_EQ(remote.PrinterNames(), (std::vector<std::string>{"Касса №1", "", "lp"}));
  // The fake calls "ab" and "cd" the same, so a true result can't come from comparing the texts on
  // this side.
  EXPECT_TRUE(remote.SameName("ab", "cd"));
  EXPECT_FALSE(remote.SameName("a", "cd"));
  const SettingsFont font = remote.ParseFont("Courier;10");
  EXPECT_EQ(font.Name, "Courier");
  // The text says 10 and the answer is 9, which shows that the device parsed it and not the
  // dialog's side.
  EXPECT_EQ(font.Size, 9);
  // The log fixes the order as well as the arguments. The description, the printer names, the name
  // comparison and the font leave no entry in it.
  EXPECT_EQ(device.calls, (std::vector<std::string>{
                              "GetString WinPrinter", "SetParamText WinPrinterFont=Arial;12",
                              "SetParamText RowLength=", "SetDefaults", "RestoreOpeningValues",
                              "BeginTest", "RunTest", "EndTest 1 Нет бумаги"}));
}

// Takes integers so that operation codes, letters and values above 127 can stand in one list; each
// becomes one byte.
std::string body(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes)
    out.push_back(static_cast<char>(b));
  return out;
}

TEST(SettingsChannel, RequestsThatDoNotReadAreRefused) {
  const auto get_string = static_cast<int>(SettingsOp::GetString);
  const auto end_test = static_cast<int>(SettingsOp::EndTest);
  // A body is a kind byte followed by its fields, where a text is a four-byte length, lowest byte
  // first, and then its bytes. The bytes 5, 0, 0, 0, 'a' therefore promise five characters and
  // bring one.
  struct Case {
    const char* name;
    std::string body;
  } const cases[] = {
      {"no kind", ""},
      {"an unknown kind", body({0x7F})},
      {"a text cut short", body({get_string, 5, 0, 0, 0, 'a'})},
      {"a text's length cut short", body({get_string, 5, 0})},
      {"bytes left over", body({static_cast<int>(SettingsOp::SetDefaults), 0})},
      {"a flag that is neither", body({end_test, 2, 0, 0, 0, 0})},
      {"the window shown is no request", body({static_cast<int>(SettingsOp::Shown)})},
      {"nor is the answer", body({static_cast<int>(SettingsOp::Answer), 0, 0, 0, 0})},
  };
  test::FakeSettingsDevice device;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsMessageReader request(c.body);
    std::string reply = "untouched";
    EXPECT_FALSE(ServeSettingsRequest(device, request, reply));
  }
  // The whole request has to be read before the device is touched. SetDefaults with one byte too
  // many must not reset anything first and be refused afterwards.
  EXPECT_TRUE(device.calls.empty());
}

TEST(SettingsChannel, LengthsOutOfBoundsAreRefused) {
  // Each message starts with its length in four bytes, lowest first: 1, 0, 4, 0 is 4 * 65536 + 1 =
  // 262145. Length zero is refused because even the shortest message has a kind byte.
  struct Case {
    const char* name;
    std::string bytes;
  } const cases[] = {
      {"an empty message", body({0, 0, 0, 0, 1})},
      {"one byte over the bound", body({1, 0, 4, 0, 1})},
      {"a length of 4 GB", body({0xFF, 0xFF, 0xFF, 0xFF})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsFrames frames;
    frames.append(c.bytes);
    // next() also gives nothing for a message that is merely incomplete, so malformed() is needed
    // to tell the two apart.
    EXPECT_FALSE(frames.next());
    EXPECT_TRUE(frames.malformed());
  }
  // Up to the bound a message is whole once all of it is there, also when it comes in pieces.
  SettingsFrames frames;
  const std::string frame = SettingsMessage(SettingsOp::GetString).text("WinPrinter").frame();
  // Three bytes don't even complete the length, so the reader has to wait without calling the
  // message malformed.
  frames.append(frame.substr(0, 3));
  EXPECT_FALSE(frames.next());
  frames.append(frame.substr(3));
  // What comes out is the body alone, without the length in front.
  EXPECT_EQ(frames.next(), frame.substr(kSettingsHeaderSize));
  EXPECT_FALSE(frames.malformed());
  // A message that cannot be sent within the bound is not made at all.
  EXPECT_TRUE(SettingsMessage(SettingsOp::GetString)
                  .text(std::string(kSettingsMessageMax, 'x'))
                  .frame()
                  .empty());
}

TEST(SettingsChannel, RepliesThatDoNotReadEndTheDialog) {
  // The request is SameName, whose reply must carry the same kind and exactly one flag. The cases
  // break this in turn: wrong kind, no flag, two flags, a length of 2147483647, and no reply at
  // all.
  struct Case {
    const char* name;
    std::string reply;
  } const cases[] = {
      {"a reply of another kind", SettingsMessage(SettingsOp::SetDefaults).frame()},
      {"a reply cut short", SettingsMessage(SettingsOp::SameName).frame()},
      {"a reply with bytes left over",
       SettingsMessage(SettingsOp::SameName).flag(true).flag(true).frame()},
      {"a length out of bounds", body({0xFF, 0xFF, 0xFF, 0x7F, 1})},
      {"the module gone", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    // No thread serves this pair. The reply is put into the socket before the request is made and
    // waits there until the remote device reads it; the shutdown in the other branch makes that
    // read meet the end of the stream.
    if (!c.reply.empty())
      ASSERT_EQ(::send(fds[1], c.reply.data(), c.reply.size(), 0),
                static_cast<ssize_t>(c.reply.size()));
    else
      ::shutdown(fds[1], SHUT_WR);
    bool broken = false;
    // The callback must not return, since SameName then has no answer to give. The flag records
    // that it ran, and the exception carries control out to the test.
    RemoteSettingsDevice remote(fds[0], [&broken] {
      broken = true;
      throw Broken();
    });
    EXPECT_THROW((void)remote.SameName("a", "b"), Broken);
    EXPECT_TRUE(broken);
    ::close(fds[0]);
    ::close(fds[1]);
  }
}

} // namespace
} // namespace plu
