// The identity handlers called in-process: keypair generate and its files, fingerprints,
// sign and verify with their result shapes.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "base/base64.h"
#include "crypto/sha256.h"
#include "crypto/x25519.h"
#include "identity/identity.h"
#include "identity/key_files.h"
#include "json/writer.h"
#include "key_docs.h"
#include "support/run.h"

namespace tovrel::identity {
namespace {

using namespace testing;
using test::read_file;
using test::TempDir;
using test::write_file;

std::string json(const json::JsonValue& v) { return json::to_compact(v); }
std::string q(std::string_view s) { return "\"" + std::string(s) + "\""; }

unsigned mode_of(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Sets the umask for one scope.
struct Umask {
  mode_t old;
  explicit Umask(mode_t m) : old(::umask(m)) {}
  ~Umask() { ::umask(old); }
};

json::JsonValue generate(const std::string& dir) { return handle_keypair(GenerateArgs{dir}); }
std::string str(const json::JsonValue& v, const char* key) { return v.find(key)->as_string(); }

TEST(Generate, FilesAndResult) {
  TempDir tmp;
  const std::string dir = tmp / "keys";
  Umask mask(022);
  const json::JsonValue r = generate(dir);
  ASSERT_EQ(r.as_object().size(), 3u) << json(r);
  const std::string priv = read_file(dir + "/private_key.pem");
  const std::string pub = read_file(dir + "/public_key.pem");
  const std::string box_key = read_file(dir + "/box_key.pem");
  const std::string box_pub = read_file(dir + "/box_pub.pem");
  ASSERT_EQ(priv.size(), 168u);
  ASSERT_EQ(pub.size(), 113u);
  ASSERT_EQ(box_key.size(), 43u);
  ASSERT_EQ(box_pub.size(), 43u);
  EXPECT_EQ(str(r, "key_dir"), dir);
  EXPECT_EQ(str(r, "box_pub"), box_pub);
  EXPECT_EQ(str(r, "fingerprint"), crypto::sha256_hex(pub).substr(0, 16));
  EXPECT_EQ(json(handle_keypair(FingerprintArgs{dir + "/public_key.pem"})),
            "{\"fingerprint\":" + q(str(r, "fingerprint")) + "}");

  // Line layout and the fixed DER bytes.
  EXPECT_EQ(priv.substr(0, 28), "-----BEGIN PRIVATE KEY-----\n");
  EXPECT_EQ(priv.substr(142), "-----END PRIVATE KEY-----\n");
  EXPECT_EQ(priv.find('\r'), std::string::npos);
  auto priv_der = base::base64_decode(priv.substr(28, 64) + priv.substr(93, 48));
  ASSERT_TRUE(priv_der.ok());
  ASSERT_EQ(priv_der->size(), 83u);
  EXPECT_EQ(priv_der->substr(0, 16), unhex("3051020101300506032b657004220420"));
  EXPECT_EQ(priv_der->substr(48, 3), unhex("812100"));
  auto pub_der = base::base64_decode(pub.substr(27, 60));
  ASSERT_TRUE(pub_der.ok());
  ASSERT_EQ(pub_der->size(), 44u);
  EXPECT_EQ(pub_der->substr(0, 12), unhex("302a300506032b6570032100"));
  EXPECT_EQ(pub_der->substr(12), priv_der->substr(51));

  // The box pair: URL-safe text of 32 bytes each, public = X25519(secret, 9).
  auto secret = base::base64url_decode(box_key);
  auto pub_bytes = base::base64url_decode(box_pub);
  ASSERT_TRUE(secret.ok() && pub_bytes.ok());
  ASSERT_EQ(secret->size(), 32u);
  std::array<std::uint8_t, 32> s{};
  std::copy(secret->begin(), secret->end(), s.begin());
  auto derived = crypto::x25519_public_key(s);
  ASSERT_TRUE(derived.ok());
  EXPECT_EQ(std::string(derived->begin(), derived->end()), *pub_bytes);

  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(mode_of(dir + "/private_key.pem"), 0600u);
  EXPECT_EQ(mode_of(dir + "/public_key.pem"), 0644u);
  EXPECT_EQ(mode_of(dir + "/box_key.pem"), 0600u);
  EXPECT_EQ(mode_of(dir + "/box_pub.pem"), 0644u);

  // The written private key signs, and the public key verifies it.
  const json::JsonValue signed_ = handle_sign(dir, "abc");
  const json::JsonValue checked =
      handle_verify("abc", str(signed_, "signature"), dir + "/public_key.pem");
  EXPECT_EQ(json(checked), "{\"hash\":\"abc\",\"valid\":true}");

  // A second run: the mode is set again, the first file stops it, nothing changes.
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  EXPECT_EQ(json(generate(dir)),
            "{\"error\":\"create " + dir + "/private_key.pem: File exists (os error 17)\"}");
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(read_file(dir + "/private_key.pem"), priv);
  EXPECT_EQ(read_file(dir + "/box_pub.pem"), box_pub);
}

TEST(Generate, ModesUnderUmask077AndDistinctKeys) {
  TempDir tmp;
  Umask mask(077);
  const json::JsonValue a = generate(tmp / "a");
  const json::JsonValue b = generate(tmp / "b");
  for (const char* f : {"private_key.pem", "public_key.pem", "box_key.pem", "box_pub.pem"}) {
    EXPECT_EQ(mode_of(tmp / "a" + "/" + f), 0600u) << f;
  }
  EXPECT_EQ(mode_of(tmp / "a"), 0700u);
  EXPECT_NE(str(a, "fingerprint"), str(b, "fingerprint"));
  EXPECT_NE(str(a, "box_pub"), str(b, "box_pub"));
  EXPECT_NE(read_file(tmp / "a/box_key.pem"), read_file(tmp / "b/box_key.pem"));
  EXPECT_EQ(read_file(tmp / "a/private_key.pem").substr(0, 28 + 21),
            read_file(tmp / "b/private_key.pem").substr(0, 28 + 21));  // fixed DER prefix
}

TEST(Generate, DirectoryShapes) {
  TempDir tmp;
  Umask mask(022);
  // Nested: parents keep their mode, only the key directory gets 0700.
  const json::JsonValue nested = generate(tmp / "a/b/c");
  EXPECT_EQ(str(nested, "key_dir"), tmp / "a/b/c");
  EXPECT_EQ(mode_of(tmp / "a"), 0755u);
  EXPECT_EQ(mode_of(tmp / "a/b"), 0755u);
  EXPECT_EQ(mode_of(tmp / "a/b/c"), 0700u);

  // A trailing '/': no doubled '/' in the paths, the argument shown as given.
  const std::string slash = tmp / "s/";
  EXPECT_EQ(str(generate(slash), "key_dir"), slash);
  EXPECT_EQ(json(generate(slash)),
            "{\"error\":\"create " + slash + "private_key.pem: File exists (os error 17)\"}");

  // A regular file in the way.
  write_file(tmp / "file", "x");
  EXPECT_EQ(json(generate(tmp / "file")), "{\"error\":\"mkdir: File exists (os error 17)\"}");
  EXPECT_EQ(json(generate(tmp / "file/sub")),
            "{\"error\":\"mkdir: Not a directory (os error 20)\"}");

  // An existing directory of ours without write permission becomes 0700.
  ASSERT_EQ(::mkdir((tmp / "ro").c_str(), 0500), 0);
  EXPECT_TRUE(generate(tmp / "ro").find("fingerprint"));
  EXPECT_EQ(mode_of(tmp / "ro"), 0700u);

  // Through a symbolic link to a directory.
  ASSERT_EQ(::mkdir((tmp / "target").c_str(), 0755), 0);
  ASSERT_EQ(::symlink((tmp / "target").c_str(), (tmp / "link").c_str()), 0);
  EXPECT_TRUE(generate(tmp / "link").find("fingerprint"));
  EXPECT_EQ(mode_of(tmp / "target"), 0700u);
  EXPECT_EQ(read_file(tmp / "target/box_pub.pem").size(), 43u);
}

TEST(Generate, StopsAtTheFirstExistingFile) {
  TempDir tmp;
  const std::string dir = tmp / "k";
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  write_file(dir + "/box_key.pem", "mine");
  EXPECT_EQ(json(generate(dir)),
            "{\"error\":\"create " + dir + "/box_key.pem: File exists (os error 17)\"}");
  EXPECT_EQ(read_file(dir + "/private_key.pem").size(), 168u);
  EXPECT_EQ(read_file(dir + "/public_key.pem").size(), 113u);
  EXPECT_EQ(read_file(dir + "/box_key.pem"), "mine");
  EXPECT_FALSE(std::filesystem::exists(dir + "/box_pub.pem"));

  // A dangling symbolic link counts as an existing entry: nothing is written through it.
  const std::string dir2 = tmp / "k2";
  ASSERT_EQ(::mkdir(dir2.c_str(), 0700), 0);
  ASSERT_EQ(::symlink((tmp / "elsewhere").c_str(), (dir2 + "/private_key.pem").c_str()), 0);
  EXPECT_EQ(json(generate(dir2)),
            "{\"error\":\"create " + dir2 + "/private_key.pem: File exists (os error 17)\"}");
  EXPECT_FALSE(std::filesystem::exists(tmp / "elsewhere"));
}

// The working directory is not the key directory: its mode stays as it was.
TEST(Generate, EmptyKeyDirUsesTheWorkingDirectory) {
  TempDir tmp;
  ASSERT_EQ(::chmod(tmp.path().c_str(), 0751), 0);
  const std::string old = std::filesystem::current_path();
  ASSERT_EQ(::chdir(tmp.path().c_str()), 0);
  const json::JsonValue r = generate("");
  const json::JsonValue s = handle_sign("", "x");
  ASSERT_EQ(::chdir(old.c_str()), 0);
  EXPECT_EQ(str(r, "key_dir"), "");
  EXPECT_EQ(read_file(tmp / "private_key.pem").size(), 168u);
  EXPECT_EQ(read_file(tmp / "box_pub.pem"), str(r, "box_pub"));
  EXPECT_EQ(str(s, "signature").size(), 86u);
  EXPECT_EQ(mode_of(tmp.path()), 0751u);
}

TEST(KeyDirectory, ExactContentAndExclusive) {
  TempDir tmp;
  Umask mask(0);
  auto dir = KeyDirectory::open(tmp.path());
  ASSERT_TRUE(dir.ok()) << dir.error();
  ASSERT_TRUE(dir->write("f", std::string("a\0b", 3), 0640).ok());
  EXPECT_EQ(read_file(tmp / "f"), std::string("a\0b", 3));
  EXPECT_EQ(mode_of(tmp / "f"), 0640u);
  auto again = dir->write("f", "x", 0600);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "create " + tmp / "f" + ": File exists (os error 17)");
  EXPECT_EQ(dir->write("no/f", "x", 0600).error(),
            "create " + tmp / "no/f" + ": No such file or directory (os error 2)");
}

// The directory is resolved once: swapped for a link to another one after it was opened, it
// still receives the files, and the link's target none (the texts keep the path as given).
TEST(KeyDirectory, FilesLandInTheDirectoryOpened) {
  TempDir tmp;
  const std::string path = tmp / "keys";
  auto dir = KeyDirectory::open(path);
  ASSERT_TRUE(dir.ok()) << dir.error();
  EXPECT_EQ(mode_of(path), 0700u);
  ASSERT_EQ(::rename(path.c_str(), (tmp / "moved").c_str()), 0);
  ASSERT_EQ(::mkdir((tmp / "elsewhere").c_str(), 0755), 0);
  ASSERT_EQ(::symlink((tmp / "elsewhere").c_str(), path.c_str()), 0);
  ASSERT_TRUE(dir->write("private_key.pem", "k", 0600).ok());
  EXPECT_EQ(read_file(tmp / "moved/private_key.pem"), "k");
  EXPECT_FALSE(std::filesystem::exists(tmp / "elsewhere/private_key.pem"));
  EXPECT_EQ(dir->write("private_key.pem", "k", 0600).error(),
            "create " + path + "/private_key.pem: File exists (os error 17)");

  // Removed after it was opened: nothing is made anywhere, and the creation says why.
  auto gone = KeyDirectory::open(tmp / "gone");
  ASSERT_TRUE(gone.ok()) << gone.error();
  ASSERT_EQ(::rmdir((tmp / "gone").c_str()), 0);
  ASSERT_EQ(::mkdir((tmp / "gone").c_str(), 0700), 0);
  EXPECT_EQ(gone->write("f", "x", 0600).error(),
            "create " + tmp / "gone" + "/f: No such file or directory (os error 2)");
  EXPECT_FALSE(std::filesystem::exists(tmp / "gone/f"));
}

// Holds files to at most `bytes` bytes for one scope; a longer write fails with EFBIG.
struct FileSizeLimit {
  rlimit old{};
  void (*old_handler)(int);
  explicit FileSizeLimit(rlim_t bytes) {
    old_handler = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit lim = old;
    lim.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lim);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, old_handler);
  }
};

