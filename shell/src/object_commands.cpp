// CHDIR, CHSYSDIR, CREATE, ZPERSIST, MKDIR, DELETE, RESTORE, DESTROY, MOVE, RENAME, UPDATE,
// COPYFIELD, ATTRIBUTES, TYPE, OBJECTINFO, OBJECTAUDIT, PROPERTIES and CONFIG. Every change
// that succeeds counts towards the next flush.
#include "shell/src/object_commands.h"

#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>

#include "common/shared/zpersist.h"
#include "common/shared/zshared.h"
#include "interfaces/zcommon/zaudit.h"
#include "interfaces/zcommon/zschema.h"
#include "interfaces/zio/zconfig.h"
#include "interfaces/zio/zupdate_object.h"
#include "interfaces/zio/zworkspace.h"
#include "platform/com/com_ptr.h"
#include "platform/com/stream.h"
#include "platform/com/variant.h"
#include "platform/sys/heap.h"
#include "platform/sys/text.h"
#include "shell/src/listing.h"
#include "shell/src/shell.h"

namespace zelvo::shell {
namespace {

constexpr HRESULT kObjectNotFound = static_cast<HRESULT>(0xC0400026u);
// Classes derived from this key are formats; CreateNamed uses that to tell a trailing format from
// a class.
constexpr ZID kFormatKey = ZIdKey(".format");

// The pointer decides, not the result of GetWorkspace: with no workspace the caller gets a raised
// ZIO_E_NOT_BOUND and can stop before using it.
HRESULT WorkspaceOf(const CZShell& shell, ComPtr<IZWorkspace>* workspace) {
  shell.GetWorkspace(workspace->Out());
  return *workspace ? S_OK : ZRaise(ZIO_E_NOT_BOUND);
}

// The object an argument names, or the current folder when there is no argument.
HRESULT ObjectOrCurrent(const CZShell& shell, const std::string& text, ULONG mask, IZObject** object) {
  // The mask applies to a named object only; the current folder is returned as the shell holds it.
  return text.empty() ? shell.GetCurrentFolder(object) : shell.ResolveObject(text, object, mask);
}

HRESULT UpdateObjectOf(const CZShell& shell, IZObject* object, ComPtr<IZUpdateObject>* update) {
  ComPtr<IZWorkspace> workspace;
  HRESULT hr = WorkspaceOf(shell, &workspace);
  if (FAILED(hr)) return hr;
  hr = workspace->UpdateObject(object, update->Out());
  if (FAILED(hr)) return hr;
  // A success without an update object becomes an error, so callers may use the pointer after
  // checking the result alone.
  return *update ? S_OK : E_UNEXPECTED;
}

// A class of the schema by its key; "Class required. " when there is none.
HRESULT FindClass(IZSchema* schema, const std::string& key_text, ZID* key, ComPtr<IZObject>* found) {
  // The key text keeps its leading dot, as in ".fld". The key is filled in before the schema is
  // asked, so on failure it holds a value that belongs to no class found.
  const std::u16string wide = Utf8ToUtf16(key_text);
  ZIdFromText(wide.c_str(), key);
  HRESULT hr = schema->Find(*key, found->Out());
  if (FAILED(hr) || !*found) {
    printf("Class required. ");
    return E_INVALIDARG;
  }
  return S_OK;
}

// Creates "name.class[.format]" in the current folder, with child as its child when given.
HRESULT CreateNamed(CZShell& shell, const std::string& argument, const std::string& child_text, bool system) {
  // Works from the right end of the argument: the last dotted part is looked up first, and only if
  // it turns out to be a format is the part before it taken as the class. The new object is
  // described in one record, which is handed to the workspace and then freed.
  ComPtr<IZWorkspace> workspace;
  HRESULT hr = WorkspaceOf(shell, &workspace);
  if (FAILED(hr)) return hr;
  size_t dot = argument.rfind('.');
  if (dot == std::string::npos) {
    printf("Class required. ");
    return E_INVALIDARG;
  }
  // Everything before the last dot, which still includes the class when a format was given.
  std::string name = argument.substr(0, dot);
  ComPtr<IZObject> child;
  if (!child_text.empty()) {
    // The child is resolved before anything is allocated or created, so a wrong child argument
    // leaves no trace.
    hr = shell.ResolveObject(child_text, child.Out());
    if (FAILED(hr)) return hr;
  }
  ComPtr<IZSchema> schema;
  hr = workspace->get_Schema(schema.Out());
  if (FAILED(hr)) return hr;
  ZID class_key{}, format_key{};
  ComPtr<IZObject> found;
  hr = FindClass(schema.Get(), argument.substr(dot), &class_key, &found);
  if (FAILED(hr)) return hr;
  bool has_format = false;
  ComPtr<IZClass> class_info;
  // With "a.b.c", if ".c" is a format then ".b" becomes the class and "a" the name; otherwise ".c"
  // is the class and the name stays "a.b".
  if (SUCCEEDED(found.As(&class_info)) && class_info->IsDerivedFrom(kFormatKey) == S_OK) {
    // The last key was a format: the class comes before it.
    format_key = class_key;
    has_format = true;
    dot = name.rfind('.');
    if (dot == std::string::npos) {
      // A name and a format alone are not enough, since the object would have no class.
      printf("Class required. ");
      return E_INVALIDARG;
    }
    ComPtr<IZObject> class_object;
    hr = FindClass(schema.Get(), name.substr(dot), &class_key, &class_object);
    if (FAILED(hr)) return hr;
    name.resize(dot);
  }
  const std::u16string wide_name = Utf8ToUtf16(name);
  // Length in bytes of the UTF-16 text without a terminator: "abc" gives 6.
  const uint32_t name_bytes = static_cast<uint32_t>(wide_name.size() * 2);
  PZPERSIST record = ZPersistAlloc(GetProcessHeap(), name_bytes, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  if (!record) return E_OUTOFMEMORY;
  ZPersistSetPart(record, ZPart::kName, wide_name.data(), name_bytes);
  // The mask says which fields of the record carry a value, so each field set below adds its bit.
  record->Mask = ZMASK_NAME | ZMASK_CLASS;
  record->Class = class_key;
  if (has_format) {
    record->Mask |= ZMASK_FORMAT;
    record->Format = format_key;
  }
  if (child) {
    // A failure is kept in hr instead of being returned here, because the record still has to be
    // freed; the creation is then skipped.
    hr = child->GetId(ZMASK_ID, &record->Child);
    record->Mask |= ZMASK_CHILD;
  }
  if (system) {
    record->Attributes = ZATTRIBUTES_SYSTEM;
    record->Mask |= ZMASK_ATTRIBUTES;
  }
  ComPtr<IZObject> created;
  if (SUCCEEDED(hr)) hr = workspace->CreateObject(record, created.Out());
  // Freed on success and failure alike. The error of the creation wins over one from freeing, as
  // it tells the user more.
  const HRESULT freed = ZPersistFree(GetProcessHeap(), record);
  if (FAILED(hr)) return hr;
  if (FAILED(freed)) return ZRaise(freed);
  return shell.FlushIfDue(false);
}

// Writes the value into the fields of the object that field_text names; MOVE, RENAME and
// ATTRIBUTES call it with their own field, so no typed text is ever run as a command line.
HRESULT UpdateFields(CZShell& shell, const std::string& object_text, const std::string& field_text,
                     const std::string& value) {
  // One value goes into every field the text names. The setters run one after another and the
  // first error returns at once; setters that already ran are not undone here.
  ComPtr<IZObject> object;
  HRESULT hr = shell.ResolveObject(object_text, object.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZUpdateObject> update;
  hr = UpdateObjectOf(shell, object.Get(), &update);
  if (FAILED(hr)) return hr;
  // The object itself translates the field names.
  const ULONG mask = MaskFromText(object.Get(), field_text);
  // An unknown field gives a message and a success code, so it is not reported as an error.
  if (mask == 0) {
    printf("Invalid field name.\n");
    return S_OK;
  }
  Bstr text = ToBstr(value);
  if (mask & ZMASK_NAME) {
    hr = update->SetName(text.Get());
    if (FAILED(hr)) return hr;
  }
  if (mask & ZMASK_DESCRIPTION) {
    hr = update->SetDescription(text.Get());
    if (FAILED(hr)) return hr;
  }
  if (mask & ZMASK_KEYWORDS) {
    hr = update->SetKeywords(text.Get());
    if (FAILED(hr)) return hr;
  }
  if (mask & ZMASK_ATTRIBUTES) {
    // The attributes arrive as decimal text and replace the whole set of bits: "3" sets bits 1 and
    // 2 and clears the others.
    Variant source(text.Get()), number;
    hr = VariantChangeType(&number, &source, 0, VT_I4);
    if (FAILED(hr)) return hr;
    hr = update->SetAttributes(static_cast<ULONG>(number.lVal));
    if (FAILED(hr)) return hr;
  }
  // For links the value is not stored as text but read as an object argument, just like the one
  // that names the object to change.
  static constexpr ULONG kLinks[] = {ZMASK_PARENT, ZMASK_CHILD, ZMASK_FORMAT};
  for (ULONG bit : kLinks) {
    if (!(mask & bit)) continue;
    ComPtr<IZObject> linked;
    hr = shell.ResolveObject(value, linked.Out());
    if (FAILED(hr)) return hr;
    hr = bit == ZMASK_PARENT  ? update->SetParent(linked.Get())
         : bit == ZMASK_CHILD ? update->SetChild(linked.Get())
                              : update->SetFormat(linked.Get());
    if (FAILED(hr)) return hr;
  }
  if (mask & ZMASK_CONTENT) {
    ComPtr<IStream> stream;
    // With no memory block given the stream allocates its own, and TRUE makes it free that block
    // on its last release.
    hr = CreateStreamOnHGlobal(nullptr, TRUE, stream.Out());
    if (FAILED(hr)) return hr;
    // Content is kept in the ANSI code page, as the knowledge base's texts are; a text that
    // code page cannot hold keeps its UTF-8 bytes rather than losing characters.
    const std::u16string wide = Utf8ToUtf16(value);
    std::string bytes = Utf16ToAnsi(wide);
    // The round trip shows whether anything was lost: an e with an acute accent survives as the
    // byte 0xE9, while a Chinese character does not come back and so the UTF-8 bytes are written.
    if (AnsiToUtf16(bytes) != wide) bytes = value;
    ULONG written = 0;
    hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    if (FAILED(hr)) return hr;
    // Writing leaves the position at the end, so without this seek a reader that starts at the
    // current position would find no content.
    LARGE_INTEGER start{};
    hr = stream->Seek(start, STREAM_SEEK_SET, nullptr);
    if (FAILED(hr)) return hr;
    hr = update->SetContent(stream.Get());
    if (FAILED(hr)) return hr;
  }
  return shell.FlushIfDue(false);
}

// Bytes of an object's part, as its record holds them; none when the part is empty.
HRESULT PartBytes(IZObject* object, ULONG part, ULONG length_bit, const char** bytes, size_t* length) {
  *bytes = nullptr;
  *length = 0;
  ULONG_PTR size = 0;
  // The length is asked first, so an empty part never needs its address.
  HRESULT hr = object->GetLong(length_bit, &size);
  if (FAILED(hr)) return hr;
  if (size == 0) return S_OK;
  // The address comes back as a number and points at memory not copied here. The caller must keep
  // its reference to the object for as long as it reads the bytes.
  ULONG_PTR address = 0;
  hr = object->GetLong(part, &address);
  if (FAILED(hr)) return hr;
  // A length without an address counts as empty, which keeps the rule that a length above 0 comes
  // with a valid pointer.
  if (!address) return S_OK;
  *bytes = reinterpret_cast<const char*>(address);
  *length = size;
  return S_OK;
}

// How stored content reaches a terminal: UTF-8 text as it is, text in the ANSI code page
// (Windows-1252) converted, and anything with control characters other than tab, line ends
// and form feed (binary content, or text that would steer the terminal) not at all.
enum class Shown { kUtf8, kAnsi, kBinary };

// Three passes: control characters rule content out first, then the bytes are tried as UTF-8, and
// what fails that is taken as the ANSI code page. The word "caf" followed by 0xE9 is ANSI, because
// 0xE9 announces two more bytes that are not there. Empty content counts as UTF-8.
Shown ClassifyContent(const char* bytes, size_t length) {
  bool utf8 = true;
  size_t at = 0;
  for (size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    // This catches escape and the zero byte as well. Bytes from 0x80 up are left to the later
    // passes, since their meaning depends on the encoding.
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') || c == 0x7F) return Shown::kBinary;
  }
  while (utf8 && at < length) {
    const unsigned char c = static_cast<unsigned char>(bytes[at]);
    if (c < 0x80) {
      ++at;
      continue;
    }
    // Number of bytes that must follow the lead: 0xC3 >> 5 is 6, so one. A continuation byte in
    // lead position gets 0 and ends the UTF-8 attempt.
    const size_t extra = (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 0;
    // The last byte needed is at + extra, so it must lie below length. In two bytes, a two-byte
    // character at 0 needs index 1 and passes.
    if (extra == 0 || at + extra >= length) {
      utf8 = false;
      break;
    }
    for (size_t i = 1; i <= extra; ++i)
      if ((static_cast<unsigned char>(bytes[at + i]) & 0xC0) != 0x80) utf8 = false;
    // C1 controls (U+0080 to U+009F) steer terminals as ESC does.
    if (utf8 && c == 0xC2 && static_cast<unsigned char>(bytes[at + 1]) < 0xA0) return Shown::kBinary;
    // After a bad continuation byte this step does no harm, as the loop ends on the cleared flag.
    at += extra + 1;
  }
  if (utf8) return Shown::kUtf8;
  // Windows-1252 gives C1 controls only for its five unassigned bytes.
  for (size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D) return Shown::kBinary;
  }
  return Shown::kAnsi;
}

// Writes content page by page (24 line feeds each) when pause is set.
void WritePaged(const std::string& text, bool pause) {
  // Without pausing the text goes out in one write. Writing by length also carries zero bytes,
  // which redirected content may hold.
  if (!pause) {
    fwrite(text.data(), 1, text.size(), stdout);
    return;
  }
  int lines = 0;
  size_t start = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '\n') continue;
    // Writes one line including its line feed, so the screen is complete up to that point before a
    // pause.
    fwrite(text.data() + start, 1, at + 1 - start, stdout);
    start = at + 1;
    if (++lines % 24 == 0) {
      printf("\n");
      PauseScreen();
    }
  }
  // The rest after the last line feed; nothing when the text ends with one.
  fwrite(text.data() + start, 1, text.size() - start, stdout);
}

constexpr char kBinaryNotice[] = "Binary content: not shown on a terminal (redirect the output to keep it).\n";

}  // namespace

// Without an argument it prints the full name of the current folder and changes nothing; with one,
// any object that resolves is handed to SetCurrentFolder.
HRESULT CZCmdChdir::Execute(CZShell& shell) {
  if (!shell.IsConnected(true)) return S_OK;
  ComPtr<IZObject> folder;
  if (ParamCount() == 0) {
    HRESULT hr = shell.GetCurrentFolder(folder.Out());
    if (FAILED(hr)) return hr;
    Bstr name;
    hr = folder->GetName(ZMASK_ID, ZDISPNAME_FULL, name.Out());
    if (FAILED(hr)) return hr;
    printf("%s\n", ToConsole(name).c_str());
    return S_OK;
  }
  HRESULT hr = shell.ResolveObject(Param(1), folder.Out());
  if (FAILED(hr)) return hr;
  return shell.SetCurrentFolder(folder.Get());
}

HRESULT CZCmdChsysdir::Execute(CZShell& shell) {
  if (!shell.IsConnected(true)) return S_OK;
  ComPtr<IZWorkspace> workspace;
  HRESULT hr = WorkspaceOf(shell, &workspace);
  if (FAILED(hr)) return hr;
  ComPtr<IZSystemObjects> system_objects;
  hr = workspace->get_SystemObjects(system_objects.Out());
  if (FAILED(hr)) return hr;
  Bstr name = ToBstr(Param(1));
  ComPtr<IZObject> folder;
  // The system objects take only VARIANT_TRUE (-1) as yes.
  hr = system_objects->GetObject(name.Get(), HasSwitch('c') ? VARIANT_TRUE : VARIANT_FALSE,
                                 HasSwitch('s') ? VARIANT_TRUE : VARIANT_FALSE, folder.Out());
  if (FAILED(hr)) return hr;
  // The call can succeed and still give no folder; the raised error then carries the name that was
  // asked for.
  if (!folder) return ZRaise(kObjectNotFound, name.Get());
  return shell.SetCurrentFolder(folder.Get());
}

HRESULT CZCmdCreate::Execute(CZShell& shell) {
  if (!shell.IsConnected(true)) return S_OK;
  return CreateNamed(shell, Param(1), Param(2), HasSwitch('s'));
}

// The arguments start at the second parameter here, and the system attribute is not set.
HRESULT CZCmdZPersist::Execute(CZShell& shell) {
  if (!shell.IsConnected(true)) return S_OK;
  return CreateNamed(shell, Param(2), Param(3), false);
}

// The class is appended, so dots in the folder name survive: "a.b" becomes "a.b.fld", and the
// split at the last dot gives back "a.b".
HRESULT CZCmdMkdir::Execute(CZShell& shell) {
  if (!shell.IsConnected(true)) return S_OK;
  return CreateNamed(shell, Param(1) + ".fld", "", HasSwitch('s'));
}

namespace {

// DELETE and RESTORE: one call on the object's update object.
HRESULT MarkObject(CZShell& shell, const std::string& text, HRESULT (STDMETHODCALLTYPE IZUpdateObject::*mark)()) {
  // Takes the method as a member pointer, so that both commands share the same lookup, error
  // handling and flush.
  if (!shell.IsConnected(true)) return S_OK;
  ComPtr<IZObject> object;
  HRESULT hr = shell.ResolveObject(text, object.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZUpdateObject> update;
  hr = UpdateObjectOf(shell, object.Get(), &update);
  if (SUCCEEDED(hr)) hr = (update.Get()->*mark)();
  if (FAILED(hr)) return hr;
  return shell.FlushIfDue(false);
}

}  // namespace

HRESULT CZCmdDelete::Execute(CZShell& shell) {
  return MarkObject(shell, Param(1), &IZUpdateObject::Delete);
}

HRESULT CZCmdRestore::Execute(CZShell& shell) {
  return MarkObject(shell, Param(1), &IZUpdateObject::Restore);
}

// Unlike DELETE, this goes straight to the workspace and not through an update object.
HRESULT CZCmdDestroy::Execute(CZShell& shell) {
  if (!shell.IsConnected(true)) return S_OK;
  ComPtr<IZObject> object;
  HRESULT hr = shell.ResolveObject(Param(1), object.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZWorkspace> workspace;
  hr = WorkspaceOf(shell, &workspace);
  if (SUCCEEDED(hr)) hr = workspace->DestroyObject(object.Get());
  if (FAILED(hr)) return hr;
  return shell.FlushIfDue(false);
}

HRESULT CZCmdMove::Execute(CZShell& shell) {
  if (!shell.IsConnected(true)) return S_OK;
  // The second argument is resolved as an object by UpdateFields, so the new parent can be written
  // in the same ways as the object moved.
  return UpdateFields(shell, Param(1), "Parent", Param(2));
}

HRESULT CZCmdRename::Execute(CZShell& shell) {
  if (!shell.IsConnected(true)) return S_OK;
  return UpdateFields(shell, Param(1), "Name", Param(2));
}

HRESULT CZCmdUpdate::Execute(CZShell& shell) {
  if (!shell.IsConnected(true)) return S_OK;
  // The same text can go into several fields at once, when -f names more than one.
  return UpdateFields(shell, Param(1), SwitchValue('f'), SwitchValue('v'));
}

// Copies the name, description, keywords and links that -f names. Each value is read from the
// source and set on the target in turn, and the first failure ends the command without undoing
// earlier setters.
HRESULT CZCmdCopyField::Execute(CZShell& shell) {
  if (!shell.IsConnected(true)) return S_OK;
  ComPtr<IZObject> source;
  HRESULT hr = shell.ResolveObject(Param(1), source.Out());
  if (FAILED(hr)) return hr;
  const ULONG mask = MaskFromText(source.Get(), SwitchValue('f'));
  ComPtr<IZObject> target;
  // The target is resolved with the same mask, which the source object worked out from the field
  // names.
  hr = shell.ResolveObject(Param(2), target.Out(), mask);
  if (FAILED(hr)) return hr;
  ComPtr<IZUpdateObject> update;
  hr = UpdateObjectOf(shell, target.Get(), &update);
  if (FAILED(hr)) return hr;
  if (mask == 0) {
    printf("Invalid field name.\n");
    return S_OK;
  }
  if (mask & ZMASK_NAME) {
    Bstr name;
    // The name is read in its form for editing, not as the full name that CHDIR prints.
    hr = source->GetName(ZMASK_ID, ZDISPNAME_FOREDITING, name.Out());
    if (SUCCEEDED(hr)) hr = update->SetName(name.Get());
    if (FAILED(hr)) return hr;
  }
  for (ULONG bit : {static_cast<ULONG>(ZMASK_DESCRIPTION), static_cast<ULONG>(ZMASK_KEYWORDS)}) {
    if (!(mask & bit)) continue;
    Bstr text;
    hr = source->GetString(bit, text.Out());
    if (SUCCEEDED(hr)) hr = bit == ZMASK_DESCRIPTION ? update->SetDescription(text.Get()) : update->SetKeywords(text.Get());
    if (FAILED(hr)) return hr;
  }
  // Links are copied as objects, so no name has to be resolved a second time.
  for (ULONG bit : {static_cast<ULONG>(ZMASK_PARENT), static_cast<ULONG>(ZMASK_CHILD),
                    static_cast<ULONG>(ZMASK_FORMAT)}) {
    if (!(mask & bit)) continue;
    ComPtr<IZObject> linked;
    hr = source->GetObject(bit, linked.Out());
    if (SUCCEEDED(hr))
      hr = bit == ZMASK_PARENT  ? update->SetParent(linked.Get())
           : bit == ZMASK_CHILD ? update->SetChild(linked.Get())
                                : update->SetFormat(linked.Get());
    if (FAILED(hr)) return hr;
  }
  return shell.FlushIfDue(false);
}

// Starts from the current bits, applies the switches and writes the result back as a whole; bits
// without a switch keep their value. With 1 stored, "on" for s gives 1 | 2 = 3.
HRESULT CZCmdAttributes::Execute(CZShell& shell) {
  if (!shell.IsConnected(true)) return S_OK;
  ComPtr<IZObject> object;
  HRESULT hr = shell.ResolveObject(Param(1), object.Out(), ZMASK_ATTRIBUTES);
  if (FAILED(hr)) return hr;
  ULONG_PTR value = 0;
  hr = object->GetLong(ZMASK_ATTRIBUTES, &value);
  if (FAILED(hr)) return hr;
  ULONG attributes = static_cast<ULONG>(value);
  const ULONG before = attributes;
  static constexpr std::pair<char, ULONG> kSwitches[] = {{'r', 1}, {'s', 2}, {'d', 4}};
  for (const auto& [letter, bit] : kSwitches) {
    const std::string text = SwitchValue(letter);
    // A value that is neither a yes nor a no word leaves the bit as it was.
    if (NamesEqual(text, "on") || NamesEqual(text, "true") || text == "1") attributes |= bit;
    if (NamesEqual(text, "off") || NamesEqual(text, "false") || text == "0") attributes &= ~bit;
  }
  // Compares the result, not the switches: turning on a bit already set writes nothing.
  if (attributes == before) {
    printf("Nothing to do.\n");
    return S_OK;
  }
  // Printed as a signed number because UpdateFields reads it back as a signed 32-bit value: with
  // all bits set, "-1" converts, while "4294967295" would overflow.
  return UpdateFields(shell, Param(1), "Attributes", std::to_string(static_cast<int>(attributes)));
}

HRESULT CZCmdType::Execute(CZShell& shell) {
  if (!shell.IsConnected(true)) return S_OK;
  ComPtr<IZObject> object;
  HRESULT hr = shell.ResolveObject(Param(1), object.Out(), ZMASK_CONTENT);
  if (FAILED(hr)) return hr;
  const char* bytes = nullptr;
  size_t length = 0;
  // The bytes belong to the object, which stays referenced until the command ends.
  hr = PartBytes(object.Get(), ZMASK_CONTENT, ZMASK_CONTENTLEN, &bytes, &length);
  if (FAILED(hr)) return hr;
  if (length == 0) {
    printf("Empty object.\n\t%u byte(s).\n", 0u);
    return S_OK;
  }
  // Redirected output gets the bytes unchanged; a terminal gets text in its own encoding.
  const Shown shown = isatty(STDOUT_FILENO) ? ClassifyContent(bytes, length) : Shown::kUtf8;
  // For redirected output the UTF-8 case just means "write as it is"; the content was not
  // examined.
  if (shown == Shown::kBinary)
    printf("%s", kBinaryNotice);
  else if (shown == Shown::kAnsi)
    WritePaged(Utf16ToUtf8(AnsiToUtf16(std::string_view(bytes, length))), HasSwitch('p'));
  else
    WritePaged(std::string(bytes, length), HasSwitch('p'));
  // Counts the stored bytes, so the number can differ from what the terminal received after
  // conversion.
  printf("\n\t%u byte(s).\n", static_cast<unsigned>(length));
  return S_OK;
}

HRESULT CZCmdObjectInfo::Execute(CZShell& shell) {
  if (!shell.IsConnected(true)) return S_OK;
  // Used when -f is absent. Field names given with -f are translated by the current folder, as the
  // object itself is not resolved yet and its lookup needs the mask.
  ULONG mask = ZMASK_ALL_READ_DEFAULT;
  const std::string fields = SwitchValue('f');
  if (!fields.empty()) {
    ComPtr<IZObject> folder;
    HRESULT hr = shell.GetCurrentFolder(folder.Out());
    if (FAILED(hr)) return hr;
    mask = MaskFromText(folder.Get(), fields);
  }
  ComPtr<IZObject> object;
  HRESULT hr = ObjectOrCurrent(shell, Param(1), mask, object.Out());
  if (FAILED(hr)) return hr;
  // bit is tested against the mask and shown is the field printed. They differ for content and
  // properties, where the length is printed in place of the data.
  struct Field {
    ULONG bit, shown;
  };
  static constexpr Field kFields[] = {
      {ZMASK_ID, ZMASK_ID},
      {ZMASK_STATE, ZMASK_STATE},
      {ZMASK_PARENT, ZMASK_PARENT},
      {ZMASK_CHILD, ZMASK_CHILD},
      {ZMASK_CLASS, ZMASK_CLASS},
      {ZMASK_FORMAT, ZMASK_FORMAT},
      {ZMASK_NAME, ZMASK_NAME},
      {ZMASK_DESCRIPTION, ZMASK_DESCRIPTION},
      {ZMASK_KEYWORDS, ZMASK_KEYWORDS},
      {ZMASK_CONTENT, ZMASK_CONTENTLEN},
      {ZMASK_ATTRIBUTES, ZMASK_ATTRIBUTES},
      {ZMASK_CREATEDATE, ZMASK_CREATEDATE},
      {ZMASK_CREATEUSER, ZMASK_CREATEUSER},
      {ZMASK_UPDATEDATE, ZMASK_UPDATEDATE},
      {ZMASK_UPDATEUSER, ZMASK_UPDATEUSER},
      {ZMASK_DELETEDATE, ZMASK_DELETEDATE},
      {ZMASK_DELETEUSER, ZMASK_DELETEUSER},
      {ZMASK_BEGINDATE, ZMASK_BEGINDATE},
      {ZMASK_ENDDATE, ZMASK_ENDDATE},
      {ZMASK_PROPERTIES, ZMASK_PROPERTIESLEN},
  };
  for (const Field& field : kFields) {
    if (!(mask & field.bit)) continue;
    Bstr name;
    std::string value;
    // The label comes from the object too, so it matches the names -f understands.
    HRESULT failed = object->BuildStringFromMask(field.shown, name.Out());
    if ((FAILED(failed) || ToConsole(name).empty()) && field.shown != field.bit) {
      // The lengths have no field name of their own: the part's name with "Len".
      failed = object->BuildStringFromMask(field.bit, name.Out());
      if (SUCCEEDED(failed)) name = ToBstr(ToConsole(name) + "Len");
    }
    // The value is read only when the label was found; a failure of either step prints its code on
    // that line and the loop goes on with the next field.
    if (SUCCEEDED(failed)) failed = GetFieldText(object.Get(), field.shown, &value);
    if (FAILED(failed))
      printf("%s: HR: %X\n", ToConsole(name).c_str(), static_cast<unsigned>(failed));
    else
      printf("%s: %s\n", ToConsole(name).c_str(), value.c_str());
  }
  return S_OK;
}

HRESULT CZCmdObjectAudit::Execute(CZShell& shell) {
  if (!shell.IsConnected(true)) return S_OK;
  ComPtr<IZObject> object;
  HRESULT hr = ObjectOrCurrent(shell, Param(1), ZMASK_AUDIT, object.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZObjectAudit> audit;
  hr = object->GetAudit(audit.Out());
  if (FAILED(hr)) return hr;
  LONG count = 0;
  // The audit object may be missing although the call succeeded; the count then stays 0 and the
  // message below is printed.
  if (audit) {
    hr = audit->get_Count(&count);
    if (FAILED(hr)) return hr;
  }
  if (count <= 0) {
    printf("\tNo auditory information.\n");
    return S_OK;
  }
  printf("DateTime            Operation UserName        Fields   State\n");
  printf("------------------- --------- --------------- -------- ------------------------\n");
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZProperties> entry;
    hr = audit->get_Item(i, entry.Out());
    if (FAILED(hr)) return hr;
    // A property that is missing or has no text form leaves its entry empty, and the padding keeps
    // the other columns in place.
    std::string texts[5];
    static constexpr const char16_t* kNames[] = {u"DateTime", u"Operation", u"UserName", u"Fields", u"State"};
    for (size_t n = 0; n < 5 && entry; ++n) {
      Bstr name(kNames[n]);
      Variant value, text;
      if (SUCCEEDED(entry->get_Property(name.Get(), &value)) &&
          SUCCEEDED(VariantChangeType(&text, &value, 0, VT_BSTR)))
        texts[n] = ToConsole(text.bstrVal);
    }
    // Properties that could not be read may have left an error on the thread, which would
    // otherwise describe a later failure.
    SetErrorInfo(0, nullptr);
    // Right-aligned columns are padded by display width as the left-aligned ones.
    auto right = [](const std::string& text, size_t width) {
      // printf pads by bytes, which would shift the columns after a text with multi-byte
      // characters.
      const size_t shown = DisplayWidth(text);
      return shown < width ? std::string(width - shown, ' ') + text : text;
    };
    printf("%s %s %s %s %s\n", right(texts[0], 19).c_str(), right(texts[1], 9).c_str(),
           PadToWidth(texts[2], 15).c_str(), right(texts[3], 8).c_str(), texts[4].c_str());
  }
  printf("%i records.\n", static_cast<int>(count));
  return S_OK;
}

namespace {

// Sets or deletes the property -n of a copy of bag; *changed is the copy.
HRESULT EditProperties(const CZShell& shell, IZObjectProperties* bag, bool set, const std::string& name_text,
                       const std::string& value_text, const std::string& type_text,
                       ComPtr<IZObjectProperties>* changed) {
  // All edits are made on the copy, so an error half way leaves the bag of the object or section
  // as it was. The caller stores the copy.
  HRESULT hr = bag->Clone(changed->Out());
  if (FAILED(hr)) return hr;
  if (!*changed) return E_UNEXPECTED;
  Bstr name = ToBstr(name_text);
  if (!set) return (*changed)->Remove(name.Get());
  ComPtr<IZObjectProperty> property;
  hr = (*changed)->CreateProperty(name.Get(), property.Out());
  if (FAILED(hr)) return hr;
  if (!property) return E_UNEXPECTED;
  // A property set without -t is a string.
  const std::string type_name = type_text.empty() ? "String" : type_text;
  Variant value(ToBstr(value_text).Get());
  // The text becomes a value of its type first: a font is built here, and an object argument turns
  // into its identifier's text.
  hr = ConvertPropertyValue(type_name, &value, shell);
  if (FAILED(hr)) return hr;
  Bstr type = ToBstr(type_name);
  // The type is set before the value, and only with a value already converted for it.
  hr = property->SetTypeValue(type.Get(), &value);
  if (FAILED(hr)) return hr;
  return property->put_Value(value);
}

// Writes a stored text part: unchanged to a file or pipe, without control characters to a
// terminal.
void WriteStoredText(const char* bytes, size_t length) {
  if (!isatty(STDOUT_FILENO)) {
    fwrite(bytes, 1, length, stdout);
    return;
  }
  std::string text(bytes, length);
  for (char& c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    // One question mark per byte keeps the length. Replacing zero bytes also matters for the fputs
    // below, which would stop at the first one.
    if ((u < 0x20 && c != '\t' && c != '\n' && c != '\r') || u == 0x7F) c = '?';
  }
  fputs(text.c_str(), stdout);
}

}  // namespace

namespace {

/// The warnings of repaired bags shown so far in the session.
std::set<std::string>& RepairsSaid() {
  // Created on first use and kept until the program ends; both PROPERTIES and CONFIG add to it.
  static std::set<std::string> said;
  return said;
}

/// Reads a property bag through read. A bag that held a character XML cannot hold is read
/// with the character as U+FFFD and a warning of the reader (0xC100003A) left on the thread:
/// it is shown on a line of its own, once in the session (each command reads the object
/// afresh, and would say it again).
template <class Read>
HRESULT ReadBagTellingRepairs(Read read) {
  std::set<std::string>& said = RepairsSaid();
  // Clears what earlier calls left, so an error found after a successful read was put there by the
  // read.
  SetErrorInfo(0, nullptr);
  const HRESULT hr = read();
  // On failure the error information is left alone for whoever reports the result.
  if (FAILED(hr)) return hr;
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.Out()) != S_OK || !info) return hr;
  ComPtr<IZErrorCode> own;
  HRESULT code = S_OK;
  Bstr text;
  if (FAILED(info.As(&own)) || FAILED(own->GetCode(&code)) || code != static_cast<HRESULT>(0xC100003Au) ||
      FAILED(info->GetDescription(text.Out())))
    return hr;
  // Said here, the warning is not the error of whatever the command does next.
  SetErrorInfo(0, nullptr);
  std::string line = ToConsole(text);
  // insert tells whether the text is new; a repeated warning is dropped in silence. The key is the
  // text itself, so two different warnings are both shown.
  if (said.insert(line).second) printf("%s\n", line.c_str());
  return hr;
}

}  // namespace

HRESULT CZCmdProperties::ReadProperties(CZShell& shell, IZObjectProperties** properties) {
  ComPtr<IZObject> object;
  HRESULT hr = shell.ResolveObject(Param(1), object.Out(), ZMASK_PROPERTIES);
  if (FAILED(hr)) return hr;
  return ReadBagTellingRepairs([&] { return object->GetProperties(properties); });
}

// Without a second parameter it lists the properties. "raw" writes the stored text, while "set"
// and "del" read the bag, edit a copy and store that copy through an update object.
HRESULT CZCmdProperties::Execute(CZShell& shell) {
  if (!shell.IsConnected(true)) return S_OK;
  const std::string command = Param(2);
  if (command.empty()) return CZCommandProperties::Execute(shell);
  const bool set = NamesEqual(command, "set"), del = NamesEqual(command, "del");
  // An unknown word is refused before any object is looked up.
  if (!set && !del && !NamesEqual(command, "raw")) return E_INVALIDARG;
  ComPtr<IZObject> object;
  HRESULT hr = shell.ResolveObject(Param(1), object.Out(), ZMASK_PROPERTIES);
  if (FAILED(hr)) return hr;
  if (!set && !del) {
    const char* bytes = nullptr;
    size_t length = 0;
    // A part that cannot be read is shown in the same way as an empty one.
    if (FAILED(PartBytes(object.Get(), ZMASK_PROPERTIES, ZMASK_PROPERTIESLEN, &bytes, &length)) || length == 0) {
      printf("Empty object.\n");
      return S_OK;
    }
    WriteStoredText(bytes, length);
    printf("\n");
    return S_OK;
  }
  ComPtr<IZObjectProperties> bag, changed;
  hr = ReadBagTellingRepairs([&] { return object->GetProperties(bag.Out()); });
  if (FAILED(hr)) return hr;
  // Reading can succeed without giving a bag, and the edit needs one to clone.
  if (!bag) return E_UNEXPECTED;
  hr = EditProperties(shell, bag.Get(), set, SwitchValue('n'), SwitchValue('v'), SwitchValue('t'), &changed);
  if (FAILED(hr)) return hr;
  ComPtr<IZUpdateObject> update;
  hr = UpdateObjectOf(shell, object.Get(), &update);
  // Only here does the edited copy reach the object; every earlier return leaves its properties
  // unchanged.
  if (SUCCEEDED(hr)) hr = update->SetProperties(changed.Get());
  if (FAILED(hr)) return hr;
  return shell.FlushIfDue(false);
}

namespace {

// The words "local" and "global" are tested first, so they are never looked up as objects. Any
// other text has to resolve to an object. On success the configuration pointer is set.
HRESULT ConfigOf(const CZShell& shell, const std::string& section, ComPtr<IZConfig>* config) {
  ComPtr<IZWorkspace> workspace;
  HRESULT hr = WorkspaceOf(shell, &workspace);
  if (FAILED(hr)) return hr;
  if (NamesEqual(section, "local")) {
    hr = workspace->get_LocalConfig(config->Out());
  } else if (NamesEqual(section, "global")) {
    hr = workspace->get_GlobalConfig(config->Out());
  } else {
    // A custom section's parent is named as any object argument (a path from the current
    // folder, an absolute path, an identifier); the knowledge base finds it by its full name.
    ComPtr<IZObject> parent;
    hr = shell.ResolveObject(section, parent.Out());
    if (FAILED(hr)) return hr;
    Bstr path;
    hr = parent->GetName(ZMASK_ID, ZDISPNAME_FULL, path.Out());
    if (FAILED(hr)) return hr;
    hr = workspace->get_CustomConfig(path.Get(), config->Out());
  }
  if (FAILED(hr)) return hr;
  return *config ? S_OK : E_UNEXPECTED;
}

}  // namespace

HRESULT CZCmdConfig::ReadProperties(CZShell& shell, IZObjectProperties** properties) {
  ComPtr<IZConfig> config;
  HRESULT hr = ConfigOf(shell, Param(1), &config);
  if (FAILED(hr)) return hr;
  // A section is read before its properties are listed; one that does not exist is not made.
  Bstr path = ToBstr(Param(2));
  // The last argument is FALSE here, while the editing command passes VARIANT_TRUE in its place.
  hr = config->Load(path.Get(), FALSE, FALSE);
  if (FAILED(hr)) return hr;
  return ReadBagTellingRepairs([&] { return config->get_Properties(path.Get(), properties); });
}

// Follows the same read, copy, edit and store steps as PROPERTIES, but the copy goes back to the
// section by its path. There is no "raw" form here.
HRESULT CZCmdConfig::Execute(CZShell& shell) {
  if (!shell.IsConnected(true)) return S_OK;
  const std::string command = Param(3);
  if (command.empty()) return CZCommandProperties::Execute(shell);
  const bool set = NamesEqual(command, "set");
  if (!set && !NamesEqual(command, "del")) return E_INVALIDARG;
  ComPtr<IZConfig> config;
  HRESULT hr = ConfigOf(shell, Param(1), &config);
  if (FAILED(hr)) return hr;
  // The same path text loads the section, reads its bag and receives the edited copy.
  Bstr path = ToBstr(Param(2));
  // The configuration object takes only VARIANT_TRUE (-1) as "create".
  hr = config->Load(path.Get(), FALSE, VARIANT_TRUE);
  if (FAILED(hr)) return hr;
  ComPtr<IZObjectProperties> bag, changed;
  hr = ReadBagTellingRepairs([&] { return config->get_Properties(path.Get(), bag.Out()); });
  if (FAILED(hr)) return hr;
  if (!bag) return E_UNEXPECTED;
  hr = EditProperties(shell, bag.Get(), set, SwitchValue('n'), SwitchValue('v'), SwitchValue('t'), &changed);
  // Skipped when the edit failed, so the section keeps the properties it had.
  if (SUCCEEDED(hr)) hr = config->putref_Properties(path.Get(), changed.Get());
  if (FAILED(hr)) return hr;
  return shell.FlushIfDue(false);
}

}  // namespace zelvo::shell
