// XML diagram documents read by ZXMLDGM into a plain diagram, which is then written into a new
// XML document; and XML table documents (TR rows of TD cells) read by its table, whose cells
// are then read. The first byte chooses: even, the rest is a diagram document; odd, a table.
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "interfaces/zxmldgm/zxmldgm.h"
#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/com/com_runtime.h"
#include "platform/com/stream.h"
#include "platform/com/variant.h"
#include "platform/sys/text.h"

namespace {

void ReadDiagram(const uint8_t* data, size_t size) {
  const Bstr path(Utf8ToUtf16(zelvo::fuzz::WriteRunFile("diagrama.xml", data, size)));
  ComPtr<IZXMLDGM> reader;
  if (FAILED(CoCreateInstance(CLSID_ZXMLDGM, reader.Out()))) std::abort();
  ComPtr<IDispatch> diagram;
  if (reader->Load(path.Get(), diagram.Out()) != S_OK || !diagram) return;
  Bstr vision;
  (void)reader->get_Vision(vision.Out());
  ComPtr<IDispatch> document;
  (void)reader->Save(diagram.Get(), Variant(), document.Out());
}

void ReadTable(const uint8_t* data, size_t size) {
  ComPtr<IZXMLTable> table;
  if (FAILED(CoCreateInstance(CLSID_ZXMLTable, table.Out()))) std::abort();
  ComPtr<IStream> stream;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.Out()))) std::abort();
  ULONG written = 0;
  if (size > 0 && FAILED(stream->Write(data, static_cast<ULONG>(size), &written))) std::abort();
  LARGE_INTEGER start{};
  if (FAILED(stream->Seek(start, STREAM_SEEK_SET, nullptr))) std::abort();
  if (table->Load(stream.Get()) != S_OK) return;
  LONG rows = 0, columns = 0;
  (void)table->GetRows(&rows);
  (void)table->GetColumns(&columns);
  // A few cells of each corner are enough: the table's size comes from the input.
  for (LONG row = 0; row < rows && row < 4; ++row) {
    for (LONG column = 0; column < columns && column < 4; ++column) {
      Bstr text;
      (void)table->GetText(row, column, text.Out());
    }
  }
  ComPtr<IStream> saved;
  (void)table->Save(saved.Out());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  zelvo::fuzz::RegisterLibraryOnce(ZXMLDGM_PATH);
  if (data[0] % 2 == 0) {
    ReadDiagram(data + 1, size - 1);
  } else {
    ReadTable(data + 1, size - 1);
  }
  SetErrorInfo(0, nullptr);
  return 0;
}
