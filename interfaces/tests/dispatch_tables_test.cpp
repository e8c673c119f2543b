// Every dual interface with a dispatch table serves all of its members there, so that a member
// added to an interface later cannot be left out of what scripts reach.
//
// The member list is not written a second time for the test: it is read from the interface's
// own declaration in its header (the methods declared after IDispatch's, through the chain of
// interfaces it extends). A method get_X, put_X or putref_X needs a row named X of that kind, any
// other method a row of its own name as a method; a row of another name is another name of a
// member (the same DISPID and kind). The rows of one name share one DISPID, which the name
// reaches through GetIDsOfNames in any case. The tree is also searched for dispatch tables, so that an interface given a table later is
// added to the list below or the test fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "interfaces/zcommon/zobjects.h"
#include "interfaces/zcommon/zql.h"
#include "interfaces/zcontrol/zcontrol_dispatch.h"
#include "interfaces/zctldgm/zctldgm_dispatch.h"
#include "interfaces/zio/zclone.h"
#include "interfaces/zio/zconfig.h"
#include "interfaces/zio/zhtml_mapper.h"
#include "interfaces/zio/zio.h"
#include "interfaces/zio/zsearch.h"
#include "interfaces/zio/zworkspace.h"
#include "interfaces/zxmldgm/zxmldgm_dispatch.h"
#include "platform/com/font.h"
#include "platform/net/curl_xml_http_request.h"
#include "platform/sys/text.h"
#include "platform/xml/dom_dispatch.h"
#include "platform/xml/mx_writer.h"
#include "testing/hr_matchers.h"

