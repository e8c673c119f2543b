// The HTML editor: CZHtmlEditDoc, CZHtmlEditView, CZHtmlChildFrame with its format toolbar and
// source view, opened through the open-object dispatcher on texts of the stand-in server.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "desktop/src/html_doc.h"
#include "desktop/src/html_frame.h"
#include "desktop/src/html_view.h"
#include "desktop/tests/app_fixture.h"
#include "interfaces/zcommon/zproperties.h"
#include "interfaces/zcommon/zql.h"
#include "interfaces/zio/zconfig.h"
#include "interfaces/zio/zupdate_object.h"
#include "platform/com/com_runtime.h"
#include "platform/com/variant.h"
#include "platform/sys/text.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/menus.h"
#include "platform/ui/testing/message_recorder.h"
#include "platform/ui/testing/ui_test_env.h"
#include "platform/ui/toolbar.h"
#include "testing/kbserver/src/sample.h"

namespace zelvo::desktop::testing {
namespace {

using zelvo::kbserver::kAdminStateId;
using zelvo::kbserver::ObjectRecord;
using zelvo::kbserver::SampleId;
using zelvo::ui::testing::PumpUntilIdle;

constexpr const char16_t* kRootFolder = u"0F0F0F0FFFFF1100FF00FF00FF00FF00";
/// The sample's documents folder, below the root folder.
constexpr const char16_t* kDocuments = u"Andina Servicios S.A./Documentos/";
constexpr const char* kHex = "0123456789ABCDEF0123456789ABCDEF";
constexpr const char* kPortal = "http://portal.andina.example/";
/// The relation-map box's template.
constexpr int kRelationMapDialog = 574;

// ---------------------------------------------------------------------------------------------
// Portal links

TEST(PortalLinkConversion, AbsoluteAndRelativeForms) {
  const std::string id = kHex;
  const std::string state = "00112233445566778899AABBCCDDEEFF";
  const std::string marker = "State=" + state + "&amp;";
  struct Case {
    const char* name;
    std::string stored;    // the relative form
    std::string absolute;  // what the absolute conversion makes of it
    std::string relative;  // what the relative conversion makes of absolute
  };
  const std::string page = "<a href=\"diagram.zht?Id=" + id + "\">p</a>";
  const std::string page_abs =
      "<a href=\"" + std::string(kPortal) + "diagram.zht?" + marker + "Id=" + id + "\">p</a>";
  const std::string content =
      "<a href=\"cgi-bin/lumeron.dll?Handler=Content&amp;Id=" + id + "&amp;Open=.pdf\">c</a>";
  const std::string content_abs = "<a href=\"" + std::string(kPortal) +
                                  "cgi-bin/lumeron.dll?Handler=Content&amp;" + marker + "Id=" + id +
                                  "&amp;Open=.pdf\">c</a>";
  const std::string other = "<a href=\"http://otro.example/x/diagram.zht?Id=" + id + "\">o</a>";
  const std::string other_abs =
      "<a href=\"http://otro.example/x/diagram.zht?" + marker + "Id=" + id + "\">o</a>";
  const Case kCases[] = {
      {"page link", page, page_abs, page},
      {"content link", content, content_abs, content},
      {"both, twice", page + content + page, page_abs + content_abs + page_abs, page + content + page},
      // Another server's page keeps its own address; its state marker is not removed again.
      {"link after a slash", other, other_abs, other},
      // A page named in the text gets the address but steals no state from the next link.
      {"page named in text", "diagram.zht es la página. " + page,
       std::string(kPortal) + "diagram.zht es la página. " + page_abs, "diagram.zht es la página. " + page},
      {"a short state in the text is kept", "<p>State=CA&amp;Id=1</p>", "<p>State=CA&amp;Id=1</p>",
       "<p>State=CA&amp;Id=1</p>"},
      {"nothing to convert", "<p>texto</p>", "<p>texto</p>", "<p>texto</p>"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string text = c.stored;
    ConvertPortalLinks(&text, kPortal, state, true);
    EXPECT_EQ(c.absolute, text);
    ConvertPortalLinks(&text, kPortal, state, false);
    EXPECT_EQ(c.relative, text);
  }
  // The address gets its "/" when it has none.
  std::string text = page;
  ConvertPortalLinks(&text, "http://portal.andina.example", state, true);
  EXPECT_EQ(page_abs, text);
  // Every well-formed state marker goes, whatever state it names.
  text = "<a href=\"diagram.zht?State=FFEEDDCCBBAA99887766554433221100&amp;Id=" + id + "\">x</a>";
  ConvertPortalLinks(&text, kPortal, state, false);
  EXPECT_EQ("<a href=\"diagram.zht?Id=" + id + "\">x</a>", text);
}

// ---------------------------------------------------------------------------------------------
// The editor on the stand-in server

/// A probe of a command's update handlers.
struct Probe : CCmdUI {
  BOOL enabled = TRUE;
  int checked = 0;
  void Enable(BOOL on) override {
    m_bEnableChanged = TRUE;
    enabled = on;
  }
  void SetCheck(int check) override { checked = check; }
  void SetText(const char16_t*) override {}
};

/// Dispatches window messages until the condition holds or the time is up.
bool PumpUntil(const std::function<bool()>& done, int milliseconds = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < end) {
    PumpUntilIdle();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

class HtmlEditorTest : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    // A text of the sample's documents folder, stored as Windows-1252 with a portal link.
    ObjectRecord text = *server_.Find(SampleId("dc.politica.precios"), kAdminStateId);
    text.id = SampleId("dc.prueba.html");
    text.SetText(ZPart::kName, u"Texto de prueba");
    text.SetBytes(ZPart::kContent, kStored);
    server_.Seed(text);
    empty_ = text;
    empty_.id = SampleId("dc.prueba.vacio");
    empty_.SetText(ZPart::kName, u"Texto vacío");
    empty_.SetBytes(ZPart::kContent, "");
    server_.Seed(empty_);
    SeedPortalSection();
    ASSERT_TRUE(StartApp({Shortcut("muestra"), "--exit-after-load"}));
    RecordErrorDialogs();
    // The link pass's relation-map box (the test texts link to objects the repository lacks).
    RespondToDialog(kRelationMapDialog, [this](HWND box) {
      ++relation_maps_;
      ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    });
    ASSERT_HR(S_OK, Frame()->GetWorkspace(workspace_.Out()));
    ASSERT_TRUE(workspace_);
    SetPortalAddress(u"http://portal.andina.example/");
  }

  void TearDown() override {
    // Whatever a test left open closes without a question.
    RespondToCaption(u"ZELVO Darlix", [](HWND box) { ::PostMessageW(box, WM_COMMAND, IDNO, 0); });
    workspace_ = nullptr;
    DesktopTest::TearDown();
  }

  /// An object of the documents folder, by its name.
  ComPtr<IZObject> Find(IZWorkspace* workspace, const char16_t* name) {
    ComPtr<IZObject> object;
    const std::u16string full = std::u16string(kDocuments) + name;
    EXPECT_HR(S_OK, workspace->FindObjectFullName(Bstr(kRootFolder).Get(), Bstr(full).Get(), nullptr,
                                                  zlvReadDefault, object.Out()));
    return object;
  }

  /// Opens the object through the dispatcher; the document of the new window.
  CZHtmlEditDoc* Open(const char16_t* name, HRESULT expected = S_OK) {
    ComPtr<IZObject> object = Find(workspace_.Get(), name);
    if (!object) return nullptr;
    EXPECT_HR(expected, Frame()->OpenObject(object.Get(), nullptr, nullptr, u".htm", workspace_.Get()));
    PumpUntilIdle();
    const auto& documents = app_->HtmlTemplate()->Documents();
    return documents.empty() ? nullptr : dynamic_cast<CZHtmlEditDoc*>(documents.back());
  }

  static CZHtmlChildFrame* FrameOf(CZHtmlEditDoc* document) {
    return dynamic_cast<CZHtmlChildFrame*>(document->EditView()->GetParentFrame());
  }

  static std::string Html(CZHtmlEditDoc* document) {
    std::string html;
    EXPECT_HR(S_OK, document->EditView()->GetDocumentHTML(&html));
    return html;
  }

  /// Changes the text as a user would: the first paragraph's words replaced.
  static void Edit(CZHtmlEditDoc* document, const char16_t* words) {
    HWND editor = document->EditView()->Editor();
    HTMLELEM p = 0;
    ASSERT_HR(S_OK, HtmlEditFindElement(editor, u"p", &p));
    ASSERT_HR(S_OK, HtmlElementSetOuterHtml(editor, p, std::u16string(u"<p>") + words + u"</p>"));
    PumpUntil([&] { return document->IsModified() == TRUE; });
  }

  /// Sends a command as a menu does, to the frame of the document.
  static void Command(CZHtmlEditDoc* document, UINT id) {
    FrameOf(document)->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), 0);
    PumpUntilIdle();
  }

