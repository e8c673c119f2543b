// A name already taken under the same parent and class: the server refuses the flush with
// 0xC1000016, and with ShowWindow the import manager asks whether to replace the object there.
#include <iterator>

#include "interfaces/zcommon/zcreate_taking.h"
#include "interfaces/zerror/zerror.h"
#include "transfer/tests/zimport_test_support.h"

namespace zimport_test {
namespace {

using zelvo::testing::GuidText;

constexpr HRESULT kNameExists = static_cast<HRESULT>(0xC1000016u);
constexpr int kQuestion = 109;

class ReplaceQuestionTest : public TransferTest {
 protected:
  void SetUp() override {
    TransferTest::SetUp();
    ListPlugIn(u"Import", GuidText(CLSID_TestPlugIn), u"Prueba");
    org_ = zelvo::kbserver::SampleId("org");
  }

  /// Runs a manager whose plug-in creates each of names with content under the sample's
  /// folder; the results of its CreateObject calls and whether each handed back an object.
  /// With taking, the plug-in hands each record over on the workspace's record heap
  /// (IZCreateTaking), as the files plug-in does, and the object keeps it.
  HRESULT Run(bool show_window, const std::vector<std::u16string>& names, const std::string& content,
              std::vector<HRESULT>* results, SHORT flush_skip = 1, bool taking = false) {
    ComPtr<IZTransfer> manager = ImportManager();
    if (!manager) return E_FAIL;
    manager->SetShowWindow(show_window ? VARIANT_TRUE : VARIANT_FALSE);
    if (FAILED(manager->SetFlushSkip(flush_skip))) return E_FAIL;
    Script().import = [&](IZTransferManager* running, VARIANT_BOOL* result) {
      ComPtr<IZCreateTaking> taker;
      void* heap = nullptr;
      if (taking) {
        EXPECT_HR(S_OK, running->QueryInterface(IidOf<IZCreateTaking>(), taker.OutVoid()));
        if (taker) {
          EXPECT_HR(S_OK, taker->GetRecordHeap(&heap));
        }
      }
      for (const std::u16string& name : names) {
        PZPERSIST record = MakeRecord(name, org_, zelvo::kbserver::kAdminStateId, content, heap);
        ComPtr<IZObject> created;
        const HRESULT hr = taker ? taker->CreateObjectTaking(&record, created.Out())
                                 : running->CreateObject(record, created.Out());
        if (taker) {
          EXPECT_EQ(nullptr, record) << "a record on the record heap is the object's";
        }
        FreeRecord(record, heap);
        results->push_back(hr);
        // What the plug-in is handed is the object that stays: never one the server refused.
        EXPECT_EQ(SUCCEEDED(hr), static_cast<bool>(created));
      }
      *result = VARIANT_TRUE;
      return S_OK;
    };
    VARIANT_BOOL result = VARIANT_FALSE;
    return manager->TransferFrom(0, Bstr(u"/origen").Get(), &result);
  }

  std::string ContentOf(const std::string& name) {
    for (const zelvo::kbserver::ObjectRecord& record : server_.Objects()) {
      if (InlineIsEqualZID(record.parent, org_) && record.Utf8(ZPart::kName) == name) {
        return record.Part(ZPart::kContent);
      }
    }
    return "<none>";
  }

