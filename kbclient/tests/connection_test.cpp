// The server connection and its proxies against the stand-in server: every action with its
// arguments, the transports, failures and their codes, attempts, credentials.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "kbclient/src/server_connection.h"
#include "kbclient_test_support.h"
#include "platform/com/base64.h"
#include "testing/http/http_test_server.h"
#include "testing/kbserver/src/soap.h"

namespace {

using kbclient_test::CallsOf;
using kbclient_test::FakeKnowledgeBase;
using kbclient_test::TakeRaised;
using kbclient_test::Utf8;
using zelvo::kbserver::Fault;
using zelvo::kbserver::FaultKind;
using zelvo::kbserver::ObjectRecord;
using zelvo::zio::CZServerConnection;


constexpr char16_t kAdmin[] = u"0F0F0F0FFFFF1000FF00FF00FF00FF00";

class ConnectionTest : public kbclient_test::ServerTest {};

/// One folder record under Root, in the administration state, as a buffer of one record; with
/// content, that is its Content part.
std::vector<uint8_t> NewFolderBuffer(const ZID& id, std::u16string name, std::string_view content = {}) {
  ObjectRecord record;
  record.mask = 0x47F & ~ZMASK_NAME;
  record.id = id;
  record.cls = ZKEY_FLD;
  record.state = zelvo::kbserver::kAdminStateId;
  record.parent = zelvo::kbserver::kRootFolderId;
  record.SetText(ZPart::kName, name);
  if (!content.empty()) record.SetBytes(ZPart::kContent, content);
  std::vector<uint8_t> bytes = record.ToBytes();
  std::vector<uint8_t> buffer(4 + bytes.size());
  const uint32_t one = 1;
  memcpy(buffer.data(), &one, 4);
  memcpy(buffer.data() + 4, bytes.data(), bytes.size());
  return buffer;
}

uint32_t CountOf(const BYTE* data, ULONG size) {
  uint32_t count = 0;
  if (size >= 4) memcpy(&count, data, 4);
  return count;
}

TEST_F(ConnectionTest, EveryActionTravelsWithItsArguments) {
  ComPtr<CZServerConnection> connection = Connect();
  Bstr admin(kAdmin);

  ULONG version = 0;
  ASSERT_HR(S_OK, connection->Version(&version));
  EXPECT_EQ(0x04000001u, version);
  EXPECT_EQ("SOCKETS", kb_->method);  // the transport that answered is written back

  // A folder made by Flush, then read back every way the service offers.
  const ZID id = ZIdFromBytes({0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 1, 2, 3, 4, 5, 6, 7, 8});
  std::vector<uint8_t> create = NewFolderBuffer(id, u"Auditoría & Control «2026»");
  ULONG size = 0;
  BYTE* data = nullptr;
  ASSERT_HR(S_OK, connection->Flush(admin.Get(), static_cast<ULONG>(create.size()), create.data(), 0, nullptr, 0,
                                    nullptr, 0, nullptr, &size, &data));
  EXPECT_EQ("Flush", server_.LastCall().action);
  EXPECT_EQ("\"#Flush\"", server_.LastCall().soap_action);
  EXPECT_EQ(kAdmin, Utf8ToUtf16(server_.LastCall().Text("State")));
  ZGetMemMgr()->Free(data);
  ASSERT_TRUE(server_.Find(id, zelvo::kbserver::kAdminStateId).has_value());
  EXPECT_EQ(u"Auditoría & Control «2026»", server_.Find(id, zelvo::kbserver::kAdminStateId)->Text(ZPart::kName));

  Bstr id_text;
  ASSERT_HR(S_OK, ZIdToText(id, id_text.Out(), true));
  ASSERT_HR(S_OK, connection->GetCachedObject(id_text.Get(), admin.Get(), &size, &data));
  EXPECT_EQ(2u, CountOf(data, size));  // the folder, then the root folder it lies in
  EXPECT_HR(S_OK, ZPersistBufferCheck(data, size));
  EXPECT_TRUE(ZPersistBufferFind(data, size, id));
  ZGetMemMgr()->Free(data);

  // No query: the ZQL and Parameters elements travel nil.
  LONG count = 0;
  ASSERT_HR(S_OK, connection->CountObjects(admin.Get(), nullptr, nullptr, &count));
  EXPECT_GT(count, 0);
  ASSERT_TRUE(server_.LastCall().Param("ZQL"));
  EXPECT_TRUE(server_.LastCall().Param("ZQL")->nil);
  EXPECT_TRUE(server_.LastCall().Param("Parameters")->nil);
  ASSERT_HR(S_OK, connection->ReadObjects(admin.Get(), nullptr, nullptr, &size, &data));
  EXPECT_EQ(static_cast<uint32_t>(count), CountOf(data, size));
  ZGetMemMgr()->Free(data);

  Bstr name;
  ASSERT_HR(S_OK, connection->UserName(Bstr(u"%s").Get(), name.Out()));
  EXPECT_EQ("%s", server_.LastCall().Text("Format"));

  LONG token = 0, timeout = 0;
  server_.SetLockTimeout(120);
  ASSERT_HR(S_OK, connection->ObjectLock(id_text.Get(), admin.Get(), 1, &token, &timeout));
  EXPECT_NE(0, token);
  EXPECT_EQ(120000, timeout);
  EXPECT_EQ("0", server_.LastCall().Text("LockToken"));
  EXPECT_EQ("1", server_.LastCall().Text("Depth"));
  ASSERT_HR(S_OK, connection->ObjectUnlock(id_text.Get(), admin.Get(), token));
  EXPECT_EQ(std::to_string(token), server_.LastCall().Text("LockToken"));

  ASSERT_HR(S_OK, connection->Maintenance(1 | 8, 2, -1));
  EXPECT_EQ("9", server_.LastCall().Text("Operations"));
  EXPECT_EQ("2", server_.LastCall().Text("SubOperations"));
  EXPECT_EQ("-1", server_.LastCall().Text("RunNow"));

  Bstr status;
  ASSERT_HR(S_OK, connection->ServiceStatus(Bstr(u"activo").Get(), status.Out()));
  EXPECT_EQ("activo", server_.LastCall().Text("NewStatus"));
  ASSERT_HR(S_OK, connection->ExecuteProcedure(Bstr(u"Limpiar").Get(), Bstr(u"<p/>").Get(), admin.Get()));
  EXPECT_EQ("<p/>", server_.LastCall().Text("Params"));
  Bstr info;
  ASSERT_HR(S_OK, connection->LockInfo(info.Out()));
  EXPECT_EQ("LockInfo", server_.LastCall().action);
  ASSERT_HR(S_OK, connection->Upgrade());
  EXPECT_EQ("Upgrade", server_.LastCall().action);

  ASSERT_HR(S_OK, connection->Search(admin.Get(), 1, 10, nullptr, &size, &data));
  EXPECT_EQ("10", server_.LastCall().Text("To"));
  ZGetMemMgr()->Free(data);
  ASSERT_HR(S_OK, connection->SearchCount(admin.Get(), nullptr, &count));
  EXPECT_EQ("SearchCount", server_.LastCall().action);
  ASSERT_HR(S_OK, connection->SystemObject(admin.Get(), Bstr(u"Users").Get(), nullptr, &size, &data));
  EXPECT_EQ("Users", server_.LastCall().Text("SystemObject"));
  ZGetMemMgr()->Free(data);
  connection->FindObjectFullName(admin.Get(), Bstr(u"").Get(), Bstr(u"System").Get(), nullptr, &size, &data);
  EXPECT_EQ("System", server_.LastCall().Text("Path"));
  ZGetMemMgr()->Free(data);
  SetErrorInfo(0, nullptr);
  connection->ApplyObject(admin.Get(), id_text.Get(), admin.Get());
  EXPECT_EQ("ApplyObject", server_.LastCall().action);
  EXPECT_EQ(Utf8(id_text.Get()), server_.LastCall().Text("Id"));
}

TEST_F(ConnectionTest, EachTransportSendsItsHeaders) {
  struct Case {
    const char* method;
    const char* http_version;
    const char* accept;
  } cases[] = {
      {"SOCKETS", "HTTP/1.1", "text/xml"},
      {"WININET", "HTTP/1.0", "text/*"},
      {"MSXML", nullptr, nullptr},
      {"winhttp", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    kb_->method = c.method;
    ComPtr<CZServerConnection> connection = Connect();
    ASSERT_HR(S_OK, connection->SetClient(zlvClientShell));
    const size_t before = server_.HttpRequestCount();
    Bstr name;
    ASSERT_HR(S_OK, connection->UserName(nullptr, name.Out()));
    ASSERT_EQ(before + 1, server_.HttpRequestCount());
    EXPECT_EQ("\"#UserName\"", server_.LastCall().soap_action);
    EXPECT_EQ("ZELVO-Tembro/3.0", server_.LastCall().user_agent);
    if (c.accept) {
      EXPECT_EQ(c.accept, server_.HttpHeader(before, "Accept"));
    }
    EXPECT_TRUE(server_.LastCall().Param("Format")->nil);
  }
}

// A flush's record buffer is encoded as the request goes out, a block at a time: whatever its
// length (each remainder of its Base64 groups, a content over several blocks whose ends fall
// inside a group), every transport delivers it whole.
TEST_F(ConnectionTest, AFlushBufferArrivesWholeOnEveryTransport) {
  std::string large(200001, '\0');
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 + i / 251);
  const std::string contents[] = {"", "a", "ab", "abc", large};
  Bstr admin(kAdmin);
  uint8_t round = 0;
  for (const char* method : {"SOCKETS", "WININET", "MSXML", "winhttp"}) {
    kb_->method = method;
    ComPtr<CZServerConnection> connection = Connect();
    for (const std::string& content : contents) {
      SCOPED_TRACE(std::string(method) + ", content of " + std::to_string(content.size()) + " bytes");
      const ZID id = ZIdFromBytes({0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 9, 9, 9, 9, 9, 9, 9, ++round});
      std::vector<uint8_t> create = NewFolderBuffer(id, u"Carpeta " + Utf8ToUtf16(std::to_string(round)), content);
      ULONG size = 0;
      BYTE* data = nullptr;
      ASSERT_HR(S_OK, connection->Flush(admin.Get(), static_cast<ULONG>(create.size()), create.data(), 0, nullptr,
                                        0, nullptr, 0, nullptr, &size, &data));
      ZGetMemMgr()->Free(data);
      const auto made = server_.Find(id, zelvo::kbserver::kAdminStateId);
      ASSERT_TRUE(made.has_value());
      EXPECT_TRUE(made->Part(ZPart::kContent) == content);
    }
  }
}

// A read of several megabytes whose length the answer does not give (the sockets kind reads
// a streamed answer) is gathered in pieces and handed out as one sound buffer, every record
// and content whole; the other kinds read an answer of known length.
TEST_F(ConnectionTest, ALargeReadOfUnknownLengthArrivesWhole) {
  std::vector<ObjectRecord> records;
  for (uint8_t i = 0; i < 12; ++i) {
    ObjectRecord record;
    record.mask = 0x47F;
    record.id = ZIdFromBytes({0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 7, 7, 7, 7, 7, 7, 7, i});
    record.cls = ZKEY_FLD;
    record.state = zelvo::kbserver::kAdminStateId;
    record.parent = zelvo::kbserver::kRootFolderId;
    record.SetText(ZPart::kName, u"Grande " + Utf8ToUtf16(std::to_string(i)));
    std::string content(300000 + i, '\0');
    for (size_t b = 0; b < content.size(); ++b) content[b] = static_cast<char>(b * 13 + i);
    record.SetBytes(ZPart::kContent, content);
    records.push_back(std::move(record));
  }
  server_.Seed(records);
  Bstr admin(kAdmin);
  // The root folder's children with their contents.
  const Bstr zql(
      u"<ZQL><Select fields=\"Id, State, Parent, Class, Name, Content\"/><Where><Item "
      u"op=\"=\"><Value>Parent</Value>"
      u"<Value>0F0F0F0FFFFF1100FF00FF00FF00FF00</Value></Item></Where></ZQL>");
  for (const char* method : {"SOCKETS", "WININET"}) {
    SCOPED_TRACE(method);
    kb_->method = method;
    ComPtr<CZServerConnection> connection = Connect();
    ULONG size = 0;
    BYTE* data = nullptr;
    ASSERT_HR(S_OK, connection->ReadObjects(admin.Get(), zql.Get(), nullptr, &size, &data));
    EXPECT_GT(size, 3u << 20);
    EXPECT_HR(S_OK, ZPersistBufferCheck(data, size));
    size_t whole = 0;
    for (auto* record = reinterpret_cast<const ZPERSIST*>(data + 4); record;
         record = ZPersistBufferNext(data, size, record)) {
      ZPERSIST header;
      memcpy(&header, record, sizeof header);
      for (const ObjectRecord& sent : records) {
        if (!InlineIsEqualZID(header.Id, sent.id)) continue;
        const std::string& content = sent.Part(ZPart::kContent);
        const auto* bytes = reinterpret_cast<const char*>(record) + header.SizeOf + header.NameLen +
                            header.DescriptionLen + header.KeywordsLen + header.SecurityLen;
        whole +=
            header.ContentLen == content.size() && std::memcmp(bytes, content.data(), content.size()) == 0;
      }
    }
    EXPECT_EQ(records.size(), whole);
    ZGetMemMgr()->Free(data);
  }
}

// A server that refuses a body too large answers before reading it and stops reading: its
// answer still reaches the caller of the sockets kind, who is told the request was too large
// rather than that the connection broke. (libcurl, under the other kinds, gives up on the send
// before it reads such an answer whenever the server's reset comes first.)
TEST_F(ConnectionTest, ABodyTooLargeIsRefusedWithItsOwnText) {
  zelvo::kbserver::ServerOptions options;
  options.max_body_bytes = 256 * 1024;
  zelvo::kbserver::KbServer small(options);
  kb_->server = small.BaseUrl();
  const std::string content(4 << 20, 'x');
  std::vector<uint8_t> create = NewFolderBuffer(ZIdFromBytes({7, 7, 7, 7, 7, 7, 7, 7, 1, 1, 1, 1, 1, 1, 1, 1}),
                                                      u"Grande", content);
  Bstr admin(kAdmin);
  kb_->method = "SOCKETS";
  // Each round is a fresh race between the server's answer and its reset.
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    ComPtr<CZServerConnection> connection = Connect();
    ULONG size = 0;
    BYTE* data = nullptr;
    EXPECT_HR(static_cast<HRESULT>(0xC040019Du),
              connection->Flush(admin.Get(), static_cast<ULONG>(create.size()), create.data(), 0, nullptr, 0, nullptr,
                                0, nullptr, &size, &data));
    kbclient_test::Raised raised = TakeRaised();
    EXPECT_NE(std::string::npos, raised.description.find("demasiado grande")) << raised.description;
  }
}

