/*
 * Tests that a console start refuses a malformed, oversized or mismatched configuration file with
 * the generic message and never reaches the service, and that a file off the removable drive gives
 * the USB-required message. Further tests cover which of two nested drives a path belongs to and
 * how a console key is parsed. The fixture writes the file onto a prepared drive, builds a console
 * app from its path with fake drives and presence, and reads either the start error or waits for
 * the fake service's first poll. The loop over cases rewrites one file, so the service's call log
 * builds up across all of them.
 */
#include "console/start_checks.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/console_key.hpp"
#include "console/console_startup.hpp"
#include "console/console_test_support.hpp"
#include "console/start_drive.hpp"
#include "portable/portable_text.hpp"
#include "testing/portable_service_fake.hpp"
#include "testing/portable_texts.hpp"
#include "testing/presence_fake.hpp"
#include "testing/scoped_env.hpp"
#include "testing/temp_dir.hpp"

namespace j4::console {
namespace {

namespace fs = std::filesystem;
using portable::PortableText;
using testing::PreparedDrive;
using testing::sample_config;

using j4::testing::text;

// `bytes` with its closing brace moved on by blanks to `size` bytes in all.
std::string padded_to(std::string bytes, std::size_t size) {
  // Blanks go in before the last byte, so the text must end with its closing brace and `size` must
  // be at least its length; for example "{"a": 1}" (8 bytes) padded to 10 becomes "{"a": 1  }".
  bytes.insert(bytes.size() - 1, size - bytes.size(), ' ');
  return bytes;
}

// `text` without its last key ("label").
std::string without_last_key(std::string text) {
  // The last ",\n" ends the member before the last one, and the erase runs up to the "\n}" that
  // closes the object, so the closing line stays; this needs the writer's one-member-per-line
  // layout.
  const auto from = text.rfind(",\n");
  return text.erase(from, text.rfind("\n}") - from);
}

// `text` with the value of `key` replaced by `raw` (JSON as written).
std::string with_value(std::string text, std::string_view key, std::string_view raw) {
  // The value starts right after `"key": ` and runs to the next comma or newline, so only one-line
  // values without commas are replaced whole; the raw text may carry extra members, as the "label"
  // cases do.
  const std::string marker = "\"" + std::string(key) + "\": ";
  const auto at = text.find(marker) + marker.size();
  const auto end = text.find_first_of(",\n", at);
  return text.replace(at, end - at, raw);
}

class StartChecksTest : public ::testing::Test {
 protected:
  // Fixing the process language makes every expected `text(...)` match what the app shows.
  void SetUp() override { portable::settle_process_language(portable::PortableLanguage::EnUs); }

  // The message a start with the current file shows, or "running" once its
  // worker has polled the service.
  std::string outcome() {
    // Each call builds a fresh app, so every case is a separate start reading the file as it is
    // now.
    ConsoleServices services;
    services.drives = drive.drives;
    services.presence = presence.factory();
    auto app = create_console_app(drive.config_path(), std::move(services));
    if (auto error = app->start_error_message()) return *error;
    // A start with no error is accepted only once its worker has really polled, so an accepted
    // case is proved to reach the service.
    EXPECT_TRUE(service.wait_for_calls("poll", 1, std::chrono::seconds(60)));
    return "running";
  }

