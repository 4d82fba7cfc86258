#pragma once
// The language of a process's texts: chosen once from the user's locale and
// kept for the life of the process, so a locale change shows only after a
// restart. Both programs use it; it needs nothing from the desktop.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/util/env.hpp"

namespace j4::portable {

// The numbers are fixed: they select the text column of every table.
enum class PortableLanguage : std::uint8_t {
  PtBr = 0,
  EnUs = 1,
  EsEs = 2,
};

inline constexpr std::size_t kPortableLanguageCount = 3;

// "pt-BR", "en-US" or "es-ES"; "en-US" for a value outside the three.
std::string_view portable_language_tag(PortableLanguage language);

// The column of `language` in a text table laid out pt-BR, en-US, es-ES: its
// number, or the English column for a value outside the three.
constexpr std::size_t text_column(PortableLanguage language) {
  switch (language) {
    case PortableLanguage::PtBr:
    case PortableLanguage::EsEs:
      return static_cast<std::size_t>(language);
    case PortableLanguage::EnUs:
      break;
  }
  return static_cast<std::size_t>(PortableLanguage::EnUs);
}

// The user's locale name: the first of LC_ALL, LC_MESSAGES and LANG that is set
// and not empty. Empty when none is.
std::string user_locale_name(const core::EnvLookup& env);

// The language of a locale name ("pt_BR.UTF-8", "es-419", "C"): its first two
// bytes, ASCII lower-cased, "pt" giving pt-BR and "es" es-ES. Every other name,
// including an empty or one-byte one, gives en-US.
PortableLanguage language_for_locale(std::string_view locale_name);

// The language of the user's locale as `env` reports it; en-US when no locale
// name is set.
PortableLanguage detect_portable_language(const core::EnvLookup& env);
// The same, from the process environment.
PortableLanguage detect_portable_language();

// One language, settled exactly once: by the first lookup, which runs the
// detector, or by an earlier settle(). Concurrent first lookups wait for the one
// detection and all read its result.
class LanguageCell {
 public:
  using Detector = std::function<PortableLanguage()>;

  explicit LanguageCell(Detector detect) : detect_(std::move(detect)) {}
  LanguageCell(const LanguageCell&) = delete;
  LanguageCell& operator=(const LanguageCell&) = delete;

  // The settled language, detecting it first if nothing has settled it yet.
  PortableLanguage get();

  // Settles the cell to `language` unless it is settled already. Returns true
  // when this call settled it, false (changing nothing) otherwise.
  bool settle(PortableLanguage language);

 private:
  Detector detect_;
  std::once_flag once_;
  PortableLanguage value_ = PortableLanguage::EnUs;
};

// The process language. The first call (from any thread) detects it from the
// process environment; every later call returns the same value. The cell behind
// it is never destroyed, so threads still running at exit can read it.
PortableLanguage process_language();

// Fixes the process language before any text has been looked up (tests, and a
// program that already knows its language). Returns false, changing nothing,
// when the process language is already settled.
bool settle_process_language(PortableLanguage language);

}  // namespace j4::portable
