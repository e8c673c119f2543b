// ENCRYPT: a text or a file turned into RC4-encrypted Base64 text and back with a pass phrase.
// The format is the one earlier versions wrote, so that their texts still decrypt: the key is
// the first 5 bytes (40 bits) of the pass phrase's MD5 digest followed by 11 zero bytes of salt,
// as the platform's base cryptographic provider derives an RC4 key by default. It is weak and
// kept only for compatibility.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/com/base64.h"
#include "platform/console/console.h"
#include "platform/registry/registry.h"
#include "platform/sys/crypto.h"
#include "platform/sys/text.h"
#include "platform/sys/win_errors.h"
#include "shell/src/commands.h"
#include "shell/src/shell.h"

namespace zelvo::shell {
namespace {

// Where the administrator sets the pass phrase used when none is typed.
constexpr char16_t kSettingsKey[] = u"Software\\ZELVO\\ZCLI";
constexpr char16_t kPassPhraseValue[] = u"EncryptPassPhrase";

// Arguments at least this long are always texts, never file names.
constexpr size_t kMaxInputPath = 260;
// Files larger than this are refused rather than read into memory.
constexpr off_t kMaxInputBytes = 16 << 20;

constexpr size_t kKeyBytes = 5;
constexpr size_t kSaltBytes = 11;

enum class ReadOutcome { kRead, kNotAFile, kOpenFailed, kSizeUnknown, kTooLarge, kReadFailed };

// Reads path whole when it names an existing file. Only regular files are opened for reading,
// so that a device or a pipe named by the argument never blocks the shell.
ReadOutcome ReadInputFile(const std::string& path, std::vector<BYTE>* bytes) {
  struct stat facts {};
  if (path.size() >= kMaxInputPath || stat(path.c_str(), &facts) != 0) return ReadOutcome::kNotAFile;
  if (!S_ISREG(facts.st_mode)) return ReadOutcome::kOpenFailed;
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return ReadOutcome::kOpenFailed;
  ReadOutcome outcome = ReadOutcome::kRead;
  if (fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode)) {
    outcome = ReadOutcome::kSizeUnknown;
  } else if (facts.st_size > kMaxInputBytes) {
    outcome = ReadOutcome::kTooLarge;
  } else {
    bytes->clear();
    BYTE buffer[65536];
    for (;;) {
      const ssize_t got = read(fd, buffer, sizeof(buffer));
      if (got < 0) {
        outcome = ReadOutcome::kReadFailed;
        break;
      }
      if (got == 0) break;
      bytes->insert(bytes->end(), buffer, buffer + got);
      if (bytes->size() > static_cast<size_t>(kMaxInputBytes)) {
        outcome = ReadOutcome::kTooLarge;
        break;
      }
    }
  }
  close(fd);
  return outcome;
}

// The installation's pass phrase; empty when none is set.
std::string DefaultPassPhrase() {
  std::u16string value;
  if (RegGetString(HKEY_LOCAL_MACHINE, kSettingsKey, kPassPhraseValue, &value) != ERROR_SUCCESS) return {};
  std::string phrase = Utf16ToUtf8(value);
  std::fill(value.begin(), value.end(), u'\0');
  return phrase;
}

// Encrypts or decrypts data in place with the key of pass_phrase.
void Transform(const std::string& pass_phrase, std::vector<BYTE>* data) {
  Md5Digest digest = Md5(pass_phrase);
  std::array<BYTE, kKeyBytes + kSaltBytes> key{};
  std::copy_n(digest.begin(), kKeyBytes, key.begin());
  Rc4(key, *data);
  // The key material lives only for this transformation.
  volatile BYTE* wipe = digest.data();
  for (size_t i = 0; i < digest.size(); ++i) wipe[i] = 0;
  wipe = key.data();
  for (size_t i = 0; i < key.size(); ++i) wipe[i] = 0;
}

// Base64 with a CR LF after every complete line of 76 characters, the last one included.
HRESULT Encode(const std::vector<BYTE>& data, std::string* text) {
  std::string one_line;
  HRESULT hr = Base64Encode(data, Base64Lines::kOneLine, &one_line);
  if (FAILED(hr)) return hr;
  text->clear();
  text->reserve(one_line.size() + one_line.size() / kBase64LineLength * 2);
  for (size_t at = 0; at < one_line.size(); at += kBase64LineLength) {
    const size_t length = std::min(kBase64LineLength, one_line.size() - at);
    text->append(one_line, at, length);
    if (length == kBase64LineLength) text->append("\r\n");
  }
  return S_OK;
}

}  // namespace

HRESULT CZCmdEncrypt::Execute(CZShell&) {
  const std::string input_argument = Param(1);
  const bool decrypt = HasSwitch('d');

  std::vector<BYTE> data;
  switch (ReadInputFile(input_argument, &data)) {
    case ReadOutcome::kRead:
      break;
    case ReadOutcome::kNotAFile:
      data.assign(input_argument.begin(), input_argument.end());
      break;
    case ReadOutcome::kOpenFailed:
      printf("Error openning input file '%s'.\r\n\r\n", input_argument.c_str());
      return S_FALSE;
    case ReadOutcome::kSizeUnknown:
      printf("Unexpected Error.\r\n");
      return S_FALSE;
    case ReadOutcome::kTooLarge:
      printf("The file '%s' is larger than 16 MiB.\r\n", input_argument.c_str());
      return S_FALSE;
    case ReadOutcome::kReadFailed:
      printf("Error reading file '%s'.\r\n", input_argument.c_str());
      return S_FALSE;
  }

  std::string pass_phrase = ParamCount() >= 2 ? Param(2) : DefaultPassPhrase();
  // Wipe the typed pass phrase from the parsed line once it is taken.
  if (ParamCount() >= 2)
    for (std::string& alternative : line_.parameters[2]) console::Wipe(&alternative);
  if (pass_phrase.empty())
    return RaiseShellError(E_INVALIDARG,
                           "No pass phrase was given and the administrator has set no default pass phrase "
                           "(value EncryptPassPhrase of HKEY_LOCAL_MACHINE\\Software\\ZELVO\\ZCLI).");

  HRESULT hr = S_OK;
  std::vector<BYTE> result;
  if (decrypt) {
    hr = Base64Decode(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), &result);
    if (SUCCEEDED(hr)) Transform(pass_phrase, &result);
  } else {
    result = data;
    Transform(pass_phrase, &result);
    std::string text;
    hr = Encode(result, &text);
    if (SUCCEEDED(hr)) result.assign(text.begin(), text.end());
  }
  console::Wipe(&pass_phrase);
  if (FAILED(hr)) return hr;

  if (ParamCount() < 3) {
    // An empty result has no buffer to hand to fwrite.
    if (!result.empty()) fwrite(result.data(), 1, result.size(), stdout);
    printf("\n");
    return S_OK;
  }
  const std::string output = Param(3);
  FILE* file = fopen(output.c_str(), "wb");
  if (!file) {
    printf("Error creating output file '%s'.\r\n", output.c_str());
    return S_FALSE;
  }
  const bool written = result.empty() || fwrite(result.data(), 1, result.size(), file) == result.size();
  if (fclose(file) != 0 || !written) {
    printf("Error writting file '%s'.\r\n\r\n", output.c_str());
    return S_FALSE;
  }
  printf("Encrypting/decrypting process succeeded.\r\n");
  return S_OK;
}

}  // namespace zelvo::shell
