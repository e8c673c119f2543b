/*
 * Encrypts byte strings with AES-256-GCM under a key kept in a file that belongs to the current
 * user, and decrypts them again. A blob is the magic and version, a random nonce, the ciphertext
 * and the tag; the ciphertext holds the length of the label, the label in UTF-8 and then the data.
 * Both directions get the key through ReadKey, but only protecting creates one when the file does
 * not exist. Failures are reported through SetLastError and leave the output empty.
 */
#include "platform/sys/protect.h"

#include <fcntl.h>
#include <nettle/gcm.h>
#include <nettle/memops.h>
#include <pwd.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "platform/sys/files.h"
#include "platform/sys/text.h"
#include "platform/sys/win_errors.h"

namespace {

constexpr BYTE kMagic[4] = {'Z', 'P', 'R', 'T'};
constexpr BYTE kVersion = 1;
constexpr size_t kPrefixSize = sizeof kMagic + 1;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = GCM_DIGEST_SIZE;
constexpr size_t kKeySize = 32;
constexpr size_t kLengthSize = 4;
constexpr size_t kLargestData = 64u << 20;
// 5 + 12 + 4 + 16 = 37 bytes: a blob with an empty label and no data still encrypts the four
// length bytes.
constexpr size_t kSmallestBlob = kPrefixSize + kNonceSize + kLengthSize + kTagSize;
static_assert(kTagSize == 16);

// A secret that is wiped when it goes.
struct Key {
  // Not initialized by the constructor, so the bytes mean something only after ReadKey or
  // CreateKey has returned ERROR_SUCCESS.
  BYTE bytes[kKeySize];
  Key() = default;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() { explicit_bzero(bytes, sizeof bytes); }
};

// Holds plaintext. The size is fixed at construction, because a vector that grew would free its
// old storage without wiping it.
class WipedBuffer {
 public:
  explicit WipedBuffer(size_t size) : bytes_(size) {}
  ~WipedBuffer() {
    if (!bytes_.empty()) explicit_bzero(bytes_.data(), bytes_.size());
  }
  WipedBuffer(const WipedBuffer&) = delete;
  WipedBuffer& operator=(const WipedBuffer&) = delete;
  BYTE* data() { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }

 private:
  std::vector<BYTE> bytes_;
};

// gcm_aes256_ctx holds the expanded key: wiped as well.
struct GcmContext {
  gcm_aes256_ctx ctx;
  GcmContext() = default;
  GcmContext(const GcmContext&) = delete;
  GcmContext& operator=(const GcmContext&) = delete;
  ~GcmContext() { explicit_bzero(&ctx, sizeof ctx); }
};

// getrandom may be interrupted or return fewer bytes than asked for, so the loop goes on until the
// whole range is filled. On false the range may be partly written.
bool RandomBytes(BYTE* out, size_t size) {
  while (size > 0) {
    ssize_t n = getrandom(out, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// A missing path becomes ERROR_PATH_NOT_FOUND here, never ERROR_FILE_NOT_FOUND: that code is what
// makes ProtectData create a key, so the callers that mean it return it themselves.
DWORD ErrorOfErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_ACCESS_DENIED;
  }
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  // The entry lives in static storage of the C library; the returned string is a copy of it.
  const passwd* entry = getpwuid(geteuid());
  return entry && entry->pw_dir ? entry->pw_dir : "";
}

// Creates each missing folder of path with mode 0700.
bool MakeFolders(const std::string& folder, DWORD* error) {
  // For "/a/b" the search from index 1 skips the leading slash, so "/a" is made first and then,
  // with no slash left, "/a/b" itself. An existing name passes whatever it is; CheckKeyFolder
  // later insists on a folder.
  for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    std::string part = folder.substr(0, slash);
    if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      *error = ErrorOfErrno(errno);
      return false;
    }
    if (slash == std::string::npos) return true;
  }
}

// The folder of the key file must be the user's own and writable by nobody else, or another
// user could put a key of their own in place. ERROR_FILE_NOT_FOUND when it does not exist.
DWORD CheckKeyFolder(const std::string& path) {
  const size_t slash = path.rfind('/');
  // "protect.key" is checked in ".", "/protect.key" in "/", and "/a/protect.key" in "/a".
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0) return errno == ENOENT ? ERROR_FILE_NOT_FOUND : ErrorOfErrno(errno);
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 022) != 0) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

