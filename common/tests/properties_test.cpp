// Property bags as their users reach them: ZProperties and ZObjectProperties created by class
// identifier from a sandbox registry, written through an XML writer and read back through a
// SAX reader, in the locales the documents are written in.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/tests/object_test_support.h"
#include "common/tests/zcommon_test_support.h"
#include "interfaces/zcommon/zproperties.h"
#include "interfaces/zerror/zerror.h"
#include "platform/com/base64.h"
#include "platform/com/com_object.h"
#include "platform/com/com_runtime.h"
#include "platform/com/font.h"
#include "platform/com/safearray.h"
#include "platform/com/stream.h"
#include "platform/sys/text.h"
#include "platform/xml/mx_writer.h"
#include "platform/xml/sax.h"
#include "platform/xml/tests/sax_recorder.h"
#include "testing/hr_matchers.h"
#include "testing/registry_sandbox.h"
#include "testing/scoped_env.h"

namespace {

using zcommon_test::Parse;
using zcommon_test::RaisedCode;
using zcommon_test::SavedXml;
using zelvo::testing::ScopedEnv;
using zelvo::xml::testing::SaxRecorder;

// HRESULT is a signed 32-bit type, and a code such as 0xC0400019 lies above its positive range
// when written as an unsigned literal. The cast gives the negative number that FAILED() looks for
// and lets the codes be compared with results without mixing signedness.
constexpr HRESULT Code(uint32_t value) {
  return static_cast<HRESULT>(value);
}
// Both kinds of bag answer and raise this code when a lookup by name finds nothing.
constexpr HRESULT kNotFound = Code(0xC0400019);
// Answered and raised by the object bag for a Property element that has a value but no usable
// name. The plain bag answers E_INVALIDARG to the same input.
constexpr HRESULT kWithoutName = Code(0xC1000024);
// Raised as error information when the parser rejects a document. The call itself returns the
// parser's own code, so the two have to be checked apart.
constexpr HRESULT kFatalXml = Code(0xC1000039);

// Shares its name with the overloads the using-declaration below brings in, so a call picks the
// conversion by its argument's type.
std::string Utf8(std::u16string_view text) {
  return Utf16ToUtf8(text);
}
using zcommon_test::Utf8;

using zelvo::testing::ScopedLocale;

/// An automation object that is no font.
class PlainDispatch final : public ComObject<PlainDispatch, IDispatch> {
 public:
  // Zero agrees with GetTypeInfo, which has nothing to give. The object is an IDispatch and
  // implements no font interface, so a query for one fails with E_NOINTERFACE, and that is what
  // the save tests depend on.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }
};

// The AddRef pays for the reference that is released when the variant is cleared; without it the
// variant would use up the caller's reference. The object must not be null.
Variant DispatchValue(IDispatch* object) {
  Variant value;
  value.vt = VT_DISPATCH;
  value.pdispVal = object;
  object->AddRef();
  return value;
}

Variant ShortValue(SHORT number) {
  Variant value;
  value.vt = VT_I2;
  value.iVal = number;
  return value;
}

// Needed for numbers a LONG cannot hold: 0xFFFFFFFF has to be written as 4294967295, not as -1.
Variant UIntValue(ULONG number) {
  Variant value;
  value.vt = VT_UI4;
  value.ulVal = number;
  return value;
}

// 1234.5 is held exactly, as the integer 12345 with one decimal place, so a difference in its
// written text can come only from the locale's separator.
Variant DecimalValue(double number) {
  Variant value;
  VarDecFromR8(number, &value.decVal);
  value.vt = VT_DECIMAL;  // after the DECIMAL, whose first field shares the type's place
  return value;
}

/// 2024-03-05 14:30:15 as an OLE date.
constexpr DATE kSomeDate = 45356.0 + (14 * 3600 + 30 * 60 + 15) / 86400.0;

// The size is a currency value in ten-thousandths of a point, so 120000 asks for 12 points; 700
// and 400 are the usual bold and normal weights. FONTDESC wants a mutable name pointer, hence the
// const_cast. On failure the font is null and the check only records it, so callers assert the
// pointer before using it.
ComPtr<IFont> MakeFont(const char16_t* name, LONGLONG size, bool bold, bool italic) {
  FONTDESC desc{};
  desc.cbSizeofstruct = sizeof desc;
  desc.lpstrName = const_cast<LPOLESTR>(name);
  desc.cySize.int64 = size;
  desc.sWeight = bold ? 700 : 400;
  desc.fItalic = italic;
  ComPtr<IFont> font;
  EXPECT_HR(S_OK, OleCreateFontIndirect(&desc, IidOf<IFont>(), font.OutVoid()));
  return font;
}

/// The bytes the font writes of itself.
std::vector<uint8_t> PersistedFont(IFont* font) {
  ComPtr<IPersistStream> persist;
  font->QueryInterface(persist.Out());
  ComPtr<IStream> stream;
  // With no memory handed in and TRUE for the second argument, the stream allocates its own block
  // and frees it on its last release.
  CreateStreamOnHGlobal(nullptr, TRUE, stream.Out());
  persist->Save(stream.Get(), FALSE);
  STATSTG stat{};
  stream->Stat(&stat, STATFLAG_NONAME);
  std::vector<uint8_t> bytes(static_cast<size_t>(stat.cbSize.QuadPart));
  // Save leaves the position behind the last byte written. Without going back to the start, the
  // read would find nothing and the vector would stay all zeros.
  stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
  ULONG read = 0;
  stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
  return bytes;
}

// Fixture for both kinds of bag. Its helpers return values, and gtest's ASSERT macros work only in
// functions returning void, so they record a failure with EXPECT and go on; a caller that would
// use a null result has to assert it itself. Tests create bags with NewBag or NewObjectBag, fill
// them by put_Property or Put, and look at them through NamesOf, Get and ValueOf.
class PropertiesTest : public zcommon_test::LibrariesTest {
 protected:
  ComPtr<IZProperties> NewBag() {
    ComPtr<IZProperties> bag;
    EXPECT_HR(S_OK, CoCreateInstance(CLSID_ZProperties, bag.Out()));
    return bag;
  }
  ComPtr<IZObjectProperties> NewObjectBag() {
    ComPtr<IZObjectProperties> bag;
    EXPECT_HR(S_OK, CoCreateInstance(CLSID_ZObjectProperties, bag.Out()));
    return bag;
  }

  /// The events an object's Save sends.
  static std::vector<std::string> SavedEvents(IUnknown* object, HRESULT expected = S_OK) {
    ComPtr<SaxRecorder> recorder;
    SaxRecorder::Create(&recorder);
    ComPtr<IZXMLWriter> source;
    EXPECT_HR(S_OK, object->QueryInterface(source.Out()));
    // The expected code is a parameter so that a save which is meant to fail can be recorded too:
    // the events returned are then those sent before it stopped.
    EXPECT_HR(expected, source->Save(recorder.Get()));
    return recorder->events;
  }

  // Asks for one name at a time until Next answers something other than S_OK, which is how an
  // enumerator says it is at its end. The order of the result is the bag's own, and tests compare
  // it as it is.
  static std::vector<std::string> NamesOf(IZProperties* bag) {
    std::vector<std::string> names;
    ComPtr<IEnumVARIANT> items;
    EXPECT_HR(S_OK, bag->GetEnum(items.Out()));
    Variant item;
    while (items && items->Next(1, item.Out(), nullptr) == S_OK) {
      EXPECT_EQ(VT_BSTR, item.vt);
      names.push_back(Utf8(item.bstrVal));
    }
    return names;
  }

  // This bag enumerates property objects, not names, so each item is queried for IZObjectProperty
  // and asked for its name. The pointers are declared inside the loop so that each round starts
  // with empty ones.
  static std::vector<std::string> NamesOf(IZObjectProperties* bag) {
    std::vector<std::string> names;
    ComPtr<IEnumUnknown> items;
    EXPECT_HR(S_OK, bag->GetEnum(items.Out()));
    for (;;) {
      ComPtr<IUnknown> item;
      if (!items || items->Next(1, item.Out(), nullptr) != S_OK) break;
      ComPtr<IZObjectProperty> property;
      EXPECT_HR(S_OK, item.As(&property));
      Bstr name;
      property->get_Name(name.Out());
      names.push_back(Utf8(name));
    }
    return names;
  }

  // The result code is dropped on purpose: an absent name leaves the value VT_EMPTY, and the
  // caller's check of type or content then fails. Tests about the code itself call get_Property
  // directly.
  static Variant Get(IZProperties* bag, const char16_t* name) {
    Variant value;
    bag->get_Property(Bstr(name), value.Out());
    return value;
  }

  // Returns null, with a failure recorded, when the name is absent. In calls such as
  // ValueOf(Property(bag, name).Get()) the temporary pointer lives to the end of the full
  // expression, so the raw pointer passed on stays valid.
  static ComPtr<IZObjectProperty> Property(IZObjectProperties* bag, const char16_t* name) {
    ComPtr<IZObjectProperty> property;
    EXPECT_HR(S_OK, bag->get_Property(Bstr(name), property.Out()));
    return property;
  }

  // Accepts null and then gives VT_EMPTY, so it can be chained behind Property without a crash
  // when the lookup failed.
  static Variant ValueOf(IZObjectProperty* property) {
    Variant value;
    if (property) {
      EXPECT_HR(S_OK, property->get_Value(value.Out()));
    }
    return value;
  }

