#pragma once
// The console's configuration file, "j4-console.json", which the desktop
// writes beside the console program on the drive and the console reads at
// start-up. One JSON object in UTF-8, two-space indentation, one key per
// line in exactly this order, no newline after the closing brace:
//
//   {
//     "version": 1,
//     "baseUrl": "https://mesh-api.example",
//     "peerId": "console-7",
//     "token": "<the console's peer credential>",
//     "privateKey": "<base64 of the console's 83-byte PKCS#8 key pair>",
//     "hostId": "desk-1",
//     "hostKey": "ed25519:<base64 of the desktop's public link key>",
//     "address": "192.168.1.20",
//     "port": 47877,
//     "label": "Travel console"
//   }
//
// Texts use standard JSON escaping; characters outside ASCII are written as
// UTF-8, not escaped. The file holds secrets (the credential and the key).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/util/error.hpp"

namespace j4::portable {

inline constexpr std::string_view kConsoleFolderName = "J4 Console";
inline constexpr std::string_view kConsoleProgramName = "J4 Console.exe";
inline constexpr std::string_view kConsoleConfigFileName = "j4-console.json";
// The largest file the console accepts.
inline constexpr std::size_t kConsoleConfigMaxBytes = 16384;
inline constexpr std::uint32_t kConsoleConfigVersion = 1;

struct ConsoleConfig {
  std::uint32_t version = kConsoleConfigVersion;
  std::string base_url;     // the desktop's mesh base address, as stored
  std::string peer_id;      // the console's
  std::string token;        // the console's peer credential
  std::string private_key;  // standard padded base64 of the PKCS#8 document
  std::string host_id;      // the desktop's peer id; may be empty
  std::string host_key;     // the desktop's public key, "ed25519:..."
  std::string address;      // where the console finds the desktop
  std::uint16_t port = 0;
  std::string label;  // the console's name
  friend bool operator==(const ConsoleConfig&, const ConsoleConfig&) = default;
};

// The file's bytes for `config`. Invalid UTF-8 in a text is written as U+FFFD.
std::string write_console_config(const ConsoleConfig& config);

// Reads a file's bytes strictly: one JSON object (white space around it
// allowed, nothing else after it) with each of the ten keys exactly once and
// of its type ("version" an unsigned 32-bit integer, "port" an unsigned 16-bit
// integer, the others texts) and no other key.
// Errors: "console_config_invalid" for more than kConsoleConfigMaxBytes;
// "invalid_json" under a description of the problem (a syntax error, a key
// missing, repeated, unknown or of another type); then
// "console_version_unsupported" for a version other than 1.
core::Result<ConsoleConfig> read_console_config(std::string_view text);

}  // namespace j4::portable
