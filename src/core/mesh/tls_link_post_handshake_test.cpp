// The link against a peer that uses what TLS 1.3 allows after the handshake:
// session tickets and key updates, which carry no application data.
#include <gnutls/gnutls.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <functional>
#include <future>

#include "core/mesh/frame_codec.hpp"
#include "core/mesh/mesh_link_test_support.hpp"
#include "core/mesh/pinned_key.hpp"
#include "core/mesh/tls_link.hpp"
#include "core/util/gnutls_release.hpp"

namespace j4::core::mesh {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::new_pair;
using namespace std::chrono_literals;

constexpr std::size_t kRecordSize = 16'384;

// A GnuTLS peer with the library's defaults for what follows the handshake: as
// a server it sends session tickets (at the end of the handshake and whenever
// told), in either role it updates its keys when told and answers the other
// side's updates. It presents its own raw key and accepts only the pinned one.
class DefaultTlsPeer {
 public:
  DefaultTlsPeer(TlsRole role, const MeshKeyPair& own, const PeerKey& pinned, int fd)
      : pinned_(pinned), credentials_(testing::raw_key_credentials(own)) {
    const bool server = role == TlsRole::Server;
    EXPECT_TRUE(credentials_);
    EXPECT_EQ(gnutls_init(&session_, (server ? GNUTLS_SERVER : GNUTLS_CLIENT) |
                                         GNUTLS_ENABLE_RAWPK | GNUTLS_NO_SIGNAL),
              0);
    EXPECT_EQ(gnutls_priority_set_direct(session_, testing::kTls13RawKeyPriority, nullptr), 0);
    EXPECT_EQ(gnutls_credentials_set(session_, GNUTLS_CRD_CERTIFICATE, credentials_.get()), 0);
    if (server) {
      EXPECT_EQ(gnutls_session_ticket_key_generate(&ticket_key_), 0);
      EXPECT_EQ(gnutls_session_ticket_enable_server(session_, &ticket_key_), 0);
      gnutls_certificate_server_set_request(session_, GNUTLS_CERT_REQUIRE);
    }
    gnutls_session_set_ptr(session_, this);
    gnutls_session_set_verify_function(session_, &DefaultTlsPeer::verify);
    gnutls_transport_set_int(session_, fd);
    gnutls_handshake_set_timeout(session_, 10'000);
  }
  DefaultTlsPeer(const DefaultTlsPeer&) = delete;
  DefaultTlsPeer& operator=(const DefaultTlsPeer&) = delete;
  ~DefaultTlsPeer() {
    gnutls_deinit(session_);
    gnutls_release(ticket_key_.data);
  }

  bool handshake() {
    int ret = 0;
    do {
      ret = gnutls_handshake(session_);
    } while (ret == GNUTLS_E_AGAIN || ret == GNUTLS_E_INTERRUPTED);
    return ret == 0;
  }

  // Writes the frame's bytes, one record per `record_size` bytes, calling
  // `between` after the first record: what it sends lands inside the frame.
  bool send_frame(const MeshFrame& frame, const std::function<bool()>& between = {}) {
    const auto bytes = encode_frame(frame);
    if (!bytes) return false;
    for (std::size_t pos = 0; pos < bytes->size();) {
      const std::size_t n = std::min(kRecordSize, bytes->size() - pos);
      const ssize_t sent = gnutls_record_send(session_, bytes->data() + pos, n);
      if (sent == GNUTLS_E_AGAIN || sent == GNUTLS_E_INTERRUPTED) continue;
      if (sent <= 0) return false;
      if (pos == 0 && between && !between()) return false;
      pos += static_cast<std::size_t>(sent);
    }
    return true;
  }

  // Reads until a whole frame arrived, going on after records that carry no
  // data, as GnuTLS asks of its callers; nothing on any failure.
  std::optional<MeshFrame> recv_frame() {
    std::array<std::uint8_t, kRecordSize> buf;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      auto next = decoder_.next();
      if (!next) return std::nullopt;
      if (*next) return std::move(**next);
      const ssize_t n = gnutls_record_recv(session_, buf.data(), buf.size());
      if (n == GNUTLS_E_AGAIN || n == GNUTLS_E_INTERRUPTED) continue;
      if (n <= 0) return std::nullopt;
      decoder_.feed(std::span(buf.data(), static_cast<std::size_t>(n)));
    }
    return std::nullopt;
  }

