/*
 * Runs one media link session. connect picks the role from whether a target is set; run_link then
 * marks the status as connected and hands the channel to the PCM sender or receiver.
 * run_media_link fills in a missing stop flag or status, writes the final status text and always
 * sets the stop flag.
 */
#include "portable/media_link.hpp"

#include "portable/media_link_frames.hpp"
#include "portable/media_link_roles.hpp"
#include "portable/portable_text.hpp"

namespace j4::portable {
namespace {

struct Connection {
  std::optional<UniqueFd> listener;  // the desktop's, held until the link ends
  std::unique_ptr<core::mesh::FrameChannel> channel;
};

// Brings the link up in the config's role. A null channel when the stop flag
// ended it quietly.
core::Status connect(const MediaLinkConfig& config, Connection& connection) {
  // A console connects out, and the connection's listener stays empty.
  if (config.target) {
    auto channel = connect_to_desktop(config);
    if (!channel) return std::unexpected(std::move(channel.error()));
    connection.channel = std::move(*channel);
    return {};
  }
  auto listener = open_media_listener(config);
  if (!listener) return std::unexpected(std::move(listener.error()));
  // An empty listener without an error means the stop flag ended the wait quietly. The channel
  // stays null, which run_link treats as success.
  if (!*listener) return {};
  // Kept in the connection so that the listener outlives the accept and closes only when the link
  // ends.
  connection.listener = std::move(*listener);
  auto channel = accept_console(config, connection.listener->get());
  if (!channel) return std::unexpected(std::move(channel.error()));
  connection.channel = std::move(*channel);
  return {};
}

core::Status run_link(const MediaLinkConfig& config, Connection& connection) {
  if (auto connected = connect(config, connection); !connected) return connected;
  if (!connection.channel) return {};
  config.link_status->set(std::string(portable_text(PortableText::AudioConnected)));
  std::shared_ptr<AudioBackend> audio = config.audio ? config.audio : platform_audio_backend();
  // The direction comes from the role and the mode together; for example, a console with
  // "transmit" sends.
  if (link_sends_audio(config.target.has_value(), config.mode)) {
    return run_pcm_sender(*connection.channel, config.stop, std::move(audio));
  }
  return run_pcm_receiver(*connection.channel, config.stop, std::move(audio));
}

}  // namespace

core::Status run_media_link(MediaLinkConfig config) {
  if (!config.stop) config.stop = make_stop_flag();
  if (!config.link_status) config.link_status = std::make_shared<LinkStatus>();
  Connection connection;
  const core::Status result = run_link(config, connection);
  // Written after the run, so a failure's translated message replaces "Audio connected", while a
  // clean end or a quiet stop leaves "Audio off".
  config.link_status->set(std::string(result ? portable_text(PortableText::AudioOff)
                                             : portable_message_for_error(result.error())));
  config.stop->request_stop();
  // The connection, its TLS state and the listener close as `connection` goes.
  return result;
}

}  // namespace j4::portable
