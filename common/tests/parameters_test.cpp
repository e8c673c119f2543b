// Parameter lists as their users reach them: ZParameters created by class identifier from a
// sandbox registry, its parameters, their XML form written through an XML writer and read
// back through a SAX reader, and their test of values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "common/tests/z_object_stub.h"
#include "common/shared/zshared.h"
#include "common/tests/zcommon_test_support.h"
#include "interfaces/zcommon/zparameters.h"
#include "interfaces/zcommon/zql.h"
#include "interfaces/zerror/zerror.h"
#include "platform/com/com_object.h"
#include "platform/com/com_runtime.h"
#include "platform/com/safearray.h"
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

// The code both CreateParameter and CreateParameter2 return when the list already holds the name.
// Its top bit is set, so FAILED() is true for it; the cast is needed because the literal does not
// fit a signed 32-bit HRESULT.
constexpr HRESULT kParameterExists = static_cast<HRESULT>(0xC0400001u);

using zcommon_test::Utf8;

using zelvo::testing::ScopedLocale;

/// A live object that answers only GetString, with a fixed text or failure.
class TextObject final : public ZObjectStub<TextObject> {
 public:
  // The text is handed out only when result is a success code; with a failure code it is ignored.
  TextObject(std::u16string text, HRESULT result) : text_(std::move(text)), result_(result) {}

  // Clears the out value first, so a failing call leaves null rather than whatever the caller had
  // there. On success the caller owns the new BSTR.
  HRESULT STDMETHODCALLTYPE GetString(ULONG mask, BSTR* value) override {
    *value = nullptr;
    // Recorded before the failure check, so a test can see which mask was asked for even when the
    // call fails.
    last_mask = mask;
    if (FAILED(result_)) return result_;
    *value = SysAllocString(text_.c_str());
    return S_OK;
  }

  // The mask of the latest GetString call, or 0 while there has been none.
  ULONG last_mask = 0;

 private:
  std::u16string text_;
  HRESULT result_;
};

/// What a parameter answers, for comparisons.
struct ParameterView {
  // The defaults below are also what a freshly created parameter answers: no value, no attributes,
  // input direction.
  std::string name;
  VARTYPE vt = VT_EMPTY;
  // Empty for no value, for an empty text and for a value that cannot be converted, so compare it
  // together with vt, which keeps the type the value had before conversion.
  std::string value;  // the value as text
  LONG attributes = 0;
  ZQLDirection direction = zqlDirInput;

