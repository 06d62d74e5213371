#pragma once
// Initialisation of libcrypto, done once before the first call that needs its providers, and
// the loading of its reason texts, done once before the first error text.

namespace tovrel::crypto {

// Initialises OpenSSL without reading its configuration file: the program takes no
// configuration but its command line (OPENSSL_CONF and openssl.cnf could otherwise load other
// providers or change defaults), and skipping the file saves start-up time. The reason texts
// are left for ensure_reason_texts_loaded where libcrypto lets them wait, and loaded here
// where it does not.
void ensure_openssl_initialised();

// Initialises OpenSSL and makes sure that every library's reason texts, the providers'
// included, are loaded. Thread-safe; the texts are loaded once.
void ensure_reason_texts_loaded();

}  // namespace tovrel::crypto
