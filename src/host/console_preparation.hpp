#pragma once
// Preparing a removable drive as a portable console, on the host worker's
// thread inside one turn: a new folder "J4 Console" on the drive with a copy
// of the console program and its configuration file (console_config.hpp),
// and the console registered with the mesh service in between.
//
// In order, each step that fails ending the preparation with its error:
//   0. the label and address must leave room in the configuration file
//      (16384 bytes at most): else "console_config_too_large"
//   1. the drive must still be there ("usb_removed")
//   2. create the folder, which must not exist; nothing on the drive is
//      touched when this fails
//   3. the drive must still be there
//   4. the console's key pair ("link_key_unavailable")
//   5-7. copy the program, in pieces of at most 8 KiB, into "J4 Console.exe"
//      (a new file, 0755)
//   8. flush it: the file, then the folder, then the drive's root
//   9. the drive must still be there
//  10. POST "create" with the label, the console's and the desktop's public
//      keys, the address and the port
//  11. the reply must hold "peerId" and "token" as texts ("invalid_response");
//      "hostId" is taken when it is a text; the whole file must fit
//  12. the drive must still be there
//  13-15. write "j4-console.json" (a new file, 0644) and flush it as in 8
//  16. the drive must still be there
// The worker's stop flag is looked at between the pieces of the copy and
// before steps 10 and 13: a stop fails the preparation with
// "preparation_stopped", so that a window closed meanwhile leaves no half
// folder behind.
//
// Clean-up, after a failure at steps 3 to 16, and only while the same drive
// (same root, same serial) is there: the files this preparation created are
// removed, then the folder (which stays when it is not empty). A console
// registered at step 10 stays registered at the service.

#include <filesystem>
#include <functional>
#include <string>

#include "core/mesh/mesh_key_pair.hpp"
#include "core/util/error.hpp"
#include "core/util/json.hpp"
#include "host/drive_files.hpp"
#include "portable/removable_drive.hpp"
#include "portable/stop_flag.hpp"
#include "portable/worker_messages.hpp"

namespace j4::host {

// One call of the host's portable client (portable_api_call).
using PortableCall = std::function<core::Result<core::json::Json>(core::json::Json body)>;
using KeyPairMaker =
    std::function<std::expected<core::mesh::MeshKeyPair, core::mesh::MeshErrorCode>()>;

struct ConsolePreparation {
  // Where the drive is looked for; without one it counts as gone.
  const portable::DriveSource* drives = nullptr;
  // Null: PosixDriveFiles.
  DriveFiles* files = nullptr;
  PortableCall call;
  // The desktop's link key pair: its public key is the console's "hostKey".
  const core::mesh::MeshKeyPair* host_key = nullptr;
  // The desktop's mesh enrollment base address, as stored: the console's
  // "baseUrl".
  std::string base_url;
  // The worker's; may be null.
  portable::StopFlag worker_stop;
  // Null: generate_mesh_key_pair.
  KeyPairMaker make_key;
};

// Runs the steps above for `command`. Returns the path of the copied program
// or the error of the step that failed (after the clean-up).
core::Result<std::filesystem::path> prepare_console(const portable::command::CreateConsole& command,
                                                    const ConsolePreparation& context);

// The text of the Message that reports `outcome`: ConsoleCreated naming the
// program's path, or the error's portable message.
std::string console_preparation_message(const core::Result<std::filesystem::path>& outcome);

}  // namespace j4::host
