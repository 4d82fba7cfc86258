// How much latency the audio threads add, measured on a null sink of a private
// PulseAudio server. Built beside the tests, run by hand:
//   build/dev/src/bench/j4_audio_latency_bench
// Each iteration sends one impulse and times its way; the manual time of an
// iteration is that delay, and the counters give its spread in milliseconds.
//   render:   a block handed to the render thread, until a reference
//             recording of the sink's monitor holds it;
//   capture:  the reference recording holding an impulse that a reference
//             stream played, until the capture thread offers it as a block
//             ("unheard" counts the lost impulses that the reference
//             recording missed as well);
//   loopback: a block handed to the render thread, until the capture thread
//             offers it (render, sink, monitor and capture together).
// The tone run plays a steady tone through render, sink, monitor and capture
// for a minute, as one direction of a session carries it, with an impulse in
// it every half second: its iterations time those impulses (the delay and
// how it drifts), and its counters give the tone's gaps per minute as the
// sink's monitor held it (what playback lost) and as the capture thread
// offered it (the whole way). Run it on a loaded machine, e.g. two busy
// loops and the bench on the same two cores:
//   taskset -c 0,1 build/dev/src/bench/j4_audio_latency_bench --benchmark_filter=Tone

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "portable/audio_device_pulse.hpp"
#include "portable/audio_loops.hpp"
#include "portable/audio_realtime.hpp"
#include "portable/audio_test_support.hpp"
#include "portable/stop_flag.hpp"
#include "testing/pulse_reference_streams.hpp"
#include "testing/pulse_test_server.hpp"

namespace j4::portable {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using j4::testing::PulseReferenceStreams;
using j4::testing::PulseTestServer;
using j4::testing::ToneGaps;
using testing::Background;

constexpr std::uint32_t kRate = 48'000;
constexpr std::uint16_t kChannels = 2;
constexpr auto kBlockTime = 10ms;
constexpr std::size_t kBlockFrames = kRate / 100;
// Silence between impulses, so that one impulse is gone before the next.
constexpr auto kSettle = 150ms;
// The tone run's impulses, one per iteration.
constexpr auto kToneImpulseEvery = 500ms;
// An impulse not seen by then counts as lost.
constexpr auto kGiveUp = 3s;

// One private server for the whole run, its default sink the float one.
PulseTestServer* test_server() {
  static std::unique_ptr<PulseTestServer> server = [] {
    std::string why;
    auto started = PulseTestServer::start(why);
    if (started && !started->set_default_sink(PulseTestServer::kFloatSink)) started.reset();
    return started;
  }();
  return server.get();
}

double millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

bool holds_impulse(const PcmPacket& block) {
  return std::any_of(block.samples.begin(), block.samples.end(),
                     [](float s) { return std::fabs(s) > PulseReferenceStreams::kHeardLevel; });
}

// Spread of the measured delays, and how many impulses never arrived.
void report(benchmark::State& state, std::vector<double> delays, int lost) {
  state.counters["lost"] = lost;
  if (delays.empty()) return;
  std::sort(delays.begin(), delays.end());
  state.counters["min_ms"] = delays.front();
  state.counters["median_ms"] = delays[delays.size() / 2];
  state.counters["max_ms"] = delays.back();
}

// The gaps of a tone per minute of it, their share of it, and the longest.
void report_gaps(benchmark::State& state, const std::string& where, const ToneGaps& before,
                 const ToneGaps& after, Clock::duration measured) {
  const double minutes = std::chrono::duration<double>(measured).count() / 60.0;
  if (minutes <= 0) return;
  state.counters[where + "_gaps_per_min"] = (after.gaps() - before.gaps()) / minutes;
  state.counters[where + "_gap_ms_per_min"] = (after.total_ms() - before.total_ms()) / minutes;
  state.counters[where + "_longest_gap_ms"] = after.longest_ms();
}

// Hands the render thread one 10 ms block every 10 ms of real time, as the
// link does: silence or, with `tone`, the tone; a block may start with an
// impulse.
class BlockFeeder {
 public:
  explicit BlockFeeder(core::Sender<PcmPacket> sender, bool tone = false)
      : sender_(std::move(sender)), next_(Clock::now()), tone_(tone) {}

  // Sends the blocks due by now. When `impulse` is set the first of them
  // carries the impulse; the time it was handed over, when one was sent.
  std::optional<Clock::time_point> pump(bool impulse = false) {
    std::optional<Clock::time_point> sent;
    const Clock::time_point now = Clock::now();
    // After a stall of this thread the pace starts afresh rather than in a burst.
    if (now - next_ > 5 * kBlockTime) next_ = now;
    while (next_ <= now) {
      PcmPacket block{kRate, kChannels, std::vector<float>(kBlockFrames * kChannels, 0.0F)};
      if (tone_) {
        for (std::size_t i = 0; i < block.samples.size(); i += kChannels) {
          block.samples[i] = block.samples[i + 1] = j4::testing::tone_sample(frame_++, kRate);
        }
      }
      if (impulse && !sent) {
        block.samples[0] = PulseReferenceStreams::kImpulseLevel;
        block.samples[1] = PulseReferenceStreams::kImpulseLevel;
      }
      const bool kept = sender_.try_send(std::move(block)) == core::TrySendResult::Sent;
      if (impulse && !sent && kept) sent = Clock::now();
      next_ += kBlockTime;
    }
    return sent;
  }

