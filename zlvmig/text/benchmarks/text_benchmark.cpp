// Converting a manual's texts to HTML beside reading the same RTF with the reader alone, the
// floor the conversion cannot go below: 1,000 texts of about 8 KB each per iteration.
// BM_AgainstCopyAndScan: each path (HTML, document) over plain and formatted texts, and plain
// texts under a word processor's multilingual font table, beside the copy-and-scan floor in
// the same iteration (every byte copied into a result and looked at
// once for the characters RTF gives a meaning); counter "ratio" is the path's time over the
// floor's (aims: 5 for HTML, 6 for the document). Run:
//   build/default/bin/zlvmig_text_benchmarks --benchmark_filter=AgainstCopyAndScan
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "zlvmig/text/rtf_converter.h"
#include "zlvmig/text/rtf_reader.h"

namespace {

constexpr int kTexts = 1000;
constexpr size_t kTextSize = 8 * 1024;

// A text as a manual's writer makes them: a header with its tables, then paragraphs of mixed
// formatting, accented letters and \u characters, a small table and a list, until it holds
// kTextSize bytes.
std::string MakeText(int seed) {
  std::string rtf =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}{\\f1\\froman Times New "
      "Roman;}{\\f2\\fmodern Courier New;}}{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue128;}"
      "{\\*\\generator Manual writer;}\\viewkind4\\uc1\\pard\\f0\\fs20 ";
  int n = seed;
  while (rtf.size() < kTextSize - 600) {
    n = n * 1103515245 + 12345;
    switch ((n >> 16) & 3) {
      case 0:
        rtf +=
            "El procedimiento de {\\b aprobaci\\'f3n} se aplica a cada {\\i solicitud} recibida; "
            "el responsable revisa los {\\ul documentos} y registra el resultado.\\par ";
        break;
      case 1:
        rtf += "{\\f1\\fs24\\cf2 Secci\\'f3n " + std::to_string(n & 0xFF) +
               "} \\u8212? criterios de evaluaci\\'f3n y plazos \\'abm\\'e1ximos\\'bb del a\\'f1o.\\par ";
        break;
      case 2:
        rtf +=
            "\\trowd\\cellx3000\\cellx6000 \\pard\\intbl {\\b Paso}\\cell Responsable\\cell\\row"
            "\\trowd\\cellx3000\\cellx6000 \\pard\\intbl Revisi\\'f3n\\cell {\\cf1 "
            "Calidad}\\cell\\row\\pard ";
        break;
      default:
        rtf +=
            "{\\listtext\\'b7\\tab}\\ls1\\ilvl0 Verificar la {\\f2 referencia} externa\\par"
            "{\\listtext\\'b7\\tab}\\ls1\\ilvl0 Archivar el expediente\\par\\pard ";
        break;
    }
  }
  rtf += "\\par}";
  return rtf;
}

// The font table a word processor of the 2000s writes for a text in Spanish: each of five
// fonts in the Western character set and in eight others (Central European, Cyrillic, Greek,
// Turkish, Hebrew, Arabic, Baltic, Vietnamese), none of them used by the text.
std::string MultilingualFontTable() {
  static constexpr const char* kFonts[] = {"\\froman\\fprq2 Times New Roman", "\\fswiss\\fprq2 Arial",
                                           "\\fmodern\\fprq1 Courier New", "\\fswiss\\fprq2 Tahoma",
                                           "\\froman\\fprq2 Garamond"};
  static constexpr std::pair<int, const char*> kCharsets[] = {{238, " CE"},           {204, " Cyr"},
                                                              {161, " Greek"},        {162, " Tur"},
                                                              {177, " (Hebrew)"},     {178, " (Arabic)"},
                                                              {186, " Baltic"},       {163, " (Vietnamese)"}};
  std::string table = "{\\fonttbl";
  int number = 0;
  for (const char* font : kFonts) {
    table += "{\\f" + std::to_string(number++) + font + ";}";
  }
  for (const char* font : kFonts) {
    for (const auto& [charset, suffix] : kCharsets) {
      table += "{\\f" + std::to_string(number++ + 30) + "\\fcharset" + std::to_string(charset) + font + suffix + ";}";
    }
  }
  return table + "}";
}

// A text of plain paragraphs: words, accented letters as escapes and paragraph marks only,
// under a font table of one font, or under the multilingual one.
std::string MakePlainText(int seed, bool multilingual = false) {
  std::string rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0" +
                    (multilingual ? MultilingualFontTable() : std::string("{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}")) +
                    "\\pard\\f0\\fs20 ";
  const size_t header = rtf.size();
  int n = seed;
  while (rtf.size() - header < kTextSize - 200) {
    n = n * 1103515245 + 12345;
    rtf += "El responsable revisa la solicitud n\\'famero " + std::to_string(n & 0xFFFF) +
           " y registra la decisi\\'f3n en el expediente del a\\'f1o.\\par ";
  }
  return rtf + "\\par}";
}

const std::vector<std::string>& PlainTexts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> all;
    for (int i = 0; i < kTexts; ++i) all.push_back(MakePlainText(i));
    return all;
  }();
  return texts;
}

const std::vector<std::string>& MultilingualTexts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> all;
    for (int i = 0; i < kTexts; ++i) all.push_back(MakePlainText(i, true));
    return all;
  }();
  return texts;
}

