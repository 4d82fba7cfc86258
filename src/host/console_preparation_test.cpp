/*
 * Tests prepare_console against a fixture drive tree read through SysfsDriveSource, the real POSIX
 * file calls and a fake portable service reached through the portable API client. FailingFiles
 * passes every operation to PosixDriveFiles but fails one chosen call. SwappingDrives gives the
 * drive another serial from a chosen look on. The fixture class wires both into the
 * ConsolePreparation each test runs, with a counting call and a scripted key maker. The tests
 * cover the full success layout, a refused existing folder, a drive gone at the start, clean-up
 * after a failure at each later step, a swapped drive that gets none, and oversize input.
 */
#include "host/console_preparation.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "core/mesh/peer_key.hpp"
#include "core/util/base64.hpp"
#include "portable/console_config.hpp"
#include "portable/portable_api_client.hpp"
#include "portable/portable_text.hpp"
#include "portable/removable_drive_sysfs.hpp"
#include "testing/drive_fixture.hpp"
#include "testing/file_modes.hpp"
#include "testing/portable_service_fake.hpp"
#include "testing/scoped_env.hpp"
#include "testing/temp_dir.hpp"

namespace j4::host {
namespace {

namespace fs = std::filesystem;
using core::json::Json;
using portable::RemovableDrive;

// Each DriveFiles operation that FailingFiles can make fail. Removal is not among them, so the
// clean-up the tests check always runs on the real calls.
enum class Op {
  CreateDirectory,
  OpenForReading,
  CreateFile,
  Read,
  WriteAll,
  SyncFile,
  SyncDirectory
};

// The real file operations, of which one chosen call fails.
class FailingFiles final : public DriveFiles {
 public:
  // The `nth` call (from 1) of `op` fails; 0: none does.
  void fail(Op op, int nth) {
    failing_ = op;
    nth_ = nth;
  }
  // Runs just before each call of `op`.
  std::function<void()> before_read;

  core::Status create_directory(const fs::path& dir, mode_t mode) override {
    if (should_fail(Op::CreateDirectory)) return core::fail("injected mkdir failure");
    return real_.create_directory(dir, mode);
  }
  core::Result<core::UniqueFd> open_for_reading(const fs::path& file) override {
    if (should_fail(Op::OpenForReading)) return core::fail("injected open failure");
    return real_.open_for_reading(file);
  }
  core::Result<core::UniqueFd> create_file(const fs::path& file, mode_t mode) override {
    if (should_fail(Op::CreateFile)) return core::fail("injected create failure");
    return real_.create_file(file, mode);
  }
  core::Result<std::size_t> read(int fd, std::span<std::uint8_t> buffer) override {
    // Counted and hooked before the injection check, so before_read also runs ahead of a read that
    // is then made to fail.
    ++reads;
    if (before_read) before_read();
    if (should_fail(Op::Read)) return core::fail("injected read failure");
    return real_.read(fd, buffer);
  }
  core::Status write_all(int fd, std::span<const std::uint8_t> bytes) override {
    if (should_fail(Op::WriteAll)) return core::fail("injected write failure");
    return real_.write_all(fd, bytes);
  }
  core::Status sync_file(int fd) override {
    ++syncs;
    if (should_fail(Op::SyncFile)) return core::fail("injected fsync failure");
    return real_.sync_file(fd);
  }
  core::Status sync_directory(const fs::path& dir) override {
    // Recorded in call order, so the success test can check each file's folder-then-root sequence.
    synced_dirs.push_back(dir);
    if (should_fail(Op::SyncDirectory)) return core::fail("injected folder fsync failure");
    return real_.sync_directory(dir);
  }
  core::Status remove_file(const fs::path& file) override { return real_.remove_file(file); }
  core::Status remove_directory(const fs::path& dir) override {
    return real_.remove_directory(dir);
  }

  // Read back by the tests; reads and syncs count every call, failed or not.
  int reads = 0;
  int syncs = 0;
  std::vector<fs::path> synced_dirs;

