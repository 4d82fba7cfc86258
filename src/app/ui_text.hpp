#pragma once
// The desktop's UI string table: every text of the shell, the account screen,
// the sign-in callback page, the diagnostics block and the update notice, in
// the three process languages.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "portable/portable_language.hpp"

namespace j4::app {

// The numbers are fixed.
enum class UiTextKey : std::uint8_t {
  NavAccount = 0,
  NavNotifications = 1,
  NavDeliveries = 2,
  NavMesh = 3,
  NavSystem = 4,
  WelcomeTitle = 5,
  SignInIntro = 6,
  SignInButton = 7,
  SignInFailed = 8,
  SignInPending = 9,
  CallbackReceived = 10,
  CallbackInvalid = 11,
  Cancel = 12,
  TryAgain = 13,
  SavingCredentials = 14,
  ChooseSpaceHeading = 15,
  NoEligibleSpace = 16,
  ComputerNameLabel = 17,
  LinkWithoutSharingNotice = 18,
  LinkComputerButton = 19,
  SignInOtherAccount = 20,
  LinkedNotice = 21,
  UnlinkButton = 22,
  DiagnosticsHeading = 23,
  UpdateNotice = 24,
  DiagnosticsNote = 25,
  OpenLogsFolder = 26,
  ExportDiagnostics = 27,
  DiagnosticsExported = 28,
  LogsInaccessible = 29,
  AboutHeading = 30,
  InstalledVersionLabel = 31,
  PublishedNewerLabel = 32,
  PublishedSameLabel = 33,
  PublishedUnknown = 34,
  NeverUpdatesNotice = 35,
  StartupFailed = 36,
};

inline constexpr std::size_t kUiTextKeyCount = 37;

// The text of `key` in `language`: Portuguese for pt-BR, Spanish for es-ES and
// English otherwise. The view borrows a static NUL-terminated literal, so its
// data() may go to C APIs. A key outside the table gives an empty text.
std::string_view ui_text(UiTextKey key, portable::PortableLanguage language);
// The same in the process language; the first text lookup settles it.
std::string_view ui_text(UiTextKey key);

}  // namespace j4::app
