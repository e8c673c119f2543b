// IMPORT and EXECUTE as a user runs them: a folder tree imported into the current folder of
// the sample and listed, a procedure run on the server, and the error lines of bad arguments.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "interfaces/zxmldgm/zxmldgm.h"
#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/text.h"
#include "shell/tests/shell_test_support.h"
#include "testing/hr_matchers.h"
#include "testing/kbserver/src/sample.h"

namespace shell_test {
namespace {

namespace fs = std::filesystem;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

/// An XMLTRANSFORM of the sample's "Registrar pedido" that fails, and what it shows.
struct TransformCase {
  const char* what;
  const char* style;
  /// The source's content (in the first table, empty keeps the sample's).
  std::string content;
  std::string shown;
};

class TransferCommands : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    for (const char* library : {ZIMPORT_PATH, ZXMLDGM_PATH, ZDIAGRAM_PATH}) {
      ASSERT_HR(S_OK, sandbox_.RegisterLibrary(library)) << library;
    }
  }
};

TEST_F(TransferCommands, ImportedFolderIsListedByDir) {
  const fs::path tree = fs::path(folder()) / "Importados";
  fs::create_directories(tree / "Anexos");
  WriteFile("Importados/Informe.doc", "informe");
  WriteFile("Importados/Anexos/Lista.pr.txt", "lista");
  WriteFile("Importados/ignorado.xyz", "nada");
  RunResult run = RunZcli(ConnectLine() + "\nCD \"Andina Servicios S.A.\"\nIMPORT \"" + tree.string() +
                          "\"\nDIR Importados\nDIR Importados/Anexos\n");
  EXPECT_EQ(0, run.status) << run.output;
  for (const char* shown : {"Informe", "Anexos", "Lista"}) EXPECT_TRUE(Contains(run.output, shown)) << shown;
  // The file of a kind not taken is named once, as omitted, and DIR does not list it.
  const std::string omitted = "Archivo de un tipo no admitido, omitido: " + (tree / "ignorado.xyz").string();
  EXPECT_TRUE(Contains(run.output, omitted)) << run.output;
  EXPECT_EQ(run.output.find("ignorado"), run.output.rfind("ignorado")) << run.output;
  // A second shell sees what the first imported.
  RunResult again = RunZcli(ConnectLine() + "\nDIR \"/Andina Servicios S.A./Importados\"\n");
  EXPECT_TRUE(Contains(again.output, "Informe")) << again.output;
}

// A file larger than the server takes in one request: the server's refusal reaches the user in
// its own words (not a broken connection, nor changes said to be pending), IMPORT fails, and
// nothing of the file is left to flush.
TEST_F(TransferCommands, AFileTooLargeForTheServerIsRefusedInItsOwnWords) {
  zelvo::kbserver::ServerOptions options;
  options.max_body_bytes = 1 << 20;
  zelvo::kbserver::KbServer small(options);
  const std::string file = WriteFile("Grande.txt", std::string(3 << 20, 'g'));
  const std::string connect = "CONNECT " + small.BaseUrl() + "\n";
  RunResult run = RunZcli(connect + "IMPORT \"" + file + "\"\n");
  EXPECT_NE(0, run.status) << run.output;
  EXPECT_TRUE(Contains(run.output, "El servidor rechazó la solicitud por ser demasiado grande (HTTP 413).")) << run.output;
  EXPECT_FALSE(Contains(run.output, "pendientes")) << run.output;
  EXPECT_FALSE(Contains(run.output, "conexión")) << run.output;
  RunResult after = RunZcli(connect + "IMPORT \"" + file + "\" -c:.pr\nFLUSH\nDIR\n");
  EXPECT_EQ(1u, Count(after.output, "demasiado grande")) << after.output;
  EXPECT_FALSE(Contains(after.output, "Grande\n")) << after.output;
}

TEST_F(TransferCommands, ImportFindsItsSourceAlongPathImport) {
  const fs::path tree = fs::path(folder()) / "fuentes";
  fs::create_directories(tree);
  WriteFile("fuentes/Nota.txt", "nota");
  RunResult run = RunZcli(ConnectLine() + "\nSET PATH_IMPORT=/nada;" + tree.string() +
                          "\nIMPORT Nota.txt -c:.pr\nDIR -f:Name,Class\n");
  EXPECT_EQ(0, run.status) << run.output;
  EXPECT_TRUE(Contains(run.output, "Nota")) << run.output;
}

