// ZZLVConvert run by the import manager ZImport against the stand-in server: the run's checks,
// the order of its steps, its tear-down, the errors it reports, the settings dialog and the
// class's registration. The converter is served from this program, so that a test can give the
// steps bodies of its own.
#include "zlvmig/tests/convert/convert_fixture.h"

namespace zelvo::zlvmig::testing {
namespace {

// No step body is set, so the fixture's wrapper answers S_OK for each step and the steps' own work
// is not run. What is tested is the chain around them: which steps are called, in which order, and
// that the debug log gets a begin and an end line for each.
TEST_F(ConvertTest, AnEmptyManualRunsTheTenStepsInOrder) {
  const std::string folder = Build(EmptyManual(0x600));
  VARIANT_BOOL result = VARIANT_FALSE;
  ASSERT_HR(S_OK, Convert(folder, &result));
  EXPECT_EQ(VARIANT_TRUE, result);
  std::vector<std::string> expected;
  // The numeric values of ZLVStep are the order of the run: step 0 must give the first pair of
  // lines and kStepCount - 1 the last. A step moved within the enumeration but not in the chain,
  // or the other way round, makes the two lists differ.
  for (int step = 0; step < kStepCount; ++step) {
    const std::string name = StepName(static_cast<ZLVStep>(step));
    expected.push_back("begin: CZZLVConvert::" + name);
    expected.push_back("end: CZZLVConvert::" + name + " hr=0x0");
  }
  EXPECT_EQ(expected, StepTrace());
  // The wrapper stores the heap at each step and nothing clears it when the run ends, so a
  // non-null handle shows that a step ran with a heap. The handle may only be compared here, not
  // used.
  EXPECT_NE(nullptr, LastHeap());
}

// ImportFrom is called on the converter itself, not through the manager, so that the bad arguments
// reach it unchanged. The manual's version 0x500 is one that converts, which leaves the argument
// under test as the only cause of the refusal.
TEST_F(ConvertTest, TheArgumentsAreCheckedBeforeAnythingIsMade) {
  ComPtr<IZExternalImport> converter;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZZLVConvert, nullptr, CLSCTX_INPROC_SERVER,
                                   IidOf<IZExternalImport>(), converter.OutVoid()));
  ComPtr<IZTransferManager> call_back = CallBack();
  ASSERT_TRUE(call_back);
  const std::string folder = Build(EmptyManual(0x500));
  struct Case {
    const char* what;
    bool manager;
    const char* source;
  };
  const Case kCases[] = {
      {"null manager", false, "manual"},
      {"empty folder", true, ""},
      {"null folder", true, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Bstr source;
    // The source text only selects a case: "manual" is replaced by the folder just built, "" gives
    // a Bstr made from an empty string, and null leaves the Bstr as it was default-constructed.
    if (c.source) source = Bstr(Utf8ToUtf16(*c.source ? folder : std::string()));
    // The flag starts as true, so that the check for false below proves that the converter writes
    // it even when it refuses its arguments.
    VARIANT_BOOL result = VARIANT_TRUE;
    EXPECT_HR(E_INVALIDARG,
              converter->ImportFrom(source.Get(), c.manager ? call_back.Get() : nullptr, &result));
    EXPECT_EQ(VARIANT_FALSE, result);
    // No debug-log object was made, and its file is never named.
    EXPECT_EQ(0, DebugLogsMade());
    EXPECT_FALSE(std::filesystem::exists(debug_log_path_));
  }
  ZID cls{};
  EXPECT_HR(E_NOTIMPL, converter->put_DefaultClass(cls));
  EXPECT_HR(E_NOTIMPL, converter->get_DefaultClass(&cls));
}

// Both sides of the limit are tried: 4 minutes are 4 * 60 = 240 seconds, so 239 is refused and 240
// is accepted. The timeout is set on the knowledge base whose workspace the manager hands to the
// converter.
TEST_F(ConvertTest, TheKnowledgeBaseTimeoutMustBeFourMinutes) {
  const std::string folder = Build(EmptyManual(0x500));
  struct Case {
    LONG timeout;
    HRESULT hr;
  };
  // The refused value must come first. The heap noted by the wrapper is null only until some step
  // has run, and the run with 240 seconds sets it; in the other order the check that no step ran
  // would fail.
  for (const Case& c : {Case{239, E_FAIL}, Case{240, S_OK}}) {
    SCOPED_TRACE(c.timeout);
    ASSERT_HR(S_OK, knowledge_base_->put_Timeout(c.timeout));
    // Error information belongs to the thread and outlives a call, so it is emptied before the
    // run; the text read afterwards can then only come from this run.
    SetErrorInfo(0, nullptr);
    VARIANT_BOOL result = VARIANT_FALSE;
    EXPECT_HR(c.hr, Convert(folder, &result));
    EXPECT_EQ(SUCCEEDED(c.hr) ? VARIANT_TRUE : VARIANT_FALSE, result);
    if (c.hr == S_OK) continue;
    EXPECT_EQ(
        "Se requere: tiempo de espera superior o igual a 240 segundos (4 minutos). | ZLVMIG.ZZLVConvert.1",
        ErrorTextAndSource());
    EXPECT_EQ(nullptr, LastHeap()) << "no step ran";
  }
}

// The accepted range is closed at both ends, so each end is tried together with its outer
// neighbour: 0x4FF and 0x500, 0x600 and 0x601. Version 0 is not written into a manual; it selects
// a manual that has no version record, which fails with plain E_FAIL.
TEST_F(ConvertTest, OnlyVersionsFrom0x500To0x600AreConverted) {
  struct Case {
    int version;
    HRESULT hr;
  };
  const Case kCases[] = {
      {0, E_FAIL}, {0x4FF, ZLV_E_MANUAL_TOO_OLD}, {0x500, S_OK}, {0x600, S_OK}, {0x601, ZLV_E_MANUAL_TOO_NEW},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Hex(c.version));
    const std::string json = c.version ? EmptyManual(c.version) : std::string(R"({"records": []})");
    // Each case builds a folder of its own, such as "manual-0x4FF", so that no case reads the
    // database of the one before it. The same Hex text is expected later in the error's
    // description.
    const std::string folder = Build(json, "manual-" + Hex(c.version));
    SetErrorInfo(0, nullptr);
    // The cases 0x500 and 0x600 leave a heap noted. Without this reset the refused 0x601 after
    // them would look as if its steps had run.
    LastHeap() = nullptr;
    VARIANT_BOOL result = VARIANT_FALSE;
    EXPECT_HR(c.hr, Convert(folder, &result));
    EXPECT_EQ(SUCCEEDED(c.hr) ? VARIANT_TRUE : VARIANT_FALSE, result);
    EXPECT_EQ(c.hr == S_OK, LastHeap() != nullptr);
    // Only the two version errors carry a code of their own in the error information. The manual
    // without a version record fails with E_FAIL, and its text is checked in the next test.
    if (c.hr != S_OK && c.hr != E_FAIL) {
      ComPtr<IErrorInfo> info;
      ComPtr<IZErrorCode> code;
      ASSERT_EQ(S_OK, GetErrorInfo(0, info.Out()));
      ASSERT_HR(S_OK, info->QueryInterface(IidOf<IZErrorCode>(), code.OutVoid()));
      // The code is read from the error object as well as from the call's result: a caller that
      // only looks at the thread's error information must find the same failure there.
      HRESULT raised = S_OK;
      ASSERT_HR(S_OK, code->GetCode(&raised));
      EXPECT_EQ(Hex(c.hr), Hex(raised));
      // The codes are the server versions'; the text says whose version it is.
      Bstr description;
      ASSERT_HR(S_OK, info->GetDescription(description.Out()));
      const std::string text = Utf16ToUtf8(description.View());
      EXPECT_NE(std::string::npos, text.find("La versión del manual (" + Hex(c.version) + ")")) << text;
    }
  }
}

