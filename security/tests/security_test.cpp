// The security object as the shell and the property sheet use it: created by its program
// identifier, reading the lists of objects of the sample knowledge base on the stand-in
// server and changing them through update objects, with the server deciding who may.
#include <gtest/gtest.h>

#include "common/shared/zshared.h"
#include "interfaces/zcommon/zql.h"
#include "interfaces/zcommon/zsecurity.h"
#include "interfaces/zio/zio.h"
#include "interfaces/zio/zupdate_object.h"
#include "interfaces/zio/zworkspace.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/system_info.h"
#include "platform/sys/text.h"
#include "testing/hr_matchers.h"
#include "testing/kbserver/kbserver.h"
#include "testing/kbserver/src/sample.h"
#include "testing/registry_sandbox.h"

namespace {

using zelvo::kbserver::KbServer;
using zelvo::kbserver::SampleId;

// Drives the security object through its COM interface against a KbServer loaded with the sample
// records. A test opens a workspace under a login, reads an object, takes an update object for it,
// records changes with SetAccess and sends them with Flush; reading again then shows what the
// server kept. Recording and sending are separate steps: SetAccess checks its arguments, while
// missing rights and unsound lists come to light only at Flush. The fixture's accounts matter to
// the outcome, since ana belongs to the group with full control of the manual and luis does not.
constexpr HRESULT kCallFailed = static_cast<HRESULT>(0xC100000Du);
// Unsigned, for comparison with the fault code the server records. Flush itself returns
// kCallFailed whatever the fault was, so the tests look at both to tell a lack of rights from a
// bad list.
constexpr uint32_t kAccessDenied = 0x80070005u;
constexpr uint32_t kInvalidArg = 0x80070057u;
// Repeats a constant that is local to security_object.cpp, so the two must change together.
constexpr HRESULT kFieldNotRead = static_cast<HRESULT>(0xC0400003u);
// Open spells the same realm as a UTF-16 literal; the accounts are added under this name, so both
// must agree.
constexpr char kRealm[] = "ZKnowledgeBase";

// A null string and an empty one both come out as "", so a test that must tell them apart has to
// look at the pointer.
std::string Utf8(BSTR text) {
  return text ? Utf16ToUtf8(std::u16string_view(text, SysStringLen(text))) : "";
}

struct Entry {
  std::string user;
  ULONG access;
  ULONG flags;
  bool denied;
  bool operator==(const Entry&) const = default;
};
// GoogleTest finds this by argument-dependent lookup and uses it when a comparison fails; masks
// are shown in hex, as they are written in the tests.
void PrintTo(const Entry& e, std::ostream* out) {
  *out << "{" << e.user << ", 0x" << std::hex << e.access << ", 0x" << e.flags << ", " << e.denied << "}";
}

// TearDown releases the security object itself instead of leaving it to the member's destructor,
// because that destructor runs only after CoUninitialize.
class SecurityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitialize(nullptr);
    // The program identifier and the classes created later are looked up through this
    // registration, so it has to come before CLSIDFromProgID and CoCreateInstance.
    for (const char* path : {ZERROR_PATH, ZCOMMON_PATH, ZIO_PATH, ZSECURITY_PATH})
      ASSERT_HR(S_OK, sandbox_.RegisterLibrary(path));
    std::string error;
    ASSERT_TRUE(server_.SeedSample(&error)) << error;
    server_.AddUser(kRealm, "ana", "clave-ana");
    server_.AddUser(kRealm, "luis", "clave-luis");
    // This membership is the only source of ana's rights on the manual, whose list names the group
    // but not her.
    server_.AddGroupMember("Administradores", "ana");
    CLSID clsid{};
    ASSERT_HR(S_OK, CLSIDFromProgID(kZSecurityProgId, &clsid));
    ASSERT_HR(S_OK, CoCreateInstance(clsid, security_.Out()));
  }
  void TearDown() override {
    security_.Reset();
    // A refused call may leave an error object attached to the thread; it is dropped while COM is
    // still initialised.
    SetErrorInfo(0, nullptr);
    CoUninitialize();
  }

  /// A workspace of the sample on the server as login.
  ComPtr<IZWorkspace> Open(const char* login, const char* password) {
    // EXPECT is used here and in Read because ASSERT can only return from a function without a
    // result. After a failure the returned pointer may be null.
    ComPtr<IZKnowledgeBase> kb;
    EXPECT_HR(S_OK, CoCreateInstance(CLSID_ZKnowledgeBase, kb.Out()));
    EXPECT_HR(S_OK, kb->put_Server(Bstr(Utf8ToUtf16(server_.BaseUrl())).Get()));
    const Bstr realm(u"ZKnowledgeBase");
    EXPECT_HR(S_OK, kb->put_AuthMethod(realm.Get(), Bstr(u"Basic").Get()));
    EXPECT_HR(S_OK, kb->put_Username(realm.Get(), Bstr(Utf8ToUtf16(login)).Get()));
    EXPECT_HR(S_OK, kb->put_Password(realm.Get(), Bstr(Utf8ToUtf16(password)).Get()));
    ComPtr<IZWorkspace> ws;
    EXPECT_HR(S_OK, kb->CreateWorkspace(nullptr, 0, nullptr, ws.Out()));
    return ws;
  }

  /// The sample object key read with the fields of mask.
  static ComPtr<IZObject> Read(IZWorkspace* ws, const char* key, ULONG mask = 0x37C7F) {
    ComPtr<IZQL> query;
    EXPECT_HR(S_OK, CoCreateInstance(CLSID_ZQL, query.Out()));
    Bstr id;
    EXPECT_HR(S_OK, ZIdToText(SampleId(key), id.Out(), true));
    EXPECT_HR(S_OK, query->Condition(Bstr(u"Id").Get(), zqlOpEqual, Variant(id.Get())));
    // The list can be examined only if the mask asks for the Security field. The default does; a
    // caller that passes its own mask decides for itself.
    EXPECT_HR(S_OK, query->put_FieldsMask(mask));
    ComPtr<IZObjects> objects;
    EXPECT_HR(S_OK, ws->ReadObjects(query.Get(), nullptr, zlvReadDefault, objects.Out()));
    ComPtr<IZObject> object;
    // Guards the dereference when the read failed; the caller then gets a null object.
    if (objects) {
      EXPECT_HR(S_OK, objects->get_Item(0, object.Out()));
    }
    return object;
  }

  std::vector<Entry> Entries(IUnknown* object) {
    // Stays -1 if the counting call fails, so the loop below does not run at all.
    LONG count = -1;
    // With all four detail pointers null, GetAccess ignores the incoming index and stores the
    // number of entries in it.
    EXPECT_HR(S_OK, security_->GetAccess(object, nullptr, nullptr, nullptr, &count, nullptr));
    std::vector<Entry> entries;
    for (LONG i = 0; i < count; ++i) {
      Bstr user;
      Entry entry{};
      VARIANT_BOOL denied = VARIANT_FALSE;
      // GetAccess takes the index by pointer because it can also write to it, so it gets a copy
      // and the loop counter stays out of its reach.
      LONG at = i;
      EXPECT_HR(S_OK, security_->GetAccess(object, user.Out(), &entry.access, &entry.flags, &at, &denied));
      entry.user = Utf8(user.Get());
      entry.denied = denied == VARIANT_TRUE;
      entries.push_back(entry);
    }
    return entries;
  }

  /// The Security part the server keeps for a sample object in the administration state.
  std::string Kept(const char* key) const {
    // Asks the server directly, past workspace and security object, so a test can see the stored
    // text itself. "(none)" tells a missing record from one whose Security part is empty.
    auto record = server_.Find(SampleId(key), zelvo::kbserver::kAdminStateId);
    return record ? record->Part(ZPart::kSecurity) : std::string("(none)");
  }

  zelvo::testing::RegistrySandbox sandbox_;
  KbServer server_;
  ComPtr<IZSecurity> security_;
};

