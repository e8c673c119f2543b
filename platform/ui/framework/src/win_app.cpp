// The application object: its resource module, its profile in the registry, the recent file
// list, its document templates, its message loop with idle processing, and the application's
// commands (recent files, exit).
#include <algorithm>

#include "platform/registry/registry.h"
#include "platform/sys/module.h"
#include "platform/sys/text.h"
#include "platform/sys/ui_language.h"
#include "platform/ui/framework.h"
#include "platform/ui/framework/src/framework_internal.h"
#include "platform/ui/print.h"
#include "platform/ui/resources.h"
#include "platform/ui/shell.h"

namespace {

// The application object constructed last; its destructor clears it. Not owned.
CWinApp* g_app = nullptr;
HINSTANCE g_resources = nullptr;
// Kept apart from the handle so that a null handle set on purpose is returned as such and does not
// fall back to the application's module.
bool g_resources_set = false;

// Matches the sixteen command ids from ID_FILE_MRU_FILE1 to ID_FILE_MRU_FILE16 in the message map;
// a longer list would have entries without a handler.
constexpr int kMaxRecent = 16;
// In UTF-16 units; GetProfileString returns the default for a longer value.
constexpr size_t kMaxProfileText = 32768;

// Folds A to Z and nothing else: "A.TXT" equals "a.txt", but accented letters that differ in case
// stay different.
bool SameIgnoringCase(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 32);
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 32);
    if (x != y) return false;
  }
  return true;
}

std::u16string Number(int value) {
  std::string text = std::to_string(value);
  return std::u16string(text.begin(), text.end());
}

}  // namespace

CWinApp* AfxGetApp() {
  return g_app;
}

CWnd* AfxGetMainWnd() {
  return g_app ? g_app->m_pMainWnd : nullptr;
}

// A handle set by AfxSetResourceHandle comes first, then the application's instance, then the
// module of the process.
HINSTANCE AfxGetResourceHandle() {
  if (g_resources_set) return g_resources;
  return g_app && g_app->m_hInstance ? g_app->m_hInstance : GetModuleHandle(nullptr);
}

void AfxSetResourceHandle(HINSTANCE instance) {
  g_resources = instance;
  g_resources_set = true;
}

std::u16string AfxLoadString(UINT id) {
  std::u16string text;
  if (!LoadStringText(AfxGetResourceHandle(), id, &text)) text.clear();
  return text;
}