  // CreateProperty hands back the existing entry when the name is already held, so this sets a new
  // property or overwrites an old one. The property is returned for callers that go on to set
  // attributes or values on it.
  static ComPtr<IZObjectProperty> Put(IZObjectProperties* bag, const char16_t* name, const VARIANT& value) {
    ComPtr<IZObjectProperty> property;
    EXPECT_HR(S_OK, bag->CreateProperty(Bstr(name), property.Out()));
    if (property) {
      EXPECT_HR(S_OK, property->put_Value(value));
    }
    return property;
  }

  // Dates and decimals are written as locale-dependent text, so the fixture pins a locale for the
  // length of each test. Tests that go through several locales put a ScopedLocale of their own
  // inside this one.
  ScopedLocale locale_{"en_US.UTF-8"};
};

// ---------------------------------------------------------------------------------------------
// ZProperties

TEST_F(PropertiesTest, NamesFoldOnlyTheLettersAToZ) {
  ComPtr<IZProperties> bag = NewBag();
  ASSERT_TRUE(bag);
  EXPECT_HR(S_OK, bag->put_Property(Bstr(u"Width"), Variant(LONG{1})));
  Variant width = Get(bag.Get(), u"WIDTH");
  EXPECT_EQ(VT_I4, width.vt);
  EXPECT_EQ(1, width.lVal);
  // The second spelling folds to the same key, so the value 1 is replaced by 2 and the count stays
  // at 1.
  EXPECT_HR(S_OK, bag->put_Property(Bstr(u"width"), Variant(LONG{2})));
  LONG count = 0;
  EXPECT_HR(S_OK, bag->get_Count(&count));
  EXPECT_EQ(1, count);
  EXPECT_EQ(2, Get(bag.Get(), u"Width").lVal);
  // The entry keeps the spelling it was made with.
  EXPECT_EQ((std::vector<std::string>{"Width"}), NamesOf(bag.Get()));

  // Accented letters are not folded: these are two entries.
  EXPECT_HR(S_OK, bag->put_Property(Bstr(u"Ñandú"), Variant(LONG{3})));
  EXPECT_HR(S_OK, bag->put_Property(Bstr(u"ñandú"), Variant(LONG{4})));
  EXPECT_HR(S_OK, bag->get_Count(&count));
  // Width, Ñandú and ñandú: the two accented spellings differ in a letter outside A to Z and so
  // count separately.
  EXPECT_EQ(3, count);
}

TEST_F(PropertiesTest, EnumerationGivesTheNamesInFoldedOrder) {
  ComPtr<IZProperties> bag = NewBag();
  ASSERT_TRUE(bag);
  // Folded, "Alpha" and "Zeta" sort after "[y" and "_x" (0x5B, 0x5F); unfolded they would
  // come first.
  for (const char16_t* name : {u"beta", u"Zeta", u"_x", u"Alpha", u"[y"})
    ASSERT_HR(S_OK, bag->put_Property(Bstr(name), Variant(u"v")));
  // The order also tells which way names fold. In lower case the first characters are 0x5B, 0x5F,
  // 0x61, 0x62 and 0x7A, the order expected here; folding to upper case would put Alpha, beta and
  // Zeta (0x41, 0x42, 0x5A) before "[y".
  EXPECT_EQ((std::vector<std::string>{"[y", "_x", "Alpha", "beta", "Zeta"}), NamesOf(bag.Get()));
}

TEST_F(PropertiesTest, BagArgumentsAndAbsentNames) {
  ComPtr<IZProperties> bag = NewBag();
  ASSERT_TRUE(bag);
  EXPECT_HR(E_INVALIDARG, bag->put_Property(nullptr, Variant(LONG{1})));
  EXPECT_HR(E_INVALIDARG, bag->put_Property(Bstr(u""), Variant(LONG{1})));
  EXPECT_HR(E_POINTER, bag->get_Count(nullptr));
  EXPECT_HR(E_POINTER, bag->get_Property(Bstr(u"a"), nullptr));
  EXPECT_HR(E_POINTER, bag->GetEnum(nullptr));
  EXPECT_HR(E_POINTER, bag->Clone(nullptr));
  // Starts with a number, so that the VT_EMPTY checked after the failed lookup is a change and not
  // the state it began in.
  Variant value(LONG{7});
  EXPECT_HR(E_INVALIDARG, bag->get_Property(nullptr, value.Out()));
  EXPECT_HR(E_INVALIDARG, bag->Remove(nullptr));
  // Removing a name that is not there and appending no bag both succeed and change nothing; a null
  // name, by contrast, is an invalid argument.
  EXPECT_HR(S_OK, bag->Remove(Bstr(u"absent")));
  EXPECT_HR(S_OK, bag->Append(nullptr));

  // Error information stays on the thread until it is taken or replaced. Clearing it first makes
  // sure that the code read below was raised by the lookup that follows.
  SetErrorInfo(0, nullptr);
  EXPECT_HR(kNotFound, bag->get_Property(Bstr(u"absent"), value.Out()));
  EXPECT_EQ(VT_EMPTY, value.vt);
  EXPECT_HR(kNotFound, RaisedCode());
}

TEST_F(PropertiesTest, ValuesHeldByReferenceAreKeptAsTheirValue) {
  ComPtr<IZProperties> bag = NewBag();
  ASSERT_TRUE(bag);
  LONG number = 5;
  Variant by_reference;
  by_reference.vt = VT_I4 | VT_BYREF;
  by_reference.plVal = &number;
  ASSERT_HR(S_OK, bag->put_Property(Bstr(u"n"), by_reference));
  // Changed after the value was stored: a bag that kept the pointer would now read 6, and would
  // point at a dead stack variable once the caller returned.
  number = 6;
  Variant stored = Get(bag.Get(), u"n");
  EXPECT_EQ(VT_I4, stored.vt);
  EXPECT_EQ(5, stored.lVal);
}

TEST_F(PropertiesTest, AppendKeepsWhatTheBagHoldsAndCloneIsIndependent) {
  ComPtr<IZProperties> first = NewBag();
  ComPtr<IZProperties> second = NewBag();
  ComPtr<IZProperties> inner = NewBag();
  ASSERT_TRUE(first && second && inner);
  first->put_Property(Bstr(u"Shared"), Variant(u"first"));
  // Collides with "Shared" once folded. Append then has to keep the first bag's value and also its
  // spelling, which the list of names below shows.
  second->put_Property(Bstr(u"SHARED"), Variant(u"second"));
  second->put_Property(Bstr(u"Only"), Variant(LONG{9}));
  second->put_Property(Bstr(u"Bag"), Variant(static_cast<IUnknown*>(inner.Get())));
  EXPECT_HR(S_OK, first->Append(second.Get()));
  EXPECT_EQ((std::vector<std::string>{"Bag", "Only", "Shared"}), NamesOf(first.Get()));
  EXPECT_EQ("first", Utf8(Get(first.Get(), u"Shared").bstrVal));
  EXPECT_EQ(9, Get(first.Get(), u"Only").lVal);

  ComPtr<IZProperties> clone;
  ASSERT_HR(S_OK, first->Clone(clone.Out()));
  EXPECT_NE(first.Get(), clone.Get());
  EXPECT_EQ(NamesOf(first.Get()), NamesOf(clone.Get()));
  // One change and one removal on the clone; the two checks that follow read the same names from
  // the first bag and must find "first" and 9 untouched.
  clone->put_Property(Bstr(u"Shared"), Variant(u"changed"));
  clone->Remove(Bstr(u"Only"));
  EXPECT_EQ("first", Utf8(Get(first.Get(), u"Shared").bstrVal));
  EXPECT_EQ(9, Get(first.Get(), u"Only").lVal);
  // Object values are shared, not copied.
  Variant bag_value = Get(clone.Get(), u"Bag");
  ASSERT_EQ(VT_UNKNOWN, bag_value.vt);
  EXPECT_EQ(static_cast<IUnknown*>(inner.Get()), bag_value.punkVal);

  EXPECT_HR(S_OK, clone->Clear());
  LONG count = -1;
  clone->get_Count(&count);
  EXPECT_EQ(0, count);
  // Clearing the clone leaves the first bag's three entries in place, so the two share no table of
  // entries even though they share the object in "Bag".
  EXPECT_EQ(3u, NamesOf(first.Get()).size());
}

TEST_F(PropertiesTest, SaveWritesTheValuesWithATextAndLeavesObjectsOut) {
  ComPtr<IZProperties> bag = NewBag();
  ComPtr<IZProperties> inner = NewBag();
  ASSERT_TRUE(bag && inner);
  bag->put_Property(Bstr(u"Count"), Variant(LONG{42}));
  bag->put_Property(Bstr(u"Created"), Variant::Date(kSomeDate));
  // A bag held as a value has no text form here, so its Property element is left out altogether
  // and the save still succeeds. The object bag behaves differently: there such a value ends the
  // save with an error.
  bag->put_Property(Bstr(u"Nested"), Variant(static_cast<IUnknown*>(inner.Get())));
  EXPECT_EQ((std::vector<std::string>{
                "startElement(Properties,Properties)",
                "startElement(Property,Property) name=\"Count\" value=\"42\"",
                "endElement(Property,Property)",
                "startElement(Property,Property) name=\"Created\" value=\"3/5/2024 2:30:15 PM\"",
                "endElement(Property,Property)",
                "endElement(Properties,Properties)",
            }),
            SavedEvents(bag.Get()));

  // Read back, both are texts.
  const std::string xml = SavedXml(bag.Get());
  // The elements a plain bag writes carry name and value but no type, so the reader has nothing to
  // turn "42" back into a number with.
  ComPtr<IZProperties> read = NewBag();
  ASSERT_HR(S_OK, Parse(read.Get(), xml));
  EXPECT_EQ((std::vector<std::string>{"Count", "Created"}), NamesOf(read.Get()));
  Variant count = Get(read.Get(), u"Count");
  ASSERT_EQ(VT_BSTR, count.vt);
  EXPECT_EQ("42", Utf8(count.bstrVal));
  EXPECT_EQ(VT_BSTR, Get(read.Get(), u"Created").vt);
}

TEST_F(PropertiesTest, SaveEndsAtTheFirstFailingHandlerCall) {
  ComPtr<IZProperties> bag = NewBag();
  ASSERT_TRUE(bag);
  bag->put_Property(Bstr(u"a"), Variant(u"1"));
  bag->put_Property(Bstr(u"b"), Variant(u"2"));
  ComPtr<IZXMLWriter> writer;
  ASSERT_HR(S_OK, bag.As(&writer));
  EXPECT_HR(E_INVALIDARG, writer->Save(nullptr));

  ComPtr<SaxRecorder> recorder;
  SaxRecorder::Create(&recorder);
  // Matches the end of a Property element but not "endElement(Properties", which differs at the
  // letter after "Propert". The failure therefore comes in the middle of the bag, with the second
  // property still to be written.
  recorder->fail_at = "endElement(Property";
  recorder->fail_code = E_ABORT;
  EXPECT_HR(E_ABORT, writer->Save(recorder.Get()));
  // The start of Properties, the start of "a" and the end of "a", on which the recorder failed. A
  // fourth event would mean that the save went on after an error.
  EXPECT_EQ(3u, recorder->events.size());
}

TEST_F(PropertiesTest, NestedPropertiesBecomeABagOfTheirOwn) {
  ComPtr<IZProperties> bag = NewBag();
  ASSERT_TRUE(bag);
  ASSERT_HR(S_OK, Parse(bag.Get(),
                        "<Properties>"
                        "<Property name='Colors'><Properties>"
                        "<Property name='Back' value='#FFFFFF'/><Property name='Fore' value='#000000'/>"
                        "</Properties></Property>"
                        "<property name='Width' value='120'/>"
                        "</Properties>"));
  EXPECT_EQ((std::vector<std::string>{"Colors", "Width"}), NamesOf(bag.Get()));
  // The nested element is stored in the outer bag under the name of its Property as an object
  // value. "Width", written in the document with a lower-case element name, comes after it and
  // must land in the outer bag again.
  Variant colors = Get(bag.Get(), u"Colors");
  ASSERT_EQ(VT_UNKNOWN, colors.vt);
  ComPtr<IZProperties> nested;
  ASSERT_HR(S_OK, colors.punkVal->QueryInterface(nested.Out()));
  EXPECT_EQ((std::vector<std::string>{"Back", "Fore"}), NamesOf(nested.Get()));
  EXPECT_EQ("#000000", Utf8(Get(nested.Get(), u"Fore").bstrVal));
  EXPECT_EQ("120", Utf8(Get(bag.Get(), u"Width").bstrVal));
}

TEST_F(PropertiesTest, ANestedBagReadsOnlyItsOwnElement) {
  // A Property without value and without content is an empty bag; what follows it is the
  // outer bag's.
  ComPtr<IZProperties> bag = NewBag();
  ASSERT_TRUE(bag);
  ASSERT_HR(S_OK, Parse(bag.Get(),
                        "<Properties><Property name='Empty'/><Property name='After' value='x'/>"
                        "<Property name='Deep'><Properties><Property name='Inner'><Properties>"
                        "<Property name='Leaf' value='1'/></Properties></Property></Properties></Property>"
                        "<Property name='Last' value='y'/></Properties>"));
  EXPECT_EQ((std::vector<std::string>{"After", "Deep", "Empty", "Last"}), NamesOf(bag.Get()));
  ComPtr<IZProperties> empty;
  ASSERT_HR(S_OK, Get(bag.Get(), u"Empty").punkVal->QueryInterface(empty.Out()));
  EXPECT_TRUE(NamesOf(empty.Get()).empty());
  ComPtr<IZProperties> deep, inner;
  ASSERT_HR(S_OK, Get(bag.Get(), u"Deep").punkVal->QueryInterface(deep.Out()));
  // Each level lists its own entries and nothing from below: "Leaf" must not show up here or in
  // the outer bag, and "Last", which follows three closing levels, must be back in the outermost
  // one.
  EXPECT_EQ((std::vector<std::string>{"Inner"}), NamesOf(deep.Get()));
  ASSERT_HR(S_OK, Get(deep.Get(), u"Inner").punkVal->QueryInterface(inner.Out()));
  EXPECT_EQ((std::vector<std::string>{"Leaf"}), NamesOf(inner.Get()));
}

// A value is measured as the XML reader will count its text in the Properties document:
// UTF-8, each "&" as the five bytes "&#38;", a byte array as the string of its bytes. At the
// bound it is kept; one character more and it is refused, and the property keeps its value.
// A property's name is bound the same way.
TEST_F(PropertiesTest, AValueWhoseTextPassesTheBoundIsRefusedWhenSet) {
  constexpr size_t kBound = kMaxPropertyValueBytes;
  // Builds a byte array filled with one byte. The array pointer goes in before the type is set,
  // and from then on the variant owns the array and frees it.
  auto bytes = [](size_t size, uint8_t byte) {
    Variant value;
    value.parray = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(size));
    std::memset(value.parray->pvData, byte, size);
    value.vt = VT_ARRAY | VT_UI1;
    return value;
  };
  // Holds a builder and not a value, so that one row gives both the largest value accepted (extra
  // 0) and the smallest of its kind refused (extra 1).
  struct Case {
    const char* name;
    std::function<Variant(size_t extra)> make;  // the value at the bound, extra characters more
  };
  // Whole characters are counted by dividing the bound by the bytes each one takes: 3 for U+20AC,
  // 5 for an ampersand as "&#38;". The two letters "aa" use up what the division drops, so one
  // more character adds 3 or 5 bytes and passes the bound. In the byte row two bytes 0x41 make the
  // character U+4141, which takes three bytes in UTF-8, hence a third of the bound times two.
  const Case cases[] = {
      {"text of three-byte characters",
       [&](size_t extra) { return Variant(std::u16string(kBound / 3 + extra, u'\u20AC') + u"aa"); }},
      {"ampersands", [&](size_t extra) { return Variant(std::u16string(kBound / 5 + extra, u'&') + u"aa"); }},
      {"bytes", [&](size_t extra) { return bytes((kBound / 3 + extra) * 2, 0x41); }},  // U+4141 each
  };
  ComPtr<IZObjectProperties> bag = NewObjectBag();
  ComPtr<IZObjectProperty> property = Put(bag.Get(), u"Anexo", Variant(u"previo"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_HR(S_OK, property->put_Value(c.make(0)));
    // Puts the short value back after the large one was accepted, so that the check at the end of
    // the round can show that the refusals left it alone.
    ASSERT_HR(S_OK, property->put_Value(Variant(u"previo")));
    Variant over = c.make(1);
    EXPECT_HR(Code(0xC0400007), property->put_Value(over));
    EXPECT_EQ(Code(0xC0400007), RaisedCode());
    // Held by reference, the value is measured as what it refers to.
    Variant by_reference;
    // The outer variant only borrows the address of "over" and does not own its array or string,
    // so "over" has to outlive it.
    by_reference.vt = VT_BYREF | VT_VARIANT;
    by_reference.pvarVal = &over;
    EXPECT_HR(Code(0xC0400007), property->put_Value(by_reference));
    EXPECT_EQ(u"previo", std::u16string_view(ValueOf(property.Get()).bstrVal));
  }
  // A name goes into the document as a value does, and is measured the same way.
  const std::u16string name_at_bound = std::u16string(kBound / 3, u'\u20AC') + u"aa";
  ComPtr<IZObjectProperty> named;
  EXPECT_HR(S_OK, bag->CreateProperty(Bstr(name_at_bound), named.Out()));
  // One more character of three bytes passes the bound. The pointer held a property from the call
  // before, so finding it empty afterwards shows that a refused name hands out no property.
  EXPECT_HR(Code(0xC0400007), bag->CreateProperty(Bstr(name_at_bound + u"\u20AC"), named.Out()));
  EXPECT_EQ(Code(0xC0400007), RaisedCode());
  EXPECT_FALSE(named);
}

/// A byte array of the bytes given.
Variant ByteArray(std::initializer_list<uint8_t> bytes) {
  Variant value;
  value.parray = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  // An empty list may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (bytes.size()) std::memcpy(value.parray->pvData, std::data(bytes), bytes.size());
  value.vt = VT_ARRAY | VT_UI1;
  return value;
}

// A text that an XML document cannot hold would be written as a reference the reader refuses,
// and the object's whole bag would no longer load: it is refused when it is set, with the
// property and the character named, from a string as from a byte array (whose odd last byte is
// a character of its own), held directly or by reference. A property's name is refused the
// same way when the property is made, and the bag gains nothing.
TEST_F(PropertiesTest, AValueWithACharacterXmlCannotHoldIsRefusedWhenSet) {
  struct Case {
    std::string label;
    Variant value;
    // Null where the label already is the character's name; the loop then looks for the label in
    // the refusal's text.
    const char* character;  // as the refusal names it
  };
  std::vector<Case> cases;
  // Walks the 32 control characters below the space and skips tab, line feed and carriage return,
  // which XML allows. That leaves 29 cases, the number asserted after the loop.
  for (char16_t c = 0; c < 0x20; ++c) {
    if (c == u'\t' || c == u'\n' || c == u'\r') continue;
    // "U+001F" and its terminator take seven bytes, so eight are enough for the names built here.
    char name[8];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(c));
    // The character is put in as a string of length one, because U+0000 inside a plain literal
    // would end the text at "a".
    cases.push_back({name, Variant(u"a" + std::u16string(1, c) + u"b"), nullptr});
  }
  ASSERT_EQ(29u, cases.size());
  cases.push_back({"U+FFFE", Variant(u"a\uFFFEb"), nullptr});
  cases.push_back({"U+FFFF", Variant(std::u16string(u"\uFFFF")), nullptr});
  cases.push_back({"U+D800", Variant(std::u16string(u"a") + char16_t(0xD800) + u"b"), nullptr});
  cases.push_back({"U+DBFF", Variant(std::u16string(u"ab") + char16_t(0xDBFF)), "U+DBFF"});
  // A low half standing first, followed by a complete pair. The refusal has to name U+DC00, which
  // shows that the good pair behind it is not taken for the fault.
  cases.push_back({"U+DC00", Variant(std::u16string(1, char16_t(0xDC00)) + u"\U0001F600"), "U+DC00"});
  // Byte arrays are read as UTF-16 with the low byte first: 41 00 is "A" and 01 00 is U+0001. In
  // the odd-length rows below the last byte stands alone, so 41 00 1B ends in U+001B, and in 00 D8
  // 41 the high half U+D800 is followed by "A" and has no partner.
  cases.push_back({"bytes of U+0001", ByteArray({0x41, 0x00, 0x01, 0x00}), "U+0001"});
  cases.push_back({"bytes of U+FFFE", ByteArray({0xFE, 0xFF}), "U+FFFE"});
  cases.push_back({"odd bytes ending in 0x1B", ByteArray({0x41, 0x00, 0x1B}), "U+001B"});
  cases.push_back({"a lone byte 0x00", ByteArray({0x00}), "U+0000"});
  cases.push_back({"bytes of a high surrogate and an odd byte", ByteArray({0x00, 0xD8, 0x41}), "U+D800"});

