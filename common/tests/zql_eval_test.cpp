// The client-side test of conditions and queries: fields, operators and operand types against
// an object, plain values, AND and OR, parameters, and the query's result parameter and
// sub-query.
#include <string>

#include "common/tests/zql_test_support.h"

namespace zql_test {
namespace {

// The three A identifiers differ in their last byte alone, so A0 < A1 < A2. The fixture object
// carries A1, which gives the ordering operators one neighbour below and one above.
constexpr const char16_t* kA1 = u"000000000000000000000000000000A1";
constexpr const char16_t* kA0 = u"000000000000000000000000000000A0";
constexpr const char16_t* kA2 = u"000000000000000000000000000000A2";
// B1, C1 and D1 are the parent, state and format that SetUp gives the fixture object, so a
// condition naming one of them on its own field must come out true.
constexpr const char16_t* kP1 = u"000000000000000000000000000000B1";
constexpr const char16_t* kS1 = u"000000000000000000000000000000C1";
constexpr const char16_t* kF1 = u"000000000000000000000000000000D1";
// The fixture object holds neither E1 nor E2 in any field. They serve as the operands that must
// not match, and later as the two parents that name each other.
constexpr const char16_t* kX = u"000000000000000000000000000000E1";
constexpr const char16_t* kY = u"000000000000000000000000000000E2";

// Results are compared exactly, so a match has to be written as -1. An answer of 1 would fail
// these tests although it is true in C++.
constexpr BOOL kTrue = -1;
constexpr BOOL kFalse = 0;

// The LONG parameter settles the variant's type, so a bare literal in a table becomes a VT_I4.
// Rows that want a double write Variant(5.0) themselves.
Variant Number(LONG value) {
  return Variant(value);
}

// Builds a one-dimensional array with lower bound 0 and hands it over to the returned variant;
// nothing here destroys it. The element type given at creation and the VT_I4 in the tag below must
// agree, because readers take the element size from them.
Variant Numbers(std::initializer_list<LONG> values) {
  Variant v;
  SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, static_cast<ULONG>(values.size()));
  LONG i = 0;
  for (LONG value : values) {
    // For VT_I4 the function copies the element from the address it gets, so passing the address
    // of the loop variable is fine.
    SafeArrayPutElement(array, &i, &value);
    ++i;
  }
  v.vt = VT_ARRAY | VT_I4;
  v.parray = array;
  return v;
}

// A default Variant is VT_EMPTY, which is a different type from VT_NULL. The tag alone makes the
// null value, as VT_NULL has no data member to fill.
Variant Null() {
  Variant v;
  v.vt = VT_NULL;
  return v;
}

// Sets the name and leaves the identifiers as Make gives them, so such an object is useful as an
// operand for Name but not for the identifier fields.
ComPtr<FakeObject> Named(const char16_t* name) {
  ComPtr<FakeObject> object = FakeObject::Make();
  object->name = name;
  return object;
}

// The test framework builds a new fixture for each test, so a test may set a failure, a delete
// date or links on object_ without the next test seeing it.
class EvaluationTest : public ZqlTest {
 protected:
  // The identifiers are stored under their field bit. ZMASK_CHILD is left out on purpose of the
  // tables: the rows on Child expect a field without a value, and giving it one here would turn
  // their results round.
  void SetUp() override {
    ZqlTest::SetUp();
    object_ = FakeObject::WithId(kA1);
    object_->ids[ZMASK_STATE] = Id(kS1);
    object_->ids[ZMASK_PARENT] = Id(kP1);
    object_->ids[ZMASK_CLASS] = ZKEY_FLD;
    object_->ids[ZMASK_FORMAT] = Id(kF1);
    object_->name = u"Proceso Alfa";
  }

  /// The outcome of [left op right] for value; *hr gets the answer's code.
  BOOL Test(const VARIANT& left, LONG op, const VARIANT& right, const VARIANT& value, HRESULT* hr,
            IZParameters* parameters = nullptr) {
    // A new node for each call keeps the rows of a table independent: no operand or operator is
    // left over from the row before.
    ComPtr<IZQLItem> item = NewItem();
    // The operator travels as a LONG and is cast here, which lets a row use a code outside the
    // enumeration, such as 7.
    item->Create(left, static_cast<ZQLOperator>(op), right);
    // 7 is neither of the two outcomes. Rows that expect a failure code also expect kFalse, so
    // IsValid has to write the result even when it refuses; if it left the variable alone, the 7
    // would show.
    BOOL result = 7;
    *hr = item->IsValid(value, parameters, &result);
    return result;
  }

