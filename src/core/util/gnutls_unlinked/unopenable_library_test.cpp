// GnuTLS's entry points built with a file name that cannot be opened (see
// CMakeLists.txt): every call fails as its function documents, the process
// lives, and stderr says why once.

#include <gtest/gtest.h>

#include <string>

#include "core/util/gnutls_unlinked/unusable_gnutls_test_support.hpp"

namespace j4::core {
namespace {

using testing::count_of;

TEST(UnopenableGnutls, EveryCallFailsAsItsFunctionDoesTheProcessLivesAndStderrSaysWhyOnce) {
  testing::StderrCapture stderr_text;
  testing::expect_every_entry_point_fails();

  const std::string said = stderr_text.text();
  EXPECT_EQ(count_of(said, "GnuTLS (libj4-absent-gnutls.so.0) is not usable: "), 1u) << said;
  EXPECT_EQ(count_of(said, "\n"), 1u) << said;
}

}  // namespace
}  // namespace j4::core
