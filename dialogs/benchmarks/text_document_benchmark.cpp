// ZTextDocument's Load and Save of the sample's 1 MB catalogue (its bytes as the sample file
// makes them), beside their floors: the same bytes streamed into and out of a bare
// "RichEdit20A" window with EM_STREAMIN and EM_STREAMOUT.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "interfaces/zcontrol/zcontrol.h"
#include "platform/com/com_ptr.h"
#include "platform/com/stream.h"
#include "platform/ui/rich_edit.h"
#include "testing/kbserver/src/sample.h"

namespace {

/// The catalogue's content, read once from the sample file; empty when it cannot be read.
const std::string& Catalogue() {
  static const std::string bytes = [] {
    std::vector<zelvo::kbserver::ObjectRecord> records;
    std::string error;
    if (!zelvo::kbserver::LoadSample(zelvo::kbserver::DefaultSamplePath(), 0, &records, &error))
      return std::string();
    const ZID id = zelvo::kbserver::SampleId("dc.catalogo");
    for (const auto& record : records) {
      if (InlineIsEqualZID(record.id, id)) return record.Part(ZPart::kContent);
    }
    return std::string();
  }();
  return bytes;
}

ComPtr<IStream> CatalogueStream() {
  ComPtr<IStream> stream;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.Out()))) return nullptr;
  const std::string& bytes = Catalogue();
  if (FAILED(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr))) return nullptr;
  return stream;
}

void Rewind(IStream* stream) {
  stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
}

void Empty(IStream* stream) {
  stream->SetSize(ULARGE_INTEGER{});
  Rewind(stream);
}

/// Runs step (false when it failed) once an iteration over the catalogue's bytes.
template <class Step>
void Measure(benchmark::State& state, Step step) {
  if (Catalogue().size() < (1u << 20)) {
    state.SkipWithError("the sample's catalogue could not be read");
    return;
  }
  for (auto _ : state) {
    if (!step()) {
      state.SkipWithError("the transfer failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Catalogue().size()));
}

// ---- The control, made anew for each Load.

ComPtr<IPersistStreamInit> LoadedDocument(IStream* stream) {
  ComPtr<IPersistStreamInit> document;
  Rewind(stream);
  if (FAILED(CoCreateInstance(CLSID_ZTextDocument, nullptr, CLSCTX_INPROC_SERVER, IidOf<IPersistStreamInit>(),
                              document.OutVoid())) ||
      FAILED(document->Load(stream))) {
    return nullptr;
  }
  return document;
}

void BM_TextDocumentLoad(benchmark::State& state) {
  ComPtr<IStream> stream = CatalogueStream();
  Measure(state, [&] { return LoadedDocument(stream.Get()) != nullptr; });
}
BENCHMARK(BM_TextDocumentLoad)->Unit(benchmark::kMillisecond);

void BM_TextDocumentSave(benchmark::State& state) {
  ComPtr<IStream> stream = CatalogueStream();
  ComPtr<IPersistStreamInit> document = LoadedDocument(stream.Get());
  ComPtr<IStream> out = CatalogueStream();
  Measure(state, [&] {
    Empty(out.Get());
    return document && SUCCEEDED(document->Save(out.Get(), TRUE));
  });
}
BENCHMARK(BM_TextDocumentSave)->Unit(benchmark::kMillisecond);

// ---- The floors: a bare edit, made anew for each stream-in, and callbacks that only read and
// write the stream.

DWORD ReadStream(DWORD_PTR cookie, BYTE* buffer, LONG size, LONG* done) {
  ULONG got = 0;
  HRESULT hr = reinterpret_cast<IStream*>(cookie)->Read(buffer, static_cast<ULONG>(size), &got);
  *done = static_cast<LONG>(got);
  return FAILED(hr) ? 1 : 0;
}

DWORD WriteStream(DWORD_PTR cookie, BYTE* buffer, LONG size, LONG* done) {
  ULONG written = 0;
  HRESULT hr = reinterpret_cast<IStream*>(cookie)->Write(buffer, static_cast<ULONG>(size), &written);
  *done = static_cast<LONG>(written);
  return FAILED(hr) ? 1 : 0;
}

HWND LoadedEdit(IStream* stream) {
  Rewind(stream);
  HWND edit = CreateWindowExW(WS_EX_CLIENTEDGE, RICHEDIT_CLASSA, u"", WS_POPUP | WS_VSCROLL | ES_MULTILINE, 0,
                              0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  SendMessageW(edit, EM_EXLIMITTEXT, 0, 64 << 20);
  EDITSTREAM transfer{reinterpret_cast<DWORD_PTR>(stream), 0, &ReadStream};
  SendMessageW(edit, EM_STREAMIN, SF_TEXT, reinterpret_cast<LPARAM>(&transfer));
  return edit;
}

void BM_TextDocumentLoadFloor(benchmark::State& state) {
  ComPtr<IStream> stream = CatalogueStream();
  Measure(state, [&] { return DestroyWindow(LoadedEdit(stream.Get())) != FALSE; });
}
BENCHMARK(BM_TextDocumentLoadFloor)->Unit(benchmark::kMillisecond);

void BM_TextDocumentSaveFloor(benchmark::State& state) {
  ComPtr<IStream> stream = CatalogueStream();
  HWND edit = LoadedEdit(stream.Get());
  ComPtr<IStream> out = CatalogueStream();
  Measure(state, [&] {
    Empty(out.Get());
    EDITSTREAM transfer{reinterpret_cast<DWORD_PTR>(out.Get()), 0, &WriteStream};
    return SendMessageW(edit, EM_STREAMOUT, SF_TEXT, reinterpret_cast<LPARAM>(&transfer)) > 0;
  });
  DestroyWindow(edit);
}
BENCHMARK(BM_TextDocumentSaveFloor)->Unit(benchmark::kMillisecond);

}  // namespace
