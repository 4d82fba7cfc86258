/*
 * Exercises the TLS mesh link over loopback socket pairs: pinned raw keys carry frames both ways,
 * and each kind of failed link ends with a known MeshErrorCode on each side. The fixture makes
 * three key pairs once for the whole suite. Its helpers run one side on a std::async thread,
 * because both handshakes block on each other, and reduce each side's outcome to one code with
 * final_code. The last two tests check the config's accessors and the certified raw key on their
 * own.
 */
#include "core/mesh/tls_link.hpp"

#include <gtest/gtest.h>

#include <future>

#include "core/mesh/mesh_link_test_support.hpp"
#include "core/util/base64.hpp"

namespace j4::core::mesh {
namespace {

using testing::Credentials;
using testing::new_pair;
using testing::RawTlsPeer;

using ChannelResult = std::expected<std::unique_ptr<FrameChannel>, MeshErrorCode>;

// Builds a shared client-role config for `own` that pins `pinned` as the only server key; a failed
// build is recorded as a test failure.
std::shared_ptr<const MeshTlsConfig> client_config(const MeshKeyPair& own, const PeerKey& pinned) {
  auto config = client_tls_config(own, PinnedServerKey{pinned});
  EXPECT_TRUE(config);
  return share_tls_config(std::move(*config));
}

// Server-role counterpart of client_config: it pins `pinned` as the only client key.
std::shared_ptr<const MeshTlsConfig> server_config(const MeshKeyPair& own, const PeerKey& pinned) {
  auto config = server_tls_config(own, PinnedClientKey{pinned});
  EXPECT_TRUE(config);
  return share_tls_config(std::move(*config));
}

// The code a side ends with: its handshake's, or, when its handshake finished
// first (a TLS 1.3 client), the one its first read reports.
std::optional<MeshErrorCode> final_code(ChannelResult& result) {
  // A handshake error wins. Otherwise one recv_frame decides: a frame or a clean close (an empty
  // optional) both give nullopt, and only a read error gives a code.
  if (!result) return result.error();
  auto frame = (*result)->recv_frame();
  if (!frame) return frame.error();
  return std::nullopt;
}

// Shared keys: console_ and desktop_ pin each other in the passing cases, and stranger_ is a key
// that no config pins.
class MeshTlsLink : public ::testing::Test {
 protected:
  // Generated once per suite rather than per test, so every test reuses the same three pairs.
  static void SetUpTestSuite() {
    console_ = new MeshKeyPair(new_pair());
    desktop_ = new MeshKeyPair(new_pair());
    stranger_ = new MeshKeyPair(new_pair());
  }
  static void TearDownTestSuite() {
    delete console_;
    delete desktop_;
    delete stranger_;
  }

  // Opens both ends over loopback, the server on a second thread.
  static std::pair<ChannelResult, ChannelResult> open_both(
      std::shared_ptr<const MeshTlsConfig> client, std::shared_ptr<const MeshTlsConfig> server) {
    // Each helper gets a fresh connected pair, so no test inherits another's socket state.
    auto sockets = testing::loopback_pair();
    EXPECT_TRUE(sockets.client.valid() && sockets.server.valid());
    // The lambda uses `sockets` by reference, so server_side.get() must run before this function
    // returns and `sockets` goes out of scope.
    auto server_side = std::async(std::launch::async, [&] {
      // The last argument is the id the channel reports as its peer's. The first test checks that
      // the server's channel gives back "console-7".
      return open_tls_link(server, std::move(sockets.server), "console-7");
    });
    // The client runs on this thread while the server thread answers it; calling both on one
    // thread would block in the first handshake.
    ChannelResult client_result = open_tls_link(client, std::move(sockets.client), "desktop-3");
    return {std::move(client_result), server_side.get()};
  }

