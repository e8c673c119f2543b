// ZImportFiles: the plug-in that moves files and folders of the file system into a knowledge
// base (a folder becomes a ".fld" object, a file of a known format an object whose content is
// its bytes) and objects back out to files named object.class.format.
#pragma once

#include <sys/stat.h>

#include <map>
#include <string>
#include <string_view>

#include "interfaces/zcommon/zcreate_taking.h"
#include "interfaces/zimport/zbatched_creations.h"
#include "interfaces/zimport/zimport.h"
#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"
#include "platform/ui/window.h"
#include "transfer/src/export_folders.h"
#include "transfer/src/export_path.h"
#include "transfer/src/file_names.h"
#include "transfer/src/owned_fd.h"

namespace zelvo::zimport {

/// Folders deeper than this below the imported one are not entered.
inline constexpr int kMaxImportDepth = 64;
/// The titles of the choosers.
inline constexpr UINT kStringImportTitle = 101;
inline constexpr UINT kStringExportTitle = 106;
/// A file larger than this is not read (ERROR_FILE_TOO_LARGE).
inline constexpr uint64_t kMaxImportFileBytes = 256u << 20;

/// The system error of errno as an HRESULT for a log line or a result: a read-only file system
/// is ERROR_WRITE_PROTECT, a full disk ERROR_DISK_FULL, no descriptor left
/// ERROR_TOO_MANY_OPEN_FILES; an error without a closer match ERROR_GEN_FAILURE.
HRESULT FromErrno(int error);

class CZImportFiles final : public ComObject<CZImportFiles, IZExternalImport, IZExternalExport, IZExportPath> {
 public:
  static constexpr bool kFreeThreadedMarshaler = true;

  // IZExternalImport
  HRESULT STDMETHODCALLTYPE ImportFrom(BSTR source, IZTransferManager* manager, VARIANT_BOOL* result) override;
  /// Asks for a file or folder, then (without a DefaultClass) for the class; either refused
  /// gives S_OK with VARIANT_FALSE.
  HRESULT STDMETHODCALLTYPE Import(LONG_PTR parent_window, IZTransferManager* manager, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE put_DefaultClass(REFZID value) override;
  HRESULT STDMETHODCALLTYPE get_DefaultClass(ZID* value) override;

  // IZExternalExport
  /// Asks for the export folder; S_FALSE with a null target when the user cancels.
  HRESULT STDMETHODCALLTYPE ExportTo(LONG_PTR parent_window, BSTR* target) override;
  /// A folder becomes a directory under target, or reuses the directory already there (not a
  /// symbolic link), and is its children's target; any other record becomes a file there,
  /// written under a temporary name and renamed into place once complete (a failed write leaves
  /// neither). Names are made as ExportNames makes them: at most 255 bytes, the keys kept,
  /// unique among the names this plug-in gave.
  HRESULT STDMETHODCALLTYPE Export(PZPERSIST record, BSTR target, BSTR* child_target) override;
  HRESULT STDMETHODCALLTYPE CheckExists(PZPERSIST record, BSTR target, VARIANT_BOOL* exists) override;

  // IZExportPath
  HRESULT STDMETHODCALLTYPE GetExportPath(PZPERSIST record, BSTR target, BSTR* path) override;

 private:
  /// One import run's state.
  struct Run {
    IZTransferManager* manager = nullptr;
    /// The manager's taking creation, when it serves one, and the heap records are made on: a
    /// record handed over on the workspace's record heap becomes the object's own, so that a
    /// file's bytes are held once. Otherwise records are lent on the process heap.
    ComPtr<IZCreateTaking> taking;
    HANDLE heap = nullptr;
    ComPtr<IZSchema> schema;
    /// The manager's account of a refused creation, when it gives one: a record the workspace
    /// refused alone (its name) is named and counted, and the run goes on.
    ComPtr<IZBatchedCreations> batches;
    /// Format key (lower case, with its dot) to format class.
    std::map<std::u16string, ZID> formats;
    /// The portal address with its "/", or empty when the knowledge base names none.
    std::string portal;
  };

  HRESULT ImportPath(const std::string& path, IZTransferManager* manager);
  /// The class question when no DefaultClass is set: S_OK to go on, S_FALSE when refused.
  HRESULT AskClassWhenNone(HWND owner, IZTransferManager* manager);
  /// The platform's chooser over owner with string title_id; false when cancelled.
  static bool ChoosePath(HWND owner, UINT title_id, UINT flags, std::string* path);
  /// Imports the folder open as folder_fd (named path) and what it holds under parent. Every
  /// entry is opened through the descriptor of its folder, never by its path: a symbolic link
  /// met at any level (in place when the folder was listed or put there since) is left out with
  /// a log line, as a folder deeper than kMaxImportDepth and what it holds, and a file or folder
  /// that cannot be read; a file of a kind not taken, or neither file nor folder, is omitted
  /// with a log line. Each is counted with the manager. A file or folder whose record the
  /// workspace refuses alone (its name) is named with the refusal and counted, and so is all a
  /// folder so refused holds; any other refused creation ends the walk.
  HRESULT Walk(Run& run, OwnedFd folder_fd, const std::string& path, const std::u16string& name,
               const ZID& parent, int depth);
  /// Names and counts the folder open as folder_fd (named path) and all it holds, left out
  /// (below the bound, or in a folder refused): each folder and each file of a kind taken with
  /// a line of text and its path, a file of a kind not taken as omitted. named: the folder
  /// itself was named and counted already, and is not again.
  void LeaveOutBelow(Run& run, OwnedFd folder_fd, const std::string& path, std::u16string_view text,
                     bool named);
  /// Imports the file entry of the folder open as dir_fd (AT_FDCWD with a path for the item
  /// chosen, which alone may be reached through a link: follow), named path in log lines.
  HRESULT ImportFile(Run& run, int dir_fd, const char* entry, bool follow, const std::string& path,
                     const std::u16string& name, const ZID& parent);
  /// Names and counts entry of dir_fd (named path), which could not be opened with error: as a
  /// link when it is one now, else as unreadable.
  static void ReportUnopened(Run& run, int dir_fd, const char* entry, const std::string& path, int error);
  /// Creates one object; with fd, its content is the size bytes read from fd.
  HRESULT CreateOne(Run& run, const std::u16string& name, const ZID& cls, const ZID& format, const ZID& parent,
                    int* fd, ComPtr<IZObject>* created, size_t size = 0);

  /// Writes size bytes to the file name of the folder open as dir_fd under a temporary name,
  /// then renames it into place; the temporary file is removed when anything fails.
  HRESULT WriteFileInPlace(int dir_fd, const std::string& name, const BYTE* bytes, size_t size);
  /// The descriptor of the folder target (-1 with errno when it cannot be opened); what a write
  /// cut short by the end of its process left there is removed the first time it is opened.
  int OpenTarget(const std::string& target);
  /// Removes the temporary files of writes whose process is gone from the folder open as dir_fd.
  static void RemoveLeftovers(int dir_fd);

  ZID default_class_{};
  uint64_t temporary_counter_ = 0;
  /// The paths an export run gives (one plug-in serves one run).
  ExportNames export_names_;
  /// The folders written into, by their targets.
  ExportFolders export_folders_;
};

HRESULT CreateImportFiles(IUnknown* outer, REFIID riid, void** out);

}  // namespace zelvo::zimport
