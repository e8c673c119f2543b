// What a conversion tells the user and leaves on the server: the result, the closing message,
// the log's counts and the objects made, for manuals that go wrong in different ways; and a run
// ended by a kill, run again, ending with what one uninterrupted run makes.
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "zlvmig/tests/convert/convert_fixture.h"

namespace zelvo::zlvmig::testing {
namespace {

using zelvo::kbserver::KbServer;
using zelvo::kbserver::ObjectRecord;

/// The closing text of a run that ended with errors; happened says what went wrong.
std::string WithErrors(const std::string& happened) {
  return "El proceso de importación/exportación de objetos finalizó con errores: " + happened +
         ". Vea el registro para más detalles.";
}

/// The closing text for count objects not transferred (more than one).
std::string LeftOut(int count) {
  return WithErrors(std::to_string(count) + " objetos no se transfirieron");
}

/// An object record of the manual with valid dates, or with created as its creation date.
std::string Object(const char* id, int type, int group, const char* name, const char* created = "20030401") {
  return std::string(R"({"id": ")") + id + R"(", "object": {"type": )" + std::to_string(type) +
         R"(, "group": )" + std::to_string(group) + R"(, "name": ")" + name + R"(", "created": [)" + created +
         R"(, 80000], "modified": [20040315, 173000]}})";
}

std::string Text(const char* owner, const std::string& rtf) {
  return std::string(R"({"text": {"owner": ")") + owner + R"(", "rtf": ")" + rtf + R"("}})";
}

/// A text whose chain's counter claims counter bytes, whatever the chain holds.
std::string TextCounting(const char* owner, const std::string& rtf, int counter) {
  return std::string(R"({"text": {"owner": ")") + owner + R"(", "rtf": ")" + rtf + R"(", "counter": )" +
         std::to_string(counter) + "}}";
}

std::string Manual(const std::vector<std::string>& records) {
  std::string json = R"({"records": [{"id": "version", "version": 1536})";
  for (const std::string& record : records) json += ", " + record;
  return json + "]}";
}

std::string Id(const ZID& id) {
  return Utf16ToUtf8(zelvo::testing::GuidText(id));
}

/// Everything the server keeps of a record, identifiers included.
std::string Describe(const ObjectRecord& record) {
  std::string text = Id(record.id) + " " + Id(record.parent) + " " + Id(record.child) + " " + Id(record.cls) +
                     " " + Id(record.format) + " " + std::to_string(record.mask) + " " +
                     std::to_string(record.status) + " " + std::to_string(record.create_date) + " " +
                     std::to_string(record.update_date);
  for (const std::string& part : record.parts) text += " [" + part + "]";
  return text;
}

/// How many objects the server holds (a record kept in several states counts once).
size_t ObjectCount(const KbServer& server) {
  std::set<std::string> ids;
  for (const ObjectRecord& record : server.Objects()) ids.insert(Id(record.id));
  return ids.size();
}

std::vector<std::string> Everything(const KbServer& server) {
  std::vector<std::string> all;
  for (const ObjectRecord& record : server.Objects()) all.push_back(Describe(record));
  std::sort(all.begin(), all.end());
  return all;
}

const ZID& Org() {
  static const ZID org = zelvo::kbserver::SampleId("org");
  return org;
}

/// The paths of the server's records: names from root down, "/" before each.
class Paths {
 public:
  Paths(const std::vector<ObjectRecord>& records, const ZID& root) : root_(root) {
    for (const ObjectRecord& record : records) {
      by_id_[Id(record.id)] = &record;
      Bstr text;
      if (SUCCEEDED(ZIdToText(record.id, text.Out(), false))) by_key_text_[Utf16ToUtf8(text.View())] = record.id;
    }
  }
  /// The path of id; none when id does not lie under root.
  std::optional<std::string> Of(const ZID& id) const {
    std::string path;
    ZID at = id;
    for (int depth = 0; depth < 64; ++depth) {
      if (InlineIsEqualZID(at, root_)) return path;
      const auto found = by_id_.find(Id(at));
      if (found == by_id_.end()) return std::nullopt;
      path = "/" + found->second->Utf8(ZPart::kName) + path;
      at = found->second->parent;
    }
    return std::nullopt;
  }

  /// content with every identifier it holds as text (32 hexadecimal digits, in ASCII) replaced
  /// by the path of its object under root, or by "<id>" for any other (the nodes of a
  /// document): the same content made on two servers then reads the same.
  std::string Named(const std::string& content) const {
    constexpr size_t kIdDigits = 32;
    std::string out;
    size_t i = 0;
    while (i < content.size()) {
      size_t digits = 0;
      while (i + digits < content.size() && digits <= kIdDigits &&
             std::isxdigit(static_cast<unsigned char>(content[i + digits]))) {
        ++digits;
      }
      if (digits != kIdDigits) {
        out.append(content, i, std::max<size_t>(digits, 1));
        i += std::max<size_t>(digits, 1);
        continue;
      }
      const auto found = by_key_text_.find(content.substr(i, kIdDigits));
      const auto path = found == by_key_text_.end() ? std::nullopt : Of(found->second);
      out += path ? "<" + *path + ">" : std::string("<id>");
      i += kIdDigits;
    }
    return out;
  }

 private:
  ZID root_;
  std::map<std::string, const ObjectRecord*> by_id_;
  /// Identifiers as documents write them (ZIdToText without braces).
  std::map<std::string, ZID> by_key_text_;
};

/// What lies under root, without identifiers: each object by its path of names from root, its
/// class, format, creation date, description and a hash of its content; each relation by its
/// class and the paths of its two ends. Sorted, so that two servers compare line by line.
std::vector<std::string> Tree(const KbServer& server, const ZID& root) {
  const std::vector<ObjectRecord> records = server.Objects();
  const Paths paths(records, root);
  std::vector<std::string> tree;
  for (const ObjectRecord& record : records) {
    if (!InlineIsEqualZID_NULL(record.child)) {
      const auto parent = paths.Of(record.parent);
      const auto child = paths.Of(record.child);
      if (parent && child) tree.push_back("relation " + Id(record.cls) + " " + *parent + " -> " + *child);
      continue;
    }
    const auto path = paths.Of(record.id);
    if (!path) continue;
    // Creation dates that the manual does not give are the server's time of the run.
    tree.push_back(*path + " " + Id(record.cls) + " " + Id(record.format) + " [" +
                   record.Utf8(ZPart::kDescription) + "] " +
                   std::to_string(std::hash<std::string>()(paths.Named(record.Part(ZPart::kContent)))));
  }
  std::sort(tree.begin(), tree.end());
  return tree;
}

/// The lines of a that b lacks ("-") and of b that a lacks ("+"), each cut short; empty when
/// the two are equal.
std::string Difference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::string> only_a;
  std::vector<std::string> only_b;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(only_a));
  std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(only_b));
  std::string text;
  for (const std::string& line : only_a) text += "- " + line.substr(0, 300) + "\n";
  for (const std::string& line : only_b) text += "+ " + line.substr(0, 300) + "\n";
  return text;
}

/// The records the conversion made under org ("Objetos" and below) named name.
std::vector<ObjectRecord> Named(const KbServer& server, const std::string& name) {
  const std::vector<ObjectRecord> records = server.Objects();
  const Paths paths(records, Org());
  std::vector<ObjectRecord> found;
  for (const ObjectRecord& record : records) {
    const auto path = paths.Of(record.id);
    if (record.Utf8(ZPart::kName) == name && path && path->rfind("/Objetos/", 0) == 0) found.push_back(record);
  }
  return found;
}

class RunOutcomeTest : public ConvertTest {
 protected:
  void SetUp() override {
    ConvertTest::SetUp();
    // The table and activity documents of the sample are made by these classes.
    ASSERT_HR(S_OK, sandbox_.RegisterLibrary(ZXMLDGM_PATH));
    ASSERT_HR(S_OK, sandbox_.RegisterLibrary(ZDIAGRAM_PATH));
    OwnSteps();
  }

