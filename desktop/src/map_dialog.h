// CZMapDialog: the relation-map box (template 574), which shows the hyperlink checker's report
// of an edited text under a heading: the heading in control 1138, the report in the read-only
// rich edit 1137.
#pragma once

#include <string>

#include "platform/ui/framework.h"

namespace zelvo::desktop {

constexpr UINT IDD_MAP = 574;
constexpr int IDC_MAP_REPORT = 1137;
constexpr int IDC_MAP_HEADING = 1138;

class CZMapDialog : public CDialog {
 public:
  /// The report and the heading are ANSI texts (Windows-1252); parent null for no owner.
  CZMapDialog(std::string report, std::string heading, CWnd* parent = nullptr);

  BOOL OnInitDialog() override;

  const std::string& Report() const { return report_; }
  const std::string& Heading() const { return heading_; }

 private:
  std::string heading_;
  std::string report_;
};

}  // namespace zelvo::desktop
