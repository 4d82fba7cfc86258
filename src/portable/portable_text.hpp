#pragma once
// The message table of the portable console host and the console program: every
// text their portable screens show, the link-status texts, and the sentences
// into which portable error codes are translated.
//
// The desktop shows ids 0 to 58, the console 24 to 60. The prefix texts
// HostActiveAt, AuthorizedMode and ConsoleVersionLabel end without a blank; the
// caller puts one blank between the prefix and what follows.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/mesh/mesh_error.hpp"
#include "core/util/error.hpp"
#include "portable/portable_language.hpp"

namespace j4::portable {

// The numbers are fixed.
enum class PortableText : std::uint8_t {
  HostTitle = 0,
  HostIntro = 1,
  WindowsOnlyNotice = 2,
  PairFirstNotice = 3,
  AddressLabel = 4,
  SameNetworkNotice = 5,
  PortLabel = 6,
  EnableHost = 7,
  HostActiveAt = 8,
  KeepOpenNotice = 9,
  DisableHost = 10,
  CreateConsoleHeading = 11,
  RefreshDrives = 12,
  ConsoleNameLabel = 13,
  CreateConsoleNotice = 14,
  CreateConsoleButton = 15,
  PreparingDrive = 16,
  AccessRequestsHeading = 17,
  AllowConsoleHear = 18,
  AllowConsolePlay = 19,
  GenerateCode = 20,
  EnterCodeNotice = 21,
  NoPendingRequests = 22,
  DenyOrEnd = 23,
  ModeReceive = 24,
  ModeTransmit = 25,
  ModeOff = 26,
  UsbRequired = 27,
  ConsoleTitle = 28,
  ConsoleIntro = 29,
  RequestAccess = 30,
  RequestingAccess = 31,
  GenerateCodeHint = 32,
  CodeFieldLabel = 33,
  ValidateAndConnect = 34,
  AccessAuthorized = 35,
  ReverseDirection = 36,
  StreamingNotice = 37,
  LockAndDisconnect = 38,
  DefaultConsoleName = 39,
  ConnectingAudio = 40,
  AudioConnected = 41,
  AudioOff = 42,
  ConsoleLocked = 43,
  AuthorizedMode = 44,
  RequestToast = 45,
  TabName = 46,
  DeviceRequesting = 47,  // carries {device}
  ConsoleCreated = 48,    // carries {path}
  CodeInvalid = 49,
  AccessExpired = 50,
  AlreadyBusy = 51,
  LinkRevoked = 52,
  DirectionDenied = 53,
  CheckPairing = 54,
  CannotConnect = 55,
  AudioUnavailable = 56,
  DriveRemoved = 57,
  GenericFailure = 58,
  ConsoleVersionLabel = 59,
  NeverUpdatesNotice = 60,
};

inline constexpr std::size_t kPortableTextCount = 61;

// The text of `id` in `language` (English for a value outside the three). The
// view borrows a static NUL-terminated literal, so its data() may go to C APIs.
// An id outside the table gives an empty text.
std::string_view portable_text(PortableText id, PortableLanguage language);
// The same in the process language; the first text lookup settles it.
std::string_view portable_text(PortableText id);

// `text` with every "{" + name + "}" replaced by `value`, scanning left to right
// without overlaps; an inserted value is not scanned again. A text without the
// placeholder comes back unchanged.
std::string substitute_placeholder(std::string_view text, std::string_view name,
                                   std::string_view value);

// The text of `id` with its placeholder `name` ("device" in DeviceRequesting,
// "path" in ConsoleCreated) filled with `value`.
std::string fill_placeholders(PortableText id, std::string_view name, std::string_view value,
                              PortableLanguage language);
// The same in the process language.
std::string fill_placeholders(PortableText id, std::string_view name, std::string_view value);

// The message that a user sees for an error whose display text is
// `error_text`. The match is exact and case-sensitive on the whole text, so a
// code wrapped in context gives GenericFailure; any other text beginning with
// "audio_" gives AudioUnavailable, and every unknown text GenericFailure.
PortableText portable_text_for_error_text(std::string_view error_text);

// The text, in `language`, of the message for `error`'s display form.
std::string_view portable_message_for_error(const core::Error& error, PortableLanguage language);
// The same in the process language.
std::string_view portable_message_for_error(const core::Error& error);

// An error whose display text is the code's name ("peer_offline"), so that
// portable_message_for_error can translate a mesh link failure.
core::Error error_code_text(core::mesh::MeshErrorCode code);

}  // namespace j4::portable
