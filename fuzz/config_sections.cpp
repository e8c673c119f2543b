// Configuration sections as the knowledge base client reads them from the server's answer: the
// bytes are the Properties part of the global configuration's section folder "Lumeron" on the
// stand-in server, and the workspace's configuration object loads the section again and hands
// out its settings, which are then read as the program's callers read them (every setting's
// name, value, text form and attributes; the portal's "url"; a copy of the bag).
#include <cstdlib>
#include <string>

#include "fuzz/standin_workspace.h"
#include "interfaces/zcommon/zproperties.h"
#include "interfaces/zio/zconfig.h"
#include "platform/com/variant.h"

namespace {

using zelvo::kbserver::ObjectRecord;

const Bstr kSection(u"Lumeron");

struct Scene {
  ComPtr<IZConfig> config;
  ObjectRecord folder;
};

// The global configuration with its section folder made on the server through the client, and
// that folder's record as the server keeps it.
Scene& TheScene() {
  static Scene* scene = [] {
    auto& standin = zelvo::fuzz::TheStandinWorkspace();
    auto* made = new Scene;
    if (FAILED(standin.workspace->get_GlobalConfig(made->config.Out())) || !made->config) std::abort();
    ComPtr<IZObjectProperties> settings;
    ComPtr<IZObjectProperty> url;
    if (FAILED(CoCreateInstance(CLSID_ZObjectProperties, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZObjectProperties>(),
                                settings.OutVoid())) ||
        FAILED(settings->CreateProperty(Bstr(u"url").Get(), url.Out())) ||
        FAILED(url->put_Value(Variant(u"http://portal/zelvo"))) ||
        FAILED(made->config->putref_Properties(kSection.Get(), settings.Get())))
      std::abort();
    bool found = false;
    for (const ObjectRecord& record : standin.server->Objects()) {
      if (InlineIsEqualZID(record.cls, ZKEY_FLD) && record.Utf8(ZPart::kName) == "Lumeron") {
        made->folder = record;
        found = true;
      }
    }
    if (!found) std::abort();
    return made;
  }();
  return *scene;
}

void ReadSetting(IZObjectProperty* setting) {
  Bstr name;
  (void)setting->get_Name(name.Out());
  LONG attributes = 0;
  (void)setting->get_Attributes(&attributes);
  Variant value;
  if (FAILED(setting->get_Value(&value))) return;
  Variant text;
  (void)VariantChangeType(&text, &value, 0, VT_BSTR);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Scene& scene = TheScene();
  ObjectRecord folder = scene.folder;
  folder.SetBytes(ZPart::kProperties, std::string_view(reinterpret_cast<const char*>(data), size));
  zelvo::fuzz::TheStandinWorkspace().server->Seed(folder);

  ComPtr<IZObjectProperties> settings;
  if (SUCCEEDED(scene.config->Load(kSection.Get(), VARIANT_TRUE, 0)) &&
      SUCCEEDED(scene.config->get_Properties(kSection.Get(), settings.Out())) && settings) {
    ComPtr<IEnumUnknown> each;
    if (SUCCEEDED(settings->GetEnum(each.Out())) && each) {
      for (;;) {
        ComPtr<IUnknown> item;
        ULONG fetched = 0;
        if (each->Next(1, item.Out(), &fetched) != S_OK || fetched != 1) break;
        ComPtr<IZObjectProperty> setting;
        if (SUCCEEDED(item.As(&setting))) ReadSetting(setting.Get());
      }
    }
    ComPtr<IZObjectProperty> url;
    if (SUCCEEDED(settings->get_Property(Bstr(u"url").Get(), url.Out())) && url) ReadSetting(url.Get());
    ComPtr<IZObjectProperties> copy;
    (void)settings->Clone(copy.Out());
  }
  SetErrorInfo(0, nullptr);
  return 0;
}