// Two failures that come before any step, each with a text that must name the folder the user
// gave. The description looked for is the front item of the collected errors, which is the one
// reported last.
TEST_F(ConvertTest, AManualWithoutAVersionAndAMissingFolderNameTheManualAndTheCause) {
  const std::string without_version = Build(R"({"records": []})", "sin-version");
  const std::string missing = root_ + "/no-existe";
  struct Case {
    std::string folder;
    HRESULT hr;
    std::string text;
  };
  const Case kCases[] = {
      {without_version, E_FAIL,
       "El manual de la carpeta " + without_version + " no tiene registro de versión: no es un manual o está dañado."},
      {missing, HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), "No existe la carpeta del manual " + missing + "."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.folder);
    SetErrorInfo(0, nullptr);
    VARIANT_BOOL result = VARIANT_TRUE;
    EXPECT_HR(c.hr, Convert(c.folder, &result));
    EXPECT_EQ(VARIANT_FALSE, result);
    const std::vector<std::string> items = ErrorItems();
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(c.text, items.front());
  }
}

// The folder exists but holds no database, which gives the reader's ZLV_E_FAIL and not the path
// error of a missing folder. The trace must hold no step lines; a log that was not written also
// counts as empty, since ReadFile gives an empty text for it.
TEST_F(ConvertTest, AFolderWithoutAManualFailsAndTearsDown) {
  std::filesystem::create_directories(root_ + "/nothing");
  VARIANT_BOOL result = VARIANT_TRUE;
  EXPECT_HR(ZLV_E_FAIL, Convert(root_ + "/nothing", &result));
  EXPECT_EQ(VARIANT_FALSE, result);
  EXPECT_TRUE(StepTrace().empty());
}

TEST_F(ConvertTest, AFailingStepEndsTheChainAndTheRunTearsDown) {
  const std::string folder = Build(EmptyManual(0x550));
  // The wrapper copies the body when the manager creates the converter, so the body has to be set
  // before Convert; a change made during the run would not reach it. A missing or damaged heap is
  // answered with E_UNEXPECTED, which the check of the result below tells apart from the intended
  // E_OUTOFMEMORY.
  NextStepBody() = [](CZZLVConvert& converter, ZLVStep step) -> HRESULT {
    // The heap of the run is there while the steps run.
    if (!converter.heap() || !HeapValidate(converter.heap(), 0, nullptr)) return E_UNEXPECTED;
    return step == ZLVStep::kCreateHierarchies ? E_OUTOFMEMORY : S_OK;
  };
  VARIANT_BOOL result = VARIANT_TRUE;
  EXPECT_HR(E_OUTOFMEMORY, Convert(folder, &result));
  EXPECT_EQ(VARIANT_FALSE, result);
  // The failing step still gets its end line, with the code it returned: E_OUTOFMEMORY is
  // 0x8007000E. Four steps give eight lines, and the steps after the fourth leave none, which
  // shows that the chain stopped there.
  const std::vector<std::string> expected = {
      "begin: CZZLVConvert::CreateCategories",  "end: CZZLVConvert::CreateCategories hr=0x0",
      "begin: CZZLVConvert::CreateVerbs",       "end: CZZLVConvert::CreateVerbs hr=0x0",
      "begin: CZZLVConvert::CreateObjects",     "end: CZZLVConvert::CreateObjects hr=0x0",
      "begin: CZZLVConvert::CreateHierarchies", "end: CZZLVConvert::CreateHierarchies hr=0x8007000E",
  };
  EXPECT_EQ(expected, StepTrace());
  // The heap was there while the steps ran and is gone once the run ended.
  ASSERT_NE(nullptr, LastHeap());
  // The fixture's extra reference keeps the converter alive after the manager has let go of it.
  // That makes it possible to ask the object itself about its heap, where the handle noted during
  // the run would say nothing.
  ASSERT_TRUE(LastConverter());
  EXPECT_EQ(nullptr, static_cast<CZZLVConvert*>(LastConverter().Get())->heap());
  // The database was closed: the same manual converts again.
  NextStepBody() = nullptr;
  EXPECT_HR(S_OK, Convert(folder, &result));
}

// The same three things are checked after each way a run can end: heap, database and debug log. A
// new way out of the run belongs in this table, because a resource still held would otherwise show
// only when the next run meets it.
TEST_F(ConvertTest, EveryRunThatGotAHeapEndsWithNothingHeld) {
  const std::string manual = Build(EmptyManual(0x600));
  std::filesystem::create_directories(root_ + "/nothing");
  struct Case {
    const char* what;
    std::string folder;
    CZZLVConvert::StepBody body;
    HRESULT hr;
  };
  const Case kCases[] = {
      {"a run that succeeds", manual, nullptr, S_OK},
      {"a step that fails", manual,
       [](CZZLVConvert&, ZLVStep step) { return step == ZLVStep::kCreateVerbs ? E_OUTOFMEMORY : S_OK; },
       E_OUTOFMEMORY},
      // A step that closes the database: the next read fails with the reader's code, and the
      // tear-down's own close of a closed database does not change the result.
      {"the database closed during the run", manual,
       [](CZZLVConvert& converter, ZLVStep step) -> HRESULT {
         // The order of the steps matters here: the verbs come directly before the objects, so the
         // database is already closed when the next step tries to read it. Close itself succeeds,
         // and so the chain goes on to that read.
         if (step == ZLVStep::kCreateVerbs) return converter.database()->Close();
         if (step != ZLVStep::kCreateObjects) return S_OK;
         DbAddress address = 0;
         return converter.database()->FindFirstByKey(3, 0, nullptr, &address);
       },
       ZLV_E_FAIL},
      {"a folder whose database cannot be opened", root_ + "/nothing", nullptr, ZLV_E_FAIL},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    NextStepBody() = c.body;
    // The converter of the case before is released first. The assertion after the run then proves
    // that this case created one, and that its state is not read from an older object.
    LastConverter().Reset();
    VARIANT_BOOL result = VARIANT_FALSE;
    EXPECT_HR(c.hr, Convert(c.folder, &result));
    EXPECT_EQ(c.hr == S_OK ? VARIANT_TRUE : VARIANT_FALSE, result);
    ASSERT_TRUE(LastConverter());
    auto* converter = static_cast<CZZLVConvert*>(LastConverter().Get());
    EXPECT_EQ(nullptr, converter->heap());
    EXPECT_FALSE(converter->database()->is_open());
    EXPECT_EQ(nullptr, converter->debug_log());
  }
}

