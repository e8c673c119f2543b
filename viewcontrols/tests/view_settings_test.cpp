// The settings store of the views: the key a view's settings live under, which properties are
// kept, how each kind is stored, and what a stored key puts back into a view.
#include "viewcontrols/src/view_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "interfaces/zctldgm/zctldgm.h"
#include "interfaces/zdiagram/zdiagram_classes.h"
#include "platform/com/bstr.h"
#include "platform/com/com_object.h"
#include "platform/com/com_runtime.h"
#include "platform/com/font.h"
#include "platform/com/stream.h"
#include "platform/com/variant.h"
#include "platform/registry/registry.h"
#include "platform/sys/text.h"
#include "testing/hr_matchers.h"
#include "testing/registry_sandbox.h"

namespace {

// Exercises GetSettingsKey, IsStoredSetting, SaveSetting and LoadSettings against a small
// automation object and a registry key under HKEY_CURRENT_USER. The dispatch table ties names and
// ids to the getters and puts of SettingsView, and the store is handed that table together with
// the object's IDispatch. Save tests fill the object's fields directly and read the raw registry
// bytes back. Load tests write raw bytes, or save from another view first, and then compare the
// log of puts the object took. Saving and loading share kKey, so what one step leaves there is
// what the next one sees.
constexpr DISPID kGridId = 1;
constexpr DISPID kZoomId = 2;
constexpr DISPID kLevelId = 3;
constexpr DISPID kTitleId = 4;
// Lies in the range of ids that are kept, yet its value is a double. Saving it therefore gets past
// the id check and fails on the type, with E_UNEXPECTED.
constexpr DISPID kScaleId = 5;
// The first id past the kept range: IsStoredSetting accepts 15 and rejects 16. Moving it to 15 or
// below would turn the address into a kept setting and defeat the tests that expect it to be left
// out.
constexpr DISPID kXmlUrlId = 16;

// A view with one property of each kind the store meets: a switch, 32- and 16-bit integers, a
// text, a colour, a font put by reference, a number the store does not keep (a double) and the
// diagram's address.
struct ISettingsView : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get_Grid(VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Grid(VARIANT_BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Zoom(LONG* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Zoom(LONG value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Level(SHORT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Level(SHORT value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Title(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Title(BSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Scale(double* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Scale(double value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BackColor(OLE_COLOR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_BackColor(OLE_COLOR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Font(IFontDisp** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE putref_Font(IFontDisp* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_XmlUrl(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_XmlUrl(BSTR value) = 0;
};

}  // namespace

ZELVO_IID(ISettingsView, "5B1D7A40-2E6C-4F3B-9A18-7C0D4E2F6A31");

// Sits outside the unnamed namespace because an explicit specialization has to be declared in a
// namespace that encloses the primary template.
template <>
struct DispatchTableOf<ISettingsView> {
  // Get and put of a property are separate entries under one name and id, told apart by kind.
  // Grid's getter names VT_BOOL because VARIANT_BOOL is the same C++ type as the SHORT of Level,
  // so the signature alone cannot mark it as a switch. Font has a PROPERTYPUTREF entry and no
  // PROPERTYPUT, so a load has to use the by-reference form for it.
  static std::span<const DispMember> Members() {
    static constexpr DispMember kMembers[] = {
        {u"Grid", kGridId, DISPATCH_PROPERTYGET, DispGet<&ISettingsView::get_Grid, VT_BOOL>},
        {u"Grid", kGridId, DISPATCH_PROPERTYPUT, DispPut<&ISettingsView::put_Grid>},
        {u"Zoom", kZoomId, DISPATCH_PROPERTYGET, DispGet<&ISettingsView::get_Zoom>},
        {u"Zoom", kZoomId, DISPATCH_PROPERTYPUT, DispPut<&ISettingsView::put_Zoom>},
        {u"Level", kLevelId, DISPATCH_PROPERTYGET, DispGet<&ISettingsView::get_Level>},
        {u"Level", kLevelId, DISPATCH_PROPERTYPUT, DispPut<&ISettingsView::put_Level>},
        {u"Title", kTitleId, DISPATCH_PROPERTYGET, DispGet<&ISettingsView::get_Title>},
        {u"Title", kTitleId, DISPATCH_PROPERTYPUT, DispPut<&ISettingsView::put_Title>},
        {u"Scale", kScaleId, DISPATCH_PROPERTYGET, DispGet<&ISettingsView::get_Scale>},
        {u"Scale", kScaleId, DISPATCH_PROPERTYPUT, DispPut<&ISettingsView::put_Scale>},
        {u"BackColor", DISPID_BACKCOLOR, DISPATCH_PROPERTYGET, DispGet<&ISettingsView::get_BackColor>},
        {u"BackColor", DISPID_BACKCOLOR, DISPATCH_PROPERTYPUT, DispPut<&ISettingsView::put_BackColor>},
        {u"Font", DISPID_FONT, DISPATCH_PROPERTYGET, DispGet<&ISettingsView::get_Font>},
        {u"Font", DISPID_FONT, DISPATCH_PROPERTYPUTREF, DispPut<&ISettingsView::putref_Font>},
        {u"XmlUrl", kXmlUrlId, DISPATCH_PROPERTYGET, DispGet<&ISettingsView::get_XmlUrl>},
        {u"XmlUrl", kXmlUrlId, DISPATCH_PROPERTYPUT, DispPut<&ISettingsView::put_XmlUrl>},
    };
    // The span points into the array, which is static and so outlives the call.
    return kMembers;
  }
};

namespace zelvo::zctldgm {
namespace {

using Bytes = std::string;

// Records every put it takes as "Name=value", in order. A put of refuse_id is refused.
class SettingsView final : public ComObject<SettingsView, ISettingsView> {
 public:
  HRESULT STDMETHODCALLTYPE get_Grid(VARIANT_BOOL* value) override { return Get(grid, value); }
  HRESULT STDMETHODCALLTYPE put_Grid(VARIANT_BOOL value) override {
    return Put(kGridId, "Grid", std::to_string(value), [&] { grid = value; });
  }
  HRESULT STDMETHODCALLTYPE get_Zoom(LONG* value) override { return Get(zoom, value); }
  HRESULT STDMETHODCALLTYPE put_Zoom(LONG value) override {
    return Put(kZoomId, "Zoom", std::to_string(value), [&] { zoom = value; });
  }
  HRESULT STDMETHODCALLTYPE get_Level(SHORT* value) override { return Get(level, value); }
  HRESULT STDMETHODCALLTYPE put_Level(SHORT value) override {
    return Put(kLevelId, "Level", std::to_string(value), [&] { level = value; });
  }
  HRESULT STDMETHODCALLTYPE get_Title(BSTR* value) override { return GetText(title, value); }
  HRESULT STDMETHODCALLTYPE put_Title(BSTR value) override {
    // The log entry is UTF-8 so that it can be compared with plain literals, while the field keeps
    // the UTF-16 text.
    return Put(kTitleId, "Title", Utf16ToUtf8(TextOf(value)), [&] { title = TextOf(value); });
  }
  HRESULT STDMETHODCALLTYPE get_Scale(double* value) override { return Get(scale, value); }
  HRESULT STDMETHODCALLTYPE put_Scale(double value) override {
    // std::to_string prints six decimals, so a put of 3 is logged as "Scale=3.000000".
    return Put(kScaleId, "Scale", std::to_string(value), [&] { scale = value; });
  }
  HRESULT STDMETHODCALLTYPE get_BackColor(OLE_COLOR* value) override { return Get(back, value); }
  HRESULT STDMETHODCALLTYPE put_BackColor(OLE_COLOR value) override {
    return Put(DISPID_BACKCOLOR, "BackColor", std::to_string(value), [&] { back = value; });
  }
  HRESULT STDMETHODCALLTYPE get_Font(IFontDisp** value) override {
    if (!value) return E_POINTER;
    return font.CopyTo(value);
  }
  HRESULT STDMETHODCALLTYPE putref_Font(IFontDisp* value) override {
    // Checked before Put because Describe, evaluated for its argument, dereferences the font.
    if (!value) return E_INVALIDARG;
    return Put(DISPID_FONT, "Font", Describe(value), [&] { font = value; });
  }
  HRESULT STDMETHODCALLTYPE get_XmlUrl(BSTR* value) override { return GetText(xml_url, value); }
  HRESULT STDMETHODCALLTYPE put_XmlUrl(BSTR value) override {
    return Put(kXmlUrlId, "XmlUrl", Utf16ToUtf8(TextOf(value)), [&] { xml_url = TextOf(value); });
  }

  /// "face size weight" of a font, as the puts record it.
  static std::string Describe(IFontDisp* font_disp) {
    // The font arrives as IFontDisp, whose properties are reached through IDispatch; IFont offers
    // direct getters. An object without IFont is logged as "not a font", so a wrong object shows
    // up in the comparison instead of stopping the test.
    ComPtr<IFont> font;
    if (FAILED(font_disp->QueryInterface(IidOf<IFont>(), font.OutVoid()))) return "not a font";
    Bstr name;
    CY size{};
    SHORT weight = 0;
    font->get_Name(name.Out());
    font->get_Size(&size);
    font->get_Weight(&weight);
    // CY counts ten-thousandths, and the raw integer is printed: a 12 point bold Arial reads
    // "Arial 120000 700".
    return Utf16ToUtf8(name.Get() ? name.Get() : u"") + " " + std::to_string(size.int64) + " " +
           std::to_string(weight);
  }

  VARIANT_BOOL grid = VARIANT_FALSE;
  LONG zoom = 100;
  SHORT level = 0;
  std::u16string title;
  double scale = 1;
  OLE_COLOR back = 0;
  ComPtr<IFontDisp> font;
  std::u16string xml_url;

  // The default equals no id in the dispatch table, so a new view refuses nothing.
  DISPID refuse_id = DISPID_UNKNOWN;
  std::vector<std::string> puts;

 private:
  // A null BSTR counts as empty text. The length comes from SysStringLen rather than from a search
  // for a terminator, so embedded null characters survive.
  static std::u16string TextOf(BSTR value) {
    return value ? std::u16string(value, SysStringLen(value)) : u"";
  }
  static HRESULT GetText(const std::u16string& field, BSTR* value) {
    // The caller owns the string allocated below and has to free it.
    if (!value) return E_POINTER;
    *value = SysAllocStringLen(field.data(), static_cast<UINT>(field.size()));
    return S_OK;
  }
  template <class T>
  static HRESULT Get(T field, T* value) {
    if (!value) return E_POINTER;
    *value = field;
    return S_OK;
  }
  template <class Apply>
  HRESULT Put(DISPID id, const char* name, const std::string& shown, Apply apply) {
    // Comes before the log entry and the assignment, so a refused put leaves no trace in puts and
    // the field keeps its old value.
    if (id == refuse_id) return E_INVALIDARG;
    puts.push_back(std::string(name) + "=" + shown);
    apply();
    return S_OK;
  }
};

// Answers IPersist with a class identifier of its own choosing.
class PersistObject final : public ComObject<PersistObject, IPersist> {
 public:
  explicit PersistObject(const CLSID& clsid) : clsid_(clsid) {}
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override {
    if (!clsid) return E_POINTER;
    *clsid = clsid_;
    return S_OK;
  }

 private:
  CLSID clsid_;
};

// Used as given by the save and load tests; they do not go through GetSettingsKey, so a change in
// how keys are composed does not affect them.
constexpr char16_t kKey[] = u"Software\\ZELVO\\Diagram\\Test Diagram\\Test Control";

std::span<const DispMember> Members() {
  return DispatchTableOf<ISettingsView>::Members();
}

Bytes Dword(DWORD value) {
  // Copies the number in the machine's own byte order, the form in which a DWORD is passed to the
  // registry calls.
  return Bytes(reinterpret_cast<const char*>(&value), sizeof(value));
}

// A text with its terminator, as REG_SZ holds it.
Bytes Sz(std::u16string_view text) {
  std::u16string with_end(text);
  // The terminator counts towards the size: "Plan" becomes 5 characters, 10 bytes.
  with_end.push_back(u'\0');
  return Bytes(reinterpret_cast<const char*>(with_end.data()), with_end.size() * sizeof(char16_t));
}

// What OleSaveToStream writes for a standard font (or for the same record under another class
// identifier): the class identifier, then the font's record (version 1, charset, flags,
// weight, size, name length, ANSI name).
Bytes FontBytes(const CLSID& clsid, std::string_view face, DWORD size, WORD weight) {
  // For "Arial" the parts add up to 16 + 1 + 2 + 1 + 2 + 4 + 1 + 5 = 32 bytes. The load test cuts
  // this at 20, which keeps the whole class identifier but ends just before the weight.
  Bytes bytes(reinterpret_cast<const char*>(&clsid), sizeof(clsid));
  bytes += '\x01';
  bytes += Bytes(2, '\0');  // charset
  bytes += '\0';            // flags
  bytes += Bytes(reinterpret_cast<const char*>(&weight), sizeof(weight));
  bytes += Dword(size);
  // The name length takes a single byte, so a face name has to stay within 255 characters.
  bytes += static_cast<char>(face.size());
  bytes += face;
  return bytes;
}

ComPtr<IFontDisp> MakeFont(const char16_t* face, LONGLONG size, SHORT weight) {
  // FONTDESC wants a writable pointer to the name, hence the local copy, which has to last until
  // the font is created. Charset and style flags are zero to agree with the zero bytes FontBytes
  // writes.
  std::u16string name = face;
  FONTDESC desc{sizeof(FONTDESC), name.data(), {size}, weight, 0, FALSE, FALSE, FALSE};
  ComPtr<IFontDisp> font;
  EXPECT_HR(S_OK, OleCreateFontIndirect(&desc, IidOf<IFontDisp>(), font.OutVoid()));
  return font;
}

class ViewSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { CoInitialize(nullptr); }
  void TearDown() override { CoUninitialize(); }

  static ComPtr<SettingsView> NewView() {
    ComPtr<SettingsView> view;
    EXPECT_HR(S_OK, SettingsView::Create(&view));
    return view;
  }

  // A view whose every property differs from a new view's.
  static ComPtr<SettingsView> ConfiguredView() {
    // The fields are set directly and not through the puts, so the log of this view stays empty.
    ComPtr<SettingsView> view = NewView();
    view->grid = VARIANT_TRUE;
    view->zoom = 150;
    view->level = -5;
    view->title = u"Plan";
    view->scale = 2.5;
    view->back = 0x8000000F;  // a system colour: the high bit must survive the signed load
    view->font = MakeFont(u"Arial", 120000, 700);
    view->xml_url = u"http://kb/diagram.xml";
    return view;
  }

  static IDispatch* AsDispatch(SettingsView* view) { return static_cast<ISettingsView*>(view); }

  // The type and bytes of a value under kKey; REG_NONE when there is none.
  static DWORD StoredValue(const char16_t* name, Bytes* bytes) {
    // A value that does not fit makes the query fail and is reported as REG_NONE, just like a
    // missing one. The largest value the save test expects is the 32 byte font.
    BYTE data[1024];
    DWORD size = sizeof(data);
    DWORD type = REG_NONE;
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return REG_NONE;
    LONG rc = RegQueryValueEx(key, name, nullptr, &type, data, &size);
    RegCloseKey(key);
    // On failure bytes is left untouched, so a caller that passes an empty string can compare it
    // with an expected empty value.
    if (rc != ERROR_SUCCESS) return REG_NONE;
    bytes->assign(reinterpret_cast<const char*>(data), size);
    return type;
  }

  // As a member it is built before SetUp and destroyed after TearDown, and googletest makes a new
  // fixture for each test.
  zelvo::testing::RegistrySandbox sandbox_;
};

TEST_F(ViewSettingsTest, KeyNamesTheRegisteredClassesOfDiagramAndControl) {
  ASSERT_EQ(ERROR_SUCCESS, RegSetString(HKEY_CLASSES_ROOT, u"CLSID\\{D87BFADB-96E4-49A2-89D0-25A67F18CB98}",
                                        nullptr, u"ZELVO FlowChart Diagram"));
  ASSERT_EQ(ERROR_SUCCESS, RegSetString(HKEY_CLASSES_ROOT, u"CLSID\\{03DD2575-CD23-11D3-BF33-000021A36794}",
                                        nullptr, u"Zelvo FlowChart Control"));
  // Serves as both the diagram's class and the control's. With neither text registered both parts
  // of the key are empty, and only the two separating backslashes remain.
  const CLSID kUnregistered = MakeGuid("5B1D7A41-2E6C-4F3B-9A18-7C0D4E2F6A31");
  ComPtr<PersistObject> flowchart, unregistered;
  ASSERT_HR(S_OK, PersistObject::Create(&flowchart, CLSID_ZDgmFlowChart));
  ASSERT_HR(S_OK, PersistObject::Create(&unregistered, kUnregistered));
  // SettingsView does not offer IPersist, so the diagram's class cannot be asked for and
  // "WebBrowser" takes the place of its text.
  ComPtr<SettingsView> no_persist = NewView();

  struct Case {
    const char* what;
    IUnknown* diagram;
    const CLSID& control;
    std::u16string key;
  };
  const Case kCases[] = {
      {"registered diagram class", static_cast<IPersist*>(flowchart.Get()), CLSID_ZViewDgmFlowChart,
       u"Software\\ZELVO\\Diagram\\ZELVO FlowChart Diagram\\Zelvo FlowChart Control"},
      {"diagram without IPersist", static_cast<ISettingsView*>(no_persist.Get()), CLSID_ZViewDgmFlowChart,
       u"Software\\ZELVO\\Diagram\\WebBrowser\\Zelvo FlowChart Control"},
      {"classes without registered texts", static_cast<IPersist*>(unregistered.Get()), kUnregistered,
       u"Software\\ZELVO\\Diagram\\\\"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::u16string key;
    EXPECT_HR(S_OK, GetSettingsKey(c.diagram, c.control, &key));
    EXPECT_EQ(Utf16ToUtf8(c.key), Utf16ToUtf8(key));
  }
  std::u16string key;
  EXPECT_HR(E_POINTER, GetSettingsKey(nullptr, CLSID_ZViewDgmFlowChart, &key));
  EXPECT_HR(E_POINTER, GetSettingsKey(flowchart.Get(), CLSID_ZViewDgmFlowChart, nullptr));
}

TEST_F(ViewSettingsTest, KeptSettingsAreTheViewPreferencesOnly) {
  // Samples the numbered range at both ends and in the middle, then the stock properties that are
  // kept.
  for (DISPID id :
       {1, 7, 15, DISPID_BACKCOLOR, DISPID_FILLCOLOR, DISPID_FORECOLOR, DISPID_BORDERCOLOR, DISPID_FONT})
    EXPECT_TRUE(IsStoredSetting(id)) << id;
  // 0 and 16 are the neighbours of the numbered range. -502 and -511 lie between kept stock ids
  // (-501 to -513), so a check that accepted that whole span instead of the single ids would fail
  // here.
  for (DISPID id : {0, 16, 17, -1, DISPID_TEXT, DISPID_CAPTION, -502, -511})
    EXPECT_FALSE(IsStoredSetting(id)) << id;
}

TEST_F(ViewSettingsTest, SaveStoresEachKindAsItsRegistryType) {
  ComPtr<SettingsView> view = ConfiguredView();
  struct Case {
    DISPID id;
    const char16_t* name;
    HRESULT hr;
    DWORD type;  // REG_NONE: nothing is stored
    Bytes bytes;
  };
  // Integers are stored sign-extended to 32 bits: VARIANT_TRUE is -1 and becomes 0xFFFFFFFF, and
  // -5 becomes 0xFFFFFFFB. The last three rows store nothing, each for its own reason: Scale has a
  // kept id but an unsupported type, XmlUrl is in the table but not kept, and 7 is a kept id that
  // the table does not contain. XmlUrl's S_FALSE is a success code, so callers that test only for
  // failure do not notice the difference.
  const Case kCases[] = {
      {kGridId, u"Grid", S_OK, REG_DWORD, Dword(0xFFFFFFFF)},
      {kZoomId, u"Zoom", S_OK, REG_DWORD, Dword(150)},
      {kLevelId, u"Level", S_OK, REG_DWORD, Dword(0xFFFFFFFB)},
      {kTitleId, u"Title", S_OK, REG_SZ, Sz(u"Plan")},
      {DISPID_BACKCOLOR, u"BackColor", S_OK, REG_DWORD, Dword(0x8000000F)},
      {DISPID_FONT, u"Font", S_OK, REG_BINARY, FontBytes(CLSID_StdFont, "Arial", 120000, 700)},
      {kScaleId, u"Scale", E_UNEXPECTED, REG_NONE, {}},
      {kXmlUrlId, u"XmlUrl", S_FALSE, REG_NONE, {}},
      {7, u"Seven", DISP_E_MEMBERNOTFOUND, REG_NONE, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Utf16ToUtf8(c.name));
    EXPECT_HR(c.hr, SaveSetting(AsDispatch(view.Get()), Members(), kKey, c.id));
    Bytes stored;
    EXPECT_EQ(c.type, StoredValue(c.name, &stored));
    EXPECT_EQ(c.bytes, stored);
  }
}

TEST_F(ViewSettingsTest, SavedSettingsLoadIntoAFreshView) {
  ComPtr<SettingsView> saved = ConfiguredView();
  for (const DispMember& member : Members()) {
    // Taking the getters alone visits each property once. XmlUrl falls out through
    // IsStoredSetting, and Scale is left out by hand because saving it fails. Six values remain.
    if (member.kind != DISPATCH_PROPERTYGET || !IsStoredSetting(member.id) || member.id == kScaleId) continue;
    EXPECT_HR(S_OK, SaveSetting(AsDispatch(saved.Get()), Members(), kKey, member.id));
  }
  ComPtr<SettingsView> loaded = NewView();
  // Judged by the puts it causes. They show the sign coming back as well: 0xFFFFFFFB arrives at
  // the 16-bit Level as -5, and 0x8000000F at the unsigned BackColor as 2147483663.
  LoadSettings(AsDispatch(loaded.Get()), Members(), kKey);
  // The values come back in the registry's order of names; the address is not among them.
  const std::vector<std::string> expected = {
      "BackColor=2147483663", "Font=Arial 120000 700", "Grid=-1", "Level=-5", "Title=Plan", "Zoom=150"};
  EXPECT_EQ(expected, loaded->puts);
}

TEST_F(ViewSettingsTest, LoadPutsOnlyTheValuesItKeeps) {
  // Type and bytes are written exactly as given, so a row can hold data that does not fit its
  // type, such as a REG_DWORD of two bytes.
  struct Value {
    std::u16string name;
    DWORD type;
    Bytes bytes;
  };
  struct Case {
    const char* what;
    std::vector<Value> values;  // none: the key is not made
    // The expected log in full and in order; a value that is skipped or never reached is simply
    // absent.
    std::vector<std::string> puts;
    DISPID refuse_id = DISPID_UNKNOWN;
  };
  const std::u16string long_name(513, u'A');
  // With its terminator this makes 256 characters, exactly 512 bytes, and is read. One more
  // character makes 514 bytes, and the value is skipped.
  const std::u16string longest_title(255, u't');
  // Heads a font record that is otherwise well formed, so the class identifier alone is the reason
  // for skipping it.
  const CLSID kOtherClass = MakeGuid("5B1D7A42-2E6C-4F3B-9A18-7C0D4E2F6A31");
  // Rows rely on values being visited in order of name. Where a value is skipped, a later Grid or
  // Zoom still has to arrive; where the walk ends, as at Level with REG_MULTI_SZ or a refused put,
  // the later Zoom must be missing. Scale shows that loading is wider than saving: the text "3" is
  // converted and put, although SaveSetting would not store the property. Grid=1 shows that a
  // stored 1 reaches the put as 1 and is not turned into VARIANT_TRUE (-1).
  const Case kCases[] = {
      {"missing key", {}, {}},
      {"the address is never put",
       {{u"XmlUrl", REG_SZ, Sz(u"http://elsewhere/other.xml")}, {u"Zoom", REG_DWORD, Dword(3)}},
       {"Zoom=3"}},
      {"names match without regard to case",
       {{u"gRID", REG_DWORD, Dword(1)}, {u"TITLE", REG_SZ, Sz(u"Mapa")}},
       {"Grid=1", "Title=Mapa"}},
      {"a name of no kept property is skipped",
       {{u"Colour", REG_DWORD, Dword(1)}, {u"Scale", REG_SZ, Sz(u"3")}, {u"Zoom", REG_DWORD, Dword(3)}},
       {"Scale=3.000000", "Zoom=3"}},
      {"a font of another class is skipped",
       {{u"Font", REG_BINARY, FontBytes(kOtherClass, "Arial", 120000, 700)}, {u"Grid", REG_DWORD, Dword(0)}},
       {"Grid=0"}},
      {"font bytes that do not load are skipped",
       {{u"Font", REG_BINARY, FontBytes(CLSID_StdFont, "Arial", 120000, 700).substr(0, 20)},
        {u"Grid", REG_DWORD, Dword(0)}},
       {"Grid=0"}},
      {"a font loads from its bytes",
       {{u"Font", REG_BINARY, FontBytes(CLSID_StdFont, "Tahoma", 90000, 400)}},
       {"Font=Tahoma 90000 400"}},
      {"binary data of another property is skipped",
       {{u"Title", REG_BINARY, Sz(u"Mapa")}, {u"Zoom", REG_DWORD, Dword(3)}},
       {"Zoom=3"}},
      {"a number of another size is skipped",
       {{u"Grid", REG_DWORD, Bytes(2, '\x01')}, {u"Zoom", REG_DWORD, Dword(3)}},
       {"Zoom=3"}},
      {"another registry type ends the walk",
       {{u"Grid", REG_DWORD, Dword(1)},
        {u"Level", REG_MULTI_SZ, Sz(u"2") + Sz(u"")},
        {u"Zoom", REG_DWORD, Dword(3)}},
       {"Grid=1"}},
      {"a zoom below 1 is passed over",
       {{u"Grid", REG_DWORD, Dword(1)}, {u"Zoom", REG_DWORD, Dword(0)}},
       {"Grid=1"}},
      {"a refused put ends the walk",
       {{u"Grid", REG_DWORD, Dword(1)}, {u"Level", REG_DWORD, Dword(2)}, {u"Zoom", REG_DWORD, Dword(3)}},
       {"Grid=1"},
       kLevelId},
      {"over-long names and data are skipped",
       {{long_name, REG_DWORD, Dword(1)},
        {u"Title", REG_SZ, Sz(std::u16string(256, u't'))},
        {u"Zoom", REG_DWORD, Dword(3)}},
       {"Zoom=3"}},
      {"data of 512 bytes is read",
       {{u"Title", REG_SZ, Sz(longest_title)}},
       {"Title=" + Utf16ToUtf8(longest_title)}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // Rows share one key, so leftovers of the previous row would be loaded too. It also keeps the
    // key absent for the row without values. The result is not checked because there may be
    // nothing to delete.
    RegDeleteTree(HKEY_CURRENT_USER, u"Software\\ZELVO");
    for (const Value& v : c.values) {
      HKEY key = nullptr;
      // The first value of a row creates the key; for the others the same call opens the existing
      // one.
      ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyEx(HKEY_CURRENT_USER, kKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                              KEY_ALL_ACCESS, nullptr, &key, nullptr));
      EXPECT_EQ(ERROR_SUCCESS,
                RegSetValueEx(key, v.name.c_str(), 0, v.type, reinterpret_cast<const BYTE*>(v.bytes.data()),
                              static_cast<DWORD>(v.bytes.size())));
      RegCloseKey(key);
    }
    ComPtr<SettingsView> view = NewView();
    // Has to be set before the load, since the refusal is decided while the puts come in.
    view->refuse_id = c.refuse_id;
    LoadSettings(AsDispatch(view.Get()), Members(), kKey);
    EXPECT_EQ(c.puts, view->puts);
  }
}

}  // namespace
}  // namespace zelvo::zctldgm