  ComPtr<FakeObject> object_;
};

// ---------------------------------------------------------------------------------------------
// Objects

TEST_F(EvaluationTest, ObjectFieldsAgainstEveryOperandType) {
  // The parent stands second, behind an identifier that does not match, so the search has to go
  // past the first element to find it.
  ComPtr<FakeObjects> with_parent = FakeObjects::Make({FakeObject::WithId(kX), FakeObject::WithId(kP1)});
  ComPtr<FakeObjects> without_parent = FakeObjects::Make({FakeObject::WithId(kX)});
  // An automation object that offers no live-object interface. As an operand it must lead to
  // E_NOINTERFACE and not to a quiet mismatch.
  ComPtr<FakeAutomation> automation = FakeAutomation::Make({});
  struct Case {
    const char* title;
    const char16_t* field;
    LONG op;
    Variant right;
    HRESULT hr;
    BOOL result;
  };
  // Name is compared with case by = but without case by contains and LIKE. C selects Child, whose
  // null value gives false; had it selected Class, the same row would be true. A delete date of 0
  // equals 1899-12-30 00:00, the zero of automation dates, and is less than Date(1.0), one day
  // later. The type counts as well as the value: the double 0.0 is accepted for a date, the
  // integer 0 is refused.
  const Case kCases[] = {
      // Identifier fields, by text.
      {"class by key", u"Class", zqlOpEqual, Text(u".fld"), S_OK, kTrue},
      {"keys are read in any case", u"Class", zqlOpEqual, Text(u".FLD"), S_OK, kTrue},
      {"class differs", u"Class", zqlOpNotEqual, Text(u".fld"), S_OK, kFalse},
      {"another class", u"Class", zqlOpEqual, Text(u".prj"), S_OK, kFalse},
      {"the value stands left: A1 < A2", u"Id", zqlOpLess, Text(kA2), S_OK, kTrue},
      {"A1 > A2", u"Id", zqlOpGreater, Text(kA2), S_OK, kFalse},
      {"A1 >= A0", u"Id", zqlOpGreaterEqual, Text(kA0), S_OK, kTrue},
      {"A1 <= A1", u"Id", zqlOpLessEqual, Text(kA1), S_OK, kTrue},
      {"A1 < A0", u"Id", zqlOpLess, Text(kA0), S_OK, kFalse},
      {"state", u"State", zqlOpEqual, Text(kS1), S_OK, kTrue},
      {"format", u"Format", zqlOpEqual, Text(kF1), S_OK, kTrue},
      // Arrays, objects and collections.
      {"one of an array", u"Parent", zqlOpEqual, Texts({kX, kP1}), S_OK, kTrue},
      {"none of an array", u"Parent", zqlOpEqual, Texts({kX, kY}), S_OK, kFalse},
      {"in an array", u"Parent", zqlOpIn, Texts({kX, kP1}), S_OK, kTrue},
      {"not in an array", u"Parent", zqlOpNotIn, Texts({kX, kY}), S_OK, kTrue},
      {"not in, but there", u"Parent", zqlOpNotIn, Texts({kX, kP1}), S_OK, kFalse},
      {"in one text", u"Parent", zqlOpIn, Text(kP1), S_OK, kTrue},
      {"mixed variant array", u"Parent", zqlOpEqual,
       Values({Text(kX), Object(FakeObject::WithId(kP1).Get())}), S_OK, kTrue},
      {"an object", u"Parent", zqlOpEqual, Object(FakeObject::WithId(kP1).Get()), S_OK, kTrue},
      {"a null object is the null identifier", u"Parent", zqlOpEqual, Object(nullptr), S_OK, kFalse},
      {"a collection holding it", u"Parent", zqlOpEqual, Object(with_parent.Get(), VT_DISPATCH), S_OK, kTrue},
      {"in a collection", u"Parent", zqlOpIn, Object(with_parent.Get(), VT_DISPATCH), S_OK, kTrue},
      {"not in a collection", u"Parent", zqlOpNotIn, Object(without_parent.Get(), VT_DISPATCH), S_OK, kTrue},
      {"an automation object that is no live object", u"Parent", zqlOpEqual,
       Object(automation.Get(), VT_DISPATCH), E_NOINTERFACE, kFalse},
      // A field the object does not have leaves the test false, whatever the operator.
      {"null child", u"Child", zqlOpEqual, Text(kX), S_OK, kFalse},
      {"null child, not equal", u"Child", zqlOpNotEqual, Text(kX), S_OK, kFalse},
      {"null child, not in", u"Child", zqlOpNotIn, Texts({kX}), S_OK, kFalse},
      // Field names.
      {"a beginning names the field", u"Cl", zqlOpEqual, Text(u".fld"), S_OK, kTrue},
      {"C is Child", u"C", zqlOpEqual, Text(u".fld"), S_OK, kFalse},
      {"percent signs around", u"%Class%", zqlOpEqual, Text(u".fld"), S_OK, kTrue},
      {"empty is Id", u"", zqlOpEqual, Text(kA1), S_OK, kTrue},
      {"any case", u"CLASS", zqlOpEqual, Text(u".fld"), S_OK, kTrue},
      {"no such field", u"Foo", zqlOpEqual, Text(u".fld"), E_INVALIDARG, kFalse},
      {"longer than the name", u"Classes", zqlOpEqual, Text(u".fld"), E_INVALIDARG, kFalse},
      // What identifiers cannot be tested with.
      {"contains on an identifier", u"Class", zqlOpContains, Text(u".f"), E_INVALIDARG, kFalse},
      {"is child of: the parent's own parents are not known", u"Parent", zqlOpIsChildOf, Text(kP1), S_OK,
       kFalse},
      {"is child of, on a name", u"Name", zqlOpIsChildOf, Text(kP1), E_INVALIDARG, kFalse},
      {"a number", u"Class", zqlOpEqual, Number(5), E_INVALIDARG, kFalse},
      {"an array of numbers", u"Class", zqlOpEqual, Numbers({5}), E_INVALIDARG, kFalse},
      // Name.
      {"name", u"Name", zqlOpEqual, Text(u"Proceso Alfa"), S_OK, kTrue},
      {"name case counts", u"Name", zqlOpEqual, Text(u"proceso alfa"), S_OK, kFalse},
      {"name less", u"Name", zqlOpLess, Text(u"Z"), S_OK, kTrue},
      {"name greater", u"Name", zqlOpGreater, Text(u"Z"), S_OK, kFalse},
      {"name contains", u"Name", zqlOpContains, Text(u"ALFA"), S_OK, kTrue},
      {"name not contains", u"Name", zqlOpNotContains, Text(u"alfa"), S_OK, kFalse},
      {"name like", u"Name", zqlOpLike, Text(u"proc%_LFA"), S_OK, kTrue},
      {"name not like", u"Name", zqlOpLike, Text(u"%beta%"), S_OK, kFalse},
      {"name in", u"Name", zqlOpIn, Texts({u"x", u"Proceso Alfa"}), S_OK, kTrue},
      {"name not in", u"Name", zqlOpNotIn, Texts({u"x"}), S_OK, kTrue},
      {"name of an object", u"Name", zqlOpEqual, Object(Named(u"Proceso Alfa").Get()), S_OK, kTrue},
      {"a null object has an empty name", u"Name", zqlOpGreater, Object(nullptr), S_OK, kTrue},
      {"name and a number", u"Name", zqlOpEqual, Number(5), E_INVALIDARG, kFalse},
      // DeleteDate (the object was never deleted: 0).
      {"zero date text", u"DeleteDate", zqlOpEqual, Text(u"1899-12-30 00:00"), S_OK, kTrue},
      {"zero double", u"DeleteDate", zqlOpEqual, Variant(0.0), S_OK, kTrue},
      {"date less", u"DeleteDate", zqlOpLess, Variant::Date(1.0), S_OK, kTrue},
      {"date greater", u"DeleteDate", zqlOpGreater, Variant::Date(1.0), S_OK, kFalse},
      {"date in", u"DeleteDate", zqlOpIn, Values({Variant::Date(5.0), Variant::Date(0.0)}), S_OK, kTrue},
      {"date and a number", u"DeleteDate", zqlOpEqual, Number(0), E_INVALIDARG, kFalse},
      {"not a date", u"DeleteDate", zqlOpEqual, Text(u"no es fecha"), DISP_E_TYPEMISMATCH, kFalse},
      {"like on a date", u"DeleteDate", zqlOpLike, Text(u"%"), E_INVALIDARG, kFalse},
  };
  // Code and result are both checked with EXPECT, so one failing row does not hide the rows after
  // it; the trace names the row that failed.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.title);
    HRESULT hr = E_FAIL;
    BOOL result = Test(Text(c.field), c.op, c.right, Object(object_.Get()), &hr);
    EXPECT_HR(c.hr, hr);
    EXPECT_EQ(c.result, result);
  }
  // An object's name is taken in its editing form, an operand's in its normal form.
  ComPtr<FakeObject> other = Named(u"Proceso Alfa");
  // The Name rows above have already recorded forms on object_, so the record is emptied first.
  // The other object is new and has none.
  object_->name_forms.clear();
  HRESULT hr = S_OK;
  Test(Text(u"Name"), zqlOpEqual, Object(other.Get()), Object(object_.Get()), &hr);
  // Comparing whole vectors also checks the count: each name is asked for once in the comparison,
  // and a second request would add an entry and fail here.
  EXPECT_EQ(std::vector<ZDISPNAME>{ZDISPNAME_FOREDITING}, object_->name_forms);
  EXPECT_EQ(std::vector<ZDISPNAME>{ZDISPNAME_NORMAL}, other->name_forms);
}