  static Probe Update(CZHtmlEditDoc* document, UINT id) {
    Probe probe;
    probe.m_nID = id;
    probe.DoUpdate(FrameOf(document), FALSE);
    return probe;
  }

  std::string StoredContent(const char* key) {
    std::optional<ObjectRecord> record = server_.Find(SampleId(key), kAdminStateId);
    return record ? record->Part(ZPart::kContent) : std::string("<missing>");
  }

  /// The global configuration's section "Lumeron" on the server, made beside "Reports" when the
  /// sample has none.
  void SeedPortalSection() {
    std::optional<ObjectRecord> reports;
    for (const ObjectRecord& record : server_.Objects()) {
      if (record.Text(ZPart::kName) == u"Lumeron") return;
      if (record.Text(ZPart::kName) == u"Reports") reports = record;
    }
    ASSERT_TRUE(reports);
    ObjectRecord section = *reports;
    section.id = SampleId("config.lumeron.prueba");
    section.SetText(ZPart::kName, u"Lumeron");
    section.SetBytes(ZPart::kProperties,
                     "<Properties><Property name=\"url\" value=\"http://portal.andina.example/\" "
                     "type=\"String\"/></Properties>");
    server_.Seed(section);
  }

  /// The portal address the workspace's global configuration gives (section "Lumeron", property
  /// "url"), changed in the workspace.
  void SetPortalAddress(const char16_t* url) {
    ComPtr<IZConfig> config;
    ASSERT_HR(S_OK, workspace_->get_GlobalConfig(config.Out()));
    ComPtr<IZObjectProperties> section;
    ASSERT_HR(S_OK, config->get_Properties(Bstr(u"Lumeron").Get(), section.Out()));
    ASSERT_TRUE(section);
    ComPtr<IZObjectProperty> property;
    if (FAILED(section->get_Property(Bstr(u"url").Get(), property.Out())) || !property) {
      ASSERT_HR(S_OK, section->CreateProperty(Bstr(u"url").Get(), property.Out()));
    }
    ASSERT_HR(S_OK, property->put_Value(Variant(url)));
  }

