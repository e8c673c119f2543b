// The ZGRAPHIC library: the graphic elements of the views and the four frame classes that the
// view controls create by class identifier. Elements are made by the element factory, which
// the frames hand out.
#include <span>

#include "frames/src/frame.h"
#include "interfaces/zctldgm/zgraphic_classes.h"
#include "platform/com/class_table.h"

namespace {

using zelvo::zgraphic::CZFrameList;
using zelvo::zgraphic::CZFrameMatrix;
using zelvo::zgraphic::CZFrameTree;

constexpr ClassEntry kClasses[] = {
    {.clsid = &CLSID_ZFrameList,
     .prog_id = u"ZGRAPHIC.ZFrameList.1",
     .version_independent_prog_id = u"ZGRAPHIC.ZFrameList",
     .description = u"Zelvo List Frame",
     .threading_model = u"Apartment",
     .create = &CZFrameList::CreateObject,
     .type_lib = &LIBID_ZCTLDGMLib},
    {.clsid = &CLSID_ZFrameMatrix,
     .prog_id = u"ZGRAPHIC.ZFrameMatrix.1",
     .version_independent_prog_id = u"ZGRAPHIC.ZFrameMatrix",
     .description = u"Zelvo Matrix Frame",
     .threading_model = u"Apartment",
     .create = &CZFrameMatrix::CreateObject,
     .type_lib = &LIBID_ZCTLDGMLib},
    {.clsid = &CLSID_ZFrameHierarchical,
     .prog_id = u"ZGRAPHIC.ZFrameHierarchical.1",
     .version_independent_prog_id = u"ZGRAPHIC.ZFrameHierarchical",
     .description = u"Zelvo Hierarchical Frame",
     .threading_model = u"Apartment",
     .create = &CZFrameTree::CreateHierarchical,
     .type_lib = &LIBID_ZCTLDGMLib},
    {.clsid = &CLSID_ZFrameActivity,
     .prog_id = u"ZGRAPHIC.ZFrameActivity.1",
     .version_independent_prog_id = u"ZGRAPHIC.ZFrameActivity",
     .description = u"Zelvo Activity Frame",
     .threading_model = u"Apartment",
     .create = &CZFrameTree::CreateActivity,
     .type_lib = &LIBID_ZCTLDGMLib},
};

}  // namespace

ZELVO_DEFINE_MODULE(kClasses)
