// Queries as their users reach them: ZQL created by class identifier from a sandbox registry,
// its properties and order, the security field, the builders of the standard queries, the copy,
// and the operations of condition nodes.
#include <pthread.h>

#include <functional>
#include <string>
#include <vector>

#include "common/shared/zpersist.h"
#include "common/tests/zql_test_support.h"
#include "platform/com/safearray.h"
#include "platform/registry/registry.h"

namespace zql_test {
namespace {

// Returned by get_OrderString when an entry has an empty field mask, since there is no name to
// write for it.
constexpr HRESULT kOrderWithoutField = Code(0xC0400046);
// The two security codes mark calls out of turn: the first answers a second AddSecurity, the other
// a RestoreSecurity with no AddSecurity before it.
constexpr HRESULT kSecurityPending = Code(0xC040001B);
constexpr HRESULT kSecurityNotPending = Code(0xC040001C);
// The two identifiers differ in one digit, 1100 against 1000 in the middle, and are easily mixed
// up. They are narrow text because they are pasted into the expected trees.
constexpr const char* kRoot = "0F0F0F0FFFFF1100FF00FF00FF00FF00";
constexpr const char* kAdmin = "0F0F0F0FFFFF1000FF00FF00FF00FF00";

// A snapshot of a query in plain values, so that two queries can be compared in one step. It
// records the type of the full text but not its value, and whether a result parameter and a
// sub-query exist but not which. Equal views therefore do not prove that these parts are equal or
// separate; tests that care look at them directly.
struct QueryView {
  ULONG fields = 0, full_text_fields = 0, access = 0;
  LONG loop = 0, from = 0, to = 0, order_count = 0;
  SHORT parent_deep = 0;
  std::string name, parent, order, tree;
  VARTYPE full_text = VT_EMPTY;
  bool has_result = false, has_sub = false;

