// The property sheet over diagram objects: the pages it unites, the frame's caption, the empty
// collection, and the property object the pages receive (its forwarding and its security).
#include "dialogs/src/property_sheet.h"

#include "common/tests/z_object_stub.h"
#include "dialogs/src/property_object.h"
#include "dialogs/tests/property_page_test_support.h"
#include "interfaces/zerror/zerror.h"
#include "platform/com/class_table.h"
#include "platform/com/variant.h"
#include "platform/registry/registry.h"

namespace zcontrol_test {
namespace {

using zelvo::zcontrol::ZBuildSheet;
using zelvo::zcontrol::ZServerHostName;

// Compares by value through the stored pointers and takes the first match. A class identifier
// outside the table becomes "?", so an unexpected page shows up in the compared list as a readable
// mismatch.
const char* PageName(const CLSID& clsid) {
  static const struct {
    const CLSID* clsid;
    const char* name;
  } kNames[] = {{&CLSID_ZGeneralPage, "General"},   {&CLSID_ZAttributePage, "Attributes"},
                {&CLSID_ZFlowPage, "Flow"},         {&CLSID_ZTblCellFormatPage, "CellFormat"},
                {&CLSID_ZFontPage, "Font"},         {&CLSID_ZColorPage, "Colour"},
                {&CLSID_ZShortcutPage, "Shortcut"}, {&CLSID_ZAdvancedPage, "Advanced"},
                {&CLSID_ZAuditPage, "Audit"}};
  for (const auto& name : kNames) {
    if (*name.clsid == clsid) return name.name;
  }
  return "?";
}

// The tests fill this by position: {true, "ac.registrar", nullptr, true, true} is a readable user
// object from the sample, no format of its own, a layout and a flow. With user true and both key
// and format null, the fake's user object stays null, which is a different case from a UserObject
// that fails.
struct FakeShape {
  bool user;                         // UserObject succeeds
  const char* key;                   // the user object's sample key
  // Takes precedence over key when both are given, because Fake assigns it last.
  const char16_t* format = nullptr;  // or a user object of the test's own with this format key
  bool layout = false;
  bool flow = false;
};

/// A user object that gives only its format key.
class FormatOnlyObject final : public ZObjectStub<FormatOnlyObject> {
 public:
  // Keeps the pointer and not a copy, so the text must outlive the object; the string literals the
  // tests pass do.
  explicit FormatOnlyObject(const char16_t* format) : format_(format) {}
  // The mask must equal ZMASK_FORMAT exactly; a mask that combines it with other bits is refused.
  HRESULT STDMETHODCALLTYPE GetString(ULONG mask, BSTR* value) override {
    if (mask != ZMASK_FORMAT) return E_NOTIMPL;
    *value = SysAllocString(format_);
    return S_OK;
  }

 private:
  const char16_t* format_;
};

class PropertySheetTest : public PropertyPageTest {
 protected:
  // Turns a shape into a live FakeDgmObject. The layout and flow flags only decide what its
  // QueryInterfaceExtra answers later, so nothing of either kind is created here.
  ComPtr<IZDgmObject> Fake(const FakeShape& shape) {
    ComPtr<FakeDgmObject> fake;
    EXPECT_HR(S_OK, FakeDgmObject::Create(&fake));
    fake->user_fails = !shape.user;
    if (shape.key) fake->user = Object(shape.key);
    if (shape.format) {
      ComPtr<FormatOnlyObject> user;
      EXPECT_HR(S_OK, FormatOnlyObject::Create(&user, shape.format));
      fake->user = ComPtr<IZObject>(user.Get());
    }
    fake->has_layout = shape.layout;
    fake->is_flow = shape.flow;
    return ComPtr<IZDgmObject>(fake.Get());
  }