TEST_F(ConnectionTest, TheSocketsKindSendsAnHttpsAddressOverTls) {
  // The own HTTP/1.1 client has no TLS: the sockets kind hands an https address to the
  // libcurl client, whose handshake the plain stand-in server cannot answer, and sends
  // nothing in clear, with Basic credentials set or not.
  kb_->server = "https://127.0.0.1:" + std::to_string(server_.port()) + "/";
  for (const char* auth : {"", "BASIC"}) {
    SCOPED_TRACE(auth);
    FakeKnowledgeBase::Realm& realm = kb_->realms[""];
    realm.auth_method = auth;
    realm.user = "ana";
    realm.password = "secreto";
    ComPtr<CZServerConnection> connection = Connect();
    Bstr name;
    EXPECT_TRUE(FAILED(connection->UserName(nullptr, name.Out())));
    bool secure_failure = false;
    for (const auto& item : kbclient_test::RaisedItems()) secure_failure |= item.code == HRESULT_FROM_WIN32(12157);
    EXPECT_TRUE(secure_failure);
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(0u, server_.HttpRequestCount());
  }
}

TEST_F(ConnectionTest, FailuresGiveTheirCodesWithTheUrlAsSource) {
  const std::string url = server_.ServiceUrl();
  struct Case {
    const char* what;
    Fault fault;
    HRESULT code;
  } cases[] = {
      {"404", [] { Fault f = Fault::Of(FaultKind::kHttpStatus); f.status = 404; f.body = "no"; return f; }(),
       static_cast<HRESULT>(0xC0400194u)},
      {"a SOAP fault with an Errors detail", Fault::Soap(0xC1000042, "Sin lugar en el disco"), ZIO_E_SERVER_ACTION},
      {"500 without a fault", [] { Fault f = Fault::Of(FaultKind::kHttpStatus); f.status = 500; f.body = "x"; return f; }(),
       static_cast<HRESULT>(0xC04001F4u)},
      {"a closed connection", Fault::Of(FaultKind::kCloseConnection), static_cast<HRESULT>(0xC04003EDu)},
      {"a cut body", Fault::Of(FaultKind::kCutBody), static_cast<HRESULT>(0xC04003EDu)},
      {"an answer that is no XML", Fault::Of(FaultKind::kBadXml), static_cast<HRESULT>(0xC04003EAu)},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.fault.times = -1;
    server_.ClearFaults();
    server_.InjectFault(c.fault);
    ComPtr<CZServerConnection> connection = Connect();
    Bstr name;
    EXPECT_HR(c.code, connection->UserName(nullptr, name.Out()));
    kbclient_test::Raised raised = TakeRaised();
    if (c.code == ZIO_E_SERVER_ACTION) {
      // The server's own error items join the collection, in front.
      EXPECT_HR(static_cast<HRESULT>(0xC1000042u), raised.code);
      EXPECT_NE(std::string::npos, raised.description.find("Sin lugar en el disco")) << raised.description;
    } else {
      EXPECT_HR(c.code, raised.code);
      EXPECT_EQ(url, raised.source);
    }
  }
}

