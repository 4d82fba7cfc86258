// The console's configuration file and the service's "create" reply that fills
// it. A file that reads is at most 16 KiB, reads the same whatever the
// spelling of its JSON, and is written back to a file that reads as the same
// configuration when the written form fits those 16 KiB (and is refused as too
// long when not); any configuration written reads back as itself. Preparing a
// console on any "create" reply either writes a configuration that reads back
// with the reply's peer id, credential and host id beside the desktop's own
// values and a "privateKey" that the console takes for its key, or fails with
// nothing left on the drive. The console's key text reads exactly when it is
// base64 of a key document that loads, as that document's key pair.

#include "portable/console_config.hpp"

#include <fuzzer/FuzzedDataProvider.h>

#include <map>
#include <set>

#include "console/console_key.hpp"
#include "core/mesh/mesh_key_pair.hpp"
#include "core/mesh/peer_key.hpp"
#include "core/util/base64.hpp"
#include "core/util/json.hpp"
#include "core/util/text.hpp"
#include "fuzz_check.hpp"
#include "host/console_preparation.hpp"
#include "json_non_finite.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = j4::core::json;
namespace portable = j4::portable;
using j4::core::Result;
using j4::core::Status;

void check_console_key(const std::string& text) {
  const auto key = j4::console::parse_console_key(text);
  const auto document = j4::core::decode_base64(text);
  if (!document) {
    FUZZ_CHECK(!key && !key.error().has_code());
    return;
  }
  const auto loaded = j4::core::mesh::load_mesh_key_pair(*document);
  FUZZ_CHECK(key.has_value() == loaded.has_value());
  if (!key) {
    FUZZ_CHECK(key.error().code_text() == "console_key_invalid");
    return;
  }
  FUZZ_CHECK(std::ranges::equal(key->document(), *document));
  FUZZ_CHECK(key->public_key() == loaded->public_key());
}

void check_file(std::string_view text) {
  const auto config = portable::read_console_config(text);
  // Not respelt when it holds a number beyond a double: that reads as
  // infinite and is written as null.
  if (const auto parsed = json::parse_strict(text);
      parsed && !j4::fuzz::holds_non_finite(*parsed)) {
    const std::string compact = json::dump(*parsed);
    const auto respelt = portable::read_console_config(compact);
    if (std::max(text.size(), compact.size()) <= portable::kConsoleConfigMaxBytes) {
      FUZZ_CHECK(respelt.has_value() == config.has_value());
      if (config) FUZZ_CHECK(*respelt == *config);
    }
  }
  if (!config) return;
  check_console_key(config->private_key);
  FUZZ_CHECK(text.size() <= portable::kConsoleConfigMaxBytes);
  // The written form is indented: that of a compact file near the bound may
  // not fit, and the console then refuses it as it would any file that long.
  const std::string written = portable::write_console_config(*config);
  const auto reread = portable::read_console_config(written);
  if (written.size() <= portable::kConsoleConfigMaxBytes) {
    FUZZ_CHECK(reread == config);
  } else {
    FUZZ_CHECK(!reread && reread.error().code_text() == "console_config_invalid");
  }
}

std::string utf8_text(FuzzedDataProvider& input, std::size_t most) {
  return j4::core::decode_utf8_lossy(input.ConsumeRandomLengthString(most));
}

void check_written(FuzzedDataProvider& input) {
  portable::ConsoleConfig config;
  config.base_url = utf8_text(input, 64);
  config.peer_id = utf8_text(input, 64);
  config.token = utf8_text(input, 64);
  config.private_key = utf8_text(input, 128);
  config.host_id = utf8_text(input, 64);
  config.host_key = utf8_text(input, 64);
  config.address = utf8_text(input, 64);
  config.port = input.ConsumeIntegral<std::uint16_t>();
  config.label = utf8_text(input, 64);
  const std::string file = portable::write_console_config(config);
  FUZZ_CHECK(!file.ends_with('\n'));
  FUZZ_CHECK(portable::read_console_config(file) == config);
}

// A drive in memory, on which the preparation's files can be followed.
class MemoryDrive final : public j4::host::DriveFiles, public portable::DriveSource {
 public:
  explicit MemoryDrive(std::string program) : program_(std::move(program)) {}

  portable::RemovableDrive drive{"/media/fuzz/STICK", "4A3B-9C01"};
  std::set<fs::path> folders;
  std::map<fs::path, std::string> files;

  std::vector<portable::RemovableDrive> removable_drives() const override { return {drive}; }

