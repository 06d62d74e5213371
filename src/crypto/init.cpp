#include "crypto/init.h"

#include <openssl/crypto.h>

#if TOVREL_OPENSSL_LAZY_TEXTS
// libcrypto's own loader of every library's reason texts, the one OPENSSL_init_crypto runs when
// asked to load them. Start-up declining them is once for all, and OpenSSL 3 has no public call
// that loads them all afterwards (the per-library loaders miss the providers' reasons), so this
// internal one is used. The configure check linked it from the libcrypto we link, with this
// signature, and the link takes it from a static archive (CMakeLists.txt). Weak, so that a
// shared libcrypto that does not export it leaves it null rather than failing the call.
extern "C" int ossl_err_load_crypto_strings(void) __attribute__((weak));
#endif

namespace tovrel::crypto {

namespace {

// Whether the reason texts can wait for the first error text.
bool texts_can_wait() {
#if TOVREL_OPENSSL_LAZY_TEXTS
  return ossl_err_load_crypto_strings != nullptr;
#else
  return false;
#endif
}

}  // namespace

void ensure_openssl_initialised() {
  // Without the two NO_ADD_ALL flags, the first lookup of an algorithm would register every
  // legacy cipher and digest name and then copy them all into the provider name map: about
  // two thirds of a small command's instructions, for names this program never looks up (it
  // fetches its few algorithms by the names the default provider gives them). The reason
  // texts of every library are a quarter of a signature's instructions, and only an error
  // text reads them: where they can wait, NO_LOAD_CRYPTO_STRINGS keeps the first call that
  // touches the error queue (every fetch does, on success too) from loading them. Where they
  // cannot, they are loaded here, never lost.
  // A failure here shows up again, with OpenSSL's reason, at the call that needed it.
  static const bool done =
      OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ADD_ALL_CIPHERS |
                              OPENSSL_INIT_NO_ADD_ALL_DIGESTS |
                              (texts_can_wait() ? OPENSSL_INIT_NO_LOAD_CRYPTO_STRINGS
                                                : OPENSSL_INIT_LOAD_CRYPTO_STRINGS),
                          nullptr) == 1;
  (void)done;
}

void ensure_reason_texts_loaded() {
  ensure_openssl_initialised();
#if TOVREL_OPENSSL_LAZY_TEXTS
  if (texts_can_wait()) {
    static const bool loaded = ossl_err_load_crypto_strings() == 1;
    (void)loaded;
  }
#endif
}

}  // namespace tovrel::crypto
