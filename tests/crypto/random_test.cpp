// End-to-end: where getrandom(2) is missing (ENOSYS, a kernel before 3.17), random bytes come
// from the devices, through the built binary with the call refused (support/refuse.h).

#include <dirent.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/base64.h"
#include "crypto/sha256.h"
#include "crypto/x25519.h"
#include "support/run.h"
#include "support/sanitizers.h"

namespace tovrel::crypto {
namespace {

using test::read_file;

const std::vector<std::string> kNoGetrandom = {"getrandom:ENOSYS"};

// Plain read-only opens: not of a directory (O_DIRECTORY), not a path-only descriptor (O_PATH),
// not a created file (O_CREAT). A rule sees the flags, not the path: /dev/random and
// /dev/urandom are opened alike, so it refuses both.
const std::string kNoDevices = "openat/2/0x290043/0x80000:ENOENT";

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = d ? readdir(d) : nullptr) {
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  }
  if (d) closedir(d);
  return names;
}

// Checks that `dir` holds a key pair that `generate` answered for and that works: the box
// public key is that of the box secret, and a signature by the private key verifies under
// the public one.
void expect_working_key_pair(const std::string& dir, const std::string& generate_out) {
  const std::string box_pub = read_file(dir + "/box_pub.pem");
  const std::string fingerprint = sha256_hex(read_file(dir + "/public_key.pem")).substr(0, 16);
  EXPECT_EQ(generate_out, "{\"box_pub\":\"" + box_pub + "\",\"fingerprint\":\"" + fingerprint +
                              "\",\"key_dir\":\"" + dir + "\"}\n");

  const auto secret = base::base64url_decode(read_file(dir + "/box_key.pem"));
  ASSERT_TRUE(secret.ok() && secret->size() == kX25519KeySize);
  std::array<std::uint8_t, kX25519KeySize> secret_bytes;
  std::copy(secret->begin(), secret->end(), secret_bytes.begin());
  const auto derived = x25519_public_key(secret_bytes);
  ASSERT_TRUE(derived.ok()) << derived.error();
  EXPECT_EQ(
      base::base64url_encode({reinterpret_cast<const char*>(derived->data()), derived->size()}),
      box_pub);

  const test::RunResult sign = test::tovrel({"sign", "--key-dir", dir, "--hash", "abc"});
  const std::string signature = test::string_member(sign.out, "signature");
  EXPECT_EQ(sign.out, "{\"hash\":\"abc\",\"signature\":\"" + signature + "\"}\n");
  const test::RunResult verify = test::tovrel({"verify", "--hash", "abc", "--signature", signature,
                                               "--public-key", dir + "/public_key.pem"});
  EXPECT_EQ(verify.out, "{\"hash\":\"abc\",\"valid\":true}\n");
}

// Two key pairs made without getrandom both work, and differ: the seeds were drawn.
TEST(RandomFallback, KeyPairsFromTheDevicesWithoutGetrandom) {
  test::TempDir tmp;
  test::RunOptions o;
  o.refuse = kNoGetrandom;
  std::set<std::string> outputs;
  for (const char* name : {"a", "b"}) {
    SCOPED_TRACE(name);
    const std::string dir = tmp / name;
    const test::RunResult r = test::run({"keypair", "generate", "--key-dir", dir}, o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    expect_working_key_pair(dir, r.out);
    outputs.insert(test::string_member(r.out, "fingerprint"));
    outputs.insert(test::string_member(r.out, "box_pub"));
  }
  EXPECT_EQ(outputs.size(), 4u);
}

// The devices are opened only without getrandom, and with neither there is no random source:
// an internal failure naming the first device, and no key file written. /dev/urandom's own
// failure cannot be reached this way, as its open looks like that of /dev/random.
TEST(RandomFallback, NeitherGetrandomNorTheDevices) {
#ifdef TOVREL_SANITIZED
  GTEST_SKIP() << "a sanitized binary is linked dynamically: the loader opens its libraries as "
                  "the devices are opened, and the refusal stops it";
#endif
  test::TempDir tmp;
  const struct {
    const char* label;
    std::vector<std::string> refuse;
    int status;
    const char* err;
  } cases[] = {
      {"devices refused", {kNoDevices}, 0, ""},
      {"getrandom and devices refused",
       {kNoGetrandom[0], kNoDevices},
       101,
       "tovrel: internal error: Error: open /dev/random: No such file or directory (os error 2)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string dir = tmp / c.label;
    test::RunOptions o;
    o.refuse = c.refuse;
    const test::RunResult r = test::run({"keypair", "generate", "--key-dir", dir}, o);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    if (c.status == 0) {
      expect_working_key_pair(dir, r.out);
    } else {
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(names_in(dir), std::vector<std::string>{});
    }
  }
}

}  // namespace
}  // namespace tovrel::crypto
