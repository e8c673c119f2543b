// What the tests of the graphic elements share: a diagram object whose answers the test sets
// (text, levels, class, layout, flow), a white canvas (a memory context over a bitmap) that
// can be written as a PNG and read pixel by pixel, and a registry that knows ZXMLDGM's
// collection class.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "frames/src/elements.h"
#include "frames/src/graphic_element.h"
#include "frames/src/graphic_factory.h"
#include "frames/src/graphic_objects.h"
#include "interfaces/zctldgm/zframe.h"
#include "interfaces/zxmldgm/zxmldgm.h"
#include "interfaces/zxmldgm/zxmldgm_dispatch.h"
#include "platform/com/bstr.h"
#include "platform/com/com_object.h"
#include "platform/com/com_runtime.h"
#include "platform/com/font.h"
#include "platform/sys/text.h"
#include "platform/ui/gdi.h"
#include "platform/ui/icons.h"
#include "platform/ui/testing/ui_test_env.h"
#include "testing/hr_matchers.h"
#include "testing/registry_sandbox.h"

namespace zgraphic_test {

using zelvo::zgraphic::CreateGraphicFactory;
using zelvo::zgraphic::CreateGraphicObjects;
using zelvo::zgraphic::CreatePointList;

inline std::string Utf8(BSTR text) {
  return text ? Utf16ToUtf8(std::u16string_view(text, SysStringLen(text))) : "";
}

/// The class information of a fake diagram object: its class text and attribute bits.
class FakeObjectInfo final : public ComObject<FakeObjectInfo, IZDgmObjectInfo> {
 public:
  std::u16string class_text = u".fld";
  LONG attributes = 0;
  HRESULT class_result = S_OK;

