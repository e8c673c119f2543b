// The in-place editor of labels: the box it opens over a label, the keys it takes, what it
// passes on to the view, and what it writes through the node's workspace, over fake nodes and
// over live diagrams of the stand-in server.
#include "frames/src/inplace_editor.h"

#include <string>
#include <vector>

#include "frames/tests/recording_error_dialog.h"
#include "frames/tests/standin_support.h"
#include "interfaces/zcontrol/zdialog.h"
#include "interfaces/zdiagram/zdiagram_classes.h"
#include "interfaces/zio/zio.h"
#include "interfaces/zxmldgm/zdgm_node.h"
#include "platform/com/class_table.h"
#include "platform/ui/controls.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/testing/message_recorder.h"
#include "platform/ui/window.h"
#include "testing/kbserver/kbserver.h"
#include "testing/kbserver/src/sample.h"

namespace zgraphic_test {
namespace {

using zelvo::ui::testing::PumpUntilIdle;
using zelvo::ui::testing::Recorded;
using zelvo::ui::testing::Recorder;
using zelvo::zgraphic::CZInPlaceEditor;

// The comma operator discards the call's result and yields true, so the registration can run as
// the initialiser of a namespace constant, ahead of the test bodies. Nothing reads the constant,
// hence maybe_unused.
[[maybe_unused]] const bool kDialogClassesRegistered = (RegisterRecordingErrorDialog(), true);

// The top bit is set, so FAILED() holds for this value; the cast turns the unsigned literal into
// the signed HRESULT.
constexpr HRESULT kNoWorkspace = static_cast<HRESULT>(0xC0400004u);

/// A node whose editing answers the test sets; what it shows (text, levels, layout) is the
/// FakeDgmObject inside it. It counts the writes of its text and the requests for its
/// workspace; without a workspace GetWorkspace fails with kNoWorkspace.
class EditableNode final : public ComObject<EditableNode, IZDgmObject, IZDgmNode> {
 public:
  // Use this rather than Create alone: the getters forward to shown without a null check, and this
  // is where shown is set.
  static ComPtr<EditableNode> Make(std::u16string text = u"Objeto") {
    ComPtr<EditableNode> node;
    EditableNode::Create(&node);
    node->shown = FakeDgmObject::Make(std::move(text));
    return node;
  }

  // Must not be null while the node is in use. Tests reach through it to set colours, font and
  // layout, which the node itself does not store.
  ComPtr<FakeDgmObject> shown;
  // These three are answered by the node itself through Flag, not by the inner fake, so a test
  // sets them here and not on shown.
  bool read_only = false, multiline = false, active_edit = false;
  // Null unless a test sets it, which makes a write of the text fail at the request for the
  // workspace.
  ComPtr<IZWorkspace> workspace;
  // Counts calls of put_Text whatever their result. A rename that goes through the workspace
  // leaves it at zero.
  int texts_written = 0;
  int workspaces_asked = 0;

  // The class has two interface bases, so the cast names the one wanted. No reference is added for
  // the caller.
  IZDgmObject* AsDgm() { return static_cast<IZDgmObject*>(this); }
  std::u16string text() const { return shown->text; }

  /// The layout and hierarchy of the shown object.
  HRESULT QueryInterfaceExtra(REFIID riid, void** out) {
    // The reference comes from the inner fake's QueryInterface, so a caller that queries onwards
    // from it is asking the fake and not this node.
    if (riid == IidOf<IZLayout>() || riid == IidOf<IZHierarchicalInfo>())
      return shown->QueryInterface(riid, out);
    return E_NOINTERFACE;
  }

  // IZDgmObject.
  HRESULT STDMETHODCALLTYPE get_Text(BSTR* value) override { return shown->get_Text(value); }
  HRESULT STDMETHODCALLTYPE put_Text(BSTR value) override {
    // Counted before forwarding, so a write that fails is seen by the tests as well.
    ++texts_written;
    return shown->put_Text(value);
  }
  HRESULT STDMETHODCALLTYPE get__Default(BSTR* value) override { return shown->get__Default(value); }
  HRESULT STDMETHODCALLTYPE get_Key(BSTR* value) override { return shown->get_Key(value); }
  HRESULT STDMETHODCALLTYPE get_Id(BSTR* value) override { return shown->get_Id(value); }
  HRESULT STDMETHODCALLTYPE get_Object(IZObject** value) override { return shown->get_Object(value); }
  HRESULT STDMETHODCALLTYPE get_UserObject(IZObject** value) override { return shown->get_UserObject(value); }
  HRESULT STDMETHODCALLTYPE get_HiddenLevel(SHORT* value) override { return shown->get_HiddenLevel(value); }
  HRESULT STDMETHODCALLTYPE get_ProjectLevel(SHORT* value) override { return shown->get_ProjectLevel(value); }
  HRESULT STDMETHODCALLTYPE get_ObjectInfo(IZDgmObjectInfo** value) override {
    return shown->get_ObjectInfo(value);
  }
  HRESULT STDMETHODCALLTYPE get_Multiline(VARIANT_BOOL* value) override { return Flag(multiline, value); }
  HRESULT STDMETHODCALLTYPE get_ReadOnly(VARIANT_BOOL* value) override { return Flag(read_only, value); }
  HRESULT STDMETHODCALLTYPE get_ActiveEdit(VARIANT_BOOL* value) override { return Flag(active_edit, value); }
  HRESULT STDMETHODCALLTYPE get_IsLayer(VARIANT_BOOL* value) override { return shown->get_IsLayer(value); }
  HRESULT STDMETHODCALLTYPE get_IsLocked(VARIANT_BOOL* value) override { return shown->get_IsLocked(value); }
  HRESULT STDMETHODCALLTYPE get_xml(BSTR* value) override { return shown->get_xml(value); }
  HRESULT STDMETHODCALLTYPE get_Open(BSTR* value) override { return shown->get_Open(value); }
  HRESULT STDMETHODCALLTYPE get_Description(BSTR* value) override { return shown->get_Description(value); }
  HRESULT STDMETHODCALLTYPE get_IdState(BSTR* value) override { return shown->get_IdState(value); }
  HRESULT STDMETHODCALLTYPE get_IdLockState(BSTR* value) override { return shown->get_IdLockState(value); }

