// A synthetic knowledge base for benchmarks: n generated objects (folders, documents with
// properties and some content, relations between documents) under one folder of the root,
// the same records for the same seed on every machine.
#pragma once

#include <cstdint>
#include <vector>

#include "testing/kbserver/object_record.h"

namespace zelvo::kbserver {

/// The most objects one synthetic knowledge base may hold.
constexpr size_t kMaxSyntheticObjects = 2'000'000;

/// n records (at most kMaxSyntheticObjects) in the administration state: the first is the
/// folder "Sintético <seed>" under the root folder, the rest folders (about 8 in 100),
/// documents (about 57 in 100; each with a property document, a tenth with content) and
/// ".rreference" or ".rcontain" relations between documents made before them. Identifiers,
/// names, dates and choices all follow from the seed.
std::vector<ObjectRecord> SyntheticRecords(size_t n, uint64_t seed);

}  // namespace zelvo::kbserver