// IS CHILD OF walks up the parent links of the object the field names (the object itself for
// Id): the plain operator to any depth, LEVELn OF at most n levels.
TEST_F(EvaluationTest, IsChildOfWalksUpTheParents) {
  // The chain built below is A1, then B1, F0's child F1, then F0 at the top. Counted from A1, the
  // parent B1 is level 1, F1 is level 2 and F0 is level 3.
  constexpr const char16_t* kRoot = u"000000000000000000000000000000F0";
  constexpr const char16_t* kGrand = u"000000000000000000000000000000F1";
  constexpr const char16_t* kState = u"000000000000000000000000000000F2";
  constexpr const char16_t* kAdmin = u"000000000000000000000000000000F3";
  ComPtr<FakeObject> root = FakeObject::WithId(kRoot);
  ComPtr<FakeObject> grand = FakeObject::WithId(kGrand);
  ComPtr<FakeObject> parent = FakeObject::WithId(kP1);
  ComPtr<FakeObject> state = FakeObject::WithId(kState);
  // The identifier says who the relative is, and the link lets the walk fetch that object and go
  // on from it. Setting the first without the second gives an ancestor that can be compared but
  // not passed.
  auto link = [](FakeObject* object, ULONG mask, FakeObject* other) {
    // The identifier is copied at this moment, so the other object must already have its own when
    // link is called.
    object->ids[mask] = other->ids[ZMASK_ID];
    object->links[mask] = ComPtr<IZObject>(other);
  };
  link(grand.Get(), ZMASK_PARENT, root.Get());
  link(parent.Get(), ZMASK_PARENT, grand.Get());
  link(object_.Get(), ZMASK_PARENT, parent.Get());
  state->ids[ZMASK_PARENT] = Id(kAdmin);  // not linked: the walk stops there
  link(object_.Get(), ZMASK_STATE, state.Get());
  // The ancestor is again the second element, so a match shows that the whole collection is
  // compared with each step of the walk.
  ComPtr<FakeObjects> holding_grand = FakeObjects::Make({FakeObject::WithId(kX), grand});

  struct Case {
    const char* title;
    const char16_t* field;
    LONG op;
    Variant right;
    BOOL result;
  };
  // The number in the operator is a limit and not an exact distance. F0 lies three steps above A1,
  // so level 2 misses it while level 3 and level 6 both find it. With Parent as the field the walk
  // starts at B1, whose first candidate is F1, so B1 is not below itself. The state's parent F3 is
  // compared by its identifier before its missing object would be needed, which makes that row
  // true.
  const Case kCases[] = {
      {"its parent", u"Id", zqlOpIsChildOf, Text(kP1), kTrue},
      {"its grandparent", u"Id", zqlOpIsChildOf, Text(kGrand), kTrue},
      {"the root", u"Id", zqlOpIsChildOf, Text(kRoot), kTrue},
      {"not a child of itself", u"Id", zqlOpIsChildOf, Text(kA1), kFalse},
      {"not below another", u"Id", zqlOpIsChildOf, Text(kX), kFalse},
      {"level 1: the parent", u"Id", zqlOpIsChildLevel1Of, Text(kP1), kTrue},
      {"level 1: not the grandparent", u"Id", zqlOpIsChildLevel1Of, Text(kGrand), kFalse},
      {"level 2: the grandparent", u"Id", zqlOpIsChildLevel2Of, Text(kGrand), kTrue},
      {"level 2: not the root", u"Id", zqlOpIsChildLevel2Of, Text(kRoot), kFalse},
      {"level 3: the root", u"Id", zqlOpIsChildLevel3Of, Text(kRoot), kTrue},
      {"level 6: the root", u"Id", zqlOpIsChildLevel6Of, Text(kRoot), kTrue},
      {"one of an array", u"Id", zqlOpIsChildOf, Texts({kX, kGrand}), kTrue},
      {"none of an array", u"Id", zqlOpIsChildOf, Texts({kX, kY}), kFalse},
      {"an object", u"Id", zqlOpIsChildOf, Object(grand.Get()), kTrue},
      {"a collection holding an ancestor", u"Id", zqlOpIsChildOf, Object(holding_grand.Get(), VT_DISPATCH),
       kTrue},
      {"a null object", u"Id", zqlOpIsChildOf, Object(nullptr), kFalse},
      {"the parent below the grandparent", u"Parent", zqlOpIsChildOf, Text(kGrand), kTrue},
      {"the parent is no child of itself", u"Parent", zqlOpIsChildOf, Text(kP1), kFalse},
      {"the state below a parent that is not linked", u"State", zqlOpIsChildOf, Text(kAdmin), kTrue},
      {"and no further", u"State", zqlOpIsChildOf, Text(kRoot), kFalse},
      {"no child", u"Child", zqlOpIsChildOf, Text(kP1), kFalse},
  };
  // S_OK is expected for all rows, since reaching the top, a missing link and an empty Child are
  // ordinary ways for the walk to end with false.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.title);
    HRESULT hr = E_FAIL;
    BOOL result = Test(Text(c.field), c.op, c.right, Object(object_.Get()), &hr);
    EXPECT_HR(S_OK, hr);
    EXPECT_EQ(c.result, result);
  }
  // Links that are not there are answers, not errors left for the caller.
  ComPtr<IErrorInfo> left_behind;
  // GetErrorInfo answers S_FALSE when the thread holds no error object. The rows above ran into
  // missing links, so an error object raised on the way and not taken back would be found here.
  EXPECT_HR(S_FALSE, GetErrorInfo(0, left_behind.Out()));

  // Parents that name each other end the walk.
  ComPtr<FakeObject> a = FakeObject::WithId(kX);
  // Together with the object above it this makes a loop of two: E1 has the parent E2, and E2 has
  // the parent E1.
  ComPtr<FakeObject> b = FakeObject::WithId(kY);
  link(a.Get(), ZMASK_PARENT, b.Get());
  link(b.Get(), ZMASK_PARENT, a.Get());
  HRESULT hr = E_FAIL;
  // F0 is not in the loop, so no step can match and the walk has to notice by itself that it is
  // going round. Without such an end this call would not return.
  EXPECT_EQ(kFalse, Test(Text(u"Id"), zqlOpIsChildOf, Text(kRoot), Object(a.Get()), &hr));
  EXPECT_HR(S_OK, hr);
  // E2 is the direct parent of E1, so it is found on the first step; the protection against loops
  // must not cost this answer.
  EXPECT_EQ(kTrue, Test(Text(u"Id"), zqlOpIsChildOf, Text(kY), Object(a.Get()), &hr));
  EXPECT_HR(S_OK, hr);
  // The two objects hold counted references to each other through their links. Without clearing
  // them, both would outlive the test.
  a->links.clear();
  b->links.clear();
}
// Tells apart three sources of failure: a left operand that names no field, a value that is not a
// live object, and a live object that fails when it is read.
TEST_F(EvaluationTest, ObjectsThatFailOrAreNoLiveObjects) {
  HRESULT hr = S_OK;
  // Left must name a field as text.
  EXPECT_EQ(kFalse, Test(Number(1), zqlOpEqual, Text(u".fld"), Object(object_.Get()), &hr));
  EXPECT_HR(E_INVALIDARG, hr);
  // The value must be a live object.
  ComPtr<FakeAutomation> automation = FakeAutomation::Make({});
  // The field and the operand are valid here, so the code can come from the value alone.
  Test(Text(u"Class"), zqlOpEqual, Text(u".fld"), Object(automation.Get(), VT_DISPATCH), &hr);
  EXPECT_HR(E_NOINTERFACE, hr);
  // The object's own failure is passed on.
  object_->failure = Code(0xC0400003);
  Test(Text(u"Class"), zqlOpEqual, Text(u".fld"), Object(object_.Get()), &hr);
  // The code reaches the caller unchanged, neither replaced by a general failure nor turned into a
  // plain false.
  EXPECT_HR(Code(0xC0400003), hr);
  // A null object is a plain value: compared as one.
  EXPECT_EQ(kFalse, Test(Text(u"Class"), zqlOpEqual, Text(u".fld"), Object(nullptr), &hr));
  // With a null object there is nothing to read a field from. The pointer itself is compared with
  // the text, which gives false and S_OK, unlike the automation object above that is refused.
  EXPECT_HR(S_OK, hr);
}