TEST(Generate, FailedWriteLeavesThePrefix) {
  TempDir tmp;
  const std::string dir = tmp / "k";
  json::JsonValue r;
  {
    FileSizeLimit limit(100);
    r = generate(dir);
  }
  EXPECT_EQ(json(r),
            "{\"error\":\"write " + dir + "/private_key.pem: File too large (os error 27)\"}");
  EXPECT_EQ(read_file(dir + "/private_key.pem").size(), 100u);
  EXPECT_FALSE(std::filesystem::exists(dir + "/public_key.pem"));
  {
    FileSizeLimit limit(100);
    EXPECT_EQ(KeyDirectory::open(tmp.path())->write("w", std::string(150, 'x'), 0600).error(),
              "write " + tmp / "w" + ": File too large (os error 27)");
  }
  EXPECT_EQ(read_file(tmp / "w"), std::string(100, 'x'));
}

// A key directory holding a private key document of `der`.
std::string key_dir_with(const TempDir& tmp, const std::string& name, const std::string& pem_text) {
  const std::string dir = tmp / name;
  std::filesystem::create_directory(dir);
  write_file(dir + "/private_key.pem", pem_text);
  return dir;
}

TEST(Sign, Rfc8032VectorsAndBothForms) {
  TempDir tmp;
  const std::string sig1 = base::base64url_encode(unhex(test::vectors::kRfc8032Test1.signature));
  const std::string sig2 = base::base64url_encode(unhex(test::vectors::kRfc8032Test2.signature));
  const std::string d1 = key_dir_with(tmp, "t1", private_pem(pkcs8_v2(kSeed1, kPublic1)));
  const std::string d2 = key_dir_with(tmp, "t2", private_pem(pkcs8_v2(kSeed2, kPublic2)));
  const std::string d1_short = key_dir_with(tmp, "t1s", private_pem(pkcs8_v1(kSeed1)));
  EXPECT_EQ(json(handle_sign(d1, "")), "{\"hash\":\"\",\"signature\":" + q(sig1) + "}");
  EXPECT_EQ(json(handle_sign(d1 + "/", "")), json(handle_sign(d1, "")));
  EXPECT_EQ(json(handle_sign(d1_short, "")), json(handle_sign(d1, "")));
  EXPECT_EQ(json(handle_sign(d2, "r")), "{\"hash\":\"r\",\"signature\":" + q(sig2) + "}");
  // The text is signed as it stands.
  EXPECT_NE(str(handle_sign(d1, "abc"), "signature"), str(handle_sign(d1, "ABC"), "signature"));
  EXPECT_NE(str(handle_sign(d1, "abc"), "signature"), str(handle_sign(d1, "abc "), "signature"));
  EXPECT_EQ(str(handle_sign(d1, "abc"), "signature"), str(handle_sign(d1, "abc"), "signature"));
  const std::string sig = str(handle_sign(d1, "\xc3\xa9 any text"), "signature");
  EXPECT_EQ(sig.size(), 86u);
  EXPECT_EQ(
      sig.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
      std::string::npos);
  EXPECT_NE(std::string("AQgw").find(sig.back()), std::string::npos);

  // Public key files of the vectors verify the vectors' signatures.
  write_file(tmp / "p1.pem", public_pem(spki(kPublic1)));
  write_file(tmp / "p2.pem", public_pem(spki(kPublic2)));
  EXPECT_EQ(json(handle_verify("", sig1, tmp / "p1.pem")), "{\"hash\":\"\",\"valid\":true}");
  EXPECT_EQ(json(handle_verify("r", sig2, tmp / "p2.pem")), "{\"hash\":\"r\",\"valid\":true}");
}

