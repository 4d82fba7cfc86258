/*
 * Serves an update manifest from a loopback test HTTP server, or an HTTPS one when certificates
 * are given. set_version builds the manifest JSON and registers it on the manifest path, replacing
 * whatever reply was set before.
 */
#include "testing/downloads_fake.hpp"

#include "core/util/json.hpp"

namespace j4::testing {

DownloadsFake::DownloadsFake(std::shared_ptr<const TestCertificates> tls)
    : server_(tls ? std::unique_ptr<TestHttpServer>(std::make_unique<TestHttpsServer>(tls))
                  : std::make_unique<TestHttpServer>()) {
  set_version("0.1.0");
}

std::string DownloadsFake::manifest_url() const { return server_->url(kManifestPath); }

void DownloadsFake::set_version(std::string version) {
  core::json::Json artifact = {{"version", std::move(version)},
                               {"url", server_->url("/downloads/workspace-suite-windows/setup")}};
  set_reply(Reply::json(
      core::json::dump(core::json::Json{{"artifacts", core::json::Json::array({artifact})}})));
}

void DownloadsFake::set_reply(Reply reply) { server_->on("GET", kManifestPath, std::move(reply)); }

}  // namespace j4::testing