  // Compares field by field, which also lets whole vectors of views be compared in a single
  // EXPECT_EQ.
  bool operator==(const ParameterView&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ParameterView; without it a failed comparison would print raw bytes.
void PrintTo(const ParameterView& view, std::ostream* os) {
  *os << "{" << view.name << ", vt " << view.vt << ", \"" << view.value << "\", attributes "
      << view.attributes << ", direction " << view.direction << "}";
}

// Reads a parameter through its getters alone. The checks are EXPECT, not ASSERT, because ASSERT
// cannot be used in a function that returns a value; a getter that fails is reported and reading
// goes on with the next one.
ParameterView ViewOf(IZParameter* parameter) {
  ParameterView view;
  Bstr name;
  EXPECT_HR(S_OK, parameter->get_Name(name.Out()));
  view.name = Utf8(name);
  Variant value;
  EXPECT_HR(S_OK, parameter->get_Value(value.Out()));
  // Taken before ChangeType, which converts the variant in place: a LONG 10 is seen as vt VT_I4
  // with the text "10", not as VT_BSTR.
  view.vt = value.vt;
  if (value.vt != VT_EMPTY && SUCCEEDED(value.ChangeType(VT_BSTR, LOCALE_USER_DEFAULT)))
    view.value = Utf8(value.bstrVal);
  EXPECT_HR(S_OK, parameter->get_Attributes(&view.attributes));
  EXPECT_HR(S_OK, parameter->get_Direction(&view.direction));
  return view;
}

class ParametersTest : public zcommon_test::LibrariesTest {
 protected:
  // Returns a null pointer after a reported failure, which is why callers follow it with
  // ASSERT_TRUE before using the list. The new list takes its sorting rules from the locale in
  // force at this moment.
  ComPtr<IZParameters> NewList() {
    ComPtr<IZParameters> list;
    EXPECT_HR(S_OK, CoCreateInstance(CLSID_ZParameters, list.Out()));
    return list;
  }

  // Walks the list's enumerator and keeps its order, so comparing the result with an expected
  // vector checks the sorting of the names as well as the fields.
  static std::vector<ParameterView> ViewsOf(IZParameters* list) {
    std::vector<ParameterView> views;
    ComPtr<IEnumVARIANT> items;
    EXPECT_HR(S_OK, list->GetEnum(items.Out()));
    Variant item;
    // COM allows a null count pointer only when a single item is asked for. Any result but S_OK
    // ends the loop, and a null enumerator, already reported above, skips it.
    while (items && items->Next(1, item.Out(), nullptr) == S_OK) {
      EXPECT_EQ(VT_UNKNOWN, item.vt);
      ComPtr<IZParameter> parameter;
      EXPECT_HR(S_OK, item.punkVal->QueryInterface(parameter.Out()));
      // An item that is not a parameter has been reported by the check above and is left out, so
      // the vector then comes out shorter than the list.
      if (parameter) views.push_back(ViewOf(parameter.Get()));
    }
    return views;
  }

  static std::vector<std::string> NamesOf(IZParameters* list) {
    std::vector<std::string> names;
    for (const ParameterView& view : ViewsOf(list)) names.push_back(view.name);
    return names;
  }

  // A member rather than a local, so it is in place before each test body starts. Sorting and
  // number texts depend on the locale; tests that need another one put a second ScopedLocale in an
  // inner scope.
  ScopedLocale locale_{"en_US.UTF-8"};
};

TEST_F(ParametersTest, NamesAreComparedWithCase) {
  ComPtr<IZParameters> list = NewList();
  ASSERT_TRUE(list);
  ComPtr<IZParameter> first, second, lower;
  ASSERT_HR(S_OK, list->CreateParameter(Bstr(u"Id"), first.Out()));
  // Clears the thread's error object, so that the RaisedCode below can only come from the call
  // under test and not from an earlier one.
  SetErrorInfo(0, nullptr);
  EXPECT_HR(kParameterExists, list->CreateParameter(Bstr(u"Id"), second.Out()));
  EXPECT_FALSE(second);
  EXPECT_HR(kParameterExists, RaisedCode());
  // Differs from "Id" in case alone and still makes a second, separate parameter.
  ASSERT_HR(S_OK, list->CreateParameter(Bstr(u"id"), lower.Out()));
  EXPECT_NE(first.Get(), lower.Get());

  ComPtr<IZParameter> found;
  EXPECT_HR(S_OK, list->GetParameter(Bstr(u"Id"), found.Out()));
  EXPECT_EQ(first.Get(), found.Get());
  SetErrorInfo(0, nullptr);
  EXPECT_HR(E_INVALIDARG, list->GetParameter(Bstr(u"ID"), found.Out()));
  // The pointer held the first parameter before this lookup; a failed lookup must leave it null,
  // not pointing at the earlier result.
  EXPECT_FALSE(found);
  EXPECT_HR(S_OK, RaisedCode());  // no error information
  EXPECT_HR(E_POINTER, list->GetParameter(Bstr(u"Id"), nullptr));
  EXPECT_HR(E_POINTER, list->CreateParameter(Bstr(u"New"), nullptr));
  EXPECT_HR(E_POINTER, list->GetEnum(nullptr));
  EXPECT_HR(E_POINTER, list->Clone(nullptr));

  // A null name is the empty name.
  ComPtr<IZParameter> unnamed;
  ASSERT_HR(S_OK, list->CreateParameter(nullptr, unnamed.Out()));
  // COM treats a null BSTR and a zero-length one as the same string, so this name is already taken
  // by the unnamed parameter.
  EXPECT_HR(kParameterExists, list->CreateParameter(Bstr(u""), second.Out()));
  EXPECT_HR(S_OK, list->GetParameter(nullptr, found.Out()));
  EXPECT_EQ(unnamed.Get(), found.Get());
}

TEST_F(ParametersTest, OrderIsTheCollationOfTheLocaleTheListWasMadeIn) {
  // Spanish sorts ñ as a letter of its own after n; English as an n with an accent.
  struct Case {
    const char* locale;
    std::vector<std::string> names;
  };
  // Only the places of "nb" and "ña" differ between the two rows. "B" comes after "a" in both,
  // although its character code is lower, so ordering by code would fail either row.
  const Case cases[] = {
      {"es_AR.UTF-8", {"a", "B", "nb", "ña", "o"}},
      {"en_US.UTF-8", {"a", "B", "ña", "nb", "o"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    ComPtr<IZParameters> list;
    {
      // The scope ends before the list is filled. In the es_AR row the names are therefore added
      // under the fixture's en_US, and "nb" before "ña" can only come from the locale remembered
      // by the list.
      ScopedLocale pinned(c.locale);
      list = NewList();
      ASSERT_TRUE(list);
    }
    // Filled and enumerated under another locale: the list keeps its own.
    for (const char16_t* name : {u"o", u"ña", u"B", u"nb", u"a"}) {
      ComPtr<IZParameter> parameter;
      ASSERT_HR(S_OK, list->CreateParameter(Bstr(name), parameter.Out()));
    }
    EXPECT_EQ(c.names, NamesOf(list.Get()));
  }
}

TEST_F(ParametersTest, NamesWithAccentsCaseAndHyphensOrderAndMatchAsTheyCollate) {
  // Read in no particular order, created one by one, or both: the same order. Case and
  // accents make different names; a name written with a combining accent is the same name as
  // the one written with the accented letter; hyphens weigh only when the letters tie.
  const std::vector<std::string> kOrdered = {"a", "coop", "co-op", "cop", "ñu", "resume", "Resume", "résumé",
                                             "Résumé"};
  ComPtr<IZParameters> read = NewList();
  ASSERT_TRUE(read);
  ASSERT_HR(S_OK, Parse(read.Get(),
                        "<Parameters><Parameter name='Résumé'/><Parameter name='cop'/><Parameter name='resume'/>"
                        "<Parameter name='ñu'/><Parameter name='co-op'/><Parameter name='Resume'/>"
                        "<Parameter name='a'/><Parameter name='résumé'/><Parameter name='coop'/></Parameters>"));
  EXPECT_EQ(kOrdered, NamesOf(read.Get()));

  ComPtr<IZParameters> created = NewList();
  ASSERT_TRUE(created);
  for (const char16_t* name : {u"résumé", u"ñu", u"Resume", u"coop", u"a", u"cop", u"Résumé", u"co-op", u"resume"}) {
    ComPtr<IZParameter> parameter;
    ASSERT_HR(S_OK, created->CreateParameter(Bstr(name), parameter.Out()));
  }
  EXPECT_EQ(kOrdered, NamesOf(created.Get()));

  for (IZParameters* list : {read.Get(), created.Get()}) {
    ComPtr<IZParameter> found;
    // The name is spelled with e followed by the combining acute U+0301. It finds the parameter
    // stored with the single letter é, and the name reported is the stored spelling, not the one
    // asked for.
    ASSERT_HR(S_OK, list->GetParameter(Bstr(u"re\u0301sume\u0301"), found.Out()));
    EXPECT_EQ("résumé", ViewOf(found.Get()).name);
    EXPECT_HR(E_INVALIDARG, list->GetParameter(Bstr(u"RESUME"), found.Out()));
    // Has the same letters as "coop" and "co-op" but the hyphen elsewhere. Position counts, so it
    // matches neither.
    EXPECT_HR(E_INVALIDARG, list->GetParameter(Bstr(u"c-oop"), found.Out()));
    ComPtr<IZParameter> again;
    // n followed by the combining tilde U+0303 is the stored "ñu" again, so creating it is refused
    // as a duplicate.
    EXPECT_HR(kParameterExists, list->CreateParameter(Bstr(u"n\u0303u"), again.Out()));
  }
  // A later element of a name written otherwise replaces the earlier one.
  ASSERT_HR(S_OK, Parse(read.Get(), "<Parameter name='re\xcc\x81sume\xcc\x81' value='2'/>"));
  ComPtr<IZParameter> replaced;
  ASSERT_HR(S_OK, read->GetParameter(Bstr(u"résumé"), replaced.Out()));
  EXPECT_EQ("2", ViewOf(replaced.Get()).value);
  // Parsing into a list that already has parameters adds to it. The count staying at nine shows
  // that the element took the place of the old "résumé" instead of standing beside it.
  EXPECT_EQ(kOrdered.size(), NamesOf(read.Get()).size());
}

TEST_F(ParametersTest, ParameterDocumentRoundTrip) {
  ComPtr<IZParameters> list = NewList();
  ASSERT_TRUE(list);
  // Parameters are created as Max, Clase, Both, Odd, while the document expected below has them
  // sorted by name.
  ASSERT_HR(S_OK, list->CreateParameter2(Bstr(u"Max"), Variant(LONG{10}), 0, zqlDirOutput));
  ASSERT_HR(S_OK,
            list->CreateParameter2(Bstr(u"Clase"), Variant(u".prj"), ZMASK_ID | ZMASK_NAME, zqlDirInput));
  ASSERT_HR(S_OK, list->CreateParameter2(Bstr(u"Both"), Variant(), 0, zqlDirBoth));
  // A direction outside the enumeration is stored but written as "in", so it reads back as input.
  // The empty text is written as value="", whereas the empty variant of "Both" gets no value
  // attribute.
  ASSERT_HR(S_OK, list->CreateParameter2(Bstr(u"Odd"), Variant(u""), 0, static_cast<ZQLDirection>(7)));
  const std::string xml = SavedXml(list.Get());
  EXPECT_EQ(
      "<Parameters>"
      "<Parameter name=\"Both\" direction=\"both\"/>"
      "<Parameter name=\"Clase\" direction=\"in\" attributes=\"Id, Name\" value=\".prj\"/>"
      "<Parameter name=\"Max\" direction=\"out\" value=\"10\"/>"
      "<Parameter name=\"Odd\" direction=\"in\" value=\"\"/>"
      "</Parameters>",
      xml);

  ComPtr<IZParameters> read = NewList();
  ASSERT_TRUE(read);
  ASSERT_HR(S_OK, Parse(read.Get(), xml));
  // Values come back as texts; an empty text is no value.
  EXPECT_EQ((std::vector<ParameterView>{
                {"Both", VT_EMPTY, "", 0, zqlDirBoth},
                {"Clase", VT_BSTR, ".prj", ZMASK_ID | ZMASK_NAME, zqlDirInput},
                {"Max", VT_BSTR, "10", 0, zqlDirOutput},
                {"Odd", VT_EMPTY, "", 0, zqlDirInput},
            }),
            ViewsOf(read.Get()));
}

// A parameter's name and value are written into the query's document: a character XML 1.0
// cannot hold is refused when it is set, naming the parameter and the character, and nothing of
// it is kept (CreateParameter2 stops at the refusal, its parameter without a value); what XML
// holds is written and read back as it was.
TEST_F(ParametersTest, CharactersAStoredQueryCannotHoldAreRefusedWhenSet) {
  struct Case {
    std::string what;
    Variant value;
    /// The character named in the refusal ("" when the value is taken).
    std::string refused;
  };
  // Builds a zero-based byte array variant, which owns the array. The bytes are taken as
  // little-endian UTF-16: 'a', 0, 0xFE, 0xFF is the letter a followed by U+FFFE. With an odd
  // length the last byte stands as a character of its own, so 'a', 0, 1 ends in U+0001.
  auto bytes = [](std::initializer_list<uint8_t> list) {
    Variant value;
    value.vt = VT_ARRAY | VT_UI1;
    value.parray = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(list.size()));
    std::copy(list.begin(), list.end(), static_cast<uint8_t*>(value.parray->pvData));
    return value;
  };
  std::vector<Case> cases;
  // Gives 29 cases: the 32 control characters less tab, line feed and carriage return, which XML
  // 1.0 accepts. U+0000 is among them, so the value has to carry its length instead of ending at
  // the first zero.
  for (char16_t c = 0; c < 0x20; ++c) {
    if (c == u'\t' || c == u'\n' || c == u'\r') continue;
    // "U+001F" takes six characters and the terminator, so eight are enough.
    char name[8];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(c));
    cases.push_back({name, Variant(std::u16string(u"a") + c + u"b"), name});
  }
  cases.push_back({"U+FFFE", Variant(std::u16string(u"a\uFFFE")), "U+FFFE"});
  cases.push_back({"U+FFFF", Variant(std::u16string(u"\uFFFF")), "U+FFFF"});
  cases.push_back({"a lone high surrogate", Variant(std::u16string(1, char16_t{0xD800}) + u"x"), "U+D800"});
  cases.push_back({"a lone low surrogate", Variant(std::u16string(1, char16_t{0xDC00})), "U+DC00"});
  cases.push_back({"bytes making U+FFFE", bytes({'a', 0, 0xFE, 0xFF}), "U+FFFE"});
  cases.push_back({"bytes of odd length ending in U+0001", bytes({'a', 0, 1}), "U+0001"});
  cases.push_back({"tab, line feed and carriage return", Variant(u"a\tb\nc\rd"), ""});
  // U+1F600 is held as two surrogates, D83D and DE00. As a proper pair they are one valid
  // character, unlike the lone halves above.
  cases.push_back({"U+0085, U+00A0 and a surrogate pair", Variant(u"\u0085\u00A0\U0001F600"), ""});
  cases.push_back({"bytes of plain text", bytes({'o', 0, 'k', 0}), ""});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ComPtr<IZParameters> list = NewList();
    ASSERT_TRUE(list);
    const HRESULT expected = c.refused.empty() ? S_OK : E_INVALIDARG;
    EXPECT_HR(expected, list->CreateParameter2(Bstr(u"Filtro"), c.value, 0, zqlDirInput));
    if (!c.refused.empty()) {
      ComPtr<IErrorInfo> info;
      Bstr description;
      // Must be read straight after the refused call: GetErrorInfo hands over the thread's error
      // object and clears it, and a later failure could replace it.
      ASSERT_EQ(S_OK, GetErrorInfo(0, info.Out()));
      ASSERT_HR(S_OK, info->GetDescription(description.Out()));
      EXPECT_EQ("El valor del parámetro \"Filtro\" tiene el carácter " + c.refused +
                    ", que un documento XML no admite.",
                Utf8(description));
      // The call failed, yet the parameter exists without a value, because creating it comes
      // before setting the value.
      EXPECT_EQ((std::vector<ParameterView>{{"Filtro", VT_EMPTY, "", 0, zqlDirInput}}), ViewsOf(list.Get()));
      // Set on a parameter of its own, the value is refused as well and the one before stays.
      ComPtr<IZParameter> parameter;
      ASSERT_HR(S_OK, list->CreateParameter(Bstr(u"Otro"), parameter.Out()));
      ASSERT_HR(S_OK, parameter->put_Value(Variant(u"antes")));
      EXPECT_HR(E_INVALIDARG, parameter->put_Value(c.value));
      // Drops the error object left by the refused put_Value, so it cannot be mistaken for one
      // raised by a later call.
      SetErrorInfo(0, nullptr);
      EXPECT_EQ((ParameterView{"Otro", VT_BSTR, "antes", 0, zqlDirInput}), ViewOf(parameter.Get()));
      continue;
    }
    // Taken: written and read back as it was.
    ComPtr<IZParameters> read = NewList();
    ASSERT_TRUE(read);
    ASSERT_HR(S_OK, Parse(read.Get(), SavedXml(list.Get())));
    const std::vector<ParameterView> views = ViewsOf(read.Get());
    ASSERT_EQ(1u, views.size());
    // Only the texts are compared, since types may change on the way: a byte array or any other
    // value with text comes back as VT_BSTR.
    EXPECT_EQ(ViewsOf(list.Get())[0].value, views[0].value);
  }
  // A name is written too: one holding such a character is refused, and names no parameter.
  ComPtr<IZParameters> list = NewList();
  ASSERT_TRUE(list);
  ComPtr<IZParameter> parameter;
  // The \x escape takes as many hexadecimal digits as follow it; it stops here at t, which is not
  // one, so the character is U+0001.
  EXPECT_HR(E_INVALIDARG, list->CreateParameter(Bstr(std::u16string(u"Fil\x01tro")), parameter.Out()));
  ComPtr<IErrorInfo> info;
  Bstr description;
  ASSERT_EQ(S_OK, GetErrorInfo(0, info.Out()));
  ASSERT_HR(S_OK, info->GetDescription(description.Out()));
  // The message quotes the name with its control character escaped, so the text expected here goes
  // through EscapeControls as well.
  EXPECT_EQ("El nombre del parámetro \"" + Utf16ToUtf8(EscapeControls(u"Fil\x01tro")) +
                "\" tiene el carácter U+0001, que un documento XML no admite.",
            Utf8(description));
  EXPECT_FALSE(parameter);
  // A refused name leaves the list empty, in contrast to a refused value, which leaves its
  // parameter behind.
  EXPECT_TRUE(NamesOf(list.Get()).empty());
}

TEST_F(ParametersTest, ValuesAreWrittenInTheProcessLocale) {
  // Takes the place of the fixture's en_US for this test. Argentine Spanish uses a decimal comma,
  // so the double 2.5 is written as "2,5"; a reader of the document gets that text, not a number.
  ScopedLocale pinned("es_AR.UTF-8");
  ComPtr<IZParameters> list = NewList();
  ASSERT_TRUE(list);
  ASSERT_HR(S_OK, list->CreateParameter2(Bstr(u"Limite"), Variant(2.5), 0, zqlDirInput));
  EXPECT_EQ("<Parameters><Parameter name=\"Limite\" direction=\"in\" value=\"2,5\"/></Parameters>",
            SavedXml(list.Get()));
}

TEST_F(ParametersTest, ReadingParameterElements) {
  struct Case {
    const char* direction;
    ZQLDirection read;
  };
  // The direction is matched as a whole word without regard to case: "OUT" is output, but
  // "outward" is not taken for "out". Any word not recognised falls back to input without failing
  // the read.
  const Case cases[] = {
      {"out", zqlDirOutput},    {"OUT", zqlDirOutput}, {"both", zqlDirBoth},   {"Both", zqlDirBoth},
      {"outward", zqlDirInput}, {"in", zqlDirInput},   {"inout", zqlDirInput},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.direction);
    ComPtr<IZParameters> list = NewList();
    ASSERT_TRUE(list);
    ASSERT_HR(S_OK, Parse(list.Get(), std::string("<Parameters><Parameter name='p' direction='") +
                                          c.direction + "'/></Parameters>"));
    ComPtr<IZParameter> parameter;
    ASSERT_HR(S_OK, list->GetParameter(Bstr(u"p"), parameter.Out()));
    EXPECT_EQ(c.read, ViewOf(parameter.Get()).direction);
  }

