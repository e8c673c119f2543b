/*
 * Compares objects by COM identity: interface pointers of one object may differ, but its IUnknown
 * does not.
 */
#include "platform/com/com_ptr.h"

bool IsSameObject(IUnknown* a, IUnknown* b) {
  if (!a || !b) return a == b;
  ComPtr<IUnknown> ua;
  ComPtr<IUnknown> ub;
  if (FAILED(a->QueryInterface(IidOf<IUnknown>(), ua.OutVoid()))) return false;
  if (FAILED(b->QueryInterface(IidOf<IUnknown>(), ub.OutVoid()))) return false;
  return ua.Get() == ub.Get();
}