 private:
  // Only calls of the chosen op are counted, and only the call whose count equals nth_ fails.
  // fail(Op::Read, 2) lets the first read through, fails the second and lets any later ones
  // through. Counts are never reset, which is why the table test assigns a fresh FailingFiles for
  // each case.
  bool should_fail(Op op) {
    if (op != failing_ || nth_ == 0) return false;
    return ++counts_[op] == nth_;
  }

  // Every call that is not failed goes here, so the files really land on the fixture drive.
  PosixDriveFiles real_;
  // With nth_ at 0 no op fails, so this default selects nothing.
  Op failing_ = Op::Read;
  int nth_ = 0;
  std::map<Op, int> counts_;
};

// The system's drives, except that from the `nth` look (from 1) on the
// drive's serial is another: the stick was swapped for one under the same
// mount point.
class SwappingDrives final : public portable::DriveSource {
 public:
  explicit SwappingDrives(const portable::DriveSource& real) : real_(real) {}
  void swap_from(int nth) { swap_from_ = nth; }
  std::vector<RemovableDrive> removable_drives() const override {
    auto drives = real_.removable_drives();
    // Looks are counted only once a swap is set. From the nth look on, each drive keeps its mount
    // point but reports another serial, which the swap test expects to end the preparation with
    // usb_removed and no clean-up.
    if (swap_from_ > 0 && ++looks_ >= swap_from_) {
      for (auto& drive : drives) drive.serial = "0000-0000";
    }
    return drives;
  }

