// Private heaps: blocks allocated on a heap handle, freed one by one or all at once when the heap
// is destroyed.
//
// Every heap knows its live blocks, so HeapDestroy frees whatever is still allocated, and a
// pointer that is not a live block of the heap named (a block of another heap, a block freed
// before, an address inside a block, memory from malloc) is refused with ERROR_INVALID_PARAMETER
// instead of corrupting memory. Allocation and freeing are O(1). All heaps are thread-safe:
// HEAP_NO_SERIALIZE is accepted and has no effect.
#pragma once

#include "platform/sys/win_types.h"

using LPCVOID = const void*;

constexpr DWORD HEAP_NO_SERIALIZE = 0x00000001;
constexpr DWORD HEAP_GROWABLE = 0x00000002;
constexpr DWORD HEAP_GENERATE_EXCEPTIONS = 0x00000004;
constexpr DWORD HEAP_ZERO_MEMORY = 0x00000008;
constexpr DWORD HEAP_REALLOC_IN_PLACE_ONLY = 0x00000010;
constexpr DWORD HEAP_CREATE_ENABLE_EXECUTE = 0x00040000;

/// Creates a heap. With maximum_size 0 the heap grows as needed; otherwise the bytes it holds
/// (each block's size plus a 16-byte header) never pass maximum_size rounded up to a page
/// (4096), and an allocation that would pass it fails. Returns null with
/// ERROR_INVALID_PARAMETER when initial_size exceeds a non-zero maximum_size. initial_size is
/// otherwise only a hint. HEAP_GENERATE_EXCEPTIONS is accepted but failures are always reported
/// by return value, never raised.
HANDLE HeapCreate(DWORD options, SIZE_T initial_size, SIZE_T maximum_size);

/// Frees every block still allocated on the heap, then the heap. The handle is invalid
/// afterwards. Returns FALSE with ERROR_INVALID_HANDLE for a handle that is not a live heap,
/// and for the process heap (which lives as long as the process).
BOOL HeapDestroy(HANDLE heap);

/// Allocates bytes (0 is allowed and gives a distinct block) aligned to 16. HEAP_ZERO_MEMORY
/// zeroes the block. Returns null, with ERROR_NOT_ENOUGH_MEMORY, when the memory or the heap's
/// maximum size is exhausted, and with ERROR_INVALID_HANDLE for a handle that is not a heap.
LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);

/// Resizes a live block, keeping its content up to the smaller size; with HEAP_ZERO_MEMORY the
/// bytes beyond the old size are zeroed. The block may move unless HEAP_REALLOC_IN_PLACE_ONLY
/// is given, which fails (ERROR_NOT_ENOUGH_MEMORY) when the block cannot grow where it is.
/// Returns null and leaves the block as it was on failure; ERROR_INVALID_PARAMETER when memory
/// is null or not a live block of heap.
LPVOID HeapReAlloc(HANDLE heap, DWORD flags, LPVOID memory, SIZE_T bytes);

/// Frees a live block of heap. A null pointer is accepted (TRUE). A pointer that is not a live
/// block of this heap gives FALSE with ERROR_INVALID_PARAMETER and is not touched.
BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID memory);

/// The size a live block was allocated with; (SIZE_T)-1 with ERROR_INVALID_PARAMETER for a
/// pointer that is not a live block of heap.
SIZE_T HeapSize(HANDLE heap, DWORD flags, LPCVOID memory);

/// With a pointer: whether it is a live block of heap. With null: whether every block of the
/// heap still has an intact header (a write before a block's start shows here).
BOOL HeapValidate(HANDLE heap, DWORD flags, LPCVOID memory);

/// Once the heap has freed at least kHeapCompactWorth bytes (blocks and their headers) since it
/// last did, gives the heap's own memory that no live block uses back to malloc and trims
/// malloc's free memory back to the system; until then it gives nothing back. Finding that
/// memory walks the heap's blocks, and the trim walks every arena of the process, at a cost
/// that grows with everything the process holds: a caller
/// that compacts after every small piece of work would pay it each time for memory the
/// allocator reuses anyway. Returns the bytes the heap may still allocate before its maximum
/// size (0 for a growable heap, with the last error set to ERROR_SUCCESS).
SIZE_T HeapCompact(HANDLE heap, DWORD flags);
/// What a heap frees before HeapCompact gives memory back again.
constexpr SIZE_T kHeapCompactWorth = SIZE_T{1} << 20;

/// The process heap: never destroyed, tracked like any other heap.
HANDLE GetProcessHeap();

/// What a heap holds, counted as its maximum size is (each block's size plus a 16-byte header).
struct HeapUsage {
  SIZE_T held;  ///< now
  SIZE_T peak;  ///< the most it held at once since it was made
};

/// Fills *usage for heap. FALSE with ERROR_INVALID_HANDLE for a handle that is not a heap,
/// ERROR_INVALID_PARAMETER for a null usage. (Ours: the platform has no peak to ask for.)
BOOL HeapGetUsage(HANDLE heap, HeapUsage* usage);
