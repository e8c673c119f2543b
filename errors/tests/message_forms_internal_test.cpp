// Helpers of the message forms that the module's interfaces cannot reach with every input.
#include <gtest/gtest.h>

#include "errors/src/message_forms.h"

namespace {

// Calls HelpFileFor and MessageFormOf directly and compares their results with fixed expectations,
// without creating an errors collection.
TEST(MessageFormsInternalTest, TheHelpFileReplacesTheProgramsExtension) {
  struct Case {
    const char* program;
    const char16_t* help_file;
  };
  // Only a dot in the last path component starts an extension: the one in zelvo-1.2 stays and .chm
  // is appended to zcli. zcli.tar.gz loses just .gz, and a trailing dot is not doubled.
  const Case cases[] = {
      {"C:/Zelvo/Zelvo.exe", u"C:/Zelvo/Zelvo.chm"},
      {"/opt/zelvo/bin/zelvo", u"/opt/zelvo/bin/zelvo.chm"},
      {"/opt/zelvo-1.2/bin/zcli", u"/opt/zelvo-1.2/bin/zcli.chm"},
      {"/opt/zelvo/bin/zcli.tar.gz", u"/opt/zelvo/bin/zcli.tar.chm"},
      {"/opt/zelvo/bin/zcli.", u"/opt/zelvo/bin/zcli.chm"},
      {"zcli", u"zcli.chm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    EXPECT_EQ(c.help_file, HelpFileFor(c.program));
  }
}

TEST(MessageFormsInternalTest, CodesOutsideTheTableTakeTheTextForm) {
  EXPECT_EQ(MessageForm::kText, MessageFormOf(static_cast<HRESULT>(0xC04001F4u)));
  EXPECT_EQ(MessageForm::kText, MessageFormOf(static_cast<HRESULT>(0x81000007u)));
  EXPECT_EQ(MessageForm::kText, MessageFormOf(E_FAIL));
  EXPECT_EQ(MessageForm::kPlain, MessageFormOf(static_cast<HRESULT>(0xC1000051u)));
}

}  // namespace