// ---------------------------------------------------------------------------------------------
// Plain values

TEST_F(EvaluationTest, PlainValuesStandLeftOfTheOperator) {
  // The value has a member of its own because here it, and not the node's left operand, is what
  // gets compared with the right side.
  struct Case {
    const char* title;
    Variant value;
    LONG op;
    Variant right;
    HRESULT hr;
    BOOL result;
  };
  Variant by_reference;
  LONG five = 5;
  // The variant holds the address of five and no number of its own, so five has to stay in scope
  // for as long as the variant is used.
  by_reference.vt = VT_BYREF | VT_I4;
  by_reference.plVal = &five;
  // Null behaves differently here than as a field of an object: null != 5 is true, while a null
  // Child is false for every operator tested. Null contains not even the empty text. In aXbXbc
  // LIKE a%b%c, the first % takes X and the second has to stretch over Xb before c fits. The codes
  // differ as well: IS CHILD OF and the unknown 7 are invalid arguments, while AND NOT and OR NOT
  // are known but not implemented.
  const Case kCases[] = {
      {"5 < 7", Number(5), zqlOpLess, Number(7), S_OK, kTrue},
      {"7 < 5", Number(7), zqlOpLess, Number(5), S_OK, kFalse},
      {"5 <= 5", Number(5), zqlOpLessEqual, Number(5), S_OK, kTrue},
      {"5 >= 7", Number(5), zqlOpGreaterEqual, Number(7), S_OK, kFalse},
      {"5 > 3", Number(5), zqlOpGreater, Number(3), S_OK, kTrue},
      {"5 != 5", Number(5), zqlOpNotEqual, Number(5), S_OK, kFalse},
      {"5 = 5.0", Number(5), zqlOpEqual, Variant(5.0), S_OK, kTrue},
      {"b > a", Text(u"b"), zqlOpGreater, Text(u"a"), S_OK, kTrue},
      {"case counts", Text(u"a"), zqlOpEqual, Text(u"A"), S_OK, kFalse},
      {"null = 5", Null(), zqlOpEqual, Number(5), S_OK, kFalse},
      {"null != 5", Null(), zqlOpNotEqual, Number(5), S_OK, kTrue},
      {"by reference", by_reference, zqlOpEqual, Number(5), S_OK, kTrue},
      {"contains", Text(u"Hola Mundo"), zqlOpContains, Text(u"MUNDO"), S_OK, kTrue},
      {"not contains, there", Text(u"Hola Mundo"), zqlOpNotContains, Text(u"mundo"), S_OK, kFalse},
      {"not contains", Text(u"Hola Mundo"), zqlOpNotContains, Text(u"xyz"), S_OK, kTrue},
      {"contains in a number's text", Number(12345), zqlOpContains, Text(u"234"), S_OK, kTrue},
      {"null contains nothing", Null(), zqlOpContains, Text(u""), S_OK, kFalse},
      {"null does not contain", Null(), zqlOpNotContains, Text(u"x"), S_OK, kTrue},
      {"like one character", Text(u"abc"), zqlOpLike, Text(u"a_c"), S_OK, kTrue},
      {"like a start", Text(u"abc"), zqlOpLike, Text(u"A%"), S_OK, kTrue},
      {"like a middle", Text(u"abc"), zqlOpLike, Text(u"%B%"), S_OK, kTrue},
      {"like an end that is not", Text(u"abc"), zqlOpLike, Text(u"%d"), S_OK, kFalse},
      {"like with backtracking", Text(u"aXbXbc"), zqlOpLike, Text(u"a%b%c"), S_OK, kTrue},
      {"like is the whole text", Text(u"abc"), zqlOpLike, Text(u"ab"), S_OK, kFalse},
      {"empty like percent", Text(u""), zqlOpLike, Text(u"%"), S_OK, kTrue},
      {"like an empty pattern", Text(u"a"), zqlOpLike, Text(u""), S_OK, kFalse},
      {"in numbers", Number(5), zqlOpIn, Numbers({1, 5}), S_OK, kTrue},
      {"not in numbers", Number(5), zqlOpNotIn, Numbers({1, 2}), S_OK, kTrue},
      {"in variants", Text(u"x"), zqlOpIn, Values({Number(1), Text(u"x")}), S_OK, kTrue},
      {"in one value", Text(u"x"), zqlOpIn, Text(u"x"), S_OK, kTrue},
      {"in texts", Text(u"y"), zqlOpIn, Texts({u"a", u"x"}), S_OK, kFalse},
      {"is child of", Number(5), zqlOpIsChildOf, Number(5), E_INVALIDARG, kFalse},
      {"is child of level 1", Number(5), zqlOpIsChildLevel1Of, Number(7), E_INVALIDARG, kFalse},
      {"code 7", Number(5), 7, Number(5), E_INVALIDARG, kFalse},
      {"and not", Number(5), zqlOpAndNot, Number(5), E_NOTIMPL, kFalse},
      {"or not", Number(5), zqlOpOrNot, Number(5), E_NOTIMPL, kFalse},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.title);
    HRESULT hr = E_FAIL;
    // The left operand is the same text in each row and takes no part in the outcome, because a
    // plain value has no fields to name.
    BOOL result = Test(Text(u"Valor"), c.op, c.right, c.value, &hr);
    EXPECT_HR(c.hr, hr);
    EXPECT_EQ(c.result, result);
  }
  ComPtr<IZQLItem> item = NewItem();
  // A node insists on a place for its result. A query does not, as its return code already carries
  // the answer.
  EXPECT_HR(E_POINTER, item->IsValid(Number(1), nullptr, nullptr));
}

