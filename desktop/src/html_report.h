// The HTML change report. Before the changes of a top-level project state are applied, the
// objects of the state that carry values of the "variable" attributes are listed, grouped by
// one attribute, in two document objects built from template objects of the knowledge base: a
// new report per apply and a cumulative report that gathers the sections of every apply. The
// values that fed the report are then cleared on the objects. The global configuration's
// section "Reports" says whether and how:
//
//   REPORT_ENABLE       "YES" or "SI" (any case) turns the report on; anything else leaves it off
//   FIX_ATTR, VAR_ATTR  attribute names separated by "," (shown / marking and cleared)
//   TEMPLATE            two object paths: the per-apply template, the cumulative one
//   TARGET_FOLDER       two folder paths, where the two reports are made
//   TEMPLATE_SEPARATOR  the marker delimiter S of the templates
//   DIR_INTERNET        the object whose content becomes the portal link to the newest report
//   ATTR_REP            the attribute that groups the sections
//
// A template is ANSI HTML whose markers are texts between two separators:
//
//   S name S            a placeholder: an attribute of FIX_ATTR or VAR_ATTR, or "ZFechaDMAH"
//                       (the start as dd/MM/yyyy HH:mm:ss), "ZFechaDMA" (the date), "ZFechaMA"
//                       (month and year); inside a section a name with "_LINK" is written as
//                       a link to the object ("diagram.zht?Id=" and its 32 hexadecimal digits)
//   S Rep A=V S body    a section: the body is written once for every object whose attribute
//                       A (ATTR_REP) is V, where the tag stands
//   S Header A=V S body a header: its body is written once when the group A=V got a section
//
// A section's or header's body runs up to the next "Rep" or "Header" tag; the template's last
// such tag has no body and closes the structure (so "S Rep Fin S" ends it). The first body of
// a key wins. Values are written HTML-escaped; the templates' own markup as it stands. A
// separator without its closing one is plain text up to the end.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "interfaces/zio/zworkspace.h"
#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"

namespace zelvo::desktop {

/// Reads one value of the knowledge base's global configuration, as the main frame's
/// GetConfigString does (section, property, text). A failure or an empty text counts as a
/// missing value.
using ConfigReader = std::function<HRESULT(const OLECHAR* section, const OLECHAR* property, Bstr* value)>;

/// Run's answer when both reports were written and the values cleared, but the portal link to
/// the new report could not be set: the "DIR_INTERNET" object refused the change (0xC100004C)
/// or its workspace refused the flush (0xC100004A). The refusal stays as the thread's error
/// information, so the caller can show it after telling that the changes were applied.
constexpr HRESULT ZHTMLREPORT_S_LINK_NOT_UPDATED = static_cast<HRESULT>(0x00040200L);

/// Bounds of what a template, a report and the knowledge base's data can cost.
constexpr size_t kMaxTemplateBytes = 4u * 1024 * 1024;
constexpr size_t kMaxReportBytes = 32u * 1024 * 1024;
constexpr size_t kMaxReportKeys = 1000;
/// HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE): a template, a report or its key count passed its bound.
constexpr HRESULT ZHTMLREPORT_E_TOO_LARGE = static_cast<HRESULT>(0x800700DFL);

namespace html_report {

/// One piece of a scanned template.
struct Token {
  enum Kind { kText, kPlaceholder, kHeader, kSection };
  Kind kind = kText;
  /// kText: the bytes; kPlaceholder: the name; kHeader and kSection: the group key.
  std::string text;
  bool operator==(const Token&) const = default;
};

/// A template split into its top-level pieces and the bodies of its keys (first body wins).
struct Template {
  std::vector<Token> tokens;
  std::map<std::string, std::vector<Token>> headers;
  std::map<std::string, std::vector<Token>> sections;
};

/// Splits content at separator. The key of a "Rep" or "Header" tag is its head (the tag after
/// the word) from the first occurrence of group_attribute on, trimmed; the whole head trimmed
/// when the attribute does not occur. An empty separator makes one text. ZHTMLREPORT_E_TOO_LARGE
/// for more than kMaxReportKeys keys.
[[nodiscard]] HRESULT ParseTemplate(std::string_view content, std::string_view separator,
                                    std::string_view group_attribute, Template* out);

/// The name with its placeholders replaced by what resolve gives (a name it does not know adds
/// nothing), then "/" made "-" and ":" made "."; an empty result gives the name unchanged.
std::u16string ExpandName(std::u16string_view name, std::u16string_view separator,
                          const std::function<bool(std::string_view, std::string*)>& resolve);

/// Appends text with &, <, >, " and ' written as entities.
void AppendEscaped(std::string_view text, std::string* out);

/// The content with sections put in at offset; an offset past the end appends them.
std::string InsertAt(std::string_view content, int64_t offset, std::string_view sections);

}  // namespace html_report

/// Writes the change report of one apply. One object serves one Run.
class CZHtmlReport {
 public:
  explicit CZHtmlReport(ConfigReader config);