// The list the sample keeps for dc.manual, in its order. It names neither ana nor luis, and none
// of its entries has the inherited bit, so a SetAccess without ZACE_EDIT drops all three.
const std::vector<Entry> kManual = {
    {"Administradores", 0xFF7FF, 0x3, false},
    {"Invitado", 0x35151, 0x3, false},
    {"Invitado", 0x8, 0x0, true},
};

TEST_F(SecurityTest, ListsTheEntriesTheServerKeeps) {
  ComPtr<IZWorkspace> ws = Open("luis", "clave-luis");
  ComPtr<IZObject> manual = Read(ws.Get(), "dc.manual");
  ASSERT_TRUE(manual);
  EXPECT_EQ(kManual, Entries(manual.Get()));

  Bstr descriptor;
  ASSERT_HR(S_OK, security_->GetSecurityDescriptor(manual.Get(), descriptor.Out()));
  // The flags and deny attributes are written even when they are zero, and the numbers always come
  // out in hex.
  EXPECT_EQ("<Security><Ace user=\"Administradores\" access=\"0xFF7FF\" flags=\"0x3\" deny=\"0\"/>"
            "<Ace user=\"Invitado\" access=\"0x35151\" flags=\"0x3\" deny=\"0\"/>"
            "<Ace user=\"Invitado\" access=\"0x8\" flags=\"0x0\" deny=\"1\"/></Security>",
            Utf8(descriptor.Get()));

  // An object without a list has no entries and no descriptor.
  ComPtr<IZObject> sales = Read(ws.Get(), "dc.proc.compras");
  EXPECT_EQ(std::vector<Entry>{}, Entries(sales.Get()));
  ASSERT_HR(S_OK, security_->GetSecurityDescriptor(sales.Get(), descriptor.Out()));
  // Checks the pointer, since Utf8 would turn a null descriptor into the same "" as an empty one.
  // The call succeeds all the same: having no list is no error.
  EXPECT_EQ(nullptr, descriptor.Get());
}

