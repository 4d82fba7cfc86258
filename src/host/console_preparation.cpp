/*
 * Prepares a console folder on a removable drive in three stages. It copies the executable named
 * in the command, registers a freshly made key with the service through the context's callback,
 * and writes the resulting configuration. Every file operation goes through DriveFiles, which the
 * context may replace. Preparation serves one run: run checks that the configuration would fit and
 * creates the folder, then fill_folder does the work, re-checking between stages that the drive is
 * still present and that the worker has not been told to stop. Created records what exists, so
 * that a failure removes it.
 */
#include "host/console_preparation.hpp"

#include <array>
#include <optional>

#include "core/mesh/peer_key.hpp"
#include "core/util/base64.hpp"
#include "portable/console_config.hpp"
#include "portable/portable_text.hpp"

namespace j4::host {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;
using portable::ConsoleConfig;

// The copy buffer's size; the buffer itself lives on copy_program's stack.
constexpr std::size_t kCopyPiece = 8192;
constexpr mode_t kFolderMode = 0755;
constexpr mode_t kProgramMode = 0755;
constexpr mode_t kConfigMode = 0644;

// What the preparation has put on the drive so far, for the clean-up.
struct Created {
  fs::path folder;
  fs::path program;
  fs::path config;
  // Set only after create_file has succeeded; the folder needs no flag, because clean_up runs only
  // after the folder was created.
  bool program_made = false;
  bool config_made = false;
};

class Preparation {
 public:
  Preparation(const portable::command::CreateConsole& command, const ConsolePreparation& context)
      : command_(command), context_(context) {}

  core::Result<fs::path> run() {
    // The check runs before anything touches the drive, with a placeholder key, so an overlong
    // label or address fails without writing; it is repeated with the real values later.
    if (auto fits = check_size(config_without_reply()); !fits) return std::unexpected(fits.error());
    if (!present()) return core::fail_code("usb_removed");
    created_.folder = fs::path(command_.drive.root) / portable::kConsoleFolderName;
    created_.program = created_.folder / portable::kConsoleProgramName;
    created_.config = created_.folder / portable::kConsoleConfigFileName;
    // A failure here returns without clean_up, so nothing at the folder path gets removed.
    if (auto made = files().create_directory(created_.folder, kFolderMode); !made) {
      return std::unexpected(made.error());
    }
    auto done = fill_folder();
    if (!done) {
      clean_up();
      return std::unexpected(std::move(done.error()));
    }
    return created_.program;
  }

 private:
  DriveFiles& files() const {
    // Never destroyed: a worker left running at exit may still use it.
    static PosixDriveFiles* const posix = new PosixDriveFiles;
    // With no files set in the context, a process-wide POSIX implementation is used.
    return context_.files != nullptr ? *context_.files : *posix;
  }

  bool present() const {
    // With no drive list in the context, the drive counts as removed.
    return context_.drives != nullptr &&
           portable::drive_still_present(command_.drive, *context_.drives);
  }

  core::Status check_present() const {
    if (!present()) return core::fail_code("usb_removed");
    return {};
  }

  core::Status check_not_stopped() const {
    if (context_.worker_stop && context_.worker_stop->is_set()) {
      return core::fail_code("preparation_stopped");
    }
    return {};
  }

  static core::Status check_size(const ConsoleConfig& config) {
    if (portable::write_console_config(config).size() > portable::kConsoleConfigMaxBytes) {
      return core::fail_code("console_config_too_large");
    }
    return {};
  }

  // The configuration as far as it is known before the service answers: the
  // key has a fixed length, the reply's texts are left empty.
  ConsoleConfig config_without_reply() const {
    ConsoleConfig config;
    config.base_url = context_.base_url;
    config.private_key = std::string(112, 'A');
    config.host_key = context_.host_key != nullptr
                          ? core::mesh::encode_public_key(context_.host_key->public_key())
                          : std::string();
    config.address = command_.address;
    config.port = command_.port;
    config.label = command_.label;
    return config;
  }

