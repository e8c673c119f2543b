// The texts of error items: every own code's message and form, the fallback text, the help
// topic, the object and object-list forms, system codes, and a module without its message file.
#include <filesystem>
#include <map>

#include "common/shared/zshared.h"
#include "errors/tests/errors_test_support.h"
#include "platform/sys/message_file.h"

namespace zerror_test {
namespace {

// Makes error items through CreateError and CreateSystemError, reads them back with ViewOf and
// compares code, source, description and help data with expectations kept in this test code.
// OwnCodeForms holds the expected form of the module's own codes and drives two sweeps, one with
// the message file present and one without it. Unknown builds the fallback text, which is how a
// test tells a missing message from a real one. The tests on ErrorsTest each get a new sandbox and
// collection, while those about the message file work on copies of the library.
enum class Form { kPlain, kText, kHelp, kObject, kObjectList };

const char* FormName(Form form) {
  switch (form) {
    case Form::kPlain:
      return "plain";
    case Form::kText:
      return "text";
    case Form::kHelp:
      return "help";
    case Form::kObject:
      return "object";
    case Form::kObjectList:
      return "object list";
  }
  // Reached only by a value outside the enumeration. The switch has no default, so a compiler that
  // checks enum switches can point out a Form added later without a name here.
  return "?";
}

// The form of every code of the two ranges, as the code table gives it (a code not named here
// takes the text form).
std::map<uint32_t, Form> OwnCodeForms() {
  // Both ends are inclusive: {0xC040000F, 0xC0400011} covers three codes, and a single code is
  // written with first equal to last.
  struct Range {
    uint32_t first;
    uint32_t last;
    Form form;
  };
  const Range named[] = {
      // plain
      {0xC0400001, 0xC0400002, Form::kPlain},
      {0xC0400004, 0xC0400004, Form::kPlain},
      {0xC0400009, 0xC0400009, Form::kPlain},
      {0xC040000B, 0xC040000C, Form::kPlain},
      {0xC040000F, 0xC0400011, Form::kPlain},
      {0xC040001A, 0xC040001A, Form::kPlain},
      {0xC0400022, 0xC0400022, Form::kPlain},
      {0xC0400027, 0xC0400030, Form::kPlain},
      {0xC0400032, 0xC040003C, Form::kPlain},
      {0xC040003E, 0xC0400046, Form::kPlain},
      {0xC040004A, 0xC040004B, Form::kPlain},
      {0xC1000005, 0xC1000005, Form::kPlain},
      {0xC100000F, 0xC1000010, Form::kPlain},
      {0xC1000012, 0xC1000018, Form::kPlain},
      {0xC100001B, 0xC1000021, Form::kPlain},
      {0xC1000023, 0xC1000023, Form::kPlain},
      {0xC1000025, 0xC1000025, Form::kPlain},
      {0xC100002A, 0xC100002A, Form::kPlain},
      {0xC1000036, 0xC1000036, Form::kPlain},
      {0xC100003B, 0xC100003B, Form::kPlain},
      {0xC1000041, 0xC1000048, Form::kPlain},
      {0xC100004A, 0xC1000051, Form::kPlain},
      // help
      {0xC0400019, 0xC0400019, Form::kHelp},
      {0xC040001B, 0xC0400021, Form::kHelp},
      {0xC0400023, 0xC0400026, Form::kHelp},
      {0xC0400031, 0xC0400031, Form::kHelp},
      {0xC040003D, 0xC040003D, Form::kHelp},
      {0xC0400047, 0xC0400047, Form::kHelp},
      {0xC0400049, 0xC0400049, Form::kHelp},
      {0xC040004C, 0xC040004C, Form::kHelp},
      {0xC040004E, 0xC040004E, Form::kHelp},
      {0xC0400055, 0xC0400055, Form::kHelp},
      {0xC1000001, 0xC1000002, Form::kHelp},
      // object
      {0xC0400003, 0xC0400003, Form::kObject},
      {0xC0400014, 0xC0400018, Form::kObject},
      {0xC100000B, 0xC100000C, Form::kObject},
      {0xC1000019, 0xC100001A, Form::kObject},
      {0xC1000022, 0xC1000022, Form::kObject},
      {0xC1000029, 0xC1000029, Form::kObject},
      {0xC1000033, 0xC1000034, Form::kObject},
      {0xC1000049, 0xC1000049, Form::kObject},
      // object list
      {0xC1000006, 0xC100000A, Form::kObjectList},
      {0xC1000037, 0xC1000037, Form::kObjectList},
  };
  std::map<uint32_t, Form> forms;
  // Filling both ranges first gives codes without a row above an entry too, so the sweeps over the
  // map visit them. 0xC040000D, for example, has no row and stays kText.
  for (uint32_t code = 0xC0400000; code <= 0xC0400055; ++code) forms[code] = Form::kText;
  for (uint32_t code = 0xC1000000; code <= 0xC1000058; ++code) forms[code] = Form::kText;
  // Must run after the two filling loops, because it overwrites their entries; in the other order
  // every code would end up as kText.
  for (const Range& range : named)
    for (uint32_t code = range.first; code <= range.last; ++code) forms[code] = range.form;
  // The knowledge base client's kept changes and a shortcut file it will not write over:
  // codes of its own past the table.
  forms[0xC0400056] = Form::kText;
  forms[0xC0400057] = Form::kText;
  forms[0x81000007] = Form::kText;
  forms[0x8100000B] = Form::kText;
  return forms;
}

// Spells the fallback out here rather than asking the library for it, so a changed wording shows
// up as a failure. The longest result, with eight hex digits, is 38 characters and fits the buffer
// with its terminator.
std::u16string Unknown(uint32_t code) {
  char text[64];
  snprintf(text, sizeof(text), "ZELVO Darlix Unknown Error (%X).", code);
  return Utf8ToUtf16(text);
}

bool Contains(std::u16string_view text, std::u16string_view part) {
  return text.find(part) != text.npos;
}

/// The running program's path with "chm" in place of its extension.
std::u16string ProgramHelpFile() {
  // The library is loaded into the test process, so the running program is the test binary itself
  // and the expected path has to be worked out at run time. replace_extension appends .chm when
  // the binary has no extension.
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe");
  program.replace_extension("chm");
  return Utf8ToUtf16(program.string());
}

using MessageFormsTest = ErrorsTest;

// Checks the expectations table itself, not the library: the sweeps below are only as good as this
// map, and a mistyped range would otherwise go unnoticed.
TEST_F(MessageFormsTest, TheTableNamesEveryCodeOnce) {
  std::map<Form, int> counts;
  // The table's two ranges only: not the warning-class codes nor the client's own past them.
  for (const auto& [code, form] : OwnCodeForms())
    if ((code >> 24) != 0x81 && code != 0xC0400056 && code != 0xC0400057) ++counts[form];
  // The ranges hold 86 codes (0x00 to 0x55) and 89 codes (0x00 to 0x58), so the five counts add up
  // to 175. Moving a code from one form to another changes two of them.
  EXPECT_EQ(81, counts[Form::kPlain]);
  EXPECT_EQ(52, counts[Form::kText]);
  EXPECT_EQ(21, counts[Form::kHelp]);
  EXPECT_EQ(15, counts[Form::kObject]);
  EXPECT_EQ(6, counts[Form::kObjectList]);
}

// One pass over the whole code table: every code has its own text, and the text shows exactly
// what its form fills in.
TEST_F(MessageFormsTest, EveryOwnCodeHasATextOfItsForm) {
  // The marker is a text that no message should contain by itself, so finding it proves that the
  // argument was filled in.
  Variant marker(u"«Marcador»");
  // ObjectArgument takes a reference of its own, which keeps the object alive after the temporary
  // pointer from Make is gone at the end of the statement.
  Variant object = ObjectArgument(FakeObject::Make(u"Alta de cliente", u"Proceso").Get());
  Variant list = ObjectArgument(FakeObjects::Named(u"Objeto", 3).Get());
  const std::u16string help_file = ProgramHelpFile();

  for (const auto& [value, form] : OwnCodeForms()) {
    const HRESULT code = Code(value);
    SCOPED_TRACE(HResultName(code) + " (" + FormName(form) + ")");
    // The object forms need an object or a collection to show names; the other forms get the
    // marker. Plain codes get it as well, to prove that they leave it out.
    VARIANT* argument = form == Form::kObject ? &object : form == Form::kObjectList ? &list : &marker;
    ComPtr<IErrorInfo> item = Own(code, argument);
    ASSERT_TRUE(item);
    const ItemView view = ViewOf(item.Get());
    EXPECT_EQ(code, view.code);
    EXPECT_EQ(CLSID_ZErrors, view.guid);
    EXPECT_EQ(source_.View(), view.source);
    EXPECT_NE(Unknown(value), view.description);
    // None of the arguments holds a percent sign, so one in the description would be an insert
    // that was never replaced.
    EXPECT_FALSE(Contains(view.description, u"%")) << Utf8(view.description);
    EXPECT_NE(u'\n', view.description.back());
    const char16_t* filled = form == Form::kObject       ? u"Alta de cliente"
                             : form == Form::kObjectList ? u"Objeto1"
                                                         : u"«Marcador»";
    // Compares two truth values, so it checks both directions: a plain text must not show the
    // argument and every other form must. For the list form only the first name is looked for
    // here; the switch below checks all three.
    EXPECT_EQ(form != Form::kPlain, Contains(view.description, filled)) << Utf8(view.description);
    // Help data is checked for three forms: plain and text items must have none, and help items
    // must name the topic and the program's help file. The two object forms check names only.
    switch (form) {
      case Form::kPlain:
      case Form::kText:
        EXPECT_EQ(0u, view.help_context);
        EXPECT_EQ(u"", view.help_file);
        break;
      case Form::kHelp:
        EXPECT_EQ(0x50004u, view.help_context);
        EXPECT_EQ(help_file, view.help_file);
        break;
      case Form::kObject:
        EXPECT_TRUE(Contains(view.description, u"Proceso")) << Utf8(view.description);
        EXPECT_TRUE(Contains(view.description, u"Alta de cliente")) << Utf8(view.description);
        break;
      case Form::kObjectList:
        for (const char16_t* name : {u"Objeto1", u"Objeto2", u"Objeto3"})
          EXPECT_TRUE(Contains(view.description, name)) << Utf8(view.description);
        break;
    }
  }
}

TEST_F(MessageFormsTest, CodesWithoutATextGetTheFallback) {
  // The first two lie just past the known codes: 0xC0400057 and 0xC1000058 are the last ones in
  // OwnCodeForms. 0x81000001 shares its top byte with 0x81000007, which has a text, and 0x00400001
  // differs from 0xC0400001 only in its two highest bits. Neither likeness may lend them a
  // message.
  const uint32_t codes[] = {0xC0400058, 0xC1000059, 0xC040FFFF, 0xC1001234, 0x81000001, 0x00400001};
  for (uint32_t value : codes) {
    SCOPED_TRACE(HResultName(Code(value)));
    Variant marker(u"x");
    ComPtr<IErrorInfo> item = Own(Code(value), &marker);
    ASSERT_TRUE(item);
    EXPECT_EQ(Unknown(value), ViewOf(item.Get()).description);
    // The fallback replaces only the text; the item still carries the code that was asked for.
    EXPECT_EQ(Code(value), ViewOf(item.Get()).code);
  }
  // Transport codes with an HTTP status have texts of their own.
  EXPECT_NE(Unknown(0xC04001F4), ViewOf(Own(Code(0xC04001F4)).Get()).description);
}

TEST_F(MessageFormsTest, ArgumentsBecomeText) {
  Variant number(static_cast<LONG>(255));
  Variant empty_text(u"");
  // A null BSTR commonly counts as an empty string, but here the two differ: null is shown as one
  // blank, like a missing argument, while the empty string above leaves nothing between the
  // quotes.
  Variant null_text;
  null_text.vt = VT_BSTR;
  null_text.bstrVal = nullptr;
  // 600 characters exceed the 511 limit on their own, so the text is cut whatever the message
  // around it says.
  Variant long_text(std::u16string(600, u'a').c_str());
  Variant line_end(u"Proyecto\r\n");
  // Nine Cyrillic letters, each expected to come out as one question mark.
  Variant outside_ansi(u"Диаграмма");
  struct Case {
    const char* what;
    HRESULT code;
    VARIANT* argument;
    std::u16string expected_part;
  };
  // 0xC04001F4 has 0x1F4 in its low word, which is the 500 in the expected text. The two spaces
  // after its full stop are part of the check, since the missing argument counts as a blank.
  const Case cases[] = {
      {"number", Code(0xC1000002), &number, u"como máximo 255 caracteres"},
      {"no argument is a blank", Code(0xC0400019), nullptr, u"el nombre \" \"."},
      {"null string is a blank", Code(0xC0400019), &null_text, u"el nombre \" \"."},
      {"empty string", Code(0xC0400019), &empty_text, u"el nombre \"\"."},
      {"line ends dropped", Code(0xC0400019), &line_end, u"el nombre \"Proyecto\"."},
      {"beyond the ANSI code page", Code(0xC0400019), &outside_ansi, u"\"?????????\""},
      {"warning code", Code(0x81000007), &number, u"255"},
      {"outside the ranges, no argument", Code(0xC04001F4), nullptr, u"(HTTP 500).  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The temporary item lives until the end of this statement and ViewOf copies the strings out
    // of it, so the description stays valid afterwards.
    const std::u16string description = ViewOf(Own(c.code, c.argument).Get()).description;
    EXPECT_TRUE(Contains(description, c.expected_part)) << Utf8(description);
  }
  // A text is cut to the message buffer: 511 characters in all.
  const std::u16string cut = ViewOf(Own(Code(0xC0400019), &long_text).Get()).description;
  EXPECT_EQ(511u, cut.size());
  EXPECT_TRUE(Contains(cut, std::u16string(400, u'a')));
}

TEST_F(MessageFormsTest, TheForbiddenCharactersOfANameAreQuoted) {
  // The argument is the text of the nine characters a name may not hold.
  Variant characters(u"\\/:*?\"<>|");
  // Compares the whole description, so the quote, the backslash and the other special characters
  // must pass through unchanged, with nothing added after the closing full stop.
  EXPECT_EQ(u"El nombre contiene alguno de los caracteres no permitidos: «\\/:*?\"<>|».",
            ViewOf(Own(Code(0xC1000001), &characters).Get()).description);
}

TEST_F(MessageFormsTest, AnArgumentThatIsNoTextFailsTheCreation) {
  ComPtr<IZObjects> objects = FakeObjects::Named(u"x", 1);
  Variant object = ObjectArgument(objects.Get());
  Variant expected;
  // The expected failure comes from the same conversion done here instead of a fixed code, because
  // CreateError must hand on exactly what the conversion returned.
  const HRESULT conversion = VariantChangeType(&expected, &object, 0, VT_BSTR);
  ASSERT_TRUE(FAILED(conversion));
  // One code of the help form, one of the text form and one of the warning class: all three put
  // the argument into their text and so depend on the conversion.
  for (HRESULT code : {Code(0xC0400019), Code(0xC040000D), Code(0x8100000B)}) {
    SCOPED_TRACE(HResultName(code));
    ComPtr<IErrorInfo> item;
    EXPECT_HR(conversion, errors_->CreateError(code, source_, &object, item.Out()));
    EXPECT_FALSE(item);
  }
  // Plain codes do not look at the argument; other facilities ignore it.
  ComPtr<IErrorInfo> item;
  EXPECT_HR(S_OK, errors_->CreateError(Code(0xC0400022), source_, &object, item.Out()));
  // Replaces the item of the call before, of which only the success is checked. The comparisons
  // below are therefore about E_ACCESSDENIED.
  EXPECT_HR(S_OK, errors_->CreateError(E_ACCESSDENIED, source_, &object, item.Out()));
  ComPtr<IErrorInfo> system;
  EXPECT_HR(S_OK, errors_->CreateSystemError(E_ACCESSDENIED, source_, system.Out()));
  EXPECT_EQ(E_ACCESSDENIED, ViewOf(item.Get()).code);
  EXPECT_EQ(ViewOf(system.Get()).description, ViewOf(item.Get()).description);
}

TEST_F(MessageFormsTest, TheObjectFormNamesClassAndObject) {
  Variant text(u"0123456789ABCDEF0123456789ABCDEF");
  Variant object = ObjectArgument(FakeObject::Make(u"Ventas", u"Unidad").Get());
  // With names_fail set, GetName returns an error for class and name alike, which leaves GetId as
  // the only source for the text.
  Variant nameless = ObjectArgument(FakeObject::Make(u"", u"", ZIdKey(".system"), /*names_fail=*/true).Get());
  Variant list = ObjectArgument(FakeObjects::Named(u"Objeto", 2).Get());
  struct Case {
    const char* what;
    VARIANT* argument;
    std::u16string expected;
  };
  const Case cases[] = {
      {"object", &object, u"(Unidad \"Ventas\")"},
      {"identifier text", &text, u"(Id \"0123456789ABCDEF0123456789ABCDEF\")"},
      {"no argument", nullptr, u"(Id \" \")"},
      // An object whose names cannot be read is named by its identifier.
      {"names unreadable", &nameless, u"(Id \".system\")"},
  };
  // Own also expects S_OK, so each case checks that the item is made and not only how the object
  // is named.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::u16string description = ViewOf(Own(Code(0xC0400014), c.argument).Get()).description;
    EXPECT_TRUE(Contains(description, c.expected)) << Utf8(description);
  }
  // Neither is a collection, which gives no text either: it is named by a blank rather than
  // losing the error.
  const std::u16string description = ViewOf(Own(Code(0xC0400014), &list).Get()).description;
  // The same kind of argument makes CreateError fail for the text and help forms, as
  // AnArgumentThatIsNoTextFailsTheCreation shows; the object form has to succeed.
  EXPECT_TRUE(Contains(description, u"(Id \" \")")) << Utf8(description);
}

TEST_F(MessageFormsTest, TheObjectListFormNamesUpToThreeObjects) {
  // Five objects exceed the limit of three, two fall short of it and none gives a collection whose
  // Count is 0. The single object is no collection at all.
  Variant five = ObjectArgument(FakeObjects::Named(u"Clase", 5).Get());
  Variant two = ObjectArgument(FakeObjects::Named(u"Clase", 2).Get());
  Variant none = ObjectArgument(FakeObjects::Named(u"Clase", 0).Get());
  Variant single = ObjectArgument(FakeObject::Make(u"Documento", u"Clase").Get());
  Variant text(u"Texto libre");

  std::u16string description = ViewOf(Own(Code(0xC1000009), &five).Get()).description;
  EXPECT_TRUE(Contains(description, u"Clase1 Clase2 Clase3")) << Utf8(description);
  EXPECT_FALSE(Contains(description, u"Clase4"));
  description = ViewOf(Own(Code(0xC1000009), &two).Get()).description;
  EXPECT_TRUE(Contains(description, u"Clase1 Clase2")) << Utf8(description);
  // A short or empty list keeps the code's own text; the missing names are empty.
  const std::u16string empty_list = ViewOf(Own(Code(0xC1000009), &none).Get()).description;
  EXPECT_NE(Unknown(0xC1000009), empty_list);
  // description still holds the text for two objects here, so this must come before the next
  // assignment. It looks in that text for the first sentence of the empty list's text; the + 1
  // keeps the full stop.
  EXPECT_TRUE(Contains(description, empty_list.substr(0, empty_list.find(u'.') + 1)));
  description = ViewOf(Own(Code(0xC1000009), &single).Get()).description;
  EXPECT_TRUE(Contains(description, u"Documento")) << Utf8(description);
  // Anything else takes the object form.
  description = ViewOf(Own(Code(0xC1000009), &text).Get()).description;
  EXPECT_NE(Unknown(0xC1000009), description);
  // Unlike the text of 0xC0400014, this one shows the identifier without quotes around it.
  EXPECT_TRUE(Contains(description, u"Id Texto libre")) << Utf8(description);
}

TEST_F(MessageFormsTest, SystemCodesGetTheSystemsMessage) {
  struct Case {
    HRESULT code;
    bool has_text;
  };
  // The last two codes have no system message, one with the failure bit set and one without.
  // CreateSystemError still succeeds for both and describes them with the fallback.
  const Case cases[] = {
      {E_OUTOFMEMORY, true},      {E_ACCESSDENIED, true},    {HRESULT_FROM_WIN32(2), true},
      {STG_E_FILENOTFOUND, true}, {Code(0x80001234), false}, {Code(0x0004ABCD), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(HResultName(c.code));
    ComPtr<IErrorInfo> item;
    ASSERT_HR(S_OK, errors_->CreateSystemError(c.code, source_, item.Out()));
    const ItemView view = ViewOf(item.Get());
    std::u16string expected;
    if (c.has_text) {
      // The expected text is read from the system at run time, so the test does not depend on its
      // wording. Trailing line ends are stripped from it because the item's description has none.
      ASSERT_TRUE(SystemMessageText(c.code, 0, &expected));
      while (!expected.empty() && (expected.back() == u'\n' || expected.back() == u'\r')) expected.pop_back();
    } else {
      expected = Unknown(static_cast<uint32_t>(c.code));
    }
    EXPECT_EQ(expected, view.description);
    EXPECT_EQ(c.code, view.code);
    EXPECT_EQ(CLSID_ZErrors, view.guid);
    EXPECT_EQ(source_.View(), view.source);
    EXPECT_EQ(0u, view.help_context);
    EXPECT_EQ(u"", view.help_file);
  }
  // No leading zeros in the fallback.
  ComPtr<IErrorInfo> item;
  errors_->CreateSystemError(Code(0x0004ABCD), source_, item.Out());
  EXPECT_EQ(u"ZELVO Darlix Unknown Error (4ABCD).", ViewOf(item.Get()).description);
}

TEST_F(MessageFormsTest, TheCancelledLoginAndNetworkFailuresAreToldWithTheAddress) {
  // What the transports produce when no answer comes, and the cancelled login: texts of the
  // message file instead of the unknown-error text; the network's name the address called,
  // which is the item's source.
  const Bstr address(u"https://kb.ejemplo/cgi-bin/Colbrey.dll?Handler=ZKnowledgeBase");
  struct Case {
    uint32_t code;
    bool names_address;
  };
  const Case cases[] = {
      {0x80070533, false}, {0x80072EE2, true}, {0x80072EE6, true}, {0x80072EE7, true}, {0x80072EFD, true},
      {0x80072EFE, true},  {0x80072EFF, true}, {0x80072F0D, true}, {0x80072F7D, true},
  };
  for (const Case& c : cases) {
    // Prints the code in decimal: 0x80072EE2 appears as 2147954402 in a failure message.
    SCOPED_TRACE(c.code);
    ComPtr<IErrorInfo> item;
    ASSERT_HR(S_OK, errors_->CreateSystemError(Code(c.code), address.Get(), item.Out()));
    const ItemView view = ViewOf(item.Get());
    EXPECT_EQ(Code(c.code), view.code);
    EXPECT_NE(Unknown(c.code), view.description);
    // The address holds no percent sign, so one found here would be an insert left unfilled.
    EXPECT_FALSE(Contains(view.description, u"%")) << Utf8(view.description);
    // Checks both directions: the first case must not mention the address, and the others must.
    EXPECT_EQ(c.names_address, Contains(view.description, address.View())) << Utf8(view.description);
  }
  // Without a source the text still reads whole.
  ComPtr<IErrorInfo> item;
  ASSERT_HR(S_OK, errors_->CreateSystemError(Code(0x80072EFD), nullptr, item.Out()));
  EXPECT_NE(Unknown(0x80072EFD), ViewOf(item.Get()).description);
}

TEST_F(MessageFormsTest, AnUnregisteredClassBecomesTheOwnCode) {
  ComPtr<IErrorInfo> item;
  ASSERT_HR(S_OK, errors_->CreateSystemError(REGDB_E_CLASSNOTREG, source_, item.Out()));
  // The item does not keep the code it was asked for: REGDB_E_CLASSNOTREG comes back as
  // 0xC0400013, with the same description as an item made for that code without an argument.
  const ItemView view = ViewOf(item.Get());
  EXPECT_EQ(Code(0xC0400013), view.code);
  EXPECT_EQ(ViewOf(Own(Code(0xC0400013)).Get()).description, view.description);
  EXPECT_NE(Unknown(0xC0400013), view.description);
  // CreateError passes codes of other facilities on.
  Variant ignored(u"ignorado");
  EXPECT_EQ(Code(0xC0400013), ViewOf(Own(REGDB_E_CLASSNOTREG, &ignored).Get()).code);
}

// A copy of the library in a folder of its own, without the message file beside it.
class WithoutMessageFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    library_ = sandbox_.folder() + "/libZERROR.so";
    // The build's own folder has ZERRMSG.zmsg beside the library, so registering ZERROR_PATH
    // itself would find the texts.
    std::filesystem::copy_file(ZERROR_PATH, library_);
    ASSERT_HR(S_OK, sandbox_.RegisterLibrary(library_));
    ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZErrors, errors_.Out()));
  }

  // Members are destroyed in reverse order, so errors_ is released before the sandbox it was
  // registered in goes away.
  zelvo::testing::RegistrySandbox sandbox_;
  std::string library_;
  ComPtr<IZErrors> errors_;
};

