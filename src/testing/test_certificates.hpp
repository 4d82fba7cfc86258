#pragma once
// A throw-away certificate authority and a server certificate it signed for
// 127.0.0.1 and localhost, made at run time and written as PEM files into a
// temporary directory (removed with the object).

#include <filesystem>

#include "testing/temp_dir.hpp"

namespace j4::testing {

class TestCertificates {
 public:
  // Generates P-256 keys and the two certificates (valid from an hour ago for
  // a week); aborts the test program when OpenSSL fails.
  TestCertificates();

  // The CA certificate: what a client must trust (ClientOptions::ca_file).
  const std::filesystem::path& ca_file() const { return ca_file_; }
  // The server's certificate and private key.
  const std::filesystem::path& cert_file() const { return cert_file_; }
  const std::filesystem::path& key_file() const { return key_file_; }

 private:
  TempDir dir_;
  std::filesystem::path ca_file_;
  std::filesystem::path cert_file_;
  std::filesystem::path key_file_;
};

}  // namespace j4::testing