  ComPtr<IZObjectProperties> bag = NewObjectBag();
  ComPtr<IZObjectProperty> property = Put(bag.Get(), u"Nota", Variant(u"previo"));
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string character = c.character ? c.character : c.label;
    EXPECT_HR(Code(0xC0400007), property->put_Value(c.value));
    // Takes the error raised by the put_Value just above; it has to be read before the calls
    // further down raise errors of their own.
    const zobj_test::RaisedError raised = zobj_test::TakeError();
    EXPECT_EQ(Code(0xC0400007), raised.code);
    EXPECT_NE(std::string::npos, raised.description.find("\"Nota\"")) << raised.description;
    EXPECT_NE(std::string::npos, raised.description.find(character)) << raised.description;
    Variant by_reference;
    by_reference.vt = VT_BYREF | VT_VARIANT;
    by_reference.pvarVal = &c.value;
    EXPECT_HR(Code(0xC0400007), property->put_Value(by_reference));
    // The bag's IPropertyBag sets values the same way.
    ComPtr<IPropertyBag> as_bag;
    ASSERT_HR(S_OK, bag.As(&as_bag));
    EXPECT_HR(Code(0xC0400007), as_bag->Write(u"Nota", &c.value));
    EXPECT_EQ(u"previo", std::u16string_view(ValueOf(property.Get()).bstrVal));
    // Written to a new property, the value leaves no property behind.
    EXPECT_HR(Code(0xC0400007), as_bag->Write(u"Nueva", &c.value));
    if (c.value.vt == VT_BSTR) {
      // The same text as a name.
      const std::u16string_view text(c.value.bstrVal, SysStringLen(c.value.bstrVal));
      ComPtr<IZObjectProperty> named;
      EXPECT_HR(Code(0xC0400007), bag->CreateProperty(c.value.bstrVal, named.Out()));
      EXPECT_FALSE(named);
      const zobj_test::RaisedError name_raised = zobj_test::TakeError();
      EXPECT_EQ(Code(0xC0400007), name_raised.code);
      // The refusal of a name says so in Spanish, although this fixture runs in en_US: the wording
      // here does not follow the pinned locale.
      EXPECT_NE(std::string::npos, name_raised.description.find("El nombre de la propiedad"))
          << name_raised.description;
      EXPECT_NE(std::string::npos, name_raised.description.find(character)) << name_raised.description;
      // IPropertyBag::Write takes a name that ends at its first zero. The text "a", U+0000, "b"
      // would arrive there as the valid name "a" and be accepted, so that case is left out.
      if (text.find(u'\0') == std::u16string_view::npos) {
        Variant plain(u"texto");
        EXPECT_HR(Code(0xC0400007), as_bag->Write(c.value.bstrVal, &plain));
      }
    }
    // Checked after each case: neither the refused write to "Nueva" nor a refused name may leave
    // an entry behind, not even an empty one.
    EXPECT_EQ(std::vector<std::string>{"Nota"}, NamesOf(bag.Get()));
  }
}

