// Drag and drop: drags between windows of the process with keys held, Esc, targets entered and
// left, registration; files as CF_HDROP blocks and data objects; files dropped from other
// programs.
#include "platform/ui/drag_drop.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/com/com_object.h"
#include "platform/sys/text.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/testing/message_recorder.h"
#include "testing/hr_matchers.h"

namespace zelvo::ui::testing {
namespace {

using Strings = std::vector<std::string>;

// Letters come out in the table's order whatever order the bits have, so MK_CONTROL with
// MK_LBUTTON reads "LC". Other bits are ignored, and "-" stands for no key, so each recorded call
// keeps its three parts.
std::string KeysText(DWORD keys) {
  std::string text;
  for (auto [bit, name] : {std::pair{MK_LBUTTON, "L"}, std::pair{MK_SHIFT, "S"}, std::pair{MK_CONTROL, "C"},
                           std::pair{MK_ALT, "A"}})
    if (keys & bit) text += name;
  return text.empty() ? "-" : text;
}

/// The effect a target offers for a key state: Ctrl and Shift link, Shift and Alt copy, Shift
/// moves, Ctrl copies, Alt links, no key moves.
DWORD EffectForKeys(DWORD keys) {
  const bool shift = keys & MK_SHIFT, control = keys & MK_CONTROL, alt = keys & MK_ALT;
  // Pairs are tested before single keys: with the Shift test first, Ctrl and Shift would give a
  // move instead of a link. Ctrl also comes before Alt, so those two together copy.
  if (control && shift) return DROPEFFECT_LINK;
  if (shift && alt) return DROPEFFECT_COPY;
  if (shift) return DROPEFFECT_MOVE;
  if (control) return DROPEFFECT_COPY;
  if (alt) return DROPEFFECT_LINK;
  return DROPEFFECT_MOVE;
}

/// A drop target that records its calls ("enter LS 320,20") and offers EffectForKeys within
/// what it is offered; it can be told to refuse everything or to fail its Drop.
class RecordingTarget final : public ComObject<RecordingTarget, IDropTarget> {
 public:
  // The flag lets a test see the destructor run once the last reference is gone. The destructor
  // writes through the pointer, so the flag has to outlive the target.
  explicit RecordingTarget(bool* alive = nullptr) : alive_(alive) {
    if (alive_) *alive_ = true;
  }
  ~RecordingTarget() override {
    if (alive_) *alive_ = false;
  }

