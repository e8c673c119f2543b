// The user's own Cancel while the workspace is to close: at a state switch from the state box
// and at Cerrar base, an edited text kept unsaved keeps the workspace open; nothing is shown as
// an error, and the state box shows the state that is still open.
#include <gtest/gtest.h>

#include <functional>

#include "desktop/src/text_frame.h"
#include "desktop/tests/app_fixture.h"
#include "platform/sys/text.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/testing/message_recorder.h"
#include "testing/kbserver/src/sample.h"

namespace zelvo::desktop::testing {
namespace {

using zelvo::ui::testing::PumpUntilIdle;

constexpr const char16_t* kRootFolder = u"0F0F0F0FFFFF1100FF00FF00FF00FF00";

class KeptStateTest : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    ASSERT_TRUE(StartApp({Shortcut("muestra"), "--exit-after-load"}));
    AnswerSaveQuestions(IDCANCEL);
  }
  /// The save questions are answered with button and counted; error dialogs are recorded.
  void AnswerSaveQuestions(int button) {
    ClearModalResponders();
    RespondToCaption(u"ZELVO Darlix", [this, button](HWND box) {
      ++questions_;
      ::SendMessageW(::GetDlgItem(box, button), BM_CLICK, 0, 0);
    });
    RecordErrorDialogs();
  }

  ComPtr<IZWorkspace> Workspace() {
    ComPtr<IZWorkspace> workspace;
    EXPECT_HR(S_OK, Frame()->GetWorkspace(workspace.Out()));
    return workspace;
  }
  static ZID StateOf(IZWorkspace* workspace) {
    ComPtr<IZObject> state;
    ZID id{};
    if (workspace && SUCCEEDED(workspace->get_State(state.Out())) && state) (void)state->GetId(ZMASK_ID, &id);
    return id;
  }
  /// The state the box shows (its selected item's object); all-zero when it shows none.
  ZID ShownState() {
    HWND combo = Frame()->StateBar().StateCombo();
    const LRESULT selected = ::SendMessageW(combo, CB_GETCURSEL, 0, 0);
    if (selected < 0) return ZID{};
    const LRESULT data = ::SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(selected), 0);
    ZID id{};
    if (data != CB_ERR && data != 0) (void)reinterpret_cast<IZObject*>(data)->GetId(ZMASK_ID, &id);
    return id;
  }
  /// The sample's manual opened as a text and edited as typing does; its frame.
  CZTextDocFrame* EditedManual(IZWorkspace* workspace) {
    ComPtr<IZObject> manual;
    EXPECT_HR(S_OK, workspace->FindObjectFullName(Bstr(kRootFolder).Get(),
                                                  Bstr(u"Andina Servicios S.A./Documentos/Manual de Calidad").Get(),
                                                  nullptr, zlvReadDefault, manual.Out()));
    if (!manual) return nullptr;
    EXPECT_HR(S_OK, Frame()->OpenObject(manual.Get(), nullptr, nullptr, u".txt", workspace));
    PumpUntilIdle();
    auto* frame = dynamic_cast<CZTextDocFrame*>(Frame()->MDIGetActive());
    HWND edit = frame && frame->Site() ? ::GetWindow(frame->Site()->ControlWindow(), GW_CHILD) : nullptr;
    if (!edit) return nullptr;
    ::SendMessageW(edit, EM_SETSEL, 0x7FFFFFFF, 0x7FFFFFFF);
    ::SendMessageW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(u"Revisado.\r\n"));
    return frame;
  }

  int questions_ = 0;
};

TEST_F(KeptStateTest, CancelAtASwitchOrAtCerrarBaseShowsNoErrorAndTheStateStillOpen) {
  struct Case {
    const char* what;
    std::function<void()> close;
  };
  const Case kCases[] = {
      // The user picks another state in the box (the switch runs once the queue does).
      {"a state switch",
       [this] { ASSERT_HR(S_OK, Frame()->StateBar().SelectState(zelvo::kbserver::SampleId("proy.pedidos"))); }},
      {"Cerrar base", [this] { Frame()->SendMessage(WM_COMMAND, ID_CLOSE_KNOWLEDGE_BASE); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ComPtr<IZWorkspace> workspace = Workspace();
    ASSERT_TRUE(workspace);
    const ZID open_state = StateOf(workspace.Get());
    ASSERT_NE(EditedManual(workspace.Get()), nullptr);
    questions_ = 0;
    errors_shown_.clear();

    c.close();
    PumpUntilIdle();
    EXPECT_EQ(1, questions_);
    EXPECT_TRUE(errors_shown_.empty()) << errors_shown_.front();
    EXPECT_EQ(Workspace().Get(), workspace.Get());
    EXPECT_TRUE(InlineIsEqualZID(ShownState(), open_state)) << "the box shows another state";
    ASSERT_TRUE(Frame()->MDIGetActive()) << "the edited text went";
    // The text goes without saving, for the next case.
    AnswerSaveQuestions(IDNO);
    Frame()->SendMessage(WM_COMMAND, ID_CLOSE_ALL_WINDOWS);
    PumpUntilIdle();
    AnswerSaveQuestions(IDCANCEL);
    ASSERT_FALSE(Frame()->MDIGetActive());
  }
}

}  // namespace
}  // namespace zelvo::desktop::testing
