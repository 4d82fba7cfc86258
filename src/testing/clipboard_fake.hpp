#pragma once
// A clipboard backend in memory: a scripted probe, a text to read, and what
// was written.

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "peer/clipboard_backend.hpp"

namespace j4::testing {

class FakeClipboard {
 public:
  // The probe every backend made from this clipboard answers.
  void set_probe(core::mesh_worker::ClipboardProbe probe);
  // What read_text gives; nothing makes it fail with clipboard_empty.
  void set_content(std::optional<peer::ClipboardText> content);
  std::vector<peer::ClipboardText> written() const;
  int probes() const;

  // A backend over this clipboard; it holds it by shared_ptr.
  static std::unique_ptr<peer::ClipboardBackend> backend(std::shared_ptr<FakeClipboard> clipboard);

 private:
  friend class FakeClipboardBackend;
  mutable std::mutex mutex_;
  core::mesh_worker::ClipboardProbe probe_{core::mesh_worker::ClipboardProbeKind::Available, {}};
  std::optional<peer::ClipboardText> content_;
  std::vector<peer::ClipboardText> written_;
  int probes_ = 0;
};

}  // namespace j4::testing