TEST(Sign, Failures) {
  TempDir tmp;
  EXPECT_EQ(json(handle_sign(tmp / "none", "x")),
            "{\"error\":\"read private key: No such file or directory (os error 2)\"}");
  const std::string bad = key_dir_with(tmp, "bad", "\xff\xfe");
  EXPECT_EQ(json(handle_sign(bad, "x")),
            "{\"error\":\"read private key: stream did not contain valid UTF-8\"}");
  const std::string pub = key_dir_with(tmp, "pub", public_pem(spki(kPublic1)));
  EXPECT_EQ(
      json(handle_sign(pub, "x")),
      "{\"error\":\"parse private key: PKCS#8 ASN.1 error: PEM error: unexpected PEM type label: "
      "expecting \\\"PRIVATE KEY\\\"\"}");
  const std::string empty = key_dir_with(tmp, "empty", "");
  EXPECT_EQ(
      json(handle_sign(empty, "x")),
      "{\"error\":\"parse private key: PKCS#8 ASN.1 error: PEM error: PEM preamble contains invalid "
      "data (NUL byte)\"}");
}

TEST(Verify, SignatureTextsAndShapes) {
  TempDir tmp;
  write_file(tmp / "p1.pem", public_pem(spki(kPublic1)));
  const std::string key = tmp / "p1.pem";
  const std::string dir = key_dir_with(tmp, "k", private_pem(pkcs8_v2(kSeed1, kPublic1)));
  const std::string sig = str(handle_sign(dir, "msg"), "signature");
  const std::string valid = "{\"hash\":\"msg\",\"valid\":true}";
  const std::string invalid = "{\"hash\":\"msg\",\"valid\":false}";
  EXPECT_EQ(json(handle_verify("msg", sig, key)), valid);
  for (const char* pad : {"=", "==", "=========="})
    EXPECT_EQ(json(handle_verify("msg", sig + pad, key)), valid);
  std::string plus = sig, slash = sig;
  const std::size_t dash = sig.find('-'), under = sig.find('_');
  const std::string variants[] = {
      sig + "\n",
      sig + " ",
      sig.substr(1),
      sig + "A",
      "",
      "====",
      "=" + sig,
      sig.substr(0, 85),
      (plus.find('-') != std::string::npos ? plus.replace(dash, 1, "+") : plus + "+"),
      (slash.find('_') != std::string::npos ? slash.replace(under, 1, "/") : slash + "/")};
  for (const std::string& v : variants) EXPECT_EQ(json(handle_verify("msg", v, key)), invalid) << v;
  EXPECT_EQ(json(handle_verify("msg ", sig, key)), "{\"hash\":\"msg \",\"valid\":false}");
  EXPECT_EQ(json(handle_verify("Msg", sig, key)), "{\"hash\":\"Msg\",\"valid\":false}");

  EXPECT_EQ(json(handle_verify("msg", sig, tmp / "none")),
            "{\"error\":\"read public key: No such file or directory (os error 2)\"}");
  EXPECT_EQ(
      json(handle_verify("msg", sig, dir + "/private_key.pem")),
      "{\"error\":\"parse public key: ASN.1 error: PEM error: unexpected PEM type label: expecting "
      "\\\"PUBLIC KEY\\\"\",\"valid\":false}");
  write_file(tmp / "no_point.pem", public_pem(spki(unhex("02" + std::string(62, '0')))));
  EXPECT_EQ(
      json(handle_verify("msg", sig, tmp / "no_point.pem")),
      "{\"error\":\"parse public key: SPKI cryptographic key data malformed\",\"valid\":false}");
  write_file(tmp / "latin1.pem", "\xe9");
  EXPECT_EQ(json(handle_verify("msg", sig, tmp / "latin1.pem")),
            "{\"error\":\"read public key: stream did not contain valid UTF-8\"}");
  // The neutral point as key: read without failure, and a signature (R = neutral, S = 0) holds.
  write_file(tmp / "neutral.pem", public_pem(spki(unhex("01" + std::string(62, '0')))));
  const std::string trivial = base::base64url_encode(unhex("01" + std::string(126, '0')));
  EXPECT_EQ(json(handle_verify("msg", trivial, tmp / "neutral.pem")), valid);
}

