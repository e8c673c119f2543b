// Compound files through IStorage: building, committing and reading back, the rules for
// elements, copying and moving, the modes, the limits, and damaged files.
#include "platform/com/storage.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/text.h"
#include "testing/hr_matchers.h"
#include "testing/program_output.h"

namespace {

// Elements inside a storage must be opened exclusively; other sharing modes get STG_E_INVALIDFLAG,
// as RulesForElements checks.
constexpr DWORD kRW = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
// STGM_READ is zero, so only the sharing bits are set here.
constexpr DWORD kRead = STGM_READ | STGM_SHARE_EXCLUSIVE;
constexpr CLSID kRootClass = MakeGuid("6A1F0E32-5B7C-4D8E-9F01-23456789AB01");
constexpr CLSID kSubClass = MakeGuid("6A1F0E32-5B7C-4D8E-9F01-23456789AB02");
constexpr CLSID kDeepClass = MakeGuid("6A1F0E32-5B7C-4D8E-9F01-23456789AB03");

std::string ClassText(REFCLSID clsid) {
  // A GUID in braces takes 38 characters and a terminator, 39 in all.
  OLECHAR text[40];
  StringFromGUID2(clsid, text, 40);
  return Utf16ToUtf8(text);
}

// A byte array over a new block holding bytes.
ComPtr<ILockBytes> LockBytesWith(const std::string& bytes) {
  HGLOBAL global = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  // A block of zero bytes has nothing to lock or copy into.
  if (!bytes.empty()) {
    std::memcpy(GlobalLock(global), bytes.data(), bytes.size());
    GlobalUnlock(global);
  }
  ComPtr<ILockBytes> lock_bytes;
  // TRUE hands the block to the byte array, which frees it on its last release, so it is not freed
  // here.
  EXPECT_HR(S_OK, CreateILockBytesOnHGlobal(global, TRUE, lock_bytes.Out()));
  return lock_bytes;
}

std::string BytesOf(ILockBytes* lock_bytes) {
  HGLOBAL global = nullptr;
  // The handle is borrowed: the byte array still owns the block, and the result is a copy that
  // later writes do not change.
  EXPECT_HR(S_OK, GetHGlobalFromILockBytes(lock_bytes, &global));
  const SIZE_T size = GlobalSize(global);
  if (size == 0) return {};
  std::string bytes(static_cast<const char*>(GlobalLock(global)), size);
  GlobalUnlock(global);
  return bytes;
}

HRESULT WriteStream(IStorage* storage, const char16_t* name, const std::string& content) {
  ComPtr<IStream> stream;
  // STGM_CREATE replaces an element of the same name instead of failing. The stream is released on
  // return, so the element can be opened again at once.
  HRESULT hr = storage->CreateStream(name, kRW | STGM_CREATE, 0, 0, stream.Out());
  if (FAILED(hr)) return hr;
  return stream->Write(content.data(), static_cast<ULONG>(content.size()), nullptr);
}

std::string ReadStream(IStorage* storage, const char16_t* name) {
  ComPtr<IStream> stream;
  HRESULT hr = storage->OpenStream(name, nullptr, kRead, 0, stream.Out());
  // A failure becomes text such as the error's name in angle brackets, so a comparison with
  // expected content fails and shows the code.
  if (FAILED(hr)) return "<" + HResultName(hr) + ">";
  std::string content;
  char buffer[4096];
  ULONG read = 0;
  while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &read)) && read > 0) content.append(buffer, read);
  // A Read that fails midway also ends the loop, leaving the content short; DumpInto notices that
  // by comparing sizes.
  return content;
}

// Every element below storage, one line each: path, kind, and the size and a short sample of
// a stream or the class of a storage. Recursion stops at a depth no test builds.
void DumpInto(IStorage* storage, const std::string& path, int depth, std::string* out) {
  if (depth > 8) return;
  ComPtr<IEnumSTATSTG> elements;
  // A fatal assertion leaves only this call; the callers continue with whatever out holds by then.
  ASSERT_HR(S_OK, storage->EnumElements(0, nullptr, 0, elements.Out()));
  STATSTG stat{};
  // Next answers S_FALSE once nothing is left. Each name is allocated for the caller, so it is
  // copied and freed at once, before an assertion below can return.
  while (elements->Next(1, &stat, nullptr) == S_OK) {
    const std::u16string name = stat.pwcsName;
    CoTaskMemFree(stat.pwcsName);
    std::string printable;
    // Control characters would be invisible in a failure message: the leading \x05 of a property
    // set name is shown as '#'.
    for (char16_t c : name) printable += c < 0x20 ? '#' : static_cast<char>(c);
    const std::string here = path + "/" + printable;
    if (stat.type == STGTY_STORAGE) {
      *out += here + " storage " + ClassText(stat.clsid) + "\n";
      ComPtr<IStorage> sub;
      // Opened by the real name, since the printable one may differ, and only for reading, so that
      // Dump also works on a storage opened read-only.
      ASSERT_HR(S_OK, storage->OpenStorage(name.c_str(), nullptr, kRead, nullptr, 0, sub.Out()));
      DumpInto(sub.Get(), here, depth + 1, out);
    } else {
      const std::string content = ReadStream(storage, name.c_str());
      *out += here + " stream " + std::to_string(stat.cbSize.QuadPart) + " " + content.substr(0, 8) + "\n";
      // The size in the directory must agree with the bytes actually read. The damage tests rely
      // on this too, as they dump whatever opens.
      EXPECT_EQ(stat.cbSize.QuadPart, content.size()) << here;
    }
  }
}

std::string Dump(IStorage* storage) {
  std::string out;
  DumpInto(storage, "", 0, &out);
  return out;
}

ComPtr<IStorage> CreateDocfile(ILockBytes* lock_bytes, DWORD extra = 0) {
  ComPtr<IStorage> root;
  // Tests often pass a temporary byte array that is released at the end of the calling statement,
  // so the storage must hold a reference of its own.
  EXPECT_HR(S_OK, StgCreateDocfileOnILockBytes(lock_bytes, kRW | STGM_CREATE | extra, 0, root.Out()));
  return root;
}

ComPtr<IStorage> Open(ILockBytes* lock_bytes, DWORD mode) {
  ComPtr<IStorage> root;
  // A failure is recorded without stopping the test, so callers that need the root check it.
  EXPECT_HR(S_OK, StgOpenStorageOnILockBytes(lock_bytes, nullptr, mode, nullptr, 0, root.Out()));
  return root;
}

std::string Pattern(size_t size) {
  std::string text(size, '\0');
  // The step of 7 visits all 26 letters before repeating: a, h, o, v, c, j, q, x and so on. Since
  // neither 512 nor 64 is a multiple of 26, content shifted by one sector or mini sector does not
  // match.
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7) % 26);
  return text;
}

