// Secrets scrubbed from the texts of an error report.
#include <gtest/gtest.h>

#include "errors/src/report_document.h"
#include "platform/sys/text.h"

namespace {

TEST(ScrubSecretsTest, HidesPasswordsAuthorizationValuesAndUrlPasswords) {
  struct Case {
    const char16_t* text;
    const char16_t* scrubbed;
  };
  const Case kCases[] = {
      {u"password=secreto;user=ana", u"password=***;user=ana"},
      {u"Password : secreto otra", u"Password : *** otra"},
      {u"pwd='con espacio' fin", u"pwd=*** fin"},
      {u"Contraseña: secreto", u"Contraseña: ***"},
      {u"CONTRASEÑA=secreto", u"CONTRASEÑA=***"},
      {u"Authorization: Basic YW5hOnNlY3JldG8=\r\nHost: x", u"Authorization: ***\r\nHost: x"},
      {u"authorization=Bearer abc", u"authorization=***"},
      {u"http://ana:secreto@host:80/path?q=1", u"http://ana:***@host:80/path?q=1"},
      {u"https://ana@host/ y ftp://a:b:c@h", u"https://ana@host/ y ftp://a:***@h"},
      {u"http://host/a@b:c", u"http://host/a@b:c"},
      // Words that only contain a key, keys without a value, and text without secrets stay.
      {u"mypassword=visible", u"mypassword=visible"},
      {u"password required", u"password required"},
      {u"password=", u"password="},
      {u"Sin secretos: ruta /home/ana", u"Sin secretos: ruta /home/ana"},
      {u"", u""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    EXPECT_EQ(std::u16string(c.scrubbed), ScrubSecrets(c.text));
  }
}

}  // namespace
