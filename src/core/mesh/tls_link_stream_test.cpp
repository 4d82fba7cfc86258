/*
 * Drives our client-side frame channel against a server TLS session that the test writes and reads
 * record by record. It checks how frames packed into or split across records come out, how
 * oversized frames are refused before anything is written, and which code each peer behaviour
 * gives: bad headers, fatal alerts, clean and unclean closes, non-TLS bytes, a reset, silence and
 * writes to a closed peer. Every fixture test calls open() first; it leaves channel_ as our side
 * and raw_ as the hand-driven side.
 */
#include "core/mesh/tls_link_stream.hpp"

#include <gtest/gtest.h>

#include <future>

#include "core/mesh/mesh_link_test_support.hpp"
#include "core/mesh/tls_link.hpp"

namespace j4::core::mesh {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// On an encoding failure the test is marked failed but goes on with an empty byte string.
Bytes encoded_frame(const MeshFrame& frame) {
  auto bytes = encode_frame(frame);
  EXPECT_TRUE(bytes);
  return bytes ? *bytes : Bytes{};
}

Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Our frame channel as the client, against a server session whose records the
// test writes and reads by hand.
class TlsLinkStreamTest : public ::testing::Test {
 protected:
  // Each side pins the other's public key. The server handshake runs on its own thread because
  // each handshake blocks until the other side answers. server_side.get() comes before any
  // assertion, so that thread, which uses raw_fd_ by reference, has finished whichever way the
  // client fared.
  void open(std::chrono::milliseconds io_timeout = 10s) {
    auto console = generate_mesh_key_pair();
    auto desktop = generate_mesh_key_pair();
    ASSERT_TRUE(console && desktop);
    auto client_cfg = client_tls_config(*console, PinnedServerKey{desktop->public_key()});
    auto server_cfg = server_tls_config(*desktop, PinnedClientKey{console->public_key()});
    ASSERT_TRUE(client_cfg && server_cfg);

    auto sockets = testing::loopback_pair();
    ASSERT_TRUE(sockets.client.valid() && sockets.server.valid());
    // Kept in a member so the server socket outlives the session built on its descriptor.
    raw_fd_ = std::move(sockets.server);
    auto server_side =
        std::async(std::launch::async, [&, cfg = share_tls_config(std::move(*server_cfg))] {
          auto session = TlsSession::create(cfg, raw_fd_.get());
          EXPECT_TRUE(session);
          if (session) {
            EXPECT_TRUE(session->handshake(10s));
          }
          return session;
        });
    auto channel = open_tls_link(share_tls_config(std::move(*client_cfg)),
                                 std::move(sockets.client), "desktop-1", {10s, io_timeout});
    auto session = server_side.get();
    ASSERT_TRUE(channel);
    ASSERT_TRUE(session);
    channel_ = std::move(*channel);
    raw_.emplace(std::move(*session));
  }

  // Writes `bytes` as TLS plaintext, one record per `record_size` bytes.
  void send_records(const Bytes& bytes, std::size_t record_size) {
    // An empty `bytes` sends no record at all. Each call is asserted to take its whole piece at
    // once.
    for (std::size_t pos = 0; pos < bytes.size(); pos += record_size) {
      const std::size_t n = std::min(record_size, bytes.size() - pos);
      ASSERT_EQ(gnutls_record_send(raw_->native(), bytes.data() + pos, n), static_cast<ssize_t>(n));
    }
  }

  // Reads records on the hand-driven side until a whole frame arrived.
  std::optional<MeshFrame> raw_recv_frame() {
    std::array<std::uint8_t, 16384> buf;
    while (true) {
      auto next = decoder_.next();
      if (!next) return std::nullopt;
      if (*next) return std::move(**next);
      const ssize_t n = gnutls_record_recv(raw_->native(), buf.data(), buf.size());
      // Any non-positive result ends the read with nothing, GNUTLS_E_AGAIN included; this helper
      // never retries.
      if (n <= 0) return std::nullopt;
      decoder_.feed(std::span(buf.data(), static_cast<std::size_t>(n)));
    }
  }

  void close_raw() {
    // The session goes before the socket closes. Our side's next read then meets the end of the
    // stream.
    raw_.reset();
    raw_fd_.reset();
  }