// A compound file with nested storages, several streams (small and large) and classes.
std::string BuildSample() {
  ComPtr<ILockBytes> lock_bytes = LockBytesWith("");
  {
    // The inner scope releases every storage and stream before the bytes are taken below.
    ComPtr<IStorage> root = CreateDocfile(lock_bytes.Get());
    EXPECT_HR(S_OK, WriteClassStg(root.Get(), kRootClass));
    EXPECT_HR(S_OK, WriteStream(root.Get(), u"Contents", "abc"));
    EXPECT_HR(S_OK, WriteStream(root.Get(), u"\x05SummaryInformation", "summary"));
    ComPtr<IStorage> sub;
    EXPECT_HR(S_OK, root->CreateStorage(u"Sub", kRW, 0, 0, sub.Out()));
    EXPECT_HR(S_OK, sub->SetClass(kSubClass));
    // At 10000 bytes this is above the format's 4096-byte cutoff, so it gets a chain of its own,
    // 20 sectors of 512 bytes. The short streams share the mini stream, so the sample covers both
    // ways of storing content.
    EXPECT_HR(S_OK, WriteStream(sub.Get(), u"Data", Pattern(10000)));
    EXPECT_HR(S_OK, WriteStream(sub.Get(), u"Empty", ""));
    ComPtr<IStorage> deep;
    EXPECT_HR(S_OK, sub->CreateStorage(u"Deep", kRW, 0, 0, deep.Out()));
    EXPECT_HR(S_OK, deep->SetClass(kDeepClass));
    EXPECT_HR(S_OK, WriteStream(deep.Get(), u"Leaf", "leaf"));
    ComPtr<IStorage> empty;
    EXPECT_HR(S_OK, root->CreateStorage(u"EmptyStorage", kRW, 0, 0, empty.Out()));
    EXPECT_HR(S_OK, root->Commit(STGC_DEFAULT));
  }
  return BytesOf(lock_bytes.Get());
}

// Siblings come in directory order, shorter names first: Sub has 3 characters, Contents 8,
// EmptyStorage 12 and the summary name 19. Inside Sub, Data and Deep tie at 4 and are ordered by
// their letters, before Empty. The sample text of a stream is cut to 8 characters.
const std::string kSampleDump = "/Sub storage " + ClassText(kSubClass) +
                                "\n"
                                "/Sub/Data stream 10000 ahovcjqx\n"
                                "/Sub/Deep storage " +
                                ClassText(kDeepClass) +
                                "\n"
                                "/Sub/Deep/Leaf stream 4 leaf\n"
                                "/Sub/Empty stream 0 \n"
                                "/Contents stream 3 abc\n"
                                "/EmptyStorage storage " +
                                ClassText(GUID_NULL) +
                                "\n"
                                "/#SummaryInformation stream 7 summary\n";

TEST(CompoundFileTest, WrittenTreeReadsBackThroughNewBytes) {
  const std::string file = BuildSample();
  // A new byte array over the same bytes shares no objects with the storage that wrote them, so
  // what is read can only come from the file itself.
  ComPtr<ILockBytes> copy = LockBytesWith(file);
  EXPECT_HR(S_OK, StgIsStorageILockBytes(copy.Get()));
  // A root may be opened with STGM_SHARE_DENY_WRITE, unlike the elements inside it.
  ComPtr<IStorage> root = Open(copy.Get(), STGM_READ | STGM_SHARE_DENY_WRITE);
  ASSERT_TRUE(root);
  EXPECT_EQ(kSampleDump, Dump(root.Get()));
  CLSID clsid{};
  ASSERT_HR(S_OK, ReadClassStg(root.Get(), &clsid));
  EXPECT_EQ(kRootClass, clsid);
  ComPtr<IStorage> sub;
  ASSERT_HR(S_OK, root->OpenStorage(u"SUB", nullptr, kRead, nullptr, 0, sub.Out()));
  EXPECT_EQ(Pattern(10000), ReadStream(sub.Get(), u"data")) << "names compare without regard to case";

  STATSTG stat{};
  ASSERT_HR(S_OK, root->Stat(&stat, STATFLAG_DEFAULT));
  EXPECT_EQ(STGTY_STORAGE, stat.type);
  EXPECT_EQ(nullptr, stat.pwcsName) << "a byte array over global memory has no name";
  EXPECT_EQ(kRootClass, stat.clsid);
  // Stat gives back the mode the root was opened with.
  EXPECT_EQ(STGM_READ | STGM_SHARE_DENY_WRITE, stat.grfMode);
  EXPECT_EQ(file, BytesOf(copy.Get())) << "reading changes nothing";
}

TEST(CompoundFileTest, StorageStreamsAreFullStreams) {
  ComPtr<IStorage> root = CreateDocfile(LockBytesWith("").Get());
  ComPtr<IStream> stream;
  ASSERT_HR(S_OK, root->CreateStream(u"Named", kRW, 0, 0, stream.Out()));
  ASSERT_HR(S_OK, stream->Write("0123456789", 10, nullptr));
  STATSTG stat{};
  ASSERT_HR(S_OK, stream->Stat(&stat, STATFLAG_DEFAULT));
  ASSERT_NE(nullptr, stat.pwcsName);
  EXPECT_EQ(u"Named", std::u16string(stat.pwcsName));
  // STATFLAG_DEFAULT allocates the name, and the caller frees it.
  CoTaskMemFree(stat.pwcsName);
  EXPECT_EQ(10u, stat.cbSize.QuadPart);
  EXPECT_EQ(kRW, stat.grfMode);

  ComPtr<IStream> clone;
  ASSERT_HR(S_OK, stream->Clone(clone.Out()));
  // A clone has its own position: moving it to 2 and reading two bytes gives "23" and leaves the
  // first stream at its end.
  ASSERT_HR(S_OK, clone->Seek(LARGE_INTEGER{2}, STREAM_SEEK_SET, nullptr));
  char two[2];
  ULONG read = 0;
  ASSERT_HR(S_OK, clone->Read(two, 2, &read));
  EXPECT_EQ("23", std::string(two, read));
  // Cuts the ten bytes to the first four, which is what the new reader finds below.
  ASSERT_HR(S_OK, stream->SetSize(ULARGE_INTEGER{4}));
  stream.Reset();
  // Both have to go before the stream can be opened again, as an element stays exclusive while a
  // clone of it is open.
  clone.Reset();
  EXPECT_EQ("0123", ReadStream(root.Get(), u"Named"));
  HGLOBAL global = nullptr;
  ComPtr<IStream> again;
  ASSERT_HR(S_OK, root->OpenStream(u"Named", nullptr, kRW, 0, again.Out()));
  // A stream inside a storage has no global memory block to hand out.
  EXPECT_HR(E_INVALIDARG, GetHGlobalFromStream(again.Get(), &global));
}

TEST(CompoundFileTest, SignatureDecidesWhatIsAStorage) {
  const std::string signature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  // The two calls look at different things. StgIsStorageILockBytes needs just the eight signature
  // bytes, while opening needs a valid header as well. So a bare signature counts as a storage but
  // fails to open with STG_E_INVALIDHEADER.
  struct Case {
    const char* name;
    std::string bytes;
    HRESULT is_storage;
    HRESULT open;
  };
  const Case kCases[] = {
      {"empty", "", S_FALSE, STG_E_FILEALREADYEXISTS},
      {"plain text", "just some text, not a compound file", S_FALSE, STG_E_FILEALREADYEXISTS},
      {"signature cut short", signature.substr(0, 7), S_FALSE, STG_E_FILEALREADYEXISTS},
      {"signature and nothing more", signature, S_OK, STG_E_INVALIDHEADER},
      {"a whole file", BuildSample(), S_OK, S_OK},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ComPtr<ILockBytes> lock_bytes = LockBytesWith(c.bytes);
    EXPECT_HR(c.is_storage, StgIsStorageILockBytes(lock_bytes.Get()));
    ComPtr<IStorage> root;
    EXPECT_HR(c.open, StgOpenStorageOnILockBytes(lock_bytes.Get(), nullptr, kRead, nullptr, 0, root.Out()));
    // The out pointer is set exactly when opening succeeds.
    EXPECT_EQ(c.open == S_OK, root != nullptr);
  }
  EXPECT_HR(STG_E_INVALIDPOINTER, StgIsStorageILockBytes(nullptr));

  ComPtr<IStorage> root;
  ComPtr<ILockBytes> full = LockBytesWith("something");
  // Without STGM_CREATE, bytes that already hold something are refused and left as they were.
  EXPECT_HR(STG_E_FILEALREADYEXISTS, StgCreateDocfileOnILockBytes(full.Get(), kRW, 0, root.Out()));
  EXPECT_EQ("something", BytesOf(full.Get()));
  // Creating needs write access, so a read mode is refused even together with STGM_CREATE.
  EXPECT_HR(STG_E_INVALIDFLAG, StgCreateDocfileOnILockBytes(full.Get(), kRead | STGM_CREATE, 0, root.Out()));
  ComPtr<ILockBytes> empty = LockBytesWith("");
  // With no bytes to overwrite, STGM_CREATE is not needed.
  ASSERT_HR(S_OK, StgCreateDocfileOnILockBytes(empty.Get(), kRW, 0, root.Out()));
  EXPECT_HR(S_OK, StgIsStorageILockBytes(empty.Get())) << "a new compound file is written at once";
}

