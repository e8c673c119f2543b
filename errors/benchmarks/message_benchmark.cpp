// Raising an own error with a text argument: an item made by the errors collection of the
// build's ZERROR (message lookup in its message file, the text form of the argument), and the
// whole raise through CreateZError. Beside them, the floor of that work: formatting the same
// message text from memory with the same argument; and, for comparison, reading and checking
// the message file once, as every raise did before the file was kept.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "common/shared/zshared.h"
#include "interfaces/zerror/zerror.h"
#include "platform/com/com_ptr.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/message_file.h"
#include "platform/sys/text.h"
#include "testing/registry_sandbox.h"

namespace {

// A text-form code: %1 is the argument.
constexpr HRESULT kCode = static_cast<HRESULT>(0xC040000Du);

std::string MessageFilePath() {
  return (std::filesystem::path(ZERROR_PATH).parent_path() / "ZERRMSG.zmsg").string();
}

// The floor: the message text already in memory, formatted with the argument.
void BM_FormatFromMemory(benchmark::State& state) {
  std::u16string text;
  if (FindMessage(MessageFilePath(), static_cast<DWORD>(kCode), 0x2C0A, &text) != ERROR_SUCCESS) {
    state.SkipWithError("no message file");
    return;
  }
  const std::string source = Utf16ToAnsi(text);
  const std::string argument = Utf16ToAnsi(u"CZObjects::Clear");
  const DWORD_PTR values[6] = {reinterpret_cast<DWORD_PTR>(argument.c_str())};
  for (auto _ : state) {
    char buffer[512];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, source.c_str(),
                                  static_cast<DWORD>(kCode), 0x2C0A, buffer, sizeof buffer, values);
    Bstr description(AnsiToUtf16(std::string_view(buffer, length)));
    benchmark::DoNotOptimize(description.Get());
  }
}

// What each raise used to add: reading and checking the whole message file.
void BM_ReadMessageFile(benchmark::State& state) {
  const std::string path = MessageFilePath();
  for (auto _ : state) {
    MessageFile file;
    if (file.Load(path) != ERROR_SUCCESS) {
      state.SkipWithError("no message file");
      return;
    }
    benchmark::DoNotOptimize(file.size());
  }
}

void BM_CreateError(benchmark::State& state) {
  ComPtr<IZErrors> errors;
  if (FAILED(CoCreateInstance(CLSID_ZErrors, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZErrors>(),
                              errors.OutVoid()))) {
    state.SkipWithError("no errors object");
    return;
  }
  Bstr source(u"/opt/zelvo/lib/libZCOMMON.so");
  Variant argument(u"CZObjects::Clear");
  for (auto _ : state) {
    ComPtr<IErrorInfo> item;
    if (FAILED(errors->CreateError(kCode, source.Get(), &argument, item.Out()))) {
      state.SkipWithError("CreateError failed");
      return;
    }
    benchmark::DoNotOptimize(item.Get());
  }
}

void BM_CreateZError(benchmark::State& state) {
  Variant argument(u"CZObjects::Clear");
  for (auto _ : state) {
    if (FAILED(CreateZError(ZGetThisModule(), kCode, &argument, S_OK))) {
      state.SkipWithError("CreateZError failed");
      return;
    }
    // Each raise starts a new chain, as a caller that took the error would leave it.
    SetErrorInfo(0, nullptr);
  }
}

BENCHMARK(BM_FormatFromMemory);
BENCHMARK(BM_ReadMessageFile);
BENCHMARK(BM_CreateError);
BENCHMARK(BM_CreateZError);

}  // namespace

int main(int argc, char** argv) {
  // ZERROR of the build, in a registry of the run's own.
  zelvo::testing::RegistrySandbox sandbox;
  if (FAILED(sandbox.RegisterLibrary(ZERROR_PATH))) return 1;
  CoInitialize(nullptr);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  CoUninitialize();
  return 0;
}