// Reads the key. Returns ERROR_SUCCESS, ERROR_FILE_NOT_FOUND when there is no key file, or the
// error that makes the key unusable.
DWORD ReadKey(const std::string& path, Key* key) {
  DWORD error = CheckKeyFolder(path);
  if (error != ERROR_SUCCESS) return error;
  struct stat st {};
  int fd = OpenRegularFile(path.c_str(), O_NOFOLLOW, &st);
  if (fd < 0) return errno == ENOENT ? ERROR_FILE_NOT_FOUND : ErrorOfErrno(errno);
  // Any permission for group or others makes the key unusable, reading included: mode 0640 is
  // refused, 0600 accepted.
  if (st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    error = ERROR_ACCESS_DENIED;
  } else if (st.st_size != static_cast<off_t>(kKeySize)) {
    error = ERROR_INVALID_DATA;
  } else {
    size_t got = 0;
    while (got < kKeySize) {
      ssize_t n = read(fd, key->bytes + got, kKeySize - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    // The file can shrink between the size check and the reading; a key only partly read must not
    // be used.
    if (got != kKeySize) error = ERROR_INVALID_DATA;
  }
  close(fd);
  return error;
}

// Writes a new key beside path and links it into place, so that no reader ever sees a key
// file half written; when another process got there first its key is the one used.
DWORD CreateKey(const std::string& path, Key* key) {
  const size_t slash = path.rfind('/');
  DWORD error = ERROR_SUCCESS;
  if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash), &error)) return error;
  error = CheckKeyFolder(path);
  if (error != ERROR_SUCCESS) return error;
  if (!RandomBytes(key->bytes, kKeySize)) return ERROR_ACCESS_DENIED;
  // mkostemp replaces the X characters in place, so temp then holds the real name. It lies in the
  // same folder as path because a hard link cannot cross file systems.
  std::string temp = path + ".XXXXXX";
  int fd = mkostemp(temp.data(), O_CLOEXEC);  // O_CREAT | O_EXCL, mode 0600
  if (fd < 0) return ErrorOfErrno(errno);
  size_t written = 0;
  while (written < kKeySize) {
    ssize_t n = write(fd, key->bytes + written, kKeySize - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  // The bytes are flushed before the final name is linked to them, so a short write or failed
  // flush never produces a key file.
  const bool complete = written == kKeySize && fsync(fd) == 0;
  close(fd);
  if (!complete) {
    unlink(temp.c_str());
    return ERROR_ACCESS_DENIED;
  }
  // link fails with EEXIST where rename would replace the other process's key, and with it the
  // means to read whatever that key had encrypted. errno is saved at once since unlink may change
  // it.
  const int linked = link(temp.c_str(), path.c_str());
  const int link_error = errno;
  unlink(temp.c_str());
  if (linked == 0) return ERROR_SUCCESS;
  // Overwrites the key generated here with the one that won, so both processes encrypt with the
  // same bytes.
  if (link_error == EEXIST) return ReadKey(path, key);
  return ErrorOfErrno(link_error);
}

bool Fail(DWORD error) {
  SetLastError(error);
  return false;
}

// Least significant byte first, whatever the machine's own order: 258 is stored as 2, 1, 0, 0.
// GetLength is the inverse, and both must change together.
void PutLength(BYTE* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<BYTE>(value >> (8 * i));
}
uint32_t GetLength(const BYTE* in) {
  return static_cast<uint32_t>(in[0]) | (static_cast<uint32_t>(in[1]) << 8) |
         (static_cast<uint32_t>(in[2]) << 16) | (static_cast<uint32_t>(in[3]) << 24);
}

}  // namespace

std::string ProtectionKeyPath() {
  const char* override_path = std::getenv("ZELVO_KEY_FILE");
  if (override_path && *override_path) return override_path;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored, since the key's place would then depend on the working
  // directory.
  std::string folder = config && config[0] == '/' ? std::string(config) : HomeFolder() + "/.config";
  return folder + "/zelvo/protect.key";
}