  // The defaulted operator compares all members. A member added to the struct joins the comparison
  // by itself, but it says nothing until ViewOf fills it.
  bool operator==(const QueryView&) const = default;
};

// The return codes are not checked here, so a getter that fails shows up as a value that differs
// from the expected view. OrderOf is the form that insists on S_OK.
QueryView ViewOf(IZQL* query) {
  QueryView view;
  query->get_FieldsMask(&view.fields);
  query->get_FullTextFieldsMask(&view.full_text_fields);
  query->get_AccessCheck(&view.access);
  query->get_LoopLevel(&view.loop);
  query->get_From(&view.from);
  query->get_To(&view.to);
  query->get_OrderCount(&view.order_count);
  query->get_ParentDeep(&view.parent_deep);
  Bstr text;
  query->get_Name(text.Out());
  // One Bstr serves three getters in turn, so its text has to be copied into the view before the
  // next call replaces it.
  view.name = Utf8(text.Get());
  query->get_Parent(text.Out());
  view.parent = Utf8(text.Get());
  query->get_OrderString(text.Out());
  view.order = Utf8(text.Get());
  view.tree = TreeOf(query);
  Variant full_text;
  query->get_FullText(&full_text);
  // The type is enough to tell an unset full text, VT_EMPTY, from one that was set.
  view.full_text = full_text.vt;
  ComPtr<IZParameter> result;
  query->get_Result(result.Out());
  view.has_result = result != nullptr;
  ComPtr<IZQL> sub;
  query->get_SubZQL(sub.Out());
  view.has_sub = sub != nullptr;
  return view;
}

std::string OrderOf(IZQL* query) {
  Bstr text;
  EXPECT_HR(S_OK, query->get_OrderString(text.Out()));
  return Utf8(text.Get());
}

// A missing key and a missing value come back as two different marker texts, so an expectation can
// tell them apart. A null value name reads the key's default value.
std::string RegistryText(const std::u16string& key, const char16_t* value_name) {
  HKEY handle = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return "<no key>";
  char16_t data[260] = {};
  // Registry text may be stored without its terminator. The buffer starts as zeros and its last
  // unit is kept out of the size, 518 of 520 bytes, so the text ends inside the buffer in any
  // case.
  DWORD size = sizeof(data) - sizeof(char16_t);
  DWORD type = 0;
  LONG result = RegQueryValueEx(handle, value_name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(handle);
  return result == ERROR_SUCCESS ? Utf8(std::u16string_view(data)) : "<no value>";
}

using QueryTest = ZqlTest;

// ---------------------------------------------------------------------------------------------
// Class, registration, dispatch

TEST_F(QueryTest, RegisteredUnderItsIdentifiersAndAnswersItsInterfaces) {
  CLSID clsid = GUID_NULL;
  // The identifier with a version number and the one without must both lead to the same class.
  EXPECT_HR(S_OK, CLSIDFromProgID(u"ZCOMMON.ZQL", &clsid));
  EXPECT_TRUE(clsid == CLSID_ZQL);
  EXPECT_HR(S_OK, CLSIDFromProgID(u"ZCOMMON.ZQL.1", &clsid));
  EXPECT_TRUE(clsid == CLSID_ZQL);
  const std::u16string key = u"CLSID\\{1A2DE59A-65B3-47A3-9F2D-E68F58B39F02}";
  EXPECT_EQ("Zelvo ZQL Class", RegistryText(key, nullptr));
  EXPECT_EQ("Apartment", RegistryText(key + u"\\InprocServer32", u"ThreadingModel"));
  EXPECT_EQ("{199A8986-0477-11D3-9CAF-00002148F361}", RegistryText(key + u"\\TypeLib", nullptr));
  // This key matters by its presence alone. If it has no default value the helper gives "<no
  // value>", which passes.
  EXPECT_NE("<no key>", RegistryText(key + u"\\Programmable", nullptr));

  ComPtr<IZQL> query = NewQuery();
  ASSERT_TRUE(query);
  EXPECT_TRUE(query.As<ISAXContentHandler>());
  EXPECT_TRUE(query.As<ISAXErrorHandler>());
  EXPECT_TRUE(query.As<IZXMLWriter>());
  EXPECT_TRUE(query.As<IDispatch>());
  EXPECT_TRUE(query.As<IMarshal>());
  // Any non-null outer object turns the creation into an aggregation. The interface asked for is
  // IUnknown, as COM demands in that case, so the refusal is due to the class and not to the
  // interface.
  ComPtr<IUnknown> outer(query.Get());
  ComPtr<IUnknown> aggregated;
  EXPECT_HR(CLASS_E_NOAGGREGATION, CoCreateInstance(CLSID_ZQL, outer.Get(), CLSCTX_INPROC_SERVER,
                                                    IidOf<IUnknown>(), aggregated.OutVoid()));

  ComPtr<IZQLItem> item = NewItem();
  EXPECT_TRUE(item.As<IZXMLWriter>());
  EXPECT_TRUE(item.As<ISAXContentHandler>());
  EXPECT_TRUE(item.As<IDispatch>());
  // A node shares the reading and writing interfaces with the query but has no error handler and
  // no marshaller of its own, so a caller cannot treat the two alike.
  EXPECT_FALSE(item.As<ISAXErrorHandler>());
  EXPECT_FALSE(item.As<IMarshal>());
}

TEST_F(QueryTest, DispatchIdentifiersFollowTheMemberOrder) {
  struct Case {
    const char16_t* name;
    DISPID id;
  };
  // Callers bound early keep these numbers compiled in, so inserting or moving a member breaks
  // them without any error at build time. The lower-case fieldsmask also checks that names are
  // found in any case.
  const Case kQueryMembers[] = {
      {u"Name", 1},   {u"fieldsmask", 2},      {u"Result", 5},        {u"Item", 6},
      {u"To", 12},    {u"Order", 13},          {u"OrderString", 15},  {u"SubZQL", 16},
      {u"Clear", 22}, {u"IsValid", 25},        {u"ReadChildren", 31}, {u"FilterDeleted", 35},
      {u"Clone", 36}, {u"RestoreSecurity", 38}};
  ComPtr<IDispatch> query = NewQuery().As<IDispatch>();
  for (const Case& c : kQueryMembers) {
    SCOPED_TRACE(Utf8(c.name));
    // GetIDsOfNames is declared with non-const strings although they are input, hence the cast.
    LPOLESTR names[] = {const_cast<LPOLESTR>(c.name)};
    DISPID id = 0;
    EXPECT_HR(S_OK, query->GetIDsOfNames(IID_NULL, names, 1, 0, &id));
    EXPECT_EQ(c.id, id);
  }
  // Nodes have their own numbering: IsValid is 4 here and 25 on a query.
  const Case kItemMembers[] = {
      {u"Left", 1}, {u"Operator", 3}, {u"IsValid", 4}, {u"SplitToLeft", 11}, {u"Clone", 12}};
  ComPtr<IDispatch> item = NewItem().As<IDispatch>();
  for (const Case& c : kItemMembers) {
    SCOPED_TRACE(Utf8(c.name));
    LPOLESTR names[] = {const_cast<LPOLESTR>(c.name)};
    DISPID id = 0;
    EXPECT_HR(S_OK, item->GetIDsOfNames(IID_NULL, names, 1, 0, &id));
    EXPECT_EQ(c.id, id);
  }

  // A script sets the field mask and the order text and reads them back.
  Variant mask(static_cast<LONG>(ZMASK_ID | ZMASK_NAME));
  std::vector<VARIANT> arguments = {mask};
  EXPECT_HR(S_OK, DispCall(query.Get(), 2, DISPATCH_PROPERTYPUT, arguments, nullptr));
  // Setting the order text also adds its fields to the field mask. Name is already in the mask set
  // above, so the mask read back below is still the one the script put.
  Variant order(u"Name DESC");
  // Storing a Variant in a vector of VARIANT copies the bare struct. The vector does not own the
  // string, so the Variant has to live until the call is over.
  arguments = {order};
  EXPECT_HR(S_OK, DispCall(query.Get(), 15, DISPATCH_PROPERTYPUT, arguments, nullptr));
  Variant fields;
  EXPECT_HR(S_OK, DispCall(query.Get(), 2, DISPATCH_PROPERTYGET, {}, &fields));
  // The mask went in as a signed LONG and comes out as VT_UI4, the property's own type.
  EXPECT_EQ(VT_UI4, fields.vt);
  EXPECT_EQ(static_cast<ULONG>(ZMASK_ID | ZMASK_NAME), fields.ulVal);
  Variant text;
  EXPECT_HR(S_OK, DispCall(query.Get(), 15, DISPATCH_PROPERTYGET, {}, &text));
  EXPECT_EQ("Name DESC", Utf8(text.bstrVal));
}

// ---------------------------------------------------------------------------------------------
// Properties

TEST_F(QueryTest, NewAndClearedQueriesHaveTheDefaults) {
  // Members not named here keep the zeros and empty texts of QueryView, and those are expected of
  // a new query too.
  QueryView defaults;
  defaults.fields = 0x3747F;
  defaults.loop = 1;
  defaults.to = -1;
  defaults.parent_deep = -1;
  defaults.tree = "<none>";
  ComPtr<IZQL> query = NewQuery();
  EXPECT_EQ(defaults, ViewOf(query.Get()));

  Bstr name(u"Q"), parent(u"Parent"), order(u"Name DESC");
  // The name comes first and CreateResult last, since putting a name drops an existing result
  // parameter and Clear would then have none to remove.
  query->put_Name(name);
  query->put_Parent(parent);
  query->put_OrderString(order);
  // This follows the order text, which adds its own fields to the mask. In the other order the
  // mask would be more than the 1 written here.
  query->put_FieldsMask(1);
  query->put_FullTextFieldsMask(2);
  query->put_AccessCheck(3);
  query->put_LoopLevel(-1);
  query->put_From(10);
  query->put_To(20);
  query->put_ParentDeep(0);
  query->put_FullText(Text(u"texto"));
  query->Condition(Bstr(u"Name").Get(), zqlOpEqual, Text(u"x"));
  query->putref_SubZQL(NewQuery().Get());
  ComPtr<IZParameter> result;
  query->CreateResult(result.Out());
  // Guards the check below: if the setters had no effect, Clear would seem to work without doing
  // anything. The test stops here in that case.
  ASSERT_NE(defaults, ViewOf(query.Get()));
  EXPECT_HR(S_OK, query->Clear());
  EXPECT_EQ(defaults, ViewOf(query.Get()));
}

TEST_F(QueryTest, GettersRefuseNullResults) {
  // Methods that create something, such as CreateItem and Clone, refuse a missing result pointer
  // in the same way as the plain getters.
  ComPtr<IZQL> query = NewQuery();
  EXPECT_HR(E_POINTER, query->get_Name(nullptr));
  EXPECT_HR(E_POINTER, query->get_FieldsMask(nullptr));
  EXPECT_HR(E_POINTER, query->get_FullText(nullptr));
  EXPECT_HR(E_POINTER, query->get_OrderString(nullptr));
  EXPECT_HR(E_POINTER, query->get_Item(nullptr));
  EXPECT_HR(E_POINTER, query->CreateItem(nullptr));
  EXPECT_HR(E_POINTER, query->Clone(nullptr));
  EXPECT_HR(E_POINTER, NewItem()->get_Left(nullptr));
  EXPECT_HR(E_POINTER, NewItem()->get_Operator(nullptr));
}

TEST_F(QueryTest, FieldMasksGainAndLoseBits) {
  ComPtr<IZQL> query = NewQuery();
  // The mask goes from Id to Id, Name and Class, and then loses Id. Content was not set, and
  // removing it changes nothing, which a toggle of bits would get wrong. The full text mask starts
  // at 0 and keeps Description.
  query->put_FieldsMask(ZMASK_ID);
  query->AddFields(ZMASK_NAME | ZMASK_CLASS);
  query->RemoveFields(ZMASK_ID | ZMASK_CONTENT);
  query->AddFullTextFields(ZMASK_NAME | ZMASK_DESCRIPTION);
  query->RemoveFullTextFields(ZMASK_NAME);
  ULONG fields = 0, full_text = 0;
  query->get_FieldsMask(&fields);
  query->get_FullTextFieldsMask(&full_text);
  EXPECT_EQ(static_cast<ULONG>(ZMASK_NAME | ZMASK_CLASS), fields);
  EXPECT_EQ(static_cast<ULONG>(ZMASK_DESCRIPTION), full_text);
}

TEST_F(QueryTest, NamingTheQueryDropsTheResultParameterNamedAfterIt) {
  ComPtr<IZQL> query = NewQuery();
  ComPtr<IZParameter> result;
  ASSERT_HR(S_OK, query->CreateResult(result.Out()));
  Bstr name;
  result->get_Name(name.Out());
  // The query has no name yet, so the parameter's name is just the suffix.
  EXPECT_EQ("_Result", Utf8(name.Get()));

  Bstr q(u"Q");
  query->put_Name(q);
  ASSERT_HR(S_OK, query->CreateResult(result.Out()));
  result->get_Name(name.Out());
  EXPECT_EQ("Q_Result", Utf8(name.Get()));
  // Starts with another value than the expected one, so a getter that writes nothing is noticed.
  ZQLDirection direction = zqlDirBoth;
  result->get_Direction(&direction);
  EXPECT_EQ(zqlDirInput, direction);
  ComPtr<IZParameter> held;
  query->get_Result(held.Out());
  // The query holds the very parameter it handed out, not a copy, so changes made through either
  // pointer are seen through both.
  EXPECT_EQ(result.Get(), held.Get());

  // The name is the same as before and the parameter is dropped all the same: setting the name
  // does it, not a change of name. Callers have to call CreateResult again afterwards.
  query->put_Name(q);
  query->get_Result(held.Out());
  EXPECT_FALSE(held);
}

TEST_F(QueryTest, FullTextKeepsACopyOfItsValue) {
  ComPtr<IZQL> query = NewQuery();
  Variant value(u"palabra");
  EXPECT_HR(S_OK, query->put_FullText(value));
  // The source is replaced after the call. If the query had kept the source's string pointer, it
  // would now read another or a released text.
  value = Variant(u"otra");
  Variant held;
  EXPECT_HR(S_OK, query->get_FullText(&held));
  EXPECT_EQ("palabra", Utf8(held.bstrVal));

  // A value held by reference is kept as the value it refers to.
  LONG number = 7;
  // The variant refers to number by address. The property must read the 7 when it is set, because
  // the address may mean nothing later.
  Variant by_reference;
  by_reference.vt = VT_BYREF | VT_I4;
  by_reference.plVal = &number;
  query->put_FullText(by_reference);
  // Changing the number after the call separates the two behaviours: a kept reference would give
  // 8, a kept value gives 7.
  number = 8;
  query->get_FullText(&held);
  EXPECT_EQ(VT_I4, held.vt);
  EXPECT_EQ(7, held.lVal);
}

// ---------------------------------------------------------------------------------------------
// Order

TEST_F(QueryTest, OrderTextIsReadIntoEntries) {
  struct Entry {
    ULONG mask;
    bool ascending;
  };
  // A null written text marks a row whose order cannot be written back as text. An empty one means
  // that writing works and gives no text.
  struct Case {
    const char16_t* text;
    std::vector<Entry> entries;
    const char* written;
  };
  // Comma and semicolon both separate, blanks around a name are ignored and empty pieces make no
  // entry, so "  Id ,, ;  Name" has two entries and not four. An entry without a direction is
  // ascending, and the text is always written back with commas and explicit directions. ASC alone
  // becomes an entry with the mask 0, which is why its row has no written form.
  const Case kCases[] = {
      {u"Name DESC, Id", {{ZMASK_NAME, false}, {ZMASK_ID, true}}, "Name DESC, Id ASC"},
      {u"Name DESC;CreateDate", {{ZMASK_NAME, false}, {ZMASK_CREATEDATE, true}}, "Name DESC, CreateDate ASC"},
      {u"name desc", {{ZMASK_NAME, false}}, "Name DESC"},
      {u"Class aSc", {{ZMASK_CLASS, true}}, "Class ASC"},
      {u"  Id ,, ;  Name", {{ZMASK_ID, true}, {ZMASK_NAME, true}}, "Id ASC, Name ASC"},
      // The first character belongs to the first entry even when it separates.
      {u",Name", {{ZMASK_NAME, true}}, "Name ASC"},
      // " ASC" needs a field before it: the whole entry is the field list.
      {u"ASC", {{0, true}}, nullptr},
      {u"", {}, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Utf8(c.text));
    ComPtr<IZQL> query = NewQuery();
    // Clears the default fields, so that the mask checked below holds just what the order text
    // added.
    query->put_FieldsMask(0);
    Bstr text(c.text);
    EXPECT_HR(S_OK, query->put_OrderString(text));
    LONG count = -1;
    query->get_OrderCount(&count);
    ASSERT_EQ(static_cast<LONG>(c.entries.size()), count);
    ULONG all = 0;
    for (size_t i = 0; i < c.entries.size(); ++i) {
      BOOL ascendant = 0;
      ULONG mask = 0;
      // The index is also the sort priority, so reading entry by entry checks their sequence and
      // not just their number.
      EXPECT_HR(S_OK, query->get_Order(static_cast<SHORT>(i), &ascendant, &mask));
      EXPECT_EQ(c.entries[i].mask, mask);
      // The flag began as 0 and get_Order writes its low 16 bits, so ascending reads 0xFFFF here
      // and not -1.
      EXPECT_EQ(c.entries[i].ascending ? 0xFFFF : 0, ascendant);
      all |= mask;
    }
    ULONG fields = 0;
    query->get_FieldsMask(&fields);
    // Fields named in the order are added to the query's fields. Over all entries their masks must
    // combine to exactly this value.
    EXPECT_EQ(all, fields);
    Bstr written;
    if (c.written) {
      EXPECT_HR(S_OK, query->get_OrderString(written.Out()));
      EXPECT_EQ(c.written, Utf8(written.Get()));
      // No entries give a null string pointer, which is the usual form of an empty BSTR, and not
      // an allocated string of length 0.
      EXPECT_EQ(c.written[0] == 0, written.Get() == nullptr);
    }
  }
}

TEST_F(QueryTest, OrderEntriesAreSetByIndex) {
  ComPtr<IZQL> query = NewQuery();
  BOOL ascending = -1;
  EXPECT_HR(E_INVALIDARG, query->put_Order(-1, &ascending, ZMASK_NAME));
  EXPECT_HR(E_POINTER, query->put_Order(0, nullptr, ZMASK_NAME));
  // Index 3 in an empty list makes four entries. Entries 0 to 2 are filled in as ascending with no
  // field.
  EXPECT_HR(S_OK, query->put_Order(3, &ascending, ZMASK_NAME));
  LONG count = 0;
  query->get_OrderCount(&count);
  EXPECT_EQ(4, count);

  // Only the low half of the flag is read and written.
  BOOL flag = 0x12340000;
  // 99 is no expected mask, so the 0 checked below must have been written by the call.
  ULONG mask = 99;
  EXPECT_HR(S_OK, query->get_Order(0, &flag, &mask));
  // The upper half 1234 survives and the lower half becomes FFFF: the filler entry counts as
  // ascending.
  EXPECT_EQ(0x1234FFFF, flag);
  EXPECT_EQ(0u, mask);
  // FFFE is not zero, yet it is stored as descending. The low half is therefore not simply tested
  // for being non-zero, and a caller's odd true value does not count.
  BOOL descending = 0x0000FFFE;
  query->put_Order(1, &descending, ZMASK_ID);
  EXPECT_HR(S_OK, query->get_Order(1, &flag, &mask));
  EXPECT_EQ(0x12340000, flag);
  // As a whole number this flag is true, but its low half is 0, so the entry stays descending.
  BOOL high_half_true = 0x7FFF0000;
  query->put_Order(1, &high_half_true, ZMASK_ID);
  query->get_Order(1, &flag, &mask);
  EXPECT_EQ(0x12340000, flag);

  // With four entries the last valid index is 3. Reading does not lengthen the list as writing
  // does.
  EXPECT_HR(E_INVALIDARG, query->get_Order(4, &flag, &mask));
  EXPECT_HR(E_INVALIDARG, query->get_Order(-1, &flag, &mask));
  EXPECT_HR(E_POINTER, query->get_Order(0, nullptr, &mask));

  // Entries 0 and 2 name no field.
  Bstr text;
  // Entry 1 does name a field, but one entry without any is enough to refuse the whole text.
  EXPECT_HR(kOrderWithoutField, query->get_OrderString(text.Out()));
  // The code is also left as the thread's error object. TakeError fetches it, so it does not
  // linger for later checks.
  EXPECT_EQ(kOrderWithoutField, TakeError().code);
  EXPECT_HR(S_OK, query->OrderClear());
  EXPECT_HR(S_OK, query->get_OrderString(text.Out()));
  EXPECT_EQ(nullptr, text.Get());
}

// ---------------------------------------------------------------------------------------------
// Security field

TEST_F(QueryTest, SecurityIsAddedUntilRestored) {
  struct Case {
    ULONG before;
    ULONG after_add;
    ULONG after_restore;
  };
  // The second row is the reason for keeping a state at all. A query that already asked for the
  // security field must still have it after the restore; clearing the bit blindly would lose it.
  const Case kCases[] = {
      {ZMASK_ID, ZMASK_ID | ZMASK_SECURITY, ZMASK_ID},
      {ZMASK_ID | ZMASK_SECURITY, ZMASK_ID | ZMASK_SECURITY, ZMASK_ID | ZMASK_SECURITY},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.before);
    ComPtr<IZQL> query = NewQuery();
    ComPtr<IZQL> sub = NewQuery();
    sub->put_FieldsMask(c.before);
    // The sub-query is attached before AddSecurity, because both calls are expected to pass on to
    // it. Its mask is read through the test's own pointer, so the query must hold this object and
    // not a copy.
    query->putref_SubZQL(sub.Get());
    query->put_FieldsMask(c.before);
    ULONG fields = 0, sub_fields = 0;
    EXPECT_HR(S_OK, query->AddSecurity());
    query->get_FieldsMask(&fields);
    sub->get_FieldsMask(&sub_fields);
    EXPECT_EQ(c.after_add, fields);
    EXPECT_EQ(c.after_add, sub_fields);
    EXPECT_HR(S_OK, query->RestoreSecurity());
    query->get_FieldsMask(&fields);
    sub->get_FieldsMask(&sub_fields);
    EXPECT_EQ(c.after_restore, fields);
    EXPECT_EQ(c.after_restore, sub_fields);
  }
}

TEST_F(QueryTest, SecurityCallsOutOfTurnRaise) {
  ComPtr<IZQL> query = NewQuery();
  Bstr name(u"Consulta");
  query->put_Name(name);
  // A restore needs an AddSecurity before it; without one it fails.
  EXPECT_HR(kSecurityNotPending, query->RestoreSecurity());
  RaisedError raised = TakeError();
  EXPECT_EQ(kSecurityNotPending, raised.code);
  // The query's name is part of the message, so an error met among several queries can be traced
  // to one of them.
  EXPECT_NE(std::string::npos, raised.description.find("Consulta")) << raised.description;

  EXPECT_HR(S_OK, query->AddSecurity());
  // The calls do not nest. A second AddSecurity fails, since it would otherwise record the added
  // field as one the query had from the start.
  EXPECT_HR(kSecurityPending, query->AddSecurity());
  EXPECT_EQ(kSecurityPending, TakeError().code);
  // The second AddSecurity reset the state; the field stays in the mask.
  EXPECT_HR(kSecurityNotPending, query->RestoreSecurity());
  ULONG fields = 0;
  query->get_FieldsMask(&fields);
  // With the state gone, nothing knows that the field was added, so it remains in the mask until
  // someone removes it.
  EXPECT_TRUE(fields & ZMASK_SECURITY);
  // After the failed pair the query is usable again; an error does not block it for good.
  EXPECT_HR(S_OK, query->AddSecurity());
}

// ---------------------------------------------------------------------------------------------
// Builders

TEST_F(QueryTest, ConditionMakesOneLeafWithTheOperatorSignExtended) {
  ComPtr<IZQL> query = NewQuery();
  Bstr name(u"Name");
  // The operator is passed as a SHORT and has to reach the node as the same operator after
  // widening. An array stays one operand and is not spread over several leaves.
  EXPECT_HR(S_OK, query->Condition(name, static_cast<SHORT>(zqlOpNotIn), Texts({u"a", u"b"})));
  EXPECT_EQ("[Name NOT IN <array>]", TreeOf(query.Get()));
  // A second call replaces the tree instead of joining to it, so only the LIKE leaf is left.
  EXPECT_HR(S_OK, query->Condition(name, zqlOpLike, Text(u"A%")));
  EXPECT_EQ("[Name LIKE A%]", TreeOf(query.Get()));
}

TEST_F(QueryTest, FindObjectSelectsTheObjectByItsText) {
  ComPtr<IZQL> query = NewQuery();
  EXPECT_HR(E_INVALIDARG, query->FindObject(nullptr, ZMASK_ID));
  ComPtr<FakeObject> object = FakeObject::WithId(u"00112233445566778899AABBCCDDEEFF");
  // The object's identifier is read now and put into the leaf as text, so the condition does not
  // depend on the object afterwards.
  EXPECT_HR(S_OK, query->FindObject(object.Get(), ZMASK_ID));
  EXPECT_EQ("[Id = 00112233445566778899AABBCCDDEEFF]", TreeOf(query.Get()));
  object->failure = Code(0xC0400022);
  EXPECT_HR(Code(0xC0400022), query->FindObject(object.Get(), ZMASK_ID));
  // The identifier is read before the tree is touched, so a failing object leaves the earlier
  // condition as it was.
  EXPECT_EQ("[Id = 00112233445566778899AABBCCDDEEFF]", TreeOf(query.Get()));
}

TEST_F(QueryTest, FindRelationsJoinsClassParentAndChild) {
  ComPtr<IZQL> query = NewQuery();
  // The conditions are joined from the left: class with parent first, then that pair with the
  // child. The array for Parent remains one operand.
  EXPECT_HR(S_OK, query->FindRelations(Text(u".rflw"), Texts({u"A", u"B"}), Text(u"C"), nullptr));
  EXPECT_EQ("(([Class = .rflw] AND [Parent = <array>]) AND [Child = C])", TreeOf(query.Get()));
}

TEST_F(QueryTest, CheckCardinalityFollowsTheClassAttributes) {
  struct Case {
    ULONG_PTR attributes;
    const char* tree;
  };
  // One child per parent means looking for relations with the same Parent, and one parent per
  // child means looking for the same Child. With both set, a relation clashing on either side is
  // enough, so they are joined by OR. The standard bit adds nothing here, and with no attribute at
  // all there is no limit to check and the old tree stays.
  const Case kCases[] = {
      {0, "[Old = x]"},
      {ZATTRIBUTES_ONECHILD, "([Class = .rflw] AND [Parent = P])"},
      {ZATTRIBUTES_ONEPARENT, "([Class = .rflw] AND [Child = C])"},
      {ZATTRIBUTES_ONECHILD | ZATTRIBUTES_ONEPARENT | ZATTRIBUTES_STANDARD,
       "([Class = .rflw] AND ([Child = C] OR [Parent = P]))"},
  };
  EXPECT_HR(E_INVALIDARG, NewQuery()->CheckCardinality(nullptr, Text(u"P"), Text(u"C")));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.attributes);
    ComPtr<IZQL> query = NewQuery();
    // The old condition makes the difference visible between a tree that was replaced and one that
    // was left alone.
    query->Condition(Bstr(u"Old").Get(), zqlOpEqual, Text(u"x"));
    ComPtr<FakeObject> relation_class = FakeObject::Make();
    relation_class->ids[ZMASK_CLASS] = ZKEY_RFLW;
    relation_class->attributes = c.attributes;
    EXPECT_HR(S_OK, query->CheckCardinality(relation_class.Get(), Text(u"P"), Text(u"C")));
    EXPECT_EQ(c.tree, TreeOf(query.Get()));
  }
}