TEST_F(SecurityTest, AskingBeyondTheListOrWithoutTheListReadFails) {
  ComPtr<IZWorkspace> ws = Open("luis", "clave-luis");
  ComPtr<IZObject> manual = Read(ws.Get(), "dc.manual");
  Bstr user;
  // The list has entries 0 to 2, so 3 is the first index past the end. The user pointer must be
  // passed, or the call would count the entries and ignore the index.
  for (LONG index : {-1, 3, 1000}) {
    SCOPED_TRACE(index);
    EXPECT_HR(E_INVALIDARG, security_->GetAccess(manual.Get(), user.Out(), nullptr, nullptr, &index, nullptr));
  }
  // The missing index is refused before the object is looked at.
  EXPECT_HR(E_POINTER, security_->GetAccess(manual.Get(), nullptr, nullptr, nullptr, nullptr, nullptr));
  LONG count = 0;
  EXPECT_HR(E_INVALIDARG, security_->GetAccess(nullptr, nullptr, nullptr, nullptr, &count, nullptr));

  // Read without the Security field: the list is not known, which is no empty list.
  ComPtr<IZWorkspace> other = Open("luis", "clave-luis");
  ComPtr<IZObject> bare = Read(other.Get(), "dc.manual", ZMASK_ALL_REQUIRED);
  // A count of 0 would look like an object without a list, so the call fails when the record's
  // mask lacks the Security bit.
  EXPECT_HR(kFieldNotRead, security_->GetAccess(bare.Get(), nullptr, nullptr, nullptr, &count, nullptr));
}

TEST_F(SecurityTest, AMemberOfAGroupWithFullControlChangesTheList) {
  ComPtr<IZWorkspace> ws = Open("ana", "clave-ana");
  ComPtr<IZObject> manual = Read(ws.Get(), "dc.manual");
  ComPtr<IZUpdateObject> update;
  ASSERT_HR(S_OK, ws->UpdateObject(manual.Get(), update.Out()));
  // ZACE_EDIT keeps the three existing entries. It only steers the call and is removed before the
  // entry is stored, so luis ends up with flags 0x3.
  ASSERT_HR(S_OK, security_->SetAccess(update.Get(), Bstr(u"luis").Get(), 0x22A2, 0x3 | ZACE_EDIT, ZACCESS_GRANT));
  // Revoking takes out both Invitado entries, the granting and the denying one: three entries plus
  // luis minus two leaves two.
  ASSERT_HR(S_OK, security_->SetAccess(update.Get(), Bstr(u"Invitado").Get(), 0, ZACE_EDIT, ZACCESS_REVOKE));
  update.Reset();
  ASSERT_HR(S_OK, ws->Flush());

  const std::vector<Entry> expected = {{"Administradores", 0xFF7FF, 0x3, false}, {"luis", 0x22A2, 0x3, false}};
  EXPECT_EQ(expected, Entries(Read(ws.Get(), "dc.manual").Get()));
  // Another user's workspace reads what the server now keeps.
  EXPECT_EQ(expected, Entries(Read(Open("luis", "clave-luis").Get(), "dc.manual").Get()));
  EXPECT_NE(std::string::npos, Kept("dc.manual").find("user=\"luis\"")) << Kept("dc.manual");
}

