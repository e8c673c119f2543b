// What the library's event sources and sinks share: firing a workspace event with its four
// arguments (Close, with three, is the shared FireCloseEvent), and the dispatch identifiers of event methods by name (the methods of an event
// interface are numbered from 1 in the order given).
#pragma once

#include <span>

#include "common/shared/zio_events.h"
#include "platform/com/connection_points.h"
#include "platform/com/dispatch.h"
#include "platform/sys/text.h"

namespace zelvo::zio {

/// Fires event id (Status, Before, third, Sender) to the sinks of point: status by reference,
/// Before false, third and sender as given (not owned).
inline void ZFireIOEvent(ConnectionPoint& point, DISPID id, LONG* status, VARIANT third, IDispatch* sender) {
  VARIANT args[4];
  args[0].vt = VT_I4 | VT_BYREF;
  args[0].plVal = status;
  args[1].vt = VT_BOOL;
  args[1].boolVal = VARIANT_FALSE;
  args[2] = third;
  args[3].vt = VT_DISPATCH;
  args[3].pdispVal = sender;
  point.FireDispatch(id, args);
}

/// GetIDsOfNames of an event sink: each name found (without regard to case) among known gets
/// its position + 1; DISP_E_UNKNOWNNAME when any is not there (its id is DISPID_UNKNOWN).
inline HRESULT ZEventIdsOfNames(std::span<const char16_t* const> known, LPOLESTR* names, UINT count,
                                DISPID* ids) {
  if (!names || !ids) return E_POINTER;
  HRESULT hr = S_OK;
  for (UINT i = 0; i < count; ++i) {
    ids[i] = DISPID_UNKNOWN;
    for (size_t k = 0; k < known.size(); ++k) {
      if (names[i] && FoldCase(names[i]) == FoldCase(known[k])) ids[i] = static_cast<DISPID>(k + 1);
    }
    if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

}  // namespace zelvo::zio