// The run has to check its heap between steps, because a step that damages it can still report
// success. The check must come after the damaging step and before the next one, or later steps
// would work on broken memory.
TEST_F(ConvertTest, ADamagedHeapEndsTheRun) {
  const std::string folder = Build(EmptyManual(0x600));
  NextStepBody() = [](CZZLVConvert& converter, ZLVStep step) -> HRESULT {
    if (step != ZLVStep::kCreateVerbs) return S_OK;
    // A record written past its start: the block header before it is overwritten, as a
    // step that wrote out of bounds would leave it.
    auto* block = static_cast<uint8_t*>(HeapAlloc(converter.heap(), 0, 32));
    if (!block) return E_OUTOFMEMORY;
    std::memset(block - 8, 0xAB, 8);
    // Success is returned on purpose: E_UNEXPECTED can then only come from the run's own check of
    // the heap, not from the step.
    return S_OK;
  };
  VARIANT_BOOL result = VARIANT_TRUE;
  EXPECT_HR(E_UNEXPECTED, Convert(folder, &result));
  EXPECT_EQ(VARIANT_FALSE, result);
  // The step itself succeeded; the chain ends after it.
  const std::vector<std::string> trace = StepTrace();
  // Two steps with a begin and an end line each make four lines. A fifth would mean that the step
  // after the damage had begun.
  ASSERT_EQ(4u, trace.size());
  EXPECT_EQ("end: CZZLVConvert::CreateVerbs hr=0x0", trace.back());
  EXPECT_NE(std::string::npos, TransferLog().find("HEAP Inv"));
}

// A reported error does not stop the chain: ReportError returns success, which the step passes on,
// so the remaining steps run and the run as a whole answers S_FALSE. The same reports are then
// looked for in two places, the thread's error information and the transfer log.
TEST_F(ConvertTest, ReportedErrorsAreCollectedLoggedAndTold) {
  const std::string folder = Build(EmptyManual(0x600));
  NextStepBody() = [](CZZLVConvert& converter, ZLVStep step) -> HRESULT {
    if (step != ZLVStep::kCreateObjects) return S_OK;
    // Two parts of one object fail: the object counts once.
    EXPECT_HR(S_OK, converter.ReportError(u"No se pudo obtener el texto asociado al Objeto ", E_OUTOFMEMORY,
                                          0, 1, u"Facturación", 0x120));
    EXPECT_HR(S_OK, converter.ReportError(u"No se pudo obtener la tabla asociada al Objeto ", E_FAIL, 0, 1,
                                          u"Facturación", 0x120));
    return converter.ReportError(u"No se pudo crear el objeto ", E_FAIL, 0, 0, u"Ventas");
  };
  VARIANT_BOOL result = VARIANT_FALSE;
  EXPECT_HR(S_FALSE, Convert(folder, &result));
  // The objects that did convert are kept (the plug-in's flag was true, so the manager
  // flushed); the run's own flag is false, as its S_FALSE says.
  EXPECT_EQ(VARIANT_FALSE, result);
  // Every later step still ran.
  EXPECT_EQ(2u * kStepCount, StepTrace().size());
  // One item for every report, the latest in front.
  const std::vector<std::string> items = ErrorItems();
  // Three reports give four items, because the first one also puts the text of its own failure,
  // E_OUTOFMEMORY, at the bottom of the collection. The E_FAIL of the two later reports adds no
  // item of that kind.
  const std::vector<std::string> expected_items = {
      // Without a type the description names the object only; the log line says "Objeto".
      "No se pudo crear el objeto Ventas",
      "No se pudo obtener la tabla asociada al Objeto Procedimiento: Facturación",
      "No se pudo obtener el texto asociado al Objeto Procedimiento: Facturación",
      // With nothing pending, the first report starts the collection with its failure's own text.
      "Not enough memory resources are available to complete this operation.",
  };
  EXPECT_EQ(expected_items, items);
  // The transfer log is written in the ANSI code page.
  const std::string log = TransferLog();
  EXPECT_NE(std::string::npos, log.find("No se pudo obtener el texto asociado al Objeto ")) << log;
  // The accented letter is one byte, F3, in the log, while the error items above are compared as
  // UTF-8, where it takes two. The hexadecimal escape ends before the "n" because that is no
  // hexadecimal digit; a letter from a to f in its place would be read as part of the number.
  EXPECT_NE(std::string::npos, log.find("Procedimiento: Facturaci\xF3n\r\n")) << log;
  EXPECT_NE(std::string::npos, log.find("No se pudo crear el objeto \r\n")) << log;
  EXPECT_NE(std::string::npos, log.find(" Objeto: Ventas\r\n")) << log;
  // The manual holds no object record: none was left out, whatever the reports named.
  EXPECT_NE(std::string::npos, log.find("objetos no convertidos: 0\r\n")) << log;
}