// A value read from a document may pass the bound put_Value keeps (the reader takes more):
// a copy of the bag keeps it, and the properties after it.
TEST_F(PropertiesTest, CloneKeepsAValueReadPastTheBound) {
  // A thousand characters more than fit within the bound, which is about 3000 bytes too many for
  // put_Value. The value can get into the bag only by being read from a document.
  const size_t size = kMaxPropertyValueBytes / 3 + 1000;  // three bytes a character
  std::string value;
  value.reserve(size * 3);
  for (size_t i = 0; i < size; ++i) value += "\xE2\x82\xAC";
  ComPtr<IZObjectProperties> bag = NewObjectBag();
  ASSERT_HR(S_OK, Parse(bag.Get(), "<Properties><Property name=\"Anexo\" value=\"" + value +
                                       "\" type=\"String\"/><Property name=\"Moneda\" value=\"ARS\"/>"
                                       "</Properties>"));
  ComPtr<IZObjectProperties> clone;
  ASSERT_HR(S_OK, bag->Clone(clone.Out()));
  EXPECT_EQ((std::vector<std::string>{"Anexo", "Moneda"}), NamesOf(clone.Get()));
  // Counted in UTF-16 units, of which each of these characters takes one, so the length is the
  // number of characters and not of bytes.
  EXPECT_EQ(size, SysStringLen(ValueOf(Property(clone.Get(), u"Anexo").Get()).bstrVal));
}

