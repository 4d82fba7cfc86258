/*
 * Chooses the process's text language from locale variables and keeps it for the process's life.
 * user_locale_name picks the variable, language_for_locale maps its first two bytes, and
 * LanguageCell runs the detection at most once through std::call_once. If settle runs before the
 * first get, its value wins and detection never runs.
 */
#include "portable/portable_language.hpp"

#include <array>
#include <cstdlib>

namespace j4::portable {
namespace {

constexpr char ascii_lower(char c) {
  // Lower-cases only A–Z by adding 32, leaving every other byte, including non-ASCII ones,
  // unchanged.
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

LanguageCell& process_cell() {
  // Leaked on purpose: a detached thread may look up a text during exit.
  static LanguageCell* const cell = new LanguageCell([] { return detect_portable_language(); });
  return *cell;
}

}  // namespace

std::string_view portable_language_tag(PortableLanguage language) {
  switch (language) {
    case PortableLanguage::PtBr:
      return "pt-BR";
    case PortableLanguage::EsEs:
      return "es-ES";
    case PortableLanguage::EnUs:
      // With no default case, any value outside the three falls through to "en-US".
      break;
  }
  return "en-US";
}

std::string user_locale_name(const core::EnvLookup& env) {
  // The order in which the C library itself resolves the message locale.
  constexpr std::array<const char*, 3> kVariables{"LC_ALL", "LC_MESSAGES", "LANG"};
  for (const char* variable : kVariables) {
    // An empty value is skipped: LC_ALL="" with LANG="pt_BR" gives "pt_BR".
    if (auto value = env(variable); value && !value->empty()) return *std::move(value);
  }
  return {};
}

PortableLanguage language_for_locale(std::string_view locale_name) {
  // "C" is a single byte and so gives en-US. "es-419" gives es-ES, and "POSIX" gives en-US because
  // it starts with "po".
  if (locale_name.size() < 2) return PortableLanguage::EnUs;
  const char first = ascii_lower(locale_name[0]);
  const char second = ascii_lower(locale_name[1]);
  if (first == 'p' && second == 't') return PortableLanguage::PtBr;
  if (first == 'e' && second == 's') return PortableLanguage::EsEs;
  return PortableLanguage::EnUs;
}

PortableLanguage detect_portable_language(const core::EnvLookup& env) {
  return language_for_locale(user_locale_name(env));
}

PortableLanguage detect_portable_language() {
  return detect_portable_language(core::process_env());
}

PortableLanguage LanguageCell::get() {
  // Concurrent callers block until the single detection finishes, so every caller reads the same
  // value.
  std::call_once(once_, [this] { value_ = detect_(); });
  return value_;
}

bool LanguageCell::settle(PortableLanguage language) {
  bool settled_here = false;
  // settled_here is set only inside the lambda, and the lambda runs only for the call that wins
  // the once_flag.
  std::call_once(once_, [&] {
    value_ = language;
    settled_here = true;
  });
  return settled_here;
}

PortableLanguage process_language() { return process_cell().get(); }

bool settle_process_language(PortableLanguage language) { return process_cell().settle(language); }

}  // namespace j4::portable