  std::string StateText() {
    std::string state;
    EXPECT_HR(S_OK, StateIdText(workspace_.Get(), &state));
    return state;
  }

  static constexpr const char* kStored =
      "<html><head><title>Prueba</title></head><body><h1>Pol\xEDtica</h1>"
      "<p>Precios en \x80 y descuentos.</p>"
      "<p>Ver <a href=\"diagram.zht?Id=0123456789ABCDEF0123456789ABCDEF\">el proceso</a>.</p>"
      "<table border=\"1\"><tbody><tr><td>a</td><td>b</td><td id=\"c\">c</td></tr><tr><td "
      "id=\"short\">d</td></tr>"
      "<tr><td>e</td><td>f</td><td>g</td></tr></tbody></table></body></html>";

  ComPtr<IZWorkspace> workspace_;
  ObjectRecord empty_;
  int relation_maps_ = 0;
};

TEST_F(HtmlEditorTest, TheDispatcherOpensATextEditedSavedAndReadBackByASecondWorkspace) {
  CZHtmlEditDoc* document = Open(u"Texto de prueba");
  ASSERT_NE(document, nullptr);
  EXPECT_TRUE(errors_shown_.empty());
  EXPECT_EQ(u"//Andina Servicios S.A./Documentos/Texto de prueba", document->GetTitle());
  EXPECT_NE(std::string::npos, Html(document).find("Pol\xEDtica")) << Html(document);
  EXPECT_FALSE(document->IsModified());

  Edit(document, u"Precios nuevos en \u20AC y \u0141\u00F3d\u017A.");
  EXPECT_TRUE(document->IsModified());
  Command(document, ID_FILE_SAVE);
  EXPECT_TRUE(errors_shown_.empty()) << errors_shown_.front();
  // Stored: the document is clean, so closing asks nothing.
  EXPECT_FALSE(document->IsModified());
  const std::string stored = StoredContent("dc.prueba.html");
  // Windows-1252 bytes; what it cannot hold as numeric references.
  EXPECT_NE(std::string::npos, stored.find("Precios nuevos en \x80 y &#321;\xF3"
                                           "d&#378;."))
      << stored;
  EXPECT_NE(std::string::npos, stored.find("href=\"diagram.zht?Id=" + std::string(kHex) + "\"")) << stored;

  // A second workspace reads what the first stored.
  ComPtr<IZKnowledgeBase> knowledge_base;
  ASSERT_HR(S_OK, workspace_->get_KnowledgeBase(knowledge_base.Out()));
  ComPtr<IZWorkspace> second;
  ASSERT_HR(S_OK, knowledge_base->CreateWorkspace(nullptr, FALSE, nullptr, second.Out()));
  ComPtr<IZObject> again = Find(second.Get(), u"Texto de prueba");
  ASSERT_TRUE(again);
  EXPECT_EQ(stored, ReadContent(second.Get(), again.Get()));
  second->Close();

  // Closing a clean document asks nothing.
  int asked = 0;
  RespondToCaption(u"ZELVO Darlix", [&](HWND box) {
    ++asked;
    ::PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
  });
  FrameOf(document)->SendMessage(WM_CLOSE);
  PumpUntilIdle();
  EXPECT_EQ(0, asked);
  EXPECT_TRUE(app_->HtmlTemplate()->Documents().empty());
}

// The sample's own text: its heading's bytes come back as they were, the edit with them.
TEST_F(HtmlEditorTest, TheSamplesPricePolicyEditedAndSaved) {
  const std::string original = StoredContent("dc.politica.precios");
  const size_t from = original.find("<h1>");
  const size_t to = original.find("</h1>");
  ASSERT_NE(std::string::npos, to);
  const std::string heading = original.substr(from, to + 5 - from);
  CZHtmlEditDoc* document = Open(u"Pol\u00EDtica de Precios");
  ASSERT_NE(document, nullptr);
  Edit(document, u"Precios revisados");
  Command(document, ID_FILE_SAVE);
  EXPECT_TRUE(errors_shown_.empty());
  const std::string stored = StoredContent("dc.politica.precios");
  EXPECT_NE(std::string::npos, stored.find(heading)) << stored;
  EXPECT_NE(std::string::npos, stored.find("<p>Precios revisados</p>")) << stored;
}

TEST_F(HtmlEditorTest, AnEmptyTextOpensAnEmptyUnmodifiedEditor) {
  CZHtmlEditDoc* document = Open(u"Texto vacío");
  ASSERT_NE(document, nullptr);
  EXPECT_FALSE(document->IsModified());
  EXPECT_EQ(std::string::npos, Html(document).find("<p>")) << Html(document);
}

