// The HTML link converter over a small site seeded on the stand-in server: a folder with the
// page "P", its image folder "P_files", the pages "Q", "Mi Pagina" and "S", and a folder "Otra"
// with pages of the same names as some beside "P". The rewriting rules run page by page as a
// table; a whole run stores each page once, mirrors its links as ".rinvoke" relations, stores
// the log under "Logs" and renames the images it moved; a failing page ends the run.
#include "viewcontrols/src/link_converter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <new>
#include <regex>
#include <string>
#include <vector>

#include "common/shared/zshared.h"
#include "frames/tests/standin_support.h"
#include "interfaces/zio/zio.h"
#include "platform/com/base64.h"
#include "platform/sys/text.h"
#include "testing/kbserver/src/sample.h"
#include "viewcontrols/tests/view_test_support.h"

namespace zctldgm_test {
namespace {

using zelvo::kbserver::kAdminStateId;
using zelvo::kbserver::ObjectRecord;
using zelvo::kbserver::SampleId;
using zelvo::zctldgm::CZLinkConverter;
using zelvo::zctldgm::ZLinkCheck;

constexpr ZID kGifFormat = ZIdKey(".gif");

std::string IdText(REFZID id) {
  Bstr text;
  ZIdToText(id, text.Out(), false);
  return Utf16ToUtf8(std::u16string_view(text.Get(), SysStringLen(text.Get())));
}

/// text with every "{key}" replaced by the identifier text of the site object "lc.key".
std::string Fill(std::string text) {
  for (size_t open = text.find('{'); open != text.npos; open = text.find('{', open)) {
    const size_t close = text.find('}', open);
    const std::string id = IdText(SampleId("lc." + text.substr(open + 1, close - open - 1)));
    text.replace(open, close - open + 1, id);
    open += id.size();
  }
  return text;
}

struct SiteObject {
  const char* key;
  const char* parent;  // a site key, or "org" for the sample's top folder
  ZID cls;
  ZID format;
  const char* name;
  const char* content;
};

// "R" stands in two folders that are not the page's, so a bare "R.htm" finds no candidate.
constexpr SiteObject kSite[] = {
    {"lc.sitio", "org", ZKEY_FLD, {}, "Sitio", nullptr},
    {"lc.p", "lc.sitio", ZKEY_DC, ZKEY_HTM, "P", "<html></html>"},
    {"lc.p_files", "lc.sitio", ZKEY_FLD, {}, "P_files", nullptr},
    {"lc.logo", "lc.p_files", ZKEY_DC, kGifFormat, "logo", "GIF89a"},
    {"lc.q", "lc.sitio", ZKEY_DC, ZKEY_HTM, "Q", "<html></html>"},
    {"lc.mi", "lc.sitio", ZKEY_DC, ZKEY_HTM, "Mi Pagina", "<html></html>"},
    {"lc.s", "lc.sitio", ZKEY_DC, ZKEY_HTM, "S", "<html></html>"},
    {"lc.otra", "lc.sitio", ZKEY_FLD, {}, "Otra", nullptr},
    {"lc.otra.q", "lc.otra", ZKEY_DC, ZKEY_HTM, "Q", "<html></html>"},
    {"lc.r1", "lc.otra", ZKEY_DC, ZKEY_HTM, "R", "<html></html>"},
    {"lc.r2", "lc.p_files", ZKEY_DC, ZKEY_HTM, "R", "<html></html>"},
};

class LinkConverterTest : public zgraphic_test::LiveDiagramTestOf<ViewTest> {
 protected:
  void SetUp() override {
    LiveDiagramTestOf::SetUp();
    std::vector<ObjectRecord> records;
    for (const SiteObject& object : kSite) {
      ObjectRecord record;
      record.mask = ZMASK_ID | ZMASK_STATE | ZMASK_PARENT | ZMASK_CLASS;
      record.id = SampleId(object.key);
      record.state = kAdminStateId;
      record.parent = SampleId(object.parent);
      record.cls = object.cls;
      if (!InlineIsEqualZID_NULL(object.format)) {
        record.format = object.format;
        record.mask |= ZMASK_FORMAT;
      }
      record.SetUtf8(ZPart::kName, object.name);
      if (object.content) record.SetBytes(ZPart::kContent, object.content);
      records.push_back(record);
    }
    server_.Seed(records);
  }