TEST(CompoundFileTest, DirectModeWritesOnReleaseAndTransactedModeOnCommit) {
  ComPtr<ILockBytes> lock_bytes = LockBytesWith("");
  {
    ComPtr<IStorage> root = CreateDocfile(lock_bytes.Get());
    ComPtr<IStorage> sub;
    ASSERT_HR(S_OK, root->CreateStorage(u"Sub", kRW, 0, 0, sub.Out()));
    root.Reset();  // the file is written when its last object goes, not its root
    // Written after the root was released, so this shows that the remaining storage keeps the file
    // alive and still gets its changes saved.
    ASSERT_HR(S_OK, WriteStream(sub.Get(), u"Direct", "1"));
  }
  EXPECT_EQ("/Sub storage " + ClassText(GUID_NULL) + "\n/Sub/Direct stream 1 1\n",
            Dump(Open(lock_bytes.Get(), kRead).Get()));

  const DWORD transacted = kRW | STGM_TRANSACTED;
  {
    // The root goes out of scope without a commit, which drops both streams, including the one
    // whose own storage was committed.
    ComPtr<IStorage> root = Open(lock_bytes.Get(), transacted);
    ASSERT_HR(S_OK, WriteStream(root.Get(), u"Dropped", "x"));
    ComPtr<IStorage> sub;
    ASSERT_HR(S_OK, root->OpenStorage(u"Sub", nullptr, kRW, nullptr, 0, sub.Out()));
    ASSERT_HR(S_OK, WriteStream(sub.Get(), u"AlsoDropped", "y"));
    EXPECT_HR(S_OK, sub->Commit(STGC_DEFAULT))
        << "a storage below the root commits into the root's transaction";
  }
  const std::string unchanged = "/Sub storage " + ClassText(GUID_NULL) + "\n/Sub/Direct stream 1 1\n";
  EXPECT_EQ(unchanged, Dump(Open(lock_bytes.Get(), kRead).Get()));

  ComPtr<IStorage> root = Open(lock_bytes.Get(), transacted);
  ComPtr<IStream> open_stream;
  // Left open across the revert, so that the stream itself can be checked afterwards.
  ASSERT_HR(S_OK, root->CreateStream(u"Reverted", kRW, 0, 0, open_stream.Out()));
  ASSERT_HR(S_OK, root->Revert());
  // The stream was created in the discarded transaction, so the object outlives its element and
  // can only report that.
  EXPECT_HR(STG_E_REVERTED, open_stream->Write("z", 1, nullptr));
  EXPECT_EQ(unchanged, Dump(root.Get()));
  ASSERT_HR(S_OK, WriteStream(root.Get(), u"Kept", "k"));
  ASSERT_HR(S_OK, root->Commit(STGC_DEFAULT));
  // The root is still open here, so the bytes can only have come from the commit and not from a
  // release. They are copied into a new byte array for the second opening.
  EXPECT_EQ("/Sub storage " + ClassText(GUID_NULL) + "\n/Sub/Direct stream 1 1\n/Kept stream 1 k\n",
            Dump(Open(LockBytesWith(BytesOf(lock_bytes.Get())).Get(), kRead).Get()));
}

TEST(CompoundFileTest, RulesForElements) {
  // One call on a fresh storage that holds the stream S, with content "abc", and the closed, empty
  // storage T, and the result it must give.
  struct Case {
    const char* name;
    std::function<HRESULT(IStorage*)> act;
    HRESULT hr;
  };
  // Builds the action of a case. The inner lambda captures by value because it runs after this
  // call has returned; its stream is released on return, so only the HRESULT remains.
  auto create = [](const char16_t* name, DWORD mode, DWORD reserved = 0) {
    return [=](IStorage* s) {
      ComPtr<IStream> stream;
      return s->CreateStream(name, mode, reserved, 0, stream.Out());
    };
  };
  auto open = [](const char16_t* name, DWORD mode, void* reserved = nullptr) {
    return [=](IStorage* s) {
      ComPtr<IStream> stream;
      return s->OpenStream(name, reserved, mode, 0, stream.Out());
    };
  };
  // Always asks for read and write access, which the freshly created root allows.
  auto open_storage = [](const char16_t* name, IStorage* priority = nullptr) {
    return [=](IStorage* s) {
      ComPtr<IStorage> storage;
      return s->OpenStorage(name, priority, kRW, nullptr, 0, storage.Out());
    };
  };
  // 26 letters and 5 digits, the longest name allowed: a directory entry has room for 32 UTF-16
  // units, and one is the terminator.
  const char16_t* k31 = u"abcdefghijklmnopqrstuvwxyz01234";
  const char16_t* k32 = u"abcdefghijklmnopqrstuvwxyz012345";
  const Case kCases[] = {
      {"an existing name", create(u"S", kRW), STG_E_FILEALREADYEXISTS},
      {"an existing name in another case", create(u"s", kRW), STG_E_FILEALREADYEXISTS},
      {"replacing a stream", create(u"s", kRW | STGM_CREATE), S_OK},
      {"replacing a storage by a stream", create(u"T", kRW | STGM_CREATE), S_OK},
      {"31 characters", create(k31, kRW), S_OK},
      {"32 characters", create(k32, kRW), STG_E_INVALIDNAME},
      {"an empty name", create(u"", kRW), STG_E_INVALIDNAME},
      {"a slash", create(u"a/b", kRW), STG_E_INVALIDNAME},
      {"a backslash", create(u"a\\b", kRW), STG_E_INVALIDNAME},
      {"a colon", create(u"a:b", kRW), STG_E_INVALIDNAME},
      {"an exclamation mark", create(u"a!b", kRW), STG_E_INVALIDNAME},
      {"no name", create(nullptr, kRW), STG_E_INVALIDPOINTER},
      {"not exclusive", create(u"N", STGM_READWRITE | STGM_SHARE_DENY_WRITE), STG_E_INVALIDFLAG},
      {"a transacted stream", create(u"N", kRW | STGM_TRANSACTED), STG_E_INVALIDFLAG},
      {"an unknown mode bit", create(u"N", kRW | 0x80000000u), STG_E_INVALIDFLAG},
      {"reserved not zero", create(u"N", kRW, 1), STG_E_INVALIDPARAMETER},
      {"open a missing stream", open(u"missing", kRW), STG_E_FILENOTFOUND},
      {"open a storage as a stream", open(u"T", kRW), STG_E_FILENOTFOUND},
      {"open a stream as a storage", open_storage(u"S"), STG_E_FILENOTFOUND},
      {"open with STGM_CREATE", open(u"S", kRW | STGM_CREATE), STG_E_INVALIDFLAG},
      {"open with a reserved pointer", open(u"S", kRW, reinterpret_cast<void*>(1)), STG_E_INVALIDPARAMETER},
      {"open with a priority storage", open_storage(u"T", reinterpret_cast<IStorage*>(1)),
       STG_E_INVALIDPARAMETER},
      {"rename onto an existing name", [](IStorage* s) { return s->RenameElement(u"S", u"t"); },
       STG_E_ACCESSDENIED},
      {"rename a missing element", [](IStorage* s) { return s->RenameElement(u"X", u"Y"); },
       STG_E_FILENOTFOUND},
      {"rename", [](IStorage* s) { return s->RenameElement(u"S", u"U"); }, S_OK},
      {"rename to another case", [](IStorage* s) { return s->RenameElement(u"S", u"s"); }, S_OK},
      {"destroy a missing element", [](IStorage* s) { return s->DestroyElement(u"X"); }, STG_E_FILENOTFOUND},
      {"destroy a storage", [](IStorage* s) { return s->DestroyElement(u"t"); }, S_OK},
      {"commit with an unknown flag", [](IStorage* s) { return s->Commit(0x100); }, STG_E_INVALIDFLAG},
      {"enumerate with reserved values",
       [](IStorage* s) {
         ComPtr<IEnumSTATSTG> elements;
         return s->EnumElements(1, nullptr, 0, elements.Out());
       },
       STG_E_INVALIDPARAMETER},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new file for each case, since several of them rename, replace or destroy S or T.
    ComPtr<IStorage> root = CreateDocfile(LockBytesWith("").Get());
    ASSERT_HR(S_OK, WriteStream(root.Get(), u"S", "abc"));
    ComPtr<IStorage> storage;
    ASSERT_HR(S_OK, root->CreateStorage(u"T", kRW, 0, 0, storage.Out()));
    // T is closed first; left open, it would make the cases that open or replace it fail with
    // STG_E_ACCESSDENIED instead.
    storage.Reset();
    EXPECT_HR(c.hr, c.act(root.Get()));
  }
}

