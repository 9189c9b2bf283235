// Every test program runs as a monitoring daemon runs the plugin: without
// SSL_CERT_FILE and SSL_CERT_DIR, whatever the shell that started it set.
// Tests that need a trust store of their own set it themselves.
#include <cstdlib>

namespace {

bool clearTrustStoreVariables() {
  unsetenv("SSL_CERT_FILE");
  unsetenv("SSL_CERT_DIR");
  return true;
}

[[maybe_unused]] const bool cleared = clearTrustStoreVariables();

}  // namespace
