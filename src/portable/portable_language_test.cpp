/*
 * Tests how the language is taken from locale variables and how it is then stored once. Locale
 * parsing, the order of the variables and detection all go through fake_env, an injected
 * environment lookup, so the real environment is never touched. LanguageCell is checked for two
 * things: concurrent first lookups run detection once, and settle() wins only before the first
 * get(). The process-wide language is checked in death-test children, because it is settled once
 * per process and those checks change real environment variables.
 */
#include "portable/portable_language.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>
#include <vector>

namespace j4::portable {
namespace {

// Captures the map by value, so the returned lookup stays valid after the case table it came from
// is gone. A name missing from the map gives nullopt, while a name mapped to "" gives an empty
// string, which lets the tests tell an unset variable from an empty one.
core::EnvLookup fake_env(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    if (auto it = vars.find(name); it != vars.end()) return it->second;
    return std::nullopt;
  };
}

TEST(PortableLanguage, TagsAreFixed) {
  EXPECT_EQ(portable_language_tag(PortableLanguage::PtBr), "pt-BR");
  EXPECT_EQ(portable_language_tag(PortableLanguage::EnUs), "en-US");
  EXPECT_EQ(portable_language_tag(PortableLanguage::EsEs), "es-ES");
  // A value past the three languages falls back to the English tag instead of failing.
  EXPECT_EQ(portable_language_tag(static_cast<PortableLanguage>(3)), "en-US");
  // Pins the numbers of the first and last enumerators, so reordering the enum breaks this test.
  EXPECT_EQ(static_cast<int>(PortableLanguage::PtBr), 0);
  EXPECT_EQ(static_cast<int>(PortableLanguage::EsEs), 2);
}

// Matching looks only at the first two characters and ignores their case: "ptx" and "pt_PT" still
// give PtBr, and "ca_ES" gives EnUs despite its region. A single letter, an empty name, a leading
// blank and the escaped byte cases all give EnUs.
TEST(PortableLanguage, OnlyTheFirstTwoLettersOfTheLocaleCount) {
  const struct {
    std::string_view locale;
    PortableLanguage expected;
  } cases[] = {
      {"pt_BR.UTF-8", PortableLanguage::PtBr},
      {"pt_PT", PortableLanguage::PtBr},
      {"PT-br", PortableLanguage::PtBr},
      {"pT", PortableLanguage::PtBr},
      {"ptx", PortableLanguage::PtBr},
      {"es_MX", PortableLanguage::EsEs},
      {"es-419", PortableLanguage::EsEs},
      {"ES_es.utf8", PortableLanguage::EsEs},
      {"es", PortableLanguage::EsEs},
      {"ca_ES", PortableLanguage::EnUs},
      {"en_GB.utf8@euro", PortableLanguage::EnUs},
      {"fr_FR", PortableLanguage::EnUs},
      {"POSIX", PortableLanguage::EnUs},
      {"C", PortableLanguage::EnUs},
      {"p", PortableLanguage::EnUs},
      {"e", PortableLanguage::EnUs},
      {"", PortableLanguage::EnUs},
      {" pt", PortableLanguage::EnUs},
      {"\xC3\xA9s", PortableLanguage::EnUs},
      {"\xFF\xFE", PortableLanguage::EnUs},
  };
  for (const auto& c : cases) {
    // Prints the locale in quotes so a failure shows which case failed, the empty one included.
    EXPECT_EQ(language_for_locale(c.locale), c.expected) << '"' << c.locale << '"';
  }
}

// Only LC_ALL, LC_MESSAGES and LANG are read, in that order, and an empty value is skipped like a
// missing one. LANGUAGE and LC_CTYPE are ignored, so the fourth case yields the empty name.
TEST(PortableLanguage, LocaleNameIsTheFirstNonEmptyOfTheVariables) {
  const struct {
    std::map<std::string, std::string> env;
    std::string expected;
  } cases[] = {
      {{{"LC_ALL", "pt_BR.UTF-8"}, {"LC_MESSAGES", "es_ES"}, {"LANG", "fr_FR"}}, "pt_BR.UTF-8"},
      {{{"LC_ALL", ""}, {"LC_MESSAGES", "es_ES"}, {"LANG", "fr_FR"}}, "es_ES"},
      {{{"LC_MESSAGES", ""}, {"LANG", "fr_FR"}}, "fr_FR"},
      {{{"LANGUAGE", "pt_BR"}, {"LC_CTYPE", "es_ES"}}, ""},
      {{{"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", ""}}, ""},
      {{}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(user_locale_name(fake_env(c.env)), c.expected);
  }
}

TEST(PortableLanguage, DetectionFollowsTheLocaleThatIsInForce) {
  // LC_ALL overrides even when it names a locale without a language.
  EXPECT_EQ(detect_portable_language(fake_env({{"LC_ALL", "C"}, {"LANG", "pt_BR.UTF-8"}})),
            PortableLanguage::EnUs);
  // With LC_ALL absent, LC_MESSAGES "es_AR" outranks LANG and gives EsEs.
  EXPECT_EQ(detect_portable_language(fake_env({{"LC_MESSAGES", "es_AR"}, {"LANG", "pt_BR"}})),
            PortableLanguage::EsEs);
  EXPECT_EQ(detect_portable_language(fake_env({{"LANG", "pt_PT.utf8"}})), PortableLanguage::PtBr);
  // No variables at all gives an empty locale name, which maps to EnUs.
  EXPECT_EQ(detect_portable_language(fake_env({})), PortableLanguage::EnUs);
}

TEST(LanguageCell, ConcurrentFirstLookupsRunTheDetectorOnce) {
  std::atomic<int> runs{0};
  // The detector counts its runs. Its 20 ms sleep keeps the first detection open, so the other
  // fifteen threads call get() while it is still running.
  LanguageCell cell([&] {
    ++runs;
    // Holds the first lookup open so that the others arrive while it runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return PortableLanguage::EsEs;
  });
  // Every slot starts at EnUs, a value this detector never returns, so a slot that no thread wrote
  // fails the check below.
  std::vector<PortableLanguage> seen(16, PortableLanguage::EnUs);
  {
    // std::jthread joins in its destructor, so leaving this block waits for all 16 lookups before
    // the counts are read.
    std::vector<std::jthread> threads;
    for (auto& slot : seen) threads.emplace_back([&cell, &slot] { slot = cell.get(); });
  }
  EXPECT_EQ(runs.load(), 1);
  for (auto language : seen) EXPECT_EQ(language, PortableLanguage::EsEs);
  // A later get() reuses the stored answer, so runs stays at 1.
  EXPECT_EQ(cell.get(), PortableLanguage::EsEs);
  EXPECT_EQ(runs.load(), 1);
}

TEST(LanguageCell, SettleBeforeTheFirstLookupReplacesDetection) {
  int runs = 0;
  LanguageCell cell([&] {
    ++runs;
    return PortableLanguage::EnUs;
  });
  // settle() returns true only when it decides the value. The second call, made after a value
  // exists, returns false and changes nothing, and the detector never runs.
  EXPECT_TRUE(cell.settle(PortableLanguage::PtBr));
  EXPECT_EQ(cell.get(), PortableLanguage::PtBr);
  EXPECT_FALSE(cell.settle(PortableLanguage::EsEs));
  EXPECT_EQ(cell.get(), PortableLanguage::PtBr);
  EXPECT_EQ(runs, 0);
}

TEST(LanguageCell, OnceSettledALaterChangeOfTheDetectorsAnswerIsIgnored) {
  PortableLanguage answer = PortableLanguage::EsEs;
  // The lambda reads `answer` by reference, so only the stored result can keep the second get() at
  // EsEs after `answer` changes.
  LanguageCell cell([&] { return answer; });
  EXPECT_EQ(cell.get(), PortableLanguage::EsEs);
  answer = PortableLanguage::PtBr;
  EXPECT_EQ(cell.get(), PortableLanguage::EsEs);
  // Once detection has stored a value, settle() returns false.
  EXPECT_FALSE(cell.settle(PortableLanguage::PtBr));
  EXPECT_EQ(cell.get(), PortableLanguage::EsEs);
}

// Runs in a fresh process: the first lookup reads the environment, and a later
// change of the locale does not reach the process language.
[[noreturn]] void check_process_language_from_environment() {
  ::unsetenv("LC_ALL");
  ::setenv("LC_MESSAGES", "", 1);
  ::setenv("LANG", "es_MX.UTF-8", 1);
  // LC_ALL is unset and LC_MESSAGES is empty, so LANG decides: es_MX gives EsEs.
  bool ok = process_language() == PortableLanguage::EsEs;
  ::setenv("LC_ALL", "pt_BR.UTF-8", 1);
  // LC_ALL is set only after the first lookup, so the stored language stays EsEs.
  ok = ok && process_language() == PortableLanguage::EsEs;
  ok = ok && !settle_process_language(PortableLanguage::PtBr);
  ok = ok && process_language() == PortableLanguage::EsEs;
  // On success this writes the empty string, that is nothing; the exit status carries the result
  // to EXPECT_EXIT.
  std::fputs(ok ? "" : "process language changed or was not detected\n", stderr);
  std::exit(ok ? 0 : 1);
}

// LC_ALL names a Spanish locale, yet the PtBr settled before any lookup must win over what
// detection would give.
[[noreturn]] void check_settled_process_language() {
  ::setenv("LC_ALL", "es_ES.UTF-8", 1);
  bool ok = settle_process_language(PortableLanguage::PtBr);
  ok = ok && process_language() == PortableLanguage::PtBr;
  std::fputs(ok ? "" : "settling before the first lookup did not hold\n", stderr);
  std::exit(ok ? 0 : 1);
}

TEST(ProcessLanguage, IsDetectedOnceFromTheEnvironment) {
  // The threadsafe style re-executes the test binary for the child, so the process language starts
  // unsettled there whatever the parent has already looked up.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The empty matcher accepts any stderr output; only exit code 0 passes.
  EXPECT_EXIT(check_process_language_from_environment(), ::testing::ExitedWithCode(0), "");
}

TEST(ProcessLanguage, CanBeSettledBeforeTheFirstLookup) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(check_settled_process_language(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace j4::portable
