/*
 * PresenceFake keeps one shared pair of atomics, and each call of the callable that factory()
 * returns makes a FakeSource holding another reference to them. A setter on the fake therefore
 * reaches every source already made, and sources can outlive the fake itself.
 */
#include "testing/presence_fake.hpp"

namespace j4::testing {
namespace {

template <typename Values>
class FakeSource final : public portable::PresenceSource {
 public:
  explicit FakeSource(std::shared_ptr<Values> values) : values_(std::move(values)) {}
  // Both answers always carry a value, so a source of this kind never reports presence as unknown.
  std::optional<bool> locked() override { return values_->locked.load(); }
  std::optional<std::uint64_t> idle_ms() override { return values_->idle_ms.load(); }

 private:
  std::shared_ptr<Values> values_;
};

}  // namespace

PresenceFake::PresenceFake() : values_(std::make_shared<Values>()) {}

portable::PresenceSourceFactory PresenceFake::factory() const {
  return [values = values_]() -> std::unique_ptr<portable::PresenceSource> {
    return std::make_unique<FakeSource<Values>>(values);
  };
}

void PresenceFake::set_locked(bool locked) { values_->locked.store(locked); }

void PresenceFake::set_idle_ms(std::uint64_t idle_ms) { values_->idle_ms.store(idle_ms); }

}  // namespace j4::testing
