#include "capture/capture_pass.hpp"

#include "core/log/log.hpp"
#include "release/release_identity.hpp"

namespace j4::capture {
namespace {

constexpr const char* kCaptureLogTarget = "j4_workspace_suite::app";

}  // namespace

std::optional<CapturedNotification> captured_notification_from(const NotificationContent& content,
                                                               std::int64_t now_ms) {
  CapturedNotification record;
  record.source_app = captured_text(content.source_app);
  record.app_label = captured_text(content.display_name.value_or(content.source_app));
  if (!content.texts.empty()) record.title = captured_text(content.texts.front());
  for (std::size_t i = 1; i < content.texts.size() && record.text.size() <= kMaxCapturedTextBytes;
       ++i) {
    if (i > 1) record.text += '\n';
    record.text += core::utf8_prefix(content.texts[i], kMaxCapturedTextBytes);
  }
  record.text = captured_text(record.text);
  record.posted_at_ms = now_ms;
  if (release::is_product_display_name(record.app_label) ||
      release::is_product_display_name(record.source_app)) {
    return std::nullopt;
  }
  return record;
}

bool CapturePass::run(const std::vector<ListedNotification>& listed, std::int64_t now_ms,
                      const std::function<bool(CapturedNotification)>& deliver) {
  std::unordered_set<std::uint32_t> current;
  current.reserve(listed.size());
  for (const auto& notification : listed) {
    current.insert(notification.id);
    if (!seen_.insert(notification.id).second) continue;
    if (!notification.content) {
      // One unreadable notification must not end capture for the others.
      log::warn(kCaptureLogTarget, "skipped a notification that could not be read: {}",
                notification.content.error().display());
      continue;
    }
    auto record = captured_notification_from(*notification.content, now_ms);
    if (record && !deliver(std::move(*record))) return false;
  }
  std::erase_if(seen_, [&](std::uint32_t id) { return !current.contains(id); });
  return true;
}

}  // namespace j4::capture