 private:
  const portable::DriveSource& real_;
  int swap_from_ = 0;
  // Mutable because removable_drives is const in DriveSource yet must count its calls.
  mutable int looks_ = 0;
};

// Binary, so the 20000-byte program with its zero and high bytes compares exactly.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// EXPECT rather than ASSERT, since gtest's fatal assertions need a function returning void.
std::shared_ptr<const core::mesh::MeshKeyPair> new_key() {
  auto pair = core::mesh::generate_mesh_key_pair();
  EXPECT_TRUE(pair.has_value());
  return std::make_shared<const core::mesh::MeshKeyPair>(std::move(*pair));
}

// Public: the failure table's entries reach into it.
class ConsolePreparationTest : public ::testing::Test {
 public:
  void SetUp() override {
    // Fixes the language, so console_preparation_message yields the English texts compared below.
    portable::settle_process_language(portable::PortableLanguage::EnUs);
    // The same host id and token that the client below is made with, so the fake accepts its
    // requests.
    service.add_host("desk-1", "host-token");
    // The console program: more than one piece of the copy.
    std::string program(20'000, '\0');
    // 20000 bytes of an i*7 pattern. With 8 KiB pieces that is 8192 + 8192 + 3616, three reads
    // with data, and a truncated or reordered copy would not compare equal.
    for (std::size_t i = 0; i < program.size(); ++i) program[i] = static_cast<char>(i * 7);
    source_program = programs.write_file("J4 Console.exe", program);
    program_bytes = program;
  }

  portable::command::CreateConsole command() const {
    // The drive as the command names it: the stick's mount point and the serial it was added with.
    // The drive checks therefore find it until a test pulls or swaps it.
    return {RemovableDrive{stick.mount_point.string(), "4A3B-9C01"}, "192.168.1.20",
            "Travel console", source_program, 47877};
  }

  ConsolePreparation context() {
    ConsolePreparation out;
    out.drives = &drives;
    out.files = &files;
    // Counts every request, so tests can tell whether step 10 was reached.
    out.call = [this](Json body) {
      ++calls;
      return portable::portable_api_call(client, std::move(body));
    };
    out.host_key = host_key.get();
    // Trailing slash as stored; the golden file shows the configuration's baseUrl keeping it.
    out.base_url = service.base_url() + "/";
    out.worker_stop = worker_stop;
    // Returns a copy of the same console_key each time, so tests can predict the publicKey and
    // privateKey; fail_key makes step 4 fail instead.
    out.make_key = [this]() -> std::expected<core::mesh::MeshKeyPair, core::mesh::MeshErrorCode> {
      if (fail_key) return std::unexpected(core::mesh::MeshErrorCode::LinkKeyUnavailable);
      return *console_key;
    };
    return out;
  }

  core::Result<fs::path> prepare() { return prepare_console(command(), context()); }

  fs::path folder() const { return stick.mount_point / "J4 Console"; }

  // Members are built in declaration order: the stick before the drive sources that read the
  // fixture, and the service before the client that takes its base address.
  j4::testing::ScopedEnv env = j4::testing::ScopedEnv::without_proxies();
  j4::testing::DriveFixture fixture;
  j4::testing::FixtureStick stick = fixture.add_stick("STICK", "4A3B-9C01");
  portable::SysfsDriveSource system_drives{fixture.root()};
  SwappingDrives drives{system_drives};
  FailingFiles files;
  j4::testing::TempDir programs{"j4-programs-"};
  fs::path source_program;
  std::string program_bytes;
  j4::testing::PortableServiceFake service;
  portable::PortableApiClient client =
      portable::make_portable_api_client(service.base_url(), "desk-1", "host-token");
  std::shared_ptr<const core::mesh::MeshKeyPair> host_key = new_key();
  std::shared_ptr<const core::mesh::MeshKeyPair> console_key = new_key();
  portable::StopFlag worker_stop = portable::make_stop_flag();
  bool fail_key = false;
  int calls = 0;
};

TEST_F(ConsolePreparationTest, WritesTheProgramAndTheGoldenConfiguration) {
  // Modes are the file's own, whatever the umask.
  const j4::testing::ScopedUmask strict(077);
  const auto outcome = prepare();
  ASSERT_TRUE(outcome.has_value()) << outcome.error().display();
  const fs::path program = folder() / "J4 Console.exe";
  EXPECT_EQ(*outcome, program);
  EXPECT_EQ(read_file(program), program_bytes);
  // Under a 077 umask a plain mkdir or open would leave 0700 and 0600, so these modes show the
  // chmod and fchmod after creation.
  EXPECT_EQ(j4::testing::mode_text(program), "0755");
  EXPECT_EQ(j4::testing::mode_text(folder()), "0755");
  EXPECT_EQ(j4::testing::mode_text(folder() / "j4-console.json"), "0644");

  const auto consoles = service.created_consoles();
  ASSERT_EQ(consoles.size(), 1u);
  const auto& created = consoles[0];
  // Step 10's request in full: label, both public keys, address and port.
  EXPECT_EQ(created.request,
            (Json{{"op", "create"},
                  {"label", "Travel console"},
                  {"publicKey", core::mesh::encode_public_key(console_key->public_key())},
                  {"hostKey", core::mesh::encode_public_key(host_key->public_key())},
                  {"address", "192.168.1.20"},
                  {"port", 47877}}));
  // The exact bytes of the file: two-space indentation, fields in this order, no trailing newline,
  // and the base URL with its trailing slash.
  EXPECT_EQ(read_file(folder() / "j4-console.json"),
            "{\n"
            "  \"version\": 1,\n"
            "  \"baseUrl\": \"" +
                service.base_url() +
                "/\",\n"
                "  \"peerId\": \"" +
                created.peer_id +
                "\",\n"
                "  \"token\": \"" +
                created.token +
                "\",\n"
                "  \"privateKey\": \"" +
                core::encode_base64(console_key->document()) +
                "\",\n"
                "  \"hostId\": \"desk-1\",\n"
                "  \"hostKey\": \"" +
                core::mesh::encode_public_key(host_key->public_key()) +
                "\",\n"
                "  \"address\": \"192.168.1.20\",\n"
                "  \"port\": 47877,\n"
                "  \"label\": \"Travel console\"\n"
                "}");
  // The 83-byte key document makes 28 padded groups of 4 characters, which is 112.
  EXPECT_EQ(core::encode_base64(console_key->document()).size(), 112u);

  // Each file flushed, with the folder and the drive's root after it.
  EXPECT_EQ(files.syncs, 2);
  EXPECT_EQ(files.synced_dirs,
            (std::vector<fs::path>{folder(), stick.mount_point, folder(), stick.mount_point}));
  EXPECT_EQ(
      console_preparation_message(outcome),
      "Console created at " + program.string() + ". Open J4 Console.exe on the other computer.");
}

TEST_F(ConsolePreparationTest, AReplyWithoutHostIdLeavesItEmpty) {
  // Replaces the fake's next reply with one lacking hostId, which step 11 still accepts.
  service.push_reply(j4::testing::Reply::json(R"({"peerId":"console-9","token":"tok"})"));
  ASSERT_TRUE(prepare().has_value());
  const auto config = portable::read_console_config(read_file(folder() / "j4-console.json"));
  ASSERT_TRUE(config.has_value()) << config.error().display();
  // hostId is taken only when it is present as text, so the file holds an empty one.
  EXPECT_EQ(config->host_id, "");
  EXPECT_EQ(config->peer_id, "console-9");
}

TEST_F(ConsolePreparationTest, AnExistingFolderIsRefusedAndLeftAsItWas) {
  // A folder holding a file of its own already exists, so step 2 must fail before anything is
  // written or removed.
  fs::create_directories(folder());
  std::ofstream(folder() / "notes.txt") << "mine";
  const auto outcome = prepare();
  ASSERT_FALSE(outcome.has_value());
  // The mkdir error carries no code, so the message falls back to the generic failure text.
  EXPECT_EQ(console_preparation_message(outcome),
            portable::portable_text(portable::PortableText::GenericFailure));
  EXPECT_EQ(read_file(folder() / "notes.txt"), "mine");
  // Exactly the one file put there: no clean-up runs after a failure at step 2.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1);
  // Nothing was registered at the service.
  EXPECT_EQ(calls, 0);
}

TEST_F(ConsolePreparationTest, ADriveGoneBeforeTheStartIsLeftUntouched) {
  // Gone before step 1, so not even the folder is made.
  fixture.pull(stick);
  const auto outcome = prepare();
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().code_text(), "usb_removed");
  EXPECT_EQ(console_preparation_message(outcome),
            portable::portable_text(portable::PortableText::DriveRemoved));
  EXPECT_FALSE(fs::exists(folder()));
}

// A failure at each step after the folder exists: the preparation fails with
// that step's error and leaves the drive as it found it.
TEST_F(ConsolePreparationTest, AFailureAtEachStepIsCleanedUp) {
  // code is compared with code_text(), which the plain-message cases expect empty. create_calls is
  // 1 only for failures at step 10 or after.
  struct Case {
    const char* name;
    std::function<void(ConsolePreparationTest&)> inject;
    const char* code;  // empty: a plain message
    int create_calls;
  };
  // Ordered by step, and the Op counts follow the steps. SyncDirectory 1 and 2 are the program's
  // folder and root, and 3 is the configuration's folder. CreateFile 2 and SyncFile 2 are the
  // configuration's own. WriteAll 4 is its single write, after the program's three pieces.
  const Case cases[] = {
      {"key", [](auto& t) { t.fail_key = true; }, "link_key_unavailable", 0},
      {"open the program", [](auto& t) { t.files.fail(Op::OpenForReading, 1); }, "", 0},
      {"missing program", [](auto& t) { t.source_program = t.programs.file("none"); }, "", 0},
      {"create the program", [](auto& t) { t.files.fail(Op::CreateFile, 1); }, "", 0},
      {"read a piece", [](auto& t) { t.files.fail(Op::Read, 2); }, "", 0},
      {"write a piece", [](auto& t) { t.files.fail(Op::WriteAll, 2); }, "", 0},
      {"flush the program", [](auto& t) { t.files.fail(Op::SyncFile, 1); }, "", 0},
      {"flush the folder", [](auto& t) { t.files.fail(Op::SyncDirectory, 1); }, "", 0},
      {"flush the root", [](auto& t) { t.files.fail(Op::SyncDirectory, 2); }, "", 0},
      {"create refused",
       [](auto& t) {
         // A 503 carrying an error code: that code becomes the preparation's error.
         t.service.push_reply(
             j4::testing::Reply::json(R"({"error":"portable_host_unavailable"})", 503));
       },
       "portable_host_unavailable", 1},
      {"create unreachable",
       [](auto& t) { t.service.push_reply(j4::testing::Reply::text("<html>", 502)); },
       "invalid_json", 1},
      {"reply without token",
       [](auto& t) { t.service.push_reply(j4::testing::Reply::json(R"({"peerId":"c"})")); },
       "invalid_response", 1},
      {"reply with a token too large for the file",
       [](auto& t) {
         // The 16300 token characters plus the other fields pass 16384 bytes, so step 11 refuses
         // after the service has registered the console, hence one call.
         t.service.push_reply(j4::testing::Reply::json(R"({"peerId":"c","token":")" +
                                                       std::string(16'300, 't') + "\"}"));
       },
       "console_config_too_large", 1},
      {"create the configuration", [](auto& t) { t.files.fail(Op::CreateFile, 2); }, "", 1},
      {"write the configuration", [](auto& t) { t.files.fail(Op::WriteAll, 4); }, "", 1},
      {"flush the configuration", [](auto& t) { t.files.fail(Op::SyncFile, 2); }, "", 1},
      {"flush the configuration's folder", [](auto& t) { t.files.fail(Op::SyncDirectory, 3); }, "",
       1},
      {"stopped during the copy",
       [](auto& t) { t.files.before_read = [&t] { t.worker_stop->request_stop(); }; },
       "preparation_stopped", 0},
  };
  // All cases share one stick, so each case's empty-folder and empty-root checks also prove the
  // case before it cleaned up.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConsolePreparationTest& t = *this;
    // Assigned in place: the counters, the injection and any before_read hook from the previous
    // case are all dropped.
    t.files = FailingFiles();
    t.fail_key = false;
    // A new flag, because a stop requested by the previous case would otherwise end this one at
    // once.
    t.worker_stop = portable::make_stop_flag();
    t.calls = 0;
    // Saved and restored around the run, because the missing-program case points source_program at
    // a file that does not exist.
    const fs::path program = t.source_program;
    c.inject(t);
    const auto outcome = prepare();
    t.source_program = program;
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().code_text(), c.code) << outcome.error().display();
    EXPECT_EQ(t.calls, c.create_calls);
    // Clean-up removed the files and the folder, leaving the mount point with no entries at all.
    EXPECT_FALSE(fs::exists(folder()));
    EXPECT_EQ(std::distance(fs::directory_iterator(stick.mount_point), fs::directory_iterator()),
              0);
  }
  // The write of the configuration is the fourth write: three pieces of the
  // program come first.
  EXPECT_EQ((program_bytes.size() + 8191) / 8192, 3u);
}

TEST_F(ConsolePreparationTest, ADriveSwappedAfterTheFolderExistsGetsNoCleanUp) {
  // Looks: 1 before the start, 2 after the folder, 3 after the copy, 4 after
  // the reply, 5 at the end.
  for (int swapped_at = 2; swapped_at <= 5; ++swapped_at) {
    SCOPED_TRACE(swapped_at);
    // A folder left by the previous round would make step 2 fail.
    fs::remove_all(folder());
    // A fresh source per round, so its look count starts at 0. swapped_at 1 is left out because
    // the first look comes before the folder exists.
    SwappingDrives swapping(system_drives);
    swapping.swap_from(swapped_at);
    ConsolePreparation with_swap = context();
    with_swap.drives = &swapping;
    const auto outcome = prepare_console(command(), with_swap);
    ASSERT_FALSE(outcome.has_value());
    // The serial no longer matches, which counts as the drive removed.
    EXPECT_EQ(outcome.error().code_text(), "usb_removed");
    // The folder stays: the drive there now is not the one prepared.
    EXPECT_TRUE(fs::exists(folder()));
  }
}

TEST_F(ConsolePreparationTest, ALabelTooLargeForTheFileIsRefusedBeforeAnyStep) {
  auto big = command();
  // A 16400-byte label alone exceeds 16384, so step 0 refuses before any folder or request.
  big.label = std::string(16'400, 'x');
  const auto outcome = prepare_console(big, context());
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().code_text(), "console_config_too_large");
  EXPECT_EQ(console_preparation_message(outcome),
            portable::portable_text(portable::PortableText::GenericFailure));
  EXPECT_FALSE(fs::exists(folder()));
  EXPECT_EQ(calls, 0);

  auto address = command();
  // The address is checked the same way.
  address.address = std::string(16'400, '1');
  EXPECT_EQ(prepare_console(address, context()).error().code_text(), "console_config_too_large");
}

}  // namespace
}  // namespace j4::host