  void SetPage(const char* key, const std::string& html) {
    std::optional<ObjectRecord> record = server_.Find(SampleId(key), kAdminStateId);
    ASSERT_TRUE(record);
    record->SetBytes(ZPart::kContent, html);
    server_.Seed(*record);
  }
  /// A ".rinvoke" relation key from the site page parent to the site object child.
  void SeedLink(const char* key, const char* parent, const char* child) {
    ObjectRecord relation;
    relation.mask = ZMASK_ID | ZMASK_STATE | ZMASK_PARENT | ZMASK_CHILD | ZMASK_CLASS;
    relation.id = SampleId(key);
    relation.state = kAdminStateId;
    relation.parent = SampleId(parent);
    relation.child = SampleId(child);
    relation.cls = ZKEY_RINVOKE;
    server_.Seed(relation);
  }
  std::string ServerContent(const char* key) {
    std::optional<ObjectRecord> record = server_.Find(SampleId(key), kAdminStateId);
    return record ? record->Part(ZPart::kContent) : std::string();
  }
  ComPtr<IZObject> Object(const char* key) {
    ComPtr<IZObject> object;
    EXPECT_HR(S_OK, ws_->GetCachedObject(SampleId(key), object.Out()));
    return object;
  }
  /// A collection of the site objects keys.
  ComPtr<IZObjects> Collection(std::initializer_list<const char*> keys) {
    ComPtr<IZUpdateObjects> made;
    EXPECT_HR(S_OK, CoCreateInstance(CLSID_ZObjects, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZUpdateObjects>(),
                                     made.OutVoid()));
    for (const char* key : keys) EXPECT_HR(S_OK, made->Add(Object(key).Get()));
    return made.As<IZObjects>();
  }
  ComPtr<IZObjects> Targets() {
    return Collection(
        {"lc.p", "lc.p_files", "lc.logo", "lc.q", "lc.mi", "lc.s", "lc.otra", "lc.otra.q", "lc.r1", "lc.r2"});
  }
  /// The ".rinvoke" children the server keeps for the site page key.
  std::vector<std::string> LinkedFrom(const char* key) {
    std::vector<std::string> children;
    for (const ObjectRecord& record : server_.Objects()) {
      if (InlineIsEqualZID(record.cls, ZKEY_RINVOKE) && InlineIsEqualZID(record.parent, SampleId(key)) &&
          record.delete_date == 0)
        children.push_back(IdText(record.child));
    }
    std::sort(children.begin(), children.end());
    return children;
  }
  /// The conversion logs the server keeps.
  std::vector<ObjectRecord> Logs() {
    std::vector<ObjectRecord> logs;
    for (const ObjectRecord& record : server_.Objects()) {
      if (InlineIsEqualZID(record.format, ZIdKey(".xls")) &&
          record.Utf8(ZPart::kName).starts_with("Conversión "))
        logs.push_back(record);
    }
    return logs;
  }
  /// How many records of the flushes since the last ClearCalls changed the content of key.
  size_t ContentUpdates(const char* key) {
    size_t n = 0;
    for (const auto& call : server_.Calls()) {
      if (call.action != "Flush") continue;
      std::vector<uint8_t> bytes;
      std::vector<ObjectRecord> records;
      std::string error;
      if (FAILED(Base64Decode(call.Text("UpdateObjects"), &bytes)) || bytes.empty()) continue;
      EXPECT_TRUE(zelvo::kbserver::ParseRecordBuffer(bytes, &records, &error)) << error;
      for (const ObjectRecord& record : records)
        n += InlineIsEqualZID(record.id, SampleId(key)) && (record.mask & ZMASK_CONTENT);
    }
    return n;
  }
};

// "dd-MM-yyyy HH.mm.ss" at the end of a name, after a blank.
const std::regex kStamp(".* [0-3][0-9]-[01][0-9]-[0-9]{4} [0-2][0-9]\\.[0-5][0-9]\\.[0-5][0-9]");

// One tag at a time in the page "P": the text the passes leave, a cell its log row has (with
// the tab-separated neighbours it must stand between) and whether the image is marked.
TEST_F(LinkConverterTest, PagesRewriteTheLinksTheirTargetsResolve) {
  const ZID r1 = SampleId("lc.r1"), r2 = SampleId("lc.r2");
  const std::string lowest_r = IdText(ZIdLess()(r1, r2) ? r1 : r2);
  const std::string image = "cgi-bin/lumeron.dll?Handler=Content&amp;Id={logo}&amp;Open=.gif";
  struct Case {
    std::string html;
    std::string expected;
    std::string cell;
    bool marked = false;
  };
  const Case kCases[] = {
      // The image folder is named after the page, beside it: the image is marked for renaming.
      {"<img src=\"P_files/logo.gif\">", "<img src=\"" + image + "\">", " \t(IMAGEN) \tLOGO \tSI \t", true},
      {"<IMG alt='a' SRC = 'p_FILES\\LOGO.GIF'>", "<IMG alt='a' SRC = '" + image + "'>", " \tSI \t", true},
      {"<frame src=\"P_files/logo.gif\">", "<frame src=\"" + image + "\">", " \tSI \t", true},
      // Only "%20" is read as a blank before the name is looked up.
      {"<a href=\"Mi%20Pagina.htm\">Mi</a>", "<a href=\"diagram.zht?Id={mi}\">Mi</a>",
       " \tMI PAGINA \tSI \t"},
      // The fragment keeps its case; the log shows the link in upper case.
      {"<a href=\"Q.htm#Zona\">Q</a>", "<a href=\"diagram.zht?Id={q}#Zona\">Q</a>",
       " \tQ.HTM#ZONA \tQ \tQ \tSI \t"},
      {"<a href=\"Otra/Q.htm\">Otra</a>", "<a href=\"diagram.zht?Id={otra.q}\">Otra</a>",
       " \tSI \t{otra.q} \t"},
      {"<a href=\"Q.htm\">Q</a>", "<a href=\"diagram.zht?Id={q}\">Q</a>", " \tSI \t{q} \t"},
      // A bare name that no candidate beside the page passes takes the lowest identifier.
      {"<a href=\"R.htm\">R</a>", "<a href=\"diagram.zht?Id=" + lowest_r + "\">R</a>", " \tSI \t" + lowest_r},
      // Unquoted values end at the ">" or at a blank.
      {"<a href=Q.htm>Q</a>", "<a href=diagram.zht?Id={q}>Q</a>", " \tQ.HTM \tQ \t"},
      {"<area href=Q.htm title=x>", "<area href=diagram.zht?Id={q} title=x>", " \t Direccion externa. \t"},
      // "data-src" ends in "src" and comes first: its value is the one read.
      {"<img data-src=\"P_files/logo.gif\" src=\"x.gif\">", "<img data-src=\"" + image + "\" src=\"x.gif\">",
       " \tSI \t", true},
      // No blank after the name, another tag, or a name that merely begins with "a".
      {"<a>Q.htm</a><abbr href=\"Q.htm\">Q</abbr><a\nhref=\"Nada.htm\">n</a>", "", " \tNO \t"},
      // "</abbr>" closes no "a": the link text runs on to "</a>".
      {"<a href=\"Nada.htm\">uno</abbr> dos</a>", "", " \tuno</abbr> dos \tNADA \tNO \t"},
      {"<a href=\"Nada.htm\"><img src=\"x.gif\"></a>", "",
       " \t(IMAGEN) \tNADA \tNO \t0x00000000000000000000000000000000 \t No se encontro el Objeto \t"
       "Hipervinculo Windows \t\n"},
      // Links into the knowledge base are logged and left as they are, a wrong identifier too.
      {"<a href=\"diagram.zht?Id={q}#x\">Q</a>", "", " \tDIRECCION ZELVO \tQ \t"},
      {"<a href=\"diagram.zht?Id=12AB\">Q</a>", "", " \tNO  \t \t \tDIAGRAM.ZHT?ID=12AB \t\n"},
      {"<img src=\"cgi-bin/lumeron.dll?Handler=Content&amp;Id={logo}\">", "", " \tNO  \t{logo} \t"},
  };
  for (const Case& c : kCases) {
    const std::string html = Fill(c.html);
    SCOPED_TRACE(html);
    CZLinkConverter converter(ws_.Get());
    ASSERT_HR(S_OK, converter.BuildNameIndex(Targets().Get()));
    std::string out;
    bool changed = true;
    ASSERT_HR(S_OK, converter.ConvertContent(Object("lc.p").Get(), html, &out, &changed));
    const std::string expected = c.expected.empty() ? html : Fill(c.expected);
    EXPECT_EQ(expected, out);
    EXPECT_EQ(!c.expected.empty(), changed);
    EXPECT_NE(std::string::npos, converter.log().find(Fill(c.cell))) << converter.log();
    EXPECT_EQ(std::string::npos, converter.log().find('\0'));
    EXPECT_EQ(c.marked, converter.marked_images().count(SampleId("lc.logo")) == 1);
  }
}

// Pages cut short inside a tag, scanned over a buffer that goes on past the page's length with
// the rest of a well-formed tag: the scanner finds only what lies within the length.
TEST(LinkScannerTest, TruncatedPagesFindNothingPastTheirEnd) {
  using namespace zelvo::zctldgm;
  struct Case {
    std::string page;
    bool tag;
    bool value;
    uint32_t value_at, value_end;
    bool closing;
  };
  const Case kCases[] = {
      {"<a href=\"x", false, false, 0, 0, false},
      {"<a", false, false, 0, 0, false},
      {"</a", false, false, 0, 0, false},
      {"<a href=", false, false, 0, 0, false},
      {"<a href= ", false, false, 0, 0, false},
      {"<a href=x", false, true, 8, 9, false},
      {"<a href=\"x\">y</a", true, true, 9, 10, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.page);
    const std::string buffer = c.page + "\">x</a> href=\"y\">";
    const char* text = buffer.data();
    const uint32_t length = static_cast<uint32_t>(c.page.size());
    uint32_t area = 0, close = 0, value_at = 0, value_end = 0, open = 0;
    EXPECT_EQ(c.tag, FindTagAttribute(text, "a", 0, length, &area, &close));
    ASSERT_EQ(c.value, ReadAttributeValue(text, "href", 0, length, &value_at, &value_end));
    if (c.value) {
      EXPECT_EQ(c.value_at, value_at);
      EXPECT_EQ(c.value_end, value_end);
    }
    EXPECT_EQ(c.closing, FindClosingTag(text, "a", 0, length, &open));
  }
}

// Anchors that are never closed until the end of the page: each one's inner text runs to the
// one "</a>" there, yet what the log gets of it is cut short, and an image far down that text
// still makes the link an image's.
TEST_F(LinkConverterTest, LongInnerTextsReachTheLogCutShort) {
  constexpr int kAnchors = 5000;
  std::string html;
  for (int i = 0; i < kAnchors; ++i) html += "<a href=x>";
  html += "</a><a href=y>" + std::string(4000, 'z') + "<img src=\"y.gif\"></a>";
  // The cut falls inside a two-byte character, which is left out whole.
  html += "<a href=w>" + std::string(1023, 'w') + "\xC3\xB1o</a>";
  CZLinkConverter converter(ws_.Get());
  ASSERT_HR(S_OK, converter.BuildNameIndex(Targets().Get()));
  std::string out;
  bool changed = true;
  ASSERT_HR(S_OK, converter.ConvertContent(Object("lc.p").Get(), html, &out, &changed));
  EXPECT_FALSE(changed);
  const std::string& log = converter.log();
  // A row for each anchor and one for the image.
  EXPECT_EQ(kAnchors + 3, std::count(log.begin(), log.end(), '\n'));
  // A row is a few hundred bytes besides the link text, which is cut to a kilobyte.
  EXPECT_LT(log.size(), (kAnchors + 3) * size_t{2048});
  EXPECT_NE(std::string::npos, log.find(" \tW \t" + std::string(1023, 'w') + " \t"));
  EXPECT_EQ(std::string::npos, log.find(std::string(2048, 'z')));
  EXPECT_NE(std::string::npos, log.find(" \tY \t(IMAGEN) \t")) << log.substr(log.size() - 300);
}

// A page with links for the frame, image, anchor and area passes: every pass works on what the
// pass before it left, and the page is stored once. Its links become relations, the log is
// stored under "Logs" and the moved image is renamed with the date.
TEST_F(LinkConverterTest, ARunStoresEachPageOnceWithItsRelationsTheLogAndRenamedImages) {
  SetPage("lc.p",
          "<html><frame src=\"P_files/logo.gif\"><img src=\"P_files/logo.gif\"><a href=\"Q.htm#Zona\">Q</a>"
          "<map><area href=\"Otra/Q.htm\"></map></html>");
  server_.ClearCalls();
  {
    CZLinkConverter converter(ws_.Get());
    ASSERT_HR(S_OK, converter.Run(Collection({"lc.otra", "lc.p"}).Get(), Targets().Get()));
  }
  const std::string image = "cgi-bin/lumeron.dll?Handler=Content&amp;Id={logo}&amp;Open=.gif";
  EXPECT_EQ(
      Fill("<html><frame src=\"" + image + "\"><img src=\"" + image +
           "\"><a href=\"diagram.zht?Id={q}#Zona\">Q</a><map><area href=\"diagram.zht?Id={otra.q}\"></map>"
           "</html>"),
      ServerContent("lc.p"));
  EXPECT_EQ(1u, ContentUpdates("lc.p"));
  std::vector<std::string> expected{IdText(SampleId("lc.logo")), IdText(SampleId("lc.q")),
                                    IdText(SampleId("lc.otra.q"))};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, LinkedFrom("lc.p"));