// One converter serves the three cases, so the options set by one case are still there in the
// next. That is what makes the checks of the options before and after a cancel meaningful.
TEST_F(ConvertTest, TheSettingsDialogSetsTheOptionsOrCancels) {
  ComPtr<IZExternalImport> converter;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZZLVConvert, nullptr, CLSCTX_INPROC_SERVER,
                                   IidOf<IZExternalImport>(), converter.OutVoid()));
  auto* object = static_cast<CZZLVConvert*>(converter.Get());
  EXPECT_FALSE(object->tables_as_html());
  EXPECT_FALSE(object->texts_as_html());
  ComPtr<IZTransferManager> call_back = CallBack();
  ASSERT_TRUE(call_back);
  const std::string folder = Build(EmptyManual(0x600));

  struct Case {
    const char* what;
    std::string typed;
    bool tables;
    bool texts;
    int button;
    HRESULT hr;
    VARIANT_BOOL result;
  };
  // A cancel is no failure: the call gives S_OK with the flag false and leaves the options alone.
  // OK with an empty folder fails, yet the options chosen in the dialog are already taken over by
  // then, as the checks below expect.
  const Case kCases[] = {
      {"cancel", folder, true, true, IDCANCEL, S_OK, VARIANT_FALSE},
      {"OK with an empty folder", "", true, false, IDOK, E_INVALIDARG, VARIANT_FALSE},
      {"OK with the manual", folder, false, true, IDOK, S_OK, VARIANT_TRUE},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // A starting value that no dialog gives. If the dialog never opened, the comparison with an
    // empty text would fail instead of passing by accident.
    std::string initial = "<not shown>";
    bool saved = false;
    // The responder captures the locals of this pass by reference, so it is registered anew for
    // each case.
    RespondToDialog(kSettingsDialog, [&](HWND dialog) {
      char16_t text[256] = {};
      GetDlgItemTextW(dialog, kSettingsFolder, text, 256);
      // Folder and check boxes are joined into one text, so that a single comparison with ""
      // covers all three. The second case sets the tables option on the converter, and the third
      // must still see an unchecked box: the dialog does not start from the converter's present
      // options.
      initial = Utf16ToUtf8(text) + (IsDlgButtonChecked(dialog, kSettingsTablesAsHtml) ? " tables" : "") +
                (IsDlgButtonChecked(dialog, kSettingsTextsAsHtml) ? " texts" : "");
      SetDlgItemTextW(dialog, kSettingsFolder, Utf8ToUtf16(c.typed).c_str());
      CheckDlgButton(dialog, kSettingsTablesAsHtml, c.tables ? BST_CHECKED : BST_UNCHECKED);
      CheckDlgButton(dialog, kSettingsTextsAsHtml, c.texts ? BST_CHECKED : BST_UNCHECKED);
      if (c.button == IDOK && !c.typed.empty()) {
        saved = SaveWindowScreenPng(dialog, (UiTestOutputDir() + "/zlv_settings.png").c_str());
      }
      SendMessageW(dialog, WM_COMMAND, c.button, 0);
    });
    const bool tables_before = object->tables_as_html();
    const bool texts_before = object->texts_as_html();
    VARIANT_BOOL result = VARIANT_TRUE;
    EXPECT_HR(c.hr, converter->Import(reinterpret_cast<LONG_PTR>(owner_), call_back.Get(), &result));
    EXPECT_EQ(c.result, result);
    EXPECT_EQ("", initial) << "the dialog starts empty";
    EXPECT_EQ(c.button == IDOK ? c.tables : tables_before, object->tables_as_html());
    EXPECT_EQ(c.button == IDOK ? c.texts : texts_before, object->texts_as_html());
    if (c.button == IDOK && !c.typed.empty()) {
      EXPECT_TRUE(saved);
    }
  }
  // A dialog that cannot be made (its owner window is gone) is a failure, not the user's cancel.
  HWND gone = recorder_.CreateTop(100, 100);
  DestroyWindow(gone);
  PumpUntilIdle();
  // The flag starts as true, so a failed Import has to write false itself. The handle passed is
  // that of a window already destroyed and not null, since null could be taken for a dialog
  // without an owner.
  VARIANT_BOOL result = VARIANT_TRUE;
  const HRESULT hr = converter->Import(reinterpret_cast<LONG_PTR>(gone), call_back.Get(), &result);
  EXPECT_TRUE(FAILED(hr)) << Hex(hr);
  EXPECT_EQ(VARIANT_FALSE, result);
}

// The settings dialog is opened twice and cancelled both times; what counts is the text in its
// edit after the folder chooser has closed. The first time the chooser is cancelled and "typed"
// must stay, the second time it returns a folder that must replace it.
TEST_F(ConvertTest, ACancelledFolderChooserLeavesTheEdit) {
  std::string chosen;
  // The variable is captured by reference and decides what the chooser does: empty means cancel.
  // Assigning it between the two calls changes the answer without registering another responder.
  RespondToDialog(kBrowseFolderDialogId, [&](HWND dialog) {
    if (chosen.empty()) {
      SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
      return;
    }
    SetDlgItemTextW(dialog, kFolderPathEdit, Utf8ToUtf16(chosen).c_str());
    SendMessageW(dialog, WM_COMMAND, IDOK, 0);
  });
  std::vector<std::string> seen;
  RespondToDialog(kSettingsDialog, [&](HWND dialog) {
    SetDlgItemTextW(dialog, kSettingsFolder, u"typed");
    // SendMessageW returns only after the dialog has handled the click, and with it the chooser
    // opened by the click. The edit can therefore be read on the next lines without pumping
    // messages.
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(kSettingsChoose, BN_CLICKED), 0);
    char16_t text[256] = {};
    GetDlgItemTextW(dialog, kSettingsFolder, text, 256);
    seen.push_back(Utf16ToUtf8(text));
    SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  ZLVSettings settings;
  EXPECT_EQ(IDCANCEL, ShowSettingsDialog(owner_, &settings));
  chosen = root_;
  EXPECT_EQ(IDCANCEL, ShowSettingsDialog(owner_, &settings));
  EXPECT_EQ((std::vector<std::string>{"typed", root_}), seen);
}

/// An old object record of type and group named name, made and changed at the date and time.
std::vector<uint8_t> OldObject(uint16_t type, uint16_t group, const std::string& name,
                               int32_t date = 20031205, int32_t time = 93000) {
  // The record starts as zeros, so fields that are not written read as zero or as an empty text.
  std::vector<uint8_t> record(kOldObjectSize);
  auto put16 = [&](size_t at, uint16_t value) {
    record[at] = static_cast<uint8_t>(value);
    record[at + 1] = static_cast<uint8_t>(value >> 8);
  };
  // Numbers are stored with the low byte first: the date 20031205 is 0x0131A6E5 and becomes the
  // bytes E5 A6 31 01. The cast to an unsigned type comes before the shift, so that a negative
  // value gives its plain bit pattern.
  auto put32 = [&](size_t at, int32_t value) {
    for (int i = 0; i < 4; ++i)
      record[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
  };
  put16(kOldTypeAt, type);
  put16(kOldGroupAt, group);
  // The name field runs to the responsible's; a longer name is kept whole for the test of the
  // cut at 255 characters by reading it from a record of its own size.
  if (name.size() < kOldResponsibleAt - kOldNameAt) {
    std::copy(name.begin(), name.end(), record.begin() + kOldNameAt);
  }
  // Both stamps have the same layout, a date as the decimal number yyyymmdd and four bytes later a
  // time as hhmmss. The default time 93000 is therefore 09:30:00.
  for (size_t at : {kOldCreatedAt, kOldModifiedAt}) {
    put32(at, date);
    put32(at + 4, time);
  }
  return record;
}

/// A transfer manager that keeps what each record handed to it says, then passes it on.
class RecordingManager final : public ComObject<RecordingManager, IZTransferManager> {
 public:
  // The values are copied out of the record, not pointed to, because the record belongs to the
  // converter's side and may be freed once the call has returned.
  struct Seen {
    std::string name;
    uint32_t mask;
    uint32_t size_of;
    DATE created;
    DATE updated;
  };
  explicit RecordingManager(IZTransferManager* next) : next_(next) {}
  HRESULT STDMETHODCALLTYPE GetWorkspace(IZWorkspace** value) override { return next_->GetWorkspace(value); }
  HRESULT STDMETHODCALLTYPE GetParent(IZObject** value) override { return next_->GetParent(value); }
  HRESULT STDMETHODCALLTYPE CreateObject(PZPERSIST record, IZObject** value) override {
    // The text returned is owned by the caller, and Adopt hands it to the Bstr, which frees it.
    // The entry is kept before the call is passed on, so a record shows up here even if the real
    // manager refuses it.
    Bstr name = Bstr::Adopt(ZPersistGetNameText(record));
    records.push_back({Utf8(name), record->Mask, record->SizeOf, record->CreateDate, record->UpdateDate});
    return next_->CreateObject(record, value);
  }
  HRESULT STDMETHODCALLTYPE Message(BSTR description) override { return next_->Message(description); }

  // Public so that a test can read it and empty it between cases. The entries stand in the order
  // in which the converter handed the records over.
  std::vector<Seen> records;

 private:
  ComPtr<IZTransferManager> next_;
};

// Tests of single conversion methods, without a run of the steps. SetUp attaches a converter to
// the manager's call-back and gives it a root folder and three prefix folders, which
// CreateOldObject needs to place what it makes. A test that reads old records opens the database
// itself and closes it again.
class ObjectsTest : public ConvertTest {
 protected:
  void SetUp() override {
    ConvertTest::SetUp();
    ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZZLVConvert, nullptr, CLSCTX_INPROC_SERVER,
                                     IidOf<IZExternalImport>(), plug_in_.OutVoid()));
    // A borrowed pointer to the object that plug_in_ keeps alive. The cast holds because the class
    // is served by the fixture's factory, which creates a CZZLVConvert within this program.
    converter_ = static_cast<CZZLVConvert*>(plug_in_.Get());
    call_back_ = CallBack();
    ASSERT_TRUE(call_back_);
    ASSERT_HR(S_OK, converter_->Attach(call_back_.Get()));
    ComPtr<IZObject> root;
    ASSERT_HR(S_OK, converter_->CreateFolder("Objetos", nullptr, root.Out(), &root_id_));
    converter_->SetRootFolder(root.Get());
    // "AB" is the beginning of "ABC", so a name such as "ABC12" matches both and shows which one
    // wins. "_X" is there for names whose leading blank is turned into an underscore.
    for (const char* prefix : {"AB", "ABC", "_X"}) {
      ComPtr<IZObject> folder;
      ZID id{};
      ASSERT_HR(S_OK, converter_->CreateFolder(prefix, &root_id_, folder.Out(), &id));
      converter_->AddPrefixFolder(Utf8ToUtf16(prefix), folder.Get());
      prefix_ids_[prefix] = id;
    }
  }

  /// The server's object named name (UTF-8) under parent, after a flush.
  std::optional<zelvo::kbserver::ObjectRecord> Stored(const std::string& name, const ZID& parent) {
    // Name and parent must both match, since the same name can be stored under several folders;
    // the tests use this to tell where an object was placed. Objects made but not yet flushed from
    // the workspace are not found.
    for (const zelvo::kbserver::ObjectRecord& record : server_.Objects()) {
      if (InlineIsEqualZID(record.parent, parent) && record.Utf8(ZPart::kName) == name) return record;
    }
    return std::nullopt;
  }

  ComPtr<IZExternalImport> plug_in_;
  CZZLVConvert* converter_ = nullptr;
  ComPtr<IZTransferManager> call_back_;
  ZID root_id_{};
  std::map<std::string, ZID> prefix_ids_;
};

