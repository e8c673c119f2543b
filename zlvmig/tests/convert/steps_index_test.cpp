// The index and theme steps: the general index as folders under "Contenidos" with shortcuts
// to the converted objects, a cyclic index reported and ended, and the theme lists under
// "Mejores Apuestas" (and "Contenidos" for older manuals).
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "zlvmig/tests/convert/late_steps_fixture.h"

namespace zelvo::zlvmig::testing {
namespace {

/// An index tree: "Indice General" holds the index "GCVentas" (whose name begins with the
/// prefix GC) and a shortcut to the procedure; "GCVentas" holds the unit and the index
/// "Cobros"; "Cobros" holds the procedure, an entry back to "GCVentas" (a cycle) and the
/// document after it.
constexpr char kIndexManual[] = R"({
  "records": [
    {"id": "version", "version": 1536},
    {"id": "procedure", "object": {"type": 0, "group": 1, "name": "Facturación", "created": [20031205, 93000],
                                   "modified": [20040101, 120000]}},
    {"id": "unit", "object": {"type": 2, "group": 0, "name": "Gerencia Comercial", "created": [20031205, 93000],
                              "modified": [20040101, 120000]}},
    {"id": "document", "object": {"type": 1, "group": 0, "name": "Calidad", "created": [20031205, 93000],
                                  "modified": [20040101, 120000]}},
    {"id": "index", "object": {"type": 8, "group": 0, "name": "Indice General", "created": [20031205, 93000],
                               "modified": [20040101, 120000]}},
    {"id": "sales", "object": {"type": 8, "group": 0, "name": "GCVentas", "created": [20031205, 93000],
                               "modified": [20040101, 120000]}},
    {"lines": {"owner": "sales", "set": 20004, "text": ["Ventas y cobranzas."]}},
    {"id": "collections", "object": {"type": 8, "group": 0, "name": "Cobros", "created": [20031205, 93000],
                                     "modified": [20040101, 120000]}},
    {"id": "e1", "type": 10022, "size": 4},
    {"id": "e2", "type": 10022, "size": 4},
    {"id": "e3", "type": 10022, "size": 4},
    {"id": "e4", "type": 10022, "size": 4},
    {"id": "e5", "type": 10022, "size": 4},
    {"id": "e6", "type": 10022, "size": 4},
    {"id": "e7", "type": 10022, "size": 4}
  ],
  "sets": [
    {"set": 20024, "owner": "index", "members": ["e1", "e2"]},
    {"set": 20024, "owner": "sales", "members": ["e3", "e4"]},
    {"set": 20024, "owner": "collections", "members": ["e5", "e6", "e7"]},
    {"set": 20025, "owner": "sales", "members": ["e1", "e6"]},
    {"set": 20025, "owner": "procedure", "members": ["e2", "e5"]},
    {"set": 20025, "owner": "unit", "members": ["e3"]},
    {"set": 20025, "owner": "collections", "members": ["e4"]},
    {"set": 20025, "owner": "document", "members": ["e7"]}
  ]
})";

class StepsIndexTest : public LateStepsTest {
 protected:
  /// The folder (".fld") named name and the name of its parent.
  std::string ParentOf(const std::string& name) {
    ComPtr<IZObject> folder = Named(u".fld", name);
    return folder ? NameAt(folder.Get(), ZMASK_PARENT) : "<none>";
  }
  /// The description of the folder named name.
  std::string DescriptionOf(const std::string& name) {
    ComPtr<IZObject> folder = Named(u".fld", name);
    return folder ? Stored(folder.Get()).Utf8(ZPart::kDescription) : "<none>";
  }
};

TEST_F(StepsIndexTest, TheIndexBecomesFoldersWithShortcutsAndACycleIsReportedOnce) {
  LateStepsPrepare() = [](CZZLVConvert& converter) {
    HRESULT hr = MakeEarlierObjects(converter);
    ComPtr<IZObject> prefix;
    ZID root{};
    if (SUCCEEDED(hr)) hr = converter.RootFolderId(&root);
    if (SUCCEEDED(hr)) hr = converter.CreateFolder("GC", &root, prefix.Out(), nullptr);
    if (SUCCEEDED(hr)) converter.AddPrefixFolder(u"GC", prefix.Get());
    return hr;
  };
  VARIANT_BOOL result = VARIANT_FALSE;
  EXPECT_HR(S_FALSE, Convert(Build(kIndexManual), &result));
  EXPECT_EQ(VARIANT_FALSE, result);
  // The index folders: the prefix leaves the name, the folder stays under its index parent.
  EXPECT_EQ("Contenidos", ParentOf("Ventas"));
  EXPECT_EQ("Ventas", ParentOf("Cobros"));
  EXPECT_EQ("Ventas y cobranzas.", DescriptionOf("Ventas"));
  // The entry back to "GCVentas" makes nothing; the document after it is still linked.
  EXPECT_EQ((std::multiset<std::string>{"Contenidos > Facturación", "Ventas > Gerencia Comercial",
                                        "Cobros > Facturación", "Cobros > Calidad"}),
            Relations(u".lnk"));
  // One folder per index record, however often the cycle leads back to one.
  std::multiset<std::string> folders;
  for (ComPtr<IZObject>& folder : Read(u".fld")) folders.insert(NameAt(folder.Get(), ZMASK_ID));
  EXPECT_EQ(1u, folders.count("Ventas"));
  EXPECT_EQ(1u, folders.count("Cobros"));
  const std::string log = TransferLog();
  const size_t at = FindLinePair(log, "Error creando Carpetas/Accesos Directos: ", "Indefinido: GCVentas");
  EXPECT_NE(std::string::npos, at) << log;
  EXPECT_EQ(std::string::npos, FindLinePair(log.substr(at + 1), "Error creando Carpetas/Accesos Directos: ",
                                            "Indefinido: GCVentas"))
      << log;
}

