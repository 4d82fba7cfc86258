/*
 * Pins the file format byte for byte and checks a round trip, including compact input surrounded
 * by white space. It walks a table of malformed files to their error codes and checks the size
 * limit at its exact boundary.
 */
#include "portable/console_config.hpp"

#include <gtest/gtest.h>

namespace j4::portable {
namespace {

ConsoleConfig sample() {
  ConsoleConfig config;
  config.base_url = "https://mesh-api.example/";
  config.peer_id = "console-7";
  config.token = "tok_abc";
  config.private_key = "MFECAQEwBQYDK2VwBCIEIA==";
  config.host_id = "";
  config.host_key = "ed25519:AAAA";
  config.address = "192.168.1.20";
  config.port = 47877;
  // The label mixes non-ASCII UTF-8, quotes, a backslash, a tab and a slash. The expected output
  // shows which of these are escaped: the é and the slash are not.
  config.label = "Consola \xC3\xA9 \"1\"\\\t/";
  return config;
}

TEST(ConsoleConfigFile, IsWrittenByteForByte) {
  EXPECT_EQ(write_console_config(sample()),
            "{\n"
            "  \"version\": 1,\n"
            "  \"baseUrl\": \"https://mesh-api.example/\",\n"
            "  \"peerId\": \"console-7\",\n"
            "  \"token\": \"tok_abc\",\n"
            "  \"privateKey\": \"MFECAQEwBQYDK2VwBCIEIA==\",\n"
            "  \"hostId\": \"\",\n"
            "  \"hostKey\": \"ed25519:AAAA\",\n"
            "  \"address\": \"192.168.1.20\",\n"
            "  \"port\": 47877,\n"
            "  \"label\": \"Consola \xC3\xA9 \\\"1\\\"\\\\\\t/\"\n"
            "}");
}

TEST(ConsoleConfigFile, ReadsBackWhatWasWritten) {
  const auto read = read_console_config(write_console_config(sample()));
  ASSERT_TRUE(read.has_value()) << read.error().display();
  EXPECT_EQ(*read, sample());
  // Compact and with white space around it, too.
  const auto compact = read_console_config(
      " \n\t{\"version\":1,\"baseUrl\":\"b\",\"peerId\":\"p\",\"token\":\"t\",\"privateKey\":\"k\","
      "\"hostId\":\"h\",\"hostKey\":\"hk\",\"address\":\"a\",\"port\":0,\"label\":\"l\"}\r\n ");
  ASSERT_TRUE(compact.has_value()) << compact.error().display();
  EXPECT_EQ(compact->port, 0);
  EXPECT_EQ(compact->label, "l");
}

// Replaces one key's written value with raw text, from after "key": up to the next comma or
// newline. For example, with("port", "70000") yields the line "port": 70000.
std::string with(std::string_view key, std::string_view raw_value) {
  std::string text = write_console_config(sample());
  const std::string marker = "\"" + std::string(key) + "\": ";
  const auto at = text.find(marker) + marker.size();
  const auto end = text.find_first_of(",\n", at);
  return text.replace(at, end - at, raw_value);
}

TEST(ConsoleConfigFile, IsReadStrictly) {
  struct Case {
    const char* name;
    std::string text;
    const char* code;
  };
  const std::string good = write_console_config(sample());
  // Extra and repeated keys are made by cutting the final "\n}" (2 bytes) and appending a member.
  // Versions 0 and 2 are well-formed, so they reach the version check.
  const Case cases[] = {
      {"not JSON", "{", "invalid_json"},
      {"an array", "[]", "invalid_json"},
      {"text after the object", good + "x", "invalid_json"},
      {"a second object", good + "{}", "invalid_json"},
      {"a key missing", "{\"version\": 1}", "invalid_json"},
      {"an extra key", good.substr(0, good.size() - 2) + ",\n  \"extra\": 1\n}", "invalid_json"},
      {"a repeated key", good.substr(0, good.size() - 2) + ",\n  \"label\": \"x\"\n}",
       "invalid_json"},
      {"version as text", with("version", "\"1\""), "invalid_json"},
      {"version negative", with("version", "-1"), "invalid_json"},
      {"version fractional", with("version", "1.0"), "invalid_json"},
      {"version over 32 bits", with("version", "4294967297"), "invalid_json"},
      {"version 2", with("version", "2"), "console_version_unsupported"},
      {"version 0", with("version", "0"), "console_version_unsupported"},
      {"port over 16 bits", with("port", "70000"), "invalid_json"},
      {"port negative", with("port", "-1"), "invalid_json"},
      {"port as text", with("port", "\"47877\""), "invalid_json"},
      {"label null", with("label", "null"), "invalid_json"},
      {"token a number", with("token", "5"), "invalid_json"},
      {"hostId missing the quotes", with("hostId", "h"), "invalid_json"},
  };
  for (const Case& c : cases) {
    const auto read = read_console_config(c.text);
    ASSERT_FALSE(read.has_value()) << c.name;
    // code_text compares the code alone; display adds the description to the failure message.
    EXPECT_EQ(read.error().code_text(), c.code) << c.name << ": " << read.error().display();
  }
}

TEST(ConsoleConfigFile, SixteenKibibytesAreTheMost) {
  std::string text = write_console_config(sample());
  // Pads with spaces to exactly kConsoleConfigMaxBytes, which is accepted because trailing white
  // space is allowed; one more space crosses the limit.
  text.append(kConsoleConfigMaxBytes - text.size(), ' ');
  EXPECT_TRUE(read_console_config(text).has_value());
  text.push_back(' ');
  const auto read = read_console_config(text);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().code_text(), "console_config_invalid");
}

}  // namespace
}  // namespace j4::portable