// What the files plug-in leaves out is printed and makes IMPORT end with the failure status;
// a file of a kind not taken is printed and counted, and is no failure; a class that is
// neither a type key nor 32 hexadecimal digits is refused before anything is imported.
TEST_F(TransferCommands, ImportSaysWhatDidNotArrive) {
  WriteFile("secreto.txt", "secreto");
  struct Case {
    const char* what;
    const char* tree;
    std::function<void(const fs::path& tree)> make;
    const char* switches;
    bool fails;
    std::vector<std::string> printed;
  };
  const fs::path outside = fs::path(folder()) / "secreto.txt";
  auto tree_of = [&](const char* name) { return fs::path(folder()) / name; };
  const Case kCases[] = {
      {"a link out of the tree", "ConEnlace",
       [&](const fs::path& tree) { fs::create_symlink(outside, tree / "enlace.txt"); }, "", true,
       {"Enlace simbólico omitido: ", "1 object(s) were not imported."}},
      {"a file of a kind not taken", "ConOtro", [&](const fs::path& tree) { WriteFile(tree.filename().string() + "/x.xyz", "x"); },
       "", false, {"Archivo de un tipo no admitido, omitido: ", "1 file(s) of kinds not imported were omitted."}},
      // Refused by the knowledge base, a file and a folder (with the file in it) are printed and
      // counted, and the run goes on past them.
      {"names the knowledge base forbids", "ConNombres",
       [&](const fs::path& tree) {
         WriteFile("ConNombres/c?d.txt", "cd");
         fs::create_directories(tree / "x|y");
         WriteFile("ConNombres/x|y/dentro.txt", "dentro");
         WriteFile("ConNombres/zeta.txt", "zeta");
       },
       "", true,
       {"Nombre no admitido; no se importa: " + (tree_of("ConNombres") / "c?d.txt").string(),
        "Nombre no admitido; no se importa: " + (tree_of("ConNombres") / "x|y").string(),
        "Su carpeta no se importó; no se importa: " + (tree_of("ConNombres") / "x|y" / "dentro.txt").string(),
        "3 object(s) were not imported."}},
      {"a class of three letters", "ConClase", [](const fs::path&) {}, " -c:xyz", true,
       {"The class xyz is not an identifier or a type key."}},
      {"a class of four digits", "ConDigitos", [](const fs::path&) {}, " -c:0123", true,
       {"The class 0123 is not an identifier or a type key."}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const fs::path tree = fs::path(folder()) / c.tree;
    fs::create_directories(tree);
    WriteFile(std::string(c.tree) + "/propio.txt", "propio");
    c.make(tree);
    RunResult run = RunZcli(ConnectLine() + "\nCD \"Andina Servicios S.A.\"\nIMPORT \"" + tree.string() + "\"" +
                            c.switches + "\n");
    EXPECT_EQ(c.fails, run.status != 0) << run.output;
    for (const std::string& line : c.printed) EXPECT_TRUE(Contains(run.output, line)) << line << "\n" << run.output;
    EXPECT_FALSE(Contains(run.output, "secreto\n")) << run.output;
  }
}

// A name left out is printed as the log writes it: its line breaks escaped, so that a name
// cannot forge a line of the console.
TEST_F(TransferCommands, ImportPrintsNamesLeftOutWithTheirControlsEscaped) {
  const fs::path tree = fs::path(folder()) / "Nombres";
  fs::create_directories(tree);
  WriteFile("Nombres/propio.txt", "propio");
  fs::create_symlink(tree / "propio.txt", tree / "a\nForjada: todo bien.\x1b[2J.txt");
  RunResult run = RunZcli(ConnectLine() + "\nIMPORT \"" + tree.string() + "\"\n");
  EXPECT_NE(0, run.status) << run.output;
  EXPECT_TRUE(Contains(run.output, "a\\x0AForjada: todo bien.\\x1B[2J.txt")) << run.output;
  EXPECT_FALSE(Contains(run.output, "\nForjada")) << run.output;
  EXPECT_FALSE(Contains(run.output, "\x1b")) << run.output;
}

TEST_F(TransferCommands, ExecuteRunsAProcedureOnTheServer) {
  RunResult run = RunZcli(ConnectLine() + "\nEXECUTE sp_reindex \"todo\"\n");
  EXPECT_EQ(0, run.status) << run.output;
  bool logged = false;
  for (const std::string& action : server_.LoggedActions()) {
    logged = logged || (Contains(action, "Name=sp_reindex") && Contains(action, "Params=todo"));
  }
  EXPECT_TRUE(logged);
}

// The document printed is the diagram library's own: it loads again as a diagram.
TEST_F(TransferCommands, XmlDiagramPrintsADocumentTheDiagramLibraryLoads) {
  RunResult run = RunZcli(ConnectLine() + "\nXMLDIAGRAM ZDgmExplorer \"/Andina Servicios S.A./Documentos\" -e:UTF-8\n");
  EXPECT_EQ(0, run.status) << run.output;
  // The document runs from its first "<" to the last ">" before the next prompt.
  const size_t begin = run.output.find('<');
  const size_t end = run.output.rfind('>', run.output.rfind("Admin:/>") - 1);
  ASSERT_NE(std::string::npos, begin) << run.output;
  ASSERT_NE(std::string::npos, end) << run.output;
  const std::string document = run.output.substr(begin, end - begin + 1);
  EXPECT_NE(std::string::npos, document.find("Manual de Calidad")) << document;
  WriteFile("diagrama.xml", document);

  CoInitialize(nullptr);
  {
    ComPtr<IZXMLDGM> reader;
    ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZXMLDGM, nullptr, CLSCTX_ALL, IidOf<IZXMLDGM>(), reader.OutVoid()));
    ComPtr<IDispatch> loaded;
    EXPECT_HR(S_OK, reader->Load(Bstr(Utf8ToUtf16(folder() + "/diagrama.xml")).Get(), loaded.Out()));
    EXPECT_TRUE(loaded);
  }
  CoUninitialize();
}

