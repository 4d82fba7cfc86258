#pragma once
// The socket of an X display, connected before a deadline, and the credential
// the user's authority file holds for it: what xcb_connect finds for itself,
// except that it connects and waits without a time-out. XcbConnection hands
// both to xcb_connect_to_fd and bounds the set-up that follows.
//
// Display names: "[host]:<number>[.<screen>]". An empty host or "unix" is the
// local server's socket (the abstract one, then the one in /tmp/.X11-unix);
// any other host is TCP port 6000 + <number> of that host.

#include <xcb/xcb.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "core/util/unique_fd.hpp"

struct xauth;

namespace j4::peer {

struct XcbDisplaySocket {
  core::UniqueFd fd;  // connected, non-blocking, close-on-exec
  int display = 0;    // the display number, which the credential is kept under
  int screen = 0;
};

// Connects to the server of `display` before `deadline`. Nothing when the name
// does not parse, no server listens there, or the deadline passes first (a
// local server with a full backlog counts as not listening). Host names are
// resolved through the system's resolver, which bounds its own waits.
std::optional<XcbDisplaySocket> connect_xcb_display(const std::string& display,
                                                    std::chrono::steady_clock::time_point deadline);

// The MIT-MAGIC-COOKIE-1 credential for the server on `socket`, read from
// $XAUTHORITY (else ~/.Xauthority) as libxcb would; nothing when the file has
// none, which a server without access control accepts. XDM-AUTHORIZATION-1 is
// not offered: it needs the DES code libxcb keeps to itself. Safe to call
// from several threads at once.
class XcbCredential {
 public:
  static std::optional<XcbCredential> find(const XcbDisplaySocket& socket);

  // The credential in the form xcb_connect_to_fd takes; valid while this lives.
  xcb_auth_info_t* info() { return &info_; }

 private:
  struct Dispose {
    void operator()(xauth* entry) const;
  };
  explicit XcbCredential(xauth* entry);

  std::unique_ptr<xauth, Dispose> entry_;
  xcb_auth_info_t info_{};
};

}  // namespace j4::peer
