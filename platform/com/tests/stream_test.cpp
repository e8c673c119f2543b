// Streams and byte arrays over global memory, class identifiers in streams, and objects saved
// to and loaded from streams under the safe-for-content rule.
#include "platform/com/stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/com/class_table.h"
#include "platform/com/com_runtime.h"
#include "platform/com/tests/component/test_component.h"
#include "platform/registry/registry.h"
#include "testing/hr_matchers.h"
#include "testing/registry_sandbox.h"
#include "testing/sequential_stream.h"

/// The interface of the persistable test value below.
struct ITestValue : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Get(LONG* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE Set(LONG value) = 0;
};
ZELVO_IID(ITestValue, "5B0C7D21-93E4-4F0A-8C61-2D7E9A4B3F01");

namespace {

// This is 2^32, one more than the largest ULONG. The tests expect a seek to it to fail with
// STG_E_INVALIDFUNCTION and a SetSize to it with STG_E_MEDIUMFULL, while position 0xFFFFFFFF is
// still reachable.
constexpr ULONGLONG kBeyondULong = 0x100000000ull;

// The length comes from GlobalSize and not from a terminator, so zero bytes inside the block are
// kept, and a block larger than its stream's content would show up as extra characters in a
// comparison.
std::string BlockText(HGLOBAL global) {
  const SIZE_T size = GlobalSize(global);
  // An empty block returns before the lock, since there may be no address to build the string
  // from.
  if (size == 0) return {};
  const char* data = static_cast<const char*>(GlobalLock(global));
  std::string text(data, size);
  GlobalUnlock(global);
  return text;
}

// The whole content of a stream over global memory, read through its block.
std::string StreamText(IStream* stream) {
  // The handle still belongs to the stream, so it is read here and not freed.
  HGLOBAL global = nullptr;
  EXPECT_HR(S_OK, GetHGlobalFromStream(stream, &global));
  return BlockText(global);
}

// A move of zero from the current position reports where the stream stands without changing it.
ULONGLONG PositionOf(IStream* stream) {
  ULARGE_INTEGER position{};
  EXPECT_HR(S_OK, stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_CUR, &position));
  return position.QuadPart;
}

// The null handle makes the stream allocate its own block, and TRUE has that block freed with the
// last reference. The stream is handed back rewound to 0. The checks are EXPECT and not ASSERT
// because a fatal assertion can't be used in a function that returns a value.
ComPtr<IStream> StreamWith(const std::string& text) {
  ComPtr<IStream> stream;
  EXPECT_HR(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, stream.Out()));
  ULONG written = 0;
  EXPECT_HR(S_OK, stream->Write(text.data(), static_cast<ULONG>(text.size()), &written));
  EXPECT_HR(S_OK, stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr));
  return stream;
}

HRESULT SeekTo(IStream* stream, LONGLONG move, DWORD origin) {
  return stream->Seek(LARGE_INTEGER{move}, origin, nullptr);
}

