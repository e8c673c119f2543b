#include "transfer/src/import_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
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
#include "transfer/src/owned_fd.h"
#include "transfer/src/portal_address.h"
#include "transfer/src/transfer_tally.h"

namespace zelvo::zimport {
namespace {

constexpr LONG kErrorFileTooLarge = 223;
constexpr LONG kErrorGenFailure = 31;
constexpr LONG kErrorWriteProtect = 19;
constexpr LONG kErrorTooManyOpenFiles = 4;
constexpr LONG kErrorDiskFull = 112;
constexpr LONG kErrorCantResolveFilename = 1921;
/// A file shorter when read than its size said (ERROR_HANDLE_EOF).
constexpr HRESULT kShortRead = HRESULT_FROM_WIN32(38);

/// Log lines of what an import does not take.
constexpr std::u16string_view kLogLink = u"Enlace simbólico omitido: ";
constexpr std::u16string_view kLogTooDeep = u"Demasiados niveles; no se importa: ";
constexpr std::u16string_view kLogUnreadable = u"No se puede leer; no se importa: ";
constexpr std::u16string_view kLogUnknownKind = u"Archivo de un tipo no admitido, omitido: ";
constexpr std::u16string_view kLogNotRegular = u"Ni archivo ni carpeta, omitido: ";
constexpr std::u16string_view kLogNameRefused = u"Nombre no admitido; no se importa: ";
constexpr std::u16string_view kLogInRefusedFolder = u"Su carpeta no se importó; no se importa: ";

std::string PathOf(BSTR text) { return text ? Utf16ToUtf8(std::u16string_view(text, SysStringLen(text))) : ""; }

/// Opens the regular file name of the folder open as dir_fd for reading, a symbolic link in its
/// place not followed unless follow; refuses a file larger than kMaxImportFileBytes. Returns the
/// descriptor and its size.
HRESULT OpenImported(int dir_fd, const char* name, bool follow, OwnedFd* fd, size_t* size) {
  struct stat st {};
  fd->Reset(OpenRegularFileAt(dir_fd, name, follow ? 0 : O_NOFOLLOW, &st));
  if (!fd->valid()) return FromErrno(errno);
  if (static_cast<uint64_t>(st.st_size) > kMaxImportFileBytes) {
    fd->Reset();
    return HRESULT_FROM_WIN32(kErrorFileTooLarge);
  }
  *size = static_cast<size_t>(st.st_size);
  return S_OK;
}

/// Reads up to size bytes of fd into bytes; the count read (less when the file shrank).
size_t ReadUpTo(int fd, BYTE* bytes, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

/// "<text><path> (0x<code>)" for a log line of a failure, or "<text><path>" without one.
std::u16string PathLine(std::u16string_view text, const std::string& path, HRESULT code = S_OK) {
  std::u16string line(text);
  line += Utf8ToUtf16(path);
  if (FAILED(code)) line += u" (" + CodeText(code) + u")";
  return line;
}

/// Names and counts the file or folder path when the manager says its creation, which failed
/// with hr, was refused by the workspace alone (a name the knowledge base forbids): the line
/// gives the refusal's code and words, and the run goes on. False for any other failure, which
/// ends the run.
bool NamedIfRefusedAlone(IZTransferManager* manager, IZBatchedCreations* batches, const std::string& path,
                         HRESULT hr) {
  if (!batches || batches->WasRefusedAlone() != S_OK) return false;
  ReportLeftOut(manager, WithErrorDescription(PathLine(kLogNameRefused, path, hr)));
  return true;
}

/// The folder name of the folder open as dir_fd, opened without following a symbolic link in
/// its place: invalid with errno set when it cannot be (ELOOP for a link).
OwnedFd OpenFolderAt(int dir_fd, const char* name) {
  return OwnedFd(::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

/// The names in the folder open as fd, hidden ones (and "." and "..") left out, in byte
/// order, into entries; fd itself stays open (and is not read again). 0, or the errno of a
/// listing that failed (no descriptor left to read it with, a read error): entries is then
/// empty.
int ListFolder(int fd, std::vector<std::string>* entries) {
  entries->clear();
  const int listed = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (listed < 0) return errno;
  DIR* dir = ::fdopendir(listed);
  if (!dir) {
    const int error = errno;
    ::close(listed);
    return error;
  }
  errno = 0;
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') entries->emplace_back(entry->d_name);
    errno = 0;
  }
  const int error = errno;
  ::closedir(dir);
  if (error != 0) {
    entries->clear();
    return error;
  }
  std::sort(entries->begin(), entries->end());
  return 0;
}

/// What an entry of a folder is, as seen without following it.
enum class EntryKind { kFolder, kFile, kLink, kOther, kGone };

EntryKind KindAt(int dir_fd, const char* name, int* error) {
  struct stat st {};
  if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    *error = errno;
    return EntryKind::kGone;
  }
  if (S_ISLNK(st.st_mode)) return EntryKind::kLink;
  if (S_ISDIR(st.st_mode)) return EntryKind::kFolder;
  return S_ISREG(st.st_mode) ? EntryKind::kFile : EntryKind::kOther;
}

/// The last name of a path the export names make (a folder's path, "/", a name without "/").
std::string NameIn(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

std::u16string LowerKey(BSTR text) {
  std::u16string key(text ? std::u16string_view(text, SysStringLen(text)) : std::u16string_view());
  for (char16_t& c : key) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return key;
}

}  // namespace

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
    case EFBIG:
      return HRESULT_FROM_WIN32(kErrorFileTooLarge);
    case EROFS:
      return HRESULT_FROM_WIN32(kErrorWriteProtect);
    case EMFILE:
    case ENFILE:
      return HRESULT_FROM_WIN32(kErrorTooManyOpenFiles);
    default:
      return HRESULT_FROM_WIN32(kErrorGenFailure);
  }
}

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
  run.heap = GetProcessHeap();
  if (FAILED(manager->QueryInterface(IidOf<IZBatchedCreations>(), run.batches.OutVoid()))) {
    run.batches.Reset();
    SetErrorInfo(0, nullptr);
  }
  void* record_heap = nullptr;
  if (SUCCEEDED(manager->QueryInterface(IidOf<IZCreateTaking>(), run.taking.OutVoid())) &&
      SUCCEEDED(run.taking->GetRecordHeap(&record_heap)) && record_heap) {
    run.heap = record_heap;
  } else {
    run.taking.Reset();
    SetErrorInfo(0, nullptr);
  }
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
  const std::u16string name = Utf8ToUtf16(slash == std::string::npos ? item : item.substr(slash + 1));
  // The item chosen is taken as it is named, a symbolic link to it included; inside it, every
  // entry is opened through the descriptor of its folder, and no link is followed.
  struct stat st {};
  if (::stat(item.c_str(), &st) != 0) return FromErrno(errno);
  if (S_ISREG(st.st_mode)) return ImportFile(run, AT_FDCWD, item.c_str(), true, item, name, parent_id);
  if (!S_ISDIR(st.st_mode)) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  OwnedFd folder(::open(item.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return FromErrno(errno);
  return Walk(run, std::move(folder), item, name, parent_id, 0);
}

void CZImportFiles::ReportUnopened(Run& run, int dir_fd, const char* entry, const std::string& path,
                                   int error) {
  // Made a link since the folder was listed: left out as every link is.
  int ignored = 0;
  if (error == ELOOP || KindAt(dir_fd, entry, &ignored) == EntryKind::kLink) {
    ReportLeftOut(run.manager, PathLine(kLogLink, path));
  } else {
    ReportLeftOut(run.manager, PathLine(kLogUnreadable, path, FromErrno(error)));
  }
}

HRESULT CZImportFiles::Walk(Run& run, OwnedFd folder_fd, const std::string& path, const std::u16string& name,
                            const ZID& parent, int depth) {
  if (depth > kMaxImportDepth) {
    LeaveOutBelow(run, std::move(folder_fd), path, kLogTooDeep, false);
    return S_OK;
  }
  ComPtr<IZObject> folder;
  HRESULT hr = CreateOne(run, name, ZKEY_FLD, ZID{}, parent, nullptr, &folder);
  if (FAILED(hr)) {
    if (!NamedIfRefusedAlone(run.manager, run.batches.Get(), path, hr)) return hr;
    // Not made, it holds nothing the run can make: what it holds is named and counted.
    LeaveOutBelow(run, std::move(folder_fd), path, kLogInRefusedFolder, true);
    return S_OK;
  }
  ZID folder_id{};
  if (!folder || FAILED(folder->GetId(ZMASK_ID, &folder_id))) return E_FAIL;
  // The folder is read through its own descriptor: whatever is renamed or made a link above it
  // or in its place meanwhile, its entries are the ones of the folder opened.
  const int fd = folder_fd.get();
  std::vector<std::string> entries;
  if (const int error = ListFolder(fd, &entries); error != 0) {
    // Made, but what it holds cannot be known: named with the reason.
    ReportLeftOut(run.manager, PathLine(kLogUnreadable, path, FromErrno(error)));
    return S_OK;
  }
  for (const std::string& entry : entries) {
    const std::string inner = path + "/" + entry;
    int error = 0;
    switch (KindAt(fd, entry.c_str(), &error)) {
      case EntryKind::kGone:
        ReportLeftOut(run.manager, PathLine(kLogUnreadable, inner, FromErrno(error)));
        continue;
      case EntryKind::kLink:
        ReportLeftOut(run.manager, PathLine(kLogLink, inner));
        continue;
      case EntryKind::kOther:
        ReportOmitted(run.manager, PathLine(kLogNotRegular, inner));
        continue;
      case EntryKind::kFile:
        hr = ImportFile(run, fd, entry.c_str(), false, inner, Utf8ToUtf16(entry), folder_id);
        break;
      case EntryKind::kFolder: {
        OwnedFd inner_fd = OpenFolderAt(fd, entry.c_str());
        if (!inner_fd.valid()) {
          ReportUnopened(run, fd, entry.c_str(), inner, errno);
          continue;
        }
        hr = Walk(run, std::move(inner_fd), inner, Utf8ToUtf16(entry), folder_id, depth + 1);
        break;
      }
    }
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

void CZImportFiles::LeaveOutBelow(Run& run, OwnedFd folder_fd, const std::string& path,
                                  std::u16string_view text, bool named) {
  // What lies below the bound is walked only to be named and counted, with a list of folders
  // rather than the call stack, as deep as it goes. A folder waiting on the list is known by
  // its name in the folder above, not by an open descriptor: at most ExportFolders::kOpenAtMost
  // of them are open at once, one closed opened again from the folder above it, name by name,
  // never through a link. A folder that cannot be opened or listed is named with the reason.
  struct Pending {
    std::string key;
    /// The key of the folder above; empty for the folder the walk starts from.
    std::string above;
    std::string name;
    std::string path;
  };
  ExportFolders open;
  open.AddChosen("0", std::move(folder_fd));
  size_t keys = 0;
  std::vector<Pending> folders{{"0", {}, {}, path}};
  std::vector<std::string> entries;
  while (!folders.empty()) {
    Pending pending = std::move(folders.back());
    folders.pop_back();
    // The folder the walk starts from stays open; one below is opened through the folder above.
    int fd = -1;
    int error = 0;
    if (pending.above.empty()) {
      fd = open.Open(pending.key);
    } else if (const int above = open.Open(pending.above); above < 0) {
      error = errno;
    } else if (OwnedFd opened = OpenFolderAt(above, pending.name.c_str()); !opened.valid()) {
      ReportUnopened(run, above, pending.name.c_str(), pending.path, errno);
      continue;
    } else {
      fd = opened.get();
      open.Add(pending.key, pending.above, pending.name, std::move(opened));
    }
    if (error == 0) error = ListFolder(fd, &entries);
    // The folder the walk starts from, named already, is not named again.
    const bool first_named = named && pending.above.empty();
    if (error != 0) {
      if (!first_named) ReportLeftOut(run.manager, PathLine(kLogUnreadable, pending.path, FromErrno(error)));
      continue;
    }
    if (!first_named) ReportLeftOut(run.manager, PathLine(text, pending.path));
    for (const std::string& entry : entries) {
      const std::string inner = pending.path + "/" + entry;
      switch (KindAt(fd, entry.c_str(), &error)) {
        case EntryKind::kGone:
          ReportLeftOut(run.manager, PathLine(kLogUnreadable, inner, FromErrno(error)));
          break;
        case EntryKind::kFolder:
          folders.push_back({std::to_string(++keys), pending.key, entry, inner});
          break;
        case EntryKind::kLink:
          ReportLeftOut(run.manager, PathLine(kLogLink, inner));
          break;
        case EntryKind::kOther:
          ReportOmitted(run.manager, PathLine(kLogNotRegular, inner));
          break;
        case EntryKind::kFile:
          if (run.formats.count(SplitImportName(Utf8ToUtf16(entry)).format_key)) {
            ReportLeftOut(run.manager, PathLine(text, inner));
          } else {
            ReportOmitted(run.manager, PathLine(kLogUnknownKind, inner));
          }
          break;
      }
    }
  }
}

HRESULT CZImportFiles::ImportFile(Run& run, int dir_fd, const char* entry, bool follow,
                                  const std::string& path, const std::u16string& name, const ZID& parent) {
  const ImportName split = SplitImportName(name);
  const auto format = split.format_key.empty() ? run.formats.end() : run.formats.find(split.format_key);
  if (format == run.formats.end()) {
    ReportOmitted(run.manager, PathLine(kLogUnknownKind, path));
    return S_OK;
  }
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
  OwnedFd fd;
  size_t size = 0;
  HRESULT hr = OpenImported(dir_fd, entry, follow, &fd, &size);
  if (FAILED(hr)) {
    // A file the walk met but cannot read costs that file only.
    if (hr == HRESULT_FROM_WIN32(kErrorFileTooLarge)) {
      ReportLeftOut(run.manager, PathLine(kLogUnreadable, path, hr));
    } else {
      ReportUnopened(run, dir_fd, entry, path, errno);
    }
    return S_OK;
  }
  ComPtr<IZObject> created;
  int read_fd = fd.get();
  hr = CreateOne(run, object_name, cls, format->second, parent, &read_fd, &created, size);
  fd.Reset();
  if (hr == kShortRead) {
    ReportLeftOut(run.manager, PathLine(kLogUnreadable, path, hr));
    return S_OK;
  }
  if (FAILED(hr) && NamedIfRefusedAlone(run.manager, run.batches.Get(), path, hr)) return S_OK;
  return hr;
}

HRESULT CZImportFiles::CreateOne(Run& run, const std::u16string& name, const ZID& cls, const ZID& format,
                                 const ZID& parent, int* fd, ComPtr<IZObject>* created, size_t size) {
  // An HTML page is read whole first, its portal links made relative; any other file is read
  // straight into the record, so that its bytes are held once.
  std::string page;
  const bool html = fd && InlineIsEqualZID(format, ZKEY_HTM);
  if (html) {
    page.resize(size);
    page.resize(ReadUpTo(*fd, reinterpret_cast<BYTE*>(page.data()), size));
    CleanPortalLinks(&page, run.portal);
    size = page.size();
  }
  const auto name_bytes = static_cast<uint32_t>(name.size() * sizeof(char16_t));
  const auto content_bytes = fd ? static_cast<uint32_t>(size) : 0u;
  PZPERSIST record = ZPersistAlloc(run.heap, name_bytes, 0, 0, 0, content_bytes, 0, 0, 0, 0, 0, 0);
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
    if (html) {
      ZPersistSetPart(record, ZPart::kContent, page.data(), content_bytes);
    } else {
      // The record's lengths are fixed: a file that shrank while it was read is not taken.
      if (ReadUpTo(*fd, ZPersistGetPart(record, ZPart::kContent), content_bytes) < content_bytes) {
        ZPersistFree(run.heap, record);
        return kShortRead;
      }
    }
    record->Mask |= ZMASK_CONTENT;
  }
  page.clear();
  page.shrink_to_fit();
  if (!name.empty()) run.manager->Message(Bstr(name).Get());
  // A record the object took is no longer ours (null then).
  HRESULT hr = run.taking ? run.taking->CreateObjectTaking(&record, created->Out())
                          : run.manager->CreateObject(record, created->Out());
  if (record) ZPersistFree(run.heap, record);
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
  const std::string folder = PathOf(target);
  std::string path;
  if (!export_names_.PathOf(folder, record, &path)) return E_INVALIDARG;
  // A folder that cannot be opened holds nothing to replace: the export says why it fails.
  const int dir_fd = OpenTarget(folder);
  struct stat st {};
  if (dir_fd >= 0 && ::fstatat(dir_fd, NameIn(path).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
    *exists = VARIANT_TRUE;
  return S_OK;
}

HRESULT CZImportFiles::GetExportPath(PZPERSIST record, BSTR target, BSTR* path) {
  if (!path) return E_POINTER;
  *path = nullptr;
  std::string made;
  if (!record || !export_names_.PathOf(PathOf(target), record, &made)) return E_INVALIDARG;
  *path = Bstr(Utf8ToUtf16(made)).Detach();
  return *path ? S_OK : E_OUTOFMEMORY;
}

int CZImportFiles::OpenTarget(const std::string& target) {
  bool first = false;
  const int fd = export_folders_.Open(target, &first);
  if (first) RemoveLeftovers(fd);
  return fd;
}

HRESULT CZImportFiles::Export(PZPERSIST record, BSTR target, BSTR* child_target) {
  if (!child_target) return E_POINTER;
  *child_target = nullptr;
  const std::string folder = PathOf(target);
  if (folder.empty()) return E_INVALIDARG;
  std::string path;
  if (!export_names_.PathOf(folder, record, &path)) return E_INVALIDARG;
  // Everything is made relative to the descriptor of the folder written into, never through
  // the path, whose folders may have been exchanged for links since they were made.
  const int dir_fd = OpenTarget(folder);
  if (dir_fd < 0) return FromErrno(errno);
  const std::string name = NameIn(path);
  if (InlineIsEqualZID(record->Class, ZKEY_FLD)) {
    // A folder already there is written into: the walk asked before replacing it, or enters it
    // to complete what an earlier run left, and its children meet their own questions. A
    // symbolic link in its place is not followed.
    const bool made = ::mkdirat(dir_fd, name.c_str(), 0777) == 0;
    const int make_error = errno;
    if (!made && make_error != EEXIST) return FromErrno(make_error);
    OwnedFd entered(::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!entered.valid()) return FromErrno(made ? errno : EEXIST);
    if (!made) RemoveLeftovers(entered.get());
    export_folders_.Add(path, folder, name, std::move(entered));
    *child_target = Bstr(Utf8ToUtf16(path)).Detach();
    return S_OK;
  }
  return WriteFileInPlace(dir_fd, name, ZPersistGetPart(record, ZPart::kContent), record->ContentLen);
}

void CZImportFiles::RemoveLeftovers(int dir_fd) {
  // A temporary file is named after the process that writes it: one of a process that is gone
  // was cut short (a full disk, a kill) and is no export's any more.
  const int listed = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
  if (listed < 0) return;
  DIR* dir = ::fdopendir(listed);
  if (!dir) {
    ::close(listed);
    return;
  }
  ::rewinddir(dir);
  std::vector<std::string> gone;
  while (dirent* entry = ::readdir(dir)) {
    unsigned long pid = 0;
    unsigned long long number = 0;
    int end = 0;
    if (std::sscanf(entry->d_name, ".zexport-%lu-%llu.tmp%n", &pid, &number, &end) == 2 &&
        entry->d_name[end] == '\0' && pid > 0 && static_cast<pid_t>(pid) != ::getpid() &&
        ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
      gone.emplace_back(entry->d_name);
    }
  }
  ::closedir(dir);
  for (const std::string& name : gone) {
    struct stat st {};
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
      ::unlinkat(dir_fd, name.c_str(), 0);
    }
  }
}

HRESULT CZImportFiles::WriteFileInPlace(int dir_fd, const std::string& name, const BYTE* bytes, size_t size) {
  // The bytes go to a hidden file of the same folder (never imported, as every hidden entry),
  // which takes the file's name only once it is complete: an interrupted write never leaves a
  // part of a file under the name, where a later run would take it for an export done.
  std::string temporary;
  OwnedFd fd;
  for (int attempt = 0; !fd.valid() && attempt < 100; ++attempt) {
    temporary =
        ".zexport-" + std::to_string(::getpid()) + "-" + std::to_string(++temporary_counter_) + ".tmp";
    fd.Reset(::openat(dir_fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd.valid() && errno != EEXIST) return FromErrno(errno);
  }
  if (!fd.valid()) return FromErrno(EEXIST);
  size_t done = 0;
  HRESULT hr = S_OK;
  while (done < size) {
    const ssize_t n = ::write(fd.get(), bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      hr = FromErrno(n < 0 ? errno : ENOSPC);
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd.Release()) != 0 && SUCCEEDED(hr)) hr = FromErrno(errno);
  // Only a file (or nothing) is replaced: a symbolic link planted under the name is refused
  // rather than put aside (the rename would replace the link, never write through it), a
  // folder refuses the rename itself.
  struct stat st {};
  if (SUCCEEDED(hr) && ::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(st.st_mode)) {
    hr = FromErrno(ELOOP);
  }
  if (SUCCEEDED(hr) && ::renameat(dir_fd, temporary.c_str(), dir_fd, name.c_str()) != 0)
    hr = FromErrno(errno);
  if (FAILED(hr)) ::unlinkat(dir_fd, temporary.c_str(), 0);
  return hr;
}

HRESULT CreateImportFiles(IUnknown* outer, REFIID riid, void** out) {
  return CZImportFiles::CreateInstance(outer, riid, out);
}

}  // namespace zelvo::zimport
