#pragma once
// The last two calls of the sign-in, to the account API with the user's access
// token ("authorization: Bearer <token>"):
//
//   GET /user/v1/me      {"userId": "<the ID token's subject>", ...}
//   GET /user/v1/spaces  [{"spaceId": "...", "name": "...", "role": "owner"}, ...]

#include <cstddef>
#include <string>
#include <string_view>

#include "account/login_failure.hpp"
#include "account/space_entry.hpp"
#include "core/http/http_client.hpp"
#include "core/util/json.hpp"

namespace j4::account {

inline constexpr std::size_t kMaxIdentityReplyBytes = 65'536;
inline constexpr std::size_t kMaxSpaceListReplyBytes = 262'144;

// The Spaces of the list's elements, in order, whose "role" is "member",
// "admin" or "owner" (exactly) and whose "spaceId" and "name" are strings;
// every other element is passed over.
SpaceList parse_space_list(const core::json::Json& elements);

// Logs "identity_profile_fetch_started", checks that /user/v1/me names
// `subject` as its "userId" (else "identity_subject_mismatch"), then reads the
// Space list. Fails with the transport error (and the status of a reply
// outside 2xx), "invalid_json" for a reply that is not JSON or a Space list
// that is not an array, or "identity_subject_mismatch". `account_api` is the
// account API's base address, without a trailing "/".
LoginResult<SpaceList> fetch_identity_and_spaces(const core::http::Client& client,
                                                 std::string_view account_api,
                                                 std::string_view access_token,
                                                 std::string_view subject,
                                                 const core::StopSignal* cancel = nullptr);

}  // namespace j4::account
