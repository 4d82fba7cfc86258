#include "release/release_identity.hpp"

#include <cstdio>
#include <nlohmann/json.hpp>

#ifndef J4_SERVICE_DOMAIN
#error "J4_SERVICE_DOMAIN must be set by the build"
#endif
#ifndef J4_APP_IDENTIFIER
#error "J4_APP_IDENTIFIER must be set by the build"
#endif

namespace j4::release {
namespace {

// A constant, so release_identity hands out a reference to one fixed object. build_version is what
// is_newer_version compares against; a text that does not parse there makes no published version
// count as newer. keyring_service and identifier both take J4_APP_IDENTIFIER.
constexpr ReleaseIdentity kPreview{
    .channel = "preview",
    .service_domain = J4_SERVICE_DOMAIN,
    .version = "0.1.0",
    .build_version = "0.1.0+preview182",
    .desktop =
        {
            .package = "j4-workspace-suite-preview",
            .bin = "j4-workspace-suite-preview",
            .product_name = "V4 Eroviruza Zerod (Preview)",
            .identifier = J4_APP_IDENTIFIER,
            .keyring_service = J4_APP_IDENTIFIER,
            .project_dirs = {.qualifier = "com",
                             .organization = "Brisalta",
                             .application = "V4 Eroviruza Zerod Preview"},
            .app_id = "j4-workspace-suite-preview",
            .deb_alias = "j4-workspace-suite-preview_amd64.deb",
        },
    .agent =
        {
            .package = "j4-workspace-agent-preview",
            .bin = "j4-workspace-agent-preview",
            .unit = "j4-workspace-agent-preview.service",
            .user = "_j4-workspace-agent-preview",
            .state_dir = "/var/lib/j4-workspace-agent-preview",
            .config_dir = "/etc/j4-workspace-agent-preview",
            .credential_file = "/etc/credstore.encrypted/j4-workspace-agent-preview.relay-token",
            .deb_alias = "j4-workspace-agent-preview_amd64.deb",
        },
    .node =
        {
            .package = "j4-relay-bridge-preview",
            .bin = "j4-relay-preview",
            .config_dir = "~/.j4-relay-preview",
            .tgz_alias = "j4-relay-bridge-preview.tgz",
        },
};

constexpr std::string_view kProductName = "V4 Eroviruza Zerod";

// The prefix goes directly before the domain, so it carries its own trailing dot; an empty prefix
// gives the bare domain.
std::string https(std::string_view host_prefix) {
  return "https://" + std::string(host_prefix) + std::string(kPreview.service_domain);
}

}  // namespace

const ReleaseIdentity& release_identity() { return kPreview; }

std::string_view service_name(Service service) {
  switch (service) {
    case Service::AiRelay:
      return "ai-relay";
    case Service::Orvo:
      return "orvo";
    case Service::Mesh:
      return "mesh";
  }
  // Reached only for a value outside the three enumerators, for example one cast from an integer.
  return "mesh";
}

std::string service_api_base(Service service) {
  return https(std::string(service_name(service)) + "-api.");
}

std::string identity_provider_base() { return https("id."); }
std::string account_api_base() { return https("account-api."); }
std::string update_manifest_url() {
  return https("") + "/downloads/workspace-suite-windows/latest.json";
}
std::string sign_in_client_id() { return "j4-desktop-" + std::string(kPreview.channel); }

bool is_product_display_name(std::string_view text) {
  if (text == kProductName) return true;
  // Any text that starts with the 20-byte prefix is longer than 19, so that prefix alone matches,
  // as does any channel suffix. Case and spacing must match exactly.
  return text.size() > 19 && text.starts_with("V4 Eroviruza Zerod (");
}

std::string identity_json() {
  const auto& id = kPreview;
  // Converts each string_view field to std::string for the JSON initializer lists.
  auto s = [](std::string_view v) { return std::string(v); };
  // nlohmann::json keeps object members in a std::map: ascending byte order.
  nlohmann::json doc = {
      {"agent",
       {{"bin", s(id.agent.bin)},
        {"configDir", s(id.agent.config_dir)},
        {"credentialFile", s(id.agent.credential_file)},
        {"debAlias", s(id.agent.deb_alias)},
        {"package", s(id.agent.package)},
        {"stateDir", s(id.agent.state_dir)},
        {"unit", s(id.agent.unit)},
        {"user", s(id.agent.user)}}},
      {"apiBaseUrls",
       {{"aiRelay", service_api_base(Service::AiRelay)},
        {"mesh", service_api_base(Service::Mesh)},
        {"orvo", service_api_base(Service::Orvo)}}},
      {"channel", s(id.channel)},
      {"desktop",
       {{"appId", s(id.desktop.app_id)},
        {"bin", s(id.desktop.bin)},
        {"debAlias", s(id.desktop.deb_alias)},
        {"identifier", s(id.desktop.identifier)},
        {"keyringService", s(id.desktop.keyring_service)},
        {"package", s(id.desktop.package)},
        {"productName", s(id.desktop.product_name)},
        {"projectDirs",
         {{"application", s(id.desktop.project_dirs.application)},
          {"organization", s(id.desktop.project_dirs.organization)},
          {"qualifier", s(id.desktop.project_dirs.qualifier)}}}}},
      {"node",
       {{"bin", s(id.node.bin)},
        {"configDir", s(id.node.config_dir)},
        {"package", s(id.node.package)},
        {"tgzAlias", s(id.node.tgz_alias)}}},
      {"rootDomain", s(id.service_domain)},
      {"version", s(id.version)},
  };
  // dump(2) indents by two spaces and adds no final line feed; print_identity appends one.
  return doc.dump(2);
}

bool print_identity() {
  const std::string text = identity_json() + "\n";
  // fwrite's returned count reveals a short write. The flush still runs after one, and both the
  // write and the flush must succeed for true.
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  return std::fflush(stdout) == 0 && written;
}

}  // namespace j4::release
