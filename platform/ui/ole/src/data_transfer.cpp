// Media, format enumerators, and files as CF_HDROP blocks and data objects.
#include <cstring>

#include "platform/com/com_runtime.h"
#include "platform/sys/text.h"
#include "platform/ui/drag_drop.h"

namespace {

/// The smallest target device: its header and no names.
constexpr size_t kTargetDeviceHeader = offsetof(DVTARGETDEVICE, tdData);

/// A locked global block, unlocked when it goes.
class LockedBlock {
 public:
  // GlobalSize answers 0 for a handle that is no block, and then nothing is locked. The destructor
  // unlocks only what was locked here and does not free the block.
  explicit LockedBlock(HGLOBAL block) : block_(block), bytes_(GlobalSize(block)) {
    if (bytes_) data_ = static_cast<const BYTE*>(GlobalLock(block));
  }
  ~LockedBlock() {
    if (data_) GlobalUnlock(block_);
  }
  LockedBlock(const LockedBlock&) = delete;
  LockedBlock& operator=(const LockedBlock&) = delete;

  const BYTE* data() const { return data_; }
  size_t size() const { return data_ ? bytes_ : 0; }

 private:
  HGLOBAL block_;
  size_t bytes_;
  const BYTE* data_ = nullptr;
};

/// The header of a file list; false when the block cannot hold one.
bool ReadHeader(const LockedBlock& block, DROPFILES* header) {
  if (block.size() < sizeof(DROPFILES)) return false;
  std::memcpy(header, block.data(), sizeof(DROPFILES));
  return true;
}

/// The names of a file list, each read only within the block. A name that reaches the end
/// of the block without its terminator is left out, and so is all that follows.
std::vector<std::u16string> NamesOf(HDROP drop) {
  std::vector<std::u16string> names;
  LockedBlock block(reinterpret_cast<HGLOBAL>(drop));
  DROPFILES header{};
  // pFiles is the offset of the names from the start of the block. An offset beyond the block
  // would put the start after the end below; one equal to the size gives an empty list.
  if (!ReadHeader(block, &header) || header.pFiles > block.size()) return names;
  const BYTE* at = block.data() + header.pFiles;
  const BYTE* end = block.data() + block.size();
  if (header.fWide) {
    for (;;) {
      std::u16string name;
      bool terminated = false;
      // Two bytes must remain, so an odd byte at the end is ignored. The characters are copied out
      // with memcpy because an odd pFiles leaves them unaligned.
      while (end - at >= 2) {
        char16_t c;
        std::memcpy(&c, at, 2);
        at += 2;
        if (c == 0) {
          terminated = true;
          break;
        }
        name.push_back(c);
      }
      // An empty name is the list's end mark: the characters a 0 b 0 0 give the names a and b, and
      // the third, empty name stops the loop.
      if (!terminated || name.empty()) break;
      names.push_back(std::move(name));
    }
  } else {
    for (;;) {
      const void* zero = std::memchr(at, 0, static_cast<size_t>(end - at));
      if (!zero || zero == at) break;
      const BYTE* stop = static_cast<const BYTE*>(zero);
      names.push_back(AnsiToUtf16(std::string_view(reinterpret_cast<const char*>(at), stop - at)));
      at = stop + 1;
    }
  }
  return names;
}

/// A data object that offers a list of files as CF_HDROP.
class FileDropData final : public ComObject<FileDropData, IDataObject> {
 public:
  explicit FileDropData(std::vector<std::u16string> paths) : paths_(std::move(paths)) {}

  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (!medium) return E_INVALIDARG;
    HRESULT hr = QueryGetData(format);
    if (FAILED(hr)) return hr;
    // Each call makes a new block. With pUnkForRelease null it belongs to the receiver, which
    // frees it through ReleaseStgMedium.
    HGLOBAL block = CreateFileList(paths_);
    if (!block) return E_OUTOFMEMORY;
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = block;
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
    if (!format) return E_INVALIDARG;
    if (format->cfFormat != CF_HDROP) return DV_E_FORMATETC;
    if (!(format->tymed & TYMED_HGLOBAL)) return DV_E_TYMED;
    if (format->dwAspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC* format, FORMATETC* canonical) override {
    if (!format || !canonical) return E_INVALIDARG;
    *canonical = *format;
    canonical->ptd = nullptr;
    return DATA_S_SAMEFORMATETC;
  }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** formats) override {
    if (!formats) return E_INVALIDARG;
    *formats = nullptr;
    if (direction != DATADIR_GET) return E_NOTIMPL;
    const FORMATETC offered{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    // The leading :: is needed, as the plain name would find this member function.
    return ::EnumFormatEtc::Make({EnumCopy<FORMATETC>::Store(offered)}, formats);
  }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

 private:
  std::vector<std::u16string> paths_;
};

}  // namespace

