#include "capture/classification.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace j4::capture {
namespace {

using core::store::Category;

TEST(ExtractAmountTest, ReadsTheFigureAfterTheSignBySeparatorRules) {
  const struct {
    std::string title;
    std::string text;
    std::optional<double> amount;
  } cases[] = {
      {"Compra aprovada", "R$ 42,90 no crédito", 42.9},
      {"", "R$ 1.234,56", 1234.56},
      {"", "US$ 1,234.56", 1234.56},
      {"", "R$ 1.234", 1234},
      {"", "R$ 12.345.678,9", 12345678.9},
      {"", "R$ 10,", 10},
      {"", "R$ 10.5", 10.5},
      {"", "r$ 0,99", 0.99},
      {"", "us$ 7", 7},
      {"", "$5", 5},
      {"", "R$5.", 5},
      {"", "R$ 1,2,3", 12.3},
      {"", "R$,50", std::nullopt},
      {"", "R$  5", std::nullopt},
      {"", "€ 5", std::nullopt},
      {"", "R$ ", std::nullopt},
      {"", "sem valor", std::nullopt},
      // Any Unicode white space counts as the one allowed after the sign.
      {"", "R$\u00a042,90", 42.9},
      {"",
       "R$\u2003"
       "8",
       8},
      {"", "R$\t3", 3},
      // The leftmost sum wins, and the title comes before the text.
      {"", "US$ 3 e depois R$ 4", 3},
      {"Fatura de R$ 99,00", "R$ 1,00 pago", 99},
      // Too many digits for a finite number.
      {"", "R$ " + std::string(400, '9'), std::nullopt},
      {"", "$0,5", 0.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title + " | " + c.text);
    const auto amount = extract_amount(c.title, c.text);
    ASSERT_EQ(amount.has_value(), c.amount.has_value());
    if (c.amount) {
      EXPECT_DOUBLE_EQ(*amount, *c.amount);
    }
  }
}

TEST(ExtractAmountTest, TextThatIsNotUtf8StillYieldsItsAmount) {
  const auto amount = extract_amount("\xff\xfe", "R$ 3,50 \xc3");
  ASSERT_TRUE(amount);
  EXPECT_DOUBLE_EQ(*amount, 3.5);
}

TEST(AmountHelpersTest, TrimSeparatorsAndKeepDigits) {
  EXPECT_EQ(trim_amount_separators("10,.,"), "10");
  EXPECT_EQ(trim_amount_separators("1.2"), "1.2");
  EXPECT_EQ(trim_amount_separators(",."), "");
  EXPECT_EQ(keep_ascii_digits("1.234,5x٣"), "12345");
  EXPECT_EQ(keep_ascii_digits(""), "");
}

TEST(ClassifyNotificationTest, FirstTableWithAKeywordInTheLowerCasedTextsWins) {
  const struct {
    const char* source_app;
    const char* title;
    const char* text;
    Category category;
  } cases[] = {
      {"app", "Compra aprovada", "R$ 42,90 no crédito", Category::Purchase},
      {"com.brisalta.j4workspace.preview", "Zelna", "bora almoçar?", Category::System},
      // Accented upper case lower-cases to the accented keyword.
      {"app", "DÉBITO AUTOMÁTICO", "", Category::Purchase},
      {"app", "REUNIÃO às 10h", "", Category::Calendar},
      {"app", "NOTIFICAÇÃO DE MENSAGEM", "", Category::Message},
      // Keywords match inside longer words.
      {"app", "Sua internet caiu", "", Category::Purchase},
      {"app", "pixel 8", "", Category::Purchase},
      {"app", "chatgpt respondeu", "", Category::Message},
      // Purchase is tested first, then message, then calendar.
      {"whatsapp", "Pix recebido", "", Category::Purchase},
      {"app", "Lembrete do Telegram", "", Category::Message},
      {"app", "", "Evento amanhã", Category::Calendar},
      // The source app is part of the haystack; the keyword may span the
      // blank between two texts.
      {"org.telegram.desktop", "Oi", "", Category::Message},
      {"mercado", "pago", "", Category::Purchase},
      {"app", "Atualização disponível", "Reinicie", Category::System},
      {"", "", "", Category::System},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.source_app) + " | " + c.title + " | " + c.text);
    EXPECT_EQ(classify_notification(c.source_app, c.title, c.text), c.category);
  }
}

}  // namespace
}  // namespace j4::capture
