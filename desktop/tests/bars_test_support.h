// What the toolbar tests share: an MDI frame that carries "Principal" and "Ver" as the main
// frame does (the zoom combo's Enter taken before translation), an application whose "close
// all windows" command closes the children and counts, and the stand-in server on loopback
// with its sample, reached through a real knowledge base.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/src/main_frame.h"
#include "desktop/src/tool_bars.h"
#include "interfaces/zio/zio.h"
#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/text.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/framework.h"
#include "platform/ui/testing/message_recorder.h"
#include "platform/ui/testing/ui_test_env.h"
#include "testing/hr_matchers.h"
#include "testing/kbserver/kbserver.h"
#include "testing/kbserver/src/sample.h"
#include "testing/registry_sandbox.h"

namespace zelvo::desktop::bars_testing {

using zelvo::ui::testing::PumpUntilIdle;

/// The application: its name is the program's title (the caption of its message boxes), and
/// "close all windows" (32810) destroys every MDI child and counts.
class BarsApp : public CWinApp {
 public:
  BarsApp() : CWinApp(u"ZELVO Darlix") {}
  int close_all = 0;
  void OnCloseAllWindows();
  DECLARE_MESSAGE_MAP()
};

/// The frame: "Principal" docked at the top, "Ver" beside it; Enter in the zoom combo goes to
/// the bar before translation.
class BarsFrame : public CMDIFrameWnd {
 public:
  CZStateToolBar state_bar;
  CZZoomToolBar zoom_bar;
  int OnCreate(CREATESTRUCTW* create) override;
  BOOL PreTranslateMessage(MSG* msg) override;
};

/// The frame and application over the test program's resources (zelvo.zrc), a registry sandbox
/// with ZERROR, ZCONTROL, ZCOMMON and ZIO, and the stand-in server with the sample.
class BarsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  /// A knowledge base on the stand-in server (not yet open).
  ComPtr<IZKnowledgeBase> NewKnowledgeBase();
  /// A field of the held workspace's state (ZMASK_ID, ZMASK_CLASS); all-zero without one.
  ZID CurrentStateField(ULONG mask);
  ZID CurrentState() { return CurrentStateField(ZMASK_ID); }
  ZID CurrentStateClass() { return CurrentStateField(ZMASK_CLASS); }
  ZID Mode();
  /// The texts of the state combo's items, and the image of each ("text|image").
  std::vector<std::string> StateItems();
  int StateSelection();
  /// Selects item index of the state combo as a user's choice does (the combo notifies the bar).
  void ChooseState(int index);
  /// Answers every error dialog from now on with OK, keeping what each showed ("code|text" of
  /// its first row).
  void RecordErrorDialogs();

  zelvo::testing::RegistrySandbox sandbox_;
  zelvo::kbserver::KbServer server_;
  BarsApp* app_ = nullptr;
  BarsFrame* frame_ = nullptr;
  std::vector<std::string> errors_shown_;
};

/// The sample's state of key, and the administration state.
ZID SampleState(const char* key);
std::string Utf8(std::u16string_view text);

}  // namespace zelvo::desktop::bars_testing
