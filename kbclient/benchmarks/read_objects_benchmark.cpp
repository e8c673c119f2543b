// ReadObjects of 10,000 objects: the client against its floor.
//
// The stand-in server answers one ReadObjects of 10,000 folders once; that answer is then
// replayed by a plain loopback HTTP server, so that no server work is measured.
//   Baseline: fetch the answer over HTTP, parse it with libxml2 (SAX, no callbacks of
//             interest), decode the base64 of the record buffer.
//   Client:   the server connection's ReadObjects against the same plain server: envelope,
//             transport, SOAP answer through the platform's SAX reader, base64, and the check
//             of every record.
// Run: build/default/bin/kbclient_benchmarks
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <cstring>
#include <string>
#include <vector>

#include "kbclient/src/server_connection.h"
#include "platform/com/base64.h"
#include "platform/com/com_runtime.h"
#include "platform/net/socket_http_client.h"
#include "platform/sys/text.h"
#include "testing/http/http_test_server.h"
#include "testing/kbserver/kbserver.h"
#include "testing/registry_sandbox.h"

namespace {

using zelvo::kbserver::ObjectRecord;
using zelvo::testing::HttpReply;
using zelvo::testing::HttpTestServer;

// Compares the time of a full client read with the bare cost of fetching, parsing and decoding the
// same bytes. Shared() builds one Fixture, which seeds a temporary server, records its answer and
// sets up an HTTP server that repeats it. Both benchmarks then read from that second server, so
// the difference between their times comes from the client side. Settings leads the client's
// connection there, while the baseline uses the full URL directly. COM initialization and the
// recording happen in the Fixture constructor, so Shared() must come before any other use of the
// connection or the URL.
constexpr int kObjects = 10000;

// The same text is sent when recording and in every baseline pass. Its contents affect the answer
// only during recording, because the replay handler ignores the request it receives.
std::string ReadObjectsEnvelope() {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
         "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><soap:Body><snp:ReadObjects "
         "xmlns:snp=\"urn:ZKnowledgeBaseService\"><State>0F0F0F0FFFFF1000FF00FF00FF00FF00</State><ZQL "
         "xsi:nil=\"1\"/><Parameters xsi:nil=\"1\"/></snp:ReadObjects></soap:Body></soap:Envelope>";
}

/// The knowledge base a connection reads its settings from: only the server address matters.
class Settings final : public ComObject<Settings, IZKnowledgeBase> {
 public:
  // Set directly by the fixture, because put_Server accepts a value and discards it.
  std::u16string server;
  // The comma expression stores the result first and then yields S_OK. Detach gives up the
  // string's ownership, so the caller must free it.
  HRESULT STDMETHODCALLTYPE get_Server(BSTR* v) override { return *v = Bstr(server).Detach(), S_OK; }
  HRESULT STDMETHODCALLTYPE put_Server(BSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_Timeout(LONG* v) override { return *v = 0, S_OK; }
  HRESULT STDMETHODCALLTYPE put_Timeout(LONG) override { return S_OK; }
  // A null BSTR counts as an empty string by COM convention, so this and the similar getters below
  // report success with no value set.
  HRESULT STDMETHODCALLTYPE get_Method(BSTR* v) override { return *v = nullptr, S_OK; }
  HRESULT STDMETHODCALLTYPE put_Method(BSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_AuthMethod(BSTR, BSTR* v) override { return *v = nullptr, S_OK; }
  HRESULT STDMETHODCALLTYPE put_AuthMethod(BSTR, BSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_Username(BSTR, BSTR* v) override { return *v = nullptr, S_OK; }
  HRESULT STDMETHODCALLTYPE put_Username(BSTR, BSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_Password(BSTR, BSTR* v) override { return *v = nullptr, S_OK; }
  HRESULT STDMETHODCALLTYPE put_Password(BSTR, BSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_Domain(BSTR, BSTR* v) override { return *v = nullptr, S_OK; }
  HRESULT STDMETHODCALLTYPE put_Domain(BSTR, BSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_Suffix(BSTR, BSTR* v) override { return *v = nullptr, S_OK; }
  HRESULT STDMETHODCALLTYPE put_Suffix(BSTR, BSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_Prefix(BSTR, BSTR* v) override { return *v = nullptr, S_OK; }
  HRESULT STDMETHODCALLTYPE put_Prefix(BSTR, BSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_ProxyServer(BSTR* v) override { return *v = nullptr, S_OK; }
  HRESULT STDMETHODCALLTYPE put_ProxyServer(BSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_ProxyPort(SHORT* v) override { return *v = 0, S_OK; }
  HRESULT STDMETHODCALLTYPE put_ProxyPort(SHORT) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_ServerSide(BOOL* v) override { return *v = 0, S_OK; }
  HRESULT STDMETHODCALLTYPE put_ServerSide(BOOL) override { return S_OK; }
  // From here on the methods refuse the call and leave their output arguments untouched; a
  // connection that came to need one of them would get E_NOTIMPL.
  HRESULT STDMETHODCALLTYPE get_Version(LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Open(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Close() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateWorkspace(BSTR, BOOL, IUnknown*, IZWorkspace**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Upgrade() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Maintenance(LONG, LONG, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ServiceStatus(BSTR, BSTR*) override { return E_NOTIMPL; }
};

/// The recorded answer and the plain server that replays it.
struct Fixture {
  Fixture() {
    CoInitialize(nullptr);
    sandbox.RegisterLibrary(ZERROR_PATH);
    // Local to the constructor, so this server is gone before the first measurement; only the
    // copied answer outlives it.
    zelvo::kbserver::KbServer server;
    for (int i = 0; i < kObjects; ++i) {
      ObjectRecord record;
      record.mask = 0x47F;
      uint8_t bytes[16] = {0xC0, 0xDE};
      // The loop index fills bytes 4 to 7 and gives each record its own identifier. On a
      // little-endian machine i = 258 (0x102) stores 02 01 00 00 there; the bytes after it stay
      // zero.
      memcpy(bytes + 4, &i, sizeof i);
      memcpy(&record.id, bytes, 16);
      record.cls = ZKEY_FLD;
      record.state = zelvo::kbserver::kAdminStateId;
      record.parent = zelvo::kbserver::kRootFolderId;
      // The last letter cycles through the alphabet: i = 0 gives A, i = 25 gives Z and i = 26
      // gives A again. Names therefore repeat, and only the identifiers tell the records apart.
      record.SetText(ZPart::kName, u"Carpeta de procesos número " + std::u16string(1, u'A' + i % 26));
      record.SetText(ZPart::kDescription, u"Descripción de la carpeta, con algo de texto para que pese.");
      server.Seed(record);
    }
    zelvo::net::SocketHttpClient client;
    zelvo::net::SocketRequest request{.method = "POST",
                                      .extra_headers = "SOAPAction: \"#ReadObjects\"\r\n",
                                      .content_type = "text/xml; charset=utf-8",
                                      .body = ReadObjectsEnvelope()};
    // No benchmark state exists yet to report an error to, and without a recorded answer neither
    // benchmark has anything to read, so a failure ends the process.
    if (FAILED(client.Navigate(server.ServiceUrl(), request)) || client.GetStatus() != 200) abort();
    answer = std::string(client.answer().Body());
    // The handler captures this and reads answer on each request, so the fixture must stay at one
    // address and answer must not change while requests run.
    plain.Handle("POST", "/cgi-bin/Colbrey.dll",
                 [this](const zelvo::testing::RecordedRequest&) { return HttpReply::Text(200, answer, "text/xml"); });
    url = plain.Url("/cgi-bin/Colbrey.dll?Handler=ZKnowledgeBase");
    Settings::Create(&settings);
    settings->server = Utf8ToUtf16(plain.Url("/"));
  }

  zelvo::testing::RegistrySandbox sandbox;
  std::string answer;
  // Declared after answer so that it is destroyed first: its handler refers to that string.
  HttpTestServer plain;
  std::string url;
  ComPtr<Settings> settings;
};

// The function-local static is built on the first call and shared by both benchmarks, so they read
// the identical recorded answer.
Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

/// Collects the text of the return element, as a reader of the answer must.
struct ReturnText {
  // Grows by appending, since a SAX parser may deliver one element's text in several pieces.
  std::string text;
  int depth = 0;
  // Set or cleared by every start tag and cleared by every end tag, so text following a child
  // element inside the return element would not be collected.
  bool in_return = false;
};

void BM_Baseline_FetchParseDecode(benchmark::State& state) {
  Fixture& f = Shared();
  xmlSAXHandler handler{};
  // Without this mark libxml2 ignores the namespace-aware element callbacks below, in_return would
  // stay false and no text would be collected.
  handler.initialized = XML_SAX2_MAGIC;
  // Captureless lambdas convert to the plain function pointers libxml2 expects; their state
  // arrives through ctx, the ReturnText of the current pass. The local name is compared, so a
  // namespace prefix makes no difference.
  handler.startElementNs = [](void* ctx, const xmlChar* local, const xmlChar*, const xmlChar*, int,
                              const xmlChar**, int, int, const xmlChar**) {
    auto* r = static_cast<ReturnText*>(ctx);
    ++r->depth;
    r->in_return = strcmp(reinterpret_cast<const char*>(local), "return") == 0;
  };
  handler.endElementNs = [](void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto* r = static_cast<ReturnText*>(ctx);
    --r->depth;
    r->in_return = false;
  };
  handler.characters = [](void* ctx, const xmlChar* chars, int length) {
    auto* r = static_cast<ReturnText*>(ctx);
    // The characters are not null-terminated, so the length must be passed along.
    if (r->in_return) r->text.append(reinterpret_cast<const char*>(chars), length);
  };
  for (auto _ : state) {
    // A new client in each pass keeps its setup inside the measured time, as the other benchmark
    // does with its connection.
    zelvo::net::SocketHttpClient client;
    zelvo::net::SocketRequest request{.method = "POST",
                                      .extra_headers = "SOAPAction: \"#ReadObjects\"\r\n",
                                      .content_type = "text/xml; charset=utf-8",
                                      .body = ReadObjectsEnvelope()};
    if (FAILED(client.Navigate(f.url, request))) state.SkipWithError("fetch failed");
    // A view into the client's answer, so the client must stay alive until parsing is done.
    std::string_view body = client.answer().Body();
    ReturnText collected;
    xmlSAXUserParseMemory(&handler, &collected, body.data(), static_cast<int>(body.size()));
    std::vector<uint8_t> bytes;
    if (FAILED(Base64Decode(collected.text, &bytes))) state.SkipWithError("decode failed");
    // Keeps the optimizer from treating the decoded bytes as unused.
    benchmark::DoNotOptimize(bytes.data());
  }
  // The size of the whole SOAP answer, with envelope and base64 text, not of the decoded records.
  state.counters["answer_bytes"] = static_cast<double>(f.answer.size());
}
// Wall-clock time is used because CPU time would leave out the waits on the socket.
BENCHMARK(BM_Baseline_FetchParseDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Client_ReadObjects(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    ComPtr<zelvo::zio::CZServerConnection> connection;
    zelvo::zio::CZServerConnection::Create(&connection);
    // The connection learns the replay server's address here, so this must precede the read.
    connection->LoadSettings(f.settings.Get());
    ULONG size = 0;
    BYTE* data = nullptr;
    if (FAILED(connection->ReadObjects(nullptr, nullptr, nullptr, &size, &data))) state.SkipWithError("read failed");
    uint32_t count = 0;
    // The buffer starts with a 32-bit record count; copying it out avoids any assumption about
    // alignment.
    memcpy(&count, data, 4);
    // A lower bound, not an exact match: 10,000 or more passes, 9,999 is reported as an error.
    if (count < kObjects) state.SkipWithError("records missing");
    // The caller owns the returned buffer and gives it back to the same memory manager; otherwise
    // each pass would leak a whole answer.
    ZGetMemMgr()->Free(data);
  }
}
BENCHMARK(BM_Client_ReadObjects)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Returns 0 even when a benchmark reports an error, so such failures show only in the printed
// results; a failed recording aborts instead.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Shared();  // the seeding and the recording stay out of every measurement
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