TEST_F(HtmlEditorTest, ATextTheEngineCannotLoadFailsTheOpeningAndLeavesNoWindow) {
  SetHtmlEditCallBoundForTesting(1);
  CZHtmlEditDoc* document = Open(u"Texto de prueba", HRESULT_FROM_WIN32(ERROR_TIMEOUT));
  SetHtmlEditCallBoundForTesting(0);
  EXPECT_EQ(document, nullptr);
  EXPECT_EQ(nullptr, Frame()->MDIGetActive());
}

TEST_F(HtmlEditorTest, TheSaveQuestionNoDropsTheChangesAndCancelKeepsTheWindow) {
  CZHtmlEditDoc* document = Open(u"Texto de prueba");
  ASSERT_NE(document, nullptr);
  Edit(document, u"Cambio sin guardar");
  for (int answer : {IDCANCEL, IDNO}) {
    SCOPED_TRACE(answer);
    int asked = 0;
    RespondToCaption(u"ZELVO Darlix", [&](HWND box) {
      ++asked;
      ::PostMessageW(box, WM_COMMAND, static_cast<WPARAM>(answer), 0);
    });
    FrameOf(document)->SendMessage(WM_CLOSE);
    PumpUntilIdle();
    EXPECT_EQ(1, asked);
    if (answer == IDCANCEL) {
      ASSERT_EQ(1u, app_->HtmlTemplate()->Documents().size());
    }
  }
  EXPECT_TRUE(app_->HtmlTemplate()->Documents().empty());
  EXPECT_EQ(std::string(kStored), StoredContent("dc.prueba.html"));
}

// The workspace's Close event asks the same question: Cancel vetoes the close, No lets the
// workspace close and the window with it, asking only once.
TEST_F(HtmlEditorTest, TheWorkspacesCloseEventAsksWhetherToSave) {
  CZHtmlEditDoc* document = Open(u"Texto de prueba");
  ASSERT_NE(document, nullptr);
  Edit(document, u"Cambio pendiente");
  int asked = 0;
  int answer = IDCANCEL;
  RespondToCaption(u"ZELVO Darlix", [&](HWND box) {
    ++asked;
    ::PostMessageW(box, WM_COMMAND, static_cast<WPARAM>(answer), 0);
  });
  EXPECT_TRUE(FAILED(workspace_->Close()));
  PumpUntilIdle();
  EXPECT_EQ(1, asked);
  ASSERT_EQ(1u, app_->HtmlTemplate()->Documents().size());
  answer = IDNO;
  EXPECT_HR(S_OK, workspace_->Close());
  PumpUntilIdle();
  EXPECT_EQ(2, asked);
  EXPECT_TRUE(app_->HtmlTemplate()->Documents().empty());
  EXPECT_EQ(std::string(kStored), StoredContent("dc.prueba.html"));
}

TEST_F(HtmlEditorTest, AFailedFlushKeepsTheTextModifiedAndAnotherWindowsPendingChange) {
  CZHtmlEditDoc* document = Open(u"Texto de prueba");
  ASSERT_NE(document, nullptr);
  // Another window's change, not yet flushed.
  ComPtr<IZObject> other = Find(workspace_.Get(), u"Procedimiento de Compras");
  ASSERT_TRUE(other);
  ComPtr<IZUpdateObject> update;
  ASSERT_HR(S_OK, workspace_->UpdateObject(other.Get(), update.Out()));
  ASSERT_HR(S_OK, update->SetDescription(Bstr(u"Cambio de otra ventana").Get()));

  Edit(document, u"Cambio que no llega");
  const std::string edited = Html(document);
  // Every flush fails: the link pass's and the save's.
  zelvo::kbserver::Fault fault = zelvo::kbserver::Fault::Soap(0x80004005, "Falla del servidor", "Flush");
  fault.times = -1;
  server_.InjectFault(fault);
  Command(document, ID_FILE_SAVE);
  ASSERT_FALSE(errors_shown_.empty());
  const size_t shown = errors_shown_.size();
  EXPECT_TRUE(document->IsModified());
  EXPECT_EQ(edited, Html(document));
  EXPECT_EQ(std::string(kStored), StoredContent("dc.prueba.html"));

  // The next save sends both.
  server_.ClearFaults();
  Command(document, ID_FILE_SAVE);
  EXPECT_EQ(shown, errors_shown_.size());
  EXPECT_FALSE(document->IsModified());
  EXPECT_NE(std::string::npos, StoredContent("dc.prueba.html").find("Cambio que no llega"));
  std::optional<ObjectRecord> record = server_.Find(SampleId("dc.proc.compras"), kAdminStateId);
  ASSERT_TRUE(record);
  EXPECT_EQ(u"Cambio de otra ventana", record->Text(ZPart::kDescription));
}

TEST_F(HtmlEditorTest, ASaveFromTheSourceViewStoresTheSourceEdit) {
  CZHtmlEditDoc* document = Open(u"Texto de prueba");
  ASSERT_NE(document, nullptr);
  CZHtmlChildFrame* frame = FrameOf(document);
  Command(document, ID_HTML_SHOW_SOURCE);
  ASSERT_EQ(ID_HTML_SHOW_SOURCE, frame->Mode());
  CSourceView* source = frame->SourceView();
  ASSERT_TRUE(source->IsWindowVisible());
  EXPECT_EQ(SourceText(Html(document)), source->GetEditText());
  std::u16string text = source->GetEditText();
  const size_t at = text.find(u"descuentos");
  ASSERT_NE(std::u16string::npos, at);
  text.replace(at, 10, u"rebajas \u0152");
  source->SetEditText(text.c_str());
  // The save command of the source view's menu.
  source->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(ID_FILE_SAVE), 0), 0);
  PumpUntilIdle();
  EXPECT_TRUE(errors_shown_.empty());
  EXPECT_NE(std::string::npos, StoredContent("dc.prueba.html").find("rebajas \x8C"))
      << StoredContent("dc.prueba.html");
  EXPECT_FALSE(document->IsModified());
}