TEST(CompoundFileTest, RenameAndReplaceChangeWhatIsThere) {
  ComPtr<IStorage> root = CreateDocfile(LockBytesWith("").Get());
  ASSERT_HR(S_OK, WriteStream(root.Get(), u"S", "abc"));
  // Elements are found without regard to case, so "s" finds S.
  ASSERT_HR(S_OK, root->RenameElement(u"s", u"Renamed"));
  EXPECT_EQ("/Renamed stream 3 abc\n", Dump(root.Get()));
  // WriteStream passes STGM_CREATE, so this replaces the element that already matches the name.
  ASSERT_HR(S_OK, WriteStream(root.Get(), u"RENAMED", "new"));
  EXPECT_EQ("/RENAMED stream 3 new\n", Dump(root.Get())) << "a replaced element takes the new spelling";
}

TEST(CompoundFileTest, OpenElementsAreExclusive) {
  ComPtr<IStorage> root = CreateDocfile(LockBytesWith("").Get());
  ASSERT_HR(S_OK, WriteStream(root.Get(), u"S", "abc"));
  ComPtr<IStorage> storage;
  // Stays open to the end, for the refused second opening and for the destruction below.
  ASSERT_HR(S_OK, root->CreateStorage(u"T", kRW, 0, 0, storage.Out()));

  ComPtr<IStream> first;
  ASSERT_HR(S_OK, root->OpenStream(u"S", nullptr, kRW, 0, first.Out()));
  ComPtr<IStream> second;
  // Refused even for reading: no two objects share an element unless one was cloned from the
  // other.
  EXPECT_HR(STG_E_ACCESSDENIED, root->OpenStream(u"S", nullptr, kRead, 0, second.Out()));
  EXPECT_HR(STG_E_ACCESSDENIED, root->CreateStream(u"S", kRW | STGM_CREATE, 0, 0, second.Out()));
  EXPECT_HR(STG_E_ACCESSDENIED, root->RenameElement(u"S", u"U"));
  ComPtr<IStorage> other;
  EXPECT_HR(STG_E_ACCESSDENIED, root->OpenStorage(u"T", nullptr, kRW, nullptr, 0, other.Out()));
  ComPtr<IStream> clone;
  ASSERT_HR(S_OK, first->Clone(clone.Out()));
  // Releasing the original is not enough, since the clone holds the element open by itself.
  first.Reset();
  EXPECT_HR(STG_E_ACCESSDENIED, root->OpenStream(u"S", nullptr, kRead, 0, second.Out()))
      << "its clone is open";
  clone.Reset();
  // Succeeds once the last object on S is gone, which also shows that the earlier refusals left
  // nothing locked.
  ASSERT_HR(S_OK, root->OpenStream(u"S", nullptr, kRW, 0, second.Out()));

  // Destroying an open element reverts what is open on it.
  ASSERT_HR(S_OK, root->DestroyElement(u"S"));
  char byte = 0;
  EXPECT_HR(STG_E_REVERTED, second->Read(&byte, 1, nullptr));
  EXPECT_HR(STG_E_REVERTED, second->Write("x", 1, nullptr));
  STATSTG stat{};
  EXPECT_HR(STG_E_REVERTED, second->Stat(&stat, STATFLAG_NONAME));
  // The storage object on T is still open; its next call reports the loss, as the stream's calls
  // did.
  ASSERT_HR(S_OK, root->DestroyElement(u"T"));
  ComPtr<IStream> inside;
  EXPECT_HR(STG_E_REVERTED, storage->CreateStream(u"X", kRW, 0, 0, inside.Out()));
  EXPECT_EQ("", Dump(root.Get()));
}

TEST(CompoundFileTest, AccessFollowsTheModes) {
  ComPtr<ILockBytes> lock_bytes = LockBytesWith(BuildSample());
  // The sample is opened read-only, so each attempt to change it through the root must fail.
  ComPtr<IStorage> root = Open(lock_bytes.Get(), STGM_READ | STGM_SHARE_DENY_WRITE);
  ComPtr<IStream> stream;
  EXPECT_HR(STG_E_ACCESSDENIED, root->CreateStream(u"New", kRW, 0, 0, stream.Out()));
  EXPECT_HR(STG_E_ACCESSDENIED, root->OpenStream(u"Contents", nullptr, kRW, 0, stream.Out()))
      << "more access than the parent has";
  EXPECT_HR(STG_E_ACCESSDENIED, root->SetClass(kSubClass));
  EXPECT_HR(STG_E_ACCESSDENIED, root->DestroyElement(u"Contents"));
  ASSERT_HR(S_OK, root->OpenStream(u"Contents", nullptr, kRead, 0, stream.Out()));
  // The stream was opened for reading, so its own mode refuses the write, and likewise the new
  // size.
  EXPECT_HR(STG_E_ACCESSDENIED, stream->Write("x", 1, nullptr));
  EXPECT_HR(STG_E_ACCESSDENIED, stream->SetSize(ULARGE_INTEGER{0}));
  EXPECT_HR(S_OK, root->Commit(STGC_DEFAULT)) << "nothing to write";

  // The root can read and write here, so the refused read below comes from the mode of the stream
  // alone.
  ComPtr<IStorage> writable = Open(LockBytesWith(BuildSample()).Get(), kRW);
  ComPtr<IStream> write_only;
  ASSERT_HR(S_OK, writable->OpenStream(u"Contents", nullptr, STGM_WRITE | STGM_SHARE_EXCLUSIVE, 0,
                                       write_only.Out()));
  char byte = 0;
  EXPECT_HR(STG_E_ACCESSDENIED, write_only->Read(&byte, 1, nullptr));
  EXPECT_HR(S_OK, write_only->Write("x", 1, nullptr));
}

