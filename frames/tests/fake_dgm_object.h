// A diagram object whose answers a test or benchmark sets (text, key, levels, class, layout,
// flow, Collapsed), for elements that need a diagram object without a diagram behind it.
#pragma once

#include <string>

#include "interfaces/zxmldgm/zxmldgm.h"
#include "interfaces/zxmldgm/zxmldgm_dispatch.h"
#include "platform/com/bstr.h"
#include "platform/com/com_object.h"
#include "platform/com/font.h"

namespace zgraphic_test {

/// The class information of a fake diagram object: its class text and attribute bits.
class FakeObjectInfo final : public ComObject<FakeObjectInfo, IZDgmObjectInfo> {
 public:
  std::u16string class_text = u".fld";
  LONG attributes = 0;
  // A failing code here makes get_Class answer it with a null text. A success code such as S_FALSE
  // is not passed on: get_Class then gives the text and S_OK. get_Attributes does not look at this
  // field.
  HRESULT class_result = S_OK;

  HRESULT STDMETHODCALLTYPE get_Class(BSTR* value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    // The result was set to null just before, so a caller that ignores the failure code finds null
    // and not an old pointer.
    if (FAILED(class_result)) return class_result;
    *value = SysAllocStringLen(class_text.data(), static_cast<UINT>(class_text.size()));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Attributes(LONG* value) override {
    if (!value) return E_POINTER;
    *value = attributes;
    return S_OK;
  }
  // This and the other E_NOTIMPL getters leave the caller's variable untouched, even when it is
  // null, so a caller must have set it beforehand if it reads it after the call.
  HRESULT STDMETHODCALLTYPE get_Format(BSTR*) override { return E_NOTIMPL; }
  // The descriptive names; an empty one is not there (E_NOTIMPL).
  std::u16string name_class, name_format, name_state, name_folder, name_state_class, name_folder_class;
  HRESULT STDMETHODCALLTYPE get_NameClass(BSTR* value) override { return Name(name_class, value); }
  HRESULT STDMETHODCALLTYPE get_NameFormat(BSTR* value) override { return Name(name_format, value); }
  HRESULT STDMETHODCALLTYPE get_NameState(BSTR* value) override { return Name(name_state, value); }
  HRESULT STDMETHODCALLTYPE get_NameFolder(BSTR* value) override { return Name(name_folder, value); }
  HRESULT STDMETHODCALLTYPE get_NameStateClass(BSTR* value) override { return Name(name_state_class, value); }
  HRESULT STDMETHODCALLTYPE get_NameFolderClass(BSTR* value) override { return Name(name_folder_class, value); }
  HRESULT STDMETHODCALLTYPE get_NameLockState(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_NameLockStateClass(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_CreateDate(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_UpdateDate(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_DeleteDate(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_CreateUser(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_UpdateUser(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_DeleteUser(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ApplyDate(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ApplyUser(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Properties(IZObjectProperties**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Audit(IZObjectAudit**) override { return E_NOTIMPL; }

 private:
  // Shared by the six name getters. The order matters: null pointer first, then the result is
  // cleared, then the empty name is turned away, so E_NOTIMPL comes with a null string. A name
  // that is set comes back as a new BSTR that the caller frees.
  static HRESULT Name(const std::u16string& name, BSTR* value) {
    if (!value) return E_POINTER;
    *value = nullptr;
    if (name.empty()) return E_NOTIMPL;
    *value = SysAllocStringLen(name.data(), static_cast<UINT>(name.size()));
    return S_OK;
  }
};

/// A diagram object whose answers the test sets. It answers IZLayout only with has_layout,
/// IZDgmFlow only with is_flow; IZHierarchicalInfo always. Unset colours (-1) answer S_FALSE,
/// as the diagram model does.
class FakeDgmObject final
    : public ComObject<FakeDgmObject, IZDgmObject, IZLayout, IZDgmFlow, IZHierarchicalInfo> {
 public:
  using Base = ComObject<FakeDgmObject, IZDgmObject, IZLayout, IZDgmFlow, IZHierarchicalInfo>;

  // Gives an object with the same words as text and key, and a default FakeObjectInfo. It starts
  // as neither a layout nor a flow; a test sets has_layout or is_flow afterwards, as
  // QueryInterface reads them on each call.
  static ComPtr<FakeDgmObject> Make(std::u16string text = u"Objeto") {
    ComPtr<FakeDgmObject> object;
    FakeDgmObject::Create(&object);
    // The key is copied before the text is moved from; in the other order the key would be taken
    // from a string already emptied or left unspecified by the move.
    object->key = text;
    object->text = std::move(text);
    FakeObjectInfo::Create(&object->info);
    return object;
  }

  // What it answers.
  std::u16string text;
  std::u16string key;  // empty: no key (E_FAIL)
  SHORT project_level = 0;
  // Returned as it stands by get_ProjectLevel, after the level has been written. With E_FAIL here
  // and a level of 3, the caller gets E_FAIL and still finds 3 in its variable.
  HRESULT project_level_result = S_OK;
  SHORT hidden_level = 0;
  // Calls with a null pointer are turned away before the count, so they do not show here.
  int hidden_level_reads = 0;  // how often it was asked
  bool is_layer = false;
  bool is_locked = false;
  std::u16string open;  // empty: Open fails
  std::u16string description;  // empty: Description fails
  // May be reset to null by a test; get_ObjectInfo then answers E_FAIL even though info_result is
  // S_OK.
  ComPtr<FakeObjectInfo> info;
  HRESULT info_result = S_OK;
  bool collapsed = false;
  // Layout.
  bool has_layout = false;
  OLE_COLOR fore_color = 0xFFFFFFFFu;
  OLE_COLOR fill_color = 0xFFFFFFFFu;
  ComPtr<IFontDisp> font;
  // Flow.
  bool is_flow = false;
  // A part left null is answered with S_FALSE and a null pointer, not with a failure.
  ComPtr<IZDgmObject> source, target, component;
  bool alternate = false, alternate_text = false;
  std::u16string from, to;
  ZDgmFlowFormat format = zlvDgmFlowInner;
  ZDgmFlowTypeLine type_line = zlvDgmFlowTypeSolid;
  ZDgmFlowWidthLine width_line = zlvDgmFlowWidthOne;
  OLE_COLOR color_line = 0;
  ZDgmFlowArrow begin_arrow = zlvDgmFlowArrowBeginDefault;
  ZDgmFlowArrow end_arrow = zlvDgmFlowArrowEndDefault;
  // Value returns this for get_Format too, beside the type, width, colour and arrow getters. The
  // value is written all the same. Source, target, component, the texts and the alternate flags do
  // not depend on it.
  HRESULT flow_getter_result = S_OK;  // what the line and arrow getters answer when failing

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    // The two switched interfaces must be refused here, before the base class, which lists both
    // among its interfaces. A null out skips this test and goes on to the base class, so nothing
    // is written through it.
    if (out && ((riid == IidOf<IZLayout>() && !has_layout) || (riid == IidOf<IZDgmFlow>() && !is_flow))) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    return Base::QueryInterface(riid, out);
  }
  using IUnknown::QueryInterface;

  // IZDgmObject.
  HRESULT STDMETHODCALLTYPE get_Text(BSTR* value) override { return Text(text, value); }
  HRESULT STDMETHODCALLTYPE put_Text(BSTR value) override {
    // The length comes from the BSTR itself, so characters after an embedded null are kept; a null
    // BSTR gives an empty text. The key keeps its old value.
    text = value ? std::u16string(value, SysStringLen(value)) : u"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get__Default(BSTR* value) override { return Text(text, value); }
  HRESULT STDMETHODCALLTYPE get_Key(BSTR* value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    return key.empty() ? E_FAIL : Text(key, value);
  }
  HRESULT STDMETHODCALLTYPE get_Id(BSTR*) override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE get_Object(IZObject**) override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE get_UserObject(IZObject**) override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE get_HiddenLevel(SHORT* value) override {
    if (!value) return E_POINTER;
    ++hidden_level_reads;
    *value = hidden_level;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ProjectLevel(SHORT* value) override {
    if (!value) return E_POINTER;
    *value = project_level;
    return project_level_result;
  }
  HRESULT STDMETHODCALLTYPE get_ObjectInfo(IZDgmObjectInfo** value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    if (FAILED(info_result)) return info_result;
    // The comma expression takes a reference for the caller first, then stores the pointer, and
    // yields S_OK. Without the AddRef the caller's Release would drop the reference that info
    // holds.
    return info.Get() ? (info->AddRef(), *value = info.Get(), S_OK) : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE get_Multiline(VARIANT_BOOL* value) override { return Flag(false, value); }
  HRESULT STDMETHODCALLTYPE get_ReadOnly(VARIANT_BOOL* value) override { return Flag(false, value); }
  HRESULT STDMETHODCALLTYPE get_ActiveEdit(VARIANT_BOOL* value) override { return Flag(false, value); }
  HRESULT STDMETHODCALLTYPE get_IsLayer(VARIANT_BOOL* value) override { return Flag(is_layer, value); }
  HRESULT STDMETHODCALLTYPE get_IsLocked(VARIANT_BOOL* value) override { return Flag(is_locked, value); }
  HRESULT STDMETHODCALLTYPE get_xml(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Open(BSTR* value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    return open.empty() ? E_FAIL : Text(open, value);
  }
  HRESULT STDMETHODCALLTYPE get_Description(BSTR* value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    return description.empty() ? E_FAIL : Text(description, value);
  }
  HRESULT STDMETHODCALLTYPE get_IdState(BSTR*) override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE get_IdLockState(BSTR*) override { return E_FAIL; }

  // IZLayout.
  HRESULT STDMETHODCALLTYPE get_ForeColor(OLE_COLOR* value) override { return Colour(fore_color, value); }
  // Putting 0xFFFFFFFF makes the colour unset again, so the next get_ForeColor answers S_FALSE.
  HRESULT STDMETHODCALLTYPE put_ForeColor(OLE_COLOR value) override {
    fore_color = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Font(IFontDisp** value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    if (!font) return E_FAIL;
    return font.CopyTo(value);
  }
  // Does the same as putref_Font: the field refers to the very font object given, so later changes
  // to that object are seen through get_Font.
  HRESULT STDMETHODCALLTYPE put_Font(IFontDisp* value) override {
    font = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE putref_Font(IFontDisp* value) override {
    font = value;
    return S_OK;
  }
  // The alignment is never set: put_Alignment accepts a value with S_OK but drops it, so this
  // still answers -1 and S_FALSE afterwards.
  HRESULT STDMETHODCALLTYPE get_Alignment(SHORT* value) override {
    if (!value) return E_POINTER;
    *value = -1;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE put_Alignment(SHORT) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_FillColor(OLE_COLOR* value) override { return Colour(fill_color, value); }
  HRESULT STDMETHODCALLTYPE put_FillColor(OLE_COLOR value) override {
    fill_color = value;
    return S_OK;
  }

  // IZDgmFlow.
  HRESULT STDMETHODCALLTYPE get_Source(IZDgmObject** value) override { return Part(source, value); }
  HRESULT STDMETHODCALLTYPE get_Target(IZDgmObject** value) override { return Part(target, value); }
  HRESULT STDMETHODCALLTYPE get_Component(IZDgmObject** value) override { return Part(component, value); }
  HRESULT STDMETHODCALLTYPE get_Alternate(VARIANT_BOOL* value) override { return Flag(alternate, value); }
  HRESULT STDMETHODCALLTYPE put_Alternate(VARIANT_BOOL value) override {
    // Any value but zero counts as true. A caller that puts 1 reads back VARIANT_TRUE, which is
    // -1.
    alternate = value != VARIANT_FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AlternateText(VARIANT_BOOL* value) override { return Flag(alternate_text, value); }
  HRESULT STDMETHODCALLTYPE put_AlternateText(VARIANT_BOOL value) override {
    alternate_text = value != VARIANT_FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_From(BSTR* value) override { return Text(from, value); }
  HRESULT STDMETHODCALLTYPE get_To(BSTR* value) override { return Text(to, value); }
  HRESULT STDMETHODCALLTYPE get_Format(ZDgmFlowFormat* value) override { return Value(format, value); }
  HRESULT STDMETHODCALLTYPE get_Legend(BSTR*) override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE put_Legend(BSTR) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE get_TypeLine(ZDgmFlowTypeLine* value) override { return Value(type_line, value); }
  // The setters of the line and arrows answer S_OK whatever flow_getter_result holds, so a test
  // can change a value while its getter reports a failure.
  HRESULT STDMETHODCALLTYPE put_TypeLine(ZDgmFlowTypeLine value) override {
    type_line = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WidthLine(ZDgmFlowWidthLine* value) override { return Value(width_line, value); }
  HRESULT STDMETHODCALLTYPE put_WidthLine(ZDgmFlowWidthLine value) override {
    width_line = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ColorLine(OLE_COLOR* value) override { return Value(color_line, value); }
  HRESULT STDMETHODCALLTYPE put_ColorLine(OLE_COLOR value) override {
    color_line = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BeginArrow(ZDgmFlowArrow* value) override { return Value(begin_arrow, value); }
  HRESULT STDMETHODCALLTYPE put_BeginArrow(ZDgmFlowArrow value) override {
    begin_arrow = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_EndArrow(ZDgmFlowArrow* value) override { return Value(end_arrow, value); }
  HRESULT STDMETHODCALLTYPE put_EndArrow(ZDgmFlowArrow value) override {
    end_arrow = value;
    return S_OK;
  }

  // IZHierarchicalInfo.
  HRESULT STDMETHODCALLTYPE get_Collapsed(VARIANT_BOOL* value) override { return Flag(collapsed, value); }
  HRESULT STDMETHODCALLTYPE put_Collapsed(VARIANT_BOOL value) override {
    collapsed = value != VARIANT_FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Beside(VARIANT_BOOL* value) override { return Flag(false, value); }
  // Accepted and dropped: get_Beside goes on answering false.
  HRESULT STDMETHODCALLTYPE put_Beside(VARIANT_BOOL) override { return S_OK; }

  // Takes no reference, so the pointer is good while someone else holds the object. The class has
  // several interface bases, each at its own address; going through this one cast lets tests
  // compare the pointer with what get_DgmObject gives back.
  IZDgmObject* AsDgm() { return static_cast<IZDgmObject*>(this); }

 private:
  // An empty string gives an empty BSTR with S_OK. Getters for which empty means missing, such as
  // get_Key and get_Open, test for it before they call this.
  static HRESULT Text(const std::u16string& value, BSTR* out) {
    if (!out) return E_POINTER;
    *out = SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
    return S_OK;
  }
  // The answer is given twice, in the variable and in the return code: true is S_OK, false
  // S_FALSE. A null pointer is therefore allowed, and the caller reads the code alone. SUCCEEDED
  // holds for both codes, so it cannot tell them apart.
  static HRESULT Flag(bool value, VARIANT_BOOL* out) {
    if (out) *out = value ? VARIANT_TRUE : VARIANT_FALSE;
    return value ? S_OK : S_FALSE;
  }
  // The unset colour is still written: the caller gets 0xFFFFFFFF along with S_FALSE. Black, 0, is
  // a set colour and answers S_OK.
  static HRESULT Colour(OLE_COLOR value, OLE_COLOR* out) {
    if (!out) return E_POINTER;
    *out = value;
    return value == 0xFFFFFFFFu ? S_FALSE : S_OK;
  }
  // Not static like its neighbours, because it reads flow_getter_result. The null check comes
  // first, so a null pointer gives E_POINTER whatever that field holds.
  template <class V>
  HRESULT Value(V value, V* out) {
    if (!out) return E_POINTER;
    *out = value;
    return flow_getter_result;
  }
  static HRESULT Part(const ComPtr<IZDgmObject>& part, IZDgmObject** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!part) return S_FALSE;
    return part.CopyTo(out);
  }
};

}  // namespace zgraphic_test