  // Steps 3 to 16.
  core::Status fill_folder() {
    if (auto ok = check_present(); !ok) return ok;
    // With no make_key set in the context, the mesh key generator is used.
    const KeyPairMaker make_key =
        context_.make_key ? context_.make_key : KeyPairMaker(core::mesh::generate_mesh_key_pair);
    auto key = make_key();
    if (!key) return core::fail_code("link_key_unavailable");
    // The copy comes before the service call, so a failed copy is cleaned up without the service
    // ever having been asked.
    if (auto ok = copy_program(); !ok) return ok;
    if (auto ok = check_present(); !ok) return ok;
    if (auto ok = check_not_stopped(); !ok) return ok;

    auto reply = register_console(*key);
    if (!reply) return std::unexpected(std::move(reply.error()));
    ConsoleConfig config = config_without_reply();
    config.private_key = core::encode_base64(key->document());
    const auto peer_id = json::get_string(*reply, "peerId");
    const auto token = json::get_string(*reply, "token");
    // peerId and token are required; hostId may be missing and then becomes empty.
    if (!peer_id || !token) return core::fail_code("invalid_response");
    config.peer_id = *peer_id;
    config.token = *token;
    config.host_id = json::get_string(*reply, "hostId").value_or("");
    // This second check uses the real key and the reply's texts, which can be longer than the
    // placeholders.
    if (auto ok = check_size(config); !ok) return ok;

    if (auto ok = check_present(); !ok) return ok;
    if (auto ok = check_not_stopped(); !ok) return ok;
    if (auto ok = write_config(config); !ok) return ok;
    // A drive pulled while the config was written still reports usb_removed; clean_up then finds
    // no drive and touches nothing.
    return check_present();
  }

  // Steps 5 to 8; both files are closed when it returns.
  core::Status copy_program() {
    auto source = files().open_for_reading(command_.executable_path);
    if (!source) return std::unexpected(std::move(source.error()));
    auto target = files().create_file(created_.program, kProgramMode);
    if (!target) return std::unexpected(std::move(target.error()));
    created_.program_made = true;
    std::array<std::uint8_t, kCopyPiece> piece{};
    for (;;) {
      // The stop flag is checked before each piece, so a stop takes effect within one 8192-byte
      // piece.
      if (auto ok = check_not_stopped(); !ok) return ok;
      auto got = files().read(source->get(), piece);
      if (!got) return std::unexpected(std::move(got.error()));
      if (*got == 0) break;
      // Only the bytes read are written: a 20,000-byte program goes as 8192, 8192 and 3616 bytes,
      // and then a read of 0 ends the loop.
      if (auto ok = files().write_all(target->get(), std::span(piece).first(*got)); !ok) return ok;
    }
    return flush(target->get());
  }

  core::Result<json::Json> register_console(const core::mesh::MeshKeyPair& key) const {
    // With no call set in the context, this fails without a request being made.
    if (!context_.call) return core::fail_code("portable_request_failed");
    json::Json body = {
        {"op", "create"},
        {"label", command_.label},
        {"publicKey", core::mesh::encode_public_key(key.public_key())},
        {"hostKey", context_.host_key != nullptr
                        ? core::mesh::encode_public_key(context_.host_key->public_key())
                        : ""},
        {"address", command_.address},
        {"port", command_.port}};
    return context_.call(std::move(body));
  }

  // Steps 13 to 15.
  core::Status write_config(const ConsoleConfig& config) {
    auto file = files().create_file(created_.config, kConfigMode);
    if (!file) return std::unexpected(std::move(file.error()));
    created_.config_made = true;
    const std::string text = portable::write_console_config(config);
    if (auto ok = files().write_all(file->get(), core::as_bytes(text)); !ok) return ok;
    return flush(file->get());
  }

  // The user pulls the drive as soon as the done text shows: the file, the
  // new folder's entry for it and the folder's own entry in the root.
  core::Status flush(int fd) {
    if (auto ok = files().sync_file(fd); !ok) return ok;
    if (auto ok = files().sync_directory(created_.folder); !ok) return ok;
    return files().sync_directory(command_.drive.root);
  }

  // Removes the config, the program and then the folder, the reverse of their creation; results
  // are ignored, so one failure does not stop the rest.
  void clean_up() {
    if (!present()) return;  // another drive may be there now
    if (created_.config_made) (void)files().remove_file(created_.config);
    if (created_.program_made) (void)files().remove_file(created_.program);
    (void)files().remove_directory(created_.folder);
  }

  const portable::command::CreateConsole& command_;
  const ConsolePreparation& context_;
  Created created_;
};

}  // namespace

core::Result<fs::path> prepare_console(const portable::command::CreateConsole& command,
                                       const ConsolePreparation& context) {
  // The Preparation holds only references, which stay valid because run finishes before this
  // returns.
  return Preparation(command, context).run();
}

std::string console_preparation_message(const core::Result<fs::path>& outcome) {
  if (outcome) {
    // On success, the path filled in is the copied program's path inside the new folder.
    return portable::fill_placeholders(portable::PortableText::ConsoleCreated, "path",
                                       outcome->string());
  }
  return std::string(portable::portable_message_for_error(outcome.error()));
}

}  // namespace j4::host