  const std::vector<ObjectRecord> logs = Logs();
  ASSERT_EQ(1u, logs.size());
  EXPECT_TRUE(InlineIsEqualZID(ZKEY_DC, logs[0].cls));
  EXPECT_TRUE(std::regex_match(logs[0].Utf8(ZPart::kName), kStamp)) << logs[0].Utf8(ZPart::kName);
  std::optional<ObjectRecord> folder = server_.Find(logs[0].parent, kAdminStateId);
  ASSERT_TRUE(folder);
  EXPECT_EQ("Logs", folder->Utf8(ZPart::kName));
  const std::string log = logs[0].Part(ZPart::kContent);
  EXPECT_TRUE(log.starts_with("Origen : ")) << log;
  EXPECT_NE(std::string::npos, log.find("\nFecha de Parseo : ")) << log;
  EXPECT_NE(std::string::npos, log.find(" Path y nombre del Archivo \t ID \t Hipervinculo")) << log;
  // Five line ends in the header, then one row for each of the four links.
  EXPECT_EQ(9, std::count(log.begin(), log.end(), '\n')) << log;
  EXPECT_EQ(std::string::npos, log.find('\0'));

  std::optional<ObjectRecord> logo = server_.Find(SampleId("lc.logo"), kAdminStateId);
  ASSERT_TRUE(logo);
  const std::string name = logo->Utf8(ZPart::kName);
  EXPECT_TRUE(name.starts_with("logo ") && std::regex_match(name, kStamp)) << name;