  std::unique_ptr<FrameChannel> channel_;
  UniqueFd raw_fd_;
  std::optional<TlsSession> raw_;  // goes before its socket
  FrameDecoder decoder_;
};

TEST_F(TlsLinkStreamTest, TwoFramesInOneRecordComeFromTwoCallsWithoutAnotherRead) {
  ASSERT_NO_FATAL_FAILURE(open());
  const MeshFrame admit{kLinkFrameKind, "admit", {'a', ':', 'b'}};
  const MeshFrame ready{kLinkFrameKind, "ready", {}};
  const Bytes both = concat(encoded_frame(admit), encoded_frame(ready));
  // Both frames go out together in this one record, so our side's single read buffers both.
  ASSERT_EQ(gnutls_record_send(raw_->native(), both.data(), both.size()),
            static_cast<ssize_t>(both.size()));
  // Nothing more is sent: a second call that read the socket would wait for its
  // time-out and fail.
  auto first = channel_->recv_frame();
  ASSERT_TRUE(first && *first);
  EXPECT_EQ(**first, admit);
  // Served from the decoder's buffer, because recv_frame decodes what it holds before it reads the
  // socket.
  auto second = channel_->recv_frame();
  ASSERT_TRUE(second && *second);
  EXPECT_EQ(**second, ready);
}

TEST_F(TlsLinkStreamTest, FrameSplitOverManyRecordsArrivesWhole) {
  ASSERT_NO_FATAL_FAILURE(open());
  const MeshFrame small{kLinkFrameKind, "pcm-v1", Bytes(600, 0x42)};
  // A 255-character name with the largest payload is the biggest frame the codec accepts; 256
  // characters are refused further down.
  const MeshFrame largest{kLinkFrameKind, std::string(255, 'n'), Bytes(kMaxFramePayloadSize, 0x17)};
  // The writes run on their own thread so that our side reads while the records are still being
  // sent.
  auto sender = std::async(std::launch::async, [&] {
    // Three-byte records leave nearly every record holding only a sliver of the frame.
    send_records(encoded_frame(small), 3);
    send_records(encoded_frame(largest), 1000);
  });
  auto got = channel_->recv_frame();
  ASSERT_TRUE(got && *got);
  EXPECT_EQ(**got, small);
  got = channel_->recv_frame();
  // Joined after the second frame arrived, so the writer thread has finished before the test ends.
  sender.get();
  ASSERT_TRUE(got && *got);
  EXPECT_EQ(**got, largest);
}

TEST_F(TlsLinkStreamTest, SendsTheLargestFrameAndRefusesLargerOnesWithoutSending) {
  ASSERT_NO_FATAL_FAILURE(open());
  const MeshFrame largest{kLinkFrameKind, std::string(255, 'n'), Bytes(kMaxFramePayloadSize, 0x5A)};
  const MeshFrame ready{kLinkFrameKind, "ready", {}};
  // Reading starts before any send, so the large frame's records are drained while they are
  // written.
  auto receiver = std::async(std::launch::async, [&] {
    auto first = raw_recv_frame();
    auto second = raw_recv_frame();
    return std::pair(first, second);
  });
  // One byte over the payload limit, refused as PayloadTooLarge.
  const auto too_large =
      channel_->send_frame(MeshFrame{kLinkFrameKind, "x", Bytes(kMaxFramePayloadSize + 1)});
  ASSERT_FALSE(too_large);
  EXPECT_EQ(too_large.error(), MeshErrorCode::PayloadTooLarge);
  // One character over the name limit counts as a protocol error, not a size error.
  const auto long_name = channel_->send_frame(MeshFrame{kLinkFrameKind, std::string(256, 'n'), {}});
  ASSERT_FALSE(long_name);
  EXPECT_EQ(long_name.error(), MeshErrorCode::LinkProtocolError);

  ASSERT_TRUE(channel_->send_frame(largest));
  ASSERT_TRUE(channel_->send_frame(ready));
  const auto [first, second] = receiver.get();
  // The refused frames left nothing on the wire.
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, largest);
  EXPECT_EQ(*second, ready);
}

// Each row opens a fresh link and writes its plaintext as one record, or none when it is empty. It
// then sends the optional fatal alert and expects our single read to fail with the row's code.
TEST_F(TlsLinkStreamTest, WhatThePeerSendsDecidesTheOutcome) {
  const MeshFrame ready{kLinkFrameKind, "ready", {}};
  const Bytes frame = encoded_frame(ready);
  const struct {
    const char* what;
    Bytes plaintext;
    std::optional<gnutls_alert_description_t> alert;  // sent after the plaintext
    MeshErrorCode expected;
  } cases[] = {
      {"wrong magic", {'X', '4', 1, 2, 0, 0, 0, 0, 0}, {}, MeshErrorCode::LinkProtocolError},
      {"wire kind 7", {'J', '4', 1, 7, 0, 0, 0, 0, 0}, {}, MeshErrorCode::LinkProtocolError},
      {"version 2", {'J', '4', 2, 2, 0, 0, 0, 0, 0}, {}, MeshErrorCode::LinkProtocolError},
      {"payload one over the limit",
       {'J', '4', 1, 2, 0, 0x00, 0x04, 0x00, 0x01},
       {},
       MeshErrorCode::PayloadTooLarge},
      {"access_denied alert", {}, GNUTLS_A_ACCESS_DENIED, MeshErrorCode::PeerUntrusted},
      {"certificate_unknown alert", {}, GNUTLS_A_CERTIFICATE_UNKNOWN, MeshErrorCode::PeerUntrusted},
      {"decode_error alert", {}, GNUTLS_A_DECODE_ERROR, MeshErrorCode::LinkProtocolError},
      {"alert inside a frame", Bytes(frame.begin(), frame.begin() + 4), GNUTLS_A_INTERNAL_ERROR,
       MeshErrorCode::LinkProtocolError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(open());
    send_records(c.plaintext, 16384);
    // Fatal alerts after the handshake reach map_handshake_error through the session's failure, so
    // identity alerts give PeerUntrusted here too. Alert bytes that arrive mid-frame give a
    // protocol error.
    if (c.alert) {
      ASSERT_EQ(gnutls_alert_send(raw_->native(), GNUTLS_AL_FATAL, *c.alert), 0);
    }
    const auto got = channel_->recv_frame();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.expected);
    close_raw();
  }
}