TEST_F(SecurityTest, WithoutEditTheFirstChangeReplacesTheListAndLaterOnesAddToIt) {
  ComPtr<IZWorkspace> ws = Open("ana", "clave-ana");
  ComPtr<IZUpdateObject> update;
  ASSERT_HR(S_OK, ws->UpdateObject(Read(ws.Get(), "dc.manual").Get(), update.Out()));
  // Without ZACE_EDIT the first call starts by dropping what is not inherited, here the whole
  // list, so ana becomes the only entry.
  ASSERT_HR(S_OK, security_->SetAccess(update.Get(), Bstr(u"ana").Get(), ZACCESS_FULL, 0, ZACCESS_SET));
  // The same update object with a list recorded on it: the call goes on from that list, and the
  // missing ZACE_EDIT no longer clears anything.
  ASSERT_HR(S_OK, security_->SetAccess(update.Get(), Bstr(u"luis").Get(), 0x35151, 0, ZACCESS_GRANT));
  // Denying 0 means denying everything. The new entry goes ahead of the granting ones, which is
  // why luis comes first in the expected list.
  ASSERT_HR(S_OK, security_->SetAccess(update.Get(), Bstr(u"luis").Get(), 0, 0, ZACCESS_DENY));
  update.Reset();
  ASSERT_HR(S_OK, ws->Flush());
  const std::vector<Entry> expected = {
      {"luis", ZACCESS_FULL, 0, true},
      {"ana", ZACCESS_FULL, 0, false},
      {"luis", 0x35151, 0, false},
  };
  EXPECT_EQ(expected, Entries(Read(ws.Get(), "dc.manual").Get()));
}

