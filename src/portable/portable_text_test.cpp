/*
 * Checks the portable text table and the functions that read it. Every id below kPortableTextCount
 * must have a non-empty, valid UTF-8, already trimmed text in each of the three languages, and
 * only the two placeholder rows may contain braces. The remaining tests cover how placeholders are
 * substituted, how error texts map to message rows, and how the language is taken from the process
 * locale when the caller names none.
 */
#include "portable/portable_text.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/util/text.hpp"

namespace j4::portable {
namespace {

using core::mesh::MeshErrorCode;

// The three languages that have their own column; a language value outside these is tested
// separately, in the fallback test.
constexpr PortableLanguage kLanguages[] = {PortableLanguage::PtBr, PortableLanguage::EnUs,
                                           PortableLanguage::EsEs};

// Treats every index from 0 to kPortableTextCount - 1 as a valid id, so the ids must be numbered
// without gaps.
PortableText id_at(std::size_t i) { return static_cast<PortableText>(i); }

TEST(PortableTextTable, EveryIdHasThreeCleanTexts) {
  for (std::size_t i = 0; i < kPortableTextCount; ++i) {
    for (auto language : kLanguages) {
      const auto text = portable_text(id_at(i), language);
      SCOPED_TRACE(::testing::Message() << "id " << i << ' ' << portable_language_tag(language));
      ASSERT_FALSE(text.empty());
      EXPECT_TRUE(core::is_valid_utf8(text));
      EXPECT_EQ(core::trim(text), text);
      // Reads one byte past the view: the text must sit just before a NUL terminator, so its
      // data() can be used where a C string is needed.
      EXPECT_EQ(text.data()[text.size()], '\0');
      // Three full stops, never the ellipsis character.
      EXPECT_EQ(text.find("\u2026"), std::string_view::npos);
    }
  }
}

TEST(PortableTextTable, OnlyThePlaceholderRowsCarryAPlaceholder) {
  for (std::size_t i = 0; i < kPortableTextCount; ++i) {
    for (auto language : kLanguages) {
      const auto text = portable_text(id_at(i), language);
      const bool has_device = text.find("{device}") != std::string_view::npos;
      const bool has_path = text.find("{path}") != std::string_view::npos;
      // Each placeholder belongs to exactly one row: {device} only to DeviceRequesting and {path}
      // only to ConsoleCreated.
      EXPECT_EQ(has_device, id_at(i) == PortableText::DeviceRequesting) << i;
      EXPECT_EQ(has_path, id_at(i) == PortableText::ConsoleCreated) << i;
      if (!has_device && !has_path) {
        // Any other brace is rejected, so a misspelled placeholder fails here instead of showing
        // up raw on screen.
        EXPECT_EQ(text.find('{'), std::string_view::npos) << i;
      }
    }
  }
}

TEST(PortableTextTable, PrefixAndProgressTextsKeepTheirEndings) {
  for (auto language : kLanguages) {
    for (auto id : {PortableText::HostActiveAt, PortableText::AuthorizedMode,
                    PortableText::ConsoleVersionLabel}) {
      // These texts are followed directly by other text, such as the mode name after "Mode:", so
      // they must not end in a space.
      EXPECT_FALSE(portable_text(id, language).ends_with(' ')) << static_cast<int>(id);
    }
    for (auto id : {PortableText::PreparingDrive, PortableText::RequestingAccess,
                    PortableText::ConnectingAudio}) {
      EXPECT_TRUE(portable_text(id, language).ends_with("...")) << static_cast<int>(id);
    }
  }
}

TEST(PortableTextTable, EnglishIsTheFallbackColumn) {
  // A language value that has no column must read exactly the English text for every id.
  const auto unknown = static_cast<PortableLanguage>(7);
  for (std::size_t i = 0; i < kPortableTextCount; ++i) {
    EXPECT_EQ(portable_text(id_at(i), unknown), portable_text(id_at(i), PortableLanguage::EnUs));
  }
  // An id at or past the count gives an empty text instead of reading outside the table.
  EXPECT_EQ(portable_text(id_at(kPortableTextCount), PortableLanguage::EnUs), "");
  EXPECT_EQ(portable_text(id_at(255), PortableLanguage::PtBr), "");
}

// The rows whose wording other code and users rely on: mode names, link-status
// texts, titles and the tab name.
TEST(PortableTextTable, SharedRowsReadAsAgreed) {
  const struct {
    PortableText id;
    std::string_view pt, en, es;
  } rows[] = {
      {PortableText::HostTitle, "Console portátil de áudio", "Portable audio console",
       "Consola de audio portátil"},
      {PortableText::ModeReceive, "Receber áudio do computador principal",
       "Receive audio from the main computer", "Recibir audio del equipo principal"},
      {PortableText::ModeTransmit, "Transmitir áudio deste computador",
       "Transmit audio from this computer", "Transmitir audio de este equipo"},
      {PortableText::ModeOff, "Desligado", "Off", "Apagado"},
      {PortableText::ConsoleTitle, "J4 Console portátil", "J4 Portable Console",
       "J4 Consola portátil"},
      {PortableText::ConnectingAudio, "Conectando ao áudio...", "Connecting audio...",
       "Conectando audio..."},
      {PortableText::AudioConnected, "Áudio conectado", "Audio connected", "Audio conectado"},
      {PortableText::AudioOff, "Áudio desligado", "Audio off", "Audio apagado"},
      {PortableText::AuthorizedMode,
       "Console autorizado. Modo:", "Console authorized. Mode:", "Consola autorizada. Modo:"},
      {PortableText::TabName, "Console portátil", "Portable console", "Consola portátil"},
      {PortableText::GenericFailure,
       "Não foi possível concluir. Confira a conexão e se o Mesh está atualizado; depois tente "
       "novamente.",
       "Could not complete the request. Check the connection and Mesh update, then try again.",
       "No se pudo completar la solicitud. Comprueba la conexión y la actualización de Mesh, e "
       "inténtalo de nuevo."},
  };
  // Each column is compared whole and exactly, so even a punctuation change in one language fails
  // the test.
  for (const auto& row : rows) {
    EXPECT_EQ(portable_text(row.id, PortableLanguage::PtBr), row.pt);
    EXPECT_EQ(portable_text(row.id, PortableLanguage::EnUs), row.en);
    EXPECT_EQ(portable_text(row.id, PortableLanguage::EsEs), row.es);
  }
}

// Looks up the row in the given language and replaces {name} with the value; the expected strings
// show where the placeholder sits in each translation.
TEST(FillPlaceholders, FillsTheRowPlaceholderInEachLanguage) {
  EXPECT_EQ(
      fill_placeholders(PortableText::DeviceRequesting, "device", "Sala 2", PortableLanguage::EnUs),
      "Sala 2 is requesting access. Generate a code only if you started this request.");
  EXPECT_EQ(
      fill_placeholders(PortableText::DeviceRequesting, "device", "Sala 2", PortableLanguage::PtBr),
      "Sala 2 está pedindo acesso. Gere um código somente se você iniciou essa "
      "solicitação.");
  EXPECT_EQ(fill_placeholders(PortableText::ConsoleCreated, "path", "/media/usb/J4 Console",
                              PortableLanguage::EsEs),
            "Consola creada en /media/usb/J4 Console. Abre J4 Console.exe en el otro equipo.");
}

// Only the placeholder is removed, so the English row, which opens with {device}, becomes " is
// requesting access...", leading space included.
TEST(FillPlaceholders, EmptyValueLeavesTheSurroundingText) {
  const auto text =
      fill_placeholders(PortableText::DeviceRequesting, "device", "", PortableLanguage::EnUs);
  EXPECT_TRUE(text.starts_with(" is requesting access")) << text;
}

// A name that the row does not contain changes nothing, even when the row has a different
// placeholder.
TEST(FillPlaceholders, TextWithoutThatPlaceholderComesBackUnchanged) {
  for (auto language : kLanguages) {
    EXPECT_EQ(fill_placeholders(PortableText::HostTitle, "device", "X", language),
              portable_text(PortableText::HostTitle, language));
    EXPECT_EQ(fill_placeholders(PortableText::DeviceRequesting, "path", "X", language),
              portable_text(PortableText::DeviceRequesting, language));
  }
}

// Traces: "{{a}}" matches only the inner "{a}", so the outer braces stay and the result is "{v}".
// "{a" has no closing brace and is left alone. Matching is case-sensitive, so "{A}" stays. An
// empty name matches "{}".
TEST(SubstitutePlaceholder, ScansLeftToRightWithoutOverlaps) {
  const struct {
    std::string_view text, name, value, expected;
  } cases[] = {
      {"{a} and {a}", "a", "x", "x and x"},
      {"{a}{a}", "a", "{a}", "{a}{a}"},  // an inserted value is not scanned again
      {"{{a}}", "a", "v", "{v}"},
      {"{a", "a", "v", "{a"},
      {"{A}", "a", "v", "{A}"},
      {"no placeholder", "a", "v", "no placeholder"},
      {"", "a", "v", ""},
      {"{}", "", "v", "v"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(substitute_placeholder(c.text, c.name, c.value), c.expected) << c.text;
  }
}

// Matching is on the whole string and is case-sensitive, with no trimming and no substring search.
// The one pattern match is the "audio_" prefix: "audio_" alone matches, while "audio", "audi_" and
// "x_audio_failed" fall to GenericFailure.
TEST(ErrorTranslation, EachErrorTextHasItsMessage) {
  const struct {
    std::string_view error_text;
    PortableText expected;
  } cases[] = {
      {"usb_removed", PortableText::DriveRemoved},
      {"peer_revoked", PortableText::LinkRevoked},
      {"invalid_token", PortableText::LinkRevoked},
      {"peer_offline", PortableText::CannotConnect},
      {"mesh_unreachable", PortableText::CannotConnect},
      {"usb_required", PortableText::UsbRequired},
      {"portable_busy", PortableText::AlreadyBusy},
      {"portable_changed", PortableText::AlreadyBusy},
      {"mesh_not_ready", PortableText::CheckPairing},
      {"mesh_token_unavailable", PortableText::CheckPairing},
      {"portable_host_unavailable", PortableText::CheckPairing},
      {"portable_code_invalid", PortableText::CodeInvalid},
      {"portable_session_expired", PortableText::AccessExpired},
      {"portable_direction_denied", PortableText::DirectionDenied},
      {"audio_worker_failed", PortableText::AudioUnavailable},
      {"audio_packet_invalid", PortableText::AudioUnavailable},
      {"audio_", PortableText::AudioUnavailable},
      {"audio", PortableText::GenericFailure},
      {"audi_", PortableText::GenericFailure},
      {"Audio_worker_failed", PortableText::GenericFailure},
      {"x_audio_failed", PortableText::GenericFailure},
      {"USB_REMOVED", PortableText::GenericFailure},
      {"usb_removed ", PortableText::GenericFailure},
      {"usb_removed: the volume went away", PortableText::GenericFailure},
      {"preparing the drive: usb_removed", PortableText::GenericFailure},
      {"link_protocol_error", PortableText::GenericFailure},
      {"invalid_response", PortableText::GenericFailure},
      {"random_unavailable", PortableText::GenericFailure},
      {"link_key_unavailable", PortableText::GenericFailure},
      {"portable_request_failed", PortableText::GenericFailure},
      {"mesh_https_required", PortableText::GenericFailure},
      {"", PortableText::GenericFailure},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(portable_text_for_error_text(c.error_text), c.expected) << '"' << c.error_text << '"';
  }
}

// The error's full display text is matched. A message error such as "audio_capture_failed" still
// hits the audio prefix, but adding context changes the display text, so a known code wrapped in
// context becomes GenericFailure.
TEST(ErrorTranslation, UsesTheErrorsWholeDisplayText) {
  const auto en = PortableLanguage::EnUs;
  EXPECT_EQ(portable_message_for_error(core::Error::code("usb_removed"), en),
            portable_text(PortableText::DriveRemoved, en));
  EXPECT_EQ(portable_message_for_error(core::Error::code("usb_removed"), PortableLanguage::PtBr),
            "O pendrive foi removido ou substituído. Conecte a mesma unidade e abra o console "
            "novamente.");
  EXPECT_EQ(portable_message_for_error(core::Error::message("audio_capture_failed"), en),
            portable_text(PortableText::AudioUnavailable, en));
  EXPECT_EQ(
      portable_message_for_error(core::Error::code("usb_removed").with_context("copying"), en),
      portable_text(PortableText::GenericFailure, en));
}

// Every mesh code, from 0 to kMeshErrorCodeCount - 1, becomes an error that carries a code and
// displays exactly the mesh code's name.
TEST(ErrorCodeText, DisplaysTheMeshCodeName) {
  for (std::size_t i = 0; i < core::mesh::kMeshErrorCodeCount; ++i) {
    const auto code = static_cast<MeshErrorCode>(i);
    const auto error = error_code_text(code);
    EXPECT_TRUE(error.has_code());
    EXPECT_EQ(error.display(), core::mesh::mesh_error_code_name(code));
  }
}

// These go from the mesh code, through its name, through the error-text mapping, to the Spanish
// column; link failures without their own row show the generic text.
TEST(ErrorCodeText, MeshLinkFailuresTranslate) {
  const struct {
    MeshErrorCode code;
    PortableText expected;
  } cases[] = {
      {MeshErrorCode::InvalidToken, PortableText::LinkRevoked},
      {MeshErrorCode::PeerRevoked, PortableText::LinkRevoked},
      {MeshErrorCode::PeerOffline, PortableText::CannotConnect},
      {MeshErrorCode::MeshUnreachable, PortableText::CannotConnect},
      {MeshErrorCode::AudioDirectUnavailable, PortableText::AudioUnavailable},
      {MeshErrorCode::LinkProtocolError, PortableText::GenericFailure},
      {MeshErrorCode::LinkKeyUnavailable, PortableText::GenericFailure},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(portable_message_for_error(error_code_text(c.code), PortableLanguage::EsEs),
              portable_text(c.expected, PortableLanguage::EsEs))
        << core::mesh::mesh_error_code_name(c.code);
  }
}

// Runs in a fresh process, whose locale asks for Spanish.
[[noreturn]] void check_texts_follow_the_process_language() {
  ::setenv("LC_ALL", "es_ES.UTF-8", 1);
  const auto es = PortableLanguage::EsEs;
  // The first lookup that names no language reads LC_ALL, which is set to Spanish here.
  bool ok = portable_text(PortableText::TabName) == "Consola portátil";
  ok = ok && fill_placeholders(PortableText::DeviceRequesting, "device", "A") ==
                 fill_placeholders(PortableText::DeviceRequesting, "device", "A", es);
  ok = ok && portable_message_for_error(core::Error::code("peer_offline")) ==
                 portable_text(PortableText::CannotConnect, es);
  ::setenv("LC_ALL", "pt_BR.UTF-8", 1);
  // After LC_ALL switches to Portuguese, the text is still the Spanish "Apagado": the language
  // chosen at the first lookup stays for the life of the process.
  ok = ok && portable_text(PortableText::ModeOff) == "Apagado";
  // Prints only on failure; the exit status carries the result back to EXPECT_EXIT.
  std::fputs(ok ? "" : "texts did not follow the process language\n", stderr);
  std::exit(ok ? 0 : 1);
}

TEST(PortableTextProcessLanguage, TextsFollowTheLanguageSettledAtFirstLookup) {
  // In gtest's threadsafe style the test binary is run again for the child, so the child starts
  // with no language chosen yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The empty pattern matches any stderr output, so only exit code 0 decides the result.
  EXPECT_EXIT(check_texts_follow_the_process_language(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace j4::portable
