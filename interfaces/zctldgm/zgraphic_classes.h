// The four frame classes of ZGRAPHIC. A view control creates its frame by class identifier
// (asking for IZFrame) when it is constructed and keeps it for its whole life: list views,
// tables, flowcharts and folders a list frame, the matrix view a matrix frame (IZMatrixFrame
// gives its two header frames), the hierarchical and the activity views a tree frame (which
// also answers IZGraphicTree).
#pragma once

#include "platform/com/guid.h"

constexpr CLSID CLSID_ZFrameList = MakeGuid("F9FFE8C4-5479-4BAD-B76D-047A0507309F");
constexpr CLSID CLSID_ZFrameMatrix = MakeGuid("9D662A18-E2A6-4574-A585-2CCE1DC487F8");
constexpr CLSID CLSID_ZFrameHierarchical = MakeGuid("5D966EDD-F8D1-47ae-BC1D-025A414FDA2C");
constexpr CLSID CLSID_ZFrameActivity = MakeGuid("5086CB11-031F-49b1-8661-AF4E68A632CB");

/// The view controls' type library, which the frame classes name as theirs in the registry.
constexpr GUID LIBID_ZCTLDGMLib = MakeGuid("44E37A11-B7AC-11D3-BF22-000021A36794");