TEST_F(SecurityTest, AChangeStartsFromTheListPendingOnTheUpdateObjectWhichIsWhatItLists) {
  ComPtr<IZWorkspace> ws = Open("ana", "clave-ana");
  ComPtr<IZObject> manual = Read(ws.Get(), "dc.manual");
  ComPtr<IZUpdateObject> update;
  ASSERT_HR(S_OK, ws->UpdateObject(manual.Get(), update.Out()));
  // Nothing recorded yet: the update object stands for its object's list.
  EXPECT_EQ(kManual, Entries(update.Get()));
  ASSERT_HR(S_OK, security_->SetAccess(update.Get(), Bstr(u"luis").Get(), 0x35151, ZACE_EDIT, ZACCESS_GRANT));

  // Another security object, as the next shell command makes, goes on from the pending list.
  ComPtr<IZSecurity> next;
  CLSID clsid{};
  ASSERT_HR(S_OK, CLSIDFromProgID(kZSecurityProgId, &clsid));
  ASSERT_HR(S_OK, CoCreateInstance(clsid, next.Out()));
  // This object has not seen the update object before, so it starts from the list pending there,
  // which already holds luis, and not from the live object's three entries.
  ASSERT_HR(S_OK, next->SetAccess(update.Get(), Bstr(u"pepe").Get(), 0x35151, ZACE_EDIT, ZACCESS_GRANT));
  std::vector<Entry> expected = kManual;
  expected.push_back({"luis", 0x35151, 0, false});
  expected.push_back({"pepe", 0x35151, 0, false});
  EXPECT_EQ(expected, Entries(update.Get()));
  Bstr descriptor;
  ASSERT_HR(S_OK, security_->GetSecurityDescriptor(update.Get(), descriptor.Out()));
  EXPECT_NE(std::string::npos, Utf8(descriptor.Get()).find("user=\"pepe\"")) << Utf8(descriptor.Get());
  // The live object still holds what the server sent.
  EXPECT_EQ(kManual, Entries(manual.Get()));

  // Without ZACE_EDIT a later command replaces the pending list too, keeping what comes from above.
  ComPtr<IZSecurity> replacing;
  ASSERT_HR(S_OK, CoCreateInstance(clsid, replacing.Out()));
  ASSERT_HR(S_OK, replacing->SetAccess(update.Get(), Bstr(u"luis").Get(), 0x22A2, 0, ZACCESS_GRANT));
  // None of the five pending entries is inherited, so all of them go and only the new one is left.
  EXPECT_EQ((std::vector<Entry>{{"luis", 0x22A2, 0, false}}), Entries(update.Get()));
  // The second security object last recorded a longer list through this same update object, but
  // the pending list wins over its remembered copy; otherwise the entries just replaced would come
  // back.
  ASSERT_HR(S_OK, next->SetAccess(update.Get(), Bstr(u"pepe").Get(), 0x35151, ZACE_EDIT, ZACCESS_GRANT));
  expected = {{"luis", 0x22A2, 0, false}, {"pepe", 0x35151, 0, false}};
  EXPECT_EQ(expected, Entries(update.Get()));
  update.Reset();
  ASSERT_HR(S_OK, ws->Flush());
  EXPECT_EQ(expected, Entries(Read(ws.Get(), "dc.manual").Get()));

  // A refreshed update object holds no list of its own: the same security object starts from
  // the object's again instead of from what it recorded before.
  ASSERT_HR(S_OK, ws->UpdateObject(Read(ws.Get(), "dc.manual").Get(), update.Out()));
  ASSERT_HR(S_OK, next->SetAccess(update.Get(), Bstr(u"ana").Get(), ZACCESS_FULL, ZACE_EDIT, ZACCESS_GRANT));
  ASSERT_HR(S_OK, update->Refresh());
  // The update object is the one used last, but it reports no recorded list after Refresh, so the
  // entries are read from its object again. The grant to ana is therefore missing from the
  // expected list.
  ASSERT_HR(S_OK, next->SetAccess(update.Get(), Bstr(u"Invitado").Get(), 0x1, ZACE_EDIT, ZACCESS_GRANT));
  expected.push_back({"Invitado", 0x1, 0, false});
  EXPECT_EQ(expected, Entries(update.Get()));
}

TEST_F(SecurityTest, AUserWithoutTheRightToChangePermissionsIsRefused) {
  const std::string before = Kept("dc.manual");
  ComPtr<IZWorkspace> ws = Open("luis", "clave-luis");
  ComPtr<IZUpdateObject> update;
  ASSERT_HR(S_OK, ws->UpdateObject(Read(ws.Get(), "dc.manual").Get(), update.Out()));
  // Recording succeeds although luis lacks the right, because SetAccess does not check rights; the
  // server refuses at Flush.
  ASSERT_HR(S_OK, security_->SetAccess(update.Get(), Bstr(u"luis").Get(), ZACCESS_FULL, ZACE_EDIT, ZACCESS_GRANT));
  update.Reset();
  EXPECT_HR(kCallFailed, ws->Flush());
  EXPECT_EQ(kAccessDenied, server_.LastCall().fault_code);
  EXPECT_EQ(before, Kept("dc.manual"));
  // The refused change must not show up in what the same workspace reads afterwards.
  EXPECT_EQ(kManual, Entries(Read(ws.Get(), "dc.manual").Get()));

  // Belonging to a group the list does not name gives no right either.
  server_.AddGroupMember("Lectores", "luis");
  ComPtr<IZWorkspace> again = Open("luis", "clave-luis");
  ASSERT_HR(S_OK, again->UpdateObject(Read(again.Get(), "dc.manual").Get(), update.Out()));
  // The change would give the group its first entry, but the right to make it is judged by the
  // list the server already keeps, which does not name the group.
  ASSERT_HR(S_OK, security_->SetAccess(update.Get(), Bstr(u"Lectores").Get(), ZACCESS_LETTER_READ, ZACE_EDIT,
                                       ZACCESS_GRANT));
  update.Reset();
  EXPECT_HR(kCallFailed, again->Flush());
  EXPECT_EQ(kAccessDenied, server_.LastCall().fault_code);
  EXPECT_EQ(before, Kept("dc.manual"));
}

