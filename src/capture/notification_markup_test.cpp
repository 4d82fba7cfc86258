#include "capture/notification_markup.hpp"

#include <gtest/gtest.h>

namespace j4::capture {
namespace {

TEST(NotificationMarkupTest, WellFormedMarkupReadsAsItsTextAndAnythingElseStaysAsSent) {
  const struct {
    const char* body;
    const char* shown;
  } cases[] = {
      {"texto simples", "texto simples"},
      {"<b>negrito</b> e <i>itálico</i> e <u>sub</u>", "negrito e itálico e sub"},
      {"<a href=\"https://x.example/?a=1&amp;b=2\">link</a>", "link"},
      {"foto <img src='a.png' alt=\"a\"/> e <img src=\"b.png\">", "foto  e "},
      {"<b><i>aninhado</i></b>", "aninhado"},
      {"R$ 10 &amp; &lt;mais&gt; &quot;x&quot; &apos;y&apos;", "R$ 10 & <mais> \"x\" 'y'"},
      {"&#65;&#x42;&#xe9;&#128512;", "AB\xc3\xa9\xf0\x9f\x98\x80"},
      {"a > b", "a > b"},
      {"linha 1\nlinha 2", "linha 1\nlinha 2"},
      // Not markup of the subset: shown as sent.
      {"a < b", "a < b"},
      {"AT&T", "AT&T"},
      {"<b>aberto", "<b>aberto"},
      {"fechado</b>", "fechado</b>"},
      {"<b><i>cruzado</b></i>", "<b><i>cruzado</b></i>"},
      {"<span>pango</span>", "<span>pango</span>"},
      {"<B>maiúsculo</B>", "<B>maiúsculo</B>"},
      {"&#0;", "&#0;"},
      {"&#xD800;", "&#xD800;"},
      {"&#x110000;", "&#x110000;"},
      {"&#;", "&#;"},
      {"&#x;", "&#x;"},
      {"<a href=x>sem aspas</a>", "<a href=x>sem aspas</a>"},
      {"<a href=\"<b>\">x</a>", "<a href=\"<b>\">x</a>"},
      {"<img", "<img"},
      {"<", "<"},
      {"&", "&"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(notification_body_text(c.body), c.shown);
  }
}

TEST(NotificationMarkupTest, DeepNestingIsNotMarkup) {
  std::string deep;
  for (int i = 0; i < 40; ++i) deep += "<b>";
  deep += "x";
  for (int i = 0; i < 40; ++i) deep += "</b>";
  EXPECT_EQ(notification_body_text(deep), deep);
  EXPECT_FALSE(markup_text_content(deep));
  EXPECT_EQ(markup_text_content("<b><b>x</b></b>"), "x");
}

}  // namespace
}  // namespace j4::capture