  ZID org_{};
};

TEST_F(ReplaceQuestionTest, TheAnswerDecidesWhatStays) {
  struct Case {
    const char* what;
    int answer;
    std::vector<HRESULT> results;
    const char* content_a;
    const char* content_b;
    int questions;
  };
  const Case kCases[] = {
      {"yes replaces each after asking", IDYES, {S_OK, S_OK}, "nuevo", "nuevo", 2},
      {"yes to all asks once", 4, {S_OK, S_OK}, "nuevo", "nuevo", 1},
      {"no keeps the objects", IDNO, {S_OK, S_OK}, "viejo", "viejo", 2},
      {"cancel keeps the conflict", IDCANCEL, {kNameExists, kNameExists}, "viejo", "viejo", 2},
  };
  int round = 0;
  // The question reads the name and the replacement the content of the record, whether the
  // plug-in lent it or handed it over to the object.
  for (int n = 0; n < 2 * static_cast<int>(std::size(kCases)); ++n) {
    const Case& c = kCases[n % std::size(kCases)];
    const bool taking = n >= static_cast<int>(std::size(kCases));
    SCOPED_TRACE(std::string(c.what) + (taking ? ", record handed over" : ", record lent"));
    // Names of this case's own, so that no earlier case's objects are in the way.
    const std::string a = "Duplicado A" + std::to_string(++round);
    const std::string b = "Duplicado B" + std::to_string(round);
    const std::vector<std::u16string> names = {Utf8ToUtf16(a), Utf8ToUtf16(b)};
    std::vector<HRESULT> first;
    ASSERT_HR(S_OK, Run(false, names, "viejo", &first));
    int questions = 0;
    std::string asked;
    RespondToDialog(kQuestion, [&](HWND dialog) {
      if (++questions == 1) {
        char16_t text[300] = {};
        GetDlgItemTextW(dialog, 205, text, 300);
        asked = Utf16ToUtf8(text);
      }
      SendMessageW(dialog, WM_COMMAND, static_cast<WPARAM>(c.answer), 0);
    });
    std::vector<HRESULT> results;
    Run(true, names, "nuevo", &results, 1, taking);
    ClearModalResponders();
    EXPECT_EQ(c.results, results);
    EXPECT_EQ(c.questions, questions);
    EXPECT_EQ("El objeto Carpeta: Andina Servicios S.A. ya contiene un objeto llamado Documento: " + a + ".", asked);
    EXPECT_EQ(1u, CountNamed(a, org_));
    EXPECT_EQ(c.content_a, ContentOf(a));
    EXPECT_EQ(c.content_b, ContentOf(b));
  }
}

// A batch of three refused for a name taken by its second record: the server does not say which
// record it refused, so no replace question is asked; the third creation fails with the
// refusal and nothing of the batch reaches the target, whether or not the last record's name is
// taken too.
TEST_F(ReplaceQuestionTest, ARefusedBatchOfSeveralIsNotAnsweredForItsLastRecord) {
  struct Case {
    const char* what;
    bool last_taken;
  };
  const Case kCases[] = {{"only the second taken", false}, {"the last taken too", true}};
  int round = 0;
  // The question reads the name and the replacement the content of the record, whether the
  // plug-in lent it or handed it over to the object.
  for (int n = 0; n < 2 * static_cast<int>(std::size(kCases)); ++n) {
    const Case& c = kCases[n % std::size(kCases)];
    const bool taking = n >= static_cast<int>(std::size(kCases));
    SCOPED_TRACE(std::string(c.what) + (taking ? ", record handed over" : ", record lent"));
    const std::string suffix = std::to_string(++round);
    const std::u16string first = Utf8ToUtf16("Nuevo " + suffix);
    const std::u16string taken = Utf8ToUtf16("Tomado " + suffix);
    const std::u16string last = Utf8ToUtf16("Ultimo " + suffix);
    std::vector<HRESULT> before;
    std::vector<std::u16string> existing = {taken};
    if (c.last_taken) existing.push_back(last);
    ASSERT_HR(S_OK, Run(false, existing, "viejo", &before));
    int questions = 0;
    RespondToDialog(kQuestion, [&](HWND dialog) {
      ++questions;
      SendMessageW(dialog, WM_COMMAND, IDYES, 0);
    });
    std::vector<HRESULT> results;
    Run(true, {first, taken, last}, "nuevo", &results, 3);
    ClearModalResponders();
    ASSERT_EQ(3u, results.size());
    EXPECT_HR(S_OK, results[0]);
    EXPECT_HR(S_OK, results[1]);
    EXPECT_TRUE(FAILED(results[2])) << std::hex << results[2];
    EXPECT_EQ(0, questions);
    EXPECT_EQ(0u, CountNamed(Utf16ToUtf8(first), org_));
    EXPECT_EQ("viejo", ContentOf(Utf16ToUtf8(taken)));
    EXPECT_EQ(c.last_taken ? "viejo" : "<none>", ContentOf(Utf16ToUtf8(last)));
  }
}

TEST_F(ReplaceQuestionTest, WithoutWindowThePlugInGetsTheConflict) {
  std::vector<HRESULT> results;
  ASSERT_HR(S_OK, Run(false, {u"Repetido"}, "uno", &results));
  results.clear();
  bool asked = false;
  RespondToDialog(kQuestion, [&](HWND dialog) {
    asked = true;
    EndDialog(dialog, IDYES);
  });
  ComPtr<IErrorInfo> info;
  Script().import = nullptr;
  ComPtr<IZTransfer> manager = ImportManager();
  ASSERT_TRUE(manager);
  Script().import = [&](IZTransferManager* running, VARIANT_BOOL* result) {
    PZPERSIST record = MakeRecord(u"Repetido", org_, zelvo::kbserver::kAdminStateId, "dos");
    ComPtr<IZObject> created;
    results.push_back(running->CreateObject(record, created.Out()));
    GetErrorInfo(0, info.Out());
    FreeRecord(record);
    *result = VARIANT_FALSE;
    return S_OK;
  };
  VARIANT_BOOL result = VARIANT_TRUE;
  EXPECT_HR(S_OK, manager->TransferFrom(0, Bstr(u"/origen").Get(), &result));
  // The flush's own failure, with the server's code in its error information.
  ASSERT_EQ(1u, results.size());
  EXPECT_TRUE(FAILED(results[0]));
  ComPtr<IZErrorCode> code;
  ASSERT_TRUE(info);
  ASSERT_HR(S_OK, info->QueryInterface(IidOf<IZErrorCode>(), code.OutVoid()));
  HRESULT value = S_OK;
  EXPECT_HR(S_OK, code->GetCode(&value));
  EXPECT_EQ(kNameExists, value);
  EXPECT_FALSE(asked);
  EXPECT_EQ("uno", ContentOf("Repetido"));
  EXPECT_EQ(1u, CountNamed("Repetido", org_));
}

// Without a window a refused creation is lost alone: it is not sent again with the next
// record's flush, so the records after it are made and the run ends well.
TEST_F(ReplaceQuestionTest, ARefusedCreationDoesNotHoldBackTheNextOnes) {
  std::vector<HRESULT> results;
  ASSERT_HR(S_OK, Run(false, {u"Repetido", u"Repetido", u"Siguiente", u"Ultimo"}, "uno", &results));
  ASSERT_EQ(4u, results.size());
  EXPECT_HR(S_OK, results[0]);
  EXPECT_TRUE(FAILED(results[1]));
  EXPECT_HR(S_OK, results[2]);
  EXPECT_HR(S_OK, results[3]);
  EXPECT_EQ(1u, CountNamed("Repetido", org_));
  EXPECT_EQ(1u, CountNamed("Siguiente", org_));
  EXPECT_EQ(1u, CountNamed("Ultimo", org_));
}

TEST_F(ReplaceQuestionTest, PictureOfTheQuestion) {
  std::vector<HRESULT> results;
  ASSERT_HR(S_OK, Run(false, {u"Manual de calidad"}, "uno", &results));
  bool saved = false;
  std::string existing_date;
  std::string new_date;
  RespondToDialog(kQuestion, [&](HWND dialog) {
    PumpUntilIdle();
    char16_t text[300] = {};
    GetDlgItemTextW(dialog, 209, text, 300);
    existing_date = Utf16ToUtf8(text);
    GetDlgItemTextW(dialog, 210, text, 300);
    new_date = Utf16ToUtf8(text);
    saved = SaveWindowScreenPng(dialog, (UiTestOutputDir() + "/replace_question.png").c_str());
    EndDialog(dialog, IDNO);
  });
  Run(true, {u"Manual de calidad"}, "dos", &results);
  EXPECT_TRUE(saved);
  EXPECT_TRUE(existing_date.starts_with("modificado: ") && existing_date.size() == 31) << existing_date;
  EXPECT_TRUE(new_date.starts_with("modificado: ") && new_date.size() == 31) << new_date;
}

}  // namespace
}  // namespace zimport_test