// ---------------------------------------------------------------------------------------------
// AND and OR

TEST_F(EvaluationTest, AndAndOrStopAsSoonAsTheOutcomeIsKnown) {
  // Wraps a leaf as an operand. The dispatch variant is what marks the operand as a node to be
  // tested; other operands are converted to booleans.
  auto node = [&](const char16_t* field, const char16_t* value) {
    return Object(Leaf(field, zqlOpEqual, Text(value)).Get(), VT_DISPATCH);
  };
  struct Case {
    const char* title;
    Variant left;
    LONG op;
    Variant right;
    HRESULT hr;
    BOOL result;
  };
  // The unknown field Foo works as a tripwire: testing it gives E_INVALIDARG, so S_OK proves that
  // it was skipped, and the row "or goes on" proves that it does fail when reached. A false node
  // ends with S_OK and a false result, while plain false operands end with S_FALSE. Text counts as
  // a boolean if it converts, as True and -1 do; x does not and gives a type mismatch.
  const Case kCases[] = {
      {"both true", node(u"Class", u".fld"), zqlOpAnd, node(u"Name", u"Proceso Alfa"), S_OK, kTrue},
      {"right false", node(u"Class", u".fld"), zqlOpAnd, node(u"Name", u"x"), S_OK, kFalse},
      // The right side is never tested once the left decides: its bad field does not show.
      {"and stops", node(u"Class", u".prj"), zqlOpAnd, node(u"Foo", u"x"), S_OK, kFalse},
      {"or stops", node(u"Class", u".fld"), zqlOpOr, node(u"Foo", u"x"), S_OK, kTrue},
      {"or goes on", node(u"Class", u".prj"), zqlOpOr, node(u"Foo", u"x"), E_INVALIDARG, kFalse},
      // Operands that are not nodes count as booleans: S_OK when true, S_FALSE when false.
      {"true and a node", Variant(true), zqlOpAnd, node(u"Class", u".fld"), S_OK, kTrue},
      {"false or false", Variant(false), zqlOpOr, Variant(false), S_FALSE, kFalse},
      {"text true", Text(u"True"), zqlOpAnd, Text(u"-1"), S_OK, kTrue},
      {"no boolean", Text(u"x"), zqlOpAnd, Variant(true), DISP_E_TYPEMISMATCH, kFalse},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.title);
    HRESULT hr = E_FAIL;
    BOOL result = Test(c.left, c.op, c.right, Object(object_.Get()), &hr);
    EXPECT_HR(c.hr, hr);
    EXPECT_EQ(c.result, result);
  }

  // Testing does not change the tree.
  ComPtr<IZQLItem> item = NewItem();
  // The text -1 must be converted to a boolean to be tested, which is the moment at which a
  // careless evaluation could store the converted value back.
  item->Create(Text(u"-1"), zqlOpOr, Variant(false));
  BOOL result = 0;
  EXPECT_HR(S_OK, item->IsValid(Number(1), nullptr, &result));
  Variant left;
  item->get_Left(&left);
  // The operand is still text. A stored VT_BOOL would change how the node is later described or
  // written.
  EXPECT_EQ(VT_BSTR, left.vt);
}

