#pragma once
// How the sign-in's loopback listener reads one callback request from its
// connection: up to the end of the request head, and never more than the
// callback buffer, whatever way the browser (or anything else that connects)
// paces its bytes. The source is a function, so that the reading is tested and
// fuzzed without a socket.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace j4::account {

// One read into `into`, of at most `room` bytes (room is never 0): how many
// came (at least 1), or nothing once no more will come (the end of the stream,
// an error, a silence, the connection's time up, the wait's deadline or its
// cancel).
using CallbackReceive = std::function<std::optional<std::size_t>(char* into, std::size_t room)>;

// Reads until the request head has ended ("\r\n\r\n", also across two reads),
// kCallbackBufferBytes have come, or `receive` gives nothing more; returns
// whatever arrived. No read is asked for after the head has ended.
std::string read_request(const CallbackReceive& receive);

}  // namespace j4::account
