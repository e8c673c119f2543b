// ZAuditPage: the audit trail of one object as readable text, grouped by the working state in
// which each entry happened, and its export to a text file. The page edits nothing; the audit
// is read from the server on every activation, apply and click on "Mostrar registros
// repetitivos".
#pragma once

#include <string>

#include "dialogs/src/property_page.h"
#include "interfaces/zcommon/zaudit.h"

ZCONTROL_PROPERTY_PAGE(CZAuditPage);

namespace zelvo::zcontrol {

/// The text of an audit in the ANSI code page: a state line ("<state>\r\n") before the entries
/// of each new state (compared without regard to case; "APP" entries start no group), then one
/// line per entry in the format of its operation; string 113 when there are no entries. A
/// line is cut at 259 bytes. The first failure to read an entry ends the text and is answered.
HRESULT ZAuditText(IZObjectAudit* audit, std::string* text);

/// The names of the fields of mask, in the page's order, joined with ", ".
std::u16string ZAuditFieldNames(ULONG mask);

/// The file name the export proposes: "Auditoría de <name>.txt" with "/" and control
/// characters of the name replaced by "_", cut to 259 characters.
std::u16string ZAuditFileName(std::u16string_view name);

class CZAuditPage final : public ComObject<CZAuditPage, IPropertyPage> {
 public:
  static constexpr bool kAggregatable = true;
  static constexpr int kTemplateId = 311;
  // Controls of template 311.
  static constexpr int kText = 311;
  static constexpr int kExport = 312;
  static constexpr int kRepeated = 328;

 private:
  PageInfo Info() const override { return {kTemplateId, 32775, 0x50015}; }
  HRESULT Fill(HWND parent) override;
  HRESULT ApplyChanges() override { return S_OK; }
  void OnCommand(int id, WORD code) override;

  /// Reads the audit from the server and shows its text.
  HRESULT Load();
  HRESULT Export();

 public:
  /// Reads the audit again (with one object); failures are shown and S_OK answered.
  HRESULT STDMETHODCALLTYPE Apply() override;
};

HRESULT CreateAuditPage(IUnknown* outer, REFIID riid, void** out);

}  // namespace zelvo::zcontrol
