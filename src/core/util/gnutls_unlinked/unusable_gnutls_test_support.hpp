#pragma once
// For the test programs whose GnuTLS cannot be used (one whose file cannot be
// opened, one that lacks a function): every entry point called the way its
// callers call it. Included by those tests only.

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/util/crypto.hpp"
#include "core/util/gnutls_release.hpp"

namespace j4::core::testing {

// Standard error from construction to text(): what the code under test wrote there.
class StderrCapture {
 public:
  StderrCapture() : file_(std::tmpfile()), saved_(::dup(STDERR_FILENO)) {
    std::fflush(stderr);
    ::dup2(::fileno(file_), STDERR_FILENO);
  }
  ~StderrCapture() {
    restore();
    std::fclose(file_);
  }
  std::string text() {
    restore();
    std::string out;
    std::rewind(file_);
    for (int c; (c = std::fgetc(file_)) != EOF;) out.push_back(static_cast<char>(c));
    return out;
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
  }
  std::FILE* file_;
  int saved_;
};

inline std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

struct FailingCall {
  const char* function;
  std::intptr_t (*call)();
  std::intptr_t failure;  // what the function returns on failure
};

inline std::array<std::uint8_t, 32> buffer{};

inline const FailingCall kFailingCalls[] = {
    {"gnutls_init",
     [] {
       gnutls_session_t session = nullptr;
       return std::intptr_t{gnutls_init(&session, GNUTLS_CLIENT)};
     },
     GNUTLS_E_LIB_IN_ERROR_STATE},
    {"gnutls_certificate_allocate_credentials",
     [] {
       gnutls_certificate_credentials_t credentials = nullptr;
       return std::intptr_t{gnutls_certificate_allocate_credentials(&credentials)};
     },
     GNUTLS_E_LIB_IN_ERROR_STATE},
    {"gnutls_priority_init2",
     [] {
       gnutls_priority_t priority = nullptr;
       return std::intptr_t{gnutls_priority_init2(&priority, "NORMAL", nullptr, 0)};
     },
     GNUTLS_E_LIB_IN_ERROR_STATE},
    {"gnutls_hash_fast",
     [] { return std::intptr_t{gnutls_hash_fast(GNUTLS_DIG_SHA256, "abc", 3, buffer.data())}; },
     GNUTLS_E_LIB_IN_ERROR_STATE},
    {"gnutls_rnd",
     [] { return std::intptr_t{gnutls_rnd(GNUTLS_RND_KEY, buffer.data(), buffer.size())}; },
     GNUTLS_E_LIB_IN_ERROR_STATE},
    {"gnutls_x509_privkey_init",
     [] {
       gnutls_x509_privkey_t key = nullptr;
       return std::intptr_t{gnutls_x509_privkey_init(&key)};
     },
     GNUTLS_E_LIB_IN_ERROR_STATE},
    {"gnutls_session_ticket_key_generate",
     [] {
       gnutls_datum_t key{};
       return std::intptr_t{gnutls_session_ticket_key_generate(&key)};
     },
     GNUTLS_E_LIB_IN_ERROR_STATE},
    {"gnutls_record_recv",
     [] {
       return static_cast<std::intptr_t>(gnutls_record_recv(nullptr, buffer.data(), buffer.size()));
     },
     GNUTLS_E_LIB_IN_ERROR_STATE},
    {"gnutls_error_to_alert",
     [] {
       int level = 0;
       return std::intptr_t{gnutls_error_to_alert(GNUTLS_E_INTERNAL_ERROR, &level)};
     },
     GNUTLS_E_LIB_IN_ERROR_STATE},
    {"gnutls_x509_privkey_get_pk_algorithm",
     [] { return std::intptr_t{gnutls_x509_privkey_get_pk_algorithm(nullptr)}; },
     GNUTLS_E_LIB_IN_ERROR_STATE},
    {"gnutls_transport_get_int", [] { return std::intptr_t{gnutls_transport_get_int(nullptr)}; },
     -1},
    {"gnutls_certificate_get_peers",
     [] {
       unsigned count = 0;
       return reinterpret_cast<std::intptr_t>(gnutls_certificate_get_peers(nullptr, &count));
     },
     0},
    {"gnutls_session_get_ptr",
     [] { return reinterpret_cast<std::intptr_t>(gnutls_session_get_ptr(nullptr)); }, 0},
    {"gnutls_certificate_type_get2",
     [] { return std::intptr_t{gnutls_certificate_type_get2(nullptr, GNUTLS_CTYPE_PEERS)}; },
     GNUTLS_CRT_UNKNOWN},
    {"gnutls_protocol_get_version",
     [] { return std::intptr_t{gnutls_protocol_get_version(nullptr)}; }, GNUTLS_VERSION_UNKNOWN},
    {"gnutls_alert_get", [] { return std::intptr_t{gnutls_alert_get(nullptr)}; },
     GNUTLS_A_INTERNAL_ERROR},
};

// Calls every entry point of kFailingCalls, and those that return nothing,
// expecting each to fail as its function documents, the wipe to happen all
// the same and the random source's callers to get their own error.
inline void expect_every_entry_point_fails() {
  for (const FailingCall& call : kFailingCalls) {
    EXPECT_EQ(call.call(), call.failure) << call.function;
  }
  // Functions that return nothing do nothing; the wipe still happens.
  gnutls_deinit(nullptr);
  gnutls_certificate_free_credentials(nullptr);
  gnutls_priority_deinit(nullptr);
  gnutls_session_set_verify_function(nullptr, nullptr);
  gnutls_certificate_server_set_request(nullptr, GNUTLS_CERT_REQUIRE);
  std::array<unsigned char, 16> secret;
  secret.fill(0xA5);
  gnutls_memset(secret.data(), 0, secret.size());
  EXPECT_EQ(secret, decltype(secret){});
  // Not GnuTLS's memory: freed, it would end the process.
  int not_allocated = 0;
  gnutls_release(&not_allocated);

  // The callers take their own error paths.
  auto random = random_bytes(16);
  ASSERT_FALSE(random);
  EXPECT_EQ(random.error().code_text(), "random_unavailable");
}

}  // namespace j4::core::testing