  // Run again, the page's links now lead into the knowledge base: they still reach the checker,
  // so the relations stay and the page is not stored again.
  server_.ClearCalls();
  {
    CZLinkConverter converter(ws_.Get());
    ASSERT_HR(S_OK, converter.Run(Collection({"lc.p"}).Get(), Targets().Get()));
  }
  EXPECT_EQ(0u, ContentUpdates("lc.p"));
  EXPECT_EQ(expected, LinkedFrom("lc.p"));
  // Its log is stored beside the first, under another name even within the same second.
  const std::vector<ObjectRecord> both = Logs();
  ASSERT_EQ(2u, both.size());
  EXPECT_NE(both[0].Utf8(ZPart::kName), both[1].Utf8(ZPart::kName));
}

// The checker of "S" makes the server fail the next Flush: the run ends with that failure,
// "S" is aborted (no content, no relations), no log is stored and no image renamed, and "P",
// done before it, stays converted, its relation to a page it no longer links removed.
TEST_F(LinkConverterTest, AFailingPageEndsTheRunWithoutLogAndKeepsThePagesBefore) {
  SetPage("lc.p", "<img src=\"P_files/logo.gif\"><a href=\"Q.htm\">Q</a>");
  SeedLink("lc.inv.p.mi", "lc.p", "lc.mi");
  SetPage("lc.s", "<a href=\"Q.htm\">Q</a>");
  auto factory = [&](IZWorkspace* ws, REFZID id, std::u16string_view name) -> std::unique_ptr<ZLinkCheck> {
    if (InlineIsEqualZID(id, SampleId("lc.s")))
      server_.InjectFault(zelvo::kbserver::Fault::Soap(0xC1000042, "Sin lugar", "Flush"));
    return zelvo::zctldgm::MakeHyperlinkCheck(ws, id, name);
  };
  HRESULT hr = S_OK;
  {
    CZLinkConverter converter(ws_.Get(), factory);
    hr = converter.Run(Collection({"lc.p", "lc.s"}).Get(), Targets().Get());
  }
  EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
  EXPECT_EQ(Fill("<img src=\"cgi-bin/lumeron.dll?Handler=Content&amp;Id={logo}&amp;Open=.gif\">"
                 "<a href=\"diagram.zht?Id={q}\">Q</a>"),
            ServerContent("lc.p"));
  std::vector<std::string> linked{IdText(SampleId("lc.logo")), IdText(SampleId("lc.q"))};
  std::sort(linked.begin(), linked.end());
  EXPECT_EQ(linked, LinkedFrom("lc.p"));
  EXPECT_EQ("<a href=\"Q.htm\">Q</a>", ServerContent("lc.s"));
  ASSERT_HR(S_OK, ws_->Flush());
  EXPECT_TRUE(LinkedFrom("lc.s").empty());
  EXPECT_TRUE(Logs().empty());
  EXPECT_EQ("logo", server_.Find(SampleId("lc.logo"), kAdminStateId)->Utf8(ZPart::kName));
}

/// The hyperlink checker of a page, which runs out of memory once it has read the page's
/// relations.
class ExhaustedCheck final : public ZLinkCheck {
 public:
  explicit ExhaustedCheck(std::unique_ptr<ZLinkCheck> checker) : checker_(std::move(checker)) {}
  HRESULT LoadLinks() override {
    EXPECT_HR(S_OK, checker_->LoadLinks());
    throw std::bad_alloc();
  }
  void SetLinkText(std::u16string_view text) override { checker_->SetLinkText(text); }
  HRESULT CheckLink(std::u16string_view link) override { return checker_->CheckLink(link); }

