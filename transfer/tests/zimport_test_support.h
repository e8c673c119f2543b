// What the import library's tests share: a registry sandbox that knows ZERROR and ZIMPORT,
// the stand-in server with one workspace open, an owner window, and a scripted import plug-in
// served in process (its class is listed under the import key by the test that runs it).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/shared/zpersist.h"
#include "common/shared/zshared.h"
#include "interfaces/zimport/zimport.h"
#include "interfaces/zio/zio.h"
#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/com/com_runtime.h"
#include "platform/registry/registry.h"
#include "platform/sys/text.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/testing/message_recorder.h"
#include "platform/ui/testing/ui_test_env.h"
#include "testing/hr_matchers.h"
#include "testing/kbserver/kbserver.h"
#include "testing/kbserver/src/sample.h"
#include "testing/registry_sandbox.h"

namespace zimport_test {

using zelvo::ui::testing::PumpUntilIdle;

inline std::string Utf8(BSTR text) {
  return text ? Utf16ToUtf8(std::u16string_view(text, SysStringLen(text))) : "<null>";
}

/// The class of the scripted plug-in, served by the test program itself.
constexpr CLSID CLSID_TestPlugIn = MakeGuid("7D0B6C61-3A52-4E1F-9C33-2B8E5A0D4F17");

/// What the scripted plug-in does when a manager runs it: import is called with the manager
/// and sets the result flag; the default creates nothing and answers VARIANT_TRUE.
struct PlugInScript {
  std::function<HRESULT(IZTransferManager* manager, VARIANT_BOOL* result)> import;
  /// The sources ImportFrom was called with, and how often Import was.
  std::vector<std::string> sources;
  int interactive_runs = 0;
};
PlugInScript& Script();

/// Serves CLSID_TestPlugIn (once per process).
void RegisterTestPlugIn();

/// Lists a plug-in under HKEY_LOCAL_MACHINE\Software\ZELVO\<list>: subkey name, description
/// (REG_SZ) and optional log file value of a type.
void ListPlugIn(const char16_t* list, const std::u16string& subkey, const std::u16string& description);

/// The lines of a transfer log, each without its CR LF ("<no CR LF>" marks a last line
/// without one).
std::vector<std::string> ReadLines(const std::string& path);
/// The text of a log line after its date and time; "<bad stamp>" when they are not there.
std::string LoggedText(const std::string& line);
/// Answers the closing message box with OK, keeping its text and a picture of it (under
/// UiTestOutputDir) when picture is not empty.
void AnswerClosingMessage(const std::string& picture, std::string* text, bool* saved);

/// The top-level window of caption; null when there is none.
HWND FindTopWindow(const std::u16string& caption);

/// A file's bytes written whole, and read whole ("" when it cannot be read).
void WriteFile(const std::string& path, std::string_view bytes);
std::string ReadFile(const std::string& path);

/// The closing texts of a run: succeeded, finished with errors (happened says what), and
/// finished with count objects left out.
inline constexpr char kSucceeded[] = "El proceso de importación/exportación de objetos finalizó exitosamente.";
std::string WithErrors(const std::string& happened);
std::string LeftOut(int count);

/// A record of class ".dc" named name under parent, in state, on heap (the process heap when
/// null); freed with FreeRecord on the same heap.
PZPERSIST MakeRecord(const std::u16string& name, const ZID& parent, const ZID& state, std::string_view content = {},
                     HANDLE heap = nullptr);
void FreeRecord(PZPERSIST record, HANDLE heap = nullptr);

class TransferTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  template <class I>
  ComPtr<I> Create(const CLSID& clsid) {
    ComPtr<I> object;
    EXPECT_HR(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IidOf<I>(), object.OutVoid()));
    return object;
  }

  /// The sample object of key, from the workspace's cache.
  ComPtr<IZObject> Object(const char* key);
  /// An import manager on the workspace with parent (the sample's "org" folder by default).
  ComPtr<IZTransfer> ImportManager(const char* parent_key = "org");
  /// Sets the portal address of the global configuration (section "Lumeron", value "url");
  /// null leaves the section without the value.
  void SetPortal(const char16_t* url);
  /// The server's objects named name under parent.
  size_t CountNamed(const std::string& name, const ZID& parent) const;
  size_t FlushCalls() const;

  zelvo::testing::RegistrySandbox sandbox_;
  zelvo::ui::testing::Recorder recorder_;
  HWND owner_ = nullptr;
  zelvo::kbserver::KbServer server_;
  ComPtr<IZKnowledgeBase> knowledge_base_;
  ComPtr<IZWorkspace> ws_;
};

}  // namespace zimport_test