  // Parameter elements count wherever they stand; other names (Parameters among them) do not,
  // and a later element replaces an earlier one of the same name.
  ComPtr<IZParameters> list = NewList();
  ASSERT_TRUE(list);
  ASSERT_HR(S_OK, Parse(list.Get(),
                        "<Root><X><PARAMETER name='a' value='1'/></X><Parameters name='no'/>"
                        "<parameter name='b' attributes='Class' direction=''/>"
                        "<Parameter name='a' value='2'><Parameter name='c'/></Parameter>"
                        "<Parameterx name='d'/></Root>"));
  // Element names are matched without regard to case, so PARAMETER and parameter both count, and
  // "c" counts although it is nested in another parameter. "no" and "d" are missing because
  // Parameters and Parameterx are different names. The second "a" leaves the value "2".
  EXPECT_EQ((std::vector<ParameterView>{
                {"a", VT_BSTR, "2", 0, zqlDirInput},
                {"b", VT_EMPTY, "", ZMASK_CLASS, zqlDirInput},
                {"c", VT_EMPTY, "", 0, zqlDirInput},
            }),
            ViewsOf(list.Get()));

  // Each parameter has the fields it names, whatever the one before it named.
  ComPtr<IZParameters> fields = NewList();
  ASSERT_TRUE(fields);
  ASSERT_HR(S_OK, Parse(fields.Get(),
                        "<Parameters><Parameter name='a' attributes='Id, Name'/>"
                        "<Parameter name='b' attributes='Id, Name'/><Parameter name='c' attributes='Id'/>"
                        "<Parameter name='d'/><Parameter name='e' attributes='Id, Name'/>"
                        "<Parameter name='f' attributes='Id, Name, -Id'/></Parameters>"));
  // The fields are applied from left to right and a minus sign takes one away: for "f", Id and
  // Name are set, then -Id clears Id and only ZMASK_NAME remains.
  EXPECT_EQ((std::vector<ParameterView>{
                {"a", VT_EMPTY, "", ZMASK_ID | ZMASK_NAME, zqlDirInput},
                {"b", VT_EMPTY, "", ZMASK_ID | ZMASK_NAME, zqlDirInput},
                {"c", VT_EMPTY, "", ZMASK_ID, zqlDirInput},
                {"d", VT_EMPTY, "", 0, zqlDirInput},
                {"e", VT_EMPTY, "", ZMASK_ID | ZMASK_NAME, zqlDirInput},
                {"f", VT_EMPTY, "", ZMASK_NAME, zqlDirInput},
            }),
            ViewsOf(fields.Get()));
}

