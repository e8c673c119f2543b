/*
 * Builds an audit object from its text and hands out the entries by index. Each run of pairs the
 * splitter finds becomes one property bag with string values, and counting, item access and
 * duplicate filtering all work on that list of bags.
 */
#include "common/src/z_object_audit.h"

#include "common/shared/zshared.h"
#include "common/src/classes.h"
#include "common/src/z_object_audit_text.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/text.h"

HRESULT CreateZObjectAudit(const char* text, size_t length, IZObjectAudit** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!text && length > 0) return E_INVALIDARG;
  ComPtr<CZObjectAudit> audit;
  HRESULT hr = CZObjectAudit::Create(&audit);
  if (FAILED(hr)) return hr;
  // If this fails, the partly filled audit is dropped and *out stays null.
  hr = audit->Fill(text, length);
  if (FAILED(hr)) return hr;
  *out = audit.Detach();
  return S_OK;
}

HRESULT CZObjectAudit::Fill(const char* text, size_t length) {
  if (length == 0) return S_OK;
  // The pairs are views into text, so it must stay alive until the loop has copied them.
  std::vector<AuditEntryPairs> entries = SplitAuditText(std::string_view(text, length));
  entries_.reserve(entries.size());
  for (const AuditEntryPairs& pairs : entries) {
    ComPtr<IZProperties> bag;
    HRESULT hr = CreateZProperties(nullptr, IidOf<IZProperties>(), bag.OutVoid());
    if (FAILED(hr)) return hr;
    for (const AuditPair& pair : pairs) {
      Bstr name(AnsiToUtf16(pair.key));
      Variant value(std::u16string_view(AnsiToUtf16(pair.value)));
      if (!name.Get() || !value.bstrVal) return E_OUTOFMEMORY;
      hr = bag->put_Property(name, value);
      if (FAILED(hr)) return hr;
    }
    // Added only once its pairs are all stored, so a failure leaves no partial entry in the list.
    entries_.push_back(std::move(bag));
  }
  return S_OK;
}

HRESULT CZObjectAudit::get_Count(LONG* count) {
  if (!count) return E_POINTER;
  *count = static_cast<LONG>(entries_.size());
  return S_OK;
}

HRESULT CZObjectAudit::get_Item(LONG index, IZProperties** entry) {
  if (!entry) return E_POINTER;
  *entry = nullptr;
  // The sign is tested before the cast, which would turn -1 into a huge index.
  if (index >= 0 && static_cast<size_t>(index) < entries_.size())
    return entries_[static_cast<size_t>(index)].CopyTo(entry);
  // Index 0 of an empty audit is no error: there is simply nothing.
  if (index == 0) return S_FALSE;
  return ZRaise(kAuditIndexOutOfRange);
}

HRESULT CZObjectAudit::FilterDuplicateItems() {
  return FilterDuplicateAuditEntries(&entries_);
}
