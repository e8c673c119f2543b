/*
 * Lets the user pick one class from a modal list dialog and hands back its identifier. AskClass
 * reads the candidates from the workspace's schema into a ClassChoice on its own stack and passes
 * its address to DialogProc as the dialog's start parameter. Fill turns the candidates into rows,
 * and OK or a double click leads to Accept, which stores the choice and ends the dialog.
 * DialogBoxParamW returns only once the dialog is gone, so that address stays valid throughout.
 */
#include "transfer/src/class_question.h"

#include <vector>

#include "common/shared/zshared.h"
#include "interfaces/zcommon/zobjects.h"
#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/list_view.h"
#include "platform/ui/resources.h"

namespace zelvo::zimport {
namespace {

struct ClassChoice {
  // Borrowed: the ComPtr in AskClass holds the reference while the dialog runs.
  IZObjects* classes;
  std::vector<ZID> ids;
  ZID chosen{};
};

void Fill(HWND dialog, ClassChoice* choice) {
  HWND list = GetDlgItem(dialog, kClassList);
  LONG count = 0;
  if (FAILED(choice->classes->get_Count(&count))) count = 0;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZObject> object;
    ZID id{};
    Bstr name;
    if (FAILED(choice->classes->get_Item(i, object.Out())) || !object) continue;
    if (FAILED(object->GetId(ZMASK_CLASS, &id))) continue;
    // A class whose name cannot be read is still listed, with an empty text.
    if (FAILED(object->GetName(ZMASK_ID, ZDISPNAME_NORMAL, name.Out()))) name.Reset();
    // A writable copy, because pszText is not a pointer to const.
    std::u16string text(name.View());
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = static_cast<int>(choice->ids.size());
    item.pszText = text.data();
    // Holds the position in ids, not i, since unreadable classes are skipped: if the second of
    // three fails, the rows carry 0 and 1. Accept looks the class up by this value, so it does not
    // depend on the row number.
    item.lParam = static_cast<LPARAM>(choice->ids.size());
    const int at = ListView_InsertItem(list, &item);
    choice->ids.push_back(id);
    if (at >= 0 && InlineIsEqualZID(id, ZKEY_DC)) ListView_SetItemState(list, at, LVIS_SELECTED, LVIS_SELECTED);
  }
}

/// Takes the first selected class and ends the dialog; with none selected the dialog stays.
void Accept(HWND dialog, ClassChoice* choice) {
  HWND list = GetDlgItem(dialog, kClassList);
  const int selected = ListView_GetNextItem(list, -1, LVNI_SELECTED);
  if (selected < 0) return;
  LVITEMW item{};
  item.mask = LVIF_PARAM;
  item.iItem = selected;
  if (!SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return;
  const auto index = static_cast<size_t>(item.lParam);
  if (index >= choice->ids.size()) return;
  choice->chosen = choice->ids[index];
  EndDialog(dialog, IDOK);
}

INT_PTR DialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  // Null until WM_INITDIALOG stores it, and a dialog can get messages before that, hence the
  // checks on choice below.
  auto* choice = reinterpret_cast<ClassChoice*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(dialog, DWLP_USER, lparam);
      Fill(dialog, reinterpret_cast<ClassChoice*>(lparam));
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wparam) == IDOK && choice) {
        Accept(dialog, choice);
        return TRUE;
      }
      if (LOWORD(wparam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lparam);
      if (choice && header && header->idFrom == kClassList && header->code == NM_DBLCLK) Accept(dialog, choice);
      return FALSE;
    }
    default:
      return FALSE;
  }
}

}  // namespace

HRESULT AskClass(HWND owner, IZWorkspace* workspace, ZID* chosen) {
  if (!workspace || !chosen) return E_INVALIDARG;
  ComPtr<IZSchema> schema;
  HRESULT hr = workspace->get_Schema(schema.Out());
  if (FAILED(hr)) return hr;
  if (!schema) return E_FAIL;
  ComPtr<IZObjects> classes;
  hr = schema->GetDerivedClasses(ZKEY_OBJECT, TRUE, ZATTRIBUTES_STANDARD, ZATTRIBUTES_ABSTRACT, classes.Out());
  if (FAILED(hr)) return hr;
  if (!classes) return E_FAIL;
  ClassChoice choice{classes.Get(), {}, {}};
  const INT_PTR answer = DialogBoxParamW(ZGetThisModule(), MAKEINTRESOURCE(kClassDialog),
                                         owner ? owner : GetActiveWindow(), &DialogProc,
                                         reinterpret_cast<LPARAM>(&choice));
  if (answer != IDOK) return S_FALSE;
  *chosen = choice.chosen;
  return S_OK;
}

}  // namespace zelvo::zimport
