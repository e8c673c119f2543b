/*
 * Runs the desktop program inside the test process, against a sandboxed registry and a seeded
 * server. SetUp starts COM, registers the libraries and fills the server; a test then calls
 * StartApp, and TearDown stops the application before COM ends. The application's own message loop
 * is not run, so starting and stopping pump the pending messages themselves. The remaining helpers
 * read or prepare what tests compare: contents, profile values, shortcut files, error dialogs and
 * diagram frames.
 */
#include "desktop/tests/app_fixture.h"

#include <fstream>

#include "interfaces/zcommon/zql.h"
#include "platform/com/com_runtime.h"
#include "platform/com/stream.h"
#include "platform/registry/registry.h"
#include "platform/sys/text.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/html_edit.h"
#include "platform/ui/testing/message_recorder.h"
#include "platform/ui/testing/shared_memory_check.h"

// The program's HTML editor starts the web engine, which needs a writable /dev/shm.
static ::testing::Environment* const kSharedMemory = ::testing::AddGlobalTestEnvironment(new SharedMemoryCheck);

namespace {
// GoogleTest runs an environment's SetUp before the first test, so the longer bound is in place
// when a fixture starts the program. GoogleTest also owns and deletes the registered object.
class LoadedMachineBound : public ::testing::Environment {
 public:
  void SetUp() override { SetHtmlEditCallBoundForTesting(zelvo::desktop::testing::kTestEngineBoundMs); }
};
}  // namespace
static ::testing::Environment* const kEngineBound = ::testing::AddGlobalTestEnvironment(new LoadedMachineBound);