// The message file is read once per process: texts stay after the file went.
TEST(MessageFileTest, IsReadOncePerProcess) {
  zelvo::testing::RegistrySandbox sandbox;
  const std::string library = sandbox.folder() + "/libZERROR.so";
  const std::string messages = sandbox.folder() + "/ZERRMSG.zmsg";
  std::filesystem::copy_file(ZERROR_PATH, library);
  std::filesystem::copy_file(std::filesystem::path(ZERROR_PATH).parent_path() / "ZERRMSG.zmsg", messages);
  ASSERT_HR(S_OK, sandbox.RegisterLibrary(library));
  ComPtr<IZErrors> errors;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZErrors, errors.Out()));
  Variant name(u"Alta");
  // Uses EXPECT_HR because the ASSERT macros need a function that returns void; a failed creation
  // gives an empty text instead.
  auto description = [&] {
    ComPtr<IErrorInfo> item;
    EXPECT_HR(S_OK, errors->CreateError(Code(0xC0400019), nullptr, &name, item.Out()));
    return item ? ViewOf(item.Get()).description : std::u16string();
  };
  const std::u16string first = description();
  // Without this check the test could pass with the fallback both times and prove nothing about
  // the message file.
  ASSERT_NE(Unknown(0xC0400019), first);
  // remove returns true only if the file existed, so this also confirms that there was a file to
  // lose between the two calls.
  ASSERT_TRUE(std::filesystem::remove(messages));
  EXPECT_EQ(first, description());
}

TEST_F(WithoutMessageFileTest, EveryOwnCodeGetsTheFallback) {
  ASSERT_FALSE(std::filesystem::exists(sandbox_.folder() + "/ZERRMSG.zmsg"));
  Variant object = ObjectArgument(FakeObject::Make(u"Ventas", u"Unidad").Get());
  Variant text(u"Ventas");
  for (const auto& [value, form] : OwnCodeForms()) {
    SCOPED_TRACE(HResultName(Code(value)));
    ComPtr<IErrorInfo> item;
    // Each argument suits its form, so no conversion can fail and the missing texts alone decide
    // the result. A list code accepts a single object, as the object-list test shows.
    VARIANT* argument = form == Form::kObject || form == Form::kObjectList ? &object : &text;
    ASSERT_HR(S_OK, errors_->CreateError(Code(value), nullptr, argument, item.Out()));
    EXPECT_EQ(Unknown(value), ViewOf(item.Get()).description);
  }
}

}  // namespace
}  // namespace zerror_test