  /// The converters made from now on run their own steps, with texts as HTML when asked.
  static void OwnSteps(bool texts_as_html = false) {
    NextStepBody() = [texts_as_html](CZZLVConvert& converter, ZLVStep step) {
      if (step == ZLVStep::kCreateCategories) converter.set_options(false, texts_as_html);
      return converter.RunOwnStep(step);
    };
  }

  /// A new knowledge base and workspace on server, as a program started again opens them.
  void OpenOn(const KbServer& server) {
    ws_.Reset();
    knowledge_base_.Reset();
    ASSERT_NO_FATAL_FAILURE(OpenKnowledgeBase(server.BaseUrl(), &knowledge_base_, &ws_));
  }

  /// Converts folder with the manager flushing every flush_skip objects (its own interval for 0).
  HRESULT ConvertFlushing(const std::string& folder, SHORT flush_skip, VARIANT_BOOL* result) {
    ComPtr<IZTransfer> manager = Manager();
    if (!manager) return E_FAIL;
    if (flush_skip > 0 && FAILED(manager->SetFlushSkip(flush_skip))) return E_FAIL;
    return manager->TransferFrom(0, Bstr(Utf8ToUtf16(folder)).Get(), result);
  }

  /// Converts folder in a child process that dies right after step last, as a kill ends it:
  /// no flush, no tear-down, nothing written after. The child's exit status.
  int ConvertKilledAfter(const std::string& folder, ZLVStep last, SHORT flush_skip) {
    constexpr int kKilled = 86;
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      NextStepBody() = [last](CZZLVConvert& converter, ZLVStep step) {
        const HRESULT hr = converter.RunOwnStep(step);
        if (step == last) _exit(kKilled);
        return hr;
      };
      VARIANT_BOOL result = VARIANT_FALSE;
      (void)ConvertFlushing(folder, flush_skip, &result);
      _exit(1);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == kKilled ? 0 : status;
  }

