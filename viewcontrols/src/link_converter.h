// The HTML link converter: rewrites the file-system links of HTML pages kept in the knowledge
// base so that they point to the objects that hold those files, keeps each page's ".rinvoke"
// link relations in step through the hyperlink checker, and stores a tab-separated log of every
// link it met as a new ".xls" document under the system folder "Logs".
//
//   CZLinkConverter converter(workspace);
//   HRESULT hr = converter.Run(sources, targets);
//
// A page link becomes "diagram.zht?Id=" and the target's identifier (its fragment kept as
// written); an image or frame source becomes "cgi-bin/lumeron.dll?Handler=Content&amp;Id=" and
// the identifier, with "&amp;Open=" and the image's extension. Every pass of one page works on
// the text the pass before it left, and the page is stored once, when some pass changed it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/shared/zshared.h"
#include "interfaces/zio/zworkspace.h"
#include "platform/com/com_ptr.h"

namespace zelvo::zctldgm {

/// What the converter asks of the link checker of one page (the hyperlink checker in the
/// program; tests and benchmarks may give their own).
class ZLinkCheck {
 public:
  virtual ~ZLinkCheck() = default;
  [[nodiscard]] virtual HRESULT LoadLinks() = 0;
  virtual void SetLinkText(std::u16string_view text) = 0;
  virtual HRESULT CheckLink(std::u16string_view link) = 0;
};

/// Makes the checker of one page: workspace, the page's identifier and name.
using ZLinkCheckFactory =
    std::function<std::unique_ptr<ZLinkCheck>(IZWorkspace*, REFZID, std::u16string_view)>;

/// The hyperlink checker of the page id named name, over workspace: the converter's own choice.
std::unique_ptr<ZLinkCheck> MakeHyperlinkCheck(IZWorkspace* workspace, REFZID id, std::u16string_view name);

// The scanner over a page's bytes. Positions are byte offsets, ranges [from, to); letters are
// compared without regard to case; nothing is read at or past the length or range given.

/// NUL, tab, line feed, carriage return and blank.
bool IsBlankChar(char c);
/// Advances *at over blanks; false when end is reached.
bool SkipBlanks(const char* text, uint32_t* at, uint32_t end);
/// Advances *at to the next blank; false when end is reached.
bool SkipToBlank(const char* text, uint32_t* at, uint32_t end);
/// The next start tag named tag at or after from: "<", blanks, the name, a blank. *area_at is
/// where its attributes begin (past the blanks), *close_at its ">". False when there is none.
bool FindTagAttribute(const char* text, std::string_view tag, uint32_t from, uint32_t length,
                      uint32_t* area_at, uint32_t* close_at);
/// The value of attribute inside [from, end), outside quoted values; the name also matches the
/// end of a longer name ("data-src" for "src"). Quoted values come without their quotes (and
/// leading blanks); unquoted ones end at a blank or at end. False when there is none.
bool ReadAttributeValue(const char* text, std::string_view attribute, uint32_t from, uint32_t end,
                        uint32_t* value_at, uint32_t* value_end);
/// The next end tag of tag at or after from: "<", blanks, "/", blanks, the name ending there
/// (a blank or ">" follows), then a ">". *open_at is its "<".
bool FindClosingTag(const char* text, std::string_view tag, uint32_t from, uint32_t length,
                    uint32_t* open_at);

class CZLinkConverter {
 public:
  /// The checker is the hyperlink checker unless a factory is given.
  explicit CZLinkConverter(IZWorkspace* workspace, ZLinkCheckFactory checker_factory = nullptr);
  ~CZLinkConverter();
  CZLinkConverter(const CZLinkConverter&) = delete;
  CZLinkConverter& operator=(const CZLinkConverter&) = delete;

  /// Converts the ".htm" sources (others are passed over) against the targets, each source with
  /// its own checker, ended before the workspace's Flush so that the page's content and all its
  /// relation changes are stored by that one Flush, or dropped by the Abort that follows a failed
  /// step, which ends the run and is returned (sources done before stay done; out of memory
  /// aborts the page too). When every source succeeded, stores the log under "Logs" and renames
  /// the images marked on the way. E_UNEXPECTED without either collection.
  [[nodiscard]] HRESULT Run(IZObjects* sources, IZObjects* targets);