  // IZDgmNode: only the workspace is reached.
  HRESULT STDMETHODCALLTYPE GetUpdateObject(IZUpdateObject**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetUserUpdateObject(IZUpdateObject**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetWorkspace(IZWorkspace** value) override {
    // Counted before the outcome is known: a refused request counts too, which is how the tests
    // tell that a write was attempted at all.
    ++workspaces_asked;
    *value = nullptr;
    // The description matters as much as the code: the tests expect both in the error shown to the
    // user.
    if (!workspace) return RaiseError(kNoWorkspace, u"Sin espacio de trabajo");
    return workspace.CopyTo(value);
  }
  HRESULT STDMETHODCALLTYPE CreateObject(PZPERSIST, IZDgmObject*, LONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE InsertObjects(IZDgmObjects*, IZDgmObject*, LONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE MoveObjects(IZDgmObjects*, IZDgmObject*, LONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SortObjects(IZDgmObjects*, LONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DeleteObject() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RestoreObject() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DestroyObject() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetChildClasses(IZObjects**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetRelationClasses(IZObjects**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateLayer() override { return E_NOTIMPL; }

 private:
  // Gives the answer twice, in the out value and as S_OK or S_FALSE, so a caller may test either
  // one. A null out pointer is accepted and just the result is given.
  static HRESULT Flag(bool value, VARIANT_BOOL* out) {
    if (out) *out = value ? VARIANT_TRUE : VARIANT_FALSE;
    return value ? S_OK : S_FALSE;
  }
};

std::u16string WindowText(HWND window) {
  // The size includes the terminator, so text beyond 255 characters is cut. Zero filling makes a
  // window without text read as an empty string.
  char16_t buffer[256] = {};
  GetWindowTextW(window, buffer, 256);
  return buffer;
}

/// A view window (recording what it gets) and its context, in which boxes open.
class InPlaceEditorTest : public FramesTest {
 protected:
  void SetUp() override {
    // The base goes first because Label and the tests use the factory that comes with it.
    FramesTest::SetUp();
    view_ = recorder_.CreateTop(400, 300);
    ASSERT_TRUE(view_);
    dc_ = GetDC(view_);
    // The box is opened from a device context alone, and a context that belongs to no window opens
    // nothing. This checks that the context leads back to the view before a test relies on it.
    ASSERT_EQ(WindowFromDC(dc_), view_);
    PumpUntilIdle();
    // The list of shown errors outlives a single test, so entries from an earlier one are dropped
    // here.
    ShownErrors().clear();
  }
  void TearDown() override {
    // The context is given back while its window still exists; ReleaseDC needs the window handle
    // to be valid.
    ReleaseDC(view_, dc_);
    DestroyWindow(view_);
    PumpUntilIdle();
    // Drops the thread's COM error object, so that a description raised in this test cannot be
    // picked up in the next.
    SetErrorInfo(0, nullptr);
  }

  /// A label of object over rect, as a view places it.
  ComPtr<IZGraphicObject> Label(IZDgmObject* object, RECT rect, LONG flags = 0x2) {
    ComPtr<IZGraphicObject> label;
    EXPECT_HR(S_OK, factory_->CreateLabel(dc_, &rect, object, flags, label.Out()));
    // EXPECT_HR reports a failure but carries on, so the pointer is checked before it is used.
    if (label) label->SetRect(&rect);
    return label;
  }

  /// An editor over object's label at rect, opened in the view.
  ComPtr<CZInPlaceEditor> Open(IZDgmObject* object, RECT rect, bool active = false, LONG flags = 0x2) {
    ComPtr<CZInPlaceEditor> editor;
    EXPECT_HR(S_OK, CZInPlaceEditor::Create(&editor));
    editor->Initialise(Label(object, rect, flags).Get(), object, active);
    EXPECT_HR(S_OK, editor->BeginEdit(dc_));
    // Lets the messages queued by the opening run, so that focus and layout have settled before
    // Edit() and BoxRect() look at them.
    PumpUntilIdle();
    return editor;
  }

  /// The open box's EDIT control: where the focus is.
  static HWND Edit() { return GetFocus(); }
  /// The rectangle of the box in the view's client area.
  RECT BoxRect() const {
    // The focus must be in the EDIT control, since the box is found as its parent. GetWindowRect
    // answers in screen coordinates; mapping from the null window turns both corners into client
    // coordinates of the view.
    RECT rect{};
    GetWindowRect(GetParent(Edit()), &rect);
    MapWindowPoints(nullptr, view_, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
  }
  // Returns the virtual key codes in the order they were recorded, so a comparison with a
  // one-element vector also catches a key that was passed on twice.
  std::vector<WPARAM> KeysPostedToView() const {
    std::vector<WPARAM> keys;
    for (const Recorded& r : recorder_.Messages()) {
      // Messages recorded for other windows are left out: a key counts just when the view itself
      // received it.
      if (r.window == view_ && r.message == WM_KEYDOWN) keys.push_back(r.wparam);
    }
    return keys;
  }

  // Lives as long as the fixture, so a test that loops over cases has to clear or filter it
  // between them.
  Recorder recorder_;
  HWND view_ = nullptr;
  HDC dc_ = nullptr;
};

// RECT has no equality operator. As text, two rectangles can be compared, and a failed check
// prints the edges of both.
std::string Edges(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

// The box is worked out in logical units and then mapped. The label 10 to 30 is 20 wide, is
// widened to 60 (10 to 70) and grows by one on each side to 9 to 71. With the origin moved by 20,
// the label 10 to 110 becomes 30 to 130 and its box 29 to 131. At 200% the box 9 to 111 becomes 18
// to 222, so the extra unit is scaled too.
TEST_F(InPlaceEditorTest, OpensABoxOverTheLabelInDeviceUnits) {
  /// How the context maps logical units: the viewport origin and, when set, the scale.
  struct Mapping {
    POINT origin;
    SIZE window_extent, viewport_extent;  // zero: MM_TEXT
  };
  struct Case {
    const char* name;
    // In logical units, that is, before the mapping below is applied.
    RECT label;
    LONG flags;
    bool multiline;
    bool active;
    Mapping mapping;
    RECT box;  // in the view's client area
    // Bits that must be set, and bits that must be clear, in the style of the EDIT control. Bits
    // in neither mask are not checked.
    DWORD styles_on, styles_off;
  };
  // clang-format off
  const Case kCases[] = {
      {"a narrow label opens 60 wide, one larger each side", {10, 10, 30, 30}, 0x2, false, false, {},
       {9, 9, 71, 31}, WS_BORDER | ES_AUTOHSCROLL, ES_MULTILINE | ES_CENTER | ES_RIGHT},
      {"a wide label keeps its width", {10, 10, 110, 30}, 0x2, false, false, {},
       {9, 9, 111, 31}, WS_BORDER, ES_MULTILINE},
      {"multi-line at least 150 x 50", {10, 10, 30, 30}, 0x2, true, false, {},
       {9, 9, 161, 61}, WS_BORDER | ES_MULTILINE | ES_AUTOVSCROLL, ES_AUTOHSCROLL},
      {"a large multi-line label keeps its size", {10, 10, 210, 110}, 0x2, true, false, {},
       {9, 9, 211, 111}, ES_MULTILINE, 0},
      {"active edit: no border, no enlargement", {10, 10, 30, 30}, 0x2, false, true, {},
       {10, 10, 70, 30}, ES_AUTOHSCROLL, WS_BORDER},
      {"centred text", {10, 10, 110, 30}, 0x2 | 0x200, false, false, {},
       {9, 9, 111, 31}, ES_CENTER, ES_RIGHT},
      {"right-aligned text", {10, 10, 110, 30}, 0x2 | 0x400, false, false, {},
       {9, 9, 111, 31}, ES_RIGHT, ES_CENTER},
      {"vertical text turned about the bottom-left corner", {10, 10, 30, 110}, 0x2 | 0x8000, false, false, {},
       {9, 48, 111, 111}, WS_BORDER, 0},
      {"a moved origin", {10, 10, 110, 30}, 0x2, false, false, {{20, 5}, {}, {}},
       {29, 14, 131, 36}, WS_BORDER, 0},
      {"a view zoomed to 200%", {10, 10, 110, 30}, 0x2, false, false, {{0, 0}, {100, 100}, {200, 200}},
       {18, 18, 222, 62}, WS_BORDER, 0},
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto node = EditableNode::Make(u"Objeto");
    node->multiline = c.multiline;
    // Compared again after Close, to show that neither the box nor its EDIT control is left
    // behind.
    const int windows_before = WindowCount();
    // The cases share one context, so its mapping is saved and put back; otherwise the origin and
    // scale of one case would carry over to the next.
    const int saved = SaveDC(dc_);
    SetViewportOrgEx(dc_, c.mapping.origin.x, c.mapping.origin.y, nullptr);
    // A zero extent stands for no scaling and leaves the context in MM_TEXT.
    if (c.mapping.window_extent.cx != 0) {
      // The mode has to change first: in MM_TEXT the calls that set the extents have no effect.
      // Extents of 100 and 200 then map logical 10 to device 20.
      SetMapMode(dc_, MM_ANISOTROPIC);
      SetWindowExtEx(dc_, c.mapping.window_extent.cx, c.mapping.window_extent.cy, nullptr);
      SetViewportExtEx(dc_, c.mapping.viewport_extent.cx, c.mapping.viewport_extent.cy, nullptr);
    }
    auto editor = Open(node->AsDgm(), c.label, c.active, c.flags);
    // Can be restored while the box is open: its place was computed in BeginEdit, and the checks
    // below read window rectangles, not the context.
    RestoreDC(dc_, saved);
    // The null argument is accepted because the result alone carries the answer. It is asserted
    // before Edit(), which would otherwise return whichever window has the focus.
    ASSERT_HR(S_OK, editor->get_Editing(nullptr));
    HWND edit = Edit();
    ASSERT_TRUE(edit);
    // The EDIT control is two levels below the view, with the box window between them.
    EXPECT_EQ(GetParent(GetParent(edit)), view_);
    EXPECT_EQ(Edges(BoxRect()), Edges(c.box));
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(edit, GWL_STYLE));
    EXPECT_EQ(style & c.styles_on, c.styles_on);
    EXPECT_EQ(style & c.styles_off, 0u);
    // The EDIT control covers the whole box.
    RECT inner{};
    GetWindowRect(edit, &inner);
    MapWindowPoints(nullptr, view_, reinterpret_cast<POINT*>(&inner), 2);
    EXPECT_EQ(Edges(inner), Edges(BoxRect()));
    // The text, all selected, or with the caret at its end in the active-edit mode.
    EXPECT_EQ(WindowText(edit), u"Objeto");
    DWORD start = 0, end = 0;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    // The text has six characters: 0 to 6 selects all of it, while 6 to 6 is a bare caret after
    // the last one.
    EXPECT_EQ(start, c.active ? 6u : 0u);
    EXPECT_EQ(end, 6u);

    editor->Close();
    PumpUntilIdle();
    EXPECT_HR(S_FALSE, editor->get_Editing(nullptr));
    EXPECT_EQ(WindowCount(), windows_before);
    // Close drops the box without writing, unlike an end by Enter or by loss of focus.
    EXPECT_EQ(node->texts_written, 0);
  }
}

TEST_F(InPlaceEditorTest, OpensNothingWhereNoTextCanBeEdited) {
  // A memory context has no window behind it, so there is no view to open a box in.
  Canvas memory;
  auto readable = EditableNode::Make();
  auto read_only = EditableNode::Make();
  read_only->read_only = true;
  struct Case {
    const char* name;
    EditableNode* node;  // the diagram object; null for none
    bool with_graphic;
    HDC dc;
  } const kCases[] = {
      {"a read-only object", read_only.Get(), true, dc_},
      {"a context of no window", readable.Get(), true, memory.dc()},
      {"no diagram object", nullptr, true, dc_},
      {"no graphic object", readable.Get(), false, dc_},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const int windows_before = WindowCount();
    ComPtr<CZInPlaceEditor> editor;
    ASSERT_HR(S_OK, CZInPlaceEditor::Create(&editor));
    // Made in each case, even when it is not handed over, so that the cases differ just in what
    // Initialise and BeginEdit receive.
    auto label = Label(readable->AsDgm(), {10, 10, 110, 30});
    editor->Initialise(c.with_graphic ? label.Get() : nullptr, c.node ? c.node->AsDgm() : nullptr, false);
    // Having nothing to edit is reported as S_FALSE, a success code, and not as an error.
    EXPECT_HR(S_FALSE, editor->BeginEdit(c.dc));
    EXPECT_EQ(WindowCount(), windows_before);
    // Starts as true so that the check below proves the call wrote the value and did not merely
    // leave it alone.
    VARIANT_BOOL editing = VARIANT_TRUE;
    EXPECT_HR(S_FALSE, editor->get_Editing(&editing));
    EXPECT_EQ(editing, VARIANT_FALSE);
    // Ending an editor that has no open box is harmless and also answers S_FALSE.
    EXPECT_HR(S_FALSE, editor->EndEdit());
  }
}

// The box opens with its whole text selected, so typing "Nuevo" replaces "Objeto" and a single
// backspace empties the box. In the typed strings \r is Enter and \x1b is Esc.
TEST_F(InPlaceEditorTest, EnterAndFocusLossWriteOnlyAChangedNonEmptyTextAndEscDiscardsIt) {
  enum class End { kKeys, kFocusLoss };
  struct Case {
    const char* name;
    const char16_t* typed;
    End end;
    bool open_after;          // the box stays open
    std::u16string box_text;  // what the open box holds
    // Zero shows that the end was settled before the node was asked for its workspace, as for an
    // unchanged, cancelled or blank text.
    int workspaces_asked;
    std::vector<ShownError> shown;
    WORD told = 0;  // what the view was told as the box closed (none while it stays open)
  } const kCases[] = {
      {"Enter with the text unchanged", u"\r", End::kKeys, false, u"", 0, {}, ZIPEN_UNCHANGED},
      {"Esc after typing", u"Nuevo\x1b", End::kKeys, false, u"", 0, {}, ZIPEN_CANCELLED},
      {"focus lost with the text unchanged", u"", End::kFocusLoss, false, u"", 0, {}, ZIPEN_UNCHANGED},
      // clang-format off
      {"Enter on a node without a workspace", u"Nuevo\r", End::kKeys, true, u"Nuevo", 1,
       {{kNoWorkspace, "Sin espacio de trabajo"}}},
      {"focus lost on a node without a workspace", u"Nuevo", End::kFocusLoss, true, u"Nuevo", 1,
       {{kNoWorkspace, "Sin espacio de trabajo"}}},
      // An emptied text is refused before anything is written, and Esc still cancels.
      {"Enter on an emptied text", u"\b\r", End::kKeys, true, u"", 0,
       {{E_INVALIDARG, "El nombre no puede estar vacío."}}},
      {"focus lost on an emptied text", u"\b", End::kFocusLoss, true, u"", 0,
       {{E_INVALIDARG, "El nombre no puede estar vacío."}}},
      {"Esc on an emptied text", u"\b\x1b", End::kKeys, false, u"", 0, {}, ZIPEN_CANCELLED},
      // Blanks name nothing either.
      {"Enter on blanks", u"\b   \r", End::kKeys, true, u"   ", 0,
       {{E_INVALIDARG, "El nombre no puede estar vacío."}}},
      {"focus lost on blanks", u"\b  ", End::kFocusLoss, true, u"  ", 0,
       {{E_INVALIDARG, "El nombre no puede estar vacío."}}},
      {"Enter on typographic blanks", u"\b\u202F\u205F\u3000\r", End::kKeys, true, u"\u202F\u205F\u3000", 0,
       {{E_INVALIDARG, "El nombre no puede estar vacío."}}},
      // clang-format on
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Cleared per case, because the whole list is compared below and one leftover entry would fail
    // the next case.
    ShownErrors().clear();
    auto node = EditableNode::Make(u"Objeto");
    auto editor = Open(node->AsDgm(), {10, 10, 110, 30});
    HWND edit = Edit();
    ASSERT_TRUE(edit);
    SyntheticType(c.typed);
    // The typed characters must have reached the box before the focus moves, or the loss of focus
    // would judge the old text.
    PumpUntilIdle();
    if (c.end == End::kFocusLoss) {
      // Moving the focus to the view stands for a click outside the box.
      SetFocus(view_);
      PumpUntilIdle();
    }
    EXPECT_EQ(editor->get_Editing(nullptr), c.open_after ? S_OK : S_FALSE);
    // The handle was taken while the box was open, so this tells whether that very control
    // survived, and not a new one opened in its place.
    EXPECT_EQ(IsWindow(edit) != FALSE, c.open_after);
    if (c.open_after) {
      EXPECT_EQ(WindowText(edit), c.box_text);
    }
    EXPECT_EQ(node->texts_written, 0);
    EXPECT_EQ(node->text(), u"Objeto");
    EXPECT_EQ(node->workspaces_asked, c.workspaces_asked);
    // Compares code and description together, and the empty list in the other cases proves that no
    // message was shown.
    EXPECT_EQ(ShownErrors(), c.shown);
    // The keyboard: back in a box that stays open (after its message), else the view's.
    EXPECT_EQ(c.open_after ? edit : view_, GetFocus());
    // The view is told through WM_COMMAND, with the reason in the high word of wparam. Collecting
    // the codes in a vector checks both the code and that it came once.
    std::vector<WORD> told;
    for (const Recorded& r : recorder_.Messages()) {
      if (r.window == view_ && r.message == WM_COMMAND) told.push_back(HIWORD(r.wparam));
    }
    // A told of zero means that no notification at all is expected, not one with code zero.
    EXPECT_EQ(c.told ? std::vector<WORD>{c.told} : std::vector<WORD>{}, told);
    // Otherwise the notification of this case would be counted again in the next one.
    recorder_.Clear();
    editor->Close();
    PumpUntilIdle();
  }
}

TEST_F(InPlaceEditorTest, AReadOnlyRegionSwallowsTypingAndWritesNothing) {
  auto node = EditableNode::Make(u"Objeto");
  // The same flag makes an edit region in the factory test further down. Its box opens empty
  // although the node's text is "Objeto".
  auto editor = Open(node->AsDgm(), {10, 10, 110, 30}, true, 0x2 | 0x10000);
  HWND edit = Edit();
  ASSERT_TRUE(edit);
  EXPECT_EQ(WindowText(edit), u"");
  SyntheticType(u"abc");
  PumpUntilIdle();
  EXPECT_EQ(WindowText(edit), u"");
  // The empty box is not refused here as an emptied label is: Enter closes it, and the node is not
  // even asked for its workspace.
  SyntheticType(u"\r");
  PumpUntilIdle();
  EXPECT_HR(S_FALSE, editor->get_Editing(nullptr));
  EXPECT_EQ(node->workspaces_asked, 0);
  EXPECT_EQ(node->texts_written, 0);
}

// A key is passed on when the box has no use for it. In "uno\r\ndos\r\ntres" offset 6 lies within
// "dos", where Up and Down still have a line to go to; offset 1 is on the first line and the end
// is on the last, so there Up and Down respectively go to the view.
TEST_F(InPlaceEditorTest, ActiveEditPassesNavigationKeysToTheView) {
  struct Case {
    const char* name;
    bool active;
    bool multiline;
    const char16_t* text;
    int caret;  // -1: where BeginEdit left it
    int key;
    bool posted;
  } const kCases[] = {
      {"Down in a single-line box", true, false, u"uno", -1, VK_DOWN, true},
      {"Up in a single-line box", true, false, u"uno", 0, VK_UP, true},
      {"Down on the middle line of three", true, true, u"uno\r\ndos\r\ntres", 6, VK_DOWN, false},
      {"Up on the middle line of three", true, true, u"uno\r\ndos\r\ntres", 6, VK_UP, false},
      {"Down on the last line of three", true, true, u"uno\r\ndos\r\ntres", -1, VK_DOWN, true},
      {"Up on the first line of three", true, true, u"uno\r\ndos\r\ntres", 1, VK_UP, true},
      {"Backspace in an empty box", true, false, u"", -1, VK_BACK, true},
      {"Backspace over text", true, false, u"uno", -1, VK_BACK, false},
      {"Space", true, false, u"uno", -1, VK_SPACE, true},
      {"Left", true, false, u"uno", -1, VK_LEFT, false},
      {"Down outside the active-edit mode", false, false, u"uno", -1, VK_DOWN, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto node = EditableNode::Make(c.text);
    node->multiline = c.multiline;
    auto editor = Open(node->AsDgm(), {10, 10, 210, 110}, c.active);
    HWND edit = Edit();
    ASSERT_TRUE(edit);
    // Equal start and end place a bare caret. A caret of -1 skips this and keeps the end position
    // that the active-edit mode gives.
    if (c.caret >= 0) SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(c.caret), c.caret);
    recorder_.Keep({WM_KEYDOWN});
    // The key goes to the focused EDIT control, so a key press recorded for the view is one that
    // the editor passed on.
    SyntheticKeyPress(c.key);
    PumpUntilIdle();
    EXPECT_EQ(KeysPostedToView(),
              c.posted ? std::vector<WPARAM>{static_cast<WPARAM>(c.key)} : std::vector<WPARAM>{});
    // The box took the key as well, and stays open.
    EXPECT_HR(S_OK, editor->get_Editing(nullptr));
    editor->Close();
    PumpUntilIdle();
    recorder_.Keep({});
  }
}

TEST_F(InPlaceEditorTest, TheBoxTakesTheLabelsColoursAndFont) {
  auto node = EditableNode::Make(u"Registrar pedido");
  // Switches on the fake's layout, from which the colours and the font set here are meant to reach
  // the box.
  node->shown->has_layout = true;
  node->shown->fill_color = RGB(255, 255, 160);
  node->shown->fore_color = RGB(0, 0, 160);
  // A layout font unlike the context's, so that the box's font shows where it came from.
  FONTDESC desc{sizeof(FONTDESC), const_cast<LPOLESTR>(u"Courier New"), {.int64 = 150000}, 700, 0, FALSE, FALSE,
                FALSE};
  // The size is a CURRENCY, counted in ten-thousandths, so 150000 is 15 points. At 96 dots per
  // inch that is 15 * 96 / 72 = 20 pixels, the height checked below.
  ASSERT_HR(S_OK, OleCreateFontIndirect(&desc, IidOf<IFontDisp>(), node->shown->font.OutVoid()));
  RECT rect{20, 20, 220, 70};
  ComPtr<IZGraphicObject> box;
  ASSERT_HR(S_OK, factory_->CreateObject(dc_, 3, &rect, node->AsDgm(), VARIANT_TRUE,
                                         0x2 | 0x400000 | 0x2000000, box.Out()));
  // Taken before the first drawing, so that whatever drawing and editing create is included in the
  // comparison at the end.
  const int gdi_before = GdiObjectCount();
  // Drawing and opening the box must leave the same objects selected in the context as they found
  // there.
  const DcObjects selected_before = DcObjects::Of(dc_);
  box->Draw(dc_, 0);
  ComPtr<IZInPlaceEdit> editing;
  ASSERT_HR(S_OK, box->QueryInterface(IidOf<IZInPlaceEdit>(), editing.OutVoid()));
  ASSERT_HR(S_OK, editing->BeginEdit(dc_));
  PumpUntilIdle();
  HWND edit = Edit();
  ASSERT_TRUE(edit);
  // The text is 16 characters long, so this puts the caret after the last one.
  SendMessageW(edit, EM_SETSEL, 16, 16);  // no selection colours in the picture
  LOGFONTW font{};
  // WM_GETFONT answers null while a control uses the system font, so a handle here means the box
  // was given a font of its own.
  HFONT given = reinterpret_cast<HFONT>(SendMessageW(edit, WM_GETFONT, 0, 0));
  ASSERT_TRUE(given);
  ASSERT_EQ(GetObjectW(given, sizeof(font), &font), static_cast<int>(sizeof(font)));
  EXPECT_EQ(std::u16string(font.lfFaceName), u"Courier New");
  // A negative height means character height rather than cell height, which is how a point size is
  // expressed.
  EXPECT_EQ(font.lfHeight, -20);  // 15 points at 96 dots per inch
  EXPECT_EQ(font.lfWeight, 700);
  // Paints at once, since the checks below read pixels from the screen.
  UpdateWindow(view_);
  PumpUntilIdle();
  const std::string path = UiTestOutputDir() + "/inplace_editor_over_node_box.png";
  ASSERT_TRUE(SaveWindowScreenPng(view_, path.c_str()));
  // The box's background is the element's back colour, its text the element's text colour.
  RECT inner = BoxRect();
  // Sampled four pixels in from the top right corner: inside the border and away from the text,
  // which starts at the left.
  EXPECT_EQ(GetWindowScreenPixel(view_, inner.right - 4, inner.top + 4), RGB(255, 255, 160));
  // Just exact matches count. Smoothed edges of the letters have blended colours, so the test asks
  // for more than 20 pixels and not for a fixed number.
  int text_pixels = 0;
  for (int y = inner.top + 2; y < inner.bottom - 2; ++y) {
    for (int x = inner.left + 2; x < inner.right - 2; ++x) {
      text_pixels += GetWindowScreenPixel(view_, x, y) == RGB(0, 0, 160);
    }
  }
  EXPECT_GT(text_pixels, 20);
  // The text was not changed, so this closes the box without needing the workspace that the node
  // lacks.
  EXPECT_HR(S_OK, editing->EndEdit());
  PumpUntilIdle();
  // The font handle the box was given belongs to the node's font, which goes with the node.
  editing.Reset();
  box.Reset();
  node->shown->font.Reset();
  // Compared after the element and the font are released, since the font handle exists until then.
  EXPECT_EQ(GdiObjectCount(), gdi_before);
  EXPECT_TRUE(DcObjects::Of(dc_) == selected_before);
}

// Reaches the editor through the element's IZInPlaceEdit, as a view would, where the tests above
// drive the editor directly.
TEST_F(InPlaceEditorTest, NodeBoxesAndEditRegionsOpenTheirEditor) {
  struct Case {
    const char* name;
    LONG flags;        // of the element the factory makes
    bool active_edit;  // what the diagram object answers
    bool bordered;
    std::u16string text;  // in the open box
  } const kCases[] = {
      {"node box", 0x2 | 0x400000, false, true, u"Objeto"},
      {"node box of an active-edit object", 0x2 | 0x400000, true, false, u"Objeto"},
      {"edit region", 0x2 | 0x10000, false, false, u""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto node = EditableNode::Make(u"Objeto");
    node->active_edit = c.active_edit;
    const int windows_before = WindowCount();
    RECT rect{20, 20, 220, 60};
    ComPtr<IZGraphicObject> element;
    ASSERT_HR(S_OK,
              factory_->CreateObject(dc_, 3, &rect, node->AsDgm(), VARIANT_TRUE, c.flags, element.Out()));
    ComPtr<IZInPlaceEdit> editing;
    ASSERT_HR(S_OK, element->QueryInterface(IidOf<IZInPlaceEdit>(), editing.OutVoid()));
    EXPECT_HR(S_FALSE, editing->get_Editing(nullptr));
    ASSERT_HR(S_OK, editing->BeginEdit(dc_));
    PumpUntilIdle();
    // Starts as false so that the check proves the call wrote the value.
    VARIANT_BOOL open = VARIANT_FALSE;
    EXPECT_HR(S_OK, editing->get_Editing(&open));
    EXPECT_EQ(open, VARIANT_TRUE);
    HWND edit = Edit();
    ASSERT_TRUE(edit);
    EXPECT_EQ(WindowText(edit), c.text);
    // An object that asks for active edit opens its box without the border even though the flags
    // of the element are the same.
    EXPECT_EQ((GetWindowLongPtrW(edit, GWL_STYLE) & WS_BORDER) != 0, c.bordered);
    // Over the element: inside its rectangle but for the border.
    RECT box = BoxRect();
    // One unit of slack on each side is the border, by which the box may be larger than its
    // element.
    EXPECT_GE(box.left, rect.left - 1);
    EXPECT_GE(box.top, rect.top - 1);
    EXPECT_LE(box.right, rect.right + 1);
    EXPECT_LE(box.bottom, rect.bottom + 1);
    // A new BeginEdit replaces the open box.
    ASSERT_HR(S_OK, editing->BeginEdit(dc_));
    PumpUntilIdle();
    // Two windows make an open box: the frame and its EDIT control. A first box left behind would
    // give four.
    EXPECT_EQ(WindowCount(), windows_before + 2);
    EXPECT_HR(S_OK, editing->EndEdit());
    PumpUntilIdle();
    EXPECT_HR(S_FALSE, editing->get_Editing(nullptr));
    EXPECT_EQ(WindowCount(), windows_before);
    // With nothing open the element's EndEdit answers S_OK, whereas the editor's own EndEdit
    // answers S_FALSE.
    EXPECT_HR(S_OK, editing->EndEdit());
    // The user closes a box with Esc: the element's EndEdit then finds nothing open either.
    ASSERT_HR(S_OK, editing->BeginEdit(dc_));
    PumpUntilIdle();
    SyntheticType(u"\x1b");
    PumpUntilIdle();
    EXPECT_HR(S_FALSE, editing->get_Editing(nullptr));
    EXPECT_HR(S_OK, editing->EndEdit());
    EXPECT_EQ(node->texts_written, 0);
    // This pointer holds a reference on the element too, and it must go before the last Release
    // can bring the count to zero.
    editing.Reset();
    // The element goes with its last reference: its editor holds none.
    EXPECT_EQ(element.Detach()->Release(), 0u);
  }
}

TEST_F(InPlaceEditorTest, ANodeBoxKeepsItsBoxOpenAfterAFailedWrite) {
  auto node = EditableNode::Make(u"Objeto");  // without a workspace
  RECT rect{20, 20, 220, 60};
  ComPtr<IZGraphicObject> box;
  ASSERT_HR(S_OK,
            factory_->CreateObject(dc_, 3, &rect, node->AsDgm(), VARIANT_TRUE, 0x2 | 0x400000, box.Out()));
  ComPtr<IZInPlaceEdit> editing;
  ASSERT_HR(S_OK, box->QueryInterface(IidOf<IZInPlaceEdit>(), editing.OutVoid()));
  const int windows_before = WindowCount();
  ASSERT_HR(S_OK, editing->BeginEdit(dc_));
  PumpUntilIdle();
  HWND edit = Edit();
  ASSERT_TRUE(edit);
  // Replaces the selected text, so the end of the edit has a change to write and fails for want of
  // a workspace.
  SyntheticType(u"Nuevo");
  PumpUntilIdle();
  // Ended by the view: the failure is answered, not shown, and the box stays.
  EXPECT_HR(kNoWorkspace, editing->EndEdit());
  EXPECT_HR(S_OK, editing->get_Editing(nullptr));
  EXPECT_EQ(WindowText(edit), u"Nuevo");
  // Here the caller gets the error as a result. The message dialog belongs to ends made by the
  // user, with Enter or by leaving the box.
  EXPECT_TRUE(ShownErrors().empty());
  // A failed end does not use up the edit: the second one tries the write again, hence two
  // requests for the workspace.
  EXPECT_HR(kNoWorkspace, editing->EndEdit());
  EXPECT_EQ(node->workspaces_asked, 2);
  // Esc closes it for good.
  SetFocus(edit);
  SyntheticType(u"\x1b");
  PumpUntilIdle();
  EXPECT_HR(S_FALSE, editing->get_Editing(nullptr));
  EXPECT_EQ(WindowCount(), windows_before);
  // Esc discards the typed text, so none of the attempts has changed the node.
  EXPECT_EQ(node->texts_written, 0);
}

// Live diagrams of the stand-in server's sample knowledge base.
class InPlaceEditorStandInTest : public LiveDiagramTestOf<InPlaceEditorTest> {
 protected:
  /// The node of the sample document in a live hierarchy of its folder.
  ComPtr<IZDgmObject> DocumentNode() {
    ComPtr<IZDgmObject> root = RootOf(CLSID_ZDgmHierFolder, "carpeta.documentos");
    ComPtr<IZDgmBrowser> browser;
    ComPtr<IZDgmObjects> children;
    // A failure on the way gives an empty pointer, which the callers assert on before they open an
    // editor.
    if (!root || FAILED(root->QueryInterface(IidOf<IZDgmBrowser>(), browser.OutVoid())) ||
        FAILED(browser->get_Children(children.Out())) || !children)
      return {};
    LONG count = 0;
    // If this fails the count stays zero, the loop does not run and the search ends empty.
    children->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IZDgmObject> child;
      Bstr text;
      // The item must answer exactly S_OK before the child is used; S_FALSE would pass SUCCEEDED
      // without promising an object.
      if (children->get_Item(i, child.Out()) == S_OK && SUCCEEDED(child->get_Text(text.Out())) &&
          Utf8(text.Get()) == kDocument)
        return child;
    }
    return {};
  }

  /// An object's name (the document's by default) as a new workspace reads it from the server.
  std::string NameOnServer(const char* key = "dc.politica.precios") {
    // Reading through ws_ could return the name it holds in memory. A new workspace has to fetch
    // it, so the answer shows what was really saved.
    ComPtr<IZWorkspace> fresh;
    EXPECT_HR(S_OK, knowledge_base_->CreateWorkspace(nullptr, 0, nullptr, fresh.Out()));
    ComPtr<IZObject> object;
    Bstr name;
    // Failure gives a marker that matches none of the expected names, so the comparison in the
    // test fails and shows why.
    if (!fresh || FAILED(fresh->GetCachedObject(zelvo::kbserver::SampleId(key), object.Out())) ||
        FAILED(object->GetName(ZMASK_ID, ZDISPNAME_NORMAL, name.Out())))
      return "<unread>";
    return Utf8(name.Get());
  }

  int FlushesReceived() const {
    int flushes = 0;
    // The comparison adds as 0 or 1. Calls that the server answered with a fault count too, as the
    // refused flush below shows.
    for (const auto& call : server_.Calls()) flushes += call.action == "Flush";
    return flushes;
  }

  static constexpr const char* kDocument = "Política de Precios";
};

TEST_F(InPlaceEditorStandInTest, ANodeRenamedWithEnterReadsBackFromTheServer) {
  ComPtr<IZDgmObject> node = DocumentNode();
  ASSERT_TRUE(node);
  auto editor = Open(node.Get(), {10, 10, 160, 30});
  ASSERT_TRUE(Edit());
  // The old name is selected when the box opens, so the typed text replaces it before Enter writes
  // it.
  SyntheticType(u"Precios 2027\r");
  PumpUntilIdle();
  EXPECT_HR(S_FALSE, editor->get_Editing(nullptr));
  EXPECT_TRUE(ShownErrors().empty());
  // One rename makes one flush, sent as part of Enter: the test does not flush the workspace
  // itself.
  EXPECT_EQ(FlushesReceived(), 1);
  EXPECT_EQ(NameOnServer(), "Precios 2027");
}

TEST_F(InPlaceEditorStandInTest, ARenameTheClientRefusesKeepsTheBoxOpenWithTheTypedText) {
  ComPtr<IZDgmObject> node = DocumentNode();
  ASSERT_TRUE(node);
  // A change the workspace already holds: the refused rename aborts the workspace's pending
  // changes, this one with them.
  ComPtr<IZObject> other;
  ASSERT_HR(S_OK, ws_->GetCachedObject(zelvo::kbserver::SampleId("frm.remito"), other.Out()));
  ComPtr<IZUpdateObject> update;
  ASSERT_HR(S_OK, ws_->UpdateObject(other.Get(), update.Out()));
  // Changes the name in ws_ without flushing, so the server still has the old one.
  ASSERT_HR(S_OK, update->SetName(Bstr(u"Remito pendiente").Get()));
  auto editor = Open(node.Get(), {10, 10, 160, 30});
  HWND edit = Edit();
  ASSERT_TRUE(edit);
  SyntheticType(u"Precios 1/2\r");
  PumpUntilIdle();
  // The refusal comes before anything is sent, so the box can stay open for a correction. A
  // refusal by the server closes it instead, as the next test shows.
  EXPECT_HR(S_OK, editor->get_Editing(nullptr));
  EXPECT_EQ(WindowText(edit), u"Precios 1/2");
  ASSERT_EQ(ShownErrors().size(), 1u);
  EXPECT_TRUE(FAILED(ShownErrors()[0].code));
  EXPECT_FALSE(ShownErrors()[0].description.empty());
  // Nothing is pending: a later flush sends neither name.
  EXPECT_HR(S_OK, ws_->Flush());
  // Both names are read from the server: the refused one must not have got there, nor the change
  // that was pending with it.
  EXPECT_EQ(NameOnServer(), kDocument);
  EXPECT_EQ(NameOnServer("frm.remito"), "Remito");
  // The user corrects the text and Enter writes it.
  SendMessageW(edit, EM_SETSEL, 0, -1);
  // Typed over the whole selection, so the corrected name does not mix with the refused one. The
  // failed attempt must not stop this one from being written.
  SyntheticType(u"Precios 1-2\r");
  PumpUntilIdle();
  EXPECT_HR(S_FALSE, editor->get_Editing(nullptr));
  EXPECT_EQ(NameOnServer(), "Precios 1-2");
}

TEST_F(InPlaceEditorStandInTest, AFlushTheServerRefusesClosesTheBoxAndLeavesNothingPending) {
  ComPtr<IZDgmObject> node = DocumentNode();
  ASSERT_TRUE(node);
  auto editor = Open(node.Get(), {10, 10, 160, 30});
  ASSERT_TRUE(Edit());
  // Makes the server answer the Flush action with a fault, so the rename passes the client's
  // checks and fails at the last step.
  server_.InjectFault(zelvo::kbserver::Fault::Soap(0xC1000042, "Sin lugar", "Flush"));
  SyntheticType(u"Precios 2027\r");
  PumpUntilIdle();
  EXPECT_HR(S_FALSE, editor->get_Editing(nullptr));
  // The refused flush was sent once and is not repeated.
  EXPECT_EQ(FlushesReceived(), 1);
  ASSERT_EQ(ShownErrors().size(), 1u);
  // The user's error carries the client's general code for a failed server action, not the number
  // in the fault. The server's own words are found within the description.
  EXPECT_EQ(ShownErrors()[0].code, ZIO_E_SERVER_ACTION);
  EXPECT_NE(ShownErrors()[0].description.find("Sin lugar"), std::string::npos)
      << ShownErrors()[0].description;
  // The failed rename was aborted: the next flush of the workspace does not send it.
  server_.ClearFaults();
  // The fault has to be cleared first. This flush could then succeed in sending the rename if it
  // were still pending, which gives the check of the name its meaning.
  EXPECT_HR(S_OK, ws_->Flush());
  EXPECT_EQ(NameOnServer(), kDocument);
}

}  // namespace
}  // namespace zgraphic_test
