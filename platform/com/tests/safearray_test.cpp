/*
 * Exercises one-dimensional SAFEARRAYs: creation, bounds, element copies, reference counts, locks,
 * deep copies, and conversion to and from byte strings. Ownership is observed from outside: string
 * elements by comparing pointers, interface elements by the count that a stack object keeps.
 * Arrays are mostly handed to a scope guard as soon as they exist, so a failed assertion still
 * destroys them; the lock test instead passes its array to a variant, whose clearing destroys it.
 * Element data is also read straight from pvData, where position 0 is the element at the lower
 * bound.
 */
#include "platform/com/safearray.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "testing/hr_matchers.h"

namespace {

// Counts its references; lives on the stack of the test.
class CountedObject final : public IUnknown {
 public:
  // Answers for IUnknown alone; other interfaces get a null pointer with the error, as COM
  // requires.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (riid != IidOf<IUnknown>()) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    *object = this;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  // Reaching zero deletes nothing, because the object belongs to the test's stack frame.
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }
  ULONG refs() const { return refs_; }

 private:
  // The test's own reference, so n other holders show as a count of n + 1.
  ULONG refs_ = 1;
};

// Destroys the array when the test leaves, whatever it asserted.
struct ArrayOwner {
  SAFEARRAY* array;
  ~ArrayOwner() {
    // The null check comes before cLocks is read. Remaining locks are then undone, since
    // SafeArrayDestroy refuses a locked array.
    if (array) {
      while (array->cLocks) SafeArrayUnlock(array);
      SafeArrayDestroy(array);
    }
  }
};

TEST(SafeArrayTest, VectorsKeepTheirTypeAndBounds) {
  struct Case {
    VARTYPE vt;
    ULONG element_size;
    USHORT kind;  // the FADF_ flag that says how elements are owned, or 0
  };
  const Case cases[] = {
      {VT_UI1, 1, 0},
      {VT_I2, 2, 0},
      {VT_BOOL, 2, 0},
      {VT_I4, 4, 0},
      {VT_R4, 4, 0},
      {VT_ERROR, 4, 0},
      {VT_R8, 8, 0},
      {VT_DATE, 8, 0},
      {VT_CY, 8, 0},
      {VT_I8, 8, 0},
      {VT_DECIMAL, 16, 0},
      {VT_BSTR, sizeof(BSTR), FADF_BSTR},
      {VT_UNKNOWN, sizeof(IUnknown*), FADF_UNKNOWN},
      {VT_DISPATCH, sizeof(IUnknown*), FADF_DISPATCH},
      {VT_VARIANT, sizeof(VARIANT), FADF_VARIANT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "vt " << c.vt);
    // Lower bound -2 with 5 elements gives indexes -2 to 2: the upper bound is -2 + 5 - 1.
    ArrayOwner owner{SafeArrayCreateVector(c.vt, -2, 5)};
    SAFEARRAY* array = owner.array;
    ASSERT_NE(nullptr, array);
    EXPECT_EQ(1u, SafeArrayGetDim(array));
    EXPECT_EQ(c.element_size, array->cbElements);
    // An exact comparison, so a further feature bit would fail it too.
    EXPECT_EQ(c.kind | FADF_HAVEVARTYPE, array->fFeatures);
    VARTYPE vt = VT_EMPTY;
    EXPECT_HR(S_OK, SafeArrayGetVartype(array, &vt));
    EXPECT_EQ(c.vt, vt);
    LONG lower = 0, upper = 0;
    EXPECT_HR(S_OK, SafeArrayGetLBound(array, 1, &lower));
    EXPECT_HR(S_OK, SafeArrayGetUBound(array, 1, &upper));
    EXPECT_EQ(-2, lower);
    EXPECT_EQ(2, upper);
    // Zero-filled.
    EXPECT_EQ(std::string(5 * c.element_size, '\0'),
              std::string(static_cast<const char*>(array->pvData), 5 * c.element_size));
  }
  // None of these can be an element type. The function returns a pointer and no HRESULT, so null
  // is the whole answer.
  for (VARTYPE vt : {VARTYPE(VT_EMPTY), VARTYPE(VT_NULL), VARTYPE(VT_VOID), VARTYPE(VT_BYREF | VT_I4)}) {
    SCOPED_TRACE(testing::Message() << "vt " << vt);
    EXPECT_EQ(nullptr, SafeArrayCreateVector(vt, 0, 1));
  }
}

