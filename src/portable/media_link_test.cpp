/*
 * End-to-end tests of run_media_link over loopback TLS, with a desktop and a console each running
 * on its own background thread and using fresh keys and fake audio. Side bundles one link's
 * config, fake backend and thread. The fixture builds desktop and console configs that pin each
 * other's keys on a port reserved for the test. Helpers wait for both sides to show "connected",
 * open raw TCP clients, and collect the desktop's refusal codes through a channel. The tests cover
 * audio direction per mode, a peer closing, wrong admits, retrying before the desktop listens,
 * missing or wrong keys, junk clients and a port that stays taken.
 */
#include "portable/media_link.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <memory>
#include <string>

#include "core/mesh/mesh_key_pair.hpp"
#include "core/mesh/peer_key.hpp"
#include "core/util/channel.hpp"
#include "portable/audio_test_support.hpp"
#include "portable/link_socket.hpp"
#include "portable/portable_text.hpp"
#include "testing/audio_device_fake.hpp"
#include "testing/loopback_ports.hpp"
#include "testing/portable_texts.hpp"

namespace j4::portable {
namespace {

using j4::testing::FakeAudioBackend;
using j4::testing::FakeCaptureScript;
using j4::testing::RenderOpen;

using namespace std::chrono_literals;
using core::mesh::MeshKeyPair;
using testing::Background;
using testing::eventually;

// Each call makes a new pair, so the desktop key, the console key and the "other" key in the
// untrusted test all differ.
std::shared_ptr<const MeshKeyPair> new_key() {
  auto pair = core::mesh::generate_mesh_key_pair();
  EXPECT_TRUE(pair.has_value());
  return std::make_shared<const MeshKeyPair>(std::move(*pair));
}

using j4::testing::text;

// The peers here answer as soon as they are scheduled, which on a busy machine
// running the race checks can take seconds: the links get handshake and read
// bounds they can meet however long that takes.
constexpr core::mesh::TlsLinkTimeouts kAffordableLinkTimeouts{60s, 20s};

// One side of a link: its config, its fake sound system and its thread.
struct Side {
  MediaLinkConfig config;
  std::shared_ptr<FakeAudioBackend> audio;
  // Null until start() is called.
  std::unique_ptr<Background<core::Status>> run;

  void start() {
    // The thread gets a copy of the config; the stop flag and link status are shared pointers, so
    // the test still reads and sets the same objects through `config`.
    run = std::make_unique<Background<core::Status>>(
        [config = config]() mutable { return run_media_link(std::move(config)); });
  }
  std::string status() const { return config.link_status->get(); }
  bool stopped() const { return config.stop->is_set(); }
  // Why the link ended; fails the test when it does not end in time.
  core::Status ended() {
    // Null means the link was still running when the wait gave up.
    const core::Status* result = run->wait();
    if (result == nullptr) {
      ADD_FAILURE() << "the link did not end";
      return core::fail("still running");
    }
    return *result;
  }
};

class MediaLinkTest : public ::testing::Test {
 protected:
  Side desktop(std::string request_id, std::string mode) {
    Side side;
    side.audio = std::make_shared<FakeAudioBackend>(j4::testing::live_tone(0.5F));
    side.config.request_id = std::move(request_id);
    side.config.mode = std::move(mode);
    side.config.own_key = desktop_key_;
    side.config.listen_address = "127.0.0.1";
    side.config.listen_port = port_;
    // The desktop pins the fixture's console key and expects "console-1" as the console's id.
    side.config.session_state = {
        {"publicKey", core::mesh::encode_public_key(console_key_->public_key())},
        {"consoleId", "console-1"}};
    side.config.stop = make_stop_flag();
    side.config.link_status = std::make_shared<LinkStatus>(text(PortableText::ConnectingAudio));
    side.config.audio = side.audio;
    side.config.link_timeouts = kAffordableLinkTimeouts;
    return side;
  }

  Side console(std::string request_id, std::string mode) {
    Side side;
    side.audio = std::make_shared<FakeAudioBackend>(j4::testing::live_tone(0.5F));
    side.config.request_id = std::move(request_id);
    side.config.mode = std::move(mode);
    side.config.own_key = console_key_;
    // Address, port, the desktop's public key to pin, and "desk-1" as the id the TLS link checks.
    side.config.target = MediaLinkTarget{
        "127.0.0.1", port_, core::mesh::encode_public_key(desktop_key_->public_key()), "desk-1"};
    side.config.stop = make_stop_flag();
    side.config.link_status = std::make_shared<LinkStatus>(text(PortableText::ConnectingAudio));
    side.config.audio = side.audio;
    side.config.link_timeouts = kAffordableLinkTimeouts;
    return side;
  }

