#include "test_certificate.hpp"

#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

namespace test_support {

namespace {

std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// The command's output is discarded, and only a nonzero status from std::system raises, with the
// command in the message.
void run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
    throw std::runtime_error("failed: " + command);
}

}  // namespace

std::filesystem::path test_root_pem() { return ZEVO_TEST_ROOT ".pem"; }

TestCertificate::TestCertificate() {
  const auto dir = dir_.path();
  std::ofstream(dir / "server.ext") << "basicConstraints=CA:FALSE\n"
                                       "keyUsage=critical,digitalSignature\n"
                                       "extendedKeyUsage=serverAuth\n"
                                       "subjectAltName=IP:127.0.0.1\n";
  run("openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=127.0.0.1"
      " -keyout " +
      quoted(key()) + " -out " + quoted(dir / "server.csr"));
  // A random serial number, so that no serial file is shared by tests running side by side.
  const auto serial =
      std::to_string(std::random_device{}()) + std::to_string(std::random_device{}());
  run("openssl x509 -req -days 1 -set_serial " + serial + " -in " + quoted(dir / "server.csr") +
      " -CA " + quoted(test_root_pem()) + " -CAkey '" ZEVO_TEST_ROOT ".key' -extfile " +
      quoted(dir / "server.ext") + " -out " + quoted(cert()));
}

}  // namespace test_support