TEST(SafeArrayTest, IndexesOutsideTheBoundsAreRefused) {
  ArrayOwner owner{SafeArrayCreateVector(VT_I4, 5, 3)};
  SAFEARRAY* array = owner.array;
  struct Case {
    LONG index;
    HRESULT hr;
  };
  // Lower bound 5 and 3 elements make 5, 6 and 7 valid; 4 and 8 are the nearest indexes outside.
  const Case cases[] = {
      {4, DISP_E_BADINDEX}, {5, S_OK}, {7, S_OK}, {8, DISP_E_BADINDEX}, {-5, DISP_E_BADINDEX}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    // Derived from the index, so positions hold different values: 50 at index 5, 70 at index 7.
    LONG value = c.index * 10;
    EXPECT_HR(c.hr, SafeArrayPutElement(array, &c.index, &value));
    LONG read = 0;
    EXPECT_HR(c.hr, SafeArrayGetElement(array, &c.index, &read));
    if (c.hr == S_OK) {
      EXPECT_EQ(value, read);
    }
  }
  LONG bound = 0;
  // Dimensions are numbered from 1, so 0 is too low and 2 too high for a vector.
  EXPECT_HR(DISP_E_BADINDEX, SafeArrayGetLBound(array, 0, &bound));
  EXPECT_HR(DISP_E_BADINDEX, SafeArrayGetUBound(array, 2, &bound));
  EXPECT_HR(E_INVALIDARG, SafeArrayGetLBound(nullptr, 1, &bound));
  EXPECT_EQ(0u, SafeArrayGetDim(nullptr));

  // An empty vector has no valid index; its upper bound is below its lower bound.
  ArrayOwner empty{SafeArrayCreateVector(VT_I4, 0, 0)};
  ASSERT_NE(nullptr, empty.array);
  EXPECT_HR(S_OK, SafeArrayGetUBound(empty.array, 1, &bound));
  // Lower bound 0 plus 0 elements minus 1.
  EXPECT_EQ(-1, bound);
  const LONG zero = 0;
  LONG value = 0;
  EXPECT_HR(DISP_E_BADINDEX, SafeArrayGetElement(empty.array, &zero, &value));
}

TEST(SafeArrayTest, StringElementsAreCopiedInAndOut) {
  ArrayOwner owner{SafeArrayCreateVector(VT_BSTR, 0, 2)};
  SAFEARRAY* array = owner.array;
  const LONG first = 0, second = 1;

  // Three bytes are no whole number of UTF-16 units, so the length must be carried over in bytes.
  BSTR text = SysAllocStringByteLen("odd", 3);
  // A BSTR is put as itself, not through a pointer.
  ASSERT_HR(S_OK, SafeArrayPutElement(array, &first, text));
  BSTR stored = static_cast<BSTR*>(array->pvData)[0];
  // Different pointers show that the array holds a copy, which leaves text for the caller to free.
  EXPECT_NE(text, stored);
  EXPECT_EQ(3u, SysStringByteLen(stored));
  SysFreeString(text);

  BSTR read = nullptr;
  ASSERT_HR(S_OK, SafeArrayGetElement(array, &first, &read));
  EXPECT_NE(stored, read);
  // Four bytes compare the three characters and the zero byte after them.
  EXPECT_EQ(0, std::memcmp("odd", read, 4));
  SysFreeString(read);

  // Putting an element's own value over itself, and putting null.
  ASSERT_HR(S_OK, SafeArrayPutElement(array, &first, stored));
  // The source was the very string being replaced, so the copy has to be made before the old value
  // is freed.
  EXPECT_EQ(0, std::memcmp("odd", static_cast<BSTR*>(array->pvData)[0], 4));
  ASSERT_HR(S_OK, SafeArrayPutElement(array, &second, nullptr));
  read = SysAllocString(u"overwritten");
  // Keeps the string reachable: GetElement overwrites read without freeing what it held.
  BSTR before = read;
  ASSERT_HR(S_OK, SafeArrayGetElement(array, &second, &read));
  EXPECT_EQ(nullptr, read);
  SysFreeString(before);
}

