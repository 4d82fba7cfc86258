/*
 * Carries out the sign-in's last two account API calls. It reads the signed-in profile and checks
 * that its userId equals the ID token's subject. Only then does it read the Space list and filter
 * it through parse_space_list. Both GET requests are built by account_get with the same bearer
 * token, each read has its own reply size limit, and any failure ends the sequence before the next
 * call.
 */
#include "account/identity.hpp"

#include "account/login_http.hpp"
#include "account/login_log.hpp"

namespace j4::account {
namespace {

core::http::Request account_get(std::string_view account_api, std::string_view path,
                                std::string_view access_token) {
  // Joins base and path as given, so account_api must not end in "/" or the path would carry a
  // double slash.
  return bearer_request("GET", std::string(account_api) + std::string(path), access_token);
}

bool offered_role(const core::json::Json& element) {
  const auto role = core::json::get_string(element, "role");
  // Exact, case-sensitive matching: "Member" or "guest" is not offered.
  return role && (*role == "member" || *role == "admin" || *role == "owner");
}

}  // namespace

SpaceList parse_space_list(const core::json::Json& elements) {
  SpaceList spaces;
  // A value that is not an array yields an empty list rather than an error;
  // fetch_identity_and_spaces reports that case itself before calling this.
  if (!elements.is_array()) return spaces;
  for (const core::json::Json& element : elements) {
    if (!offered_role(element)) continue;
    auto space_id = core::json::get_string(element, "spaceId");
    if (!space_id) continue;
    auto name = core::json::get_string(element, "name");
    if (!name) continue;
    spaces.push_back({std::move(*space_id), std::move(*name)});
  }
  return spaces;
}

LoginResult<SpaceList> fetch_identity_and_spaces(const core::http::Client& client,
                                                 std::string_view account_api,
                                                 std::string_view access_token,
                                                 std::string_view subject,
                                                 const core::StopSignal* cancel) {
  log_login_event("identity_profile_fetch_started");
  auto me = request_json(client, account_get(account_api, "/user/v1/me", access_token),
                         kMaxIdentityReplyBytes, cancel, "reading the signed-in identity");
  if (!me) return std::unexpected(std::move(me.error()));
  const auto user_id = core::json::get_string(*me, "userId");
  // The comparison is exact and case-sensitive. A missing or non-string userId fails the same way,
  // and the Space list is then never requested.
  if (!user_id || *user_id != subject) return login_failed_code("identity_subject_mismatch");

  auto spaces = request_json(client, account_get(account_api, "/user/v1/spaces", access_token),
                             kMaxSpaceListReplyBytes, cancel, "reading the Space list");
  if (!spaces) return std::unexpected(std::move(spaces.error()));
  // An object wrapping the list is refused here, even if it holds a valid array inside.
  if (!spaces->is_array()) {
    return login_failed(
        core::Error::code("invalid_json").with_context("the Space list is not an array"));
  }
  return parse_space_list(*spaces);
}

}  // namespace j4::account
