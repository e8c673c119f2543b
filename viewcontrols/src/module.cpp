// The ZCTLDGM library: the seven view controls, one per family of diagrams. The three property
// pages that follow the controls in the class table come with the pages themselves.
#include <array>

#include "interfaces/zctldgm/zctldgm.h"
#include "platform/com/class_table.h"
#include "viewcontrols/src/view_controls.h"

namespace {

using namespace zelvo::zctldgm;

// The keys of an embeddable control, with its toolbox bitmap ("%MODULE%, <number>").
constexpr std::array<ClassRegistryValue, 7> ControlKeys(const char16_t* toolbox_bitmap) {
  return {{{u"Control", nullptr, nullptr},
           {u"Insertable", nullptr, nullptr},
           {u"Printable", nullptr, nullptr},
           {u"ToolboxBitmap32", nullptr, toolbox_bitmap},
           {u"MiscStatus", nullptr, u"0"},
           {u"MiscStatus\\1", nullptr, u"131473"},
           {u"Version", nullptr, u"1.0"}}};
}

constexpr auto kHierarchicalKeys = ControlKeys(u"%MODULE%, 112");
constexpr auto kTableKeys = ControlKeys(u"%MODULE%, 116");
constexpr auto kFlowChartKeys = ControlKeys(u"%MODULE%, 111");
constexpr auto kActivityKeys = ControlKeys(u"%MODULE%, 110");
constexpr auto kSearchKeys = ControlKeys(u"%MODULE%, 113");
constexpr auto kFolderKeys = ControlKeys(u"%MODULE%, 114");
constexpr auto kMatrixKeys = ControlKeys(u"%MODULE%, 109");

constexpr ClassEntry kClasses[] = {
    {.clsid = &CLSID_ZViewDgmHierarchical,
     .prog_id = u"ZCTLDGM.ZViewDgmHierarchical.1",
     .version_independent_prog_id = u"ZCTLDGM.ZViewDgmHierarchical",
     .description = u"Zelvo Hierarchical Control",
     .create = &CreateViewDgmHierarchical,
     .type_lib = &LIBID_ZCTLDGMLib,
     .extra_values = kHierarchicalKeys},
    {.clsid = &CLSID_ZViewDgmTable,
     .prog_id = u"ZCTLDGM.ZViewDgmTable.1",
     .version_independent_prog_id = u"ZCTLDGM.ZViewDgmTable",
     .description = u"Zelvo Table Control",
     .create = &CreateViewDgmTable,
     .type_lib = &LIBID_ZCTLDGMLib,
     .extra_values = kTableKeys},
    {.clsid = &CLSID_ZViewDgmFlowChart,
     .prog_id = u"ZCTLDGM.ZViewDgmFlowChart.1",
     .version_independent_prog_id = u"ZCTLDGM.ZViewDgmFlowChart",
     .description = u"Zelvo FlowChart Control",
     .create = &CreateViewDgmFlowChart,
     .type_lib = &LIBID_ZCTLDGMLib,
     .extra_values = kFlowChartKeys},
    {.clsid = &CLSID_ZViewDgmActivity,
     .prog_id = u"ZCTLDGM.ZViewDgmActivity.1",
     .version_independent_prog_id = u"ZCTLDGM.ZViewDgmActivity",
     .description = u"Zelvo Activity Control",
     .create = &CreateViewDgmActivity,
     .type_lib = &LIBID_ZCTLDGMLib,
     .extra_values = kActivityKeys},
    {.clsid = &CLSID_ZViewDgmSearch,
     .prog_id = u"ZCTLDGM.ZViewDgmSearch.1",
     .version_independent_prog_id = u"ZCTLDGM.ZViewDgmSearch",
     .description = u"Zelvo Search Control",
     .create = &CreateViewDgmSearch,
     .type_lib = &LIBID_ZCTLDGMLib,
     .extra_values = kSearchKeys},
    {.clsid = &CLSID_ZViewDgmFolder,
     .prog_id = u"ZCTLDGM.ZViewDgmFolder.1",
     .version_independent_prog_id = u"ZCTLDGM.ZViewDgmFolder",
     .description = u"Zelvo Folder Control",
     .create = &CreateViewDgmFolder,
     .type_lib = &LIBID_ZCTLDGMLib,
     .extra_values = kFolderKeys},
    {.clsid = &CLSID_ZViewDgmMatrix,
     .prog_id = u"ZCTLDGM.ZViewDgmMatrix.1",
     .version_independent_prog_id = u"ZCTLDGM.ZViewDgmMatrix",
     .description = u"Zelvo Matrix Control",
     .create = &CreateViewDgmMatrix,
     .type_lib = &LIBID_ZCTLDGMLib,
     .extra_values = kMatrixKeys},
};

}  // namespace

ZELVO_DEFINE_MODULE(kClasses)
