#include "desktop/src/app.h"

#include <cstdio>
#include <filesystem>

#include "common/shared/zshared.h"
#include "desktop/src/container.h"
#include "desktop/src/frame_helpers.h"
#include "desktop/src/html_doc.h"
#include "desktop/src/html_frame.h"
#include "desktop/src/html_view.h"
#include "desktop/src/main_frame.h"
#include "desktop/src/outside_copies.h"
#include "desktop/src/script_runner.h"
#include "desktop/src/splash.h"
#include "desktop/src/start_probe.h"
#include "desktop/src/text_frame.h"
#include "desktop/src/url_dialog.h"
#include "platform/com/com_ptr.h"
#include "platform/com/com_runtime.h"
#include "platform/com/connection_points.h"
#include "platform/com/stream.h"
#include "platform/sys/message_file.h"
#include "platform/sys/module.h"
#include "platform/sys/text.h"
#include "platform/sys/win_errors.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/resources.h"
#include "platform/ui/shell.h"

namespace zelvo::desktop {

namespace {

/// The server's refusal of the credentials sent (HTTP 401, as the client reports it).
constexpr HRESULT kCredentialsRefused = static_cast<HRESULT>(0xC0400191u);
/// The login dialogs one step of an opening shows at most while the server refuses what the
/// user typed.
constexpr int kMostLogins = 3;

/// Runs step (a call that may reach the server) again while the server refuses credentials
/// typed during it: they are forgotten, so that the next try asks with the login dialog
/// again, until kMostLogins dialogs were answered. Answers the last try's result; a Cancel in
/// the dialog ends it as the client says (the login cancelled).
template <class Step>
HRESULT WithLoginRetries(CZMainFrame* frame, IZKnowledgeBase* knowledge_base, Step step) {
  for (int answered = 0;;) {
    const int before = frame->LoginsAnswered();
    const HRESULT hr = step();
    const int typed = frame->LoginsAnswered() - before;
    answered += typed;
    if (hr != kCredentialsRefused || typed == 0 || answered >= kMostLogins) return hr;
    // The user name stays for the next dialog; the password refused goes.
    const Bstr realm(frame->LastLoginRealm());
    const HRESULT forgotten = knowledge_base->put_Password(realm.Get(), Bstr(u"").Get());
    if (FAILED(forgotten)) return forgotten;
    frame->NoteLoginRefused(frame->LastLoginRealm());
    SetErrorInfo(0, nullptr);
  }
}

constexpr UINT kOpenFileBufferSize = 260;
/// The help context of the help command (the main frame's topic).
constexpr DWORD_PTR kHelpContext = 0x50012;
constexpr const char16_t* kHelpFile = u"zelvo.chm";
constexpr const char16_t* kHomePage = u"colbrey.zht";

/// The file name of a path (what follows the last "/").
std::string FileNameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

/// Whether the path names a shortcut file by its extension (".zkb", ".xml" or ".url", any case).
bool IsShortcutFile(std::u16string_view path) {
  if (path.size() < 4) return false;
  std::u16string tail(path.substr(path.size() - 4));
  for (char16_t& c : tail) c = (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  return tail == u".zkb" || tail == u".xml" || tail == u".url";
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The command line

void CZCommandLineInfo::ParseParam(const char16_t* param, BOOL flag, BOOL last) {
  std::u16string text(param ? param : u"");
  if (pending_value_) {
    *pending_value_ = flag ? u"-" + text : text;
    pending_value_ = nullptr;
    return;
  }
  if (flag) {
    // Options are written with two dashes; the framework has taken off the first.
    if (text == u"-exit-after-load") {
      exit_after_load = true;
    } else if (text == u"-screenshot" || text == u"-script") {
      pending_value_ = text == u"-screenshot" ? &screenshot : &script;
      if (last) bad_option = u"-" + text;
    } else if (bad_option.empty()) {
      bad_option = u"-" + text;
    }
    return;
  }
  CCommandLineInfo::ParseParam(param, flag, last);
}

// ---------------------------------------------------------------------------------------------
// CZApp

BEGIN_MESSAGE_MAP(CZApp, CWinApp)
ON_COMMAND(ID_FILE_NEW, &CZApp::OnFileNew)
ON_UPDATE_COMMAND_UI(ID_FILE_NEW, &CZApp::OnUpdateFileNew)
ON_COMMAND(ID_FILE_OPEN, &CZApp::OnFileOpen)
ON_COMMAND_EX_RANGE(ID_FILE_MRU_FILE1, ID_FILE_MRU_FILE16, &CZApp::OnOpenRecent)
ON_COMMAND(ID_APP_ABOUT, &CZApp::OnAppAbout)
ON_COMMAND(ID_CLOSE_KNOWLEDGE_BASE, &CZApp::OnCloseKnowledgeBase)
ON_UPDATE_COMMAND_UI(ID_CLOSE_KNOWLEDGE_BASE, &CZApp::OnUpdateNeedsWorkspace)
ON_COMMAND(ID_CLOSE_ALL_WINDOWS, &CZApp::OnCloseAllWindows)
ON_COMMAND(ID_KNOWLEDGE_BASE_PROPERTIES, &CZApp::OnKnowledgeBaseProperties)
ON_UPDATE_COMMAND_UI(ID_KNOWLEDGE_BASE_PROPERTIES, &CZApp::OnUpdateKnowledgeBaseProperties)
ON_COMMAND(ID_APP_HELP, &CZApp::OnAppHelp)
ON_COMMAND(ID_OPEN_ADDRESS, &CZApp::OnOpenAddress)
ON_COMMAND(ID_SERVER_HOME_PAGE, &CZApp::OnServerHomePage)
ON_UPDATE_COMMAND_UI(ID_SERVER_HOME_PAGE, &CZApp::OnUpdateNeedsWorkspace)
END_MESSAGE_MAP()

CZApp::CZApp() = default;

CZApp::~CZApp() {
  if (shared_menu_) ::DestroyMenu(shared_menu_);
  if (shared_accelerators_) ::DestroyAcceleratorTable(shared_accelerators_);
}

CZApp* ZApp() { return dynamic_cast<CZApp*>(AfxGetApp()); }

CZMainFrame* CZApp::MainFrame() const { return dynamic_cast<CZMainFrame*>(m_pMainWnd); }

std::u16string CZApp::ApplicationTitle() const {
  std::u16string title;
  if (LoadStringText(AfxGetResourceHandle(), AFX_IDS_APP_TITLE, &title) && !title.empty()) return title;
  std::string name = FileNameOf(ModuleFilePath(nullptr));
  return Utf8ToUtf16(name.substr(0, name.find('.')));
}

BOOL CZApp::InitInstance() {
  if (!CWinApp::InitInstance()) return FALSE;
  ParseCommandLine(command_line_);
  bool hooks = command_line_.exit_after_load || !command_line_.script.empty();

  // The resources: the file beside the program, which must hold the main menu.
  HINSTANCE program = ::GetModuleHandle(nullptr);
  std::string resource_path = ResourceFilePathOf(program);
  HMENU probe = std::filesystem::exists(resource_path) ? ::LoadMenuW(program, MAKEINTRESOURCE(IDR_MAINFRAME)) : nullptr;
  if (!probe) {
    std::u16string text = u"No se encuentra el archivo de recursos " + Utf8ToUtf16(FileNameOf(resource_path)) + u".";
    // With the test hooks nobody is there to close a message box.
    if (hooks) {
      std::fprintf(stderr, "%s\n", Utf16ToUtf8(text).c_str());
    } else {
      ::MessageBoxW(nullptr, text.c_str(), u"ZELVO Darlix", MB_OK | MB_ICONERROR);
    }
    return FALSE;
  }
  ::DestroyMenu(probe);
  AfxSetResourceHandle(program);
  EnableSplash(command_line_.script.empty());
  m_pszAppName = ApplicationTitle();

  if (FAILED(CoInitialize(nullptr))) {
    AfxMessageBox(IDS_OLE_INIT_FAILED, MB_OK);
    return FALSE;
  }
  com_initialized_ = true;

  SetRegistryKey(u"ZELVO");
  LoadStdProfileSettings(4);
  std::string program_path = ModuleFilePath(nullptr);
  m_pszHelpFilePath = Utf8ToUtf16(program_path.substr(0, program_path.rfind('/') + 1)) + kHelpFile;

  // ---- The container template (302, with its in-place menu 117).
  container_template_ = NewContainerTemplate();
  AddDocTemplate(container_template_);
  // ----

  // The HTML editor: its document, frame and view.
  html_template_ = new CMultiDocTemplate(IDR_HTML_TEMPLATE, RUNTIME_CLASS(CZHtmlEditDoc),
                                         RUNTIME_CLASS(CZHtmlChildFrame), RUNTIME_CLASS(CZHtmlEditView));
  AddDocTemplate(html_template_);

  auto* frame = new CZMainFrame;
  if (!frame->LoadFrame(IDR_MAINFRAME, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE)) return FALSE;
  m_pMainWnd = frame;
  ExitAtFirstPaintWhenAsked(frame->m_hWnd);
  shared_menu_ = ::LoadMenuW(AfxGetResourceHandle(), MAKEINTRESOURCE(IDR_MAINFRAME));
  shared_accelerators_ = ::LoadAcceleratorsW(AfxGetResourceHandle(), MAKEINTRESOURCE(IDR_MAINFRAME));
  frame->UpdateWindow();

  if (!command_line_.bad_option.empty()) {
    std::fprintf(stderr, "zelvo: unknown option or missing value: %s\n",
                 Utf16ToUtf8(command_line_.bad_option).c_str());
    return FALSE;
  }
  switch (command_line_.m_nShellCommand) {
    case CCommandLineInfo::FileNew:
      EnableSplash(false);
      // A test run has nobody to answer the File Open dialog.
      if (!hooks) OnFileOpen();
      break;
    case CCommandLineInfo::FileOpen:
      command_line_result_ = OpenKnowledgeBase(command_line_.m_strFileName.c_str());
      EnableSplash(false);
      if (FAILED(command_line_result_) && !hooks) ShowFailure(command_line_result_);
      break;
    default:
      EnableSplash(false);
      break;
  }
  frame->ShowWindow(m_nCmdShow);
  frame->UpdateWindow();
  return TRUE;
}

int CZApp::ExitInstance() {
  // The files outside documents were opened from go with the program.
  ForgetOutsideCopies();
  RemoveContentFolder();
  int code = CWinApp::ExitInstance();
  if (com_initialized_) {
    CoUninitialize();
    com_initialized_ = false;
  }
  return code;
}

BOOL CZApp::OnIdle(LONG count) {
  BOOL more = CWinApp::OnIdle(count);
  if (!hooks_ran_ && count > 0 && (command_line_.exit_after_load || !command_line_.script.empty())) {
    hooks_ran_ = true;
    int code = RunHooks();
    if (code >= 0) {
      ::PostQuitMessage(code);
      return FALSE;
    }
  }
  return more;
}

int CZApp::RunHooks() {
  CZMainFrame* frame = MainFrame();
  if (FAILED(command_line_result_)) {
    std::fprintf(stderr, "%s\n", HResultText(command_line_result_).c_str());
    return 1;
  }
  if (command_line_.exit_after_load) {
    if (!command_line_.screenshot.empty() && frame &&
        !SaveWindowScreenPng(frame->m_hWnd, Utf16ToUtf8(command_line_.screenshot).c_str())) {
      std::fprintf(stderr, "zelvo: cannot write %s\n", Utf16ToUtf8(command_line_.screenshot).c_str());
      return 1;
    }
    return 0;
  }
  int exit_code = -1;
  (void)RunStartupScript(frame, command_line_.script, &exit_code);
  return exit_code;
}

HRESULT CZApp::OpenKnowledgeBase(const char16_t* path) {
  CZMainFrame* frame = MainFrame();
  if (!frame || !path) return E_UNEXPECTED;
  CWaitCursor wait;
  ComPtr<IZKnowledgeBase> knowledge_base;
  HRESULT hr = CoCreateInstance(CLSID_ZKnowledgeBase, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZKnowledgeBase>(),
                                knowledge_base.OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IPersistFile> file;
  hr = knowledge_base.As(&file);
  if (FAILED(hr)) return hr;
  hr = file->Load(path, 0);
  if (FAILED(hr)) return hr;
  // The frame answers AuthInfo; the cookie is not kept: the knowledge base goes with its sinks.
  DWORD cookie = 0;
  ComPtr<IDispatch> sink = ComPtr<IDispatch>::Adopt(frame->GetIDispatch(TRUE));
  hr = AtlAdvise(knowledge_base.Get(), sink.Get(), DIID__IZKnowledgeBaseEvents, &cookie);
  if (FAILED(hr)) return hr;
  hr = knowledge_base->put_ServerSide(FALSE);
  if (FAILED(hr)) return hr;
  hr = WithLoginRetries(frame, knowledge_base.Get(), [&] { return knowledge_base->Open(TRUE); });
  if (hr != S_OK) return hr;
  Bstr server;
  hr = knowledge_base->get_Server(server.Out());
  if (FAILED(hr)) return hr;
  hr = WithLoginRetries(frame, knowledge_base.Get(),
                        [&] { return frame->StateBar().SetKnowledgeBase(knowledge_base.Get(), GUID_NULL); });
  if (hr != S_OK) return hr;
  frame->SetTitle(server ? server.Get() : u"");
  frame->OnUpdateFrameTitle(TRUE);
  if (IsShortcutFile(path)) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(Utf16ToUtf8(path), error);
    shortcut_path_ = error ? std::u16string(path) : Utf8ToUtf16(absolute.lexically_normal().string());
    AddToRecentFileList(shortcut_path_.c_str());
  } else {
    shortcut_path_.clear();
  }
  return hr;
}

void CZApp::CloseAllWindows() {
  CZMainFrame* frame = MainFrame();
  PumpMessages();
  // Unsaved texts and documents are asked for first, as on leaving the program: a Cancel keeps
  // every window that is still open.
  if (!CloseTextFrames(frame)) return;
  if (!SaveAllModified()) return;
  if (frame && frame->m_hWndMDIClient) {
    // Each child goes as its own window; a bound keeps a child that will not go from spinning.
    for (int guard = 0; guard < 4096; ++guard) {
      CMDIChildWnd* child = frame->MDIGetActive();
      if (!child) break;
      ::SendMessageW(frame->m_hWndMDIClient, WM_MDIDESTROY, reinterpret_cast<WPARAM>(child->m_hWnd), 0);
      if (frame->MDIGetActive() == child) break;
    }
  }
  CloseAllDocuments(TRUE);
  PumpMessages();
}

void CZApp::ShowFailure(HRESULT code) {
  // The user's own Cancel (a text kept unsaved while the workspace was to close) is no failure.
  if (code == CZStateToolBar::kKeptByUser) return;
  ShowErrorDialog(code, m_pMainWnd ? m_pMainWnd->m_hWnd : nullptr);
}

void CZApp::OnFileNew() {}

void CZApp::OnUpdateFileNew(CCmdUI* cmd_ui) { cmd_ui->Enable(FALSE); }

void CZApp::OnFileOpen() {
  char16_t buffer[kOpenFileBufferSize] = {};
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = m_pMainWnd ? m_pMainWnd->m_hWnd : nullptr;
  ofn.lpstrFilter = u"ZELVO Knowledge Base\0*.zkb\0Internet Shortcut\0*.url\0";
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = buffer;
  ofn.nMaxFile = kOpenFileBufferSize;
  ofn.lpstrDefExt = u"zkb";
  ofn.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_ENABLESIZING;
  if (!::GetOpenFileNameW(&ofn)) return;
  HRESULT hr = OpenKnowledgeBase(buffer);
  if (FAILED(hr)) ShowFailure(hr);
}

BOOL CZApp::OnOpenRecent(UINT id) {
  if (!m_pRecentFileList) return FALSE;
  int index = static_cast<int>(id - ID_FILE_MRU_FILE1);
  if (index < 0 || index >= m_pRecentFileList->Count()) return TRUE;
  std::u16string path = (*m_pRecentFileList)[index];
  HRESULT hr = OpenKnowledgeBase(path.c_str());
  if (FAILED(hr)) {
    m_pRecentFileList->Remove(index);
    ShowFailure(hr);
  }
  return TRUE;
}

void CZApp::OnAppAbout() {
  EnableSplash(true);
  ShowSplash(m_pMainWnd);
}

void CZApp::OnCloseKnowledgeBase() {
  HRESULT hr = CloseKnowledgeBase();
  if (FAILED(hr)) ShowFailure(hr);
}

HRESULT CZApp::CloseKnowledgeBase() {
  CZMainFrame* frame = MainFrame();
  if (!frame) return E_UNEXPECTED;
  HRESULT hr = frame->StateBar().SetKnowledgeBase(nullptr, GUID_NULL);
  if (FAILED(hr)) return hr;
  shortcut_path_.clear();
  std::u16string title;
  if (LoadStringText(AfxGetResourceHandle(), AFX_IDS_APP_TITLE, &title)) {
    frame->SetTitle(title.c_str());
    frame->OnUpdateFrameTitle(TRUE);
  }
  return hr;
}

void CZApp::OnCloseAllWindows() { CloseAllWindows(); }

void CZApp::OnKnowledgeBaseProperties() {
  HRESULT hr = KnowledgeBaseProperties();
  if (FAILED(hr)) ShowFailure(hr);
}

HRESULT CZApp::KnowledgeBaseProperties() {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_INVOKEIDLIST | SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  info.hwnd = m_pMainWnd ? m_pMainWnd->m_hWnd : nullptr;
  info.lpVerb = u"properties";
  info.lpFile = shortcut_path_.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (::ShellExecuteExW(&info)) return S_OK;
  DWORD error = ::GetLastError();
  return HRESULT_FROM_WIN32(error ? error : ERROR_NO_ASSOCIATION);
}

void CZApp::OnAppHelp() {
  ::HtmlHelpW(m_pMainWnd ? m_pMainWnd->m_hWnd : nullptr, m_pszHelpFilePath.c_str(), HH_HELP_CONTEXT, kHelpContext);
}

void CZApp::OnOpenAddress() {
  CZUrlDialog dialog(m_pMainWnd);
  if (dialog.DoModal() != IDOK) return;
  HRESULT hr = OpenKnowledgeBase(dialog.m_strUrl.c_str());
  if (FAILED(hr)) ShowFailure(hr);
}

void CZApp::OnServerHomePage() {
  HRESULT hr = ServerHomePage();
  if (FAILED(hr)) ShowFailure(hr);
}

HRESULT CZApp::ServerHomePage() {
  CZMainFrame* frame = MainFrame();
  if (!frame) return E_UNEXPECTED;
  ComPtr<IZWorkspace> workspace;
  HRESULT hr = frame->GetWorkspace(workspace.Out());
  if (FAILED(hr)) return hr;
  if (!workspace) return static_cast<HRESULT>(0xC0400004u);
  ComPtr<IZKnowledgeBase> knowledge_base;
  hr = workspace->get_KnowledgeBase(knowledge_base.Out());
  if (FAILED(hr)) return hr;
  if (!knowledge_base) return E_FAIL;
  Bstr server;
  hr = knowledge_base->get_Server(server.Out());
  if (FAILED(hr)) return hr;
  if (!server || !*server.Get()) return S_OK;
  std::u16string page = std::u16string(server.Get()) + kHomePage;
  HINSTANCE result = ::ShellExecuteW(frame->m_hWnd, u"open", page.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  auto code = reinterpret_cast<intptr_t>(result);
  if (code <= 32) return static_cast<HRESULT>(0x80070000u | (static_cast<uint32_t>(code) & 0xFFFF));
  return S_OK;
}

void CZApp::OnUpdateNeedsWorkspace(CCmdUI* cmd_ui) {
  CZMainFrame* frame = MainFrame();
  ComPtr<IZWorkspace> workspace;
  cmd_ui->Enable(frame && SUCCEEDED(frame->GetWorkspace(workspace.Out())) && workspace);
}

void CZApp::OnUpdateKnowledgeBaseProperties(CCmdUI* cmd_ui) {
  // The properties are those of the shortcut file the open knowledge base came from: none
  // after a typed address.
  OnUpdateNeedsWorkspace(cmd_ui);
  if (shortcut_path_.empty()) cmd_ui->Enable(FALSE);
}

}  // namespace zelvo::desktop
