// The HTML link converter's own scanner and its passes over a page, as the link conversion runs
// them: the bytes are the content of the page "P" of a small site on the stand-in server, whose
// other objects are the targets. Each input runs every pass with the page's hyperlink checker,
// whose relation changes are then dropped (Abort), so that every input meets the same site.
//
// The scanner is also driven directly over the bytes (followed by the NUL a std::string keeps,
// which its searches rely on): every position it gives must lie inside the range it was given.
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/standin_workspace.h"
#include "interfaces/zcommon/zobjects.h"
#include "testing/kbserver/src/sample.h"
#include "viewcontrols/src/link_converter.h"

namespace {

using zelvo::kbserver::ObjectRecord;
using zelvo::kbserver::SampleId;
namespace link = zelvo::zctldgm;

// The site under the root folder, as the sample knowledge base writes objects: "R" stands in two
// folders that are not the page's, so a bare "R.htm" finds no candidate.
constexpr char kSite[] = R"(<KnowledgeBase>
  <Object key="fz.sitio" class=".fld" name="Sitio" parent="Root">
    <Object key="fz.p" class=".dc" format=".htm" name="P"/>
    <Object key="fz.p_files" class=".fld" name="P_files">
      <Object key="fz.logo" class=".dc" format=".gif" name="logo"/>
      <Object key="fz.r2" class=".dc" format=".htm" name="R"/>
    </Object>
    <Object key="fz.q" class=".dc" format=".htm" name="Q"/>
    <Object key="fz.mi" class=".dc" format=".htm" name="Mi Pagina"/>
    <Object key="fz.otra" class=".fld" name="Otra">
      <Object key="fz.otra.q" class=".dc" format=".htm" name="Q"/>
      <Object key="fz.r1" class=".dc" format=".htm" name="R"/>
    </Object>
  </Object>
</KnowledgeBase>)";

struct Scene {
  ComPtr<IZObject> page;
  ComPtr<IZObjects> targets;
};

Scene& TheScene() {
  static Scene* scene = [] {
    auto& standin = zelvo::fuzz::TheStandinWorkspace();
    std::vector<ObjectRecord> records;
    std::string error;
    if (!zelvo::kbserver::LoadSampleText(kSite, 0, &records, &error)) std::abort();
    standin.server->Seed(records);

    auto* made = new Scene;
    ComPtr<IZUpdateObjects> targets;
    if (FAILED(CoCreateInstance(CLSID_ZObjects, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZUpdateObjects>(),
                                targets.OutVoid())))
      std::abort();
    for (const ObjectRecord& record : records) {
      ComPtr<IZObject> read;
      if (FAILED(standin.workspace->GetCachedObject(record.id, read.Out())) || !read ||
          FAILED(targets->Add(read.Get())))
        std::abort();
      if (InlineIsEqualZID(record.id, SampleId("fz.p"))) made->page = read;
    }
    made->targets = targets.As<IZObjects>();
    return made;
  }();
  return *scene;
}

void Inside(uint32_t from, uint32_t at, uint32_t end) {
  if (at < from || at > end) std::abort();
}

void Scan(const std::string& page) {
  const char* text = page.c_str();
  const uint32_t length = static_cast<uint32_t>(page.size());
  uint32_t at = 0;
  if (link::SkipBlanks(text, &at, length)) link::SkipToBlank(text, &at, length);
  Inside(0, at, length);
  for (const char* tag : {"a", "img", "frame", "msimg"}) {
    uint32_t from = 0, area = 0, close = 0;
    while (link::FindTagAttribute(text, tag, from, length, &area, &close)) {
      Inside(from, area, close);
      if (close >= length) std::abort();
      for (const char* attribute : {"href", "src", "mssrc"}) {
        uint32_t value_at = 0, value_end = 0;
        if (!link::ReadAttributeValue(text, attribute, area, close, &value_at, &value_end)) continue;
        Inside(area, value_at, close);
        Inside(value_at, value_end, close);
      }
      uint32_t closing = 0;
      if (link::FindClosingTag(text, tag, close, length, &closing)) Inside(close, closing, length - 1);
      from = close + 1;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= 0xFFFFFF00u) return 0;
  const std::string page(reinterpret_cast<const char*>(data), size);
  Scan(page);

  Scene& scene = TheScene();
  IZWorkspace* workspace = zelvo::fuzz::TheStandinWorkspace().workspace.Get();
  link::CZLinkConverter converter(workspace);
  if (SUCCEEDED(converter.BuildNameIndex(scene.targets.Get())) && SUCCEEDED(converter.BeginChecks(scene.page.Get()))) {
    std::string out;
    bool changed = false;
    if (SUCCEEDED(converter.ConvertContent(scene.page.Get(), page, &out, &changed)) && !changed && out != page)
      std::abort();
    converter.EndChecks();
  }
  (void)workspace->Abort();
  SetErrorInfo(0, nullptr);
  return 0;
}