TEST(CompoundFileTest, EnumerationIsOrderedAndDescribesEachElement) {
  ComPtr<IStorage> root = CreateDocfile(LockBytesWith("").Get());
  for (const char16_t* name : {u"bb", u"A", u"c", u"Aa"})
    ASSERT_HR(S_OK, WriteStream(root.Get(), name, "12"));
  ComPtr<IStorage> storage;
  ASSERT_HR(S_OK, root->CreateStorage(u"zz", kRW, 0, 0, storage.Out()));
  ASSERT_HR(S_OK, storage->SetClass(kSubClass));
  // The second argument is the mask of bits to change: of the low four, 0x5 sets bits 0 and 2 and
  // clears bits 1 and 3.
  ASSERT_HR(S_OK, storage->SetStateBits(0x5, 0xF));

  ComPtr<IEnumSTATSTG> elements;
  ASSERT_HR(S_OK, root->EnumElements(0, nullptr, 0, elements.Out()));
  // Moves past A, so the clone made next stands at c. Resetting the original afterwards must not
  // move the clone.
  ASSERT_HR(S_OK, elements->Skip(1));
  ComPtr<IEnumSTATSTG> clone;
  ASSERT_HR(S_OK, elements->Clone(clone.Out()));
  ASSERT_HR(S_OK, elements->Reset());
  STATSTG stats[8] = {};
  ULONG fetched = 0;
  // Eight were asked for and five exist, so the call answers S_FALSE and still delivers the five.
  ASSERT_HR(S_FALSE, elements->Next(8, stats, &fetched));
  ASSERT_EQ(5u, fetched);
  std::string seen;
  for (ULONG i = 0; i < fetched; ++i) {
    seen += Utf16ToUtf8(stats[i].pwcsName) + (stats[i].type == STGTY_STORAGE ? "(storage)" : "") + " ";
    CoTaskMemFree(stats[i].pwcsName);
  }
  // Shorter names come first and equal lengths go by letter: A and c, then Aa, bb and zz. The
  // order of creation does not matter.
  EXPECT_EQ("A c Aa bb zz(storage) ", seen);
  EXPECT_EQ(2u, stats[0].cbSize.QuadPart);
  EXPECT_EQ(kSubClass, stats[4].clsid);
  EXPECT_EQ(0x5u, stats[4].grfStateBits);
  // The count may be null because only one element is asked for.
  ASSERT_HR(S_OK, clone->Next(1, stats, nullptr));
  EXPECT_EQ(u"c", std::u16string(stats[0].pwcsName)) << "a clone keeps the position";
  CoTaskMemFree(stats[0].pwcsName);
}

TEST(CompoundFileTest, CopyToMergesAndExcludes) {
  constexpr CLSID kDestinationClass = MakeGuid("6A1F0E32-5B7C-4D8E-9F01-23456789AB09");
  const IID kStreamsOut[] = {IidOf<IStream>()};
  const IID kStoragesOut[] = {IidOf<IStorage>()};
  LPOLESTR sub_name = const_cast<LPOLESTR>(u"sub");
  // A list of names to leave out, ended by a null pointer. The lower-case "sub" must still match
  // Sub.
  LPOLESTR exclude_sub[] = {sub_name, nullptr};
  // What CopyTo is told to leave out, and the tree the destination must then hold.
  struct Case {
    const char* name;
    DWORD iid_count;
    const IID* iids;
    SNB exclude;
    std::string dump;
  };
  const std::string sub = "/Sub storage " + ClassText(kSubClass) + "\n";
  // Where Sub is not copied, the destination keeps its own Sub, with no class and without Data.
  const std::string old_sub = "/Sub storage " + ClassText(GUID_NULL) + "\n";
  // These exist only in the destination and survive in each case, as CopyTo merges and does not
  // empty the target first.
  const std::string others = "/Sub/Other stream 1 o\n/Keep stream 1 k\n";
  // Leaving out streams applies only to direct elements: S keeps its old content, yet Data inside
  // Sub is still copied. Leaving out storages has the same effect here as naming Sub, because Sub
  // is the only storage in the source.
  const Case kCases[] = {
      {"everything", 0, nullptr, nullptr, "/S stream 3 src\n" + sub + "/Sub/Data stream 2 d1\n" + others},
      {"no streams", 1, kStreamsOut, nullptr, "/S stream 3 old\n" + sub + "/Sub/Data stream 2 d1\n" + others},
      {"no storages", 1, kStoragesOut, nullptr, "/S stream 3 src\n" + old_sub + others},
      {"not Sub", 0, nullptr, exclude_sub, "/S stream 3 src\n" + old_sub + others},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ComPtr<IStorage> source = CreateDocfile(LockBytesWith("").Get());
    ASSERT_HR(S_OK, source->SetClass(kRootClass));
    ASSERT_HR(S_OK, WriteStream(source.Get(), u"S", "src"));
    ComPtr<IStorage> source_sub;
    ASSERT_HR(S_OK, source->CreateStorage(u"Sub", kRW, 0, 0, source_sub.Out()));
    ASSERT_HR(S_OK, source_sub->SetClass(kSubClass));
    ASSERT_HR(S_OK, WriteStream(source_sub.Get(), u"Data", "d1"));
    // Closed before CopyTo needs it, as an open element is exclusive; the destination's Sub is
    // closed for the same reason.
    source_sub.Reset();

    ComPtr<IStorage> destination = CreateDocfile(LockBytesWith("").Get());
    ASSERT_HR(S_OK, destination->SetClass(kDestinationClass));
    ASSERT_HR(S_OK, WriteStream(destination.Get(), u"Keep", "k"));
    // Shares its name with a source stream but not its content, so the dump shows whether it was
    // replaced.
    ASSERT_HR(S_OK, WriteStream(destination.Get(), u"S", "old"));
    ComPtr<IStorage> destination_sub;
    ASSERT_HR(S_OK, destination->CreateStorage(u"Sub", kRW, 0, 0, destination_sub.Out()));
    ASSERT_HR(S_OK, WriteStream(destination_sub.Get(), u"Other", "o"));
    destination_sub.Reset();

    ASSERT_HR(S_OK, source->CopyTo(c.iid_count, c.iids, c.exclude, destination.Get()));
    EXPECT_EQ(c.dump, Dump(destination.Get()));
    CLSID clsid{};
    ASSERT_HR(S_OK, ReadClassStg(destination.Get(), &clsid));
    EXPECT_EQ(kRootClass, clsid) << "the class goes with the content";
  }
}

