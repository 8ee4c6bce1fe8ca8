#pragma once
// Certificates for the tests' TLS servers, issued by the tests' own root certificate authority,
// which the build makes (test_root_pem()). Made with the openssl tool.
#include <filesystem>
#include <string>

#include "temp_dir.hpp"

namespace test_support {

// The root certificate (PEM) that issues every TestCertificate.
std::filesystem::path test_root_pem();

// A server certificate for the address 127.0.0.1, valid for a day, with its private key, in a
// temporary folder of its own. Throws std::runtime_error when openssl fails.
class TestCertificate {
 public:
  TestCertificate();

  std::filesystem::path cert() const { return dir_.path() / "server.pem"; }
  std::filesystem::path key() const { return dir_.path() / "server.key"; }

 private:
  TempDir dir_{"zevo-tls"};
};

}  // namespace test_support