// Slash, backslash and bar become a hyphen; colon, quotes, asterisk, angle brackets and question
// mark become a blank. When a prefix matches, it is taken off the name: "ABC12" goes to the folder
// "ABC" as "12", because the longer prefix wins over "AB", which would have left "C12".
TEST_F(ObjectsTest, OldObjectsArePlacedByPrefixAndTheirNamesCleaned) {
  struct Case {
    std::string old_name;
    std::string prefix;  // the folder expected ("" for the root folder)
    std::string stored;
  };
  const Case kCases[] = {
      {"a/b:c", "", "a-b c"},
      {"x|y\\z\"w'v*u<t>s?r", "", "x-y-z w v u t s r"},
      {"ABC12", "ABC", "12"},
      {"AB7", "AB", "7"},
      {"abc5", "", "abc5"},  // prefixes are compared case-sensitively
      // The leading blank: a name of a blank followed by X matches the prefix _X once its
      // blank became '_'; the rest of the name is kept as read.
      {" X9", "_X", "9"},
      {" X_ 1", "_X", "_ 1"},
  };
  for (const Case& c : kCases) {
    ComPtr<IZObject> made;
    EXPECT_HR(S_OK, converter_->CreateOldObject(nullptr, nullptr, nullptr, OldObject(3, 0, c.old_name), {},
                                                nullptr, made.Out()))
        << c.old_name;
  }
  ASSERT_HR(S_OK, ws_->Flush());
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.old_name);
    const ZID parent = c.prefix.empty() ? root_id_ : prefix_ids_[c.prefix];
    const auto stored = Stored(c.stored, parent);
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(stored->mask & ZMASK_CLASS);
  }
}

// The two prefixes have the same letters in opposite case. If the lookup ignored case, both
// objects would land in one folder and one of the two searches by parent would find nothing.
TEST_F(ObjectsTest, PrefixesDifferingOnlyInCaseAreDifferentFolders) {
  std::map<std::string, ZID> ids;
  for (const char* prefix : {"Mx", "mX"}) {
    ComPtr<IZObject> folder;
    ASSERT_HR(S_OK, converter_->CreateFolder(prefix, &root_id_, folder.Out(), &ids[prefix]));
    converter_->AddPrefixFolder(Utf8ToUtf16(prefix), folder.Get());
  }
  for (const char* name : {"Mx1", "mX2"}) {
    ComPtr<IZObject> made;
    ASSERT_HR(S_OK, converter_->CreateOldObject(nullptr, nullptr, nullptr, OldObject(3, 0, name), {}, nullptr,
                                                made.Out()));
  }
  ASSERT_HR(S_OK, ws_->Flush());
  EXPECT_TRUE(Stored("1", ids["Mx"]).has_value());
  EXPECT_TRUE(Stored("2", ids["mX"]).has_value());
}

