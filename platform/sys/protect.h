// Protection of stored secrets (passwords) for the user the process runs as, in place of the
// platform's per-user data protection.
//
// A blob is encrypted and authenticated with AES-256-GCM under a per-user key: 32 random bytes
// in a key file of mode 0600, created on first use in a folder of mode 0700. Blob layout:
// "ZPRT", a version byte (1), a 12-byte random nonce, the ciphertext, and a 16-byte tag; the
// magic and version are authenticated with it. The ciphertext holds the description's length
// (4 bytes), the description (UTF-8) and the data. Nothing here logs keys or data.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/win_types.h"

/// The key file: $ZELVO_KEY_FILE when set and not empty (tests point it at a file of their
/// own), else $XDG_CONFIG_HOME/zelvo/protect.key (when that variable holds an absolute path),
/// else ~/.config/zelvo/protect.key.
std::string ProtectionKeyPath();

/// Encrypts data and description for the current user into blob, creating the key file (and
/// its folders) when it does not exist. Returns FALSE with the last error set, blob left empty:
/// ERROR_INVALID_PARAMETER (null blob, more than 64 MB of data), ERROR_ACCESS_DENIED (the key
/// file cannot be created, or exists but belongs to another user, is open to group or others
/// or is not a regular file; its folder belongs to another user or group or others may write
/// in it), ERROR_PATH_NOT_FOUND (its folder cannot be made), ERROR_INVALID_DATA (the key file
/// is not 32 bytes), ERROR_NOT_ENOUGH_MEMORY.
BOOL ProtectData(std::span<const BYTE> data, std::u16string_view description, std::vector<BYTE>* blob);

/// Decrypts a blob of ProtectData into data and, when asked, its description. The key file is
/// never created here. Returns FALSE with the last error set, outputs left empty:
/// ERROR_INVALID_DATA for a blob that is not one of ours, of another version, cut short or
/// changed, or made with another key (another user's, a replaced key file, a missing one);
/// ERROR_ACCESS_DENIED as for ProtectData; ERROR_INVALID_PARAMETER for a null data pointer.
BOOL UnprotectData(std::span<const BYTE> blob, std::vector<BYTE>* data,
                   std::u16string* description = nullptr);