// Each case gets a fresh stream of ten digits, so the order of the table does not matter. The
// result, the reported value, the content and the final position are compared every time, so a
// failing call must also show that it changed nothing.
TEST(HGlobalStreamTest, OperationsOnTenBytes) {
  struct Case {
    const char* name;
    // Acts on a stream holding "0123456789" at position 0; answers the HRESULT of the call
    // under test and stores the count or position it reports in *value.
    std::function<HRESULT(IStream*, ULONGLONG*)> act;
    HRESULT hr;
    // Actions that never store a value leave the 0 set by the loop. A refused seek is expected to
    // leave the 12345 that the seek helper put there.
    ULONGLONG value;
    std::string content;  // afterwards
    ULONGLONG position;   // afterwards
  };
  auto read = [](ULONG size) {
    return [size](IStream* s, ULONGLONG* value) {
      // The extra element keeps data() pointing at real memory even for a size of 0.
      std::vector<char> buffer(size + 1);
      // No case expects 99, so a Read that fails to store its count is noticed.
      ULONG got = 99;
      HRESULT hr = s->Read(buffer.data(), size, &got);
      *value = got;
      return hr;
    };
  };
  // Just the pointer is captured, so the text must outlive the table; the string literals passed
  // below do.
  auto write = [](const char* text) {
    return [text](IStream* s, ULONGLONG* value) {
      ULONG put = 99;
      HRESULT hr = s->Write(text, static_cast<ULONG>(strlen(text)), &put);
      *value = put;
      return hr;
    };
  };
  auto seek = [](LONGLONG move, DWORD origin) {
    return [move, origin](IStream* s, ULONGLONG* value) {
      // The preset shows whether a refused Seek writes its output: the failing cases expect 12345
      // to come back untouched.
      ULARGE_INTEGER position{12345};
      HRESULT hr = s->Seek(LARGE_INTEGER{move}, origin, &position);
      *value = position.QuadPart;
      return hr;
    };
  };
  // Chains a preparing step and the call under test. Both get the same value pointer, so what the
  // second stores replaces what the first stored. A failed first step becomes E_UNEXPECTED, which
  // no case expects, so it can't pass for the result under test.
  auto then = [](std::function<HRESULT(IStream*, ULONGLONG*)> first,
                 std::function<HRESULT(IStream*, ULONGLONG*)> second) {
    return [first, second](IStream* s, ULONGLONG* value) {
      HRESULT hr = first(s, value);
      return FAILED(hr) ? E_UNEXPECTED : second(s, value);
    };
  };
  // The value is left alone, so after a preceding seek it still holds that seek's position. This
  // is why the shrink case expects 8 although the content is cut to 4 bytes.
  auto set_size = [](ULONGLONG size) {
    return [size](IStream* s, ULONGLONG*) { return s->SetSize(ULARGE_INTEGER{size}); };
  };
  const std::string ten = "0123456789";
  // Positions may lie past the end, and only a write with bytes in it grows the block. Seeking 2
  // past the end of ten bytes gives 12, and writing "ab" there gives 14 bytes, with zeros at 10
  // and 11. A one-byte write at 0xFFFFFFFF would end at 2^32 and is refused with a count of 0.
  const Case kCases[] = {
      {"read part", read(4), S_OK, 4, ten, 4},
      {"read past the end stops at it", read(20), S_OK, 10, ten, 10},
      {"read beyond the end reads nothing", then(seek(15, STREAM_SEEK_SET), read(3)), S_OK, 0, ten, 15},
      {"seek from the end", seek(-3, STREAM_SEEK_END), S_OK, 7, ten, 7},
      {"seek from the current position", then(seek(4, STREAM_SEEK_SET), seek(-1, STREAM_SEEK_CUR)), S_OK, 3,
       ten, 3},
      {"seek before the start", seek(-1, STREAM_SEEK_CUR), STG_E_INVALIDFUNCTION, 12345, ten, 0},
      {"seek to the most negative offset", seek(INT64_MIN, STREAM_SEEK_END), STG_E_INVALIDFUNCTION, 12345,
       ten, 0},
      {"seek beyond 4 GiB", seek(static_cast<LONGLONG>(kBeyondULong), STREAM_SEEK_SET), STG_E_INVALIDFUNCTION,
       12345, ten, 0},
      {"seek with an unknown origin", seek(0, 3), STG_E_INVALIDFUNCTION, 12345, ten, 0},
      {"overwrite and grow", then(seek(8, STREAM_SEEK_SET), write("abcd")), S_OK, 4, "01234567abcd", 12},
      {"write beyond the end fills the gap with zeros", then(seek(2, STREAM_SEEK_END), write("ab")), S_OK, 2,
       ten + std::string(2, '\0') + "ab", 14},
      {"empty write beyond the end does not grow", then(seek(15, STREAM_SEEK_SET), write("")), S_OK, 0, ten,
       15},
      {"a write may not pass 4 GiB - 1", then(seek(0xFFFFFFFF, STREAM_SEEK_SET), write("x")),
       STG_E_MEDIUMFULL, 0, ten, 0xFFFFFFFF},
      {"shrink keeps the position", then(seek(8, STREAM_SEEK_SET), set_size(4)), S_OK, 8, "0123", 8},
      {"grow fills with zeros", set_size(12), S_OK, 0, ten + std::string(2, '\0'), 0},
      {"size beyond 4 GiB - 1", set_size(kBeyondULong), STG_E_MEDIUMFULL, 0, ten, 0},
      {"read into null", [](IStream* s, ULONGLONG*) { return s->Read(nullptr, 1, nullptr); },
       STG_E_INVALIDPOINTER, 0, ten, 0},
      {"write from null", [](IStream* s, ULONGLONG*) { return s->Write(nullptr, 1, nullptr); },
       STG_E_INVALIDPOINTER, 0, ten, 0},
      {"lock a region",
       [](IStream* s, ULONGLONG*) { return s->LockRegion(ULARGE_INTEGER{0}, ULARGE_INTEGER{1}, 1); },
       STG_E_INVALIDFUNCTION, 0, ten, 0},
      {"commit and revert change nothing",
       [](IStream* s, ULONGLONG*) {
         HRESULT hr = s->Commit(STGC_DEFAULT);
         // A failed Commit is returned at once, so S_OK in the table means that both calls
         // succeeded.
         return FAILED(hr) ? hr : s->Revert();
       },
       S_OK, 0, ten, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ComPtr<IStream> stream = StreamWith(ten);
    ULONGLONG value = 0;
    EXPECT_HR(c.hr, c.act(stream.Get(), &value));
    EXPECT_EQ(c.value, value);
    // The content is taken from the global block and not by reading the stream, so the position
    // checked next is still the one the action left.
    EXPECT_EQ(c.content, StreamText(stream.Get()));
    EXPECT_EQ(c.position, PositionOf(stream.Get()));
  }
}

TEST(HGlobalStreamTest, StatGivesSizeAndTypeButNoName) {
  ComPtr<IStream> stream = StreamWith("abc");
  for (DWORD flags : {STATFLAG_DEFAULT, STATFLAG_NONAME}) {
    STATSTG stat{};
    // A non-null junk pointer shows that Stat really stores null for the name, both with
    // STATFLAG_DEFAULT and with STATFLAG_NONAME.
    stat.pwcsName = reinterpret_cast<LPOLESTR>(1);
    ASSERT_HR(S_OK, stream->Stat(&stat, flags));
    EXPECT_EQ(nullptr, stat.pwcsName);
    EXPECT_EQ(STGTY_STREAM, stat.type);
    EXPECT_EQ(3u, stat.cbSize.QuadPart);
  }
  STATSTG stat{};
  // A bit outside the known STATFLAG values must be refused and not ignored.
  EXPECT_HR(STG_E_INVALIDFLAG, stream->Stat(&stat, 0x100));
  EXPECT_HR(STG_E_INVALIDPOINTER, stream->Stat(nullptr, STATFLAG_NONAME));
  ComPtr<ISequentialStream> sequential;
  EXPECT_HR(S_OK, stream.As(&sequential));
}

TEST(HGlobalStreamTest, ClonesShareTheBlockAndKeepTheirOwnPositions) {
  ComPtr<IStream> original = StreamWith("0123456789");
  // Position 4 differs from both the start and the end, so a clone that began at either of those
  // would be caught.
  ASSERT_HR(S_OK, SeekTo(original.Get(), 4, STREAM_SEEK_SET));
  ComPtr<IStream> clone;
  ASSERT_HR(S_OK, original->Clone(clone.Out()));
  EXPECT_EQ(4u, PositionOf(clone.Get())) << "a clone starts where the original is";

  // Writing two bytes at the end takes the shared block from 10 to 12 bytes through the clone
  // alone, while the original must stay at 4.
  ASSERT_HR(S_OK, SeekTo(clone.Get(), 0, STREAM_SEEK_END));
  ASSERT_HR(S_OK, clone->Write("AB", 2, nullptr));
  EXPECT_EQ(4u, PositionOf(original.Get()));
  EXPECT_EQ("0123456789AB", StreamText(original.Get())) << "the original sees the clone's write";

  // The handle is also kept for the last check, after the streams are gone.
  HGLOBAL global = nullptr;
  ASSERT_HR(S_OK, GetHGlobalFromStream(clone.Get(), &global));
  HGLOBAL original_global = nullptr;
  ASSERT_HR(S_OK, GetHGlobalFromStream(original.Get(), &original_global));
  EXPECT_EQ(original_global, global);

  // The block lives while any of them does, and goes with the last (delete_on_release).
  original.Reset();
  ComPtr<IStream> second;
  // The new clone is made after the original is released, so ownership of the block can't hang on
  // the stream that first created it.
  ASSERT_HR(S_OK, clone->Clone(second.Out()));
  clone.Reset();
  EXPECT_EQ("0123456789AB", StreamText(second.Get()));
  second.Reset();
  // GlobalFlags answers GMEM_INVALID_HANDLE for a handle that is no longer allocated, which shows
  // that the last release freed the block.
  EXPECT_EQ(GMEM_INVALID_HANDLE, GlobalFlags(global));
}

TEST(HGlobalStreamTest, StreamOnTheCallersBlock) {
  // Five bytes leave no room for a terminator, so the stream has to take its length from the block
  // size.
  HGLOBAL global = GlobalAlloc(GMEM_MOVEABLE, 5);
  ASSERT_NE(nullptr, global);
  std::memcpy(GlobalLock(global), "hello", 5);
  GlobalUnlock(global);
  {
    ComPtr<IStream> stream;
    // FALSE leaves the block with the caller, so the stream's release at the end of this scope
    // must not free it.
    ASSERT_HR(S_OK, CreateStreamOnHGlobal(global, FALSE, stream.Out()));
    char text[8] = {};
    ULONG read = 0;
    ASSERT_HR(S_OK, stream->Read(text, sizeof text, &read));
    EXPECT_EQ("hello", std::string(text, read));
    // The read left the position at 5, so these 7 bytes are appended and the block ends at 12
    // bytes.
    ASSERT_HR(S_OK, stream->Write(", world", 7, nullptr));
    HGLOBAL under = nullptr;
    ASSERT_HR(S_OK, GetHGlobalFromStream(stream.Get(), &under));
    EXPECT_EQ(global, under) << "a moveable block keeps its handle as it grows";
  }
  EXPECT_EQ("hello, world", BlockText(global)) << "the block outlives the stream and holds exactly its bytes";
  // GlobalFree returns null on success, so this also proves that the stream had not freed the
  // block already.
  EXPECT_EQ(nullptr, GlobalFree(global));
}

TEST(HGlobalStreamTest, FixedBlockMovesWhenItGrows) {
  HGLOBAL fixed = GlobalAlloc(GMEM_FIXED, 3);
  ASSERT_NE(nullptr, fixed);
  // The handle of a fixed block is its address, so it can be written to without a lock.
  std::memcpy(fixed, "abc", 3);
  ComPtr<IStream> stream;
  ASSERT_HR(S_OK, CreateStreamOnHGlobal(fixed, TRUE, stream.Out()));
  ASSERT_HR(S_OK, SeekTo(stream.Get(), 0, STREAM_SEEK_END));
  // Growing from 3 to 5003 bytes makes it likely that the block can't be extended in place.
  std::string more(5000, 'z');
  ASSERT_HR(S_OK, stream->Write(more.data(), static_cast<ULONG>(more.size()), nullptr));
  // The handle has to be asked for again: once a fixed block has moved, the value in fixed no
  // longer names it.
  HGLOBAL now = nullptr;
  ASSERT_HR(S_OK, GetHGlobalFromStream(stream.Get(), &now));
  EXPECT_EQ(now, GlobalLock(now)) << "still a fixed block: its handle is its address";
  EXPECT_EQ("abc" + more, BlockText(now));
}

TEST(HGlobalStreamTest, RefusesWhatIsNotAGlobalStream) {
  ComPtr<IStream> stream;
  // The address of a local variable is a valid pointer but not a handle from GlobalAlloc.
  int not_a_block = 0;
  EXPECT_HR(E_INVALIDARG, CreateStreamOnHGlobal(&not_a_block, FALSE, stream.Out()));
  EXPECT_EQ(nullptr, stream.Get());
  EXPECT_HR(E_INVALIDARG, CreateStreamOnHGlobal(nullptr, TRUE, nullptr));

  // The handle starts as a non-null value so that the check below can see the failed call clear
  // it.
  HGLOBAL global = reinterpret_cast<HGLOBAL>(1);
  EXPECT_HR(E_INVALIDARG, GetHGlobalFromStream(nullptr, &global));
  EXPECT_EQ(nullptr, global);
  ComPtr<ILockBytes> lock_bytes;
  ASSERT_HR(S_OK, CreateILockBytesOnHGlobal(nullptr, TRUE, lock_bytes.Out()));
  // The cast gets the byte array past the compiler, so the function itself has to tell that the
  // object is not one of its streams. The last check does the same the other way round.
  EXPECT_HR(E_INVALIDARG, GetHGlobalFromStream(reinterpret_cast<IStream*>(lock_bytes.Get()), &global))
      << "a byte array is no stream";
  ComPtr<IStream> stream2 = StreamWith("x");
  EXPECT_HR(E_INVALIDARG, GetHGlobalFromILockBytes(reinterpret_cast<ILockBytes*>(stream2.Get()), &global));
}

// A stream that takes a few bytes and then reports its medium full.
class ShortTarget final : public zelvo::testing::SequentialTestStream<ShortTarget> {
 public:
  explicit ShortTarget(ULONG room) : room_(room) {}
  std::string taken;
  HRESULT STDMETHODCALLTYPE Read(void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  // Takes as much as fits and reports that count even when it fails. With room for 3, a write of
  // 10 bytes keeps the first 3, stores 3 in written and returns STG_E_MEDIUMFULL.
  HRESULT STDMETHODCALLTYPE Write(const void* data, ULONG size, ULONG* written) override {
    if (!data) return STG_E_INVALIDPOINTER;
    ULONG count = std::min(size, room_);
    taken.append(static_cast<const char*>(data), count);
    room_ -= count;
    if (written) *written = count;
    return count == size ? S_OK : STG_E_MEDIUMFULL;
  }

 private:
  // Bytes still accepted. It can't wrap below zero, because a write takes off at most what is
  // left.
  ULONG room_;
};

TEST(HGlobalStreamTest, CopyToCountsWhatWasReadAndWritten) {
  struct Case {
    const char* name;
    ULONGLONG start;
    ULONGLONG size;
    ULONGLONG read;
    std::string copied;
    ULONGLONG position;  // of the source afterwards
  };
  // A copy is cut at the end of the source and still succeeds: asking for 100 bytes from position
  // 0 gives 10. Starting at 12, beyond the end, copies nothing and leaves the position at 12.
  const Case kCases[] = {
      {"a part", 2, 4, 4, "2345", 6},
      {"more than there is", 0, 100, 10, "0123456789", 10},
      {"nothing", 3, 0, 0, "", 3},
      {"from beyond the end", 12, 5, 0, "", 12},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ComPtr<IStream> source = StreamWith("0123456789");
    ComPtr<IStream> target = StreamWith("");
    ASSERT_HR(S_OK, SeekTo(source.Get(), static_cast<LONGLONG>(c.start), STREAM_SEEK_SET));
    // Both counts start at 99 so that the cases expecting 0 prove that CopyTo stores them.
    ULARGE_INTEGER read{99};
    ULARGE_INTEGER written{99};
    EXPECT_HR(S_OK, source->CopyTo(target.Get(), ULARGE_INTEGER{c.size}, &read, &written));
    EXPECT_EQ(c.read, read.QuadPart);
    EXPECT_EQ(c.read, written.QuadPart);
    EXPECT_EQ(c.copied, StreamText(target.Get()));
    EXPECT_EQ(c.position, PositionOf(source.Get()));
    // The target started at 0, so its position must have advanced by exactly the number of copied
    // bytes.
    EXPECT_EQ(c.copied.size(), PositionOf(target.Get()));
  }
}

TEST(HGlobalStreamTest, CopyToItsOwnCloneAndToAFullTarget) {
  // The clone shares the block, which grows (and may move) while the copy reads from it.
  std::string big(200000, '\0');
  // The repeating alphabet makes a lost, repeated or misplaced piece visible in the comparison,
  // which a block of equal bytes would hide.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  ComPtr<IStream> source = StreamWith(big);
  ComPtr<IStream> clone;
  ASSERT_HR(S_OK, source->Clone(clone.Out()));
  ASSERT_HR(S_OK, SeekTo(clone.Get(), 0, STREAM_SEEK_END));
  ULARGE_INTEGER read{};
  ULARGE_INTEGER written{};
  // The size is the original length, so the copy ends after 200000 bytes. The data it appends lies
  // in the same block, right behind what it is reading.
  ASSERT_HR(S_OK, source->CopyTo(clone.Get(), ULARGE_INTEGER{big.size()}, &read, &written));
  EXPECT_EQ(big.size(), written.QuadPart);
  // EXPECT_TRUE on the comparison keeps a failure from printing two strings of 400000 characters.
  EXPECT_TRUE(StreamText(source.Get()) == big + big);

  ComPtr<ShortTarget> full;
  ASSERT_HR(S_OK, ShortTarget::Create(&full, 3));
  ComPtr<IStream> ten = StreamWith("0123456789");
  // The two counts differ when the target fails: the ten bytes were already read from the source,
  // but the target took just 3. The target's error is passed on to the caller.
  EXPECT_HR(STG_E_MEDIUMFULL, ten->CopyTo(full.Get(), ULARGE_INTEGER{10}, &read, &written));
  EXPECT_EQ(10u, read.QuadPart);
  EXPECT_EQ(3u, written.QuadPart);
  EXPECT_EQ("012", full->taken);
  EXPECT_HR(STG_E_INVALIDPOINTER, ten->CopyTo(nullptr, ULARGE_INTEGER{1}, nullptr, nullptr));
}

TEST(HGlobalLockBytesTest, WriteBeyondTheEndGrowsWithZeros) {
  ComPtr<ILockBytes> bytes;
  ASSERT_HR(S_OK, CreateILockBytesOnHGlobal(nullptr, TRUE, bytes.Out()));
  ULONG count = 0;
  // The array is empty, so writing 2 bytes at offset 100 must make it 102 bytes long.
  ASSERT_HR(S_OK, bytes->WriteAt(ULARGE_INTEGER{100}, "xy", 2, &count));
  EXPECT_EQ(2u, count);
  HGLOBAL global = nullptr;
  ASSERT_HR(S_OK, GetHGlobalFromILockBytes(bytes.Get(), &global));
  EXPECT_EQ(std::string(100, '\0') + "xy", BlockText(global));

  char buffer[10] = {};
  // Offset 101 is the last of 102 bytes, so a request for 10 gets 1 and still succeeds. From
  // offset 500 the count is 0, again without an error.
  ASSERT_HR(S_OK, bytes->ReadAt(ULARGE_INTEGER{101}, buffer, sizeof buffer, &count));
  EXPECT_EQ("y", std::string(buffer, count));
  ASSERT_HR(S_OK, bytes->ReadAt(ULARGE_INTEGER{500}, buffer, sizeof buffer, &count));
  EXPECT_EQ(0u, count);

  STATSTG stat{};
  ASSERT_HR(S_OK, bytes->Stat(&stat, STATFLAG_NONAME));
  EXPECT_EQ(STGTY_LOCKBYTES, stat.type);
  EXPECT_EQ(102u, stat.cbSize.QuadPart);

  ASSERT_HR(S_OK, bytes->SetSize(ULARGE_INTEGER{50}));
  // The block itself must shrink, and the handle fetched before the change must still name it.
  EXPECT_EQ(50u, GlobalSize(global));
  EXPECT_HR(STG_E_MEDIUMFULL, bytes->SetSize(ULARGE_INTEGER{kBeyondULong}));
  // Two bytes at 0xFFFFFFFF would end beyond the largest size. The write has to be refused before
  // the block grows, so the size is still 50 afterwards.
  EXPECT_HR(STG_E_MEDIUMFULL, bytes->WriteAt(ULARGE_INTEGER{0xFFFFFFFF}, "ab", 2, &count));
  EXPECT_EQ(50u, GlobalSize(global));
  EXPECT_HR(STG_E_INVALIDFUNCTION, bytes->LockRegion(ULARGE_INTEGER{0}, ULARGE_INTEGER{1}, 1));
  EXPECT_HR(S_OK, bytes->Flush());
}

TEST(ClassStreamTest, ClassIdentifierIsSixteenBytesInThePlatformLayout) {
  constexpr CLSID kClass = MakeGuid("00112233-4455-6677-8899-AABBCCDDEEFF");
  ComPtr<IStream> stream = StreamWith("");
  ASSERT_HR(S_OK, WriteClassStm(stream.Get(), kClass));
  // The first three GUID fields are stored with their low byte first, so 00112233 becomes 33 22 11
  // 00, and the last eight bytes keep their order. The explicit length of 16 is needed because the
  // text contains a zero byte.
  EXPECT_EQ(std::string("\x33\x22\x11\x00\x55\x44\x77\x66\x88\x99\xAA\xBB\xCC\xDD\xEE\xFF", 16),
            StreamText(stream.Get()));
  ASSERT_HR(S_OK, SeekTo(stream.Get(), 0, STREAM_SEEK_SET));
  CLSID read{};
  ASSERT_HR(S_OK, ReadClassStm(stream.Get(), &read));
  EXPECT_EQ(kClass, read);

  // From offset 1 just 15 of the 16 bytes are left, one too few for an identifier.
  ASSERT_HR(S_OK, SeekTo(stream.Get(), 1, STREAM_SEEK_SET));
  // The output is preset to a real identifier so that the check for GUID_NULL proves it was
  // cleared on failure.
  read = kClass;
  EXPECT_HR(STG_E_READFAULT, ReadClassStm(stream.Get(), &read));
  EXPECT_EQ(GUID_NULL, read);
}

// ---------------------------------------------------------------------------------------------
// Objects in streams

constexpr CLSID CLSID_TestSafeValue = MakeGuid("5B0C7D21-93E4-4F0A-8C61-2D7E9A4B3F10");
// Both identifiers are constants at namespace scope because their addresses serve as template
// arguments and as entries in the class table.
constexpr CLSID CLSID_TestUnmarkedValue = MakeGuid("5B0C7D21-93E4-4F0A-8C61-2D7E9A4B3F11");

// A persistable value: four bytes and a marker, so that a short stream fails to load.
template <const CLSID* kClsid>
class CTestValue final : public ComObject<CTestValue<kClsid>, ITestValue, IPersistStream> {
 public:
  HRESULT STDMETHODCALLTYPE Get(LONG* value) override {
    *value = value_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Set(LONG value) override {
    value_ = value;
    dirty_ = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override {
    *clsid = *kClsid;
    return S_OK;
  }
  // S_FALSE is a success code too, so a caller must compare the result with S_OK and not test it
  // with SUCCEEDED.
  HRESULT STDMETHODCALLTYPE IsDirty() override { return dirty_ ? S_OK : S_FALSE; }
  // Expects the stream to stand at the value, after the class identifier. The member is assigned
  // after the length and the marker have been checked, so a failed load leaves the old value in
  // place.
  HRESULT STDMETHODCALLTYPE Load(IStream* stream) override {
    char data[8];
    ULONG read = 0;
    HRESULT hr = stream->Read(data, sizeof data, &read);
    if (FAILED(hr)) return hr;
    // Read can succeed with fewer bytes than requested, so the count is checked apart from the
    // HRESULT, and before the marker, which would otherwise be compared with bytes that were never
    // filled.
    if (read != sizeof data || std::memcmp(data + 4, "VAL!", 4) != 0) return E_FAIL;
    std::memcpy(&value_, data, 4);
    return S_OK;
  }
  // Writes just the value and the marker; the class identifier in front of them comes from
  // OleSaveToStream. The dirty mark is cleared after a successful write and only if the caller
  // asks, so a failed save still counts as unsaved.
  HRESULT STDMETHODCALLTYPE Save(IStream* stream, BOOL clear_dirty) override {
    char data[8];
    std::memcpy(data, &value_, 4);
    std::memcpy(data + 4, "VAL!", 4);
    HRESULT hr = stream->Write(data, sizeof data, nullptr);
    if (FAILED(hr)) return hr;
    if (clear_dirty) dirty_ = false;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER* size) override {
    // Four bytes of value and four of marker; the class identifier is not counted.
    size->QuadPart = 8;
    return S_OK;
  }

 private:
  LONG value_ = 0;
  bool dirty_ = false;
};

// Both classes run the same code and differ in the mark: the second entry leaves safe_for_content
// at its default, which the tests below expect to mean refused.
constexpr ClassEntry kTestValueClasses[] = {
    {.clsid = &CLSID_TestSafeValue,
     .create = &CTestValue<&CLSID_TestSafeValue>::CreateInstance<>,
     .registered = false,
     .safe_for_content = true},
    {.clsid = &CLSID_TestUnmarkedValue,
     .create = &CTestValue<&CLSID_TestUnmarkedValue>::CreateInstance<>,
     .registered = false},
};

std::u16string ClassKey(REFCLSID clsid) {
  // The braced text form of a GUID has 38 characters, so 40 leaves room for the terminator.
  OLECHAR text[40];
  StringFromGUID2(clsid, text, 40);
  return std::u16string(u"CLSID\\") + text;
}

class OleStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The static makes the registration run once per process, in whichever test of this fixture
    // comes first, while the rest of SetUp runs for every test.
    static const bool registered = (RegisterBuiltinClasses(kTestValueClasses), true);
    (void)registered;
    CoInitialize(nullptr);
    ASSERT_HR(S_OK, sandbox_.RegisterLibrary(ZTESTCOMP_PATH));
  }
  void TearDown() override { CoUninitialize(); }

  // A stream holding an object of clsid with value 42 as OleSaveToStream writes it.
  static ComPtr<IStream> SavedObject(REFCLSID clsid) {
    // The bytes are written by hand in the layout of CTestValue::Save, so a stream can also name a
    // class that could not have saved itself, such as an unknown one.
    ComPtr<IStream> stream = StreamWith("");
    EXPECT_HR(S_OK, WriteClassStm(stream.Get(), clsid));
    LONG value = 42;
    EXPECT_HR(S_OK, stream->Write(&value, 4, nullptr));
    EXPECT_HR(S_OK, stream->Write("VAL!", 4, nullptr));
    EXPECT_HR(S_OK, SeekTo(stream.Get(), 0, STREAM_SEEK_SET));
    return stream;
  }

  // A fixture object is built for each test, so each test has its own sandbox. As a member it is
  // destroyed after TearDown has called CoUninitialize.
  zelvo::testing::RegistrySandbox sandbox_;
};

TEST_F(OleStreamTest, SaveAndLoadRoundTrip) {
  ComPtr<ITestValue> value;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_TestSafeValue, value.Out()));
  ASSERT_HR(S_OK, value->Set(-7));
  ComPtr<IPersistStream> persist = value.As<IPersistStream>();
  ASSERT_TRUE(persist);
  EXPECT_HR(S_OK, persist->IsDirty());

  ComPtr<IStream> stream = StreamWith("");
  ASSERT_HR(S_OK, OleSaveToStream(persist.Get(), stream.Get()));
  EXPECT_HR(S_FALSE, persist->IsDirty()) << "saving clears the dirty mark";
  // Bytes behind the object let the load prove that it stops at the object's end and doesn't run
  // on to the end of the stream.
  ASSERT_HR(S_OK, stream->Write("after", 5, nullptr));

  ASSERT_HR(S_OK, SeekTo(stream.Get(), 0, STREAM_SEEK_SET));
  ComPtr<ITestValue> loaded;
  ASSERT_HR(S_OK, OleLoadFromStream(stream.Get(), IidOf<ITestValue>(), loaded.OutVoid()));
  LONG number = 0;
  ASSERT_HR(S_OK, loaded->Get(&number));
  EXPECT_EQ(-7, number);
  // 16 bytes of class identifier and 8 of value and marker make 24, where "after" begins.
  EXPECT_EQ(24u, PositionOf(stream.Get())) << "the stream is left after the object";
  EXPECT_FALSE(IsSameObject(value.Get(), loaded.Get()));

  EXPECT_HR(OLE_E_BLANK, OleSaveToStream(nullptr, stream.Get()));
}