TEST(OldRecordText, EndsAtItsZeroItsFieldOrTheRecord) {
  std::vector<uint8_t> record(kOldObjectSize, 0);
  // Copies the characters without a terminating zero, so that a text which fills its field is
  // followed directly by whatever the next field holds.
  auto put = [&](size_t at, const std::string& text) {
    std::copy(text.begin(), text.end(), record.begin() + at);
  };
  struct Case {
    const char* what;
    std::string name;         // written at the name's offset
    std::string responsible;  // written at the responsible's offset
    size_t at;
    size_t most;
    std::string expected;
  };
  const std::string full_name(kOldNameSize, 'n');
  const std::string full_responsible(kOldResponsibleSize, 'r');
  const Case kCases[] = {
      {"a name ends at its zero", "Ana", "Juan", kOldNameAt, kOldNameSize, "Ana"},
      {"a name filling its field", full_name, "Juan", kOldNameAt, kOldNameSize, full_name},
      {"a responsible filling its field", "", full_responsible, kOldResponsibleAt, kOldResponsibleSize,
       full_responsible},
      {"past the record", "", "", kOldObjectSize, 10, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // The record is shared by the cases, so the long texts of one must be wiped before the next; a
    // short name would otherwise be followed by the rest of an older one.
    std::fill(record.begin(), record.end(), 0);
    put(kOldNameAt, c.name);
    put(kOldResponsibleAt, c.responsible);
    // The creation date follows the responsible without a zero between.
    put(kOldCreatedAt, "2003");
    EXPECT_EQ(c.expected, OldText(record, c.at, c.most));
  }
  // A record cut short inside the field ends the text.
  const std::vector<uint8_t> short_record = {0, 0, 0, 0, 'a', 'b', 'c'};
  EXPECT_EQ("abc", OldText(short_record, kOldNameAt, kOldNameSize));
}

/// A form whose table names one place twice and a place outside its size.
constexpr char kRepeatedCellsManual[] = R"({
  "records": [
    {"id": "version", "version": 1536},
    {"id": "form", "object": {"type": 5, "group": 0, "name": "Factura", "created": [20031205, 93000],
                              "modified": [20040101, 120000]}},
    {"id": "table", "type": 10022, "size": 4, "fields": [{"at": 0, "u16": 2}, {"at": 2, "u16": 1}]},
    {"id": "first", "type": 10023, "size": 28, "fields": [{"at": 26, "u16": 1}]},
    {"lines": {"owner": "first", "set": 20009, "text": ["primero"]}},
    {"id": "other", "type": 10023, "size": 28, "fields": [{"at": 0, "u16": 1}, {"at": 26, "u16": 1}]},
    {"lines": {"owner": "other", "set": 20009, "text": ["otro"]}},
    {"id": "again", "type": 10023, "size": 28, "fields": [{"at": 26, "u16": 1}]},
    {"lines": {"owner": "again", "set": 20009, "text": ["segundo"]}},
    {"id": "outside", "type": 10023, "size": 28, "fields": [{"at": 2, "u16": 3}, {"at": 26, "u16": 1}]},
    {"lines": {"owner": "outside", "set": 20009, "text": ["fuera"]}}
  ],
  "sets": [
    {"set": 20022, "owner": "form", "members": ["table"]},
    {"set": 20023, "owner": "table", "members": ["first", "other", "again", "outside"]}
  ]
})";

// The table has two columns and one row. Its cells are read in the order "first", "other",
// "again", "outside": "again" lies at row 0, column 0 like "first" and replaces its text, and
// "outside" lies in row 3 and is dropped. Two cells are left, in the order of their places.
TEST_F(ObjectsTest, ATableKeepsOneCellPerPlaceTheLastRead) {
  const std::string folder = Build(kRepeatedCellsManual);
  ZZLVDatabase* db = converter_->database();
  ASSERT_HR(S_OK, db->Open(Folder(folder).Get()));
  DbAddress address = 0;
  ASSERT_HR(S_OK, db->FindFirstByKey(5, 0, "Factura", &address));
  ZLVTable table;
  ASSERT_HR(S_OK, ReadTable(db, address, &table));
  std::vector<std::string> cells;
  for (const ZLVCell& cell : table.cells) {
    cells.push_back(std::to_string(cell.row) + "," + std::to_string(cell.column) + " " +
                    Utf16ToUtf8(cell.text));
  }
  EXPECT_EQ((std::vector<std::string>{"0,0 segundo", "0,1 otro"}), cells);
  EXPECT_HR(S_OK, db->Close());
}

// Name and description of 300 characters are both over the limit and must be cut, not refused. The
// lengths in the record count bytes of UTF-16, two for each character, hence twice kMaxRecordText.
TEST_F(ObjectsTest, RecordsHaveTheShortHeaderAndCutTexts) {
  const std::string long_name(300, 'n');
  constexpr ZID kFolder = ZIdKey(".fld");
  PZPERSIST record =
      converter_->BuildRecord(&kFolder, nullptr, long_name, std::u16string(300, u'd'), &root_id_, nullptr);
  ASSERT_NE(nullptr, record);
  EXPECT_EQ(kConvertRecordHeader, record->SizeOf);
  EXPECT_EQ(2 * kMaxRecordText, record->NameLen);
  EXPECT_EQ(2 * kMaxRecordText, record->DescriptionLen);
  // The mask must name exactly the parts that were passed: class, name, description and parent.
  // The two null arguments may not leave a bit, since a bit announces a field that is filled.
  EXPECT_EQ(ZMASK_CLASS | ZMASK_NAME | ZMASK_DESCRIPTION | ZMASK_PARENT, record->Mask);
  EXPECT_EQ(0, ZPersistIsCorrupt(record));
  EXPECT_EQ(u'n', reinterpret_cast<const char16_t*>(ZPersistGetName(record))[kMaxRecordText - 1]);
  ComPtr<IZObject> made;
  EXPECT_HR(S_OK, converter_->WKSCreateObject(record, made.Out()));
  // The record comes from the converter's heap and must be freed to that same heap. It stays the
  // caller's after WKSCreateObject, which is why it is freed here.
  EXPECT_HR(S_OK, ZPersistFree(converter_->heap(), record));
  ASSERT_HR(S_OK, ws_->Flush());
  EXPECT_TRUE(Stored(std::string(kMaxRecordText, 'n'), root_id_).has_value());
}