TEST(CompoundFileTest, MoveAndCopyElements) {
  ComPtr<IStorage> root = CreateDocfile(LockBytesWith("").Get());
  ASSERT_HR(S_OK, WriteStream(root.Get(), u"S", "abc"));
  ComPtr<IStorage> sub;
  ASSERT_HR(S_OK, root->CreateStorage(u"Sub", kRW, 0, 0, sub.Out()));
  ASSERT_HR(S_OK, sub->SetClass(kSubClass));
  ASSERT_HR(S_OK, WriteStream(sub.Get(), u"Inner", "in"));
  // An open Sub could not be copied or moved.
  sub.Reset();
  ComPtr<IStorage> other = CreateDocfile(LockBytesWith("").Get());

  // The copy leaves S in place, which the move on the next line needs.
  ASSERT_HR(S_OK, root->MoveElementTo(u"S", other.Get(), u"Copied", STGMOVE_COPY));
  ASSERT_HR(S_OK, root->MoveElementTo(u"s", other.Get(), u"Moved", STGMOVE_MOVE));
  // The target name differs from Moved only in case and so counts as taken.
  EXPECT_HR(STG_E_FILEALREADYEXISTS, root->MoveElementTo(u"Sub", other.Get(), u"moved", STGMOVE_COPY));
  // The move above took S out of the root.
  EXPECT_HR(STG_E_FILENOTFOUND, root->MoveElementTo(u"S", other.Get(), u"Again", STGMOVE_COPY));
  EXPECT_HR(STG_E_INVALIDFLAG, root->MoveElementTo(u"Sub", other.Get(), u"X", 7));
  // Moving within one storage acts as a rename, and the class and the inner stream go along.
  ASSERT_HR(S_OK, root->MoveElementTo(u"Sub", root.Get(), u"Sub2", STGMOVE_MOVE));

  EXPECT_EQ("/Sub2 storage " + ClassText(kSubClass) + "\n/Sub2/Inner stream 2 in\n", Dump(root.Get()));
  // Moved has 5 characters and Copied 6, so Moved is listed first although it arrived second.
  EXPECT_EQ("/Moved stream 3 abc\n/Copied stream 3 abc\n", Dump(other.Get()));
}

TEST(CompoundFileTest, LimitsHoldWhenBuildingAndTheLargestFilesReadBack) {
  ComPtr<ILockBytes> deep_bytes = LockBytesWith("");
  {
    ComPtr<IStorage> root = CreateDocfile(deep_bytes.Get());
    ComPtr<IStorage> level = root;
    // The root is not counted: depth 1 is the first storage below it, 64 levels are allowed and
    // the 65th is refused.
    for (int depth = 1; depth <= 64; ++depth) {
      ComPtr<IStorage> next;
      ASSERT_HR(S_OK, level->CreateStorage(u"L", kRW, 0, 0, next.Out())) << depth;
      // Drops the parent, so from here only the newest storage keeps the file open.
      level = next;
    }
    ComPtr<IStorage> too_deep;
    EXPECT_HR(STG_E_MEDIUMFULL, level->CreateStorage(u"L", kRW, 0, 0, too_deep.Out()));
    ASSERT_HR(S_OK, WriteStream(level.Get(), u"Bottom", "b")) << "streams at the deepest level";
  }
  {
    ComPtr<IStorage> level = Open(deep_bytes.Get(), kRead);
    // Read back down to the deepest level allowed, so that a file the writer accepts is not
    // refused by the reader.
    for (int depth = 1; level && depth <= 64; ++depth) {
      ComPtr<IStorage> next;
      ASSERT_HR(S_OK, level->OpenStorage(u"L", nullptr, kRead, nullptr, 0, next.Out())) << depth;
      level = next;
    }
    ASSERT_TRUE(level);
    EXPECT_EQ("b", ReadStream(level.Get(), u"Bottom"));
  }

  ComPtr<ILockBytes> lock_bytes = LockBytesWith("");
  {
    ComPtr<IStorage> root = CreateDocfile(lock_bytes.Get());
    ComPtr<IStream> stream;
    // 4096 elements, the 4097th refused; the file holding them opens again.
    for (int i = 0; i < 4096; ++i) {
      const std::u16string name = Utf8ToUtf16("S" + std::to_string(i));
      ASSERT_HR(S_OK, root->CreateStream(name.c_str(), kRW, 0, 0, stream.Out())) << i;
    }
    EXPECT_HR(STG_E_MEDIUMFULL, root->CreateStream(u"One more", kRW, 0, 0, stream.Out()));
    stream.Reset();
    ASSERT_HR(S_OK, root->Commit(STGC_DEFAULT));
  }
  ComPtr<IStorage> root = Open(lock_bytes.Get(), kRead);
  ASSERT_TRUE(root);
  ComPtr<IEnumSTATSTG> elements;
  ASSERT_HR(S_OK, root->EnumElements(0, nullptr, 0, elements.Out()));
  ULONG count = 0;
  // Leaves one element, so skipping two more falls short and answers S_FALSE.
  ASSERT_HR(S_OK, elements->Skip(4095));
  ASSERT_HR(S_FALSE, elements->Skip(2));
  ASSERT_HR(S_OK, elements->Reset());
  STATSTG stat{};
  while (elements->Next(1, &stat, nullptr) == S_OK) {
    CoTaskMemFree(stat.pwcsName);
    ++count;
  }
  // Counted one by one after the reset, to check that no name was lost or listed twice in the
  // total.
  EXPECT_EQ(4096u, count);

  // Transacted and never committed, so nothing of this storage is saved.
  ComPtr<IStorage> big = CreateDocfile(LockBytesWith("").Get(), STGM_TRANSACTED);
  ComPtr<IStream> stream;
  ASSERT_HR(S_OK, big->CreateStream(u"Big", kRW, 0, 0, stream.Out()));
  // The limit is 192 MiB, 201326592 bytes; one more is refused when the size is set, before
  // content is written.
  EXPECT_HR(STG_E_MEDIUMFULL, stream->SetSize(ULARGE_INTEGER{192ull * 1024 * 1024 + 1}))
      << "content beyond what a file may hold";
}

// ---------------------------------------------------------------------------------------------
// Damaged files

uint32_t Get32(const std::string& bytes, size_t at) {
  // Copied with memcpy since the offset need not be aligned. The file is little-endian, so this
  // expects a little-endian machine, and at + 4 must not pass the end of bytes.
  uint32_t value = 0;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}
void Put32(std::string* bytes, size_t at, uint32_t value) {
  // Overwrites in place and never grows the string, so the offset must lie inside the file.
  std::memcpy(bytes->data() + at, &value, 4);
}
void Put16(std::string* bytes, size_t at, uint16_t value) {
  std::memcpy(bytes->data() + at, &value, 2);
}

// The offset of the directory entry named name in a file with 512-byte sectors, following the
// allocation table from the header's first FAT sector (enough for the sample file).
size_t EntryOffset(const std::string& file, const std::u16string& name) {
  const uint32_t fat_sector = Get32(file, 0x4C);
  // The header takes up the first 512 bytes, so sector n starts at (n + 1) * 512. One table sector
  // has 128 entries of 4 bytes, which covers files of up to 128 sectors.
  auto next = [&](uint32_t sector) { return Get32(file, (fat_sector + 1) * 512 + sector * 4); };
  // Starts at the first directory sector given in the header. Values from 0xFFFFFFFA up are
  // markers and not sector numbers; 0xFFFFFFFE ends a chain.
  for (uint32_t sector = Get32(file, 0x30); sector < 0xFFFFFFFA; sector = next(sector)) {
    for (size_t i = 0; i < 4; ++i) {
      // Four entries of 128 bytes fill a sector: entry 2 of sector 5 lies at 6 * 512 + 2 * 128 =
      // 3328.
      const size_t at = (sector + 1) * 512 + i * 128;
      // The 16-bit length counts bytes and includes the terminator, so "Data" has (4 + 1) * 2 =
      // 10. The mask drops the two fields that follow it.
      const size_t length = Get32(file, at + 0x40) & 0xFFFF;
      if (length == (name.size() + 1) * 2 && std::memcmp(file.data() + at, name.data(), name.size() * 2) == 0)
        return at;
    }
  }
  ADD_FAILURE() << "no entry " << Utf16ToUtf8(name);
  // No entry lies at 0, as the header is there.
  return 0;
}

