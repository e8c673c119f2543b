// What the conversion steps of flows, index and themes share.
#pragma once

#include <string>
#include <vector>

#include "interfaces/zcommon/zobjects.h"
#include "platform/com/com_ptr.h"
#include "platform/sys/text.h"
#include "zlvmig/src/zlv_objects.h"

namespace zelvo::zlvmig {

/// The name of an old object record, from the ANSI code page.
inline std::u16string OldName(const std::vector<uint8_t>& record) {
  return AnsiToUtf16(OldText(record, kOldNameAt, kOldNameSize));
}

/// The identifiers of the objects of a collection, in its order; an empty slot is passed over.
inline HRESULT IdsOf(IZObjects* objects, std::vector<ZID>* ids) {
  ids->clear();
  LONG count = 0;
  HRESULT hr = objects->get_Count(&count);
  for (LONG i = 0; SUCCEEDED(hr) && i < count; ++i) {
    ComPtr<IZObject> item;
    hr = objects->get_Item(i, item.Out());
    if (FAILED(hr)) break;
    if (!item) continue;
    ZID id{};
    hr = item->GetId(ZMASK_ID, &id);
    if (SUCCEEDED(hr)) ids->push_back(id);
  }
  return hr;
}

}  // namespace zelvo::zlvmig