// The identifier in the stream chooses the class to create, so the expected result changes with
// the class while the bytes after it stay the same.
TEST_F(OleStreamTest, StoredBytesCreateOnlyClassesMarkedSafe) {
  constexpr CLSID kUnknown = MakeGuid("5B0C7D21-93E4-4F0A-8C61-2D7E9A4B3F99");
  struct Case {
    const char* name;
    CLSID clsid;
    HRESULT hr;
  };
  const Case kCases[] = {
      {"built-in class marked in its table", CLSID_TestSafeValue, S_OK},
      {"built-in class without the mark", CLSID_TestUnmarkedValue, E_ACCESSDENIED},
      {"registered class without the mark", CLSID_ZTestCalc, E_ACCESSDENIED},
      {"registered class marked, without IPersistStream", CLSID_ZTestInner, E_NOINTERFACE},
      {"unknown class", kUnknown, REGDB_E_CLASSNOTREG},
      {"the null class", GUID_NULL, REGDB_E_CLASSNOTREG},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ComPtr<IStream> stream = SavedObject(c.clsid);
    void* raw = &raw;  // not null, to see that a failure clears it
    EXPECT_HR(c.hr, OleLoadFromStream(stream.Get(), IidOf<IUnknown>(), &raw));
    // Adopt takes over the reference that came back in raw, so the object is released at the end
    // of each round. After an expected failure raw must be null and there is nothing to adopt.
    ComPtr<IUnknown> object =
        SUCCEEDED(c.hr) ? ComPtr<IUnknown>::Adopt(static_cast<IUnknown*>(raw)) : nullptr;
    EXPECT_EQ(SUCCEEDED(c.hr), raw != nullptr);
  }
}

