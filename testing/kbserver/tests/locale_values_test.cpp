// Values of query, parameter and property documents are read as the client writes them: with
// the coercion of the locale, the server's own (--locale) or the environment's.
#include <gtest/gtest.h>

#include "testing/kbserver/kbserver.h"
#include "testing/kbserver/src/values.h"
#include "testing/kbserver/tests/soap_test_client.h"
#include "testing/scoped_env.h"

namespace zelvo::kbserver {
namespace {

using testing::MakeObject;
using testing::SoapTestClient;
using testing::TestId;

// Case tables pair these locales with the texts written in them. Two of them speak Spanish but
// differ in how they write a time or a number, so a case must name the exact locale.
constexpr LCID kEnUs = 0x0409, kEsEs = 0x0C0A, kEsAr = 0x2C0A;

// Builds one condition of a query. The operator goes into an attribute, so it is escaped with the
// flag set; field and value are element text and are escaped without it.
std::string Leaf(std::string_view field, std::string_view op, std::string_view value) {
  return "<Item op=\"" + XmlEscape(op, true) + "\"><Value>" + XmlEscape(field) + "</Value><Value>" +
         XmlEscape(value) + "</Value></Item>";
}
// Wraps conditions that are already XML, such as what Leaf returns; where is put in unescaped.
// Name has to stay among the selected fields because Names compares rows by it.
std::string Zql(const std::string& where) {
  return "<ZQL><Select fields=\"Id, Name, CreateDate, Attributes\"/><Where>" + where + "</Where></ZQL>";
}

// The locale is an option given when a server is built, so tests that vary it build a fresh server
// and seed it again for each case.
class LocaleValuesTest : public ::testing::Test {
 protected:
  static ServerOptions In(LCID lcid) {
    ServerOptions options;
    options.locale = lcid;
    return options;
  }

  // Three documents dated 13 March 2004 at noon, 1 March 2004 and 3 January 2004, with
  // attributes 1024, 0 and 0.
  static void SeedDocuments(KbServer& server) {
    struct Seeded {
      const char* key;
      const char* name;
      double created;
      uint32_t attributes;
    };
    // Dates are day numbers with the time as a fraction: 38047 is 1 March 2004, 37989 is 3
    // January, and 38059.5 is noon on 13 March. The first two are chosen because "3/1/2004" means
    // one or the other depending on the locale.
    for (const Seeded& s :
         {Seeded{"m13", "Trece de marzo", 38059.5, 1024}, Seeded{"m1", "Uno de marzo", 38047, 0},
          Seeded{"e3", "Tres de enero", 37989, 0}}) {
      ObjectRecord record = MakeObject(TestId(s.key), IdFromText(".dc"), s.name, kRootFolderId);
      record.create_date = record.update_date = s.created;
      record.attributes = s.attributes;
      server.Seed(record);
    }
  }

