#include "core/http/curl_error_kind.hpp"

namespace j4::core::http {

ErrorKind classify_curl_code(CURLcode code, const CurlFailureContext& context) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return ErrorKind::Timeout;
    case CURLE_URL_MALFORMAT:
      return ErrorKind::InvalidUrl;
    // URLs are checked before any transfer, so an unsupported protocol here is
    // a reply libcurl will not speak (an HTTP/0.9 answer, say).
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_PARTIAL_FILE:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_RANGE_ERROR:
    case CURLE_BAD_DOWNLOAD_RESUME:
#if LIBCURL_VERSION_NUM >= 0x080600
    case CURLE_TOO_LARGE:  // a header line or the whole head past libcurl's limits
#endif
      return ErrorKind::Protocol;
    // A socket failure, or libcurl refusing the reply it received: a bad chunk
    // size, or a head larger in all than libcurl accepts.
    case CURLE_RECV_ERROR:
      return context.connected && !context.socket_failed ? ErrorKind::Protocol
                                                         : ErrorKind::Unreachable;
    // Once the request is out, libcurl before 8.6 reports a header line past
    // its limit as out of memory.
    case CURLE_OUT_OF_MEMORY:
      return context.connected ? ErrorKind::Protocol : ErrorKind::Unreachable;
    case CURLE_FILESIZE_EXCEEDED:
      return ErrorKind::TooLarge;
    case CURLE_ABORTED_BY_CALLBACK:
      return ErrorKind::Cancelled;
    default:
      return ErrorKind::Unreachable;
  }
}

}  // namespace j4::core::http