// A server too busy to take a request (503) took none of it: a read goes again once the time it
// asks for has passed, and is answered.
TEST_F(ConnectionTest, AReadRefusedAsBusyGoesAgain) {
  ComPtr<CZServerConnection> connection = Connect();
  Fault busy = Fault::Of(FaultKind::kHttpStatus);
  busy.status = 503;
  server_.ClearCalls();
  server_.InjectFault(busy);
  Bstr name;
  EXPECT_HR(S_OK, connection->UserName(nullptr, name.Out()));
  EXPECT_FALSE(Utf8(name.Get()).empty());
  EXPECT_EQ(2u, server_.Calls().size());
}

TEST_F(ConnectionTest, ADamagedRecordBufferIsAParseFailure) {
  // A buffer whose count names two records but holds one.
  std::vector<uint8_t> buffer = NewFolderBuffer(ZIdKey(".x"), u"uno");
  buffer[0] = 2;
  std::string base64;
  ASSERT_HR(S_OK, Base64Encode(buffer, Base64Lines::kOneLine, &base64));
  Fault fault = Fault::Of(FaultKind::kHttpStatus);
  fault.status = 200;
  fault.body =
      "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><snp:ReadObjectsResponse "
      "xmlns:snp=\"urn:ZKnowledgeBaseService\"><return>" + base64 + "</return></snp:ReadObjectsResponse></soap:Body>"
      "</soap:Envelope>";
  server_.InjectFault(fault);
  ComPtr<CZServerConnection> connection = Connect();
  ULONG size = 7;
  BYTE* data = reinterpret_cast<BYTE*>(0x1);
  EXPECT_HR(static_cast<HRESULT>(0xC04003EAu), connection->ReadObjects(nullptr, nullptr, nullptr, &size, &data));
  EXPECT_EQ(7u, size);  // nothing handed out
}