uint32_t EntryId(const std::string& file, const std::u16string& name) {
  const size_t at = EntryOffset(file, name);
  // Our sample's directory is one run of sectors.
  return static_cast<uint32_t>((at - (Get32(file, 0x30) + 1) * 512) / 128);
}

TEST(CompoundFileTest, DamagedFilesAreRefusedWithoutHarm) {
  const std::string sample = BuildSample();
  // Offsets are taken from the intact sample and stay valid for the copies, because the damage
  // overwrites or cuts bytes but never moves them.
  const size_t root = EntryOffset(sample, u"Root Entry");
  const size_t data = EntryOffset(sample, u"Data");
  const size_t contents = EntryOffset(sample, u"Contents");
  const size_t sub = EntryOffset(sample, u"Sub");
  // One change to a copy of the sample, and the exact error that opening it must give.
  struct Case {
    std::string name;
    std::function<void(std::string*)> damage;
    HRESULT hr;
  };
  std::vector<Case> cases;
  // Fewer than 8 bytes cannot hold the signature, so the file is not taken for a compound file at
  // all. The lambda captures the length by value, since it runs after the loop.
  for (size_t cut : {size_t{0}, size_t{7}})
    cases.push_back({"cut at " + std::to_string(cut), [cut](std::string* f) { f->resize(cut); },
                     STG_E_FILEALREADYEXISTS});
  // The signature is there, but the 512-byte header is not complete.
  for (size_t cut : {size_t{8}, size_t{100}, size_t{511}})
    cases.push_back(
        {"cut at " + std::to_string(cut), [cut](std::string* f) { f->resize(cut); }, STG_E_INVALIDHEADER});
  // The header is whole but sectors it leads to are missing, down to a file that lacks just its
  // last byte.
  for (size_t cut : {size_t{512}, size_t{1024}, sample.size() / 2, sample.size() - 512, sample.size() - 1})
    cases.push_back(
        {"cut at " + std::to_string(cut), [cut](std::string* f) { f->resize(cut); }, STG_E_DOCFILECORRUPT});
  // Offsets within a directory entry: 0x42 is its type, 0x48 its right sibling, 0x4C its first
  // child, 0x74 the start sector and 0x78 the size. Damage to basic header fields gives
  // STG_E_INVALIDHEADER; tables, links and chains that lead nowhere or in circles give
  // STG_E_DOCFILECORRUPT. A size of 10000 + 1024 = 11024 bytes needs 22 sectors while the chain
  // has 20; a few bytes more would still have fitted into the last sector.
  const Case kMore[] = {
      {"signature", [](std::string* f) { (*f)[3] ^= 0x40; }, STG_E_FILEALREADYEXISTS},
      {"byte order", [](std::string* f) { Put16(f, 0x1C, 0xFEFF); }, STG_E_INVALIDHEADER},
      {"major version", [](std::string* f) { Put16(f, 0x1A, 5); }, STG_E_INVALIDHEADER},
      {"sector shift", [](std::string* f) { Put16(f, 0x1E, 10); }, STG_E_INVALIDHEADER},
      {"mini sector shift", [](std::string* f) { Put16(f, 0x20, 7); }, STG_E_INVALIDHEADER},
      {"no allocation table", [](std::string* f) { Put32(f, 0x2C, 0); }, STG_E_INVALIDHEADER},
      {"huge allocation table", [](std::string* f) { Put32(f, 0x2C, 0xFFFFFFFF); }, STG_E_DOCFILECORRUPT},
      {"allocation table sector outside", [](std::string* f) { Put32(f, 0x4C, 0x00FFFFFF); },
       STG_E_DOCFILECORRUPT},
      {"directory outside", [](std::string* f) { Put32(f, 0x30, 0x00FFFFFF); }, STG_E_DOCFILECORRUPT},
      {"no directory", [](std::string* f) { Put32(f, 0x30, 0xFFFFFFFE); }, STG_E_DOCFILECORRUPT},
      {"directory chain loops",
       [](std::string* f) {
         const uint32_t first = Get32(*f, 0x30);
         // The table entry of the first directory sector now names that same sector, so a reader
         // that only waits for the end marker would never stop.
         Put32(f, (Get32(*f, 0x4C) + 1) * 512 + first * 4, first);
       },
       STG_E_DOCFILECORRUPT},
      {"root is not a root", [root](std::string* f) { (*f)[root + 0x42] = 1; }, STG_E_DOCFILECORRUPT},
      {"root contains itself", [root](std::string* f) { Put32(f, root + 0x4C, 0); }, STG_E_DOCFILECORRUPT},
      {"sibling of itself",
       [contents, &sample](std::string* f) { Put32(f, contents + 0x48, EntryId(sample, u"Contents")); },
       STG_E_DOCFILECORRUPT},
      {"storage contains its parent's first child",
       [sub, root](std::string* f) { Put32(f, sub + 0x4C, Get32(*f, root + 0x4C)); }, STG_E_DOCFILECORRUPT},
      {"child beyond the directory", [sub](std::string* f) { Put32(f, sub + 0x4C, 100000); },
       STG_E_DOCFILECORRUPT},
      {"unused entry in the tree", [contents](std::string* f) { (*f)[contents + 0x42] = 0; },
       STG_E_DOCFILECORRUPT},
      {"absurd stream size", [data](std::string* f) { Put32(f, data + 0x78, 0x7FFFFFFF); },
       STG_E_DOCFILECORRUPT},
      {"stream larger than its chain", [data](std::string* f) { Put32(f, data + 0x78, 10000 + 1024); },
       STG_E_DOCFILECORRUPT},
      {"stream starts outside", [data](std::string* f) { Put32(f, data + 0x74, 0x00FFFFFF); },
       STG_E_DOCFILECORRUPT},
      {"small stream starts outside", [contents](std::string* f) { Put32(f, contents + 0x74, 0x00FFFFFF); },
       STG_E_DOCFILECORRUPT},
      {"stream chain loops",
       [data](std::string* f) {
         const uint32_t start = Get32(*f, data + 0x74);
         // The same loop in the chain of the large stream.
         Put32(f, (Get32(*f, 0x4C) + 1) * 512 + start * 4, start);
       },
       STG_E_DOCFILECORRUPT},
  };
  cases.insert(cases.end(), std::begin(kMore), std::end(kMore));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts again from the intact sample, so damage does not add up.
    std::string damaged = sample;
    c.damage(&damaged);
    ComPtr<ILockBytes> lock_bytes = LockBytesWith(damaged);
    ComPtr<IStorage> opened;
    EXPECT_HR(c.hr, StgOpenStorageOnILockBytes(lock_bytes.Get(), nullptr, kRead, nullptr, 0, opened.Out()));
    if (opened) Dump(opened.Get());  // whatever opened must read without harm
  }
}

