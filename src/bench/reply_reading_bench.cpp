// How fast the bridge reads what the relay service and Ollama send, and how
// much memory a reply takes while it is read. Built beside the tests, run by
// hand (a Release build gives the figures that matter):
//   build/release/src/bench/j4_reply_reading_bench
// Each benchmark reads one document through the parser that the program uses
// for it: once measured for memory, then timed. A document of at most 16 KiB
// is read once before, as a thread's later small documents are (the reader
// keeps buffers of about 110 KiB per thread for them); a larger one is
// measured on its first read. Run one benchmark per process
// (--benchmark_filter) for resident figures that no earlier one has moved.
// Its counters:
//   bytes_per_second  the document's bytes read per second;
//   peak_MiB          the most heap that the read held above what was held
//                     before it (the document itself not counted);
//   peak_x            that peak as a multiple of the document's size;
//   left_B            heap still held after the read, in bytes (0 when the
//                     read keeps nothing);
//   rss_peak_MiB      the most resident memory above what was resident before
//                     the read (heap that is allocated but never touched does
//                     not count here);
//   rss_peak_x        that as a multiple of the document's size;
//   rss_left_MiB      resident memory still above it after the read (what
//                     the C library keeps of freed memory included).
// The heap is counted by this program's own operator new and delete, which
// every C++ allocation (the JSON libraries' included) goes through; resident
// memory is read from /proc/self/status, its peak reset through
// /proc/self/clear_refs.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <string_view>

#include "relay/ollama_chat.hpp"
#include "relay/ollama_client.hpp"
#include "relay/relay_replies.hpp"

namespace {

std::atomic<std::size_t> g_held{0};
std::atomic<std::size_t> g_peak{0};

void note_allocated(void* block) {
  if (block == nullptr) return;
  const std::size_t held = g_held.fetch_add(malloc_usable_size(block)) + malloc_usable_size(block);
  std::size_t peak = g_peak.load();
  while (held > peak && !g_peak.compare_exchange_weak(peak, held)) {
  }
}

void* allocate(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  note_allocated(block);
  return block;
}

void* allocate_aligned(std::size_t size, std::align_val_t align) {
  const auto alignment = static_cast<std::size_t>(align);
  void* block = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
  note_allocated(block);
  return block;
}

void release(void* block) {
  if (block == nullptr) return;
  g_held.fetch_sub(malloc_usable_size(block));
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) {
  if (void* block = allocate(size)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t align) {
  if (void* block = allocate_aligned(size, align)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) { return operator new(size, align); }
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return allocate_aligned(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return allocate_aligned(size, align);
}
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
void operator delete(void* block, std::align_val_t) noexcept { release(block); }
void operator delete[](void* block, std::align_val_t) noexcept { release(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { release(block); }

namespace j4::relay {
namespace {

std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// A claim of an ordinary streamed chat, about 1 KB.
std::string claim_1kb() {
  return R"({"job":{"jobId":"job-0001","kind":"complete","request":{"modelId":"llama3:8b",)"
         R"("system":"You answer in one short paragraph.","prompt":")" +
         repeated("Tell me about the weather in the hills. ", 22) +
         R"(","maxTokensOut":256,"temperature":0.7,"stream":true},"createdAt":"2024-05-01T12:00:00Z"}})";
}

// The claim of scripts/relay_fake.py: a kind and a model of 3 MB each.
std::string claim_6mb() {
  return R"({"job":{"jobId":"job-1","kind":")" + std::string(3'000'000, 'k') +
         R"(","request":{"modelId":")" + std::string(3'000'000, 'm') + R"(","prompt":"hi"}}})";
}

// A claim just under the 10 MiB cap whose request holds 3.4 million empty objects.
std::string claim_tiny_values() {
  return R"({"job":{"jobId":"job-1","kind":"complete","request":[)" + repeated("{},", 3'400'000) +
         "{}]}}";
}

std::string heartbeat_1kb() {
  return R"({"heartbeatIntervalMs":5000,"ollamaBaseUrl":"http://127.0.0.1:11434",)"
         R"("bridge":{"bridgeId":"bridge-1","name":"Bancada","createdAt":"2024-05-01T12:00:00Z"},)"
         R"("notes":")" +
         repeated("The relay keeps this bridge listed. ", 24) + R"("})";
}

