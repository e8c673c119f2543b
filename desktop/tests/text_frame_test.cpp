// CZTextDocFrame: an object's plain text opened by the dispatcher in the main window, edited,
// saved into the object on the stand-in server, asked for before its workspace closes, and
// kept modified when the save fails.
#include "desktop/src/text_frame.h"

#include <gtest/gtest.h>

#include <functional>

#include "desktop/tests/app_fixture.h"
#include "interfaces/zcommon/zql.h"
#include "platform/com/stream.h"
#include "platform/sys/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/testing/message_recorder.h"
#include "platform/ui/testing/ui_test_env.h"
#include "testing/kbserver/src/sample.h"

namespace zelvo::desktop::testing {
namespace {

using zelvo::kbserver::Fault;
using zelvo::ui::testing::PumpUntilIdle;

constexpr const char16_t* kRootFolder = u"0F0F0F0FFFFF1100FF00FF00FF00FF00";
constexpr const char* kManualPath = "Andina Servicios S.A./Documentos/Manual de Calidad";
constexpr const char* kAddedLine = "3. Revisado por la Gerencia de Operaciones.\r\n";

class TextFrameTest : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    ASSERT_TRUE(StartApp({Shortcut("muestra"), "--exit-after-load"}));
    ASSERT_HR(S_OK, Frame()->GetWorkspace(workspace_.Out()));
    ASSERT_TRUE(workspace_);
    // The save question is answered from answer_ and counted.
    RespondToCaption(u"ZELVO Darlix", [this](HWND box) {
      char16_t text[256] = {};
      ::GetWindowTextW(::GetDlgItem(box, 0xFFFF), text, 256);
      questions_.push_back(Utf16ToUtf8(text));
      ::SendMessageW(::GetDlgItem(box, answer_), BM_CLICK, 0, 0);
    });
    RecordErrorDialogs();
  }

  ComPtr<IZObject> Find(IZWorkspace* workspace, const char* path) {
    ComPtr<IZObject> object;
    EXPECT_HR(S_OK,
              workspace->FindObjectFullName(Bstr(kRootFolder).Get(), Bstr(Utf8ToUtf16(path).c_str()).Get(),
                                            nullptr, zlvReadDefault, object.Out()))
        << path;
    return object;
  }

  /// Opens the manual through the dispatcher; the text frame it opened.
  CZTextDocFrame* OpenManual() {
    manual_ = Find(workspace_.Get(), kManualPath);
    if (!manual_) return nullptr;
    EXPECT_HR(S_OK, Frame()->OpenObject(manual_.Get(), nullptr, nullptr, u".txt", workspace_.Get()));
    PumpUntilIdle();
    return dynamic_cast<CZTextDocFrame*>(Frame()->MDIGetActive());
  }

  static HWND Edit(CZTextDocFrame* frame) {
    return frame && frame->Site() ? ::GetWindow(frame->Site()->ControlWindow(), GW_CHILD) : nullptr;
  }
  static std::string EditText(CZTextDocFrame* frame) {
    char16_t text[4096] = {};
    ::GetWindowTextW(Edit(frame), text, 4096);
    return Utf16ToUtf8(text);
  }
  /// Adds a line at the end of the text as typing does (the edit's text becomes modified).
  static void AddLine(CZTextDocFrame* frame) {
    HWND edit = Edit(frame);
    ASSERT_TRUE(edit);
    ::SendMessageW(edit, EM_SETSEL, 0x7FFFFFFF, 0x7FFFFFFF);
    std::u16string line = Utf8ToUtf16(kAddedLine);
    ::SendMessageW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(line.c_str()));
  }
  static HRESULT IsDirty(CZTextDocFrame* frame) {
    ComPtr<IPersistStreamInit> persist;
    HRESULT hr = frame->Site()->Control()->QueryInterface(IidOf<IPersistStreamInit>(), persist.OutVoid());
    if (FAILED(hr)) return hr;
    return persist->IsDirty();
  }
  /// The manual's content as the server keeps it in the administration state.
  std::string Stored() const {
    auto record = server_.Find(zelvo::kbserver::SampleId("dc.manual"), zelvo::kbserver::kAdminStateId);
    return record ? record->Part(ZPart::kContent) : "<none>";
  }
  int TextFrames() const {
    int count = 0;
    for (HWND child = ::GetWindow(Frame()->m_hWndMDIClient, GW_CHILD); child;
         child = ::GetWindow(child, GW_HWNDNEXT))
      count += dynamic_cast<CZTextDocFrame*>(CWnd::FromHandlePermanent(child)) ? 1 : 0;
    return count;
  }

  ComPtr<IZWorkspace> workspace_;
  ComPtr<IZObject> manual_;
  std::vector<std::string> questions_;
  int answer_ = IDCANCEL;
};