TEST_F(ParametersTest, AParameterWithoutANameStopsTheRead) {
  ComPtr<IZParameters> list = NewList();
  ASSERT_TRUE(list);
  // Reading is not undone on failure: "a" came before the faulty element and stays, while "b"
  // comes after it and is not reached.
  EXPECT_HR(E_INVALIDARG, Parse(list.Get(),
                                "<Parameters><Parameter name='a'/><Parameter value='1'/>"
                                "<Parameter name='b'/></Parameters>"));
  EXPECT_EQ((std::vector<std::string>{"a"}), NamesOf(list.Get()));

  // A parameter whose name is empty is written without one, so it cannot be read back.
  ComPtr<IZParameters> unnamed = NewList();
  ASSERT_HR(S_OK, unnamed->CreateParameter2(Bstr(u""), Variant(u"x"), 0, zqlDirInput));
  const std::string xml = SavedXml(unnamed.Get());
  EXPECT_EQ("<Parameters><Parameter direction=\"in\" value=\"x\"/></Parameters>", xml);
  // The temporary list lives until the whole expression ends, so the pointer passed to Parse stays
  // valid during the call.
  EXPECT_HR(E_INVALIDARG, Parse(NewList().Get(), xml));
}

TEST_F(ParametersTest, CreateParameter2StopsAtTheFirstFailure) {
  ComPtr<IZParameters> list = NewList();
  ASSERT_TRUE(list);
  Variant bad;
  bad.vt = 0x0FFF;  // no such type: the copy fails
  // The steps run in order, create and then value, before attributes and direction. The copy of
  // the value fails, so neither the 5 nor zqlDirOutput reaches the parameter.
  EXPECT_HR(DISP_E_BADVARTYPE, list->CreateParameter2(Bstr(u"p"), bad, 5, zqlDirOutput));
  // Puts back a type that VariantClear knows, so that the variant can be cleared normally when it
  // goes out of scope.
  bad.vt = VT_EMPTY;
  // The parameter stays, with nothing after the failing step set.
  EXPECT_EQ((std::vector<ParameterView>{{"p", VT_EMPTY, "", 0, zqlDirInput}}), ViewsOf(list.Get()));
  // The failed call has already taken the name, so calling again with a good value is refused; a
  // caller has to set the value on the existing parameter.
  EXPECT_HR(kParameterExists, list->CreateParameter2(Bstr(u"p"), Variant(LONG{1}), 0, zqlDirInput));
}