  // Runs a failing link to its end on both sides, each side closing its socket
  // once it has failed; gives (client's code, server's code).
  static std::pair<std::optional<MeshErrorCode>, std::optional<MeshErrorCode>> failing_link(
      std::shared_ptr<const MeshTlsConfig> client, std::shared_ptr<const MeshTlsConfig> server) {
    auto sockets = testing::loopback_pair();
    EXPECT_TRUE(sockets.client.valid() && sockets.server.valid());
    // Like open_both, but the server thread reduces its result to a code before it ends, so its
    // own first read happens there.
    auto server_side = std::async(std::launch::async, [&] {
      auto result = open_tls_link(server, std::move(sockets.server), "console-7");
      return final_code(result);
    });
    auto client_result = open_tls_link(client, std::move(sockets.client), "desktop-3");
    const auto client_code = final_code(client_result);
    client_result = std::unexpected(MeshErrorCode::PeerOffline);  // closes the client's end
    // The server is awaited only after the client's end has closed. A pending server read or alert
    // drain then ends on that close instead of running into a timeout.
    return {client_code, server_side.get()};
  }

  // Runs a hand-built peer against one of ours; gives (our code, peer's code).
  static std::pair<std::optional<MeshErrorCode>, std::optional<MeshErrorCode>> against_raw_peer(
      std::shared_ptr<const MeshTlsConfig> ours, const char* priority, bool raw_keys,
      Credentials peer_credentials) {
    // The helper builds a peer of the opposite role from `ours`, with the given priority string
    // and credentials. This lets the test produce handshakes that our own configs would never
    // send.
    EXPECT_TRUE(peer_credentials);
    auto sockets = testing::loopback_pair();
    EXPECT_TRUE(sockets.client.valid() && sockets.server.valid());
    // Our config's role picks our end: a client takes sockets.client, and the hand-built peer gets
    // the other end and the other role.
    const bool ours_is_client = ours->role() == TlsRole::Client;
    UniqueFd peer_fd = std::move(ours_is_client ? sockets.server : sockets.client);
    UniqueFd our_fd = std::move(ours_is_client ? sockets.client : sockets.server);
    // The peer thread owns its descriptor outright, moved into the lambda, and closes it once it
    // has its code, so our side's first read sees the close.
    auto peer_side = std::async(std::launch::async, [&, fd = std::move(peer_fd)]() mutable {
      RawTlsPeer peer(ours_is_client ? TlsRole::Server : TlsRole::Client, priority, raw_keys,
                      std::move(peer_credentials), fd.get());
      auto code = peer.handshake();
      // An empty handshake code means the peer finished, as a TLS 1.3 client does before the
      // server checks it, so one read is needed to learn of a refusal.
      if (!code) code = peer.read_once();
      fd.reset();
      return code;
    });
    ChannelResult our_result = open_tls_link(ours, std::move(our_fd), "peer");
    const auto our_code = final_code(our_result);
    // As in failing_link, our end closes before the peer thread is joined.
    our_result = std::unexpected(MeshErrorCode::PeerOffline);  // closes our end
    return {our_code, peer_side.get()};
  }

