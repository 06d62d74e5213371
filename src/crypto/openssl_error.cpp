/*
 * Reads the first queued OpenSSL error code, empties the queue, and loads reason texts only when a
 * message is made.
 */
#include "crypto/openssl_error.h"

#include <openssl/err.h>

#include "base/os_error.h"
#include "crypto/init.h"

namespace tovrel::crypto {

std::string openssl_error(const char* what) {
  const unsigned long code = ERR_get_error();
  // Emptied so that leftover entries are not reported against a later call.
  ERR_clear_error();
  if (code == 0) return base::with_cause(what, "unknown error");
  ensure_reason_texts_loaded();
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  return base::with_cause(what, buf);
}

}  // namespace tovrel::crypto
