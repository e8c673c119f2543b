// Keeps the link relations (class ".rinvoke") of one object's HTML text in step with the links
// the text holds, and collects the links that cannot be honoured for a report in Spanish.
//
//   CZHyperlinkChecker checker(workspace, page_id, page_name);
//   HRESULT hr = checker.LoadLinks();            // the relations the object has today
//   checker.SetLinkText(u"Manual");              // what a problem entry shows for the next link
//   checker.CheckLink(u"DIAGRAM.ZHT?ID=0123...");  // upper case, as the caller found it
//   checker.BuildReport(report.Out());
//   // destruction removes the relations whose targets the text no longer links
//
// Every change (relations created, restored, destroyed or marked deleted) goes through the
// workspace and becomes permanent with its next Flush, which is the caller's business.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/shared/zshared.h"
#include "interfaces/zio/zworkspace.h"
#include "platform/com/com_ptr.h"

namespace zelvo::hyperlinks {

/// The identifier of the fixed system state: relations in it are destroyed, not marked deleted.
inline constexpr ZID kSystemStateId = ZIdFromBytes(
    {0x0F, 0x0F, 0x0F, 0x0F, 0xFF, 0xFF, 0x10, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00});

/// A new ZQL query whose item is "id" equal to the identifier's text.
[[nodiscard]] HRESULT CreateIdQuery(REFZID id, ComPtr<IZQL>* query);
/// The first object the query reads through the workspace (zlvReadDefault, no parameters):
/// S_OK with it; S_FALSE with a null *object when the read gives none; the read's failure, with
/// a null *object, as it comes.
[[nodiscard]] HRESULT ReadFirstObject(IZWorkspace* workspace, IZQL* query, ComPtr<IZObject>* object);

class CZHyperlinkChecker {
 public:
  CZHyperlinkChecker(IZWorkspace* workspace, REFZID edited_id, std::u16string_view edited_name);
  CZHyperlinkChecker(IZWorkspace* workspace, REFZID edited_id);
  CZHyperlinkChecker(IZWorkspace* workspace, std::u16string_view edited_name);
  /// Removes the link relations whose targets no link checked since LoadLinks named (destroyed
  /// in the system state or in the relation's own state, else marked deleted).
  ~CZHyperlinkChecker();
  CZHyperlinkChecker(const CZHyperlinkChecker&) = delete;
  CZHyperlinkChecker& operator=(const CZHyperlinkChecker&) = delete;

  /// Reads the edited object's ".rinvoke" relations and their targets. E_INVALIDARG without
  /// workspace; the read's failure is returned unchanged.
  [[nodiscard]] HRESULT LoadLinks();
  /// The text a problem entry shows for the next checked link (the anchor's text, or a word such
  /// as "IMAGEN"); CheckLink clears it.
  void SetLinkText(std::u16string_view text);
  /// Examines one link, which the caller has put in upper case. A text that is no link into the
  /// knowledge base ("DIAGRAM.ZHT" anywhere, or "LUMERON.DLL" after the first character) is
  /// passed over with S_OK. E_UNEXPECTED before a successful LoadLinks; E_FAIL for a link into the
  /// knowledge base without "ID=" after its first character. An identifier that is not 32
  /// hexadecimal digits is listed as wrong (S_OK, no relation, nothing read past the text). A
  /// first link to a current target without relation creates the relation; a deleted relation
  /// to a linked target is restored; deleted targets, targets the knowledge base does not have
  /// and links to the edited object are listed. Failures of the workspace are returned.
  [[nodiscard]] HRESULT CheckLink(std::u16string_view text);
  /// How CheckLink finds the identifier of a link into the knowledge base.
  enum class IdRule {
    /// The 32 characters after the first "ID=" past the link's first character.
    kFirstId,
    /// The value of the parameter "ID" (the first "ID=" right after "?" or "&", so that
    /// "?VALID=" names none), up to the next "&" or "#" or the end; anything but 32
    /// hexadecimal digits is listed as wrong.
    kIdParameter,
  };
  /// kFirstId unless set.
  void SetIdRule(IdRule rule) { id_rule_ = rule; }
  /// Destruction then removes no relation: for a caller that stopped before it checked every
  /// link, whose unchecked targets would otherwise lose their relations.
  void KeepUnlinkedRelations() { keep_unlinked_ = true; }
  /// The report of the problems listed since the last call, appended to what earlier calls
  /// built: the whole text so far. The lists reported are emptied. E_POINTER for a null out.
  [[nodiscard]] HRESULT BuildReport(BSTR* out);

 private:
  struct Problem {
    std::u16string text;
    uint32_t count = 1;
  };
  using ProblemList = std::map<ZID, Problem, ZIdLess>;
  enum ListKind { kNonCurrent, kNotInBase, kWrongId, kSelfLink, kListCount };

  /// The identifier text of a link into the knowledge base after the id rule; none when the
  /// link names none.
  std::optional<std::u16string_view> IdOf(std::u16string_view text) const;
  [[nodiscard]] HRESULT CreateInvokeQuery(ComPtr<IZQL>* query);
  /// True when the identifier is new to the link map; either way it is marked linked.
  bool MarkLink(REFZID id);
  void ForgetLink(REFZID id);
  [[nodiscard]] HRESULT CheckNewTarget(REFZID id);
  [[nodiscard]] HRESULT CheckKnownTarget(REFZID id);
  void AddProblem(ListKind list, REFZID id, std::u16string_view text);
  /// Lists an identifier text that is no identifier, keyed by the text itself.
  void AddWrongId(std::u16string_view id_text);
  /// The entry's text: the link's text when one was set, else text taken for an image's.
  void SetShownText(Problem* problem, std::u16string_view text);
  [[nodiscard]] HRESULT CreateLinkRelation(REFZID id);
  [[nodiscard]] HRESULT RemoveLinkRelation(IZObject* target);
  HRESULT RemoveStaleRelations();
  template <class List>
  void AppendReport(const List& list, std::u16string_view one, std::u16string_view several);
  void AppendLinkLine(const Problem& entry);

  ComPtr<IZWorkspace> workspace_;
  ZID edited_id_{};
  std::u16string edited_name_;
  /// Known targets: false until a link to them is seen.
  std::map<ZID, bool, ZIdLess> links_;
  ComPtr<IZObjects> relations_;
  ComPtr<IZRelations> relation_index_;
  /// The lists keyed by identifier; the kWrongId one stays empty, wrong_ids_ holds that list.
  ProblemList lists_[kListCount];
  std::map<std::u16string, Problem> wrong_ids_;
  bool flags_[kListCount] = {};
  std::u16string link_text_;
  std::u16string report_;
  bool header_written_ = false;
  IdRule id_rule_ = IdRule::kFirstId;
  bool keep_unlinked_ = false;
};

}  // namespace zelvo::hyperlinks
