// MD5 (RFC 1321 test suite) and RC4 (known-answer vectors, RFC 6229 key stream).
#include "platform/sys/crypto.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Compares digests and ciphertexts with published answers, written as lower-case hexadecimal so
// that a mismatch can be read in the test's output. Hex renders results and Bytes turns literals
// into input. Besides the known answers, the tests pin down how state carries over between calls:
// hashing in parts, a cipher stream in parts, and what a refused key leaves behind.
std::string Hex(std::span<const BYTE> bytes) {
  std::string text;
  for (BYTE b : bytes) {
    char part[3];
    std::snprintf(part, sizeof part, "%02x", b);
    text += part;
  }
  return text;
}

std::vector<BYTE> Bytes(std::string_view text) {
  return std::vector<BYTE>(text.begin(), text.end());
}

TEST(Md5Test, Rfc1321TestSuite) {
  struct Case {
    const char* message;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // The text and the byte overloads must agree on the same message.
    EXPECT_EQ(c.digest, Hex(Md5(std::string_view(c.message))));
    EXPECT_EQ(c.digest, Hex(Md5(std::span<const BYTE>(Bytes(c.message)))));
  }
}

TEST(Md5Test, PartsGiveTheDigestOfTheWholeAndFinalStartsAfresh) {
  // 80 bytes in steps of 7 make eleven full parts and one of 3; the tenth covers bytes 63 to 69
  // and so crosses the first block's end.
  const std::string message =
      "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
  Md5Hash hash;
  // Parts that straddle the 64-byte block boundary.
  for (size_t at = 0; at < message.size(); at += 7) {
    std::vector<BYTE> part = Bytes(std::string_view(message).substr(at, 7));
    hash.Update(part);
  }
  EXPECT_EQ("57edf4a22be3c955ac49da2e2107b67a", Hex(hash.Final()));
  // No new object is made: the digest of "abc" alone comes out right because Final left nothing of
  // the first message behind.
  hash.Update(Bytes("abc"));
  EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", Hex(hash.Final()));
}

TEST(Rc4Test, KnownAnswers) {
  struct Case {
    std::vector<BYTE> key;
    std::vector<BYTE> plain;
    const char* cipher;
  } cases[] = {
      {Bytes("Key"), Bytes("Plaintext"), "bbf316e8d940af0ad3"},
      {Bytes("Wiki"), Bytes("pedia"), "1021bf0420"},
      {Bytes("Secret"), Bytes("Attack at dawn"), "4543cb48deea40ac797757fb1333"},
      // RFC 6229, 40-bit key 0x0102030405: the key stream at offsets 0 and 16.
      {{1, 2, 3, 4, 5},
       std::vector<BYTE>(32, 0),
       "b2396305f03dc027ccc3524a0a1118a86982944f18fc82d589c403a47a0d0919"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cipher);
    std::vector<BYTE> data = c.plain;
    ASSERT_TRUE(Rc4(c.key, data));
    EXPECT_EQ(c.cipher, Hex(data));
    // The key is set up again for each call, so the same key stream is applied twice and cancels
    // out.
    ASSERT_TRUE(Rc4(c.key, data));
    EXPECT_EQ(c.plain, data) << "the same operation decrypts";
  }
}

TEST(Rc4Test, TheStreamContinuesAcrossCalls) {
  Rc4Cipher cipher;
  ASSERT_TRUE(cipher.SetKey(Bytes("Secret")));
  std::vector<BYTE> first = Bytes("Attack"), second = Bytes(" at dawn");
  cipher.Crypt(first);
  // The 14 bytes are split 6 and 8. A cipher that restarted its stream here would get the second
  // half wrong.
  cipher.Crypt(second);
  EXPECT_EQ("4543cb48deea40ac797757fb1333", Hex(first) + Hex(second));
}

TEST(Rc4Test, KeysOutsideTheLimitsAreRefused) {
  std::vector<BYTE> data = Bytes("unchanged");
  EXPECT_FALSE(Rc4({}, data));
  // A key has 1 to 256 bytes: 0 and 257 are refused with the data untouched, 256 is taken.
  EXPECT_FALSE(Rc4(std::vector<BYTE>(257, 1), data));
  EXPECT_EQ(Bytes("unchanged"), data);
  EXPECT_TRUE(Rc4(std::vector<BYTE>(256, 1), data));

  Rc4Cipher cipher;
  ASSERT_FALSE(cipher.SetKey({}));
  std::vector<BYTE> untouched = Bytes("unchanged");
  // Without an accepted key, Crypt leaves the data as it is.
  cipher.Crypt(untouched);
  EXPECT_EQ(Bytes("unchanged"), untouched);
}

}  // namespace
