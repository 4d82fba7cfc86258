/*
 * An in-memory clipboard backend for tests. FakeClipboard holds the scripted probe, the text to
 * read, every write and a probe count, all under one mutex. backend() hands out
 * FakeClipboardBackend objects that share that clipboard by shared_ptr. A test sets and inspects
 * state through FakeClipboard while the code under test uses the backend interface, possibly from
 * another thread.
 */
#include "testing/clipboard_fake.hpp"

namespace j4::testing {

class FakeClipboardBackend final : public peer::ClipboardBackend {
 public:
  explicit FakeClipboardBackend(std::shared_ptr<FakeClipboard> clipboard)
      : clipboard_(std::move(clipboard)) {}

  core::mesh_worker::ClipboardProbe probe() override {
    std::lock_guard lock(clipboard_->mutex_);
    // Counted before answering, so probes() includes calls that get the default Available probe.
    ++clipboard_->probes_;
    return clipboard_->probe_;
  }
  std::expected<peer::ClipboardText, core::mesh::MeshErrorCode> read_text() override {
    std::lock_guard lock(clipboard_->mutex_);
    // Writes never touch content_, so a read after a write still gives what set_content last gave.
    if (!clipboard_->content_) return std::unexpected(core::mesh::MeshErrorCode::ClipboardEmpty);
    return *clipboard_->content_;
  }
  std::expected<void, core::mesh::MeshErrorCode> write_text(
      const peer::ClipboardText& content) override {
    std::lock_guard lock(clipboard_->mutex_);
    // Every write is appended and reported as success; written() hands back a copy of this list.
    clipboard_->written_.push_back(content);
    return {};
  }

 private:
  std::shared_ptr<FakeClipboard> clipboard_;
};

void FakeClipboard::set_probe(core::mesh_worker::ClipboardProbe probe) {
  std::lock_guard lock(mutex_);
  probe_ = std::move(probe);
}

void FakeClipboard::set_content(std::optional<peer::ClipboardText> content) {
  std::lock_guard lock(mutex_);
  content_ = std::move(content);
}

std::vector<peer::ClipboardText> FakeClipboard::written() const {
  std::lock_guard lock(mutex_);
  return written_;
}

int FakeClipboard::probes() const {
  std::lock_guard lock(mutex_);
  return probes_;
}

std::unique_ptr<peer::ClipboardBackend> FakeClipboard::backend(
    std::shared_ptr<FakeClipboard> clipboard) {
  return std::make_unique<FakeClipboardBackend>(std::move(clipboard));
}

}  // namespace j4::testing
