#include "transfer/src/import_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "common/shared/zpersist.h"
#include "common/shared/zshared.h"
#include "interfaces/zcommon/zobjects.h"
#include "interfaces/zio/zworkspace.h"
#include "platform/com/bstr.h"
#include "platform/sys/files.h"
#include "platform/sys/heap.h"
#include "platform/sys/text.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/resources.h"
#include "transfer/src/class_question.h"
#include "transfer/src/file_names.h"
#include "transfer/src/portal_address.h"

namespace zelvo::zimport {
namespace {

constexpr LONG kErrorFileTooLarge = 223;
constexpr LONG kErrorGenFailure = 31;
constexpr LONG kErrorDiskFull = 112;
constexpr LONG kErrorCantResolveFilename = 1921;

/// The system error of errno as an HRESULT.
HRESULT FromErrno(int error) {
  switch (error) {
    case ENOENT:
      return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    case ENOTDIR:
      return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    case EACCES:
    case EPERM:
      return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    case EEXIST:
      return HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS);
    case ELOOP:
      return HRESULT_FROM_WIN32(kErrorCantResolveFilename);
    case ENOSPC:
      return HRESULT_FROM_WIN32(kErrorDiskFull);
    default:
      return HRESULT_FROM_WIN32(kErrorGenFailure);
  }
}

std::string PathOf(BSTR text) { return text ? Utf16ToUtf8(std::u16string_view(text, SysStringLen(text))) : ""; }

/// Reads the whole regular file at path into content.
HRESULT ReadWholeFile(const std::string& path, std::string* content) {
  struct stat st {};
  const int fd = OpenRegularFile(path.c_str(), 0, &st);
  if (fd < 0) return FromErrno(errno);
  HRESULT hr = S_OK;
  if (static_cast<uint64_t>(st.st_size) > kMaxImportFileBytes) {
    hr = HRESULT_FROM_WIN32(kErrorFileTooLarge);
  } else {
    content->resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < content->size()) {
      const ssize_t n = ::read(fd, content->data() + done, content->size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    // A file that shrank while read keeps what was there.
    content->resize(done);
  }
  ::close(fd);
  return hr;
}

std::u16string LowerKey(BSTR text) {
  std::u16string key(text ? std::u16string_view(text, SysStringLen(text)) : std::u16string_view());
  for (char16_t& c : key) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return key;
}

}  // namespace

HRESULT CZImportFiles::put_DefaultClass(REFZID value) {
  if (InlineIsEqualZID_NULL(value)) return E_INVALIDARG;
  default_class_ = value;
  return S_OK;
}

HRESULT CZImportFiles::get_DefaultClass(ZID* value) {
  if (!value) return E_POINTER;
  *value = default_class_;
  return S_OK;
}

HRESULT CZImportFiles::Import(LONG_PTR parent_window, IZTransferManager* manager, VARIANT_BOOL* result) {
  if (!result) return E_POINTER;
  *result = VARIANT_FALSE;
  if (!manager) return E_INVALIDARG;
  HWND owner = reinterpret_cast<HWND>(parent_window);
  std::string path;
  if (!ChoosePath(owner, kStringImportTitle, BIF_NEWDIALOGSTYLE | BIF_BROWSEINCLUDEFILES, &path)) return S_OK;
  HRESULT hr = AskClassWhenNone(owner, manager);
  if (hr != S_OK) return SUCCEEDED(hr) ? S_OK : hr;
  hr = ImportPath(path, manager);
  if (hr == S_OK) *result = VARIANT_TRUE;
  return hr;
}

HRESULT CZImportFiles::ImportFrom(BSTR source, IZTransferManager* manager, VARIANT_BOOL* result) {
  if (!result) return E_POINTER;
  *result = VARIANT_FALSE;
  if (!manager) return E_INVALIDARG;
  const std::string path = PathOf(source);
  if (path.empty()) return E_INVALIDARG;
  // The class is asked only of a host that shows windows.
  ComPtr<IZTransfer> transfer;
  VARIANT_BOOL show = VARIANT_FALSE;
  if (SUCCEEDED(manager->QueryInterface(IidOf<IZTransfer>(), transfer.OutVoid())) && transfer &&
      SUCCEEDED(transfer->GetShowWindow(&show)) && show == VARIANT_TRUE) {
    HRESULT hr = AskClassWhenNone(GetActiveWindow(), manager);
    if (hr != S_OK) return SUCCEEDED(hr) ? S_OK : hr;
  }
  HRESULT hr = ImportPath(path, manager);
  if (hr == S_OK) *result = VARIANT_TRUE;
  return hr;
}

HRESULT CZImportFiles::AskClassWhenNone(HWND owner, IZTransferManager* manager) {
  if (!InlineIsEqualZID_NULL(default_class_)) return S_OK;
  ComPtr<IZWorkspace> workspace;
  HRESULT hr = manager->GetWorkspace(workspace.Out());
  if (FAILED(hr)) return hr;
  if (!workspace) return E_FAIL;
  ZID chosen{};
  hr = AskClass(owner, workspace.Get(), &chosen);
  if (hr == S_OK) default_class_ = chosen;
  return hr;
}

bool CZImportFiles::ChoosePath(HWND owner, UINT title_id, UINT flags, std::string* path) {
  std::u16string title;
  if (!LoadStringText(ZGetThisModule(), title_id, &title)) title.clear();
  BROWSEINFOW info{};
  info.hwndOwner = owner;
  info.lpszTitle = title.c_str();
  info.ulFlags = flags;
  PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&info);
  if (!item) return false;
  char16_t chosen[MAX_PATH] = {};
  const BOOL read = SHGetPathFromIDListW(item, chosen);
  ILFree(item);
  if (!read) return false;
  *path = Utf16ToUtf8(chosen);
  return !path->empty();
}

