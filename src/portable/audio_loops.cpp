#include "portable/audio_loops.hpp"

#include <chrono>
#include <thread>
#include <vector>

#include "portable/audio_blocks.hpp"
#include "portable/render_backlog.hpp"
#include "portable/render_fill.hpp"
#include "portable/render_queue.hpp"

namespace j4::portable {
namespace {

using namespace std::chrono_literals;

constexpr auto kCapturePass = 10ms;
// A running device delivers all the time, in pieces about a pass long, so a
// pass often finds nothing because it came a little early, and the audio
// follows in the next. Silence for such a pass would be a gap in that audio
// and would make the stream longer than real time. Silence is sent only once
// this many passes in a row found nothing: the device has stopped delivering,
// and the link still needs something to send.
constexpr int kEmptyPassesBeforeSilence = 5;
constexpr auto kFirstBlockSlice = 20ms;
constexpr auto kRenderPass = 5ms;
constexpr int kBlocksPerRenderPass = 4;

enum class Offered { Kept, LinkGone };

Offered offer(core::Sender<CaptureItem>& blocks, PcmPacket block) {
  // A full channel drops the block: the link is behind, and old audio is worth less.
  return blocks.try_send(std::move(block)) == core::TrySendResult::Closed ? Offered::LinkGone
                                                                          : Offered::Kept;
}

core::Status capture_until_stopped(AudioBackend& backend, core::Sender<CaptureItem>& blocks,
                                   core::StopSignal& stop) {
  auto opened = backend.open_loopback_capture(stop);
  if (!opened) return std::unexpected(std::move(opened.error()));
  const std::unique_ptr<CaptureStream> stream = std::move(*opened);
  if (!stream) return {};
  const MixFormat format = stream->format();
  if (auto checked = check_mix_format(format); !checked) return checked;

  int empty_passes = 0;
  while (!stop.is_set()) {
    bool read_any = false;
    while (!stop.is_set()) {
      auto next = stream->next_packet();
      if (!next) return std::unexpected(std::move(next.error()));
      if (!*next) break;
      read_any = true;
      const CapturedPacket& packet = **next;
      if (auto size = check_capture_packet_size(packet.frames, format.channels); !size) {
        return size;
      }
      const std::vector<float> samples = convert_to_float(
          packet.data, format.encoding, packet.frames * format.channels, packet.silent);
      for (PcmPacket& block : slice_into_blocks(samples, format.sample_rate, format.channels)) {
        if (offer(blocks, std::move(block)) == Offered::LinkGone) return {};
      }
    }
    empty_passes = read_any ? 0 : empty_passes + 1;
    if (empty_passes >= kEmptyPassesBeforeSilence && !stop.is_set()) {
      if (offer(blocks, silence_block(format.sample_rate, format.channels)) == Offered::LinkGone) {
        return {};
      }
    }
    std::this_thread::sleep_for(kCapturePass);
  }
  return {};
}

core::Status render_until_stopped(AudioBackend& backend, core::Receiver<PcmPacket>& blocks,
                                  core::StopSignal& stop) {
  std::optional<PcmPacket> first;
  while (!first) {
    if (stop.is_set()) return {};
    first = blocks.recv_for(kFirstBlockSlice);
    if (!first && blocks.is_closed()) return {};
  }
  const std::uint32_t rate = first->sample_rate;
  const std::uint16_t channels = first->channels;
  auto opened = backend.open_render(rate, channels, stop);
  if (!opened) return std::unexpected(std::move(opened.error()));
  const std::unique_ptr<RenderStream> stream = std::move(*opened);
  if (!stream) return {};

  RenderQueue queue(render_queue_cap(rate, channels));
  BacklogWatch backlog(render_backlog_slack(rate, channels), kBacklogWindowPasses);
  const std::size_t low_mark = render_low_mark(rate);
  queue.append(first->samples);
  first.reset();
  std::vector<float> buffer;
  while (!stop.is_set()) {
    for (int i = 0; i < kBlocksPerRenderPass; ++i) {
      std::optional<PcmPacket> block = blocks.try_recv();
      if (!block) break;
      if (block->sample_rate != rate || block->channels != channels) {
        return core::fail_code("audio_format_changed");
      }
      queue.append(block->samples);
    }
    auto writable = stream->writable_frames();
    if (!writable) return std::unexpected(std::move(writable.error()));
    const std::size_t frames =
        render_write_frames(queue.size() / channels, *writable, stream->buffer_frames(), low_mark);
    if (frames > 0) {
      buffer.resize(frames * channels);
      queue.fill(buffer);
      if (auto written = stream->write(buffer); !written) return written;
    }
    queue.drop_oldest(backlog.note(queue.size()));
    // The link closes its end when the connection is gone; nothing more can come.
    if (blocks.is_closed()) return {};
    std::this_thread::sleep_for(kRenderPass);
  }
  return {};
}

}  // namespace

core::Status run_loopback_capture(AudioBackend& backend, core::Sender<CaptureItem> blocks,
                                  core::StopSignal& stop) {
  core::Status result = capture_until_stopped(backend, blocks, stop);
  if (!result) {
    (void)blocks.try_send(std::unexpected(core::Error::code("audio_capture_failed")));
  }
  stop.request_stop();
  return result;
}

core::Status run_audio_render(AudioBackend& backend, core::Receiver<PcmPacket> blocks,
                              core::StopSignal& stop) {
  core::Status result = render_until_stopped(backend, blocks, stop);
  {
    // Released before the flag, so that the link sees its sends fail first.
    core::Receiver<PcmPacket> released = std::move(blocks);
  }
  stop.request_stop();
  return result;
}

}  // namespace j4::portable