  /// Writes the reports of the state of workspace (the one about to be applied). S_OK when
  /// the report is off, when no object of the state carries a value of a variable attribute
  /// (nothing is written then), or when the link was set, the values cleared and both reports
  /// flushed; ZHTMLREPORT_S_LINK_NOT_UPDATED as said above. The report objects are made in a
  /// workspace of their own on the base state. Then the link is set and workspace flushed,
  /// the variable attributes are cleared and workspace flushed again, and the report objects
  /// are flushed last. Any other failure ends Run with its code: workspace's pending changes
  /// are aborted when one of its own flushes failed, and the second workspace is aborted, so
  /// no report object is left for values that were not cleared; a report whose flush reached
  /// the server but whose answer was lost is not written again by a later Run, since its
  /// values are cleared. E_INVALIDARG for a null workspace.
  [[nodiscard]] HRESULT Run(IZWorkspace* workspace);

  /// After Run: whether an object carried a value of a variable attribute.
  bool reported() const { return reported_; }
  /// After Run answered ZHTMLREPORT_S_LINK_NOT_UPDATED: the refusal (0xC100004C or
  /// 0xC100004A); S_OK otherwise.
  HRESULT link_refusal() const { return link_refusal_; }

 private:
  struct Attribute {
    std::string name;
    std::string value;
    bool variable = false;
  };
  struct Report;
  /// An object of the state with its values as read once: one per attribute of attributes_,
  /// and the names of its variable properties that hold a value (none: not reportable).
  struct StateObject {
    ComPtr<IZObject> object;
    std::vector<std::string> values;
    std::vector<std::u16string> filled;
  };
  using Token = html_report::Token;

  [[nodiscard]] HRESULT ReadSettings();
  [[nodiscard]] HRESULT Build(IZWorkspace* workspace, IZWorkspace* reports, std::u16string* report_id);
  [[nodiscard]] HRESULT LoadReport(IZWorkspace* reports, const std::u16string& template_path,
                                   const std::u16string& folder_path, bool cumulative, Report* out);
  [[nodiscard]] HRESULT StateObjects(IZWorkspace* workspace);
  [[nodiscard]] HRESULT Fill(const html_report::Template& parsed, std::map<std::string, std::string>* streams,
                             std::map<std::string, bool>* used);
  [[nodiscard]] HRESULT ReadValues(IZObject* object, StateObject* out);
  [[nodiscard]] HRESULT WriteReport(IZWorkspace* reports, const Report& report);
  [[nodiscard]] HRESULT InsertSections(IZWorkspace* reports, const Report& report);
  /// After Build: the link, the cleared values and the report objects flushed in this order.
  [[nodiscard]] HRESULT Store(IZWorkspace* workspace, IZWorkspace* reports, const std::u16string& report_id);
  [[nodiscard]] HRESULT ClearVariableAttributes(IZWorkspace* workspace);
  [[nodiscard]] HRESULT UpdatePortalLink(IZWorkspace* workspace, const std::u16string& report_id);

  bool Resolve(std::string_view name, std::string* value) const;
  /// Writes tokens resolved for the object of id_text; "_LINK" placeholders link to it (none
  /// without an object).
  void WriteTokens(const std::vector<Token>& tokens, const std::string& id_text, std::string* out) const;

  ConfigReader config_;
  bool enabled_ = false;
  bool reported_ = false;
  HRESULT link_refusal_ = S_OK;
  std::u16string separator16_, dir_internet_;
  std::string separator_, group_attribute_, date_time_;
  std::vector<Attribute> attributes_;
  std::unordered_map<std::string, size_t> by_name_;
  std::unordered_map<std::string, size_t> by_folded_name_;
  std::vector<std::u16string> templates_, folders_;
  ComPtr<IZObjects> objects_;
  std::vector<StateObject> object_list_;
  std::string state_text_;
};

}  // namespace zelvo::desktop
