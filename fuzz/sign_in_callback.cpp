// What the sign-in's loopback listener reads. A callback is accepted only as a
// UTF-8 GET of "/oidc/callback?" for this listener's port, with exactly one
// "state" (the attempt's) and one non-empty "code", which it returns; a
// callback built from any pairs is judged by those rules alone, and one for
// another port never passes. Form encoding: any pairs encode and decode back
// to themselves, and any text decodes to UTF-8 pairs that encode to a text
// decoding to the same pairs. The socket owner: a /proc/net/tcp table answers
// with the uid of the first line of the connection, never of the reverse one.

#include <arpa/inet.h>
#include <fmt/format.h>
#include <fuzzer/FuzzedDataProvider.h>

#include "account/callback_request.hpp"
#include "account/form_encoding.hpp"
#include "account/socket_owner.hpp"
#include "core/util/text.hpp"
#include "fuzz_check.hpp"

namespace {

namespace account = j4::account;
using account::CallbackCheck;
using account::FormPair;

std::size_t count_of(const std::vector<FormPair>& pairs, std::string_view name) {
  return static_cast<std::size_t>(
      std::ranges::count_if(pairs, [&](const FormPair& pair) { return pair.first == name; }));
}

void check_request(std::string_view request, const std::string& state, std::uint16_t port) {
  const auto judged = account::judge_callback(request, state, port);
  if (!judged) return;
  FUZZ_CHECK(!judged->empty());
  FUZZ_CHECK(j4::core::is_valid_utf8(request));
  FUZZ_CHECK(request.starts_with("GET /oidc/callback?"));
  // Another listener's port is refused, and so is another attempt's state.
  const std::uint16_t other = port == 65535 ? 1 : port + 1;
  FUZZ_CHECK(account::judge_callback(request, state, other).error() == CallbackCheck::Host);
  FUZZ_CHECK(account::judge_callback(request, state + "x", port).error() == CallbackCheck::State);
}

std::string utf8_text(FuzzedDataProvider& input, std::size_t most) {
  return j4::core::decode_utf8_lossy(input.ConsumeRandomLengthString(most));
}

void check_built_callback(FuzzedDataProvider& input) {
  const std::string state = utf8_text(input, 32);
  const auto port = input.ConsumeIntegralInRange<std::uint16_t>(1, 65535);
  std::vector<FormPair> pairs;
  while (pairs.size() < 6 && input.ConsumeBool()) {
    const std::string key =
        input.ConsumeBool()
            ? std::string(input.PickValueInArray({"state", "code", "error", "scope"}))
            : utf8_text(input, 12);
    const std::string value = input.ConsumeBool() ? state : utf8_text(input, 24);
    pairs.emplace_back(key, value);
  }
  const std::string host = input.ConsumeBool() ? "Host" : "host";
  const std::string extra = utf8_text(input, 64);
  const std::string request = "GET /oidc/callback?" + account::encode_form(pairs) +
                              " HTTP/1.1\r\n" + host + ": 127.0.0.1:" + std::to_string(port) +
                              "\r\nUser-Agent: " + extra + "\r\n\r\n";
  const auto judged = account::judge_callback(request, state, port);

  const auto value_of = [&](std::string_view name) {
    return std::ranges::find_if(pairs, [&](const FormPair& pair) { return pair.first == name; })
        ->second;
  };
  // A "\r\n" in the User-Agent line makes another line, which may be a Host.
  if (extra.find("\r\n") != std::string::npos) return;
  if (count_of(pairs, "state") != 1 || value_of("state") != state) {
    FUZZ_CHECK(judged.error() == CallbackCheck::State);
  } else if (count_of(pairs, "code") != 1 || value_of("code").empty()) {
    FUZZ_CHECK(judged.error() == CallbackCheck::Code);
  } else if (count_of(pairs, "error") != 0) {
    FUZZ_CHECK(judged.error() == CallbackCheck::Error);
  } else {
    FUZZ_CHECK(judged && *judged == value_of("code"));
  }
  check_request(request, state, port);
}

void check_form(FuzzedDataProvider& input) {
  std::vector<FormPair> pairs;
  while (pairs.size() < 8 && input.ConsumeBool()) {
    pairs.emplace_back(utf8_text(input, 16), utf8_text(input, 32));
  }
  FUZZ_CHECK(account::decode_form(account::encode_form(pairs)) == pairs);

  const std::string text = input.ConsumeRemainingBytesAsString();
  const std::vector<FormPair> decoded = account::decode_form(text);
  FUZZ_CHECK(decoded.size() <= static_cast<std::size_t>(std::ranges::count(text, '&')) + 1);
  for (const auto& [key, value] : decoded) {
    FUZZ_CHECK(j4::core::is_valid_utf8(key) && j4::core::is_valid_utf8(value));
  }
  FUZZ_CHECK(account::decode_form(account::encode_form(decoded)) == decoded);
}

sockaddr_in address(std::uint32_t host, std::uint16_t port) {
  sockaddr_in out{};
  out.sin_family = AF_INET;
  out.sin_addr.s_addr = host;
  out.sin_port = htons(port);
  return out;
}

// An established socket that a process holds (inode 4242) owned by `uid`.
std::string table_line(const sockaddr_in& local, const sockaddr_in& remote, std::string_view uid) {
  return fmt::format(
      "   0: {:08X}:{:04X} {:08X}:{:04X} 01 00000000:00000000 00:00000000 00000000 "
      " {} 0 4242 1 0000000000000000 20 4 30 10 -1",
      local.sin_addr.s_addr, ntohs(local.sin_port), remote.sin_addr.s_addr, ntohs(remote.sin_port),
      uid);
}

void check_proc_net_tcp(FuzzedDataProvider& input) {
  const sockaddr_in source =
      address(input.ConsumeIntegral<std::uint32_t>(), input.ConsumeIntegral<std::uint16_t>());
  const sockaddr_in destination =
      address(input.ConsumeIntegral<std::uint32_t>(), input.ConsumeIntegral<std::uint16_t>());
  const auto uid = input.ConsumeIntegral<std::uint32_t>();
  const std::string table = input.ConsumeRemainingBytesAsString();
  const auto owner = account::find_owner_in_proc_net_tcp(table, source, destination);

  const std::string line = table_line(source, destination, std::to_string(uid));
  FUZZ_CHECK(account::find_owner_in_proc_net_tcp(line + "\n" + table, source, destination) == uid);
  const bool same_ends = source.sin_addr.s_addr == destination.sin_addr.s_addr &&
                         source.sin_port == destination.sin_port;
  if (!same_ends) {
    const std::string reverse = table_line(destination, source, std::to_string(uid));
    FUZZ_CHECK(account::find_owner_in_proc_net_tcp(reverse + "\n" + table, source, destination) ==
               owner);
  }
  if (owner) {
    FUZZ_CHECK(account::find_owner_in_proc_net_tcp(table + "\n" + line, source, destination) ==
               owner);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 0 && data[0] == 'G') {
    // A request as the browser sends it, judged for a fixed attempt.
    check_request(j4::fuzz::as_text({data, size}), "st-1", 40123);
    return 0;
  }
  FuzzedDataProvider input(data, size);
  switch (input.ConsumeIntegralInRange<int>(0, 2)) {
    case 0:
      check_built_callback(input);
      break;
    case 1:
      check_form(input);
      break;
    default:
      check_proc_net_tcp(input);
      break;
  }
  return 0;
}