  static bool connected(const Side& side) {
    return side.status() == text(PortableText::AudioConnected);
  }

  // A plain TCP client of the desktop's port, once it listens.
  std::optional<UniqueFd> raw_client() const {
    auto addresses = resolve_tcp("127.0.0.1", port_);
    // Loopback should resolve to exactly one address.
    EXPECT_EQ(addresses.size(), 1U);
    std::optional<UniqueFd> client;
    if (addresses.empty()) return client;
    // Retries the connect until the desktop's listener is up.
    EXPECT_TRUE(eventually([&] {
      auto socket = connect_tcp(addresses.front(), 1s);
      if (socket) client = std::move(*socket);
      return client.has_value();
    }));
    return client;
  }

  // The session's console connects to the waiting desktop and is admitted;
  // then both are stopped.
  void admit_the_console(Side& host, std::string request_id, std::string mode) {
    Side guest = console(std::move(request_id), std::move(mode));
    guest.start();
    // Being admitted after earlier refusals shows the desktop kept waiting for its own console.
    EXPECT_TRUE(eventually([&] { return connected(host) && connected(guest); }));
    host.config.stop->request_stop();
    guest.config.stop->request_stop();
    host.ended();
    guest.ended();
  }

  // The codes of the connections that the desktop refuses, in order.
  static core::Receiver<core::mesh::MeshErrorCode> refusals(Side& host) {
    auto [tx, rx] = core::make_channel<core::mesh::MeshErrorCode>();
    // Each refusal code is queued in order, and the lambda holds its own copy of the sender.
    host.config.on_refused_connection = [tx](core::mesh::MeshErrorCode code) mutable {
      tx.send(code);
    };
    return std::move(rx);
  }

  // Fixes the process language so that status texts compare against the same English texts that
  // text() returns.
  void SetUp() override { settle_process_language(PortableLanguage::EnUs); }