  j4::testing::ScopedEnv env = j4::testing::ScopedEnv::without_proxies();
  j4::testing::PortableServiceFake service;
  j4::testing::PresenceFake presence;
  PreparedDrive drive;
  // The sample configuration points at the fake service, and every case is a copy of this text
  // with one edit.
  std::string valid = portable::write_console_config(sample_config(service.base_url()));
};

TEST_F(StartChecksTest, EachFailedCheckShowsItsMessageAndReachesNoService) {
  portable::ConsoleConfig mismatched = sample_config();
  // The key is decoded, changed and encoded again, so it is still valid base64 and only the key
  // match fails.
  core::Bytes document = core::decode_base64(mismatched.private_key).value();
  document.back() ^= 1;  // the public key no longer matches the seed
  mismatched.private_key = core::encode_base64(document);

  struct Case {
    std::string what;
    std::string bytes;
    std::string shown;
  };
  const std::string generic = text(PortableText::GenericFailure);
  // The first case sits exactly at the size limit and is the only one expected to run; the second
  // is one byte past it.
  const std::vector<Case> cases = {
      {"exactly 16384 bytes", padded_to(valid, portable::kConsoleConfigMaxBytes), "running"},
      {"16385 bytes", padded_to(valid, portable::kConsoleConfigMaxBytes + 1), generic},
      {"not JSON", "{", generic},
      {"text after the object", valid + " x", generic},
      {"an unknown key", with_value(valid, "label", "\"l\", \"extra\": 1"), generic},
      {"a repeated key", with_value(valid, "label", "\"l\", \"label\": \"m\""), generic},
      {"a missing key", without_last_key(valid), generic},
      {"port 70000", with_value(valid, "port", "70000"), generic},
      {"version 2", with_value(valid, "version", "2"), generic},
      {"version as text", with_value(valid, "version", "\"1\""), generic},
      {"a key that is not base64", with_value(valid, "privateKey", "\"not base64!\""), generic},
      {"a key whose public half does not match",
       with_value(valid, "privateKey", "\"" + mismatched.private_key + "\""), generic},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case replaces the file on the drive before the next start.
    drive.write(c.bytes);
    EXPECT_EQ(outcome(), c.shown);
  }
  // Only the one running console called the service.
  const auto calls = service.calls();
  // Without this the checks below would pass vacuously if even the accepted case never called.
  ASSERT_FALSE(calls.empty());
  for (const auto& call : calls) EXPECT_EQ(call.peer_id, "console-1");
  EXPECT_EQ(calls.size(), service.calls("poll").size());
}

TEST_F(StartChecksTest, AFileThatIsMissingOrNotARegularFileShowsTheGenericMessage) {
  // The folder exists, so the failure comes from the missing file itself.
  fs::create_directories(drive.folder());
  EXPECT_EQ(outcome(), text(PortableText::GenericFailure));
  // A FIFO in its place must not hold the start-up.
  ASSERT_EQ(::mkfifo(drive.config_path().c_str(), 0600), 0);
  EXPECT_EQ(outcome(), text(PortableText::GenericFailure));
  EXPECT_TRUE(service.calls().empty());
}

TEST_F(StartChecksTest, AValidFileOffTheRemovableDriveShowsUsbRequired) {
  j4::testing::TempDir fixed;
  // This file lies in a temporary directory that none of the listed drives holds.
  const fs::path elsewhere = fixed.write_file("J4 Console/j4-console.json", valid);
  ConsoleServices services;
  services.drives = drive.drives;
  services.presence = presence.factory();
  auto app = create_console_app(elsewhere, std::move(services));
  EXPECT_EQ(app->start_error_message(), text(PortableText::UsbRequired));

  // The path lies under the drive's root, but the file itself on another
  // device (a link to it): not on the drive.
  j4::testing::TempDir shm_dir;
  struct stat fixed_dev {};
  struct stat shm_dev {};
  const fs::path shm = "/dev/shm";
  ASSERT_EQ(::stat(drive.stick.mount_point.c_str(), &fixed_dev), 0);
  ASSERT_EQ(::stat(shm.c_str(), &shm_dev), 0);
  // The test only means something if the link target is on a device other than the drive's.
  ASSERT_NE(fixed_dev.st_dev, shm_dev.st_dev) << "/dev/shm must be a filesystem of its own";
  // The process id keeps parallel runs from sharing one target file.
  const fs::path target = shm / ("j4-console-test-" + std::to_string(::getpid()) + ".json");
  { std::ofstream(target) << valid; }
  fs::create_directories(drive.folder());
  // The link's path lies under the drive's root, but stat follows it to /dev/shm, so the device
  // check refuses it.
  fs::create_symlink(target, drive.config_path());
  EXPECT_EQ(find_start_drive(drive.config_path(), *drive.drives).error().display(), "usb_required");
  fs::remove(target);
  EXPECT_TRUE(service.calls().empty());
}

TEST(StartDrive, OfNestedDrivesTheDeeperRootHoldingThePathIsTheStartDrive) {
  j4::testing::DriveFixture fixture;
  const auto outer = fixture.add_stick("OUTER", "1111-1111");
  const auto inner_point = outer.mount_point / "inner";
  fs::create_directories(inner_point / "J4 Console");
  fs::create_directories(outer.mount_point / "J4 Console");
  // A second stick mounted inside the first.
  fixture.add_disk("sdz", {65, 0}, true);
  fixture.add_partition("sdz", "sdz1", {65, 1});
  fixture.set_udev_record({65, 1}, "E:ID_FS_TYPE=vfat\nE:ID_FS_UUID=2222-2222\n");
  fixture.add_mount({65, 1}, "/", inner_point, "vfat", "/dev/sdz1");
  portable::SysfsDriveSource drives(fixture.root());
  // Both sticks must be listed, or the lookup below would not be choosing between them.
  ASSERT_EQ(drives.removable_drives().size(), 2u);

  // Both roots hold this path, and the deeper one, `inner_point`, wins.
  const auto found = find_start_drive(inner_point / "J4 Console/j4-console.json", drives);
  ASSERT_TRUE(found.has_value()) << found.error().display();
  EXPECT_EQ(found->root, inner_point.string());
  EXPECT_EQ(found->serial, "2222-2222");
  // A path in the outer stick's own folder is not under `inner_point`, so only the outer drive
  // matches.
  const auto top = find_start_drive(outer.mount_point / "J4 Console/j4-console.json", drives);
  ASSERT_TRUE(top.has_value());
  EXPECT_EQ(top->serial, "1111-1111");
}

TEST(ConsoleKey, ReadsTheWrittenFormAndRefusesEverythingElse) {
  auto pair = core::mesh::generate_mesh_key_pair();
  ASSERT_TRUE(pair.has_value());
  const auto parsed = parse_console_key(core::encode_base64(pair->document()));
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->public_key(), pair->public_key());

  // A text that is not standard base64 fails at decoding, before any key check.
  EXPECT_EQ(parse_console_key("AAAA=").error().display(), "the console key is not standard base64");
  // Forty-eight bytes that decode cleanly but do not form a valid key give a different error code.
  EXPECT_EQ(parse_console_key(core::encode_base64(core::Bytes(48, 1))).error().display(),
            "console_key_invalid");
}

}  // namespace
}  // namespace j4::console
