// CZHyperlinkDialog: the dialog 567 of the HTML editor that edits a hyperlink's address and
// target. The address is typed, or made from a knowledge base object chosen in the objects
// dialog ("diagram.zht?Id=" and its identifier); the dialog shows where a linked object lies
// (a path and a name) or that the address does not belong to the repository.
//
// Also what the image dialog shares with it: reading a portal link's object identifier and
// describing an object as a path and a name.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "interfaces/zcommon/zobject.h"
#include "interfaces/zio/zworkspace.h"
#include "interfaces/zxmldgm/zxmldgm.h"
#include "platform/com/com_ptr.h"
#include "platform/com/variant.h"
#include "platform/ui/framework.h"

namespace zelvo::desktop {

// ---- What the hyperlink and image dialogs share.

/// What path and name show for an address that names no object of the knowledge base.
inline constexpr const char16_t* kNotInRepository = u"No pertenece al repositorio";
/// The caption of the dialogs' message boxes.
inline constexpr const char16_t* kLinkMessageCaption = u"ZELVO Darlix";

/// The object a portal link names: the value of its "Id" parameter (after "?", "&" or "&amp;",
/// the name in any case) when the address contains "diagram.zht" or "lumeron.dll" (any case)
/// and the value is exactly 32 hexadecimal digits (it ends at the next "&", "#" or the end).
/// False, with *id untouched, for any other address.
bool PortalLinkId(std::u16string_view address, ZID* id);

/// The object's full name followed by its format's identifier text, cut at its last "/": the
/// path before it, the name after it (no "/": an empty path). A failure of the name, or an
/// empty text, is returned as a failure (E_FAIL for the empty text); *path and *name are then
/// untouched.
[[nodiscard]] HRESULT DescribeObject(IZObject* object, std::u16string* path, std::u16string* name);

/// Finds the object of an identifier.
using LinkObjectLookUp = std::function<HRESULT(REFZID id, ComPtr<IZObject>* object)>;
/// What path and name show for a link: for a portal link (PortalLinkId), its object, found by
/// look_up, described (DescribeObject); "No pertenece al repositorio" in both for another
/// non-empty address, or when the look-up gives no object or the description fails. An empty
/// address leaves them as they are.
void DescribeLink(std::u16string_view address, const LinkObjectLookUp& look_up, std::u16string* path,
                  std::u16string* name);

/// The dialog's edit control id made writable, with the focus.
void MakeEditable(HWND dialog, int id);

/// One object chosen in the objects dialog (ZObjectsDialog, one choice at a time, shown over
/// the active window) of workspace, offering the formats given (all when null). S_FALSE, with
/// *chosen null, when Show answers anything but S_OK: the dialog ended without a choice or
/// failed. A failure to create or set up the dialog, or to read its selection, comes back as it
/// is. The dialogs end their command silently on either.
[[nodiscard]] HRESULT ChooseOneObject(IZWorkspace* workspace, IZObjects* formats,
                                      ComPtr<IZDgmObject>* chosen);

/// Whether a and b are the same text when ASCII letters are compared without case.
bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b);

/// The workspace given, asked for IZWorkspace, kept in *held; E_INVALIDARG for null.
[[nodiscard]] HRESULT TakeWorkspace(IUnknown* given, ComPtr<IZWorkspace>* held);

/// The text of a string VARIANT (a null BSTR is the empty text); E_INVALIDARG for another type.
[[nodiscard]] HRESULT TextOfVariant(const VARIANT& value, std::u16string* text);
/// A new string VARIANT of text in *value (cleared first: it must be initialised);
/// E_POINTER for null.
[[nodiscard]] HRESULT TextToVariant(std::u16string_view text, VARIANT* value);

// ---- The hyperlink dialog.

constexpr UINT IDD_HYPERLINK = 567;
constexpr int IDC_HYPERLINK_ADDRESS = 1085;
constexpr int IDC_HYPERLINK_OBJECT = 1086;
constexpr int IDC_HYPERLINK_TARGET = 1087;
constexpr int IDC_HYPERLINK_CLEAR = 1126;
constexpr int IDC_HYPERLINK_PATH = 1127;
constexpr int IDC_HYPERLINK_NAME = 1129;
constexpr int IDC_HYPERLINK_EDIT = 1133;

class CZHyperlinkDialog : public CDialog {
 public:
  explicit CZHyperlinkDialog(CWnd* parent = nullptr);

  /// The address (edit 1085).
  std::u16string m_strAddress;
  /// 0 "No establecido" (written "_self"), 1 "Nueva ventana" (written "_blank"); combo 1087.
  int m_nTarget = 0;
  /// Where the linked object lies and its name (1127, 1129), or kNotInRepository.
  std::u16string m_strPath;
  std::u16string m_strName;

  // What the editing view hands over and takes back, as read from or written to the link's
  // attributes. Setters answer E_INVALIDARG for a VARIANT that is not a string; getters
  // E_POINTER for a null output, which must be an initialised VARIANT (it is cleared).
  [[nodiscard]] HRESULT SetAddress(const VARIANT& value);
  /// "_blank" in any case selects "Nueva ventana"; anything else "No establecido".
  [[nodiscard]] HRESULT SetTarget(const VARIANT& value);
  /// The workspace the objects are looked up and chosen in (asked for IZWorkspace); E_INVALIDARG
  /// for null.
  [[nodiscard]] HRESULT SetWorkspace(IUnknown* workspace);
  [[nodiscard]] HRESULT GetAddress(VARIANT* value) const;
  /// "_blank" for "Nueva ventana", else "_self".
  [[nodiscard]] HRESULT GetTarget(VARIANT* value) const;

  /// A non-empty address is read-only; path and name describe the object it names.
  BOOL OnInitDialog() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  /// 1086: an object chosen in the objects dialog becomes the address "diagram.zht?Id=...";
  /// a deleted one is refused with a message.
  void OnChooseObject();
  /// 1126: address, path and name emptied; the address editable, with the focus.
  void OnClear();
  /// 1133: the address editable, with the focus.
  void OnEditAddress();
  DECLARE_MESSAGE_MAP()

 private:
  [[nodiscard]] HRESULT ChooseObject();
  /// Path and name of the object the address names: looked up by a query on its identifier.
  void DescribeAddress();

  ComPtr<IZWorkspace> workspace_;
};

}  // namespace zelvo::desktop