  // Sends silence for `duration`.
  void idle(Clock::duration duration) {
    const Clock::time_point end = Clock::now() + duration;
    while (Clock::now() < end) {
      pump();
      std::this_thread::sleep_until(std::min(next_, end));
    }
  }

  Clock::time_point next() const { return next_; }

 private:
  core::Sender<PcmPacket> sender_;
  Clock::time_point next_;
  bool tone_;
  std::uint64_t frame_ = 0;
};

// Takes what the capture thread offers until `until`, counting the tone's gaps
// in it when `gaps` is given; when it has offered the impulse, the time it did.
std::optional<Clock::time_point> receive_until(core::Receiver<CaptureItem>& blocks,
                                               Clock::time_point until, ToneGaps* gaps = nullptr) {
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (now >= until) return std::nullopt;
    auto item =
        blocks.recv_for(std::chrono::duration_cast<std::chrono::milliseconds>(until - now) + 1ms);
    if (!item) return std::nullopt;
    if (!item->has_value()) continue;
    if (gaps != nullptr) gaps->add((*item)->samples);
    if (holds_impulse(**item)) return Clock::now();
  }
}

struct RenderThread {
  explicit RenderThread(std::shared_ptr<AudioBackend> backend, bool tone = false)
      : channel(core::make_bounded_channel<PcmPacket>(kAudioChannelCapacity)),
        feeder(std::move(channel.first), tone),
        thread([backend, receiver = std::move(channel.second), stop = stop]() mutable {
          return run_audio_render(*backend, std::move(receiver), *stop);
        }) {}
  ~RenderThread() { stop->request_stop(); }

  StopFlag stop = make_stop_flag();
  std::pair<core::Sender<PcmPacket>, core::Receiver<PcmPacket>> channel;
  BlockFeeder feeder;
  Background<core::Status> thread;
};

struct CaptureThread {
  explicit CaptureThread(std::shared_ptr<AudioBackend> backend)
      : channel(core::make_bounded_channel<CaptureItem>(kAudioChannelCapacity)),
        thread([backend, sender = std::move(channel.first), stop = stop]() mutable {
          return run_loopback_capture(*backend, std::move(sender), *stop);
        }) {}
  ~CaptureThread() { stop->request_stop(); }

  core::Receiver<CaptureItem>& blocks() { return channel.second; }

  StopFlag stop = make_stop_flag();
  std::pair<core::Sender<CaptureItem>, core::Receiver<CaptureItem>> channel;
  Background<core::Status> thread;
};

// The bench's own thread feeds and drains the audio threads as the link
// would. It runs real-time like them, so that a block it was too late to hand
// over or to take is not counted as theirs.
void bench_thread_realtime() {
  static const bool once = (make_thread_realtime(system_realtime_routes()), true);
  (void)once;
}

void BM_RenderLatency(benchmark::State& state) {
  if (test_server() == nullptr) return state.SkipWithError("no private sound server");
  bench_thread_realtime();
  auto reference = PulseReferenceStreams::open(PulseTestServer::kFloatSink, false);
  if (!reference) return state.SkipWithError("the reference recording did not start");
  RenderThread render(make_pulse_audio_backend());
  render.feeder.idle(1s);  // the device opens on the first block
  std::vector<double> delays;
  int lost = 0;
  for (auto _ : state) {
    render.feeder.idle(kSettle);
    reference->listen();
    std::optional<Clock::time_point> sent;
    while (!sent) {
      std::this_thread::sleep_until(render.feeder.next());
      sent = render.feeder.pump(true);
    }
    while (!reference->heard() && Clock::now() < *sent + kGiveUp) {
      render.feeder.pump();
      std::this_thread::sleep_until(std::min(render.feeder.next(), Clock::now() + 1ms));
    }
    const auto heard = reference->heard();
    if (!heard) ++lost;
    const double delay = heard ? millis(*heard - *sent) : millis(kGiveUp);
    delays.push_back(delay);
    state.SetIterationTime(std::max(delay, 0.0) / 1000.0);
  }
  report(state, std::move(delays), lost);
}

