// The key readers: the strict PEM reading, the PKCS#8 and SubjectPublicKeyInfo rules and
// their texts, as tables of documents.

#include <gtest/gtest.h>

#include "identity/keys.h"
#include "key_docs.h"

namespace tovrel::identity {
namespace {

using namespace testing;

struct Case {
  const char* name;
  std::string text;
  std::string error;  // empty: accepted
};

std::string private_error(std::string_view text) {
  auto key = read_private_key(text);
  return key.ok() ? std::string() : key.error();
}
std::string public_error(std::string_view text) {
  auto key = read_public_key(text);
  return key.ok() ? std::string() : key.error();
}

// Rule A through the private key reader; the same reader serves public keys.
TEST(PemReading, Rules) {
  const std::string good = private_pem(pkcs8_v2(kSeed1, kPublic1));
  const std::string body = good.substr(28, good.size() - 28 - 26);  // "line64\nline48\n"
  auto crlf = [](std::string s) {
    std::string out;
    for (char c : s) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
  };
  auto cr = [](std::string s) {
    for (char& c : s) c = c == '\n' ? '\r' : c;
    return s;
  };
  const std::string pre = "PKCS#8 ASN.1 error: PEM error: ";
  const std::string begin = "-----BEGIN PRIVATE KEY-----\n";
  const std::string end = "-----END PRIVATE KEY-----\n";
  const Case cases[] = {
      {"generated", good, ""},
      {"crlf", crlf(good), ""},
      {"cr", cr(good), ""},
      {"mixed breaks",
       "-----BEGIN PRIVATE KEY-----\r\n" + body.substr(0, 64) + "\r" + body.substr(65) + end, ""},
      {"no final break", good.substr(0, good.size() - 1), ""},
      {"preamble line", "some words\n" + good, ""},
      {"empty", "", pre + "PEM preamble contains invalid data (NUL byte)"},
      {"no begin", "hello\n", pre + "PEM preamble contains invalid data (NUL byte)"},
      {"begin not at line start", "x" + good,
       pre + "PEM preamble contains invalid data (NUL byte)"},
      {"nul in preamble", std::string("a\0b\n", 4) + good,
       pre + "PEM preamble contains invalid data (NUL byte)"},
      {"two blanks in label",
       "-----BEGIN PRIVATE  KEY-----\n" + body + "-----END PRIVATE  KEY-----\n",
       pre + "PEM type label invalid"},
      {"label ends in blank", "-----BEGIN PRIVATE KEY -----\n" + body + end,
       pre + "PEM type label invalid"},
      {"no break after begin", "-----BEGIN PRIVATE KEY-----" + body + end,
       pre + "PEM type label invalid"},
      {"short dashes", "-----BEGIN PRIVATE KEY----\n" + body + end, pre + "PEM type label invalid"},
      {"blank line after end", good + "\n", pre + "PEM error in pre-encapsulation boundary"},
      {"text after end", good + "x", pre + "PEM error in pre-encapsulation boundary"},
      {"no end", begin + body, pre + "PEM error in pre-encapsulation boundary"},
      {"other end label", begin + body + "-----END PUBLIC KEY-----\n",
       pre + "PEM error in post-encapsulation boundary"},
      {"end right after begin", begin + end, pre + "PEM error in post-encapsulation boundary"},
      {"no break before end", begin + body.substr(0, body.size() - 1) + end,
       pre + "PEM error in post-encapsulation boundary"},
      {"empty body", begin + "\n" + end, pre + "PEM Base64 error: invalid Base64 length"},
      {"short first line", begin + body.substr(1) + end,
       pre + "PEM Base64 error: invalid Base64 length"},
      {"one long line", begin + body.substr(0, 64) + body.substr(65) + end,
       pre + "PEM Base64 error: invalid Base64 length"},
      {"blank line in body", begin + body.substr(0, 65) + "\n" + body.substr(65) + end,
       pre + "PEM Base64 error: invalid Base64 length"},
      {"blank line before end", begin + body + "\n" + end,
       pre + "PEM Base64 error: invalid Base64 length"},
      {"blank in line", begin + body.substr(0, 10) + " " + body.substr(11) + end,
       pre + "PEM Base64 error: invalid Base64 encoding"},
      {"url alphabet", begin + "-" + body.substr(1) + end,
       pre + "PEM Base64 error: invalid Base64 encoding"},
      {"padding inside", begin + "=" + body.substr(1) + end,
       pre + "PEM Base64 error: invalid Base64 encoding"},
      {"header field", begin + "Proc-Type: 4,ENCRYPTED\n" + body + end,
       pre + "PEM headers disallowed by RFC7468"},
      {"colon in preamble, bad char", "a:b\n" + begin + "*" + body.substr(1) + end,
       pre + "PEM headers disallowed by RFC7468"},
  };
  for (const Case& c : cases) EXPECT_EQ(private_error(c.text), c.error) << c.name;
  // The public reader wraps the same texts in its own prefix.
  EXPECT_EQ(public_error(""),
            "ASN.1 error: PEM error: PEM preamble contains invalid data (NUL byte)");
}

TEST(PemWriting, Layout) {
  const std::string priv = private_pem(pkcs8_v2(kSeed1, kPublic1));
  ASSERT_EQ(priv.size(), 168u);
  EXPECT_EQ(priv.substr(0, 28), "-----BEGIN PRIVATE KEY-----\n");
  EXPECT_EQ(priv[28 + 64], '\n');
  EXPECT_EQ(priv.substr(28 + 65 + 47, 2), "=\n");
  EXPECT_EQ(priv.substr(142), "-----END PRIVATE KEY-----\n");
  const std::string pub = public_pem(spki(kPublic1));
  ASSERT_EQ(pub.size(), 113u);
  EXPECT_EQ(pub.substr(0, 27), "-----BEGIN PUBLIC KEY-----\n");
  EXPECT_EQ(pub.substr(27 + 59, 2), "=\n");
  EXPECT_EQ(pub.substr(88), "-----END PUBLIC KEY-----\n");
  EXPECT_EQ(pem_size("PRIVATE KEY", 83), 168u);
  EXPECT_EQ(pem_size("PUBLIC KEY", 44), 113u);
}

TEST(Pkcs8Reading, Rules) {
  const std::string pkcs = "PKCS#8 ASN.1 error: ";
  const std::string key_data = "PKCS#8 cryptographic key data malformed";
  const std::string v2 = pkcs8_v2(kSeed1, kPublic1);
  std::string changed_pub = kPublic1;
  changed_pub[5] ^= 1;
  std::string v0_with_pub = v2;
  v0_with_pub[4] = 0;
  std::string v1_48 = pkcs8_v1(kSeed1);
  v1_48[4] = 1;
  const std::string body_v2 =
      version(1) + kEd25519Algorithm + private_key_field(kSeed1) + public_key_field(kPublic1);
  const std::string body_v1 = version(0) + kEd25519Algorithm + private_key_field(kSeed1);
  const Case cases[] = {
      {"generated form", private_pem(v2), ""},
      {"48-byte form", private_pem(pkcs8_v1(kSeed1)), ""},
      {"attributes skipped",
       private_pem(tlv(0x30, version(1) + kEd25519Algorithm + private_key_field(kSeed1) +
                                 tlv(0xA0, tlv(0x31, "")) + public_key_field(kPublic1))),
       ""},
      {"extension skipped", private_pem(tlv(0x30, body_v2 + tlv(0xA2, tlv(0x05, "")))), ""},
      {"version 0 with public key", private_pem(v0_with_pub),
       pkcs + "malformed ASN.1 DER value for CONTEXT-SPECIFIC [1] (constructed) at DER byte 83"},
      {"version 1 without public key", private_pem(v1_48),
       pkcs + "malformed ASN.1 DER value for CONTEXT-SPECIFIC [1] (constructed) at DER byte 48"},
      {"version 2", private_pem(tlv(0x30, version(2) + body_v1.substr(3))),
       pkcs + "unsupported PKCS#8 version at DER byte 2"},
      {"version not minimal",
       private_pem(tlv(0x30, tlv(0x02, std::string("\0\0", 2)) + body_v1.substr(3))),
       pkcs + "DER INTEGER not minimally encoded at DER byte 2"},
      {"version missing", private_pem(tlv(0x30, body_v1.substr(3))),
       pkcs + "unexpected DER tag 0x30, expected INTEGER at DER byte 2"},
      {"null parameters",
       private_pem(
           tlv(0x30, version(0) + tlv(0x30, unhex("06032b65700500")) + private_key_field(kSeed1))),
       "PKCS#8 algorithm parameters malformed"},
      {"two parameters",
       private_pem(tlv(
           0x30, version(0) + tlv(0x30, unhex("06032b657005000500")) + private_key_field(kSeed1))),
       pkcs + "unexpected value in AlgorithmIdentifier at DER byte 14"},
      {"x25519 identifier",
       private_pem(tlv(0x30, version(0) + unhex("300506032b656e") + private_key_field(kSeed1))),
       "public key error: unknown/unsupported algorithm OID: 1.3.101.112"},
      {"malformed identifier",
       private_pem(tlv(0x30, version(0) + unhex("300506032b65f0") + private_key_field(kSeed1))),
       pkcs + "malformed OBJECT IDENTIFIER at DER byte 7"},
      {"identifier too long",
       private_pem(tlv(0x30, version(0) + tlv(0x30, tlv(0x06, std::string(40, '\x01'))) +
                                 private_key_field(kSeed1))),
       pkcs + "OBJECT IDENTIFIER too long at DER byte 7"},
      {"bare seed", private_pem(tlv(0x30, version(0) + kEd25519Algorithm + tlv(0x04, kSeed1))),
       key_data},
      {"short seed",
       private_pem(tlv(0x30, version(0) + kEd25519Algorithm + private_key_field(kSeed1.substr(1)))),
       key_data},
      {"public key of another seed", private_pem(pkcs8_v2(kSeed1, kPublic2)), key_data},
      {"public key changed", private_pem(pkcs8_v2(kSeed1, changed_pub)), key_data},
      {"short public key", private_pem(pkcs8_v2(kSeed1, kPublic1.substr(1))), key_data},
      {"unused bits",
       private_pem(tlv(0x30, body_v1.substr(0, 3) + kEd25519Algorithm + private_key_field(kSeed1) +
                                 tlv(0x81, "\x01" + kPublic1))
                       .replace(4, 1, "\x01")),
       pkcs + "BIT STRING has unused bits at DER byte 48"},
      {"trailing primitive field", private_pem(tlv(0x30, body_v2 + tlv(0x05, ""))),
       pkcs + "unexpected field after the private key at DER byte 83"},
      {"empty extension", private_pem(tlv(0x30, body_v2 + tlv(0xA2, ""))),
       pkcs + "context-specific field does not hold exactly one value at DER byte 83"},
      {"byte after sequence", private_pem(v2 + std::string(1, '\0')),
       pkcs + "trailing data after DER SEQUENCE at DER byte 83"},
      {"not a sequence", private_pem("\x31" + v2.substr(1)),
       pkcs + "unexpected DER tag 0x31, expected SEQUENCE at DER byte 0"},
      {"truncated", private_pem(v2.substr(0, 82)), pkcs + "DER value truncated at DER byte 0"},
      {"inner truncated", private_pem(tlv(0x30, body_v1.substr(0, 20))),
       pkcs + "DER value truncated at DER byte 12"},
      {"long form too short", private_pem("\x30\x81\x51" + v2.substr(2)),
       pkcs + "DER length not minimally encoded at DER byte 0"},
      {"indefinite length", private_pem("\x30\x80" + v2.substr(2) + std::string(2, '\0')),
       pkcs + "DER indefinite length not allowed at DER byte 0"},
      {"public key document", private_pem(spki(kPublic1)),
       pkcs + "unexpected DER tag 0x30, expected INTEGER at DER byte 2"},
      {"public key file", public_pem(spki(kPublic1)),
       pkcs + "PEM error: unexpected PEM type label: expecting \"PRIVATE KEY\""},
      {"label checked after the document", pem("PUBLIC KEY", "\x04\x00"),
       pkcs + "unexpected DER tag 0x04, expected SEQUENCE at DER byte 0"},
  };
  for (const Case& c : cases) EXPECT_EQ(private_error(c.text), c.error) << c.name;
}

TEST(SpkiReading, Rules) {
  const std::string asn = "ASN.1 error: ";
  const std::string key_data = "SPKI cryptographic key data malformed";
  const std::string neutral =
      unhex("0100000000000000000000000000000000000000000000000000000000000000");
  const std::string no_point =
      unhex("0200000000000000000000000000000000000000000000000000000000000000");
  const std::string bits = tlv(0x03, std::string(1, '\0') + kPublic1);
  const Case cases[] = {
      {"generated form", public_pem(spki(kPublic1)), ""},
      {"neutral point", public_pem(spki(neutral)), ""},
      {"no point", public_pem(spki(no_point)), key_data},
      {"null parameters", public_pem(tlv(0x30, tlv(0x30, unhex("06032b65700500")) + bits)),
       key_data},
      {"x25519 identifier", public_pem(tlv(0x30, unhex("300506032b656e") + bits)),
       "unknown/unsupported algorithm OID: 1.3.101.112"},
      {"unused bits", public_pem(tlv(0x30, kEd25519Algorithm + tlv(0x03, "\x01" + kPublic1))),
       key_data},
      {"short key", public_pem(spki(kPublic1.substr(1))), key_data},
      {"long key", public_pem(spki(kPublic1 + "x")), key_data},
      {"empty bit string", public_pem(tlv(0x30, kEd25519Algorithm + tlv(0x03, ""))),
       asn + "malformed BIT STRING at DER byte 9"},
      {"octet string",
       public_pem(tlv(0x30, kEd25519Algorithm + tlv(0x04, std::string(1, '\0') + kPublic1))),
       asn + "unexpected DER tag 0x04, expected BIT STRING at DER byte 9"},
      {"value after key", public_pem(tlv(0x30, kEd25519Algorithm + bits + tlv(0x05, ""))),
       asn + "unexpected value after subjectPublicKey at DER byte 44"},
      {"two parameters", public_pem(tlv(0x30, tlv(0x30, unhex("06032b657005000500")) + bits)),
       asn + "unexpected value in AlgorithmIdentifier at DER byte 11"},
      {"private key file", private_pem(pkcs8_v2(kSeed1, kPublic1)),
       asn + "PEM error: unexpected PEM type label: expecting \"PUBLIC KEY\""},
      {"byte after sequence", public_pem(spki(kPublic1) + "x"),
       asn + "trailing data after DER SEQUENCE at DER byte 44"},
      {"pem failure", "-----BEGIN PUBLIC KEY-----\n-----END PUBLIC KEY-----\n",
       asn + "PEM error: PEM error in post-encapsulation boundary"},
  };
  for (const Case& c : cases) EXPECT_EQ(public_error(c.text), c.error) << c.name;
  auto key = read_public_key(public_pem(spki(kPublic1)));
  ASSERT_TRUE(key.ok());
  EXPECT_EQ(std::string(key->begin(), key->end()), kPublic1);
}

}  // namespace
}  // namespace tovrel::identity
