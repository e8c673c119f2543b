// ZTextDocument through its class identifier: its registration as a control, loading and saving
// its text before and after activation, the modified flag, failing streams, the focus as its
// site hears it, resizing with a host, and the sample's 1 MB catalogue through the real client.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dialogs/tests/zcontrol_test_support.h"
#include "platform/com/stream.h"
#include "platform/registry/registry.h"
#include "platform/ui/gdi.h"
#include "platform/ui/ole_host.h"
#include "platform/ui/rich_edit.h"
#include "testing/sequential_stream.h"

namespace zcontrol_test {
namespace {

using zelvo::testing::ClassesRootKeyExists;
using zelvo::testing::ClassesRootText;
using zelvo::testing::GuidText;

// Gives a memory stream standing at its start, ready for Load; with no bytes it serves as the
// empty target of a Save. The TRUE makes the stream free its memory on the last release.
ComPtr<IStream> StreamOf(std::string_view bytes) {
  ComPtr<IStream> stream;
  EXPECT_HR(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, stream.Out()));
  if (!bytes.empty()) {
    EXPECT_HR(S_OK, stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr));
  }
  // Write leaves the position after the last byte, and a Load from there would find nothing.
  EXPECT_HR(S_OK, stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr));
  return stream;
}

/// Every byte of a stream, from its start.
std::string BytesOf(IStream* stream) {
  // Rewinding lets callers pass a stream just written by Save. The position is left at the end, so
  // whoever reads the stream afterwards has to seek again.
  EXPECT_HR(S_OK, stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr));
  std::string bytes;
  // One Read may give less than the buffer, so the loop appends what it got and stops at zero
  // bytes or a failure. A text of 70,000 bytes needs at least two reads, 65,536 and 4,464, before
  // the one that gives none.
  char buffer[65536];
  ULONG got = 0;
  while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &got)) && got > 0) bytes.append(buffer, got);
  return bytes;
}

/// A stream that gives its bytes a few at a time, then fails every Read with failure.
class FailingReadStream final : public zelvo::testing::SequentialTestStream<FailingReadStream> {
 public:
  FailingReadStream(std::string bytes, HRESULT failure) : bytes_(std::move(bytes)), failure_(failure) {}
  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG size, ULONG* read) override {
    if (read) *read = 0;
    // Checked before anything is copied, so with no bytes the very first Read fails.
    if (given_ >= bytes_.size()) return failure_;
    // At most 100 bytes a call, however large the buffer. A stream of 250 gives 100, 100 and 50,
    // and the fourth call fails; the reader therefore already holds text when the failure comes.
    const ULONG n = std::min<ULONG>({size, 100, static_cast<ULONG>(bytes_.size() - given_)});
    std::memcpy(buffer, bytes_.data() + given_, n);
    given_ += n;
    if (read) *read = n;
    return S_OK;
  }
  // These streams are only for loading, so a write is refused with nothing taken.
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG* written) override {
    if (written) *written = 0;
    return STG_E_ACCESSDENIED;
  }

 private:
  std::string bytes_;
  size_t given_ = 0;
  HRESULT failure_;
};

/// A stream that never ends: every Read fills the whole buffer.
class EndlessStream final : public zelvo::testing::SequentialTestStream<EndlessStream> {
 public:
  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG size, ULONG* read) override {
    // There is no end to detect, so a reader that waits for a short or empty Read never stops; it
    // needs a limit of its own.
    std::memset(buffer, 'a', size);
    if (read) *read = size;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG* written) override {
    if (written) *written = 0;
    return STG_E_ACCESSDENIED;
  }
};

/// A stream whose Write takes nothing and fails with failure.
class FailingWriteStream final : public zelvo::testing::SequentialTestStream<FailingWriteStream> {
 public:
  // Answers as a stream at its end does, with no bytes and S_FALSE.
  HRESULT STDMETHODCALLTYPE Read(void*, ULONG, ULONG* read) override {
    if (read) *read = 0;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG* written) override {
    if (written) *written = 0;
    // Counted so that a test can see whether Save tried again after the first failure.
    ++writes;
    return STG_E_MEDIUMFULL;
  }
  int writes = 0;
};

