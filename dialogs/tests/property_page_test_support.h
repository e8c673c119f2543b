// What the tests of the property sheet and its pages share: live diagram objects over the
// stand-in's sample, collections of them, the sheet shown with a responder on its frame, and a
// diagram object of the test's own for the page choice.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "dialogs/tests/zcontrol_test_support.h"
#include "interfaces/zcontrol/zobjects_dialog.h"
#include "interfaces/zdiagram/zdiagram_classes.h"
#include "interfaces/zxmldgm/zxmldgm.h"
#include "platform/com/class_table.h"
#include "platform/com/com_object.h"
#include "platform/ui/controls.h"
#include "platform/ui/property_frame.h"
#include "platform/ui/tab_control.h"
#include "platform/ui/testing/ui_test_env.h"

namespace zcontrol_test {

/// The layout a FakeDgmObject answers: colours and a font kept as given, the colour puts
/// counted, and colour reads failing when asked to.
class FakeLayout final : public ComObject<FakeLayout, IZLayout> {
 public:
  OLE_COLOR fore = 0x000000;
  OLE_COLOR fill = 0xFFFFFF;
  bool reads_fail = false;
  int fore_puts = 0;
  int fill_puts = 0;
  HRESULT STDMETHODCALLTYPE get_ForeColor(OLE_COLOR* value) override { return Read(fore, value); }
  HRESULT STDMETHODCALLTYPE put_ForeColor(OLE_COLOR value) override {
    ++fore_puts;
    fore = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Font(IFontDisp**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Font(IFontDisp*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE putref_Font(IFontDisp*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Alignment(SHORT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Alignment(SHORT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_FillColor(OLE_COLOR* value) override { return Read(fill, value); }
  HRESULT STDMETHODCALLTYPE put_FillColor(OLE_COLOR value) override {
    ++fill_puts;
    fill = value;
    return S_OK;
  }

 private:
  HRESULT Read(OLE_COLOR colour, OLE_COLOR* value) const {
    if (reads_fail) return E_FAIL;
    *value = colour;
    return S_OK;
  }
};

/// A diagram object of the test: its text, its user object (or a failing UserObject), and a
/// layout (one, made on the first query and kept in layout) or a flow interface when asked for.
/// The flow's puts answer flow_puts and are recorded by name in flow_written.
class FakeDgmObject final : public ComObject<FakeDgmObject, IZDgmObject> {
 public:
  std::u16string text = u"Objeto";
  ComPtr<IZObject> user;
  bool user_fails = false;
  bool has_layout = false;
  bool is_flow = false;
  ComPtr<FakeLayout> layout;
  HRESULT flow_puts = E_NOTIMPL;
  std::vector<std::string> flow_written;

  HRESULT STDMETHODCALLTYPE get_Text(BSTR* value) override { return Copy(text, value); }
  HRESULT STDMETHODCALLTYPE put_Text(BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get__Default(BSTR* value) override { return Copy(text, value); }
  HRESULT STDMETHODCALLTYPE get_Key(BSTR*) override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE get_Id(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Object(IZObject** value) override { return get_UserObject(value); }
  HRESULT STDMETHODCALLTYPE get_UserObject(IZObject** value) override {
    *value = nullptr;
    if (user_fails) return E_FAIL;
    return user.CopyTo(value);
  }
  HRESULT STDMETHODCALLTYPE get_HiddenLevel(SHORT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ProjectLevel(SHORT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ObjectInfo(IZDgmObjectInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Multiline(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ReadOnly(VARIANT_BOOL* value) override {
    *value = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ActiveEdit(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsLayer(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsLocked(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_xml(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Open(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Description(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IdState(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IdLockState(BSTR*) override { return E_NOTIMPL; }

  HRESULT QueryInterfaceExtra(REFIID riid, void** out);

 private:
  static HRESULT Copy(const std::u16string& text, BSTR* value) {
    *value = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *value ? S_OK : E_OUTOFMEMORY;
  }
};

/// The flow a FakeDgmObject answers: nothing of it is read; its puts answer put_result and are
/// recorded by name in *written.
class FakeFlow final : public ComObject<FakeFlow, IZDgmFlow> {
 public:
  HRESULT put_result = E_NOTIMPL;
  std::vector<std::string>* written = nullptr;
  HRESULT STDMETHODCALLTYPE get_Source(IZDgmObject**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Target(IZDgmObject**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Component(IZDgmObject**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Alternate(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Alternate(VARIANT_BOOL) override { return Put("Alternate"); }
  HRESULT STDMETHODCALLTYPE get_AlternateText(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_AlternateText(VARIANT_BOOL) override { return Put("AlternateText"); }
  HRESULT STDMETHODCALLTYPE get_From(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_To(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Format(ZDgmFlowFormat*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Legend(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Legend(BSTR) override { return Put("Legend"); }
  HRESULT STDMETHODCALLTYPE get_TypeLine(ZDgmFlowTypeLine*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_TypeLine(ZDgmFlowTypeLine) override { return Put("TypeLine"); }
  HRESULT STDMETHODCALLTYPE get_WidthLine(ZDgmFlowWidthLine*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_WidthLine(ZDgmFlowWidthLine) override { return Put("WidthLine"); }
  HRESULT STDMETHODCALLTYPE get_ColorLine(OLE_COLOR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ColorLine(OLE_COLOR) override { return Put("ColorLine"); }
  HRESULT STDMETHODCALLTYPE get_BeginArrow(ZDgmFlowArrow*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_BeginArrow(ZDgmFlowArrow) override { return Put("BeginArrow"); }
  HRESULT STDMETHODCALLTYPE get_EndArrow(ZDgmFlowArrow*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_EndArrow(ZDgmFlowArrow) override { return Put("EndArrow"); }

 private:
  HRESULT Put(const char* name) {
    if (written) written->push_back(name);
    return put_result;
  }
};

inline HRESULT FakeDgmObject::QueryInterfaceExtra(REFIID riid, void** out) {
  if (riid == IidOf<IZLayout>() && has_layout) {
    if (!layout) {
      HRESULT hr = FakeLayout::Create(&layout);
      if (FAILED(hr)) return hr;
    }
    *out = static_cast<IZLayout*>(ComPtr<FakeLayout>(layout).Detach());
    return S_OK;
  }
  if (riid == IidOf<IZDgmFlow>() && is_flow) {
    ComPtr<FakeFlow> flow;
    HRESULT hr = FakeFlow::Create(&flow);
    if (FAILED(hr)) return hr;
    flow->put_result = flow_puts;
    flow->written = &flow_written;
    *out = static_cast<IZDgmFlow*>(flow.Detach());
    return S_OK;
  }
  return E_NOINTERFACE;
}

/// What the objects dialog of the tests was given and will answer.
struct ObjectsDialogScript {
  int shows = 0;
  ComPtr<IZObject> parent;
  VARIANT_BOOL multi_select = VARIANT_TRUE;
  ComPtr<IZObjects> classes;
  ComPtr<IZWorkspace> workspace;
  /// Show's answer: S_OK (the user chose Selection) or S_FALSE (cancelled).
  HRESULT answer = S_FALSE;
  ComPtr<IZDgmObjects> selection;
};
inline ObjectsDialogScript& ObjectsDialog() {
  static ObjectsDialogScript script;
  return script;
}

/// The objects dialog as the pages create it, in place of the library's own: it records what
/// it is given and answers as the script says.
class ScriptedObjectsDialog final : public ComObject<ScriptedObjectsDialog, IZObjectsDialog> {
 public:
  HRESULT STDMETHODCALLTYPE get_DialogTitle(BSTR* title) override {
    *title = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_DialogTitle(BSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Show(LONG_PTR, VARIANT_BOOL* ok) override {
    ++ObjectsDialog().shows;
    if (ok) *ok = ObjectsDialog().answer == S_OK ? VARIANT_TRUE : VARIANT_FALSE;
    return ObjectsDialog().answer;
  }
  HRESULT STDMETHODCALLTYPE get_Workspace(IZWorkspace** value) override {
    return ObjectsDialog().workspace.CopyTo(value);
  }
  HRESULT STDMETHODCALLTYPE putref_Workspace(IZWorkspace* value) override {
    ObjectsDialog().workspace = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Parent(IZObject** value) override {
    return ObjectsDialog().parent.CopyTo(value);
  }
  HRESULT STDMETHODCALLTYPE putref_Parent(IZObject* value) override {
    ObjectsDialog().parent = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ClassObjects(IZObjects** value) override {
    return ObjectsDialog().classes.CopyTo(value);
  }
  HRESULT STDMETHODCALLTYPE putref_ClassObjects(IZObjects* value) override {
    ObjectsDialog().classes = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_FormatObjects(IZObjects** value) override {
    *value = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE putref_FormatObjects(IZObjects*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_Selection(IZDgmObjects** value) override {
    return ObjectsDialog().selection.CopyTo(value);
  }
  HRESULT STDMETHODCALLTYPE get_MultiSelect(VARIANT_BOOL* value) override {
    *value = ObjectsDialog().multi_select;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_MultiSelect(VARIANT_BOOL value) override {
    ObjectsDialog().multi_select = value;
    return S_OK;
  }
};

inline HRESULT CreateScriptedObjectsDialog(IUnknown* outer, REFIID riid, void** out) {
  return ScriptedObjectsDialog::CreateInstance(outer, riid, out);
}

/// The identifier the scripted objects dialog answers to: the null identifier (none) until a
/// test puts it in the objects dialog's place, so that the library's own class is found
/// otherwise.
inline CLSID& ScriptedObjectsDialogClsid() {
  static CLSID clsid = GUID_NULL;
  return clsid;
}

/// Puts the scripted objects dialog under the objects dialog's class identifier, and gives the
/// script a fresh start; StopScriptedObjectsDialog takes it away again.
inline void UseScriptedObjectsDialog() {
  static const bool registered = [] {
    static const ClassEntry kClasses[] = {{.clsid = &ScriptedObjectsDialogClsid(),
                                           .create = &CreateScriptedObjectsDialog,
                                           .registered = false}};
    RegisterBuiltinClasses(kClasses);
    return true;
  }();
  (void)registered;
  ScriptedObjectsDialogClsid() = CLSID_ZObjectsDialog;
  ObjectsDialog() = ObjectsDialogScript{};
}
inline void StopScriptedObjectsDialog() {
  ScriptedObjectsDialogClsid() = GUID_NULL;
  ObjectsDialog() = ObjectsDialogScript{};
}

/// The titles of the frame's tabs, in order.
inline std::vector<std::string> TabTitles(HWND frame) {
  HWND tabs = GetDlgItem(frame, kPropertyFrameTabsId);
  std::vector<std::string> titles;
  const LRESULT count = SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    char16_t text[128] = {};
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = 128;
    SendMessageW(tabs, TCM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    titles.push_back(Utf16ToUtf8(text));
  }
  return titles;
}

/// Shows tab index of the frame as a click on the tab strip does.
inline void SelectTab(HWND frame, int index) {
  HWND tabs = GetDlgItem(frame, kPropertyFrameTabsId);
  SendMessageW(tabs, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
  NMHDR header{tabs, static_cast<UINT_PTR>(kPropertyFrameTabsId), TCN_SELCHANGE};
  SendMessageW(frame, WM_NOTIFY, kPropertyFrameTabsId, reinterpret_cast<LPARAM>(&header));
}

/// Shows the tab titled title; false when the frame has none.
inline bool SelectTabTitled(HWND frame, const std::string& title) {
  const std::vector<std::string> titles = TabTitles(frame);
  for (size_t i = 0; i < titles.size(); ++i) {
    if (titles[i] != title) continue;
    SelectTab(frame, static_cast<int>(i));
    return true;
  }
  return false;
}

/// Presses a button of a dialog as a click does.
inline void Press(HWND dialog, int id) {
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

/// The page window shown in the frame: the visible child dialog that holds control id.
inline HWND PageHolding(HWND frame, int id) {
  struct Search {
    int id;
    HWND found;
  } search{id, nullptr};
  EnumChildWindows(
      frame,
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        if (GetDlgCtrlID(window) != s->id || !IsWindowVisible(window)) return TRUE;
        s->found = GetParent(window);
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

/// A stand-in test with the diagram libraries registered: live diagram objects of the sample.
class PropertyPageTest : public StandInDialogTest {
 protected:
  void SetUp() override {
    StandInDialogTest::SetUp();
    ASSERT_HR(S_OK, sandbox_.RegisterLibrary(ZXMLDGM_PATH));
    ASSERT_HR(S_OK, sandbox_.RegisterLibrary(ZDIAGRAM_PATH));
  }
  void TearDown() override {
    StopScriptedObjectsDialog();
    diagrams_.clear();
    StandInDialogTest::TearDown();
  }

  /// The root of an explorer diagram over the sample object of key, in workspace ws (the
  /// fixture's by default); the diagram is kept for the test.
  ComPtr<IZDgmObject> Node(const char* key, IZWorkspace* ws = nullptr) {
    if (!ws) ws = ws_.Get();
    ComPtr<IZDiagram> diagram;
    EXPECT_HR(S_OK, CoCreateInstance(CLSID_ZDgmExplorer, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZDiagram>(),
                                     diagram.OutVoid()));
    if (!diagram) return {};
    ComPtr<IZObject> start;
    EXPECT_HR(S_OK, ws->GetCachedObject(zelvo::kbserver::SampleId(key), start.Out())) << key;
    EXPECT_HR(S_OK, diagram->putref_Workspace(ws));
    EXPECT_HR(S_OK, diagram->CreateFromObject(start.Get(), nullptr, nullptr));
    ComPtr<IZDgmObject> root;
    EXPECT_HR(S_OK, diagram->get_Root(root.Out()));
    diagrams_.push_back(diagram);
    return root;
  }

  /// A collection of the diagram objects, in order.
  ComPtr<IZDgmObjects> Collection(std::initializer_list<IZDgmObject*> objects) {
    ComPtr<IZDgmObjects> collection;
    EXPECT_HR(S_OK, CoCreateInstance(CLSID_ZDgmObjects, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZDgmObjects>(),
                                     collection.OutVoid()));
    for (IZDgmObject* object : objects) EXPECT_HR(S_OK, collection->Add(object));
    return collection;
  }

  /// Shows the sheet over objects; respond acts on the frame (it must close it).
  HRESULT ShowSheet(IZDgmObjects* objects, std::function<void(HWND)> respond) {
    ComPtr<IZPropertySheet> sheet = Create<IZPropertySheet>(CLSID_ZPropertySheet);
    if (!sheet) return E_FAIL;
    RespondToDialog(kPropertyFrameDialogId, std::move(respond));
    const HRESULT hr = sheet->Show(objects, reinterpret_cast<LONG_PTR>(owner_));
    ClearModalResponders();
    return hr;
  }

  /// Answers every error box (template 247) with Aceptar until the responders are cleared,
  /// keeping its text in *errors.
  static void AnswerErrorBoxes(std::vector<std::string>* errors) {
    RespondToDialog(247, [errors](HWND error) {
      errors->push_back(ItemText(error, 250));
      EndDialog(error, IDOK);
    });
  }

  /// A new workspace on the same server, whose cache starts empty.
  ComPtr<IZWorkspace> FreshWorkspace() {
    ComPtr<IZWorkspace> ws;
    EXPECT_HR(S_OK, knowledge_base_->CreateWorkspace(nullptr, 0, nullptr, ws.Out()));
    return ws;
  }

  std::vector<ComPtr<IZDiagram>> diagrams_;
};

}  // namespace zcontrol_test