namespace zelvo::desktop::testing {

std::string ReadContent(IZWorkspace* workspace, IZObject* object) {
  const std::string unread = "<unread>";
  if (!workspace || !object) return unread;
  ComPtr<IZQL> query;
  ComPtr<IZObjects> read;
  ULONG_PTR length = 0;
  ULONG_PTR address = 0;
  // The steps depend on each other and stop at the first failure. A zero address also counts as
  // unread, so an object without content data gives "<unread>", not an empty string.
  if (FAILED(CoCreateInstance(CLSID_ZQL, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZQL>(), query.OutVoid())) ||
      FAILED(query->FindObject(object, ZMASK_ID)) || FAILED(query->AddFields(ZMASK_CONTENT)) ||
      FAILED(workspace->ReadObjects(query.Get(), nullptr, zlvReadDefault, read.Out())) ||
      FAILED(object->GetLong(ZMASK_CONTENTLEN, &length)) || FAILED(object->GetLong(ZMASK_CONTENT, &address)) ||
      !address)
    return unread;
  // The length bounds the copy, so zero bytes inside the content are kept and no terminator is
  // needed.
  return std::string(reinterpret_cast<const char*>(address), length);
}

using zelvo::ui::testing::PumpUntilIdle;

void DesktopTest::SetUp() {
  CoInitialize(nullptr);
  for (const char* library : {ZERROR_PATH, ZCONTROL_PATH, ZCOMMON_PATH, ZIO_PATH, ZXMLDGM_PATH, ZDIAGRAM_PATH, ZKBPPS_PATH,
                              ZGRAPHIC_PATH, ZCTLDGM_PATH}) {
    // A failed assertion leaves SetUp at once and the test body is skipped, but TearDown still
    // runs; StopApp therefore accepts that no application exists.
    ASSERT_HR(S_OK, sandbox_.RegisterLibrary(library)) << library;
  }
  std::string error;
  ASSERT_TRUE(server_.SeedSample(&error)) << error;
}

void DesktopTest::TearDown() {
  // The application goes first, while the responders can still answer dialogs raised by its
  // closing and COM is still initialized.
  StopApp();
  ClearModalResponders();
  SetErrorInfo(0, nullptr);
  CoUninitialize();
}

bool DesktopTest::StartApp(const std::vector<std::string>& arguments) {
  app_ = std::make_unique<CZApp>();
  std::vector<std::string> words = {"zelvo"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers lead into words, which must not grow from here on: its strings could move. It
  // lives until InitInstance has returned.
  for (std::string& word : words) argv.push_back(word.data());
  app_->SetCommandLine(static_cast<int>(argv.size()), argv.data());
  bool started = app_->InitInstance();
  PumpUntilIdle();
  return started;
}

void DesktopTest::StopApp() {
  if (!app_) return;
  if (CWnd* main = app_->m_pMainWnd; main && main->m_hWnd) {
    main->SendMessage(WM_CLOSE);
    PumpUntilIdle();
  }
  // The close posted the end of the loop, which no loop runs here.
  MSG quit{};
  // A WM_QUIT left in the queue could end the message loop of a dialog in the next test.
  while (::PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
  app_->m_pMainWnd = nullptr;
  app_->ExitInstance();
  app_.reset();
}

std::string DesktopTest::Shortcut(const std::string& name, const std::string& inner) const {
  std::string file = name.find('.') == std::string::npos ? name + ".zkb" : name;
  const std::string path = sandbox_.folder() + "/" + file;
  // The temporary stream is closed at the end of this statement, so the file is complete when its
  // path is returned. The inner markup is written as it is, without escaping.
  std::ofstream(path) << "<KnowledgeBase href='" << server_.BaseUrl() << "'>" << inner << "</KnowledgeBase>";
  return path;
}

std::u16string DesktopTest::Profile(const char16_t* section, const char16_t* entry) const {
  std::u16string value;
  std::u16string key = std::u16string(kProfileKey) + u"\\" + section;
  if (RegGetString(HKEY_CURRENT_USER, key.c_str(), entry, &value) != ERROR_SUCCESS) return u"<missing>";
  return value;
}

void DesktopTest::SetProfile(const char16_t* section, const char16_t* entry, const std::u16string& value) {
  std::u16string key = std::u16string(kProfileKey) + u"\\" + section;
  ASSERT_EQ(ERROR_SUCCESS, RegSetString(HKEY_CURRENT_USER, key.c_str(), entry, value));
}

void DesktopTest::RecordErrorDialogs() {
  RespondToDialog(kErrorDialog, [this](HWND dialog) {
    // The code is read from the dialog's caption, at most 511 characters of it, before the cancel
    // closes the window.
    char16_t text[512] = {};
    ::GetWindowTextW(dialog, text, 512);
    errors_shown_.push_back(Utf16ToUtf8(text));
    ::SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  });
}

std::vector<CZDiagramFrame*> DesktopTest::DiagramFrames() const {
  std::vector<CZDiagramFrame*> frames;
  CZMainFrame* main = Frame();
  if (!main || !main->m_hWndMDIClient) return frames;
  // The active frame is put in front here and skipped in the walk below, so it is not listed
  // twice.
  auto* active = dynamic_cast<CZDiagramFrame*>(main->MDIGetActive());
  if (active) frames.push_back(active);
  for (HWND child = ::GetWindow(main->m_hWndMDIClient, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    // FromHandlePermanent finds only windows that already have a lasting wrapper; other children
    // give null and, like frames of another kind, are passed over.
    auto* frame = dynamic_cast<CZDiagramFrame*>(CWnd::FromHandlePermanent(child));
    if (frame && frame != active) frames.push_back(frame);
  }
  return frames;
}

CLSID DesktopTest::ViewClassOf(CZDiagramFrame* frame) {
  CLSID view_class{};
  ComPtr<IZViewDiagram> view;
  ComPtr<IPersist> persist;
  // A null frame, a frame without a view or a view without IPersist leaves the identifier
  // all-zero.
  if (frame && frame->GetView(view.Out()) == S_OK && SUCCEEDED(view.As(&persist)))
    persist->GetClassID(&view_class);
  return view_class;
}

ComPtr<IZObject> DesktopTest::SampleObject(const char* path) {
  ComPtr<IZWorkspace> workspace;
  ComPtr<IZObject> object;
  if (!Frame() || FAILED(Frame()->GetWorkspace(workspace.Out())) || !workspace) return object;
  workspace->FindObjectFullName(Bstr(u"0F0F0F0FFFFF1100FF00FF00FF00FF00").Get(), Bstr(Utf8ToUtf16(path).c_str()).Get(),
                                nullptr, zlvReadDefault, object.Out());
  // Drops error information that a failed lookup may have left on the thread, so that it is not
  // taken for the result of a later call.
  SetErrorInfo(0, nullptr);
  return object;
}

}  // namespace zelvo::desktop::testing