TEST_F(ParametersTest, CreateParameterFromObjectTakesTheObjectsText) {
  ComPtr<IZParameters> list = NewList();
  ASSERT_TRUE(list);
  ComPtr<TextObject> object;
  TextObject::Create(&object, u"0F0F0F0FFFFF1100FF00FF00FF00FF00", S_OK);
  // The object is not kept as the value: its GetString is asked for a text with the given mask,
  // and that text is stored as a plain VT_BSTR.
  ASSERT_HR(S_OK,
            list->CreateParameterFromObject(Bstr(u"Parent"), object.Get(), ZMASK_ID, ZMASK_ID, zqlDirBoth));
  EXPECT_EQ(static_cast<ULONG>(ZMASK_ID), object->last_mask);
  EXPECT_EQ((std::vector<ParameterView>{
                {"Parent", VT_BSTR, "0F0F0F0FFFFF1100FF00FF00FF00FF00", ZMASK_ID, zqlDirBoth}}),
            ViewsOf(list.Get()));

  ComPtr<TextObject> failing;
  TextObject::Create(&failing, u"", static_cast<HRESULT>(0xC0400003u));
  // The object's own failure code comes back to the caller unchanged.
  EXPECT_HR(static_cast<HRESULT>(0xC0400003u),
            list->CreateParameterFromObject(Bstr(u"Other"), failing.Get(), ZMASK_NAME, 0, zqlDirInput));
  EXPECT_HR(E_INVALIDARG, list->CreateParameterFromObject(Bstr(u"Other"), nullptr, ZMASK_ID, 0, zqlDirInput));
  // Neither failure left an "Other" behind, so here the text is obtained before the parameter is
  // created, the opposite of CreateParameter2 with a bad value.
  EXPECT_EQ((std::vector<std::string>{"Parent"}), NamesOf(list.Get()));
}

