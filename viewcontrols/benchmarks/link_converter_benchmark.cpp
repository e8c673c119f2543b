// The HTML link converter's passes over a page of 1 MB with 5,000 anchors and 5,000 images
// against a name index of 10,000 targets (the targets, the page object and the checker are
// in-memory fakes), beside a floor that finds the same tags and values with
// std::string_view::find over a case-folded copy and copies the output; and the name index of
// 10,000 targets beside a std::map of the same case-folded names.
#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/tests/z_object_stub.h"
#include "interfaces/zcommon/zobjects.h"
#include "platform/sys/text.h"
#include "viewcontrols/src/link_converter.h"

namespace {

using zelvo::zctldgm::CZLinkConverter;
using zelvo::zctldgm::ZLinkCheck;

// Anchors link to targets 0 to 4999 and images to 9999 down to 5000, so with these counts the page
// names each target exactly once and no lookup repeats. Raising the anchors and images above the
// targets together would bring in repeated names.
constexpr int kTargets = 10000;
constexpr int kAnchors = 5000;
constexpr int kImages = 5000;
constexpr size_t kPageBytes = 1 << 20;

// The kind in the first byte keeps folder, targets and page apart even when their numbers match.
// The number fills the last four bytes, highest first: 258 ends in 0, 0, 1, 2.
ZID NumberedId(uint32_t n, uint8_t kind) {
  uint8_t bytes[16] = {kind, 0x4C, 0x43, 0};
  bytes[12] = static_cast<uint8_t>(n >> 24);
  bytes[13] = static_cast<uint8_t>(n >> 16);
  bytes[14] = static_cast<uint8_t>(n >> 8);
  bytes[15] = static_cast<uint8_t>(n);
  return ZIdFromBytes(bytes);
}

// The page and all targets report this one parent, so they are siblings in a single folder.
const ZID kFolder = NumberedId(0, 1);

// Zero padding gives every name the same 12 characters, 42 becoming Destino00042, which fits the
// buffer with its terminator for numbers of up to eight digits.
std::string TargetName(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "Destino%05d", i);
  return name;
}