  // Updates this side's keys and asks the other side to update its own.
  bool key_update() {
    return retried([&] { return gnutls_session_key_update(session_, GNUTLS_KU_PEER); });
  }

  bool send_ticket() {
    return retried([&] { return gnutls_session_ticket_send(session_, 1, 0); });
  }

  bool close() {
    return retried([&] { return gnutls_bye(session_, GNUTLS_SHUT_WR); });
  }

 private:
  static bool retried(const std::function<int()>& call) {
    int ret = 0;
    do {
      ret = call();
    } while (ret == GNUTLS_E_AGAIN || ret == GNUTLS_E_INTERRUPTED);
    return ret == 0;
  }

  static int verify(gnutls_session_t session) {
    const auto* self = static_cast<const DefaultTlsPeer*>(gnutls_session_get_ptr(session));
    unsigned count = 0;
    const gnutls_datum_t* presented = gnutls_certificate_get_peers(session, &count);
    if (gnutls_certificate_type_get2(session, GNUTLS_CTYPE_PEERS) != GNUTLS_CRT_RAWPK ||
        presented == nullptr || count != 1) {
      return GNUTLS_E_CERTIFICATE_ERROR;
    }
    const auto check =
        verify_pinned_key(std::span(presented[0].data, presented[0].size), self->pinned_);
    return check == PinCheck::Accepted ? 0 : GNUTLS_E_CERTIFICATE_ERROR;
  }

  PeerKey pinned_;
  testing::Credentials credentials_;
  gnutls_datum_t ticket_key_{};
  gnutls_session_t session_ = nullptr;
  FrameDecoder decoder_;
};

// Our link in one role on one end of a loopback pair, the default peer in the
// other role on the other end, run by the test on a thread of its own.
class PostHandshakeTest : public ::testing::TestWithParam<TlsRole> {
 protected:
  using PeerScript = std::function<void(DefaultTlsPeer&)>;

  // Opens our end while the peer handshakes and then runs `script`.
  void open(PeerScript script, std::chrono::milliseconds io_timeout = 10s) {
    auto sockets = testing::loopback_pair();
    ASSERT_TRUE(sockets.client.valid() && sockets.server.valid());
    // As the media link's sockets: the frames go and come back without waiting
    // for delayed acknowledgements.
    for (const int fd : {sockets.client.get(), sockets.server.get()}) {
      const int one = 1;
      ASSERT_EQ(::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one), 0);
    }
    const bool ours_is_client = GetParam() == TlsRole::Client;
    UniqueFd our_fd = std::move(ours_is_client ? sockets.client : sockets.server);
    peer_fd_ = std::move(ours_is_client ? sockets.server : sockets.client);
    peer_ = std::async(std::launch::async, [this, ours_is_client, script = std::move(script)] {
      DefaultTlsPeer peer(ours_is_client ? TlsRole::Server : TlsRole::Client, peer_key_,
                          our_key_.public_key(), peer_fd_.get());
      ASSERT_TRUE(peer.handshake());
      script(peer);
    });

    auto config = ours_is_client
                      ? client_tls_config(our_key_, PinnedServerKey{peer_key_.public_key()})
                      : server_tls_config(our_key_, PinnedClientKey{peer_key_.public_key()});
    ASSERT_TRUE(config);
    auto channel = open_tls_link(share_tls_config(std::move(*config)), std::move(our_fd), "peer",
                                 {10s, io_timeout});
    ASSERT_TRUE(channel) << mesh_error_code_name(channel.error());
    channel_ = std::move(*channel);
  }

  // Runs `body` on our end, bounded: a body still waiting after 30 s fails the
  // test, and shutting the peer's socket down releases it.
  template <typename Body>
  auto bounded(Body body) {
    auto done = std::async(std::launch::async, std::move(body));
    if (done.wait_for(30s) != std::future_status::ready) {
      ADD_FAILURE() << "our side is still waiting";
      ::shutdown(peer_fd_.get(), SHUT_RDWR);
    }
    return done.get();
  }

  // Our end goes first, so the peer sees the stream end and its thread finishes.
  void TearDown() override {
    channel_.reset();
    if (peer_.valid()) peer_.get();
  }

