// TCP client sockets against a loopback listener.
#include "platform/io/tcp_socket.h"

#include "support/loopback_listener.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

namespace plu::platform::io {
namespace {

using namespace std::chrono_literals;

// connect() hands back a socket that may still be connecting, so waitConnected finishes the job
// with up to 2 s to do it. EXPECT is used because ASSERT cannot return from a function with a
// value: a failed connect gives a default socket, and a failed wait still hands over the socket it
// has.
TcpSocket connected(const test::LoopbackListener& listener) {
  auto s = TcpSocket::connect("127.0.0.1", listener.portText());
  EXPECT_TRUE(s.ok()) << (s.ok() ? "" : s.error().message);
  if (!s.ok()) return {};
  auto up = s->waitConnected(deadlineIn(2s));
  EXPECT_TRUE(up.ok()) << (up.ok() ? "" : up.error().message);
  return std::move(s).value();
}

// Loops because TCP may split the bytes over several reads. The result is short after a timeout,
// error or close, and may exceed count, since a read takes up to 256 bytes. closed is set to true
// on hang-up but not cleared otherwise, so the caller initialises it.
std::string receiveFor(TcpSocket& s, std::size_t count, bool* closed = nullptr) {
  std::string got;
  const auto until = deadlineIn(2s);
  while (got.size() < count && Clock::now() < until) {
    if (!*s.waitReadable(until)) break;
    Byte buffer[256];
    auto r = s.receive(buffer);
    if (!r.ok()) break;
    // Appended before closed is looked at, so bytes that come with the closing read are kept.
    got.append(reinterpret_cast<const char*>(buffer), r->count);
    if (r->closed) {
      if (closed) *closed = true;
      break;
    }
  }
  return got;
}

TEST(TcpSocket, ExactBytesBothWays) {
  test::LoopbackListener listener;
  TcpSocket s = connected(listener);
  EXPECT_EQ(s.state(), SocketState::Connected);
  EXPECT_EQ(s.host(), "127.0.0.1");
  EXPECT_EQ(s.port(), listener.portText());
  EXPECT_TRUE(s.interest().readable);
  ASSERT_TRUE(listener.waitForConnections(1));

  // The explicit length keeps the NUL at index 2; without it the string would end after two bytes.
  const std::string code("\x1b\x70\x00\x32\xfa", 5);
  auto sent = s.send(asBytes(code), deadlineIn(1s));
  ASSERT_TRUE(sent.ok());
  EXPECT_EQ(*sent, code.size());
  ASSERT_TRUE(listener.waitForBytes(0, code.size()));
  EXPECT_EQ(listener.received(0), code);

  const std::string reply("ok\0!", 4);
  listener.send(0, reply);
  EXPECT_EQ(receiveFor(s, reply.size()), reply);
  EXPECT_EQ(listener.connectionCount(), 1u);
}

TEST(TcpSocket, ConnectsByHostName) {
  test::LoopbackListener listener;
  auto s = TcpSocket::connect("localhost", listener.portText());
  ASSERT_TRUE(s.ok()) << s.error().message;
  ASSERT_TRUE(s->waitConnected(deadlineIn(2s)).ok());
  EXPECT_TRUE(listener.waitForConnections(1));
}

TEST(TcpSocket, RefusedConnectCarriesTheSystemText) {
  const auto port = std::to_string(test::LoopbackListener::unusedPort());
  auto s = TcpSocket::connect("127.0.0.1", port);
  Error error;
  // A refusal may show at once in connect() or later in waitConnected, so the error is taken from
  // whichever reports it.
  if (!s.ok())
    error = s.error();
  else if (auto up = s->waitConnected(deadlineIn(2s)); !up.ok())
    error = up.error();
  EXPECT_EQ(error.code, ECONNREFUSED);
  EXPECT_EQ(error.message, "Connection refused");
  if (s.ok()) {
    EXPECT_EQ(s->state(), SocketState::Closed);
    EXPECT_EQ(s->send(asBytes("x")).error().code, ENOTCONN);
  }
}

TEST(TcpSocket, BadAddressesFailWithTheResolverText) {
  struct Case {
    const char* host;
    const char* port;
  } const cases[] = {
      {"127.0.0.1", "no-such-service-name"},
      {"", "9100"},
      {"127.0.0.1", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.host) + ":" + c.port);
    auto s = TcpSocket::connect(c.host, c.port);
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.error().code, 0);
    EXPECT_FALSE(s.error().message.empty());
  }
}

TEST(TcpSocket, PeerHangUpShowsAsClosed) {
  test::LoopbackListener listener;
  TcpSocket s = connected(listener);
  ASSERT_TRUE(listener.waitForConnections(1));
  listener.send(0, "last");
  listener.closeConnection(0);
  bool closed = false;
  // Asks for 100 bytes where 4 will come, so the count cannot end the loop before the hang-up is
  // seen.
  EXPECT_EQ(receiveFor(s, 100, &closed), "last");
  EXPECT_TRUE(closed);
  EXPECT_EQ(s.state(), SocketState::Closed);
  EXPECT_EQ(s.send(asBytes("x")).error().code, ENOTCONN);
}

TEST(TcpSocket, UpdateNoticesHangUpBeforeAnyRead) {
  test::LoopbackListener listener;
  TcpSocket s = connected(listener);
  ASSERT_TRUE(listener.waitForConnections(1));
  listener.closeConnection(0);
  const auto until = deadlineIn(2s);
  // Nothing is received here: update() alone has to notice the hang-up.
  while (*s.update() == SocketState::Connected && Clock::now() < until)
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(s.state(), SocketState::Closed);
}

TEST(TcpSocket, StalledPeerGivesAPartialSend) {
  test::LoopbackListener listener(false);
  TcpSocket s = connected(listener);
  const std::string data(32 << 20, 'y'); // more than both kernels' buffers
  auto sent = s.send(asBytes(data), deadlineIn(200ms));
  ASSERT_TRUE(sent.ok());
  EXPECT_GT(*sent, 0u);
  EXPECT_LT(*sent, data.size());
  // Once the buffers are full a send takes nothing and is no failure.
  std::size_t total = *sent;
  // Tops up whatever room is left until a send takes 0 bytes. Every send starts again at the front
  // of data, which does no harm as the bytes are all 'y' and the total is what counts.
  for (;;) {
    auto more = s.send(asBytes(data));
    ASSERT_TRUE(more.ok());
    if (*more == 0) break;
    total += *more;
  }

  listener.setReading(true);
  ASSERT_TRUE(listener.waitForBytes(0, total, 5s));
  // waitForBytes shows that total bytes arrived; the pause gives surplus bytes time to show up
  // before the exact comparison.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(listener.received(0).size(), total);
}

TEST(TcpSocket, CloseEndsTheConnection) {
  test::LoopbackListener listener;
  TcpSocket s = connected(listener);
  ASSERT_TRUE(listener.waitForConnections(1));
  s.close();
  EXPECT_EQ(s.state(), SocketState::Closed);
  EXPECT_LT(s.fd(), 0);
  const auto until = deadlineIn(2s);
  // The peer learns of the close a little later, so it is polled for up to 2 s.
  while (!listener.peerClosed(0) && Clock::now() < until)
    std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(listener.peerClosed(0));
}

} // namespace
} // namespace plu::platform::io
