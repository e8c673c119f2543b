// Dual interfaces through their dispatch tables, snapshot enumerators and connection points.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/com/bstr.h"
#include "platform/com/com_runtime.h"
#include "platform/com/connection_points.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/enumerators.h"
#include "platform/sys/text.h"
#include "testing/hr_matchers.h"

// Tests the dispatch layer with a dual interface, the snapshot enumerator and connection points.
// CTestDual implements the interface, and a static member table tells the dispatch layer which
// function serves which name, identifier and kind of call. The fixture resolves a name to its
// identifier and invokes it with arguments in natural order, as a late-bound caller would, while
// some tests build the reversed argument list themselves. CTestDual also has two connection
// points, which differ in cookie policy and event interface. RecordingSink objects advised there
// write what they receive into a log owned by the test.
struct ITestDual : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get_Count(LONG* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Count(LONG value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Flag(VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE Subtract(LONG a, LONG b, LONG* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE Join(BSTR a, VARIANT separator, BSTR* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE Twice(LONG* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE putref_Child(ITestDual* child) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Child(ITestDual** child) = 0;
  virtual HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown** items) = 0;
};
ZELVO_IID(ITestDual, "3C5E0A10-2B4F-4C6D-8E9A-0B1C2D3E4F50");

// Must come before code that uses the table of this interface, since a specialization has to be
// declared before the template would be instantiated for the same type.
template <>
struct DispatchTableOf<ITestDual> {
  static std::span<const DispMember> Members() {
    // Count and Child have two rows with one identifier, and the call flags choose between them.
    // Flag has no put row, so putting it finds no member. It names VT_BOOL because VARIANT_BOOL is
    // only a short to the compiler. DispMethodRetVal returns the last parameter as the result,
    // while DispMethod leaves it an argument, as Twice needs. _NewEnum answers both as a property
    // and as a method.
    static constexpr DispMember kMembers[] = {
        {u"Count", 1, DISPATCH_PROPERTYGET, DispGet<&ITestDual::get_Count>},
        {u"Count", 1, DISPATCH_PROPERTYPUT, DispPut<&ITestDual::put_Count>},
        {u"Flag", 2, DISPATCH_PROPERTYGET, DispGet<&ITestDual::get_Flag, VT_BOOL>},
        {u"Subtract", 3, DISPATCH_METHOD, DispMethodRetVal<&ITestDual::Subtract>},
        {u"Join", 4, DISPATCH_METHOD, DispMethodRetVal<&ITestDual::Join>},
        {u"Twice", 5, DISPATCH_METHOD, DispMethod<&ITestDual::Twice>},
        {u"Child", 6, DISPATCH_PROPERTYPUTREF, DispPut<&ITestDual::putref_Child>},
        {u"Child", 6, DISPATCH_PROPERTYGET, DispGet<&ITestDual::get_Child>},
        {u"_NewEnum", DISPID_NEWENUM, DISPATCH_PROPERTYGET | DISPATCH_METHOD, DispGet<&ITestDual::get__NewEnum>},
    };
    // The array is static, so the span stays valid after the function returns.
    return kMembers;
  }
};

// The event interface is a pure dispatch interface: sinks answer its identifier with their
// IDispatch.
constexpr IID DIID_TestEvents = MakeGuid("3C5E0A10-2B4F-4C6D-8E9A-0B1C2D3E4F51");

namespace {

class CTestDual final : public ComObject<CTestDual, ITestDual, IConnectionPointContainer> {
 public:
  // Both points get the controlling object, which lets a client that holds only a point reach the
  // container and keep it alive. The first accepts sinks that answer DIID_TestEvents, the second
  // any sink that answers IDispatch.
  CTestDual()
      : growing_(GetControllingUnknown(), DIID_TestEvents, CookiePolicy::kGrowing),
        first_free_(GetControllingUnknown(), IidOf<IDispatch>(), CookiePolicy::kFirstFree) {}

  // The container methods are not written in this class; they work from this list.
  std::span<ConnectionPoint* const> ConnectionPoints() { return points_; }

  HRESULT STDMETHODCALLTYPE get_Count(LONG* value) override {
    *value = count_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Count(LONG value) override {
    // Gives the tests a member that fails by itself, as opposed to a failure of the dispatch
    // layer.
    if (value < 0) return E_INVALIDARG;
    count_ = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Flag(VARIANT_BOOL* value) override {
    *value = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Subtract(LONG a, LONG b, LONG* result) override {
    *result = a - b;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Join(BSTR a, VARIANT separator, BSTR* result) override {
    // A null BSTR stands for the empty string, so it must not reach the string constructor.
    std::u16string text(a ? a : u"");
    // An omitted separator arrives as VT_ERROR and becomes "-", a string is used as it is, and
    // another type shows up as "?". So "ab" alone gives "ab-ab".
    text += separator.vt == VT_ERROR ? u"-" : (separator.vt == VT_BSTR ? separator.bstrVal : u"?");
    text += a ? a : u"";
    *result = SysAllocString(text.c_str());
    return S_OK;
  }
  // Reads and writes the same LONG, so the argument has to be a reference to a variable of the
  // caller.
  HRESULT STDMETHODCALLTYPE Twice(LONG* value) override {
    *value *= 2;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE putref_Child(ITestDual* child) override {
    child_ = child;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Child(ITestDual** child) override { return child_.CopyTo(child); }
  HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown** items) override {
    // The values are built at the time of the call and moved into the enumerator: a count of 3
    // gives 0, 10 and 20, and a later put_Count has no effect on them.
    std::vector<Variant> values;
    for (LONG i = 0; i < count_; ++i) values.emplace_back(i * 10);
    // IEnumVARIANT derives from IUnknown alone, so its pointer can be stored where the caller
    // expects an IUnknown.
    return EnumVariant::Make(std::move(values), reinterpret_cast<IEnumVARIANT**>(items));
  }

  ConnectionPoint growing_;
  ConnectionPoint first_free_;

 private:
  LONG count_ = 0;
  ComPtr<ITestDual> child_;
  // Holds the addresses of the two members above and is declared after them. The order here is the
  // order in which the container offers the points.
  ConnectionPoint* points_[2] = {&growing_, &first_free_};
};

// A sink that records the events it gets and may change the status argument, unadvise
// itself, or advise another sink while it is called.
class RecordingSink final : public ComObject<RecordingSink, IDispatch> {
 public:
  // DIID_TestEvents has no methods of its own, so the IDispatch pointer is the right answer for
  // it. The extra reference belongs to the caller, as with any successful query.
  HRESULT QueryInterfaceExtra(REFIID riid, void** out) {
    if (riid != DIID_TestEvents) return E_NOINTERFACE;
    *out = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT*,
                                   EXCEPINFO*, UINT*) override {
    // The entry starts as name, member identifier, locale and flags: "a:5:1024:1" is sink a,
    // member 5, LOCALE_USER_DEFAULT and DISPATCH_METHOD.
    std::string entry = name + ":" + std::to_string(id) + ":" + std::to_string(lcid) + ":" + std::to_string(flags);
    // Arguments arrive reversed: the last one is the status by reference.
    for (UINT i = params->cArgs; i-- > 0;) {
      const VARIANT& arg = params->rgvarg[i];
      if (arg.vt == (VT_BYREF | VT_I4)) {
        entry += ":status=" + std::to_string(*arg.plVal);
        // Runs after the old value went into the entry, so the log shows what this sink received,
        // and the next sink sees the change. Zero means leave the status alone.
        if (set_status) *arg.plVal = set_status;
      } else if (arg.vt == VT_BOOL) {
        entry += arg.boolVal ? ":true" : ":false";
      }
    }
    log->push_back(entry);
    // Comes after the entry is logged, so a callback that disconnects sinks, this one included,
    // does not affect what was recorded.
    if (on_call) on_call();
    return S_OK;
  }

  std::string name;
  // Borrowed from the test, so the vector must outlive the calls. It may stay null for a sink that
  // is never invoked.
  std::vector<std::string>* log = nullptr;
  LONG set_status = 0;
  std::function<void()> on_call;
};

ComPtr<RecordingSink> MakeSink(const std::string& name, std::vector<std::string>* log) {
  ComPtr<RecordingSink> sink;
  RecordingSink::Create(&sink);
  sink->name = name;
  sink->log = log;
  return sink;
}

class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_HR(S_OK, CTestDual::Create(&object_)); }

  // Calls a member by name with arguments in natural order; DispCall puts them into the reversed
  // form that Invoke expects. An unknown name returns its error before a call is made.
  HRESULT Call(const char16_t* name, WORD flags, std::vector<Variant> args, VARIANT* result) {
    DISPID id;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    HRESULT hr = object_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) return hr;
    // These are plain VARIANTs that clean up nothing. args stays alive until DispCall has
    // returned, so the strings and objects they refer to remain valid during the call.
    std::vector<VARIANT> raw(args.begin(), args.end());
    return DispCall(object_.Get(), id, flags, raw, result);
  }

  ComPtr<CTestDual> object_;
};

TEST_F(DispatchTest, NamesResolveWithoutRegardToCase) {
  struct Case {
    const char16_t* name;
    HRESULT hr;
    DISPID id;
  };
  const Case cases[] = {
      {u"Count", S_OK, 1},      {u"COUNT", S_OK, 1},     {u"subtract", S_OK, 3},
      {u"_newenum", S_OK, DISPID_NEWENUM}, {u"Missing", DISP_E_UNKNOWNNAME, DISPID_UNKNOWN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.name));
    // 99 is no expected identifier, so a failed lookup must have written DISPID_UNKNOWN itself.
    DISPID id = 99;
    LPOLESTR names[] = {const_cast<LPOLESTR>(c.name)};
    EXPECT_HR(c.hr, object_->GetIDsOfNames(IID_NULL, names, 1, 0, &id));
    EXPECT_EQ(c.id, id);
  }
  UINT count = 7;
  EXPECT_HR(S_OK, object_->GetTypeInfoCount(&count));
  EXPECT_EQ(0u, count);
}

TEST_F(DispatchTest, PropertiesAndMethodsTakeArgumentsInReverseOrder) {
  Variant result;
  ASSERT_HR(S_OK, Call(u"Count", DISPATCH_PROPERTYPUT, {Variant(LONG{3})}, &result));
  ASSERT_HR(S_OK, Call(u"Count", DISPATCH_PROPERTYGET, {}, result.Out()));
  EXPECT_EQ(VT_I4, result.vt);
  EXPECT_EQ(3, result.lVal);

  // Natural order (10, 4): Invoke sees them reversed and the member gets 10 - 4.
  ASSERT_HR(S_OK, Call(u"Subtract", DISPATCH_METHOD, {Variant(LONG{10}), Variant(LONG{4})}, result.Out()));
  EXPECT_EQ(6, result.lVal);
  // Arguments are coerced to the parameter types.
  ASSERT_HR(S_OK, Call(u"Subtract", DISPATCH_METHOD, {Variant(u"10"), Variant(2.0)}, result.Out()));
  // The text "10" becomes the LONG 10 and the double 2.0 becomes 2, hence 8.
  EXPECT_EQ(8, result.lVal);

  // Late-bound callers that cannot tell a property from a method pass both flags, and that must
  // still find the get row.
  ASSERT_HR(S_OK, Call(u"Flag", DISPATCH_PROPERTYGET | DISPATCH_METHOD, {}, result.Out()));
  EXPECT_EQ(VT_BOOL, result.vt);
  EXPECT_EQ(VARIANT_TRUE, result.boolVal);

  // A missing optional VARIANT arrives as VT_ERROR DISP_E_PARAMNOTFOUND.
  ASSERT_HR(S_OK, Call(u"Join", DISPATCH_METHOD, {Variant(u"ab")}, result.Out()));
  EXPECT_EQ(u"ab-ab", Bstr(result.bstrVal).View());
  ASSERT_HR(S_OK, Call(u"Join", DISPATCH_METHOD, {Variant(u"ab"), Variant(u"+")}, result.Out()));
  EXPECT_EQ(u"ab+ab", Bstr(result.bstrVal).View());
}

TEST_F(DispatchTest, ByReferenceAndObjectArguments) {
  LONG value = 21;
  Variant ref;
  // The variant carries only the address of value, so the doubled number appears in the local
  // variable and value must outlive the call.
  ref.vt = VT_BYREF | VT_I4;
  ref.plVal = &value;
  EXPECT_HR(S_OK, Call(u"Twice", DISPATCH_METHOD, {ref}, nullptr));
  EXPECT_EQ(42, value);
  // An [out] parameter needs a reference of its own type.
  EXPECT_HR(DISP_E_TYPEMISMATCH, Call(u"Twice", DISPATCH_METHOD, {Variant(LONG{1})}, nullptr));

  ComPtr<CTestDual> child;
  ASSERT_HR(S_OK, CTestDual::Create(&child));
  child->put_Count(5);
  // CTestDual reaches IUnknown through two interfaces, so a direct cast would be ambiguous; going
  // through ITestDual picks one path. Passed as a bare IUnknown, the child has to be asked for
  // ITestDual before putref_Child can get it.
  Variant child_arg(static_cast<IUnknown*>(static_cast<ITestDual*>(child.Get())));
  EXPECT_HR(S_OK, Call(u"Child", DISPATCH_PROPERTYPUTREF, {child_arg}, nullptr));
  Variant got;
  ASSERT_HR(S_OK, Call(u"Child", DISPATCH_PROPERTYGET, {}, got.Out()));
  ASSERT_EQ(VT_DISPATCH, got.vt);
  EXPECT_TRUE(IsSameObject(got.pdispVal, static_cast<ITestDual*>(child.Get())));
  // An object that lacks the parameter's interface is refused.
  ComPtr<RecordingSink> stranger = MakeSink("x", nullptr);
  // The sink answers IDispatch but not ITestDual, so having some dispatch interface is not enough.
  Variant wrong(static_cast<IUnknown*>(stranger.Get()));
  EXPECT_HR(DISP_E_TYPEMISMATCH, Call(u"Child", DISPATCH_PROPERTYPUTREF, {wrong}, nullptr));

  // References that point nowhere are refused, not followed.
  struct Case {
    const char16_t* member;
    WORD flags;
    VARTYPE vt;
  };
  // The rows take different ways through argument conversion: a number, two kinds of object
  // pointer and a nested VARIANT. Each would have to read through the pointer to go on.
  const Case kNullReferences[] = {
      {u"Twice", DISPATCH_METHOD, VT_BYREF | VT_I4},
      {u"Child", DISPATCH_PROPERTYPUTREF, VT_BYREF | VT_UNKNOWN},
      {u"Child", DISPATCH_PROPERTYPUTREF, VT_BYREF | VT_DISPATCH},
      {u"Child", DISPATCH_PROPERTYPUTREF, VT_BYREF | VT_VARIANT},
  };
  for (const Case& c : kNullReferences) {
    SCOPED_TRACE(c.vt);
    Variant nowhere;
    nowhere.vt = c.vt;
    nowhere.byref = nullptr;
    EXPECT_HR(DISP_E_TYPEMISMATCH, Call(c.member, c.flags, {nowhere}, nullptr));
  }
}

TEST_F(DispatchTest, ErrorsOfTheDispatchLayer) {
  Variant result;
  struct Case {
    const char* what;
    DISPID id;
    WORD flags;
    std::vector<Variant> args;
    HRESULT hr;
  };
  // The identifiers are given as numbers and not as names, because 77 belongs to no member and a
  // name lookup would stop before the call.
  std::vector<Case> cases;
  cases.push_back({"unknown member", 77, DISPATCH_METHOD, {}, DISP_E_MEMBERNOTFOUND});
  cases.push_back({"put of a read-only property", 2, DISPATCH_PROPERTYPUT, {Variant(true)}, DISP_E_MEMBERNOTFOUND});
  cases.push_back({"too few arguments", 3, DISPATCH_METHOD, {Variant(LONG{1})}, DISP_E_BADPARAMCOUNT});
  // The result of a get is not an argument, so Count takes none and one is already too many.
  cases.push_back({"too many arguments", 1, DISPATCH_PROPERTYGET, {Variant(LONG{1})}, DISP_E_BADPARAMCOUNT});
  cases.push_back({"text that is no number", 3, DISPATCH_METHOD, {Variant(u"x"), Variant(LONG{1})}, DISP_E_TYPEMISMATCH});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<VARIANT> raw(c.args.begin(), c.args.end());
    EXPECT_HR(c.hr, DispCall(object_.Get(), c.id, c.flags, raw, result.Out()));
  }

  // The argument at fault is reported by its index in the reversed list.
  Variant text(u"x");
  Variant one(LONG{1});
  // The last argument comes first in this list, so the text at index 1 is the first parameter of
  // Subtract. arg_err starts at 0, so the 1 shows that the index was reported.
  VARIANT reversed[] = {one, text};
  DISPPARAMS params{reversed, nullptr, 2, 0};
  UINT arg_err = 0;
  EXPECT_HR(DISP_E_TYPEMISMATCH, object_->Invoke(3, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, &arg_err));
  EXPECT_EQ(1u, arg_err);

  // A failing member becomes DISP_E_EXCEPTION with its code when the caller takes an EXCEPINFO.
  Variant negative(LONG{-1});
  // A property put passes its new value as a named argument with this identifier, hence one named
  // argument out of one in total.
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS put_params{&negative, &put, 1, 1};
  EXCEPINFO info{};
  EXPECT_HR(DISP_E_EXCEPTION,
            object_->Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYPUT, &put_params, nullptr, &info, nullptr));
  EXPECT_EQ(E_INVALIDARG, info.scode);
  EXPECT_HR(E_INVALIDARG, object_->Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYPUT, &put_params, nullptr, nullptr, nullptr));

  // Named arguments counted but not given are refused, not read.
  Variant seven(LONG{7});
  // Same call, but the list of names is null while its count says 1.
  DISPPARAMS unnamed{&seven, nullptr, 1, 1};
  EXPECT_HR(E_INVALIDARG,
            object_->Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYPUT, &unnamed, nullptr, nullptr, nullptr));
}

TEST_F(DispatchTest, NewEnumHandsOutASnapshot) {
  object_->put_Count(3);
  Variant result;
  ASSERT_HR(S_OK, DispCall(object_.Get(), DISPID_NEWENUM, DISPATCH_PROPERTYGET, {}, result.Out()));
  ASSERT_EQ(VT_UNKNOWN, result.vt);
  ComPtr<IEnumVARIANT> items;
  ASSERT_HR(S_OK, result.punkVal->QueryInterface(items.Out()));
  object_->put_Count(10);  // the snapshot does not change

  // The entries are plain LONG values that own nothing, so the array can be reused without
  // clearing it.
  VARIANT got[4];
  ULONG fetched = 0;
  EXPECT_HR(S_OK, items->Next(2, got, &fetched));
  EXPECT_EQ(2u, fetched);
  EXPECT_EQ(0, got[0].lVal);
  EXPECT_EQ(10, got[1].lVal);
  ComPtr<IEnumVARIANT> clone;
  // Taken after two of the three items were read, so the clone starts at the third, which is 20.
  ASSERT_HR(S_OK, items->Clone(clone.Out()));
  // One item is left of the four asked for: S_FALSE means fewer than requested, and fetched says
  // how many entries are valid.
  EXPECT_HR(S_FALSE, items->Next(4, got, &fetched));
  EXPECT_EQ(1u, fetched);
  EXPECT_EQ(20, got[0].lVal);
  // The clone kept its own position.
  EXPECT_HR(S_OK, clone->Next(1, got, nullptr));
  EXPECT_EQ(20, got[0].lVal);
  // The clone has already read its last item, so there is nothing left to skip. After Reset,
  // skipping exactly three reaches the end without passing it and is still S_OK.
  EXPECT_HR(S_FALSE, clone->Skip(5));
  EXPECT_HR(S_OK, clone->Reset());
  EXPECT_HR(S_OK, clone->Skip(3));
  EXPECT_HR(S_FALSE, clone->Next(1, got, &fetched));
  EXPECT_EQ(0u, fetched);
  // Without a count, a caller asking for two items could not learn that it got fewer, so a null
  // count is accepted for a single item only.
  EXPECT_HR(E_POINTER, clone->Next(2, got, nullptr));
}

TEST_F(DispatchTest, CookiePolicies) {
  std::vector<std::string> log;
  auto a = MakeSink("a", &log), b = MakeSink("b", &log), c = MakeSink("c", &log);
  DWORD ca, cb, cc;

  ConnectionPoint& growing = object_->growing_;
  ASSERT_HR(S_OK, growing.Advise(a.Get(), &ca));
  ASSERT_HR(S_OK, growing.Advise(b.Get(), &cb));
  EXPECT_EQ(1u, ca);
  EXPECT_EQ(2u, cb);
  // Cookie 1 is given back here, yet the next sink gets 3. A growing point does not hand out an
  // old number again, so the stale cookie is refused below instead of disconnecting another sink.
  ASSERT_HR(S_OK, growing.Unadvise(ca));
  ASSERT_HR(S_OK, growing.Advise(c.Get(), &cc));
  EXPECT_EQ(3u, cc);
  EXPECT_HR(CONNECT_E_NOCONNECTION, growing.Unadvise(ca));

  ConnectionPoint& first_free = object_->first_free_;
  ASSERT_HR(S_OK, first_free.Advise(a.Get(), &ca));
  ASSERT_HR(S_OK, first_free.Advise(b.Get(), &cb));
  ASSERT_HR(S_OK, first_free.Advise(c.Get(), &cc));
  EXPECT_EQ(1u, ca);
  EXPECT_EQ(2u, cb);
  EXPECT_EQ(3u, cc);
  // This policy fills the lowest gap: with 1 and 3 still taken, the next sink gets 2 again.
  ASSERT_HR(S_OK, first_free.Unadvise(2));
  DWORD again;
  ASSERT_HR(S_OK, first_free.Advise(a.Get(), &again));
  EXPECT_EQ(2u, again);

  // A sink without the interface cannot connect.
  struct Plain final : ComObject<Plain, ISupportErrorInfo> {
    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID) override { return S_FALSE; }
  };
  ComPtr<Plain> plain;
  Plain::Create(&plain);
  // Starts at 9 so that the test can see the refused connection set the cookie to 0.
  DWORD none = 9;
  EXPECT_HR(CONNECT_E_CANNOTCONNECT, growing.Advise(plain->GetControllingUnknown(), &none));
  EXPECT_EQ(0u, none);

  ComPtr<IEnumConnections> connections;
  ASSERT_HR(S_OK, growing.EnumConnections(connections.Out()));
  CONNECTDATA data[3];
  ULONG fetched = 0;
  EXPECT_HR(S_FALSE, connections->Next(3, data, &fetched));
  ASSERT_EQ(2u, fetched);
  EXPECT_EQ(2u, data[0].dwCookie);
  EXPECT_EQ(3u, data[1].dwCookie);
  // Each returned entry carries a reference that the caller has to release. The two left are b
  // with cookie 2 and c with cookie 3.
  for (ULONG i = 0; i < fetched; ++i) data[i].pUnk->Release();
}

TEST_F(DispatchTest, ContainerFindsPointsAndTheyShareTheObjectsLife) {
  ComPtr<IConnectionPointContainer> container = object_.As<IConnectionPointContainer>();
  ASSERT_TRUE(container);
  ComPtr<IConnectionPoint> point;
  ASSERT_HR(S_OK, container->FindConnectionPoint(DIID_TestEvents, point.Out()));
  IID iid;
  point->GetConnectionInterface(&iid);
  EXPECT_EQ(DIID_TestEvents, iid);
  // ITestDual is implemented by the object but is not the event interface of either point.
  EXPECT_HR(CONNECT_E_NOCONNECTION, container->FindConnectionPoint(IidOf<ITestDual>(), point.Out()));

  ComPtr<IEnumConnectionPoints> points;
  ASSERT_HR(S_OK, container->EnumConnectionPoints(points.Out()));
  IConnectionPoint* got[3];
  ULONG fetched = 0;
  EXPECT_HR(S_FALSE, points->Next(3, got, &fetched));
  EXPECT_EQ(2u, fetched);
  for (ULONG i = 0; i < fetched; ++i) got[i]->Release();

  // The point holds the object: releasing every other reference leaves it alive.
  ASSERT_HR(S_OK, container->FindConnectionPoint(DIID_TestEvents, point.Out()));
  // From here on the point is the only pointer left. It must still be able to lead back to its
  // container.
  container = nullptr;
  points = nullptr;
  object_ = nullptr;
  ComPtr<IConnectionPointContainer> back;
  ASSERT_HR(S_OK, point->GetConnectionPointContainer(back.Out()));
  EXPECT_TRUE(back);
}

TEST_F(DispatchTest, FiringPassesTheStatusAlongAndToleratesUnadviseDuringTheCall) {
  std::vector<std::string> log;
  auto a = MakeSink("a", &log), b = MakeSink("b", &log), c = MakeSink("c", &log);
  ConnectionPoint& point = object_->growing_;
  DWORD ca, cb, cc;
  point.Advise(a.Get(), &ca);
  point.Advise(b.Get(), &cb);
  point.Advise(c.Get(), &cc);
  // The status starts at 1 and a sets it to 4, so b must log 4. Sinks are called in the order they
  // were advised and share one variable.
  a->set_status = 4;
  // b unadvises itself and c while it is called: c is not called afterwards.
  b->on_call = [&] {
    // The list of sinks changes while the point is still going through it.
    point.Unadvise(cb);
    point.Unadvise(cc);
  };
  LONG status = 1;
  Variant status_arg;
  status_arg.vt = VT_BYREF | VT_I4;
  status_arg.plVal = &status;
  Variant before(false);
  // Natural order, status first. Firing reverses the arguments and the sink walks its list from
  // the end, so the status comes before the boolean in the log.
  VARIANT args[] = {status_arg, before};
  point.FireDispatch(5, args);
  const std::vector<std::string> expected = {"a:5:1024:1:status=1:false", "b:5:1024:1:status=4:false"};
  EXPECT_EQ(expected, log);
  EXPECT_EQ(4, status);
  EXPECT_FALSE(point.Sinks().empty());
  // Of the three sinks only a is left, since b removed itself and c.
  EXPECT_EQ(1u, point.Sinks().size());
  status_arg.vt = VT_EMPTY;  // the reference is not owned
}

}  // namespace
