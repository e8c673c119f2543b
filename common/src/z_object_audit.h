// CZObjectAudit: the audit trail of an object (coclass ZObjectAudit, made only by
// IZObject::GetAudit through CreateZObjectAudit).
#pragma once

#include <vector>

#include "interfaces/zcommon/zaudit.h"
#include "platform/com/com_object.h"

/// An index outside the entries (no arguments).
constexpr HRESULT kAuditIndexOutOfRange = static_cast<HRESULT>(0xC0400002u);

class CZObjectAudit final : public ComObject<CZObjectAudit, IZObjectAudit> {
 public:
  /// Aggregates the free-threaded marshaler, which answers IMarshal.
  static constexpr bool kFreeThreadedMarshaler = true;

  /// Reads the entries of an audit text (see z_object_audit_text.h). A bag that cannot be
  /// made or a value that cannot be stored stops the reading and is returned.
  HRESULT Fill(const char* text, size_t length);

  // IZObjectAudit
  HRESULT STDMETHODCALLTYPE get_Count(LONG* count) override;
  HRESULT STDMETHODCALLTYPE get_Item(LONG index, IZProperties** entry) override;
  HRESULT STDMETHODCALLTYPE FilterDuplicateItems() override;

 private:
  std::vector<ComPtr<IZProperties>> entries_;
};