  MeshKeyPair our_key_ = new_pair();
  MeshKeyPair peer_key_ = new_pair();
  UniqueFd peer_fd_;
  std::future<void> peer_;
  std::unique_ptr<FrameChannel> channel_;
};

// A payload that differs for every frame, so that a lost or reordered frame shows.
Bytes payload_of(std::size_t index, std::size_t size) {
  Bytes payload(size);
  for (std::size_t i = 0; i < size; ++i) {
    payload[i] = static_cast<std::uint8_t>((index * 131 + i * 7) & 0xFF);
  }
  return payload;
}

TEST_P(PostHandshakeTest, LongTransferBothWaysSurvivesTicketsAndKeyUpdates) {
  // 48 frames of 128 KiB each way. GnuTLS refuses more than 8 key updates a
  // second from its peer, so there are 6, each asking for one in return.
  constexpr std::size_t kFrames = 48;
  constexpr std::size_t kPayloadSize = 128 * 1024;
  constexpr std::size_t kFramesPerKeyUpdate = 8;
  const bool peer_is_server = GetParam() == TlsRole::Client;
  std::size_t echoes_matched = 0;
  ASSERT_NO_FATAL_FAILURE(open([&](DefaultTlsPeer& peer) {
    for (std::size_t i = 0; i < kFrames; ++i) {
      const MeshFrame frame{kLinkFrameKind, "pcm-v1", payload_of(i, kPayloadSize)};
      const auto inside = [&] {
        if (i % kFramesPerKeyUpdate == 1) return peer.key_update();
        if (peer_is_server && i % kFramesPerKeyUpdate == 5) return peer.send_ticket();
        return true;
      };
      ASSERT_TRUE(peer.send_frame(frame, inside)) << "frame " << i;
      const auto echo = peer.recv_frame();
      ASSERT_TRUE(echo) << "echo of frame " << i;
      EXPECT_EQ(*echo, frame);
      ++echoes_matched;
    }
    EXPECT_TRUE(peer.close());
  }));

  const auto [frames, end] = bounded([&] {
    std::size_t received = 0;
    while (true) {
      auto got = channel_->recv_frame();
      if (!got || !*got) return std::pair(received, got);
      ++received;
      if (auto sent = channel_->send_frame(**got); !sent) {
        return std::pair(received, std::expected<std::optional<MeshFrame>, MeshErrorCode>(
                                       std::unexpected(sent.error())));
      }
    }
  });
  ASSERT_TRUE(end) << "after " << frames << " frames: " << mesh_error_code_name(end.error());
  EXPECT_FALSE(*end);  // the peer's close
  EXPECT_EQ(frames, kFrames);
  channel_.reset();
  peer_.get();
  EXPECT_EQ(echoes_matched, kFrames);
}

TEST_P(PostHandshakeTest, SilentPeerTimesOutAfterAKeyUpdate) {
  // The key update arrives at once and nothing follows it: the read waits its
  // whole time-out, neither ending at the key update nor waiting for ever.
  ASSERT_NO_FATAL_FAILURE(
      open([](DefaultTlsPeer& peer) { EXPECT_TRUE(peer.key_update()); }, 300ms));
  const auto started = std::chrono::steady_clock::now();
  const auto got = bounded([&] { return channel_->recv_frame(); });
  EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), MeshErrorCode::MeshUnreachable);
}

TEST_P(PostHandshakeTest, SendsToAPeerThatStopsReadingTimeOut) {
  ASSERT_NO_FATAL_FAILURE(open([](DefaultTlsPeer&) {}, 300ms));
  const MeshFrame frame{kLinkFrameKind, "pcm-v1", Bytes(kMaxFramePayloadSize, 0x33)};
  const auto sent = bounded([&] {
    // The socket buffers take the first frames; then a send waits for its
    // time-out and fails.
    std::expected<void, MeshErrorCode> result;
    for (int i = 0; i < 4'000 && result; ++i) result = channel_->send_frame(frame);
    return result;
  });
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), MeshErrorCode::MeshUnreachable);
}

INSTANTIATE_TEST_SUITE_P(OurRole, PostHandshakeTest,
                         ::testing::Values(TlsRole::Client, TlsRole::Server), [](const auto& info) {
                           return info.param == TlsRole::Client ? "OursIsClient" : "OursIsServer";
                         });

}  // namespace
}  // namespace j4::core::mesh
