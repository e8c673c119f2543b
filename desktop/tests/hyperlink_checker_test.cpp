// The link pass of the HTML editor: the anchors and images of a text in the editing control
// checked through the real client against the stand-in server and its sample knowledge base,
// the relations it makes and removes, and the relation-map box that shows its report.
#include "desktop/src/hyperlink_checker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "desktop/src/map_dialog.h"
#include "interfaces/zio/zio.h"
#include "kbclient/tests/kbclient_test_support.h"
#include "platform/sys/text.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/html_edit.h"
#include "platform/ui/testing/message_recorder.h"
#include "platform/ui/testing/ui_test_env.h"
#include "testing/kbserver/src/sample.h"

namespace {

using zelvo::desktop::CZHyperlinkChecker;
using zelvo::desktop::IDC_MAP_HEADING;
using zelvo::desktop::IDC_MAP_REPORT;
using zelvo::desktop::IDD_MAP;
using zelvo::kbserver::Fault;
using zelvo::kbserver::kAdminStateId;
using zelvo::kbserver::ObjectRecord;
using zelvo::kbserver::SampleId;
using zelvo::ui::testing::Recorder;

std::string IdHex(const char* key) {
  return zelvo::kbserver::IdText(SampleId(key));
}

/// What the relation-map box showed: its heading and report (line ends as "\n").
struct Shown {
  std::string heading;
  std::string report;
};

std::string DialogText(HWND dialog, int id) {
  std::u16string text(64 * 1024, u'\0');
  text.resize(::GetDlgItemTextW(dialog, id, text.data(), static_cast<int>(text.size())));
  std::string utf8 = Utf16ToUtf8(text);
  for (size_t at = utf8.find("\r\n"); at != utf8.npos; at = utf8.find("\r\n", at)) utf8.erase(at, 1);
  return utf8;
}

// The sample on the stand-in, a workspace in the system state, and one editing control for
// the whole suite (the engine starts once).
class LinkPassTest : public kbclient_test::SampleWorkspaceTest {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(RegisterHtmlEditClass());
    recorder_ = new Recorder();
    host_ = recorder_->CreateTop(640, 400);
    edit_ = CreateWindowExW(0, kHtmlEditClass, u"", WS_CHILD | WS_VISIBLE, 0, 0, 640, 400, host_,
                            reinterpret_cast<HMENU>(static_cast<intptr_t>(100)), nullptr, nullptr);
    ASSERT_NE(nullptr, edit_);
  }
  static void TearDownTestSuite() {
    DestroyWindow(host_);
    delete recorder_;
    recorder_ = nullptr;
  }
  void SetUp() override {
    SampleWorkspaceTest::SetUp();
    // Every box the pass shows is recorded (and a picture of the first kept), then closed.
    RespondToDialog(IDD_MAP, [this](HWND box) {
      shown_.push_back({DialogText(box, IDC_MAP_HEADING), DialogText(box, IDC_MAP_REPORT)});
      if (shown_.size() == 1) {
        const std::string png = UiTestOutputDir() + "/desktop_relation_map.png";
        EXPECT_TRUE(SaveWindowScreenPng(box, png.c_str())) << png;
      }
      ::SendMessageW(box, WM_COMMAND, IDOK, 0);
    });
  }
  void TearDown() override {
    ClearModalResponders();
    SampleWorkspaceTest::TearDown();
  }

  ComPtr<IZObject> ReadObject(const char* key) {
    ComPtr<IZQL> query;
    EXPECT_HR(S_OK,
              CoCreateInstance(CLSID_ZQL, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZQL>(), query.OutVoid()));
    EXPECT_HR(S_OK,
              query->Condition(Bstr(u"id").Get(), zqlOpEqual, Variant(Utf8ToUtf16(IdHex(key)).c_str())));
    ComPtr<IZObjects> objects;
    EXPECT_HR(S_OK, ws_->ReadObjects(query.Get(), nullptr, zlvReadDefault, objects.Out()));
    ComPtr<IZObject> object;
    if (objects) {
      EXPECT_HR(S_OK, objects->get_Item(0, object.Out()));
    }
    return object;
  }

  /// Loads the body into the editor and runs the pass for the sample object key.
  HRESULT Pass(const char* key, const std::string& body) {
    EXPECT_EQ(S_OK, HtmlEditLoad(edit_, Utf16ToAnsi(Utf8ToUtf16("<html><body>" + body + "</body></html>"))));
    ComPtr<IZObject> object = ReadObject(key);
    if (!object) return E_UNEXPECTED;
    return CZHyperlinkChecker::RunLinkPass(edit_, ws_.Get(), object.Get());
  }

