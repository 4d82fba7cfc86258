#pragma once
// The body markup of desktop notifications: the tags b, i, u, a and img (with
// any attributes, img also as an empty element) and the entities &amp; &lt;
// &gt; &quot; &apos; and &#N; / &#xH;. A body that is well-formed in this
// subset reads as its text content; any other body is plain text as sent.

#include <optional>
#include <string>
#include <string_view>

namespace j4::capture {

// The text content of `body` when it is well-formed in the markup subset
// (balanced tags, known entities, character references to Unicode scalar
// values other than NUL); nothing otherwise.
std::optional<std::string> markup_text_content(std::string_view body);

// markup_text_content of `body`, else `body` unchanged.
std::string notification_body_text(std::string_view body);

}  // namespace j4::capture
