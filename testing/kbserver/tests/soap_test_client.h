// Test support: raw SOAP requests to the stand-in server, written as the client's proxy
// writes them (parameters in order, unqualified, a null as xsi:nil), and their answers read
// back (results by name, record buffers, faults).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/base64.h"
#include "platform/net/socket_http_client.h"
#include "testing/kbserver/kbserver.h"
#include "testing/kbserver/src/xml_tree.h"

namespace zelvo::kbserver::testing {

using Params = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Builds the whole request text. A value such as {"nCode", "5"} becomes <nCode>5</nCode>, an empty
// string gives an empty element, and only nullopt gives xsi:nil, so empty and null stay distinct.
// Values are escaped, but names, action and namespace go in as they are and must already be valid
// XML.
inline std::string Envelope(std::string_view ns, std::string_view action, const Params& params) {
  std::string out =
      "<?xml version=\"1.0\"?>\n<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
      "xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\"><soap:Body "
      "soap:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><snp:";
  // Completes the "<snp:" that ends the literal above. Binding the namespace to a prefix, not as
  // the default one, is what leaves the parameters inside unqualified.
  out += std::string(action) + " xmlns:snp=\"" + std::string(ns) + "\">";
  for (const auto& [name, value] : params) {
    if (value) {
      out += "<" + name + ">" + XmlEscape(*value) + "</" + name + ">";
    } else {
      out += "<" + name + " xsi:nil=\"1\"/>";
    }
  }
  out += "</snp:" + std::string(action) + "></soap:Body></soap:Envelope>";
  return out;
}

// Gives a complete header line with its line end, so that it can be appended to other headers. The
// first colon ends the login in Basic authentication, so a login must not contain one.
inline std::string BasicHeader(std::string_view login, std::string_view password) {
  std::string pair = std::string(login) + ":" + std::string(password);
  std::string text;
  // One line only: a line break inside the Base64 text would end the header early.
  EXPECT_EQ(S_OK, Base64Encode(std::span(reinterpret_cast<const uint8_t*>(pair.data()), pair.size()),
                               Base64Lines::kOneLine, &text));
  return "Authorization: Basic " + text + "\r\n";
}

// Writes records as the Base64 text of a record buffer, to be sent as a parameter; Answer::Records
// reads the same form back.
inline std::string BufferText(const std::vector<ObjectRecord>& records) {
  std::vector<uint8_t> bytes = BuildRecordBuffer(records);
  std::string text;
  EXPECT_EQ(S_OK, Base64Encode(bytes, Base64Lines::kOneLine, &text));
  return text;
}

// What came back from one request, with the body both as text and, where it parsed, as a tree. The
// defaults stand for no answer at all. The element pointers handed out belong to root, so they are
// good only as long as this Answer lives, and the unique_ptr makes it movable but not copyable.
struct Answer {
  HRESULT hr = E_FAIL;
  int status = -1;
  std::string body;
  std::string www_authenticate;
  std::unique_ptr<XmlElement> root;

  /// The element inside the body (the action's response, or the fault).
  const XmlElement* BodyChild() const {
    if (!root) return nullptr;
    const XmlElement* body_element = root->Child("Body");
    return body_element && !body_element->children.empty() ? body_element->children.front().get() : nullptr;
  }
  // Finds a result by name directly under the response element. Null when there is no parsed body
  // or no such result, which lets a test tell a missing result from an empty one.
  const XmlElement* Result(std::string_view name) const {
    const XmlElement* response = BodyChild();
    return response ? response->Child(name) : nullptr;
  }
  // A missing result and an empty one both give "", so use Result where the difference matters.
  std::string Text(std::string_view name) const {
    const XmlElement* result = Result(name);
    return result ? result->text : std::string();
  }
  // Names in document order, without their prefixes. For a fault these are the names of the
  // fault's parts, since BodyChild is then the fault.
  std::vector<std::string> ResultNames() const {
    std::vector<std::string> names;
    if (const XmlElement* response = BodyChild()) {
      for (const auto& child : response->children) names.push_back(child->local);
    }
    return names;
  }
  // Decodes the Base64 text of a result and parses the record buffer in it. Failures are recorded
  // with EXPECT, so the test goes on with whatever was read and reports them itself.
  std::vector<ObjectRecord> Records(std::string_view name = "return") const {
    std::vector<uint8_t> bytes;
    EXPECT_EQ(S_OK, Base64Decode(std::string_view(Text(name)), &bytes));
    std::vector<ObjectRecord> records;
    std::string error;
    EXPECT_TRUE(ParseRecordBuffer(bytes, &records, &error)) << error;
    return records;
  }
  /// The records the caller asked for (dependencies left out).
  std::vector<ObjectRecord> Rows() const {
    std::vector<ObjectRecord> rows;
    // Records() returns a list of its own, so its elements can be moved out instead of copied.
    for (ObjectRecord& record : Records()) {
      if (!(record.status & ZSTATUS_DEPENDENCY)) rows.push_back(std::move(record));
    }
    return rows;
  }
  // Names of the rows in the order of the answer, so comparing two lists compares the order too.
  std::vector<std::string> RowNames() const {
    std::vector<std::string> names;
    for (const ObjectRecord& record : Rows()) names.push_back(record.Utf8(ZPart::kName));
    return names;
  }
  bool IsFault() const { return BodyChild() && BodyChild()->local == "Fault"; }
  // Reads a direct child of the fault, such as faultcode or faultstring; "" when the answer is no
  // fault or lacks that part.
  std::string FaultPart(std::string_view name) const {
    const XmlElement* fault = BodyChild();
    const XmlElement* part = fault ? fault->Child(name) : nullptr;
    return part ? part->text : std::string();
  }
  /// The code of the ErrorInfo item in the fault's detail; 0 when there is none.
  uint32_t FaultCode() const {
    // Goes down Fault, detail, Errors, ErrorInfo, and a missing step at any level ends in 0.
    const XmlElement* fault = BodyChild();
    const XmlElement* detail = fault ? fault->Child("detail") : nullptr;
    const XmlElement* errors = detail ? detail->Child("Errors") : nullptr;
    const XmlElement* item = errors ? errors->Child("ErrorInfo") : nullptr;
    // The attribute is read as hexadecimal, with or without a leading 0x: "80004005" gives
    // 0x80004005.
    return item ? static_cast<uint32_t>(strtoul(item->AttributeOr("code", "0").c_str(), nullptr, 16)) : 0;
  }
};

// Sends requests to one server. It keeps just the base address, the credentials and the timeout;
// every Post opens an HTTP client of its own, so no connection is carried from one call to the
// next.
class SoapTestClient {
 public:
  explicit SoapTestClient(const KbServer& server) : base_(server.BaseUrl()) {}
  /// For a server reached by its base address ("http://127.0.0.1:N/").
  explicit SoapTestClient(std::string base_url) : base_(std::move(base_url)) {}