// A flush's answer kept as it came (the sockets kind) is read later into the buffer a flush
// read as it came gives; the other kinds read it as it comes. One that cannot be read fails as
// an answer that could not be read, with the URL as the source, handing out nothing.
TEST_F(ConnectionTest, AFlushAnswerKeptAsItCameReadsAsOneReadAsItComes) {
  Bstr admin(kAdmin);
  uint8_t round = 0;
  for (const char* method : {"SOCKETS", "WININET"}) {
    SCOPED_TRACE(method);
    kb_->method = method;
    ComPtr<CZServerConnection> connection = Connect();
    const ZID id =
        ZIdFromBytes({0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 9, 9, 9, 9, 9, 9, 9, ++round});
    std::vector<uint8_t> create = NewFolderBuffer(id, u"Guardada " + Utf8ToUtf16(method), "contenido");
    ZBufferParts parts;
    parts.spans.emplace_back(create.data(), create.size());
    std::string kept = "stale";
    ULONG size = 0;
    BYTE* data = nullptr;
    ASSERT_HR(S_OK, connection->FlushInParts(admin.Get(), &parts, 0, nullptr, 0, nullptr, 0, nullptr, &kept,
                                             &size, &data));
    if (std::string_view(method) == "SOCKETS") {
      EXPECT_EQ(nullptr, data);
      ASSERT_FALSE(kept.empty());
      ASSERT_HR(S_OK, connection->ReadFlushAnswer(kept, &parts.contents, &size, &data));
    } else {
      EXPECT_TRUE(kept.empty());
    }
    ASSERT_NE(nullptr, data);
    EXPECT_HR(S_OK, ZPersistBufferCheck(data, size));
    EXPECT_EQ(1u, CountOf(data, size));
    EXPECT_TRUE(ZPersistBufferFind(data, size, id));
    ZGetMemMgr()->Free(data);
  }

  // A buffer whose count names two records but holds one, and no XML at all.
  std::vector<uint8_t> buffer = NewFolderBuffer(ZIdKey(".x"), u"uno");
  buffer[0] = 2;
  std::string base64;
  ASSERT_HR(S_OK, Base64Encode(buffer, Base64Lines::kOneLine, &base64));
  kb_->method = "SOCKETS";
  ComPtr<CZServerConnection> connection = Connect();
  for (const std::string& kept :
       {zelvo::kbserver::WriteSoapResponse(zelvo::kbserver::kServiceNs, "Flush", {{"return", base64}}),
        std::string("<<no")}) {
    ULONG size = 7;
    BYTE* data = reinterpret_cast<BYTE*>(0x1);
    EXPECT_HR(static_cast<HRESULT>(0xC04003EAu), connection->ReadFlushAnswer(kept, nullptr, &size, &data));
    EXPECT_EQ(7u, size);
    const kbclient_test::Raised raised = TakeRaised();
    EXPECT_HR(static_cast<HRESULT>(0xC04003EAu), raised.code);
    EXPECT_EQ(server_.ServiceUrl(), raised.source);
  }
}