TEST_F(QueryTest, ReadStatesReadsHistoryOrClassStates) {
  ComPtr<IZQL> history = NewQuery();
  // For the history key the identifier becomes the parent of the links. The administration class
  // stands outside that pair, so its objects are found whatever their parent is.
  EXPECT_HR(S_OK, history->ReadStates(ZKEY_HIS, Id(u"00000000000000000000000000000001")));
  EXPECT_EQ("(([Class = .lnk] AND [Parent = 00000000000000000000000000000001]) OR [Class = .adm])",
            TreeOf(history.Get()));
  EXPECT_EQ("CreateDate DESC", OrderOf(history.Get()));
  ULONG fields = 0;
  history->get_FieldsMask(&fields);
  // The creating user is not among the required fields and is asked for in addition.
  EXPECT_EQ(static_cast<ULONG>(ZMASK_ALL_REQUIRED | ZMASK_CREATEUSER), fields);

  ComPtr<IZQL> without_parent = NewQuery();
  EXPECT_HR(S_OK, without_parent->ReadStates(ZKEY_HIS, GUID_NULL));
  // With the null identifier the parent condition is left out altogether, instead of looking for
  // links whose parent is null.
  EXPECT_EQ("([Class = .lnk] OR [Class = .adm])", TreeOf(without_parent.Get()));

  ComPtr<IZQL> states = NewQuery();
  EXPECT_HR(S_OK, states->ReadStates(ZKEY_PRJ, Id(u"00000000000000000000000000000001")));
  // A key other than history gives the class and its matching state class. The identifier passed
  // in does not appear in the tree.
  EXPECT_EQ("([Class = .prj] OR [Class = .hprj])", TreeOf(states.Get()));
  ULONG access = 0;
  states->get_AccessCheck(&access);
  EXPECT_EQ(3u, access);
  // Starts at -1, so that 0 has to come from the query. This form sets no order, unlike the
  // history form.
  LONG order = -1;
  states->get_OrderCount(&order);
  EXPECT_EQ(0, order);
}