// A date is a decimal yyyymmdd and a time a decimal hhmmss, so 235959 is the last second of a day.
// The number 20031305 has month 13 and fails, as does a negative date. The good dates are turned
// back into their parts, which tests the value without relying on its inner form.
TEST_F(ObjectsTest, StoredDatesAreRead) {
  struct Case {
    int32_t date;
    int32_t time;
    HRESULT hr;
    WORD year, month, day, hour, minute, second;
  };
  const Case kCases[] = {
      {20031205, 93000, S_OK, 2003, 12, 5, 9, 30, 0},
      {19991231, 235959, S_OK, 1999, 12, 31, 23, 59, 59},
      {20031305, 0, E_FAIL, 0, 0, 0, 0, 0, 0},
      {-1, 0, E_FAIL, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.date) + " " + std::to_string(c.time));
    DATE date = 0;
    ASSERT_HR(c.hr, OldDateTime(c.date, c.time, &date));
    if (c.hr != S_OK) continue;
    SYSTEMTIME st{};
    ASSERT_TRUE(VariantTimeToSystemTime(date, &st));
    EXPECT_EQ((std::vector<WORD>{c.year, c.month, c.day, c.hour, c.minute, c.second}),
              (std::vector<WORD>{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond}));
  }
  // An object's record reaches the manager with its stored dates (the workspace stamps its own
  // when it sends the object).
  ComPtr<RecordingManager> recording;
  ASSERT_HR(S_OK, RecordingManager::Create(&recording, call_back_.Get()));
  // Attaching again replaces the call-back given in SetUp. The folders made there went through the
  // old one, so the recording starts empty and exactly one record is expected for the one object.
  ASSERT_HR(S_OK, converter_->Attach(recording.Get()));
  ComPtr<IZObject> made;
  ASSERT_HR(S_OK, converter_->CreateOldObject(nullptr, nullptr, nullptr, OldObject(3, 0, "Fechado"), {},
                                              nullptr, made.Out()));
  DATE expected = 0;
  ASSERT_HR(S_OK, OldDateTime(20031205, 93000, &expected));
  const RecordingManager* seen = recording.Get();
  ASSERT_EQ(1u, seen->records.size());
  EXPECT_EQ("Fechado", seen->records[0].name);
  EXPECT_EQ(ZMASK_CREATEDATE | ZMASK_UPDATEDATE,
            seen->records[0].mask & (ZMASK_CREATEDATE | ZMASK_UPDATEDATE));
  // A DATE counts days from 30 December 1899, with the time as a fraction: 5 December 2003 at
  // 09:30 is day 37960 plus 9.5 / 24, about 37960.3958. That fraction has no exact binary form, so
  // the comparison allows for rounding.
  EXPECT_DOUBLE_EQ(expected, seen->records[0].created);
  EXPECT_DOUBLE_EQ(expected, seen->records[0].updated);
  // A record with a damaged date makes nothing.
  EXPECT_HR(E_FAIL, converter_->CreateOldObject(nullptr, nullptr, nullptr, OldObject(3, 0, "Mal", 20031305),
                                                {}, nullptr, made.Out()));
}

/// A procedure and a form, each with a text and a one-cell table; the procedure also has an
/// external reference.
constexpr char kObjectsManual[] = R"({
  "records": [
    {"id": "version", "version": 1536},
    {"id": "procedure", "object": {"type": 0, "group": 1, "name": "Facturación", "created": [20031205, 93000],
                                   "modified": [20040101, 120000]}},
    {"id": "form", "object": {"type": 5, "group": 0, "name": "Factura", "created": [20031205, 93000],
                              "modified": [20040101, 120000]}},
    {"lines": {"owner": "procedure", "set": 20004, "text": ["Emite las facturas."]}},
    {"text": {"owner": "procedure", "rtf": "{\\rtf1\\ansi\\f0 Emite las {\\b facturas}.\\par}"}},
    {"text": {"owner": "form", "rtf": "{\\rtf1\\ansi\\f0 Datos de la factura.\\par}"}},
    {"lines": {"owner": "procedure", "set": 20010, "text": ["Manual*v2\thttp://intranet/contable"]}},
    {"id": "table-1", "type": 10022, "size": 4, "fields": [{"at": 0, "u16": 1}, {"at": 2, "u16": 1}]},
    {"id": "cell-1", "type": 10023, "size": 28,
     "fields": [{"at": 4, "u16": 10}, {"at": 10, "u16": 1}, {"at": 26, "u16": 1}]},
    {"lines": {"owner": "cell-1", "set": 20009, "text": ["Importe"]}},
    {"id": "table-2", "type": 10022, "size": 4, "fields": [{"at": 0, "u16": 1}, {"at": 2, "u16": 1}]},
    {"id": "cell-2", "type": 10023, "size": 28,
     "fields": [{"at": 4, "u16": 10}, {"at": 10, "u16": 1}, {"at": 26, "u16": 1}]},
    {"lines": {"owner": "cell-2", "set": 20009, "text": ["Total"]}}
  ],
  "sets": [
    {"set": 20022, "owner": "procedure", "members": ["table-1"]},
    {"set": 20023, "owner": "table-1", "members": ["cell-1"]},
    {"set": 20022, "owner": "form", "members": ["table-2"]},
    {"set": 20023, "owner": "table-2", "members": ["cell-2"]}
  ]
})";

