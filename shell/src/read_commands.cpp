// DIR, HISTORY, READDIAGRAM, READ, SEARCH, CATALOG and SYSPROPERTIES.
#include "shell/src/read_commands.h"

#include <cstdio>

#include "common/shared/zshared.h"
#include "interfaces/zcommon/zql.h"
#include "interfaces/zcommon/zschema.h"
#include "interfaces/zio/zsearch.h"
#include "interfaces/zio/zworkspace.h"
#include "platform/com/com_ptr.h"
#include "platform/com/oledate.h"
#include "platform/com/variant.h"
#include "platform/sys/text.h"
#include "platform/xml/sax.h"
#include "shell/src/listing.h"
#include "shell/src/shell.h"

namespace zelvo::shell {
namespace {

// Runs the commands that read lists of objects or property bags and print them. The two Execute
// methods hold the common course: check the connection, let the command's own ReadObjects or
// ReadProperties fetch the data, then print it with the switches given. A command that has already
// printed its answer, such as a count, succeeds and leaves the list null, and Execute then prints
// nothing more. Besides the list, ReadObjects hands back a format object, against which the field
// names of the f switch are resolved.
constexpr ZID kNoId{};

// Turns a null workspace into a raised error, so after the usual FAILED test callers can use the
// pointer without testing it again.
HRESULT WorkspaceOf(const CZShell& shell, ComPtr<IZWorkspace>* workspace) {
  shell.GetWorkspace(workspace->Out());
  return *workspace ? S_OK : ZRaise(ZIO_E_NOT_BOUND);
}

// Empty text skips the parsing and gives a zero-initialised id, which is how omitted command
// parameters reach the schema calls.
ZID IdOfText(const std::string& text) {
  ZID id{};
  if (text.empty()) return id;
  const std::u16string wide = Utf8ToUtf16(text);
  ZIdFromText(wide.c_str(), &id);
  return id;
}

}  // namespace

// Without a connection the command ends with S_OK, not with an error.
HRESULT CZCommandRead::Execute(CZShell& shell) {
  if (!shell.IsConnected(true)) return S_OK;
  ComPtr<IZObject> format_object;
  ComPtr<IZObjects> objects;
  HRESULT hr = ReadObjects(shell, format_object.Out(), objects.Out());
  if (FAILED(hr)) return hr;
  // Success with a null list means that the command has already reported its result, as the n
  // switch does.
  if (!objects) return hr;
  const std::string fields = SwitchValue('f');
  // The f switch counts only if it has a value and there is a format object to resolve the names
  // against; otherwise the shell's default columns are used.
  const ULONG mask = HasSwitch('f') && !fields.empty() && format_object ? MaskFromText(format_object.Get(), fields)
                                                                       : DefaultListMask(shell);
  return PrintObjectList(shell, objects.Get(), mask, HasSwitch('p'), HasSwitch('w'));
}

// Gives other callers the list without printing it; the format object is released on return.
HRESULT CZCommandRead::ReadObjectsOf(CZShell& shell, IZObjects** objects) {
  ComPtr<IZObject> format_object;
  return ReadObjects(shell, format_object.Out(), objects);
}

// Reads a diagram that starts at the object named by parameter index, or at the current folder if
// that parameter is empty. That same object becomes the format object, but it is handed over only
// once the read has succeeded, so on failure the caller's pointer is left as it was.
HRESULT CZCommandRead::ReadFolderDiagram(CZShell& shell, const std::string& diagram, size_t index, int options,
                                         IZObject** format_object, IZObjects** objects) {
  ComPtr<IZWorkspace> workspace;
  HRESULT hr = WorkspaceOf(shell, &workspace);
  if (FAILED(hr)) return hr;
  ComPtr<IZObject> object;
  const std::string text = Param(index);
  hr = text.empty() ? shell.GetCurrentFolder(object.Out()) : shell.ResolveObject(text, object.Out());
  if (FAILED(hr)) return hr;
  ZID id{};
  hr = object->GetId(ZMASK_ID, &id);
  if (FAILED(hr)) return hr;
  Bstr name = ToBstr(diagram);
  hr = workspace->ReadDiagram(name.Get(), id, nullptr, static_cast<ZReadOptions>(options), objects);
  if (FAILED(hr)) return hr;
  *format_object = object.Detach();
  return hr;
}

HRESULT CZCmdDir::ReadObjects(CZShell& shell, IZObject** format_object, IZObjects** objects) {
  return ReadFolderDiagram(shell, "ZDgmExplorer", 1, shell.GetReadOptions(), format_object, objects);
}

// Passes zlvReadDisconnected whatever read options the shell is set to.
HRESULT CZCmdHistory::ReadObjects(CZShell& shell, IZObject** format_object, IZObjects** objects) {
  return ReadFolderDiagram(shell, "ZDgmObjectHistory", 1, zlvReadDisconnected, format_object, objects);
}

// The diagram name takes parameter 1 here, so the start object moves to parameter 2.
HRESULT CZCmdReadDiagram::ReadObjects(CZShell& shell, IZObject** format_object, IZObjects** objects) {
  return ReadFolderDiagram(shell, Param(1), 2, shell.GetReadOptions(), format_object, objects);
}

// Loads a query from an XML file and runs it. The query object is itself the SAX content handler,
// so parsing the file fills it, and it must be parsed before it is counted or read.
HRESULT CZCmdRead::ReadObjects(CZShell& shell, IZObject** format_object, IZObjects** objects) {
  ComPtr<IZWorkspace> workspace;
  HRESULT hr = WorkspaceOf(shell, &workspace);
  if (FAILED(hr)) return hr;
  std::string path;
  hr = shell.ResolveFilePath(Param(1), &path, "PATH_ZQL");
  // The error carries the name as it was typed, since no resolved path exists at this point.
  if (FAILED(hr)) {
    Bstr name = ToBstr(Param(1));
    return ZRaise(hr, name.Get());
  }
  ComPtr<IZQL> query;
  hr = CoCreateInstance(CLSID_ZQL, query.Out());
  if (FAILED(hr)) return hr;
  ComPtr<ISAXContentHandler> handler;
  hr = query.As(&handler);
  if (FAILED(hr)) return hr;
  ComPtr<ISAXXMLReader> reader;
  hr = CreateSaxReader(reader.Out());
  if (FAILED(hr)) return hr;
  hr = reader->putContentHandler(handler.Get());
  if (FAILED(hr)) return hr;
  const std::u16string url = Utf8ToUtf16(path);
  hr = reader->parseURL(url.c_str());
  // Detached before the parse result is tested, so the reader lets go of the query on failure as
  // well; hr still holds the result of parseURL.
  reader->putContentHandler(nullptr);
  if (FAILED(hr)) return hr;
  // Prints only the number and leaves objects null, so Execute lists nothing.
  if (HasSwitch('n')) {
    LONG count = 0;
    hr = workspace->CountObjects(query.Get(), nullptr, &count);
    if (FAILED(hr)) return hr;
    printf("%i Object(s) found.\n", static_cast<int>(count));
    return S_OK;
  }
  hr = workspace->ReadObjects(query.Get(), nullptr, shell.GetReadOptions(), objects);
  if (FAILED(hr)) return hr;
  return shell.GetCurrentFolder(format_object);
}

// Sets up the workspace's search object step by step, with the query text, the text types, the
// parent and the class and format lists, and only then counts or searches. A setting that fails
// ends the command before any search is run.
HRESULT CZCmdSearch::ReadObjects(CZShell& shell, IZObject** format_object, IZObjects** objects) {
  ComPtr<IZWorkspace> workspace;
  HRESULT hr = WorkspaceOf(shell, &workspace);
  if (FAILED(hr)) return hr;
  ComPtr<IZObject> folder;
  hr = shell.GetCurrentFolder(folder.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZSearch> search;
  hr = workspace->get_Search(search.Out());
  if (FAILED(hr)) return hr;
  if (!Param(1).empty()) {
    Bstr text = ToBstr(Param(1));
    hr = search->put_BooleanQuery(text.Get());
    if (FAILED(hr)) return hr;
  }
  // The l switch counts from 1 and the search from 0: "5-10" gives from 4 and to 9, "20" gives
  // from 0 and to 19. Text that does not start with a number leaves 0 and -1, the same as without
  // the switch. %i also reads prefixes, so "010" is 8.
  int from = 0, to = -1;
  if (HasSwitch('l')) {
    const std::string range = SwitchValue('l');
    int a = 0, b = 0;
    if (sscanf(range.c_str(), "%i-%i", &a, &b) == 2) {
      from = a - 1;
      to = b - 1;
    } else if (sscanf(range.c_str(), "%i", &b) == 1) {
      to = b - 1;
    }
  }
  ULONG fields = ZMASK_NAME | ZMASK_DESCRIPTION | ZMASK_KEYWORDS | ZMASK_CONTENT;
  // Replaces the default of four text types instead of adding to it; the names are resolved
  // against the current folder.
  if (HasSwitch('s')) fields = MaskFromText(folder.Get(), SwitchValue('s'));
  static constexpr std::pair<const char16_t*, ULONG> kTexts[] = {
      {u"Name", ZMASK_NAME}, {u"Description", ZMASK_DESCRIPTION}, {u"Keywords", ZMASK_KEYWORDS},
      {u"Content", ZMASK_CONTENT}};
  // Sends FALSE as well as TRUE, so each of the four types is set explicitly and does not depend
  // on what the search object held before.
  for (const auto& [name, bit] : kTexts) {
    Bstr type(name);
    hr = search->put_SearchText(type.Get(), (fields & bit) ? TRUE : FALSE);
    if (FAILED(hr)) return hr;
  }
  if (HasSwitch('b')) {
    ComPtr<IZObject> parent;
    hr = shell.ResolveObject(SwitchValue('b'), parent.Out());
    if (FAILED(hr)) return hr;
    hr = search->putref_Parent(parent.Get());
    if (FAILED(hr)) return hr;
  }
  // Both switches build their list in the same way; they differ only in the setter that receives
  // it at the end of the pass.
  for (const char letter : {'c', 'r'}) {
    if (!HasSwitch(letter)) continue;
    // The class (or format) itself and what the schema lists with it: a key whose list is
    // empty still narrows the search instead of leaving it open to every class.
    ComPtr<IZSchema> schema;
    hr = workspace->get_Schema(schema.Out());
    if (FAILED(hr)) return hr;
    const ZID key = IdOfText(SwitchValue(letter));
    ComPtr<IZObject> found;
    // A successful Find may still give no object, so both cases raise the same error with the text
    // of the switch.
    if (FAILED(schema->Find(key, found.Out())) || !found) {
      Bstr text = ToBstr(SwitchValue(letter));
      return ZRaise(static_cast<HRESULT>(0xC0400026u), text.Get());
    }
    // The schema takes only VARIANT_TRUE as true (TRUE, 1, would give the direct subclasses
    // alone); recursive, it answers the class itself and every class below it, each once.
    ComPtr<IZObjects> related;
    hr = schema->GetObjects(key, kNoId, kNoId, VARIANT_TRUE, 0, 0, related.Out());
    if (FAILED(hr)) return hr;
    ComPtr<IZUpdateObjects> list;
    hr = CoCreateInstance(CLSID_ZObjects, list.Out());
    if (FAILED(hr)) return hr;
    ComPtr<IZObjects> classes;
    // A second interface to the same collection: objects go in through list, while classes is used
    // to look them up and is what the search receives.
    hr = list->QueryInterface(IidOf<IZObjects>(), classes.OutVoid());
    if (SUCCEEDED(hr) && related) hr = list->Append(related.Get());
    if (FAILED(hr)) return hr;
    // The class is added only when the answer left it out: adding it twice would be refused
    // and leave that refusal's error behind.
    ComPtr<IZObject> listed;
    // Compares with S_OK because a lookup without a match may also return a success code such as
    // S_FALSE, which SUCCEEDED would take for a hit.
    if (classes->Find(key, listed.Out()) != S_OK) hr = list->Add(found.Get());
    if (FAILED(hr)) return hr;
    hr = letter == 'c' ? search->putref_Class(classes.Get()) : search->putref_Format(classes.Get());
    if (FAILED(hr)) return hr;
  }
  // The range of the l switch plays no part here, as SearchCount is not given from and to.
  if (HasSwitch('n')) {
    LONG count = 0;
    hr = search->SearchCount(&count);
    if (FAILED(hr)) return hr;
    printf("%i Object(s) found.\n", static_cast<int>(count));
    return S_OK;
  }
  hr = search->Search(from, to, objects);
  if (FAILED(hr)) return hr;
  *format_object = folder.Detach();
  return S_OK;
}

// Parameter 1 names the schema call and parameters 2 to 4 are its ids. The Get words and Validate
// fill a list for Execute to print; the other Validate words show a result code and leave the list
// null.
HRESULT CZCmdCatalog::ReadObjects(CZShell& shell, IZObject** format_object, IZObjects** objects) {
  ComPtr<IZWorkspace> workspace;
  HRESULT hr = WorkspaceOf(shell, &workspace);
  if (FAILED(hr)) return hr;
  ComPtr<IZSchema> schema;
  hr = workspace->get_Schema(schema.Out());
  if (FAILED(hr)) return hr;
  const std::string word = Param(1);
  const ZID id1 = IdOfText(Param(2)), id2 = IdOfText(Param(3)), id3 = IdOfText(Param(4));
  // VARIANT_TRUE: the schema takes no other value as true.
  const BOOL recursive = HasSwitch('r') ? VARIANT_TRUE : FALSE;
  if (NamesEqual(word, "Validate")) {
    ComPtr<IZObject> found;
    hr = schema->Find(id1, found.Out());
    if (FAILED(hr)) return hr;
    ComPtr<IZUpdateObjects> list;
    hr = CoCreateInstance(CLSID_ZObjects, list.Out());
    if (FAILED(hr)) return hr;
    // A key that is not found, without Find failing, gives an empty list and not an error.
    if (found) {
      hr = list->Add(found.Get());
      if (FAILED(hr)) return hr;
    }
    // Gives the caller a reference of its own, so the collection outlives the local list pointer.
    hr = list->QueryInterface(IidOf<IZObjects>(), reinterpret_cast<void**>(objects));
    if (FAILED(hr)) return hr;
    return shell.GetCurrentFolder(format_object);
  }
  struct Validation {
    const char* word;
    int kind;
  };
  static constexpr Validation kValidations[] = {
      {"ValidateParent", 0}, {"ValidateChild", 1}, {"ValidateFormat", 2}, {"ValidateRelation", 3}};
  // The table maps the word to a kind, and only ValidateRelation, kind 3, uses the third id.
  for (const Validation& validation : kValidations) {
    if (!NamesEqual(word, validation.word)) continue;
    switch (validation.kind) {
      case 0: hr = schema->ValidateParent(id1, id2); break;
      case 1: hr = schema->ValidateChild(id1, id2); break;
      case 2: hr = schema->ValidateFormat(id1, id2); break;
      default: hr = schema->ValidateRelation(id1, id2, id3); break;
    }
    // Failures go back to the caller. Success codes are shown here, because with a null list
    // Execute would otherwise end without any output.
    if (FAILED(hr)) return hr;
    shell.ShowError(hr);
    return hr;
  }
  if (NamesEqual(word, "GetParents")) {
    hr = schema->GetParents(id1, id2, recursive, 0, 0, objects);
  } else if (NamesEqual(word, "GetChildren")) {
    hr = schema->GetChildren(id1, id2, recursive, 0, 0, objects);
  } else if (NamesEqual(word, "GetObjects")) {
    hr = schema->GetObjects(id1, id2, id3, recursive, 0, 0, objects);
  } else if (NamesEqual(word, "GetDerivedClasses")) {
    hr = schema->GetDerivedClasses(id1, recursive, 0, 0, objects);
  } else if (NamesEqual(word, "GetFormats")) {
    hr = schema->GetFormats(id1, 0, 0, objects);
  } else {
    // An unknown word is reported here and ends with S_OK and a null list, so no error follows the
    // message.
    printf("Invalid schema command.\n");
    return S_OK;
  }
  if (FAILED(hr)) return hr;
  return shell.GetCurrentFolder(format_object);
}

// The counterpart of CZCommandRead::Execute for property bags: a null bag with a success code ends
// the command without output.
HRESULT CZCommandProperties::Execute(CZShell& shell) {
  if (!shell.IsConnected(true)) return S_OK;
  ComPtr<IZObjectProperties> properties;
  HRESULT hr = ReadProperties(shell, properties.Out());
  if (FAILED(hr)) return hr;
  if (!properties) return S_OK;
  return PrintPropertyList(shell, properties.Get(), HasSwitch('p'));
}

// Reads the properties of the system object named by parameter 1, narrowed by up to three
// conditions: start time (f), end time (t) and procedure (parameter 2).
HRESULT CZCmdSysProperties::ReadProperties(CZShell& shell, IZObjectProperties** properties) {
  ComPtr<IZWorkspace> workspace;
  HRESULT hr = WorkspaceOf(shell, &workspace);
  if (FAILED(hr)) return hr;
  ComPtr<IZQL> query;
  hr = CoCreateInstance(CLSID_ZQL, query.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZQLItem> filter;
  // The first condition becomes the filter itself; later ones are joined to it with zqlOpAnd. With
  // f, t and a procedure given, this asks for StartTime >= f and EndTime <= t and Procedure equal
  // to the name. The filter variable keeps pointing to the first item throughout.
  auto add = [&](const char16_t* name, ZQLOperator op, const std::string& text) -> HRESULT {
    ComPtr<IZQLItem> item;
    HRESULT result = query->CreateItem(item.Out());
    if (FAILED(result)) return result;
    Bstr value = ToBstr(text);
    result = item->Create(Variant(name), op, Variant(value.Get()));
    if (FAILED(result)) return result;
    if (!filter) {
      filter = item;
      return S_OK;
    }
    Variant right(static_cast<IUnknown*>(item.Get()));
    return filter->SplitToLeft(right, zqlOpAnd);
  };
  if (HasSwitch('f')) {
    hr = add(u"StartTime", zqlOpGreaterEqual, SwitchValue('f'));
    if (FAILED(hr)) return hr;
  }
  if (HasSwitch('t')) {
    std::string to = SwitchValue('t');
    // "Running" stands for the zero date.
    if (NamesEqual(to, "Running")) to = "30/12/1899 00:00:00";
    hr = add(u"EndTime", zqlOpLessEqual, to);
    if (FAILED(hr)) return hr;
  }
  if (!Param(2).empty()) {
    hr = add(u"Procedure", zqlOpEqual, Param(2));
    if (FAILED(hr)) return hr;
  }
  ComPtr<IZSystemObjects> system_objects;
  hr = workspace->get_SystemObjects(system_objects.Out());
  if (FAILED(hr)) return hr;
  Bstr name = ToBstr(Param(1));
  ComPtr<IZObject> object;
  // Without any condition the filter is still null and is passed on like that.
  hr = system_objects->GetDBObject(name.Get(), filter.Get(), object.Out());
  if (FAILED(hr)) return hr;
  // A call that succeeds without an object is turned into an error that carries the requested
  // name, which also keeps GetProperties from being called on null.
  if (!object) return ZRaise(static_cast<HRESULT>(0xC0400026u), name.Get());
  return object->GetProperties(properties);
}

}  // namespace zelvo::shell
