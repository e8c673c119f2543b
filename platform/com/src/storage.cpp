// IStorage, its streams and its enumerator over the in-memory tree of a compound file (see
// storage.h for when the tree is written back).
#include <fcntl.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/com/com_object.h"
#include "platform/com/com_runtime.h"
#include "platform/com/enumerators.h"
#include "platform/com/src/storage_internal.h"
#include "platform/com/src/stream_internal.h"
#include "platform/sys/text.h"

namespace zelvo::com::storage {
namespace {

struct StatItem {
  STATSTG stat;
  std::u16string name;
};

}  // namespace
}  // namespace zelvo::com::storage

// The specialization belongs to a template in the global namespace, so the enclosing namespaces
// are closed before it and reopened after.
template <>
struct EnumCopy<STATSTG> {
  using Stored = zelvo::com::storage::StatItem;
  static HRESULT Copy(STATSTG* out, const Stored& item) {
    *out = item.stat;
    // Each item handed out gets its own task-allocated name, which its receiver must free. A
    // failed allocation leaves pwcsName null, so Destroy can still be run on the item.
    out->pwcsName = zelvo::com::CoTaskMemStrDup(item.name);
    return out->pwcsName ? S_OK : E_OUTOFMEMORY;
  }
  static void Destroy(STATSTG* item) {
    CoTaskMemFree(item->pwcsName);
    item->pwcsName = nullptr;
  }
};

