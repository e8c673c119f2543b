// Listing the sample knowledge base as a user does: folder contents, history, diagrams,
// queries from files, searches and schema answers, in lines and in wide columns that line up
// on a terminal whatever letters the names hold.
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "shell/tests/shell_test_support.h"
#include "testing/scoped_env.h"

namespace shell_test {
namespace {

using Listing = ShellTest;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Columns of a text in a terminal; the sample holds no wide or combining characters, so each
// character takes one.
size_t Columns(const std::string& text) {
  size_t columns = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++columns;
  return columns;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

constexpr char kDocuments[] = "CD \"/Andina Servicios S.A./Documentos\"\n";

TEST_F(Listing, DirShowsTheDefaultColumnsAndTheFieldsAsked) {
  struct Case {
    const char* line;
    std::vector<std::string> shown;
  };
  const Case kCases[] = {
      // READ_DEFAULT: update date, then name, class and format without separator.
      {"DIR",
       {"re:\n[0-9]{2}-[0-9]{2}-[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} Manual de Calidad\\.dc\\.txt\n", " Remito.frm\n",
        "\n\t\t12 Object(s) listed.\n"}},
      {"DIR -f:Name", {"\nManual de Calidad\nProcedimiento de Ventas\n", "\n*Procedimiento de Ventas 2019\n"}},
      {"DIR \"../Procesos\" -f:Name,Class", {"\nGestión de Pedidos.pr\n", "\nCiclo Comercial.cy\n"}},
      {"SET READ_DEFAULT=\\DIR", {"\nManual de Calidad.dc.txt\n"}},
      {"SET READ_DEFAULT=Nada\\DIR", {"\nManual de Calidad.dc.txt\n"}},
      // A field list that names nothing known gives lines that hold only their line feed.
      {"DIR -f:Nada", {">\n\n\n\n\n\n\n\n\n\n\n\n\n\t\t12 Object(s) listed.\n"}},
      {"DIR -f:Id,Name", {"re:\n[0-9A-F]{32} Manual de Calidad\n"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    RunResult run = RunZcli(ConnectLine() + "\n" + kDocuments + c.line + "\n");
    // A part that starts with "re:" is a pattern (dates are those of the day the sample was made).
    for (const std::string& part : c.shown) {
      if (part.rfind("re:", 0) == 0) {
        EXPECT_TRUE(std::regex_search(run.output, std::regex(part.substr(3)))) << part << "\n" << run.output;
        continue;
      }
      EXPECT_TRUE(Contains(run.output, part)) << part << "\n" << run.output;
    }
    EXPECT_EQ(0, run.status) << run.output;
  }
}

TEST_F(Listing, WideColumnsLineUpByDisplayWidthWithAccentedNames) {
  RunResult run = RunZcli(ConnectLine() + "\n" + kDocuments + "DIR -w\nDIR -w -f:Id\n");
  // Names longer than a column end in "..." after 22 characters, never inside a letter.
  EXPECT_TRUE(Contains(run.output, "Política de Precios.dc...")) << run.output;
  EXPECT_TRUE(Contains(run.output, "Catálogo de Productos....")) << run.output;
  EXPECT_TRUE(Contains(run.output, "Procedimiento de Compr...")) << run.output;
  const std::string wide = run.output.substr(run.output.find("Documentos>") + 11);
  size_t full_rows = 0, accented_rows = 0;
  for (const std::string& line : Lines(wide.substr(0, wide.find("\n\t\t")))) {
    // Three columns of 25 with a blank between them; the last row may hold fewer.
    if (Columns(line) == 77u) {
      ++full_rows;
      if (Columns(line) != line.size()) ++accented_rows;
    } else {
      EXPECT_EQ(0u, Columns(line) % 26) << line;
    }
  }
  EXPECT_EQ(4u, full_rows) << run.output;
  EXPECT_LE(1u, accented_rows) << run.output;
  // With the identifier, two identifiers to a line.
  EXPECT_EQ(6u, Count(run.output, "\n") - Count(std::regex_replace(run.output, std::regex("[0-9A-F]{32} [0-9A-F]{32}\n"), ""), "\n"))
      << run.output;
}

TEST_F(Listing, HistoryAndDiagramsOfSeveralTypes) {
  struct Case {
    const char* line;
    std::vector<std::string> shown;
  };
  const Case kCases[] = {
      {"HISTORY \"Manual de Calidad\" -f:UpdateDate", {"\n15-03-2023 10:00:00 \n", "\t2 Object(s) listed.\n"}},
      {"HISTORY \"Manual de Calidad\" -f:Name,Class", {">Manual de Calidad.dc\nManual de Calidad.dc\n\n"}},
      {"READDIAGRAM ZDgmFlowChart \"../Procesos/Gestión de Pedidos\" -f:Name,Class",
       {"Gestión de Pedidos.Registrar pedido.ac\n", "\t24 Object(s) listed.\n"}},
      {"READDIAGRAM ZDgmOrgChart ../Estructura -f:Name", {"Dirección General\n", "\nLucía Fernández\n"}},
      {"READDIAGRAM ZDgmExplorer . -f:Name", {"\nManual de Calidad\n", "\t12 Object(s) listed.\n"}},
      {"READDIAGRAM ZDgmNoExiste", {"Tipo de diagrama desconocido: ZDgmNoExiste\n"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    RunResult run = RunZcli(ConnectLine() + "\n" + kDocuments + c.line + "\n");
    for (const std::string& part : c.shown) EXPECT_TRUE(Contains(run.output, part)) << part << "\n" << run.output;
  }
}

TEST_F(Listing, ReadRunsQueryFilesFoundAlongPathZql) {
  const std::string folder = this->folder() + "/consultas";
  ASSERT_EQ(0, system(("mkdir -p '" + folder + "'").c_str()));
  WriteFile("consultas/procesos.zql",
            "<ZQL><Select/><Where><Item op=\"=\"><Value>Class</Value><Value>.pr</Value></Item></Where></ZQL>");
  WriteFile("roto.zql", "<ZQL><Select/><Where>");
  const std::string path = "SET PATH_ZQL=" + folder + "\n";
  struct Case {
    const char* line;
    std::vector<std::string> shown;
    int status;
  };
  const Case kCases[] = {
      {"READ procesos.zql -f:Name,Class", {">Gestión de Pedidos.pr\nFacturación.pr\nCompras.pr\n", "\t3 Object(s) listed.\n"}, 0},
      {"READ procesos.zql -n", {"3 Object(s) found.\n"}, 0},
      {"READ procesos.zql -w -f:Name", {"Gestión de Pedidos        Facturación               Compras                  \n"}, 0},
      {"READ nada.zql", {"The system cannot find the file specified.\n"}, 1},
      {"READ roto.zql", {"\n"}, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    RunResult run = RunZcli(path + ConnectLine() + "\n" + c.line + "\n");
    for (const std::string& part : c.shown) EXPECT_TRUE(Contains(run.output, part)) << part << "\n" << run.output;
    EXPECT_EQ(c.status, run.status) << run.output;
  }
}

// The shell's texts are English, and so are the system's texts it prints, whatever language
// the user's locale speaks.
TEST_F(Listing, SystemTextsStayEnglishUnderASpanishLocale) {
  zelvo::testing::ScopedEnv all("LC_ALL", nullptr);
  zelvo::testing::ScopedEnv messages("LC_MESSAGES", "es_AR.UTF-8");
  zelvo::testing::ScopedEnv lang("LANG", "es_AR.UTF-8");
  RunResult run = RunZcli("SET PATH_ZQL=" + folder() + "\n" + ConnectLine() + "\nREAD nada.zql\n");
  EXPECT_TRUE(Contains(run.output, "The system cannot find the file specified.\n")) << run.output;
  EXPECT_EQ(1, run.status) << run.output;
}

TEST_F(Listing, SearchTakesRangesFieldsClassesAndAParent) {
  struct Case {
    const char* line;
    std::vector<std::string> shown;
    int status = 0;
  };
  const Case kCases[] = {
      {"SEARCH pedido -n", {"8 Object(s) found.\n"}},
      {"SEARCH pedido -f:Name", {">Ciclo Comercial\n", "\t8 Object(s) listed.\n"}},
      // A single number asks for the first hits, a range for those between.
      {"SEARCH pedido -l:2 -f:Name", {">Ciclo Comercial\nCliente\n\n\t\t2 Object(s) listed.\n"}},
      {"SEARCH pedido -l:2-3 -f:Name", {">Cliente\nFormulario de Pedido\n\n\t\t2 Object(s) listed.\n"}},
      {"SEARCH pedido -c:.pr -f:Name", {">Gestión de Pedidos\n\n\t\t1 Object(s) listed.\n"}},
      {"SEARCH pedido -r:.fc -f:Name,Class,Format", {">Gestión de Pedidos.pr.fc\n\n\t\t1 Object(s) listed.\n"}},
      // A class takes in every class below it, however deep: units under .executer, cycles
      // and procedures under .process, forms under .component, all of them under .object.
      {"SEARCH pedido -c:.object -n", {"8 Object(s) found.\n"}},
      {"SEARCH -c:.object -f:Name,Class",
       {"\nDepartamento de Ventas.ou\n", "\nCiclo Comercial.cy\n", "\nGestión de Pedidos.pr\n",
        "\nFormulario de Pedido.frm\n", "\nCliente.ea\n", "\nManual de Calidad.dc\n"}},
      // The class's own objects are listed once each.
      {"SEARCH -c:.pr -f:Name", {">Compras\nFacturación\nGestión de Pedidos\n\n\t\t3 Object(s) listed.\n"}},
      // A key that names no class is an error, not a search of every class.
      {"SEARCH pedido -c:.xyz", {".xyz"}, 1},
      {"SEARCH pedido \"-b:/Andina Servicios S.A./Documentos\" -f:Name", {">Formulario de Pedido\n"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    RunResult run = RunZcli(ConnectLine() + "\n" + c.line + "\n");
    for (const std::string& part : c.shown) EXPECT_TRUE(Contains(run.output, part)) << part << "\n" << run.output;
    EXPECT_EQ(c.status, run.status) << run.output;
  }
}

TEST_F(Listing, CatalogAndSystemProperties) {
  struct Case {
    const char* line;
    std::vector<std::string> shown;
  };
  const Case kCases[] = {
      {"CATALOG Otra", {"Invalid schema command.\n"}},
      {"CATALOG Validate .pr -f:Name", {"\n\t\t1 Object(s) listed.\n"}},
      {"CATALOG GetFormats .pr -f:Name,Class", {">Diagrama de Flujos.fc\n", "\nTexto.txt\n"}},
      {"CATALOG ValidateFormat .pr .fc", {"The operation completed successfully.\n"}},
      // -r goes down every level: .ou lies under .executer, .pr under .process.
      {"CATALOG GetDerivedClasses .object -r -f:Name,Class",
       {">Objeto de Usuario.object\n", "\nUnidad Organizacional.ou\n", "\nProcedimiento.pr\n", "\nDocumento.dc\n"}},
      {"SYSPROPERTIES .dbsys_kbsum", {"Objects:\t\t\t", "\t\t\tInt\n", " properties.\n"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    RunResult run = RunZcli(ConnectLine() + "\n" + c.line + "\n");
    for (const std::string& part : c.shown) EXPECT_TRUE(Contains(run.output, part)) << part << "\n" << run.output;
    EXPECT_EQ(0, run.status) << run.output;
  }
}

TEST_F(Listing, PauseWaitsForAKeyAfterEachScreenful) {
  TerminalSession terminal;
  terminal.Type(ConnectLine() + "\r");
  ASSERT_TRUE(terminal.Expect("Admin:/>"));
  terminal.Type("READDIAGRAM ZDgmFlowChart \"/Andina Servicios S.A./Procesos/Gestión de Pedidos\" -p -f:Name\r");
  ASSERT_TRUE(terminal.Expect("Press any key to continue . . .")) << terminal.screen();
  EXPECT_FALSE(Contains(terminal.screen(), "Object(s) listed.")) << terminal.screen();
  terminal.Type(" ");
  ASSERT_TRUE(terminal.Expect("24 Object(s) listed.")) << terminal.screen();
  terminal.Type("EXIT\r");
  EXPECT_EQ(0, terminal.Wait());
}

}  // namespace
}  // namespace shell_test
