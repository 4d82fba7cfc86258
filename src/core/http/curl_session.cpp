#include "core/http/curl_session.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>

#include "core/http/curl_error_kind.hpp"
#include "core/http/curl_library.hpp"
#include "core/http/request_headers.hpp"
#include "core/http/resend_rules.hpp"
#include "core/http/response_head.hpp"

namespace j4::core::http {
namespace {

using Clock = std::chrono::steady_clock;

// Only reached once a session exists, that is once libcurl is loaded.
const CurlLibrary& lib() { return *curl_library(); }

// How long the loop waits for the sockets at most before it looks at the cancel
// flag and the deadlines again.
constexpr Millis kLongestWait{50};

struct SlistDeleter {
  void operator()(curl_slist* list) const { lib().slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// The system's CA directory as libcurl was built to use it; nothing when the
// build has none (then an extra CA file replaces the system's bundle).
const std::optional<std::string>& default_ca_path() {
  static const std::optional<std::string> path = [] {
    std::optional<std::string> out;
#if LIBCURL_VERSION_NUM >= 0x075400
    if (CURL* probe = lib().easy_init()) {
      char* value = nullptr;
      if (lib().easy_getinfo(probe, CURLINFO_CAPATH, &value) == CURLE_OK && value != nullptr &&
          *value != '\0') {
        out = value;
      }
      lib().easy_cleanup(probe);
    }
#endif
    return out;
  }();
  return path;
}

struct TransferState {
  const TransferSpec* spec = nullptr;
  const HeadRuling* ruling = nullptr;
  const ChunkHandler* on_chunk = nullptr;
  CURL* easy = nullptr;
  const char* error_buffer = nullptr;  // libcurl's record of the first failure

  ResponseHeadReader head;
  bool head_done = false;
  // Set right before the request is first sent: libcurl's resend of it comes
  // back through the connection and request callbacks after that.
  bool connected = false;
  // Whether libcurl may send this request again on a new connection.
  bool resend_allowed = true;
  // libcurl's saved errno when the connection stood; a different one at the
  // end means a socket call failed during the exchange.
  long errno_at_connect = 0;
  long status = 0;
  std::vector<Header> headers;
  BodyUse use = BodyUse::Keep;
  std::string body;
  std::uint64_t received = 0;
  Clock::time_point last_data{};
  // Set by a callback or by the loop; wins over libcurl's own result.
  std::optional<HttpError> failure;

  bool expects_body() const { return spec->method != "HEAD" && status != 204 && status != 304; }

  std::string too_large_detail() const {
    return "the reply body is larger than " + std::to_string(spec->max_body_bytes) + " bytes";
  }

  void fail(HttpError error) {
    if (!error.status && head_done) error.status = status;
    failure = std::move(error);
  }
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* state = static_cast<TransferState*>(user);
  const size_t length = size * count;
  if (state->head_done) return length;  // trailers of a chunked body
  if (!state->head.add_line(std::string_view(data, length))) return length;

  long status = 0;
  lib().easy_getinfo(state->easy, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200) return length;  // an informational head; the real one follows

  state->head_done = true;
  state->status = status;
  state->headers = state->head.take_headers();
  state->last_data = Clock::now();

  const std::size_t cap = state->spec->max_body_bytes;
  if (cap > 0 && state->expects_body()) {
    const auto announced = announced_body_length(state->headers);
    if (announced && *announced > cap) {
      state->fail(make_error(ErrorKind::TooLarge, state->too_large_detail()));
      return 0;
    }
  }
  try {
    HeadVerdict verdict = (*state->ruling)(status, state->headers);
    if (verdict.failure) {
      state->fail(std::move(*verdict.failure));
      return 0;
    }
    state->use = verdict.use;
  } catch (...) {
    state->fail(make_error(ErrorKind::Cancelled, "the head handler threw"));
    return 0;
  }
  return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* state = static_cast<TransferState*>(user);
  const size_t length = size * count;
  state->last_data = Clock::now();
  state->received += length;
  const std::size_t cap = state->spec->max_body_bytes;
  if (cap > 0 && state->received > cap) {
    state->fail(make_error(ErrorKind::TooLarge, state->too_large_detail()));
    return 0;
  }
  switch (state->use) {
    case BodyUse::Keep:
      state->body.append(data, length);
      break;
    case BodyUse::Discard:
      break;
    case BodyUse::Stream:
      try {
        if (!(*state->on_chunk)(std::string_view(data, length))) {
          state->fail(make_error(ErrorKind::Cancelled, "the chunk handler stopped the transfer"));
          return 0;
        }
      } catch (...) {
        state->fail(make_error(ErrorKind::Cancelled, "the chunk handler threw"));
        return 0;
      }
      break;
  }
  return length;
}

long saved_errno(CURL* easy) {
  long value = 0;
  if (lib().easy_getinfo(easy, CURLINFO_OS_ERRNO, &value) != CURLE_OK) return 0;
  return value;
}

// True when libcurl is about to send the request again and must not: it then
// fails with what became of the first exchange.
bool refuse_resend(TransferState& state) {
  if (!state.connected || state.resend_allowed) return false;
  state.fail(make_error(ErrorKind::Unreachable, refused_resend_detail(state.error_buffer)));
  return true;
}

// Called before libcurl connects each new socket; a resend needs one, so it is
// stopped here before the server sees even a connection.
int on_socket(void* user, curl_socket_t, curlsocktype) {
  auto* state = static_cast<TransferState*>(user);
  return refuse_resend(*state) ? CURL_SOCKOPT_ERROR : CURL_SOCKOPT_OK;
}

// Called once the connection stands, right before the request is sent.
int on_connected(void* user, char*, char*, int, int) {
  auto* state = static_cast<TransferState*>(user);
  // A resend on a connection that was already open (another one of the cache).
  if (refuse_resend(*state)) return CURL_PREREQFUNC_ABORT;
  state->connected = true;
  // A failed attempt on another address of the host may have saved one already.
  state->errno_at_connect = saved_errno(state->easy);
  return CURL_PREREQFUNC_OK;
}

// Applies the request to a freshly reset handle; returns the header list that
// must outlive the transfer, or an error text.
std::expected<Slist, std::string> configure(CURL* easy, const TransferSpec& spec,
                                            TransferState& state, char* error_buffer) {
  bool ok = true;
  auto set = [&](CURLoption option, auto value) {
    ok = ok && lib().easy_setopt(easy, option, value) == CURLE_OK;
  };
  set(CURLOPT_URL, spec.url.c_str());
  set(CURLOPT_NOSIGNAL, 1L);
  // A call cancelled or timed out while a name is being resolved returns at
  // once; the resolver thread is left to finish on its own.
  set(CURLOPT_QUICK_EXIT, 1L);
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(CURLOPT_ERRORBUFFER, error_buffer);
  set(CURLOPT_HEADERFUNCTION, &on_header);
  set(CURLOPT_HEADERDATA, static_cast<void*>(&state));
  set(CURLOPT_WRITEFUNCTION, &on_body);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&state));
  set(CURLOPT_PREREQFUNCTION, &on_connected);
  set(CURLOPT_PREREQDATA, static_cast<void*>(&state));
  set(CURLOPT_SOCKOPTFUNCTION, &on_socket);
  set(CURLOPT_SOCKOPTDATA, static_cast<void*>(&state));
  if (!state.resend_allowed) set(CURLOPT_MAXAGE_CONN, kFreshConnectionIdleSeconds);
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // The caller's headers are for the server, never for a proxy.
  set(CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE));