TEST_F(ParametersTest, CloneGivesEqualIndependentParameters) {
  ComPtr<IZParameters> list = NewList();
  ASSERT_TRUE(list);
  list->CreateParameter2(Bstr(u"b"), Variant(LONG{2}), ZMASK_NAME, zqlDirOutput);
  list->CreateParameter2(Bstr(u"a"), Variant(u"uno"), 0, zqlDirBoth);
  list->CreateParameter2(Bstr(u"c"), Variant(), ZMASK_ID, zqlDirInput);
  ComPtr<IZParameters> clone;
  ASSERT_HR(S_OK, list->Clone(clone.Out()));
  // Compares order, types and attributes along with the values, so the LONG 2 must still be a
  // number in the clone and not a text.
  EXPECT_EQ(ViewsOf(list.Get()), ViewsOf(clone.Get()));

  ComPtr<IZParameter> copy, original;
  ASSERT_HR(S_OK, clone->GetParameter(Bstr(u"a"), copy.Out()));
  ASSERT_HR(S_OK, list->GetParameter(Bstr(u"a"), original.Out()));
  EXPECT_NE(copy.Get(), original.Get());
  // Changes the copy in two fields. The original must still show "uno" and zqlDirBoth, which
  // proves that the lists share no parameter objects.
  copy->put_Value(Variant(u"dos"));
  copy->put_Direction(zqlDirInput);
  EXPECT_EQ((ParameterView{"a", VT_BSTR, "uno", 0, zqlDirBoth}), ViewOf(original.Get()));

  ComPtr<IZParameter> single;
  ASSERT_HR(S_OK, original->Clone(single.Out()));
  EXPECT_EQ(ViewOf(original.Get()), ViewOf(single.Get()));
  EXPECT_HR(E_POINTER, original->Clone(nullptr));
}

