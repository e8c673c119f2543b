// ENCRYPT as a user meets it: texts and files encrypted into Base64 lines and back, in the
// format earlier versions wrote, with a typed pass phrase or the installation's own.
#include <fstream>
#include <iterator>
#include <string>

#include "platform/registry/registry.h"
#include "shell/tests/shell_test_support.h"

namespace shell_test {
namespace {

using Encrypt = ShellTest;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Binary mode keeps CR LF and NUL bytes as they are, which the comparisons by position and by byte
// below need. A path that cannot be opened gives an empty string and no error.
std::string ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Computed with another implementation (data/encrypt_vectors.py).
struct Vector {
  std::string text;
  const char* phrase;
  // The exact text printed, CR LF included. The encryption adds no bytes of its own: "hello" is 5
  // bytes, which Base64 writes as 8 characters with one "=" of padding.
  const char* encrypted;
};

const Vector kVectors[] = {
    {"hello", "secret", "Z68Olmg="},
    {"Knowledge base", "clave-2006", "fHJhnwrvUa5G60bi5c0="},
    // 76 Base64 characters: the line ends with CR LF.
    {std::string(57, 'A'), "k", "IZX0vAvHKIs9vJIzRIQ4tIGQky93naIg6Ptw7plrVR/vAtFfvDmfoLju1C2I8jxoOQA8/Pu10PIP\r\n"},
    // 80: a line break after the 76th character and none at the end.
    {std::string(60, 'B'), "k", "Ipb3vwjEK4g+v5EwR4c7t4KTkCx0nqEj6/hz7ZpoVhzsAdJcvzqco7vt1y6L8T9rOgM///i20/EM\r\n2gAs"},
};

TEST_F(Encrypt, TextsGiveTheKnownEncryptionAndDecryptBack) {
  for (const Vector& vector : kVectors) {
    RunResult run = RunZcli("ENCRYPT \"" + vector.text + "\" " + vector.phrase + "\n");
    // The search text starts at the prompt and ends with a blank line, so anything extra before or
    // after the encrypted text fails the check.
    EXPECT_TRUE(Contains(run.output, "ZCLI>" + std::string(vector.encrypted) + "\n\n")) << vector.text << "\n"
                                                                                         << run.output;
    // Decrypting the printed text, line breaks and all (from a file, as a text keeps no CR LF).
    const std::string file = WriteFile("cifrado.txt", vector.encrypted);
    RunResult back = RunZcli("ENCRYPT " + file + " " + vector.phrase + " -d\n");
    EXPECT_TRUE(Contains(back.output, "ZCLI>" + vector.text + "\n")) << vector.text << "\n" << back.output;
    EXPECT_EQ(0, run.status);
    EXPECT_EQ(0, back.status);
  }
  // A typed encrypted text decrypts too.
  RunResult typed = RunZcli("ENCRYPT fHJhnwrvUa5G60bi5c0= clave-2006 -d\nENCRYPT fHJhnwrvUa5G60bi5c0= otra -d\n");
  EXPECT_TRUE(Contains(typed.output, "ZCLI>Knowledge base\n")) << typed.output;
  EXPECT_EQ(1u, Count(typed.output, "Knowledge base")) << "a wrong phrase gives other bytes\n" << typed.output;
}

TEST_F(Encrypt, FilesRoundTripByteForByte) {
  std::string bytes;
  // Since 7 and 256 share no factor, each run of 256 steps gives every byte value once, NUL, CR
  // and LF among them. The term i / 256 shifts the pattern by one per run: i = 0 gives 0, i = 256
  // gives 1793 % 256 = 1.
  for (int i = 0; i < 3000; ++i) bytes.push_back(static_cast<char>((i * 7 + i / 256) % 256));
  const std::string input = WriteFile("datos.bin", bytes);
  const std::string encrypted = folder() + "/datos.b64", decrypted = folder() + "/datos.out";
  // Both commands run in one session, so the second can only succeed if the first has finished
  // writing its output file by then.
  RunResult run = RunZcli("ENCRYPT " + input + " \"frase larga\" " + encrypted + "\nENCRYPT " + encrypted +
                          " \"frase larga\" " + decrypted + " -d\n");
  EXPECT_EQ(2u, Count(run.output, "Encrypting/decrypting process succeeded.\r\n")) << run.output;
  const std::string text = ReadAll(encrypted);
  // 3000 bytes make 4000 Base64 characters, far more than one line, so the first break must stand
  // right after character 76.
  EXPECT_EQ("\r\n", text.substr(76, 2));
  EXPECT_EQ(std::string::npos, text.find_first_not_of(
                                   "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=\r\n"));
  EXPECT_EQ(bytes, ReadAll(decrypted));

  // An empty file gives an empty text.
  const std::string empty = WriteFile("vacio.txt", "");
  RunResult nothing = RunZcli("ENCRYPT " + empty + " k\n");
  EXPECT_TRUE(Contains(nothing.output, "ZCLI>\n\n")) << nothing.output;
}

TEST_F(Encrypt, FileErrorsAreMessagesAndNotFailures) {
  // A folder exists as a path but cannot be read as a file, so it gives the input error. In the
  // second command "abc" is plain text to encrypt, and it is the output path, in a folder that
  // does not exist, that fails.
  RunResult run = RunZcli("ENCRYPT " + folder() + " k\nENCRYPT abc k " + folder() + "/no/such/out.txt\n");
  EXPECT_TRUE(Contains(run.output, "Error openning input file '" + folder() + "'.\r\n\r\n")) << run.output;
  EXPECT_TRUE(Contains(run.output, "Error creating output file '" + folder() + "/no/such/out.txt'.\r\n"))
      << run.output;
  EXPECT_EQ(0, run.status) << run.output;
}

TEST_F(Encrypt, WithoutAPassPhraseTheInstallationsOwnIsUsedAndNoneIsRefused) {
  // This run has to come before the setting is written below, as the refusal depends on there
  // being no phrase in the registry.
  RunResult refused = RunZcli("ENCRYPT hola\n");
  EXPECT_TRUE(Contains(refused.output, "no default pass phrase")) << refused.output;
  EXPECT_EQ(1, refused.status) << refused.output;

  // The same phrase is written twice, narrow here to search the output and as UTF-16 for the
  // registry. Change both together, or the last search looks for a text that was never set.
  const char kPhrase[] = "U2FsdGVkX1+AAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
  ASSERT_EQ(ERROR_SUCCESS, RegSetString(HKEY_LOCAL_MACHINE, u"Software\\ZELVO\\ZCLI", u"EncryptPassPhrase",
                                        u"U2FsdGVkX1+AAAAAAAAAAAAAAAAAAAAAAAAAAAA="));
  RunResult run = RunZcli("ENCRYPT hola\nENCRYPT JuE9CA== -d\nENCRYPT hola otra\n");
  EXPECT_TRUE(Contains(run.output, "ZCLI>JuE9CA==\n")) << run.output;
  EXPECT_TRUE(Contains(run.output, "ZCLI>hola\n")) << run.output;
  EXPECT_EQ(1u, Count(run.output, "JuE9CA==")) << "a typed phrase wins over the setting\n" << run.output;
  EXPECT_FALSE(Contains(run.output, kPhrase)) << run.output;
  EXPECT_EQ(0, run.status) << run.output;
}

}  // namespace
}  // namespace shell_test