namespace {

namespace fs = std::filesystem;

struct Table {
  const char* name;
  std::span<const DispMember> (*members)();
};

template <class I>
constexpr Table TableOf(const char* name) {
  return {name, &DispatchTableOf<I>::Members};
}

// Every interface with a dispatch table, but those of test programs.
const Table kTables[] = {
    TableOf<IZQL>("IZQL"),
    TableOf<IZQLItem>("IZQLItem"),
    TableOf<IZObjects>("IZObjects"),
    TableOf<IZRelations>("IZRelations"),
    TableOf<IZKnowledgeBase>("IZKnowledgeBase"),
    TableOf<IZWorkspace>("IZWorkspace"),
    TableOf<IZSystemObjects>("IZSystemObjects"),
    TableOf<IZHtmlMapper>("IZHtmlMapper"),
    TableOf<IZClone>("IZClone"),
    TableOf<IZConfig>("IZConfig"),
    TableOf<IZSearch>("IZSearch"),
    TableOf<IZDiagram>("IZDiagram"),
    TableOf<IZDiagramLayout>("IZDiagramLayout"),
    TableOf<IZVision>("IZVision"),
    TableOf<IZDgmObject>("IZDgmObject"),
    TableOf<IZDgmObjects>("IZDgmObjects"),
    TableOf<IZDgmObjectInfo>("IZDgmObjectInfo"),
    TableOf<IZDgmBrowser>("IZDgmBrowser"),
    TableOf<IZDgmFlows>("IZDgmFlows"),
    TableOf<IZDgmFlow>("IZDgmFlow"),
    TableOf<IZLayout>("IZLayout"),
    TableOf<IZHierarchicalInfo>("IZHierarchicalInfo"),
    TableOf<IZSize>("IZSize"),
    TableOf<IZDgmResponsible>("IZDgmResponsible"),
    TableOf<IZXMLDGM>("IZXMLDGM"),
    TableOf<IZViewDiagram>("IZViewDiagram"),
    TableOf<IZDialog>("IZDialog"),
    TableOf<IZLoginDialog>("IZLoginDialog"),
    TableOf<IZErrorDialog>("IZErrorDialog"),
    TableOf<IZApplyDialog>("IZApplyDialog"),
    TableOf<IZFormatDialog>("IZFormatDialog"),
    TableOf<IZObjectsDialog>("IZObjectsDialog"),
    TableOf<IZSearchDialog>("IZSearchDialog"),
    TableOf<IZOrderDialog>("IZOrderDialog"),
    TableOf<IZPropertySheet>("IZPropertySheet"),
    TableOf<IZPropertyObject>("IZPropertyObject"),
    TableOf<_IZViewDiagramEvents>("_IZViewDiagramEvents"),
    TableOf<IFontDisp>("IFontDisp"),
    TableOf<IXMLHTTPRequest>("IXMLHTTPRequest"),
    TableOf<IServerXMLHTTPRequest>("IServerXMLHTTPRequest"),
    TableOf<IMXWriter>("IMXWriter"),
    TableOf<IMXAttributes>("IMXAttributes"),
    TableOf<IXMLDOMNode>("IXMLDOMNode"),
    TableOf<IXMLDOMDocument>("IXMLDOMDocument"),
    TableOf<IXMLDOMDocument2>("IXMLDOMDocument2"),
    TableOf<IXMLDOMElement>("IXMLDOMElement"),
    TableOf<IXMLDOMAttribute>("IXMLDOMAttribute"),
    TableOf<IXMLDOMCharacterData>("IXMLDOMCharacterData"),
    TableOf<IXMLDOMComment>("IXMLDOMComment"),
    TableOf<IXMLDOMText>("IXMLDOMText"),
    TableOf<IXMLDOMCDATASection>("IXMLDOMCDATASection"),
    TableOf<IXMLDOMProcessingInstruction>("IXMLDOMProcessingInstruction"),
    TableOf<IXMLDOMDocumentFragment>("IXMLDOMDocumentFragment"),
    TableOf<IXMLDOMEntityReference>("IXMLDOMEntityReference"),
    TableOf<IXMLDOMDocumentType>("IXMLDOMDocumentType"),
    TableOf<IXMLDOMNodeList>("IXMLDOMNodeList"),
    TableOf<IXMLDOMNamedNodeMap>("IXMLDOMNamedNodeMap"),
    TableOf<IXMLDOMParseError>("IXMLDOMParseError"),
    TableOf<IXMLDOMImplementation>("IXMLDOMImplementation"),
};

/// The headers and sources of the tree that are not tests.
std::vector<fs::path> SourceFiles() {
  std::vector<fs::path> files;
  for (const char* top : {"interfaces", "platform", "common", "kbclient", "diagrams", "dgmdoc", "errors", "shell"}) {
    const fs::path dir = fs::path(ZELVO_SOURCE_DIR) / top;
    if (!fs::exists(dir)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      const std::string path = entry.path().generic_string();
      if (!entry.is_regular_file() || path.find("/tests/") != std::string::npos ||
          path.find("/testing/") != std::string::npos)
        continue;
      const std::string ext = entry.path().extension().string();
      if (ext == ".h" || ext == ".cpp") files.push_back(entry.path());
    }
  }
  return files;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

/// One interface as its header declares it.
struct Declared {
  std::string base;
  std::vector<std::string> methods;
  std::string file;
};

const std::map<std::string, Declared>& DeclaredInterfaces() {
  static const std::map<std::string, Declared> interfaces = [] {
    std::map<std::string, Declared> found;
    const std::regex head(R"(^struct (\w+) : (\w+) \{(\};)?$)");
    const std::regex method(R"(^\s*virtual HRESULT STDMETHODCALLTYPE (\w+)\()");
    for (const fs::path& file : SourceFiles()) {
      if (file.extension() != ".h") continue;
      std::istringstream lines(ReadAll(file));
      std::string line;
      Declared* open = nullptr;
      while (std::getline(lines, line)) {
        std::smatch m;
        if (!open && std::regex_match(line, m, head)) {
          Declared& d = found[m[1]];
          d = {m[2], {}, file.generic_string()};
          if (!m[3].matched) open = &d;
        } else if (open && line == "};") {
          open = nullptr;
        } else if (open && line.find("virtual") != std::string::npos) {
          if (std::regex_search(line, m, method)) {
            open->methods.push_back(m[1]);
          } else {
            // A declaration the reader does not know: fail rather than pass it over.
            open->methods.push_back("<unread: " + line + ">");
          }
        }
      }
    }
    return found;
  }();
  return interfaces;
}

struct Expected {
  std::u16string name;
  WORD kind;
};

/// The members of name and of the interfaces it extends, in vtable order after IDispatch's.
std::vector<Expected> ExpectedMembers(const std::string& name, bool* found) {
  const auto& declared = DeclaredInterfaces();
  std::vector<std::string> chain;
  for (std::string at = name; at != "IDispatch";) {
    auto it = declared.find(at);
    if (it == declared.end()) {
      *found = false;
      return {};
    }
    chain.push_back(at);
    at = it->second.base;
  }
  *found = true;
  std::vector<Expected> members;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    for (const std::string& method : declared.at(*it).methods) {
      static const std::pair<const char*, WORD> kPrefixes[] = {
          {"get_", DISPATCH_PROPERTYGET}, {"putref_", DISPATCH_PROPERTYPUTREF}, {"put_", DISPATCH_PROPERTYPUT}};
      Expected e{Utf8ToUtf16(method), DISPATCH_METHOD};
      for (const auto& [prefix, kind] : kPrefixes) {
        if (method.starts_with(prefix)) {
          e = {Utf8ToUtf16(method.substr(std::char_traits<char>::length(prefix))), kind};
          break;
        }
      }
      members.push_back(e);
    }
  }
  return members;
}

std::string KindText(WORD kind) {
  std::string text;
  static const std::pair<WORD, const char*> kKinds[] = {{DISPATCH_METHOD, "method"},
                                                        {DISPATCH_PROPERTYGET, "get"},
                                                        {DISPATCH_PROPERTYPUT, "put"},
                                                        {DISPATCH_PROPERTYPUTREF, "putref"}};
  for (const auto& [bit, word] : kKinds) {
    if (kind & bit) text += text.empty() ? word : std::string("|") + word;
  }
  return text;
}

bool SameName(std::u16string_view a, std::u16string_view b) { return FoldCase(a) == FoldCase(b); }

TEST(DispatchTablesTest, EveryDeclaredMemberHasItsRow) {
  for (const Table& table : kTables) {
    SCOPED_TRACE(table.name);
    bool found = false;
    const std::vector<Expected> expected = ExpectedMembers(table.name, &found);
    ASSERT_TRUE(found) << "no declaration of " << table.name << " or of an interface it extends";
    const std::span<const DispMember> rows = table.members();
    for (const Expected& e : expected) {
      const bool served = std::any_of(rows.begin(), rows.end(), [&](const DispMember& row) {
        return SameName(e.name, row.name) && (row.kind & e.kind);
      });
      EXPECT_TRUE(served) << "no row for " << Utf16ToUtf8(e.name) << " (" << KindText(e.kind) << ")";
    }
    // A table over an interface that declares members has no rows beyond them but other
    // names for them (a row of another name with the same DISPID and kind); one that declares
    // none is a dispatch interface whose table is its member list.
    if (expected.empty()) continue;
    auto declared = [&](const DispMember& row) {
      return std::any_of(expected.begin(), expected.end(),
                         [&](const Expected& e) { return SameName(e.name, row.name) && (row.kind & e.kind); });
    };
    for (const DispMember& row : rows) {
      if (declared(row)) continue;
      const bool alias = std::any_of(rows.begin(), rows.end(), [&](const DispMember& other) {
        return other.id == row.id && (other.kind & row.kind) && declared(other);
      });
      EXPECT_TRUE(alias) << "row " << Utf16ToUtf8(row.name) << " (" << KindText(row.kind) << ") names no member";
    }
  }
}

TEST(DispatchTablesTest, NamesAndDispatchIdentifiersGoTogether) {
  for (const Table& table : kTables) {
    SCOPED_TRACE(table.name);
    const std::span<const DispMember> rows = table.members();
    std::map<std::u16string, DISPID> id_of_name;
    for (const DispMember& row : rows) {
      const auto [by_name, first] = id_of_name.emplace(FoldCase(row.name), row.id);
      EXPECT_EQ(by_name->second, row.id) << Utf16ToUtf8(row.name) << " has two DISPIDs";
      // Each name is found by GetIDsOfNames, in any case.
      std::u16string upper(row.name);
      for (char16_t& c : upper) c = (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
      LPOLESTR names[] = {upper.data()};
      DISPID id = DISPID_UNKNOWN;
      EXPECT_HR(S_OK, DispTableGetIDsOfNames(rows, names, 1, &id));
      EXPECT_EQ(row.id, id) << Utf16ToUtf8(row.name);
    }
  }
}

TEST(DispatchTablesTest, EveryDispatchTableOfTheTreeIsChecked) {
  std::set<std::string> listed;
  for (const Table& table : kTables) listed.insert(table.name);
  const std::regex specialised(R"(struct DispatchTableOf<(\w+)>)");
  std::set<std::string> in_tree;
  for (const fs::path& file : SourceFiles()) {
    const std::string text = ReadAll(file);
    for (std::sregex_iterator it(text.begin(), text.end(), specialised), end; it != end; ++it) {
      in_tree.insert((*it)[1]);
    }
  }
  EXPECT_FALSE(in_tree.empty());
  for (const std::string& name : in_tree) EXPECT_TRUE(listed.contains(name)) << name << " is not checked here";
}

}  // namespace