TEST_F(PropertiesTest, APropertyWithoutANameStopsTheRead) {
  struct Case {
    const char* element;
  };
  // The last row has neither value nor content and would be an empty nested bag if it had a name.
  // The name is required before that is decided.
  const Case cases[] = {
      {"<Property name='' value='2'/>"}, {"<Property value='2'/>"}, {"<Property name=''/>"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    ComPtr<IZProperties> bag = NewBag();
    ASSERT_TRUE(bag);
    EXPECT_HR(E_INVALIDARG, Parse(bag.Get(), std::string("<Properties><Property name='a' value='1'/>") +
                                                 c.element + "<Property name='b' value='3'/></Properties>"));
    // The read stops at the bad element: "a", read before it, stays, and "b", which follows, is
    // never reached.
    EXPECT_EQ((std::vector<std::string>{"a"}), NamesOf(bag.Get()));
  }
}

TEST_F(PropertiesTest, ParserErrorsAreRaisedWithTheParserCodeInside) {
  ComPtr<IZProperties> bag = NewBag();
  ASSERT_TRUE(bag);
  SetErrorInfo(0, nullptr);
  // The document ends with two elements open, so the parser fails only after "a" has been
  // delivered with its value.
  const HRESULT parsed = Parse(bag.Get(), "<Properties><Property name='a' value='1'>");
  EXPECT_TRUE(FAILED(parsed));
  EXPECT_NE(kFatalXml, parsed);
  EXPECT_HR(kFatalXml, RaisedCode());
  // What was read before the error stays.
  EXPECT_EQ((std::vector<std::string>{"a"}), NamesOf(bag.Get()));
}

// ---------------------------------------------------------------------------------------------
// ZObjectProperties and ZObjectProperty

TEST_F(PropertiesTest, ObjectPropertiesDocument) {
  ComPtr<IZObjectProperties> bag = NewObjectBag();
  ASSERT_TRUE(bag);
  // Put in before "Caption" but written after it: the document follows the folded order of the
  // names, not the order of insertion.
  Put(bag.Get(), u"Width", Variant(LONG{120}));
  ComPtr<IZObjectProperty> caption = Put(bag.Get(), u"Caption", Variant(u"Ventas"));
  caption->put_Attributes(0x55);  // attributes are not written
  EXPECT_EQ(
      "<Properties><Property name=\"Caption\" value=\"Ventas\" type=\"String\"/>"
      "<Property name=\"Width\" value=\"120\" type=\"Int\"/></Properties>",
      SavedXml(bag.Get()));
}

// One value with the type name and the text it is written as. The type read back can differ from
// the one put in: a double or an empty value is written as String and returns as VT_BSTR.
struct TypedCase {
  const char* label;
  Variant value;
  const char* type;
  const char* text_en;  // written text in en-US, or null to not check it
  const char* text_es;  // in es-AR
  VARTYPE read_type;    // the type read back
};

// True is written as -1, the numeric form of VARIANT_TRUE. The decimal travels as "Float", with a
// comma in es-AR, and the date puts the day first there. The double at the end has no type name of
// its own and so goes out as a string, "2.5" or "2,5".
std::vector<TypedCase> TypedCases() {
  std::vector<TypedCase> cases;
  cases.push_back({"short", ShortValue(-7), "Short", "-7", "-7", VT_I2});
  cases.push_back({"int", Variant(LONG{42}), "Int", "42", "42", VT_I4});
  cases.push_back({"uint", UIntValue(0xFFFFFFFFu), "UInt", "4294967295", "4294967295", VT_UI4});
  cases.push_back({"decimal", DecimalValue(1234.5), "Float", "1234.5", "1234,5", VT_DECIMAL});
  cases.push_back({"true", Variant(true), "Boolean", "-1", "-1", VT_BOOL});
  cases.push_back({"false", Variant(false), "Boolean", "0", "0", VT_BOOL});
  cases.push_back(
      {"date", Variant::Date(kSomeDate), "Date", "3/5/2024 2:30:15 PM", "05/03/2024 02:30:15 p.m.", VT_DATE});
  cases.push_back(
      {"string", Variant(u"Año <5> & \"más\""), "String", "Año <5> & \"más\"", "Año <5> & \"más\"", VT_BSTR});
  cases.push_back({"double", Variant(2.5), "String", "2.5", "2,5", VT_BSTR});
  cases.push_back({"empty", Variant(), "String", "", "", VT_BSTR});
  return cases;
}

TEST_F(PropertiesTest, EveryTypeRoundTripsInTheLocaleItWasWrittenIn) {
  for (const char* locale : {"en_US.UTF-8", "es_AR.UTF-8"}) {
    SCOPED_TRACE(locale);
    // Stays in force through both the save and the read. 05/03/2024 is the fifth of March only
    // where the day comes first, so text written in one locale cannot be relied on to read the
    // same in the other.
    ScopedLocale pinned(locale);
    const bool spanish = locale[0] == 'e' && locale[1] == 's';
    for (const TypedCase& c : TypedCases()) {
      SCOPED_TRACE(c.label);
      ComPtr<IZObjectProperties> bag = NewObjectBag();
      ASSERT_TRUE(bag);
      Put(bag.Get(), u"P", c.value);
      const std::vector<std::string> events = SavedEvents(bag.Get());
      // The start and end of Properties around the start and end of the one property, which puts
      // the attributes under test in the second event.
      ASSERT_EQ(4u, events.size());
      EXPECT_EQ(std::string("startElement(Property,Property) name=\"P\" value=\"") +
                    (spanish ? c.text_es : c.text_en) + "\" type=\"" + c.type + "\"",
                events[1]);

      ComPtr<IZObjectProperties> read = NewObjectBag();
      ASSERT_HR(S_OK, Parse(read.Get(), SavedXml(bag.Get())));
      Variant value = ValueOf(Property(read.Get(), u"P").Get());
      ASSERT_EQ(c.read_type, value.vt);
      if (c.read_type == VT_BSTR) {
        // Where the value comes back as text, the expected text is the original converted to a
        // string in the same locale: 2.5 must be "2,5" in es-AR and an empty value an empty
        // string.
        Variant text;
        ASSERT_HR(S_OK, VariantChangeType(&text, &c.value, 0, VT_BSTR));
        EXPECT_EQ(Utf8(text.bstrVal), Utf8(value.bstrVal));
      } else {
        EXPECT_EQ(VARCMP_EQ, VarCmp(&c.value, &value, LOCALE_USER_DEFAULT, 0));
      }
    }
  }
}

TEST_F(PropertiesTest, FontsTravelAsBase64OfTheirPersistedForm) {
  for (const char* locale : {"en_US.UTF-8", "es_AR.UTF-8"}) {
    SCOPED_TRACE(locale);
    ScopedLocale pinned(locale);
    // A long face name makes the text longer than one line of 76 characters.
    const std::u16string face(80, u'F');
    ComPtr<IFont> font = MakeFont(face.c_str(), 120000, true, true);
    ASSERT_TRUE(font);
    ComPtr<IDispatch> font_dispatch;
    // IFontDisp derives from IDispatch, so the pointer the query returns can be held as the
    // IDispatch that the variant needs.
    ASSERT_HR(S_OK, font->QueryInterface(IidOf<IFontDisp>(), font_dispatch.OutVoid()));
    ComPtr<IZObjectProperties> bag = NewObjectBag();
    ASSERT_TRUE(bag);
    Put(bag.Get(), u"Font", DispatchValue(font_dispatch.Get()));

    ComPtr<SaxRecorder> recorder;
    SaxRecorder::Create(&recorder);
    std::u16string written, type;
    // Takes the raw text of the attributes, before any XML is made of it, so that the line breaks
    // can be checked exactly. The pointer and length belong to the reader's attributes, so the
    // text is copied at once. The Properties element has neither attribute and leaves the strings
    // as they were; 5 and 4 are the lengths of the two names.
    recorder->on_attributes = [&](ISAXAttributes* attributes) {
      const char16_t* text = nullptr;
      int length = 0;
      if (attributes && SUCCEEDED(attributes->getValueFromQName(u"value", 5, &text, &length)))
        written.assign(text, static_cast<size_t>(length));
      if (attributes && SUCCEEDED(attributes->getValueFromQName(u"type", 4, &text, &length)))
        type.assign(text, static_cast<size_t>(length));
    };
    ComPtr<IZXMLWriter> writer;
    ASSERT_HR(S_OK, bag.As(&writer));
    ASSERT_HR(S_OK, writer->Save(recorder.Get()));
    EXPECT_EQ(u"Font", type);
    std::string expected;
    const std::vector<uint8_t> persisted = PersistedFont(font.Get());
    ASSERT_HR(S_OK, Base64Encode(persisted, Base64Lines::kCrLfEvery76, &expected));
    EXPECT_EQ(expected, Utf8(written));
    // The 80 letters of the face name need at least 80 bytes, which are 108 characters in Base64,
    // so there is at least one break to look at.
    ASSERT_GT(written.size(), 80u);
    // The first line is full at 76 characters, so the break stands at positions 76 and 77. The
    // check below makes sure that breaks only part lines and none follows the last one.
    EXPECT_EQ(u"\r\n", written.substr(76, 2));
    EXPECT_NE(u'\n', written.back());

    // Through XML text and back: an equal font.
    ComPtr<IZObjectProperties> read = NewObjectBag();
    ASSERT_HR(S_OK, Parse(read.Get(), SavedXml(bag.Get())));
    Variant value = ValueOf(Property(read.Get(), u"Font").Get());
    ASSERT_EQ(VT_DISPATCH, value.vt);
    ComPtr<IFont> read_font;
    ASSERT_HR(S_OK, value.pdispVal->QueryInterface(read_font.Out()));
    // IsEqual answers S_FALSE for a different font, which also counts as success. The result is
    // therefore compared with S_OK itself.
    EXPECT_HR(S_OK, font->IsEqual(read_font.Get()));
    BOOL bold = FALSE;
    read_font->get_Bold(&bold);
    EXPECT_TRUE(bold);
  }
}

TEST_F(PropertiesTest, AFontTextThatDoesNotLoadFailsTheRead) {
  ComPtr<IZObjectProperties> bag = NewObjectBag();
  ASSERT_TRUE(bag);
  // "AQ==" is the version byte alone: a record cut short.
  EXPECT_HR(E_FAIL,
            Parse(bag.Get(), "<Properties><Property name='F' value='AQ==' type='font'/></Properties>"));
  LONG count = -1;
  bag->get_Count(&count);
  // The font is loaded before the property is added, so a text that does not load leaves no
  // half-made entry. The type is written "font" here: type names are matched without regard to
  // case.
  EXPECT_EQ(0, count);
}

TEST_F(PropertiesTest, AnObjectThatIsNoFontCannotBeSaved) {
  ComPtr<PlainDispatch> plain;
  PlainDispatch::Create(&plain);
  ComPtr<IZObjectProperties> bag = NewObjectBag();
  ASSERT_TRUE(bag);
  // The names place the failing value in the middle of the sorted order, between one property that
  // is written and one that must not be.
  Put(bag.Get(), u"A", Variant(LONG{1}));
  Put(bag.Get(), u"B", DispatchValue(plain.Get()));
  Put(bag.Get(), u"C", Variant(u"never written"));
  // The elements of the properties before it are sent; the save then stops with the query's
  // code.
  EXPECT_EQ((std::vector<std::string>{
                "startElement(Properties,Properties)",
                "startElement(Property,Property) name=\"A\" value=\"1\" type=\"Int\"",
                "endElement(Property,Property)",
            }),
            SavedEvents(bag.Get(), E_NOINTERFACE));

  // An object that is no automation object has no text form at all.
  ComPtr<IZObjectProperties> other = NewObjectBag();
  ASSERT_TRUE(other);
  // A value held as IUnknown fails when it is turned into text, before the start of its element is
  // sent, so the opening Properties is the only event. A plain bag would have left the entry out
  // and succeeded.
  Put(other.Get(), u"Bag", Variant(static_cast<IUnknown*>(bag.Get())));
  EXPECT_EQ((std::vector<std::string>{"startElement(Properties,Properties)"}),
            SavedEvents(other.Get(), DISP_E_TYPEMISMATCH));
}

TEST_F(PropertiesTest, AValueOutOfItsTypesRangeFailsTheRead) {
  ComPtr<IZObjectProperties> bag = NewObjectBag();
  ASSERT_TRUE(bag);
  EXPECT_HR(DISP_E_OVERFLOW, Parse(bag.Get(),
                                   "<Properties><Property name='A' value='1' type='Short'/>"
                                   "<Property name='B' value='70000' type='Short'/>"
                                   "<Property name='C' value='3' type='Short'/></Properties>"));
  // 70000 is more than the 32767 a Short can hold. "B" is not added, "C" is not reached although
  // it is valid, and "A" stays.
  EXPECT_EQ((std::vector<std::string>{"A"}), NamesOf(bag.Get()));
}

TEST_F(PropertiesTest, ReadingObjectProperties) {
  ComPtr<IZObjectProperties> bag = NewObjectBag();
  ASSERT_TRUE(bag);
  // Element and type names appear in mixed case on purpose. The last two children show what is
  // passed over without an error: an element with another name, and a Property with no attributes
  // at all, whereas a Property with a value but no name stops the read.
  ASSERT_HR(S_OK, Parse(bag.Get(),
                        "<PROPERTIES><PROPERTY name='n' value='5' type='INT'/>"
                        "<Property name='NoValue' type='Int'/>"
                        "<Property name='Other' value='x' type='Unknown'/>"
                        "<Property name='N' value='6' type='short'/>"
                        "<Other name='Skipped' value='1'/><Property/></PROPERTIES>"));
  // N replaced n (one name without regard to case); a value-less property is empty; a type
  // of no row keeps the text.
  EXPECT_EQ((std::vector<std::string>{"N", "NoValue", "Other"}), NamesOf(bag.Get()));
  // Found under "n" although the later element was spelled "N". The value and the type are both
  // those of the second element: 6 as a Short, not 5 as an Int.
  Variant n = ValueOf(Property(bag.Get(), u"n").Get());
  EXPECT_EQ(VT_I2, n.vt);
  EXPECT_EQ(6, n.iVal);
  EXPECT_EQ(VT_EMPTY, ValueOf(Property(bag.Get(), u"NoValue").Get()).vt);
  EXPECT_EQ("x", Utf8(ValueOf(Property(bag.Get(), u"Other").Get()).bstrVal));
}

TEST_F(PropertiesTest, AnObjectPropertyWithoutANameRaisesAndStopsTheRead) {
  for (const char* element : {"<Property name='' value='1'/>", "<Property value='1'/>"}) {
    SCOPED_TRACE(element);
    ComPtr<IZObjectProperties> bag = NewObjectBag();
    ASSERT_TRUE(bag);
    SetErrorInfo(0, nullptr);
    // Unlike the plain bag, this one answers with a code of its own and raises it too. What was
    // read before the bad element stays and "b" is not reached.
    EXPECT_HR(kWithoutName, Parse(bag.Get(), std::string("<Properties><Property name='a' value='0'/>") +
                                                 element + "<Property name='b' value='2'/></Properties>"));
    EXPECT_HR(kWithoutName, RaisedCode());
    EXPECT_EQ((std::vector<std::string>{"a"}), NamesOf(bag.Get()));
  }
}

TEST_F(PropertiesTest, SetTypeValueConvertsInPlace) {
  ComPtr<IZObjectProperties> bag = NewObjectBag();
  ASSERT_TRUE(bag);
  ComPtr<IZObjectProperty> property = Put(bag.Get(), u"P", Variant());
  ASSERT_TRUE(property);
  struct Case {
    const char16_t* type;
    Variant value;
    HRESULT hr;
    VARTYPE vt;
    // Compared only where the result is a UInt, an Int or a Boolean; the other rows carry 0 as a
    // filler.
    LONGLONG number;  // the value read as a number, for numeric results
  };
  // Text becomes a UInt by the lenient rules of C: 0x and a leading 0 choose the base (0x10 is 16,
  // 010 is 8), leading blanks are skipped, reading stops at the first foreign character, text
  // without digits gives 0, a number too large gives the maximum and -1 wraps round to it. The
  // other numeric types refuse such text with an error. An unknown type name, "ïnt" among them,
  // succeeds and leaves the value as it is.
  const Case cases[] = {
      {u"UINT", Variant(u"0x10"), S_OK, VT_UI4, 16},
      {u"uint", Variant(u"010"), S_OK, VT_UI4, 8},
      {u"uint", Variant(u"  12abc"), S_OK, VT_UI4, 12},
      {u"uint", Variant(u"abc"), S_OK, VT_UI4, 0},
      {u"uint", Variant(u"4294967296"), S_OK, VT_UI4, 0xFFFFFFFF},
      {u"uint", Variant(u"-1"), S_OK, VT_UI4, 0xFFFFFFFF},
      {u"uint", Variant(LONG{77}), S_OK, VT_UI4, 77},
      {u"Int", Variant(u"-12"), S_OK, VT_I4, -12},
      {u"int", Variant(u"doce"), DISP_E_TYPEMISMATCH, VT_BSTR, 0},
      {u"short", Variant(u"32768"), DISP_E_OVERFLOW, VT_BSTR, 0},
      {u"boolean", Variant(u"true"), S_OK, VT_BOOL, -1},
      {u"Boolean", Variant(u"0"), S_OK, VT_BOOL, 0},
      {u"string", Variant(LONG{5}), S_OK, VT_BSTR, 0},
      {u"font", Variant(u"AQ=="), S_OK, VT_BSTR, 0},
      {u"dispatch", Variant(u"x"), DISP_E_TYPEMISMATCH, VT_BSTR, 0},
      {u"no such type", Variant(u"x"), S_OK, VT_BSTR, 0},
      {u"ïnt", Variant(u"1"), S_OK, VT_BSTR, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.type));
    // SetTypeValue changes the value it is given, so it works on a copy and the row keeps the
    // original to compare with.
    Variant value = c.value;
    EXPECT_HR(c.hr, property->SetTypeValue(Bstr(c.type), &value));
    EXPECT_EQ(c.vt, value.vt);
    // The number the result holds, or the unchanged value.
    if (c.vt == VT_UI4 || c.vt == VT_I4 || c.vt == VT_BOOL) {
      // The Boolean is the default reading, with true as -1; the two lines below replace it for
      // the wider types, which must be read through their own union member.
      LONGLONG number = value.boolVal;
      if (c.vt == VT_UI4) number = value.ulVal;
      if (c.vt == VT_I4) number = value.lVal;
      EXPECT_EQ(c.number, number);
    } else if (c.vt == c.value.vt) {
      // The type did not change, so the call either failed or had nothing to convert; in both
      // cases the content must be the original one.
      EXPECT_EQ(VARCMP_EQ, VarCmp(&c.value, &value, LOCALE_USER_DEFAULT, 0));
    }
  }
  Variant value(u"1");
  // An empty type name is an invalid argument, whereas a name that is merely unknown is accepted
  // in the rows above.
  EXPECT_HR(E_INVALIDARG, property->SetTypeValue(Bstr(u""), &value));
  EXPECT_HR(E_INVALIDARG, property->SetTypeValue(nullptr, &value));
  EXPECT_HR(E_INVALIDARG, property->SetTypeValue(Bstr(u"int"), nullptr));
}