// The heartbeat reply of scripts/relay_fake.py, with 6 MB of address.
std::string heartbeat_6mb() {
  return R"({"heartbeatIntervalMs":5000,"ollamaBaseUrl":"http://10.0.0.5/)" +
         std::string(6'000'000, 'a') + R"(","bridge":{"bridgeId":"bridge-1","name":"Bancada"}})";
}

// An "/api/tags" reply listing `count` models, each as Ollama describes one.
std::string tags(std::size_t count) {
  std::string out = R"({"models":[)";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += ',';
    const std::string name = "model-" + std::to_string(100000 + i) + ":latest";
    out += R"({"name":")" + name + R"(","size":)" + std::to_string(4'000'000'000 + i) +
           R"(,"details":{"format":"gguf","family":"llama"}})";
  }
  return out + "]}";
}

std::string chat_line() {
  return R"({"model":"llama3:8b","created_at":"2024-05-01T12:00:00.123456789Z",)"
         R"("message":{"role":"assistant","content":" the"},"done":false})";
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); 0 when unreadable.
double status_kib(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
      return std::strtod(line.c_str() + field.size() + 1, nullptr);
    }
  }
  return 0;
}

// Makes the resident peak the resident size now.
void reset_resident_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Runs `read` on `document` as said above and reports the counters.
template <typename Read>
void measure(benchmark::State& state, const std::string& document, Read read) {
  if (document.size() <= 16 * 1024) read(document);
  reset_resident_peak();
  const double rss_before = status_kib("VmRSS");
  const std::size_t before = g_held.load();
  g_peak.store(before);
  read(document);
  const std::size_t peak = g_peak.load() - before;
  const std::size_t left = g_held.load() - std::min(g_held.load(), before);
  const double rss_peak = status_kib("VmHWM") - rss_before;
  const double rss_left = status_kib("VmRSS") - rss_before;
  for (auto _ : state) read(document);
  const auto size = static_cast<double>(document.size());
  constexpr double kMiB = 1024.0 * 1024.0;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
  state.counters["doc_MiB"] = size / kMiB;
  state.counters["peak_MiB"] = static_cast<double>(peak) / kMiB;
  state.counters["peak_x"] = static_cast<double>(peak) / size;
  state.counters["left_B"] = static_cast<double>(left);
  state.counters["rss_peak_MiB"] = rss_peak / 1024.0;
  state.counters["rss_peak_x"] = rss_peak * 1024.0 / size;
  state.counters["rss_left_MiB"] = rss_left / 1024.0;
}

void read_claim(benchmark::State& state, const std::string& document) {
  measure(state, document, [](const std::string& body) {
    auto reply = parse_claim_reply(body);
    benchmark::DoNotOptimize(reply);
  });
}

void read_heartbeat(benchmark::State& state, const std::string& document) {
  measure(state, document, [](const std::string& body) {
    auto reply = parse_bridge_reply(body);
    benchmark::DoNotOptimize(reply);
  });
}

void read_tags(benchmark::State& state, const std::string& document) {
  measure(state, document, [](const std::string& body) {
    auto models = parse_tags_reply(body);
    benchmark::DoNotOptimize(models);
  });
}

void BM_Claim1KB(benchmark::State& state) { read_claim(state, claim_1kb()); }
void BM_Claim6MB(benchmark::State& state) { read_claim(state, claim_6mb()); }
void BM_ClaimTinyValues10MiB(benchmark::State& state) { read_claim(state, claim_tiny_values()); }
void BM_Heartbeat1KB(benchmark::State& state) { read_heartbeat(state, heartbeat_1kb()); }
void BM_Heartbeat6MB(benchmark::State& state) { read_heartbeat(state, heartbeat_6mb()); }
void BM_Tags100(benchmark::State& state) { read_tags(state, tags(100)); }
void BM_Tags100000(benchmark::State& state) { read_tags(state, tags(100'000)); }

void BM_ChatStreamLine(benchmark::State& state) {
  std::string output;
  measure(state, chat_line(), [&](const std::string& line) {
    output.clear();
    auto result = parse_chat_line(line, output, {});
    benchmark::DoNotOptimize(result);
  });
}

BENCHMARK(BM_Claim1KB);
BENCHMARK(BM_Claim6MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClaimTinyValues10MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Heartbeat1KB);
BENCHMARK(BM_Heartbeat6MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tags100);
BENCHMARK(BM_Tags100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatStreamLine);

}  // namespace
}  // namespace j4::relay

BENCHMARK_MAIN();