TEST_F(SecurityTest, AnObjectWithoutAListTakesOneFromAnyUser) {
  ComPtr<IZWorkspace> ws = Open("luis", "clave-luis");
  ComPtr<IZUpdateObject> update;
  ASSERT_HR(S_OK, ws->UpdateObject(Read(ws.Get(), "dc.proc.compras").Get(), update.Out()));
  ASSERT_HR(S_OK, security_->SetAccess(update.Get(), Bstr(u"luis").Get(), 0x35151, 0, ZACCESS_GRANT));
  update.Reset();
  ASSERT_HR(S_OK, ws->Flush());
  EXPECT_EQ((std::vector<Entry>{{"luis", 0x35151, 0, false}}), Entries(Read(ws.Get(), "dc.proc.compras").Get()));

  // From now on the list holds: luis may read but no longer change it.
  ASSERT_HR(S_OK, ws->UpdateObject(Read(ws.Get(), "dc.proc.compras").Get(), update.Out()));
  // The entry luis gave himself, 0x35151, does not include changing permissions, and the full
  // control asked for here cannot justify its own recording.
  ASSERT_HR(S_OK, security_->SetAccess(update.Get(), Bstr(u"luis").Get(), ZACCESS_FULL, ZACE_EDIT, ZACCESS_GRANT));
  update.Reset();
  EXPECT_HR(kCallFailed, ws->Flush());
  EXPECT_EQ(kAccessDenied, server_.LastCall().fault_code);
}

TEST_F(SecurityTest, BadArgumentsAreRefusedBeforeAnythingIsRecorded) {
  ComPtr<IZWorkspace> ws = Open("ana", "clave-ana");
  ComPtr<IZUpdateObject> update;
  ASSERT_HR(S_OK, ws->UpdateObject(Read(ws.Get(), "dc.manual").Get(), update.Out()));
  struct Case {
    const char* name;
    std::u16string user;
    ULONG flags;
    LONG mode;
    HRESULT expected;
  };
  // Each row breaks one rule and is otherwise valid. Modes 0 and 5 lie just outside the accepted 1
  // to 4, and 0x20 is a bit that neither the entry flags nor ZACE_EDIT contain.
  const Case kCases[] = {
      {"empty user", u"", 0, ZACCESS_GRANT, ZSECURITY_E_BAD_USER},
      {"blank user", u"  ", 0, ZACCESS_GRANT, ZSECURITY_E_BAD_USER},
      {"control character", u"a\x1b[2Jb", 0, ZACCESS_GRANT, ZSECURITY_E_BAD_USER},
      {"long user", std::u16string(kZAclMaxUserChars + 1, u'u'), 0, ZACCESS_GRANT, ZSECURITY_E_BAD_USER},
      {"unknown flags", u"ana", 0x20, ZACCESS_GRANT, E_INVALIDARG},
      {"mode 0", u"ana", 0, 0, E_INVALIDARG},
      {"mode 5", u"ana", 0, 5, E_INVALIDARG},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_HR(c.expected, security_->SetAccess(update.Get(), Bstr(c.user).Get(), 1, c.flags, c.mode));
  }
  EXPECT_HR(E_INVALIDARG, security_->SetAccess(nullptr, Bstr(u"ana").Get(), 1, 0, ZACCESS_GRANT));
  ComPtr<IZPersistObject> persist;
  ASSERT_HR(S_OK, update.As(&persist));
  // S_FALSE means unchanged: the refusals happen before SetAccess hands anything to the update
  // object.
  EXPECT_HR(S_FALSE, persist->IsDirty());
}

TEST_F(SecurityTest, TheServerRefusesAListThatIsNotSound) {
  const std::string before = Kept("dc.manual");
  ComPtr<IZWorkspace> ws = Open("ana", "clave-ana");
  // In turn: an entry without its access, text that breaks off, text that is no XML, and a control
  // character in a name written as a character reference.
  for (std::string bad : {"<Security><Ace user=\"x\"/></Security>", "<Security><Ace", "no es XML",
                          "<Security><Ace user=\"a&#7;\" access=\"1\"/></Security>"}) {
    SCOPED_TRACE(bad);
    ComPtr<IZUpdateObject> update;
    ASSERT_HR(S_OK, ws->UpdateObject(Read(ws.Get(), "dc.manual").Get(), update.Out()));
    // Goes round SetAccess, which records only text made by WriteAcl, so that the unsound text
    // reaches the server's own check.
    ASSERT_HR(S_OK, update->SetSecurity(bad.data(), static_cast<ULONG>(bad.size())));
    update.Reset();
    EXPECT_HR(kCallFailed, ws->Flush());
    // ana may change this list, so the fault concerns the text and not her rights.
    EXPECT_EQ(kInvalidArg, server_.LastCall().fault_code);
    EXPECT_EQ(before, Kept("dc.manual"));
  }
}

