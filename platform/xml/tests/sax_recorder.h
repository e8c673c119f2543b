// Test support of the SAX tests: a handler that records the events it gets as lines of text
// (to compare with an expected list), and small streams over memory.
#pragma once

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/com/com_object.h"
#include "platform/com/stream.h"
#include "platform/sys/text.h"
#include "platform/xml/sax.h"

namespace zelvo::xml::testing {

// Lets a test drive an XML reader and check afterwards what it reported. The recorder's callbacks
// turn their arguments into one line with Text, Name and Hex, then hand it to Record, which stores
// it, runs the test's hook and picks the HRESULT that goes back to the reader. The streams serve
// the other end: a test fills data, the reader pulls from position onwards, and MemoryStream can
// also be told to hand out small pieces or to fail. Text relies on the length, not on a
// terminating null, and gives an empty string for a null pointer or a length of zero or less.
inline std::string Text(const char16_t* chars, int length) {
  if (!chars || length <= 0) return {};
  return Utf16ToUtf8(std::u16string_view(chars, static_cast<size_t>(length)));
}

// The cast to unsigned matters because failure codes are negative as HRESULT; E_FAIL becomes
// "0x80004005". The text is "0x", eight digits and the null, 11 bytes, so it fits the buffer.
inline std::string Hex(HRESULT hr) {
  char text[16];
  snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

/// Records content, error and lexical events:
///   startDocument / endDocument
///   startPrefixMapping(p,urn) / endPrefixMapping(p)
///   startElement({uri}local,qname) a="1" {urn}p:b="2"   (attributes as uri, qname and value)
///   endElement({uri}local,qname)
///   characters(text) / ignorableWhitespace(text) / processingInstruction(target,data)
///   skippedEntity(name) / comment(text) / startDTD(name,public,system) / endDTD
///   error(0xC00CE5..) / fatalError(0x...) / warning(0x...)     (messages kept apart)
/// The locator is kept, not recorded. fail_at makes the first event whose line starts with it
/// return fail_code.
class SaxRecorder final
    : public ComObject<SaxRecorder, ISAXContentHandler, ISAXErrorHandler, ISAXLexicalHandler> {
 public:
  // One line for each call that went through Record, in call order. Nothing here clears it, so a
  // test that parses twice with one recorder clears it between the runs.
  std::vector<std::string> events;
  // Holds one entry for each error, fatalError or ignorableWarning call, in the same order as
  // their lines in events.
  std::vector<std::string> messages;
  // Matched as a prefix, so "startElement(a" also hits an element named ab, while
  // "startElement(a," hits only a. Empty means that no event fails. Record clears it on a match,
  // so it works once and must be set again for another parse.
  std::string fail_at;
  HRESULT fail_code = E_FAIL;
  ComPtr<ISAXLocator> locator;
  /// Called after each recorded event (for tests that act while the parse runs).
  std::function<void(const std::string&)> on_event;
  /// Called with the attribute list of each startElement, while it is valid.
  std::function<void(ISAXAttributes*)> on_attributes;

  /// The first characters event's text, as callers take it ("" when there is none).
  std::string FirstCharacters() const {
    // "characters(" is 11 characters long and the closing parenthesis is one more, hence 11 and
    // size - 12. "characters(ab)" has 14 characters, so substr(11, 2) gives "ab"; "characters()"
    // gives an empty string.
    for (const std::string& e : events)
      if (e.starts_with("characters(")) return e.substr(11, e.size() - 12);
    return {};
  }

  // Adds no line to events, so fail_at and on_event do not apply to this call.
  HRESULT STDMETHODCALLTYPE putDocumentLocator(ISAXLocator* l) override {
    locator = l;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE startDocument() override { return Record("startDocument"); }
  HRESULT STDMETHODCALLTYPE endDocument() override { return Record("endDocument"); }
  HRESULT STDMETHODCALLTYPE startPrefixMapping(const char16_t* prefix, int prefix_length, const char16_t* uri,
                                               int uri_length) override {
    return Record("startPrefixMapping(" + Text(prefix, prefix_length) + "," + Text(uri, uri_length) + ")");
  }
  HRESULT STDMETHODCALLTYPE endPrefixMapping(const char16_t* prefix, int prefix_length) override {
    return Record("endPrefixMapping(" + Text(prefix, prefix_length) + ")");
  }
  HRESULT STDMETHODCALLTYPE startElement(const char16_t* uri, int uri_length, const char16_t* local_name,
                                         int local_name_length, const char16_t* qname, int qname_length,
                                         ISAXAttributes* attributes) override {
    std::string line = "startElement(" + Name(uri, uri_length, local_name, local_name_length) + "," +
                       Text(qname, qname_length) + ")";
    int count = 0;
    // A null list or a failing getLength counts as no attributes: the line then ends after the
    // closing parenthesis.
    if (attributes && SUCCEEDED(attributes->getLength(&count))) {
      for (int i = 0; i < count; ++i) {
        // The null pointers and zero lengths are set anew for each attribute, so a call that fills
        // nothing in yields empty text instead of the previous attribute's.
        const char16_t *a_uri = nullptr, *a_local = nullptr, *a_qname = nullptr, *a_value = nullptr;
        int a_uri_length = 0, a_local_length = 0, a_qname_length = 0, a_value_length = 0;
        attributes->getName(i, &a_uri, &a_uri_length, &a_local, &a_local_length, &a_qname, &a_qname_length);
        attributes->getValue(i, &a_value, &a_value_length);
        // Attributes are written in list order and their values are not escaped, so a quote inside
        // a value appears as it is. An attribute x with value 1 and no namespace adds: x="1" after
        // a space.
        line += " ";
        if (a_uri_length > 0) line += "{" + Text(a_uri, a_uri_length) + "}";
        line += Text(a_qname, a_qname_length) + "=\"" + Text(a_value, a_value_length) + "\"";
      }
    }
    // Runs before Record, so events does not yet hold this element's line when the hook is called.
    // The pointer is passed on unchecked, and the hook must be ready for null.
    if (on_attributes) on_attributes(attributes);
    return Record(line);
  }
  HRESULT STDMETHODCALLTYPE endElement(const char16_t* uri, int uri_length, const char16_t* local_name,
                                       int local_name_length, const char16_t* qname,
                                       int qname_length) override {
    return Record("endElement(" + Name(uri, uri_length, local_name, local_name_length) + "," +
                  Text(qname, qname_length) + ")");
  }
  HRESULT STDMETHODCALLTYPE characters(const char16_t* chars, int length) override {
    return Record("characters(" + Text(chars, length) + ")");
  }
  HRESULT STDMETHODCALLTYPE ignorableWhitespace(const char16_t* chars, int length) override {
    return Record("ignorableWhitespace(" + Text(chars, length) + ")");
  }
  HRESULT STDMETHODCALLTYPE processingInstruction(const char16_t* target, int target_length,
                                                  const char16_t* data, int data_length) override {
    return Record("processingInstruction(" + Text(target, target_length) + "," + Text(data, data_length) +
                  ")");
  }
  HRESULT STDMETHODCALLTYPE skippedEntity(const char16_t* name, int name_length) override {
    return Record("skippedEntity(" + Text(name, name_length) + ")");
  }

  // The message is stored before Record runs, so an on_event hook already finds it in messages. A
  // null message is stored as an empty string, which keeps one entry per call. The three error
  // callbacks work alike and differ only in the word that opens their line.
  HRESULT STDMETHODCALLTYPE error(ISAXLocator*, const char16_t* message, HRESULT code) override {
    messages.push_back(Utf16ToUtf8(message ? message : u""));
    return Record("error(" + Hex(code) + ")");
  }
  HRESULT STDMETHODCALLTYPE fatalError(ISAXLocator*, const char16_t* message, HRESULT code) override {
    messages.push_back(Utf16ToUtf8(message ? message : u""));
    return Record("fatalError(" + Hex(code) + ")");
  }
  HRESULT STDMETHODCALLTYPE ignorableWarning(ISAXLocator*, const char16_t* message, HRESULT code) override {
    messages.push_back(Utf16ToUtf8(message ? message : u""));
    return Record("warning(" + Hex(code) + ")");
  }

  HRESULT STDMETHODCALLTYPE startDTD(const char16_t* name, int name_length, const char16_t* public_id,
                                     int public_id_length, const char16_t* system_id,
                                     int system_id_length) override {
    return Record("startDTD(" + Text(name, name_length) + "," + Text(public_id, public_id_length) + "," +
                  Text(system_id, system_id_length) + ")");
  }
  HRESULT STDMETHODCALLTYPE endDTD() override { return Record("endDTD"); }
  HRESULT STDMETHODCALLTYPE startEntity(const char16_t* name, int name_length) override {
    return Record("startEntity(" + Text(name, name_length) + ")");
  }
  HRESULT STDMETHODCALLTYPE endEntity(const char16_t* name, int name_length) override {
    return Record("endEntity(" + Text(name, name_length) + ")");
  }
  HRESULT STDMETHODCALLTYPE startCDATA() override { return Record("startCDATA"); }
  HRESULT STDMETHODCALLTYPE endCDATA() override { return Record("endCDATA"); }
  HRESULT STDMETHODCALLTYPE comment(const char16_t* chars, int length) override {
    return Record("comment(" + Text(chars, length) + ")");
  }

 private:
  // Braces appear only when there is a namespace: uri "urn" and local "a" give "{urn}a", and
  // without a uri the result is just "a". Expected lines in tests have to follow this.
  static std::string Name(const char16_t* uri, int uri_length, const char16_t* local, int local_length) {
    std::string name;
    if (uri_length > 0) name = "{" + Text(uri, uri_length) + "}";
    return name + Text(local, local_length);
  }

  // The order counts. The line is stored first, so a failing event is recorded too; on_event runs
  // next, so a hook may set fail_at and make this very event fail; the match comes last.
  HRESULT Record(const std::string& line) {
    events.push_back(line);
    if (on_event) on_event(line);
    if (!fail_at.empty() && line.starts_with(fail_at)) {
      // Cleared before returning, so later events with the same prefix succeed and are recorded as
      // usual.
      fail_at.clear();
      return fail_code;
    }
    return S_OK;
  }
};

/// An IStream over bytes in memory. Reads hand out at most read_chunk bytes at a time; a read
/// past fail_read_after bytes fails with fail_code, as does any write once fail_write is set.
class MemoryStream final : public ComObject<MemoryStream, IStream> {
 public:
  std::string data;
  size_t position = 0;
  // The default leaves reads practically uncut; a value of 1 makes the caller collect its input
  // byte by byte.
  ULONG read_chunk = 0x7FFFFFFF;
  size_t fail_read_after = SIZE_MAX;
  bool fail_write = false;
  // Shared by failing reads and failing writes; a test that wants a write error code sets it here.
  HRESULT fail_code = STG_E_READFAULT;

  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG size, ULONG* read) override {
    // Only the position before the read is compared. With fail_read_after 10, read_chunk 4 and
    // enough data, the reads at 0, 4 and 8 succeed and the one at 12 fails; with 0 the very first
    // read fails.
    if (position >= fail_read_after) return fail_code;
    size_t count = std::min<size_t>({size, read_chunk, data.size() - position});
    std::copy(data.data() + position, data.data() + position + count, static_cast<char*>(buffer));
    position += count;
    if (read) *read = static_cast<ULONG>(count);
    // S_FALSE means fewer bytes than asked for, which a small read_chunk causes as well as the end
    // of the data. A caller has to go by the count in *read, and zero bytes marks the end.
    return count < size ? S_FALSE : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Write(const void* buffer, ULONG size, ULONG* written) override {
    if (fail_write) return fail_code;
    // Bytes are added at the end of data whatever position is, and position stays where it was, so
    // reading and writing do not disturb each other.
    data.append(static_cast<const char*>(buffer), size);
    if (written) *written = size;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* new_position) override {
    // An origin other than SET or CUR counts from the end: with 10 bytes of data, a move of -3
    // from the end leads to position 7.
    LONGLONG base = origin == STREAM_SEEK_SET   ? 0
                    : origin == STREAM_SEEK_CUR ? static_cast<LONGLONG>(position)
                                                : static_cast<LONGLONG>(data.size());
    // Checked before position is changed, so a refused seek leaves the stream where it was.
    if (base + move.QuadPart < 0) return STG_E_INVALIDFUNCTION;
    position = static_cast<size_t>(base + move.QuadPart);
    if (new_position) new_position->QuadPart = position;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  // Succeeds because Write has already put the bytes into data and nothing waits to be flushed.
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }
};

/// A stream that only answers ISequentialStream.
class SequentialStream final : public ComObject<SequentialStream, ISequentialStream> {
 public:
  std::string data;
  size_t position = 0;
  // Returns S_OK even for a short or empty read, so the end shows only as a count of zero. Unlike
  // in MemoryStream, read must not be null.
  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG size, ULONG* read) override {
    size_t count = std::min<size_t>(size, data.size() - position);
    std::copy(data.data() + position, data.data() + position + count, static_cast<char*>(buffer));
    position += count;
    *read = static_cast<ULONG>(count);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Write(const void* buffer, ULONG size, ULONG* written) override {
    data.append(static_cast<const char*>(buffer), size);
    if (written) *written = size;
    return S_OK;
  }
};

}  // namespace zelvo::xml::testing