 private:
  std::unique_ptr<ZLinkCheck> checker_;
};

// Running out of memory in a page ends the run, and what the page's checker left pending (the
// removal of every relation it had not seen linked yet) is abandoned with the page.
TEST_F(LinkConverterTest, RunningOutOfMemoryAbandonsThePagesRelationChanges) {
  SetPage("lc.p", "<a href=\"Q.htm\">Q</a>");
  SeedLink("lc.inv.p.mi", "lc.p", "lc.mi");
  auto factory = [](IZWorkspace* ws, REFZID id, std::u16string_view name) -> std::unique_ptr<ZLinkCheck> {
    return std::make_unique<ExhaustedCheck>(zelvo::zctldgm::MakeHyperlinkCheck(ws, id, name));
  };
  {
    CZLinkConverter converter(ws_.Get(), factory);
    EXPECT_HR(E_OUTOFMEMORY, converter.Run(Collection({"lc.p"}).Get(), Targets().Get()));
  }
  ASSERT_HR(S_OK, ws_->Flush());
  EXPECT_EQ(std::vector<std::string>{IdText(SampleId("lc.mi"))}, LinkedFrom("lc.p"));
  EXPECT_EQ("<a href=\"Q.htm\">Q</a>", ServerContent("lc.p"));
  EXPECT_TRUE(Logs().empty());
}

// Tabs and line ends separate the log's cells and rows: inside a page's name (in its rows and
// in the header) and inside a link's text they become blanks, and zero bytes are left out.
TEST_F(LinkConverterTest, TabsAndLineEndsInNamesAndTextsBecomeBlanksInTheLog) {
  std::optional<ObjectRecord> record = server_.Find(SampleId("lc.s"), kAdminStateId);
  ASSERT_TRUE(record);
  record->SetUtf8(ZPart::kName, "S\tde\r\nprueba");
  const char kPage[] = "<a href=\"Q.htm\">uno\tdos\r\ntres\0!</a>";
  record->SetBytes(ZPart::kContent, std::string(kPage, sizeof kPage - 1));
  server_.Seed(*record);
  {
    CZLinkConverter converter(ws_.Get());
    ASSERT_HR(S_OK, converter.Run(Collection({"lc.s"}).Get(), Targets().Get()));
  }
  const std::vector<ObjectRecord> logs = Logs();
  ASSERT_EQ(1u, logs.size());
  const std::string log = logs[0].Part(ZPart::kContent);
  // Five line ends in the header and one row.
  EXPECT_EQ(6, std::count(log.begin(), log.end(), '\n')) << log;
  EXPECT_EQ(std::string::npos, log.find('\r')) << log;
  EXPECT_EQ(std::string::npos, log.find('\0'));
  EXPECT_NE(std::string::npos, log.find("Origen : ")) << log;
  EXPECT_NE(std::string::npos, log.substr(0, log.find('\n')).find("S de  prueba")) << log;
  EXPECT_NE(std::string::npos, log.find(" \tuno dos  tres! \tQ \tSI \t")) << log;
}

TEST_F(LinkConverterTest, ARunNeedsBothCollectionsAndLogsEvenWhenNothingChanged) {
  CZLinkConverter converter(ws_.Get());
  EXPECT_HR(E_UNEXPECTED, converter.Run(nullptr, Targets().Get()));
  EXPECT_HR(E_UNEXPECTED, converter.Run(Collection({"lc.q"}).Get(), nullptr));
  ASSERT_HR(S_OK, converter.Run(Collection({"lc.q"}).Get(), Targets().Get()));
  const std::vector<ObjectRecord> logs = Logs();
  ASSERT_EQ(1u, logs.size());
  const std::string log = logs[0].Part(ZPart::kContent);
  EXPECT_TRUE(log.ends_with("Hipervinculo ZELVO \n")) << log;
}

}  // namespace
}  // namespace zctldgm_test
