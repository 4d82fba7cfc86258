#pragma once
// A fake of the downloads site's update manifest on a loopback TestHttpServer:
//
//   GET /downloads/workspace-suite-windows/latest.json
//       {"artifacts":[{"version":"<version>", ...}, ...]}
//
// answered with the manifest set (by default version "0.1.0"), or with any
// reply a test sets; every request is recorded.

#include <memory>
#include <string>

#include "testing/test_http_server.hpp"

namespace j4::testing {

class DownloadsFake {
 public:
  explicit DownloadsFake(std::shared_ptr<const TestCertificates> tls = nullptr);

  // The manifest's address.
  std::string manifest_url() const;
  // A manifest whose first artifact has `version`.
  void set_version(std::string version);
  // Any reply, in place of the manifest.
  void set_reply(Reply reply);
  TestHttpServer& server() { return *server_; }

  static constexpr const char* kManifestPath = "/downloads/workspace-suite-windows/latest.json";

 private:
  std::unique_ptr<TestHttpServer> server_;
};

}  // namespace j4::testing
