#pragma once
// The release identity: every name, version and address that differs between
// release channels. Compiled in; the service domain and the application
// identifier come from the build settings J4_SERVICE_DOMAIN and J4_APP_IDENTIFIER.

#include <string>
#include <string_view>

namespace j4::release {

struct ProjectDirs {
  std::string_view qualifier;
  std::string_view organization;
  std::string_view application;
};

struct DesktopIdentity {
  std::string_view package;
  std::string_view bin;
  std::string_view product_name;
  std::string_view identifier;
  std::string_view keyring_service;
  ProjectDirs project_dirs;
  std::string_view app_id;
  std::string_view deb_alias;
};

struct AgentIdentity {
  std::string_view package;
  std::string_view bin;
  std::string_view unit;
  std::string_view user;
  std::string_view state_dir;
  std::string_view config_dir;
  std::string_view credential_file;
  std::string_view deb_alias;
};

struct NodeIdentity {
  std::string_view package;
  std::string_view bin;
  std::string_view config_dir;
  std::string_view tgz_alias;
};

struct ReleaseIdentity {
  std::string_view channel;
  std::string_view service_domain;
  std::string_view version;        // version core, e.g. "0.1.0"
  std::string_view build_version;  // e.g. "0.1.0+preview182"
  DesktopIdentity desktop;
  AgentIdentity agent;
  NodeIdentity node;
};

// The identity of the channel this program was built for.
const ReleaseIdentity& release_identity();

// The services whose base address is "https://<name>-api.<service domain>".
enum class Service { AiRelay, Orvo, Mesh };

// "ai-relay", "orvo" or "mesh".
std::string_view service_name(Service service);

// "https://" + service name + "-api." + service domain, no trailing slash.
std::string service_api_base(Service service);

// "https://id." + service domain.
std::string identity_provider_base();
// "https://account-api." + service domain.
std::string account_api_base();
// "https://" + service domain + "/downloads/workspace-suite-windows/latest.json".
std::string update_manifest_url();
// "j4-desktop-" + channel.
std::string sign_in_client_id();

// True for "V4 Eroviruza Zerod" exactly, or a longer text than 19 bytes that
// begins with "V4 Eroviruza Zerod (" (the display name of any channel).
bool is_product_display_name(std::string_view text);

// The identity as pretty-printed JSON with sorted keys, no trailing line feed.
std::string identity_json();

// Writes identity_json() and one line feed to standard output; false when the
// write failed.
bool print_identity();

}  // namespace j4::release
