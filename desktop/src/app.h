// CZApp: the desktop program's application. Start-up (the resource file, the component
// runtime, the profile, the main frame, the command line), the opening of a knowledge base from
// a shortcut file, an internet shortcut or a typed address, and the application's commands.
#pragma once

#include <string>

#include "interfaces/zio/zio.h"
#include "platform/ui/framework.h"

namespace zelvo::desktop {

class CZMainFrame;

/// The command line: an optional shortcut file or address, and the test hooks
/// --exit-after-load, --screenshot FILE and --script FILE.
class CZCommandLineInfo : public CCommandLineInfo {
 public:
  void ParseParam(const char16_t* param, BOOL flag, BOOL last) override;

  bool exit_after_load = false;
  std::u16string screenshot;
  std::u16string script;
  /// An option the program does not know, or one missing its value (empty when none).
  std::u16string bad_option;

 private:
  std::u16string* pending_value_ = nullptr;
};

class CZApp : public CWinApp {
 public:
  CZApp();
  ~CZApp() override;

  BOOL InitInstance() override;
  int ExitInstance() override;
  /// The first idle pass after start-up runs the test hooks (--exit-after-load, --script).
  BOOL OnIdle(LONG count) override;

  /// Opens the knowledge base of a shortcut file (".zkb", ".xml", ".url") or an address and
  /// hands it to the workspace holder. S_FALSE when Open answered it (nothing changed).
  [[nodiscard]] HRESULT OpenKnowledgeBase(const char16_t* path);
  /// Closes every MDI child and every document (the command 32810). Text frames and documents
  /// with unsaved changes ask their save question first; a Cancel keeps every window open.
  void CloseAllWindows();

  CZMainFrame* MainFrame() const;
  /// The menu and accelerators 118 every child frame shares.
  HMENU SharedMenu() const { return shared_menu_; }
  HACCEL SharedAccelerators() const { return shared_accelerators_; }
  /// The document templates of external documents (302) and of HTML texts (119).
  CDocTemplate* ContainerTemplate() const { return container_template_; }
  CDocTemplate* HtmlTemplate() const { return html_template_; }
  /// The shortcut file the open knowledge base came from (empty after a typed address or when
  /// none is open): what the properties command acts on.
  const std::u16string& ShortcutPath() const { return shortcut_path_; }
  /// The command line as parsed at start-up.
  const CZCommandLineInfo& CommandLine() const { return command_line_; }

 protected:
  void OnFileNew();
  void OnUpdateFileNew(CCmdUI* cmd_ui);
  void OnFileOpen();
  BOOL OnOpenRecent(UINT id);
  void OnAppAbout();
  void OnCloseKnowledgeBase();
  void OnCloseAllWindows();
  void OnKnowledgeBaseProperties();
  void OnAppHelp();
  void OnOpenAddress();
  void OnServerHomePage();
  void OnUpdateNeedsWorkspace(CCmdUI* cmd_ui);
  void OnUpdateKnowledgeBaseProperties(CCmdUI* cmd_ui);

  [[nodiscard]] HRESULT CloseKnowledgeBase();
  [[nodiscard]] HRESULT ServerHomePage();
  [[nodiscard]] HRESULT KnowledgeBaseProperties();
  /// The title string 57344, else the program's file name.
  std::u16string ApplicationTitle() const;
  void ShowFailure(HRESULT code);
  /// The hooks of the first idle pass; answers the exit code when the program is to end now.
  int RunHooks();

 private:
  HMENU shared_menu_ = nullptr;
  HACCEL shared_accelerators_ = nullptr;
  // The container and HTML editor templates, owned by the application's list of templates.
  CDocTemplate* container_template_ = nullptr;
  CDocTemplate* html_template_ = nullptr;
  std::u16string shortcut_path_;
  CZCommandLineInfo command_line_;
  HRESULT command_line_result_ = S_OK;
  bool hooks_ran_ = false;
  bool com_initialized_ = false;
  DECLARE_MESSAGE_MAP()
};

/// The application object (null outside the program and the tests that make one).
CZApp* ZApp();

}  // namespace zelvo::desktop
