// The texts of a captured notification on their way to a record. Body markup:
// any text, escaped, reads back as itself (also inside a tag), a well-formed
// body's text content reads back from its own escaped form and is never longer
// than the body, and a body without markup characters is its own content. The
// category ignores ASCII case; the amount is a finite sum that a title without
// a dollar sign does not change, and a written sum reads back as its value.
// The app label from a desktop entry comes only from the application folders,
// and only for a valid application id.

#include <fuzzer/FuzzedDataProvider.h>
#include <gio/gio.h>
#include <stdlib.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "capture/classification.hpp"
#include "capture/desktop_entry_name.hpp"
#include "capture/notification_markup.hpp"
#include "core/util/text.hpp"
#include "fuzz_check.hpp"

namespace {

namespace capture = j4::capture;
namespace fs = std::filesystem;

constexpr std::size_t kMaxText = 256;

std::string escape_markup(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
  return out;
}

void check_markup(const std::string& body) {
  const auto content = capture::markup_text_content(body);
  FUZZ_CHECK(capture::notification_body_text(body) == (content ? *content : body));
  if (body.find_first_of("<&") == std::string::npos) FUZZ_CHECK(content == body);

  const std::string escaped = escape_markup(body);
  FUZZ_CHECK(capture::markup_text_content(escaped) == body);
  FUZZ_CHECK(capture::markup_text_content("<b>" + escaped + "</b>") == body);
  FUZZ_CHECK(capture::markup_text_content("<img src=\"x\"/>" + escaped) == body);

  if (!content) return;
  FUZZ_CHECK(content->size() <= body.size());
  FUZZ_CHECK(capture::markup_text_content(escape_markup(*content)) == content);
  // An empty element before a well-formed body adds nothing to its content.
  FUZZ_CHECK(capture::markup_text_content("<img/>" + body) == content);
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

void check_classification(const std::string& source, const std::string& title,
                          const std::string& text) {
  const auto category = capture::classify_notification(source, title, text);
  if (j4::core::is_valid_utf8(source + title + text)) {
    FUZZ_CHECK(capture::classify_notification(ascii_upper(source), ascii_upper(title),
                                              ascii_upper(text)) == category);
  }
}

void check_amount(const std::string& title, const std::string& text) {
  const auto amount = capture::extract_amount(title, text);
  if (amount) FUZZ_CHECK(std::isfinite(*amount) && *amount >= 0);
  if (title.find('$') == std::string::npos) {
    FUZZ_CHECK(capture::extract_amount("", text) == amount);
  }
}

// A sum written as people write it, in either separator convention, reads back
// as the value of its plain decimal text.
void check_written_sum(FuzzedDataProvider& input) {
  const std::uint64_t units = input.ConsumeIntegralInRange<std::uint64_t>(0, 99'999'999'999);
  const unsigned cents = input.ConsumeIntegralInRange<unsigned>(0, 99);
  const bool brazilian = input.ConsumeBool();
  const bool grouped = input.ConsumeBool();
  const std::string before = input.ConsumeRandomLengthString(32);
  std::string digits = std::to_string(units);
  std::string figure;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (grouped && i > 0 && (digits.size() - i) % 3 == 0) figure += brazilian ? '.' : ',';
    figure += digits[i];
  }
  figure += brazilian ? ',' : '.';
  figure += static_cast<char>('0' + cents / 10);
  figure += static_cast<char>('0' + cents % 10);
  const std::string sign = brazilian ? "R$ " : "US$";
  // Text before the sum that holds no sign of its own and cannot join it.
  if (before.find('$') != std::string::npos) return;
  const std::string plain = digits + "." + std::to_string(cents / 10) + std::to_string(cents % 10);
  double expected = 0;
  std::from_chars(plain.data(), plain.data() + plain.size(), expected);
  FUZZ_CHECK(capture::extract_amount(before, sign + figure + " hoje") == expected);
}

// The fixture's application folders and a desktop entry outside them.
struct EntryFixture {
  fs::path root;
};

const EntryFixture& entry_fixture() {
  static const EntryFixture* fixture = [] {
    char pattern[] = "/tmp/j4-fuzz-entries-XXXXXX";
    const char* made = mkdtemp(pattern);
    FUZZ_CHECK(made != nullptr);
    auto* f = new EntryFixture{made};
    const auto write = [](const fs::path& path, std::string_view name) {
      fs::create_directories(path.parent_path());
      std::ofstream(path) << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=true\n";
    };
    write(f->root / "home/applications/org.example.Mail.desktop", "Mail");
    write(f->root / "system/applications/org.example.Chat.desktop", "Chat");
    write(f->root / "system/org.example.Outside.desktop", "Outside");
    write(f->root / "org.example.Outside.desktop", "Outside");
    std::atexit([] { std::filesystem::remove_all(entry_fixture().root); });
    setenv("XDG_DATA_HOME", (f->root / "home").c_str(), 1);
    setenv("XDG_DATA_DIRS", (f->root / "system").c_str(), 1);
    FUZZ_CHECK(capture::desktop_entry_name("org.example.Mail") == "Mail");
    return f;
  }();
  return *fixture;
}

void check_desktop_entry(const std::string& app_id) {
  entry_fixture();
  const auto name = capture::desktop_entry_name(app_id);
  if (!name) return;
  FUZZ_CHECK(*name == "Mail" || *name == "Chat");
  FUZZ_CHECK(app_id.find('\0') == std::string::npos && g_application_id_is_valid(app_id.c_str()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  entry_fixture();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  switch (input.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      check_markup(input.ConsumeRemainingBytesAsString());
      break;
    case 1: {
      const std::string source = input.ConsumeRandomLengthString(kMaxText);
      const std::string title = input.ConsumeRandomLengthString(kMaxText);
      const std::string text = input.ConsumeRemainingBytesAsString();
      check_classification(source, title, text);
      check_amount(title, text);
      break;
    }
    case 2:
      check_written_sum(input);
      break;
    default:
      check_desktop_entry(input.ConsumeRemainingBytesAsString());
      break;
  }
  return 0;
}
