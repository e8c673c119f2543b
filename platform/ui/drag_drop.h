// Drag and drop: windows registered as drop targets, the drag a source runs with DoDragDrop,
// and the shell's file list format (CF_HDROP) in which files come.
//
// A drag runs inside this process only, in a loop of its own on the thread's message queue:
// the pointer is captured, every mouse move and every key change asks the source whether to go
// on and tells the registered target under the pointer (the window under it or its nearest
// ancestor with a target) that the drag entered, moved over or left it. Esc and the release of
// the button end it as the source decides. Files dragged from other programs arrive through the
// toolkit as a data object that offers CF_HDROP, and reach the same registered targets; nothing
// is offered to other programs.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/ole.h"

// Effects of a drop.
constexpr DWORD DROPEFFECT_NONE = 0;
constexpr DWORD DROPEFFECT_COPY = 1;
constexpr DWORD DROPEFFECT_MOVE = 2;
constexpr DWORD DROPEFFECT_LINK = 4;
constexpr DWORD DROPEFFECT_SCROLL = 0x80000000;

/// Makes target the drop target of window; the layer holds a reference to it until
/// RevokeDragDrop or until the window is destroyed. E_INVALIDARG for a null target,
/// DRAGDROP_E_INVALIDHWND for a window that is not alive, DRAGDROP_E_ALREADYREGISTERED when the
/// window has a target.
HRESULT RegisterDragDrop(HWND window, IDropTarget* target);
/// Releases the window's target. DRAGDROP_E_NOTREGISTERED when it has none,
/// DRAGDROP_E_INVALIDHWND for a window that is not alive.
HRESULT RevokeDragDrop(HWND window);

/// Runs a drag of data until the source ends it. allowed is the effects the source permits;
/// the targets are offered them and what they answer is masked by them. Per input change: the
/// source's QueryContinueDrag (escape_pressed once Esc was pressed, the MK_* key state with
/// MK_ALT for Alt); on going on, DragEnter, DragOver or DragLeave of the targets, then the
/// source's GiveFeedback with the effect (DRAGDROP_S_USEDEFAULTCURSORS shows the layer's
/// cursor for it).
/// Answers DRAGDROP_S_DROP when the source ends it by dropping: the target under the pointer
/// that last answered an effect gets Drop, and *effect is what Drop answered (DROPEFFECT_NONE,
/// after DragLeave, when no target would take the drop; a failing Drop is answered as such,
/// with DROPEFFECT_NONE). DRAGDROP_S_CANCEL, with DROPEFFECT_NONE and DragLeave, when the
/// source cancels or the queue is told to quit (WM_QUIT is posted again). E_INVALIDARG for a
/// null argument; E_UNEXPECTED while another drag runs.
HRESULT DoDragDrop(IDataObject* data, IDropSource* source, DWORD allowed, DWORD* effect);

// ---------------------------------------------------------------------------------------------
// Files as CF_HDROP: a global block that starts with DROPFILES and holds, at pFiles, the zero-
// terminated paths one after another and an empty one at the end (UTF-16 when fWide, else the
// ANSI code page).

using HDROP = struct HDROP__*;

struct DROPFILES {
  DWORD pFiles;  // offset of the file list from the start of the block
  POINT pt;      // the drop point
  BOOL fNC;      // the point is in the non-client area
  BOOL fWide;    // the names are UTF-16
};

/// With index 0xFFFFFFFF, the number of files. Otherwise file number index: with a null file,
/// its length in characters; else copies at most size - 1 characters and a terminator and
/// answers the characters copied. 0 for an index beyond the list or a block that is not a
/// file list. The block is read within its size: a list that runs past it ends there.
UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR file, UINT size);
inline UINT DragQueryFile(HDROP drop, UINT index, LPWSTR file, UINT size) {
  return DragQueryFileW(drop, index, file, size);
}
/// The drop point; TRUE when it lies in the client area.
BOOL DragQueryPoint(HDROP drop, POINT* point);
/// Frees the block.
void DragFinish(HDROP drop);

/// A new block listing paths (UTF-16), null when it cannot be made; the caller frees it with
/// GlobalFree (or DragFinish).
HGLOBAL CreateFileList(const std::vector<std::u16string>& paths, POINT point = {0, 0});
/// A data object offering paths as CF_HDROP (content aspect, global memory, any index); each
/// GetData hands out a new block, which the caller frees with ReleaseStgMedium.
HRESULT CreateFileDropData(const std::vector<std::u16string>& paths, IDataObject** data);
