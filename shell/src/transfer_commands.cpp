#include "shell/src/transfer_commands.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "common/shared/zshared.h"
#include "interfaces/zcommon/zcreate_taking.h"
#include "interfaces/zimport/zbatched_creations.h"
#include "interfaces/zimport/zimport.h"
#include "interfaces/zio/zupdate_object.h"
#include "interfaces/zxmldgm/zxmldgm.h"
#include "platform/com/bstr.h"
#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"
#include "platform/com/stream.h"
#include "platform/com/variant.h"
#include "platform/sys/text.h"
#include "platform/xml/dom.h"
#include "platform/xml/memory_budget.h"
#include "shell/src/listing.h"
#include "shell/src/shell.h"
#include "shell/src/shell_text.h"

namespace zelvo::shell {
namespace {

/// What XMLTRANSFORM as a whole may hold at once is twice the transform's own budget. The
/// documents (the style sheet and the source read and loaded, the transform, which keeps to
/// its own budget within this one, and the result) are counted against it less what the
/// program holds besides them (its libraries, the connection, what the download of the
/// content left in the heap).
constexpr size_t kXmlTransformProgramMemory = size_t{48} << 20;
constexpr size_t kXmlTransformCommandMemory = 2 * kXmlTransformMemoryLimit - kXmlTransformProgramMemory;

/// document saved to a new stream, positioned at its start.
HRESULT SaveToStream(IXMLDOMDocument* document, ComPtr<IStream>* output) {
  HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, output->Out());
  if (FAILED(hr)) return hr;
  Variant to;
  to.vt = VT_UNKNOWN;
  to.punkVal = output->Get();
  (*output)->AddRef();
  hr = document->save(to);
  if (FAILED(hr)) return hr;
  LARGE_INTEGER start{};
  return (*output)->Seek(start, STREAM_SEEK_SET, nullptr);
}

/// The bytes of the document saved.
HRESULT SavedBytes(IDispatch* saved, std::string* bytes) {
  ComPtr<IXMLDOMDocument> document;
  HRESULT hr = saved->QueryInterface(IidOf<IXMLDOMDocument>(), document.OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IStream> output;
  hr = SaveToStream(document.Get(), &output);
  if (FAILED(hr)) return hr;
  char buffer[4096];
  for (ULONG read = 0; SUCCEEDED(hr = output->Read(buffer, sizeof(buffer), &read)) && read > 0;) {
    bytes->append(buffer, read);
  }
  return FAILED(hr) ? hr : S_OK;
}

/// A class as IMPORT takes it: 32 hexadecimal digits, or a type key ("." and up to fourteen
/// more characters, none of them blank).
bool IsClassText(const std::string& text) {
  if (text.size() == 32) {
    return std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
  }
  return text.size() >= 2 && text.size() <= 15 && text[0] == '.' &&
         std::none_of(text.begin(), text.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

/// The import manager as the files plug-in sees it from IMPORT: every call passed on, and what
/// the plug-in reports it left out or omitted counted and printed (it names each with a message
/// just before it counts it).
class ImportTally final
    : public ComObject<ImportTally, IZTransferManager, IZTransferTally, IZCreateTaking, IZBatchedCreations> {
 public:
  explicit ImportTally(IZTransferManager* inner) : inner_(inner) {
    if (FAILED(inner->QueryInterface(IidOf<IZCreateTaking>(), taking_.OutVoid()))) taking_.Reset();
    if (FAILED(inner->QueryInterface(IidOf<IZBatchedCreations>(), batches_.OutVoid()))) batches_.Reset();
  }

  HRESULT STDMETHODCALLTYPE GetWorkspace(IZWorkspace** value) override { return inner_->GetWorkspace(value); }
  HRESULT STDMETHODCALLTYPE GetParent(IZObject** value) override { return inner_->GetParent(value); }
  HRESULT STDMETHODCALLTYPE CreateObject(PZPERSIST record, IZObject** value) override {
    return inner_->CreateObject(record, value);
  }
  // A file's record handed over reaches the workspace's object without a copy.
  HRESULT STDMETHODCALLTYPE GetRecordHeap(void** heap) override {
    return taking_ ? taking_->GetRecordHeap(heap) : E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE CreateObjectTaking(PZPERSIST* record, IZObject** value) override {
    return taking_ ? taking_->CreateObjectTaking(record, value) : E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE Message(BSTR description) override {
    last_ = Bstr(description ? std::u16string_view(description, SysStringLen(description)) : std::u16string_view());
    return inner_->Message(description);
  }
  // A file whose name the knowledge base refuses is told apart from a failure that ends the run.
  HRESULT STDMETHODCALLTYPE GetDroppedCreations(LONG* count) override {
    return batches_ ? batches_->GetDroppedCreations(count) : E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE FlushCreations() override {
    return batches_ ? batches_->FlushCreations() : E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE WasRefusedAlone() override {
    return batches_ ? batches_->WasRefusedAlone() : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE NotTransferred(LONG count) override { return Count(count, &left_out_); }
  HRESULT STDMETHODCALLTYPE Omitted(LONG count) override { return Count(count, &omitted_); }

  long long left_out() const { return left_out_; }
  long long omitted() const { return omitted_; }

 private:
  HRESULT Count(LONG count, long long* total) {
    if (count < 0) return E_INVALIDARG;
    *total += count;
    // Written as the log writes it: a name with a line break cannot forge a line.
    if (!last_.Empty()) printf("%s\n", Utf16ToUtf8(EscapeControls(last_.View())).c_str());
    last_.Reset();
    return S_OK;
  }

  ComPtr<IZTransferManager> inner_;
  ComPtr<IZCreateTaking> taking_;
  ComPtr<IZBatchedCreations> batches_;
  Bstr last_;
  long long left_out_ = 0;
  long long omitted_ = 0;
};

/// The file or folder name names: as it is when absolute, else the first that exists in the
/// current folder, the program's folder or the folders of PATH_IMPORT (";"-separated).
HRESULT FindImportSource(const CZShell& shell, const std::string& name, std::string* path) {
  struct stat st {};
  if (!name.empty() && name[0] == '/') {
    if (::stat(name.c_str(), &st) != 0) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    *path = name;
    return S_OK;
  }
  for (const std::string& folder : shell.FileSearchFolders("PATH_IMPORT")) {
    const std::string candidate = folder + "/" + name;
    if (candidate.size() < 4096 && ::stat(candidate.c_str(), &st) == 0) {
      *path = candidate;
      return S_OK;
    }
  }
  return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
}

/// A DOM document as the transform uses them: synchronous, the new parser, no external
/// entities; a document that refers to one does not load (left out, it would make the result
/// silently lack what it names).
HRESULT NewDocument(ComPtr<IXMLDOMDocument2>* document) {
  HRESULT hr = CoCreateInstance(CLSID_DOMDocument40, nullptr, CLSCTX_INPROC_SERVER, IidOf<IXMLDOMDocument2>(),
                                document->OutVoid());
  if (FAILED(hr)) return hr;
  hr = (*document)->put_async(VARIANT_FALSE);
  if (SUCCEEDED(hr)) hr = (*document)->put_resolveExternals(VARIANT_FALSE);
  if (SUCCEEDED(hr)) hr = (*document)->setProperty(Bstr(u"NewParser").Get(), Variant(true));
  if (SUCCEEDED(hr)) hr = (*document)->setProperty(Bstr(u"ProhibitExternalEntities").Get(), Variant(true));
  return hr;
}

/// ": " and why document's last load failed, as its parser says it (control characters
/// escaped); empty when the parser says nothing.
std::string LoadFailure(IXMLDOMDocument2* document) {
  ComPtr<IXMLDOMParseError> error;
  Bstr reason;
  if (FAILED(document->get_parseError(error.Out())) || !error || FAILED(error->get_reason(reason.Out())))
    return {};
  std::u16string text(reason.View());
  // The shell's line ends with its own period: the reason's last one goes, with the line end.
  while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r' || text.back() == u' ')) text.pop_back();
  if (!text.empty() && text.back() == u'.') text.pop_back();
  return text.empty() ? std::string() : ": " + Utf16ToUtf8(EscapeControls(text));
}

}  // namespace

HRESULT CZCmdXmlDiagram::Execute(CZShell& shell) {
  if (!shell.IsConnected(true)) return S_OK;
  Variant encoding;
  if (HasSwitch('e')) encoding = Variant(std::u16string_view(Utf8ToUtf16(SwitchValue('e'))));
  ComPtr<IZObject> object;
  HRESULT hr = ParamCount() >= 2 ? shell.ResolveObject(Param(2), object.Out()) : shell.GetCurrentFolder(object.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZWorkspace> workspace;
  hr = shell.GetWorkspace(workspace.Out());
  if (FAILED(hr)) return hr;

  ComPtr<IZObject> class_object;
  hr = object->GetObject(ZMASK_CLASS, class_object.Out());
  if (FAILED(hr)) return hr;
  if (!class_object) return E_FAIL;
  ComPtr<IZClass> object_class;
  hr = class_object.As(&object_class);
  if (FAILED(hr)) return hr;
  GUID diagram_class{};
  hr = object_class->CLSIDFromDiagram(ToBstr(Param(1)).Get(), &diagram_class);
  if (FAILED(hr)) return hr;
  ComPtr<IZDiagram> diagram;
  hr = CoCreateInstance(diagram_class, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZDiagram>(), diagram.OutVoid());
  if (FAILED(hr)) return hr;
  hr = diagram->putref_Workspace(workspace.Get());
  if (SUCCEEDED(hr)) hr = diagram->CreateFromObject(object.Get(), nullptr, nullptr);
  if (FAILED(hr)) return hr;

  ComPtr<IZXMLDGM> writer;
  hr = CoCreateInstance(CLSID_ZXMLDGM, nullptr, CLSCTX_ALL, IidOf<IZXMLDGM>(), writer.OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IDispatch> saved;
  hr = writer->Save(diagram.Get(), encoding, saved.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IXMLDOMNode> node;
  if (!saved) return E_FAIL;
  hr = saved.As(&node);
  if (FAILED(hr)) return hr;
  std::string text;
  if (HasSwitch('e')) {
    // The document as it is saved: its prolog names the encoding asked for, and its bytes are
    // in it (the node's text would be the console's, without the encoding).
    hr = SavedBytes(saved.Get(), &text);
    if (FAILED(hr)) return hr;
  } else {
    Bstr xml;
    hr = node->get_xml(xml.Out());
    if (FAILED(hr)) return hr;
    text = ToConsole(xml);
  }
  const bool pause = HasSwitch('p');
  int lines = 0;
  for (const char c : text) {
    std::putchar(c);
    if (c == '\r' && pause && ++lines % 24 == 0) {
      std::putchar('\n');
      PauseScreen();
    }
  }
  std::putchar('\n');
  std::fflush(stdout);
  diagram->Close();
  return S_OK;
}

HRESULT CZCmdXmlTransform::Execute(CZShell& shell) {
  if (!shell.IsConnected(true)) return S_OK;
  // Everything the command loads and makes counts against one budget: a document that does
  // not fit is refused while it is read (the load or the transform fails and says so), not
  // after the memory is spent, and nothing is written. It ends after the documents below.
  zelvo::xml::XmlMemoryBudget memory(kXmlTransformCommandMemory);
  const std::string memory_text = std::to_string(kXmlTransformCommandMemory >> 20) + " MB";
  std::string style_path;
  HRESULT hr = shell.ResolveFilePath(SwitchValue('x'), &style_path, "PATH_XSL");
  if (FAILED(hr)) return hr;
  ComPtr<IXMLDOMDocument2> style;
  ComPtr<IXMLDOMDocument2> source;
  ComPtr<IXMLDOMDocument2> result;
  hr = NewDocument(&style);
  if (SUCCEEDED(hr)) hr = NewDocument(&source);
  if (SUCCEEDED(hr)) hr = NewDocument(&result);
  if (FAILED(hr)) return hr;
  // A file larger than the transform's memory is refused before anything of it is read.
  const std::string budget_text = std::to_string(kXmlTransformMemoryLimit >> 20) + " MB";
  struct stat style_status {};
  if (::stat(style_path.c_str(), &style_status) == 0 &&
      static_cast<uint64_t>(style_status.st_size) > kXmlTransformMemoryLimit) {
    return RaiseShellError(E_FAIL, "The style sheet " + style_path + " is larger than " + budget_text + ".");
  }
  VARIANT_BOOL loaded = VARIANT_FALSE;
  hr = style->load(Variant(std::u16string_view(Utf8ToUtf16(style_path))), &loaded);
  if (FAILED(hr)) return AppendShellError(hr, "The style sheet " + style_path + " could not be read.");
  if (loaded != VARIANT_TRUE) {
    return RaiseShellError(
        E_FAIL, "The style sheet " + style_path + " could not be read" + LoadFailure(style.Get()) + ".");
  }

  ComPtr<IZObject> object;
  hr = shell.ResolveObject(Param(1), object.Out(), ZMASK_CONTENT);
  if (FAILED(hr)) return hr;
  ComPtr<IZObject> target = object;
  if (ParamCount() >= 2) {
    target.Reset();
    hr = shell.ResolveObject(Param(2), target.Out());
    if (FAILED(hr)) return hr;
  }
  const auto source_name = [&] {
    Bstr name;
    if (FAILED(object->GetName(ZMASK_ID, ZDISPNAME_FULL, name.Out()))) name = Bstr(Utf8ToUtf16(Param(1)));
    return Utf16ToUtf8(EscapeControls(name.View()));
  };
  // A source without content is not transformed, and no target is touched.
  GUID stream_iid = IidOf<IStream>();
  ComPtr<IStream> content;
  hr = object->LoadObjectFromContent(&stream_iid, content.OutVoid());
  if (FAILED(hr)) return hr;
  if (!content) return E_FAIL;
  STATSTG content_status{};
  if (SUCCEEDED(content->Stat(&content_status, STATFLAG_NONAME)) &&
      content_status.cbSize.QuadPart > kXmlTransformMemoryLimit) {
    return RaiseShellError(E_FAIL, "The content of " + source_name() + " is larger than " + budget_text + ".");
  }
  // The content counts while it is held twice: in the object's record, as it came from the
  // server, and in the stream.
  const size_t content_size = 2 * static_cast<size_t>(content_status.cbSize.QuadPart);
  if (!memory.Reserve(content_size)) {
    return RaiseShellError(E_FAIL, "The content of " + source_name() +
                                       " does not fit in the memory allowed (" + memory_text + ").");
  }
  {
    Variant from;
    from.vt = VT_UNKNOWN;
    from.punkVal = content.Get();
    content->AddRef();
    hr = source->load(from, &loaded);
  }
  // The record's copy stays (the object is the target without a second argument).
  content.Reset();
  memory.Release(content_size / 2);
  if (FAILED(hr) || loaded != VARIANT_TRUE) {
    return RaiseShellError(E_FAIL, "The content of " + source_name() + " could not be read as XML" +
                                       LoadFailure(source.Get()) + ".");
  }
  {
    Variant into;
    into.vt = VT_UNKNOWN;
    into.punkVal = result.Get();
    result->AddRef();
    hr = source->transformNodeToObject(style.Get(), into);
  }
  // The style sheet's own faults (an include refused, a template that does not compile) come
  // from the XSLT library; the shell's line says what failed.
  if (FAILED(hr)) return AppendShellError(hr, "The style sheet " + style_path + " could not be applied.");
  // The result is all that is still needed.
  style.Reset();
  source.Reset();
  ComPtr<IStream> output;
  hr = SaveToStream(result.Get(), &output);
  if (FAILED(hr)) return hr;
  result.Reset();

  ComPtr<IZWorkspace> workspace;
  hr = shell.GetWorkspace(workspace.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZUpdateObject> update;
  hr = workspace->UpdateObject(target.Get(), update.Out());
  if (FAILED(hr)) return hr;
  hr = update->SetContent(output.Get());
  if (FAILED(hr)) return hr;
  return shell.FlushIfDue(false);
}

HRESULT CZCmdImport::Execute(CZShell& shell) {
  if (!shell.IsConnected(true)) return S_OK;
  ZID default_class = ZKEY_DC;
  const std::string class_text = SwitchValue('c');
  if (!class_text.empty()) {
    default_class = ZID{};
    if (IsClassText(class_text)) ZIdFromText(Utf8ToUtf16(class_text).c_str(), &default_class);
  }
  if (InlineIsEqualZID_NULL(default_class)) {
    return RaiseShellError(E_INVALIDARG, "The class " + class_text + " is not an identifier or a type key.");
  }
  std::string path;
  HRESULT hr = FindImportSource(shell, Param(1), &path);
  if (FAILED(hr)) return hr;
  ComPtr<IZWorkspace> workspace;
  hr = shell.GetWorkspace(workspace.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZObject> folder;
  hr = shell.GetCurrentFolder(folder.Out());
  if (FAILED(hr)) return hr;

  ComPtr<IZTransfer> transfer;
  hr = CoCreateInstance(CLSID_ZImport, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZTransfer>(), transfer.OutVoid());
  if (FAILED(hr)) return hr;
  hr = transfer->SetWorkspace(workspace.Get());
  if (SUCCEEDED(hr)) hr = transfer->SetParent(folder.Get());
  if (SUCCEEDED(hr)) hr = transfer->SetShowWindow(VARIANT_FALSE);
  if (FAILED(hr)) return hr;
  ComPtr<IZTransferManager> manager;
  hr = transfer->QueryInterface(IidOf<IZTransferManager>(), manager.OutVoid());
  if (FAILED(hr)) return hr;

  CLSID files_class{};
  hr = CLSIDFromProgID(u"ZIMPORT.ZImportFiles", &files_class);
  if (FAILED(hr)) return hr;
  ComPtr<IZExternalImport> files;
  hr = CoCreateInstance(files_class, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZExternalImport>(), files.OutVoid());
  if (FAILED(hr)) return hr;
  hr = files->put_DefaultClass(default_class);
  if (FAILED(hr)) return hr;
  ComPtr<ImportTally> tally;
  hr = ImportTally::Create(&tally, manager.Get());
  if (FAILED(hr)) return hr;
  VARIANT_BOOL imported = VARIANT_FALSE;
  // The manager flushes as it creates (every object with its default interval); what the
  // plug-in answers besides the result is not needed here.
  hr = files->ImportFrom(Bstr(Utf8ToUtf16(path)).Get(), tally.Get(), &imported);
  if (FAILED(hr)) return hr;
  if (tally->omitted() > 0) printf("%lld file(s) of kinds not imported were omitted.\n", tally->omitted());
  // Objects left out (each printed above) make the command fail: nothing reports success over
  // what did not arrive.
  if (tally->left_out() > 0) {
    return RaiseShellError(E_FAIL, std::to_string(tally->left_out()) + " object(s) were not imported.");
  }
  shell.ShowError(hr);
  return hr;
}

HRESULT CZCmdExecute::Execute(CZShell& shell) {
  if (!shell.IsConnected(true)) return S_OK;
  ComPtr<IZWorkspace> workspace;
  HRESULT hr = shell.GetWorkspace(workspace.Out());
  if (FAILED(hr)) return hr;
  hr = workspace->ExecuteProcedure(ToBstr(Param(1)).Get(), ToBstr(Param(2)).Get());
  if (FAILED(hr)) return hr;
  shell.ShowError(hr);
  return hr;
}

}  // namespace zelvo::shell