// "Manual de Calidad" opens in a text frame of the main window with its text; the line added
// and saved at the question reaches the server, and a second workspace reads it back.
TEST_F(TextFrameTest, TheManualIsEditedSavedAndReadBack) {
  const std::string before = Stored();
  ASSERT_EQ(0u, before.find("Manual de Calidad - revisi\xF3n 3"));
  CZTextDocFrame* frame = OpenManual();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(u"//Andina Servicios S.A./Documentos/Manual de Calidad", frame->GetTitle());
  EXPECT_EQ(static_cast<LONG_PTR>(IDC_TEXT_CONTROL),
            ::GetWindowLongPtrW(frame->Site()->ControlWindow(), GWLP_ID));
  EXPECT_EQ(0u, EditText(frame).find("Manual de Calidad - revisión 3"));
  EXPECT_HR(S_FALSE, IsDirty(frame));
  // The control fills the frame below its caption strip, also after a resize.
  RECT client{};
  ::GetClientRect(frame->m_hWnd, &client);
  RECT control{};
  ::GetWindowRect(frame->Site()->ControlWindow(), &control);
  EXPECT_EQ(client.right, control.right - control.left);
  ::MoveWindow(frame->m_hWnd, 0, 0, 420, 260, TRUE);
  PumpUntilIdle();
  ::GetClientRect(frame->m_hWnd, &client);
  ::GetWindowRect(frame->Site()->ControlWindow(), &control);
  EXPECT_EQ(client.right, control.right - control.left);
  EXPECT_EQ(client.bottom - frame->CaptionHeight(), control.bottom - control.top);

  AddLine(frame);
  EXPECT_HR(S_OK, IsDirty(frame));
  Frame()->ShowWindow(SW_SHOWNORMAL);
  frame->ShowWindow(SW_SHOWMAXIMIZED);
  PumpUntilIdle();
  const std::string png = UiTestOutputDir() + "/desktop_text_frame.png";
  EXPECT_TRUE(SaveWindowScreenPng(Frame()->m_hWnd, png.c_str())) << png;

  answer_ = IDYES;
  const std::string title = Utf16ToUtf8(frame->GetTitle());
  frame->SendMessage(WM_COMMAND, 57602);
  PumpUntilIdle();
  ASSERT_EQ(1u, questions_.size());
  EXPECT_EQ("¿Desea guardar los cambios de " + title + "?", questions_[0]);
  EXPECT_TRUE(errors_shown_.empty());
  EXPECT_EQ(0, TextFrames());
  // The loaded text ended its lines in "\n" alone: the added line is saved so too.
  const std::string after = Stored();
  EXPECT_EQ(before + "3. Revisado por la Gerencia de Operaciones.\n", after);

  // A second workspace of the same knowledge base reads the saved text.
  ComPtr<IZKnowledgeBase> base;
  ASSERT_HR(S_OK, workspace_->get_KnowledgeBase(base.Out()));
  ComPtr<IZWorkspace> second;
  ASSERT_HR(S_OK, base->CreateWorkspace(Bstr(u"00000000000000000000000000000000").Get(), FALSE, nullptr,
                                        second.Out()));
  ASSERT_TRUE(second);
  ComPtr<IZObject> again = Find(second.Get(), kManualPath);
  ASSERT_TRUE(again);
  ComPtr<IZQL> query;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZQL, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZQL>(), query.OutVoid()));
  ASSERT_HR(S_OK, query->FindObject(again.Get(), ZMASK_ID));
  ASSERT_HR(S_OK, query->AddFields(ZMASK_CONTENT));
  ComPtr<IZObjects> read;
  ASSERT_HR(S_OK, second->ReadObjects(query.Get(), nullptr, zlvReadDefault, read.Out()));
  ComPtr<IStream> content;
  ASSERT_HR(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, content.Out()));
  ASSERT_HR(S_OK, again->SaveContent(content.Get()));
  ASSERT_HR(S_OK, content->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr));
  std::string read_back(after.size() + 16, '\0');
  ULONG got = 0;
  ASSERT_HR(S_OK, content->Read(read_back.data(), static_cast<ULONG>(read_back.size()), &got));
  read_back.resize(got);
  EXPECT_EQ(after, read_back);
  EXPECT_HR(S_OK, second->Close());
}

