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
    : public ComObject<CZKnowledgeBase, IZKnowledgeBase, ISAXContentHandler, ISAXErrorHandler, IPersistFile,
                       IZXMLWriter, IConnectionPointContainer, IZAuthInfoSource, IZClientKind> {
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
  // besides them (attributes and elements of other names, and their text) is kept as read.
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
  HRESULT STDMETHODCALLTYPE processingInstruction(const char16_t*, int, const char16_t*, int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE skippedEntity(const char16_t*, int) override { return S_OK; }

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
      enum class Kind { kStart, kEnd, kText } kind;
      std::u16string text;  // the element's name, or the text
      XmlAttributes attributes;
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
  HRESULT WriteShortcut(const std::u16string& file_name);
  HRESULT Raise(HRESULT code, const char16_t* message, HRESULT parser_code);

  ZClientKind client_kind_ = zlvClientOther;
  bool server_side_ = false;
  LONG timeout_ = 0;
  SHORT proxy_port_ = 0;
  CZServerAccess kept_;
  std::u16string current_file_;
  Bstr server_;
  Bstr method_;
  Bstr proxy_server_;
  std::map<std::u16string, Realm, RealmOrder> realms_;
  KeptXml kept_root_, kept_proxy_;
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