TEST_F(QueryTest, ReadChildrenWithAndWithoutParameters) {
  // A row gives the arguments of one call and then the four places where the outcome can show: the
  // tree, the query's parent text, its loop level and the parameters added to the list.
  struct Case {
    const char* title;
    bool parameters;
    BOOL recursive;
    LONG attributes;
    bool relations;
    const char* tree;
    const char* parent;
    LONG loop;
    // Parameters made: name, direction and attributes each.
    std::vector<std::tuple<std::string, ZQLDirection, LONG>> made;
  };
  // A recursive read has two forms. With the attributes 1 the start goes into the query's Parent
  // text and the loop level stays 1; otherwise it becomes a Parent condition and the level is -1.
  // The value 5 also contains bit 0 but takes the second form, so that bit alone does not decide.
  // With a list, the tree holds parameter names in place of values, and the parent parameter is
  // input for a flat read but both ways for a recursive one.
  const Case kCases[] = {
      {"flat", false, 0, 0, true, "([Parent = P1] AND [Class = .rflw])", "", 1, {}},
      {"flat without relations", false, 0, 0, false, "[Parent = P1]", "", 1, {}},
      {"recursive", false, -1, 0, true, "([Parent = P1] AND [Class = .rflw])", "", -1, {}},
      // Only the low 16 bits count.
      {"high half only", false, 0x00010000, 0, true, "([Parent = P1] AND [Class = .rflw])", "", 1, {}},
      {"recursive by parent", false, -1, 1, true, "[Class = .rflw]", "P1", 1, {}},
      {"recursive by parent keeps the root", false, -1, 1, false, "[Old = x]", "P1", 1, {}},
      {"flat with parameters",
       true,
       0,
       5,
       true,
       "([Parent = Parent] AND [Class = Class])",
       "",
       1,
       {{"Class", zqlDirInput, 0}, {"Parent", zqlDirInput, 5}}},
      {"recursive with parameters",
       true,
       -1,
       5,
       false,
       "[Parent = Parent]",
       "",
       -1,
       {{"Parent", zqlDirBoth, 5}}},
      {"recursive by parent with parameters",
       true,
       -1,
       1,
       true,
       "[Class = Class]",
       "Parent",
       1,
       {{"Class", zqlDirInput, 0}, {"Parent", zqlDirBoth, 1}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.title);
    ComPtr<IZQL> query = NewQuery();
    // With the attributes 1 and no relations there is no condition to set, and this old one must
    // still be there afterwards.
    query->Condition(Bstr(u"Old").Get(), zqlOpEqual, Text(u"x"));
    ComPtr<IZParameters> parameters = c.parameters ? NewParameters() : nullptr;
    // An empty variant stands for no relations and leaves out the class condition.
    Variant relations = c.relations ? Text(u".rflw") : Variant();
    EXPECT_HR(S_OK, query->ReadChildren(Text(u"P1"), relations, c.recursive, parameters.Get(), c.attributes));
    EXPECT_EQ(c.tree, TreeOf(query.Get()));
    Bstr parent;
    query->get_Parent(parent.Out());
    EXPECT_EQ(c.parent, Utf8(parent.Get()));
    LONG loop = 0;
    query->get_LoopLevel(&loop);
    EXPECT_EQ(c.loop, loop);
    // Without a list there is nothing to enumerate, and the pointer is null.
    if (!parameters) continue;
    std::vector<std::tuple<std::string, ZQLDirection, LONG>> made;
    ComPtr<IEnumVARIANT> items;
    parameters->GetEnum(items.Out());
    Variant item;
    // Next answers S_OK as long as it delivers the one item asked for and S_FALSE at the end, so
    // comparing with S_OK ends the loop, which a test for success would not.
    while (items->Next(1, &item, nullptr) == S_OK) {
      ComPtr<IZParameter> parameter;
      item.punkVal->QueryInterface(parameter.Out());
      Bstr name;
      ZQLDirection direction = zqlDirInput;
      LONG attributes = 0;
      parameter->get_Name(name.Out());
      parameter->get_Direction(&direction);
      parameter->get_Attributes(&attributes);
      made.emplace_back(Utf8(name.Get()), direction, attributes);
      // Called for its effect of emptying the variant: Next writes over it without releasing the
      // reference from the round before.
      item.Out();
    }
    // The vectors are compared in sequence, so Class has to be created before Parent.
    EXPECT_EQ(c.made, made);
  }
}

TEST_F(QueryTest, ReadDependenciesLooksBothWays) {
  ComPtr<IZQL> query = NewQuery();
  EXPECT_HR(E_INVALIDARG, query->ReadDependencies(nullptr, nullptr, 0));

  ComPtr<FakeObjects> objects = FakeObjects::Make({FakeObject::WithId(u"000000000000000000000000000000A1"),
                                                   FakeObject::WithId(u"000000000000000000000000000000A2")});
  // Each object may stand on either side of a relation. All parent leaves form one OR chain, all
  // child leaves a second, and the two are joined by OR. The last argument -1 asks for recursion
  // and shows as loop level -1 below.
  EXPECT_HR(S_OK, query->ReadDependencies(objects.Get(), nullptr, -1));
  EXPECT_EQ(
      "(([Parent = 000000000000000000000000000000A1] OR [Parent = 000000000000000000000000000000A2]) OR "
      "([Child = 000000000000000000000000000000A1] OR [Child = 000000000000000000000000000000A2]))",
      TreeOf(query.Get()));
  LONG loop = 0;
  query->get_LoopLevel(&loop);
  EXPECT_EQ(-1, loop);

  ComPtr<FakeObject> relation_class = FakeObject::Make();
  // The relation is described by an object, and its class key is what goes into the condition.
  relation_class->ids[ZMASK_CLASS] = ZKEY_RFLW;
  ComPtr<FakeObjects> relations = FakeObjects::Make({relation_class});
  // A single object is accepted in place of a collection and gives one leaf for each side. The
  // class condition is joined by AND in front, so it limits both.
  EXPECT_HR(S_OK, query->ReadDependencies(FakeObject::WithId(u"000000000000000000000000000000A1").Get(),
                                          relations.Get(), 0));
  EXPECT_EQ(
      "([Class = .rflw] AND ([Parent = 000000000000000000000000000000A1] OR "
      "[Child = 000000000000000000000000000000A1]))",
      TreeOf(query.Get()));

  // This object is neither a live object nor a collection, so its own Parent and Child properties
  // supply the two values, each for its own side.
  ComPtr<FakeAutomation> automation = FakeAutomation::Make({{u"Parent", Text(u"P")}, {u"Child", Text(u"C")}});
  EXPECT_HR(S_OK, query->ReadDependencies(automation.Get(), nullptr, 0));
  EXPECT_EQ("([Parent = P] OR [Child = C])", TreeOf(query.Get()));
}

TEST_F(QueryTest, ReadRootsReadsFolderAdministrationProjectsAndState) {
  // The expected tree nests to the left: folder OR administration, then OR projects.
  // Administration and projects both have the root folder as parent.
  const std::string base =
      std::string("((([Id = ") + kRoot +
      "] AND ([Class = .fld] AND [Parent = " + "00000000000000000000000000000000])) OR ([Id = " + kAdmin +
      "] AND ([Class = .adm] AND [Parent = " + kRoot + "]))) OR ([Class = .prj] AND [Parent = " + kRoot +
      "]))";
  struct Case {
    ZID state;
    std::string tree;
  };
  // The administration identifier adds no leaf because the base already selects that object; a
  // repeat would be a needless condition. It is written out again here because kAdmin is narrow
  // text. Another state is added with OR at the outermost level.
  const Case kCases[] = {
      {GUID_NULL, base},
      {Id(u"0F0F0F0FFFFF1000FF00FF00FF00FF00"), base},
      {Id(u"000000000000000000000000000000B1"), "(" + base + " OR [Id = 000000000000000000000000000000B1])"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.tree);
    ComPtr<IZQL> query = NewQuery();
    // A sub-query is attached first, so that its removal by ReadRoots can be seen.
    query->putref_SubZQL(NewQuery().Get());
    EXPECT_HR(S_OK, query->ReadRoots(c.state));
    EXPECT_EQ(c.tree, TreeOf(query.Get()));
    ComPtr<IZQL> sub;
    query->get_SubZQL(sub.Out());
    EXPECT_FALSE(sub);
  }
}

TEST_F(QueryTest, ExistLayerLooksForTheObjectInOtherStates) {
  ComPtr<FakeObject> class_object = FakeObject::Make();
  ComPtr<FakeObject> object = FakeObject::WithId(u"000000000000000000000000000000A1");
  object->ids[ZMASK_CLASS] = ZKEY_RFLW;
  object->ids[ZMASK_PARENT] = Id(u"000000000000000000000000000000B1");
  object->ids[ZMASK_CHILD] = Id(u"000000000000000000000000000000C1");
  object->name = u"Nombre";
  object->class_object = class_object;

  // The 8 extra bytes are for the name: Otro has four UTF-16 units of two bytes, with no
  // terminator. The record is a view into this buffer, so the vector must not be resized while it
  // is in use.
  std::vector<BYTE> buffer(kZPersistFixedSize + 8);
  PZPERSIST record = reinterpret_cast<PZPERSIST>(buffer.data());
  ZPersistInit(record, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  ZPersistSetName(record, u"Otro", 8);
  // The fields are filled once, and the mask set before each call decides which of them count.
  record->State = Id(u"000000000000000000000000000000D1");
  record->Parent = Id(u"000000000000000000000000000000B2");
  record->Child = Id(u"000000000000000000000000000000C1");

  ComPtr<IZQL> query = NewQuery();
  record->Mask = ZMASK_ID;
  // Without a state in the mask there is nothing the other states could differ from. The call is
  // refused and the query keeps its empty tree.
  EXPECT_HR(E_INVALIDARG, query->ExistLayer(object.Get(), record));
  EXPECT_EQ("<none>", TreeOf(query.Get()));

  // The record's parent B2 differs from the object's B1, while the child is C1 in both. The parent
  // therefore gets an alternative in the tree and the child stays a single condition.
  record->Mask = ZMASK_STATE | ZMASK_PARENT | ZMASK_CHILD | ZMASK_NAME;
  EXPECT_HR(S_OK, query->ExistLayer(object.Get(), record));
  ULONG fields = 0;
  query->get_FieldsMask(&fields);
  // The query is narrowed to a small set of fields, as it only has to show whether such an object
  // exists.
  EXPECT_EQ(3u, fields);
  // The record's parent stands beside the pair of class and old parent, and the child is joined to
  // both. The name is in the mask but does not appear, since the class is not a standard one.
  EXPECT_EQ(
      "([State != 000000000000000000000000000000D1] AND ([Id = 000000000000000000000000000000A1] OR "
      "((([Class = .rflw] AND [Parent = 000000000000000000000000000000B1]) OR "
      "[Parent = 000000000000000000000000000000B2]) AND [Child = 000000000000000000000000000000C1])))",
      TreeOf(query.Get()));

  // A standard class adds the name, and the record's when it differs.
  class_object->attributes = ZATTRIBUTES_STANDARD;
  // The same record is used again; the class attribute set above is the one difference from the
  // call before.
  EXPECT_HR(S_OK, query->ExistLayer(object.Get(), record));
  EXPECT_EQ(
      "([State != 000000000000000000000000000000D1] AND ([Id = 000000000000000000000000000000A1] OR "
      "(((([Class = .rflw] AND [Parent = 000000000000000000000000000000B1]) OR "
      "[Parent = 000000000000000000000000000000B2]) AND [Child = 000000000000000000000000000000C1]) AND "
      "([Name = Nombre] OR [Name = Otro]))))",
      TreeOf(query.Get()));
  // There is a single entry after two calls: the first one did not ask for the name, and the
  // second asked once, in the editing form.
  EXPECT_EQ(std::vector<ZDISPNAME>{ZDISPNAME_FOREDITING}, object->name_forms);
}

// Scripts reach the builders that take identifiers and records: an identifier as its text or
// its 16 bytes, a record as its bytes. Each builds what the direct call builds.
TEST_F(QueryTest, ScriptsReachTheBuildersOfIdentifiersAndRecords) {
  // Packs raw memory into a byte array, the form in which a script can hold it. The bytes are
  // copied, so later changes to the source do not reach a variant made earlier, and the refusals
  // below rely on that.
  auto bytes_of = [](const void* data, size_t n) {
    Variant bytes;
    bytes.parray = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(n));
    bytes.vt = VT_ARRAY | VT_UI1;
    void* target = nullptr;
    if (SUCCEEDED(SafeArrayAccessData(bytes.parray, &target))) {
      // A vector of no elements may have no data address, and memcpy must not get a null pointer
      // even for a length of 0.
      if (n) memcpy(target, data, n);
      SafeArrayUnaccessData(bytes.parray);
    }
    return bytes;
  };
  ComPtr<FakeObject> object = FakeObject::WithId(u"000000000000000000000000000000A1");
  object->ids[ZMASK_CLASS] = ZKEY_RFLW;
  object->ids[ZMASK_PARENT] = Id(u"000000000000000000000000000000B1");
  object->ids[ZMASK_CHILD] = Id(u"000000000000000000000000000000C1");
  object->name = u"Nombre";
  object->class_object = FakeObject::Make();
  // This record has no name, so the fixed part is its whole size. One byte less is then certain to
  // be too short.
  std::vector<BYTE> buffer(kZPersistFixedSize);
  PZPERSIST record = reinterpret_cast<PZPERSIST>(buffer.data());
  ZPersistInit(record, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  record->Mask = ZMASK_STATE;
  record->State = Id(u"000000000000000000000000000000D1");

  // One identifier in three forms, as a structure, as text and as 16 raw bytes, which must all
  // build the same condition.
  const ZID state = Id(u"000000000000000000000000000000B1");
  const Variant state_text(u"000000000000000000000000000000B1");
  const Variant state_bytes = bytes_of(&state, sizeof state);
  const Variant history_key(u".his");
  const Variant record_bytes = bytes_of(buffer.data(), buffer.size());
  // Going through IZObject names one way to IUnknown, which keeps the conversion unambiguous for a
  // class with several interface bases.
  const Variant object_arg(static_cast<IUnknown*>(static_cast<IZObject*>(object.Get())));
  // The arguments are held as pointers to the variants above, so building the table copies no
  // arrays. Those variants have to outlive it.
  struct Case {
    const char16_t* name;
    DISPID id;
    std::vector<const VARIANT*> args;
    std::function<HRESULT(IZQL*)> direct;
  };
  const Case kCases[] = {
      {u"ReadStates", 30, {&history_key, &state_text}, [&](IZQL* q) { return q->ReadStates(ZKEY_HIS, state); }},
      {u"ReadStates", 30, {&history_key, &state_bytes}, [&](IZQL* q) { return q->ReadStates(ZKEY_HIS, state); }},
      {u"ReadRoots", 33, {&state_text}, [&](IZQL* q) { return q->ReadRoots(state); }},
      {u"ReadRoots", 33, {&state_bytes}, [&](IZQL* q) { return q->ReadRoots(state); }},
      {u"ExistLayer", 34, {&object_arg, &record_bytes}, [&](IZQL* q) { return q->ExistLayer(object.Get(), record); }},
  };
  // The direct call is the yardstick: it builds one query, the script call builds another, and
  // their trees have to agree. This holds even if a builder's tree changes later.
  for (const Case& c : kCases) {
    SCOPED_TRACE(Utf8(c.name) + " with " + std::to_string(c.args.back()->vt));
    ComPtr<IZQL> expected = NewQuery();
    ASSERT_HR(S_OK, c.direct(expected.Get()));
    ComPtr<IZQL> query = NewQuery();
    LPOLESTR names[] = {const_cast<LPOLESTR>(c.name)};
    DISPID id = 0;
    // The identifier is looked up by name and then used for the call, so the row checks name,
    // number and behaviour together.
    ASSERT_HR(S_OK, query->GetIDsOfNames(IID_NULL, names, 1, 0, &id));
    EXPECT_EQ(c.id, id);
    std::vector<VARIANT> arguments;
    // The copies are shallow and the plain vector frees nothing, so each array is still released
    // once, by its owner.
    for (const VARIANT* arg : c.args) arguments.push_back(*arg);
    EXPECT_HR(S_OK, DispCall(query.Get(), id, DISPATCH_METHOD, arguments, nullptr));
    EXPECT_EQ(TreeOf(expected.Get()), TreeOf(query.Get()));
  }

  // What is refused: a cut record, fifteen bytes of identifier, and (by the builder itself) a
  // record without State.
  const Variant cut_record = bytes_of(buffer.data(), buffer.size() - 1);
  // Fifteen bytes cannot be an identifier. Accepting them would mean reading one byte past the
  // array or making one up.
  const Variant short_id = bytes_of(&state, sizeof state - 1);
  // The mask is changed after the cut copy was taken, so that copy still names the state and is
  // refused for its length alone. The copy made next has the full length and lacks only the state.
  record->Mask = ZMASK_ID;
  const Variant stateless_record = bytes_of(buffer.data(), buffer.size());
  struct Refusal {
    const char* what;
    DISPID id;
    std::vector<const VARIANT*> args;
    HRESULT hr;
  };
  // The codes show who refused. The first two fail while the arguments are being converted, the
  // last one in the builder itself.
  const Refusal kRefusals[] = {
      {"cut record", 34, {&object_arg, &cut_record}, ZE_RECORD_CORRUPT},
      {"short identifier", 33, {&short_id}, DISP_E_TYPEMISMATCH},
      {"record without State", 34, {&object_arg, &stateless_record}, E_INVALIDARG},
  };
  for (const Refusal& r : kRefusals) {
    SCOPED_TRACE(r.what);
    ComPtr<IZQL> query = NewQuery();
    std::vector<VARIANT> arguments;
    for (const VARIANT* arg : r.args) arguments.push_back(*arg);
    EXPECT_HR(r.hr, DispCall(query.Get(), r.id, DISPATCH_METHOD, arguments, nullptr));
    // A refused call must leave the query without a condition, not with a half-built one.
    EXPECT_EQ("<none>", TreeOf(query.Get()));
  }
}

TEST_F(QueryTest, FilterDeletedPutsTheDeleteDateInFront) {
  ComPtr<IZQL> query = NewQuery();
  // With no tree yet, the date condition becomes the whole tree and is not joined to an empty
  // node.
  EXPECT_HR(S_OK, query->FilterDeleted(0));
  EXPECT_EQ("[DeleteDate = 1899-12-30 00:00]", TreeOf(query.Get()));

  ComPtr<IZQL> sub = NewQuery();
  // Condition replaces the date leaf from the call before, so the next call starts from a tree
  // with the name alone.
  query->Condition(Bstr(u"Name").Get(), zqlOpEqual, Text(u"x"));
  query->putref_SubZQL(sub.Get());
  EXPECT_HR(S_OK, query->FilterDeleted(0x00010000));  // low half 0: not passed on
  EXPECT_EQ("([DeleteDate = 1899-12-30 00:00] AND [Name = x])", TreeOf(query.Get()));
  EXPECT_EQ("<none>", TreeOf(sub.Get()));
  // The low half is now non-zero, so the filter also reaches the sub-query, whose empty tree
  // becomes the single date leaf.
  EXPECT_HR(S_OK, query->FilterDeleted(1));
  EXPECT_EQ("[DeleteDate = 1899-12-30 00:00]", TreeOf(sub.Get()));
}

// ---------------------------------------------------------------------------------------------
// Copy

TEST_F(QueryTest, CloneCopiesTheQueryAndSharesTheNodesBelowTheRoot) {
  ComPtr<IZQL> query = NewQuery();
  // The values chosen from here on differ from the defaults, so a property forgotten by Clone
  // shows as a difference between the views.
  Bstr name(u"Q"), parent(u"P"), order(u"Name DESC");
  query->put_Name(name);
  query->put_Parent(parent);
  query->put_FieldsMask(ZMASK_ID);
  query->put_FullTextFieldsMask(ZMASK_NAME);
  query->put_AccessCheck(1);
  query->put_LoopLevel(-1);
  query->put_From(5);
  query->put_To(9);
  query->put_ParentDeep(2);
  query->put_FullText(Text(u"texto"));
  query->put_OrderString(order);
  // One entry naming two fields stays one entry with its direction.
  BOOL ascending = -1;
  // One entry may name several fields and then has one direction for all of them. It is written as
  // "Id, Class ASC", and reading that text again would give two entries, so Clone cannot copy the
  // order by way of its text.
  query->put_Order(1, &ascending, ZMASK_CLASS | ZMASK_ID);
  query->putref_SubZQL(NewQuery().Get());
  ComPtr<IZParameter> result;
  query->CreateResult(result.Out());
  ComPtr<IZQLItem> left = Leaf(u"Name", zqlOpEqual, Text(u"x"));
  ComPtr<IZQLItem> right = Leaf(u"Class", zqlOpEqual, Text(u".fld"));
  ComPtr<IZQLItem> root = NewItem();
  root->Create(Object(left.Get(), VT_DISPATCH), zqlOpAnd, Object(right.Get(), VT_DISPATCH));
  query->putref_Item(root.Get());
  // The added field becomes part of the mask and is copied with it; whether the state behind it is
  // copied is checked at the end.
  query->AddSecurity();

  ComPtr<IZQL> copy;
  ASSERT_HR(S_OK, query->Clone(copy.Out()));
  QueryView original = ViewOf(query.Get());
  // The views compare values, so they would also agree if the two queries shared their parts. The
  // pointer checks below settle that.
  EXPECT_EQ(original, ViewOf(copy.Get()));
  EXPECT_EQ("Name DESC, Id, Class ASC", original.order);
  LONG count = 0;
  copy->get_OrderCount(&count);
  EXPECT_EQ(2, count);

  ComPtr<IZQLItem> copied_root;
  copy->get_Item(copied_root.Out());
  // The root is a new node, so splitting or refilling the copy's root does not change the
  // original.
  EXPECT_NE(root.Get(), copied_root.Get());
  Variant copied_left;
  copied_root->get_Left(&copied_left);
  // Two interface pointers to one object may differ in value, so COM identity is compared. The
  // leaf is shared, which means that a change to it shows in both queries.
  EXPECT_TRUE(IsSameObject(copied_left.punkVal, left.Get()));
  ComPtr<IZParameter> copied_result;
  copy->get_Result(copied_result.Out());
  // The result parameter and the sub-query are copies as well, so the two queries can be changed
  // separately there.
  EXPECT_NE(result.Get(), copied_result.Get());
  ComPtr<IZQL> sub, copied_sub;
  query->get_SubZQL(sub.Out());
  copy->get_SubZQL(copied_sub.Out());
  EXPECT_NE(sub.Get(), copied_sub.Get());

  // The security state is not copied: the copy has nothing to restore.
  EXPECT_HR(kSecurityNotPending, copy->RestoreSecurity());
  // Cloning did not use up the state of the original, which can still take the field away.
  EXPECT_HR(S_OK, query->RestoreSecurity());
}

// ---------------------------------------------------------------------------------------------
// Node operations

TEST_F(QueryTest, NodeOperandsAreCopies) {
  ComPtr<IZQLItem> item = NewItem();
  // Set to another operator than the default, so that the value read must come from the new node.
  ZQLOperator op = zqlOpLess;
  item->get_Operator(&op);
  EXPECT_EQ(zqlOpEqual, op);
  EXPECT_EQ("[<empty> = <empty>]", Describe(item.Get()));
  Variant value(u"uno");
  EXPECT_HR(S_OK, item->put_Left(value));
  value = Variant(u"dos");
  // The variant already holds a string when it is passed in; the getter has to replace that
  // content with its own copy.
  Variant left(u"stale");
  EXPECT_HR(S_OK, item->get_Left(&left));
  EXPECT_EQ("uno", Utf8(left.bstrVal));
  // An unknown operator is stored without complaint. It is refused with an invalid argument when
  // the node is tested, so success here does not mean that the code is valid.
  EXPECT_HR(S_OK, item->put_Operator(static_cast<ZQLOperator>(7)));
  item->get_Operator(&op);
  EXPECT_EQ(7, op);
}

TEST_F(QueryTest, CreateFromObjectsMakesAnOrChain) {
  ComPtr<IZQLItem> item = NewItem();
  EXPECT_HR(E_INVALIDARG, item->CreateFromObjects(Bstr(u"Id").Get(), zqlOpEqual, nullptr, ZMASK_ID));
  item->Create(Text(u"Old"), zqlOpEqual, Text(u"x"));
  // An empty collection is a success that does nothing: the node keeps its old content and does
  // not become a condition that is always true or false.
  EXPECT_HR(S_OK,
            item->CreateFromObjects(Bstr(u"Id").Get(), zqlOpEqual, FakeObjects::Make({}).Get(), ZMASK_ID));
  EXPECT_EQ("[Old = x]", Describe(item.Get()));

  ComPtr<FakeObjects> three =
      FakeObjects::Make({FakeObject::WithId(u".a"), FakeObject::WithId(u".b"), FakeObject::WithId(u".c")});
  // The operator goes into each leaf while the leaves are joined by OR, even for !=. With three
  // different identifiers the result is thus true for any object that has one, so a caller who
  // means "none of these" needs another form.
  EXPECT_HR(S_OK, item->CreateFromObjects(Bstr(u"Id").Get(), zqlOpNotEqual, three.Get(), ZMASK_ID));
  EXPECT_EQ("(([Id != .a] OR [Id != .b]) OR [Id != .c])", Describe(item.Get()));

  ComPtr<FakeObject> failing = FakeObject::WithId(u".d");
  failing->failure = Code(0xC0400022);
  // The code of the object that cannot be read comes back unchanged.
  EXPECT_HR(Code(0xC0400022), item->CreateFromObject(Bstr(u"Id").Get(), zqlOpEqual, failing.Get(), ZMASK_ID));
  EXPECT_HR(E_INVALIDARG, item->CreateFromObject(Bstr(u"Id").Get(), zqlOpEqual, nullptr, ZMASK_ID));
}

TEST_F(QueryTest, SplittingANodeChangesTheTreesThatHoldIt) {
  ComPtr<IZQL> query = NewQuery();
  query->Condition(Bstr(u"Name").Get(), zqlOpEqual, Text(u"x"));
  ComPtr<IZQLItem> root;
  // The test keeps this pointer throughout. A split changes the node in place, so the query sees
  // the new tree without being told.
  query->get_Item(root.Out());
  // The old content moves into a new node on the left, the given operand goes to the right, and
  // the node itself takes the new operator.
  EXPECT_HR(S_OK,
            root->SplitToLeft(Object(Leaf(u"Class", zqlOpEqual, Text(u"y")).Get(), VT_DISPATCH), zqlOpAnd));
  EXPECT_EQ("([Name = x] AND [Class = y])", TreeOf(query.Get()));
  // This time the old content, the whole AND, moves to the right. Repeated splits build a tree
  // from the top downwards while the root stays the same object.
  EXPECT_HR(S_OK,
            root->SplitToRight(Object(Leaf(u"Id", zqlOpEqual, Text(u"z")).Get(), VT_DISPATCH), zqlOpOr));
  EXPECT_EQ("([Id = z] OR ([Name = x] AND [Class = y]))", TreeOf(query.Get()));

  // A clone is one level deep: the AND node below is shared.
  Variant below_before;
  root->get_Right(&below_before);
  ComPtr<IZQLItem> copy;
  ASSERT_HR(S_OK, root->Clone(copy.Out()));
  Variant below_copy;
  copy->get_Right(&below_copy);
  // Clone copies the operands of one node, and an operand that is a node is copied as a reference.
  // Code that needs an independent tree has to clone level by level.
  EXPECT_TRUE(IsSameObject(below_before.punkVal, below_copy.punkVal));
  EXPECT_EQ(Describe(root.Get()), Describe(copy.Get()));
}

TEST_F(QueryTest, CreateFromDispatchReadsTheNamedProperty) {
  ComPtr<IZQLItem> item = NewItem();
  EXPECT_HR(E_INVALIDARG, item->CreateFromDispatch(Bstr(u"Parent").Get(), zqlOpEqual, nullptr));
  // The cast fixes the value's type. It shows in the description below as "<vt 3>42", VT_I4, so
  // the property is kept as a number and not turned into text.
  ComPtr<FakeAutomation> automation = FakeAutomation::Make({{u"Parent", Variant(static_cast<LONG>(42))}});
  EXPECT_HR(S_OK, item->CreateFromDispatch(Bstr(u"Parent").Get(), zqlOpGreater, automation.Get()));
  EXPECT_EQ("[Parent > <vt 3>42]", Describe(item.Get()));
  // A name the object does not know goes to the collection form, which is not served.
  EXPECT_HR(DISP_E_MEMBERNOTFOUND,
            item->CreateFromDispatch(Bstr(u"Child").Get(), zqlOpEqual, automation.Get()));
  ComPtr<FakeObjects> objects = FakeObjects::Make({});
  EXPECT_HR(E_NOTIMPL, item->CreateFromCollection(Bstr(u"Child").Get(), zqlOpEqual, objects.Get()));
  EXPECT_HR(E_INVALIDARG, item->CreateFromCollection(Bstr(u"Child").Get(), zqlOpEqual, nullptr));
  // None of the three failed calls touched the node, which still holds the condition made before
  // them.
  EXPECT_EQ("[Parent > <vt 3>42]", Describe(item.Get()));
}

// Runs work on a thread whose stack holds 256 KB, so that a walk that nests one call per node
// of a long chain runs out of it.
void OnSmallStack(const std::function<void()>& work) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // 256 << 10 is 262144 bytes. A chain of 10000 nodes would leave a nested walk about 26 bytes for
  // each call, far less than one needs.
  pthread_attr_setstacksize(&attributes, 256 << 10);
  pthread_t thread;
  // A lambda that captures nothing converts to the plain function pointer that pthread_create
  // wants, so the work travels through the argument instead.
  auto run = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  // The work is passed by address, which holds good because the caller waits below. If the thread
  // cannot be created, the assertion leaves the function before joining a thread that does not
  // exist.
  ASSERT_EQ(0, pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&work)));
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

