#include "desktop/src/hyperlink_checker.h"

namespace zelvo::desktop {

CZHyperlinkChecker::CZHyperlinkChecker(IZWorkspace* workspace, REFZID edited_id, std::u16string_view)
    : workspace_(workspace), edited_id_(edited_id) {}

CZHyperlinkChecker::~CZHyperlinkChecker() = default;

HRESULT CZHyperlinkChecker::Init() { return E_NOTIMPL; }

void CZHyperlinkChecker::SetLinkText(std::u16string_view) {}

HRESULT CZHyperlinkChecker::CheckLink(std::u16string_view) { return E_NOTIMPL; }

std::string CZHyperlinkChecker::GetReport() { return report_; }

void CZHyperlinkChecker::KeepUnseenRelations() { keep_unseen_ = true; }

HRESULT CZHyperlinkChecker::RunLinkPass(HWND, IZWorkspace*, IZObject*) { return E_NOTIMPL; }

}  // namespace zelvo::desktop
