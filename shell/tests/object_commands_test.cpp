// Browsing and editing the sample knowledge base as a user does: the current folder by name,
// path and identifier, objects created, changed, moved, deleted, restored and destroyed, and
// what a second shell sees after the flush.
#include <string>
#include <vector>

#include "shell/tests/shell_test_support.h"
#include "testing/kbserver/src/sample.h"

namespace shell_test {
namespace {

using Objects = ShellTest;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The path starts at the root, so the line works from any current folder. It carries its own line
// break, which the terminal test has to take off before typing it.
constexpr char kDocuments[] = "CD \"/Andina Servicios S.A./Documentos\"\n";

TEST_F(Objects, ChdirByNamePathIdentifierAndParent) {
  struct Case {
    const char* lines;
    const char* shown;
  };
  // CD without arguments prints the current folder, and that last line is what each case checks.
  // The root is shown as "/" and a folder directly under it with two slashes, as in "//Mejora de
  // la Gestión de Pedidos". Texts that start with ">" tie the path to the prompt, so that a longer
  // path ending the same way does not match.
  const Case kCases[] = {
      {"CD \"Andina Servicios S.A.\"\nCD Procesos\nCD\n", "Andina Servicios S.A./Procesos\n"},
      {"CD \"Andina Servicios S.A./Procesos\"\nCD ..\nCD\n", "/Andina Servicios S.A.\n"},
      {"CD \"/Andina Servicios S.A./Procesos/Gestión de Pedidos\"\nCD\n",
       "Andina Servicios S.A./Procesos/Gestión de Pedidos\n"},
      // Steps inside a path: "." stays, ".." goes up.
      {"CD \"Andina Servicios S.A././Procesos/../Documentos\"\nCD\n", "Andina Servicios S.A./Documentos\n"},
      // ".." never climbs above the root, alone or in a path.
      {"CD ..\nCD ../../..\nCD\n", ">/\n"},
      {"CD \"Andina Servicios S.A./../../../Andina Servicios S.A.\"\nCD\n", "/Andina Servicios S.A.\n"},
      // An absolute path starts at the root wherever the current folder is.
      {"CD \"Andina Servicios S.A./Procesos\"\nCD \"/Andina Servicios S.A./Estructura\"\nCD\n", "Andina Servicios S.A./Estructura\n"},
      // 32 characters without a dot are an identifier, not a name.
      {"CD \"Andina Servicios S.A./Procesos\"\nCD 0F0F0F0FFFFF1100FF00FF00FF00FF00\nCD\n", ">/\n"},
      // Characters are counted, not bytes: 31 characters in 32 bytes are a name, and so are 32
      // bytes of 30 characters.
      {"CD \"Mejora de la Gestión de Pedidos\"\nCD\n", ">//Mejora de la Gestión de Pedidos\n"},
      {"MKDIR \"Año de Gestión del Pedido 2024\"\nCD \"Año de Gestión del Pedido 2024\"\nCD\n",
       ">//Año de Gestión del Pedido 2024\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.lines);
    // Every case opens its own session and so starts at the root, whatever folder the case before
    // it ended in.
    RunResult run = RunZcli(ConnectLine() + "\n" + c.lines);
    EXPECT_TRUE(Contains(run.output, c.shown)) << run.output;
    EXPECT_EQ(0, run.status) << run.output;
  }
}

TEST_F(Objects, NamesThatFindNothingFailAndTheShellGoesOn) {
  struct Case {
    const char* line;
    const char* shown;
  };
  const Case kCases[] = {
      {"CD NoExiste", "The system cannot find the path specified.\n"},
      {"CD \"Andina Servicios S.A./Nada/Procesos\"", "The system cannot find the path specified.\n"},
      {"DIR 00112233445566778899AABBCCDDEEFF", "00112233445566778899AABBCCDDEEFF"},
      {"DELETE NoExiste", "The system cannot find the path specified.\n"},
      {"TYPE NoExiste", "The system cannot find the path specified.\n"},
      // The name that found nothing is said, before the cause.
      {"MOVE NoExiste .", "The object 'NoExiste' was not found.\nThe system cannot find the path specified.\n"},
      {"MOVE \"Andina Servicios S.A.\" \"Nada/Otra\"", "The object 'Nada/Otra' was not found.\n"},
      {"CONFIG NoExiste Informes set -n:Color -v:rojo", "The object 'NoExiste' was not found.\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    RunResult run = RunZcli(ConnectLine() + "\n" + c.line + "\nCD\nSET A=still_running\n");
    EXPECT_TRUE(Contains(run.output, c.shown)) << run.output;
    // This is the prompt followed by what CD prints, both showing the root: a path that fails
    // halfway, like the one through "Nada", must leave the current folder where it was.
    EXPECT_TRUE(Contains(run.output, "Admin:/>/\n")) << run.output;
    EXPECT_TRUE(Contains(run.output, "A=still_running")) << run.output;
    // Unlike a syntax error, a name that finds nothing is a failure: the shell goes on, yet the
    // session ends with status 1.
    EXPECT_EQ(1, run.status);
  }
}

TEST_F(Objects, CommandsNeedAConnection) {
  // These lines are run without connecting first. Being refused for that reason is a message and
  // not a failure, so the status stays 0.
  for (const char* line : {"CD", "DIR", "MKDIR a", "TYPE a", "OBJECTINFO", "SEARCH x", "READ q.zql"}) {
    SCOPED_TRACE(line);
    RunResult run = RunZcli(std::string(line) + "\n");
    EXPECT_TRUE(Contains(run.output, "Not connected to any knowledge base.\n")) << run.output;
    EXPECT_EQ(0, run.status);
  }
}

// Every change goes to the server with its flush: a second shell, started afterwards, sees it.
TEST_F(Objects, ChangesAreSeenByASecondShellAfterTheFlush) {
  // The order of the commands matters. RENAME gives the folder the name that the UPDATE, COPYFIELD
  // and MOVE after it use, and the description must be written before it is copied to Borrador.
  // DELETE and DESTROY come last, to compare an object that can be restored with one that is gone.
  RunResult edit = RunZcli(ConnectLine() + "\n" + kDocuments +
                           "MKDIR \"Informes ñandú\"\n"
                           "CREATE \"Nota técnica.dc.txt\"\n"
                           "CREATE Borrador.dc\n"
                           "CREATE Efímero.dc\n"
                           "RENAME \"Informes ñandú\" Reportes\n"
                           "UPDATE Reportes -f:Description \"-v:Carpeta de reportes\"\n"
                           "UPDATE \"Nota técnica\" -f:Content \"-v:Línea uno\"\n"
                           "COPYFIELD Reportes Borrador -f:Description\n"
                           "MOVE \"Nota técnica\" Reportes\n"
                           "DELETE Borrador\n"
                           "DESTROY Efímero\n");
  EXPECT_EQ(0, edit.status) << edit.output;
  // Eleven commands change something, from MKDIR to DESTROY, and each prints the message once. The
  // connection and the CD to the folder print none, so a lower count means a change that was not
  // confirmed.
  EXPECT_EQ(11u, Count(edit.output, "The operation completed successfully.\n")) << edit.output;

  RunResult look = RunZcli(ConnectLine() + "\n" + kDocuments +
                           "DIR -f:Name,Class,Format\n"
                           "OBJECTINFO Reportes -f:Description\nOBJECTINFO Borrador -f:Description\n"
                           "DIR Reportes -f:Name,Class,Format\n"
                           "TYPE \"Reportes/Nota técnica\"\n"
                           "RESTORE Borrador\nDIR -f:Name\n");
  // The listing shows what each change left: the folder under its new name, the deleted object
  // marked with "*", and no trace of the destroyed one or of the old name.
  EXPECT_TRUE(Contains(look.output, "\nReportes.fld\n")) << look.output;
  EXPECT_TRUE(Contains(look.output, "\n*Borrador.dc\n")) << look.output;
  // One is from Reportes and the other from Borrador, which got it by COPYFIELD. Borrador is
  // deleted by then, so this also shows that a deleted object can still be read.
  EXPECT_EQ(2u, Count(look.output, "Description: Carpeta de reportes\n")) << look.output;
  EXPECT_FALSE(Contains(look.output, "Efímero")) << look.output;
  // The renamed folder must not be listed under its old name as well.
  EXPECT_FALSE(Contains(look.output, "Informes")) << look.output;
  // DIR on a folder lists the folder itself first and then what it holds, so one note inside makes
  // 2 objects. The class and the format key follow the name, each after a dot.
  EXPECT_TRUE(Contains(look.output, "Reportes.fld\nNota técnica.dc.txt\n\n\t\t2 Object(s) listed.\n"))
      << look.output;
  // Content is kept in the ANSI code page; a pipe gets its bytes as they are.
  EXPECT_TRUE(Contains(look.output, "L\xEDnea uno\n\t9 byte(s).\n")) << look.output;
  // Restored, the name loses its mark.
  EXPECT_TRUE(Contains(look.output, "\nBorrador\n")) << look.output;
  EXPECT_EQ(0, look.status) << look.output;
}

// An object named by its identifier is shown with its content, as when named by its path.
TEST_F(Objects, TypeByIdentifierShowsTheContent) {
  // The identifier is computed from the sample's own key instead of being written out, so the test
  // follows the sample data if the numbering changes.
  const std::string id = zelvo::kbserver::IdText(zelvo::kbserver::SampleId("dc.manual"));
  RunResult run = RunZcli(ConnectLine() + "\n" + kDocuments + "TYPE " + id + "\nTYPE \"Manual de Calidad\"\n");
  EXPECT_EQ(0, run.status) << run.output;
  EXPECT_FALSE(Contains(run.output, "Empty object.")) << run.output;
  // One match for each way of naming the object; with only one, either the identifier or the path
  // did not lead to the content.
  EXPECT_EQ(2u, Count(run.output, "1. Alcance: todos los procesos")) << run.output;
}

TEST_F(Objects, CreateTakesAClassAndAFormatKey) {
  struct Case {
    const char* line;
    const char* shown;
  };
  // The listing puts the attributes right before the name, so the leading digit is their value: 0
  // for a plain object and 2 for one made with -s. ZPERSIST create does the same as CREATE, and
  // MKDIR supplies the class fld by itself.
  const Case kCases[] = {
      {"CREATE Diagrama.pr.fc", "\n0Diagrama.pr.fc\n"},
      {"CREATE Sistema.fld -s", "\n2Sistema.fld\n"},
      {"ZPERSIST create Bajo.dc", "\n0Bajo.dc\n"},
      {"MKDIR Carpeta -s", "\n2Carpeta.fld\n"},
      // Only a format key, or a key that is no class, names no class.
      {"CREATE Solo.fc", "Class required. "},
      {"CREATE Raro.xyz", "Class required. "},
      {"CREATE SinClase", "Class required. "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    RunResult run = RunZcli(ConnectLine() + "\n" + kDocuments + c.line + "\nDIR -f:Attributes,Name,Class,Format\n");
    EXPECT_TRUE(Contains(run.output, c.shown)) << run.output;
  }
}

// RENAME, MOVE and ATTRIBUTES write their field themselves: a value that looks like more of
// a command line is taken whole as the value it is (here a name the server refuses), never cut
// into further switches.
TEST_F(Objects, ValuesAreNeverRunAsCommandLines) {
  // The two quotes in the RENAME line make a pair, so it is not refused for an open quote and does
  // reach the command. If its tail were taken as switches, the object would move to the parent
  // folder, which is why that folder is listed too.
  RunResult run = RunZcli(ConnectLine() + "\n" + kDocuments +
                          "MKDIR Caja\n"
                          "RENAME Caja Nuevo\" -f:Parent \"-v:..\n"
                          "DIR -f:Name\nCD ..\nDIR -f:Name\n");
  EXPECT_TRUE(Contains(run.output, "El nombre contiene alguno de los caracteres no permitidos")) << run.output;
  EXPECT_TRUE(Contains(run.output, "\nCaja\n")) << run.output;
  EXPECT_FALSE(Contains(run.output, "\nNuevo\n")) << run.output;
  // The refusal comes from the server and counts as a failure, although the listings after it run
  // normally.
  EXPECT_EQ(1, run.status) << run.output;
}

TEST_F(Objects, FieldCommandsSayWhenThereIsNothingToDo) {
  struct Case {
    const char* line;
    const char* shown;
  };
  // A command with no switch, a switch value that is neither on nor off, a field that does not
  // exist and an object without content all end the same way: a message, no confirmation of
  // success and status 0.
  const Case kCases[] = {
      {"ATTRIBUTES Remito", "Nothing to do.\n"},
      {"ATTRIBUTES Remito -r:talvez", "Nothing to do.\n"},
      {"UPDATE Remito -f:Nada -v:x", "Invalid field name.\n"},
      {"COPYFIELD Remito Remito -f:Nada", "Invalid field name.\n"},
      {"TYPE Remito", "Empty object.\n\t0 byte(s).\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    RunResult run = RunZcli(ConnectLine() + "\n" + kDocuments + c.line + "\n");
    EXPECT_TRUE(Contains(run.output, c.shown)) << run.output;
    EXPECT_FALSE(Contains(run.output, "The operation completed successfully.\n")) << run.output;
    EXPECT_EQ(0, run.status) << run.output;
  }
}

TEST_F(Objects, AttributesAreSetAndClearedBySwitches) {
  RunResult run = RunZcli(ConnectLine() + "\n" + kDocuments +
                          "ATTRIBUTES Remito -r:on -d:true\nOBJECTINFO Remito -f:Attributes\n"
                          "ATTRIBUTES Remito -r:off\nOBJECTINFO Remito -f:Attributes\n");
  // Both switches together give 5. Turning -r off leaves 4, so -r is the bit of value 1, and a
  // switch that is not given leaves its bit alone. "on" and "true" are both taken as yes.
  EXPECT_TRUE(Contains(run.output, "Attributes: 5\n")) << run.output;
  EXPECT_TRUE(Contains(run.output, "Attributes: 4\n")) << run.output;
  EXPECT_EQ(0, run.status) << run.output;
}

TEST_F(Objects, ObjectInfoAndAuditShowTheFields) {
  RunResult run = RunZcli(ConnectLine() + "\n" + kDocuments +
                          "OBJECTINFO \"Manual de Calidad\"\nOBJECTINFO -f:Name,Class\n"
                          "OBJECTINFO \"Manual de Calidad\" -f:Content\n"
                          "OBJECTAUDIT \"Manual de Calidad\"\n");
  EXPECT_TRUE(Contains(run.output, "\nName: Manual de Calidad\nDescription: ")) << run.output;
  EXPECT_TRUE(Contains(run.output, ">ContentLen: 132\n")) << run.output;
  // With no object named, OBJECTINFO describes the current folder, here Documentos. The fields
  // come out as Class and then Name, although the switch asks for Name first.
  EXPECT_TRUE(Contains(run.output, ">Class: .fld\nName: Documentos\n")) << run.output;
  // Without -f every field but content, properties and security.
  EXPECT_EQ(1u, Count(run.output, "ContentLen: ")) << run.output;
  EXPECT_TRUE(Contains(run.output,
                       "DateTime            Operation UserName        Fields   State\n"
                       "------------------- --------- --------------- -------- ------------------------\n"))
      << run.output;
  // The operation is set to the right in its 9 columns: "Create" has 6 letters, so 3 blanks go
  // before it, after the one that separates the columns.
  EXPECT_TRUE(Contains(run.output, "    Create Sistema         ")) << run.output;
  EXPECT_TRUE(Contains(run.output, "\n1 records.\n")) << run.output;
}

TEST_F(Objects, PropertiesAreListedSetAndDeleted) {
  // One property is added and one removed between the two listings, so the total is 2 in both and
  // the names are what tells them apart. The last line gives an action that does not exist, which
  // is what leaves status 1.
  RunResult run = RunZcli(ConnectLine() + "\n" + kDocuments +
                          "PROPERTIES \"Manual de Calidad\"\n"
                          "PROPERTIES \"Manual de Calidad\" set -n:Visible -v:1 -t:Boolean\n"
                          "PROPERTIES \"Manual de Calidad\" del -n:Revision\n"
                          "PROPERTIES \"Manual de Calidad\"\n"
                          "PROPERTIES \"Manual de Calidad\" raw\n"
                          "PROPERTIES \"Manual de Calidad\" otra\n");
  EXPECT_TRUE(Contains(run.output, "Autor:\t\t\tÁrea de Calidad\t\t\tString\nRevision:\t\t\t3\t\t\tInt\n2 properties.\n"))
      << run.output;
  EXPECT_TRUE(Contains(run.output, "Autor:\t\t\tÁrea de Calidad\t\t\tString\nVisible:\t\t\tTrue\t\t\tBoolean\n2 properties.\n"))
      << run.output;
  // A Boolean given as 1 is stored as -1 and shown as True. Only the raw form, which prints the
  // stored XML, lets the stored value be seen.
  EXPECT_TRUE(Contains(run.output, "<Property name=\"Visible\" value=\"-1\" type=\"Boolean\"/></Properties>\n"))
      << run.output;
  EXPECT_TRUE(Contains(run.output, "The parameter is incorrect.\n")) << run.output;
  EXPECT_EQ(1, run.status) << run.output;
}

TEST_F(Objects, FlushSkipLoweredBelowTheCountFlushesAtTheNextUpdate) {
  // With the limit at 5, three updates only raise the count to 3. Lowering the limit to 2 flushes
  // nothing by itself. The fourth update takes the count to 4, past the limit, and must flush and
  // go back to 0; a test for equality with the limit would miss it.
  RunResult run = RunZcli("SET FLUSH_SKIP=5\n" + ConnectLine() + "\n" + kDocuments +
                          "MKDIR Uno\nMKDIR Dos\nMKDIR Tres\nSET FLUSH_COUNT\nSET FLUSH_SKIP=2\n"
                          "MKDIR Cuatro\nSET FLUSH_COUNT\n");
  EXPECT_TRUE(Contains(run.output, "FLUSH_COUNT=3\n")) << run.output;
  EXPECT_TRUE(Contains(run.output, "The operation completed successfully.\n\n" )) << run.output;
  EXPECT_TRUE(Contains(run.output, "FLUSH_COUNT=0\n")) << run.output;
  // The message belongs to the flush and not to the update, so four folders made with one flush
  // print it once.
  EXPECT_EQ(1u, Count(run.output, "The operation completed successfully.\n")) << run.output;
  RunResult look = RunZcli(ConnectLine() + "\n" + kDocuments + "DIR -f:Name\n");
  // The second session must find all four, as the one flush carries the three earlier updates
  // along with the last.
  for (const char* name : {"\nUno\n", "\nDos\n", "\nTres\n", "\nCuatro\n"}) EXPECT_TRUE(Contains(look.output, name)) << name;
}

TEST_F(Objects, TypeShowsTextOnATerminalAndNeverBinaryBytes) {
  // Content with an escape sequence, and content in the ANSI code page.
  RunResult setup = RunZcli(ConnectLine() + "\n" + kDocuments +
                            "CREATE Binario.dc\nUPDATE Binario -f:Content \"-v:a\x1b[31mrojo\"\n");
  ASSERT_EQ(0, setup.status) << setup.output;
  RunResult piped = RunZcli(ConnectLine() + "\n" + kDocuments + "TYPE Binario\n");
  // A pipe gets the content untouched, escape sequence included: "a", the 6 characters from ESC to
  // "m" minus the one counted twice by eye, make 10 bytes with "rojo".
  EXPECT_TRUE(Contains(piped.output, "a\x1b[31mrojo\n\t10 byte(s).\n")) << piped.output;

  TerminalSession terminal;
  // On a terminal Enter sends CR, so lines end in "\r" here. Each step waits for the prompt that
  // the command before it brings up, otherwise the keys could arrive while that command is still
  // running.
  terminal.Type(ConnectLine() + "\r");
  ASSERT_TRUE(terminal.Expect("Admin:/>"));
  // Takes off the line break that the constant carries for piped input and puts CR in its place.
  terminal.Type(std::string(kDocuments).substr(0, std::string(kDocuments).size() - 1) + "\r");
  // The typed line shows up on the screen too, but there the folder's name is followed by a quote
  // mark. With ">" after it, it can only be the new prompt.
  ASSERT_TRUE(terminal.Expect("Documentos>"));
  terminal.Type("TYPE Binario\r");
  // The byte count is printed after the content, or after the notice in its place, so once it has
  // arrived the screen holds all there is to check.
  ASSERT_TRUE(terminal.Expect("byte(s).")) << terminal.screen();
  EXPECT_TRUE(Contains(terminal.screen(), "Binary content: not shown on a terminal")) << terminal.screen();
  EXPECT_FALSE(Contains(terminal.screen(), "\x1b[31m")) << terminal.screen();
  terminal.Type("TYPE \"Manual de Calidad\"\r");
  // Waiting for the number as well keeps the count of the previous TYPE, still on the screen, from
  // being taken for this one.
  ASSERT_TRUE(terminal.Expect("132 byte(s).")) << terminal.screen();
  // Windows-1252 text reaches a UTF-8 terminal converted.
  EXPECT_TRUE(Contains(terminal.screen(), "Manual de Calidad - revisión 3")) << terminal.screen();
  terminal.Type("EXIT\r");
  EXPECT_EQ(0, terminal.Wait());
}

TEST_F(Objects, WorkspaceAndApplyNameObjectsByPath) {
  // $n in the prompt shows the name of the current workspace, so the change can be seen at the
  // start of the next line. The path given is absolute, and its accented letter must come back
  // unchanged.
  RunResult run = RunZcli(ConnectLine() + "\nPROMPT $n$g\nWORKSPACE \"/Mejora de la Gestión de Pedidos\"\nCD\n");
  EXPECT_TRUE(Contains(run.output, "\nMejora de la Gestión de Pedidos>")) << run.output;
  EXPECT_EQ(0, run.status) << run.output;
}

}  // namespace
}  // namespace shell_test

namespace shell_test {
namespace {

TEST_F(Objects, ConfigSectionsAreMadeSetReadAndDeleted) {
  // The first line reads the section before anything has made it, so it must stay ahead of the
  // line that sets a value. The local and the global section share a name on purpose, to show that
  // they are kept apart.
  RunResult run = RunZcli(ConnectLine() +
                          "\nCONFIG local Prueba\n"
                          "CONFIG local Prueba set -n:Color -v:rojo\n"
                          "CONFIG global Prueba set -n:Tamaño -v:3 -t:Int\n"
                          "CONFIG global Prueba set -n:Borrar -v:x\nCONFIG global Prueba del -n:Borrar\n"
                          "CONFIG local Prueba otra\n");
  // A section that does not exist is not made by reading it.
  EXPECT_TRUE(Contains(run.output, "Admin:/>No se puede cargar la sección de configuración Prueba.\n"))
      << run.output;
  EXPECT_TRUE(Contains(run.output, "The parameter is incorrect.\n")) << run.output;
  RunResult look = RunZcli(ConnectLine() + "\nCONFIG local Prueba\nCONFIG global Prueba\n");
  // A value set without -t is stored as a String. Each section lists exactly one property, so
  // neither sees the other's, and the deleted Borrar is gone from the global one.
  EXPECT_TRUE(Contains(look.output, ">Color:\t\t\trojo\t\t\tString\n1 properties.\n")) << look.output;
  EXPECT_TRUE(Contains(look.output, ">Tamaño:\t\t\t3\t\t\tInt\n1 properties.\n")) << look.output;
  EXPECT_EQ(0, look.status) << look.output;
}

}  // namespace
}  // namespace shell_test

namespace shell_test {
namespace {

TEST_F(Objects, ObjectPropertiesNameAnObjectAndAreShownByItsFullName) {
  // The first value is a path relative to the current folder, the second an absolute one on a
  // property named like its own type, and the third leads nowhere. Only the first two may report
  // success.
  RunResult run = RunZcli(ConnectLine() + "\n" + kDocuments +
                          "PROPERTIES Remito set -n:Origen -v:../Procesos -t:ZObject\n"
                          "PROPERTIES Remito set -n:ZObject \"-v:/Andina Servicios S.A./Estructura\" -t:ZObject\n"
                          "PROPERTIES Remito set -n:Nada -v:NoExiste -t:ZObject\n");
  EXPECT_EQ(2u, Count(run.output, "The operation completed successfully.\n")) << run.output;
  EXPECT_FALSE(Contains(run.output, "Type mismatch")) << run.output;
  RunResult look = RunZcli(ConnectLine() + "\n" + kDocuments + "PROPERTIES Remito\n");
  // Although it was given as "../Procesos", the object is shown by its full path from the root, so
  // the value does not depend on the folder it was typed in.
  EXPECT_TRUE(Contains(look.output, "Origen:\t\t\t//Andina Servicios S.A./Procesos\t\t\t")) << look.output;
  EXPECT_TRUE(Contains(look.output, "ZObject:\t\t\t//Andina Servicios S.A./Estructura\t\t\t")) << look.output;
  // An object that is not there is refused and nothing is stored.
  EXPECT_FALSE(Contains(look.output, "Nada")) << look.output;
}

TEST_F(Objects, SystemFoldersAreMadeByChsysdirWhenAsked) {
  RunResult run = RunZcli(ConnectLine() + "\nCHSYSDIR Informes\nCD\nCHSYSDIR Informes -c\nCD\nCD /\nCSD Informes\nCD\n");
  // Not there: refused without -c; made with it, and found afterwards without.
  EXPECT_TRUE(Contains(run.output, "La lectura del objeto de sistema no devolvió ningún objeto.\n")) << run.output;
  // CD is run three times after CHSYSDIR or its alias CSD. The first follows the refusal and must
  // not show this folder, which leaves two. The "CD /" in between makes the last one show that CSD
  // really moved there.
  EXPECT_EQ(2u, Count(run.output, ">//System/Informes\n")) << run.output;
}

TEST_F(Objects, CustomConfigSectionsHangUnderAnObjectNamedAsAnyOther) {
  // Each section is written under one name of its object and read under another: "Procesos" and a
  // path through "..", then "." and the absolute path. Both sections are called Informes, and each
  // lists a single property, so sections of different objects do not mix.
  RunResult run = RunZcli(ConnectLine() + "\nCD \"Andina Servicios S.A.\"\n"
                          "CONFIG Procesos Informes set -n:Color -v:azul\n"
                          "CONFIG \"../Andina Servicios S.A./Procesos\" Informes\n"
                          "CONFIG . Informes set -n:Color -v:verde\n"
                          "CONFIG \"/Andina Servicios S.A.\" Informes\n");
  EXPECT_TRUE(Contains(run.output, ">Color:\t\t\tazul\t\t\tString\n1 properties.\n")) << run.output;
  EXPECT_TRUE(Contains(run.output, ">Color:\t\t\tverde\t\t\tString\n1 properties.\n")) << run.output;
  EXPECT_EQ(0, run.status) << run.output;
}

TEST_F(Objects, AnUnclosedQuoteInASwitchValueSetsNothing) {
  // The first line has a single quote mark, so all of it is refused, with its "-t:font" neither
  // run nor stored as text. In the second the quotes enclose only the value, and the blank inside
  // them is kept.
  RunResult run = RunZcli(ConnectLine() + "\n" + kDocuments +
                          "PROPERTIES Remito set -n:Nota -v:\" -t:font\n"
                          "PROPERTIES Remito set -n:Otra -v:\"con blancos\"\n");
  RunResult look = RunZcli(ConnectLine() + "\n" + kDocuments + "PROPERTIES Remito\n");
  EXPECT_EQ(1u, Count(run.output, "Falta la comilla de cierre")) << run.output;
  EXPECT_FALSE(Contains(look.output, "Nota")) << look.output;
  EXPECT_TRUE(Contains(look.output, "Otra:\t\t\tcon blancos\t\t\tString\n")) << look.output;
}

TEST_F(Objects, FontPropertiesAreWrittenAndShownAsNameSizeStyleAndWeight) {
  // A font is typed as name, size and style, and the weight shown at the end follows from the
  // style: 700 for Bold and 400 for Italic. The style and the type are taken in any case and shown
  // with a capital, so "italic" comes back as "Italic".
  RunResult run = RunZcli(ConnectLine() + "\n" + kDocuments +
                          "PROPERTIES Remito set -n:Font -v:Arial;12;Bold -t:font\n"
                          "PROPERTIES Remito set -n:Letra -v:Courier;9;italic -t:Font\n"
                          "PROPERTIES Remito set -n:Mala -v:Arial;grande;Bold -t:font\n"
                          "PROPERTIES Remito set -n:Titulo \"-v:Times New Roman;12;Italic\" -t:font\n"
                          "PROPERTIES Remito set -n:Cita -v:\"Times New Roman;10;Bold\" -t:font\n");
  RunResult look = RunZcli(ConnectLine() + "\n" + kDocuments + "PROPERTIES Remito\n");
  // A face whose name has blanks, the switch quoted whole or its value alone.
  EXPECT_TRUE(Contains(look.output, "Titulo:\t\t\tTimes New Roman;12;Italic;400\t\t\tFont\n")) << look.output;
  EXPECT_TRUE(Contains(look.output, "Cita:\t\t\tTimes New Roman;10;Bold;700\t\t\tFont\n")) << look.output;
  // Only Mala is refused, as "grande" is not a size. Exactly one error also shows that the two
  // names with blanks were taken whole and not split into several arguments.
  EXPECT_EQ(1u, Count(run.output, "Type mismatch.\n")) << run.output;
  EXPECT_TRUE(Contains(look.output, "Font:\t\t\tArial;12;Bold;700\t\t\tFont\n")) << look.output;
  // A font is shown in parts whatever the property is called.
  EXPECT_TRUE(Contains(look.output, "\nLetra:\t\t\tCourier;9;Italic;400\t\t\tFont\n")) << look.output;
  EXPECT_FALSE(Contains(look.output, "Mala")) << look.output;
  EXPECT_TRUE(Contains(run.output, "Type mismatch.\n")) << run.output;
}

}  // namespace
}  // namespace shell_test