TEST_F(QueryTest, LongChainsAndCyclesDoNotExhaustTheStack) {
  constexpr int kCount = 10000;
  std::vector<ComPtr<IZObject>> many;
  for (int i = 0; i < kCount; ++i) {
    ComPtr<FakeObject> object = FakeObject::Make();
    object->ids[ZMASK_ID] = Id(u"000000000000000000000000000000A1");
    // Overwriting the first part of the identifier with the counter makes all 10000 identifiers
    // different.
    object->ids[ZMASK_ID].Data1 = static_cast<uint32_t>(i);
    many.push_back(object);
  }
  ComPtr<FakeObjects> objects = FakeObjects::Make(std::move(many));
  ComPtr<IZQL> query = NewQuery();
  ASSERT_HR(S_OK, query->ReadDependencies(objects.Get(), nullptr, 0));
  // The tree must stand on its own by now, as it is written and tested after the objects have been
  // let go.
  objects.Reset();
  ComPtr<FakeObject> last = FakeObject::Make();
  last->ids[ZMASK_CHILD] = Id(u"000000000000000000000000000000A1");
  // The object matches the very last leaf of the child chain, the one for number 9999, and none
  // before it. The test therefore cannot stop early and has to go through both chains.
  last->ids[ZMASK_CHILD].Data1 = kCount - 1;
  OnSmallStack([&] {
    std::string text = Write(query.Get());
    // Two leaves for each of 10000 objects, at 60 characters or more each, make over 1200000
    // characters. A shorter text would mean that the writer gave up part of the way.
    EXPECT_GT(text.size(), kCount * 2u * 60);
    BOOL matches = 0;
    EXPECT_HR(S_OK, query->IsValid(Object(last.Get()), nullptr, &matches));
    EXPECT_EQ(-1, matches);
    // Released inside the small stack on purpose: letting go of the root frees the chain node by
    // node, which can nest as deeply as a walk.
    query.Reset();
  });

  BOOL matches = 0;
  // A node made its own operand.
  ComPtr<IZQLItem> cycle = NewItem();
  cycle->put_Operator(zqlOpAnd);
  // With itself on both sides, the node gives a walk no end to reach, however the stack is
  // managed.
  cycle->put_Left(Object(cycle.Get(), VT_DISPATCH));
  cycle->put_Right(Object(cycle.Get(), VT_DISPATCH));
  EXPECT_HR(HRESULT_FROM_WIN32(1001), cycle->IsValid(Variant(static_cast<LONG>(1)), nullptr, &matches));
  HRESULT saved = S_OK;
  Write(cycle.Get(), &saved);
  // Writing has to end with the same code as testing, so both walks detect the cycle instead of
  // running on.
  EXPECT_HR(HRESULT_FROM_WIN32(1001), saved);
  // The node holds references to itself through its operands. Emptying both lets it be freed when
  // the last outside pointer goes.
  cycle->put_Left(Variant());
  cycle->put_Right(Variant());
}

}  // namespace
}  // namespace zql_test