TEST_F(OleStreamTest, TheRegistryMarkMustBeTheDwordOne) {
  // The unmarked built-in class is used so that the registry value alone decides whether creation
  // is allowed.
  const std::u16string key = ClassKey(CLSID_TestUnmarkedValue);
  struct Case {
    const char* name;
    // The mark is written when the loop calls it, not when the table is built. Each case
    // overwrites the same value, so DWORD 0 right after DWORD 1 also shows that an earlier
    // permission is not remembered.
    std::function<LONG()> mark;
    HRESULT hr;
  };
  const Case kCases[] = {
      {"DWORD 1", [&] { return RegSetDword(HKEY_CLASSES_ROOT, key.c_str(), u"SafeForContent", 1); }, S_OK},
      {"DWORD 0", [&] { return RegSetDword(HKEY_CLASSES_ROOT, key.c_str(), u"SafeForContent", 0); },
       E_ACCESSDENIED},
      {"DWORD 2", [&] { return RegSetDword(HKEY_CLASSES_ROOT, key.c_str(), u"SafeForContent", 2); },
       E_ACCESSDENIED},
      {"text 1", [&] { return RegSetString(HKEY_CLASSES_ROOT, key.c_str(), u"SafeForContent", u"1"); },
       E_ACCESSDENIED},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(ERROR_SUCCESS, c.mark());
    ComPtr<ITestValue> value;
    EXPECT_HR(c.hr,
              CoCreateInstanceFromContent(CLSID_TestUnmarkedValue, IidOf<ITestValue>(), value.OutVoid()));
    EXPECT_EQ(SUCCEEDED(c.hr), value != nullptr);
  }
  // Removes the mark and its key again, so the class is back to its unmarked state.
  RegDeleteTree(HKEY_CLASSES_ROOT, key.c_str());
}

TEST_F(OleStreamTest, ObjectThatFailsToLoadIsNotHandedOut) {
  ComPtr<IStream> stream = StreamWith("");
  ASSERT_HR(S_OK, WriteClassStm(stream.Get(), CLSID_TestSafeValue));
  // The identifier is complete and its class is marked, so the failure comes from Load, which gets
  // 3 of its 8 bytes and returns E_FAIL. OleLoadFromStream must pass that code on and leave the
  // output null.
  ASSERT_HR(S_OK, stream->Write("\x01\x02\x03", 3, nullptr));  // cut short
  ASSERT_HR(S_OK, SeekTo(stream.Get(), 0, STREAM_SEEK_SET));
  ComPtr<ITestValue> value;
  EXPECT_HR(E_FAIL, OleLoadFromStream(stream.Get(), IidOf<ITestValue>(), value.OutVoid()));
  EXPECT_EQ(nullptr, value.Get());

  // With no bytes at all, the failure comes earlier, while the class identifier is read, and so
  // has a different code.
  ComPtr<IStream> empty = StreamWith("");
  EXPECT_HR(STG_E_READFAULT, OleLoadFromStream(empty.Get(), IidOf<ITestValue>(), value.OutVoid()));
}

}  // namespace
