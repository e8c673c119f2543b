// What the desktop program's in-process tests share: a registry of their own with the
// libraries the program creates registered, the stand-in server with the sample knowledge base,
// and the application started as the program starts it (with the arguments a test gives).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "desktop/src/app.h"
#include "desktop/src/diagram_frame.h"
#include "desktop/src/main_frame.h"
#include "testing/hr_matchers.h"
#include "testing/kbserver/kbserver.h"
#include "testing/registry_sandbox.h"

namespace zelvo::desktop::testing {

/// The error dialog's template (from the dialog library).
constexpr int kErrorDialog = 247;
/// The login dialog's template and fields.
constexpr int kLoginDialog = 240;
constexpr int kLoginUser = 243;
constexpr int kLoginPassword = 246;
constexpr int kLoginMessage = 258;

/// The HTML engine's bound for each call and each load in these tests (SetHtmlEditCallBoundForTesting):
/// a loaded machine may take long over a large text. A test of the bound itself sets one of its
/// own and puts this one back.
constexpr int kTestEngineBoundMs = 120000;

/// The program's profile under HKEY_CURRENT_USER.
constexpr const char16_t* kProfileKey = u"Software\\ZELVO\\ZELVO Darlix";

/// The object's content as the workspace reads it from the server (a query on its identifier
/// with the content field); "<unread>" when it cannot be read.
std::string ReadContent(IZWorkspace* workspace, IZObject* object);

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  /// Starts the application with the arguments (after the program's name); false when
  /// InitInstance failed.
  bool StartApp(const std::vector<std::string>& arguments);
  /// Closes the main window (as its close box does) and ends the application.
  void StopApp();
  CZMainFrame* Frame() const { return app_ ? app_->MainFrame() : nullptr; }

  /// A shortcut file named name (".zkb" appended unless it has an extension) that leads to the
  /// server, with inner markup inside.
  std::string Shortcut(const std::string& name, const std::string& inner = "") const;
  /// A value of the program's profile ("<missing>" when absent), and its writing.
  std::u16string Profile(const char16_t* section, const char16_t* entry) const;
  void SetProfile(const char16_t* section, const char16_t* entry, const std::u16string& value);
  /// Answers every error dialog by closing it; the codes shown are kept in errors_shown_.
  void RecordErrorDialogs();

  // Diagram frames.
  /// The main frame's diagram frames, the active one first.
  std::vector<CZDiagramFrame*> DiagramFrames() const;
  /// The class identifier of the frame's view control; all-zero when it holds none.
  static CLSID ViewClassOf(CZDiagramFrame* frame);
  /// The object at path below the sample's root folder, in the held workspace; null when none.
  ComPtr<IZObject> SampleObject(const char* path);

  zelvo::testing::RegistrySandbox sandbox_;
  zelvo::kbserver::KbServer server_;
  std::unique_ptr<CZApp> app_;
  std::vector<std::string> errors_shown_;
};

}  // namespace zelvo::desktop::testing