  std::shared_ptr<const MeshKeyPair> desktop_key_ = new_key();
  std::shared_ptr<const MeshKeyPair> console_key_ = new_key();
  // The desktop side's port, kept from other tests while this one runs.
  j4::testing::ReservedPort reserved_;
  // reserved_ is declared before port_, so it is already constructed when port_ reads it.
  std::uint16_t port_ = static_cast<std::uint16_t>(reserved_.port());
};

TEST_F(MediaLinkTest, TransmitCarriesTheConsolesAudioToTheDesktop) {
  Side host = desktop("req-1", "transmit");
  Side guest = console("req-1", "transmit");
  host.start();
  guest.start();
  ASSERT_TRUE(eventually([&] { return connected(host) && connected(guest); }));
  ASSERT_TRUE(eventually([&] { return host.audio->rendered_at_least(0.4F); }));
  // The desktop renders one 48 kHz stereo stream and captures nothing, while the console only
  // captures: transmit carries audio from console to desktop.
  EXPECT_EQ(host.audio->render_opens(), (std::vector<RenderOpen>{{48'000, 2}}));
  EXPECT_EQ(host.audio->capture_opens(), 0U);
  EXPECT_EQ(guest.audio->capture_opens(), 1U);
  EXPECT_TRUE(guest.audio->render_opens().empty());

  host.config.stop->request_stop();
  EXPECT_TRUE(host.ended().has_value());
  EXPECT_EQ(host.status(), text(PortableText::AudioOff));
  // The console learns of it when its sends fail.
  guest.config.stop->request_stop();
  guest.ended();
  EXPECT_TRUE(guest.stopped());
}

TEST_F(MediaLinkTest, ReceiveCarriesTheDesktopsAudioToTheConsole) {
  Side host = desktop("req-2", "receive");
  Side guest = console("req-2", "receive");
  host.start();
  guest.start();
  ASSERT_TRUE(eventually([&] { return connected(host) && connected(guest); }));
  ASSERT_TRUE(eventually([&] { return guest.audio->rendered_at_least(0.4F); }));
  // Receive reverses the roles: the desktop captures once and the console renders.
  EXPECT_EQ(host.audio->capture_opens(), 1U);
  EXPECT_TRUE(host.audio->render_opens().empty());
  EXPECT_EQ(guest.audio->capture_opens(), 0U);

  guest.config.stop->request_stop();
  EXPECT_TRUE(guest.ended().has_value());
  EXPECT_EQ(guest.status(), text(PortableText::AudioOff));
  host.config.stop->request_stop();
  host.ended();
}

TEST_F(MediaLinkTest, APeerThatClosesEndsTheReceivingSideOnItsOwn) {
  Side host = desktop("req-3", "transmit");
  Side guest = console("req-3", "transmit");
  host.start();
  guest.start();
  ASSERT_TRUE(eventually([&] { return connected(host) && host.audio->rendered_at_least(0.4F); }));

  guest.config.stop->request_stop();
  EXPECT_TRUE(guest.ended().has_value());
  // Nobody stops the desktop: the closed connection ends its link and its session.
  const core::Status result = host.ended();
  EXPECT_TRUE(result.has_value()) << result.error().display();
  EXPECT_TRUE(host.stopped());
  EXPECT_EQ(host.status(), text(PortableText::AudioOff));
  EXPECT_FALSE(host.audio->any_stream_open());
}

TEST_F(MediaLinkTest, AWrongAdmitIsClosedWhileTheDesktopWaitsForItsConsole) {
  Side host = desktop("req-4", "transmit");
  host.start();
  // One wrong request id, then one wrong mode. The desktop closes each admitted connection, the
  // stranger reads that close as peer_offline, and the desktop keeps waiting.
  for (const auto& [request, mode] : {std::pair{"req-other", "transmit"}, {"req-4", "receive"}}) {
    SCOPED_TRACE(std::string(request) + ":" + mode);
    Side stranger = console(request, mode);
    stranger.start();
    const core::Status result = stranger.ended();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().display(), "peer_offline");
    EXPECT_EQ(stranger.status(), text(PortableText::CannotConnect));
    EXPECT_FALSE(host.stopped());
  }
  // After both refusals the desktop still shows it is connecting.
  EXPECT_EQ(host.status(), text(PortableText::ConnectingAudio));
  admit_the_console(host, "req-4", "transmit");
}

TEST_F(MediaLinkTest, TheConsoleRetriesUntilTheDesktopListens) {
  Side guest = console("req-5", "receive");
  guest.start();
  // 700 ms covers several 250 ms retry pauses without the console giving up.
  std::this_thread::sleep_for(700ms);
  EXPECT_FALSE(guest.stopped());
  EXPECT_EQ(guest.status(), text(PortableText::ConnectingAudio));

  Side host = desktop("req-5", "receive");
  host.start();
  ASSERT_TRUE(eventually([&] { return connected(host) && connected(guest); }));
  guest.config.stop->request_stop();
  host.config.stop->request_stop();
  guest.ended();
  host.ended();
}

TEST_F(MediaLinkTest, StoppingWhileTheConsoleRetriesEndsQuietly) {
  Side guest = console("req-6", "receive");
  guest.start();
  // A stop during the retry pauses ends with success and "audio off", not an error.
  std::this_thread::sleep_for(400ms);
  guest.config.stop->request_stop();
  EXPECT_TRUE(guest.ended().has_value());
  EXPECT_EQ(guest.status(), text(PortableText::AudioOff));
}

TEST_F(MediaLinkTest, WithoutTheConsolesKeyTheDesktopAcceptsNothing) {
  Side host = desktop("req-7", "transmit");
  // No "publicKey", so no TLS setup can be built and the desktop never accepts.
  host.config.session_state = {{"consoleId", "console-1"}};
  host.start();
  // A client that connects is left in the listener's queue: even bytes that
  // are no TLS at all get no answer and no close.
  const std::optional<UniqueFd> client = raw_client();
  ASSERT_TRUE(client.has_value());
  const char garbage[] = "not a client hello";
  ASSERT_GT(::send(client->get(), garbage, sizeof garbage, MSG_NOSIGNAL), 0);
  pollfd entry{client->get(), POLLIN, 0};
  // A 1 s poll returning 0 means the client got neither data nor a hangup.
  EXPECT_EQ(::poll(&entry, 1, 1'000), 0);
  EXPECT_FALSE(host.stopped());

  host.config.stop->request_stop();
  EXPECT_TRUE(host.ended().has_value());
  EXPECT_EQ(host.status(), text(PortableText::AudioOff));
}

TEST_F(MediaLinkTest, JunkFromAClientThatStaysOpenHoldsTheListenerOnlyBriefly) {
  Side host = desktop("req-11", "transmit");
  auto refused = refusals(host);
  host.start();
  const std::optional<UniqueFd> junk_client = raw_client();
  ASSERT_TRUE(junk_client.has_value());
  const char junk[] = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
  ASSERT_GT(::send(junk_client->get(), junk, sizeof junk, MSG_NOSIGNAL), 0);
  // The junk client stays open and reads nothing; the desktop refuses it and
  // goes back to its listener well before the handshake's bound.
  const auto sent = std::chrono::steady_clock::now();
  // The refusal must arrive in under a quarter of the 60 s handshake bound, so within 15 s, even
  // though the junk client stays open and idle.
  auto refusal = refused.recv_for(30s);
  EXPECT_LT(std::chrono::steady_clock::now() - sent, kAffordableLinkTimeouts.handshake / 4);
  ASSERT_TRUE(refusal.has_value());
  // Plain HTTP instead of a client hello is refused with LinkProtocolError.
  EXPECT_EQ(*refusal, core::mesh::MeshErrorCode::LinkProtocolError);
  admit_the_console(host, "req-11", "transmit");
}

TEST_F(MediaLinkTest, AWrongPinnedKeyOnEitherSideIsUntrusted) {
  for (const bool desktop_pins_wrong : {true, false}) {
    SCOPED_TRACE(desktop_pins_wrong ? "desktop pins another console key"
                                    : "console pins another desktop key");
    // Each round takes a fresh port, and port_ is recomputed because it was derived only once when
    // the fixture was built.
    reserved_ = j4::testing::ReservedPort();
    port_ = static_cast<std::uint16_t>(reserved_.port());
    Side host = desktop("req-8", "transmit");
    Side guest = console("req-8", "transmit");
    const std::string other = core::mesh::encode_public_key(new_key()->public_key());
    if (desktop_pins_wrong) {
      // The desktop pins a third key, so the real console's key fails its check.
      host.config.session_state["publicKey"] = other;
    } else {
      guest.config.target->host_key = other;
    }
    auto refused = refusals(host);
    host.start();
    guest.start();
    const core::Status result = guest.ended();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().display(), "peer_untrusted");
    // Untrusted is shown as the generic failure text, and the console never starts capturing.
    EXPECT_EQ(guest.status(), text(PortableText::GenericFailure));
    EXPECT_EQ(guest.audio->capture_opens(), 0U);
    // The desktop refuses the connection as untrusted too, drops it and keeps
    // waiting for its own console.
    auto refusal = refused.recv_for(30s);
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(*refusal, core::mesh::MeshErrorCode::PeerUntrusted);
    // A short pause after the refusal, to show the desktop does not end on its own.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(host.stopped());
    EXPECT_EQ(host.status(), text(PortableText::ConnectingAudio));
    host.config.stop->request_stop();
    EXPECT_TRUE(host.ended().has_value());
    EXPECT_EQ(host.audio->render_opens().size(), 0U);
  }
}

TEST_F(MediaLinkTest, AnUnreadableHostKeyIsUntrusted) {
  Side guest = console("req-9", "transmit");
  // The host key cannot be parsed, so the console fails as untrusted before any connect attempt.
  guest.config.target->host_key = "ed25519:not-base64";
  guest.start();
  const core::Status result = guest.ended();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().display(), "peer_untrusted");
  EXPECT_TRUE(guest.stopped());
}

TEST_F(MediaLinkTest, APortThatStaysTakenEndsTheDesktopLink) {
  // The port stays bound for the whole test, so all 21 bind attempts fail and the desktop ends
  // with mesh_unreachable after about 2 s.
  auto holder = listen_tcp("127.0.0.1", port_, 1);
  ASSERT_TRUE(holder.has_value());
  Side host = desktop("req-10", "transmit");
  host.start();
  const core::Status result = host.ended();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().display(), "mesh_unreachable");
  EXPECT_EQ(host.status(), text(PortableText::CannotConnect));
  EXPECT_TRUE(host.stopped());
}

}  // namespace
}  // namespace j4::portable