// The records of a kept answer are found without parsing it where it is plainly an answer;
// anything else is left to the parser.
TEST(KeptAnswerTest, TheRecordsOfAPlainAnswerAreFoundWithoutParsingIt) {
  const std::string head =
      "<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\"e\"><soap:Body><snp:FlushResponse xmlns:snp=\"s\">";
  const std::string tail = "</snp:FlushResponse></soap:Body></soap:Envelope>";
  struct Case {
    const char* what;
    std::string answer;
    bool plain;
    std::string records;
  };
  const Case kCases[] = {
      {"plain", head + "<return>QUJD</return>" + tail, true, "QUJD"},
      {"with a prefix, attributes and spaces",
       head + "<ns:return xsi:type=\"b\">\r\n QUJD \n</ns:return>" + tail, true, "QUJD"},
      {"empty", head + "<return/>" + tail, true, ""},
      {"a fault", head + "<soap:Fault><faultcode>x</faultcode></soap:Fault>" + tail, false, ""},
      {"a fault beside it", head + "<return>QUJD</return><Fault/>" + tail, false, ""},
      {"a comment", head + "<!-- <return>QUJD</return> --><return>RUZH</return>" + tail, false, ""},
      {"a CDATA section", head + "<return><![CDATA[QUJD]]></return>" + tail, false, ""},
      {"a reference", head + "<return>QU&#74;D</return>" + tail, false, ""},
      {"two", head + "<return>QUJD</return><return>RUZH</return>" + tail, false, ""},
      {"none", head + "<result>QUJD</result>" + tail, false, ""},
      {"not closed", head + "<return>QUJD" + tail, false, ""},
      {"no XML", "QUJD", false, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::string_view records = "stale";
    EXPECT_EQ(c.plain, zelvo::zio::CZKnowledgeBaseService::KeptAnswerRecords(c.answer, &records));
    if (c.plain) {
      EXPECT_EQ(c.records, records);
    }
  }
}

TEST_F(ConnectionTest, AReadIsSentThreeTimesAndAChangeOnce) {
  Fault closed = Fault::Of(FaultKind::kCloseConnection);
  closed.times = -1;
  server_.InjectFault(closed);
  ComPtr<CZServerConnection> connection = Connect();
  size_t before = server_.HttpRequestCount();
  Bstr name;
  EXPECT_HR(static_cast<HRESULT>(0xC04003EDu), connection->UserName(nullptr, name.Out()));
  EXPECT_EQ(before + 3, server_.HttpRequestCount());

  before = server_.HttpRequestCount();
  ULONG size = 0;
  BYTE* data = nullptr;
  EXPECT_HR(static_cast<HRESULT>(0xC04003EDu),
            connection->Flush(nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, &size, &data));
  EXPECT_EQ(before + 1, server_.HttpRequestCount());
}

TEST_F(ConnectionTest, AnUnreachableServerFailsAfterThreeAttempts) {
  const std::string address = server_.BaseUrl();
  server_.Stop();
  ComPtr<CZServerConnection> connection = Connect();
  Bstr name;
  // Nothing takes the connection: the failure says so, and names the server's address.
  EXPECT_HR(static_cast<HRESULT>(0xC04003ECu), connection->UserName(nullptr, name.Out()));
  ComPtr<IErrorInfo> info;
  Bstr description;
  ASSERT_EQ(S_OK, GetErrorInfo(0, info.Out()));
  ASSERT_HR(S_OK, info->GetDescription(description.Out()));
  const std::string said = Utf16ToUtf8(description.Get() ? description.Get() : u"");
  EXPECT_NE(std::string::npos, said.find("No se puede conectar con el servidor en " + address)) << said;
  // The version exchange tries the other client transports as well, then gives up.
  ULONG version = 0;
  EXPECT_TRUE(FAILED(connection->Version(&version)));
  EXPECT_EQ("", kb_->method);
}

TEST_F(ConnectionTest, ASlowAnswerPastTheTimeoutFails) {
  Fault slow = Fault::Of(FaultKind::kSlow);
  slow.delay = std::chrono::milliseconds(2500);
  slow.times = -1;
  server_.InjectFault(slow);
  kb_->timeout = 1;
  ComPtr<CZServerConnection> connection = Connect();
  ULONG size = 0;
  BYTE* data = nullptr;
  const auto start = std::chrono::steady_clock::now();
  // A change is not sent again once it may have reached the server.
  EXPECT_HR(static_cast<HRESULT>(0xC04003EDu),
            connection->Flush(nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, &size, &data));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2400));
}