// Both ways of ending after a whole frame, with or without close_notify, give the frame and then
// an empty result rather than an error.
TEST_F(TlsLinkStreamTest, PeerClosingBetweenFramesIsACleanEnd) {
  const struct {
    const char* what;
    bool close_alert;
  } cases[] = {{"socket closed without a close alert", false}, {"close_notify first", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(open());
    const MeshFrame ready{kLinkFrameKind, "ready", {}};
    send_records(encoded_frame(ready), 16384);
    if (c.close_alert) {
      // Only the write side is shut, which sends close_notify; close_raw then closes the socket.
      ASSERT_EQ(gnutls_bye(raw_->native(), GNUTLS_SHUT_WR), 0);
    }
    close_raw();
    auto got = channel_->recv_frame();
    ASSERT_TRUE(got && *got);
    EXPECT_EQ(**got, ready);
    // Nothing is buffered any more, so this end of the stream counts as clean.
    got = channel_->recv_frame();
    ASSERT_TRUE(got);
    EXPECT_FALSE(*got);
  }
}

TEST_F(TlsLinkStreamTest, PeerClosingInsideAFrameIsAProtocolError) {
  ASSERT_NO_FATAL_FAILURE(open());
  const Bytes frame = encoded_frame(MeshFrame{kLinkFrameKind, "pcm-v1", Bytes(100, 1)});
  // Half of the encoded frame is sent, so the decoder still holds bytes when the stream ends.
  send_records(Bytes(frame.begin(), frame.begin() + 50), 16384);
  close_raw();
  const auto got = channel_->recv_frame();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), MeshErrorCode::LinkProtocolError);
}

TEST_F(TlsLinkStreamTest, NonTlsBytesAfterTheHandshakeAreAProtocolError) {
  ASSERT_NO_FATAL_FAILURE(open());
  const Bytes junk(64, 0xEE);
  // Written straight to the socket under the session, so our side reads bytes that are not a TLS
  // record.
  ASSERT_TRUE(testing::send_raw(raw_fd_.get(), junk));
  const auto got = channel_->recv_frame();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), MeshErrorCode::LinkProtocolError);
}

TEST_F(TlsLinkStreamTest, ResetConnectionIsUnreachable) {
  ASSERT_NO_FATAL_FAILURE(open());
  raw_.reset();
  // On an established link a reset gives MeshUnreachable, unlike the PeerOffline that a reset
  // gives during the handshake.
  testing::reset_connection(raw_fd_);
  const auto got = channel_->recv_frame();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), MeshErrorCode::MeshUnreachable);
}

TEST_F(TlsLinkStreamTest, SilentPeerTimesOutAsUnreachable) {
  // With a 200 ms I/O time-out and a silent peer, the read's wait runs out and the read fails.
  ASSERT_NO_FATAL_FAILURE(open(200ms));
  const auto got = channel_->recv_frame();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), MeshErrorCode::MeshUnreachable);
}

TEST_F(TlsLinkStreamTest, SendingToAClosedPeerFailsWithoutASignal) {
  ASSERT_NO_FATAL_FAILURE(open());
  close_raw();
  const MeshFrame frame{kLinkFrameKind, "pcm-v1", Bytes(4096, 0)};
  // The first writes may still land in the socket buffer; the reset that
  // answers them makes a later one fail (and must not raise SIGPIPE).
  std::expected<void, MeshErrorCode> sent;
  // Up to 1000 attempts; the loop stops at the first failure, which must be MeshUnreachable.
  for (int i = 0; i < 1000 && sent; ++i) sent = channel_->send_frame(frame);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), MeshErrorCode::MeshUnreachable);
}

TEST(NewTlsLinkStream, NamesItsPeer) {
  auto console = generate_mesh_key_pair();
  auto desktop = generate_mesh_key_pair();
  ASSERT_TRUE(console && desktop);
  auto cfg = server_tls_config(*desktop, PinnedClientKey{console->public_key()});
  ASSERT_TRUE(cfg);
  auto sockets = testing::loopback_pair();
  // No handshake is run. The stream only wraps the session and takes over the socket whose
  // descriptor the session already uses.
  auto session = TlsSession::create(share_tls_config(std::move(*cfg)), sockets.server.get());
  ASSERT_TRUE(session);
  const auto stream =
      new_tls_link_stream("console-42", std::move(*session), std::move(sockets.server));
  EXPECT_EQ(stream->peer_id(), "console-42");
}

}  // namespace
}  // namespace j4::core::mesh