TEST_F(HtmlEditorTest, ATwoMegabyteTextGoesToTheSourceViewAndBackWhole) {
  std::string big = "<html><head></head><body>";
  const std::string line = "<p>L\xEDnea de texto con <b>negrita</b> y \x80 para llenar el texto.</p>\n";
  while (big.size() < 2 * 1024 * 1024) big += line;
  big += "</body></html>";
  ObjectRecord record = empty_;
  record.id = SampleId("dc.prueba.grande");
  record.SetText(ZPart::kName, u"Texto grande");
  record.SetBytes(ZPart::kContent, big);
  server_.Seed(record);
  CZHtmlEditDoc* document = Open(u"Texto grande");
  ASSERT_NE(document, nullptr);
  const std::string shown = Html(document);
  ASSERT_GT(shown.size(), 2u * 1024 * 1024);
  Command(document, ID_HTML_SHOW_SOURCE);
  // Whole, each line ended as an edit control ends it.
  EXPECT_TRUE(SourceText(shown) == FrameOf(document)->SourceView()->GetEditText());
  Command(document, ID_HTML_SHOW_EDITOR);
  EXPECT_EQ(ID_HTML_SHOW_EDITOR, FrameOf(document)->Mode());
  EXPECT_TRUE(errors_shown_.empty());
  EXPECT_EQ(shown, Html(document));
  // Unchanged on the way: the document is not modified.
  EXPECT_FALSE(document->IsModified());
}

TEST_F(HtmlEditorTest, SavingWithoutAPortalAddressShowsTheFailureAndStoresTheText) {
  SetPortalAddress(u"");
  CZHtmlEditDoc* document = Open(u"Texto de prueba");
  ASSERT_NE(document, nullptr);
  Edit(document, u"Sin portal");
  Command(document, ID_FILE_SAVE);
  EXPECT_EQ(1u, errors_shown_.size());
  EXPECT_NE(std::string::npos, StoredContent("dc.prueba.html").find("Sin portal"));
  EXPECT_FALSE(document->IsModified());
}

TEST_F(HtmlEditorTest, AbsoluteLinksNeedAnAddressAndAreStoredRelative) {
  CZHtmlEditDoc* document = Open(u"Texto de prueba");
  ASSERT_NE(document, nullptr);
  CZHtmlChildFrame* frame = FrameOf(document);
  const std::string before = Html(document);

  // Without a portal address (an empty one counts as none) the toggle is refused and shown.
  SetPortalAddress(u"");
  Command(document, ID_HTML_ABSOLUTE_LINKS);
  EXPECT_EQ(1u, errors_shown_.size());
  EXPECT_FALSE(frame->AbsoluteLinks());
  EXPECT_EQ(0, Update(document, ID_HTML_ABSOLUTE_LINKS).checked);
  EXPECT_EQ(before, Html(document));

  SetPortalAddress(u"http://portal.andina.example");
  Command(document, ID_HTML_ABSOLUTE_LINKS);
  EXPECT_EQ(1u, errors_shown_.size());
  ASSERT_TRUE(frame->AbsoluteLinks());
  EXPECT_EQ(1, Update(document, ID_HTML_ABSOLUTE_LINKS).checked);
  const std::string absolute = std::string(kPortal) + "diagram.zht?State=" + StateText() + "&amp;Id=" + kHex;
  EXPECT_NE(std::string::npos, Html(document).find(absolute)) << Html(document);
  EXPECT_FALSE(document->IsModified());

  // The address changes meanwhile: saving converts back with the one the links were made with.
  SetPortalAddress(u"http://otro.example/");
  Edit(document, u"Con portal");
  Command(document, ID_FILE_SAVE);
  EXPECT_EQ(1u, errors_shown_.size());
  const std::string stored = StoredContent("dc.prueba.html");
  EXPECT_NE(std::string::npos, stored.find("href=\"diagram.zht?Id=" + std::string(kHex) + "\"")) << stored;
  EXPECT_EQ(std::string::npos, stored.find("State=")) << stored;
  EXPECT_NE(std::string::npos, Html(document).find(absolute));

  Command(document, ID_HTML_ABSOLUTE_LINKS);
  EXPECT_FALSE(frame->AbsoluteLinks());
  EXPECT_NE(std::string::npos, Html(document).find("href=\"diagram.zht?Id=" + std::string(kHex) + "\""));

  // From the source view: its text is converted, and the editor keeps the conversion after the
  // switch back.
  SetPortalAddress(u"http://portal.andina.example/");
  Command(document, ID_HTML_SHOW_SOURCE);
  Command(document, ID_HTML_ABSOLUTE_LINKS);
  ASSERT_TRUE(frame->AbsoluteLinks());
  EXPECT_NE(std::u16string::npos, frame->SourceView()->GetEditText().find(Utf8ToUtf16(absolute)));
  Command(document, ID_HTML_SHOW_EDITOR);
  EXPECT_NE(std::string::npos, Html(document).find(absolute)) << Html(document);
}