// ---------------------------------------------------------------------------------------------
// Parameters

TEST_F(EvaluationTest, ARightOperandNamingAParameterStandsForItsValue) {
  ComPtr<IZParameters> parameters = NewParameters();
  Bstr clase(u"Clase"), salida(u"Salida"), consulta(u"Consulta");
  parameters->CreateParameter2(clase, Text(u".fld"), 0, zqlDirInput);
  // The value .prj differs from the object's class .fld, so a real comparison would be false. The
  // expected true therefore shows that the value of an output parameter is not looked at.
  parameters->CreateParameter2(salida, Text(u".prj"), 0, zqlDirOutput);
  parameters->CreateParameter2(consulta, Object(NewQuery().Get(), VT_DISPATCH), 0, zqlDirInput);
  struct Case {
    const char16_t* right;
    BOOL with_parameters;
    BOOL without_parameters;
  };
  // Without the list, Clase is just text that differs from .fld, so the first three rows turn
  // false. The last row is the same both ways, since a text found under no parameter name is used
  // as it stands.
  const Case kCases[] = {
      {u"Clase", kTrue, kFalse},
      // An output parameter and one whose value is a query make the node true at once.
      {u"Salida", kTrue, kFalse},
      {u"Consulta", kTrue, kFalse},
      // Text that names no parameter is the value itself.
      {u".fld", kTrue, kTrue},
  };
  // Each row runs twice on the same object, with the list and without it, so the difference
  // between the two results comes from the parameters alone.
  for (const Case& c : kCases) {
    SCOPED_TRACE(Utf8(c.right));
    HRESULT hr = E_FAIL;
    EXPECT_EQ(c.with_parameters,
              Test(Text(u"Class"), zqlOpEqual, Text(c.right), Object(object_.Get()), &hr, parameters.Get()));
    EXPECT_HR(S_OK, hr);
    EXPECT_EQ(c.without_parameters,
              Test(Text(u"Class"), zqlOpEqual, Text(c.right), Object(object_.Get()), &hr));
  }
  // Parameters also stand in for values inside AND and OR.
  HRESULT hr = E_FAIL;
  // With Clase standing for .fld, this leaf is false and the next one is true. AND is then false
  // by its left side, and OR has to go on to the right side to become true.
  ComPtr<IZQLItem> differs = Leaf(u"Class", zqlOpNotEqual, Text(u"Clase"));
  ComPtr<IZQLItem> equals = Leaf(u"Class", zqlOpEqual, Text(u"Clase"));
  EXPECT_EQ(kFalse, Test(Object(differs.Get(), VT_DISPATCH), zqlOpAnd, Object(equals.Get(), VT_DISPATCH),
                         Object(object_.Get()), &hr, parameters.Get()));
  EXPECT_EQ(kTrue, Test(Object(differs.Get(), VT_DISPATCH), zqlOpOr, Object(equals.Get(), VT_DISPATCH),
                        Object(object_.Get()), &hr, parameters.Get()));
  EXPECT_HR(S_OK, hr);
}