TEST(SafeArrayTest, InterfaceElementsHoldReferences) {
  CountedObject first_object, second_object;
  {
    ArrayOwner owner{SafeArrayCreateVector(VT_UNKNOWN, 1, 2)};
    SAFEARRAY* array = owner.array;
    const LONG one = 1, two = 2;
    ASSERT_HR(S_OK, SafeArrayPutElement(array, &one, static_cast<IUnknown*>(&first_object)));
    ASSERT_HR(S_OK, SafeArrayPutElement(array, &two, static_cast<IUnknown*>(&first_object)));
    // The test's reference plus one for each of the two elements.
    EXPECT_EQ(3u, first_object.refs());

    IUnknown* read = nullptr;
    ASSERT_HR(S_OK, SafeArrayGetElement(array, &one, &read));
    EXPECT_EQ(&first_object, read);
    EXPECT_EQ(4u, first_object.refs());
    // GetElement added a reference for its caller, which is given back here.
    read->Release();

    ASSERT_HR(S_OK, SafeArrayPutElement(array, &two, static_cast<IUnknown*>(&second_object)));
    // Overwriting element 2 released the first object, 3 to 2, and took a reference on the second,
    // 1 to 2.
    EXPECT_EQ(2u, first_object.refs());
    EXPECT_EQ(2u, second_object.refs());

    SAFEARRAY* copy = nullptr;
    ASSERT_HR(S_OK, SafeArrayCopy(array, &copy));
    // The copied array holds references of its own, one per element.
    EXPECT_EQ(3u, first_object.refs());
    EXPECT_EQ(3u, second_object.refs());
    EXPECT_HR(S_OK, SafeArrayDestroy(copy));
    EXPECT_EQ(2u, first_object.refs());
  }
  EXPECT_EQ(1u, first_object.refs());
  EXPECT_EQ(1u, second_object.refs());
}

TEST(SafeArrayTest, VariantElementsAreCopiedAndCleared) {
  CountedObject object;
  {
    ArrayOwner owner{SafeArrayCreateVector(VT_VARIANT, 0, 2)};
    SAFEARRAY* array = owner.array;
    const LONG first = 0, second = 1;
    Variant text(u"text");
    ASSERT_HR(S_OK, SafeArrayPutElement(array, &first, &text));
    Variant holder(static_cast<IUnknown*>(&object));
    ASSERT_HR(S_OK, SafeArrayPutElement(array, &second, &holder));
    // One each for the test, holder and the array element.
    EXPECT_EQ(3u, object.refs());

    // What GetElement is given is overwritten, not cleared: it may hold garbage.
    VARIANT read;
    std::memset(&read, 0xAB, sizeof read);
    ASSERT_HR(S_OK, SafeArrayGetElement(array, &first, &read));
    EXPECT_EQ(VT_BSTR, read.vt);
    EXPECT_NE(text.bstrVal, read.bstrVal);
    EXPECT_EQ(u"text", std::u16string(read.bstrVal));
    // A plain VARIANT has no destructor, so its string is freed by hand.
    VariantClear(&read);

    SAFEARRAY* copy = nullptr;
    ASSERT_HR(S_OK, SafeArrayCopy(array, &copy));
    const VARIANT* copied = static_cast<const VARIANT*>(copy->pvData);
    EXPECT_NE(static_cast<const VARIANT*>(array->pvData)[0].bstrVal, copied[0].bstrVal);
    EXPECT_EQ(4u, object.refs());
    EXPECT_HR(S_OK, SafeArrayDestroy(copy));
    EXPECT_EQ(3u, object.refs());
  }
  EXPECT_EQ(1u, object.refs());
}