  static inline MeshKeyPair* console_ = nullptr;
  static inline MeshKeyPair* desktop_ = nullptr;
  static inline MeshKeyPair* stranger_ = nullptr;
};

// Both configs pin the other side's real key, so the handshake succeeds and the channel is then
// used for frames.
TEST_F(MeshTlsLink, PinnedKeysOnBothSidesCarryFramesBothWays) {
  auto [client, server] = open_both(client_config(*console_, desktop_->public_key()),
                                    server_config(*desktop_, console_->public_key()));
  ASSERT_TRUE(client) << mesh_error_code_name(client.error());
  ASSERT_TRUE(server) << mesh_error_code_name(server.error());
  EXPECT_EQ((*client)->peer_id(), "desktop-3");
  EXPECT_EQ((*server)->peer_id(), "console-7");

  // A frame with a three-byte payload; the "ready" frame below checks that an empty payload
  // round-trips too.
  const MeshFrame admit{kLinkFrameKind, "admit", {'r', ':', 's'}};
  ASSERT_TRUE((*client)->send_frame(admit));
  auto got = (*server)->recv_frame();
  ASSERT_TRUE(got && *got);
  EXPECT_EQ(**got, admit);

  const MeshFrame ready{kLinkFrameKind, "ready", {}};
  ASSERT_TRUE((*server)->send_frame(ready));
  got = (*client)->recv_frame();
  ASSERT_TRUE(got && *got);
  EXPECT_EQ(**got, ready);

  // Dropping a channel ends the stream; the other side sees a clean close.
  client->reset();
  // After the client channel is dropped, the server's read succeeds with an empty optional, which
  // is a clean end of stream and not an error.
  got = (*server)->recv_frame();
  ASSERT_TRUE(got);
  EXPECT_FALSE(*got);
}

// The server pins console_, but the client presents stranger_. The server refuses with
// access_denied, and the client, already finished under TLS 1.3, sees that alert on its first
// read.
TEST_F(MeshTlsLink, ClientWithAnotherKeyIsUntrustedOnBothSides) {
  const auto [client, server] = failing_link(client_config(*stranger_, desktop_->public_key()),
                                             server_config(*desktop_, console_->public_key()));
  EXPECT_EQ(server, MeshErrorCode::PeerUntrusted);
  // The TLS 1.3 client finishes first and learns of the refusal on its first read.
  EXPECT_EQ(client, MeshErrorCode::PeerUntrusted);
}

// Here the client is the one refusing, during its own handshake, and its access_denied alert makes
// the server report PeerUntrusted as well.
TEST_F(MeshTlsLink, ServerWithAnotherKeyIsUntrustedOnBothSides) {
  const auto [client, server] = failing_link(client_config(*console_, desktop_->public_key()),
                                             server_config(*stranger_, console_->public_key()));
  EXPECT_EQ(client, MeshErrorCode::PeerUntrusted);
  EXPECT_EQ(server, MeshErrorCode::PeerUntrusted);
}

TEST_F(MeshTlsLink, PinnedKeyWithoutItsPrivateHalfIsRefused) {
  {
    SCOPED_TRACE("impostor server");
    // The hand-built peer presents desktop_'s public key with credentials built from stranger_.
    // Both ends must give LinkProtocolError, not PeerUntrusted, even though the key bytes match
    // the pin.
    auto [ours, peer] = against_raw_peer(client_config(*console_, desktop_->public_key()),
                                         testing::kTls13RawKeyPriority, true,
                                         testing::impostor_credentials(*desktop_, *stranger_));
    EXPECT_EQ(ours, MeshErrorCode::LinkProtocolError);
    EXPECT_EQ(peer, MeshErrorCode::LinkProtocolError);
  }
  {
    SCOPED_TRACE("impostor client");
    auto [ours, peer] = against_raw_peer(server_config(*desktop_, console_->public_key()),
                                         testing::kTls13RawKeyPriority, true,
                                         testing::impostor_credentials(*console_, *stranger_));
    EXPECT_EQ(ours, MeshErrorCode::LinkProtocolError);
    EXPECT_EQ(peer, MeshErrorCode::LinkProtocolError);
  }
}

// With no key offered, the server's refusal is Missing and its alert is certificate_required. That
// alert makes the peer report PeerUntrusted, while the server itself reports a protocol error.
TEST_F(MeshTlsLink, ClientOfferingNoKeyIsRefused) {
  auto [ours, peer] =
      against_raw_peer(server_config(*desktop_, console_->public_key()),
                       testing::kTls13RawKeyPriority, true, testing::empty_credentials());
  EXPECT_EQ(ours, MeshErrorCode::LinkProtocolError);
  EXPECT_EQ(peer, MeshErrorCode::PeerUntrusted);
}

TEST_F(MeshTlsLink, X509CertificateAroundThePinnedKeyIsRefused) {
  {
    SCOPED_TRACE("X.509 server");
    auto [ours, peer] =
        against_raw_peer(client_config(*console_, desktop_->public_key()),
                         testing::kX509OnlyPriority, false, testing::x509_credentials(*desktop_));
    EXPECT_EQ(ours, MeshErrorCode::LinkProtocolError);
    EXPECT_EQ(peer, MeshErrorCode::LinkProtocolError);
  }
  {
    SCOPED_TRACE("X.509 client");
    auto [ours, peer] =
        against_raw_peer(server_config(*desktop_, console_->public_key()),
                         testing::kX509OnlyPriority, false, testing::x509_credentials(*console_));
    EXPECT_EQ(ours, MeshErrorCode::LinkProtocolError);
    EXPECT_EQ(peer, MeshErrorCode::LinkProtocolError);
  }
}

// A peer limited to TLS 1.2 raw keys fails against both of our roles, with different codes on our
// side for each role.
TEST_F(MeshTlsLink, Tls12OnlyPeerCannotLink) {
  {
    SCOPED_TRACE("TLS 1.2 server");
    auto [ours, peer] = against_raw_peer(client_config(*console_, desktop_->public_key()),
                                         testing::kTls12RawKeyPriority, true,
                                         testing::raw_key_credentials(*desktop_));
    // A TLS 1.2 server reads the ClientHello as TLS 1.2, finds none of its
    // cipher suites in it and answers handshake_failure, one of the identity
    // alerts: the client cannot tell that apart from a refusal of its key.
    EXPECT_EQ(ours, MeshErrorCode::PeerUntrusted);
    EXPECT_EQ(peer, MeshErrorCode::LinkProtocolError);
  }
  {
    SCOPED_TRACE("TLS 1.2 client");
    // Our server finds the negotiated version is not TLS 1.3 in a negotiation error, so it picks
    // protocol_version over GnuTLS's handshake_failure.
    auto [ours, peer] = against_raw_peer(server_config(*desktop_, console_->public_key()),
                                         testing::kTls12RawKeyPriority, true,
                                         testing::raw_key_credentials(*console_));
    // The server answers protocol_version, so the client sees a protocol error.
    EXPECT_EQ(ours, MeshErrorCode::LinkProtocolError);
    EXPECT_EQ(peer, MeshErrorCode::LinkProtocolError);
  }
}

// Each case is run twice: the client goes away before sending anything, and the server goes away
// after the ClientHello starts to arrive. Both must give PeerOffline.
TEST_F(MeshTlsLink, SocketEndingBeforeTheHandshakeFinishesIsPeerOffline) {
  const auto client_cfg = client_config(*console_, desktop_->public_key());
  const auto server_cfg = server_config(*desktop_, console_->public_key());
  const struct {
    const char* what;
    bool reset;
  } cases[] = {{"end of stream", false}, {"reset", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      auto sockets = testing::loopback_pair();
      // A reset and an orderly close are both done before the server starts, so the server's first
      // read meets them directly and no second thread is needed.
      if (c.reset) {
        testing::reset_connection(sockets.client);
      } else {
        sockets.client.reset();
      }
      const auto server = open_tls_link(server_cfg, std::move(sockets.server), "console");
      ASSERT_FALSE(server);
      EXPECT_EQ(server.error(), MeshErrorCode::PeerOffline);
    }
    {
      // The server reads the ClientHello and then goes away.
      auto sockets = testing::loopback_pair();
      auto server_side = std::async(std::launch::async, [&] {
        // Reading one byte proves the ClientHello was sent before this side closes or resets, so
        // the client fails in the middle of its handshake.
        std::array<std::uint8_t, 1> byte;
        (void)::recv(sockets.server.get(), byte.data(), byte.size(), 0);
        if (c.reset) {
          testing::reset_connection(sockets.server);
        } else {
          sockets.server.reset();
        }
      });
      const auto client = open_tls_link(client_cfg, std::move(sockets.client), "desktop");
      // The server thread is joined before the asserts, because its lambda uses the loop's
      // `sockets` by reference.
      server_side.get();
      ASSERT_FALSE(client);
      EXPECT_EQ(client.error(), MeshErrorCode::PeerOffline);
    }
  }
}

// The client end stays open and sends nothing. Only the 200 ms handshake bound can end the wait,
// and it must give PeerOffline.
TEST_F(MeshTlsLink, SilentPeerTimesOutAsPeerOffline) {
  auto sockets = testing::loopback_pair();
  const auto server =
      open_tls_link(server_config(*desktop_, console_->public_key()), std::move(sockets.server),
                    "console", {std::chrono::milliseconds(200), std::chrono::seconds(2)});
  ASSERT_FALSE(server);
  EXPECT_EQ(server.error(), MeshErrorCode::PeerOffline);
}

TEST_F(MeshTlsLink, GarbageInsteadOfAClientHelloIsAProtocolError) {
  auto sockets = testing::loopback_pair();
  const std::string junk = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
  // Shutting down the write half after the junk gives the server bytes that are not TLS, followed
  // by end of stream.
  ASSERT_TRUE(testing::send_raw(sockets.client.get(), core::as_bytes(junk)));
  ::shutdown(sockets.client.get(), SHUT_WR);
  const auto server = open_tls_link(server_config(*desktop_, console_->public_key()),
                                    std::move(sockets.server), "console");
  ASSERT_FALSE(server);
  EXPECT_EQ(server.error(), MeshErrorCode::LinkProtocolError);
}

// Here the write half stays open, so after its alert the server waits at most min(handshake bound,
// 250 ms) in its drain.
TEST_F(MeshTlsLink, JunkFromAClientThatStaysOpenIsRefusedWithoutWaitingForItsClose) {
  auto sockets = testing::loopback_pair();
  const std::string junk = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
  ASSERT_TRUE(testing::send_raw(sockets.client.get(), core::as_bytes(junk)));
  // The client neither reads nor closes. The refusal waits for it only
  // briefly, far below the handshake's own bound (long here, so that a busy
  // machine's delays stay far from it too).
  const TlsLinkTimeouts timeouts{std::chrono::seconds(120), std::chrono::seconds(2)};
  const auto started = std::chrono::steady_clock::now();
  const auto server = open_tls_link(server_config(*desktop_, console_->public_key()),
                                    std::move(sockets.server), "console", timeouts);
  // 120 s / 4 = 30 s, far above the 250 ms drain, so only a drain that waited out the handshake
  // bound would fail this.
  EXPECT_LT(std::chrono::steady_clock::now() - started, timeouts.handshake / 4);
  ASSERT_FALSE(server);
  EXPECT_EQ(server.error(), MeshErrorCode::LinkProtocolError);
}

// One pair serves as both configs' own key. This checks the role, the pinned key and the debug
// form, which names the pin kind and the encoded key.
TEST(MeshTlsConfig, RolesPinsAndDebugForm) {
  const MeshKeyPair own = new_pair();
  const MeshKeyPair peer = new_pair();
  const auto client = client_config(own, peer.public_key());
  const auto server = server_config(own, peer.public_key());
  EXPECT_EQ(client->role(), TlsRole::Client);
  EXPECT_EQ(server->role(), TlsRole::Server);
  EXPECT_EQ(client->pinned_key(), peer.public_key());
  EXPECT_EQ(client->debug_string(),
            "PinnedServerKey { pinned: " + encode_public_key(peer.public_key()) + " }");
  EXPECT_EQ(server->debug_string(),
            "PinnedClientKey { pinned: " + encode_public_key(peer.public_key()) + " }");
}

// The certified raw key must carry the pair's public key as raw bytes, and its signing key must
// derive the same Ed25519 public key.
TEST(MeshTlsConfig, CertifiedRawKeyPresentsThePairsPublicKey) {
  const MeshKeyPair own = new_pair();
  const auto key = certified_raw_key(own);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->raw_key(), raw_public_key(own.public_key()));
  EXPECT_EQ(ed25519_public_key_of(key->signing_key()), own.public_key());
}

}  // namespace
}  // namespace j4::core::mesh
