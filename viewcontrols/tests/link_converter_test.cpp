// The HTML link converter over a small site seeded on the stand-in server: a folder with the
// page "P", its image folder "P_files", the pages "Q", "Mi Pagina" and "S", and a folder "Otra"
// with pages of the same names as some beside "P". The rewriting rules run page by page as a
// table; a whole run stores each page once, mirrors its links as ".rinvoke" relations, stores
// the log under "Logs" and renames the images it moved; a failing page ends the run.
#include "viewcontrols/src/link_converter.h"

#include <gtest/gtest.h>

#include <algorithm>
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
}

// The checker of "S" makes the server fail the next Flush: the run ends with that failure,
// "S" is aborted (no content, no relations), no log is stored and no image renamed, and "P",
// done before it, stays converted.
TEST_F(LinkConverterTest, AFailingPageEndsTheRunWithoutLogAndKeepsThePagesBefore) {
  SetPage("lc.p", "<img src=\"P_files/logo.gif\"><a href=\"Q.htm\">Q</a>");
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
  EXPECT_EQ(2u, LinkedFrom("lc.p").size());
  EXPECT_EQ("<a href=\"Q.htm\">Q</a>", ServerContent("lc.s"));
  ASSERT_HR(S_OK, ws_->Flush());
  EXPECT_TRUE(LinkedFrom("lc.s").empty());
  EXPECT_TRUE(Logs().empty());
  EXPECT_EQ("logo", server_.Find(SampleId("lc.logo"), kAdminStateId)->Utf8(ZPart::kName));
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
