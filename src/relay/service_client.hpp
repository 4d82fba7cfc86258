#pragma once
// Base address plus shared transport: what the relay and Ollama clients hold.

#include <memory>
#include <string>
#include <string_view>

#include "relay/http_transport.hpp"

namespace j4::relay {

// The base trimmed and without trailing "/", followed by the path: a base
// ending in "/" and a path starting with "/" meet with one slash.
std::string join_base_url(std::string_view base, std::string_view path);

class ServiceClient {
 public:
  // The base address is kept trimmed.
  ServiceClient(std::string_view base_url, std::shared_ptr<const HttpTransport> transport);

  const std::string& base_url() const { return base_url_; }
  const HttpTransport& transport() const { return *transport_; }
  const std::shared_ptr<const HttpTransport>& shared_transport() const { return transport_; }
  std::string url_for(std::string_view path) const { return join_base_url(base_url_, path); }

 private:
  std::string base_url_;
  std::shared_ptr<const HttpTransport> transport_;
};

// The relay service of the Space; every call goes on the relay agent.
class RelayClient : public ServiceClient {
 public:
  using ServiceClient::ServiceClient;
};

// The local Ollama runtime; every call goes on the Ollama agent (no proxy).
class OllamaClient : public ServiceClient {
 public:
  using ServiceClient::ServiceClient;
};

}  // namespace j4::relay
