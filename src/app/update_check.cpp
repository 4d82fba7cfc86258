#include "app/update_check.hpp"

#include "core/http/http_client.hpp"
#include "core/util/json.hpp"
#include "core/util/thread.hpp"

namespace j4::app {

std::optional<std::string> parse_update_manifest(std::string_view body) {
  auto manifest = core::json::parse_strict(body);
  if (!manifest) return std::nullopt;
  const core::json::Json* artifacts = core::json::get_array(*manifest, "artifacts");
  if (artifacts == nullptr || artifacts->empty()) return std::nullopt;
  return core::json::get_string(artifacts->front(), "version");
}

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
  if (!reply) return;
  if (auto version = parse_update_manifest(reply->body)) published.send(std::move(*version));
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
