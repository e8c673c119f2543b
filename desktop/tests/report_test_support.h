// What the tests of the change report and of the apply command share: properties as the
// stand-in server keeps them, identifier texts, a wait for report names of their own, and a
// workspace that refuses one of its flushes.
#pragma once

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/shared/zshared.h"
#include "desktop/src/html_report.h"
#include "interfaces/zio/zio.h"
#include "kbclient/tests/forwarding_workspace.h"
#include "platform/com/bstr.h"
#include "platform/sys/text.h"

namespace zelvo::desktop::report_testing {

/// The properties of a record holding the given (name, value) texts.
inline std::string PropertiesXml(const std::vector<std::pair<std::string, std::string>>& values) {
  std::string xml = "<Properties>";
  for (const auto& [name, value] : values) {
    xml += "<Property name=\"" + name + "\" value=\"";
    html_report::AppendEscaped(value, &xml);
    xml += "\" type=\"String\"/>";
  }
  return xml + "</Properties>";
}

/// The value the properties of a record give name; nullopt when they have no such property.
inline std::optional<std::string> PropertyIn(const std::string& xml, const std::string& name) {
  const size_t at = xml.find("name=\"" + name + "\"");
  if (at == std::string::npos) return std::nullopt;
  const size_t start = xml.rfind('<', at);
  const size_t end = xml.find('>', at);
  const std::string element = xml.substr(start, end - start);
  const size_t value = element.find("value=\"");
  if (value == std::string::npos) return std::nullopt;
  return element.substr(value + 7, element.find('"', value + 7) - value - 7);
}

/// The 32 hexadecimal digits of an identifier.
inline std::string IdHex(const ZID& id) {
  Bstr text;
  ZIdToText(id, text.Out(), false);
  return Utf16ToUtf8(text.View());
}

/// Waits until the clock's second changes, so a new per-apply report gets a name of its own.
inline void WaitForNextSecond() {
  const std::time_t now = std::time(nullptr);
  while (std::time(nullptr) == now) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

/// A workspace as the client gives it, but its flush number refuse_at (from 1) answers the
/// refusal of a history state (0xC100004A) instead of flushing. In a report that sets the
/// portal link, flush 1 takes the link and flush 2 the cleared values.
class RefusingWorkspace final : public kbclient_test::ForwardingWorkspace<RefusingWorkspace> {
 public:
  RefusingWorkspace(IZWorkspace* inner, int refuse_at) : ForwardingWorkspace(inner), refuse_at_(refuse_at) {}

  HRESULT STDMETHODCALLTYPE Flush() override {
    if (++flushes_ == refuse_at_) return ZRaise(ZIO_E_HISTORY_FLUSH);
    return inner_->Flush();
  }

 private:
  int refuse_at_;
  int flushes_ = 0;
};

}  // namespace zelvo::desktop::report_testing