  if (spec.deadline) {
    const auto left = std::chrono::duration_cast<Millis>(*spec.deadline - Clock::now()).count();
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(left, 1)));
  }
  if (spec.connect_timeout.count() > 0) {
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(spec.connect_timeout.count()));
  }

  const bool has_body = spec.body != nullptr && spec.body->has_value();
  const bool sends_fields = spec.method != "HEAD" && (spec.method == "POST" || has_body);
  if (spec.method == "HEAD") {
    set(CURLOPT_NOBODY, 1L);
  } else if (spec.method == "GET" && !has_body) {
    set(CURLOPT_HTTPGET, 1L);
  } else if (sends_fields) {
    static const char kEmpty[] = "";
    const char* data = has_body ? (*spec.body)->data() : kEmpty;
    const auto size = has_body ? static_cast<curl_off_t>((*spec.body)->size()) : 0;
    set(CURLOPT_POSTFIELDSIZE_LARGE, size);
    set(CURLOPT_POSTFIELDS, data);
    if (spec.method != "POST") set(CURLOPT_CUSTOMREQUEST, spec.method.c_str());
  } else {
    set(CURLOPT_CUSTOMREQUEST, spec.method.c_str());
  }

  if (!spec.user_agent.empty()) set(CURLOPT_USERAGENT, spec.user_agent.c_str());
  if (!spec.use_env_proxy) {
    set(CURLOPT_PROXY, "");
    set(CURLOPT_NOPROXY, "*");
  }
  if (spec.ca_file != nullptr && spec.ca_file->has_value()) {
    set(CURLOPT_CAINFO, (*spec.ca_file)->c_str());
    // Setting a CA file would otherwise be all libcurl trusts on builds that
    // keep the system's roots in the file option; the directory keeps them.
    if (const auto& dir = default_ca_path()) set(CURLOPT_CAPATH, dir->c_str());
  }
  if (!ok) return std::unexpected("libcurl refused an option");

  Slist list;
  auto append = [&](const std::string& line) {
    curl_slist* grown = lib().slist_append(list.get(), line.c_str());
    if (grown == nullptr) return false;
    (void)list.release();
    list.reset(grown);
    return true;
  };
  for (const Header& header : spec.headers) {
    if (!append(curl_header_line(header))) return std::unexpected("out of memory");
  }
  // No "Expect: 100-continue" round trip, and no form type the caller did not ask for.
  if (!has_header(spec.headers, "Expect") && !append("Expect:")) {
    return std::unexpected("out of memory");
  }
  if (sends_fields && !has_header(spec.headers, "Content-Type") && !append("Content-Type:")) {
    return std::unexpected("out of memory");
  }
  if (lib().easy_setopt(easy, CURLOPT_HTTPHEADER, list.get()) != CURLE_OK) {
    return std::unexpected("libcurl refused the headers");
  }
  return list;
}

}  // namespace