TEST_F(PropertiesTest, GetTypeValueNamesEveryType) {
  ComPtr<IZObjectProperties> bag = NewObjectBag();
  ASSERT_TRUE(bag);
  ComPtr<IZObjectProperty> property = Put(bag.Get(), u"P", Variant());
  ComPtr<PlainDispatch> plain;
  PlainDispatch::Create(&plain);
  Variant single;
  single.vt = VT_R4;
  single.fltVal = 1.5f;
  struct Case {
    Variant value;
    const char* name;
  };
  // The name follows from the variant's type alone: an automation object is called "Font" even
  // though this one is no font, and the mistake shows only when it is saved. "Float" stands for
  // the decimal, while single and double precision numbers are given as "String".
  const Case cases[] = {
      {ShortValue(1), "Short"},
      {Variant(LONG{1}), "Int"},
      {UIntValue(1), "UInt"},
      {DecimalValue(1.5), "Float"},
      {Variant(true), "Boolean"},
      {Variant::Date(kSomeDate), "Date"},
      {DispatchValue(plain.Get()), "Font"},
      {Variant(), "String"},
      {Variant(u"x"), "String"},
      {single, "String"},
      {Variant(2.5), "String"},
      {Variant(static_cast<IUnknown*>(bag.Get())), "String"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bstr name;
    EXPECT_HR(S_OK, property->GetTypeValue(c.value, name.Out()));
    EXPECT_EQ(c.name, Utf8(name));
  }
  EXPECT_HR(E_INVALIDARG, property->GetTypeValue(Variant(), nullptr));
}

TEST_F(PropertiesTest, CreatePropertyAndPropertyBagShareTheEntries) {
  ComPtr<IZObjectProperties> bag = NewObjectBag();
  ASSERT_TRUE(bag);
  ComPtr<IZObjectProperty> first, again, empty;
  ASSERT_HR(S_OK, bag->CreateProperty(Bstr(u"Color"), first.Out()));
  // Marks the entry, so that a write through IPropertyBag under another spelling can be seen to
  // reuse it: the attributes would be lost if the property were replaced.
  first->put_Attributes(3);
  ASSERT_HR(S_OK, bag->CreateProperty(Bstr(u"COLOR"), again.Out()));
  EXPECT_EQ(first.Get(), again.Get());
  // An empty name is accepted here, unlike in put_Property of the plain bag and unlike in a
  // document being read. The entry is still there in the last line of the test.
  EXPECT_HR(S_OK, bag->CreateProperty(Bstr(u""), empty.Out()));
  EXPECT_HR(E_INVALIDARG, bag->CreateProperty(nullptr, again.Out()));
  // The pointer held the "Color" property until the call with the null name, so finding it empty
  // shows that the failure handed nothing back.
  EXPECT_FALSE(again);
  EXPECT_HR(E_POINTER, bag->CreateProperty(Bstr(u"x"), nullptr));

  ComPtr<IPropertyBag> property_bag;
  ASSERT_HR(S_OK, bag.As(&property_bag));
  Variant red(u"#FF0000");
  EXPECT_HR(S_OK, property_bag->Write(u"color", &red));
  LONG attributes = 0;
  first->get_Attributes(&attributes);
  EXPECT_EQ(3, attributes);
  // Comes in as a number, yet the read returns the stored text: the type already in the variant is
  // not taken as a request for a conversion.
  Variant read(LONG{1});
  EXPECT_HR(S_OK, property_bag->Read(u"Color", &read, nullptr));
  EXPECT_EQ("#FF0000", Utf8(read.bstrVal));
  Variant made(LONG{8});
  EXPECT_HR(S_OK, property_bag->Write(u"Size", &made));
  EXPECT_EQ(8, ValueOf(Property(bag.Get(), u"size").Get()).lVal);

  EXPECT_HR(E_INVALIDARG, property_bag->Read(nullptr, &read, nullptr));
  EXPECT_HR(E_INVALIDARG, property_bag->Read(u"", &read, nullptr));
  EXPECT_HR(E_INVALIDARG, property_bag->Read(u"Color", nullptr, nullptr));
  EXPECT_HR(E_INVALIDARG, property_bag->Write(nullptr, &red));
  EXPECT_HR(E_INVALIDARG, property_bag->Write(u"Color", nullptr));
  SetErrorInfo(0, nullptr);
  EXPECT_HR(kNotFound, property_bag->Read(u"Absent", &read, nullptr));
  EXPECT_HR(kNotFound, RaisedCode());
  // Starts out holding a property, so that the check after the failed lookup shows an emptied
  // pointer and not one that was never set.
  ComPtr<IZObjectProperty> absent(first);
  EXPECT_HR(kNotFound, bag->get_Property(Bstr(u"Absent"), absent.Out()));
  EXPECT_FALSE(absent);
  EXPECT_HR(S_OK, bag->Remove(Bstr(u"Absent")));
  EXPECT_HR(S_OK, bag->Remove(Bstr(u"color")));
  // "Color" went under its lower-case spelling. The property with the empty name sorts before the
  // others.
  EXPECT_EQ((std::vector<std::string>{"", "Size"}), NamesOf(bag.Get()));
}

TEST_F(PropertiesTest, CloneMakesNewPropertiesAndAppendKeepsExistingOnes) {
  ComPtr<IZObjectProperties> bag = NewObjectBag();
  ASSERT_TRUE(bag);
  Put(bag.Get(), u"A", Variant(LONG{1}))->put_Attributes(7);
  Put(bag.Get(), u"B", Variant(u"b"));
  ComPtr<IZObjectProperties> clone;
  ASSERT_HR(S_OK, bag->Clone(clone.Out()));
  EXPECT_EQ(NamesOf(bag.Get()), NamesOf(clone.Get()));
  ComPtr<IZObjectProperty> original = Property(bag.Get(), u"A"), copy = Property(clone.Get(), u"A");
  EXPECT_NE(original.Get(), copy.Get());
  LONG attributes = 0;
  copy->get_Attributes(&attributes);
  EXPECT_EQ(7, attributes);
  // Changes the copy and then reads the original, which must still be 1. Here a clone holds new
  // property objects, with attributes copied, so a caller can edit it freely.
  copy->put_Value(Variant(LONG{2}));
  EXPECT_EQ(1, ValueOf(original.Get()).lVal);

  ComPtr<IZObjectProperties> other = NewObjectBag();
  // Folds to the "A" already in the bag, so Append must pass over it and the value stays 1 instead
  // of becoming 100.
  Put(other.Get(), u"a", Variant(LONG{100}));
  Put(other.Get(), u"C", Variant(u"c"));
  EXPECT_HR(S_OK, bag->Append(other.Get()));
  EXPECT_EQ((std::vector<std::string>{"A", "B", "C"}), NamesOf(bag.Get()));
  EXPECT_EQ(1, ValueOf(Property(bag.Get(), u"A").Get()).lVal);

  ComPtr<IZObjectProperty> property_clone;
  ASSERT_HR(S_OK, original->Clone(property_clone.Out()));
  Bstr name;
  property_clone->get_Name(name.Out());
  EXPECT_EQ("A", Utf8(name));
  EXPECT_EQ(1, ValueOf(property_clone.Get()).lVal);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The property bag of an object, read from the Properties part of its record

namespace {

// Fixture for bags that reach their user through an object's record. ObjectWith puts a document
// into a new object, GetProperties on that object parses it, and Document produces such a text
// from a live bag. No locale is pinned here, so a test whose values depend on one has to pin it
// itself.
class RecordPropertiesTest : public zobj_test::ObjectModelTest {
 protected:
  /// An object whose record carries properties as its Properties part (ZMASK_PROPERTIES set
  /// even when the part is empty).
  ComPtr<IZObject> ObjectWith(const std::string& properties) {
    // Counts up before use, so objects made within one test get different identifiers, the first
    // of them from 701.
    zobj_test::RecordFields s = ObjectFields(zobj_test::Id(++next_id_), ZKEY_FLD, zobj_test::kRoot, u"Con propiedades");
    s.properties = properties;
    s.mask |= ZMASK_PROPERTIES;
    return Make(s);
  }

  /// The UTF-8 document a bag writes, with its declaration, as update objects store it.
  static std::string Document(IZObjectProperties* bag) {
    ComPtr<IStream> stream;
    EXPECT_HR(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, stream.Out()));
    ComPtr<IMXWriter> writer;
    EXPECT_HR(S_OK, CreateMXWriter(writer.Out()));
    // The output is a stream, so the writer produces bytes and not a string, and the encoding set
    // here decides which bytes they are and what the declaration says.
    writer->put_encoding(Bstr(u"UTF-8"));
    writer->put_output(Variant(static_cast<IUnknown*>(stream.Get())));
    ComPtr<ISAXContentHandler> handler;
    writer.As(&handler);
    ComPtr<IZXMLWriter> source;
    EXPECT_HR(S_OK, bag->QueryInterface(source.Out()));
    // Save sends only the elements of the bag. The start and end of the document are the caller's
    // part, and the declaration comes with the start.
    handler->startDocument();
    EXPECT_HR(S_OK, source->Save(handler.Get()));
    handler->endDocument();
    // Whatever the writer still holds back must be in the stream before its size is taken;
    // otherwise the document would be cut short.
    writer->flush();
    STATSTG stat{};
    stream->Stat(&stat, STATFLAG_NONAME);
    std::string bytes(static_cast<size_t>(stat.cbSize.QuadPart), '\0');
    stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
    ULONG read = 0;
    stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
    return bytes;
  }

  /// The text of the value of the property name in bag: a test fails where the bag has no
  /// such property or its value is no text.
  static std::u16string TextOf(IZObjectProperties* bag, const char16_t* name) {
    ComPtr<IZObjectProperty> property;
    EXPECT_HR(S_OK, bag->get_Property(Bstr(name), property.Out()));
    Variant value;
    if (property) property->get_Value(value.Out());
    EXPECT_EQ(VT_BSTR, value.vt) << Utf8(name);
    // Takes the length from the string itself, so that the comparison covers the whole text even
    // if it held a zero.
    return value.vt == VT_BSTR ? std::u16string(value.bstrVal, SysStringLen(value.bstrVal))
                               : std::u16string();
  }

  uint32_t next_id_ = 700;
};

TEST_F(RecordPropertiesTest, ABagWrittenIntoARecordReadsBackTyped) {
  for (const char* locale : {"en_US.UTF-8", "es_AR.UTF-8"}) {
    SCOPED_TRACE(locale);
    ScopedLocale pinned(locale);
    ComPtr<IZObjectProperties> bag;
    ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZObjectProperties, bag.Out()));
    ComPtr<IZObjectProperty> property;
    bag->CreateProperty(Bstr(u"Ancho"), property.Out());
    property->put_Value(DecimalValue(1234.5));
    bag->CreateProperty(Bstr(u"Alta"), property.Out());
    property->put_Value(Variant::Date(kSomeDate));
    bag->CreateProperty(Bstr(u"Título"), property.Out());
    property->put_Value(Variant(u"Año ñandú"));

    // The document is written, stored and parsed again while the same locale is pinned. In es-AR
    // the decimal goes through the record as "1234,5" and has to come back as the same number.
    ComPtr<IZObject> object = ObjectWith(Document(bag.Get()));
    ASSERT_TRUE(object);
    ComPtr<IZObjectProperties> read;
    ASSERT_HR(S_OK, object->GetProperties(read.Out()));
    for (const char16_t* name : {u"Ancho", u"Alta", u"Título"}) {
      SCOPED_TRACE(Utf8(std::u16string_view(name)));
      ComPtr<IZObjectProperty> original, copy;
      ASSERT_HR(S_OK, bag->get_Property(Bstr(name), original.Out()));
      ASSERT_HR(S_OK, read->get_Property(Bstr(name), copy.Out()));
      Variant a, b;
      original->get_Value(a.Out());
      copy->get_Value(b.Out());
      // The type is compared as well as the value, because a comparison of values alone could let
      // a number that came back as text go by.
      EXPECT_EQ(a.vt, b.vt);
      EXPECT_EQ(VARCMP_EQ, VarCmp(&a, &b, LOCALE_USER_DEFAULT, 0));
    }
  }
}

