#pragma once
// The text of OpenSSL's most recent error, the one place its error queue is read.

#include <string>

namespace tovrel::crypto {

// "{what}: {OpenSSL's reason}" and the error queue emptied; "{what}: unknown error" when the
// queue holds nothing. Where libcrypto lets them wait, OpenSSL's reason texts are loaded the
// first time a text is made, not before, so that a call that succeeds never pays for them
// (crypto/init.h); elsewhere they were loaded at start. The text is the same either way.
std::string openssl_error(const char* what);

}  // namespace tovrel::crypto