  /// The children of the current ".rinvoke" relations the server keeps from the sample object.
  std::vector<std::string> LinkedFrom(const char* parent) {
    std::vector<std::string> children;
    for (const ObjectRecord& record : server_.Objects()) {
      if (InlineIsEqualZID(record.cls, ZKEY_RINVOKE) && InlineIsEqualZID(record.parent, SampleId(parent)) &&
          record.delete_date == 0) {
        children.push_back(zelvo::kbserver::IdText(record.child));
      }
    }
    return children;
  }

  std::vector<Shown> shown_;
  static Recorder* recorder_;
  static HWND host_;
  static HWND edit_;
};

Recorder* LinkPassTest::recorder_ = nullptr;
HWND LinkPassTest::host_ = nullptr;
HWND LinkPassTest::edit_ = nullptr;

// One text with every kind of link: a sound one (the only relation made), a deleted target
// linked three times, the text's own object, an image link to an identifier the knowledge base
// lacks, "?VALID=" (no identifier: skipped), a short identifier, a named place and an outside
// address (passed over). The box shows the report: the object's name once, then one section
// per category in its fixed order.
TEST_F(LinkPassTest, TheReportOfATextWithEveryKindOfLink) {
  const std::string unknown = "00000000000000000000000000000001";
  const std::string deleted =
      "<a href=\"diagram.zht?Id=" + IdHex("dc.proc.ventas.2019") + "\">Ventas 2019</a> ";
  ASSERT_HR(S_OK, Pass("dc.politica.precios",
                       "<p><a href=\"diagram.zht?Id=" + IdHex("pr.facturacion") + "\">Facturación</a> " +
                           deleted + deleted + "<a href=\"diagram.zht?Id=" + IdHex("dc.politica.precios") +
                           "\">Esta página</a> <a href=\"cgi-bin/lumeron.dll?Handler=Content&amp;Id=" +
                           unknown + "&amp;Open=.htm\"><img src=\"falta.gif\"></a> " + deleted +
                           "<a href=\"diagram.zht?VALID=" + IdHex("si.gestion") +
                           "\">Válido</a> <a href=\"diagram.zht?Id=12AB\">Corto</a> <a name=\"ancla\"></a>"
                           "<a href=\"http://example.org/\">Afuera</a></p>"));
  ASSERT_EQ(1u, shown_.size());
  EXPECT_EQ("Información sobre mapa de relaciones.\n", shown_[0].heading);
  EXPECT_EQ(
      "Nombre del Objeto editado: Política de Precios\n \n"
      "El objeto al que se esta apuntando no es vigente. \nEl hipervínculo al objeto es el siguiente:\n"
      "-\" Ventas 2019\"  ( 3 ) \n\n"
      "El objeto al que se hace referencia, no pertenece al repositorio. \nEl hipervinculo al objeto es el "
      "siguiente:\n"
      "-\" " +
          unknown +
          "\" ( Imagen ) \n\n"
          "El ID del objeto al que se esta apuntando es incorrecto. \nEl hipervinculo al objeto es el "
          "siguiente:\n"
          "-\" Corto\" \n\n"
          "El objeto al que se esta apuntando es igual al documento que se esta editando. \nEl hipervínculo "
          "al "
          "Objeto es el siguiente:\n"
          "-\" Esta página\" \n\n",
      shown_[0].report);
  // The pass flushed the one relation it made.
  EXPECT_EQ(std::vector<std::string>{IdHex("pr.facturacion")}, LinkedFrom("dc.politica.precios"));
}

// An image after an anchor that recorded nothing (an outside address; "?VALID=", no
// identifier) is listed by its identifier as an image, not by that anchor's text.
TEST_F(LinkPassTest, AnImageAfterAnAnchorIsListedAsAnImage) {
  const std::string first = "00000000000000000000000000000001";
  const std::string second = "00000000000000000000000000000002";
  auto image = [](const std::string& id) {
    return "<img src=\"cgi-bin/lumeron.dll?Handler=Content&amp;Id=" + id + "&amp;Open=.gif\">";
  };
  ASSERT_HR(S_OK, Pass("dc.politica.precios", "<p><a href=\"http://example.org/\">Afuera</a>" + image(first) +
                                                  " <a href=\"diagram.zht?VALID=" + IdHex("si.gestion") +
                                                  "\">Válido</a>" + image(second) + "</p>"));
  ASSERT_EQ(1u, shown_.size());
  EXPECT_EQ(
      "Nombre del Objeto editado: Política de Precios\n \n"
      "Los objetos referenciados, no pertenece al repositorio. \nLos hipervínculos a los objetos son "
      "los siguientes:\n"
      "-\" " + first + "\" ( Imagen ) \n"
      "-\" " + second + "\" ( Imagen ) \n\n",
      shown_[0].report);
  EXPECT_TRUE(LinkedFrom("dc.politica.precios").empty());
}