HRESULT CZImportFiles::ImportPath(const std::string& path, IZTransferManager* manager) {
  ComPtr<IZObject> parent;
  ComPtr<IZWorkspace> workspace;
  if (FAILED(manager->GetParent(parent.Out())) || !parent) return E_FAIL;
  if (FAILED(manager->GetWorkspace(workspace.Out())) || !workspace) return E_FAIL;
  Run run;
  run.manager = manager;
  HRESULT hr = workspace->get_Schema(run.schema.Out());
  if (FAILED(hr)) return hr;
  if (!run.schema) return E_FAIL;
  ComPtr<IZObjects> formats;
  hr = run.schema->GetDerivedClasses(ZKEY_FORMAT, TRUE, ZATTRIBUTES_EXTERNAL, 0, formats.Out());
  if (FAILED(hr)) return hr;
  LONG count = 0;
  if (formats && SUCCEEDED(formats->get_Count(&count))) {
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IZObject> format;
      Bstr key;
      ZID id{};
      if (FAILED(formats->get_Item(i, format.Out())) || !format) continue;
      if (FAILED(format->GetString(ZMASK_CLASS, key.Out())) || FAILED(format->GetId(ZMASK_CLASS, &id))) continue;
      run.formats.emplace(LowerKey(key.Get()), id);
    }
  }
  // A knowledge base that names no portal removes no address from the links.
  if (FAILED(ReadPortalAddress(workspace.Get(), &run.portal))) SetErrorInfo(0, nullptr);
  ZID parent_id{};
  hr = parent->GetId(ZMASK_ID, &parent_id);
  if (FAILED(hr)) return hr;
  std::string item = path;
  while (item.size() > 1 && item.back() == '/') item.pop_back();
  const size_t slash = item.rfind('/');
  const std::string name = slash == std::string::npos ? item : item.substr(slash + 1);
  return Walk(run, item, Utf8ToUtf16(name), parent_id, 0);
}

HRESULT CZImportFiles::Walk(Run& run, const std::string& path, const std::u16string& name, const ZID& parent,
                            int depth) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return FromErrno(errno);
  if (S_ISDIR(st.st_mode)) {
    const std::pair<uint64_t, uint64_t> identity{st.st_dev, st.st_ino};
    // A folder already open above (a symbolic link back up the tree) or too deep: the walk
    // does not enter it again.
    if (depth > kMaxImportDepth || run.open_folders.count(identity)) return S_OK;
    ComPtr<IZObject> folder;
    HRESULT hr = CreateOne(run, name, ZKEY_FLD, ZID{}, parent, nullptr, &folder);
    if (FAILED(hr)) return hr;
    ZID folder_id{};
    if (!folder || FAILED(folder->GetId(ZMASK_ID, &folder_id))) return E_FAIL;
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return FromErrno(errno);
    std::vector<std::string> entries;
    while (dirent* entry = ::readdir(dir)) {
      // Hidden entries (and "." and "..") are not imported.
      if (entry->d_name[0] != '.') entries.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end());
    run.open_folders.insert(identity);
    for (const std::string& entry : entries) {
      hr = Walk(run, path + "/" + entry, Utf8ToUtf16(entry), folder_id, depth + 1);
      if (FAILED(hr)) break;
    }
    run.open_folders.erase(identity);
    return hr;
  }
  if (!S_ISREG(st.st_mode)) return S_OK;
  const ImportName split = SplitImportName(name);
  const auto format = run.formats.find(split.format_key);
  // A file of a kind the knowledge base does not know is passed over without a word.
  if (split.format_key.empty() || format == run.formats.end()) return S_OK;
  ZID cls = default_class_;
  std::u16string object_name = split.stem;
  if (!split.class_key.empty()) {
    ZID key{};
    ZIdFromText(split.class_key.c_str(), &key);
    ComPtr<IZObject> class_object;
    if (SUCCEEDED(run.schema->Find(key, class_object.Out())) && class_object) {
      cls = key;
      object_name = split.stem_without_class;
    } else {
      SetErrorInfo(0, nullptr);
    }
  }
  std::string content;
  HRESULT hr = ReadWholeFile(path, &content);
  if (FAILED(hr)) return hr;
  ComPtr<IZObject> created;
  return CreateOne(run, object_name, cls, format->second, parent, &content, &created);
}

