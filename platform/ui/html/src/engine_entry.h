// The boundary between the HTML editing control's front (libzelvo_ui_html, linked by the programs
// that edit HTML) and its engine (libzelvo_ui_html_engine, over Qt WebEngine), which the front
// loads on the first call: the engine's functions of html_edit.h, by their names.
#pragma once

#include "platform/ui/html_edit.h"

struct HtmlEngineEntry {
  decltype(&::RegisterHtmlEditClass) RegisterHtmlEditClass;
  decltype(&::HtmlEditLoad) HtmlEditLoad;
  decltype(&::HtmlEditLoadReadOnly) HtmlEditLoadReadOnly;
  decltype(&::HtmlEditSave) HtmlEditSave;
  decltype(&::ToWindows1252) ToWindows1252;
  decltype(&::HtmlEditIsDirty) HtmlEditIsDirty;
  decltype(&::HtmlEditSetClean) HtmlEditSetClean;
  decltype(&::HtmlEditQueryStatus) HtmlEditQueryStatus;
  decltype(&::HtmlEditExec) HtmlEditExec;
  decltype(&::HtmlEditBlockFormats) HtmlEditBlockFormats;
  decltype(&::HtmlEditSelectionType) HtmlEditSelectionType;
  decltype(&::HtmlEditEnclosingElement) HtmlEditEnclosingElement;
  decltype(&::HtmlEditSelectElement) HtmlEditSelectElement;
  decltype(&::HtmlEditSetCaret) HtmlEditSetCaret;
  decltype(&::HtmlEditSelectWord) HtmlEditSelectWord;
  decltype(&::HtmlEditFindElement) HtmlEditFindElement;
  decltype(&::HtmlEditCreateElement) HtmlEditCreateElement;
  decltype(&::HtmlEditInsertHtml) HtmlEditInsertHtml;
  decltype(&::HtmlEditUnlink) HtmlEditUnlink;
  decltype(&::HtmlElementTag) HtmlElementTag;
  decltype(&::HtmlElementParent) HtmlElementParent;
  decltype(&::HtmlElementGetAttribute) HtmlElementGetAttribute;
  decltype(&::HtmlElementSetAttribute) HtmlElementSetAttribute;
  decltype(&::HtmlElementRemoveAttribute) HtmlElementRemoveAttribute;
  decltype(&::HtmlElementOuterHtml) HtmlElementOuterHtml;
  decltype(&::HtmlElementSetOuterHtml) HtmlElementSetOuterHtml;
  decltype(&::HtmlElementOuterText) HtmlElementOuterText;
  HRESULT (*HtmlEditElements)(HWND, const std::vector<std::u16string>&, std::vector<HtmlElementInfo>*);
  HRESULT (*HtmlEditElementsWithAttributes)
  (HWND, const std::vector<std::u16string>&, const std::vector<std::u16string>&,
   std::vector<HtmlElementInfo>*);
  decltype(&::HtmlTableRows) HtmlTableRows;
  decltype(&::HtmlRowCells) HtmlRowCells;
  decltype(&::HtmlTableInsertRow) HtmlTableInsertRow;
  decltype(&::HtmlTableDeleteRow) HtmlTableDeleteRow;
  decltype(&::HtmlRowInsertCell) HtmlRowInsertCell;
  decltype(&::HtmlRowDeleteCell) HtmlRowDeleteCell;
  decltype(&::HtmlRowIndex) HtmlRowIndex;
  decltype(&::HtmlCellIndex) HtmlCellIndex;
  decltype(&::HtmlEditInsertTable) HtmlEditInsertTable;
  decltype(&::HtmlEditPrint) HtmlEditPrint;
  decltype(&::SetHtmlEditCallBoundForTesting) SetHtmlEditCallBoundForTesting;
  decltype(&::HtmlEditEvalForTesting) HtmlEditEvalForTesting;
  decltype(&::HtmlEditRendererProcessForTesting) HtmlEditRendererProcessForTesting;
  decltype(&::HtmlBareEngineLoadForBenchmark) HtmlBareEngineLoadForBenchmark;
  decltype(&::HtmlBareEngineRunForBenchmark) HtmlBareEngineRunForBenchmark;
  decltype(&::HtmlBareEngineTypeForBenchmark) HtmlBareEngineTypeForBenchmark;
};

/// The engine library's one entry, found by this name: its functions. The library binds its own
/// calls to its own definitions (-Bsymbolic-functions), so that they never reach the front's
/// functions of the same names.
inline constexpr char kHtmlEngineEntryName[] = "ZelvoHtmlEngineEntry";
extern "C" const HtmlEngineEntry* ZelvoHtmlEngineEntry();