TEST_F(ParametersTest, ParameterAccessors) {
  ComPtr<IZParameters> list = NewList();
  ASSERT_TRUE(list);
  ComPtr<IZParameter> parameter;
  ASSERT_HR(S_OK, list->CreateParameter(Bstr(u"p"), parameter.Out()));
  EXPECT_EQ((ParameterView{"p", VT_EMPTY, "", 0, zqlDirInput}), ViewOf(parameter.Get()));
  EXPECT_HR(E_POINTER, parameter->get_Attributes(nullptr));
  EXPECT_HR(E_POINTER, parameter->get_Direction(nullptr));
  // The setter takes any number and the getter gives it back unchanged; it is only in the written
  // XML that unknown directions become "in".
  EXPECT_HR(S_OK, parameter->put_Direction(static_cast<ZQLDirection>(-3)));
  ZQLDirection direction = zqlDirInput;
  parameter->get_Direction(&direction);
  EXPECT_EQ(-3, direction);
  // A value held by reference is kept as the value it refers to.
  LONG number = 4;
  Variant by_reference;
  by_reference.vt = VT_I4 | VT_BYREF;
  by_reference.plVal = &number;
  ASSERT_HR(S_OK, parameter->put_Value(by_reference));
  // Cuts the variant's link to the local number once the value has been set. The parameter must
  // hold its own 4, with the VT_BYREF flag gone, even after number becomes 5.
  by_reference.vt = VT_EMPTY;
  number = 5;
  Variant value;
  parameter->get_Value(value.Out());
  EXPECT_EQ(VT_I4, value.vt);
  EXPECT_EQ(4, value.lVal);
}

