/*
 * Asks the downloads site once for the published version. start_update_check opens a channel and
 * hands its sending end to check_for_update on a detached thread. That thread makes one bounded
 * GET and sends a version only when the reply parses.
 */
#include "app/update_check.hpp"

#include "core/http/http_client.hpp"
#include "core/util/thread.hpp"
#include "release/update_manifest.hpp"

namespace j4::app {

void check_for_update(core::Sender<std::string> published, const UpdateCheckSettings& settings) {
  core::http::ClientOptions options;
  options.timeout = kUpdateCheckTimeout;
  options.non_2xx_is_error = true;
  options.max_body_bytes = kMaxManifestBytes;
  options.ca_file = settings.ca_file;
  const core::http::Client client(std::move(options));
  core::http::Request request;
  request.url = settings.manifest_url;
  auto reply = client.send(request);
  // A transport or status failure returns without sending; the sender simply goes out of scope.
  if (!reply) return;
  if (auto version = release::parse_update_manifest(reply->body))
    published.send(std::move(*version));
}

core::Receiver<std::string> start_update_check(UpdateCheckSettings settings) {
  auto [tx, rx] = core::make_channel<std::string>();
  auto thread =
      core::start_thread("", [tx = std::move(tx), settings = std::move(settings)]() mutable {
        check_for_update(std::move(tx), settings);
      });
  // Dropping the handle detaches the thread; it ends with its one request.
  (void)thread;
  return std::move(rx);
}

}  // namespace j4::app