// ---------------------------------------------------------------------------------------------
// Queries

TEST_F(EvaluationTest, AQueryMatchesByItsConditionOrItsSubQuery) {
  ComPtr<IZQL> query = NewQuery();
  BOOL result = 7;
  // A query without condition and sub-query matches nothing: it answers S_FALSE and replaces the 7
  // with false.
  EXPECT_HR(S_FALSE, query->IsValid(Object(object_.Get()), nullptr, &result));
  EXPECT_EQ(kFalse, result);
  // The result pointer may be null here, because S_OK and S_FALSE already tell the two outcomes
  // apart.
  EXPECT_HR(S_FALSE, query->IsValid(Object(object_.Get()), nullptr, nullptr));

  query->Condition(Bstr(u"Class").Get(), zqlOpEqual, Text(u".prj"));
  EXPECT_HR(S_FALSE, query->IsValid(Object(object_.Get()), nullptr, &result));
  ComPtr<IZQL> sub = NewQuery();
  // LIKE ignores case, so proceso% fits the name Proceso Alfa.
  sub->Condition(Bstr(u"Name").Get(), zqlOpLike, Text(u"proceso%"));
  query->putref_SubZQL(sub.Get());
  // The condition on .prj is still in place and still false, so this match comes from the
  // sub-query alone.
  EXPECT_HR(S_OK, query->IsValid(Object(object_.Get()), nullptr, &result));
  EXPECT_EQ(kTrue, result);
  // The query's failure is the condition's.
  query->Condition(Bstr(u"Foo").Get(), zqlOpEqual, Text(u".prj"));
  // The sub-query would match, yet the failure of the condition is returned: an error is not
  // covered up by a later match.
  EXPECT_HR(E_INVALIDARG, query->IsValid(Object(object_.Get()), nullptr, &result));
}

