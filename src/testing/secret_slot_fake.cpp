/*
 * Keeps one in-memory secret in a shared State that the test's FakeSecretSlot and every Slot from
 * make_slot all point at, so a test can preset, inspect and break what the code under test sees.
 * Every access locks State::mutex. Slot's set and remove record each attempt before deciding
 * whether to fail, and only a successful call changes the stored value.
 */
#include "testing/secret_slot_fake.hpp"

#include <limits>

namespace j4::testing {

struct FakeSecretSlot::State {
  mutable std::mutex mutex;
  std::optional<std::string> value;
  // No set index reaches the largest size_t, so by default no set fails.
  std::size_t fail_sets_from = std::numeric_limits<std::size_t>::max();
  bool fail_removes = false;
  bool unavailable = false;
  std::vector<std::string> sets;
  std::size_t removes = 0;
};

namespace {

class Slot final : public core::secret::SecretSlot {
 public:
  explicit Slot(std::shared_ptr<FakeSecretSlot::State> state) : state_(std::move(state)) {}

  std::optional<std::string> get() const override {
    std::lock_guard lock(state_->mutex);
    // Being unavailable hides a stored value without clearing it; once availability returns, get
    // sees the value again.
    if (state_->unavailable) return std::nullopt;
    return state_->value;
  }

  core::Status set(std::string_view secret) const override {
    std::lock_guard lock(state_->mutex);
    // The index counts earlier sets, failed ones included: with fail_sets_from(1) the first set
    // (index 0) stores its secret and the second (index 1) fails, leaving the first value in
    // place.
    const std::size_t index = state_->sets.size();
    state_->sets.emplace_back(secret);
    if (state_->unavailable || index >= state_->fail_sets_from) {
      return core::fail(std::string(core::secret::kWriteContext));
    }
    state_->value = std::string(secret);
    return {};
  }

  core::Status remove() const override {
    std::lock_guard lock(state_->mutex);
    // The count rises even when the removal then fails.
    ++state_->removes;
    if (state_->unavailable || state_->fail_removes) {
      return core::fail(std::string(core::secret::kRemoveContext));
    }
    state_->value.reset();
    return {};
  }

  bool store_unavailable() const override {
    std::lock_guard lock(state_->mutex);
    return state_->unavailable;
  }

 private:
  std::shared_ptr<FakeSecretSlot::State> state_;
};

}  // namespace

FakeSecretSlot::FakeSecretSlot() : state_(std::make_shared<State>()) {}

std::unique_ptr<core::secret::SecretSlot> FakeSecretSlot::make_slot() const {
  return std::make_unique<Slot>(state_);
}

std::optional<std::string> FakeSecretSlot::value() const {
  std::lock_guard lock(state_->mutex);
  return state_->value;
}

void FakeSecretSlot::set_value(std::optional<std::string> value) {
  std::lock_guard lock(state_->mutex);
  state_->value = std::move(value);
}

void FakeSecretSlot::fail_sets_from(std::size_t index) {
  std::lock_guard lock(state_->mutex);
  state_->fail_sets_from = index;
}

void FakeSecretSlot::fail_removes(bool fail) {
  std::lock_guard lock(state_->mutex);
  state_->fail_removes = fail;
}

void FakeSecretSlot::set_store_unavailable(bool unavailable) {
  std::lock_guard lock(state_->mutex);
  state_->unavailable = unavailable;
}

std::vector<std::string> FakeSecretSlot::sets() const {
  std::lock_guard lock(state_->mutex);
  return state_->sets;
}

std::size_t FakeSecretSlot::removes() const {
  std::lock_guard lock(state_->mutex);
  return state_->removes;
}

}  // namespace j4::testing
