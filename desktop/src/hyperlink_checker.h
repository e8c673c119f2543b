// The hyperlink checker of edited texts. Objects of the knowledge base link to each other from
// their HTML texts through portal links ("diagram.zht?Id=..." and
// "cgi-bin/lumeron.dll?Handler=Content&Id=..."); the knowledge base keeps each link also as a
// relation of the class ".rinvoke" from the object holding the text (parent) to the linked
// object (child). One checker serves one link pass over one text: it loads the text's existing
// relations (Init), is fed the address of every anchor and image (SetLinkText, CheckLink),
// creates the relations of new links, restores deleted relations of links that are back,
// collects the links that point nowhere useful into a report in Spanish (GetReport), and on
// destruction removes the relations of links that are gone. Relation changes are pending
// changes of the workspace until its next flush.
//
// Identifier of a link: the 32 hexadecimal digits of the parameter "ID=" (a parameter starts
// after "?" or "&"; "?VALID=" is no identifier). A value of another form is listed as an
// incorrect identifier and makes no relation; a portal link without the parameter is skipped
// with E_FAIL.
//
// RunLinkPass is the whole pass over the text of an HTML editing control: the editing view's
// link check calls it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "common/shared/zshared.h"
#include "interfaces/zio/zworkspace.h"
#include "platform/com/com_ptr.h"
#include "platform/ui/window.h"

namespace zelvo::desktop {

/// The heading of the relation-map box the link pass shows its report in.
inline constexpr const char* kRelationMapHeading = "Información sobre mapa de relaciones.\n";

class CZHyperlinkChecker {
 public:
  /// All maps empty, all flags off; keeps a reference to the workspace and copies the edited
  /// object's identifier and name (UTF-16, kept as ANSI).
  CZHyperlinkChecker(IZWorkspace* workspace, REFZID edited_id, std::u16string_view edited_name);
  /// Removes the relations of links no longer present (unless KeepUnseenRelations was called),
  /// then releases the collection and the workspace.
  virtual ~CZHyperlinkChecker();

  CZHyperlinkChecker(const CZHyperlinkChecker&) = delete;
  CZHyperlinkChecker& operator=(const CZHyperlinkChecker&) = delete;

  /// Loads the edited object's existing ".rinvoke" relations. A failure leaves the checker
  /// unusable (CheckLink answers E_UNEXPECTED).
  HRESULT Init();
  /// The text of the anchor checked next (empty for an image or an anchor without text).
  void SetLinkText(std::u16string_view text);
  /// Checks one link address, upper-cased. S_OK for an address that is no portal link; E_FAIL
  /// for a portal link without an "ID=" parameter; otherwise the result of the knowledge base
  /// calls the check made. Empties the current link text.
  HRESULT CheckLink(std::u16string_view address);
  /// The report of every category recorded since the last call (ANSI, Windows-1252); empty when
  /// nothing was recorded. The categories reported are emptied.
  std::string GetReport();
  /// The destruction then removes no relation: for a pass that stopped before it visited every
  /// link, whose unvisited links' relations would otherwise go.
  void KeepUnseenRelations();

  /// The link pass over the text of the HTML editing control edit, for the object it holds:
  /// a checker is initialised (its failure ends the pass with that HRESULT, nothing visited),
  /// every anchor and image of the text is checked in document order, the workspace is
  /// flushed, the report is shown in the relation-map box (no owner) when it is not empty, and
  /// the checker is destroyed. A pass whose reading of the text fails flushes nothing, removes
  /// no relation and discards nothing, and answers that HRESULT; otherwise the answer is the
  /// flush's.
  static HRESULT RunLinkPass(HWND edit, IZWorkspace* workspace, IZObject* object);

 private:
  /// One listed link target: its line text and how often the text links to it.
  struct LinkRecord {
    std::string text;
    uint32_t count = 0;
  };
  using CategoryMap = std::map<ZID, LinkRecord, ZIdLess>;
  /// Incorrect identifiers have no identifier: keyed by the value as written.
  using IncorrectMap = std::map<std::string, LinkRecord>;
  enum Category { kNotCurrent, kNotInRepository, kIncorrectId, kSameAsEdited, kCategoryCount };

  HRESULT CheckLinkedTarget(REFZID target);
  HRESULT CheckNewTarget(REFZID target);
  HRESULT RemoveRelation(IZObject* target);
  HRESULT ReadPlainName(IZObject* object, std::string* name);
  void Record(Category category, REFZID id, std::string_view name);
  void RecordIncorrect(std::string_view value);
  std::string RecordText(std::string_view name) const;
  void RemoveUnseenRelations();

  std::map<ZID, bool, ZIdLess> relation_map_;
  CategoryMap not_current_;
  CategoryMap not_in_repository_;
  IncorrectMap incorrect_id_;
  CategoryMap same_as_edited_;
  ComPtr<IZObjects> relations_objects_;
  ComPtr<IZRelations> relations_;
  ComPtr<IZWorkspace> workspace_;
  bool category_flags_[kCategoryCount] = {};
  bool report_started_ = false;
  bool keep_unseen_ = false;
  ZID edited_id_{};
  std::string edited_name_;
  std::string report_;
  std::string link_text_;
};

}  // namespace zelvo::desktop