  /// Indexes the targets by name (without regard to case); targets without name are left out.
  /// The first failing read is returned.
  [[nodiscard]] HRESULT BuildNameIndex(IZObjects* targets);
  /// Runs every pass over content, a page of object (whose name and parent choose among
  /// same-named targets), into *out; *changed tells whether a link was rewritten. Rows go to
  /// the log and links to the checker when there is one.
  [[nodiscard]] HRESULT ConvertContent(IZObject* object, std::string_view content, std::string* out,
                                       bool* changed);
  /// Makes the checker of the page object and loads its links, for ConvertContent.
  [[nodiscard]] HRESULT BeginChecks(IZObject* object);
  void EndChecks() { checker_.reset(); }

  /// The log as written so far.
  const std::string& log() const { return log_; }
  /// Images to rename after the run: identifier and parent.
  const std::map<ZID, ZID, ZIdLess>& marked_images() const { return marked_; }

  /// name, a blank, and now as dd-MM-yyyy HH.mm.ss.
  static std::u16string MakeStampedName(std::u16string_view name);

 private:
  struct Target {
    std::u16string folded_name;
    ZID id;
    ZID parent;
  };
  struct TagAttribute {
    const char* tag;
    const char* attribute;
    bool source;
  };

  [[nodiscard]] HRESULT WriteLogHeader(IZObjects* sources, IZObjects* targets);
  [[nodiscard]] HRESULT ConvertObject(IZObject* object);
  [[nodiscard]] HRESULT ReadContent(IZObject* object, std::string* content);
  [[nodiscard]] HRESULT ConvertTagLinks(IZObject* object, const TagAttribute& tag, std::string_view content,
                                        std::string* out, bool* changed);
  /// Logs and checks a link into the knowledge base, which stays as written; false for any
  /// other link. image tells whether the link shows an image, text is its bounded inner text.
  bool LogKnowledgeBaseLink(const std::string& link, bool image, std::string_view text);
  std::string ResolveTarget(const std::string& link, IZObject* object);
  const Target* ChooseCandidate(const std::string& link, IZObject* object, const Target* first,
                                const Target* last);
  const Target* FindTarget(REFZID id) const;
  bool IsImageFolder(REFZID parent, std::u16string_view suffix, IZObject* object) const;
  bool IsParentNamed(REFZID parent, std::u16string_view folder) const;
  const std::string& PathOf(const std::string& id_text);
  [[nodiscard]] HRESULT SaveContent(IZObject* object, std::string_view content);
  [[nodiscard]] HRESULT SaveLog();
  /// Creates the log under parent as name with the log's text, and flushes.
  [[nodiscard]] HRESULT StoreLog(const ZID& parent, const std::u16string& name);
  [[nodiscard]] HRESULT GetLogsFolder(ZID* id);
  [[nodiscard]] HRESULT RenameMarked();
  void CheckLink(const std::string& link_text_for_checker, const std::string& link);

  // The log writer.
  /// Appends text with its tabs and line ends made blanks and its zero bytes left out.
  void LogText(std::string_view text);
  void Cell(std::string_view text);
  void RowEnd() { log_ += '\n'; }

  ComPtr<IZWorkspace> workspace_;
  ComPtr<IZObjects> targets_;
  ZLinkCheckFactory checker_factory_;
  std::unique_ptr<ZLinkCheck> checker_;
  std::string log_;
  std::string current_file_;
  std::string current_id_;
  /// The named targets ordered by folded name, then identifier; by_id_ orders them by
  /// identifier.
  std::vector<Target> names_;
  std::vector<const Target*> by_id_;
  std::map<std::string, std::string> paths_;
  std::map<ZID, ZID, ZIdLess> marked_;
};

}  // namespace zelvo::zctldgm
