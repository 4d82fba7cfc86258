#pragma once
// The once-per-run question to the downloads site: which version of the
// desktop program is published. The program only tells the user; it never
// downloads anything. The manifest, of which one value is read
// (release/update_manifest.hpp):
//
//   {"artifacts": [{"version": "<published version>", ...}, ...], ...}
//
// Any failure (no network, a status outside 2xx, a body over 64 KiB, no text
// at artifacts[0].version) sends nothing and logs nothing.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "core/util/channel.hpp"
#include "release/release_identity.hpp"

namespace j4::app {

inline constexpr std::size_t kMaxManifestBytes = 65'536;
inline constexpr std::chrono::seconds kUpdateCheckTimeout{10};

struct UpdateCheckSettings {
  std::string manifest_url = release::update_manifest_url();
  std::optional<std::string> ca_file{};  // trusted besides the system's CAs
};

// The thread body: one GET of the manifest (10 s in all, the environment's
// proxy, redirects followed) and at most one published version sent. A
// receiver already gone drops it.
void check_for_update(core::Sender<std::string> published, const UpdateCheckSettings& settings);

// Starts check_for_update on an unnamed thread that is never joined; the
// receiving end of its channel (closed at once if the thread cannot start).
core::Receiver<std::string> start_update_check(UpdateCheckSettings settings);

}  // namespace j4::app