// Replaces each "%1" of the format: "File%1" with "3" gives "File3". The argument is not scanned
// again, so a "%1" inside it stays as it is, and any other "%" is copied.
std::u16string AfxFormatString1(const std::u16string& format, const std::u16string& argument) {
  std::u16string out;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == u'%' && i + 1 < format.size() && format[i + 1] == u'1') {
      out += argument;
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

int AfxMessageBox(const char16_t* text, UINT type) {
  CWnd* main = AfxGetMainWnd();
  std::u16string caption = g_app ? g_app->m_pszAppName : u"";
  // With an empty caption null is passed, which makes MessageBoxW use its default title.
  return ::MessageBoxW(main ? main->m_hWnd : nullptr, text, caption.empty() ? nullptr : caption.c_str(), type);
}

int AfxMessageBox(UINT string_id, UINT type) {
  std::u16string text = AfxLoadString(string_id);
  return AfxMessageBox(text.c_str(), type);
}

// ---------------------------------------------------------------------------------------------
// The recent file list.

CRecentFileList::CRecentFileList(UINT start_id, const char16_t* section, const char16_t* entry_format, int size)
    : start_id_(start_id),
      section_(section),
      entry_format_(entry_format),
      size_(std::clamp(size, 0, kMaxRecent)) {}

// Puts the path first and removes its older entry: adding "b" to A, B, C gives b, A, C, and a list
// of size 2 is then cut to b, A. The new spelling replaces the old one.
void CRecentFileList::Add(const char16_t* path) {
  if (!path || !*path || size_ == 0) return;
  // Copied before the erase, because path may point into an entry of this very list.
  std::u16string text = path;
  paths_.erase(std::remove_if(paths_.begin(), paths_.end(),
                              [&](const std::u16string& p) { return SameIgnoringCase(p, text); }),
               paths_.end());
  paths_.insert(paths_.begin(), text);
  if (paths_.size() > static_cast<size_t>(size_)) paths_.resize(static_cast<size_t>(size_));
}

void CRecentFileList::Remove(int index) {
  if (index < 0 || index >= Count()) return;
  paths_.erase(paths_.begin() + index);
}

// Missing values and repeats are skipped, so the list has no gaps: File1 "a", File2 missing and
// File3 "A" give one entry. The slots are renumbered when WriteList next runs.
void CRecentFileList::ReadList() {
  paths_.clear();
  CWinApp* app = AfxGetApp();
  if (!app) return;
  for (int i = 0; i < size_; ++i) {
    std::u16string entry = AfxFormatString1(entry_format_, Number(i + 1));
    std::u16string path = app->GetProfileString(section_.c_str(), entry.c_str(), u"");
    if (path.empty()) continue;
    bool seen = false;
    for (const std::u16string& p : paths_) seen = seen || SameIgnoringCase(p, path);
    if (!seen) paths_.push_back(path);
  }
}

void CRecentFileList::WriteList() const {
  CWinApp* app = AfxGetApp();
  if (!app) return;
  for (int i = 0; i < size_; ++i) {
    std::u16string entry = AfxFormatString1(entry_format_, Number(i + 1));
    // Slots past the end get null, which deletes their values; otherwise entries dropped from the
    // list would return at the next ReadList.
    app->WriteProfileString(section_.c_str(), entry.c_str(), i < Count() ? paths_[static_cast<size_t>(i)].c_str() : nullptr);
  }
}

void CRecentFileList::UpdateMenu(CCmdUI* cmd_ui) {
  HMENU menu = cmd_ui->m_pMenu;
  if (!menu) {
    cmd_ui->Enable(Count() > 0);
    return;
  }
  // Take out the entries a previous update put in, then put the list in their place. The
  // item's own text is kept from the first update, before any entry replaced it.
  UINT index = cmd_ui->m_nIndex;
  // Has to run before the deletion below, which takes out the item whose text is read here.
  if (placeholder_.empty()) {
    int length = ::GetMenuStringW(menu, index, nullptr, 0, MF_BYPOSITION);
    if (length > 0) {
      std::u16string text(static_cast<size_t>(length) + 1, u'\0');
      ::GetMenuStringW(menu, index, text.data(), length + 1, MF_BYPOSITION);
      text.resize(static_cast<size_t>(length));
      placeholder_ = text;
    }
  }
  // Goes by command id over the whole range, so it need not know how many entries the last update
  // put in. The placeholder has the first id and goes too.
  for (int i = 0; i < kMaxRecent; ++i) ::DeleteMenu(menu, start_id_ + static_cast<UINT>(i), MF_BYCOMMAND);
  // An empty list still needs an item with the first id: it keeps the place in the menu where
  // entries can go in later.
  if (Count() == 0) {
    ::InsertMenuW(
        menu, index, MF_BYPOSITION | MF_STRING | MF_GRAYED, start_id_,
        placeholder_.empty() ? UiText{u"Recent File", u"Archivo reciente"}.Get() : placeholder_.c_str());
    // The menu walk continues after the placeholder.
    cmd_ui->m_nIndex = index;
    cmd_ui->m_bEnableChanged = TRUE;
    return;
  }
  for (int i = 0; i < Count(); ++i) {
    // The first entry reads "&1 " and its path, which makes the digit its mnemonic. Entry i gets
    // id start_id_ + i, which OnOpenRecentFile turns back into the index.
    std::u16string text = u"&" + Number(i + 1) + u" " + paths_[static_cast<size_t>(i)];
    ::InsertMenuW(menu, index + static_cast<UINT>(i), MF_BYPOSITION | MF_STRING, start_id_ + static_cast<UINT>(i),
                  text.c_str());
  }
  // The menu walk continues after the last entry put in.
  cmd_ui->m_nIndex = index + static_cast<UINT>(Count()) - 1;
  cmd_ui->m_bEnableChanged = TRUE;
}

// ---------------------------------------------------------------------------------------------
// The application.

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
ON_COMMAND_EX_RANGE(ID_FILE_MRU_FILE1, ID_FILE_MRU_FILE16, &CWinApp::OnOpenRecentFile)
ON_UPDATE_COMMAND_UI(ID_FILE_MRU_FILE1, &CWinApp::OnUpdateRecentFileMenu)
ON_COMMAND(ID_APP_EXIT, &CWinApp::OnAppExit)
ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
ON_COMMAND(ID_HELP_FINDER, &CWinApp::OnHelpFinder)
ON_COMMAND(ID_CONTEXT_HELP, &CWinApp::OnContextHelp)
ON_COMMAND(ID_FILE_PRINT_SETUP, &CWinApp::OnFilePrintSetup)
END_MESSAGE_MAP()

CWinApp::CWinApp(const char16_t* app_name) {
  if (app_name) m_pszAppName = app_name;
  // Set at construction, so the Afx functions find the object before InitInstance runs.
  g_app = this;
}

// Closes each template's documents before deleting the template, and clears the global pointer
// last, so code run by the closing documents can still reach the application through AfxGetApp.
CWinApp::~CWinApp() {
  for (CDocTemplate* doc_template : templates_) {
    doc_template->CloseAllDocuments(TRUE);
    delete doc_template;
  }
  delete m_pRecentFileList;
  if (m_hDevMode) ::GlobalFree(m_hDevMode);
  if (m_hDevNames) ::GlobalFree(m_hDevNames);
  if (g_app == this) g_app = nullptr;
}

int CWinApp::ExitInstance() {
  if (m_pRecentFileList) m_pRecentFileList->WriteList();
  // After Run the last message fetched is WM_QUIT, whose wParam is the exit code given to
  // PostQuitMessage.
  return static_cast<int>(msg_cur_.wParam);
}

void CWinApp::SetRegistryKey(const char16_t* key) {
  m_pszRegistryKey = key ? key : u"";
  // Without a name the program's file name serves, up to its first dot: "/opt/bin/editor.x.exe"
  // gives "editor".
  if (m_pszAppName.empty()) {
    std::string path = ModuleFilePath(nullptr);
    size_t slash = path.find_last_of('/');
    std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    m_pszAppName = Utf8ToUtf16(name.substr(0, name.find('.')));
  }
  m_pszProfileName = m_pszAppName;
}

// The key is "Software\<registry key>\<profile name>\<section>". An empty result means there is no
// profile, as before SetRegistryKey; the readers then return their default and the writers FALSE.
std::u16string CWinApp::ProfileKey(const char16_t* section) const {
  if (m_pszRegistryKey.empty() || m_pszProfileName.empty() || !section || !*section) return {};
  return u"Software\\" + m_pszRegistryKey + u"\\" + m_pszProfileName + u"\\" + section;
}

std::u16string CWinApp::GetProfileString(const char16_t* section, const char16_t* entry,
                                         const char16_t* default_value) const {
  std::u16string key = ProfileKey(section);
  std::u16string value;
  if (key.empty() || !entry || RegGetString(HKEY_CURRENT_USER, key.c_str(), entry, &value) != ERROR_SUCCESS ||
      value.size() > kMaxProfileText)
    return default_value ? default_value : u"";
  return value;
}

BOOL CWinApp::WriteProfileString(const char16_t* section, const char16_t* entry, const char16_t* value) const {
  std::u16string key = ProfileKey(section);
  if (key.empty() || !entry) return FALSE;
  // A null value deletes the entry. If the key cannot be opened the call still returns TRUE, as it
  // does after the deletion, whose result is not looked at.
  if (!value) {
    HKEY handle = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, key.c_str(), 0, KEY_WRITE, &handle) != ERROR_SUCCESS) return TRUE;
    RegDeleteValue(handle, entry);
    RegCloseKey(handle);
    return TRUE;
  }
  return RegSetString(HKEY_CURRENT_USER, key.c_str(), entry, value) == ERROR_SUCCESS;
}