// Whether calls may go from another thread is answered while a call holds the connection: a
// workspace asks it as it makes the next batch, with its last flush still out on the sending
// thread.
TEST_F(ConnectionTest, WhetherCallsGoFromAnyThreadIsToldWhileACallIsOut) {
  Fault slow = Fault::Of(FaultKind::kSlow, "Flush");
  slow.delay = std::chrono::milliseconds(1500);
  server_.InjectFault(slow);
  ComPtr<CZServerConnection> connection = Connect();
  std::atomic<bool> answered{false};
  std::thread flush([&] {
    ULONG size = 0;
    BYTE* data = nullptr;
    EXPECT_HR(S_OK, connection->Flush(nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, &size, &data));
    ZGetMemMgr()->Free(data);
    answered = true;
  });
  while (CallsOf(server_, "Flush") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_HR(S_OK, connection->CallsFromAnyThread());
  EXPECT_FALSE(answered);
  flush.join();
  EXPECT_TRUE(answered);

  for (const char* method : {"WININET", "MSXML"}) {
    kb_->method = method;
    EXPECT_HR(S_FALSE, Connect()->CallsFromAnyThread()) << method;
  }
  kb_->method = "SOCKETS";
  EXPECT_HR(S_OK, Connect()->CallsFromAnyThread());
}

TEST_F(ConnectionTest, CredentialsAreAskedOncePerRealmAndACancelEndsTheCall) {
  server_.AddUser(zelvo::kbserver::kServiceRealm, "ana", "secreto");
  kb_->on_auth_info = [this](ZEventStatus*, const std::string& realm) {
    kb_->realms[realm].user = "a";
    kb_->realms[realm].prefix = "";
    kb_->realms[realm].suffix = "na";
    kb_->realms[realm].password = "secreto";
  };
  ComPtr<CZServerConnection> connection = Connect();
  Bstr name;
  ASSERT_HR(S_OK, connection->UserName(nullptr, name.Out()));
  ASSERT_HR(S_OK, connection->UserName(nullptr, name.Out()));
  EXPECT_EQ(1, kb_->auth_info_count);
  EXPECT_EQ("ana", server_.LastCall().user);

  // A new connection asks again; a host that cancels ends the call with the cancel.
  kb_->realms.clear();
  kb_->on_auth_info = [](ZEventStatus* status, const std::string&) { *status = zlvEventStatusCancel; };
  ComPtr<CZServerConnection> second = Connect();
  EXPECT_HR(ZIO_E_LOGIN_CANCELLED, second->UserName(nullptr, name.Out()));
  EXPECT_EQ(2, kb_->auth_info_count);
  ULONG version = 1;
  EXPECT_HR(ZIO_E_LOGIN_CANCELLED, second->Version(&version));
  EXPECT_EQ(0u, version);
}

TEST_F(ConnectionTest, SettingsAreCheckedWhenLoaded) {
  ComPtr<CZServerConnection> connection;
  ASSERT_HR(S_OK, CZServerConnection::Create(&connection));
  kb_->server = "http://" + std::string(2040 - 8, 'h') + "/";
  EXPECT_HR(S_OK, connection->LoadSettings(kb_.Get()));
  kb_->server = "http://" + std::string(2041 - 8, 'h') + "/";
  EXPECT_HR(E_INVALIDARG, connection->LoadSettings(kb_.Get()));
  kb_->server = server_.BaseUrl();
  kb_->proxy_server = std::string(23, 'p');
  EXPECT_HR(S_OK, connection->LoadSettings(kb_.Get()));
  kb_->proxy_server = std::string(24, 'p');
  EXPECT_HR(E_INVALIDARG, connection->LoadSettings(kb_.Get()));
  kb_->proxy_server.clear();

  struct Case {
    const char* method;
    const char* auth;
    int kind;
  } cases[] = {
      {"winhttp", "", zelvo::zio::CZSoapTransport::kWinHttp},
      {"Nada", "", zelvo::zio::CZSoapTransport::kSockets},
      {"MSXML", "basic", zelvo::zio::CZSoapTransport::kSockets},
      {"WININET", "ANONYMOUS", zelvo::zio::CZSoapTransport::kWinInet},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    kb_->method = c.method;
    kb_->realms[""].auth_method = c.auth;
    ASSERT_HR(S_OK, connection->LoadSettings(kb_.Get()));
    EXPECT_EQ(c.kind, connection->kind());
  }
}

}  // namespace