  // The data object is kept in data_ from here until DragLeave or Drop resets it, so a target that
  // is neither left nor dropped on still holds it.
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override {
    data_ = ComPtr<IDataObject>(data);
    Note("enter", keys, point);
    return Offer(keys, effect);
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL point, DWORD* effect) override {
    Note("over", keys, point);
    return Offer(keys, effect);
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override {
    calls.push_back("leave");
    data_.Reset();
    return S_OK;
  }
  // The call is noted and the data kept in dropped before fail_drop is looked at, so a failing
  // Drop still leaves both for a test to read. On that path effect is not written.
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override {
    Note("drop", keys, point);
    dropped = ComPtr<IDataObject>(data);
    data_.Reset();
    if (fail_drop) return E_FAIL;
    return Offer(keys, effect);
  }

  Strings calls;
  ComPtr<IDataObject> dropped;
  bool refuse = false;
  bool fail_drop = false;

 private:
  void Note(const char* what, DWORD keys, POINTL point) {
    calls.push_back(std::string(what) + " " + KeysText(keys) + " " + std::to_string(point.x) + "," +
                    std::to_string(point.y));
  }
  // On entry effect holds what the source allows, and the answer is masked with it. With no key
  // held EffectForKeys gives a move (2); if only a copy (1) is allowed, 2 & 1 is 0, which is
  // DROPEFFECT_NONE.
  HRESULT Offer(DWORD keys, DWORD* effect) {
    *effect = refuse ? DROPEFFECT_NONE : EffectForKeys(keys) & *effect;
    return S_OK;
  }

  bool* alive_;
  ComPtr<IDataObject> data_;
};

/// The drop source of a view: Esc cancels, the left button's release drops.
class ButtonSource final : public ComObject<ButtonSource, IDropSource> {
 public:
  // Esc is looked at before the button, so a drag with both Esc pressed and the button up is
  // cancelled, not dropped. S_OK lets the drag go on.
  HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape, DWORD keys) override {
    if (escape) return DRAGDROP_S_CANCEL;
    if (!(keys & MK_LBUTTON)) return DRAGDROP_S_DROP;
    return S_OK;
  }
  // Each effect is kept in order, so front() is what the drag showed first. The returned code
  // leaves the cursor to the system.
  HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD effect) override {
    feedback.push_back(effect);
    return DRAGDROP_S_USEDEFAULTCURSORS;
  }
  std::vector<DWORD> feedback;
};

std::u16string U16(const char* text) {
  return Utf8ToUtf16(text);
}

/// The files of a data object, through GetData and DragQueryFile as its users read them.
Strings FilesOf(IDataObject* data) {
  FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  EXPECT_HR(S_OK, data->GetData(&format, &medium));
  // A failed GetData leaves the medium zeroed, and a zero tymed is TYMED_NULL. The marker returned
  // then matches no expected list, and the null handle is not queried.
  if (medium.tymed != TYMED_HGLOBAL) return {"<no block>"};
  // The memory block of a CF_HDROP medium is itself the drop handle, so a cast is enough.
  HDROP drop = reinterpret_cast<HDROP>(medium.hGlobal);
  Strings files;
  // The index 0xFFFFFFFF asks for the number of files instead of a name.
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    // Room for 260 characters and the terminator; a longer path would be cut. The returned length
    // leaves the terminator out, so it is the length of the view below.
    char16_t path[261];
    const UINT length = DragQueryFileW(drop, i, path, 261);
    files.push_back(Utf16ToUtf8(std::u16string_view(path, length)));
  }
  // This frees the block behind drop, so the names have to be copied out before it. It also sets
  // tymed back to TYMED_NULL, which the next line checks.
  ReleaseStgMedium(&medium);
  EXPECT_EQ(static_cast<DWORD>(TYMED_NULL), medium.tymed);
  return files;
}

/// Two top-level windows side by side: the source at (0, 0) and the target at (300, 0), the
/// target with a child at (10, 10) of its own.
class DragDropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    source_window_ = recorder_.CreateTop(200, 100);
    target_window_ = recorder_.CreateTop(200, 100);
    MoveWindow(target_window_, 300, 0, 200, 100, TRUE);
    child_ = recorder_.CreateChild(target_window_, 1, 10, 10, 50, 50);
    // The source is made active and focused after the target was created, so every test starts
    // from the same window whatever the creations did to the activation.
    SetActiveWindow(source_window_);
    SetFocus(source_window_);
    PumpUntilIdle();
    ASSERT_HR(S_OK, RecordingTarget::Create(&target_));
    ASSERT_HR(S_OK, ButtonSource::Create(&source_));
    ASSERT_HR(S_OK, CreateFileDropData({u"/tmp/a"}, data_.Out()));
  }
  void TearDown() override {
    // The result is not checked, because some tests have revoked the target already and
    // RevokeDragDrop then answers DRAGDROP_E_NOTREGISTERED.
    RevokeDragDrop(target_window_);
    DestroyWindow(source_window_);
    DestroyWindow(target_window_);
    PumpUntilIdle();
  }

  /// Presses the button on the source, then runs DoDragDrop over input scheduled by script.
  template <class Script>
  HRESULT Drag(DWORD allowed, DWORD* effect, Script script) {
    // The press is pumped before the drag so that DoDragDrop starts with the button down. The
    // script runs before DoDragDrop too: it can only queue input, which the drag's own loop then
    // takes, and cannot look at the drag while it runs.
    SyntheticMouseDown(source_window_, 10, 10);
    PumpUntilIdle();
    script();
    HRESULT hr = DoDragDrop(data_.Get(), source_.Get(), allowed, effect);
    // Input the drag did not take, such as a move and a release queued after Esc, is handled here
    // and does not reach the next drag.
    PumpUntilIdle();
    return hr;
  }

  Recorder recorder_;
  HWND source_window_ = nullptr;
  HWND target_window_ = nullptr;
  HWND child_ = nullptr;
  ComPtr<RecordingTarget> target_;
  ComPtr<ButtonSource> source_;
  ComPtr<IDataObject> data_;
};

