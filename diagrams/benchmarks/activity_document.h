// The activity document the benchmarks over activities share: 5,000 items on three levels
// (fifty items, nine below each and ten below each of those), every tenth invoking one of the
// activity's 500 relations, the others paragraphs of about 210 characters; and the records that
// put it on the stand-in server as "bench.activity" beside the sample.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "common/shared/zshared.h"
#include "platform/com/bstr.h"
#include "platform/sys/text.h"
#include "testing/kbserver/kbserver.h"
#include "testing/kbserver/src/sample.h"

namespace bench_activity {

constexpr int kRelations = 500;
constexpr int kTop = 50, kMiddle = 9, kBottom = 10;  // 50 + 450 + 4,500 items
constexpr int kItems = kTop * (1 + kMiddle * (1 + kBottom));

/// The identifier of a sample-style key as the documents write it.
inline std::string IdText(const std::string& key) {
  Bstr text;
  ZIdToText(zelvo::kbserver::SampleId(key), text.Out(), true);
  return Utf16ToUtf8(text.View());
}

/// Item n: every tenth a "ZObject" naming one of the activity's relations, else a paragraph.
inline std::string Item(int n) {
  char key[33];
  snprintf(key, sizeof key, "%032X", n);
  if (n % 10 == 0) {
    return "<ZObject key=\"" + std::string(key) + "\" nid=\"" +
           IdText("bench.inv:" + std::to_string(n % kRelations)) + "\"/>";
  }
  return "<p key=\"" + std::string(key) + "\">Paso " + std::to_string(n) +
         ": se controla el pedido, se registra el resultado en el sistema de gestión y se avisa al "
         "responsable del área que corresponda para que lo revise antes del despacho.</p>";
}

inline std::string Document() {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Ac><Root/><blockquote>";
  int n = 0;
  for (int a = 0; a < kTop; ++a) {
    xml += Item(n++) + "<blockquote>";
    for (int b = 0; b < kMiddle; ++b) {
      xml += Item(n++) + "<blockquote>";
      for (int c = 0; c < kBottom; ++c) xml += Item(n++);
      xml += "</blockquote>";
    }
    xml += "</blockquote>";
  }
  return xml + "</blockquote></Ac>";
}

/// The records of "bench.activity" (made like the sample's "Registrar pedido", with document
/// as its content) and of its relations "bench.inv:N" (like the sample's invoked system),
/// added to records; false when the server lacks the sample's models.
inline bool AddActivityRecords(const zelvo::kbserver::KbServer& server, const std::string& document,
                               std::vector<zelvo::kbserver::ObjectRecord>* records) {
  using zelvo::kbserver::SampleId;
  auto like_activity = server.Find(SampleId("ac.registrar"), zelvo::kbserver::kAdminStateId);
  auto like_relation = server.Find(SampleId("inv.registrar.sistema"), zelvo::kbserver::kAdminStateId);
  if (!like_activity || !like_relation) return false;
  zelvo::kbserver::ObjectRecord activity = *like_activity;
  activity.id = SampleId("bench.activity");
  activity.SetBytes(ZPart::kContent, document);
  records->push_back(activity);
  for (int i = 0; i < kRelations; ++i) {
    zelvo::kbserver::ObjectRecord relation = *like_relation;
    relation.id = SampleId("bench.inv:" + std::to_string(i));
    relation.parent = activity.id;
    records->push_back(relation);
  }
  return true;
}

}  // namespace bench_activity