// A medium with pUnkForRelease is left to its provider, so releasing that interface is all that is
// done; otherwise what it holds is released by its kind.
void ReleaseStgMedium(STGMEDIUM* medium) {
  if (!medium) return;
  if (medium->pUnkForRelease) {
    medium->pUnkForRelease->Release();
  } else {
    switch (medium->tymed) {
      case TYMED_HGLOBAL:
        GlobalFree(medium->hGlobal);
        break;
      case TYMED_FILE:
        CoTaskMemFree(medium->lpszFileName);
        break;
      case TYMED_ISTREAM:
        if (medium->pstm) medium->pstm->Release();
        break;
      case TYMED_ISTORAGE:
        if (medium->pstg) medium->pstg->Release();
        break;
      case TYMED_GDI:
        if (medium->hBitmap) DeleteObject(medium->hBitmap);
        break;
      default:  // no metafiles are made here
        break;
    }
  }
  // Emptied so that a second call finds TYMED_NULL and frees nothing. The handles share a union,
  // so clearing hGlobal clears the others too.
  medium->tymed = TYMED_NULL;
  medium->hGlobal = nullptr;
  medium->pUnkForRelease = nullptr;
}

EnumCopy<FORMATETC>::Stored EnumCopy<FORMATETC>::Store(const FORMATETC& format) {
  Stored stored{format, {}};
  // The caller's device pointer is not kept: its bytes are copied into stored.device, so the item
  // stays valid after the caller frees its own.
  stored.format.ptd = nullptr;
  // tdSize is the size of the whole structure, header included; one smaller than the header is
  // taken as no device.
  if (format.ptd && format.ptd->tdSize >= kTargetDeviceHeader) {
    const BYTE* bytes = reinterpret_cast<const BYTE*>(format.ptd);
    stored.device.assign(bytes, bytes + format.ptd->tdSize);
  }
  return stored;
}

HRESULT EnumCopy<FORMATETC>::Copy(FORMATETC* out, const Stored& item) {
  *out = item.format;
  // Cleared first, so that a failed allocation leaves no pointer to the stored item's or another's
  // memory. The copy comes from CoTaskMemAlloc because Destroy frees it with CoTaskMemFree.
  out->ptd = nullptr;
  if (item.device.empty()) return S_OK;
  void* device = CoTaskMemAlloc(item.device.size());
  if (!device) return E_OUTOFMEMORY;
  std::memcpy(device, item.device.data(), item.device.size());
  out->ptd = static_cast<DVTARGETDEVICE*>(device);
  return S_OK;
}

void EnumCopy<FORMATETC>::Destroy(FORMATETC* item) {
  CoTaskMemFree(item->ptd);
  item->ptd = nullptr;
}

HGLOBAL CreateFileList(const std::vector<std::u16string>& paths, POINT point) {
  // A name may not be empty or hold a zero: either would end the list early.
  std::vector<const std::u16string*> listed;
  size_t characters = 1;  // the empty name at the end
  for (const std::u16string& path : paths) {
    if (path.empty() || path.find(u'\0') != std::u16string::npos) continue;
    listed.push_back(&path);
    // Each name takes one more for its terminator: "a.txt" and "bc" give 1 + 6 + 3 = 10
    // characters, 20 bytes after the header.
    characters += path.size() + 1;
  }
  const size_t bytes = sizeof(DROPFILES) + characters * sizeof(char16_t);
  // The zero fill supplies the empty name at the end, which the copy loop does not write.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
  if (!block) return nullptr;
  BYTE* data = static_cast<BYTE*>(GlobalLock(block));
  if (!data) {
    GlobalFree(block);
    return nullptr;
  }
  // The names begin right after the header, and the last field says they are UTF-16, which sends
  // NamesOf into its wide branch.
  const DROPFILES header{sizeof(DROPFILES), point, FALSE, TRUE};
  std::memcpy(data, &header, sizeof(header));
  BYTE* at = data + sizeof(DROPFILES);
  for (const std::u16string* path : listed) {
    const size_t size = (path->size() + 1) * sizeof(char16_t);
    std::memcpy(at, path->c_str(), size);
    at += size;
  }
  GlobalUnlock(block);
  // The caller owns the unlocked block. With no usable path it holds just the header and the end
  // mark.
  return block;
}

UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR file, UINT size) {
  const std::vector<std::u16string> names = NamesOf(drop);
  if (index == 0xFFFFFFFFu) return static_cast<UINT>(names.size());
  if (index >= names.size()) return 0;
  const std::u16string& name = names[index];
  if (!file) return static_cast<UINT>(name.size());
  // For 0, size - 1 below would wrap around to a huge count.
  if (size == 0) return 0;
  // A five-character name and a size of 4 copy 3 characters and a zero, and 3 is returned.
  const size_t copied = std::min<size_t>(name.size(), size - 1);
  std::memcpy(file, name.data(), copied * sizeof(char16_t));
  file[copied] = 0;
  return static_cast<UINT>(copied);
}

BOOL DragQueryPoint(HDROP drop, POINT* point) {
  if (!point) return FALSE;
  LockedBlock block(reinterpret_cast<HGLOBAL>(drop));
  DROPFILES header{};
  if (!ReadHeader(block, &header)) return FALSE;
  *point = header.pt;
  // FALSE here does not mean that the read failed: *point is set, but lies outside the client
  // area.
  return !header.fNC;
}

void DragFinish(HDROP drop) {
  GlobalFree(reinterpret_cast<HGLOBAL>(drop));
}

// The paths are not checked here: CreateFileList leaves out unusable ones when the data is asked
// for.
HRESULT CreateFileDropData(const std::vector<std::u16string>& paths, IDataObject** data) {
  return FileDropData::CreateInstance(nullptr, IidOf<IDataObject>(), reinterpret_cast<void**>(data), paths);
}