// ConvertObject is followed for a procedure and a form through two witnesses: the recording
// manager shows which objects are made and in which order, and the server shows what was stored.
// The database is opened by hand because no run does it here.
TEST_F(ObjectsTest, AnObjectBringsItsTextTableAndReference) {
  const std::string folder = Build(kObjectsManual);
  ZZLVDatabase* db = converter_->database();
  ASSERT_HR(S_OK, db->Open(Folder(folder).Get()));
  ComPtr<RecordingManager> recording;
  ASSERT_HR(S_OK, RecordingManager::Create(&recording, call_back_.Get()));
  ASSERT_HR(S_OK, converter_->Attach(recording.Get()));
  converter_->set_options(/*tables_as_html=*/true, /*texts_as_html=*/false);

  struct Case {
    uint16_t type;
    uint16_t group;
    const char* name;
    // The names in the order they are made: the object first, then those for its text, table and
    // external reference, which carry the object's name with a suffix.
    std::vector<std::string> made;
  };
  const Case kCases[] = {
      // A procedure keeps no content of its own.
      {0,
       1,
       "Facturación",
       {"Facturación", "Facturación (Texto)", "Facturación (Tabla)", "Facturación (RefExt)"}},
      // A form takes its text as content; the table becomes an object of its own.
      {5, 0, "Factura", {"Factura", "Factura (Tabla)"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    recording->records.clear();
    // The lookup is given the name in the ANSI code page. The accented letter in "Facturación" is
    // one byte there and two in UTF-8, so the source text passed as it stands would be a different
    // key.
    const std::string ansi = Utf16ToAnsi(Utf8ToUtf16(c.name));
    DbAddress address = 0;
    ASSERT_HR(S_OK, db->FindFirstByKey(c.type, c.group, ansi.c_str(), &address));
    ASSERT_NE(0u, address);
    std::vector<uint8_t> record;
    ASSERT_HR(S_OK, db->ReadRecord(address, &record));
    EXPECT_HR(S_OK,
              converter_->ConvertObject(&root_id_, nullptr, static_cast<int32_t>(address), record, 0, db));
    std::vector<std::string> made;
    for (const RecordingManager::Seen& seen : recording->records) made.push_back(seen.name);
    EXPECT_EQ(c.made, made);
    // A converted object must be entered in the map under its database address.
    EXPECT_TRUE(converter_->maps().objects.Contains(address));
  }
  // ReportError itself returns success, so a part that could not be converted need not show in the
  // result of ConvertObject. The count is checked separately for that reason.
  EXPECT_EQ(0, converter_->reported_errors());
  ASSERT_HR(S_OK, ws_->Flush());
  // The table is searched under the same parent as the form: the extra objects are placed beside
  // the object they come from, not below it.
  const auto table = Stored("Factura (Tabla)", root_id_);
  ASSERT_TRUE(table.has_value());
  EXPECT_TRUE(InlineIsEqualZID(ZIdKey(".htm"), table->format));
  EXPECT_NE(std::string::npos, table->Part(ZPart::kContent).find(">Total</font></td>"))
      << table->Part(ZPart::kContent);
  const auto reference = Stored("Facturación (RefExt)", root_id_);
  ASSERT_TRUE(reference.has_value());
  EXPECT_TRUE(InlineIsEqualZID(ZIdKey(".url"), reference->format));
  // The reader keeps the address of the reference's line.
  EXPECT_EQ(std::string("http://intranet/contable\0", 25), reference->Part(ZPart::kContent));
  const auto procedure = Stored("Facturación", root_id_);
  ASSERT_TRUE(procedure.has_value());
  EXPECT_EQ("Emite las facturas.", procedure->Utf8(ZPart::kDescription));
  EXPECT_TRUE(InlineIsEqualZID(ZIdKey(".pr"), procedure->cls));
  EXPECT_HR(S_OK, db->Close());
}

// The same two objects are converted once for each setting of the options, and the format of each
// object made is compared. The external reference is ".url" in both cases, and the procedure
// itself has no format, because its text goes into an object of its own.
TEST_F(ObjectsTest, TheObjectsMadeCarryTheFormatOfTheirContent) {
  // The table documents are made by the XML table class.
  ASSERT_HR(S_OK, sandbox_.RegisterLibrary(ZXMLDGM_PATH));
  const std::string folder = Build(kObjectsManual);
  ZZLVDatabase* db = converter_->database();
  ASSERT_HR(S_OK, db->Open(Folder(folder).Get()));
  struct Case {
    const char* what;
    bool tables_as_html;
    bool texts_as_html;
    const char* table;  // the table's format and a piece of its stored content
    std::string table_cell;
    const char* text;
  };
  const Case kCases[] = {
      {"tables as table documents, texts as documents", false, false, ".tbl", "Total", ".doc"},
      {"tables and texts as HTML", true, true, ".htm", ">Total</font></td>", ".htm"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    converter_->set_options(c.tables_as_html, c.texts_as_html);
    ComPtr<IZObject> parent;
    ZID parent_id{};
    // Each case gets a parent folder of its own. The object names are the same in both cases, so
    // under one parent the search could return an object made with the other options.
    ASSERT_HR(S_OK, converter_->CreateFolder(c.what, &root_id_, parent.Out(), &parent_id));
    for (const auto& [type, name] : {std::pair<uint16_t, const char*>{0, "Facturación"}, {5, "Factura"}}) {
      DbAddress address = 0;
      ASSERT_HR(S_OK,
                db->FindFirstByKey(type, type ? 0 : 1, Utf16ToAnsi(Utf8ToUtf16(name)).c_str(), &address));
      std::vector<uint8_t> record;
      ASSERT_HR(S_OK, db->ReadRecord(address, &record));
      ASSERT_HR(S_OK,
                converter_->ConvertObject(&parent_id, nullptr, static_cast<int32_t>(address), record, 0, db));
    }
    ASSERT_HR(S_OK, ws_->Flush());
    const struct {
      const char* name;
      const char* format;  // null: no format
    } kMade[] = {
        {"Facturación", nullptr},  // a procedure keeps no content of its own
        {"Facturación (Texto)", c.text},  {"Facturación (Tabla)", c.table},
        {"Facturación (RefExt)", ".url"}, {"Factura", c.text},  // a form's text is its content
        {"Factura (Tabla)", c.table},
    };
    for (const auto& made : kMade) {
      SCOPED_TRACE(made.name);
      const auto stored = Stored(made.name, parent_id);
      ASSERT_TRUE(stored.has_value());
      // Starts as all zeros and stays so when no format is expected, so an object without content
      // must have been stored with an empty format.
      ZID expected{};
      if (made.format) ZIdFromText(Utf8ToUtf16(made.format).c_str(), &expected);
      EXPECT_TRUE(InlineIsEqualZID(expected, stored->format))
          << Utf16ToUtf8(zelvo::testing::GuidText(stored->format));
    }
    // The table read back from the stored manual holds its cell's text.
    const auto table = Stored("Factura (Tabla)", parent_id);
    ASSERT_TRUE(table.has_value());
    // Only a piece of the content is looked for, enough to show that the cell's text came through;
    // the markup around it depends on the format chosen.
    EXPECT_NE(std::string::npos, table->Part(ZPart::kContent).find(c.table_cell))
        << table->Part(ZPart::kContent);
  }
  EXPECT_EQ(0, converter_->reported_errors());
  EXPECT_HR(S_OK, db->Close());
}

TEST_F(ConvertTest, TheLibraryRegistersTheConverter) {
  using zelvo::testing::ClassesRootKeyExists;
  using zelvo::testing::ClassesRootText;
  // Here the real library registers itself in the sandboxed registry, unlike the other tests,
  // where the class is served from the test program. What is checked are the entries it writes; no
  // converter is created.
  ASSERT_HR(S_OK, sandbox_.RegisterLibrary(ZLVMIG_PATH));
  const std::u16string key = u"CLSID\\" + GuidKey();
  struct Expected {
    std::u16string key;
    const char16_t* name;
    std::string value;
  };
  // A null name stands for the default value of a key. The entries must lead both ways: from the
  // class identifier to its two program identifiers, from the versioned one back to the class, and
  // from the version-independent one to the versioned. The debug log class is only checked for the
  // library that serves it.
  const Expected kValues[] = {
      {key, nullptr, "ZZLVConvert Class"},
      {key + u"\\ProgID", nullptr, "ZLVMIG.ZZLVConvert.1"},
      {key + u"\\VersionIndependentProgID", nullptr, "ZLVMIG.ZZLVConvert"},
      {key + u"\\InprocServer32", nullptr, zelvo::testing::RegisteredLibraryPath(ZLVMIG_PATH)},
      {key + u"\\InprocServer32", u"ThreadingModel", "Apartment"},
      {key + u"\\TypeLib", nullptr, Utf16ToUtf8(zelvo::testing::GuidText(LIBID_ZIMPORTLib))},
      {u"ZLVMIG.ZZLVConvert.1\\CLSID", nullptr, Utf16ToUtf8(GuidKey())},
      {u"ZLVMIG.ZZLVConvert\\CurVer", nullptr, "ZLVMIG.ZZLVConvert.1"},
      {u"CLSID\\" + zelvo::testing::GuidText(CLSID_ZLVDebugLog) + u"\\InprocServer32", nullptr,
       zelvo::testing::RegisteredLibraryPath(ZLVMIG_PATH)},
  };
  for (const Expected& expected : kValues) {
    EXPECT_EQ(expected.value, ClassesRootText(expected.key, expected.name)) << Utf16ToUtf8(expected.key);
  }
  // This key is a mark without a value to compare, so only its existence is checked.
  EXPECT_TRUE(ClassesRootKeyExists(key + u"\\Programmable"));
}

}  // namespace
}  // namespace zelvo::zlvmig::testing