TEST(Fingerprint, AnyFileAndBoxKeys) {
  TempDir tmp;
  auto fp = [](const json::JsonValue& v) { return json(v); };
  auto expect = [](std::string_view bytes) {
    return "{\"fingerprint\":" + q(crypto::sha256_hex(bytes).substr(0, 16)) + "}";
  };
  write_file(tmp / "empty", "");
  write_file(tmp / "bytes", std::string("\0\xff\x01", 3));
  EXPECT_EQ(fp(handle_keypair(FingerprintArgs{tmp / "empty"})),
            "{\"fingerprint\":\"e3b0c44298fc1c14\"}");
  EXPECT_EQ(fp(handle_keypair(FingerprintArgs{tmp / "bytes"})),
            expect(std::string("\0\xff\x01", 3)));
  EXPECT_EQ(fp(handle_keypair(FingerprintArgs{tmp / "none"})),
            "{\"error\":\"read public key: No such file or directory (os error 2)\"}");
  EXPECT_EQ(fp(handle_keypair(FingerprintArgs{tmp.path()})),
            "{\"error\":\"read public key: Is a directory (os error 21)\"}");

  const std::string key(32, '\x5a');
  const std::string text = base::base64url_encode(key);
  const struct {
    const char* name;
    std::string content;
    std::string answer;
  } cases[] = {
      {"plain", text, expect(key)},
      {"line break", text + "\n", expect(key)},
      {"spaces both ends", "  \t" + text + " \r\n", expect(key)},
      {"unicode spaces", "\xe3\x80\x80" + text + "\xc2\xa0\xe2\x80\xa8", expect(key)},
      {"empty", "", expect("")},
      {"white space only", " \n\xc2\x85", expect("")},
      {"short key", "AQ", expect("\x01")},
      {"padded", base::base64_encode(key), "{\"error\":\"decode public key: Invalid padding\"}"},
      {"standard alphabet", "+" + text.substr(1),
       "{\"error\":\"decode public key: Invalid symbol 43, offset 0.\"}"},
      {"pem file", public_pem(spki(kPublic1)),
       "{\"error\":\"decode public key: Invalid symbol 32, offset 10.\"}"},
      {"length", text + "AA", "{\"error\":\"decode public key: Invalid input length: 45\"}"},
      {"last symbol", text.substr(0, 42) + "B",
       "{\"error\":\"decode public key: Invalid last symbol 66, offset 42.\"}"},
      {"latin1", "\xe9", "{\"error\":\"read public key: stream did not contain valid UTF-8\"}"},
  };
  for (const auto& c : cases) {
    write_file(tmp / "box", c.content);
    EXPECT_EQ(fp(handle_keypair(BoxFingerprintArgs{tmp / "box"})), c.answer) << c.name;
  }
  EXPECT_EQ(fp(handle_keypair(BoxFingerprintArgs{tmp.path()})),
            "{\"error\":\"read public key: Is a directory (os error 21)\"}");
}

}  // namespace
}  // namespace tovrel::identity
