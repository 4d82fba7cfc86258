// GnuTLS's entry points built with a library that lacks one of the functions
// the program uses (see CMakeLists.txt): the library counts as unusable as a
// whole, so no other function of it is called, every call fails as its
// function documents, stderr names what is missing once, and the callers fail
// with their own errors: the sign-in's random values, the link key's
// generation and with it the mesh link.

#include <gtest/gtest.h>

#include <string>

#include "core/mesh/mesh_key_pair.hpp"
#include "core/util/gnutls_unlinked/unusable_gnutls_test_support.hpp"

#ifndef J4_GNUTLS_SONAME
#error "J4_GNUTLS_SONAME names the stand-in library"
#endif
#ifndef J4_GNUTLS_LEFT_OUT
#error "J4_GNUTLS_LEFT_OUT names the function the stand-in lacks"
#endif

namespace j4::core::mesh {
namespace {

using core::testing::count_of;

TEST(GnutlsLackingAFunction, IsUnusableAsAWholeAndItsCallersFailWithTheirOwnErrors) {
  core::testing::StderrCapture stderr_text;
  core::testing::expect_every_entry_point_fails();

  auto pair = generate_mesh_key_pair();
  ASSERT_FALSE(pair);
  EXPECT_EQ(pair.error(), MeshErrorCode::LinkKeyUnavailable);

  const std::string said = stderr_text.text();
  EXPECT_EQ(said, std::string("GnuTLS (") + J4_GNUTLS_SONAME +
                      ") is not usable: " + J4_GNUTLS_LEFT_OUT + " missing\n");
}

}  // namespace
}  // namespace j4::core::mesh