TEST_F(DragDropTest, KeyStatesChooseTheEffectTheSourceGets) {
  // The keys in held go down before the first move and come up after the button. The value 7 for
  // allowed is copy, move and link together (1 | 2 | 4).
  struct Case {
    const char* name;
    std::vector<int> held;
    DWORD allowed;
    DWORD effect;
    Strings calls;
  };
  // Points are recorded in screen coordinates: (20, 10) in the child, which is at (10, 10) in a
  // target at (300, 0), gives 330,20, and (100, 60) in the target gives 400,60. The drop has no L
  // because the button is up by then, while the held keys still show.
  const Case kCases[] = {
      {"no key", {}, 7, DROPEFFECT_MOVE, {"enter L 330,20", "over L 400,60", "drop - 400,60"}},
      {"shift", {VK_SHIFT}, 7, DROPEFFECT_MOVE, {"enter LS 330,20", "over LS 400,60", "drop S 400,60"}},
      {"ctrl", {VK_CONTROL}, 7, DROPEFFECT_COPY, {"enter LC 330,20", "over LC 400,60", "drop C 400,60"}},
      {"ctrl and shift",
       {VK_CONTROL, VK_SHIFT},
       7,
       DROPEFFECT_LINK,
       {"enter LSC 330,20", "over LSC 400,60", "drop SC 400,60"}},
      {"shift and alt",
       {VK_SHIFT, VK_MENU},
       7,
       DROPEFFECT_COPY,
       {"enter LSA 330,20", "over LSA 400,60", "drop SA 400,60"}},
      {"alt", {VK_MENU}, 7, DROPEFFECT_LINK, {"enter LA 330,20", "over LA 400,60", "drop A 400,60"}},
      {"a move the source does not allow",
       {},
       DROPEFFECT_COPY,
       DROPEFFECT_NONE,
       {"enter L 330,20", "over L 400,60", "leave"}},
      {"a copy the source allows",
       {VK_CONTROL},
       DROPEFFECT_COPY,
       DROPEFFECT_COPY,
       {"enter LC 330,20", "over LC 400,60", "drop C 400,60"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new target for each case starts with no calls and no dropped data.
    ComPtr<RecordingTarget> target;
    ASSERT_HR(S_OK, RecordingTarget::Create(&target));
    ASSERT_HR(S_OK, RegisterDragDrop(target_window_, target.Get()));
    // A value that none of the cases expects, so an effect left unwritten by DoDragDrop would
    // show.
    DWORD effect = 99;
    const HRESULT hr = Drag(c.allowed, &effect, [&] {
      for (int vk : c.held) SyntheticKeyDown(vk);
      SyntheticMouseMove(source_window_, 50, 50);
      SyntheticMouseMove(child_, 20, 10);  // over the child: the target of its parent
      SyntheticMouseMove(target_window_, 100, 60);
      SyntheticMouseUp(target_window_, 100, 60);
      for (int vk : c.held) SyntheticKeyUp(vk);
    });
    // This holds for the refused move as well: the release ends the drag as dropped, but the
    // effect is none and the target gets a leave in place of the drop.
    EXPECT_HR(DRAGDROP_S_DROP, hr);
    EXPECT_EQ(c.effect, effect);
    EXPECT_EQ(c.calls, target->calls);
    EXPECT_EQ(c.effect != DROPEFFECT_NONE, static_cast<bool>(target->dropped));
    ASSERT_FALSE(source_->feedback.empty());
    EXPECT_EQ(DROPEFFECT_NONE, source_->feedback.front())
        << "the drag starts over the source, which has no target";
    // The source is shared by all cases, so its feedback is emptied to make front() belong to the
    // next drag.
    source_->feedback.clear();
    EXPECT_EQ(nullptr, GetCapture()) << "the drag gives the capture back";
    // Without this the next case could not register its target, since a window takes one at a
    // time.
    ASSERT_HR(S_OK, RevokeDragDrop(target_window_));
  }
}

TEST_F(DragDropTest, EscapeCancelsAndTheTargetIsLeft) {
  ASSERT_HR(S_OK, RegisterDragDrop(target_window_, target_.Get()));
  DWORD effect = 99;
  const HRESULT hr = Drag(DROPEFFECT_COPY | DROPEFFECT_MOVE, &effect, [&] {
    SyntheticMouseMove(target_window_, 100, 60);
    SyntheticKeyPress(VK_ESCAPE);
    // The move and the release after Esc must not reach the target: the expected calls have no
    // "over" for 420,60 and no drop.
    SyntheticMouseMove(target_window_, 120, 60);
    SyntheticMouseUp(target_window_, 120, 60);
  });
  EXPECT_HR(DRAGDROP_S_CANCEL, hr);
  EXPECT_EQ(DROPEFFECT_NONE, effect);
  EXPECT_EQ((Strings{"enter L 400,60", "leave"}), target_->calls);
  EXPECT_FALSE(target_->dropped);
}

TEST_F(DragDropTest, TargetsAreEnteredAndLeftAsThePointerMoves) {
  ASSERT_HR(S_OK, RegisterDragDrop(target_window_, target_.Get()));
  ComPtr<RecordingTarget> child_target;
  ASSERT_HR(S_OK, RecordingTarget::Create(&child_target));
  // With a target of its own the child no longer falls back to its parent's. Each move below
  // crosses into another window, so the targets see enters and leaves but no "over": 400,60 in the
  // parent, 315,15 in the child (300 + 10 + 5, 10 + 5), 450,80 in the parent again, then the
  // source, where no target is.
  ASSERT_HR(S_OK, RegisterDragDrop(child_, child_target.Get()));
  DWORD effect = 99;
  const HRESULT hr = Drag(7, &effect, [&] {
    SyntheticMouseMove(target_window_, 100, 60);
    SyntheticMouseMove(child_, 5, 5);
    SyntheticMouseMove(target_window_, 150, 80);
    SyntheticMouseMove(source_window_, 20, 20);
    SyntheticMouseUp(source_window_, 20, 20);
  });
  EXPECT_HR(DRAGDROP_S_DROP, hr) << "a drop where no target is ends the drag as dropped";
  EXPECT_EQ(DROPEFFECT_NONE, effect);
  EXPECT_EQ((Strings{"enter L 400,60", "leave", "enter L 450,80", "leave"}), target_->calls);
  EXPECT_EQ((Strings{"enter L 315,15", "leave"}), child_target->calls);
  // TearDown revokes the registration of target_window_ and not the child's, so the child's ends
  // here.
  EXPECT_HR(S_OK, RevokeDragDrop(child_));
}

TEST_F(DragDropTest, AQuitDuringTheDragCancelsItAndIsLeftForTheOuterLoop) {
  ASSERT_HR(S_OK, RegisterDragDrop(target_window_, target_.Get()));
  // The steps of Drag are written out because Drag pumps messages after DoDragDrop returns, which
  // would come before the loop below that counts the quits.
  SyntheticMouseDown(source_window_, 10, 10);
  PumpUntilIdle();
  SyntheticMouseMove(target_window_, 100, 60);
  // The quit comes from a timer that fires inside the drag's own loop once the target was
  // entered; the button stays down, so only the quit can end the drag.
  static RecordingTarget* entered;
  // The timer callback has to convert to a plain function pointer and so captures nothing; it
  // reaches the target through this static.
  entered = target_.Get();
  const UINT_PTR timer = SetTimer(source_window_, 77, 0, [](HWND, UINT, UINT_PTR, DWORD) {
    if (!entered->calls.empty()) PostQuitMessage(7);
  });
  ASSERT_NE(0u, timer);
  DWORD effect = 99;
  const HRESULT hr = DoDragDrop(data_.Get(), source_.Get(), 7, &effect);
  // The timer has to stop before the loop below: the target's calls are no longer empty, so
  // another tick would post a second quit.
  KillTimer(source_window_, timer);
  EXPECT_HR(DRAGDROP_S_CANCEL, hr);
  EXPECT_EQ(DROPEFFECT_NONE, effect);
  EXPECT_EQ((Strings{"enter L 400,60", "leave"}), target_->calls);
  EXPECT_FALSE(target_->dropped);
  EXPECT_EQ(nullptr, GetCapture());

  // The loop around the drag is told to quit too, once, with the code given.
  std::vector<WPARAM> quits;
  MSG msg{};
  // The loop ends when the queue is found empty twice in a row; a message sets the count back to
  // 0. PeekMessageW returns nonzero for WM_QUIT too, so the quit is recorded and the loop goes on
  // to catch a second one.
  for (int idle = 0; idle < 2;) {
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ++idle;
      continue;
    }
    idle = 0;
    if (msg.message == WM_QUIT) quits.push_back(msg.wParam);
    DispatchMessageW(&msg);
  }
  EXPECT_EQ(std::vector<WPARAM>{7}, quits);
  // The button was still down when the quit ended the drag, so it is released here to leave the
  // input state as it was found.
  SyntheticMouseUp(target_window_, 100, 60);
  PumpUntilIdle();
}

TEST_F(DragDropTest, AFailingDropIsTheAnswer) {
  ASSERT_HR(S_OK, RegisterDragDrop(target_window_, target_.Get()));
  // Drop now returns E_FAIL before it offers an effect. DoDragDrop must hand that code on in place
  // of DRAGDROP_S_DROP and report no effect.
  target_->fail_drop = true;
  DWORD effect = 99;
  const HRESULT hr = Drag(7, &effect, [&] {
    SyntheticMouseMove(target_window_, 100, 60);
    SyntheticMouseUp(target_window_, 100, 60);
  });
  EXPECT_HR(E_FAIL, hr);
  EXPECT_EQ(DROPEFFECT_NONE, effect);
}

TEST_F(DragDropTest, RegistrationAndArguments) {
  EXPECT_HR(E_INVALIDARG, RegisterDragDrop(target_window_, nullptr));
  EXPECT_HR(DRAGDROP_E_NOTREGISTERED, RevokeDragDrop(target_window_));
  ASSERT_HR(S_OK, RegisterDragDrop(target_window_, target_.Get()));
  // Even the same target is refused while one is registered, and the refusal leaves the first
  // registration in place: the revoke that follows succeeds once.
  EXPECT_HR(DRAGDROP_E_ALREADYREGISTERED, RegisterDragDrop(target_window_, target_.Get()));
  EXPECT_HR(S_OK, RevokeDragDrop(target_window_));
  EXPECT_HR(DRAGDROP_E_NOTREGISTERED, RevokeDragDrop(target_window_));

  DWORD effect = 0;
  EXPECT_HR(E_INVALIDARG, DoDragDrop(nullptr, source_.Get(), 7, &effect));
  EXPECT_HR(E_INVALIDARG, DoDragDrop(data_.Get(), nullptr, 7, &effect));
  EXPECT_HR(E_INVALIDARG, DoDragDrop(data_.Get(), source_.Get(), 7, nullptr));

  // A window that goes takes its target's reference with it.
  bool alive = false;
  {
    ComPtr<RecordingTarget> target;
    // Creation sets alive to true. The window's reference and this ComPtr are the two that matter,
    // so once the window is destroyed and the scope ends, a flag still true means a reference was
    // kept, by the window or by the refused registration below.
    ASSERT_HR(S_OK, RecordingTarget::Create(&target, &alive));
    HWND window = recorder_.CreateTop();
    ASSERT_HR(S_OK, RegisterDragDrop(window, target.Get()));
    DestroyWindow(window);
    PumpUntilIdle();
    EXPECT_HR(DRAGDROP_E_INVALIDHWND, RegisterDragDrop(window, target.Get()));
    EXPECT_HR(DRAGDROP_E_INVALIDHWND, RevokeDragDrop(window));
  }
  EXPECT_FALSE(alive);
}

TEST(FileDropTest, DataObjectsOfferTheirFilesAsAFileList) {
  ComPtr<IDataObject> data;
  // In a file list an empty name marks the end, so u"" or the part after the NUL in "x\0y" would
  // hide what follows. The length 3 is given because the literal would otherwise stop at "x".
  ASSERT_HR(S_OK,
            CreateFileDropData(
                {U16("/home/ana/Índice.txt"), u"", U16("/tmp/b c"), std::u16string(u"x\0y", 3)}, data.Out()));
  EXPECT_EQ((Strings{"/home/ana/Índice.txt", "/tmp/b c"}), FilesOf(data.Get()))
      << "names that would end the list early are left out";

  struct Case {
    const char* name;
    FORMATETC format;
    HRESULT hr;
  };
  // Each refused row differs from a good request in one field, so its error tells which field was
  // at fault. The first row asks for two media, and one that matches is enough.
  const Case kCases[] = {
      {"the file list", {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL | TYMED_ISTREAM}, S_OK},
      {"text", {CF_UNICODETEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}, DV_E_FORMATETC},
      {"a stream", {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_ISTREAM}, DV_E_TYMED},
      {"an icon", {CF_HDROP, nullptr, DVASPECT_ICON, -1, TYMED_HGLOBAL}, DV_E_DVASPECT},
  };
  // The case is copied because QueryGetData and GetData take a pointer to a format that is not
  // const.
  for (Case c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_HR(c.hr, data->QueryGetData(&c.format));
    STGMEDIUM medium{};
    EXPECT_HR(c.hr, data->GetData(&c.format, &medium));
    // On a refused request the medium is still TYMED_NULL and there is nothing to free, so the
    // call fits every row.
    ReleaseStgMedium(&medium);
  }

  ComPtr<IEnumFORMATETC> formats;
  ASSERT_HR(S_OK, data->EnumFormatEtc(DATADIR_GET, formats.Out()));
  FORMATETC format[2]{};
  ULONG fetched = 0;
  // Two formats are asked for and one exists, so Next answers S_FALSE with fetched at 1.
  EXPECT_HR(S_FALSE, formats->Next(2, format, &fetched));
  ASSERT_EQ(1u, fetched);
  EXPECT_EQ(CF_HDROP, format[0].cfFormat);
  EXPECT_EQ(static_cast<DWORD>(TYMED_HGLOBAL), format[0].tymed);
  EXPECT_HR(OLE_E_ADVISENOTSUPPORTED, data->DAdvise(&format[0], 0, nullptr, nullptr));
}

TEST(FileDropTest, DragQueryFileReadsOnlyWithinTheBlock) {
  // Blocks made by hand: a header, then names as the case gives their bytes.
  auto block = [](DWORD files_at, bool wide, const std::string& names) {
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, sizeof(DROPFILES) + names.size());
    BYTE* bytes = static_cast<BYTE*>(GlobalLock(memory));
    // The offset goes into the header as given while the names are copied right behind the header,
    // so a case can point the list somewhere else. The point {7, 8} is there for DragQueryPoint.
    const DROPFILES header{files_at, {7, 8}, FALSE, wide ? TRUE : FALSE};
    std::memcpy(bytes, &header, sizeof(header));
    std::memcpy(bytes + sizeof(header), names.data(), names.size());
    GlobalUnlock(memory);
    return reinterpret_cast<HDROP>(memory);
  };
  // UTF-16 bytes, low byte first: "a", NUL, "b", NUL and the empty name that ends the list. The
  // first 8 bytes drop that empty name, the first 6 also drop the NUL after "b", and the 5 of a
  // later case hold half of "b". A name without its terminator does not count.
  const std::string kWideAB("a\0\0\0b\0\0\0\0\0", 10);
  struct Case {
    const char* name;
    HDROP drop;
    Strings files;
  };
  const Case kCases[] = {
      {"two wide names", block(sizeof(DROPFILES), true, kWideAB), {"a", "b"}},
      {"no empty name at the end", block(sizeof(DROPFILES), true, kWideAB.substr(0, 8)), {"a", "b"}},
      {"a last name cut by the end", block(sizeof(DROPFILES), true, kWideAB.substr(0, 6)), {"a"}},
      {"an odd byte at the end", block(sizeof(DROPFILES), true, std::string("a\0\0\0b", 5)), {"a"}},
      {"names in the ANSI code page",
       block(sizeof(DROPFILES), false, std::string("\xC9l\0b\0\0", 6)),
       {"Él", "b"}},
      {"names beyond the block", block(4096, true, kWideAB), {}},
      {"the list at the block's end", block(sizeof(DROPFILES) + 10, true, kWideAB), {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Strings files;
    const UINT count = DragQueryFileW(c.drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
      // A null buffer asks for the length, without the terminator; the buffer is then one
      // character longer to hold it.
      const UINT length = DragQueryFileW(c.drop, i, nullptr, 0);
      std::u16string path(length + 1, u'#');
      EXPECT_EQ(length, DragQueryFileW(c.drop, i, path.data(), length + 1));
      path.resize(length);
      files.push_back(Utf16ToUtf8(path));
    }
    EXPECT_EQ(c.files, files);
    // Indexes run from 0 to count - 1, so count itself is the first one outside and gives 0.
    EXPECT_EQ(0u, DragQueryFileW(c.drop, count, nullptr, 0));
    POINT point{};
    // The point comes from the header, so it is found even when the list is empty or its offset
    // lies outside the block.
    EXPECT_TRUE(DragQueryPoint(c.drop, &point));
    EXPECT_EQ(7, point.x);
    // This frees the block, so a row's handle is good for one pass of the loop.
    DragFinish(c.drop);
  }

  // Three bytes are fewer than a DROPFILES header, so neither the offset nor the point can be read
  // and both queries must give up.
  HGLOBAL tiny = GlobalAlloc(GMEM_FIXED, 3);
  EXPECT_EQ(0u, DragQueryFileW(reinterpret_cast<HDROP>(tiny), 0xFFFFFFFF, nullptr, 0));
  POINT point{};
  EXPECT_FALSE(DragQueryPoint(reinterpret_cast<HDROP>(tiny), &point));
  GlobalFree(tiny);

  // A short buffer takes what fits, with its terminator.
  HDROP list = reinterpret_cast<HDROP>(CreateFileList({u"/tmp/largo"}));
  // Five characters hold "/tmp" and its terminator. The call returns the 4 characters copied, not
  // the length of the whole path, and a size of 0 copies nothing.
  char16_t buffer[5];
  EXPECT_EQ(4u, DragQueryFileW(list, 0, buffer, 5));
  EXPECT_EQ(u"/tmp", std::u16string(buffer));
  EXPECT_EQ(0u, DragQueryFileW(list, 0, buffer, 0));
  DragFinish(list);
}

TEST_F(DragDropTest, FilesFromOtherProgramsReachTheTargetAsAFileList) {
  ASSERT_HR(S_OK, RegisterDragDrop(target_window_, target_.Get()));
  const std::vector<std::u16string> paths = {U16("/home/ana/Informe final.odt"), u"/tmp/x"};
  // The child has no target here, so its parent's is used, with 315,15 as the screen point. Unlike
  // a drag within the process, the drop still shows L.
  EXPECT_EQ(DROPEFFECT_COPY, SyntheticFileDrop(child_, 5, 5, paths, MK_CONTROL));
  EXPECT_EQ((Strings{"enter LC 315,15", "over LC 315,15", "drop LC 315,15"}), target_->calls);
  ASSERT_TRUE(target_->dropped);
  EXPECT_EQ((Strings{"/home/ana/Informe final.odt", "/tmp/x"}), FilesOf(target_->dropped.Get()));

  target_->calls.clear();
  // Offer now answers DROPEFFECT_NONE to enter and over, so the release turns into a leave and
  // Drop is not called.
  target_->refuse = true;
  EXPECT_EQ(DROPEFFECT_NONE, SyntheticFileDrop(target_window_, 100, 60, paths));
  EXPECT_EQ((Strings{"enter L 400,60", "over L 400,60", "leave"}), target_->calls);

  EXPECT_EQ(DROPEFFECT_NONE, SyntheticFileDrop(source_window_, 10, 10, paths)) << "no target there";
  // The calls are emptied before the revoke, so any call in the list afterwards would come from a
  // target that is no longer registered.
  target_->calls.clear();
  ASSERT_HR(S_OK, RevokeDragDrop(target_window_));
  EXPECT_EQ(DROPEFFECT_NONE, SyntheticFileDrop(target_window_, 100, 60, paths));
  EXPECT_TRUE(target_->calls.empty());
}

}  // namespace
}  // namespace zelvo::ui::testing