TEST_F(HtmlEditorTest, SaveAsWritesTheTextWithAbsoluteLinks) {
  CZHtmlEditDoc* document = Open(u"Texto de prueba");
  ASSERT_NE(document, nullptr);
  Edit(document, u"Copia");
  struct Case {
    const char* file;
    int filter;  // 0-based
  };
  for (const Case& c : {Case{"copia.htm", 0}, Case{"copia.txt", 1}}) {
    SCOPED_TRACE(c.file);
    const std::string path = sandbox_.folder() + "/" + c.file;
    std::u16string proposed;
    RespondToDialog(kSaveFileDialogId, [&](HWND chooser) {
      char16_t name[300] = {};
      ::GetDlgItemTextW(chooser, kFileNameEdit, name, 300);
      proposed = name;
      HWND types = ::GetDlgItem(chooser, kFileTypeCombo);
      ::SendMessageW(types, CB_SETCURSEL, static_cast<WPARAM>(c.filter), 0);
      ::SendMessageW(chooser, WM_COMMAND, MAKEWPARAM(kFileTypeCombo, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(types));
      ::SetDlgItemTextW(chooser, kFileNameEdit, Utf8ToUtf16(path).c_str());
      ::PostMessageW(chooser, WM_COMMAND, IDOK, 0);
    });
    Command(document, ID_FILE_SAVE_AS);
    // The object's name for editing and its format.
    EXPECT_EQ(u"Texto de prueba.htm", proposed);
    std::ifstream file(path, std::ios::binary);
    std::stringstream written;
    written << file.rdbuf();
    // HTML whatever the filter, the links absolute; the document itself unchanged.
    EXPECT_EQ(0u, written.str().find("<html>")) << written.str();
    EXPECT_NE(std::string::npos, written.str().find(std::string(kPortal) +
                                                    "diagram.zht?State=" + StateText() + "&amp;Id=" + kHex));
    EXPECT_NE(std::string::npos, written.str().find("Copia"));
  }
  EXPECT_TRUE(errors_shown_.empty());
  EXPECT_TRUE(document->IsModified());
  EXPECT_NE(std::string::npos, Html(document).find("href=\"diagram.zht?Id="));
}

TEST_F(HtmlEditorTest, TheSizeBoxRunsTheHtmlSizeAndTheCombosFollowTheView) {
  CZHtmlEditDoc* document = Open(u"Texto de prueba");
  ASSERT_NE(document, nullptr);
  CZHtmlChildFrame* frame = FrameOf(document);
  HWND editor = document->EditView()->Editor();
  HTMLELEM heading = 0;
  ASSERT_HR(S_OK, HtmlEditFindElement(editor, u"h1", &heading));
  ASSERT_HR(S_OK, HtmlEditSelectElement(editor, heading));
  HWND sizes = frame->FormatBar().FontSizeCombo();
  ASSERT_TRUE(sizes);
  EXPECT_EQ(7, ::SendMessageW(sizes, CB_GETCOUNT, 0, 0));
  ::SendMessageW(sizes, CB_SETCURSEL, 4, 0);  // "5"
  ::SendMessageW(::GetParent(sizes), WM_COMMAND, MAKEWPARAM(ID_FONT_SIZE_COMBO, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(sizes));
  PumpUntilIdle();
  EXPECT_NE(std::string::npos, Html(document).find("size=\"5\"")) << Html(document);
  EXPECT_GT(::SendMessageW(frame->FormatBar().FontNameCombo(), CB_GETCOUNT, 0, 0), 0);

  // The font boxes: enabled while the editor is shown, disabled in the source view.
  EXPECT_TRUE(Update(document, ID_FONT_NAME_COMBO).enabled);
  Command(document, ID_HTML_SHOW_SOURCE);
  EXPECT_FALSE(Update(document, ID_FONT_NAME_COMBO).enabled);
  EXPECT_FALSE(Update(document, ID_FONT_SIZE_COMBO).enabled);
  EXPECT_EQ(1, Update(document, ID_HTML_SHOW_SOURCE).checked);
  Command(document, ID_HTML_SHOW_EDITOR);
  EXPECT_TRUE(Update(document, ID_FONT_SIZE_COMBO).enabled);
  EXPECT_EQ(1, Update(document, ID_HTML_SHOW_EDITOR).checked);
  // The dialogs' commands stay disabled until their dialogs come.
  for (UINT id : {ID_HTML_IMAGE, ID_HTML_HYPERLINK, ID_HTML_TABLE, ID_HTML_TABLE2, ID_HTML_TABLE_INSERT,
                  ID_HTML_TABLE_PROPERTIES, ID_HTML_CELL_PROPERTIES, ID_HTML_PROPERTIES}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(Update(document, id).enabled);
  }
}

TEST_F(HtmlEditorTest, AStaleBlockFormatDoesNothing) {
  CZHtmlEditDoc* document = Open(u"Texto de prueba");
  ASSERT_NE(document, nullptr);
  CZHtmlEditView* view = document->EditView();
  HWND editor = view->Editor();
  HTMLELEM p = 0;
  ASSERT_HR(S_OK, HtmlEditFindElement(editor, u"p", &p));
  ASSERT_HR(S_OK, HtmlEditSetCaret(editor, p, 2));
  ASSERT_TRUE(view->BuildBlockFormatMenu());
  const auto names = view->BlockFormatNames();
  ASSERT_FALSE(names.empty());
  const std::string before = Html(document);
  EXPECT_HR(E_INVALIDARG, view->RunBlockFormat(static_cast<UINT>(names.size())));
  FrameOf(document)->SendMessage(WM_COMMAND, ID_BLOCK_FORMAT_FIRST + static_cast<UINT>(names.size()) + 3, 0);
  EXPECT_EQ(before, Html(document));
  // A number of the list applies its format.
  size_t heading = 0;
  while (heading < names.size() && names[heading].find(u"1") == std::u16string::npos) ++heading;
  ASSERT_LT(heading, names.size());
  EXPECT_HR(S_OK, view->RunBlockFormat(static_cast<UINT>(heading)));
  EXPECT_NE(std::string::npos, Html(document).find("<h1>Precios en")) << Html(document);
}

// The drop-down arrows of the format toolbar: the block-format menu lists the editor's formats
// and runs the one chosen; the colour dialog's choice colours the selection.
TEST_F(HtmlEditorTest, TheToolbarDropDownsRunABlockFormatAndATextColour) {
  CZHtmlEditDoc* document = Open(u"Texto de prueba");
  ASSERT_NE(document, nullptr);
  CZHtmlChildFrame* frame = FrameOf(document);
  HWND editor = document->EditView()->Editor();
  HTMLELEM p = 0;
  ASSERT_HR(S_OK, HtmlEditFindElement(editor, u"p", &p));
  ASSERT_HR(S_OK, HtmlEditSetCaret(editor, p, 2));
  const std::vector<std::u16string>& names = HtmlEditBlockFormats();
  size_t heading = 0;
  while (heading < names.size() && names[heading].find(u"1") == std::u16string::npos) ++heading;
  ASSERT_LT(heading, names.size());
  auto drop_down = [&](UINT button) {
    NMTOOLBARW notify{};
    notify.hdr.hwndFrom = frame->FormatBar().m_hWnd;
    notify.hdr.idFrom = AFX_IDW_TOOLBAR;
    notify.hdr.code = TBN_DROPDOWN;
    notify.iItem = static_cast<int>(button);
    frame->SendMessage(WM_NOTIFY, AFX_IDW_TOOLBAR, reinterpret_cast<LPARAM>(&notify));
    PumpUntilIdle();
  };
  bool chosen = false;
  RespondToMenu(
      0, [&](HWND) { chosen = ChooseMenuCommand(ID_BLOCK_FORMAT_FIRST + static_cast<UINT>(heading)); });
  drop_down(ID_HTML_BLOCK_FORMAT);
  EXPECT_TRUE(chosen);
  EXPECT_EQ(names, document->EditView()->BlockFormatNames());
  EXPECT_NE(std::string::npos, Html(document).find("<h1>Precios en")) << Html(document);

  HTMLELEM heading_element = 0;
  ASSERT_HR(S_OK, HtmlEditFindElement(editor, u"h1", &heading_element));
  ASSERT_HR(S_OK, HtmlEditSelectElement(editor, heading_element));
  std::u16string caption;
  RespondToDialog(kChooseColorDialogId, [&](HWND dialog) {
    caption.resize(64);
    caption.resize(static_cast<size_t>(::GetWindowTextW(dialog, caption.data(), 64)));
    ::SetDlgItemTextW(dialog, kColorRedEdit, u"0");
    ::SetDlgItemTextW(dialog, kColorGreenEdit, u"128");
    ::SetDlgItemTextW(dialog, kColorBlueEdit, u"255");
    ::SendMessageW(dialog, WM_COMMAND, IDOK, 0);
  });
  drop_down(ID_HTML_TEXT_COLOR);
  EXPECT_EQ(u"Choose a Foreground Color", caption);
  const std::string html = Html(document);
  EXPECT_TRUE(html.find("0080ff") != std::string::npos || html.find("rgb(0, 128, 255)") != std::string::npos)
      << html;
  EXPECT_TRUE(document->IsModified());
}

// The context menu: the clipboard commands and "P&ropiedades"; in a table also the table
// menu's "&Insertar" and "&Eliminar" submenus. The editor's request opens it.
TEST_F(HtmlEditorTest, TheContextMenuAddsTheTableSubmenusInATable) {
  CZHtmlEditDoc* document = Open(u"Texto de prueba");
  ASSERT_NE(document, nullptr);
  CZHtmlEditView* view = document->EditView();
  HWND editor = view->Editor();
  auto items_at = [&](HTMLELEM element) {
    std::vector<std::string> items;
    EXPECT_HR(S_OK, HtmlEditSetCaret(editor, element, 0));
    RespondToMenu(0, [&](HWND popup) {
      HMENU menu = reinterpret_cast<HMENU>(::SendMessageW(popup, MN_GETHMENU, 0, 0));
      for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
        char16_t text[64] = {};
        ::GetMenuStringW(menu, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
        HMENU sub = ::GetSubMenu(menu, i);
        items.push_back(Utf16ToUtf8(text) + (sub ? ":" + std::to_string(::GetMenuItemCount(sub)) : ""));
      }
      ::PostMessageW(popup, WM_KEYDOWN, VK_ESCAPE, 0);
    });
    RECT place{};
    ::GetWindowRect(editor, &place);
    view->SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(editor),
                      MAKELPARAM(place.left + 5, place.top + 5));
    PumpUntilIdle();
    return items;
  };
  HTMLELEM p = 0;
  ASSERT_HR(S_OK, HtmlEditFindElement(editor, u"p", &p));
  EXPECT_EQ((std::vector<std::string>{"Cor&tar", "&Copiar", "&Pegar", "", "P&ropiedades"}), items_at(p));
  HTMLELEM cell = 0;
  ASSERT_HR(S_OK, HtmlEditFindElement(editor, u"td", &cell));
  EXPECT_EQ((std::vector<std::string>{"Cor&tar", "&Copiar", "&Pegar", "", "&Insertar:2", "&Eliminar:4", "",
                                      "P&ropiedades"}),
            items_at(cell));
}

TEST_F(HtmlEditorTest, TableDeletions) {
  CZHtmlEditDoc* document = Open(u"Texto de prueba");
  ASSERT_NE(document, nullptr);
  CZHtmlEditView* view = document->EditView();
  HWND editor = view->Editor();
  auto caret_in = [&](const char16_t* id) {
    std::u16string found;
    ASSERT_HR(S_OK, HtmlEditEvalForTesting(editor, u"1", &found));
    HTMLELEM table = 0;
    ASSERT_HR(S_OK, HtmlEditFindElement(editor, u"table", &table));
    std::vector<HTMLELEM> rows;
    ASSERT_HR(S_OK, HtmlTableRows(editor, table, &rows));
    for (HTMLELEM row : rows) {
      std::vector<HTMLELEM> cells;
      ASSERT_HR(S_OK, HtmlRowCells(editor, row, &cells));
      for (HTMLELEM cell : cells) {
        std::u16string value;
        if (HtmlElementGetAttribute(editor, cell, u"id", &value) == S_OK && value == id) {
          ASSERT_HR(S_OK, HtmlEditSetCaret(editor, cell, 0));
          return;
        }
      }
    }
    FAIL() << "no cell " << Utf16ToUtf8(id);
  };
  // The third column: the short second row refuses, so the third row keeps its cell.
  caret_in(u"c");
  EXPECT_HR(E_INVALIDARG, view->DeleteColumn());
  std::string html = Html(document);
  EXPECT_EQ(std::string::npos, html.find("id=\"c\"")) << html;
  EXPECT_NE(std::string::npos, html.find("<td id=\"short\">d</td>")) << html;
  EXPECT_NE(std::string::npos, html.find("<td>g</td>")) << html;

  caret_in(u"short");
  EXPECT_HR(S_OK, view->DeleteRow());
  EXPECT_EQ(std::string::npos, Html(document).find("short"));
  HTMLELEM table = 0;
  ASSERT_HR(S_OK, HtmlEditFindElement(editor, u"table", &table));
  std::vector<HTMLELEM> rows;
  ASSERT_HR(S_OK, HtmlTableRows(editor, table, &rows));
  ASSERT_EQ(2u, rows.size());
  std::vector<HTMLELEM> cells;
  ASSERT_HR(S_OK, HtmlRowCells(editor, rows[1], &cells));
  ASSERT_EQ(3u, cells.size());
  ASSERT_HR(S_OK, HtmlEditSetCaret(editor, cells[0], 0));
  EXPECT_HR(S_OK, view->DeleteCell());
  EXPECT_EQ(std::string::npos, Html(document).find("<td>e</td>"));
  EXPECT_HR(S_OK, view->DeleteTable());
  EXPECT_EQ(std::string::npos, Html(document).find("<table"));
  // Outside any table nothing happens.
  HTMLELEM p = 0;
  ASSERT_HR(S_OK, HtmlEditFindElement(editor, u"p", &p));
  ASSERT_HR(S_OK, HtmlEditSetCaret(editor, p, 0));
  html = Html(document);
  EXPECT_HR(S_FALSE, view->DeleteRow());
  EXPECT_EQ(html, Html(document));
}

TEST_F(HtmlEditorTest, PictureOfTheChildFrame) {
  CZHtmlEditDoc* document = Open(u"Texto de prueba");
  ASSERT_NE(document, nullptr);
  CZHtmlChildFrame* frame = FrameOf(document);
  Frame()->ShowWindow(SW_SHOWNORMAL);
  ::MoveWindow(Frame()->m_hWnd, 0, 0, 800, 560, TRUE);
  RECT area{};
  ::GetClientRect(Frame()->m_hWndMDIClient, &area);
  ::MoveWindow(frame->m_hWnd, 0, 0, area.right, area.bottom, TRUE);
  PumpUntil([] { return false; }, 400);
  const std::string editor_png = UiTestOutputDir() + "/desktop_html_frame_editor.png";
  EXPECT_TRUE(SaveWindowScreenPng(Frame()->m_hWnd, editor_png.c_str())) << editor_png;
  Command(document, ID_HTML_SHOW_SOURCE);
  PumpUntil([] { return false; }, 200);
  const std::string source_png = UiTestOutputDir() + "/desktop_html_frame_source.png";
  EXPECT_TRUE(SaveWindowScreenPng(Frame()->m_hWnd, source_png.c_str())) << source_png;
}

}  // namespace
}  // namespace zelvo::desktop::testing