// Closing the workspace with the text unsaved asks once: Cancel keeps the workspace, the
// frame and its text; No lets both go without a second question and writes nothing. The
// same through a state switch of the holder and through the workspace's own Close event.
TEST_F(TextFrameTest, AClosingWorkspaceAsksOnceForTheUnsavedText) {
  struct Case {
    const char* what;
    std::function<HRESULT()> close;
    HRESULT cancelled;  // what the close answers after Cancel
  };
  const Case kCases[] = {
      {"a state switch",
       [this] { return Frame()->StateBar().OpenWorkspace(zelvo::kbserver::SampleId("proy.pedidos")); },
       CZStateToolBar::kKeptByUser},
      {"the workspace's Close", [this] { return workspace_->Close(); }, ZIO_E_CLOSE_VETOED},
  };
  const std::string before = Stored();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    workspace_.Reset();
    ASSERT_HR(S_OK, Frame()->GetWorkspace(workspace_.Out()));
    CZTextDocFrame* frame = OpenManual();
    ASSERT_NE(frame, nullptr);
    AddLine(frame);
    questions_.clear();
    errors_shown_.clear();

    answer_ = IDCANCEL;
    EXPECT_HR(c.cancelled, c.close());
    PumpUntilIdle();
    EXPECT_EQ(1u, questions_.size());
    ComPtr<IZWorkspace> held;
    ASSERT_HR(S_OK, Frame()->GetWorkspace(held.Out()));
    EXPECT_EQ(held.Get(), workspace_.Get());
    ASSERT_EQ(1, TextFrames());
    EXPECT_HR(S_OK, IsDirty(frame));
    EXPECT_NE(std::string::npos, EditText(frame).find("3. Revisado"));

    answer_ = IDNO;
    questions_.clear();
    EXPECT_HR(S_OK, c.close());
    PumpUntilIdle();
    EXPECT_EQ(1u, questions_.size());
    EXPECT_EQ(0, TextFrames());
    EXPECT_EQ(before, Stored());
    EXPECT_TRUE(errors_shown_.empty());
  }
}

// Closing all windows, or the program, with the text unsaved asks first; Cancel keeps every
// window open (the program too), No closes the text without saving it.
TEST_F(TextFrameTest, ClosingTheWindowsOrTheProgramAsksForTheUnsavedText) {
  const std::string before = Stored();
  CZTextDocFrame* frame = OpenManual();
  ASSERT_NE(frame, nullptr);
  AddLine(frame);
  struct Case {
    const char* what;
    UINT message;
    WPARAM command;
  };
  const Case kCases[] = {{"close all windows", WM_COMMAND, ID_CLOSE_ALL_WINDOWS},
                         {"the program", WM_CLOSE, 0}};
  answer_ = IDCANCEL;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    questions_.clear();
    Frame()->SendMessage(c.message, c.command);
    PumpUntilIdle();
    EXPECT_EQ(1u, questions_.size());
    ASSERT_TRUE(::IsWindow(Frame()->m_hWnd));
    EXPECT_EQ(1, TextFrames());
  }
  answer_ = IDNO;
  questions_.clear();
  Frame()->SendMessage(WM_COMMAND, ID_CLOSE_ALL_WINDOWS);
  PumpUntilIdle();
  EXPECT_EQ(1u, questions_.size());
  EXPECT_EQ(0, TextFrames());
  EXPECT_EQ(before, Stored());
}