/// Theme lists of the groups 7 and 8, with a version set by the case: each group's type record
/// owns its group record, which owns the themes; a theme's links reach the objects.
std::string ThemesManual(int version) {
  return R"({
  "records": [
    {"id": "version", "version": )" +
         std::to_string(version) + R"(},
    {"id": "procedure", "object": {"type": 0, "group": 1, "name": "Facturación", "created": [20031205, 93000],
                                   "modified": [20040101, 120000]}},
    {"id": "unit", "object": {"type": 2, "group": 0, "name": "Gerencia Comercial", "created": [20031205, 93000],
                              "modified": [20040101, 120000]}},
    {"id": "best-type", "type_record": [7, 0]},
    {"id": "best-group", "type": 10006, "size": 52, "fields": [{"at": 0, "text": "Temas"}]},
    {"id": "billing", "type": 10007, "size": 52, "fields": [{"at": 0, "text": "Cobranza/Pagos"}]},
    {"lines": {"owner": "billing", "set": 20002, "text": ["Lo que importa al cobrar."]}},
    {"id": "people", "type": 10007, "size": 52, "fields": [{"at": 0, "text": "Personas"}]},
    {"id": "l1", "type": 10023, "size": 4},
    {"id": "l2", "type": 10023, "size": 4},
    {"id": "l3", "type": 10023, "size": 4},
    {"id": "contents-type", "type_record": [8, 0]},
    {"id": "contents-group", "type": 10006, "size": 52, "fields": [{"at": 0, "text": "Contenidos"}]},
    {"id": "chapter", "type": 10007, "size": 52, "fields": [{"at": 0, "text": "Capítulo 1"}]},
    {"id": "l4", "type": 10023, "size": 4}
  ],
  "sets": [
    {"set": 20000, "owner": "best-type", "members": ["best-group"]},
    {"set": 20001, "owner": "best-group", "members": ["billing", "people"]},
    {"set": 20017, "owner": "billing", "members": ["l1", "l2"]},
    {"set": 20017, "owner": "people", "members": ["l3"]},
    {"set": 20016, "owner": "procedure", "members": ["l1"]},
    {"set": 20016, "owner": "unit", "members": ["l2", "l3"]},
    {"set": 20000, "owner": "contents-type", "members": ["contents-group"]},
    {"set": 20001, "owner": "contents-group", "members": ["chapter"]},
    {"set": 20019, "owner": "chapter", "members": ["l4"]},
    {"set": 20018, "owner": "procedure", "members": ["l4"]}
  ]
})";
}

/// Theme shortcuts common to every version: the themes of group 7.
const std::multiset<std::string> kBestThemes = {
    "Cobranza-Pagos > Facturación", "Cobranza-Pagos > Gerencia Comercial", "Personas > Gerencia Comercial"};

class StepsThemesTest : public StepsIndexTest {
 protected:
  /// Converts the theme manual of version and checks the group 7 folders and the shortcuts.
  void ConvertThemes(int version, const std::multiset<std::string>& shortcuts) {
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_HR(S_OK, Convert(Build(ThemesManual(version)), &result)) << TransferLog();
    EXPECT_EQ(VARIANT_TRUE, result);
    EXPECT_EQ(shortcuts, Relations(u".lnk"));
    // A theme's name is cleaned as every name; its description is its lines.
    EXPECT_EQ("Mejores Apuestas", ParentOf("Cobranza-Pagos"));
    EXPECT_EQ("Mejores Apuestas", ParentOf("Personas"));
    EXPECT_EQ("Lo que importa al cobrar.", DescriptionOf("Cobranza-Pagos"));
  }
};

TEST_F(StepsThemesTest, TheNewestManualsHaveOnlyTheBestThemes) {
  // Its contents are the index tree, which it has not: group 8 is no theme list there.
  ConvertThemes(0x600, kBestThemes);
  for (ComPtr<IZObject>& folder : Read(u".fld")) EXPECT_NE("Contenidos", NameAt(folder.Get(), ZMASK_ID));
}

TEST_F(StepsThemesTest, OlderManualsKeepTheirContentsAsThemes) {
  std::multiset<std::string> shortcuts = kBestThemes;
  shortcuts.insert("Capítulo 1 > Facturación");
  ConvertThemes(0x500, shortcuts);
  EXPECT_EQ("Contenidos", ParentOf("Capítulo 1"));
}

TEST_F(StepsIndexTest, AThemeGroupWithoutThemesMakesNoFolder) {
  constexpr char kManual[] = R"({
  "records": [
    {"id": "version", "version": 1536},
    {"id": "best-type", "type_record": [7, 0]},
    {"id": "best-group", "type": 10006, "size": 52, "fields": [{"at": 0, "text": "Temas"}]}
  ],
  "sets": [{"set": 20000, "owner": "best-type", "members": ["best-group"]}]
})";
  VARIANT_BOOL result = VARIANT_FALSE;
  ASSERT_HR(S_OK, Convert(Build(kManual), &result));
  for (ComPtr<IZObject>& folder : Read(u".fld"))
    EXPECT_NE("Mejores Apuestas", NameAt(folder.Get(), ZMASK_ID));
}

}  // namespace
}  // namespace zelvo::zlvmig::testing