UINT CWinApp::GetProfileInt(const char16_t* section, const char16_t* entry, int default_value) const {
  std::u16string key = ProfileKey(section);
  DWORD value = 0;
  if (key.empty() || !entry) return static_cast<UINT>(default_value);
  // A number is tried first, then text holding a decimal number.
  if (RegGetDword(HKEY_CURRENT_USER, key.c_str(), entry, &value) == ERROR_SUCCESS) return value;
  std::u16string text;
  if (RegGetString(HKEY_CURRENT_USER, key.c_str(), entry, &text) == ERROR_SUCCESS && !text.empty() &&
      text.size() < 12) {
    std::string narrow(text.begin(), text.end());
    char* end = nullptr;
    long parsed = strtol(narrow.c_str(), &end, 10);
    // The whole text must be a number: "12" gives 12, while "12px" stops at the "p" and gives the
    // default.
    if (end && *end == '\0') return static_cast<UINT>(parsed);
  }
  return static_cast<UINT>(default_value);
}

BOOL CWinApp::WriteProfileInt(const char16_t* section, const char16_t* entry, int value) const {
  std::u16string key = ProfileKey(section);
  if (key.empty() || !entry) return FALSE;
  // A negative value is stored as its 32-bit pattern: -1 becomes 0xFFFFFFFF, and casting
  // GetProfileInt's result to int gives -1 again.
  return RegSetDword(HKEY_CURRENT_USER, key.c_str(), entry, static_cast<DWORD>(value)) == ERROR_SUCCESS;
}

