// The connected phase of the media link: one side sends blocks, the other plays them.
#include <chrono>

#include "core/util/channel.hpp"
#include "portable/audio_loops.hpp"
#include "portable/media_link.hpp"
#include "portable/media_link_frames.hpp"
#include "portable/portable_text.hpp"

namespace j4::portable {
namespace {

using namespace std::chrono_literals;

constexpr auto kBlockWait = 20ms;

core::Status send_blocks(core::mesh::FrameChannel& channel, core::Receiver<CaptureItem>& blocks,
                         const core::StopSignal& stop) {
  while (!stop.is_set()) {
    std::optional<CaptureItem> item = blocks.recv_for(kBlockWait);
    if (!item) {
      if (blocks.is_closed()) return {};
      continue;
    }
    if (!*item) return std::unexpected(std::move(item->error()));
    if (auto valid = validate_pcm_packet(**item); !valid) return valid;
    if (auto sent = channel.send_frame(pcm_frame(**item)); !sent) {
      return std::unexpected(error_code_text(sent.error()));
    }
  }
  return {};
}

core::Status receive_blocks(core::mesh::FrameChannel& channel, core::Sender<PcmPacket>& blocks,
                            const core::StopSignal& stop) {
  while (!stop.is_set()) {
    auto frame = channel.recv_frame();
    if (!frame) {
      // A read cut short because the session was stopped is not a failure.
      if (stop.is_set()) return {};
      return std::unexpected(error_code_text(frame.error()));
    }
    if (!*frame) return {};
    auto block = read_pcm_frame(**frame);
    if (!block) return std::unexpected(std::move(block.error()));
    // A full queue drops the block: playback is behind and newer audio follows.
    if (blocks.try_send(std::move(*block)) == core::TrySendResult::Closed) return {};
  }
  return {};
}

}  // namespace

core::Status run_pcm_sender(core::mesh::FrameChannel& channel, const StopFlag& stop,
                            std::shared_ptr<AudioBackend> audio) {
  auto [sender, receiver] = core::make_bounded_channel<CaptureItem>(kAudioChannelCapacity);
  auto capture =
      AudioThread::start([audio = std::move(audio), sender = std::move(sender), stop]() mutable {
        return run_loopback_capture(*audio, std::move(sender), *stop);
      });
  if (!capture) {
    stop->request_stop();
    return std::unexpected(std::move(capture.error()));
  }
  core::Status sent = send_blocks(channel, receiver, *stop);
  stop->request_stop();
  core::Status captured = capture->join();
  if (!captured) return captured;
  return sent;
}

core::Status run_pcm_receiver(core::mesh::FrameChannel& channel, const StopFlag& stop,
                              std::shared_ptr<AudioBackend> audio) {
  auto [sender, receiver] = core::make_bounded_channel<PcmPacket>(kAudioChannelCapacity);
  auto render = AudioThread::start(
      [audio = std::move(audio), receiver = std::move(receiver), stop]() mutable {
        return run_audio_render(*audio, std::move(receiver), *stop);
      });
  if (!render) {
    stop->request_stop();
    return std::unexpected(std::move(render.error()));
  }
  core::Status received = receive_blocks(channel, sender, *stop);
  {
    // Closing the channel and setting the flag both end the render thread, so
    // the join below cannot wait on a thread that waits for more blocks.
    core::Sender<PcmPacket> closed = std::move(sender);
  }
  stop->request_stop();
  core::Status rendered = render->join();
  if (!rendered) return rendered;
  return received;
}

}  // namespace j4::portable
