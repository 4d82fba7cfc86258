// GnuTLS's entry points in a program that links them but not GnuTLS, as the
// desktop and the console do (the other test programs link GnuTLS as well).

#include <dlfcn.h>
#include <gnutls/gnutls.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "core/util/crypto.hpp"
#include "core/util/gnutls_release.hpp"

#ifndef J4_GNUTLS_SONAME
#error "J4_GNUTLS_SONAME names the GnuTLS this program is built against"
#endif

namespace j4::core {
namespace {

bool gnutls_loaded() {
  void* const handle = ::dlopen(J4_GNUTLS_SONAME, RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  ::dlclose(handle);
  return true;
}

// Before main, where a linked GnuTLS would already be loaded.
const bool kLoadedBeforeMain = gnutls_loaded();

TEST(GnutlsUnlinked, GnutlsIsOpenedAtTheFirstCallAndItsNamesStayItsOwn) {
  EXPECT_FALSE(kLoadedBeforeMain);
  EXPECT_EQ(to_hex(sha256("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_TRUE(gnutls_loaded());
  // Neither the program nor the library opened in its own scope offers
  // GnuTLS's names to the libraries loaded later, which link GnuTLS itself.
  for (const char* name : {"gnutls_init", "gnutls_hash_fast", "gnutls_free"}) {
    EXPECT_EQ(::dlsym(RTLD_DEFAULT, name), nullptr) << name;
  }
  std::array<std::uint8_t, 32> random{};
  ASSERT_TRUE(fill_random(random));
  EXPECT_TRUE(std::ranges::any_of(random, [](std::uint8_t b) { return b != 0; }));
}

TEST(GnutlsUnlinked, ASessionIsMadeSetUpAndFreedWithoutAHandshake) {
  gnutls_session_t session = nullptr;
  ASSERT_EQ(gnutls_init(&session, GNUTLS_CLIENT | GNUTLS_NO_SIGNAL), GNUTLS_E_SUCCESS);
  int owner = 0;
  gnutls_session_set_ptr(session, &owner);
  EXPECT_EQ(gnutls_session_get_ptr(session), &owner);
  EXPECT_EQ(gnutls_priority_set_direct(session, "NORMAL", nullptr), GNUTLS_E_SUCCESS);
  EXPECT_EQ(gnutls_server_name_set(session, GNUTLS_NAME_DNS, "peer.test", 9), GNUTLS_E_SUCCESS);
  gnutls_transport_set_int(session, 7);
  EXPECT_EQ(gnutls_transport_get_int(session), 7);
  gnutls_deinit(session);
}

// What GnuTLS allocates goes back to its deallocator: the leak check of the
// sanitized builds fails this test otherwise.
TEST(GnutlsUnlinked, WhatGnutlsAllocatesIsWipedAndReleased) {
  gnutls_datum_t key{};
  ASSERT_EQ(gnutls_session_ticket_key_generate(&key), GNUTLS_E_SUCCESS);
  ASSERT_NE(key.data, nullptr);
  ASSERT_GT(key.size, 0u);
  gnutls_memset(key.data, 0, key.size);
  EXPECT_TRUE(std::all_of(key.data, key.data + key.size, [](unsigned char b) { return b == 0; }));
  gnutls_release(key.data);
  gnutls_release(nullptr);
}

}  // namespace
}  // namespace j4::core
