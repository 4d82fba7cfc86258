/*
 * Implements the clipboard backend over XCB. Each call reads DISPLAY through the injected lookup,
 * opens a connection of its own with a deadline, and hands the real work to read_xcb_clipboard or
 * own_xcb_clipboard. No connection outlives a call, so the object keeps only the env lookup and
 * the options, and a display that appears or vanishes between calls is noticed. probe chooses
 * between Available, Unsupported (Wayland without X) and Unavailable. read_text turns a missing or
 * unreachable display into ClipboardNoDisplayServer, and write_text passes on the owner's own
 * error.
 */
#include "peer/clipboard_backend_xcb.hpp"

#include <optional>
#include <string>

#include "peer/clipboard_owner_xcb.hpp"

namespace j4::peer {
namespace {

namespace mw = core::mesh_worker;
using core::mesh::MeshErrorCode;

class XcbClipboardBackend final : public ClipboardBackend {
 public:
  XcbClipboardBackend(core::EnvLookup env, XcbClipboardOptions options)
      : env_(std::move(env)), options_(options) {}

  mw::ClipboardProbe probe() override {
    const auto display = display_name();
    if (!display) {
      // WAYLAND_DISPLAY counts only when DISPLAY is unset or empty. With both set, the X path
      // below is tried, and a failure there reports Unavailable, not Unsupported.
      const auto wayland = env_("WAYLAND_DISPLAY");
      if (wayland && !wayland->empty()) {
        return {mw::ClipboardProbeKind::Unsupported,
                std::string(core::mesh::mesh_error_code_name(
                    MeshErrorCode::ClipboardUnsupportedCompositor))};
      }
      return no_display();
    }
    // One deadline for the lot: a server that stopped answering, even after
    // accepting the connection, costs the worker this much and no more.
    const auto deadline = xcb_deadline_after(options_.answer_timeout);
    // Connecting, interning the atom and GetSelectionOwner all share this one deadline. Any step
    // that misses it reports the display as unavailable.
    auto connection = XcbConnection::open(*display, deadline);
    if (!connection) return no_display();
    // 9 is the length of "CLIPBOARD". only_if_exists is 0, so the server creates the atom if it
    // has none.
    const auto atom_cookie = xcb_intern_atom(connection->get(), 0, 9, "CLIPBOARD");
    auto atom = connection->wait_reply_as<xcb_intern_atom_reply_t>(atom_cookie.sequence, deadline);
    if (!atom) return no_display();
    const auto owner_cookie = xcb_get_selection_owner(connection->get(), atom->atom);
    // The owner in the reply is not looked at. Any answer, including "no owner", shows that the
    // server responds, so an ownerless display still counts as Available.
    if (!connection->wait_reply(owner_cookie.sequence, deadline)) return no_display();
    return {mw::ClipboardProbeKind::Available, {}};
  }

  std::expected<ClipboardText, MeshErrorCode> read_text() override {
    const auto display = display_name();
    if (!display) return std::unexpected(MeshErrorCode::ClipboardNoDisplayServer);
    // A read connects within read.answer_timeout, not answer_timeout. read_xcb_clipboard then
    // applies the read limits to the transfer itself.
    auto connection =
        XcbConnection::open(*display, xcb_deadline_after(options_.read.answer_timeout));
    if (!connection) return std::unexpected(MeshErrorCode::ClipboardNoDisplayServer);
    return read_xcb_clipboard(*connection, options_.read);
  }

  std::expected<void, MeshErrorCode> write_text(const ClipboardText& content) override {
    const auto display = display_name();
    if (!display) return std::unexpected(MeshErrorCode::ClipboardNoDisplayServer);
    // The selection wait is four answer times. For example, the default 2000 ms allows 8000 ms for
    // the selection to be taken.
    const XcbOwnerTimeouts timeouts{options_.answer_timeout, 4 * options_.answer_timeout};
    auto owned = own_xcb_clipboard(*display, content.text, timeouts);
    if (!owned) return std::unexpected(owned.error());
    return {};  // kept by a manager or by the owner thread alike
  }

 private:
  // Unset and empty DISPLAY are treated alike, so DISPLAY="" behaves as if no display were
  // configured.
  std::optional<std::string> display_name() const {
    auto display = env_("DISPLAY");
    if (!display || display->empty()) return std::nullopt;
    return display;
  }

  // The reason string is the error code's name, which is the text the tests compare against, e.g.
  // "clipboard_no_display_server".
  static mw::ClipboardProbe no_display() {
    return {mw::ClipboardProbeKind::Unavailable,
            std::string(core::mesh::mesh_error_code_name(MeshErrorCode::ClipboardNoDisplayServer))};
  }

  core::EnvLookup env_;
  XcbClipboardOptions options_;
};

}  // namespace

// The concrete class stays in the anonymous namespace, so callers reach it only through the
// ClipboardBackend interface.
std::unique_ptr<ClipboardBackend> make_xcb_clipboard_backend(core::EnvLookup env,
                                                             XcbClipboardOptions options) {
  return std::make_unique<XcbClipboardBackend>(std::move(env), options);
}

}  // namespace j4::peer
