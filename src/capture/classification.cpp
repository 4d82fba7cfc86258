#include "capture/classification.hpp"

#include <string.h>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>

#include "core/util/text.hpp"

namespace j4::capture {
namespace {

using core::store::Category;

constexpr std::array<std::string_view, 26> kPurchaseKeywords{
    "compra",    "pagamento",   "pix",          "cartao",   "cartão", "aprovada", "transacao",
    "transação", "banco",       "nubank",       "bradesco", "itau",   "itaú",     "santander",
    "inter",     "mercadopago", "mercado pago", "picpay",   "c6",     "fatura",   "débito",
    "debito",    "credito",     "crédito",      "r$",       "gastos"};
constexpr std::array<std::string_view, 11> kMessageKeywords{"whatsapp",
                                                            "telegram",
                                                            "signal",
                                                            "mensagens",
                                                            "messages",
                                                            "sms",
                                                            "instagram",
                                                            "direct",
                                                            "discord",
                                                            "chat",
                                                            "notificação de mensagem"};
constexpr std::array<std::string_view, 7> kCalendarKeywords{
    "reunião", "reuniao", "agenda", "lembrete", "calendar", "evento", "compromisso"};

// memmem searches in linear time: a plain find compares a keyword at every
// place its first letter stands, which a long run of that letter makes
// quadratic.
template <std::size_t N>
bool contains_any(std::string_view haystack, const std::array<std::string_view, N>& keywords) {
  for (std::string_view keyword : keywords) {
    if (memmem(haystack.data(), haystack.size(), keyword.data(), keyword.size()) != nullptr) {
      return true;
    }
  }
  return false;
}

constexpr std::string_view kAmountPattern = R"((?i)(?:R\$|US\$|\$)\s?([0-9][0-9.,]*))";

struct CodeDeleter {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

// Compiled on first use and shared read-only afterwards (PCRE2 allows one
// compiled pattern to be matched from several threads at once).
const pcre2_code* amount_pattern() {
  static const std::unique_ptr<pcre2_code, CodeDeleter> code = [] {
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* compiled =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kAmountPattern.data()), kAmountPattern.size(),
                      PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
    if (compiled == nullptr) {
      std::fputs("amount pattern is a literal\n", stderr);
      std::terminate();
    }
    return std::unique_ptr<pcre2_code, CodeDeleter>(compiled);
  }();
  return code.get();
}

// Group 1 of the leftmost match in `subject` (valid UTF-8), or nothing.
std::optional<std::string> amount_figure(const std::string& subject) {
  const pcre2_code* pattern = amount_pattern();
  std::unique_ptr<pcre2_match_data, MatchDataDeleter> match(
      pcre2_match_data_create_from_pattern(pattern, nullptr));
  if (!match) return std::nullopt;
  const int rc = pcre2_match(pattern, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(),
                             0, 0, match.get(), nullptr);
  if (rc < 2) return std::nullopt;
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match.get());
  if (ovector[2] == PCRE2_UNSET || ovector[3] < ovector[2]) return std::nullopt;
  return subject.substr(ovector[2], ovector[3] - ovector[2]);
}

// The number text of a figure that begins with a digit, by the separator rules.
std::string number_text(std::string_view figure) {
  const std::size_t last = figure.find_last_of(".,");
  if (last == std::string_view::npos) return std::string(figure);
  const std::string_view after = figure.substr(last + 1);
  if (after.size() >= 3) return keep_ascii_digits(figure);
  std::string whole = keep_ascii_digits(figure.substr(0, last));
  if (whole.empty()) whole = "0";
  return whole + "." + std::string(after);
}

// A decimal number text (ASCII digits, at most one full stop), read without
// regard to the locale; nothing when it does not parse or is out of range.
std::optional<double> parse_decimal(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

Category classify_notification(std::string_view source_app, std::string_view title,
                               std::string_view text) {
  std::string haystack;
  haystack.reserve(source_app.size() + title.size() + text.size() + 2);
  haystack.append(source_app).append(" ").append(title).append(" ").append(text);
  const std::string lower = core::to_lower(haystack);
  if (contains_any(lower, kPurchaseKeywords)) return Category::Purchase;
  if (contains_any(lower, kMessageKeywords)) return Category::Message;
  if (contains_any(lower, kCalendarKeywords)) return Category::Calendar;
  return Category::System;
}

std::optional<double> extract_amount(std::string_view title, std::string_view text) {
  std::string subject;
  subject.reserve(title.size() + text.size() + 1);
  subject.append(title).append(" ").append(text);
  if (!core::is_valid_utf8(subject)) subject = core::decode_utf8_lossy(subject);
  auto figure = amount_figure(subject);
  if (!figure) return std::nullopt;
  const std::string trimmed = trim_amount_separators(core::trim(*figure));
  if (trimmed.empty()) return std::nullopt;
  return parse_decimal(number_text(trimmed));
}

std::string trim_amount_separators(std::string_view text) {
  const std::size_t end = text.find_last_not_of(".,");
  return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

std::string keep_ascii_digits(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  return digits;
}

}  // namespace j4::capture
