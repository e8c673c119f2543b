// CZImageDialog: the dialog 553 of the HTML editor that edits an image's source and attributes.
// The source is typed, taken from a file (under the portal's folder it becomes the portal's
// address) or made from an image object chosen in the objects dialog (the portal's content
// handler with the workspace's state, the object and its format); the dialog shows where a
// linked object lies or that the source does not belong to the repository.
#pragma once

#include <functional>
#include <span>
#include <string>

#include "desktop/src/hyperlink_dialog.h"
#include "platform/com/bstr.h"

namespace zelvo::desktop {

constexpr UINT IDD_IMAGE = 553;
constexpr int IDC_IMAGE_SOURCE = 1077;
constexpr int IDC_IMAGE_OBJECT = 1078;
constexpr int IDC_IMAGE_ALT = 1079;
constexpr int IDC_IMAGE_BORDER = 1081;
constexpr int IDC_IMAGE_HSPACE = 1082;
constexpr int IDC_IMAGE_VSPACE = 1083;
constexpr int IDC_IMAGE_ALIGN = 1084;
constexpr int IDC_IMAGE_FILE = 1125;
constexpr int IDC_IMAGE_EDIT = 1126;
constexpr int IDC_IMAGE_NAME = 1130;
constexpr int IDC_IMAGE_PATH = 1132;
constexpr int IDC_IMAGE_CLEAR = 1148;

/// One image alignment: the combo's label and the attribute's value (null for index 0).
struct ImageAlignment {
  const char16_t* label;
  const char16_t* value;
};
/// The ten alignments in combo order.
std::span<const ImageAlignment> ImageAlignments();
/// The index of an attribute value (compared without case); 0 for an unknown value.
int ImageAlignmentIndex(std::u16string_view value);

/// Reads a property of a section of the global configuration as text (the main frame's
/// GetConfigString).
using LinkConfigReader =
    std::function<HRESULT(const char16_t* section, const char16_t* property, Bstr* text)>;

class CZImageDialog : public CDialog {
 public:
  /// Without a reader, the configuration is read through the application's main frame.
  explicit CZImageDialog(CWnd* parent = nullptr, LinkConfigReader config = nullptr);

  std::u16string m_strSource;  // 1077
  std::u16string m_strAlt;     // 1079
  int m_nBorder = 0;           // 1081
  int m_nVSpace = 0;           // 1083
  int m_nHSpace = 0;           // 1082
  int m_nAlign = 0;            // 1084, an index of ImageAlignments()
  std::u16string m_strPath;    // 1132
  std::u16string m_strName;    // 1130

  // What the editing view hands over and takes back, as read from or written to the image's
  // attributes. Setters answer E_INVALIDARG for a VARIANT of the wrong type; getters E_POINTER
  // for a null output, which must be an initialised VARIANT (it is cleared).
  [[nodiscard]] HRESULT SetSource(const VARIANT& value);
  [[nodiscard]] HRESULT SetAlternativeText(const VARIANT& value);
  /// A string converted to a 32-bit integer; a text that does not convert keeps the old value
  /// (S_OK).
  [[nodiscard]] HRESULT SetBorder(const VARIANT& value);
  /// An integer VARIANT (VT_I2, VT_I4, VT_INT), or a string converted as for the border (the
  /// editing view reads every attribute as text).
  [[nodiscard]] HRESULT SetVerticalSpace(const VARIANT& value);
  [[nodiscard]] HRESULT SetHorizontalSpace(const VARIANT& value);
  /// A string mapped to its index.
  [[nodiscard]] HRESULT SetAlignment(const VARIANT& value);
  [[nodiscard]] HRESULT SetWorkspace(IUnknown* workspace);
  [[nodiscard]] HRESULT GetSource(VARIANT* value) const;
  [[nodiscard]] HRESULT GetAlternativeText(VARIANT* value) const;
  /// VT_I4 values.
  [[nodiscard]] HRESULT GetBorder(VARIANT* value) const;
  [[nodiscard]] HRESULT GetVerticalSpace(VARIANT* value) const;
  [[nodiscard]] HRESULT GetHorizontalSpace(VARIANT* value) const;
  /// The attribute value as a string; VT_EMPTY for index 0 (no attribute).
  [[nodiscard]] HRESULT GetAlignment(VARIANT* value) const;

  /// The ten alignments listed; a non-empty source read-only; path and name describe the
  /// object the source names; OK enabled only with a source.
  BOOL OnInitDialog() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  /// 1077 EN_CHANGE: the source's text taken; OK enabled only while the source is not empty.
  /// The number fields are taken with OK: a half-typed number does not interrupt the typing.
  void OnChangeSource();
  /// 1078: an image object (".jpg", ".gif", ".png") chosen in the objects dialog.
  void OnChooseObject();
  /// 1125: an image file; under the portal's folder it is named by the portal's address.
  void OnChooseFile();
  /// 1126: the source editable, with the focus.
  void OnEditSource();
  /// 1148: source, path and name emptied; the source editable, with the focus.
  void OnClear();
  DECLARE_MESSAGE_MAP()

 private:
  [[nodiscard]] HRESULT ChooseObject();
  [[nodiscard]] HRESULT ChooseFile();
  /// Path and name of the object the source names: the workspace's cached object.
  void DescribeSource();
  /// Shows the source, path and name members in their controls (the source's change
  /// notification not taken); what the user typed in the other controls stays.
  void ShowSource();
  void UpdateOk();
  /// The portal's address from the configuration, ending with "/". A failing read is shown by
  /// the error dialog over this dialog (the only failure of its commands that is shown).
  [[nodiscard]] HRESULT PortalAddress(std::u16string* address);

  LinkConfigReader config_;
  ComPtr<IZWorkspace> workspace_;
  bool loading_ = false;
};

}  // namespace zelvo::desktop