  // Runs the query in the admin state and gives the names of the rows found. An empty parameters
  // text is sent as no value at all, not as an empty document.
  static std::vector<std::string> Names(const KbServer& server, const std::string& zql,
                                        const std::string& parameters = "") {
    SoapTestClient client(server);
    testing::Answer answer = client.Call(
        "ReadObjects", {{"State", IdText(kAdminStateId)},
                        {"ZQL", zql},
                        {"Parameters", parameters.empty() ? std::nullopt : std::optional(parameters)}});
    EXPECT_EQ(200, answer.status) << answer.body;
    return answer.RowNames();
  }
};

TEST_F(LocaleValuesTest, DatesReadAsTheClientsLocaleWritesThem) {
  struct Case {
    LCID lcid;
    const char* text;
    const char* expected;
  };
  // "3/1/2004" stands here twice: month first it finds the document of 38047, day first the one of
  // 37989. The last rows show that a year-first date and a bare day number are accepted as well.
  const Case cases[] = {
      {kEnUs, "3/13/2004 12:00:00 PM", "Trece de marzo"},    {kEnUs, "3/1/2004", "Uno de marzo"},
      {kEsEs, "13/03/2004 12:00:00", "Trece de marzo"},      {kEsEs, "3/1/2004", "Tres de enero"},
      {kEsAr, "13/03/2004 12:00:00 p.m.", "Trece de marzo"}, {kEsAr, "01/03/2004", "Uno de marzo"},
      {kEsAr, "2004-03-13 12:00:00", "Trece de marzo"},      {kEnUs, "38047", "Uno de marzo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.lcid));
    KbServer server(In(c.lcid));
    SeedDocuments(server);
    // The comparison is for equality, so the time counts: a date alone means midnight, a whole
    // number such as 38047, while the document of 13 March is found only with its noon, the .5.
    EXPECT_EQ(std::vector<std::string>{c.expected}, Names(server, Zql(Leaf("CreateDate", "=", c.text))));
    // The same value through a parameter of the parameter list.
    EXPECT_EQ(std::vector<std::string>{c.expected}, Names(server, Zql(Leaf("CreateDate", "=", "Fecha")),
                                                          "<Parameters><Parameter name=\"Fecha\" value=\"" +
                                                              XmlEscape(c.text, true) + "\"/></Parameters>"));
  }
}

TEST_F(LocaleValuesTest, WithoutALocaleOfItsOwnTheServerFollowsTheEnvironment) {
  // Built before either locale is set and used under both, so the environment has to be consulted
  // when a value is read, not once at construction.
  KbServer server;
  SeedDocuments(server);
  {
    zelvo::testing::ScopedLocale locale("es_AR.UTF-8");
    EXPECT_EQ(std::vector<std::string>{"Trece de marzo"},
              Names(server, Zql(Leaf("CreateDate", "=", "13/03/2004 12:00:00 p.m."))));
  }
  zelvo::testing::ScopedLocale locale("en_US.UTF-8");
  EXPECT_EQ(std::vector<std::string>{"Uno de marzo"},
            Names(server, Zql(Leaf("CreateDate", "=", "3/1/2004"))));
}

TEST_F(LocaleValuesTest, NumbersAndBooleansToo) {
  struct Case {
    LCID lcid;
    const char* number;
    const char* truth;
  };
  // In Spain the dot groups thousands, so "1.024" must find the attributes 1024; read as a decimal
  // point it would match no document. Truth is given as a word of the language or as -1.
  for (const Case& c :
       {Case{kEnUs, "1024", "True"}, Case{kEsEs, "1.024", "Verdadero"}, Case{kEsAr, "1024", "-1"}}) {
    SCOPED_TRACE(c.number);
    KbServer server(In(c.lcid));
    SeedDocuments(server);
    EXPECT_EQ(std::vector<std::string>{"Trece de marzo"},
              Names(server, Zql(Leaf("Attributes", "=", c.number))));
    // A property document's boolean: SystemObject makes a folder only when Create is true.
    SoapTestClient client(server);
    const std::string properties =
        "<Properties><Property name=\"Create\" value=\"" + std::string(c.truth) + "\"/></Properties>";
    testing::Answer made = client.Call(
        "SystemObject",
        {{"State", IdText(kAdminStateId)}, {"SystemObject", "Informes"}, {"Properties", properties}});
    // The folder's name comes back only if the boolean was read as true, which makes the row the
    // proof of the coercion.
    EXPECT_EQ(std::vector<std::string>{"Informes"}, made.RowNames());
  }
}

TEST(LocaleTextTest, NamesAndNumbersNameLocales) {
  struct Case {
    const char* text;
    LCID lcid;
  };
  // 11274 is 0x2C0A in decimal. A language without a region, "en", resolves to the United States,
  // and an underscore with an encoding suffix is accepted like a hyphen.
  for (const Case& c : {Case{"es-AR", kEsAr}, Case{"es_ES.UTF-8", kEsEs}, Case{"en", kEnUs},
                        Case{"11274", kEsAr}, Case{"0x0409", kEnUs}}) {
    SCOPED_TRACE(c.text);
    LCID lcid = 0;
    ASSERT_TRUE(LcidFromText(c.text, &lcid));
    EXPECT_EQ(c.lcid, lcid);
  }
  LCID lcid = 0;
  // Zero is refused although it is a number, and "fr-FR" although it is well formed.
  for (const char* bad : {"", "klingon", "0", "0xZZ", "fr-FR"}) EXPECT_FALSE(LcidFromText(bad, &lcid)) << bad;
}

}  // namespace
}  // namespace zelvo::kbserver