HRESULT CZImportFiles::CreateOne(Run& run, const std::u16string& name, const ZID& cls, const ZID& format,
                                 const ZID& parent, std::string* content, ComPtr<IZObject>* created) {
  if (content && InlineIsEqualZID(format, ZKEY_HTM)) CleanPortalLinks(content, run.portal);
  const auto name_bytes = static_cast<uint32_t>(name.size() * sizeof(char16_t));
  const auto content_bytes = content ? static_cast<uint32_t>(content->size()) : 0u;
  PZPERSIST record = ZPersistAlloc(GetProcessHeap(), name_bytes, 0, 0, 0, content_bytes, 0, 0, 0, 0, 0, 0);
  if (!record) return E_OUTOFMEMORY;
  record->Mask = ZMASK_PARENT | ZMASK_CLASS | ZMASK_FORMAT;
  record->Parent = parent;
  record->Class = cls;
  record->Format = format;
  if (name_bytes) {
    record->Mask |= ZMASK_NAME;
    ZPersistSetPart(record, ZPart::kName, name.data(), name_bytes);
  }
  if (content_bytes) {
    record->Mask |= ZMASK_CONTENT;
    ZPersistSetPart(record, ZPart::kContent, content->data(), content_bytes);
  }
  if (!name.empty()) run.manager->Message(Bstr(name).Get());
  HRESULT hr = run.manager->CreateObject(record, created->Out());
  ZPersistFree(GetProcessHeap(), record);
  return hr;
}

HRESULT CZImportFiles::ExportTo(LONG_PTR parent_window, BSTR* target) {
  if (!target) return E_POINTER;
  *target = nullptr;
  std::string path;
  if (!ChoosePath(reinterpret_cast<HWND>(parent_window), kStringExportTitle, BIF_NEWDIALOGSTYLE, &path)) {
    return S_FALSE;
  }
  *target = Bstr(Utf8ToUtf16(path)).Detach();
  return S_OK;
}

HRESULT CZImportFiles::CheckExists(PZPERSIST record, BSTR target, VARIANT_BOOL* exists) {
  if (!exists) return E_POINTER;
  *exists = VARIANT_FALSE;
  std::string path;
  if (!ExportPathOf(PathOf(target), record, &path)) return E_INVALIDARG;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) *exists = VARIANT_TRUE;
  return S_OK;
}

HRESULT CZImportFiles::Export(PZPERSIST record, BSTR target, BSTR* child_target) {
  if (!child_target) return E_POINTER;
  *child_target = nullptr;
  const std::string folder = PathOf(target);
  if (folder.empty()) return E_INVALIDARG;
  std::string path;
  if (!ExportPathOf(folder, record, &path)) return E_INVALIDARG;
  if (InlineIsEqualZID(record->Class, ZKEY_FLD)) {
    // A folder already there is written into: the walk asked before replacing it, and its
    // children meet their own questions. lstat: a symbolic link in its place is not followed.
    if (::mkdir(path.c_str(), 0777) != 0) {
      const int error = errno;
      struct stat st {};
      if (error != EEXIST || ::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return FromErrno(error);
    }
    *child_target = Bstr(Utf8ToUtf16(path)).Detach();
    return S_OK;
  }
  // The name is one component under the target (ExportPathOf), and a symbolic link planted
  // there is not followed.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return FromErrno(errno);
  const BYTE* bytes = ZPersistGetPart(record, ZPart::kContent);
  size_t done = 0;
  HRESULT hr = S_OK;
  while (done < record->ContentLen) {
    const ssize_t n = ::write(fd, bytes + done, record->ContentLen - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      hr = FromErrno(errno);
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0 && SUCCEEDED(hr)) hr = FromErrno(errno);
  return hr;
}

HRESULT CreateImportFiles(IUnknown* outer, REFIID riid, void** out) {
  return CZImportFiles::CreateInstance(outer, riid, out);
}

}  // namespace zelvo::zimport