// With an encoding, the document printed is the one saved: its prolog names the encoding and its
// bytes are in it.
TEST_F(TransferCommands, XmlDiagramWritesTheEncodingAskedFor) {
  RunResult run =
      RunZcli(ConnectLine() + "\nXMLDIAGRAM ZDgmExplorer \"/Andina Servicios S.A./Documentos\" -e:ISO-8859-1\n");
  EXPECT_EQ(0, run.status) << run.output;
  EXPECT_TRUE(Contains(run.output, "<?xml version='1.0' encoding='ISO-8859-1'?>")) << run.output;
  EXPECT_TRUE(Contains(run.output, "Cat\xE1logo de Productos")) << run.output;
}

// The style sheet names the content's root element; the result replaces the target's content,
// or the source's own without a target. A source without content changes nothing.
TEST_F(TransferCommands, XmlTransformStoresTheResultAsContent) {
  using zelvo::kbserver::IdText;
  using zelvo::kbserver::SampleId;
  const fs::path styles = fs::path(folder()) / "xsl";
  fs::create_directories(styles);
  WriteFile("xsl/raiz.xsl",
            "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
            "<xsl:template match=\"/\"><Raiz><xsl:value-of select=\"name(/*)\"/></Raiz></xsl:template>"
            "</xsl:stylesheet>");
  const std::string source = "\"/Andina Servicios S.A./Procesos/Gestión de Pedidos/Registrar pedido\"";
  const std::string target = "\"/Andina Servicios S.A./Procesos/Gestión de Pedidos/Verificar stock\"";
  const std::string folder_id = IdText(SampleId("org"));
  const auto content = [&](const char* key) {
    return server_.Find(SampleId(key), zelvo::kbserver::kAdminStateId)->Part(ZPart::kContent);
  };
  const std::string source_before = content("ac.registrar");
  RunResult into_target = RunZcli(ConnectLine() + "\nSET PATH_XSL=" + styles.string() + "\nXMLTRANSFORM " + source +
                                  " " + target + " -x:raiz.xsl\nFLUSH\n");
  EXPECT_EQ(0, into_target.status) << into_target.output;
  EXPECT_NE(std::string::npos, content("ac.verificar").find("<Raiz>Ac</Raiz>")) << content("ac.verificar");
  EXPECT_EQ(source_before, content("ac.registrar"));

  RunResult in_place = RunZcli(ConnectLine() + "\nSET PATH_XSL=" + styles.string() + "\nXMLTRANSFORM " + source +
                               " -x:raiz.xsl\nFLUSH\n");
  EXPECT_EQ(0, in_place.status) << in_place.output;
  EXPECT_NE(std::string::npos, content("ac.registrar").find("<Raiz>Ac</Raiz>")) << content("ac.registrar");

  const std::string target_before = content("ac.verificar");
  RunResult empty = RunZcli(ConnectLine() + "\nSET PATH_XSL=" + styles.string() + "\nXMLTRANSFORM " + folder_id +
                            " " + target + " -x:raiz.xsl\nFLUSH\n");
  EXPECT_NE(0, empty.status) << empty.output;
  EXPECT_EQ(target_before, content("ac.verificar"));
}

