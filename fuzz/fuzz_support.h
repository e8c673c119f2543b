// What the fuzz targets share: the component libraries of the build registered into a
// registry of the run's own, and a parse of untrusted bytes into an object that reads
// documents as a SAX content handler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/com/guid.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

namespace zelvo::fuzz {

/// Once per process: points the registry at a new database of the run's own (kept until the
/// process ends) and registers the common and error libraries of the build into it.
void RegisterLibrariesOnce();

/// Once per process and path: after those, loads for good and registers the component library
/// at path too (a library of the build, such as ZIO or ZXMLDGM).
void RegisterLibraryOnce(const char* path);

/// Writes bytes into the file name in a folder of the run's own (made on first use, kept until
/// the process ends) and gives its path.
std::string WriteRunFile(const std::string& name, const uint8_t* data, size_t size);

/// Writes bytes into the file at path, replacing it.
void WriteFile(const std::string& path, const uint8_t* data, size_t size);

/// A new folder zelvo-fuzz-name-XXXXXX in memory (under /dev/shm when there, else in the run's
/// folder), made on each call and removed when the process exits; gives its path. For targets
/// that write whole files on every input, such as databases.
std::string MakeRunFolder(const std::string& name);

/// Creates an object of clsid from those libraries and parses bytes into it (ParseInto).
int ParseIntoNewObject(const CLSID& clsid, const uint8_t* data, size_t size);

/// Parses bytes with the SAX reader (given as a byte array, so that the document's own byte
/// order mark or declaration decides the encoding) with object as content handler, and as
/// error handler when it is one. Then, when object writes documents (IZXMLWriter), writes it
/// again through the XML writer, so that what was read is also used.
void ParseInto(IUnknown* object, const uint8_t* data, size_t size);

/// bytes as a VT_ARRAY | VT_UI1 variant (empty when the array cannot be made).
Variant ByteArray(const uint8_t* data, size_t size);

/// bytes as UTF-16 text: when the first byte is odd, the rest as little-endian code units
/// (unpaired surrogates and all); else the bytes read as UTF-8.
std::u16string TextOf(const uint8_t* data, size_t size);

}  // namespace zelvo::fuzz
