#include "desktop/src/script_runner.h"

namespace zelvo::desktop {

HRESULT RunStartupScript(CZMainFrame* frame, const std::u16string& path, int* exit_code) {
  (void)frame;
  (void)path;
  if (exit_code) *exit_code = 1;
  return E_NOTIMPL;
}

}  // namespace zelvo::desktop
