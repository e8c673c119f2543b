// The in-memory tree of a compound file, and reading and writing it (the boundary to libgsf,
// which only storage_compound_file.cpp includes).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/com/storage.h"

namespace zelvo::com::storage {

/// At most this many elements (storages and streams, not counting the root) in one file.
constexpr size_t kMaxElements = 4096;
/// Storages nest at most this deep below the root.
constexpr int kMaxDepth = 64;
/// A file larger than this is not read.
constexpr uint64_t kMaxFileBytes = 256ull * 1024 * 1024;
/// The stream content one file may hold, leaving room below kMaxFileBytes for the tables.
constexpr uint64_t kMaxContentBytes = 192ull * 1024 * 1024;

/// One storage or stream. Objects handed out hold their element; an element taken out of the
/// tree (destroyed, replaced or reverted) is marked reverted and its objects fail.
struct Element {
  std::u16string name;
  bool is_storage = false;
  CLSID clsid{};
  DWORD state_bits = 0;
  FILETIME created{};
  FILETIME modified{};
  FILETIME accessed{};
  std::vector<uint8_t> data;                       // a stream's bytes
  std::vector<std::shared_ptr<Element>> children;  // a storage's elements
  Element* parent = nullptr;                       // null for the root and for elements taken out
  bool reverted = false;
  int open_count = 0;  // objects open on this element (a stream's clones count once)
};

/// Upper-cased name for comparisons without regard to case.
std::u16string FoldName(std::u16string_view name);

/// Reads a whole compound file into root (a storage with no children). Answers
/// STG_E_FILEALREADYEXISTS when the bytes do not start with the signature, STG_E_INVALIDHEADER
/// or STG_E_DOCFILECORRUPT for damaged files, STG_E_INSUFFICIENTMEMORY when memory runs out.
/// *element_count and *content_bytes receive what the tree holds.
HRESULT ReadCompoundFile(std::span<const uint8_t> bytes, Element* root, size_t* element_count,
                         uint64_t* content_bytes);
/// Writes the tree as a compound file.
HRESULT WriteCompoundFile(const Element& root, std::vector<uint8_t>* bytes);

}  // namespace zelvo::com::storage
