/*
 * Serves a property frame and its pages with one diagram object. Bind fixes that object and the
 * layout it may answer; the stock font and colour calls then go straight to the layout, while
 * GetPages builds its list from the interfaces and the user object that the diagram object
 * answers. A query for ISecurityInformation is passed on to the security object made in
 * FinalConstruct. Bind has to come first, because the other calls work on the pointers it sets.
 */
#include "dialogs/src/property_object.h"

#include <algorithm>

#include "dialogs/src/dialog_helpers.h"
#include "interfaces/zcontrol/zcontrol.h"
#include "interfaces/zio/zio.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/text.h"

namespace zelvo::zcontrol {

// The search also covers entries added earlier in the same call, so a duplicate inside pages is
// dropped too and the first occurrence fixes the position: A, B united with B, C, C gives A, B, C.
void ZUnitePages(std::vector<CLSID>* list, const CLSID* pages, ULONG count) {
  for (ULONG i = 0; i < count; ++i) {
    if (std::find(list->begin(), list->end(), pages[i]) == list->end()) list->push_back(pages[i]);
  }
}

std::u16string ZServerHostName(std::u16string_view server) {
  constexpr std::u16string_view kScheme = u"http://";
  if (server.size() >= kScheme.size() && FoldCase(server.substr(0, kScheme.size())) == FoldCase(kScheme)) {
    server.remove_prefix(kScheme.size());
  }
  server = server.substr(0, server.find(u'/'));
  server = server.substr(0, server.find(u':'));
  return std::u16string(server);
}

HRESULT CZPropertyObject::FinalConstruct() {
  CLSID clsid{};
  // An unregistered component is no failure: security_ stays null, and QueryInterfaceExtra tests
  // for that.
  if (FAILED(CLSIDFromProgID(kZSecurityProgId, &clsid))) return S_OK;
  // A security component that cannot be made only takes the access-control page away.
  if (FAILED(
          CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZSecurity>(), security_.OutVoid()))) {
    security_.Reset();
  }
  return S_OK;
}

// Both pointers are set before the text is read, so they stay set even when this returns a
// failure. A null layout_ is what makes the stock property calls answer DISP_E_MEMBERNOTFOUND.
HRESULT CZPropertyObject::Bind(IZDgmObject* object) {
  if (!object) return E_POINTER;
  object_ = object;
  layout_ = object_.As<IZLayout>();
  return object_->get_Text(text_.Out());
}

HRESULT CZPropertyObject::putref_Font(IFontDisp* value) {
  if (!layout_) return DISP_E_MEMBERNOTFOUND;
  return layout_->putref_Font(value);
}
HRESULT CZPropertyObject::put_Font(IFontDisp* value) {
  if (!layout_) return DISP_E_MEMBERNOTFOUND;
  return layout_->put_Font(value);
}
HRESULT CZPropertyObject::get_Font(IFontDisp** value) {
  if (!layout_) return DISP_E_MEMBERNOTFOUND;
  return layout_->get_Font(value);
}
HRESULT CZPropertyObject::put_BackColor(OLE_COLOR value) {
  if (!layout_) return DISP_E_MEMBERNOTFOUND;
  return layout_->put_FillColor(value);
}
HRESULT CZPropertyObject::get_BackColor(OLE_COLOR* value) {
  if (!layout_) return DISP_E_MEMBERNOTFOUND;
  return layout_->get_FillColor(value);
}
HRESULT CZPropertyObject::put_ForeColor(OLE_COLOR value) {
  if (!layout_) return DISP_E_MEMBERNOTFOUND;
  return layout_->put_ForeColor(value);
}
HRESULT CZPropertyObject::get_ForeColor(OLE_COLOR* value) {
  if (!layout_) return DISP_E_MEMBERNOTFOUND;
  return layout_->get_ForeColor(value);
}

HRESULT CZPropertyObject::get_DgmObject(IZDgmObject** value) {
  if (!value) return E_POINTER;
  return object_.CopyTo(value);
}

HRESULT CZPropertyObject::get_Workspace(IZWorkspace** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  ComPtr<IZDgmNode> node;
  HRESULT hr = ZQueryDgmNode(object_.Get(), node.Out());
  if (FAILED(hr)) return hr;
  return node->GetWorkspace(value);
}

HRESULT CZPropertyObject::GetPages(CAUUID* pages) {
  if (!pages) return E_POINTER;
  pages->cElems = 0;
  pages->pElems = nullptr;
  std::vector<CLSID> list;
  ComPtr<IZObject> user;
  // The call may succeed and still give a null user. General and Attributes depend on the success
  // alone; the later user pages need the pointer as well.
  const bool has_user = object_ && SUCCEEDED(object_->get_UserObject(user.Out()));
  if (has_user) {
    const CLSID kFirst[] = {CLSID_ZGeneralPage, CLSID_ZAttributePage};
    ZUnitePages(&list, kFirst, 2);
  }
  if (object_ && object_.As<IZDgmFlow>()) ZUnitePages(&list, &CLSID_ZFlowPage, 1);
  if (layout_) {
    const CLSID kLayout[] = {CLSID_ZTblCellFormatPage, CLSID_ZFontPage, CLSID_ZColorPage};
    ZUnitePages(&list, kLayout, 3);
  }
  if (has_user && user) {
    Bstr format;
    if (SUCCEEDED(user->GetString(ZMASK_FORMAT, format.Out())) && !format.Empty() &&
        FoldCase(format.View()) == FoldCase(u".url")) {
      ZUnitePages(&list, &CLSID_ZShortcutPage, 1);
    }
    const CLSID kLast[] = {CLSID_ZAdvancedPage, CLSID_ZAuditPage};
    ZUnitePages(&list, kLast, 2);
  }
  if (list.empty()) return S_OK;
  // The caller takes over this array and releases it with CoTaskMemFree, so the vector's own
  // storage cannot be handed out.
  auto* array = static_cast<CLSID*>(CoTaskMemAlloc(list.size() * sizeof(CLSID)));
  if (!array) return E_OUTOFMEMORY;
  std::copy(list.begin(), list.end(), array);
  pages->cElems = static_cast<ULONG>(list.size());
  pages->pElems = array;
  return S_OK;
}

HRESULT CZPropertyObject::QueryInterfaceExtra(REFIID riid, void** out) {
  if (riid != IidOf<ISecurityInformation>()) return E_NOINTERFACE;
  *out = nullptr;
  if (!security_ || !object_) return E_NOINTERFACE;
  ComPtr<IZWorkspace> workspace;
  HRESULT hr = get_Workspace(workspace.Out());
  if (FAILED(hr)) return hr;
  hr = security_->SetSecurityInformationObject(object_.Get());
  if (FAILED(hr)) return hr;
  if (object_.As<IZDgmNode>()) {
    ComPtr<IZKnowledgeBase> knowledge_base;
    Bstr server;
    // A knowledge base or server that cannot be read only skips the server name, but a name the
    // security object refuses ends the query with that failure.
    if (SUCCEEDED(workspace->get_KnowledgeBase(knowledge_base.Out())) && knowledge_base &&
        SUCCEEDED(knowledge_base->get_Server(server.Out()))) {
      hr = security_->SetServerName(Bstr(ZServerHostName(server.View())).Get());
      if (FAILED(hr)) return hr;
    }
  }
  return security_->QueryInterface(riid, out);
}

}  // namespace zelvo::zcontrol