  /// Seeds an object of the sample's "dc.contrato" kind whose format key is format.
  void SeedShortcut(const char* key, const char* format) {
    // Starts from a stored record so that the new object keeps a kind the server knows. The ASSERT
    // needs a function returning void, and its failure leaves only this helper, not the test that
    // called it.
    auto like = server_.Find(zelvo::kbserver::SampleId("dc.contrato"), zelvo::kbserver::kAdminStateId);
    ASSERT_TRUE(like);
    // Works on a copy, so the sample's contract keeps its own id, format and name.
    zelvo::kbserver::ObjectRecord record = *like;
    record.id = zelvo::kbserver::SampleId(key);
    record.format = zelvo::kbserver::IdFromText(format);
    record.SetUtf8(ZPart::kName, "Portal de clientes");
    server_.Seed(record);
  }
};

// An object's pages come in a fixed order, and a later object only appends those not yet listed. A
// flow without a user object followed by an ordinary object therefore gives Flow, CellFormat,
// Font, Colour and then General, Attributes, Advanced, Audit, while a single flow with a user
// object has Flow between Attributes and Advanced.
TEST_F(PropertySheetTest, PagesAreUnitedInTheOrderFirstMet) {
  // Must come before the loop, where Fake looks the object up by this key.
  SeedShortcut("lnk.portal", ".url");
  const FakeShape kFlowWithLayout{true, "ac.registrar", nullptr, true, true};
  const FakeShape kFlowNoUser{false, nullptr, nullptr, true, true};
  const FakeShape kNullUser{true, nullptr, nullptr, true, false};
  const FakeShape kOrdinary{true, "dc.manual"};
  const FakeShape kShortcutCapitals{true, nullptr, u".URL"};
  // One letter longer than ".url", to show that the whole format key is compared and not just its
  // beginning.
  const FakeShape kShortcutOtherFormat{true, nullptr, u".urls"};
  const FakeShape kShortcut{true, "lnk.portal"};
  struct Case {
    const char* what;
    std::vector<FakeShape> objects;
    std::vector<std::string> pages;
  };
  const Case cases[] = {
      {"a flow with a layout and a user object",
       {kFlowWithLayout},
       {"General", "Attributes", "Flow", "CellFormat", "Font", "Colour", "Advanced", "Audit"}},
      {"a flow whose user object cannot be read", {kFlowNoUser}, {"Flow", "CellFormat", "Font", "Colour"}},
      {"a null user object: General and Attributes only",
       {kNullUser},
       {"General", "Attributes", "CellFormat", "Font", "Colour"}},
      {"a flow then an ordinary object",
       {kFlowNoUser, kOrdinary},
       {"Flow", "CellFormat", "Font", "Colour", "General", "Attributes", "Advanced", "Audit"}},
      {"pages both answer are listed once",
       {kOrdinary, kFlowWithLayout},
       {"General", "Attributes", "Advanced", "Audit", "Flow", "CellFormat", "Font", "Colour"}},
      {"\".URL\" in capitals adds the shortcut page before Advanced",
       {kShortcutCapitals},
       {"General", "Attributes", "Shortcut", "Advanced", "Audit"}},
      {"a shortcut object of the server",
       {kShortcut},
       {"General", "Attributes", "Shortcut", "Advanced", "Audit"}},
      {"another format", {kShortcutOtherFormat}, {"General", "Attributes", "Advanced", "Audit"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ComPtr<IZDgmObjects> collection = Collection({});
    // The pointer Fake returns is dropped at the end of the statement, so from then on the test
    // reaches the fake only through the collection.
    for (const FakeShape& shape : c.objects) ASSERT_HR(S_OK, collection->Add(Fake(shape).Get()));
    std::vector<ComPtr<IUnknown>> property_objects;
    std::vector<CLSID> pages;
    ASSERT_HR(S_OK,
              ZBuildSheet(collection.Get(), static_cast<LONG>(c.objects.size()), &property_objects, &pages));
    // Names are compared in place of class identifiers so that a failure prints a list one can
    // read.
    std::vector<std::string> names;
    for (const CLSID& page : pages) names.push_back(PageName(page));
    EXPECT_EQ(c.pages, names);
    // Pages are merged but property objects are not: two diagram objects sharing pages still give
    // two property objects.
    ASSERT_EQ(c.objects.size(), property_objects.size());
    for (const ComPtr<IUnknown>& object : property_objects) {
      ComPtr<IZPropertyObject> property = object.As<IZPropertyObject>();
      ASSERT_TRUE(property);
      ComPtr<IZDgmObject> bound;
      EXPECT_HR(S_OK, property->get_DgmObject(bound.Out()));
      EXPECT_TRUE(bound);
    }
  }
}

// One object gives its text followed by " Properties"; with two, no name is used and the caption
// is "Properties" alone.
TEST_F(PropertySheetTest, TheFrameIsCaptionedWithTheOnlyObjectsName) {
  ComPtr<IZDgmObject> manual = Node("dc.manual");
  ComPtr<IZDgmObject> contract = Node("dc.contrato");
  ASSERT_TRUE(manual && contract);
  Bstr text;
  ASSERT_HR(S_OK, manual->get_Text(text.Out()));
  // An explorer's root shows its path; the caption is the diagram object's text, whatever it is.
  ASSERT_EQ("//Andina Servicios S.A./Documentos/Manual de Calidad", Utf8(text.Get()));
  struct Case {
    const char* what;
    std::vector<IZDgmObject*> objects;
    std::string title;
  };
  const Case cases[] = {
      {"one object", {manual.Get()}, "//Andina Servicios S.A./Documentos/Manual de Calidad Properties"},
      {"two objects", {manual.Get(), contract.Get()}, "Properties"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ComPtr<IZDgmObjects> collection = Collection({});
    for (IZDgmObject* object : c.objects) ASSERT_HR(S_OK, collection->Add(object));
    std::string title;
    std::vector<std::string> tabs;
    // The lambda runs while Show is still waiting on the frame, so the caption and tabs have to be
    // read before Cancel closes it. Show answers S_OK even though the frame was cancelled.
    EXPECT_HR(S_OK, ShowSheet(collection.Get(), [&](HWND frame) {
                title = ItemText(frame, 0);
                tabs = TabTitles(frame);
                Press(frame, IDCANCEL);
              }));
    EXPECT_EQ(c.title, title);
    // Guards the index below, and also fails when the responder never ran, since tabs would then
    // still be empty.
    ASSERT_FALSE(tabs.empty());
    EXPECT_EQ("General", tabs[0]);
  }
}

TEST_F(PropertySheetTest, NullAndEmptyCollectionsOpenNoFrame) {
  ComPtr<IZPropertySheet> sheet = Create<IZPropertySheet>(CLSID_ZPropertySheet);
  ASSERT_TRUE(sheet);
  int frames = 0;
  // No frame is expected. Should one open, it is counted and cancelled, so the test fails at the
  // count and does not wait on a modal window.
  RespondToDialog(kPropertyFrameDialogId, [&](HWND frame) {
    ++frames;
    Press(frame, IDCANCEL);
  });
  // Clears what earlier calls may have left on this thread; otherwise the S_FALSE below would not
  // prove that the null collection raises no error object.
  SetErrorInfo(0, nullptr);
  EXPECT_HR(E_INVALIDARG, sheet->Show(nullptr, 0));
  ComPtr<IErrorInfo> info;
  EXPECT_HR(S_FALSE, GetErrorInfo(0, info.Out()));

  ComPtr<IZDgmObjects> empty = Collection({});
  EXPECT_HR(static_cast<HRESULT>(0xC1000042u), sheet->Show(empty.Get(), reinterpret_cast<LONG_PTR>(owner_)));
  // Unlike the null argument, the empty collection leaves an error object. GetErrorInfo also takes
  // it off the thread, so it can be fetched only once.
  EXPECT_HR(S_OK, GetErrorInfo(0, info.Out()));
  EXPECT_TRUE(info.As<IZErrors>()) << "raised through the errors object";
  EXPECT_EQ(0, frames);
  ComPtr<ISupportErrorInfo> support = sheet.As<ISupportErrorInfo>();
  ASSERT_TRUE(support);
  EXPECT_HR(S_OK, support->InterfaceSupportsErrorInfo(IidOf<IZPropertySheet>()));
}

// The two objects are opposites: a fake with a layout but no workspace behind it, and a real
// explorer node with a workspace but no layout. What one property object forwards, the other has
// to refuse.
TEST_F(PropertySheetTest, ThePropertyObjectForwardsToTheLayoutAndReachesTheWorkspace) {
  ComPtr<FakeDgmObject> with_layout;
  ASSERT_HR(S_OK, FakeDgmObject::Create(&with_layout));
  with_layout->has_layout = true;
  ComPtr<IZDgmObject> node = Node("dc.manual");
  ComPtr<IZDgmObjects> collection = Collection({with_layout.Get(), node.Get()});
  std::vector<ComPtr<IUnknown>> objects;
  std::vector<CLSID> pages;
  ASSERT_HR(S_OK, ZBuildSheet(collection.Get(), 2, &objects, &pages));
  // Property objects follow the order of the collection, so index 0 is the fake and index 1 the
  // node.
  ComPtr<IZPropertyObject> first = objects[0].As<IZPropertyObject>();
  ComPtr<IZPropertyObject> second = objects[1].As<IZPropertyObject>();
  ASSERT_TRUE(first && second);

  // Through IDispatch by the stock identifiers, as the colour page reaches them.
  ComPtr<IDispatch> dispatch = first.As<IDispatch>();
  ASSERT_TRUE(dispatch);
  Variant red(static_cast<LONG>(0x0000FF));
  // A property put through IDispatch must pass its value as an argument named DISPID_PROPERTYPUT,
  // hence one argument and one named argument in the DISPPARAMS.
  DISPID put_id = DISPID_PROPERTYPUT;
  DISPPARAMS put{&red, &put_id, 1, 1};
  EXPECT_HR(S_OK, dispatch->Invoke(DISPID_BACKCOLOR, IID_NULL, 0, DISPATCH_PROPERTYPUT, &put, nullptr,
                                   nullptr, nullptr));
  OLE_COLOR back = 0;
  // Written through IDispatch and read back through the interface. The fake's fill starts at
  // 0xFFFFFF and back at 0, so 0x0000FF can only come from the put.
  EXPECT_HR(S_OK, first->get_BackColor(&back));
  EXPECT_EQ(0x0000FFu, back) << "BackColor is the layout's fill colour";
  EXPECT_HR(S_OK, first->put_ForeColor(0x00FF00));
  OLE_COLOR fore = 0;
  EXPECT_HR(S_OK, first->get_ForeColor(&fore));
  EXPECT_EQ(0x00FF00u, fore);
  ComPtr<IDispatch> picture;
  // Refused although this object has a layout, because IZLayout as the fake implements it offers
  // no picture.
  EXPECT_HR(DISP_E_MEMBERNOTFOUND, first->get_Picture(picture.Out()));
  ComPtr<IZWorkspace> workspace;
  EXPECT_HR(E_NOINTERFACE, first->get_Workspace(workspace.Out())) << "a diagram object that is no node";

  EXPECT_HR(DISP_E_MEMBERNOTFOUND, second->get_BackColor(&back)) << "a node without a layout";
  ComPtr<IFontDisp> font;
  EXPECT_HR(DISP_E_MEMBERNOTFOUND, second->get_Font(font.Out()));
  EXPECT_HR(S_OK, second->get_Workspace(workspace.Out()));
  // Compares pointers: the node must lead to the fixture's own workspace, not to another one on
  // the same server.
  EXPECT_EQ(ws_.Get(), workspace.Get());
  ComPtr<IUnknown> security;
  EXPECT_HR(E_NOINTERFACE, objects[1]->QueryInterface(IidOf<ISecurityInformation>(), security.OutVoid()))
      << "no security component registered";
}

// ---- The security object the property object hands on.

constexpr CLSID kRecordingSecurity = MakeGuid("6A1F3C20-54B7-4E0A-9D21-7C3E5B8A0F11");

struct SecurityRecord {
  std::vector<std::string> calls;
};
// Global because the security object is created through the class table, which leaves the test no
// pointer to the instance to read the calls from.
SecurityRecord g_security;

class RecordingSecurity final : public ComObject<RecordingSecurity, IZSecurity, ISecurityInformation> {
 public:
  HRESULT STDMETHODCALLTYPE SetServerName(BSTR server) override {
    g_security.calls.push_back("server " + Utf8(server));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSecurityInformationObject(IUnknown* object) override {
    // Notes only whether an object was given, not which one.
    g_security.calls.push_back(object ? "object" : "no object");
    return S_OK;
  }
  // This and the methods below refuse without recording, so a call to one of them would not appear
  // in the list.
  HRESULT STDMETHODCALLTYPE CreateSecurityDescriptor(VARIANT_BOOL, BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetSecurityDescriptor(IUnknown*, BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AccessCheck(IUnknown*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetCurrentUser(LONG, BSTR*, BSTR*, VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetAccess(IUnknown*, BSTR*, ULONG*, ULONG*, LONG*, VARIANT_BOOL*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetAccess(IUnknown*, BSTR, ULONG, ULONG, LONG) override { return E_NOTIMPL; }
};

HRESULT CreateRecordingSecurity(IUnknown* outer, REFIID riid, void** out) {
  return RecordingSecurity::CreateInstance(outer, riid, out);
}

TEST(PropertySheetHostTest, TheServerAddressGivesItsHostName) {
  const struct {
    const char16_t* server;
    const char16_t* host;
  } kCases[] = {
      {u"HTTP://host:8080/path", u"host"},
      {u"http://kb.andina.com/zelvo/", u"kb.andina.com"},
      {u"kb.andina.com:80", u"kb.andina.com"},
      {u"https://kb/x", u"https"},
      {u"", u""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(Utf16ToUtf8(c.server));
    EXPECT_EQ(std::u16string(c.host), ZServerHostName(c.server));
  }
}

TEST_F(PropertySheetTest, SecurityInformationComesFromTheSecurityObjectToldTheHostName) {
  static constexpr ClassEntry kClasses[] = {
      {.clsid = &kRecordingSecurity, .create = &CreateRecordingSecurity, .registered = false}};
  // The initializer runs once per process, so repeating the test does not register the class
  // again.
  static const bool registered = [] {
    RegisterBuiltinClasses(kClasses);
    return true;
  }();
  (void)registered;
  // The security class is found through this program identifier in the registry, which here leads
  // to the recording class.
  ASSERT_EQ(ERROR_SUCCESS, RegSetString(HKEY_CLASSES_ROOT, u"ZSecurity.Win2000\\CLSID", nullptr,
                                        zelvo::testing::GuidText(kRecordingSecurity)));
  // The record outlives a single test, so calls from an earlier run would otherwise spoil the
  // exact comparison at the end.
  g_security = {};
  ComPtr<IZDgmObject> node = Node("dc.manual");
  ComPtr<IZDgmObjects> collection = Collection({node.Get()});
  std::vector<ComPtr<IUnknown>> objects;
  std::vector<CLSID> pages;
  ASSERT_HR(S_OK, ZBuildSheet(collection.Get(), 1, &objects, &pages));
  // The workspace is open; the address the knowledge base gives is what the host is cut from.
  ASSERT_HR(S_OK, knowledge_base_->put_Server(Bstr(u"HTTP://host:8080/path").Get()));
  ComPtr<IUnknown> information;
  EXPECT_HR(S_OK, objects[0]->QueryInterface(IidOf<ISecurityInformation>(), information.OutVoid()));
  EXPECT_TRUE(information);
  // Order and number both count: the object is handed over first, then the host name, each exactly
  // once.
  const std::vector<std::string> expected = {"object", "server host"};
  EXPECT_EQ(expected, g_security.calls);
}

}  // namespace
}  // namespace zcontrol_test
