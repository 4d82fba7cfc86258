#pragma once
// The enumerations the local database stores as text. Each is stored as
// exactly its text; parsing compares the whole text, case-sensitively.
// (The isolation profile, also stored as text, is core/mesh/isolation_profile.hpp.)

#include <cstdint>
#include <optional>
#include <string_view>

namespace j4::core::store {

// Where a notification's forwarding stands; also the outcome of one attempt.
enum class ForwardStatus : std::uint8_t { Pending = 0, Sent = 1, Failed = 2, Skipped = 3 };

enum class Category : std::uint8_t { Purchase = 0, Message = 1, Calendar = 2, System = 3 };

enum class PeerKind : std::uint8_t { Phone = 0, Desktop = 1 };

// "PENDING", "SENT", "FAILED", "SKIPPED".
std::string_view forward_status_name(ForwardStatus status);
std::optional<ForwardStatus> parse_forward_status(std::string_view text);

// "PURCHASE", "MESSAGE", "CALENDAR", "SYSTEM".
std::string_view category_name(Category category);
std::optional<Category> parse_category(std::string_view text);

// "phone", "desktop".
std::string_view peer_kind_name(PeerKind kind);
std::optional<PeerKind> parse_peer_kind(std::string_view text);

}  // namespace j4::core::store