// Call it after SetRegistryKey: ReadList goes through the profile and finds nothing without a key.
// A second call replaces the list with what the registry holds, so additions not yet written are
// lost.
void CWinApp::LoadStdProfileSettings(UINT max_recent) {
  delete m_pRecentFileList;
  m_pRecentFileList = nullptr;
  // Zero leaves no list at all; the other methods that use it test for null.
  if (max_recent == 0) return;
  m_pRecentFileList = new CRecentFileList(ID_FILE_MRU_FILE1, u"Recent File List", u"File%1",
                                          static_cast<int>(std::min<UINT>(max_recent, kMaxRecent)));
  m_pRecentFileList->ReadList();
}

void CWinApp::AddToRecentFileList(const char16_t* path) {
  if (m_pRecentFileList) m_pRecentFileList->Add(path);
}

void CWinApp::AddDocTemplate(CDocTemplate* doc_template) {
  // Takes ownership: the destructor deletes the template, so it must come from new and be added
  // once.
  if (doc_template) templates_.push_back(doc_template);
}

CDocument* CWinApp::OpenDocumentFile(const char16_t* path) {
  // The first template added opens every document, whatever the path. A null path asks for a new
  // document, as OnFileNew does.
  if (templates_.empty()) return nullptr;
  return templates_.front()->OpenDocumentFile(path);
}

BOOL CWinApp::SaveAllModified() {
  for (CDocTemplate* doc_template : templates_) {
    // The first refusal stops the round, so later templates are not asked; what earlier ones saved
    // stays saved.
    if (!doc_template->SaveAllModified()) return FALSE;
  }
  return TRUE;
}

void CWinApp::CloseAllDocuments(BOOL end_session) {
  for (CDocTemplate* doc_template : templates_) doc_template->CloseAllDocuments(end_session);
}

BOOL CWinApp::OnOpenRecentFile(UINT id) {
  if (!m_pRecentFileList) return FALSE;
  // An id below the first one wraps in unsigned arithmetic and turns negative in the cast, so the
  // range check catches it.
  int index = static_cast<int>(id - ID_FILE_MRU_FILE1);
  if (index < 0 || index >= m_pRecentFileList->Count()) return FALSE;
  // A copy, because opening the document may add to the list and move or free the entry.
  std::u16string path = (*m_pRecentFileList)[index];
  // A file that fails to open leaves the list. The command counts as handled either way.
  if (!OpenDocumentFile(path.c_str())) m_pRecentFileList->Remove(index);
  return TRUE;
}

void CWinApp::OnUpdateRecentFileMenu(CCmdUI* cmd_ui) {
  if (!m_pRecentFileList) {
    cmd_ui->Enable(FALSE);
    return;
  }
  m_pRecentFileList->UpdateMenu(cmd_ui);
}

void CWinApp::OnAppExit() {
  // Asks the main window to close instead of ending the loop here, so its own WM_CLOSE handling
  // decides whether the application ends.
  if (m_pMainWnd) m_pMainWnd->SendMessage(WM_CLOSE);
}

namespace {

// The help context of a frame: its resource id above the base of resource contexts.
void ShowFrameHelp(const CWinApp& app, const CFrameWnd* frame) {
  if (app.m_pszHelpFilePath.empty()) return;
  HWND owner = app.m_pMainWnd ? app.m_pMainWnd->m_hWnd : nullptr;
  UINT id = frame ? frame->m_nIDHelp : 0;
  // No frame, or one without a help id, opens the help finder instead of a topic.
  if (id == 0) {
    ::HtmlHelpW(owner, app.m_pszHelpFilePath.c_str(), HH_HELP_FINDER, 0);
    return;
  }
  ::HtmlHelpW(owner, app.m_pszHelpFilePath.c_str(), HH_HELP_CONTEXT, HID_BASE_RESOURCE + id);
}

}  // namespace