namespace zelvo::com::storage {
namespace {

using EnumStatStg = SnapshotEnum<IEnumSTATSTG, STATSTG>;

// The access mode is a two-bit value, not a set of flags: read is 0, write 1 and read-write 2. It
// has to be compared after masking, as testing for STGM_READ with & would never match.
constexpr DWORD kAccessMask = 0x3;
constexpr DWORD kShareMask = 0x70;
constexpr DWORD kKnownModeBits = kAccessMask | kShareMask | STGM_CREATE | STGM_CONVERT | STGM_TRANSACTED |
                                 STGM_PRIORITY | STGM_NOSCRATCH | STGM_NOSNAPSHOT | STGM_DIRECT_SWMR |
                                 STGM_DELETEONRELEASE | STGM_SIMPLE;
constexpr DWORD kKnownCommitFlags =
    STGC_OVERWRITE | STGC_ONLYIFCURRENT | STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE | STGC_CONSOLIDATE;
// The mode used for elements written into a destination storage. CheckElementMode demands
// exclusive sharing below the root, so the share bits are required here.
constexpr DWORD kChildMode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
// Upper bound of one transfer. Sizes are size_t but the interfaces take a ULONG, so loops cut the
// data up: 2.5 MiB goes as 1 MiB, 1 MiB and 512 KiB.
constexpr ULONG kIoChunk = 1024 * 1024;
constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

bool CanWrite(DWORD mode) {
  const DWORD access = mode & kAccessMask;
  return access == STGM_WRITE || access == STGM_READWRITE;
}
bool CanRead(DWORD mode) {
  return (mode & kAccessMask) != STGM_WRITE;
}

HRESULT CheckModeBits(DWORD mode) {
  // Access value 3 passes the mask test, since both its bits are known, and so needs a test of its
  // own.
  if ((mode & ~kKnownModeBits) || (mode & kAccessMask) == kAccessMask) return STG_E_INVALIDFLAG;
  const DWORD share = mode & kShareMask;
  // The share bits are also a value rather than flags, so combinations that match no defined mode
  // are refused. Zero, no share mode given, is accepted here and left to the callers to judge.
  if (share != 0 && share != STGM_SHARE_DENY_NONE && share != STGM_SHARE_DENY_READ &&
      share != STGM_SHARE_DENY_WRITE && share != STGM_SHARE_EXCLUSIVE)
    return STG_E_INVALIDFLAG;
  return S_OK;
}

// The mode of a storage or stream below the root.
HRESULT CheckElementMode(DWORD mode, bool stream) {
  HRESULT hr = CheckModeBits(mode);
  if (FAILED(hr)) return hr;
  // Exclusive is the one sharing mode accepted below the root; a mode with no share bits fails
  // here although CheckModeBits let it through.
  if ((mode & kShareMask) != STGM_SHARE_EXCLUSIVE) return STG_E_INVALIDFLAG;
  if (mode & (STGM_CONVERT | STGM_PRIORITY | STGM_DELETEONRELEASE | STGM_SIMPLE)) return STG_E_INVALIDFLAG;
  if (stream && (mode & STGM_TRANSACTED)) return STG_E_INVALIDFLAG;
  return S_OK;
}

HRESULT CheckName(const OLECHAR* name) {
  if (!name) return STG_E_INVALIDPOINTER;
  size_t length = 0;
  for (; name[length]; ++length) {
    // Reached for a character at index 31, that is, a 32nd one. A name of 31 characters ends the
    // loop at its terminator and passes.
    if (length >= 31) return STG_E_INVALIDNAME;
    const OLECHAR c = name[length];
    if (c == u'/' || c == u'\\' || c == u':' || c == u'!') return STG_E_INVALIDNAME;
  }
  return length == 0 ? STG_E_INVALIDNAME : S_OK;
}

FILETIME Now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // 100-nanosecond intervals since 1601-01-01.
  const ULONGLONG ticks = (static_cast<ULONGLONG>(now.tv_sec) + 11644473600ull) * 10000000ull +
                          static_cast<ULONGLONG>(now.tv_nsec) / 100;
  // The 64-bit count is split into halves. The Unix epoch itself comes out as 116444736000000000
  // before the split.
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// Guards a method body: no exception leaves an interface.
template <class F>
HRESULT Guarded(F&& body) noexcept {
  // Callers across the interface can handle an HRESULT but not a C++ exception, so allocation
  // failure and anything else thrown in the body are turned into codes here.
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return STG_E_INSUFFICIENTMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

// ---------------------------------------------------------------------------------------------
// The tree

size_t CountElements(const Element& element) {
  // The element counts itself, so a stream gives 1 and a storage holding two streams gives 3.
  // Remove relies on this to take a whole subtree off the document's total.
  size_t count = 1;
  for (const auto& child : element.children) count += CountElements(*child);
  return count;
}

uint64_t ContentOf(const Element& element) {
  uint64_t bytes = element.data.size();
  for (const auto& child : element.children) bytes += ContentOf(*child);
  return bytes;
}

// Objects still open on a removed subtree keep its elements alive through shared pointers. The
// flag makes their later calls answer STG_E_REVERTED, and clearing parent keeps them from
// following a raw pointer to an element that may be gone.
void MarkReverted(Element& element) {
  element.reverted = true;
  element.parent = nullptr;
  for (const auto& child : element.children) MarkReverted(*child);
}

// Storages between the root and element's children: 0 for the root.
int LevelOf(const Element& element) {
  // A storage directly under the root has one ancestor and gives 1, its own child storage gives 2.
  int level = 0;
  for (const Element* at = element.parent; at; at = at->parent) ++level;
  return level;
}

// The copy shares nothing with the original, so it can be read without the document's lock. The
// open count and the reverted flag aren't carried over, and the parent of the topmost copy isn't
// set.
std::shared_ptr<Element> DeepCopy(const Element& element) {
  auto copy = std::make_shared<Element>();
  copy->name = element.name;
  copy->is_storage = element.is_storage;
  copy->clsid = element.clsid;
  copy->state_bits = element.state_bits;
  copy->created = element.created;
  copy->modified = element.modified;
  copy->accessed = element.accessed;
  copy->data = element.data;
  for (const auto& child : element.children) {
    copy->children.push_back(DeepCopy(*child));
    // Parent pointers must lead into the copy; they are raw, so one into the original tree could
    // outlive its target.
    copy->children.back()->parent = copy.get();
  }
  return copy;
}

bool SameName(const std::u16string& a, const OLECHAR* b) {
  return FoldName(a) == FoldName(b);
}

// Compound file order: shorter names first, then by upper-cased name.
bool NameBefore(const std::u16string& a, const std::u16string& b) {
  // Length decides before any letter is looked at: "Zz" comes before "abc". Folding is needed just
  // for names of equal length.
  if (a.size() != b.size()) return a.size() < b.size();
  return FoldName(a) < FoldName(b);
}

// Reads the whole byte array. STG_E_FILEALREADYEXISTS when it does not start as a compound
// file does.
HRESULT ReadAll(ILockBytes* lock_bytes, std::vector<uint8_t>* bytes) {
  uint8_t signature[sizeof kSignature] = {};
  ULONG got = 0;
  HRESULT hr = lock_bytes->ReadAt(ULARGE_INTEGER{0}, signature, sizeof signature, &got);
  if (FAILED(hr)) return hr;
  // A byte array shorter than the signature counts as a mismatch too, so an empty one gives the
  // same result as a foreign file.
  if (got != sizeof signature || std::memcmp(signature, kSignature, sizeof signature) != 0)
    return STG_E_FILEALREADYEXISTS;
  STATSTG stat{};
  hr = lock_bytes->Stat(&stat, STATFLAG_NONAME);
  if (FAILED(hr)) return hr;
  CoTaskMemFree(stat.pwcsName);
  // The size is checked before the buffer is allocated, so a huge reported size can't trigger a
  // huge allocation.
  if (stat.cbSize.QuadPart > kMaxFileBytes) return STG_E_INSUFFICIENTMEMORY;
  bytes->resize(static_cast<size_t>(stat.cbSize.QuadPart));
  size_t done = 0;
  while (done < bytes->size()) {
    ULONG chunk = static_cast<ULONG>(std::min<size_t>(bytes->size() - done, kIoChunk));
    hr = lock_bytes->ReadAt(ULARGE_INTEGER{done}, bytes->data() + done, chunk, &got);
    if (FAILED(hr)) return hr;
    if (got == 0) break;  // shorter than it said: what was read is the file
    done += got;
  }
  bytes->resize(done);
  return S_OK;
}

// One compound file: its tree, the byte array it is written to, and its mode. Every object
// of the file holds it; a direct-mode file writes itself when the last of them goes.
struct Document {
  ~Document() {
    // A transacted document drops uncommitted changes here. A document that never got as far as
    // OpenRoot isn't marked writable and writes nothing either.
    if (!writable || transacted || !dirty) return;
    std::lock_guard lock(mutex);
    // A destructor can't report the result, so a failed write is lost at this point. A caller that
    // needs to know must call Commit before the last release.
    Guarded([&] { return Save(); });
  }

  // Writes the tree to the byte array (with mutex held).
  HRESULT Save() {
    std::vector<uint8_t> bytes;
    // The whole image is built in memory first; if that fails, the byte array hasn't been touched.
    HRESULT hr = WriteCompoundFile(*root, &bytes);
    if (FAILED(hr)) return hr;
    for (size_t done = 0; done < bytes.size();) {
      ULONG chunk = static_cast<ULONG>(std::min<size_t>(bytes.size() - done, kIoChunk));
      ULONG written = 0;
      hr = lock_bytes->WriteAt(ULARGE_INTEGER{done}, bytes.data() + done, chunk, &written);
      if (FAILED(hr)) return hr;
      // Success with no progress would make the loop run forever, so it counts as a write fault.
      if (written == 0) return STG_E_WRITEFAULT;
      done += written;
    }
    // Cuts off the tail when the new image is shorter than the old one. It comes after the writes,
    // so the old bytes beyond the end go last.
    hr = lock_bytes->SetSize(ULARGE_INTEGER{bytes.size()});
    if (FAILED(hr)) return hr;
    hr = lock_bytes->Flush();
    if (FAILED(hr)) return hr;
    // Cleared after the flush has succeeded. An error on the way leaves it set, so a later commit,
    // or the release in direct mode, tries again.
    dirty = false;
    return S_OK;
  }

  // Direct mode writes on every commit; transacted mode only on the root's.
  HRESULT CommitFrom(bool is_root) {
    if (!writable || !dirty) return S_OK;
    // The commit of an inner storage or stream still reports success in transacted mode, but the
    // bytes stay as they were until the root commits.
    if (transacted && !is_root) return S_OK;
    return Save();
  }

  // Takes child out of parent (which holds it), reverting whatever is open on it.
  void Remove(Element& parent, const std::shared_ptr<Element>& child) {
    // Both totals drop by the whole subtree, which has to happen while its children and data are
    // still attached.
    element_count -= CountElements(*child);
    content_bytes -= ContentOf(*child);
    MarkReverted(*child);
    // child must be the caller's own shared pointer, not a reference into parent.children, because
    // erasing moves the vector's entries while comparing against it.
    std::erase(parent.children, child);
    dirty = true;
  }

  // Guards the tree, the totals and the flags. It is recursive because methods that hold it create
  // Storage and ElementBytes objects, whose OpenElement base locks it again.
  std::recursive_mutex mutex;
  ComPtr<ILockBytes> lock_bytes;
  std::shared_ptr<Element> root;
  std::u16string name;
  bool has_name = false;
  // Set from the root's mode by OpenRoot. Without it neither a commit nor the destructor writes.
  bool writable = false;
  bool transacted = false;
  // The tree differs from the byte array. Commit, Revert and the destructor skip their work when
  // this is clear.
  bool dirty = false;
  // Running totals for the limits on the file, so that no check has to walk the tree. AddChild,
  // Remove, Resize and Revert must keep them in step with the tree.
  size_t element_count = 0;
  uint64_t content_bytes = 0;
};

// Names match without regard to case, and the cheap length test spares folding most of the
// children. The caller must hold the mutex; a null result means no such child.
std::shared_ptr<Element> FindChild(const Element& storage, const OLECHAR* name) {
  const std::u16string folded = FoldName(name);
  for (const auto& child : storage.children)
    if (child->name.size() == folded.size() && FoldName(child->name) == folded) return child;
  return nullptr;
}

void FillStat(const Document& doc, const Element& element, DWORD mode, DWORD flags, STATSTG* stat) {
  *stat = STATSTG{};
  stat->type = element.is_storage ? STGTY_STORAGE : STGTY_STREAM;
  // The size of the element's own data; what lies in a storage's children isn't added up.
  stat->cbSize.QuadPart = element.data.size();
  stat->mtime = element.modified;
  stat->ctime = element.created;
  stat->atime = element.accessed;
  stat->grfMode = mode;
  stat->clsid = element.clsid;
  stat->grfStateBits = element.state_bits;
  // With STATFLAG_NONAME the name stays null from the reset above, so there is nothing for the
  // receiver to free.
  if (flags & STATFLAG_NONAME) return;
  // The root is known by its address, and its name comes from the byte array, which may have none.
  // Callers must tell that null from a failed allocation.
  if (&element == doc.root.get()) {
    if (doc.has_name) stat->pwcsName = CoTaskMemStrDup(doc.name);
  } else {
    stat->pwcsName = CoTaskMemStrDup(element.name);
  }
}

// What an open stream or storage holds: its element, counted as open while the object lives,
// the document the element belongs to, and the mode it was opened with.
class OpenElement {
 protected:
  OpenElement(std::shared_ptr<Document> doc, std::shared_ptr<Element> element, DWORD mode)
      : doc_(std::move(doc)), element_(std::move(element)), mode_(mode) {
    // The count makes a second open, a rename or a replacement of the element fail while this
    // object lives. It is shared by all objects of the document, hence the lock.
    std::lock_guard lock(doc_->mutex);
    ++element_->open_count;
  }
  ~OpenElement() {
    // The lock ends with this body, before doc_ is released. That order matters, since releasing
    // the last reference destroys the document together with its mutex.
    std::lock_guard lock(doc_->mutex);
    --element_->open_count;
  }
  OpenElement(const OpenElement&) = delete;
  OpenElement& operator=(const OpenElement&) = delete;

  std::shared_ptr<Document> doc_;
  std::shared_ptr<Element> element_;
  DWORD mode_;
};

// ---------------------------------------------------------------------------------------------
// Streams

class ElementBytes final : public StreamBytes, private OpenElement {
 public:
  // Gives a stream object access to the element's bytes, with no buffer of its own: a write is
  // visible in the tree at once. The element stays allocated even after its removal, so each call
  // tests the reverted flag first.
  ElementBytes(std::shared_ptr<Document> doc, std::shared_ptr<Element> element, DWORD mode)
      : OpenElement(std::move(doc), std::move(element), mode) {}

  HRESULT Size(ULONGLONG* size) override {
    std::lock_guard lock(doc_->mutex);
    if (element_->reverted) return STG_E_REVERTED;
    *size = element_->data.size();
    return S_OK;
  }

  HRESULT ReadAt(ULONGLONG offset, void* data, ULONG size, ULONG* read) override {
    std::lock_guard lock(doc_->mutex);
    *read = 0;
    if (element_->reverted) return STG_E_REVERTED;
    if (!CanRead(mode_)) return STG_E_ACCESSDENIED;
    const auto& bytes = element_->data;
    // Reading at or past the end succeeds with nothing read. It also keeps the subtraction on the
    // next line from going below zero.
    if (offset >= bytes.size()) return S_OK;
    const size_t count = static_cast<size_t>(std::min<ULONGLONG>(size, bytes.size() - offset));
    std::memcpy(data, bytes.data() + offset, count);
    *read = static_cast<ULONG>(count);
    return S_OK;
  }

  HRESULT WriteAt(ULONGLONG offset, const void* data, ULONG size, ULONG* written) override {
    std::lock_guard lock(doc_->mutex);
    *written = 0;
    if (element_->reverted) return STG_E_REVERTED;
    if (!CanWrite(mode_)) return STG_E_ACCESSDENIED;
    if (size == 0) return S_OK;
    // Written as a subtraction so that offset plus size can't wrap. The first half guarantees that
    // the difference isn't negative.
    if (offset > MaxSize() || size > MaxSize() - offset) return STG_E_MEDIUMFULL;
    // A write past the end fills the gap: with 10 bytes held, 4 bytes written at offset 20 grow
    // the data to 24 and leave bytes 10 to 19 zero. An overwrite inside the data doesn't change
    // the size.
    if (offset + size > element_->data.size()) {
      HRESULT hr = Resize(offset + size);
      if (FAILED(hr)) return hr;
    }
    std::memcpy(element_->data.data() + offset, data, size);
    *written = size;
    doc_->dirty = true;
    return S_OK;
  }

  HRESULT SetSize(ULONGLONG size) override {
    std::lock_guard lock(doc_->mutex);
    if (element_->reverted) return STG_E_REVERTED;
    if (!CanWrite(mode_)) return STG_E_ACCESSDENIED;
    if (size > MaxSize()) return STG_E_MEDIUMFULL;
    return Resize(size);
  }

  HRESULT Stat(STATSTG* stat, DWORD flags, DWORD /*type*/) override {
    std::lock_guard lock(doc_->mutex);
    if (element_->reverted) return STG_E_REVERTED;
    FillStat(*doc_, *element_, mode_, flags, stat);
    // A stream is never without a name, so a null one here means the allocation failed.
    if (!(flags & STATFLAG_NONAME) && !stat->pwcsName) return STG_E_INSUFFICIENTMEMORY;
    return S_OK;
  }

  HRESULT Commit(DWORD flags) override {
    if (flags & ~kKnownCommitFlags) return STG_E_INVALIDFLAG;
    std::lock_guard lock(doc_->mutex);
    if (element_->reverted) return STG_E_REVERTED;
    // A stream isn't the root, so in transacted mode this writes nothing; in direct mode it writes
    // the whole compound file, not just this stream.
    return Guarded([&] { return doc_->CommitFrom(false); });
  }

  HRESULT Revert() override {
    std::lock_guard lock(doc_->mutex);
    // Writes go straight into the tree and a stream can't be opened transacted, so there are no
    // changes of its own to undo.
    return element_->reverted ? STG_E_REVERTED : S_OK;
  }

 private:
  // With the document's mutex held; new bytes are zeros.
  HRESULT Resize(ULONGLONG size) {
    const size_t old_size = element_->data.size();
    // The limit covers the data of the whole document, so growth is measured against what the
    // other elements leave free. Shrinking skips the test.
    if (size > old_size && size - old_size > kMaxContentBytes - doc_->content_bytes) return STG_E_MEDIUMFULL;
    // The exception is caught here because WriteAt and SetSize call this outside Guarded. A failed
    // resize leaves the data and the total as they were.
    try {
      element_->data.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
      return STG_E_INSUFFICIENTMEMORY;
    }
    // Takes the old size out before adding the new one: a total of 100 with a stream going from 30
    // to 50 becomes 120.
    doc_->content_bytes = doc_->content_bytes - old_size + element_->data.size();
    doc_->dirty = true;
    return S_OK;
  }
};

HRESULT MakeStream(const std::shared_ptr<Document>& doc, const std::shared_ptr<Element>& element, DWORD mode,
                   IStream** out) {
  auto bytes = std::make_shared<ElementBytes>(doc, element, mode);
  return CreateByteStream(std::move(bytes), 0, out);
}

// ---------------------------------------------------------------------------------------------
// Copying into any storage, through its interface

HRESULT WriteStreamInto(const Element& source, IStorage* destination, const std::u16string& name,
                        DWORD create) {
  ComPtr<IStream> stream;
  // Without STGM_CREATE in create, an element already there makes this fail, provided the
  // destination follows the usual rules.
  HRESULT hr = destination->CreateStream(name.c_str(), kChildMode | create, 0, 0, stream.Out());
  if (FAILED(hr)) return hr;
  for (size_t done = 0; done < source.data.size();) {
    ULONG chunk = static_cast<ULONG>(std::min<size_t>(source.data.size() - done, kIoChunk));
    ULONG written = 0;
    hr = stream->Write(source.data.data() + done, chunk, &written);
    if (FAILED(hr)) return hr;
    if (written == 0) return STG_E_WRITEFAULT;
    done += written;
  }
  return S_OK;
}

// Declared ahead because it and WriteElementInto call each other, once for each level of storages.
HRESULT CopyContentInto(const Element& source, IStorage* destination, bool copy_storages, bool copy_streams,
                        SNB exclude);

// Writes source into destination as name: a storage is merged into one of that name when
// merge is set (created anew otherwise), a stream replaces one when merge is set.
HRESULT WriteElementInto(const Element& source, IStorage* destination, const std::u16string& name,
                         bool merge) {
  if (!source.is_storage) return WriteStreamInto(source, destination, name, merge ? STGM_CREATE : 0);
  ComPtr<IStorage> storage;
  // This starting value sends a call without merge straight to CreateStorage.
  HRESULT hr = STG_E_FILENOTFOUND;
  if (merge) hr = destination->OpenStorage(name.c_str(), nullptr, kChildMode, nullptr, 0, storage.Out());
  // When merging, not found can also mean that a stream has the name. STGM_CREATE then lets the
  // new storage replace it, while without merge a taken name is an error.
  if (hr == STG_E_FILENOTFOUND)
    hr =
        destination->CreateStorage(name.c_str(), kChildMode | (merge ? STGM_CREATE : 0), 0, 0, storage.Out());
  if (FAILED(hr)) return hr;
  // Exclusions apply to the top level of a copy; everything below is copied in full.
  hr = CopyContentInto(source, storage.Get(), true, true, nullptr);
  if (FAILED(hr)) return hr;
  // Commits the child once its content is complete. In a direct-mode file of this implementation
  // that already writes the file.
  return storage->Commit(STGC_DEFAULT);
}

// The list is an array of string pointers that ends with a null pointer; a null list excludes
// nothing.
bool Excluded(SNB exclude, const std::u16string& name) {
  if (!exclude) return false;
  for (LPOLESTR* at = exclude; *at; ++at)
    if (SameName(name, *at)) return true;
  return false;
}

HRESULT CopyContentInto(const Element& source, IStorage* destination, bool copy_storages, bool copy_streams,
                        SNB exclude) {
  HRESULT hr = destination->SetClass(source.clsid);
  if (FAILED(hr)) return hr;
  // The full mask replaces all of the destination's state bits, including those that are zero in
  // the source.
  hr = destination->SetStateBits(source.state_bits, 0xFFFFFFFF);
  if (FAILED(hr)) return hr;
  for (const auto& child : source.children) {
    if (child->is_storage ? !copy_storages : !copy_streams) continue;
    if (Excluded(exclude, child->name)) continue;
    hr = WriteElementInto(*child, destination, child->name, true);
    // Stops at the first failure and undoes nothing: the children written so far stay in the
    // destination.
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Storages

class Storage final : public ComObject<Storage, IStorage>, private OpenElement {
 public:
  // Many objects can refer to one document, but each element has at most one open through
  // CreateStorage or OpenStorage. Methods take the document's mutex and test the reverted flag
  // before they use the element.
  Storage(std::shared_ptr<Document> doc, std::shared_ptr<Element> element, DWORD mode)
      : OpenElement(std::move(doc), std::move(element), mode) {}

  HRESULT STDMETHODCALLTYPE CreateStream(const OLECHAR* name, DWORD mode, DWORD reserved1, DWORD reserved2,
                                         IStream** stream) override {
    if (!stream) return STG_E_INVALIDPOINTER;
    *stream = nullptr;
    return Guarded([&] {
      // Arguments are checked before the lock and before any change, so a refused call leaves an
      // existing element of that name alone.
      HRESULT hr = CheckCreate(name, mode, reserved1, reserved2, true);
      if (FAILED(hr)) return hr;
      // Held until the stream object exists, so that no other thread can open the new element
      // before its open count has risen.
      std::lock_guard lock(doc_->mutex);
      std::shared_ptr<Element> element;
      hr = AddChild(name, mode, false, &element);
      if (FAILED(hr)) return hr;
      return MakeStream(doc_, element, mode, stream);
    });
  }

  HRESULT STDMETHODCALLTYPE OpenStream(const OLECHAR* name, void* reserved1, DWORD mode, DWORD reserved2,
                                       IStream** stream) override {
    if (!stream) return STG_E_INVALIDPOINTER;
    *stream = nullptr;
    return Guarded([&] {
      if (reserved1 || reserved2) return STG_E_INVALIDPARAMETER;
      std::shared_ptr<Element> element;
      HRESULT hr = CheckOpen(name, mode, true);
      if (FAILED(hr)) return hr;
      std::lock_guard lock(doc_->mutex);
      // Looking up and opening share one lock; otherwise two threads could both find the count at
      // zero.
      hr = FindOpenable(name, mode, false, &element);
      if (FAILED(hr)) return hr;
      return MakeStream(doc_, element, mode, stream);
    });
  }

  HRESULT STDMETHODCALLTYPE CreateStorage(const OLECHAR* name, DWORD mode, DWORD reserved1, DWORD reserved2,
                                          IStorage** storage) override {
    if (!storage) return STG_E_INVALIDPOINTER;
    *storage = nullptr;
    return Guarded([&] {
      HRESULT hr = CheckCreate(name, mode, reserved1, reserved2, false);
      if (FAILED(hr)) return hr;
      std::lock_guard lock(doc_->mutex);
      // LevelOf gives 0 for the root, so up to kMaxDepth levels of storages can lie below it. The
      // limit also bounds the recursive walks over the tree.
      if (LevelOf(*element_) >= kMaxDepth) return STG_E_MEDIUMFULL;
      std::shared_ptr<Element> element;
      hr = AddChild(name, mode, true, &element);
      if (FAILED(hr)) return hr;
      return Storage::CreateInstance(nullptr, IidOf<IStorage>(), reinterpret_cast<void**>(storage), doc_,
                                     element, mode);
    });
  }

  HRESULT STDMETHODCALLTYPE OpenStorage(const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude,
                                        DWORD reserved, IStorage** storage) override {
    if (!storage) return STG_E_INVALIDPOINTER;
    *storage = nullptr;
    return Guarded([&] {
      if (priority || exclude || reserved) return STG_E_INVALIDPARAMETER;
      HRESULT hr = CheckOpen(name, mode, false);
      if (FAILED(hr)) return hr;
      std::lock_guard lock(doc_->mutex);
      std::shared_ptr<Element> element;
      hr = FindOpenable(name, mode, true, &element);
      if (FAILED(hr)) return hr;
      return Storage::CreateInstance(nullptr, IidOf<IStorage>(), reinterpret_cast<void**>(storage), doc_,
                                     element, mode);
    });
  }

  HRESULT STDMETHODCALLTYPE CopyTo(DWORD excluded_iid_count, const IID* excluded_iids, SNB exclude,
                                   IStorage* destination) override {
    if (!destination || (excluded_iid_count > 0 && !excluded_iids)) return STG_E_INVALIDPOINTER;
    return Guarded([&] {
      bool copy_storages = true;
      bool copy_streams = true;
      // IStorage in the list leaves out child storages and IStream leaves out streams; other
      // interface ids have no effect.
      for (DWORD i = 0; i < excluded_iid_count; ++i) {
        if (excluded_iids[i] == IidOf<IStorage>()) copy_storages = false;
        if (excluded_iids[i] == IidOf<IStream>()) copy_streams = false;
      }
      // A fixed snapshot also lets the copy end when the destination lies inside the source:
      // elements added during the copy aren't part of it.
      std::shared_ptr<Element> snapshot;
      HRESULT hr = Snapshot(element_, &snapshot);
      if (FAILED(hr)) return hr;
      // The destination is written from the snapshot without this file's lock held: it may
      // be another file, or this one.
      return CopyContentInto(*snapshot, destination, copy_storages, copy_streams, exclude);
    });
  }

  HRESULT STDMETHODCALLTYPE MoveElementTo(const OLECHAR* name, IStorage* destination, const OLECHAR* new_name,
                                          DWORD flags) override {
    return Guarded([&] {
      HRESULT hr = CheckName(name);
      if (FAILED(hr)) return hr;
      hr = CheckName(new_name);
      if (FAILED(hr)) return hr;
      if (!destination) return STG_E_INVALIDPOINTER;
      if (flags != STGMOVE_MOVE && flags != STGMOVE_COPY) return STG_E_INVALIDFLAG;
      std::shared_ptr<Element> snapshot;
      {
        // The lock covers taking the snapshot but not the writing, so two files being moved into
        // each other don't wait on each other's mutex.
        std::lock_guard lock(doc_->mutex);
        if (element_->reverted) return STG_E_REVERTED;
        // Tested before anything is copied, because a move that can't delete its source would
        // leave the element in both places.
        if (flags == STGMOVE_MOVE && !CanWrite(mode_)) return STG_E_ACCESSDENIED;
        std::shared_ptr<Element> element = FindChild(*element_, name);
        if (!element) return STG_E_FILENOTFOUND;
        hr = Snapshot(element, &snapshot);
        if (FAILED(hr)) return hr;
      }
      // Merging is off, so a name already taken in one of this class's storages fails the call.
      // Moving an element onto itself therefore stops here, before the source is destroyed.
      hr = WriteElementInto(*snapshot, destination, new_name, false);
      if (FAILED(hr)) return hr;
      // DestroyElement looks the name up again under a new lock, so it acts on whatever bears the
      // name by then. If it fails, the copy stays in the destination.
      return flags == STGMOVE_MOVE ? DestroyElement(name) : S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE Commit(DWORD flags) override {
    if (flags & ~kKnownCommitFlags) return STG_E_INVALIDFLAG;
    return Guarded([&] {
      std::lock_guard lock(doc_->mutex);
      if (element_->reverted) return STG_E_REVERTED;
      return doc_->CommitFrom(IsRoot());
    });
  }

  HRESULT STDMETHODCALLTYPE Revert() override {
    return Guarded([&] {
      std::lock_guard lock(doc_->mutex);
      if (element_->reverted) return STG_E_REVERTED;
      // Direct mode has nothing to go back to, and an inner storage keeps no version of its own,
      // so both succeed without doing anything.
      if (!IsRoot() || !doc_->transacted || !doc_->dirty) return S_OK;
      std::vector<uint8_t> bytes;
      // The last committed state is read and parsed into a separate tree first. If either step
      // fails, the current tree is still whole.
      HRESULT hr = ReadAll(doc_->lock_bytes.Get(), &bytes);
      if (FAILED(hr)) return hr;
      Element fresh;
      size_t count = 0;
      uint64_t content = 0;
      hr = ReadCompoundFile(bytes, &fresh, &count, &content);
      if (FAILED(hr)) return hr;
      // Objects open on the old children now answer STG_E_REVERTED and have to be opened again.
      // The root element stays the same, so this storage remains usable.
      for (const auto& child : element_->children) MarkReverted(*child);
      element_->children = std::move(fresh.children);
      // fresh is a local that ends with this call, so the children must point to the element that
      // now holds them.
      for (const auto& child : element_->children) child->parent = element_.get();
      element_->clsid = fresh.clsid;
      element_->state_bits = 0;
      // The totals have to follow the replaced tree, or the limits would be checked against
      // elements that are gone.
      doc_->element_count = count;
      doc_->content_bytes = content;
      doc_->dirty = false;
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE EnumElements(DWORD reserved1, void* reserved2, DWORD reserved3,
                                         IEnumSTATSTG** elements) override {
    if (!elements) return STG_E_INVALIDPOINTER;
    *elements = nullptr;
    return Guarded([&] {
      if (reserved1 || reserved2 || reserved3) return STG_E_INVALIDPARAMETER;
      EnumStatStg::Items items;
      {
        std::lock_guard lock(doc_->mutex);
        if (element_->reverted) return STG_E_REVERTED;
        for (const auto& child : element_->children) {
          StatItem item{};
          // Names are left out of the STATSTG and copied into the item instead; the enumerator
          // allocates one for each item it hands out.
          FillStat(*doc_, *child, 0, STATFLAG_NONAME, &item.stat);
          item.name = child->name;
          items.push_back(std::move(item));
        }
      }
      // The items are copies, so sorting needs no lock, and later changes to the storage don't
      // show in the enumerator.
      std::sort(items.begin(), items.end(),
                [](const StatItem& a, const StatItem& b) { return NameBefore(a.name, b.name); });
      return EnumStatStg::Make(std::move(items), elements);
    });
  }

  HRESULT STDMETHODCALLTYPE DestroyElement(const OLECHAR* name) override {
    return Guarded([&] {
      HRESULT hr = CheckName(name);
      if (FAILED(hr)) return hr;
      std::lock_guard lock(doc_->mutex);
      hr = CheckWritable();
      if (FAILED(hr)) return hr;
      std::shared_ptr<Element> element = FindChild(*element_, name);
      if (!element) return STG_E_FILENOTFOUND;
      // The open count isn't consulted: an element in use can be destroyed, and the objects open
      // on it are reverted.
      doc_->Remove(*element_, element);
      Touch();
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE RenameElement(const OLECHAR* old_name, const OLECHAR* new_name) override {
    return Guarded([&] {
      HRESULT hr = CheckName(old_name);
      if (FAILED(hr)) return hr;
      hr = CheckName(new_name);
      if (FAILED(hr)) return hr;
      std::lock_guard lock(doc_->mutex);
      hr = CheckWritable();
      if (FAILED(hr)) return hr;
      std::shared_ptr<Element> element = FindChild(*element_, old_name);
      if (!element) return STG_E_FILENOTFOUND;
      std::shared_ptr<Element> taken = FindChild(*element_, new_name);
      // Finding the element itself under the new name is fine, which allows a change of case such
      // as "data" to "DATA". Another element of that name, or an open one, stops the rename.
      if ((taken && taken != element) || element->open_count > 0) return STG_E_ACCESSDENIED;
      element->name = new_name;
      doc_->dirty = true;
      Touch();
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE SetElementTimes(const OLECHAR* name, const FILETIME* created,
                                            const FILETIME* accessed, const FILETIME* modified) override {
    return Guarded([&] {
      if (name) {
        HRESULT hr = CheckName(name);
        if (FAILED(hr)) return hr;
      }
      std::lock_guard lock(doc_->mutex);
      HRESULT hr = CheckWritable();
      if (FAILED(hr)) return hr;
      // A null name means this storage itself, and a null time pointer leaves that time as it is.
      std::shared_ptr<Element> element = name ? FindChild(*element_, name) : element_;
      if (!element) return STG_E_FILENOTFOUND;
      if (created) element->created = *created;
      if (accessed) element->accessed = *accessed;
      if (modified) element->modified = *modified;
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE SetClass(REFCLSID clsid) override {
    std::lock_guard lock(doc_->mutex);
    HRESULT hr = CheckWritable();
    if (FAILED(hr)) return hr;
    element_->clsid = clsid;
    doc_->dirty = true;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE SetStateBits(DWORD bits, DWORD mask) override {
    std::lock_guard lock(doc_->mutex);
    HRESULT hr = CheckWritable();
    if (FAILED(hr)) return hr;
    // Bits outside the mask keep their value: state 0x0F with bits 0x05 and mask 0x03 becomes
    // 0x0D.
    element_->state_bits = (element_->state_bits & ~mask) | (bits & mask);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) override {
    if (HRESULT hr = zelvo::com::CheckStatArguments(stat, flags); FAILED(hr)) return hr;
    std::lock_guard lock(doc_->mutex);
    if (element_->reverted) return STG_E_REVERTED;
    FillStat(*doc_, *element_, mode_, flags, stat);
    // A missing name is an error except for a root whose byte array has none.
    if (!(flags & STATFLAG_NONAME) && !stat->pwcsName && (!IsRoot() || doc_->has_name))
      return STG_E_INSUFFICIENTMEMORY;
    return S_OK;
  }

 private:
  bool IsRoot() const { return element_ == doc_->root; }

  // With the document's mutex held.
  HRESULT CheckWritable() const {
    if (element_->reverted) return STG_E_REVERTED;
    return CanWrite(mode_) ? S_OK : STG_E_ACCESSDENIED;
  }

  void Touch() { element_->modified = Now(); }

  HRESULT CheckCreate(const OLECHAR* name, DWORD mode, DWORD reserved1, DWORD reserved2, bool stream) const {
    HRESULT hr = CheckName(name);
    if (FAILED(hr)) return hr;
    hr = CheckElementMode(mode, stream);
    if (FAILED(hr)) return hr;
    return reserved1 || reserved2 ? STG_E_INVALIDPARAMETER : S_OK;
  }

  HRESULT CheckOpen(const OLECHAR* name, DWORD mode, bool stream) const {
    HRESULT hr = CheckName(name);
    if (FAILED(hr)) return hr;
    hr = CheckElementMode(mode, stream);
    if (FAILED(hr)) return hr;
    // STGM_CREATE passes CheckElementMode because creation uses it, so opening has to refuse it
    // separately.
    return mode & STGM_CREATE ? STG_E_INVALIDFLAG : S_OK;
  }

  // With the document's mutex held: a new child, replacing one of that name under STGM_CREATE.
  HRESULT AddChild(const OLECHAR* name, DWORD mode, bool is_storage, std::shared_ptr<Element>* out) {
    HRESULT hr = CheckWritable();
    if (FAILED(hr)) return hr;
    if (std::shared_ptr<Element> existing = FindChild(*element_, name)) {
      if (!(mode & STGM_CREATE)) return STG_E_FILEALREADYEXISTS;
      // Looks at the open count of the element itself. Objects open deeper inside a replaced
      // storage don't prevent this and are reverted by Remove.
      if (existing->open_count > 0) return STG_E_ACCESSDENIED;
      doc_->Remove(*element_, existing);
    }
    // Tested after the removal, so replacing an element still works in a document that was full.
    if (doc_->element_count >= kMaxElements) return STG_E_MEDIUMFULL;
    auto element = std::make_shared<Element>();
    element->name = name;
    element->is_storage = is_storage;
    element->parent = element_.get();
    // Streams are left without times of their own here.
    if (is_storage) element->created = element->modified = Now();
    element_->children.push_back(element);
    ++doc_->element_count;
    doc_->dirty = true;
    Touch();
    *out = std::move(element);
    return S_OK;
  }

  // With the document's mutex held: a child that may be opened with mode (whose flags are
  // checked already).
  HRESULT FindOpenable(const OLECHAR* name, DWORD mode, bool is_storage,
                       std::shared_ptr<Element>* out) const {
    if (element_->reverted) return STG_E_REVERTED;
    // A child can't be opened with more access than this storage has: read-write under a read-only
    // storage is denied, as is reading under a write-only one.
    if ((CanWrite(mode) && !CanWrite(mode_)) || (CanRead(mode) && !CanRead(mode_))) return STG_E_ACCESSDENIED;
    std::shared_ptr<Element> element = FindChild(*element_, name);
    // An element of the other kind is reported as not found, not as a conflict. WriteElementInto
    // builds on that answer.
    if (!element || element->is_storage != is_storage) return STG_E_FILENOTFOUND;
    // Elements are opened exclusively, so one already open is refused whatever access is asked
    // for.
    if (element->open_count > 0) return STG_E_ACCESSDENIED;
    *out = std::move(element);
    return S_OK;
  }

  HRESULT Snapshot(const std::shared_ptr<Element>& element, std::shared_ptr<Element>* out) const {
    std::lock_guard lock(doc_->mutex);
    // Both are tested because the element may have been removed between the caller's lookup and
    // this lock, and this storage may have been too.
    if (element_->reverted || element->reverted) return STG_E_REVERTED;
    if (!CanRead(mode_)) return STG_E_ACCESSDENIED;
    *out = DeepCopy(*element);
    return S_OK;
  }
};

// The root storage of a document whose tree is read (or made) already.
HRESULT OpenRoot(const std::shared_ptr<Document>& doc, DWORD mode, IStorage** out) {
  STATSTG stat{};
  // The name is optional: if the byte array can't give one, the root just has none, and opening
  // goes on.
  if (SUCCEEDED(doc->lock_bytes->Stat(&stat, STATFLAG_DEFAULT)) && stat.pwcsName) {
    doc->name = stat.pwcsName;
    doc->has_name = true;
  }
  CoTaskMemFree(stat.pwcsName);
  // Must be set before the storage is handed out, since commits and the write at release depend on
  // both flags.
  doc->writable = CanWrite(mode);
  doc->transacted = (mode & STGM_TRANSACTED) != 0;
  return Storage::CreateInstance(nullptr, IidOf<IStorage>(), reinterpret_cast<void**>(out), doc, doc->root,
                                 mode);
}

HRESULT CheckRootMode(DWORD mode) {
  HRESULT hr = CheckModeBits(mode);
  if (FAILED(hr)) return hr;
  // Unlike the mode of an inner element, the root's may have any share mode, be transacted or
  // carry STGM_SIMPLE.
  return mode & (STGM_CONVERT | STGM_PRIORITY) ? STG_E_INVALIDFLAG : S_OK;
}

// What opening an existing root storage refuses before anything is read.
HRESULT CheckOpenArguments(IStorage* priority, SNB exclude, DWORD reserved, DWORD mode) {
  if (priority || exclude || reserved) return STG_E_INVALIDPARAMETER;
  HRESULT hr = CheckRootMode(mode);
  if (FAILED(hr)) return hr;
  // Both flags belong to creating a file and are refused when opening one.
  return mode & (STGM_CREATE | STGM_DELETEONRELEASE) ? STG_E_INVALIDFLAG : S_OK;
}

// Translates the errno of a failed open or mkstemp. It must be read before another call can change
// it; values without a counterpart become E_FAIL.
HRESULT ErrnoResult(int error) {
  switch (error) {
    case ENOENT:
      return STG_E_FILENOTFOUND;
    case ENOTDIR:
      return STG_E_PATHNOTFOUND;
    case EEXIST:
      return STG_E_FILEALREADYEXISTS;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return STG_E_ACCESSDENIED;
    case ENOSPC:
      return STG_E_MEDIUMFULL;
    case ENAMETOOLONG:
      return STG_E_INVALIDNAME;
    default:
      return E_FAIL;
  }
}

}  // namespace
}  // namespace zelvo::com::storage

using zelvo::com::storage::Document;
using zelvo::com::storage::Element;

HRESULT StgIsStorageILockBytes(ILockBytes* lock_bytes) {
  if (!lock_bytes) return STG_E_INVALIDPOINTER;
  uint8_t signature[8] = {};
  ULONG got = 0;
  HRESULT hr = lock_bytes->ReadAt(ULARGE_INTEGER{0}, signature, sizeof signature, &got);
  if (FAILED(hr)) return hr;
  // S_FALSE means the bytes could be read but aren't a compound file, which includes fewer than
  // eight bytes. Since SUCCEEDED holds for it as well, callers must compare with S_OK.
  return got == sizeof signature &&
                 std::memcmp(signature, zelvo::com::storage::kSignature, sizeof signature) == 0
             ? S_OK
             : S_FALSE;
}

HRESULT StgCreateDocfileOnILockBytes(ILockBytes* lock_bytes, DWORD mode, DWORD reserved, IStorage** storage) {
  if (!storage) return STG_E_INVALIDPOINTER;
  *storage = nullptr;
  if (!lock_bytes) return STG_E_INVALIDPOINTER;
  if (reserved) return STG_E_INVALIDPARAMETER;
  using namespace zelvo::com::storage;
  HRESULT hr = CheckRootMode(mode);
  if (FAILED(hr)) return hr;
  // Creation writes an image at once, so a read-only mode can't work. Deleting on release needs a
  // path, which a byte array doesn't have; StgCreateDocfile handles that flag itself.
  if (!CanWrite(mode) || (mode & STGM_DELETEONRELEASE)) return STG_E_INVALIDFLAG;
  return Guarded([&] {
    // Without STGM_CREATE, existing content is protected: any size above zero is refused. With the
    // flag, the save below overwrites what was there.
    if (!(mode & STGM_CREATE)) {
      STATSTG stat{};
      HRESULT hr = lock_bytes->Stat(&stat, STATFLAG_NONAME);
      if (FAILED(hr)) return hr;
      CoTaskMemFree(stat.pwcsName);
      if (stat.cbSize.QuadPart > 0) return STG_E_FILEALREADYEXISTS;
    }
    auto doc = std::make_shared<Document>();
    doc->lock_bytes = lock_bytes;
    doc->root = std::make_shared<Element>();
    doc->root->is_storage = true;
    doc->root->created = doc->root->modified = Now();
    ComPtr<IStorage> root;
    HRESULT hr = OpenRoot(doc, mode, root.Out());
    if (FAILED(hr)) return hr;
    {
      std::lock_guard lock(doc->mutex);
      // Writes the empty tree straight away, in transacted mode too, so the byte array holds a
      // compound file from the start and Revert has something to read.
      hr = doc->Save();
    }
    if (FAILED(hr)) {
      doc->dirty = false;  // nothing to write at release either
      return hr;
    }
    *storage = root.Detach();
    return S_OK;
  });
}

HRESULT StgOpenStorageOnILockBytes(ILockBytes* lock_bytes, IStorage* priority, DWORD mode, SNB exclude,
                                   DWORD reserved, IStorage** storage) {
  if (!storage) return STG_E_INVALIDPOINTER;
  *storage = nullptr;
  if (!lock_bytes) return STG_E_INVALIDPOINTER;
  using namespace zelvo::com::storage;
  HRESULT hr = CheckOpenArguments(priority, exclude, reserved, mode);
  if (FAILED(hr)) return hr;
  return Guarded([&] {
    std::vector<uint8_t> bytes;
    HRESULT hr = ReadAll(lock_bytes, &bytes);
    if (FAILED(hr)) return hr;
    auto doc = std::make_shared<Document>();
    doc->lock_bytes = lock_bytes;
    doc->root = std::make_shared<Element>();
    doc->root->is_storage = true;
    // If parsing fails, the document goes away without writing, because OpenRoot hasn't marked it
    // writable yet.
    hr = ReadCompoundFile(bytes, doc->root.get(), &doc->element_count, &doc->content_bytes);
    if (FAILED(hr)) return hr;
    return OpenRoot(doc, mode, storage);
  });
}

HRESULT StgIsStorageFile(const OLECHAR* name) {
  if (!name) return STG_E_INVALIDNAME;
  int fd = open(Utf16ToUtf8(name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return zelvo::com::storage::ErrnoResult(errno);
  uint8_t signature[8] = {};
  ssize_t got = 0;
  do {
    got = pread(fd, signature, sizeof signature, 0);
  } while (got < 0 && errno == EINTR);
  close(fd);
  if (got < 0) return STG_E_READFAULT;
  return got == sizeof signature &&
                 std::memcmp(signature, zelvo::com::storage::kSignature, sizeof signature) == 0
             ? S_OK
             : S_FALSE;
}

HRESULT StgCreateDocfile(const OLECHAR* name, DWORD mode, DWORD reserved, IStorage** storage) {
  if (!storage) return STG_E_INVALIDPOINTER;
  *storage = nullptr;
  if (reserved) return STG_E_INVALIDPARAMETER;
  using namespace zelvo::com::storage;
  HRESULT hr = CheckRootMode(mode);
  if (FAILED(hr)) return hr;
  if (!CanWrite(mode)) return STG_E_INVALIDFLAG;
  return Guarded([&] {
    std::string path;
    int fd = -1;
    std::string delete_path;
    if (!name) {
      const char* folder = getenv("TMPDIR");
      path = std::string(folder && *folder ? folder : "/tmp") + "/zelvo-docfile-XXXXXX";
      // mkstemp replaces the X characters in place, so path holds the real name afterwards.
      fd = mkstemp(path.data());
      if (fd < 0) return ErrnoResult(errno);
      unlink(path.c_str());  // a temporary file lives as long as it is open
    } else {
      path = Utf16ToUtf8(name);
      // Without STGM_CREATE an existing file must not be touched: O_EXCL makes open fail with
      // EEXIST, which becomes STG_E_FILEALREADYEXISTS. Reading is needed even for write-only
      // modes, as Revert reads the file back.
      const int flags = O_RDWR | O_CREAT | O_CLOEXEC | ((mode & STGM_CREATE) ? O_TRUNC : O_EXCL);
      fd = open(path.c_str(), flags, 0666);
      if (fd < 0) return ErrnoResult(errno);
      // The path goes to the byte array object, which gets the deletion as its task. A temporary
      // file needs none, having been unlinked already.
      if (mode & STGM_DELETEONRELEASE) delete_path = path;
    }
    ComPtr<ILockBytes> lock_bytes;
    HRESULT hr =
        zelvo::com::CreateILockBytesOnFileDescriptor(fd, Utf8ToUtf16(path), delete_path, lock_bytes.Out());
    if (FAILED(hr)) return hr;
    // The open above has settled whether existing content may go, so STGM_CREATE is added to skip
    // a second test. STGM_DELETEONRELEASE is taken out because the callee refuses it.
    return StgCreateDocfileOnILockBytes(lock_bytes.Get(), (mode | STGM_CREATE) & ~STGM_DELETEONRELEASE, 0,
                                        storage);
  });
}

HRESULT StgOpenStorage(const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude, DWORD reserved,
                       IStorage** storage) {
  if (!storage) return STG_E_INVALIDPOINTER;
  *storage = nullptr;
  if (!name) return STG_E_INVALIDNAME;
  using namespace zelvo::com::storage;
  HRESULT hr = CheckOpenArguments(priority, exclude, reserved, mode);
  if (FAILED(hr)) return hr;
  return Guarded([&] {
    const std::string path = Utf16ToUtf8(name);
    // Write-only access still opens the file for reading, since the whole tree is loaded before
    // the storage exists.
    int fd = open(path.c_str(), (CanWrite(mode) ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) return ErrnoResult(errno);
    ComPtr<ILockBytes> lock_bytes;
    HRESULT hr = zelvo::com::CreateILockBytesOnFileDescriptor(fd, name, std::string(), lock_bytes.Out());
    if (FAILED(hr)) return hr;
    return StgOpenStorageOnILockBytes(lock_bytes.Get(), nullptr, mode, nullptr, 0, storage);
  });
}

HRESULT ReadClassStg(IStorage* storage, CLSID* clsid) {
  if (!clsid) return E_INVALIDARG;
  *clsid = GUID_NULL;
  if (!storage) return E_INVALIDARG;
  STATSTG stat{};
  HRESULT hr = storage->Stat(&stat, STATFLAG_NONAME);
  if (FAILED(hr)) return hr;
  // No name was asked for, but one that an implementation returned anyway is freed here; a null
  // pointer is harmless.
  CoTaskMemFree(stat.pwcsName);
  *clsid = stat.clsid;
  return S_OK;
}

HRESULT WriteClassStg(IStorage* storage, REFCLSID clsid) {
  if (!storage) return E_INVALIDARG;
  return storage->SetClass(clsid);
}