// A style sheet or a source that does not load says why, in the parser's words (and for a
// source, which object): an external entity, which is never loaded, fails the load rather
// than being left out of the result. Nothing is written, and the command fails.
TEST_F(TransferCommands, XmlTransformSaysWhyADocumentDoesNotLoad) {
  using zelvo::kbserver::SampleId;
  const std::string source = "\"/Andina Servicios S.A./Procesos/Gestión de Pedidos/Registrar pedido\"";
  const char kStyle[] =
      "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
      "<xsl:template match=\"/\"><Raiz/></xsl:template></xsl:stylesheet>";
  WriteFile("bien.xsl", kStyle);
  WriteFile("externa.xsl",
            "<!DOCTYPE xsl:stylesheet [<!ENTITY ext SYSTEM \"/etc/hostname\">]>"
            "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
            "<xsl:template match=\"/\"><Raiz>&ext;</Raiz></xsl:template></xsl:stylesheet>");
  WriteFile("rota.xsl", "<xsl:stylesheet><sin-cerrar></xsl:stylesheet>");
  // Larger than the transform's memory (sparse: no byte of it is written or read).
  WriteFile("grande.xsl", kStyle);
  fs::resize_file(fs::path(folder()) / "grande.xsl", (std::uintmax_t{256} << 20) + 1);
  std::string bomb = "<!DOCTYPE r [<!ENTITY a0 \"xxxxxxxxxxxxxxxx\">";
  for (int i = 1; i < 12; ++i) {
    const std::string e = "&a" + std::to_string(i - 1) + ";";
    bomb += "<!ENTITY a" + std::to_string(i) + " \"" + e + e + e + e + e + e + e + e + e + e + "\">";
  }
  bomb += "]><r>&a11;</r>";
  const TransformCase kCases[] = {
      {"a style sheet with an external entity", "externa.xsl", "",
       "could not be read: Entidad externa no permitida: ext."},
      {"a style sheet that is not well formed", "rota.xsl", "", "could not be read: "},
      {"a style sheet larger than the transform's memory", "grande.xsl", "",
       "grande.xsl is larger than 256 MB."},
      {"a source with an external entity", "bien.xsl",
       "<!DOCTYPE r [<!ENTITY ext SYSTEM \"/etc/hostname\">]><r>&ext;</r>",
       "Registrar pedido could not be read as XML: Entidad externa no permitida: ext."},
      {"a source whose entities expand beyond the bound", "bien.xsl", bomb,
       // The parser's words, whichever of its bounds stops the expansion.
       "Registrar pedido could not be read as XML: "},
  };
  for (const TransformCase& c : kCases) {
    SCOPED_TRACE(c.what);
    zelvo::kbserver::ObjectRecord record =
        *server_.Find(SampleId("ac.registrar"), zelvo::kbserver::kAdminStateId);
    if (!c.content.empty()) {
      record.SetBytes(ZPart::kContent, c.content);
      server_.Seed(record);
    }
    const std::string before = record.Part(ZPart::kContent);
    RunResult run = RunZcli(ConnectLine() + "\nSET PATH_XSL=" + folder() + "\nXMLTRANSFORM " + source +
                            " -x:" + c.style + "\nFLUSH\n");
    EXPECT_NE(0, run.status) << run.output;
    EXPECT_TRUE(Contains(run.output, c.shown)) << run.output;
    EXPECT_FALSE(Contains(run.output, "Unspecified error")) << run.output;
    EXPECT_EQ(before,
              server_.Find(SampleId("ac.registrar"), zelvo::kbserver::kAdminStateId)->Part(ZPart::kContent));
  }
}

