/*
 * Tests the UI string table's contents and its choice of language. Every key is checked in all
 * three languages, along with the English fallback, the empty result past the table and the fixed
 * wording where it matters. Child processes check that the process locale picks the language.
 */
#include "app/ui_text.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "core/util/text.hpp"
#include "portable/portable_text.hpp"

namespace j4::app {
namespace {

using portable::PortableLanguage;

// The three languages that have a column in the table; value 3 below lies outside this list.
constexpr PortableLanguage kLanguages[] = {PortableLanguage::PtBr, PortableLanguage::EnUs,
                                           PortableLanguage::EsEs};

UiTextKey key_at(std::size_t i) { return static_cast<UiTextKey>(i); }

TEST(UiTextTable, EveryKeyHasThreeCleanTexts) {
  for (std::size_t i = 0; i < kUiTextKeyCount; ++i) {
    for (auto language : kLanguages) {
      const auto text = ui_text(key_at(i), language);
      SCOPED_TRACE(::testing::Message()
                   << "key " << i << ' ' << portable::portable_language_tag(language));
      ASSERT_FALSE(text.empty());
      EXPECT_TRUE(core::is_valid_utf8(text));
      EXPECT_EQ(core::trim(text), text);
      // Reads one byte past the view, which is only defined because each text borrows a whole
      // string literal; this guards callers that pass data() to C APIs.
      EXPECT_EQ(text.data()[text.size()], '\0');
      EXPECT_EQ(text.find('{'), std::string_view::npos);
    }
  }
}

TEST(UiTextTable, LanguagesSelectTheirColumnAndEnglishIsTheFallback) {
  EXPECT_EQ(ui_text(UiTextKey::NavDeliveries, PortableLanguage::PtBr), "Envios");
  EXPECT_EQ(ui_text(UiTextKey::NavDeliveries, PortableLanguage::EnUs), "Deliveries");
  EXPECT_EQ(ui_text(UiTextKey::NavDeliveries, PortableLanguage::EsEs), "Envíos");
  // A language value outside the three in kLanguages, used to show the English fallback for every
  // key.
  const auto unknown = static_cast<PortableLanguage>(3);
  for (std::size_t i = 0; i < kUiTextKeyCount; ++i) {
    EXPECT_EQ(ui_text(key_at(i), unknown), ui_text(key_at(i), PortableLanguage::EnUs)) << i;
  }
  // kUiTextKeyCount itself (37) is the first key without a row.
  EXPECT_EQ(ui_text(key_at(kUiTextKeyCount), PortableLanguage::EnUs), "");
}

// The message box of a failed start is shown before anything else can help the
// user, so its wording is fixed.
TEST(UiTextTable, StartupFailureTextReadsAsAgreed) {
  EXPECT_EQ(ui_text(UiTextKey::StartupFailed, PortableLanguage::PtBr),
            "Não foi possível abrir o J4. Consulte a pasta logs no diretório de dados do "
            "aplicativo ou reinstale o aplicativo.");
  EXPECT_EQ(ui_text(UiTextKey::StartupFailed, PortableLanguage::EnUs),
            "J4 could not start. Check the logs folder in the app data directory or reinstall "
            "the app.");
  EXPECT_EQ(ui_text(UiTextKey::StartupFailed, PortableLanguage::EsEs),
            "No se pudo iniciar J4. Consulta la carpeta logs en el directorio de datos o "
            "reinstala la aplicación.");
}

TEST(UiTextTable, VersionLabelsEndWithAColon) {
  for (auto language : kLanguages) {
    for (auto key : {UiTextKey::InstalledVersionLabel, UiTextKey::PublishedNewerLabel,
                     UiTextKey::PublishedSameLabel}) {
      EXPECT_TRUE(ui_text(key, language).ends_with(':')) << static_cast<int>(key);
    }
  }
}

// Runs in a fresh process whose locale is Brazilian Portuguese: the desktop's
// table and the portable texts then agree on the language.
[[noreturn]] void check_portuguese_process() {
  ::setenv("LC_ALL", "pt_BR.UTF-8", 1);
  bool ok = ui_text(UiTextKey::UpdateNotice) ==
            "Há uma versão mais nova publicada. Baixe e instale por cima — o instalador pede "
            "para fechar o app antes.";
  ok = ok && portable::portable_text(portable::PortableText::TabName) == "Console portátil";
  ::setenv("LC_ALL", "en_US.UTF-8", 1);
  // LC_ALL now names English, yet Portuguese stays, because the first lookup above fixed the
  // language for the process.
  ok = ok && ui_text(UiTextKey::NavAccount) == "Conta";
  std::fputs(ok ? "" : "the process did not keep Portuguese texts\n", stderr);
  // EXPECT_EXIT reads only the exit status; the stderr message explains a failure.
  std::exit(ok ? 0 : 1);
}

[[noreturn]] void check_spanish_from_lang() {
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_MESSAGES");
  ::setenv("LANG", "es_MX.UTF-8", 1);
  // With LC_ALL and LC_MESSAGES unset, LANG decides, and es_MX still maps to the es-ES texts.
  const bool ok = ui_text(UiTextKey::NavMesh) == "Malla";
  std::fputs(ok ? "" : "LANG=es_MX did not give Spanish texts\n", stderr);
  std::exit(ok ? 0 : 1);
}

TEST(UiTextProcessLanguage, PortugueseLocaleGivesPortugueseTextsInBothTables) {
  // The threadsafe style re-executes the test binary for the child, so the child's language is
  // settled by its own locale and not by lookups that earlier tests made in this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(check_portuguese_process(), ::testing::ExitedWithCode(0), "");
}

TEST(UiTextProcessLanguage, SpanishLocaleFromLangGivesSpanishTexts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(check_spanish_from_lang(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace j4::app