TEST(SafeArrayTest, LockedArraysCannotBeDestroyed) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, 1);
  ASSERT_NE(nullptr, array);
  void* data = nullptr;
  ASSERT_HR(S_OK, SafeArrayAccessData(array, &data));
  EXPECT_EQ(array->pvData, data);
  ASSERT_HR(S_OK, SafeArrayAccessData(array, &data));
  // Locks are counted, so each access needs its own unaccess.
  EXPECT_EQ(2u, array->cLocks);
  EXPECT_HR(DISP_E_ARRAYISLOCKED, SafeArrayDestroy(array));

  // A variant that holds a locked array cannot be cleared either, and keeps it.
  Variant holder;
  holder.vt = VT_ARRAY | VT_BSTR;
  // Assigned directly, without a copy: clearing holder is what destroys the array.
  holder.parray = array;
  EXPECT_HR(DISP_E_ARRAYISLOCKED, VariantClear(&holder));
  EXPECT_EQ(VT_ARRAY | VT_BSTR, holder.vt);

  EXPECT_HR(S_OK, SafeArrayUnaccessData(array));
  EXPECT_HR(S_OK, SafeArrayUnaccessData(array));
  // Both locks are gone, so a third release has nothing to undo.
  EXPECT_HR(E_UNEXPECTED, SafeArrayUnaccessData(array));
  EXPECT_HR(S_OK, VariantClear(&holder));
  EXPECT_EQ(VT_EMPTY, holder.vt);
  EXPECT_HR(S_OK, SafeArrayDestroy(nullptr));
}

TEST(SafeArrayTest, CopiesAreDeep) {
  // A non-null start value shows that copying a null array really stores null.
  SAFEARRAY* none = reinterpret_cast<SAFEARRAY*>(1);
  EXPECT_HR(S_OK, SafeArrayCopy(nullptr, &none));
  EXPECT_EQ(nullptr, none);

  ArrayOwner owner{SafeArrayCreateVector(VT_BSTR, 3, 2)};
  const LONG index = 4;
  Bstr text(u"deep");
  ASSERT_HR(S_OK, SafeArrayPutElement(owner.array, &index, text.Get()));

  Variant holder;
  holder.vt = VT_ARRAY | VT_BSTR;
  // Shares the owner's array without copying it, until vt is reset below.
  holder.parray = owner.array;
  Variant copy;
  ASSERT_HR(S_OK, VariantCopy(&copy, &holder));
  holder.vt = VT_EMPTY;  // the owner destroys the original
  ASSERT_NE(owner.array, copy.parray);
  LONG lower = 0;
  EXPECT_HR(S_OK, SafeArrayGetLBound(copy.parray, 1, &lower));
  EXPECT_EQ(3, lower);
  // Position 1 is index 4, as the lower bound is 3.
  BSTR original = static_cast<BSTR*>(owner.array->pvData)[1];
  BSTR copied = static_cast<BSTR*>(copy.parray->pvData)[1];
  EXPECT_NE(original, copied);
  EXPECT_EQ(u"deep", std::u16string(copied));
  // The element that was never put stays null in the copy.
  EXPECT_EQ(nullptr, static_cast<BSTR*>(copy.parray->pvData)[0]);
}

TEST(SafeArrayTest, ByteVectorsAndStringsHoldTheSameBytes) {
  BSTR text = SysAllocStringByteLen("bytes", 5);
  SAFEARRAY* vector = nullptr;
  ASSERT_HR(S_OK, VectorFromBstr(text, &vector));
  ArrayOwner owner{vector};
  VARTYPE vt = VT_EMPTY;
  EXPECT_HR(S_OK, SafeArrayGetVartype(vector, &vt));
  EXPECT_EQ(VT_UI1, vt);
  EXPECT_EQ(5u, vector->rgsabound[0].cElements);
  EXPECT_EQ(0, std::memcmp("bytes", vector->pvData, 5));

  BSTR back = nullptr;
  ASSERT_HR(S_OK, BstrFromVector(vector, &back));
  EXPECT_EQ(5u, SysStringByteLen(back));
  EXPECT_EQ(0, std::memcmp("bytes", back, 5));
  SysFreeString(back);
  SysFreeString(text);

  ArrayOwner words{SafeArrayCreateVector(VT_I2, 0, 2)};
  // Two-byte elements are refused; only the byte vector above converts.
  EXPECT_HR(E_INVALIDARG, BstrFromVector(words.array, &back));
}

}  // namespace
