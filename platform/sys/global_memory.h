// Global memory handles: the blocks that memory streams, the clipboard and drag and drop hand
// between components.
//
// A fixed block (GMEM_FIXED) is its own handle: the handle is the address of the memory. A
// moveable block (GMEM_MOVEABLE) is named by a handle that is not an address; GlobalLock gives
// the address and counts the locks. Every function checks that the handle is one it made and
// still lives: an unknown handle fails with ERROR_INVALID_HANDLE as the last error.
#pragma once

#include "platform/sys/win_types.h"

using HGLOBAL = HANDLE;

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_NOCOMPACT = 0x0010;
constexpr UINT GMEM_NODISCARD = 0x0020;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GMEM_MODIFY = 0x0080;
constexpr UINT GMEM_DISCARDABLE = 0x0100;
constexpr UINT GMEM_SHARE = 0x2000;
constexpr UINT GMEM_DDESHARE = 0x2000;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;

/// Bits of GlobalFlags' answer.
constexpr UINT GMEM_LOCKCOUNT = 0x00FF;
constexpr UINT GMEM_DISCARDED = 0x4000;
constexpr UINT GMEM_INVALID_HANDLE = 0x8000;

/// A new block of bytes bytes (GMEM_ZEROINIT: cleared). GMEM_FIXED answers the address;
/// GMEM_MOVEABLE answers a handle, and a moveable block of 0 bytes is "discarded" (it has a
/// handle but no memory; GlobalLock answers null until GlobalReAlloc gives it a size).
/// GMEM_DISCARDABLE, GMEM_NODISCARD, GMEM_NOCOMPACT and GMEM_SHARE are accepted and change
/// nothing. Null with ERROR_NOT_ENOUGH_MEMORY when the memory is not there (sizes beyond
/// 2^40 bytes are refused), ERROR_INVALID_PARAMETER for unknown flags.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);

/// Resizes a block and answers its handle, or null (the block unchanged) on failure.
///  - A moveable block keeps its handle; its memory may move, unless the block is locked and
///    flags lacks GMEM_MOVEABLE, in which case it can only change within what is already
///    reserved for it (ERROR_NOT_ENOUGH_MEMORY otherwise). Size 0 discards its memory.
///  - A fixed block keeps its address unless flags has GMEM_MOVEABLE; then it may move and
///    the answer is the new address (the old one is no longer valid).
///  - GMEM_ZEROINIT clears the bytes a growing block gains.
///  - GMEM_MODIFY changes only the kind of block and ignores bytes: GMEM_MODIFY|GMEM_MOVEABLE
///    makes a fixed block moveable and answers its new handle (the memory stays where it is);
///    anything else answers the handle unchanged.
HGLOBAL GlobalReAlloc(HGLOBAL block, SIZE_T bytes, UINT flags);

/// The address of the block's memory. A moveable block counts the lock (up to 255; further
/// locks keep the count there) and answers null, with ERROR_DISCARDED (157), when it has no
/// memory. A fixed block answers its own address and keeps no count.
void* GlobalLock(HGLOBAL block);

/// Drops one lock of a moveable block. TRUE while locks remain; FALSE with last error
/// NO_ERROR (0) when the count reaches zero, FALSE with ERROR_NOT_LOCKED (158) when it was
/// not locked. A fixed block answers TRUE.
BOOL GlobalUnlock(HGLOBAL block);

/// The size asked for when the block was made or last resized (memory reserved beyond it is
/// not counted); 0 for a discarded block, and 0 with ERROR_INVALID_HANDLE for an unknown
/// handle.
SIZE_T GlobalSize(HGLOBAL block);

/// Frees the block, locked or not. Answers null on success (and for a null handle); answers
/// the handle itself, with ERROR_INVALID_HANDLE, when it is unknown.
HGLOBAL GlobalFree(HGLOBAL block);

/// The handle of the block whose memory starts at memory (as GlobalLock answered it), or
/// whose handle memory already is. Null with ERROR_INVALID_HANDLE for any other address.
HGLOBAL GlobalHandle(const void* memory);

/// The lock count (GMEM_LOCKCOUNT bits) and GMEM_DISCARDED of a block; GMEM_INVALID_HANDLE
/// for an unknown handle.
UINT GlobalFlags(HGLOBAL block);