TEST_F(RecordPropertiesTest, AFailedReadKeepsNoBag) {
  struct Case {
    const char* label;
    std::string part;
    HRESULT result;  // what GetProperties answers
    HRESULT raised;  // the error raised
  };
  // Three points of failure. For a missing name the call returns the code it raises; for broken
  // XML it returns the parser's code and raises the general one; a value that will not convert
  // returns the conversion's code and raises nothing, so S_OK stands there for "no error present".
  const Case cases[] = {
      {"a property without a name", "<Properties><Property name='' value='1'/></Properties>",
       Code(0xC1000024), Code(0xC1000024)},
      {"a document cut short", "<Properties><Property name='a' value='1'>", XML_E_UNCLOSEDTAG,
       Code(0xC1000039)},
      {"a value that is no number", "<Properties><Property name='a' value='x' type='Int'/></Properties>",
       DISP_E_TYPEMISMATCH, S_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ComPtr<IZObject> object = ObjectWith(c.part);
    ASSERT_TRUE(object);
    // The second call must fail in the same way as the first. If the object kept the bag of a
    // failed read, the second call would succeed with a bag that lacks properties.
    for (int call = 0; call < 2; ++call) {
      SCOPED_TRACE(call);
      SetErrorInfo(0, nullptr);
      ComPtr<IZObjectProperties> bag;
      EXPECT_HR(c.result, object->GetProperties(bag.Out()));
      EXPECT_FALSE(bag);
      const zobj_test::RaisedError raised = zobj_test::TakeError();
      EXPECT_EQ(c.raised, raised.present ? raised.code : S_OK);
    }
  }

  // An empty part is an empty bag.
  ComPtr<IZObject> object = ObjectWith("");
  ASSERT_TRUE(object);
  ComPtr<IZObjectProperties> bag;
  ASSERT_HR(S_OK, object->GetProperties(bag.Out()));
  LONG count = -1;
  bag->get_Count(&count);
  EXPECT_EQ(0, count);
}

// What XML holds is kept: tab, line breaks, C1 controls, no-break space, pairs, U+FFFD, and
// a byte array whose odd last byte is a character of its own.
TEST_F(RecordPropertiesTest, ValuesXmlCanHoldReadBackBesideTheOthers) {
  struct Case {
    const char* label;
    Variant value;
    std::u16string read;  // the text read back
  };
  // XML readers turn a raw tab or line break in an attribute into a space, so these come back
  // unchanged only if they were written as character references.
  const std::u16string controls = u"a\tb\nc\rd\u0085e\u00A0f\u009B";
  // In the byte rows 41 00 F1 00 is read as "A" and U+00F1, and in 41 00 42 the last byte stands
  // for "B" on its own. An empty array gives an empty text, which is still a string and not an
  // absent value.
  const Case cases[] = {
      {"tab, line feed, carriage return, U+0085, U+00A0, U+009B", Variant(controls), controls},
      {"a pair, U+FFFD, U+E000, U+D7FF", Variant(u"\U0001F600\uFFFD\uE000\uD7FF"), u"\U0001F600\uFFFD\uE000\uD7FF"},
      {"bytes of even length", ByteArray({0x41, 0x00, 0xF1, 0x00}), u"A\u00F1"},
      {"bytes of odd length", ByteArray({0x41, 0x00, 0x42}), u"AB"},
      {"a lone byte", ByteArray({0x7A}), u"z"},
      {"no bytes", ByteArray({}), u""},
      {"bytes of a tab", ByteArray({0x09}), u"\t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ComPtr<IZObjectProperties> bag;
    ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZObjectProperties, bag.Out()));
    ComPtr<IZObjectProperty> property;
    ASSERT_HR(S_OK, bag->CreateProperty(Bstr(u"Valor"), property.Out()));
    ASSERT_HR(S_OK, property->put_Value(c.value));
    // A second property that sorts before "Valor"; it must come back as well, whatever the value
    // beside it holds.
    ASSERT_HR(S_OK, bag->CreateProperty(Bstr(u"Small"), property.Out()));
    ASSERT_HR(S_OK, property->put_Value(Variant(u"x")));
    ComPtr<IZObject> object = ObjectWith(Document(bag.Get()));
    ASSERT_TRUE(object);
    SetErrorInfo(0, nullptr);
    ComPtr<IZObjectProperties> read;
    ASSERT_HR(S_OK, object->GetProperties(read.Out()));
    // Characters that XML can hold must load without a warning; GetProperties raises one, even
    // though it succeeds, when it has to replace a character.
    EXPECT_FALSE(zobj_test::TakeError().present);
    EXPECT_EQ(c.read, TextOf(read.Get(), u"Valor"));
    EXPECT_EQ(u"x", TextOf(read.Get(), u"Small"));
  }
}

