#include "errors/src/report_service.h"

#include "common/shared/zshared.h"
#include "platform/com/com_ptr.h"
#include "platform/registry/registry.h"
#include "platform/sys/text.h"

using zelvo::zio::CZSoapTransport;
using zelvo::zio::SoapRequestWriter;
using zelvo::zio::SoapResponse;

namespace {

constexpr char kBuiltInUrl[] = "http://errorreport.zelvo.com/report/ZERRPT.dll?Handler=Default";
constexpr char16_t kSettingsKey[] = u"Software\\ZELVO\\ErrorReport";
constexpr char16_t kUrlValue[] = u"ErrorReportUrl";
constexpr size_t kMaxUrlChars = 2083;

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

/// The address the value holds under root, or empty.
std::string UrlSetting(HKEY root) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(root, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  DWORD type = 0;
  std::u16string text(kMaxUrlChars + 1, u'\0');
  DWORD size = static_cast<DWORD>(text.size() * sizeof(char16_t));
  const LONG status = RegQueryValueEx(key, kUrlValue, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
  text.resize(size / sizeof(char16_t));
  text.resize(std::u16string_view(text.c_str()).size());
  const std::string url = Utf16ToUtf8(text);
  if (url.size() > kMaxUrlChars) return {};
  if (!StartsWithIgnoreCase(url, "http://") && !StartsWithIgnoreCase(url, "https://")) return {};
  return url;
}

}  // namespace

std::string ErrorReportUrl() {
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    std::string url = UrlSetting(root);
    if (!url.empty()) return url;
  }
  return kBuiltInUrl;
}

HRESULT CZERRPTService::SetKind(int kind) {
  transport_.SetKind(kind);
  return transport_.SetUrl(url_);
}

HRESULT CZERRPTService::ErrorReport(int code, BSTR detail, BSTR source, BSTR computer_name, BSTR comments,
                                    BSTR windows_version, BSTR zelvo_version) {
  transport_.Reset();
  SoapRequestWriter writer("urn:ZERRPTService", "ErrorReport");
  writer.AddInt("nCode", code);
  writer.AddString("bstrDetail", detail);
  writer.AddString("bstrSource", source);
  writer.AddString("bstrComputerName", computer_name);
  writer.AddString("bstrComments", comments);
  writer.AddString("bstrWindowsVersion", windows_version);
  writer.AddString("bstrZelvoVersion", zelvo_version);
  HRESULT hr = writer.Finish(&transport_.body());
  if (FAILED(hr)) {
    transport_.SetClientError(hr == E_OUTOFMEMORY ? zelvo::zio::kSoapErrorOutOfMemory
                                                  : zelvo::zio::kSoapErrorGenerate);
    return hr;
  }
  // The service may have stored a report that reached it: it is sent once more only when no
  // connection was made.
  hr = transport_.SendRequest("SOAPAction: \"#ErrorReport\"\r\n", zelvo::zio::SendPolicy::kChangesData);
  if (FAILED(hr)) return hr;
  ComPtr<IStream> stream;
  hr = transport_.GetReadStream(stream.Out());
  if (FAILED(hr)) {
    transport_.SetClientError(zelvo::zio::kSoapErrorRead);
    return hr;
  }
  SoapResponse response;
  hr = zelvo::zio::ReadSoapResponse(stream.Get(), u"ErrorReport", &response);
  if (FAILED(hr)) transport_.SetClientError(zelvo::zio::kSoapErrorParse);
  return hr;
}

std::vector<int> ReportCallKinds(LONG method, bool fallback) {
  std::vector<int> kinds = {method, method};
  if (fallback) {
    if (method != CZSoapTransport::kWinHttp) kinds.push_back(CZSoapTransport::kWinHttp);
  } else {
    if (method != CZSoapTransport::kWinInet) kinds.push_back(CZSoapTransport::kWinInet);
    if (method != CZSoapTransport::kMsxml) kinds.insert(kinds.end(), {CZSoapTransport::kMsxml, CZSoapTransport::kMsxml});
  }
  return kinds;
}

HRESULT SendErrorReport(const std::string& url, BSTR report, LONG method, bool fallback) {
  const std::vector<int> kinds = ReportCallKinds(method, fallback);
  CZERRPTService service(url);
  HRESULT hr = E_FAIL;
  for (size_t i = 0; i < kinds.size(); ++i) {
    if (i == 0 || kinds[i] != kinds[i - 1]) {
      hr = service.SetKind(kinds[i]);
      if (FAILED(hr)) break;
    }
    hr = service.ErrorReport(0, report, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (SUCCEEDED(hr)) return S_OK;
    if (service.transport().last_send_reached()) break;
  }
  return service.transport().MapError(hr, ZERR_E_REPORT_FAILED);
}