// The same text checked twice: the second pass finds the first one's relation and makes no
// other; a text whose links are all sound shows no box.
TEST_F(LinkPassTest, CheckingTheSameTextAgainMakesNoSecondRelation) {
  const std::string body =
      "<p><a href=\"diagram.zht?Id=" + IdHex("pr.facturacion") + "\">Facturación</a> y <img src=\"" +
      "cgi-bin/lumeron.dll?Handler=Content&amp;Id=" + IdHex("pr.facturacion") + "&amp;Open=.gif\"></p>";
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    ASSERT_HR(S_OK, Pass("dc.politica.precios", body));
    EXPECT_EQ(std::vector<std::string>{IdHex("pr.facturacion")}, LinkedFrom("dc.politica.precios"));
  }
  EXPECT_TRUE(shown_.empty());
}

// "Tabla de Tarifas" keeps relations to Logística and to Ruiz; its text now links only
// Logística. A pass whose reading of the text fails removes nothing, discards none of the
// workspace's pending changes and shows no box; a pass that reads it removes Ruiz's relation
// with the workspace's next flush (destroyed: the workspace is in the system state).
TEST_F(LinkPassTest, OnlyAPassThatReadTheTextRemovesRelations) {
  ComPtr<IZUpdateObject> update;
  ASSERT_HR(S_OK, ws_->UpdateObject(ReadObject("dc.manual").Get(), update.Out()));
  ASSERT_HR(S_OK, update->SetDescription(Bstr(u"Revisado").Get()));
  ComPtr<IZObject> tarifas = ReadObject("dc.tarifas");
  ASSERT_TRUE(tarifas);
  ASSERT_EQ(S_OK, HtmlEditLoad(edit_, "<html><body><p><a href=\"diagram.zht?Id=" + IdHex("ou.logistica") +
                                          "\">Log\xEDstica</a></p></body></html>"));
  const std::vector<std::string> both = {IdHex("ou.logistica"), IdHex("prs.ruiz")};
  auto linked = [this] {
    std::vector<std::string> children = LinkedFrom("dc.tarifas");
    std::sort(children.begin(), children.end());
    return children;
  };
  auto set_walk_cap = [](const char16_t* cap) {
    std::u16string ignored;
    ASSERT_EQ(S_OK, HtmlEditEvalForTesting(edit_, u"window.__zh.walkCap = " + std::u16string(cap) + u"; ''",
                                           &ignored));
  };
  ASSERT_EQ(both, linked());

  set_walk_cap(u"10");
  EXPECT_HR(E_OUTOFMEMORY, CZHyperlinkChecker::RunLinkPass(edit_, ws_.Get(), tarifas.Get()));
  set_walk_cap(u"32 * 1024 * 1024");
  ASSERT_HR(S_OK, ws_->Flush());
  EXPECT_EQ(both, linked());
  EXPECT_EQ("Revisado", server_.Find(SampleId("dc.manual"), kAdminStateId)->Utf8(ZPart::kDescription));

  EXPECT_HR(S_OK, CZHyperlinkChecker::RunLinkPass(edit_, ws_.Get(), tarifas.Get()));
  EXPECT_EQ(both, linked());  // the removal waits for the next flush
  ASSERT_HR(S_OK, ws_->Flush());
  EXPECT_EQ(std::vector<std::string>{IdHex("ou.logistica")}, linked());
  EXPECT_TRUE(shown_.empty());
}

// Without the relations of the edited object nothing is visited, flushed or shown.
TEST_F(LinkPassTest, AFailedLoadOfTheRelationsEndsThePass) {
  ComPtr<IZObject> object = ReadObject("dc.politica.precios");
  ASSERT_TRUE(object);
  ASSERT_EQ(S_OK, HtmlEditLoad(edit_, "<html><body><a href=\"diagram.zht?Id=12\">Corto</a></body></html>"));
  server_.InjectFault(Fault::Soap(0xC1000042, "Sin lugar", "ReadObjects"));
  server_.ClearCalls();
  EXPECT_TRUE(FAILED(CZHyperlinkChecker::RunLinkPass(edit_, ws_.Get(), object.Get())));
  EXPECT_EQ(0u, kbclient_test::CallsOf(server_, "Flush"));
  EXPECT_TRUE(shown_.empty());
}

}  // namespace