/// A container's site that activates a control in window at place and records what the
/// control tells it, in order.
class RecordingSite final
    : public ComObject<RecordingSite, IOleClientSite, IOleInPlaceSite, IOleControlSite> {
 public:
  // The window is borrowed, not owned: it has to outlive the site. The rectangle is in that
  // window's client coordinates.
  RecordingSite(HWND window, RECT place) : window_(window), place_(place) {}
  // Public so that a test can empty it between steps and compare the exact sequence of one step.
  std::vector<std::string> heard;

  HRESULT STDMETHODCALLTYPE SaveObject() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** moniker) override {
    if (moniker) *moniker = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** container) override {
    if (container) *container = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE ShowObject() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }
  // The control takes this window as the parent of its own when it is activated.
  HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override {
    *window = window_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  // S_OK permits the activation; S_FALSE would tell the control to stay out of place.
  HRESULT STDMETHODCALLTYPE CanInPlaceActivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnInPlaceActivate() override { return Hear("in place"); }
  HRESULT STDMETHODCALLTYPE OnUIActivate() override { return Hear("ui"); }
  // Answers that there is no frame and no document window to negotiate menus or borders with.
  // Position and clip are the same rectangle, so nothing of the control is cut off.
  HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                             LPRECT position, LPRECT clip, OLEINPLACEFRAMEINFO*) override {
    *frame = nullptr;
    *document = nullptr;
    *position = place_;
    *clip = place_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Scroll(SIZE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnUIDeactivate(BOOL) override { return Hear("ui off"); }
  HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() override { return Hear("in place off"); }
  HRESULT STDMETHODCALLTYPE DiscardUndoState() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DeactivateAndUndo() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnControlInfoChanged() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE LockInPlaceActive(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetExtendedControl(IDispatch** control) override {
    if (control) *control = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE TransformCoords(POINTL*, POINTF*, DWORD) override { return E_NOTIMPL; }
  // S_FALSE says that the site did not use the key, so the control handles it itself.
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG*, DWORD) override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE OnFocus(BOOL got) override { return Hear(got ? "focus" : "focus off"); }
  HRESULT STDMETHODCALLTYPE ShowPropertyFrame() override { return E_NOTIMPL; }

 private:
  // Notes the event and succeeds, so that recording does not change how the control goes on. Only
  // activation, deactivation and focus calls come here; the other members leave no trace in heard.
  HRESULT Hear(const char* what) {
    heard.emplace_back(what);
    return S_OK;
  }
  HWND window_;
  RECT place_;
};

/// The rich edits that have no parent.
std::vector<HWND> TopLevelEdits() {
  std::vector<HWND> found;
  // EnumWindows visits hidden top-level windows too, which is how the invisible pop-up is found,
  // but no child windows: once the edit sits inside the control it drops out of the list. The
  // vector travels through the LPARAM because a lambda used as a plain callback cannot capture.
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        char16_t name[64] = {};
        GetClassNameW(window, name, 64);
        if (std::u16string_view(name) == RICHEDIT_CLASSA)
          reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
        // TRUE goes on with the enumeration; FALSE would stop it at the first window.
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

std::string WindowText(HWND window) {
  // One character more than the length, for the terminator GetWindowTextW writes. The count it
  // returns leaves the terminator out, so the resize drops it: for "uno" the buffer is 4 long and
  // the text 3.
  std::u16string text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, u'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return Utf16ToUtf8(text);
}

// The outer size, borders included. Set against the client area of the parent, equality means that
// the window fills it.
SIZE SizeOf(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

// Each test starts with a control that has neither a site nor a window; Activate gives it both.
// persist_ and object_ are interfaces of the same control_, so a Load through one shows in the
// window obtained through the other.
class TextDocumentTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    MakeControl();
  }
  void TearDown() override {
    // The control goes before the base fixture, whose owner window it may still be active in.
    DropControl();
    DialogTest::TearDown();
  }

  /// A new control and site, for each case of a table.
  void MakeControl() {
    // The site is created here but not yet handed over, so Load and Save can be tried on a control
    // that was never activated.
    control_ = Create<IUnknown>(CLSID_ZTextDocument);
    ASSERT_TRUE(control_);
    ASSERT_HR(S_OK, control_->QueryInterface(IidOf<IPersistStreamInit>(), persist_.OutVoid()));
    ASSERT_HR(S_OK, control_->QueryInterface(IidOf<IOleObject>(), object_.OutVoid()));
    ASSERT_HR(S_OK, RecordingSite::Create(&site_, owner_, kPlace));
  }
  void DropControl() {
    // Close comes first, while the site is still there to hear the deactivation; the references
    // follow. The check covers a MakeControl that stopped before it had the interface.
    if (object_) object_->Close(OLECLOSE_NOSAVE);
    object_.Reset();
    persist_.Reset();
    control_.Reset();
    site_.Reset();
    // Lets messages still in the queue be handled, so that the next case starts without leftovers.
    PumpUntilIdle();
  }

  /// Activates the control in place in the owner window at kPlace; answers its window.
  HWND Activate() {
    // The control must know its site before the verb, since it asks the site for the parent window
    // and the place.
    EXPECT_HR(S_OK, object_->SetClientSite(site_.Get()));
    EXPECT_HR(S_OK, object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site_.Get(), 0, owner_, &kPlace));
    ComPtr<IOleWindow> window;
    EXPECT_HR(S_OK, control_->QueryInterface(IidOf<IOleWindow>(), window.OutVoid()));
    HWND handle = nullptr;
    if (window) {
      EXPECT_HR(S_OK, window->GetWindow(&handle));
    }
    // Activation can leave paint and focus messages waiting; they are handled before the caller
    // looks at the window.
    PumpUntilIdle();
    return handle;
  }

  // The stream lives only until the call returns, so the control has to read the whole text within
  // Load.
  HRESULT Load(std::string_view bytes) { return persist_->Load(StreamOf(bytes).Get()); }

  /// What Save writes, or "<failed>".
  std::string Saved(BOOL clear_dirty = FALSE) {
    ComPtr<IStream> out = StreamOf("");
    // An empty string is a valid result for an empty text, so a failure needs a value of its own.
    if (FAILED(persist_->Save(out.Get(), clear_dirty))) return "<failed>";
    return BytesOf(out.Get());
  }

  // 300 wide and 200 high; the activated window's client width is compared with it.
  static constexpr RECT kPlace{10, 10, 310, 210};
  ComPtr<IUnknown> control_;
  ComPtr<IPersistStreamInit> persist_;
  ComPtr<IOleObject> object_;
  ComPtr<RecordingSite> site_;
};

TEST_F(TextDocumentTest, IsRegisteredAsAControlOfTheLibrary) {
  const std::u16string key = u"CLSID\\" + GuidText(CLSID_ZTextDocument);
  const std::string clsid = Utf16ToUtf8(GuidText(CLSID_ZTextDocument));
  struct Expected {
    std::u16string key;
    const char16_t* name;
    std::string value;
  };
  // A null name stands for the key's default value. Subkey 1 of MiscStatus is for
  // DVASPECT_CONTENT, and the interface test below asks the control itself for the same number, so
  // the two have to change together.
  const Expected kValues[] = {
      {key, nullptr, "ZTextDocument Class"},
      {key + u"\\ProgID", nullptr, "ZCONTROL.ZTextDocument.1"},
      {key + u"\\VersionIndependentProgID", nullptr, "ZCONTROL.ZTextDocument"},
      {key + u"\\InprocServer32", nullptr, zelvo::testing::RegisteredLibraryPath(ZCONTROL_PATH)},
      {key + u"\\InprocServer32", u"ThreadingModel", "Apartment"},
      {key + u"\\TypeLib", nullptr, "{DF0474F4-AF81-4C0F-BC99-E1D57C96D82D}"},
      {key + u"\\MiscStatus", nullptr, "0"},
      {key + u"\\MiscStatus\\1", nullptr, "131473"},
      {key + u"\\ToolboxBitmap32", nullptr, zelvo::testing::RegisteredLibraryPath(ZCONTROL_PATH) + ", 216"},
      {key + u"\\Version", nullptr, "1.0"},
      {u"ZCONTROL.ZTextDocument.1", nullptr, "ZTextDocument Class"},
      {u"ZCONTROL.ZTextDocument.1\\CLSID", nullptr, clsid},
      {u"ZCONTROL.ZTextDocument", nullptr, "ZTextDocument Class"},
      {u"ZCONTROL.ZTextDocument\\CurVer", nullptr, "ZCONTROL.ZTextDocument.1"},
  };
  for (const Expected& expected : kValues) {
    EXPECT_EQ(expected.value, ClassesRootText(expected.key, expected.name)) << Utf16ToUtf8(expected.key);
  }
  EXPECT_TRUE(ClassesRootKeyExists(key + u"\\Control"));
  EXPECT_TRUE(ClassesRootKeyExists(key + u"\\Programmable"));

  ComPtr<IUnknown> inner;
  // An existing object serves as the outer one. IUnknown is requested because aggregation allows
  // no other interface, so the refusal can only be about aggregation itself.
  EXPECT_HR(CLASS_E_NOAGGREGATION, CoCreateInstance(CLSID_ZTextDocument, control_.Get(), CLSCTX_INPROC_SERVER,
                                                    IidOf<IUnknown>(), inner.OutVoid()));
  // Comes last, as every check above, creating an object included, needs the registration.
  ASSERT_HR(S_OK, sandbox_.UnregisterLibrary(ZCONTROL_PATH));
  EXPECT_FALSE(ClassesRootKeyExists(key));
  EXPECT_FALSE(ClassesRootKeyExists(u"ZCONTROL.ZTextDocument"));
}

TEST_F(TextDocumentTest, AnswersTheControlInterfacesAndTheSimpleStreamMembers) {
  const std::pair<const char*, IID> kInterfaces[] = {
      {"IOleObject", IidOf<IOleObject>()},
      {"IOleControl", IidOf<IOleControl>()},
      {"IOleInPlaceObject", IidOf<IOleInPlaceObject>()},
      {"IOleInPlaceActiveObject", IidOf<IOleInPlaceActiveObject>()},
      {"IOleWindow", IidOf<IOleWindow>()},
      {"IViewObject", IidOf<IViewObject>()},
      {"IViewObject2", IidOf<IViewObject2>()},
      {"IPersistStreamInit", IidOf<IPersistStreamInit>()},
      {"IPersist", IidOf<IPersist>()},
  };
  // Asked of a control with no site and no window: none of these interfaces may depend on
  // activation.
  for (const auto& [name, iid] : kInterfaces) {
    ComPtr<IUnknown> answered;
    EXPECT_HR(S_OK, control_->QueryInterface(iid, answered.OutVoid())) << name;
  }
  CLSID clsid{};
  EXPECT_HR(S_OK, persist_->GetClassID(&clsid));
  EXPECT_EQ(CLSID_ZTextDocument, clsid);
  EXPECT_HR(E_POINTER, persist_->GetClassID(nullptr));
  ULARGE_INTEGER size{};
  // The control does not foretell its size, so a caller of Save must bring a stream that can grow.
  EXPECT_HR(E_NOTIMPL, persist_->GetSizeMax(&size));
  EXPECT_HR(S_OK, persist_->InitNew());
  // A null stream is refused by Load and Save alike, with E_POINTER and not a crash.
  EXPECT_HR(E_POINTER, persist_->Load(nullptr));
  EXPECT_HR(E_POINTER, persist_->Save(nullptr, TRUE));
  DWORD status = 0;
  EXPECT_HR(S_OK, object_->GetMiscStatus(DVASPECT_CONTENT, &status));
  EXPECT_EQ(131473u, status);
}

TEST_F(TextDocumentTest, SaveWithoutWindowOrLoadWritesNothing) {
  // With no edit made yet the control counts as unmodified and empty.
  EXPECT_HR(S_FALSE, persist_->IsDirty());
  ComPtr<IStream> out = StreamOf("");
  EXPECT_HR(S_OK, persist_->Save(out.Get(), TRUE));
  EXPECT_EQ("", BytesOf(out.Get()));
  // Asking for the state and saving must not create the hidden edit as a side effect.
  EXPECT_TRUE(TopLevelEdits().empty());
}

// Loaded before or after activation, the text ends in a visible child edit over the whole
// control; loaded before, it waits in a hidden pop-up without parent.
TEST_F(TextDocumentTest, LoadedBeforeOrAfterActivationTheTextShowsInTheChildEdit) {
  const std::string text = "Lista de artículos\r\nSegunda línea";
  for (bool load_first : {true, false}) {
    SCOPED_TRACE(load_first ? "loaded first" : "activated first");
    // SetUp has already made a control, and the second round would find the first one active; both
    // orders start from a new one.
    DropControl();
    MakeControl();
    if (load_first) {
      // The literal is UTF-8 while the control's bytes are in the ANSI code page, so the text is
      // converted through UTF-16 first.
      ASSERT_HR(S_OK, Load(Utf16ToAnsi(Utf8ToUtf16(text))));
      const std::vector<HWND> edits = TopLevelEdits();
      ASSERT_EQ(1u, edits.size());
      HWND popup = edits[0];
      EXPECT_FALSE(IsWindowVisible(popup));
      // For a pop-up GetParent answers the owner, so null means that it has no owner either.
      EXPECT_EQ(nullptr, GetParent(popup));
      EXPECT_TRUE(GetWindowLongPtrW(popup, GWL_STYLE) & WS_POPUP);
      EXPECT_EQ(0, SizeOf(popup).cx);
      EXPECT_EQ(text, WindowText(popup));
    }
    HWND window = Activate();
    ASSERT_TRUE(IsWindow(window));
    if (!load_first) {
      ASSERT_HR(S_OK, Load(Utf16ToAnsi(Utf8ToUtf16(text))));
    }
    HWND edit = GetWindow(window, GW_CHILD);
    ASSERT_TRUE(edit);
    // The edit must not exist twice: when the child is there, no pop-up may be left beside it.
    EXPECT_TRUE(TopLevelEdits().empty());
    EXPECT_EQ(window, GetParent(edit));
    EXPECT_TRUE(IsWindowVisible(edit));
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(edit, GWL_STYLE));
    // An edit that began as a pop-up has to lose that style when it becomes a child, since a
    // window cannot be both.
    EXPECT_EQ(0u, style & WS_POPUP);
    const DWORD kStyles = WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL;
    EXPECT_EQ(kStyles, style & kStyles);
    EXPECT_TRUE(GetWindowLongPtrW(edit, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
    EXPECT_EQ(reinterpret_cast<LRESULT>(GetStockObject(DEFAULT_GUI_FONT)),
              SendMessageW(edit, WM_GETFONT, 0, 0));
    RECT client{};
    GetClientRect(window, &client);
    // The outer size of the edit equals the client area of the control, so no strip of the control
    // shows around it.
    EXPECT_EQ(client.right, SizeOf(edit).cx);
    EXPECT_EQ(client.bottom, SizeOf(edit).cy);
    EXPECT_EQ(kPlace.right - kPlace.left, client.right);
    EXPECT_EQ(text, WindowText(edit));
    EXPECT_HR(S_FALSE, persist_->IsDirty());
    // The text was only moved or loaded, not typed, so it is unmodified and saves as the same ANSI
    // bytes in both orders.
    EXPECT_EQ(Utf16ToAnsi(Utf8ToUtf16(text)), Saved());
  }
}

TEST_F(TextDocumentTest, TextsRoundTripByteForByte) {
  std::string every_byte;  // all but NUL, which the edit drops, and the line ends
  // The counter is an int because a byte could never reach 256 and the loop would not end.
  for (int b = 1; b < 256; ++b) {
    if (b != '\r' && b != '\n') every_byte += static_cast<char>(b);
  }
  struct Case {
    const char* name;
    std::string in;
    std::string out;  // empty: the same as in
  };
  // The edit shows a lone LF as CR LF, as the test with the layer's site sees, so the kind of line
  // end has to be kept apart from the text to write LF back. The bytes 81, 8D, 8F, 90 and 9D have
  // no character in Windows-1252 and must survive the conversion all the same.
  const Case kCases[] = {
      {"empty", "", ""},
      {"lines ended by CR LF", "uno\r\ndos\r\n\r\ntres", ""},
      {"lines ended by LF alone", "uno\ndos\n\ntres\n", ""},
      {"Windows-1252 bytes", "Cat\xE1logo \x80 \x81\x8D\x8F\x90\x9D \xA0\xFF", ""},
      {"every byte value", every_byte, ""},
      // Past the 32,767 characters the edit takes unless told otherwise.
      {"a long text", std::string(70000, 'x') + "\nfin\n", ""},
      // Mixed line ends cannot all be kept: they all become CR LF.
      {"mixed line ends", "uno\r\ndos\ntres\rcuatro", "uno\r\ndos\r\ntres\r\ncuatro"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // All rows go through one control that is never activated, so each Load has to replace the
    // previous text completely, in the hidden edit.
    ASSERT_HR(S_OK, Load(c.in));
    EXPECT_HR(S_FALSE, persist_->IsDirty());
    const std::string saved = Saved();
    const std::string& expected = c.out.empty() ? c.in : c.out;
    // Compared apart from the bytes, so that a failure shows both lengths at once.
    EXPECT_EQ(expected.size(), saved.size());
    // The strings are compared to a plain bool so that a failure does not print 70,000 characters.
    // The message gives the index of the first difference instead: "abc" against "abX" gives 2.
    // With both ends passed, mismatch stops at the shorter string.
    EXPECT_TRUE(expected == saved)
        << "differs at "
        << std::mismatch(expected.begin(), expected.end(), saved.begin(), saved.end()).first -
               expected.begin();
  }
}

TEST_F(TextDocumentTest, TypingMarksTheTextModifiedUntilAClearingSave) {
  HWND window = Activate();
  ASSERT_HR(S_OK, Load("Precio\n"));
  EXPECT_HR(S_FALSE, persist_->IsDirty());
  HWND edit = GetWindow(window, GW_CHILD);
  // Synthetic keys go to whichever window has the focus, so the edit must have it before the
  // typing.
  SetFocus(edit);
  // Puts the caret before the first character, so the typed word lands in front of "Precio".
  SendMessageW(edit, EM_SETSEL, 0, 0);
  SyntheticType(u"Nuevo ");
  // Typed input waits in the queue; before it is pumped the edit has not received it and would
  // still be unmodified.
  PumpUntilIdle();
  EXPECT_HR(S_OK, persist_->IsDirty());
  // A save without clearing writes the new text but leaves the flag, as for a copy; only the save
  // with TRUE clears it. The line end stays LF after the edit.
  EXPECT_EQ("Nuevo Precio\n", Saved(FALSE));
  EXPECT_HR(S_OK, persist_->IsDirty());
  EXPECT_EQ("Nuevo Precio\n", Saved(TRUE));
  EXPECT_HR(S_FALSE, persist_->IsDirty());
  // A new Load clears it too.
  SyntheticType(u"x");
  PumpUntilIdle();
  EXPECT_HR(S_OK, persist_->IsDirty());
  ASSERT_HR(S_OK, Load("otro"));
  EXPECT_HR(S_FALSE, persist_->IsDirty());
}

// A Read failure must not leave a part of the text to pass for the object's: Load fails with
// it, the edit is empty and unmodified, and Save writes nothing of the earlier text. The same
// holds for a stream longer than the control holds.
TEST_F(TextDocumentTest, ReadFailureFailsLoadWithAnEmptyUnmodifiedEdit) {
  struct Case {
    const char* name;
    size_t good_bytes;
    HRESULT failure;
    bool active;
  };
  // The stream gives 100 bytes a call, so 250 fail at the fourth Read and 9,000 at the
  // ninety-first, while 0 fail at once. The last row uses another code to show that the stream's
  // own failure is passed on, not a fixed one.
  const Case kCases[] = {
      {"at the first read, before activation", 0, STG_E_READFAULT, false},
      {"after some text, before activation", 250, STG_E_READFAULT, false},
      {"after some text, active", 9000, E_ACCESSDENIED, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    DropControl();
    MakeControl();
    if (c.active) Activate();
    // Without an earlier text an empty result would prove little: here it shows that the old text
    // is gone as well as the partial one.
    ASSERT_HR(S_OK, Load("texto anterior"));
    ComPtr<FailingReadStream> stream;
    ASSERT_HR(S_OK, FailingReadStream::Create(&stream, std::string(c.good_bytes, 'a'), c.failure));
    EXPECT_HR(c.failure, persist_->Load(stream.Get()));
    EXPECT_HR(S_FALSE, persist_->IsDirty());
    EXPECT_EQ("", Saved());
  }
  // A stream longer than the control holds is not cut short either.
  ComPtr<EndlessStream> endless;
  ASSERT_HR(S_OK, EndlessStream::Create(&endless));
  // Runs on the active control of the last row. The stream never ends, so only the control's own
  // limit can finish this Load, and it fails with nothing kept.
  EXPECT_HR(E_OUTOFMEMORY, persist_->Load(endless.Get()));
  EXPECT_HR(S_FALSE, persist_->IsDirty());
  EXPECT_EQ("", Saved());
}

TEST_F(TextDocumentTest, WriteFailureFailsSaveAndKeepsTheModifiedFlag) {
  HWND window = Activate();
  ASSERT_HR(S_OK, Load("texto"));
  SetFocus(GetWindow(window, GW_CHILD));
  SyntheticType(u"x");
  PumpUntilIdle();
  ASSERT_HR(S_OK, persist_->IsDirty());
  ComPtr<FailingWriteStream> stream;
  ASSERT_HR(S_OK, FailingWriteStream::Create(&stream));
  // TRUE asks for the flag to be cleared, but the text was not stored, so the change must still
  // count as unsaved.
  EXPECT_HR(STG_E_MEDIUMFULL, persist_->Save(stream.Get(), TRUE));
  EXPECT_EQ(1, stream->writes);  // the transfer stops at the first failure
  EXPECT_HR(S_OK, persist_->IsDirty());
}

// The focus given to the control goes on to its edit; the site hears the control take it once
// and lose it once, when it goes outside the control, not when it moves within.
TEST_F(TextDocumentTest, FocusGoesToTheEditAndTheSiteHearsItComeAndGo) {
  HWND window = Activate();
  HWND edit = GetWindow(window, GW_CHILD);
  // A sibling of the control in the owner window; it starts at x 320, past the control's right
  // edge at 310, so the two do not overlap.
  HWND outside = CreateWindowExW(0, u"Button", u"Fuera", WS_CHILD | WS_VISIBLE, 320, 10, 60, 20, owner_,
                                 nullptr, nullptr, nullptr);
  SetFocus(outside);
  PumpUntilIdle();
  // Drops what activation and the first move of the focus left, so the next comparison sees one
  // step only.
  site_->heard.clear();
  SetFocus(window);
  PumpUntilIdle();
  // The focus was given to the control's window and must have been passed on to the edit inside.
  EXPECT_EQ(edit, GetFocus());
  // The order counts: the control becomes UI active first and then reports the focus. That inner
  // move from the control to the edit adds no second pair.
  EXPECT_EQ((std::vector<std::string>{"ui", "focus"}), site_->heard);
  site_->heard.clear();
  SetFocus(outside);
  PumpUntilIdle();
  // Losing the focus does not end the UI activation, so there is no "ui off" here, and the next
  // arrival reports "focus" without "ui".
  EXPECT_EQ((std::vector<std::string>{"focus off"}), site_->heard);
  // Straight into the edit (a click there), the control is told as well.
  site_->heard.clear();
  SetFocus(edit);
  PumpUntilIdle();
  EXPECT_EQ((std::vector<std::string>{"focus"}), site_->heard);
  DestroyWindow(outside);
}

// A host that loads the control before activating it, as the layer's site does with a stream
// to start from: the text shows once the control is in place, and a stream that fails to read
// fails the creation and leaves no window behind.
TEST_F(TextDocumentTest, TheLayersSiteLoadsItFirstAndFailsWithAStreamThatFails) {
  ComPtr<ControlSite> site;
  ASSERT_HR(S_OK,
            ControlSite::Create(CLSID_ZTextDocument, owner_, kPlace, &site, StreamOf("uno\ndos\n").Get()));
  HWND edit = GetWindow(site->ControlWindow(), GW_CHILD);
  ASSERT_TRUE(edit);
  EXPECT_TRUE(IsWindowVisible(edit));
  // The stream had LF alone; the window shows CR LF, the form in which an edit breaks lines.
  EXPECT_EQ("uno\r\ndos\r\n", WindowText(edit));
  site->Close();
  // Closing the site destroys the control's window and its edit, although this test still holds
  // the site.
  EXPECT_FALSE(IsWindow(edit));

  ComPtr<FailingReadStream> failing;
  // Three reads of 100 bytes succeed before the failure, so the hidden edit may already exist when
  // the creation is given up.
  ASSERT_HR(S_OK, FailingReadStream::Create(&failing, std::string(300, 'a'), STG_E_READFAULT));
  ComPtr<ControlSite> refused;
  EXPECT_HR(STG_E_READFAULT,
            ControlSite::Create(CLSID_ZTextDocument, owner_, kPlace, &refused, failing.Get()));
  // A failed Create leaves the caller's pointer null, so there is no half-made site to close.
  EXPECT_FALSE(refused);
  PumpUntilIdle();
  EXPECT_TRUE(TopLevelEdits().empty());
}

TEST_F(TextDocumentTest, DestroyingTheWindowTakesTheEditAndALaterLoadMakesItAgain) {
  HWND window = Activate();
  HWND edit = GetWindow(window, GW_CHILD);
  ComPtr<IOleInPlaceObject> in_place;
  ASSERT_HR(S_OK, control_->QueryInterface(IidOf<IOleInPlaceObject>(), in_place.OutVoid()));
  // Deactivation destroys the control's window, and the edit goes with it as its child; the
  // control itself lives on through control_.
  EXPECT_HR(S_OK, in_place->InPlaceDeactivate());
  EXPECT_FALSE(IsWindow(edit));
  EXPECT_HR(S_FALSE, persist_->IsDirty());
  // The text is held by the edit alone, so it is lost with the window, and Save then writes
  // nothing and still succeeds.
  EXPECT_EQ("", Saved());
  ASSERT_HR(S_OK, Load("de nuevo"));
  // The control is back in the state before activation, so the new text waits in a hidden pop-up
  // again.
  EXPECT_EQ(1u, TopLevelEdits().size());
  EXPECT_EQ("de nuevo", Saved());
}

// The control as a dialog item: it fills its host, follows it when the host is resized, and
// shows the text loaded into it.
TEST_F(TextDocumentTest, InADialogItFollowsItsHostWhenResized) {
  // The dialog manager creates items by window class, so a class named by the control's identifier
  // has to exist before the dialog is created.
  ASSERT_TRUE(RegisterControlHostClass(CLSID_ZTextDocument));
  // Kept in a local because the item below holds only a pointer to its characters.
  const std::u16string class_name = GuidText(CLSID_ZTextDocument);
  // The item with identifier 100 is the host of the control; its size is in dialog units, so the
  // test asks the window for the pixels.
  const DialogItem items[] = {
      {.id = 100,
       .class_name = class_name.c_str(),
       .text = u"",
       .style = WS_TABSTOP,
       .x = 7,
       .y = 7,
       .cx = 186,
       .cy = 90},
      {.id = IDOK,
       .class_name = u"Button",
       .text = u"Aceptar",
       .style = BS_DEFPUSHBUTTON | WS_TABSTOP,
       .x = 143,
       .y = 103,
       .cx = 50,
       .cy = 14},
  };
  const DialogTemplate dialog{.style = WS_POPUP | WS_CAPTION | WS_VISIBLE,
                              .x = 0,
                              .y = 0,
                              .cx = 200,
                              .cy = 124,
                              .caption = u"Catálogo de Productos",
                              .items = items,
                              .item_count = 2};
  HWND box = CreateDialogIndirectParamW(nullptr, &dialog, owner_, nullptr, 0);
  ASSERT_TRUE(box);
  HWND host = GetDlgItem(box, 100);
  // A plain pointer that takes no reference; it is used only while the dialog exists.
  ControlSite* site = ControlSiteOfWindow(host);
  ASSERT_NE(nullptr, site);
  ComPtr<IPersistStreamInit> persist;
  ASSERT_HR(S_OK, site->Control()->QueryInterface(IidOf<IPersistStreamInit>(), persist.OutVoid()));
  std::string lines;
  for (int i = 1; i <= 12; ++i) {
    char line[80];
    // The literal is split after \xED because the "c" that follows is a hexadecimal digit and
    // would be read as part of the escape. A line takes 46 bytes, for example with number 000001,
    // and fits the 80 with its zero.
    std::snprintf(line, sizeof line,
                  "Art\xED"
                  "culo %06d - Resma A4 80 g - caja de 10\r\n",
                  i);
    lines += line;
  }
  ASSERT_HR(S_OK, persist->Load(StreamOf(lines).Get()));
  HWND edit = GetWindow(site->ControlWindow(), GW_CHILD);
  ASSERT_TRUE(edit);
  PumpUntilIdle();
  RECT client{};
  GetClientRect(host, &client);
  EXPECT_EQ(client.right, SizeOf(edit).cx);
  EXPECT_EQ(client.bottom, SizeOf(edit).cy);
  const std::string path = UiTestOutputDir() + "/text_document_dialog.png";
  EXPECT_TRUE(SaveWindowScreenPng(box, path.c_str())) << path;

  struct Size {
    int cx, cy;
  };
  // The second size is larger than the first both ways, so the control has to follow its host in
  // growing and not only in the first change.
  for (const Size& size : {Size{150, 60}, Size{420, 260}}) {
    SCOPED_TRACE(size.cx);
    MoveWindow(host, 0, 0, size.cx, size.cy, TRUE);
    PumpUntilIdle();
    EXPECT_EQ(size.cx, SizeOf(site->ControlWindow()).cx);
    EXPECT_EQ(size.cx, SizeOf(edit).cx);
    EXPECT_EQ(size.cy, SizeOf(edit).cy);
  }
  // Destroying the dialog destroys the host, and the control's windows go with it.
  DestroyWindow(box);
  EXPECT_FALSE(IsWindow(edit));
}

using TextDocumentCatalogueTest = StandInDialogTest;

// The sample's catalogue (more than 1 MB, lines ended by "\n") read through the client, loaded
// and saved again, comes back as the bytes the server holds.
TEST_F(TextDocumentCatalogueTest, SampleCatalogueRoundTripsByteForByte) {
  // The object as the workspace already has it; it serves only to tell the query which object to
  // read.
  ComPtr<IZObject> cached = Object("dc.catalogo");
  ASSERT_TRUE(cached);
  ComPtr<IZQL> query;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZQL, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZQL>(), query.OutVoid()));
  ASSERT_HR(S_OK, query->FindObject(cached.Get(), ZMASK_ID));
  // The content is asked for by name, so the text comes with this read.
  ASSERT_HR(S_OK, query->AddFields(ZMASK_CONTENT));
  ComPtr<IZObjects> read;
  ASSERT_HR(S_OK, ws_->ReadObjects(query.Get(), nullptr, zlvReadDefault, read.Out()));
  ComPtr<IZObject> catalogue;
  ASSERT_HR(S_OK, read->get_Item(0, catalogue.Out()));
  ComPtr<IStream> content = StreamOf("");
  ASSERT_HR(S_OK, catalogue->SaveContent(content.Get()));
  // The server's own record is the reference, taken without passing through the client.
  const auto stored = server_.Find(zelvo::kbserver::SampleId("dc.catalogo"), zelvo::kbserver::kAdminStateId);
  ASSERT_TRUE(stored);
  // A reference into stored, which has to stay alive until the last comparison.
  const std::string& bytes = stored->Part(ZPart::kContent);
  // 1 << 20 is 1,048,576 bytes: a smaller sample would no longer test a text of this size.
  ASSERT_GT(bytes.size(), 1u << 20);
  // Checked before the control sees the text, so that bytes lost in the client are not put down to
  // the control.
  ASSERT_EQ(bytes.size(), BytesOf(content.Get()).size());

  // Never given a site or a window; this one reference keeps the control alive, and its text goes
  // through the hidden edit.
  ComPtr<IPersistStreamInit> persist = Create<IPersistStreamInit>(CLSID_ZTextDocument);
  ASSERT_TRUE(persist);
  // BytesOf left the stream at its end, and without this seek Load would read an empty text.
  ASSERT_HR(S_OK, content->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr));
  ASSERT_HR(S_OK, persist->Load(content.Get()));
  EXPECT_HR(S_FALSE, persist->IsDirty());
  ComPtr<IStream> out = StreamOf("");
  ASSERT_HR(S_OK, persist->Save(out.Get(), TRUE));
  const std::string saved = BytesOf(out.Get());
  EXPECT_EQ(bytes.size(), saved.size());
  // Compared as a bool so that a failure does not print two texts of a megabyte each.
  EXPECT_TRUE(bytes == saved);
}

}  // namespace
}  // namespace zcontrol_test