std::unique_ptr<CurlSession> CurlSession::create() {
  if (curl_library() == nullptr) return nullptr;
  CURL* easy = lib().easy_init();
  CURLM* multi = lib().multi_init();
  if (easy == nullptr || multi == nullptr) {
    if (easy != nullptr) lib().easy_cleanup(easy);
    if (multi != nullptr) lib().multi_cleanup(multi);
    return nullptr;
  }
  return std::unique_ptr<CurlSession>(new CurlSession(easy, multi));
}

CurlSession::~CurlSession() {
  lib().easy_cleanup(static_cast<CURL*>(easy_));
  lib().multi_cleanup(static_cast<CURLM*>(multi_));
}

HttpResult<TransferOutcome> CurlSession::run(const TransferSpec& spec, const HeadRuling& ruling,
                                             const ChunkHandler* on_chunk) {
  CURL* easy = static_cast<CURL*>(easy_);
  CURLM* multi = static_cast<CURLM*>(multi_);
  // libcurl before 8.8 never clears the errno it saves on a socket failure, not
  // even on reset, so a handle holding one is swapped for a fresh handle (the
  // connections live in the multi handle and stay). Otherwise a reset seen by
  // an earlier call would hide whether this call's receive failure came from
  // the socket or from libcurl refusing the reply.
  if (saved_errno(easy) != 0) {
    CURL* fresh = lib().easy_init();
    if (fresh == nullptr) {
      return std::unexpected(
          make_error(ErrorKind::Unreachable, "libcurl could not start a transfer"));
    }
    lib().easy_cleanup(easy);
    easy_ = easy = fresh;
  }
  lib().easy_reset(easy);

  TransferState state;
  state.spec = &spec;
  state.ruling = &ruling;
  state.on_chunk = on_chunk;
  state.easy = easy;
  state.resend_allowed = may_resend(spec.method);

  char error_buffer[CURL_ERROR_SIZE] = {};
  state.error_buffer = error_buffer;
  auto headers = configure(easy, spec, state, error_buffer);
  if (!headers) return std::unexpected(make_error(ErrorKind::Unreachable, headers.error()));

  auto cancelled = [&] { return spec.cancel != nullptr && spec.cancel->is_set(); };
  if (cancelled()) return std::unexpected(make_error(ErrorKind::Cancelled, "cancelled"));
  if (lib().multi_add_handle(multi, easy) != CURLM_OK) {
    return std::unexpected(make_error(ErrorKind::Unreachable, "libcurl refused the transfer"));
  }

  std::optional<CURLcode> result;
  while (!result && !state.failure) {
    int running = 0;
    if (lib().multi_perform(multi, &running) != CURLM_OK) {
      state.fail(make_error(ErrorKind::Unreachable, "libcurl's transfer loop failed"));
      break;
    }
    int queued = 0;
    while (CURLMsg* message = lib().multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
        result = message->data.result;
      }
    }
    if (result || state.failure) break;

    const auto now = Clock::now();
    if (cancelled()) {
      state.fail(make_error(ErrorKind::Cancelled, "cancelled"));
      break;
    }
    auto wait = kLongestWait;
    if (spec.deadline) {
      if (now >= *spec.deadline) {
        state.fail(make_error(ErrorKind::Timeout, "the call took longer than its time-out"));
        break;
      }
      wait = std::min(wait, std::chrono::duration_cast<Millis>(*spec.deadline - now) + Millis(1));
    }
    if (state.head_done && spec.body_timeout.count() > 0) {
      const auto silence_ends = state.last_data + spec.body_timeout;
      if (now >= silence_ends) {
        state.fail(make_error(
            ErrorKind::Timeout,
            "no reply data arrived for " + std::to_string(spec.body_timeout.count()) + " ms"));
        break;
      }
      wait = std::min(wait, std::chrono::duration_cast<Millis>(silence_ends - now) + Millis(1));
    }
    if (lib().multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr) != CURLM_OK) {
      state.fail(make_error(ErrorKind::Unreachable, "libcurl's transfer loop failed"));
      break;
    }
  }
  lib().multi_remove_handle(multi, easy);

  if (state.failure) {
    state.failure->while_connecting = !state.connected;
    return std::unexpected(std::move(*state.failure));
  }
  if (*result != CURLE_OK) {
    const CurlFailureContext context{
        .connected = state.connected,
        .socket_failed = state.connected && saved_errno(easy) != state.errno_at_connect};
    HttpError error =
        make_error(classify_curl_code(*result, context),
                   error_buffer[0] != '\0' ? std::string(error_buffer)
                                           : std::string(lib().easy_strerror(*result)));
    if (state.head_done) error.status = state.status;
    error.while_connecting = !state.connected;
    return std::unexpected(std::move(error));
  }
  if (!state.head_done) {
    return std::unexpected(make_error(ErrorKind::Protocol, "the reply had no head"));
  }

  TransferOutcome outcome;
  outcome.status = state.status;
  outcome.headers = std::move(state.headers);
  outcome.body = std::move(state.body);
  char* location = nullptr;
  if (lib().easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location) == CURLE_OK &&
      location != nullptr) {
    outcome.redirect_url = location;
  }
  return outcome;
}

}  // namespace j4::core::http
