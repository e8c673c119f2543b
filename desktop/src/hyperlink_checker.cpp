#include "desktop/src/hyperlink_checker.h"

#include <vector>

#include "desktop/src/map_dialog.h"
#include "platform/com/bstr.h"
#include "platform/sys/text.h"
#include "platform/ui/html_edit.h"

namespace zelvo::desktop {
namespace {

/// An anchor is checked when it has a text or holds an image with a source: an anchor without
/// either (a named place in the text) links nowhere.
bool AnchorIsLink(const HtmlElementInfo& anchor) {
  if (!anchor.outer_text.empty()) return true;
  const std::u16string html = FoldCase(anchor.outer_html);
  const size_t image = html.find(u"<IMG");
  const size_t source = html.find(u"SRC=\"");
  return image != html.npos && image > 0 && source != html.npos && source > 0;
}

}  // namespace

CZHyperlinkChecker::CZHyperlinkChecker(IZWorkspace* workspace, REFZID edited_id,
                                       std::u16string_view edited_name)
    : checker_(workspace, edited_id, edited_name) {
  checker_.SetIdRule(hyperlinks::CZHyperlinkChecker::IdRule::kIdParameter);
}

CZHyperlinkChecker::~CZHyperlinkChecker() = default;

HRESULT CZHyperlinkChecker::Init() {
  return checker_.LoadLinks();
}

void CZHyperlinkChecker::SetLinkText(std::u16string_view text) {
  checker_.SetLinkText(text);
}

HRESULT CZHyperlinkChecker::CheckLink(std::u16string_view address) {
  return checker_.CheckLink(address);
}

std::string CZHyperlinkChecker::GetReport() {
  Bstr report;
  if (FAILED(checker_.BuildReport(report.Out()))) return {};
  return Utf16ToAnsi(report.View());
}

void CZHyperlinkChecker::KeepUnseenRelations() {
  checker_.KeepUnlinkedRelations();
}

HRESULT CZHyperlinkChecker::RunLinkPass(HWND edit, IZWorkspace* workspace, IZObject* object) {
  if (!workspace || !object) return E_INVALIDARG;
  ZID id{};
  HRESULT hr = object->GetId(ZMASK_ID, &id);
  if (FAILED(hr)) return hr;
  Bstr name;
  hr = object->GetString(ZMASK_NAME, name.Out());
  if (FAILED(hr)) return hr;
  std::string report;
  HRESULT visit = S_OK;
  {
    CZHyperlinkChecker checker(workspace, id, name.View());
    hr = checker.Init();
    if (FAILED(hr)) return hr;
    // Every anchor and image with its address as written, in one reading of the text.
    std::vector<HtmlElementInfo> elements;
    visit = HtmlEditElements(edit, {u"A", u"IMG"}, {u"href", u"src"}, &elements);
    if (FAILED(visit)) {
      // The links not read would lose their relations.
      checker.KeepUnseenRelations();
    }
    for (const HtmlElementInfo& element : elements) {
      if (element.attributes.size() < 2) continue;
      if (element.tag == u"A") {
        if (!AnchorIsLink(element)) continue;
        checker.SetLinkText(element.outer_text);
        checker.CheckLink(FoldCase(element.attributes[0]));
      } else if (element.tag == u"IMG") {
        // An image has no link text; the text of an anchor before it must not stand for it.
        checker.SetLinkText({});
        checker.CheckLink(FoldCase(element.attributes[1]));
      }
    }
    hr = workspace->Flush();
    report = checker.GetReport();
    if (!report.empty()) {
      CZMapDialog box(report, kRelationMapHeading);
      box.DoModal();
    }
  }
  return FAILED(visit) ? visit : hr;
}

}  // namespace zelvo::desktop