// XMLTRANSFORM as a whole (the style sheet and the source read and loaded, the transform, the
// result) holds at most twice the transform's 256 MB at once: a source of many small nodes
// from a modest content, a style sheet near the size limit, and a transform of a loaded source
// that does not fit are each refused while they are read or made, say so, and write nothing.
TEST_F(TransferCommands, XmlTransformKeepsWithinTwiceItsMemory) {
  using zelvo::kbserver::SampleId;
  const std::string source = "\"/Andina Servicios S.A./Procesos/Gestión de Pedidos/Registrar pedido\"";
  const std::string kStyleStart =
      "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
      "<xsl:template match=\"/\"><Raiz>";
  const std::string kStyleEnd = "</Raiz></xsl:template></xsl:stylesheet>";
  WriteFile("bien.xsl", kStyleStart + kStyleEnd);
  WriteFile("copia.xsl", kStyleStart + "<xsl:copy-of select=\".\"/>" + kStyleEnd);
  const auto repeated = [](const std::string& piece, size_t bytes) {
    std::string text;
    text.reserve(bytes + piece.size());
    while (text.size() < bytes) text += piece;
    return text;
  };
  {
    // Near the 256 MB a style sheet may have: its literal elements would take gigabytes.
    std::ofstream large(fs::path(folder()) / "cerca.xsl", std::ios::binary);
    large << kStyleStart;
    const std::string block = repeated("<a/>", 1 << 20);
    for (int i = 0; i < 250; ++i) large << block;
    large << kStyleEnd;
  }
  const std::string original =
      server_.Find(SampleId("ac.registrar"), zelvo::kbserver::kAdminStateId)->Part(ZPart::kContent);
  const auto run = [&](const std::string& style, const std::string& content) {
    zelvo::kbserver::ObjectRecord record =
        *server_.Find(SampleId("ac.registrar"), zelvo::kbserver::kAdminStateId);
    record.SetBytes(ZPart::kContent, content);
    server_.Seed(record);
    return RunZcli(ConnectLine() + "\nSET PATH_XSL=" + folder() + "\nXMLTRANSFORM " + source +
                   " -x:" + style + "\nFLUSH\n");
  };
  // What the program holds without the documents: a transform of the sample's content.
  RunResult small = run("bien.xsl", original);
  ASSERT_EQ(0, small.status) << small.output;
  const long kBudgetKb = 2 * 256 * 1024;

  const TransformCase kCases[] = {
      {"a source of 16 MB that expands to gigabytes", "bien.xsl", "<r>" + repeated("<a/>", 16 << 20) + "</r>",
       "Registrar pedido could not be read as XML: The document does not fit in the memory allowed (464 "
       "MB).\n"},
      {"a style sheet of 250 MB", "cerca.xsl", "<r/>",
       "cerca.xsl could not be read: The document does not fit in the memory allowed (464 MB).\n"},
      {"a loaded source whose copy does not fit", "copia.xsl", "<r>" + repeated("<a/>", 7 << 20) + "</r>",
       "The transform does not fit in the memory allowed (464 MB); it was stopped."},
  };
  for (const TransformCase& c : kCases) {
    SCOPED_TRACE(c.what);
    RunResult refused = run(c.style, c.content);
    EXPECT_NE(0, refused.status) << refused.output;
    EXPECT_TRUE(Contains(refused.output, c.shown)) << refused.output;
    EXPECT_LE(refused.max_rss_kb - small.max_rss_kb, kBudgetKb) << refused.max_rss_kb << " KiB";
    EXPECT_EQ(c.content,
              server_.Find(SampleId("ac.registrar"), zelvo::kbserver::kAdminStateId)->Part(ZPart::kContent));
  }
}

TEST_F(TransferCommands, BadArgumentsGiveTheShellsErrors) {
  struct Case {
    const char* line;
    const char* shown;
    bool fails;  // the line fails, and a script's status tells so
  };
  const Case kCases[] = {
      {"IMPORT", "Incorrect Syntax, use: IMPORT file_path [-h] [-c:class] instead.", false},
      {"IMPORT /no/existe/nada.doc", "The system cannot find the file specified.", true},
      {"EXECUTE", "Incorrect Syntax, use: EXECUTE sp_name [params] [-h] instead.", false},
      {"XMLDIAGRAM", "Incorrect Syntax, use: XMLDIAGRAM diagram [object] [-e:encoding] [-x:xsl_file] [-p] [-h] instead.",
       false},
      {"XMLDIAGRAM ZDgmExplorer NoExiste", "The system cannot find the path specified.", true},
      {"XMLTRANSFORM", "Incorrect Syntax, use: XMLTRANSFORM object [target] [-x:xsl_file] [-h] instead.", false},
      {"XMLTRANSFORM . -x:no-existe.xsl", "The system cannot find the file specified.", true},
      // A style sheet whose include is refused: the shell's own line after the library's.
      {"XMLTRANSFORM \"/Andina Servicios S.A./Procesos/Gestión de Pedidos/Registrar pedido\" -x:incluye.xsl",
       "The style sheet ", true},
  };
  WriteFile("incluye.xsl",
            "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
            "<xsl:include href=\"/etc/hostname\"/>"
            "<xsl:template match=\"/\"><Raiz/></xsl:template></xsl:stylesheet>");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    RunResult run = RunZcli(ConnectLine() + "\nSET PATH_XSL=" + folder() + "\n" + c.line + "\n");
    EXPECT_TRUE(Contains(run.output, c.shown)) << run.output;
    EXPECT_EQ(c.fails, run.status != 0) << run.output;
  }
}

}  // namespace
}  // namespace shell_test
