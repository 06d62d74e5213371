/*
 * Tests the base helpers: decimal text for doubles, OS error texts, UTF-8 checking, lossy repair
 * and decoding of single characters, and LineWriter buffering. The LineWriter tests use Script, a
 * fake sink that runs one planned action per call and keeps the bytes it accepted, so retries,
 * buffering and error texts can be checked without a real descriptor.
 */
#include <errno.h>

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "base/decimal.h"
#include "base/os_error.h"
#include "base/output.h"
#include "base/utf8.h"

namespace tovrel::base {
namespace {

TEST(DecimalText, Table) {
  // Zeros keep their sign, large values such as 1e21 are written in full with no exponent, and NaN
  // is spelled differently from the infinities.
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {300.0, "300"},
      {3.0, "3"},
      {1.5, "1.5"},
      {-0.0, "-0"},
      {0.0, "0"},
      {1e16, "10000000000000000"},
      {0.000001, "0.000001"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {1e21, "1000000000000000000000"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::nan(""), "NaN"},
  };
  for (const auto& c : cases) EXPECT_EQ(decimal_text(c.value), c.text) << c.text;
}

TEST(OsError, Text) {
  // The text is the system message followed by the errno number in parentheses.
  EXPECT_EQ(os_error_text(EPIPE), "Broken pipe (os error 32)");
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
}

TEST(Utf8, ValidationAndLossy) {
  EXPECT_TRUE(is_valid_utf8("plain \xc3\xa9 \xf0\x9f\x98\x80"));
  const char* bad[] = {"\x80", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82", "\xff"};
  for (const char* b : bad) EXPECT_FALSE(is_valid_utf8(b)) << b;
  // Maximal subparts: a truncated 3-byte sequence is one replacement, a lone lead another.
  EXPECT_EQ(utf8_lossy("a\xe2\x82"
                       "b"),
            "a\xef\xbf\xbd"
            "b");
  // decode_utf8 gives these three bytes a length of 1 below, so each byte becomes its own
  // replacement.
  EXPECT_EQ(utf8_lossy("\xed\xa0\x80"), "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");
  // These are the first three bytes of the valid four-byte character above, so they form one
  // cut-off sequence and give one replacement.
  EXPECT_EQ(utf8_lossy("\xf0\x9f\x98"), "\xef\xbf\xbd");
}

TEST(Utf8, DecodeOneCharacter) {
  const struct {
    const char* bytes;
    char32_t code_point;
    // The number of bytes consumed; for an invalid start it is the maximal subpart, so a cut-off
    // sequence followed by 'b' gives 2.
    std::size_t length;
    bool valid;
  } cases[] = {
      {"a", U'a', 1, true},
      {"\xc3\xa9x", 0xE9, 2, true},
      {"\xe2\x82\xac", 0x20AC, 3, true},
      {"\xf0\x9f\x98\x80", 0x1F600, 4, true},
      {"\xe2\x82"
       "b",
       0xFFFD, 2, false},
      {"\xed\xa0\x80", 0xFFFD, 1, false},
      {"\xff", 0xFFFD, 1, false},
  };
  for (const auto& c : cases) {
    const Utf8Char got = decode_utf8(c.bytes);
    EXPECT_EQ(got.code_point, c.code_point) << c.bytes;
    EXPECT_EQ(got.length, c.length) << c.bytes;
    EXPECT_EQ(got.valid, c.valid) << c.bytes;
  }
  // decode_last_utf8 reads from the end of the string, so the "ab" before the last character is
  // skipped.
  EXPECT_EQ(decode_last_utf8("ab\xf0\x9f\x98\x80").code_point, 0x1F600u);
  EXPECT_EQ(decode_last_utf8("\xc3\xa9").length, 2u);
}

// A scripted sink: each call takes the next behaviour from the list.
struct Script {
  Script() = default;
  explicit Script(std::vector<long> s) : steps(std::move(s)) {}
  std::vector<long> steps;  // > 0: accept at most that many; 0: accept none; < 0: fail with -errno
  std::size_t next = 0;
  std::vector<std::string> writes;
  ssize_t operator()(const char* d, std::size_t n) {
    // Once the list runs out, each call accepts up to 1 << 30 bytes, which in practice means the
    // whole request.
    const long step = next < steps.size() ? steps[next++] : 1 << 30;
    if (step < 0) {
      // Returns -1 with errno set, as write(2) does, so the writer sees a real error code.
      errno = static_cast<int>(-step);
      return -1;
    }
    const std::size_t take = std::min<std::size_t>(n, static_cast<std::size_t>(step));
    // Calls that accept nothing are not recorded, so writes holds only the pieces that were
    // accepted.
    if (take) writes.emplace_back(d, take);
    return static_cast<ssize_t>(take);
  }
};

TEST(LineWriter, PartialWritesAndEintrAreRepeated) {
  // Trace: the first call takes "hel", the EINTR call is retried and leaves no record, and the
  // third call takes the remaining 9 bytes, which gives two recorded pieces.
  Script s({3, -EINTR, 100});
  LineWriter w([&](const char* d, std::size_t n) { return s(d, n); });
  EXPECT_TRUE(w.write("hello world\n").ok());
  ASSERT_EQ(s.writes.size(), 2u);
  EXPECT_EQ(s.writes[0] + s.writes[1], "hello world\n");
}

TEST(LineWriter, BuffersUntilNewline) {
  Script s;
  LineWriter w([&](const char* d, std::size_t n) { return s(d, n); });
  EXPECT_TRUE(w.write("abc").ok());
  EXPECT_TRUE(s.writes.empty());
  // Everything up to the newline, including the held "abc", goes out in one call, and "xy" waits.
  EXPECT_TRUE(w.write("def\nxy").ok());
  ASSERT_EQ(s.writes.size(), 1u);
  EXPECT_EQ(s.writes[0], "abcdef\n");
  EXPECT_TRUE(w.flush().ok());
  EXPECT_EQ(s.writes.back(), "xy");
}

// Turns a Status into one string so that each table row can compare success and failure alike.
std::string outcome(const Status& s) { return s.ok() ? "ok" : s.error(); }

// A failed write reports its text from the call that reached the sink: the write of a line,
// or the flush of bytes the buffer held. A descriptor that is not open counts as written.
TEST(LineWriter, ZeroWriteAndErrors) {
  const struct {
    long step;
    const char* outcome;
  } cases[] = {
      {0, "failed to write whole buffer"},
      {-EPIPE, "Broken pipe (os error 32)"},
      {-ENOSPC, "No space left on device (os error 28)"},
      {-EBADF, "ok"},
  };
  for (const auto& c : cases) {
    Script line({c.step});
    LineWriter w1([&](const char* d, std::size_t n) { return line(d, n); });
    EXPECT_EQ(outcome(w1.write("x\n")), c.outcome) << c.step;

    Script held({c.step});
    LineWriter w2([&](const char* d, std::size_t n) { return held(d, n); });
    EXPECT_EQ(outcome(w2.write("x")), "ok") << c.step;  // buffered: the sink is not called yet
    EXPECT_EQ(outcome(w2.flush()), c.outcome) << c.step;
  }
}

TEST(LineWriter, LongTextGoesOutInPiecesNewlineLast) {
  Script s;
  LineWriter w([&](const char* d, std::size_t n) { return s(d, n); });
  EXPECT_TRUE(w.write(std::string(1500, 'a')).ok());  // larger than the buffer: as it comes
  EXPECT_TRUE(w.write(std::string(10, 'b') + "\n").ok());
  std::string all;
  for (auto& p : s.writes) all += p;
  EXPECT_EQ(all, std::string(1500, 'a') + std::string(10, 'b') + "\n");
  // The newline goes out in the last call, so nothing after it remains held.
  EXPECT_EQ(s.writes.back().back(), '\n');
}

}  // namespace
}  // namespace tovrel::base