TEST_F(EvaluationTest, TheResultParameterStandsForTheQuery) {
  ComPtr<IZQL> query = NewQuery();
  // The name has to be set before CreateResult. It becomes part of the parameter's name, Q_Result,
  // and setting it later would drop the parameter.
  query->put_Name(Bstr(u"Q").Get());
  ComPtr<IZParameter> result_parameter;
  query->CreateResult(result_parameter.Out());
  query->Condition(Bstr(u"Parent").Get(), zqlOpIn, Text(u"Q_Result"));
  ComPtr<IZParameters> parameters = NewParameters();
  BOOL result = 0;
  // The list passed in is empty, so the query itself has to supply Q_Result. The object's parent
  // B1 is not equal to that text; the match comes from the parameter standing for the query.
  EXPECT_HR(S_OK, query->IsValid(Object(object_.Get()), parameters.Get(), &result));
  EXPECT_EQ(kTrue, result);
  // The caller's list is not changed.
  ComPtr<IZParameter> added;
  // The query's own parameter was visible during the test only. Finding it here would mean that
  // testing an object had altered the caller's list.
  EXPECT_HR(E_INVALIDARG, parameters->GetParameter(Bstr(u"Q_Result").Get(), added.Out()));
  // Without parameters the name is compared as an identifier.
  EXPECT_HR(S_FALSE, query->IsValid(Object(object_.Get()), nullptr, &result));
}

TEST_F(EvaluationTest, BuiltQueriesTellWhichObjectsBelong) {
  // What a live collection asks: does an object that was created or changed belong?
  ComPtr<IZQL> folders = NewQuery();
  folders->Condition(Bstr(u"Class").Get(), zqlOpEqual, Text(u".fld"));
  // The filter must follow Condition: it joins the delete date to the tree that is there, whereas
  // Condition replaces the whole tree.
  folders->FilterDeleted(-1);
  BOOL result = 0;
  EXPECT_HR(S_OK, folders->IsValid(Object(object_.Get()), nullptr, &result));
  // Any date other than 0 will do, since the filter compares the delete date with the zero date.
  object_->delete_date = 45000.5;
  EXPECT_HR(S_FALSE, folders->IsValid(Object(object_.Get()), nullptr, &result));

  ComPtr<IZQL> children = NewQuery();
  ComPtr<IZParameters> parameters = NewParameters();
  // With a list given, the tree holds the parameter names Parent and Class, and the values B1 and
  // .rflw go into the list. The same list must therefore be passed to IsValid, or the names would
  // be compared as identifiers.
  children->ReadChildren(Text(kP1), Text(u".rflw"), 0, parameters.Get(), 0);
  ComPtr<FakeObject> relation = FakeObject::WithId(kX);
  relation->ids[ZMASK_PARENT] = Id(kP1);
  relation->ids[ZMASK_CLASS] = ZKEY_RFLW;
  EXPECT_HR(S_OK, children->IsValid(Object(relation.Get()), parameters.Get(), &result));
  // Only the parent changes, so the class condition still holds and the new answer comes from the
  // parent condition.
  relation->ids[ZMASK_PARENT] = Id(kY);
  EXPECT_HR(S_FALSE, children->IsValid(Object(relation.Get()), parameters.Get(), &result));
}

}  // namespace
}  // namespace zql_test