void CWinApp::OnHelp() {
  CFrameWnd* frame = nullptr;
  // The MDI case comes first because an MDI frame is a frame window too: the second branch would
  // take the outer frame where the active one is wanted.
  if (auto* mdi = dynamic_cast<CMDIFrameWnd*>(m_pMainWnd)) {
    frame = mdi->GetActiveFrame();
  } else if (m_pMainWnd && m_pMainWnd->IsFrameWnd()) {
    frame = static_cast<CFrameWnd*>(m_pMainWnd);
  }
  ShowFrameHelp(*this, frame);
}

void CWinApp::OnHelpFinder() {
  if (m_pszHelpFilePath.empty()) return;
  ::HtmlHelpW(m_pMainWnd ? m_pMainWnd->m_hWnd : nullptr, m_pszHelpFilePath.c_str(), HH_HELP_FINDER, 0);
}

void CWinApp::OnContextHelp() {
  // The window with the focus, or the frame it lies in.
  CWnd* focus = CWnd::FromHandlePermanent(::GetFocus());
  CFrameWnd* frame = nullptr;
  if (focus) frame = focus->IsFrameWnd() ? static_cast<CFrameWnd*>(focus) : focus->GetParentFrame();
  // The focus may be nowhere, in a window without a permanent object, or outside any frame; the
  // main window's help is shown then.
  if (!frame) {
    OnHelp();
    return;
  }
  ShowFrameHelp(*this, frame);
}

void CWinApp::OnFilePrintSetup() {
  PRINTDLGW pd{};
  pd.lStructSize = sizeof pd;
  pd.hwndOwner = m_pMainWnd ? m_pMainWnd->m_hWnd : nullptr;
  pd.hDevMode = m_hDevMode;
  pd.hDevNames = m_hDevNames;
  pd.Flags = PD_PRINTSETUP;
  // On cancel or failure the stored printer settings stay as they were.
  if (!::PrintDlgW(&pd)) return;
  // The dialog writes into the blocks it was given or makes new ones.
  if (m_hDevMode && m_hDevMode != pd.hDevMode) ::GlobalFree(m_hDevMode);
  if (m_hDevNames && m_hDevNames != pd.hDevNames) ::GlobalFree(m_hDevNames);
  // The application owns both blocks from here on; the destructor or a later setup frees them.
  m_hDevMode = pd.hDevMode;
  m_hDevNames = pd.hDevNames;
}

void CWinApp::OnFileNew() {
  OpenDocumentFile(nullptr);
}

// Flags are collected, and the first plain argument becomes the file to open. Later plain ones are
// ignored because the command is no longer FileNew: "-x a.txt b.txt" gives option "x" and opens
// a.txt.
void CCommandLineInfo::ParseParam(const char16_t* param, BOOL flag, BOOL) {
  if (flag) {
    m_options.push_back(param);
    return;
  }
  if (m_nShellCommand == FileNew) {
    m_nShellCommand = FileOpen;
    m_strFileName = param;
  }
}

void CWinApp::SetCommandLine(int argc, char** argv) {
  arguments_.clear();
  // Starts at 1 to leave out the program's name.
  for (int i = 1; i < argc && argv && argv[i]; ++i) arguments_.push_back(Utf8ToUtf16(argv[i]));
}

void CWinApp::ParseCommandLine(CCommandLineInfo& info) const {
  for (size_t i = 0; i < arguments_.size(); ++i) {
    const std::u16string& argument = arguments_[i];
    // A lone "-" is not a flag and is passed on as a plain argument; "-v" is passed as "v".
    bool flag = argument.size() > 1 && argument[0] == u'-';
    info.ParseParam(flag ? argument.c_str() + 1 : argument.c_str(), flag, i + 1 == arguments_.size());
  }
}

BOOL CWinApp::ProcessShellCommand(CCommandLineInfo& info) {
  switch (info.m_nShellCommand) {
    case CCommandLineInfo::FileNew:
      OnFileNew();
      return TRUE;
    case CCommandLineInfo::FileOpen:
      // FALSE tells the caller that the named file did not open.
      return OpenDocumentFile(info.m_strFileName.c_str()) != nullptr;
    default:
      return TRUE;
  }
}