// A document that already holds a character XML cannot hold (written by an earlier build or
// another client) still loads: the character reads as U+FFFD, the other properties come
// back, and a warning names the property and the character once.
TEST_F(RecordPropertiesTest, ADocumentWithACharacterXmlCannotHoldLoadsWithTheCharacterReplaced) {
  struct Case {
    const char* label;
    std::string value;  // as written in the document
    const char* character;
    std::u16string read;
  };
  // A number beyond Unicode is reported as U+110000, the first value past the last code point,
  // however large the reference was. Where two bad characters stand in one value, both are
  // replaced but the warning names the first, U+0000.
  const Case cases[] = {
      {"a decimal reference", "a&#1;b", "U+0001", u"a\uFFFDb"},
      {"a hexadecimal reference", "&#x1f;", "U+001F", u"\uFFFD"},
      {"U+FFFE", "&#65534;x", "U+FFFE", u"\uFFFDx"},
      {"U+FFFF", "&#xFFFF;", "U+FFFF", u"\uFFFD"},
      {"a surrogate", "&#xD800;", "U+D800", u"\uFFFD"},
      {"beyond Unicode", "&#99999999999;", "U+110000", u"\uFFFD"},
      {"a raw byte", "a\x01z", "U+0001", u"a\uFFFDz"},
      {"two of them", "&#0;&#2;", "U+0000", u"\uFFFD\uFFFD"},
      // An earlier build wrote these two in UTF-8 as they were, not as references.
      {"U+FFFE in UTF-8", "a\xEF\xBF\xBEz", "U+FFFE", u"a\uFFFDz"},
      {"U+FFFF in UTF-8", "\xEF\xBF\xBF", "U+FFFF", u"\uFFFD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ComPtr<IZObject> object =
        ObjectWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Properties><Property name=\"Mala\" value=\"" + c.value +
                   "\" type=\"String\"/><Property name=\"Small\" value=\"&#233;&amp;\" type=\"String\"/></Properties>");
    ASSERT_TRUE(object);
    SetErrorInfo(0, nullptr);
    ComPtr<IZObjectProperties> read;
    ASSERT_HR(S_OK, object->GetProperties(read.Out()));
    const zobj_test::RaisedError raised = zobj_test::TakeError();
    // The call succeeds and still leaves error information behind: this is a warning, and a caller
    // that looks only at the result will not notice it.
    EXPECT_EQ(Code(0xC100003A), raised.code);
    EXPECT_NE(std::string::npos, raised.description.find("\"Mala\"")) << raised.description;
    EXPECT_NE(std::string::npos, raised.description.find(c.character)) << raised.description;
    EXPECT_EQ(std::string::npos, raised.description.find("Small")) << raised.description;
    EXPECT_EQ(c.read, TextOf(read.Get(), u"Mala"));
    // The property after the damaged one is read in full: its valid references become U+00E9 and
    // an ampersand, and the check above makes sure that the warning does not name it.
    EXPECT_EQ(u"\u00E9&", TextOf(read.Get(), u"Small"));
    // Said once: the object keeps the bag it read.
    ComPtr<IZObjectProperties> again;
    ASSERT_HR(S_OK, object->GetProperties(again.Out()));
    // The error was taken after the first call, so anything present now would have come from the
    // second one, which must not parse the part again.
    EXPECT_FALSE(zobj_test::TakeError().present);
  }
}

}  // namespace