void BM_CaptureLatency(benchmark::State& state) {
  if (test_server() == nullptr) return state.SkipWithError("no private sound server");
  bench_thread_realtime();
  auto reference = PulseReferenceStreams::open(PulseTestServer::kFloatSink, true);
  if (!reference) return state.SkipWithError("the reference streams did not start");
  CaptureThread capture(make_pulse_audio_backend());
  receive_until(capture.blocks(), Clock::now() + 1s);
  std::vector<double> delays;
  int lost = 0;
  int unheard = 0;
  for (auto _ : state) {
    receive_until(capture.blocks(), Clock::now() + kSettle);
    reference->listen();
    reference->play_impulse();
    const Clock::time_point asked = Clock::now();
    const auto offered = receive_until(capture.blocks(), asked + kGiveUp);
    const auto heard = reference->heard();
    if (!offered || !heard) ++lost;
    // The reference recording's own misses, apart from the capture thread's.
    if (!heard) ++unheard;
    const double delay = offered && heard ? millis(*offered - *heard) : millis(kGiveUp);
    delays.push_back(delay);
    state.SetIterationTime(std::max(delay, 0.0) / 1000.0);
  }
  state.counters["unheard"] = unheard;
  report(state, std::move(delays), lost);
}

void BM_LoopbackLatency(benchmark::State& state) {
  if (test_server() == nullptr) return state.SkipWithError("no private sound server");
  bench_thread_realtime();
  auto backend = make_pulse_audio_backend();
  CaptureThread capture(backend);
  RenderThread render(backend);
  // Keeps the capture channel drained while the render side idles.
  const auto idle = [&](Clock::duration duration) {
    const Clock::time_point end = Clock::now() + duration;
    while (Clock::now() < end) {
      render.feeder.pump();
      receive_until(capture.blocks(), std::min(render.feeder.next(), end));
    }
  };
  idle(1s);
  std::vector<double> delays;
  int lost = 0;
  for (auto _ : state) {
    idle(kSettle);
    std::optional<Clock::time_point> sent;
    while (!sent) {
      receive_until(capture.blocks(), render.feeder.next());
      sent = render.feeder.pump(true);
    }
    std::optional<Clock::time_point> offered;
    while (!offered && Clock::now() < *sent + kGiveUp) {
      render.feeder.pump();
      offered = receive_until(capture.blocks(), render.feeder.next());
    }
    if (!offered) ++lost;
    const double delay = offered ? millis(*offered - *sent) : millis(kGiveUp);
    delays.push_back(delay);
    state.SetIterationTime(std::max(delay, 0.0) / 1000.0);
  }
  report(state, std::move(delays), lost);
}

void BM_LoopbackTone(benchmark::State& state) {
  if (test_server() == nullptr) return state.SkipWithError("no private sound server");
  bench_thread_realtime();
  auto monitor = PulseReferenceStreams::open(PulseTestServer::kFloatSink, false);
  if (!monitor) return state.SkipWithError("the reference recording did not start");
  auto backend = make_pulse_audio_backend();
  CaptureThread capture(backend);
  RenderThread render(backend, true);
  ToneGaps offered_gaps(kRate, kChannels);
  // Keeps the capture channel drained, and its gaps counted, while the tone plays.
  const auto play = [&](Clock::time_point end) {
    std::optional<Clock::time_point> offered;
    while (Clock::now() < end) {
      render.feeder.pump();
      const auto got =
          receive_until(capture.blocks(), std::min(render.feeder.next(), end), &offered_gaps);
      if (!offered) offered = got;
    }
    return offered;
  };
  play(Clock::now() + 2s);
  const ToneGaps monitor_before = monitor->tone_gaps();
  const ToneGaps offered_before = offered_gaps;
  const Clock::time_point start = Clock::now();
  std::vector<double> delays;
  int lost = 0;
  for (auto _ : state) {
    const Clock::time_point period_end = Clock::now() + kToneImpulseEvery;
    std::optional<Clock::time_point> sent;
    while (!sent) {
      receive_until(capture.blocks(), render.feeder.next(), &offered_gaps);
      sent = render.feeder.pump(true);
    }
    std::optional<Clock::time_point> offered = play(period_end);
    // An impulse later than the period is waited for, the tone still playing.
    while (!offered && Clock::now() < *sent + kGiveUp) offered = play(Clock::now() + 10ms);
    if (!offered) ++lost;
    const double delay = offered ? millis(*offered - *sent) : millis(kGiveUp);
    delays.push_back(delay);
    state.SetIterationTime(std::max(delay, 0.0) / 1000.0);
  }
  const Clock::duration measured = Clock::now() - start;
  report(state, std::move(delays), lost);
  report_gaps(state, "monitor", monitor_before, monitor->tone_gaps(), measured);
  report_gaps(state, "offered", offered_before, offered_gaps, measured);
}

BENCHMARK(BM_RenderLatency)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureLatency)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoopbackLatency)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);
// A minute of tone.
BENCHMARK(BM_LoopbackTone)->UseManualTime()->Iterations(120)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace j4::portable

BENCHMARK_MAIN();
