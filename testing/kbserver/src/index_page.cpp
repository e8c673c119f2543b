// What the server answers besides its SOAP endpoints: the page at its root, and the prefix
// under which it answers too.
#include <cstdio>
#include <string>

#include "testing/kbserver/src/service.h"
#include "testing/kbserver/src/xml_tree.h"

namespace zelvo::kbserver {

// Strips slashes at both ends and puts one back in front: "//kb/" becomes "/kb", and "/" or ""
// becomes empty, which LocalPath takes as no prefix. Slashes inside stay.
std::string NormalPrefix(std::string_view prefix) {
  while (!prefix.empty() && prefix.front() == '/') prefix.remove_prefix(1);
  while (!prefix.empty() && prefix.back() == '/') prefix.remove_suffix(1);
  return prefix.empty() ? std::string() : "/" + std::string(prefix);
}

std::string Service::LocalPath(const std::string& path) const {
  if (path.empty()) return "/";
  // A path outside the prefix comes back unchanged rather than refused, so the server answers with
  // and without it.
  if (prefix_.empty() || !path.starts_with(prefix_)) return path;
  const std::string rest = path.substr(prefix_.size());
  if (rest.empty()) return "/";
  // The prefix must end where a path segment ends: with "/kb", "/kb/x" gives "/x", but "/kbx"
  // comes back whole.
  return rest.front() == '/' ? rest : path;
}

HttpOut Service::IndexPage(const HttpIn& request) {
  char version[32];
  // The version is packed as 8, 8 and 16 bits: 0x01020003 prints as "1.2.3".
  snprintf(version, sizeof version, "%u.%u.%u", version_ >> 24, (version_ >> 16) & 0xFF, version_ & 0xFFFF);
  // An unchanged path means the request came without the prefix, so the addresses on the page
  // leave it out too.
  const std::string base = LocalPath(request.path) == request.path ? std::string() : prefix_;
  const std::string service = base + kServicePath + "?" + kServiceQuery;
  const std::string report = base + kReportPath + "?" + kReportQuery;
  std::string body =
      "<!DOCTYPE html>\n<html lang=\"es\"><head><meta charset=\"utf-8\"><title>Servidor de conocimiento "
      "de prueba</title></head>\n<body>\n<h1>Servidor de conocimiento de prueba</h1>\n<p>En servicio. "
      "Versi\xC3\xB3n " +
      std::string(version) + ".</p>\n<ul>\n<li>" + kServiceNs + ": POST <code>" + XmlEscape(service) +
      "</code></li>\n<li>" + kReportNs + ": POST <code>" + XmlEscape(report) +
      "</code></li>\n</ul>\n</body></html>\n";
  HttpOut out;
  out.status = 200;
  out.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
  if (request.method != "HEAD") out.body = std::move(body);
  return out;
}

}  // namespace zelvo::kbserver