/// A target or the page: an identifier, a parent and a name.
class FakeObject final : public ZObjectStub<FakeObject> {
 public:
  FakeObject(REFZID id, REFZID parent, std::u16string name)
      : id_(id), parent_(parent), name_(std::move(name)) {}
  // Any mask other than ZMASK_PARENT yields the object's own identifier.
  HRESULT STDMETHODCALLTYPE GetId(ULONG mask, ZID* value) override {
    *value = mask == ZMASK_PARENT ? parent_ : id_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetName(ULONG, ZDISPNAME, BSTR* value) override {
    *value = SysAllocStringLen(name_.data(), static_cast<UINT>(name_.size()));
    return S_OK;
  }
  // Only the format mask is told apart; any other mask falls back to the name. The format is .htm
  // for every object, including the targets that the page's images name with .gif.
  HRESULT STDMETHODCALLTYPE GetString(ULONG mask, BSTR* value) override {
    if (mask == ZMASK_FORMAT) return *value = SysAllocString(u".htm"), S_OK;
    return GetName(ZMASK_ID, ZDISPNAME_NORMAL, value);
  }

 private:
  ZID id_, parent_;
  std::u16string name_;
};

/// The targets: items in order and found by identifier.
class FakeTargets final : public ComObject<FakeTargets, IZObjects> {
 public:
  // The map entry is taken first because the move on the next line empties the parameter. A second
  // object under the same identifier would replace the first in Find but leave both in the item
  // list.
  void Add(ComPtr<IZObject> object, REFZID id) {
    by_id_[id] = object.Get();
    items_.push_back(std::move(object));
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override { return *count = 0, S_OK; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Count(LONG* value) override {
    *value = static_cast<LONG>(items_.size());
    return S_OK;
  }
  // Indexes start at 0 and are not range-checked, so the caller must stay below the value of
  // get_Count.
  HRESULT STDMETHODCALLTYPE get_Item(LONG index, IZObject** value) override {
    return items_[static_cast<size_t>(index)].CopyTo(value);
  }
  HRESULT STDMETHODCALLTYPE IsEmpty(VARIANT_BOOL*) override { return E_NOTIMPL; }
  // A miss returns S_FALSE with a null pointer. SUCCEEDED accepts S_FALSE, so a caller has to
  // compare with S_OK or test the pointer. A hit hands out a reference of its own, which the
  // caller releases.
  HRESULT STDMETHODCALLTYPE Find(REFZID id, IZObject** value) override {
    auto found = by_id_.find(id);
    *value = nullptr;
    if (found == by_id_.end()) return S_FALSE;
    *value = found->second;
    (*value)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Exist(IZObject*, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetObjects(ULONG, IZObjects**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Refresh() override { return E_NOTIMPL; }

 private:
  std::vector<ComPtr<IZObject>> items_;
  // These pointers hold no reference; they stay valid because items_ keeps the same objects alive.
  std::map<ZID, IZObject*, ZIdLess> by_id_;
};

/// Takes every link and keeps nothing.
class FakeCheck final : public ZLinkCheck {
 public:
  HRESULT LoadLinks() override { return S_OK; }
  void SetLinkText(std::u16string_view) override {}
  HRESULT CheckLink(std::u16string_view link) override { return link.empty() ? S_FALSE : S_OK; }
};

struct Scene {
  ComPtr<FakeTargets> targets;
  ComPtr<FakeObject> page;
  std::string html;
};

// Built on the first call and then shared by the benchmarks of this file, each of which calls it
// before its timed loop. Nothing may alter it, or later benchmarks would measure another page.
Scene& TheScene() {
  static Scene scene = [] {
    Scene made;
    FakeTargets::Create(&made.targets);
    for (int i = 0; i < kTargets; ++i) {
      ComPtr<FakeObject> target;
      const ZID id = NumberedId(static_cast<uint32_t>(i), 2);
      FakeObject::Create(&target, id, kFolder, Utf8ToUtf16(TargetName(i)));
      made.targets->Add(ComPtr<IZObject>(target.Get()), id);
    }
    FakeObject::Create(&made.page, NumberedId(0, 3), kFolder, u"Pagina");
    const std::string filler = "<p>Texto de relleno del documento, sin enlaces que convertir.</p>\n";
    made.html.reserve(kPageBytes + 4096);
    made.html = "<html><body>\n";
    // After turn i the page is padded to (i + 1) / 5000 of its final size, which spreads the tags
    // evenly. The first goal is 209 bytes: the opening and two tags take 95, and two filler lines
    // of 66 bringing it to 227 end the padding.
    for (int i = 0; i < kAnchors || i < kImages; ++i) {
      if (i < kAnchors) {
        made.html += "<a href=\"" + TargetName(i) + ".htm\">Enlace " + std::to_string(i) + "</a>\n";
      }
      if (i < kImages) made.html += "<img src=\"" + TargetName(kTargets - 1 - i) + ".gif\" alt=\"imagen\">\n";
      while (made.html.size() < kPageBytes * static_cast<size_t>(i + 1) / kAnchors) made.html += filler;
    }
    made.html += "</body></html>\n";
    return made;
  }();
  return scene;
}

void BM_LinkConvertPage(benchmark::State& state) {
  Scene& scene = TheScene();
  auto fake_check = [](IZWorkspace*, REFZID, std::u16string_view) -> std::unique_ptr<ZLinkCheck> {
    return std::make_unique<FakeCheck>();
  };
  std::string out;
  for (auto _ : state) {
    // A converter lives for one run: its log and the paths it looked up start empty.
    state.PauseTiming();
    // The converter gets no workspace, and the factory gives it the fake checker, so link checking
    // costs next to nothing in the measured time.
    auto converter = std::make_unique<CZLinkConverter>(nullptr, fake_check);
    // The index and the checks are prepared while the clock is stopped, so only the conversion is
    // measured. The index comes first, and a failure there skips BeginChecks.
    const bool ready = SUCCEEDED(converter->BuildNameIndex(scene.targets.Get())) &&
                       SUCCEEDED(converter->BeginChecks(scene.page.Get()));
    state.ResumeTiming();
    bool changed = false;
    // A page left unchanged counts as a failure too; otherwise a converter that matched nothing
    // would report a very fast time.
    if (!ready || FAILED(converter->ConvertContent(scene.page.Get(), scene.html, &out, &changed)) ||
        !changed) {
      state.SkipWithError("the page was not converted");
      break;
    }
    benchmark::DoNotOptimize(out.data());
    // Destroying the converter, with the index of 10,000 names it built, is kept out of the
    // measurement.
    state.PauseTiming();
    converter.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * scene.html.size()));
}
BENCHMARK(BM_LinkConvertPage)->Unit(benchmark::kMillisecond);

/// The floor: the same six tags and their values found with std::string_view::find over a
/// lower-cased copy, and the page copied with each value replaced.
void BM_LinkConvertPageFloor(benchmark::State& state) {
  Scene& scene = TheScene();
  static constexpr std::pair<std::string_view, std::string_view> kTags[] = {
      {"<frame ", "src="},   {"<iframe ", "src="}, {"<img ", "src="},
      {"<msimg ", "mssrc="}, {"<a ", "href="},     {"<area ", "href="}};
  std::string current, folded, next;
  for (auto _ : state) {
    current = scene.html;
    size_t found = 0;
    // Each tag gets a full pass over the previous pass's output, so the page is folded and copied
    // six times per iteration.
    for (const auto& [tag, attribute] : kTags) {
      folded = current;
      // Folding byte by byte keeps the length, so an offset found in the folded text is also valid
      // in current.
      for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const std::string_view text(folded);
      next.clear();
      size_t copied = 0;
      for (size_t at = text.find(tag); at != text.npos; at = text.find(tag, at + 1)) {
        const size_t close = text.find('>', at);
        const size_t name = text.find(attribute, at);
        // A tag without the attribute is passed over. Without the last test, the search would run
        // on and take the attribute of a later tag.
        if (close == text.npos || name == text.npos || name > close) continue;
        // The extra 1 steps over the opening quote. For an anchor at offset 0, href= is found at
        // 3, the value starts at 9 and its closing quote is at 25.
        const size_t value = name + attribute.size() + 1;
        const size_t end = text.find('"', value);
        // Copies what lies between the previous replaced value and this one, up to and including
        // the opening quote.
        next.append(current, copied, value - copied);
        next += "diagram.zht?Id=00000000000000000000000000000000";
        copied = end;
        ++found;
      }
      // Adds the rest of the page after the last replacement, or the whole page when this tag
      // never occurred.
      next.append(current, copied, current.npos);
      // The result becomes the input of the next tag's pass, and swapping avoids another copy.
      current.swap(next);
    }
    benchmark::DoNotOptimize(current.data());
    // The count adds up all six passes and must reach 10,000, which proves that the floor did the
    // full work.
    if (found != kAnchors + kImages) {
      state.SkipWithError("the floor missed tags");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * scene.html.size()));
}
BENCHMARK(BM_LinkConvertPageFloor)->Unit(benchmark::kMillisecond);

void BM_BuildNameIndex10k(benchmark::State& state) {
  Scene& scene = TheScene();
  for (auto _ : state) {
    // The converter is made and destroyed inside the timed loop, so the time covers freeing the
    // index as well as building it. The floor's map is likewise freed in its loop.
    CZLinkConverter converter(nullptr);
    if (FAILED(converter.BuildNameIndex(scene.targets.Get()))) {
      state.SkipWithError("the index failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kTargets);
}
BENCHMARK(BM_BuildNameIndex10k)->Unit(benchmark::kMillisecond);

/// The floor: every target's name read, case-folded and put in a std::map with its identifier.
void BM_BuildNameIndex10kFloor(benchmark::State& state) {
  Scene& scene = TheScene();
  for (auto _ : state) {
    std::map<std::u16string, ZID> names;
    for (int i = 0; i < kTargets; ++i) {
      ComPtr<IZObject> target;
      scene.targets->get_Item(i, target.Out());
      Bstr name;
      ZID id{};
      target->GetName(ZMASK_ID, ZDISPNAME_FOREDITING, name.Out());
      target->GetId(ZMASK_ID, &id);
      // The length comes from the BSTR itself. On equal folded names emplace would keep the first,
      // but the names here are all distinct.
      names.emplace(FoldCase(std::u16string_view(name.Get(), SysStringLen(name.Get()))), id);
    }
    benchmark::DoNotOptimize(names.size());
  }
  state.SetItemsProcessed(state.iterations() * kTargets);
}
BENCHMARK(BM_BuildNameIndex10kFloor)->Unit(benchmark::kMillisecond);

}  // namespace
