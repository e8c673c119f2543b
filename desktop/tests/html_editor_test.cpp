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
#include "desktop/src/hyperlink_dialog.h"
#include "desktop/src/image_dialog.h"
#include "desktop/src/table_dialogs.h"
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
#include "platform/ui/print.h"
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
      // Two patterns in one address: both get the address, the link one state.
      {"two patterns in one address",
       "<a href=\"diagram.zht?Go=cgi-bin/lumeron.dll&amp;Id=" + id + "\">g</a>",
       "<a href=\"" + std::string(kPortal) + "diagram.zht?Go=" + kPortal + "cgi-bin/lumeron.dll&amp;" +
           marker + "Id=" + id + "\">g</a>",
       "<a href=\"diagram.zht?Go=cgi-bin/lumeron.dll&amp;Id=" + id + "\">g</a>"},
      {"an address running to the end of the text", "diagram.zht?Id=" + id,
       std::string(kPortal) + "diagram.zht?" + marker + "Id=" + id, "diagram.zht?Id=" + id},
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

// The relative form where its cuts meet the edges of the text or each other: each case as the
// conversion has always made it, one replacement after the other over the whole text.
TEST(PortalLinkConversion, RelativeFormAtEdgesAndWhereCutsMeet) {
  const std::string portal = kPortal;
  const std::string marker = "State=0123456789ABCDEF0123456789abcdef&amp;";
  struct Case {
    const char* name;
    std::string address;
    std::string text;
    std::string relative;
  };
  const Case kCases[] = {
      {"an address at the very start", portal, portal + "diagram.zht?Id=1", "diagram.zht?Id=1"},
      {"an address ending the text before its pattern", portal, "x" + portal + "diagram.zh",
       "x" + portal + "diagram.zh"},
      {"a content link without a marker", portal, portal + "cgi-bin/lumeron.dll?Id=1",
       "cgi-bin/lumeron.dll?Id=1"},
      {"a marker at the very start", portal, marker + "Id=1", "Id=1"},
      {"a marker at the very end", portal, "x" + marker, "x"},
      {"a marker for the whole text", portal, marker, ""},
      {"a marker cut short at the end", portal, marker.substr(0, 42), marker.substr(0, 42)},
      {"a marker with a digit that is no hexadecimal one", portal,
       "State=0123456789ABCDEF0123456789ABCDEG&amp;", "State=0123456789ABCDEF0123456789ABCDEG&amp;"},
      {"adjacent markers", portal, marker + marker + "Id", "Id"},
      {"a marker starting inside another's name", portal, "State=" + marker, "State="},
      {"a marker right after a content pattern", portal, portal + "cgi-bin" + marker, "cgi-bin"},
      {"an address right after a marker", portal, marker + portal + "diagram.zht", "diagram.zht"},
      {"\"State=\" right before an address", portal, "State=" + portal + "diagram.zht", "State=diagram.zht"},
      // Taken out of the middle of an address, a marker does not make the link relative.
      {"a marker inside an address", portal,
       portal.substr(0, 10) + marker + portal.substr(10) + "diagram.zht", portal + "diagram.zht"},
      // The address starts with the "ht" of "diagram.zht": the content link takes it.
      {"a page link overlapping a content link", portal, portal + "diagram.z" + portal + "cgi-bin/x",
       portal + "diagram.zcgi-bin/x"},
      // Taking the address out of the content link makes a page link of what stood before it.
      {"an address holding cgi-bin", "http://h/cgi-bin/", "http://h/http://h/cgi-bin/cgi-bin/diagram.zht",
       "diagram.zht"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string text = c.text;
    ConvertPortalLinks(&text, c.address, "00112233445566778899AABBCCDDEEFF", false);
    EXPECT_EQ(c.relative, text);
  }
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

  /// The editor's request for a context menu (as a right click on it makes), the menu answered
  /// by responder.
  static void ContextMenu(CZHtmlEditView* view, ModalResponder responder) {
    RespondToMenu(0, std::move(responder));
    RECT place{};
    ::GetWindowRect(view->Editor(), &place);
    view->SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(view->Editor()),
                      MAKELPARAM(place.left + 5, place.top + 5));
    PumpUntilIdle();
  }

  static Probe Update(CZHtmlEditDoc* document, UINT id) {
    Probe probe;
    probe.m_nID = id;
    probe.DoUpdate(FrameOf(document), FALSE);
    return probe;
  }

  /// Closes the document's frame, answering the save question (when asked) with answer; how
  /// many times it was asked.
  int CloseAnswering(CZHtmlEditDoc* document, int answer) {
    int asked = 0;
    RespondToCaption(u"ZELVO Darlix", [&](HWND box) {
      ++asked;
      ::PostMessageW(box, WM_COMMAND, static_cast<WPARAM>(answer), 0);
    });
    FrameOf(document)->SendMessage(WM_CLOSE);
    PumpUntilIdle();
    return asked;
  }

  /// Shows the source view and types replacement over the text's word "descuentos" there; the
  /// source text as typed.
  static std::u16string TypeInSource(CZHtmlEditDoc* document, const char16_t* replacement) {
    Command(document, ID_HTML_SHOW_SOURCE);
    EXPECT_EQ(ID_HTML_SHOW_SOURCE, FrameOf(document)->Mode());
    CSourceView* source = FrameOf(document)->SourceView();
    std::u16string text = source->GetEditText();
    const size_t at = text.find(u"descuentos");
    EXPECT_NE(std::u16string::npos, at);
    if (at == std::u16string::npos) return text;
    text.replace(at, 10, replacement);
    source->SetEditText(text.c_str());
    return text;
  }

  std::string StoredContent(const char* key) {
    std::optional<ObjectRecord> record = server_.Find(SampleId(key), kAdminStateId);
    return record ? record->Part(ZPart::kContent) : std::string("<missing>");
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
  EXPECT_EQ(0, CloseAnswering(document, IDCANCEL));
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
  SetHtmlEditCallBoundForTesting(kTestEngineBoundMs);
  EXPECT_EQ(document, nullptr);
  EXPECT_EQ(nullptr, Frame()->MDIGetActive());
}

TEST_F(HtmlEditorTest, TheSaveQuestionNoDropsTheChangesAndCancelKeepsTheWindow) {
  CZHtmlEditDoc* document = Open(u"Texto de prueba");
  ASSERT_NE(document, nullptr);
  Edit(document, u"Cambio sin guardar");
  for (int answer : {IDCANCEL, IDNO}) {
    SCOPED_TRACE(answer);
    EXPECT_EQ(1, CloseAnswering(document, answer));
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

// A failed save takes back only its own change: text the user then drops is not stored by a
// later flush of another window.
TEST_F(HtmlEditorTest, AFailedSavesTextDroppedLaterIsNotStoredByAnotherWindowsSave) {
  CZHtmlEditDoc* document = Open(u"Texto de prueba");
  ASSERT_NE(document, nullptr);
  Edit(document, u"Texto que se descarta");
  zelvo::kbserver::Fault fault = zelvo::kbserver::Fault::Soap(0x80004005, "Falla del servidor", "Flush");
  fault.times = -1;
  server_.InjectFault(fault);
  Command(document, ID_FILE_SAVE);
  ASSERT_FALSE(errors_shown_.empty());
  EXPECT_TRUE(document->IsModified());
  // Closed with No: the text is dropped.
  EXPECT_EQ(1, CloseAnswering(document, IDNO));
  ASSERT_TRUE(app_->HtmlTemplate()->Documents().empty());

  server_.ClearFaults();
  const size_t shown = errors_shown_.size();
  CZHtmlEditDoc* second = Open(u"Pol\u00EDtica de Precios");
  ASSERT_NE(second, nullptr);
  Edit(second, u"Precios de otra ventana");
  Command(second, ID_FILE_SAVE);
  EXPECT_EQ(shown, errors_shown_.size());
  EXPECT_FALSE(second->IsModified());
  EXPECT_NE(std::string::npos, StoredContent("dc.politica.precios").find("Precios de otra ventana"));
  EXPECT_EQ(std::string(kStored), StoredContent("dc.prueba.html"));
}

// Saved from the source view with what the engine writes in its own form ("<B>", a character
// outside Windows-1252): stored once, and closing asks nothing.
TEST_F(HtmlEditorTest, ASourceSaveLeavesTheDocumentCleanForTheClose) {
  CZHtmlEditDoc* document = Open(u"Texto de prueba");
  ASSERT_NE(document, nullptr);
  CSourceView* source = FrameOf(document)->SourceView();
  const std::u16string text = TypeInSource(document, u"<B>\u0141\u00F3d\u017A</B>");
  source->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(ID_FILE_SAVE), 0), 0);
  PumpUntilIdle();
  EXPECT_TRUE(errors_shown_.empty());
  EXPECT_NE(std::string::npos, StoredContent("dc.prueba.html")
                                   .find("<b>&#321;\xF3"
                                         "d&#378;</b>"))
      << StoredContent("dc.prueba.html");
  EXPECT_FALSE(document->IsModified());
  // The source view still holds the text as typed; the close takes nothing more from it.
  EXPECT_EQ(text, source->GetEditText());
  EXPECT_EQ(0, CloseAnswering(document, IDCANCEL));
  EXPECT_TRUE(app_->HtmlTemplate()->Documents().empty());
}

// The editor cannot take the source text: the source view stays, with the edit, and the
// failure is shown; a later switch carries it.
TEST_F(HtmlEditorTest, ASwitchToTheEditorThatCannotLoadKeepsTheSourceView) {
  CZHtmlEditDoc* document = Open(u"Texto de prueba");
  ASSERT_NE(document, nullptr);
  CZHtmlChildFrame* frame = FrameOf(document);
  CSourceView* source = frame->SourceView();
  const std::u16string text = TypeInSource(document, u"ofertas");
  SetHtmlEditCallBoundForTesting(1);
  Command(document, ID_HTML_SHOW_EDITOR);
  SetHtmlEditCallBoundForTesting(kTestEngineBoundMs);
  EXPECT_EQ(1u, errors_shown_.size());
  EXPECT_EQ(ID_HTML_SHOW_SOURCE, frame->Mode());
  EXPECT_TRUE(source->IsWindowVisible());
  EXPECT_FALSE(document->EditView()->IsWindowVisible());
  EXPECT_EQ(text, source->GetEditText());

  Command(document, ID_HTML_SHOW_EDITOR);
  EXPECT_EQ(1u, errors_shown_.size());
  EXPECT_EQ(ID_HTML_SHOW_EDITOR, frame->Mode());
  EXPECT_NE(std::string::npos, Html(document).find("ofertas")) << Html(document);
  EXPECT_TRUE(document->IsModified());
}

// An edit command the editor does not answer in time says so, whether the wait ran out on the
// command itself (select all) or on the state it is checked against first (copy, which needs a
// selection): a key or a menu choice is not dropped without a word. In time, neither says a word.
TEST_F(HtmlEditorTest, AnEditCommandTheEditorDoesNotAnswerInTimeSaysSo) {
  CZHtmlEditDoc* document = Open(u"Texto de prueba");
  ASSERT_NE(document, nullptr);
  for (const UINT id : {ID_EDIT_SELECT_ALL, ID_EDIT_COPY}) {
    SCOPED_TRACE(id);
    errors_shown_.clear();
    SetHtmlEditCallBoundForTesting(1);
    Command(document, id);
    SetHtmlEditCallBoundForTesting(kTestEngineBoundMs);
    EXPECT_EQ(1u, errors_shown_.size());
    errors_shown_.clear();
    Command(document, id);
    EXPECT_TRUE(errors_shown_.empty()) << errors_shown_.front();
  }
}

// A close waiting in the queue while the text loads is refused: the document is in use.
TEST_F(HtmlEditorTest, ACloseDuringTheLoadIsRefused) {
  CZHtmlEditDoc* document = Open(u"Texto de prueba");
  ASSERT_NE(document, nullptr);
  ComPtr<IZObject> object(document->Object());
  FrameOf(document)->PostMessage(WM_CLOSE);
  EXPECT_HR(S_OK, document->LoadObject(workspace_.Get(), object.Get()));
  PumpUntilIdle();
  ASSERT_EQ(1u, app_->HtmlTemplate()->Documents().size());
  EXPECT_EQ(document, app_->HtmlTemplate()->Documents().front());
  EXPECT_NE(std::string::npos, Html(document).find("Pol\xEDtica"));
  // Afterwards the close goes as always.
  FrameOf(document)->SendMessage(WM_CLOSE);
  PumpUntilIdle();
  EXPECT_TRUE(app_->HtmlTemplate()->Documents().empty());
}

TEST_F(HtmlEditorTest, ASaveFromTheSourceViewStoresTheSourceEdit) {
  CZHtmlEditDoc* document = Open(u"Texto de prueba");
  ASSERT_NE(document, nullptr);
  CSourceView* source = FrameOf(document)->SourceView();
  Command(document, ID_HTML_SHOW_SOURCE);
  ASSERT_TRUE(source->IsWindowVisible());
  EXPECT_EQ(SourceText(Html(document)), source->GetEditText());
  TypeInSource(document, u"rebajas \u0152");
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

// Archivo > Imprimir is enabled in the editor and prints the text, edits included, through the
// print dialog to the printer chosen there; the next print starts from that choice.
TEST_F(HtmlEditorTest, PrintSendsTheTextToThePrinterChosenInTheDialog) {
  CZHtmlEditDoc* document = Open(u"Texto de prueba");
  ASSERT_NE(document, nullptr);
  EXPECT_TRUE(Update(document, ID_FILE_PRINT).enabled);
  Edit(document, u"Texto impreso");
  const std::string pdf = sandbox_.folder() + "/impreso.pdf";
  std::u16string file_offered;
  int dialogs = 0;
  RespondToDialog(kPrintDialogId, [&](HWND dialog) {
    ++dialogs;
    char16_t offered[300] = {};
    ::GetDlgItemTextW(dialog, kPrintFileEdit, offered, 300);
    file_offered = offered;
    ::SendDlgItemMessageW(dialog, kPrintPrinterCombo, CB_SETCURSEL, 0, 0);
    ::SetDlgItemTextW(dialog, kPrintFileEdit, Utf8ToUtf16(pdf).c_str());
    ::SendMessageW(dialog, WM_COMMAND, IDOK, 0);
  });
  Command(document, ID_FILE_PRINT);
  ASSERT_EQ(1, dialogs);
  ASSERT_TRUE(std::filesystem::exists(pdf));
  if (std::system("command -v pdftotext > /dev/null 2>&1") == 0) {
    const std::string text_path = sandbox_.folder() + "/impreso.txt";
    ASSERT_EQ(0, std::system(("pdftotext '" + pdf + "' '" + text_path + "'").c_str()));
    std::ifstream text_file(text_path);
    std::stringstream text;
    text << text_file.rdbuf();
    EXPECT_NE(std::string::npos, text.str().find("Texto impreso")) << text.str();
  }
  // The second print offers the file of the first; cancelled, it prints nothing.
  ClearModalResponders();
  std::filesystem::remove(pdf);
  RespondToDialog(kPrintDialogId, [&](HWND dialog) {
    ++dialogs;
    char16_t offered[300] = {};
    ::GetDlgItemTextW(dialog, kPrintFileEdit, offered, 300);
    file_offered = offered;
    ::SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  Command(document, ID_FILE_PRINT);
  EXPECT_EQ(2, dialogs);
  EXPECT_EQ(Utf8ToUtf16(pdf), file_offered);
  EXPECT_FALSE(std::filesystem::exists(pdf));
  EXPECT_TRUE(errors_shown_.empty());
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
    ContextMenu(view, [&](HWND popup) {
      HMENU menu = reinterpret_cast<HMENU>(::SendMessageW(popup, MN_GETHMENU, 0, 0));
      for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
        char16_t text[64] = {};
        ::GetMenuStringW(menu, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
        HMENU sub = ::GetSubMenu(menu, i);
        items.push_back(Utf16ToUtf8(text) + (sub ? ":" + std::to_string(::GetMenuItemCount(sub)) : ""));
      }
      ::PostMessageW(popup, WM_KEYDOWN, VK_ESCAPE, 0);
    });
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

// ---------------------------------------------------------------------------------------------
// The dialog commands

/// The text of a dialog's control.
std::string ItemText(HWND dialog, int id) {
  char16_t text[512] = {};
  ::GetDlgItemTextW(dialog, id, text, 512);
  return Utf16ToUtf8(text);
}

/// Chooses an entry of a dialog's drop-down list as the user would (the list tells its dialog).
void PickCombo(HWND dialog, int id, int index) {
  HWND combo = ::GetDlgItem(dialog, id);
  ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
}

void PressButton(HWND dialog, int id) {
  ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
}

/// Runs a script that selects something in the editor (a range, a caret).
void Select(HWND editor, const std::u16string& script) {
  std::u16string result;
  ASSERT_HR(S_OK, HtmlEditEvalForTesting(editor, u"(() => {" + script + u"; return 1; })()", &result));
  ASSERT_EQ(u"1", result) << Utf16ToUtf8(script);
}

/// Selects characters from to to of the first text of the first element the CSS selector finds.
std::u16string TextRange(const char16_t* selector, int from, int to) {
  return std::u16string(u"const t = document.querySelector('") + selector +
         u"').firstChild; const r = document.createRange(); r.setStart(t, " +
         Utf8ToUtf16(std::to_string(from)) + u"); r.setEnd(t, " + Utf8ToUtf16(std::to_string(to)) +
         u"); getSelection().removeAllRanges(); getSelection().addRange(r)";
}
/// Selects the first element the CSS selector finds whole (a control selection for an image).
std::u16string Whole(const char16_t* selector) {
  return std::u16string(u"const r = document.createRange(); r.selectNode(document.querySelector('") +
         selector + u"')); getSelection().removeAllRanges(); getSelection().addRange(r)";
}
/// A caret at offset into the first text of the first element the CSS selector finds.
std::u16string Caret(const char16_t* selector, int offset) {
  return TextRange(selector, offset, offset);
}

/// The body's markup of an editor text.
std::string Body(const std::string& html) {
  const size_t start = html.find("<body>");
  const size_t end = html.rfind("</body>");
  if (start == std::string::npos || end == std::string::npos || end < start) return html;
  return html.substr(start + 6, end - start - 6);
}

// Each command on a small text, its dialog answered: the text after it, and what the dialog
// showed when it opened.
TEST_F(HtmlEditorTest, TheLinkAndImageCommandsThroughTheirDialogs) {
  CZHtmlEditDoc* document = Open(u"Texto de prueba");
  ASSERT_NE(document, nullptr);
  CZHtmlEditView* view = document->EditView();
  HWND editor = view->Editor();
  const std::string portal_link = std::string("diagram.zht?Id=") + kHex;
  struct Case {
    const char* name;
    const char* html;       // the body
    std::u16string select;  // a script placing the selection
    UINT command;
    int dialog;         // the template expected to open (0: none)
    std::string shown;  // what the dialog opened with (its fields joined by "|")
    std::function<void(HWND)> answer;
    std::string body;  // the body after the command
  };
  auto link_answer = [](std::u16string address, int target) {
    return [address, target](HWND dialog) {
      PressButton(dialog, IDC_HYPERLINK_CLEAR);
      ::SetDlgItemTextW(dialog, IDC_HYPERLINK_ADDRESS, address.c_str());
      PickCombo(dialog, IDC_HYPERLINK_TARGET, target);
    };
  };
  const Case kCases[] = {
      {"link on a text selection", "<p>Ver precios</p>", TextRange(u"p", 4, 11), ID_HTML_HYPERLINK,
       IDD_HYPERLINK, "|No establecido|", link_answer(u"http://www.ejemplo.com/", 1),
       "<p>Ver <a href=\"http://www.ejemplo.com/\" target=\"_blank\">precios</a></p>"},
      {"link on an image", "<p>x<img src=\"logo.png\" alt=\"Logo\">y</p>", Whole(u"img"), ID_HTML_HYPERLINK,
       IDD_HYPERLINK, "|No establecido|", link_answer(Utf8ToUtf16(portal_link), 0),
       "<p>x<a href=\"" + portal_link + "\" target=\"_self\"><img src=\"logo.png\" alt=\"Logo\"></a>y</p>"},
      {"link edited at a caret",
       "<p>Ver <a href=\"http://viejo.example/\" target=\"_blank\">el sitio</a>.</p>", Caret(u"a", 3),
       ID_HTML_HYPERLINK, IDD_HYPERLINK, "http://viejo.example/|Nueva ventana|No pertenece al repositorio",
       link_answer(u"http://nuevo.example/", 0),
       "<p>Ver <a href=\"http://nuevo.example/\" target=\"_self\">el sitio</a>.</p>"},
      {"link edited with some of its text selected", "<p><a href=\"a.htm\">el sitio</a></p>",
       TextRange(u"a", 0, 2), ID_HTML_HYPERLINK, IDD_HYPERLINK,
       "a.htm|No establecido|No pertenece al repositorio", link_answer(u"b.htm", 0),
       "<p><a href=\"b.htm\" target=\"_self\">el sitio</a></p>"},
      {"unlinked at a caret", "<p>Ver <a href=\"http://viejo.example/\">el sitio</a>.</p>", Caret(u"a", 3),
       ID_HTML_HYPERLINK, IDD_HYPERLINK, "http://viejo.example/|No establecido|No pertenece al repositorio",
       link_answer(u"", 0), "<p>Ver el sitio.</p>"},
      {"unlinked image", "<p><a href=\"x.htm\"><img src=\"logo.png\"></a></p>", Whole(u"img"),
       ID_HTML_HYPERLINK, IDD_HYPERLINK, "x.htm|No establecido|No pertenece al repositorio",
       link_answer(u"", 0), "<p><img src=\"logo.png\"></p>"},
      {"image inserted", "<p>Ver precios</p>", Caret(u"p", 4), ID_HTML_IMAGE, IDD_IMAGE,
       "||0|0|0|No establecida",
       [](HWND dialog) {
         ::SetDlgItemTextW(dialog, IDC_IMAGE_SOURCE, u"http://portal/logo.png");
         ::SetDlgItemTextW(dialog, IDC_IMAGE_ALT, u"Logo");
         ::SetDlgItemTextW(dialog, IDC_IMAGE_BORDER, u"2");
         ::SetDlgItemTextW(dialog, IDC_IMAGE_HSPACE, u"3");
         ::SetDlgItemTextW(dialog, IDC_IMAGE_VSPACE, u"4");
         PickCombo(dialog, IDC_IMAGE_ALIGN, 1);
       },
       "<p>Ver&nbsp;<img src=\"http://portal/logo.png\" alt=\"Logo\" align=\"left\" vspace=\"4\" "
       "hspace=\"3\" "
       "border=\"2\">precios</p>"},
      // What the image had is shown and kept, its spacing too; no alignment takes the attribute.
      {"image edited",
       "<p><img src=\"viejo.png\" alt=\"Viejo\" border=\"1\" hspace=\"5\" vspace=\"6\" align=\"right\"></p>",
       Whole(u"img"), ID_HTML_IMAGE, IDD_IMAGE, "viejo.png|Viejo|1|6|5|Derecha",
       [](HWND dialog) {
         ::SetDlgItemTextW(dialog, IDC_IMAGE_ALT, u"Nuevo");
         PickCombo(dialog, IDC_IMAGE_ALIGN, 0);
       },
       "<p><img src=\"viejo.png\" alt=\"Nuevo\" border=\"1\" hspace=\"5\" vspace=\"6\"></p>"},
      // Properties: the nearest link, image, table, row or cell at or above the selection.
      {"properties of a link's bold text", "<p><a href=\"a.htm\"><b>negrita</b></a></p>", Caret(u"b", 2),
       ID_HTML_PROPERTIES, IDD_HYPERLINK, "a.htm|No establecido|No pertenece al repositorio", [](HWND) {},
       "<p><a href=\"a.htm\" target=\"_self\"><b>negrita</b></a></p>"},
      {"properties of an image in a link", "<p><a href=\"a.htm\"><img src=\"i.png\"></a></p>", Whole(u"img"),
       ID_HTML_PROPERTIES, IDD_IMAGE, "i.png||0|0|0|No establecida", [](HWND) {},
       "<p><a href=\"a.htm\"><img src=\"i.png\" alt=\"\" vspace=\"0\" hspace=\"0\" border=\"0\"></a></p>"},
      {"properties of plain text", "<p>Ver <b>precios</b></p>", Caret(u"b", 2), ID_HTML_PROPERTIES, 0, "",
       nullptr, "<p>Ver <b>precios</b></p>"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_HR(S_OK,
              view->SetDocumentHTML(std::string("<html><head></head><body>") + c.html + "</body></html>"));
    Select(editor, c.select);
    int shown_dialog = 0;
    std::string shown;
    for (int id : {static_cast<int>(IDD_HYPERLINK), static_cast<int>(IDD_IMAGE)}) {
      RespondToDialog(id, [&, id](HWND dialog) {
        PumpUntilIdle();
        shown_dialog = id;
        if (id == static_cast<int>(IDD_HYPERLINK)) {
          HWND target = ::GetDlgItem(dialog, IDC_HYPERLINK_TARGET);
          char16_t entry[64] = {};
          ::SendMessageW(target, CB_GETLBTEXT,
                         static_cast<WPARAM>(::SendMessageW(target, CB_GETCURSEL, 0, 0)),
                         reinterpret_cast<LPARAM>(entry));
          shown = ItemText(dialog, IDC_HYPERLINK_ADDRESS) + "|" + Utf16ToUtf8(entry) + "|" +
                  ItemText(dialog, IDC_HYPERLINK_PATH);
        } else {
          HWND align = ::GetDlgItem(dialog, IDC_IMAGE_ALIGN);
          char16_t entry[64] = {};
          ::SendMessageW(align, CB_GETLBTEXT, static_cast<WPARAM>(::SendMessageW(align, CB_GETCURSEL, 0, 0)),
                         reinterpret_cast<LPARAM>(entry));
          shown = ItemText(dialog, IDC_IMAGE_SOURCE) + "|" + ItemText(dialog, IDC_IMAGE_ALT) + "|" +
                  ItemText(dialog, IDC_IMAGE_BORDER) + "|" + ItemText(dialog, IDC_IMAGE_VSPACE) + "|" +
                  ItemText(dialog, IDC_IMAGE_HSPACE) + "|" + Utf16ToUtf8(entry);
        }
        if (c.answer) c.answer(dialog);
        PumpUntilIdle();
        ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
      });
    }
    Command(document, c.command);
    EXPECT_EQ(c.dialog, shown_dialog);
    EXPECT_EQ(c.shown, shown);
    EXPECT_EQ(c.body, Body(Html(document)));
  }
}

// Cancelling leaves the text as it was; the commands' update handlers follow the selection.
TEST_F(HtmlEditorTest, TheLinkCommandsFollowTheSelection) {
  CZHtmlEditDoc* document = Open(u"Texto de prueba");
  ASSERT_NE(document, nullptr);
  CZHtmlEditView* view = document->EditView();
  HWND editor = view->Editor();
  const std::string text = "<html><head></head><body><p>Ver <a href=\"a.htm\">el sitio</a></p></body></html>";
  ASSERT_HR(S_OK, view->SetDocumentHTML(text));
  Select(editor, TextRange(u"p", 0, 3));
  EXPECT_TRUE(Update(document, ID_HTML_HYPERLINK).enabled);
  EXPECT_TRUE(Update(document, ID_HTML_IMAGE).enabled);
  EXPECT_FALSE(Update(document, ID_HTML_PROPERTIES).enabled);
  Select(editor, Caret(u"a", 2));
  EXPECT_TRUE(Update(document, ID_HTML_PROPERTIES).enabled);
  EXPECT_EQ(ID_HTML_HYPERLINK, view->PropertiesCommand());
  const std::string before = Html(document);
  RespondToDialog(IDD_HYPERLINK, [](HWND dialog) {
    ::SetDlgItemTextW(dialog, IDC_HYPERLINK_ADDRESS, u"");
    ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  });
  EXPECT_HR(S_FALSE, view->EditHyperlink());
  EXPECT_EQ(before, Html(document));
}

// The table commands on a small text, their dialogs answered: the text after them. Their
// changes are the dialogs', out of the engine's undo, and mark the text modified.
TEST_F(HtmlEditorTest, TheTableCommandsThroughTheirDialogs) {
  CZHtmlEditDoc* document = Open(u"Texto de prueba");
  ASSERT_NE(document, nullptr);
  CZHtmlEditView* view = document->EditView();
  HWND editor = view->Editor();
  const char* kGrid =
      "<table border=\"1\"><tbody><tr><td id=\"a\">a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr>"
      "</tbody></table>";
  const std::string kNewRow = "<tr><td width=\"50%\"></td><td width=\"50%\"></td></tr>";
  struct Case {
    const char* name;
    std::string html;
    std::u16string select;
    UINT command;
    int dialog;  // the template expected to open (0: none)
    std::function<void(HWND)> answer;
    std::string body;
  };
  const Case kCases[] = {
      {"table inserted inside a paragraph", "<p>Ver precios</p>", Caret(u"p", 4), ID_HTML_TABLE2, IDD_TABLE,
       [](HWND) {},
       "<p>Ver precios</p><table border=\"1\" cellpadding=\"1\" cellspacing=\"1\" width=\"300\"><tbody>" +
           kNewRow + kNewRow + kNewRow + "</tbody></table>"},
      {"no table in place of a selected image", "<p>x<img src=\"i.png\">y</p>", Whole(u"img"), ID_HTML_TABLE,
       0, nullptr, "<p>x<img src=\"i.png\">y</p>"},
      {"table properties of the selected table", kGrid, Whole(u"table"), ID_HTML_PROPERTIES, IDD_TABLE,
       [](HWND dialog) { ::SetDlgItemTextW(dialog, IDC_TABLE_BORDER, u"3"); },
       "<table border=\"3\" cellpadding=\"0\" cellspacing=\"0\"><tbody><tr><td id=\"a\">a</td><td>b</td></tr>"
       "<tr><td>c</td><td>d</td></tr></tbody></table>"},
      {"properties from a cell's text up to its cell",
       "<table><tbody><tr><td><b>negrita</b></td></tr></tbody></table>", Caret(u"b", 2), ID_HTML_PROPERTIES,
       IDD_CELL_PROPERTIES, [](HWND dialog) { ::SetDlgItemTextW(dialog, IDC_CELL_BG_COLOR, u"#ff0000"); },
       "<table><tbody><tr><td bgcolor=\"#ff0000\"><b>negrita</b></td></tr></tbody></table>"},
      {"a column and a row inserted after the caret's", kGrid, Caret(u"td", 0), ID_HTML_TABLE_INSERT,
       IDD_TABLE_INSERT,
       [](HWND dialog) {
         ::SetDlgItemTextW(dialog, IDC_INSERT_COLUMNS, u"1");
         ::SetDlgItemTextW(dialog, IDC_INSERT_ROWS, u"1");
       },
       "<table border=\"1\"><tbody><tr><td "
       "id=\"a\">a</td><td></td><td>b</td></tr><tr><td></td><td></td><td></td>"
       "</tr><tr><td>c</td><td></td><td>d</td></tr></tbody></table>"},
      {"no columns and rows with the caret outside any table", "<p>Ver precios</p>", Caret(u"p", 2),
       ID_HTML_TABLE_INSERT, 0, nullptr, "<p>Ver precios</p>"},
      {"no cell properties with the caret outside any cell", "<p>Ver precios</p>", Caret(u"p", 2),
       ID_HTML_CELL_PROPERTIES, 0, nullptr, "<p>Ver precios</p>"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_HR(S_OK, view->SetDocumentHTML("<html><head></head><body>" + c.html + "</body></html>"));
    document->SetModifiedFlag(FALSE);
    Select(editor, c.select);
    int shown_dialog = 0;
    for (int id : {static_cast<int>(IDD_TABLE), static_cast<int>(IDD_CELL_PROPERTIES),
                   static_cast<int>(IDD_TABLE_INSERT)}) {
      RespondToDialog(id, [&, id](HWND dialog) {
        PumpUntilIdle();
        shown_dialog = id;
        if (c.answer) c.answer(dialog);
        PumpUntilIdle();
        ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
      });
    }
    Command(document, c.command);
    EXPECT_EQ(c.dialog, shown_dialog);
    EXPECT_EQ(c.body, Body(Html(document)));
    EXPECT_EQ(c.dialog != 0, document->IsModified() == TRUE);
  }
}

// The table commands' update handlers follow the selection, in the context menu's submenus too.
TEST_F(HtmlEditorTest, TheTableCommandsFollowTheSelection) {
  CZHtmlEditDoc* document = Open(u"Texto de prueba");
  ASSERT_NE(document, nullptr);
  CZHtmlEditView* view = document->EditView();
  HWND editor = view->Editor();
  ASSERT_HR(S_OK,
            view->SetDocumentHTML("<html><head></head><body><p>Ver precios</p><table border=\"1\"><tbody>"
                                  "<tr><td>a</td><td>b</td></tr></tbody></table></body></html>"));
  struct Case {
    const char* name;
    std::u16string select;
    std::vector<UINT> enabled;  // of the table commands and properties, the enabled ones
  };
  const UINT kCommands[] = {ID_HTML_TABLE,           ID_HTML_TABLE2,
                            ID_HTML_TABLE_INSERT,    ID_HTML_TABLE_PROPERTIES,
                            ID_HTML_CELL_PROPERTIES, ID_HTML_PROPERTIES};
  const Case kCases[] = {
      {"caret in a paragraph", Caret(u"p", 2), {ID_HTML_TABLE, ID_HTML_TABLE2}},
      {"caret in a cell",
       Caret(u"td", 0),
       {ID_HTML_TABLE, ID_HTML_TABLE2, ID_HTML_TABLE_INSERT, ID_HTML_CELL_PROPERTIES, ID_HTML_PROPERTIES}},
      {"the table selected",
       Whole(u"table"),
       {ID_HTML_TABLE_INSERT, ID_HTML_TABLE_PROPERTIES, ID_HTML_PROPERTIES}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Select(editor, c.select);
    std::vector<UINT> enabled;
    for (UINT id : kCommands)
      if (Update(document, id).enabled) enabled.push_back(id);
    EXPECT_EQ(c.enabled, enabled);
  }

  // The context menu's submenus: their items with their states ("-" disabled).
  auto submenu_items = [&](const std::u16string& select) {
    Select(editor, select);
    std::vector<std::string> items;
    ContextMenu(view, [&](HWND popup) {
      HMENU menu = reinterpret_cast<HMENU>(::SendMessageW(popup, MN_GETHMENU, 0, 0));
      for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
        HMENU sub = ::GetSubMenu(menu, i);
        if (!sub) continue;
        // What the menu loop tells the owner as the submenu opens.
        view->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(sub), MAKELPARAM(i, 0));
        for (int j = 0; j < ::GetMenuItemCount(sub); ++j) {
          char16_t text[64] = {};
          ::GetMenuStringW(sub, static_cast<UINT>(j), text, 64, MF_BYPOSITION);
          const bool grayed = (::GetMenuState(sub, static_cast<UINT>(j), MF_BYPOSITION) & MF_GRAYED) != 0;
          items.push_back((grayed ? "-" : "") + Utf16ToUtf8(text));
        }
      }
      ::PostMessageW(popup, WM_KEYDOWN, VK_ESCAPE, 0);
    });
    return items;
  };
  EXPECT_EQ((std::vector<std::string>{"&Tabla...", "&Columnas y filas...", "&Tabla", "&Fila", "&Columna",
                                      "C&elda"}),
            submenu_items(Caret(u"td", 0)));
  // A table selected whole takes no new table in its place.
  EXPECT_EQ((std::vector<std::string>{"-&Tabla...", "&Columnas y filas...", "&Tabla", "&Fila", "&Columna",
                                      "C&elda"}),
            submenu_items(Whole(u"table")));
}

// A picture of the editor after a link and a table were put in through their commands.
TEST_F(HtmlEditorTest, PictureOfALinkAndATable) {
  CZHtmlEditDoc* document = Open(u"Texto de prueba");
  ASSERT_NE(document, nullptr);
  CZHtmlEditView* view = document->EditView();
  HWND editor = view->Editor();
  Frame()->ShowWindow(SW_SHOWNORMAL);
  ::MoveWindow(Frame()->m_hWnd, 0, 0, 800, 560, TRUE);
  RECT area{};
  ::GetClientRect(Frame()->m_hWndMDIClient, &area);
  ::MoveWindow(FrameOf(document)->m_hWnd, 0, 0, area.right, area.bottom, TRUE);
  ASSERT_HR(S_OK, view->SetDocumentHTML("<html><head></head><body><h1>Precios</h1>"
                                        "<p>Ver los precios del proceso de compras.</p></body></html>"));
  Select(editor, TextRange(u"p", 8, 15));
  RespondToDialog(IDD_HYPERLINK, [](HWND dialog) {
    ::SetDlgItemTextW(dialog, IDC_HYPERLINK_ADDRESS, u"http://www.ejemplo.com/precios.html");
    ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  });
  Command(document, ID_HTML_HYPERLINK);
  Select(editor, Caret(u"h1", 7));
  RespondToDialog(IDD_TABLE, [](HWND dialog) {
    ::SetDlgItemTextW(dialog, IDC_TABLE_BORDER, u"2");
    ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  });
  Command(document, ID_HTML_TABLE);
  const std::string html = Html(document);
  EXPECT_NE(std::string::npos,
            html.find("<a href=\"http://www.ejemplo.com/precios.html\" target=\"_self\">precios</a>"))
      << html;
  EXPECT_NE(std::string::npos, html.find("<table border=\"2\"")) << html;
  PumpUntil([] { return false; }, 400);
  const std::string png = UiTestOutputDir() + "/desktop_html_link_and_table.png";
  EXPECT_TRUE(SaveWindowScreenPng(Frame()->m_hWnd, png.c_str())) << png;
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
