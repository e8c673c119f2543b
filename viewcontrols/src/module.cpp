// The ZCTLDGM library: the seven view controls, one per family of diagrams. The three property
// pages that follow the controls in the class table come with the pages themselves.
#include <array>

#include "interfaces/zctldgm/zctldgm.h"
#include "platform/com/class_table.h"
#include "viewcontrols/src/property_pages.h"
#include "viewcontrols/src/view_controls.h"

namespace {

using namespace zelvo::zctldgm;

// The keys of an embeddable control, with its toolbox bitmap ("%MODULE%, <number>").
constexpr std::array<ClassRegistryValue, 7> ControlKeys(const char16_t* toolbox_bitmap) {
  // Seven braces fill the array of seven: an eighth entry needs the size raised in the return
  // type, and a removed one would leave an empty entry at the end, without a compile error. The
  // bitmap text is kept as a pointer, so callers pass a literal. By the OLE convention the value
  // of MiscStatus itself serves the display aspects without a subkey of their own, and the subkey
  // 1 answers for the content aspect.
  return {{{u"Control", nullptr, nullptr},
           {u"Insertable", nullptr, nullptr},
           {u"Printable", nullptr, nullptr},
           {u"ToolboxBitmap32", nullptr, toolbox_bitmap},
           {u"MiscStatus", nullptr, u"0"},
           {u"MiscStatus\\1", nullptr, u"131473"},
           {u"Version", nullptr, u"1.0"}}};
}

// Each control's keys are a named constant because its row keeps a span over them, not a copy. An
// array made inside the table's initializer would be gone when that ends, and the constexpr table
// would not compile. The arrays differ in the bitmap alone: the fourth entry here reads "%MODULE%,
// 112", while the table control's has 116.
constexpr auto kHierarchicalKeys = ControlKeys(u"%MODULE%, 112");
constexpr auto kTableKeys = ControlKeys(u"%MODULE%, 116");
constexpr auto kFlowChartKeys = ControlKeys(u"%MODULE%, 111");
constexpr auto kActivityKeys = ControlKeys(u"%MODULE%, 110");
constexpr auto kSearchKeys = ControlKeys(u"%MODULE%, 113");
constexpr auto kFolderKeys = ControlKeys(u"%MODULE%, 114");
constexpr auto kMatrixKeys = ControlKeys(u"%MODULE%, 109");

// A control's row: its program identifiers are "ZCTLDGM.<name>" and "ZCTLDGM.<name>.1".
constexpr ClassEntry ControlRow(const CLSID* clsid, const char16_t* prog_id, const char16_t* independent,
                                const char16_t* text, HRESULT (*create)(IUnknown*, REFIID, void**),
                                std::span<const ClassRegistryValue> keys) {
  // Stores pointers and a span, so everything passed in must live as long as the row does.
  return ClassEntry{.clsid = clsid,
                    .prog_id = prog_id,
                    .version_independent_prog_id = independent,
                    .description = text,
                    .create = create,
                    .type_lib = &LIBID_ZCTLDGMLib,
                    .extra_values = keys};
}

// A property page's row: the program identifiers as a control's, none of the control keys.
constexpr ClassEntry PageRow(const CLSID* clsid, const char16_t* prog_id, const char16_t* independent,
                             const char16_t* text, HRESULT (*create)(IUnknown*, REFIID, void**)) {
  // Leaving extra_values out gives it its default, so a page does not carry the Control or
  // Insertable keys.
  return ClassEntry{.clsid = clsid,
                    .prog_id = prog_id,
                    .version_independent_prog_id = independent,
                    .description = text,
                    .create = create,
                    .type_lib = &LIBID_ZCTLDGMLib};
}

// The versioned identifier comes before the independent one. Both parameters have the same type,
// as do the create functions, so a swapped pair or another class's function would compile
// unnoticed.
constexpr ClassEntry kClasses[] = {
    ControlRow(&CLSID_ZViewDgmHierarchical, u"ZCTLDGM.ZViewDgmHierarchical.1", u"ZCTLDGM.ZViewDgmHierarchical",
               u"Zelvo Hierarchical Control", &CreateViewDgmHierarchical, kHierarchicalKeys),
    ControlRow(&CLSID_ZViewDgmTable, u"ZCTLDGM.ZViewDgmTable.1", u"ZCTLDGM.ZViewDgmTable", u"Zelvo Table Control",
               &CreateViewDgmTable, kTableKeys),
    ControlRow(&CLSID_ZViewDgmFlowChart, u"ZCTLDGM.ZViewDgmFlowChart.1", u"ZCTLDGM.ZViewDgmFlowChart",
               u"Zelvo FlowChart Control", &CreateViewDgmFlowChart, kFlowChartKeys),
    ControlRow(&CLSID_ZViewDgmActivity, u"ZCTLDGM.ZViewDgmActivity.1", u"ZCTLDGM.ZViewDgmActivity",
               u"Zelvo Activity Control", &CreateViewDgmActivity, kActivityKeys),
    ControlRow(&CLSID_ZViewDgmSearch, u"ZCTLDGM.ZViewDgmSearch.1", u"ZCTLDGM.ZViewDgmSearch",
               u"Zelvo Search Control", &CreateViewDgmSearch, kSearchKeys),
    ControlRow(&CLSID_ZViewDgmFolder, u"ZCTLDGM.ZViewDgmFolder.1", u"ZCTLDGM.ZViewDgmFolder",
               u"Zelvo Folder Control", &CreateViewDgmFolder, kFolderKeys),
    ControlRow(&CLSID_ZViewDgmMatrix, u"ZCTLDGM.ZViewDgmMatrix.1", u"ZCTLDGM.ZViewDgmMatrix",
               u"Zelvo Matrix Control", &CreateViewDgmMatrix, kMatrixKeys),
    PageRow(&CLSID_ZTblCellFormatPage, u"ZCTLDGM.ZTblCellFormatPage.1", u"ZCTLDGM.ZTblCellFormatPage",
            u"Zelvo Table Cell Format Page", &CreateTblCellFormatPage),
    PageRow(&CLSID_ZDgmSettingsPage, u"ZCTLDGM.ZDgmSettingsPage.1", u"ZCTLDGM.ZDgmSettingsPage",
            u"Zelvo Diagram Settings Page", &CreateDgmSettingsPage),
    PageRow(&CLSID_ZDgmObjectSettingsPage, u"ZCTLDGM.ZDgmObjectSettingsPage.1", u"ZCTLDGM.ZDgmObjectSettingsPage",
            u"Zelvo Diagram Object Settings Page", &CreateDgmObjectSettingsPage),
};

}  // namespace

// Stands after the unnamed namespace closes; kClasses can still be named here because its members
// stay visible in the rest of the file. A new class needs a row in that table to be part of what
// the macro receives.
ZELVO_DEFINE_MODULE(kClasses)