  /// The transfer log's lines in UTF-8 without their time stamps.
  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    for (const std::string& line : Lines(Utf16ToUtf8(AnsiToUtf16(TransferLog())))) {
      // "yyyy-mm-dd hh:mm:ss " before each line the log writes; the lines a message spans follow.
      const bool stamped = line.size() > 20 && line[4] == '-' && line[13] == ':' && line[19] == ' ';
      lines.push_back(stamped ? line.substr(20) : line);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
  }

  /// The count of the log's line "Objetos encontrados ya creados por una conversión anterior:
  /// N", followed by its type line; 0 when there is none.
  size_t FoundMade() const {
    constexpr std::string_view kFound = "Objetos encontrados ya creados por una conversión anterior: ";
    const std::vector<std::string> lines = LogLines();
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
      if (lines[i].rfind(kFound, 0) == 0 && lines[i + 1] == "Tipo: Objeto") {
        return std::stoul(lines[i].substr(kFound.size()));
      }
    }
    return 0;
  }

  bool Logged(const std::string& text) const {
    const std::vector<std::string> lines = LogLines();
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }

};

TEST_F(RunOutcomeTest, EachManualEndsWithTheResultMessageCountsAndObjectsItEarned) {
  // A text nested deeper than any reader follows.
  const std::string deep = "{\\\\rtf1 " + std::string(100000, '{') + "hondo" + std::string(100000, '}') + "}";
  struct Case {
    const char* name;
    std::string json;  // empty: a file that is no manual
    bool texts_as_html;
    HRESULT hr;
    std::string closing;  // the log's last line
    const char* count;    // the converter's own count line, when there is one
    std::function<void(const KbServer&, const std::vector<std::string>& log)> check;
  };
  const Case kCases[] = {
      {"a month 13 ends the objects step: the rest of the objects and their relations are lost",
       Manual({Object("cycle", 0, 0, "Ventas"), Object("theme", 1, 0, "Calidad", "20031305"),
               Object("unit", 2, 0, "Comercial"), Object("agent", 3, 0, "Cliente")}),
       false, S_FALSE, LeftOut(3), "Conversión terminada con errores; objetos no convertidos: 3",
       [](const KbServer& server, const std::vector<std::string>& log) {
         // The report names the field and the value that stopped the step.
         const auto named = std::find(log.begin(), log.end(), "Zelvo Temática: Calidad");
         ASSERT_NE(log.end(), named);
         ASSERT_NE(log.begin(), named);
         EXPECT_EQ("Error creando Objetos: la fecha de creación (20031305 080000) no es una fecha válida; ",
                   *(named - 1));
         EXPECT_EQ(1u, Named(server, "Ventas").size());
         for (const char* lost : {"Calidad", "Comercial", "Cliente"}) EXPECT_TRUE(Named(server, lost).empty()) << lost;
       }},
      {"a name the knowledge base refuses (blanks once cleaned) costs that object alone",
       Manual({Object("cycle", 0, 0, "Ventas"), Object("theme", 1, 0, "???"), Object("unit", 2, 0, "Comercial"),
               Object("agent", 3, 0, "Cliente")}),
       false, S_FALSE, WithErrors("1 objeto no se transfirió"),
       "Conversión terminada con errores; objetos no convertidos: 1",
       [](const KbServer& server, const std::vector<std::string>& log) {
         const auto named = std::find(log.begin(), log.end(), "Zelvo Temática: ???");
         ASSERT_NE(log.end(), named);
         ASSERT_NE(log.begin(), named);
         EXPECT_EQ(0u, (named - 1)->rfind("No se pudo crear el Objeto ", 0)) << *(named - 1);
         for (const char* made : {"Ventas", "Comercial", "Cliente"}) EXPECT_EQ(1u, Named(server, made).size()) << made;
       }},
      {"texts refused, in a code page the converter lacks or in a damaged chain make their objects "
       "without content and are counted apart from objects not made",
       Manual({Object("escape", 5, 0, "Escape malo"), Text("escape", "{\\\\rtf1 malo \\\\'zz fin}"),
               Object("plain", 5, 0, "Texto plano"), Text("plain", "esto no es RTF"),
               Object("deep", 5, 0, "Texto hondo"), Text("deep", deep), Object("sound", 5, 0, "Texto sano"),
               Text("sound", "{\\\\rtf1 sano\\\\par}"), Object("johab", 5, 0, "Texto coreano"),
               Text("johab", "{\\\\rtf1\\\\ansicpg1361 \\\\'b0\\\\'a1\\\\par}"),
               Object("chain", 5, 0, "Cadena rota"), TextCounting("chain", "{\\\\rtf1 corto\\\\par}", 5000)}),
       false, S_FALSE, WithErrors("5 objetos sin su texto"),
       "Conversión terminada con errores; objetos no convertidos: 0; objetos sin su texto: 5",
       [](const KbServer& server, const std::vector<std::string>& log) {
         const struct {
           const char* name;
           const char* reason;
         } kRefused[] = {{"Escape malo", "el texto RTF está mal formado"},
                         {"Texto plano", "el texto no es RTF"},
                         {"Texto hondo", "el texto RTF está mal formado"},
                         {"Texto coreano", "la página de códigos 1361, que el conversor no tiene"},
                         {"Cadena rota", "la cadena del texto está dañada: su contador declara 5000 bytes y la "
                                         "cadena guarda 2048"}};
         for (const auto& refused : kRefused) {
           SCOPED_TRACE(refused.name);
           const std::vector<ObjectRecord> made = Named(server, refused.name);
           ASSERT_EQ(1u, made.size());
           EXPECT_TRUE(InlineIsEqualZID_NULL(made[0].format));
           EXPECT_EQ("", made[0].Part(ZPart::kContent));
           // The log names the object after the line that gives the reason.
           const auto named = std::find(log.begin(), log.end(), std::string("Formulario: ") + refused.name);
           ASSERT_NE(log.end(), named);
           ASSERT_NE(log.begin(), named);
           EXPECT_NE(std::string::npos, (named - 1)->find(refused.reason)) << *(named - 1);
           EXPECT_NE(std::string::npos, (named - 1)->find("sin contenido")) << *(named - 1);
         }
         const std::vector<ObjectRecord> sound = Named(server, "Texto sano");
         ASSERT_EQ(1u, sound.size());
         EXPECT_TRUE(InlineIsEqualZID(ZIdKey(".doc"), sound[0].format));
       }},
      {"an empty text is an empty document, and Cyrillic under \\ansicpg1251 reaches the document",
       Manual({Object("empty", 5, 0, "Vacío"), Text("empty", ""), Object("ru", 5, 0, "Ruso"),
               Text("ru", "{\\\\rtf1\\\\ansi\\\\ansicpg1251 \\\\'cf\\\\'f0\\\\'e8\\\\'e2\\\\'e5\\\\'f2\\\\par}")}),
       false, S_OK, "", nullptr,
       [](const KbServer& server, const std::vector<std::string>&) {
         const std::vector<ObjectRecord> empty = Named(server, "Vacío");
         ASSERT_EQ(1u, empty.size());
         EXPECT_TRUE(InlineIsEqualZID(ZIdKey(".doc"), empty[0].format));
         EXPECT_EQ("{\\rtf1\\uc1}", empty[0].Part(ZPart::kContent));
         const std::vector<ObjectRecord> russian = Named(server, "Ruso");
         ASSERT_EQ(1u, russian.size());
         EXPECT_NE(std::string::npos, russian[0].Part(ZPart::kContent).find("\\u1055?\\u1088?\\u1080?\\u1074?"))
             << russian[0].Part(ZPart::kContent);
       }},
      {"a link in a text keeps its address in the HTML",
       Manual({Object("form", 5, 0, "Pedido"),
               Text("form", "{\\\\rtf1 Vea el {\\\\field{\\\\*\\\\fldinst{HYPERLINK \\\"http://intranet/ayuda?a=1&b=2\\\"}}"
                            "{\\\\fldrslt{\\\\ul enlace}}} y siga.\\\\par}")}),
       true, S_OK, "", nullptr,
       [](const KbServer& server, const std::vector<std::string>&) {
         const std::vector<ObjectRecord> made = Named(server, "Pedido");
         ASSERT_EQ(1u, made.size());
         EXPECT_TRUE(InlineIsEqualZID(ZIdKey(".htm"), made[0].format));
         EXPECT_NE(std::string::npos,
                   made[0].Part(ZPart::kContent).find("Vea el <a href=\"http://intranet/ayuda?a=1&#38;b=2\"><u>enlace</u></a> y siga."))
             << made[0].Part(ZPart::kContent);
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    KbServer server;
    std::string error;
    ASSERT_TRUE(server.SeedSample(&error)) << error;
    ASSERT_NO_FATAL_FAILURE(OpenOn(server));
    const size_t stored_before = server.Objects().size();
    OwnSteps(c.texts_as_html);
    const std::string folder = Build(c.json, "manual-" + std::to_string(&c - kCases));
    VARIANT_BOOL result = VARIANT_FALSE;
    EXPECT_HR(c.hr, Convert(folder, &result));
    EXPECT_EQ(c.hr == S_OK ? VARIANT_TRUE : VARIANT_FALSE, result);
    const std::vector<std::string> log = LogLines();
    ASSERT_FALSE(log.empty());
    if (!c.closing.empty()) {
      EXPECT_EQ(c.closing, log.back());
    } else {
      // A run without errors ends with the objects it made: the manager writes no closing line.
      for (const std::string& line : log) EXPECT_EQ(std::string::npos, line.find("finalizó")) << line;
    }
    if (c.count) {
      EXPECT_TRUE(Logged(c.count)) << ::testing::PrintToString(log);
    } else {
      EXPECT_FALSE(Logged("Conversión terminada con errores")) << ::testing::PrintToString(log);
    }
    EXPECT_LT(stored_before, server.Objects().size());
    c.check(server, log);
    // The trace writes pointers with the one prefix their format gives them.
    const std::string trace = ReadFile(debug_log_path_);
    EXPECT_NE(std::string::npos, trace.find("WKSCreateObject ppersist=0x"));
    EXPECT_EQ(std::string::npos, trace.find("0x0x"));
    ws_.Reset();
    knowledge_base_.Reset();
  }
}

TEST_F(RunOutcomeTest, ADamagedManualNamesItsFileAndTheCause) {
  const std::string folder = root_ + "/damaged";
  std::filesystem::create_directories(folder);
  const std::string file = folder + "/ZELVO.zlvdb";
  std::ofstream(file, std::ios::binary) << "este archivo no es un manual";
  const std::vector<std::string> before = Everything(server_);
  SetErrorInfo(0, nullptr);
  VARIANT_BOOL result = VARIANT_TRUE;
  EXPECT_HR(ZLV_E_FAIL, Convert(folder, &result));
  EXPECT_EQ(VARIANT_FALSE, result);
  const std::vector<std::string> items = ErrorItems();
  ASSERT_FALSE(items.empty());
  EXPECT_EQ("Se produjo un error general. Manual " + file +
                ": el archivo no es la base de datos de un manual (estado -9).",
            items.front());
  EXPECT_EQ("", Difference(before, Everything(server_)));
}

TEST_F(RunOutcomeTest, AKilledRunRunAgainEndsAsOneUninterruptedRunAndAThirdChangesNothing) {
  const std::string folder = Build(ReadFile(ZLVMIG_SAMPLE_MANUAL));
  std::string error;
  // What one uninterrupted run makes.
  std::vector<std::string> whole;
  size_t made_by_one_run = 0;
  size_t found_by_third_run = 0;
  {
    KbServer server;
    ASSERT_TRUE(server.SeedSample(&error)) << error;
    ASSERT_NO_FATAL_FAILURE(OpenOn(server));
    const size_t before = ObjectCount(server);
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_HR(S_OK, Convert(folder, &result));
    whole = Tree(server, Org());
    made_by_one_run = ObjectCount(server) - before;
    ASSERT_LT(50u, whole.size());
    // A first run finds nothing and says nothing of it.
    EXPECT_EQ(0u, FoundMade());
    ws_.Reset();
    knowledge_base_.Reset();
  }

  struct Case {
    const char* name;
    ZLVStep killed_after;
    SHORT flush_skip;  // of the killed run: what reached the server before the kill
  };
  const Case kCases[] = {
      {"killed after its first step, each folder flushed as made", ZLVStep::kCreateCategories, 1},
      {"killed after the objects step, some batches flushed", ZLVStep::kCreateObjects, 7},
      {"killed after the relations", ZLVStep::kCreateHierarchies, 0},
      {"killed after the flows, before the index", ZLVStep::kCreateFlows, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    KbServer server;
    ASSERT_TRUE(server.SeedSample(&error)) << error;
    ASSERT_NO_FATAL_FAILURE(OpenOn(server));
    const size_t before = ObjectCount(server);
    ASSERT_EQ(0, ConvertKilledAfter(folder, c.killed_after, c.flush_skip));
    const size_t left_by_kill = ObjectCount(server) - before;
    EXPECT_LT(0u, left_by_kill);
    EXPECT_GT(made_by_one_run, left_by_kill);

    ASSERT_NO_FATAL_FAILURE(OpenOn(server));
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_HR(S_OK, Convert(folder, &result));
    EXPECT_EQ("", Difference(whole, Tree(server, Org())));
    // Every object the killed run left is taken, but the relations inside a diagram's document:
    // a diagram stored whole is not made again, so neither are they looked for.
    const size_t found = FoundMade();
    EXPECT_LT(0u, found);
    if (c.killed_after < ZLVStep::kCreateDgmsActivities) {
      EXPECT_EQ(left_by_kill, found);
    } else {
      EXPECT_GE(left_by_kill, found);
    }

    const std::vector<std::string> completed = Everything(server);
    ASSERT_NO_FATAL_FAILURE(OpenOn(server));
    ASSERT_HR(S_OK, Convert(folder, &result));
    EXPECT_EQ("", Difference(completed, Everything(server)));
    // A complete tree is found whole, whichever run completed it.
    const size_t found_complete = FoundMade();
    EXPECT_LT(found, found_complete);
    if (found_by_third_run == 0) found_by_third_run = found_complete;
    EXPECT_EQ(found_by_third_run, found_complete);
    ws_.Reset();
    knowledge_base_.Reset();
  }
}

}  // namespace
}  // namespace zelvo::zlvmig::testing