  /// Credentials sent with every later request ("" for none).
  void SetCredentials(std::string_view login, std::string_view password) {
    auth_ = login.empty() ? std::string() : BasicHeader(login, password);
  }

  /// How long one request may take, in milliseconds (5 s unless set).
  void SetTimeout(unsigned long milliseconds) { timeout_ms_ = milliseconds; }

  // The namespace chooses the endpoint: kReportNs goes to the report path, any other to the
  // service path. The action is named twice, in the envelope and in the SOAPAction header, as
  // "#Version" for Version.
  Answer Call(std::string_view action, const Params& params, std::string_view ns = kServiceNs) const {
    return Post(ns == kReportNs ? ReportPath() : ServicePath(), Envelope(ns, action, params),
                "SOAPAction: \"#" + std::string(action) + "\"\r\n");
  }

  // Sends any body to any path, for requests that Envelope wouldn't write. The path must begin
  // with "/": its first character is dropped because the base address ends in a slash. Extra
  // headers must each end with a line break, since the credentials are appended right after them.
  Answer Post(const std::string& path_and_query, const std::string& body, std::string headers = "",
              std::string method = "POST") const {
    zelvo::net::SocketHttpClient client;
    client.SetTimeout(timeout_ms_);
    zelvo::net::SocketRequest request{.method = std::move(method),
                                      .extra_headers = headers + auth_,
                                      .content_type = "text/xml; charset=utf-8",
                                      .body = body};
    Answer answer;
    answer.hr = client.Navigate(base_ + path_and_query.substr(1), request);
    answer.status = client.GetStatus();
    answer.body = std::string(client.answer().Body());
    if (const std::string* value = client.answer().Header("WWW-Authenticate"))
      answer.www_authenticate = *value;
    // Only a body that starts like XML is parsed. A parse error isn't reported here: the raw text
    // stays in body for the test to look at.
    std::string error;
    if (answer.status > 0 && !answer.body.empty() && answer.body.front() == '<')
      ParseXmlBytes(answer.body, &answer.root, &error);
    return answer;
  }

  static std::string ServicePath() { return std::string(kServicePath) + "?" + kServiceQuery; }
  static std::string ReportPath() { return std::string(kReportPath) + "?" + kReportQuery; }

 private:
  std::string base_;
  std::string auth_;
  unsigned long timeout_ms_ = 5000;
};

/// A plain object record in the administration state (or another state).
inline ObjectRecord MakeObject(const ZID& id, const ZID& cls, std::string_view name, const ZID& parent,
                               const ZID& state = kAdminStateId) {
  ObjectRecord record;
  record.mask = ZMASK_ALL_REQUIRED;
  record.id = id;
  record.state = state;
  record.parent = parent;
  record.cls = cls;
  record.SetUtf8(ZPart::kName, name);
  return record;
}

// A relation is an object record with an empty name and a child set; the ends are given as parent
// first, then child.
inline ObjectRecord MakeRelation(const ZID& id, const ZID& cls, const ZID& parent, const ZID& child,
                                 const ZID& state = kAdminStateId) {
  ObjectRecord record = MakeObject(id, cls, "", parent, state);
  record.child = child;
  return record;
}

/// A data folder of its own for a server on disk, under the system's temporary folder, named
/// after what and the process; removed (with what it holds) when made and when let go.
class ScratchFolder {
 public:
  explicit ScratchFolder(std::string_view what)
      : path_(std::filesystem::temp_directory_path() /
              ("kbserver-" + std::string(what) + "-" + std::to_string(getpid()))) {
    // Clears the leftovers of an earlier process with the same id; the folder itself isn't created
    // here. Two objects with the same what in one process share one path, and the second would
    // empty the first's folder.
    std::filesystem::remove_all(path_);
  }
  // Declare the folder before the server that uses it: locals are destroyed in reverse order, so
  // the server is then gone before its files are removed.
  ~ScratchFolder() { std::filesystem::remove_all(path_); }
  // A copy would remove the folder on its own end while the original still used it.
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

/// A deterministic identifier for tests.
inline ZID TestId(std::string_view name) {
  // The same name gives the same identifier in every run, and the "test:" in front keeps these
  // names apart from others such as "synthetic:1:2500".
  return IdFromName("test:" + std::string(name));
}

}  // namespace zelvo::kbserver::testing
