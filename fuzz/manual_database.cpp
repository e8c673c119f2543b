// A manual's database file, damaged or hostile, as the converter's reader opens and walks it:
// the version, the objects in key order with their records, every set of each object walked
// with the owners of its members, the links the conversion steps follow, the text lines, the
// text block chain converted both ways, the external reference and the table as HTML and as an
// XML table document. Every walk here is bounded; the reader must bound its own steps too.
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/text.h"
#include "zlvmig/src/manual_format.h"
#include "zlvmig/src/zlv_database.h"
#include "zlvmig/src/zlv_tables.h"

namespace {

using namespace zelvo::zlvmig;

// Objects, members and links read per walk: enough to reach past what a small manual holds.
constexpr int kMostSteps = 64;

// The (set, owner set) pairs the conversion steps walk links through.
constexpr struct {
  int set;
  int owner_set;
} kLinkSets[] = {{20030, 20031}, {20031, 20030}, {20026, 20027}, {20024, 20025}, {20017, 20016}, {20019, 20018}};

void WalkObject(ZZLVDatabase& db, DbAddress object) {
  std::vector<uint8_t> bytes;
  (void)db.ReadRecord(object, &bytes);
  LONG type = 0;
  (void)db.RecordType(object, &type);
  for (int set = kFirstSet; set <= kLastSet; ++set) {
    LONG count = 0;
    (void)db.CountMembers(object, set, &count);
    DbAddress member = 0;
    HRESULT hr = db.FirstMember(object, set, &member);
    for (int step = 0; SUCCEEDED(hr) && member && step < kMostSteps; ++step) {
      DbAddress owner = 0;
      (void)db.OwnerOf(member, set, &owner);
      hr = db.NextMember(member, set, &member);
    }
    Bstr lines;
    (void)db.ReadLines(object, set, lines.Out());
  }
  for (const auto& link : kLinkSets) {
    DbAddress child = 0, at = 0;
    HRESULT hr = db.FirstLink(object, link.set, link.owner_set, &child, &at);
    for (int step = 0; SUCCEEDED(hr) && at && step < kMostSteps; ++step)
      hr = db.NextLink(at, link.set, link.owner_set, &child, &at);
  }
  for (bool html : {true, false}) {
    BOOL is_html = FALSE;
    ComPtr<IStream> text;
    (void)db.GetText(object, kTextBlockSet, html, &is_html, text.Out());
    ComPtr<IStream> table;
    (void)ConvertTable(&db, object, html, table.Out());
  }
  Bstr reference;
  (void)db.GetExternalReference(object, reference.Out());
  SetErrorInfo(0, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zelvo::fuzz::RegisterLibraryOnce(ZXMLDGM_PATH);
  static const std::string folder = zelvo::fuzz::MakeRunFolder("zlvdb");
  static const Bstr folder_text(Utf8ToUtf16(folder));
  zelvo::fuzz::WriteFile(ManualDatabaseFile(folder + "/" + std::string(kDatabaseName)), data, size);

  ZZLVDatabase db;
  if (FAILED(db.Open(folder_text.Get()))) {
    SetErrorInfo(0, nullptr);
    return 0;
  }
  (void)db.GetVersion();
  DbAddress type_record = 0;
  (void)db.FindTypeRecord(0, 1, &type_record);
  DbAddress object = 0;
  HRESULT hr = db.FindFirstByKey(0, 0, nullptr, &object);
  for (int step = 0; SUCCEEDED(hr) && object && step < kMostSteps; ++step) {
    WalkObject(db, object);
    hr = db.NextByKey(object, &object);
  }
  (void)db.Close();
  SetErrorInfo(0, nullptr);
  return 0;
}