  HRESULT STDMETHODCALLTYPE get_Class(BSTR* value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    if (FAILED(class_result)) return class_result;
    *value = SysAllocStringLen(class_text.data(), static_cast<UINT>(class_text.size()));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Attributes(LONG* value) override {
    if (!value) return E_POINTER;
    *value = attributes;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Format(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_NameClass(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_NameFormat(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_NameState(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_NameFolder(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_NameStateClass(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_NameFolderClass(BSTR*) override { return E_NOTIMPL; }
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
};

/// A diagram object whose answers the test sets. It answers IZLayout only with has_layout,
/// IZDgmFlow only with is_flow; IZHierarchicalInfo always. Unset colours (-1) answer S_FALSE,
/// as the diagram model does.
class FakeDgmObject final
    : public ComObject<FakeDgmObject, IZDgmObject, IZLayout, IZDgmFlow, IZHierarchicalInfo> {
 public:
  using Base = ComObject<FakeDgmObject, IZDgmObject, IZLayout, IZDgmFlow, IZHierarchicalInfo>;

  static ComPtr<FakeDgmObject> Make(std::u16string text = u"Objeto") {
    ComPtr<FakeDgmObject> object;
    FakeDgmObject::Create(&object);
    object->key = text;
    object->text = std::move(text);
    FakeObjectInfo::Create(&object->info);
    return object;
  }

  // What it answers.
  std::u16string text;
  std::u16string key;  // empty: no key (E_FAIL)
  SHORT project_level = 0;
  HRESULT project_level_result = S_OK;
  SHORT hidden_level = 0;
  bool is_layer = false;
  bool is_locked = false;
  std::u16string open;  // empty: Open fails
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
  ComPtr<IZDgmObject> source, target, component;
  bool alternate = false, alternate_text = false;
  std::u16string from, to;
  ZDgmFlowFormat format = zlvDgmFlowInner;
  ZDgmFlowTypeLine type_line = zlvDgmFlowTypeSolid;
  ZDgmFlowWidthLine width_line = zlvDgmFlowWidthOne;
  OLE_COLOR color_line = 0;
  ZDgmFlowArrow begin_arrow = zlvDgmFlowArrowBeginDefault;
  ZDgmFlowArrow end_arrow = zlvDgmFlowArrowEndDefault;
  HRESULT flow_getter_result = S_OK;  // what the line and arrow getters answer when failing

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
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
  HRESULT STDMETHODCALLTYPE get_Description(BSTR*) override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE get_IdState(BSTR*) override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE get_IdLockState(BSTR*) override { return E_FAIL; }

  // IZLayout.
  HRESULT STDMETHODCALLTYPE get_ForeColor(OLE_COLOR* value) override { return Colour(fore_color, value); }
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
  HRESULT STDMETHODCALLTYPE put_Font(IFontDisp* value) override {
    font = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE putref_Font(IFontDisp* value) override {
    font = value;
    return S_OK;
  }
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
  HRESULT STDMETHODCALLTYPE put_Beside(VARIANT_BOOL) override { return S_OK; }

  IZDgmObject* AsDgm() { return static_cast<IZDgmObject*>(this); }

 private:
  static HRESULT Text(const std::u16string& value, BSTR* out) {
    if (!out) return E_POINTER;
    *out = SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
    return S_OK;
  }
  static HRESULT Flag(bool value, VARIANT_BOOL* out) {
    if (out) *out = value ? VARIANT_TRUE : VARIANT_FALSE;
    return value ? S_OK : S_FALSE;
  }
  static HRESULT Colour(OLE_COLOR value, OLE_COLOR* out) {
    if (!out) return E_POINTER;
    *out = value;
    return value == 0xFFFFFFFFu ? S_FALSE : S_OK;
  }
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

/// A white canvas: a memory context over a 32-bit bitmap, with a black pen, a white brush and
/// the default font selected as a new context has them.
class Canvas {
 public:
  explicit Canvas(int width = 400, int height = 300) : width_(width), height_(height) {
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateCompatibleBitmap(dc_, width, height);
    old_bitmap_ = SelectObject(dc_, bitmap_);
    RECT all{0, 0, width, height};
    FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  ~Canvas() {
    SelectObject(dc_, old_bitmap_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  HDC dc() const { return dc_; }
  COLORREF Pixel(int x, int y) const { return GetPixel(dc_, x, y); }
  /// Writes the picture to the tests' output folder as name.png and answers the path.
  std::string Save(const std::string& name) const {
    std::string path = UiTestOutputDir() + "/" + name + ".png";
    SaveBitmapPng(bitmap_, path.c_str());
    return path;
  }
  /// Every pixel, row by row.
  std::vector<COLORREF> Pixels() const {
    std::vector<COLORREF> all;
    all.reserve(static_cast<size_t>(width_) * static_cast<size_t>(height_));
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) all.push_back(GetPixel(dc_, x, y));
    }
    return all;
  }
  /// How many pixels of rect have the colour.
  int Count(const RECT& rect, COLORREF colour) const {
    int n = 0;
    for (int y = rect.top; y < rect.bottom; ++y) {
      for (int x = rect.left; x < rect.right; ++x) n += GetPixel(dc_, x, y) == colour;
    }
    return n;
  }

 private:
  int width_, height_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_bitmap_ = nullptr;
};

/// The selection and objects of a context, to compare before and after a drawing.
struct DcObjects {
  HGDIOBJ pen, brush, font;
  COLORREF text, back;
  int rop;
  static DcObjects Of(HDC dc) {
    return {GetCurrentObject(dc, OBJ_PEN), GetCurrentObject(dc, OBJ_BRUSH), GetCurrentObject(dc, OBJ_FONT),
            GetTextColor(dc),                GetBkColor(dc),                  GetROP2(dc)};
  }
  bool operator==(const DcObjects&) const = default;
};

/// A registry of the test's own in which ZXMLDGM's collection class is known (the elements
/// make their diagram object collections by class identifier).
class FramesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_HR(S_OK, sandbox_.RegisterLibrary(ZERROR_PATH));
    ASSERT_HR(S_OK, sandbox_.RegisterLibrary(ZCOMMON_PATH));
    ASSERT_HR(S_OK, sandbox_.RegisterLibrary(ZXMLDGM_PATH));
    ASSERT_HR(S_OK, CreateGraphicFactory(factory_.Out()));
  }

  zelvo::testing::RegistrySandbox sandbox_;
  ComPtr<IZGraphicFactory> factory_;
};

}  // namespace zgraphic_test