TEST_F(ParametersTest, IsValid) {
  ComPtr<IZParameters> list = NewList();
  ASSERT_TRUE(list);
  ComPtr<IZParameter> parameter;
  ASSERT_HR(S_OK, list->CreateParameter(Bstr(u"Limit"), parameter.Out()));
  parameter->put_Value(Variant(LONG{5}));
  struct Case {
    ZQLDirection direction;
    ZQLOperator op;
    LONG value;
    VARIANT_BOOL valid;
  };
  // An input parameter compares its value with the value under the operator; the others
  // accept everything.
  const Case cases[] = {
      {zqlDirInput, zqlOpEqual, 5, VARIANT_TRUE},
      {zqlDirInput, zqlOpEqual, 6, VARIANT_FALSE},
      {zqlDirInput, zqlOpNotEqual, 6, VARIANT_TRUE},
      {zqlDirInput, zqlOpNotEqual, 5, VARIANT_FALSE},
      {zqlDirOutput, zqlOpEqual, 6, VARIANT_TRUE},
      {zqlDirBoth, zqlOpEqual, 6, VARIANT_TRUE},
      {static_cast<ZQLDirection>(7), zqlOpEqual, 6, VARIANT_TRUE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "direction " << c.direction << ", op " << c.op << ", value "
                                    << c.value);
    parameter->put_Direction(c.direction);
    // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a call that returns S_OK without
    // writing its answer fails the comparison.
    VARIANT_BOOL valid = 7;
    EXPECT_HR(S_OK, parameter->IsValid(Variant(c.value), c.op, &valid));
    EXPECT_EQ(c.valid, valid);
  }
  EXPECT_HR(E_POINTER, parameter->IsValid(Variant(LONG{1}), zqlOpEqual, nullptr));

  // A parameter whose value is a query accepts everything.
  ComPtr<IZQL> query;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZQL, query.Out()));
  Variant query_value;
  query_value.vt = VT_DISPATCH;
  query_value.pdispVal = query.Get();
  // The variant releases its pointer when destroyed, and so does the ComPtr. The raw assignment
  // above adds no reference, so without this AddRef one reference would be released twice.
  query->AddRef();
  // The last case left the direction at 7, which accepts everything. Back at input, the answer
  // below depends on the value being a query.
  parameter->put_Direction(zqlDirInput);
  parameter->put_Value(query_value);
  // Starts as VARIANT_FALSE, so the VARIANT_TRUE expected below has to be written by the call.
  VARIANT_BOOL valid = 0;
  EXPECT_HR(S_OK, parameter->IsValid(Variant(LONG{123}), zqlOpEqual, &valid));
  EXPECT_EQ(VARIANT_TRUE, valid);
}

}  // namespace