namespace {

using zelvo::testing::HttpReply;
using zelvo::testing::HttpTestServer;
using zelvo::testing::RecordedRequest;

constexpr char kVersionAnswer[] =
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><snp:VersionResponse "
    "xmlns:snp=\"urn:ZKnowledgeBaseService\"><return>67108865</return></snp:VersionResponse></soap:Body>"
    "</soap:Envelope>";

TEST_F(ConnectionTest, ProxiesCarryTheRequestAndAskForTheirOwnCredentials) {
  HttpTestServer proxy;
  proxy.EnableProxy();
  proxy.RequireProxyAuth("Pasarela", "luis", "clave");
  proxy.Handle("POST", "/cgi-bin/Colbrey.dll",
               [](const RecordedRequest&) { return HttpReply::Text(200, kVersionAnswer, "text/xml"); });
  kb_->server = "http://kb.ejemplo.invalid/";
  kb_->proxy_server = "127.0.0.1";
  kb_->proxy_port = static_cast<SHORT>(proxy.port());
  std::vector<std::string> realms;
  kb_->on_auth_info = [&](ZEventStatus*, const std::string& realm) {
    realms.push_back(realm);
    kb_->realms[realm].user = "luis";
    kb_->realms[realm].password = "clave";
  };
  kb_->method = "SOCKETS";
  ComPtr<CZServerConnection> connection = Connect();
  ULONG version = 0;
  ASSERT_HR(S_OK, connection->Version(&version));
  EXPECT_EQ(0x04000001u, version);
  EXPECT_EQ("http://kb.ejemplo.invalid/cgi-bin/Colbrey.dll?Handler=ZKnowledgeBase", proxy.LastRequest().target);
  EXPECT_EQ(std::vector<std::string>{"Pasarela"}, realms);

  // The WinInet transport reaches the service through a proxy as well (it takes the proxy as
  // "http=http://host:port https=http://host:port").
  HttpTestServer open_proxy;
  open_proxy.EnableProxy();
  open_proxy.Handle("POST", "/cgi-bin/Colbrey.dll",
                    [](const RecordedRequest&) { return HttpReply::Text(200, kVersionAnswer, "text/xml"); });
  kb_->proxy_port = static_cast<SHORT>(open_proxy.port());
  kb_->method = "WININET";
  connection = Connect();
  ASSERT_HR(S_OK, connection->Version(&version));
  EXPECT_EQ("WININET", kb_->method);
  EXPECT_EQ("HTTP/1.0", open_proxy.LastRequest().version);
  EXPECT_TRUE(open_proxy.LastRequest().IsAbsoluteForm());
}

TEST_F(ConnectionTest, TheVersionExchangeFallsBackToOtherTransports) {
  // A proxy that is gone stops the socket and WinInet transports; the request objects do not
  // take the knowledge base's proxy, so they reach the server directly.
  uint16_t dead_port = 0;
  {
    HttpTestServer gone;
    dead_port = gone.port();
  }
  kb_->proxy_server = "127.0.0.1";
  kb_->proxy_port = static_cast<SHORT>(dead_port);
  struct Case {
    BOOL server_side;
    const char* answered_by;
  } cases[] = {{0, "MSXML"}, {-1, "WINHTTP"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answered_by);
    kb_->method = "SOCKETS";
    kb_->server_side = c.server_side;
    ComPtr<CZServerConnection> connection = Connect();
    ULONG version = 0;
    ASSERT_HR(S_OK, connection->Version(&version));
    EXPECT_EQ(0x04000001u, version);
    EXPECT_EQ(c.answered_by, kb_->method);
    // Calls of the kind fallen back to stay on the caller's thread.
    EXPECT_HR(S_FALSE, connection->CallsFromAnyThread());
  }
}

}  // namespace
