// The last steps of a run: the manual's general index as the folder "Contenidos", and its theme
// lists as the folder "Mejores Apuestas" (and "Contenidos" for older manuals), each holding
// shortcut relations (".lnk") to the converted objects.
#include <set>
#include <vector>

#include "interfaces/zio/zworkspace.h"
#include "platform/com/bstr.h"
#include "platform/sys/text.h"
#include "zlvmig/src/zlv_convert.h"
#include "zlvmig/src/zlv_objects.h"
#include "zlvmig/src/zlv_steps.h"

namespace zelvo::zlvmig {

namespace {

/// The index records and the sets that tie an index record to its entries.
constexpr uint16_t kIndexType = 8;
constexpr char kIndexRoot[] = "Indice General";
constexpr int kSetEntries = 20024;
constexpr int kSetEntryOf = 20025;
constexpr int kSetIndexDescription = 20004;
/// The theme lists: the group's type record owns its group record, which owns the themes.
constexpr int kSetGroupRecord = 20000;
constexpr int kSetThemes = 20001;
constexpr int kSetThemeDescription = 20002;
/// The older manuals' contents are theme lists of this group, in these sets.
constexpr int kContentsGroup = 8;
constexpr int kContentsSet = 20019;
constexpr int kContentsViewSet = 20018;
/// The manual version whose contents are an index tree.
constexpr LONG kIndexVersion = 0x600;

constexpr ZID kFolderClass = ZIdKey(".fld");

}  // namespace

HRESULT CZZLVConvert::CreateIndex() {
  LONG version = 0;
  HRESULT hr = db_.ReadVersion(&version);
  if (SUCCEEDED(hr) && version != kIndexVersion) {
    return CreateThemes(kContentsGroup, u"Contenidos", kContentsSet, kContentsViewSet);
  }
  DbAddress root = 0;
  if (SUCCEEDED(hr)) hr = db_.FindFirstByKey(kIndexType, 0, kIndexRoot, &root);
  std::vector<uint8_t> record;
  if (SUCCEEDED(hr) && root) hr = db_.ReadRecord(root, &record);
  if (FAILED(hr)) {
    (void)ReportError(u"Error creando Carpetas/Accesos Directos: ", hr);
    return S_OK;
  }
  // The key search lands on the next key when there is no root: only an index record is one.
  if (!root || OldField16(record, kOldTypeAt) != kIndexType || OldField16(record, kOldGroupAt) != 0)
    return S_OK;
  ZID contents{};
  hr = CreateFolder("Contenidos", nullptr, nullptr, &contents);
  if (FAILED(hr)) {
    (void)ReportError(u"Error creando Carpetas: ", hr, kIndexType, 0, OldName(record), root);
    return S_OK;
  }
  return CreateIndexFolders(root, contents, kIndexType, 0);
}

HRESULT CZZLVConvert::CreateIndexFolders(DbAddress record, const ZID& folder, uint16_t type, uint16_t group) {
  // The tree is walked with a stack of its open levels rather than by recursion: a manual's
  // index may be as deep as it likes. An index record met again (a cyclic index) is reported
  // and not entered a second time.
  struct Level {
    DbAddress record;
    ZID folder;
    DbAddress link = 0;
    bool started = false;
  };
  std::vector<Level> levels{{record, folder}};
  std::set<DbAddress> entered{record};
  std::vector<uint8_t> child_record;
  std::vector<ZID> ids;
  while (!levels.empty()) {
    Level& level = levels.back();
    DbAddress child = 0;
    HRESULT hr = level.started ? db_.NextLink(level.link, kSetEntries, kSetEntryOf, &child, &level.link)
                               : db_.FirstLink(level.record, kSetEntries, kSetEntryOf, &child, &level.link);
    level.started = true;
    const char16_t* failure = u"Error creando Carpetas/Accesos Directos: ";
    if (SUCCEEDED(hr) && !level.link) {
      levels.pop_back();
      continue;
    }
    if (SUCCEEDED(hr) && !child) continue;  // a link whose other end is gone
    child_record.clear();
    if (SUCCEEDED(hr)) hr = db_.ReadRecord(child, &child_record);
    const uint16_t child_type = OldField16(child_record, kOldTypeAt);
    const uint16_t child_group = OldField16(child_record, kOldGroupAt);
    if (SUCCEEDED(hr) && child_type == type && child_group == group) {
      if (!entered.insert(child).second) {
        // The entry leads back to a folder already made: it is left out, its siblings are not.
        (void)ReportError(failure, StatusToHResult(kStatusSetCycle), child_type, child_group,
                          OldName(child_record), child);
        continue;
      }
      Bstr description;
      hr = db_.ReadLines(child, kSetIndexDescription, description.Out());
      ComPtr<IZObject> made;
      ZID id{};
      const ZID parent = level.folder;
      if (SUCCEEDED(hr)) {
        hr = CreateOldObject(&kFolderClass, nullptr, &parent, child_record, description.View(), nullptr,
                             made.Out());
        if (FAILED(hr)) failure = u"Error creando Carpetas: ";
      }
      if (SUCCEEDED(hr)) hr = made ? made->GetId(ZMASK_ID, &id) : E_FAIL;
      if (SUCCEEDED(hr)) {
        levels.push_back({child, id});
        continue;
      }
    } else if (SUCCEEDED(hr)) {
      hr = ShortcutsTo(level.folder, child, false);
      if (FAILED(hr)) failure = u"Error creando Accesos Directos: ";
    }
    if (SUCCEEDED(hr)) continue;
    // A failure ends the walk of this level, as far as it got; the levels above go on.
    (void)ReportError(failure, hr, child_type, child_group, OldName(child_record), child);
    levels.pop_back();
  }
  return S_OK;
}

HRESULT CZZLVConvert::ShortcutsTo(const ZID& folder, DbAddress address, bool direct) {
  ComPtr<IZObjects> objects;
  std::vector<ZID> ids;
  HRESULT hr = S_OK;
  if (SUCCEEDED(maps_.objects.Get(address, objects.Out()))) hr = IdsOf(objects.Get(), &ids);
  for (size_t i = 0; SUCCEEDED(hr) && i < ids.size(); ++i) {
    ComPtr<IZObject> shortcut;
    hr = ConvertRelation(folder, ids[i], ".lnk", nullptr, direct, shortcut.Out());
  }
  return hr;
}

HRESULT CZZLVConvert::CreateThemes(int group, std::u16string_view folder_name, int set, int view_set) {
  DbAddress type_record = 0;
  HRESULT hr = db_.FindTypeRecord(static_cast<uint16_t>(group), 0, &type_record);
  if (FAILED(hr)) {
    (void)ReportError(u"Error obteniendo registro TipObj", hr);
    return S_OK;
  }
  // A manual without the group has no themes of it.
  if (!type_record) return S_OK;
  DbAddress group_record = 0;
  hr = db_.FirstMember(type_record, kSetGroupRecord, &group_record);
  if (FAILED(hr)) {
    (void)ReportError(u"Error obteniendo registro TipGru", hr);
    return S_OK;
  }
  DbAddress theme = 0;
  if (group_record) hr = db_.FirstMember(group_record, kSetThemes, &theme);
  if (FAILED(hr) || !theme) {
    if (FAILED(hr)) (void)ReportError(u"Error creando Temas/Visiones: ", hr);
    return S_OK;
  }
  ZID folder{};
  hr = CreateFolder(Utf16ToAnsi(folder_name), nullptr, nullptr, &folder);
  if (FAILED(hr)) {
    (void)ReportError(u"Error creando Temas/Visiones: ", hr, 0, 0, folder_name);
    return S_OK;
  }
  std::vector<uint8_t> record;
  std::set<DbAddress> visited;
  while (theme) {
    // A theme list that leads back to a theme already converted ends here.
    if (!visited.insert(theme).second) {
      hr = StatusToHResult(kStatusSetCycle);
      break;
    }
    hr = db_.ReadRecord(theme, &record);
    if (FAILED(hr)) break;
    // A theme record starts with its name; the record's length bounds it.
    const std::string name = OldText(record, 0, record.size());
    Bstr description;
    hr = db_.ReadLines(theme, kSetThemeDescription, description.Out());
    ComPtr<IZObject> theme_folder;
    if (SUCCEEDED(hr)) {
      hr = CreateNamedObject(&kFolderClass, nullptr, name, description.View(), &folder, nullptr,
                             theme_folder.Out());
    }
    ZID theme_id{};
    if (SUCCEEDED(hr)) hr = theme_folder ? theme_folder->GetId(ZMASK_ID, &theme_id) : E_FAIL;
    DbAddress child = 0, link = 0;
    if (SUCCEEDED(hr)) hr = db_.FirstLink(theme, set, view_set, &child, &link);
    while (SUCCEEDED(hr) && link) {
      if (child) hr = ShortcutsTo(theme_id, child, true);
      if (SUCCEEDED(hr)) hr = db_.NextLink(link, set, view_set, &child, &link);
    }
    // A failing theme is reported by its name; the next theme is still converted.
    if (FAILED(hr)) (void)ReportError(u"Error creando Temas/Visiones: ", hr, 0, 0, AnsiToUtf16(name), theme);
    hr = db_.NextMember(theme, kSetThemes, &theme);
    if (FAILED(hr)) break;
  }
  if (FAILED(hr))
    (void)ReportError(u"Error creando Temas/Visiones: ", hr, 0, 0,
                      AnsiToUtf16(OldText(record, 0, record.size())));
  return S_OK;
}

}  // namespace zelvo::zlvmig
