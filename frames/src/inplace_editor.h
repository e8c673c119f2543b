// The in-place editor of labels: a small child window over an element's label inside the view's
// window, holding an EDIT control in which the user retypes the diagram object's text. Enter or
// the loss of the focus writes the new text through the node's workspace, Esc discards it; in
// the active-edit mode the navigation keys also reach the view.
#pragma once

#include "interfaces/zctldgm/zframe.h"
#include "interfaces/zxmldgm/zdgm_node.h"
#include "interfaces/zxmldgm/zxmldgm.h"
#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window.h"

namespace zelvo::zgraphic {

/// The editor of one label. Made by its element at BeginEdit and kept until EndEdit; its window
/// holds a reference to it while it is open.
class CZInPlaceEditor final : public ComObject<CZInPlaceEditor, IZInPlaceEdit> {
 public:
  ~CZInPlaceEditor() override;

  /// graphic gives the rectangle, colours and font of the box, object the text edited. In the
  /// active-edit mode the box has no border and the caret starts at the end of the text
  /// instead of a full selection.
  void Initialise(IZGraphicObject* graphic, IZDgmObject* object, bool active);
  /// Closes the box, if open, without writing anything.
  void Close();

  /// S_FALSE (nothing opened) without graphic or diagram object, for a read-only diagram
  /// object, or when the context belongs to no window.
  HRESULT STDMETHODCALLTYPE BeginEdit(HDC dc) override;
  /// Writes the text when it changed and closes the box. S_FALSE when no box is open. After a
  /// failed write the box stays open with the user's text and the error is answered.
  HRESULT STDMETHODCALLTYPE EndEdit() override;
  /// S_OK while the box is open.
  HRESULT STDMETHODCALLTYPE get_Editing(VARIANT_BOOL* editing) override;

  static LRESULT WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT EditProc(HWND edit, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  LRESULT OnEditMessage(HWND edit, UINT message, WPARAM wparam, LPARAM lparam);
  void OnCreate(HWND window);
  HBRUSH OnColour(HDC dc);
  /// Posts a navigation key to the view when the active-edit mode passes it on.
  void PassKeyToView(HWND edit, WPARAM key, LPARAM lparam);
  /// EndEdit from a key or the loss of focus: a failure is shown to the user.
  void EndFromUser();
  /// Destroys the open window (its handle is cleared first, so that the focus leaving it ends
  /// nothing).
  void DestroyOpenWindow();
  /// Destroys the box, handing the focus to the view when the box had it; answers the view.
  HWND CloseBox(HWND window);
  /// Closes the box and tells the view how the edit ended (ZIPEN_*).
  void CloseBox(HWND window, WORD outcome);
  /// Tells the view how the edit in the (closed) box window ended.
  static void Tell(HWND view, HWND window, WORD outcome);
  /// The box was moved (the view scrolled): out of the view's sight the edit is cancelled.
  void OnMoved(HWND window);
  /// Writes text to the diagram object through its node's workspace. The window is destroyed
  /// once the text is set; when nothing could be written it is kept open.
  HRESULT Write(HWND window, IZDgmNode* node, BSTR text);

  HWND window_ = nullptr;
  HWND edit_ = nullptr;
  WNDPROC edit_procedure_ = nullptr;
  LONG options_ = 0;
  bool active_ = false;
  bool reporting_ = false;  // an error is being shown: the focus leaving the box ends nothing
  bool refused_ = false;    // the text was refused and the box has not had the focus or a key since
  ComPtr<IZGraphicObject> graphic_;
  ComPtr<IZDgmObject> object_;
  ComPtr<IFont> font_;
  HFONT font_handle_ = nullptr;
  COLORREF back_colour_ = 0;
  COLORREF text_colour_ = 0;
  HBRUSH brush_ = nullptr;
};

/// The editor an element keeps between BeginEdit and EndEdit. A new Begin closes and releases
/// the previous editor first, and keeps the new one only when it opened its box; End releases
/// the editor unless its box stays open after a failed write (so that a later End or Editing
/// still finds it); the slot closes an open box when the element goes away.
class InPlaceEditSlot {
 public:
  InPlaceEditSlot() = default;
  ~InPlaceEditSlot() { Drop(); }
  InPlaceEditSlot(const InPlaceEditSlot&) = delete;
  InPlaceEditSlot& operator=(const InPlaceEditSlot&) = delete;

  /// A new editor over graphic and object, opened over the window of dc.
  HRESULT Begin(HDC dc, IZGraphicObject* graphic, IZDgmObject* object, bool active);
  /// S_OK when there is no editor.
  HRESULT End();
  /// S_FALSE when there is no editor.
  HRESULT Editing(VARIANT_BOOL* editing);

 private:
  void Drop();

  ComPtr<CZInPlaceEditor> editor_;
};

}  // namespace zelvo::zgraphic
