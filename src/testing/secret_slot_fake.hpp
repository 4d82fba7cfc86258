#pragma once
// A credential-store entry for tests: held in memory, shared between the slot
// handed to the code under test and the test's own handle, with writes and
// removals that can be told to fail and a store that can be told to be absent.
//
//   testing::FakeSecretSlot slot;
//   worker_deps.credential = slot.make_slot();
//   slot.fail_sets_from(1);  // the first set succeeds, every later one fails

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/secret/secret_slot.hpp"

namespace j4::testing {

class FakeSecretSlot {
 public:
  FakeSecretSlot();

  // A slot over this entry; every slot made shares it.
  std::unique_ptr<core::secret::SecretSlot> make_slot() const;

  std::optional<std::string> value() const;
  void set_value(std::optional<std::string> value);
  // Set calls with a number from `index` on (counting from 0) fail.
  void fail_sets_from(std::size_t index);
  void fail_removes(bool fail);
  // An absent store: get gives nothing, set and remove fail.
  void set_store_unavailable(bool unavailable);
  // The secrets given to set, in order, failed calls included.
  std::vector<std::string> sets() const;
  std::size_t removes() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace j4::testing
