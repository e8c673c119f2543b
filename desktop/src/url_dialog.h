// CZUrlDialog: the dialog 554 that asks for a knowledge base's address or shortcut file.
#pragma once

#include <string>

#include "platform/ui/framework.h"

namespace zelvo::desktop {

class CZUrlDialog : public CDialog {
 public:
  explicit CZUrlDialog(CWnd* parent = nullptr);
  /// The text of edit 1000, exchanged on open and on OK.
  std::u16string m_strUrl;

  BOOL OnInitDialog() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  /// OK is enabled only while the edit holds text.
  void OnChangeUrl();
  void UpdateOk();
  DECLARE_MESSAGE_MAP()
};

}  // namespace zelvo::desktop
