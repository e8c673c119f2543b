// The knowledge base: the connection settings of one knowledge base on one server, read and
// written as a shortcut file, the version check, the kept connection, and the events its
// hosts (and its connections) raise through it.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "interfaces/zio/zio.h"
#include "kbclient/src/server_access.h"
#include "platform/com/connection_points.h"
#include "platform/com/stream.h"
#include "platform/xml/sax.h"

namespace zelvo::zio {

class CZKnowledgeBase final
    : public ComObject<CZKnowledgeBase, IZKnowledgeBase, ISAXContentHandler, ISAXLexicalHandler, ISAXErrorHandler,
                       IPersistFile, IZXMLWriter, IConnectionPointContainer, IZAuthInfoSource, IZClientKind> {
 public:
  static constexpr bool kAggregatable = true;
  static constexpr bool kFreeThreadedMarshaler = true;

  static HRESULT CreateObject(IUnknown* outer, REFIID riid, void** out);

  CZKnowledgeBase();
  ~CZKnowledgeBase();

  std::span<ConnectionPoint* const> ConnectionPoints() { return points_; }
  // IZClientKind: the kind of client the workspaces it makes serve.
  HRESULT STDMETHODCALLTYPE SetClientKind(ZClientKind kind) override {
    client_kind_ = kind;
    return S_OK;
  }

  // IZKnowledgeBase
  HRESULT STDMETHODCALLTYPE get_Server(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_Server(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_Timeout(LONG* value) override;
  HRESULT STDMETHODCALLTYPE put_Timeout(LONG value) override;
  HRESULT STDMETHODCALLTYPE get_Method(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_Method(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_AuthMethod(BSTR realm, BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_AuthMethod(BSTR realm, BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_Username(BSTR realm, BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_Username(BSTR realm, BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_Password(BSTR realm, BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_Password(BSTR realm, BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_Domain(BSTR realm, BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_Domain(BSTR realm, BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_Suffix(BSTR realm, BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_Suffix(BSTR realm, BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_Prefix(BSTR realm, BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_Prefix(BSTR realm, BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_ProxyServer(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_ProxyServer(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_ProxyPort(SHORT* value) override;
  HRESULT STDMETHODCALLTYPE put_ProxyPort(SHORT value) override;
  HRESULT STDMETHODCALLTYPE get_ServerSide(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_ServerSide(BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_Version(LONG* value) override;
  HRESULT STDMETHODCALLTYPE Open(BOOL keep_auth_info) override;
  HRESULT STDMETHODCALLTYPE Close() override;
  HRESULT STDMETHODCALLTYPE CreateWorkspace(BSTR state, BOOL new_auth_info, IUnknown* unknown,
                                            IZWorkspace** workspace) override;
  HRESULT STDMETHODCALLTYPE Upgrade() override;
  HRESULT STDMETHODCALLTYPE Maintenance(LONG operations, LONG sub_operations, BOOL run_now) override;
  HRESULT STDMETHODCALLTYPE ServiceStatus(BSTR status, BSTR* result) override;

  // ISAXContentHandler: the shortcut file's settings are attributes; what the file holds
  // besides them (attributes and elements of other names, their text, text of its own in a
  // known element, comments and processing instructions) is kept as read.
  HRESULT STDMETHODCALLTYPE putDocumentLocator(ISAXLocator*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE startDocument() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE endDocument() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE startPrefixMapping(const char16_t*, int, const char16_t*, int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE endPrefixMapping(const char16_t*, int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE startElement(const char16_t* uri, int uri_length, const char16_t* local_name,
                                         int local_name_length, const char16_t* qname, int qname_length,
                                         ISAXAttributes* attributes) override;
  HRESULT STDMETHODCALLTYPE endElement(const char16_t* uri, int uri_length, const char16_t* local_name,
                                       int local_name_length, const char16_t* qname, int qname_length) override;
  HRESULT STDMETHODCALLTYPE characters(const char16_t* text, int length) override;
  HRESULT STDMETHODCALLTYPE ignorableWhitespace(const char16_t*, int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE processingInstruction(const char16_t* target, int target_length, const char16_t* data,
                                                  int data_length) override;
  HRESULT STDMETHODCALLTYPE skippedEntity(const char16_t*, int) override { return S_OK; }

  // ISAXLexicalHandler: comments and CDATA sections are kept where they stand.
  HRESULT STDMETHODCALLTYPE startDTD(const char16_t*, int, const char16_t*, int, const char16_t*, int) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE endDTD() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE startEntity(const char16_t*, int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE endEntity(const char16_t*, int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE startCDATA() override;
  HRESULT STDMETHODCALLTYPE endCDATA() override;
  HRESULT STDMETHODCALLTYPE comment(const char16_t* text, int length) override;

  // ISAXErrorHandler: each complaint of the parser becomes error information.
  HRESULT STDMETHODCALLTYPE error(ISAXLocator* locator, const char16_t* message, HRESULT code) override;
  HRESULT STDMETHODCALLTYPE fatalError(ISAXLocator* locator, const char16_t* message, HRESULT code) override;
  HRESULT STDMETHODCALLTYPE ignorableWarning(ISAXLocator* locator, const char16_t* message, HRESULT code) override;

  // IPersistFile
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override;
  HRESULT STDMETHODCALLTYPE IsDirty() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Load(LPCOLESTR file_name, DWORD mode) override;
  HRESULT STDMETHODCALLTYPE Save(LPCOLESTR file_name, BOOL remember) override;
  HRESULT STDMETHODCALLTYPE SaveCompleted(LPCOLESTR file_name) override;
  HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR* file_name) override;

  // IZXMLWriter: the settings as the shortcut file's elements.
  HRESULT STDMETHODCALLTYPE Save(ISAXContentHandler* handler) override;

  // IZAuthInfoSource
  HRESULT STDMETHODCALLTYPE FireAuthInfo(ZEventStatus* status, BSTR realm) override;

 private:
  using XmlAttributes = std::vector<std::pair<std::u16string, std::u16string>>;
  /// What a shortcut file held in one of its known elements beyond the settings: attributes
  /// of other names, and whole elements of other names (start, text and end in file order),
  /// written back as they were read.
  struct KeptXml {
    struct Node {
      enum class Kind { kStart, kEnd, kText, kComment, kInstruction, kCDataStart, kCDataEnd } kind;
      std::u16string text;  // the element's name, the text, the comment or the target
      XmlAttributes attributes;
      std::u16string data;  // a processing instruction's data
    };
    XmlAttributes attributes;
    std::vector<Node> nodes;
  };
  /// The six texts of a realm, a password protected for another user (or on another machine)
  /// as the file held it, and what else the realm's element held.
  struct Realm {
    Bstr username, password, domain, auth_method, suffix, prefix;
    std::u16string foreign_password;
    KeptXml kept;
  };
  /// Realm names in the user's locale, letter case significant; the default realm is "".
  struct RealmOrder {
    bool operator()(const std::u16string& a, const std::u16string& b) const;
  };
  using RealmField = Bstr Realm::*;

  HRESULT GetRealmField(BSTR realm, RealmField field, BSTR* value);
  HRESULT PutRealmField(BSTR realm, RealmField field, BSTR value);
  void ClearSettings();
  /// Makes access ready (a new connection from the settings when it holds none and none is
  /// given), asks the server's version and, when asked to, tests it.
  HRESULT ConnectServer(CZServerAccess* access, BSTR state, IUnknown* connection, bool test_version,
                        ULONG* version = nullptr);
  HRESULT Fire(DISPID id, ZEventStatus* status, BSTR realm);
  HRESULT ReadShortcut(LPCOLESTR file_name);
  /// Keeps an element of a name the file's reading does not know, inside the element being
  /// read; at most kMaxKeptCharacters in all, a whole element or none of it.
  void KeepStart(std::u16string_view name, ISAXAttributes* attributes);
  void DropKept();
  /// Keeps a node that is not an element (a comment, an instruction, a CDATA boundary) of
  /// characters characters where it stands: in the element being kept, in the known element
  /// being read, or before or after the root. One that does not fit within the bound is not
  /// kept, and the file counts as holding parts not kept.
  void KeepOther(KeptXml::Node node, size_t characters);
  /// Text read directly in a known element, kept when it is more than blanks (the layout
  /// between elements is the writer's own); called before each event that ends it.
  void EndOwnText();
  HRESULT WriteShortcut(const std::u16string& file_name);
  /// The comments and instructions kept before or after the root, as they were read.
  HRESULT WriteOutsideRoot(ISAXContentHandler* handler, const std::vector<KeptXml::Node>& nodes);
  HRESULT Raise(HRESULT code, const char16_t* message, HRESULT parser_code);

  ZClientKind client_kind_ = zlvClientOther;
  bool server_side_ = false;
  LONG timeout_ = 0;
  SHORT proxy_port_ = 0;
  CZServerAccess kept_;
  std::u16string current_file_;
  // The shortcut file last read (empty for an address or an internet shortcut).
  std::u16string loaded_file_;
  Bstr server_;
  Bstr method_;
  Bstr proxy_server_;
  std::map<std::u16string, Realm, RealmOrder> realms_;
  KeptXml kept_root_, kept_proxy_;
  // Comments and instructions before the root element and after it.
  std::vector<KeptXml::Node> kept_before_, kept_after_;
  // The file was read with parts that could not be kept within the bound: it is not written
  // over, since writing it would lose them.
  bool lost_parts_ = false;
  bool root_seen_ = false, root_ended_ = false;
  // Text directly in a known element, gathered until the next event, and whether the text
  // is inside a CDATA section (kept whatever it holds).
  std::u16string own_text_;
  bool own_text_lost_ = false;
  bool in_cdata_ = false;
  // While a file is read: the known element whose kept content an unknown one joins, the
  // depth inside unknown elements, whether the one being read is kept, where it began in its
  // owner's nodes and in the count, and the characters kept so far.
  KeptXml* kept_owner_ = nullptr;
  int unknown_depth_ = 0;
  bool keeping_ = false;
  size_t kept_start_ = 0;
  size_t kept_start_characters_ = 0;
  size_t kept_characters_ = 0;
  ConnectionPoint events_;
  ConnectionPoint* points_[1];
};

}  // namespace zelvo::zio
