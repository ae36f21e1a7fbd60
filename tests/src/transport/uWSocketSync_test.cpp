// The socket component against a loopback listener: connecting, the synchronous send, received
// data as events, and the ends of a connection.
#include "src/transport/uWSocketSync.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/io/fd_io.h"
#include "platform/messages/message_loop.h"
#include "support/loopback_listener.h"

namespace plu {
namespace {

namespace msg = platform::messages;
using platform::io::asBytes;

// Connect may return true while the attempt is still under way, so the wait runs until the state
// leaves Connecting, and IsConnected then tells success from a refusal.
bool connect(TWSocketSync& socket, const test::LoopbackListener& listener) {
  socket.Addr = "127.0.0.1";
  socket.Port = listener.portText();
  if (!socket.Connect()) return false;
  return msg::waitFor(2000, [&] { return socket.State() != TcpSocketState::Connecting; }) &&
         socket.IsConnected();
}

TEST(WSocketSync, SendSyncDeliversExactBytes) {
  test::LoopbackListener listener;
  TWSocketSync socket;
  ASSERT_TRUE(connect(socket, listener));
  // The explicit length 5 keeps the zero byte in the string; built from the bare literal it would
  // end after two bytes, 0x1b and 'p'.
  const std::string code("\x1bp\x00\x32\xfa", 5);
  EXPECT_EQ(socket.SendSync(asBytes(code)), 5);
  ASSERT_TRUE(listener.waitForBytes(0, 5));
  EXPECT_EQ(listener.received(0), code);
  EXPECT_EQ(socket.ConnectedPort(), listener.portText());
}

TEST(WSocketSync, ReceivedDataArrivesAsEvent) {
  test::LoopbackListener listener;
  TWSocketSync socket;
  std::string got;
  // Appends each piece, since a stream may split the five bytes of the reply over several events;
  // the handler is set before connecting so that none is missed.
  socket.OnDataAvailable = [&](TWSocket& s, uint16_t) {
    platform::io::Byte buffer[16];
    const int32_t n = s.Receive(buffer);
    if (n > 0) got.append(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(n));
  };
  ASSERT_TRUE(connect(socket, listener));
  ASSERT_TRUE(listener.waitForConnections(1));
  listener.send(0, "reply");
  EXPECT_TRUE(msg::waitFor(2000, [&] { return got == "reply"; })) << got;
}

TEST(WSocketSync, PeerCloseEndsConnection) {
  test::LoopbackListener listener;
  TWSocketSync socket;
  ASSERT_TRUE(connect(socket, listener));
  ASSERT_TRUE(listener.waitForConnections(1));
  // The listener accepted the connection before this point, so index 0 exists and the close
  // reaches the socket as the peer's end.
  listener.closeConnection(0);
  EXPECT_TRUE(msg::waitFor(2000, [&] { return socket.State() == TcpSocketState::Closed; }));
  EXPECT_EQ(socket.SendSync(asBytes("x")), 0);
}

TEST(WSocketSync, EmptyTextWaitsForItsTimeOut) {
  test::LoopbackListener listener;
  TWSocketSync socket;
  ASSERT_TRUE(connect(socket, listener));
  socket.SendTimeout = 200;
  const uint64_t start = msg::monotonicMs();
  // Nothing is sent for an empty text, yet the call comes back only once SendTimeout has run out.
  // Only the lower bound is checked, so a slow machine cannot fail the test.
  EXPECT_EQ(socket.SendSync({}), 0);
  EXPECT_GE(msg::monotonicMs() - start, 200u);
}

TEST(WSocketSync, RefusedConnectionCloses) {
  TWSocketSync socket;
  socket.Addr = "127.0.0.1";
  socket.Port = std::to_string(test::LoopbackListener::unusedPort());
  // A refusal may show up at once, as false with an error text, or later, as a change to Closed;
  // either way the socket must not end up connected.
  if (socket.Connect())
    EXPECT_TRUE(msg::waitFor(2000, [&] { return socket.State() == TcpSocketState::Closed; }));
  else
    EXPECT_FALSE(socket.ErrorText().empty());
  EXPECT_FALSE(socket.IsConnected());
}

} // namespace
} // namespace plu