  Status create_directory(const fs::path& dir, mode_t) override {
    if (!folders.insert(dir).second) return j4::core::fail("creating: File exists");
    return {};
  }
  Result<j4::core::UniqueFd> open_for_reading(const fs::path&) override {
    read_at_ = 0;
    return j4::core::UniqueFd();
  }
  Result<j4::core::UniqueFd> create_file(const fs::path& file, mode_t) override {
    if (!folders.contains(file.parent_path()) || files.contains(file)) {
      return j4::core::fail("creating: no such folder or file exists");
    }
    files[file];
    writing_ = file;
    return j4::core::UniqueFd();
  }
  Result<std::size_t> read(int, std::span<std::uint8_t> buffer) override {
    const std::size_t n = std::min(buffer.size(), program_.size() - read_at_);
    std::copy_n(program_.data() + read_at_, n, buffer.data());
    read_at_ += n;
    return n;
  }
  Status write_all(int, std::span<const std::uint8_t> bytes) override {
    files.at(writing_).append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return {};
  }
  Status sync_file(int) override { return {}; }
  Status sync_directory(const fs::path&) override { return {}; }
  Status remove_file(const fs::path& file) override {
    files.erase(file);
    return {};
  }
  Status remove_directory(const fs::path& dir) override {
    for (const auto& [file, bytes] : files) {
      if (file.parent_path() == dir) return j4::core::fail("removing: Directory not empty");
    }
    folders.erase(dir);
    return {};
  }

 private:
  std::string program_;
  std::size_t read_at_ = 0;
  fs::path writing_;
};

struct Keys {
  j4::core::mesh::MeshKeyPair host;
  j4::core::mesh::MeshKeyPair console;
};

const Keys& keys() {
  static const Keys* made = [] {
    auto host = j4::core::mesh::generate_mesh_key_pair();
    auto console = j4::core::mesh::generate_mesh_key_pair();
    FUZZ_CHECK(host && console);
    return new Keys{std::move(*host), std::move(*console)};
  }();
  return *made;
}

void check_create_reply(FuzzedDataProvider& input) {
  portable::command::CreateConsole command;
  command.label = utf8_text(input, 64);
  command.address = utf8_text(input, 64);
  command.port = input.ConsumeIntegral<std::uint16_t>();
  command.executable_path = "/opt/j4/J4 Console.exe";
  const std::string base_url = utf8_text(input, 64);
  const std::string program = input.ConsumeRandomLengthString(20'000);
  const std::string reply_body = input.ConsumeRemainingBytesAsString();

  MemoryDrive drive(program);
  command.drive = drive.drive;
  j4::host::ConsolePreparation context;
  context.drives = &drive;
  context.files = &drive;
  context.host_key = &keys().host;
  context.base_url = base_url;
  context.make_key = [] { return keys().console; };
  context.call = [&](json::Json) -> Result<json::Json> { return json::parse_strict(reply_body); };
  const auto outcome = j4::host::prepare_console(command, context);

  const fs::path folder = fs::path(drive.drive.root) / portable::kConsoleFolderName;
  const auto reply = json::parse_strict(reply_body);
  if (!outcome) {
    FUZZ_CHECK(drive.files.empty() && drive.folders.empty());
    // A reply with both texts fails only for a file that would be too large.
    if (reply && json::get_string(*reply, "peerId") && json::get_string(*reply, "token")) {
      FUZZ_CHECK(outcome.error().has_code() &&
                 outcome.error().code_text() == "console_config_too_large");
    }
    return;
  }
  FUZZ_CHECK(*outcome == folder / portable::kConsoleProgramName);
  FUZZ_CHECK(drive.files.size() == 2 && drive.files.at(*outcome) == program);
  FUZZ_CHECK(reply.has_value());

  const auto config =
      portable::read_console_config(drive.files.at(folder / portable::kConsoleConfigFileName));
  FUZZ_CHECK(config.has_value());
  FUZZ_CHECK(config->peer_id == json::get_string(*reply, "peerId"));
  FUZZ_CHECK(config->token == json::get_string(*reply, "token"));
  FUZZ_CHECK(config->host_id == json::get_string(*reply, "hostId").value_or(""));
  FUZZ_CHECK(config->label == command.label && config->address == command.address);
  FUZZ_CHECK(config->port == command.port && config->base_url == base_url);
  FUZZ_CHECK(config->host_key == j4::core::mesh::encode_public_key(keys().host.public_key()));
  const auto console_key = j4::console::parse_console_key(config->private_key);
  FUZZ_CHECK(console_key && std::ranges::equal(console_key->document(), keys().console.document()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 0 && (data[0] == '{' || data[0] == ' ' || data[0] == '\n')) {
    // A file as the console reads it from its drive.
    check_file(j4::fuzz::as_text({data, size}));
    return 0;
  }
  FuzzedDataProvider input(data, size);
  if (input.ConsumeBool()) {
    check_written(input);
  } else {
    check_create_reply(input);
  }
  return 0;
}