// A save whose flush the server refuses shows the failure; the text stays in its frame,
// modified, the workspace keeps no change of it, and the next save goes through.
TEST_F(TextFrameTest, AFailedFlushKeepsTheTextModified) {
  const std::string before = Stored();
  CZTextDocFrame* frame = OpenManual();
  ASSERT_NE(frame, nullptr);
  AddLine(frame);
  server_.InjectFault(Fault::Soap(0xC1000042, "Sin lugar", "Flush"));
  answer_ = IDYES;
  frame->SendMessage(WM_CLOSE);
  PumpUntilIdle();
  EXPECT_EQ(1u, questions_.size());
  ASSERT_EQ(1u, errors_shown_.size());
  ASSERT_EQ(1, TextFrames());
  EXPECT_HR(S_OK, IsDirty(frame));
  EXPECT_NE(std::string::npos, EditText(frame).find("3. Revisado"));
  EXPECT_EQ(before, Stored());
  // What the failed save recorded is not left for another window's flush to write.
  EXPECT_HR(S_OK, workspace_->Flush());
  EXPECT_EQ(before, Stored());

  frame->SendMessage(WM_CLOSE);
  PumpUntilIdle();
  EXPECT_EQ(2u, questions_.size());
  EXPECT_EQ(1u, errors_shown_.size());
  EXPECT_EQ(0, TextFrames());
  EXPECT_NE(std::string::npos, Stored().find("3. Revisado por la Gerencia de Operaciones."));
}

// A frame whose opening fails is destroyed and the failure answered; a kind in other case
// letters or ".mht" opens the frame too, and no object is refused at once.
TEST_F(TextFrameTest, TheDispatcherOpensTextKindsAndDropsAFrameThatFails) {
  ComPtr<IZObject> manual = Find(workspace_.Get(), kManualPath);
  ASSERT_TRUE(manual);
  for (const char16_t* kind : {u".TXT", u".mht", u".txtx"}) {
    SCOPED_TRACE(Utf16ToUtf8(kind));
    EXPECT_HR(S_OK, Frame()->OpenObject(manual.Get(), nullptr, nullptr, kind, workspace_.Get()));
    PumpUntilIdle();
    EXPECT_EQ(1, TextFrames());
    Frame()->MDIGetActive()->SendMessage(WM_CLOSE);
    PumpUntilIdle();
    EXPECT_EQ(0, TextFrames());
  }
  EXPECT_TRUE(questions_.empty());
  server_.InjectFault(Fault::Soap(0xC1000042, "Sin lugar", "ReadObjects"));
  EXPECT_TRUE(FAILED(Frame()->OpenObject(manual.Get(), nullptr, nullptr, u".txt", workspace_.Get())));
  PumpUntilIdle();
  EXPECT_EQ(0, TextFrames());
  EXPECT_HR(E_INVALIDARG, Frame()->OpenObject(manual.Get(), nullptr, nullptr, u".txt", nullptr));
}