const std::vector<std::string>& Texts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> all;
    for (int i = 0; i < kTexts; ++i) all.push_back(MakeText(i));
    return all;
  }();
  return texts;
}

class NullSink final : public RtfSink {
 public:
  HRESULT OnGroupStart() override { return S_OK; }
  HRESULT OnGroupEnd() override { return S_OK; }
  HRESULT OnControlWord(std::string_view word, bool, int32_t parameter) override {
    benchmark::DoNotOptimize(word.data());
    benchmark::DoNotOptimize(parameter);
    return S_OK;
  }
  HRESULT OnControlSymbol(char) override { return S_OK; }
  HRESULT OnText(std::u16string_view text) override {
    benchmark::DoNotOptimize(text.data());
    return S_OK;
  }
  HRESULT OnBinary(std::string_view) override { return S_OK; }
};

void SetCounters(benchmark::State& state) {
  size_t bytes = 0;
  for (const std::string& text : Texts()) bytes += text.size();
  state.SetItemsProcessed(state.iterations() * kTexts);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// The conversion as the reader's GetText asks for it: HTML, or the word-processor document
// for comparison.
void BM_ConvertTexts(benchmark::State& state, bool want_html) {
  const std::vector<std::string>& texts = Texts();
  std::string out;
  for (auto _ : state) {
    for (const std::string& text : texts) {
      bool is_html = false;
      if (FAILED(ConvertRtf(text, want_html, &out, &is_html)) || is_html != want_html) {
        state.SkipWithError("conversion failed");
      }
      benchmark::DoNotOptimize(out.data());
    }
  }
  SetCounters(state);
}
BENCHMARK_CAPTURE(BM_ConvertTexts, ToHtml, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertTexts, ToDocument, false)->Unit(benchmark::kMillisecond);

// One text of about 4 MB with a table of 1,024 fonts whose runs go round five of them, more
// than the span tags kept: nearly every run looks its font up in the table.
void BM_ConvertRotatingFonts(benchmark::State& state) {
  static const std::string text = [] {
    std::string rtf = "{\\rtf1\\ansi{\\fonttbl";
    for (int i = 0; i < 1024; ++i) rtf += "{\\f" + std::to_string(i) + " Font" + std::to_string(i) + ";}";
    rtf += "}\\pard ";
    for (int i = 0; rtf.size() < (size_t{4} << 20); ++i) rtf += "{\\f" + std::to_string(1019 + i % 5) + " word} ";
    return rtf + "\\par}";
  }();
  std::string out;
  for (auto _ : state) {
    bool is_html = false;
    if (FAILED(ConvertRtf(text, true, &out, &is_html)) || !is_html) state.SkipWithError("conversion failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ConvertRotatingFonts)->Unit(benchmark::kMillisecond);

// The floor: the same texts through the reader with a sink that does nothing.
void BM_ReadTextsOnly(benchmark::State& state) {
  const std::vector<std::string>& texts = Texts();
  for (auto _ : state) {
    for (const std::string& text : texts) {
      NullSink sink;
      if (FAILED(ReadRtf(text, &sink))) state.SkipWithError("reading failed");
    }
  }
  SetCounters(state);
}
BENCHMARK(BM_ReadTextsOnly)->Unit(benchmark::kMillisecond);

// The floor: each text copied into a result and every byte looked at once for "\\", "{" and "}".
size_t CopyAndScan(const std::vector<std::string>& texts, std::string* out) {
  size_t marks = 0;
  for (const std::string& text : texts) {
    out->assign(text);
    for (char c : *out) marks += c == '\\' || c == '{' || c == '}';
    benchmark::DoNotOptimize(out->data());
  }
  return marks;
}

enum class Input { kPlain, kFormatted, kMultilingual };

void BM_AgainstCopyAndScan(benchmark::State& state, bool want_html, Input input) {
  const std::vector<std::string>& texts =
      input == Input::kFormatted ? Texts() : (input == Input::kMultilingual ? MultilingualTexts() : PlainTexts());
  using Clock = std::chrono::steady_clock;
  Clock::duration floor{};
  Clock::duration path{};
  std::string out;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    benchmark::DoNotOptimize(CopyAndScan(texts, &out));
    const Clock::time_point floor_end = Clock::now();
    for (const std::string& text : texts) {
      bool is_html = false;
      if (FAILED(ConvertRtf(text, want_html, &out, &is_html)) || is_html != want_html) {
        state.SkipWithError("conversion failed");
      }
      benchmark::DoNotOptimize(out.data());
    }
    floor += floor_end - start;
    path += Clock::now() - floor_end;
  }
  const auto milliseconds = [&](Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count() / static_cast<double>(state.iterations());
  };
  state.counters["floor_ms"] = milliseconds(floor);
  state.counters["path_ms"] = milliseconds(path);
  state.counters["ratio"] = floor.count() > 0 ? static_cast<double>(path.count()) / static_cast<double>(floor.count()) : 0;
}
BENCHMARK_CAPTURE(BM_AgainstCopyAndScan, HtmlPlain, true, Input::kPlain)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AgainstCopyAndScan, HtmlFormatted, true, Input::kFormatted)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AgainstCopyAndScan, HtmlMultilingual, true, Input::kMultilingual)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AgainstCopyAndScan, DocumentPlain, false, Input::kPlain)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AgainstCopyAndScan, DocumentFormatted, false, Input::kFormatted)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AgainstCopyAndScan, DocumentMultilingual, false, Input::kMultilingual)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
