// What the parser leaves in the memory it frees. A string with escapes is decoded into the
// parser's scratch, and that string may be a secret (an envelope's plaintext): no buffer the
// scratch lets go of may still hold it. Memory cannot be read soundly once freed, so this test
// program replaces the global operator new and delete (malloc and free underneath) and looks
// at each block while it is still the program's, just before it is freed. The replacement
// serves every test in this program; it only looks while a test has armed it. Skipped under
// ThreadSanitizer, whose runtime defines the sized operator delete itself.

#include <malloc.h>
#include <string.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "json/parser.h"
#include "support/sanitizers.h"

#ifndef TOVREL_TSAN

namespace {

// The bytes looked for in each freed block while armed, and how many blocks held them.
const char* g_needle = nullptr;
std::size_t g_needle_size = 0;
std::size_t g_blocks_holding_it = 0;

void inspect(void* p, std::size_t size) noexcept {
  if (g_needle != nullptr && ::memmem(p, size, g_needle, g_needle_size) != nullptr) {
    ++g_blocks_holding_it;
  }
}

}  // namespace

void* operator new(std::size_t size) {
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
  if (p != nullptr) inspect(p, ::malloc_usable_size(p));
  std::free(p);
}

void operator delete(void* p, std::size_t size) noexcept {
  if (p != nullptr) inspect(p, size);
  std::free(p);
}

#endif

namespace tovrel::json {
namespace {

#ifndef TOVREL_TSAN

// Arms the inspection of freed blocks for `needle` for one scope.
class FreedBlocks {
 public:
  explicit FreedBlocks(std::string_view needle) {
    g_blocks_holding_it = 0;
    g_needle_size = needle.size();
    g_needle = needle.data();
  }
  ~FreedBlocks() { g_needle = nullptr; }
  FreedBlocks(const FreedBlocks&) = delete;
  FreedBlocks& operator=(const FreedBlocks&) = delete;
  std::size_t holding_the_needle() const { return g_blocks_holding_it; }
};

// Keeps nothing of the strings, so that the parser's scratch holds the only decoded copy;
// counts the times a string comes from another buffer than the one before.
struct Buffers final : Handler {
  void null() override {}
  void boolean(bool) override {}
  void u64(std::uint64_t) override {}
  void i64(std::int64_t) override {}
  void f64(double) override {}
  void string(std::string_view value) override {
    if (value.data() != last) ++moves;
    last = value.data();
    sizes += value.size();
  }
  void key(std::string_view key) override { string(key); }
  void begin_array() override {}
  void end_array() override {}
  void begin_object() override {}
  void end_object() override {}
  const char* last = nullptr;
  std::size_t moves = 0;
  std::size_t sizes = 0;
};

TEST(ParserScratch, BuffersItOutgrowsHoldNoSecret) {
  // The decoded secret holds a tab, which the document only holds escaped: its bytes are found
  // only where the parser decoded them.
  const std::string secret = "\tsecret 7f3a";
  const std::string escaped = "\\tsecret 7f3a";
  {
    // The inspection sees a freed block that holds the secret.
    FreedBlocks freed(secret);
    { const std::string unwiped = secret + std::string(100, 'x'); }
    EXPECT_EQ(freed.holding_the_needle(), 1u);
  }

  // Keys and values of growing length, the secret escaped again and again in each, so that
  // the scratch grows many times, mid-string and between strings.
  std::string document = "{";
  std::size_t decoded = 0;
  for (std::size_t count = 1; count <= 6000; count *= 3) {
    std::string text;
    for (std::size_t k = 0; k < count; ++k) text += escaped;
    if (count != 1) document += ',';
    document += "\"" + text + "\":\"" + text + "\\u00e9\\ud83d\\ude00\"";
    decoded += 2 * count * secret.size() + 6;
  }
  document += "}";

  FreedBlocks freed(secret);
  Buffers buffers;
  ASSERT_TRUE(parse(document, buffers).ok());
  EXPECT_EQ(buffers.sizes, decoded);
  EXPECT_GE(buffers.moves, 8u);  // the scratch grew for each key at least
  EXPECT_EQ(freed.holding_the_needle(), 0u);
}

#else

TEST(ParserScratch, BuffersItOutgrowsHoldNoSecret) {
  GTEST_SKIP() << "ThreadSanitizer's runtime keeps operator delete to itself";
}

#endif

}  // namespace
}  // namespace tovrel::json