int AfxRunApp(CWinApp* app) {
  if (!app) return -1;
  if (!app->InitInstance()) {
    // ExitInstance runs after a failed start too, but its result is dropped and 1 is returned.
    app->ExitInstance();
    return 1;
  }
  return app->Run();
}

BOOL CWinApp::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handler_info) {
  zelvo::ui::framework::RoutingScope scope;
  if (!scope.allowed()) return FALSE;
  // The main frame routes through its children and ends with this object's own map.
  if (m_pMainWnd) return m_pMainWnd->OnCmdMsg(id, code, extra, handler_info);
  return CCmdTarget::OnCmdMsg(id, code, extra, handler_info);
}

// TRUE asks for another call. The first call of a round (count 0) has the main window update its
// command items; the second (count 1) returns FALSE and ends the round.
BOOL CWinApp::OnIdle(LONG count) {
  if (count <= 0) {
    if (m_pMainWnd && m_pMainWnd->m_hWnd) m_pMainWnd->SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
    return TRUE;
  }
  return FALSE;
}

// Offers the message to the window it is for, then to each parent in turn, and to the main window
// last; the first to return TRUE consumes it and it is not dispatched. A message without a window
// goes straight to the main window.
BOOL CWinApp::PreTranslateMessage(MSG* msg) {
  HWND main = m_pMainWnd ? m_pMainWnd->m_hWnd : nullptr;
  // The chain is bounded by the window tree's depth; a guard keeps a cycle from spinning.
  int depth = 0;
  for (HWND window = msg->hwnd; window && depth < 256; window = ::GetParent(window), ++depth) {
    // The main window is asked after the loop, so stopping here keeps it from being asked twice.
    if (window == main) break;
    CWnd* wnd = CWnd::FromHandlePermanent(window);
    if (wnd && wnd->PreTranslateMessage(msg)) return TRUE;
  }
  return m_pMainWnd && m_pMainWnd->m_hWnd && m_pMainWnd->PreTranslateMessage(msg);
}

// Tells whether a message should start a new idle round. Repeated mouse moves at the same point,
// paints and timers do not, or a running timer would cause constant command updates. It remembers
// the last move, so call it once per message.
BOOL CWinApp::IsIdleMessage(const MSG* msg) {
  if (msg->message == WM_MOUSEMOVE) {
    bool same = msg->pt.x == last_mouse_.x && msg->pt.y == last_mouse_.y && last_mouse_message_ == msg->message;
    last_mouse_ = msg->pt;
    last_mouse_message_ = msg->message;
    return !same;
  }
  return msg->message != WM_PAINT && msg->message != WM_TIMER;
}

BOOL CWinApp::PumpMessage() {
  // GetMessageW blocks while the queue is empty and returns 0 for WM_QUIT, which ends Run. The
  // message stays in msg_cur_ for IsIdleMessage and ExitInstance.
  if (!::GetMessageW(&msg_cur_, nullptr, 0, 0)) return FALSE;
  // A posted WM_KICKIDLE only wakes the loop: idle processing runs again.
  if (msg_cur_.message == WM_KICKIDLE && !msg_cur_.hwnd) return TRUE;
  if (!PreTranslateMessage(&msg_cur_)) {
    ::TranslateMessage(&msg_cur_);
    ::DispatchMessageW(&msg_cur_);
  }
  return TRUE;
}

// Alternates idle rounds and messages: with an empty queue OnIdle(0) and OnIdle(1) run, idle turns
// false, and PumpMessage waits. A click then sets idle and resets count, so once the queue is
// empty again OnIdle starts from 0.
int CWinApp::Run() {
  bool idle = true;
  LONG count = 0;
  MSG peek{};
  for (;;) {
    // Peeks without removing, so a message that arrives between two idle calls stops the round and
    // is left for PumpMessage.
    while (idle && !::PeekMessageW(&peek, nullptr, 0, 0, PM_NOREMOVE)) {
      if (!OnIdle(count++)) idle = false;
    }
    do {
      if (!PumpMessage()) return ExitInstance();
      // WM_KICKIDLE passes this test as well, which is how posting it restarts idle processing.
      if (IsIdleMessage(&msg_cur_)) {
        idle = true;
        count = 0;
      }
    } while (::PeekMessageW(&peek, nullptr, 0, 0, PM_NOREMOVE));
  }
}