TEST(CompoundFileTest, EveryByteOfTheTablesDamagedAloneIsHandled) {
  // Each byte of the header's fields and of the directory entries' fields (not their names),
  // inverted on its own: the file opens and reads, or is refused as damaged.
  const std::string sample = BuildSample();
  std::vector<size_t> offsets;
  // Starts behind the signature and the class id and ends after the first two places in the list
  // of table sectors: 0x18 to 0x53, 60 bytes.
  for (size_t at = 0x18; at < 0x4C + 8; ++at) offsets.push_back(at);
  const uint32_t fat_sector = Get32(sample, 0x4C);
  // Follows the directory chain as EntryOffset does, but in the undamaged sample, so it is sure to
  // end.
  for (uint32_t sector = Get32(sample, 0x30); sector < 0xFFFFFFFA;
       sector = Get32(sample, (fat_sector + 1) * 512 + sector * 4)) {
    // Skips the 64 bytes of each name and takes the other 64. The sample has nine entries with its
    // root, so at least three sectors, which gives 768 offsets or more.
    for (size_t entry = 0; entry < 4; ++entry)
      for (size_t field = 0x40; field < 0x80; ++field)
        offsets.push_back((sector + 1) * 512 + entry * 128 + field);
  }
  size_t refused = 0;
  for (size_t at : offsets) {
    SCOPED_TRACE("offset " + std::to_string(at));
    std::string damaged = sample;
    // Flips all eight bits, so the byte is certain to change: 0x00 becomes 0xFF.
    damaged[at] = static_cast<char>(~damaged[at]);
    ComPtr<IStorage> opened;
    HRESULT hr =
        StgOpenStorageOnILockBytes(LockBytesWith(damaged).Get(), nullptr, kRead, nullptr, 0, opened.Out());
    if (FAILED(hr)) {
      ++refused;
      // Other errors are not accepted. The signature is not among the offsets, so a file must
      // never be taken for something else here.
      EXPECT_TRUE(hr == STG_E_DOCFILECORRUPT || hr == STG_E_INVALIDHEADER) << HResultName(hr);
      continue;
    }
    // Bytes such as class ids or times can change without making the file invalid. What opens is
    // still read in full, and DumpInto checks the sizes.
    Dump(opened.Get());
  }
  // Guards against a reader that accepts nearly everything: with 828 offsets, at least 83 must be
  // refused.
  EXPECT_GT(refused, offsets.size() / 10) << "most of these bytes matter";
}

// ---------------------------------------------------------------------------------------------
// Files

class CompoundFileOnDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place with the name it chose.
    char pattern[] = "/tmp/zelvo-storage-test-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    folder_ = pattern;
  }
  // Runs after a failed assertion too, so files a test leaves behind go with the folder.
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::u16string PathOf(const char* name) const { return Utf8ToUtf16(folder_ + "/" + name); }

  std::string folder_;
};

TEST_F(CompoundFileOnDiskTest, CreateOpenAndRecognise) {
  const std::u16string path = PathOf("doc.bin");
  {
    // The scope releases the root, so the file is written and closed before it is examined and
    // opened again.
    ComPtr<IStorage> root;
    ASSERT_HR(S_OK, StgCreateDocfile(path.c_str(), kRW, 0, root.Out()));
    ASSERT_HR(S_OK, WriteStream(root.Get(), u"Contents", "on disk"));
    STATSTG stat{};
    ASSERT_HR(S_OK, root->Stat(&stat, STATFLAG_DEFAULT));
    ASSERT_NE(nullptr, stat.pwcsName);
    EXPECT_EQ(path, std::u16string(stat.pwcsName)) << "the root is named by its file";
    CoTaskMemFree(stat.pwcsName);
    ComPtr<IStorage> again;
    // Without STGM_CREATE an existing file is not replaced.
    EXPECT_HR(STG_E_FILEALREADYEXISTS, StgCreateDocfile(path.c_str(), kRW, 0, again.Out()));
  }
  EXPECT_HR(S_OK, StgIsStorageFile(path.c_str()));
  ComPtr<IStorage> root;
  ASSERT_HR(S_OK,
            StgOpenStorage(path.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, root.Out()));
  EXPECT_EQ("/Contents stream 7 on disk\n", Dump(root.Get()));
  // Closed first, as the file is recreated below with exclusive access.
  root.Reset();

  ASSERT_HR(S_OK, StgCreateDocfile(path.c_str(), kRW | STGM_CREATE, 0, root.Out()));
  EXPECT_EQ("", Dump(root.Get())) << "STGM_CREATE starts the file afresh";
  root.Reset();

  const std::u16string plain = PathOf("plain.txt");
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before it is examined.
  std::ofstream(Utf16ToUtf8(plain)) << "not a compound file";
  // A readable file of another kind is an answer, S_FALSE, while a missing file below is an error.
  EXPECT_HR(S_FALSE, StgIsStorageFile(plain.c_str()));
  EXPECT_HR(STG_E_FILEALREADYEXISTS, StgOpenStorage(plain.c_str(), nullptr, kRead, nullptr, 0, root.Out()));
  const std::u16string missing = PathOf("missing.bin");
  EXPECT_HR(STG_E_FILENOTFOUND, StgIsStorageFile(missing.c_str()));
  EXPECT_HR(STG_E_FILENOTFOUND, StgOpenStorage(missing.c_str(), nullptr, kRead, nullptr, 0, root.Out()));
}

TEST_F(CompoundFileOnDiskTest, TemporaryAndDeleteOnReleaseFilesGo) {
  ComPtr<IStorage> temporary;
  // With no name given, the file is a temporary one; the test only checks that it can be written
  // and committed.
  ASSERT_HR(S_OK, StgCreateDocfile(nullptr, kRW | STGM_DELETEONRELEASE, 0, temporary.Out()));
  ASSERT_HR(S_OK, WriteStream(temporary.Get(), u"X", "x"));
  EXPECT_HR(S_OK, temporary->Commit(STGC_DEFAULT));

  const std::u16string path = PathOf("scratch.bin");
  ComPtr<IStorage> scratch;
  ASSERT_HR(S_OK, StgCreateDocfile(path.c_str(), kRW | STGM_DELETEONRELEASE, 0, scratch.Out()));
  // The file has to exist while the storage is open, or its absence after the release would prove
  // nothing.
  EXPECT_TRUE(std::filesystem::exists(Utf16ToUtf8(path)));
  scratch.Reset();
  EXPECT_FALSE(std::filesystem::exists(Utf16ToUtf8(path)));
}

// libgsf is loaded by the first compound file written or read, not with the layer: a fresh
// process (the probe) has not mapped it before and has after.
TEST(CompoundFileTest, LibraryIsLoadedOnFirstUse) {
  std::string said;
  // The probe exits with 0 only if the library was not mapped before and was after. Its output is
  // attached to show which part failed.
  EXPECT_EQ(0, zelvo::testing::RunForOutput(COMPOUND_FILE_PROBE_PATH, &said)) << said;
}

// A library the loader finds but cannot load (an empty file first on the search path): the
// operation fails with an error, twice, and one line on stderr says why.
TEST(CompoundFileTest, WithoutTheLibraryCompoundFilesFailCleanly) {
  const zelvo::testing::UnloadableLibraryRun run = zelvo::testing::RunWithUnloadableLibrary(
      "libgsf-1.so.114", COMPOUND_FILE_PROBE_PATH, ::testing::TempDir());
  // The probe's status for a failed write. A crash or a failure in its earlier steps would give
  // another value.
  EXPECT_EQ(2, run.status) << run.said;
  // The line names the file, as the loader tells why it refused it.
  EXPECT_EQ(1, run.folder_named) << run.said;
}

}  // namespace