TEST_F(SecurityTest, ADamagedListFromTheServerIsReportedNotRead) {
  auto record = server_.Find(SampleId("dc.manual"), zelvo::kbserver::kAdminStateId);
  ASSERT_TRUE(record);
  // 0x1FFFFFFFF needs 33 bits, one more than an access mask has.
  record->SetBytes(ZPart::kSecurity, "<Security><Ace user=\"x\" access=\"0x1FFFFFFFF\"/></Security>");
  server_.Seed(*record);
  ComPtr<IZWorkspace> ws = Open("luis", "clave-luis");
  ComPtr<IZObject> manual = Read(ws.Get(), "dc.manual");
  LONG count = 0;
  EXPECT_HR(ZSECURITY_E_INVALID_ACL, security_->GetAccess(manual.Get(), nullptr, nullptr, nullptr, &count, nullptr));
  // Starts at 1 so that the 0 below proves AccessCheck clears the result before it reads the list;
  // a failed check must not leave old rights behind.
  ULONG granted = 1;
  EXPECT_HR(ZSECURITY_E_INVALID_ACL, security_->AccessCheck(manual.Get(), 1, &granted));
  EXPECT_EQ(0u, granted);
}

TEST_F(SecurityTest, TheCurrentUserIsTheAccountRunningTheProgram) {
  Bstr name, description;
  ASSERT_HR(S_OK, security_->GetCurrentUser(0, name.Out(), description.Out(), VARIANT_FALSE));
  EXPECT_EQ(UserName(), Utf8(name.Get()));
  EXPECT_EQ(UserName(), Utf8(description.Get()));

  Bstr root;
  ASSERT_HR(S_OK, security_->CreateSecurityDescriptor(VARIANT_TRUE, root.Out()));
  // The root descriptor gives the current user full access with both inheritance flags, object and
  // container, which together make 0x3.
  EXPECT_NE(std::string::npos, Utf8(root.Get()).find("access=\"0xFF7FF\" flags=\"0x3\"")) << Utf8(root.Get());
  ASSERT_HR(S_OK, security_->CreateSecurityDescriptor(VARIANT_FALSE, root.Out()));
  // An empty list is still written out as text, unlike the null descriptor for an object that has
  // no list.
  EXPECT_EQ("<Security/>", Utf8(root.Get()));

  // The current user holds no entry of the sample's manual: only what is not restricted passes.
  ComPtr<IZWorkspace> ws = Open("luis", "clave-luis");
  ULONG granted = 0;
  // The workspace login plays no part: AccessCheck looks for the account running the program, by
  // its name alone and without groups. No entry matches, so nothing is granted and S_FALSE reports
  // that less was given than asked.
  EXPECT_HR(S_FALSE, security_->AccessCheck(Read(ws.Get(), "dc.manual").Get(), 0x1, &granted));
  EXPECT_EQ(0u, granted);
  // An object without a list grants exactly what was asked for, hence S_OK.
  EXPECT_HR(S_OK, security_->AccessCheck(Read(ws.Get(), "dc.proc.compras").Get(), 0x1, &granted));
  EXPECT_EQ(0x1u, granted);
}

TEST_F(SecurityTest, TheSecurityInformationObjectAndServerAreTaken) {
  ComPtr<IZWorkspace> ws = Open("luis", "clave-luis");
  EXPECT_HR(S_OK, security_->SetServerName(Bstr(u"127.0.0.1").Get()));
  // The object read here is a temporary; the security object keeps its own reference until the
  // next call replaces it with null.
  EXPECT_HR(S_OK, security_->SetSecurityInformationObject(Read(ws.Get(), "dc.manual").Get()));
  EXPECT_HR(S_OK, security_->SetSecurityInformationObject(nullptr));
}

}  // namespace