// The text the frame opens is the object's as the server holds it now: an object without
// content opens an empty text, but one the workspace's server no longer answers is not opened
// at all, so that no stale or blank text can be saved over the real one.
TEST_F(TextFrameTest, OnlyAnObjectReadAgainOpensAndOnlyAnEmptyOneAsAnEmptyText) {
  ComPtr<IZObject> empty =
      Find(workspace_.Get(), "Andina Servicios S.A./Documentos/Procedimiento de Compras");
  ASSERT_TRUE(empty);
  EXPECT_HR(S_OK, Frame()->OpenObject(empty.Get(), nullptr, nullptr, u".txt", workspace_.Get()));
  PumpUntilIdle();
  auto* frame = dynamic_cast<CZTextDocFrame*>(Frame()->MDIGetActive());
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ("", EditText(frame));
  frame->SendMessage(WM_CLOSE);
  PumpUntilIdle();
  EXPECT_EQ(0, TextFrames());

  // A text kept only in a project: the administration's workspace does not see it.
  auto manual = server_.Find(zelvo::kbserver::SampleId("dc.manual"), zelvo::kbserver::kAdminStateId);
  ASSERT_TRUE(manual);
  zelvo::kbserver::ObjectRecord draft = *manual;
  draft.id = zelvo::kbserver::IdFromName("borrador-del-proyecto");
  draft.state = zelvo::kbserver::SampleId("proy.pedidos");
  draft.SetUtf8(ZPart::kName, "Borrador del Proyecto");
  server_.Seed(draft);
  ComPtr<IZKnowledgeBase> base;
  ASSERT_HR(S_OK, workspace_->get_KnowledgeBase(base.Out()));
  ComPtr<IZWorkspace> project;
  ASSERT_HR(S_OK, base->CreateWorkspace(Bstr(Utf8ToUtf16(zelvo::kbserver::IdText(draft.state)).c_str()).Get(),
                                        FALSE, nullptr, project.Out()));
  ComPtr<IZObject> seen = Find(project.Get(), "Andina Servicios S.A./Documentos/Borrador del Proyecto");
  ASSERT_TRUE(seen);
  EXPECT_HR(ZIO_E_PATH_NOT_FOUND,
            Frame()->OpenObject(seen.Get(), nullptr, nullptr, u".txt", workspace_.Get()));
  PumpUntilIdle();
  EXPECT_EQ(0, TextFrames());
  EXPECT_HR(S_OK, Frame()->OpenObject(seen.Get(), nullptr, nullptr, u".txt", project.Get()));
  PumpUntilIdle();
  EXPECT_EQ(1, TextFrames());
  Frame()->MDIGetActive()->SendMessage(WM_CLOSE);
  PumpUntilIdle();
  errors_shown_.clear();
  EXPECT_HR(S_OK, project->Close());
}

// A full name longer than 259 characters is cut there, one character earlier when the cut would
// split a character written as a surrogate pair.
TEST_F(TextFrameTest, ALongTitleIsCutBetweenCharacters) {
  const std::u16string folder = u"//Andina Servicios S.A./Documentos/";
  auto manual = server_.Find(zelvo::kbserver::SampleId("dc.manual"), zelvo::kbserver::kAdminStateId);
  ASSERT_TRUE(manual);
  struct Case {
    const char* what;
    size_t before;  // name characters before the pair
    size_t title;   // the title's length
  };
  // The pair at the cut (title characters 258 and 259), and one place earlier.
  const Case kCases[] = {{"split", 258 - folder.size(), 258}, {"whole", 257 - folder.size(), 259}};
  int n = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::u16string name = std::u16string(c.before, u'a') + u"\U0001F4C4" + std::u16string(20, u'b');
    zelvo::kbserver::ObjectRecord text = *manual;
    text.id = zelvo::kbserver::IdFromName("titulo-largo-" + std::to_string(n++));
    text.SetUtf8(ZPart::kName, Utf16ToUtf8(name));
    server_.Seed(text);
    ComPtr<IZObject> object =
        Find(workspace_.Get(), ("Andina Servicios S.A./Documentos/" + Utf16ToUtf8(name)).c_str());
    ASSERT_TRUE(object);
    ASSERT_HR(S_OK, Frame()->OpenObject(object.Get(), nullptr, nullptr, u".txt", workspace_.Get()));
    PumpUntilIdle();
    auto* frame = dynamic_cast<CZTextDocFrame*>(Frame()->MDIGetActive());
    ASSERT_NE(frame, nullptr);
    const std::u16string title = frame->GetTitle();
    EXPECT_EQ(c.title, title.size());
    EXPECT_EQ((folder + name).substr(0, c.title), title);
    frame->SendMessage(WM_CLOSE);
    PumpUntilIdle();
  }
}

}  // namespace
}  // namespace zelvo::desktop::testing
