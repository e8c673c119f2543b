// Property values and object names the knowledge base could not keep, entered through the
// shell as a user types them: refused when they are given, with nothing sent, while what can be
// kept is read back by a second shell; and a bag that already holds a bad character loads and
// is mended.
#include <cstdio>
#include <string>
#include <vector>

#include "shell/tests/shell_test_support.h"
#include "testing/kbserver/src/sample.h"

namespace shell_test {
namespace values_and_names {

using ValuesAndNames = ShellTest;

inline bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

constexpr char kDocuments[] = "CD \"/Andina Servicios S.A./Documentos\"\n";
constexpr char kManual[] = "\"Manual de Calidad\"";

std::string CharacterName(unsigned c) {
  char name[8];
  std::snprintf(name, sizeof name, "U+%04X", c);
  return name;
}

TEST_F(ValuesAndNames, ValuesXmlCannotHoldAreRefusedWhenSetAndTheRestReadBack) {
  struct Case {
    std::string name;   // of the property
    std::string value;  // as typed (UTF-8)
    std::string refused;  // the character the refusal names; empty: kept
  };
  std::vector<Case> cases;
  // Every control character a line can carry (not NUL, line feed or carriage return).
  for (unsigned c = 1; c < 0x20; ++c) {
    if (c == '\n' || c == '\r') continue;
    const bool kept = c == '\t';
    cases.push_back({"C" + CharacterName(c).substr(2), "a" + std::string(1, static_cast<char>(c)) + "b",
                     kept ? "" : CharacterName(c)});
  }
  cases.push_back({"NoChar1", "a\xEF\xBF\xBE" "b", "U+FFFE"});
  cases.push_back({"NoChar2", "\xEF\xBF\xBF", "U+FFFF"});
  cases.push_back({"Nel", "a\xC2\x85" "b", ""});
  cases.push_back({"Nbsp", "a\xC2\xA0" "b", ""});
  std::string script = ConnectLine() + "\n" + kDocuments + "PROPERTIES " + kManual + " set -n:Small -v:x\n";
  for (const Case& c : cases) script += std::string("PROPERTIES ") + kManual + " set -n:" + c.name + " \"-v:" + c.value + "\"\n";
  // A configuration section refuses the same way.
  script += "CONFIG global Prueba set -n:Mala \"-v:a\x01z\"\nCONFIG global Prueba set -n:Buena -v:bien\n";
  RunResult run = RunZcli(script + "EXIT\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.refused.empty()) continue;
    EXPECT_EQ(1u, Count(run.output, "\"" + c.name + "\" tiene el carácter " + c.refused)) << run.output;
  }
  EXPECT_TRUE(Contains(run.output, "\"Mala\" tiene el carácter U+0001")) << run.output;
  EXPECT_FALSE(Contains(run.output, "still pending")) << run.output;
  EXPECT_FALSE(Contains(run.output, "Failed to close.")) << run.output;

  // A second shell reads the bag: the small property beside them, what was kept, nothing else.
  RunResult look = RunZcli(ConnectLine() + "\n" + kDocuments + "PROPERTIES " + kManual + " raw\n" +
                           "CONFIG global Prueba\n");
  EXPECT_TRUE(Contains(look.output, "<Property name=\"Small\" value=\"x\" type=\"String\"/>")) << look.output;
  EXPECT_TRUE(Contains(look.output, "<Property name=\"C0009\" value=\"a&#9;b\" type=\"String\"/>")) << look.output;
  EXPECT_TRUE(Contains(look.output, "<Property name=\"Nel\" value=\"a\xC2\x85" "b\" type=\"String\"/>")) << look.output;
  EXPECT_TRUE(Contains(look.output, "<Property name=\"Nbsp\" value=\"a\xC2\xA0" "b\" type=\"String\"/>")) << look.output;
  for (const Case& c : cases) {
    if (!c.refused.empty()) {
      EXPECT_FALSE(Contains(look.output, "\"" + c.name + "\"")) << c.name << look.output;
    }
  }
  EXPECT_TRUE(Contains(look.output, "Buena:\t\t\tbien\t\t\tString\n1 properties.\n")) << look.output;
  EXPECT_EQ(0, look.status) << look.output;
}

TEST_F(ValuesAndNames, ABagHoldingABadCharacterLoadsAndThePropertyIsDeleted) {
  // As an earlier build wrote it, in every record of the object.
  size_t seeded = 0;
  for (auto record : server_.Objects()) {
    if (record.Utf8(ZPart::kName) != "Manual de Calidad") continue;
    record.SetBytes(ZPart::kProperties,
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Properties>"
                    "<Property name=\"Mala\" value=\"a&#1;b\" type=\"String\"/>"
                    "<Property name=\"Small\" value=\"x\" type=\"String\"/></Properties>");
    server_.Seed(record);
    ++seeded;
  }
  ASSERT_LT(0u, seeded);

  RunResult run = RunZcli(ConnectLine() + "\n" + kDocuments + "PROPERTIES " + kManual + "\n" + "PROPERTIES " +
                          kManual + " del -n:Mala\nPROPERTIES " + kManual + "\nEXIT\n");
  // Said once, naming the property and the character; the other property comes back.
  EXPECT_EQ(1u, Count(run.output, "\"Mala\" tiene el carácter U+0001")) << run.output;
  EXPECT_TRUE(Contains(run.output, "Small:\t\t\tx\t\t\tString\n2 properties.\n")) << run.output;
  EXPECT_TRUE(Contains(run.output, "Small:\t\t\tx\t\t\tString\n1 properties.\n")) << run.output;
  EXPECT_EQ(0, run.status) << run.output;

  RunResult look = RunZcli(ConnectLine() + "\n" + kDocuments + "PROPERTIES " + kManual + " raw\n");
  EXPECT_TRUE(Contains(look.output, "<Properties><Property name=\"Small\" value=\"x\" type=\"String\"/></Properties>"))
      << look.output;
  EXPECT_FALSE(Contains(look.output, "U+0001")) << look.output;
}

TEST_F(ValuesAndNames, NamesTheServerWouldRefuseAreRefusedBeforeAnythingIsSent) {
  struct Case {
    std::string name;
    const char* refusal;  // null: created
  };
  const Case cases[] = {
      {std::string(255, 'Q'), nullptr},
      {std::string(256, 'Q'), "como máximo 255 caracteres"},
      {std::string(300, 'R'), "como máximo 255 caracteres"},
      {"a/b", "caracteres no permitidos"},
      {"x?y", "caracteres no permitidos"},
      {"   ", "solo por espacios"},
      {"\xE2\x80\xAF\xE2\x81\x9F\xE2\x80\xA8", "solo por espacios"},  // U+202F U+205F U+2028
  };
  std::string script = ConnectLine() + "\n" + kDocuments;
  for (const Case& c : cases) script += "CREATE \"" + c.name + ".dc\"\n";
  server_.ClearCalls();
  RunResult run = RunZcli(script + "EXIT\n");
  for (const Case& c : cases) {
    if (c.refusal) {
      EXPECT_TRUE(Contains(run.output, c.refusal)) << c.refusal << run.output;
    }
  }
  EXPECT_EQ(2u, Count(run.output, "como máximo 255 caracteres")) << run.output;
  EXPECT_EQ(2u, Count(run.output, "caracteres no permitidos")) << run.output;
  EXPECT_EQ(2u, Count(run.output, "solo por espacios")) << run.output;
  EXPECT_FALSE(Contains(run.output, "still pending")) << run.output;
  EXPECT_FALSE(Contains(run.output, "Failed to close.")) << run.output;
  EXPECT_FALSE(Contains(run.output, "Ya existe")) << run.output;
  for (const Case& c : cases) {
    size_t stored = 0;
    for (const auto& record : server_.Objects()) stored += record.Utf8(ZPart::kName) == c.name;
    EXPECT_EQ(c.refusal ? 0u : 1u, stored) << c.name;
  }
}

}  // namespace values_and_names
}  // namespace shell_test