BOOL ProtectData(std::span<const BYTE> data, std::u16string_view description, std::vector<BYTE>* blob) {
  if (!blob) return Fail(ERROR_INVALID_PARAMETER);
  blob->clear();
  const std::string label = Utf16ToUtf8(description);
  // The limit applies to each part separately, which is why UnprotectData accepts up to twice the
  // limit plus the fixed parts. It also keeps the label's length within the four-byte field.
  if (data.size() > kLargestData || label.size() > kLargestData) return Fail(ERROR_INVALID_PARAMETER);

  const std::string path = ProtectionKeyPath();
  Key key;
  DWORD error = ReadKey(path, &key);
  if (error == ERROR_FILE_NOT_FOUND) error = CreateKey(path, &key);
  if (error != ERROR_SUCCESS) return Fail(error);

  const size_t plain_size = kLengthSize + label.size() + data.size();
  WipedBuffer plain(plain_size);
  PutLength(plain.data(), static_cast<uint32_t>(label.size()));
  std::copy(label.begin(), label.end(), plain.data() + kLengthSize);
  std::copy(data.begin(), data.end(), plain.data() + kLengthSize + label.size());

  // With a two-byte label and three bytes of data, plain_size is 9 and the blob 5 + 12 + 9 + 16 =
  // 42 bytes.
  std::vector<BYTE> out(kPrefixSize + kNonceSize + plain_size + kTagSize);
  std::copy(kMagic, kMagic + sizeof kMagic, out.begin());
  out[sizeof kMagic] = kVersion;
  BYTE* nonce = out.data() + kPrefixSize;
  // Each call needs a fresh nonce: GCM loses its protection when one is used twice with the same
  // key.
  if (!RandomBytes(nonce, kNonceSize)) return Fail(ERROR_ACCESS_DENIED);

  GcmContext gcm;
  gcm_aes256_set_key(&gcm.ctx, key.bytes);
  gcm_aes256_set_iv(&gcm.ctx, kNonceSize, nonce);
  // The magic and version stay readable but enter the tag as associated data, which has to be fed
  // in before the encryption. UnprotectData must pass the same five bytes.
  gcm_aes256_update(&gcm.ctx, kPrefixSize, out.data());
  gcm_aes256_encrypt(&gcm.ctx, plain_size, nonce + kNonceSize, plain.data());
  gcm_aes256_digest(&gcm.ctx, kTagSize, nonce + kNonceSize + plain_size);
  *blob = std::move(out);
  return TRUE;
}

BOOL UnprotectData(std::span<const BYTE> blob, std::vector<BYTE>* data, std::u16string* description) {
  if (!data) return Fail(ERROR_INVALID_PARAMETER);
  data->clear();
  if (description) description->clear();
  if (blob.size() < kSmallestBlob || blob.size() > kSmallestBlob + 2 * kLargestData ||
      !std::equal(kMagic, kMagic + sizeof kMagic, blob.data()) || blob[sizeof kMagic] != kVersion)
    return Fail(ERROR_INVALID_DATA);

  Key key;
  DWORD error = ReadKey(ProtectionKeyPath(), &key);
  // No key is created here, as a new one could not open an existing blob. A missing or malformed
  // key file is therefore reported like a bad blob.
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_INVALID_DATA) return Fail(ERROR_INVALID_DATA);
  if (error != ERROR_SUCCESS) return Fail(error);

  const BYTE* nonce = blob.data() + kPrefixSize;
  const BYTE* cipher = nonce + kNonceSize;
  // At least 4, because shorter blobs were refused above, so neither this subtraction nor the one
  // in the label check can wrap around.
  const size_t plain_size = blob.size() - kPrefixSize - kNonceSize - kTagSize;
  const BYTE* tag = cipher + plain_size;

  WipedBuffer plain(plain_size);
  BYTE computed[kTagSize];
  {
    GcmContext gcm;
    gcm_aes256_set_key(&gcm.ctx, key.bytes);
    gcm_aes256_set_iv(&gcm.ctx, kNonceSize, nonce);
    gcm_aes256_update(&gcm.ctx, kPrefixSize, blob.data());
    gcm_aes256_decrypt(&gcm.ctx, plain_size, plain.data(), cipher);
    gcm_aes256_digest(&gcm.ctx, kTagSize, computed);
  }
  // Nothing decrypted leaves this function before the tag matches. memeql_sec takes the same time
  // wherever the first difference lies.
  if (!memeql_sec(computed, tag, kTagSize)) return Fail(ERROR_INVALID_DATA);
  const size_t label_size = GetLength(plain.data());
  if (label_size > plain_size - kLengthSize) return Fail(ERROR_INVALID_DATA);
  const BYTE* label = plain.data() + kLengthSize;
  if (description)
    *description = Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(label), label_size));
  const BYTE* end = plain.data() + plain_size;
  // The data starts after the label even when the caller did not ask for the description.
  data->assign(label + label_size, end);
  return TRUE;
}
