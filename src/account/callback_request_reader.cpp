/*
 * Collects one request head from a receive function into a string capped at the callback buffer
 * size.
 */
#include "account/callback_request_reader.hpp"

#include <algorithm>

#include "account/callback_request.hpp"

namespace j4::account {

std::string read_request(const CallbackReceive& receive) {
  std::string request;
  char chunk[kCallbackBufferBytes];
  while (request.size() < kCallbackBufferBytes) {
    const std::size_t room = kCallbackBufferBytes - request.size();
    const auto got = receive(chunk, room);
    if (!got || *got == 0) break;
    // Searching again from three bytes back finds a \r\n\r\n split across reads, such as "\r\n\r"
    // followed by "\n".
    const std::size_t searched_from = request.size() < 3 ? 0 : request.size() - 3;
    request.append(chunk, std::min(*got, room));
    if (request.find("\r\n\r\n", searched_from) != std::string::npos) break;
  }
  return request;
}

}  // namespace j4::account
