// The sample knowledge base: a readable XML file (sample/muestra.xml in the source tree) that
// the server turns into object records.
//
//   <KnowledgeBase>
//     <Object key="k" class=".fld" name="Nombre" [parent="key|Root|Admin|hex id"]
//             [description=".."] [keywords=".."] [attributes="n"] [format=".tbl"]
//             [created="dd/MM/yyyy HH:mm:ss"] [updated=".."] [deleted=".."]>
//       <Description>..</Description> <Keywords>..</Keywords>
//       <Properties>..property document..</Properties>
//       <Security><Ace user=".." access="0x35151" flags="3" deny="0"/></Security>
//       <Content [file="name beside the sample"] [encoding="utf-8|windows-1252|utf-16|base64"]
//                [repeat="n"]>text, a CDATA section for markup; "{{key}}" stands for the
//                identifier text of a key</Content>
//       <Object ...>  (its parent is the enclosing object unless it names one)
//     </Object>
//     <Relation class=".rcontain" parent="k1" child="k2" [key="k"] [name=".."]/>
//     <Project key="p" name=".." [class=".prj|.hprj|.his"] [parent="Root"]>
//       <Layer of="k" [name=".."] [description=".."]/>   (the object k as the project sees it)
//       <Object ...> <Relation ...>                       (made in the project)
//       <Project ...>                                     (a sub-project, under this one)
//     </Project>
//     <SystemFolder path="System/Config" [key="k"]>  (a system folder, with Properties and the
//                                                    like; its key names it in references)
//   </KnowledgeBase>
//
// Every record starts with a Create entry in its audit trail. A Security part is kept as the
// element's XML text (UTF-8): the object's access control list.
//
// Keys become identifiers that do not change from one load to the next (IdFromName).
#pragma once

#include <string>
#include <vector>

#include "testing/kbserver/object_record.h"

namespace zelvo::kbserver {

/// The sample file of the source tree.
std::string DefaultSamplePath();
/// The identifier of a sample key.
ZID SampleId(std::string_view key);

/// Reads the sample file into records (all dated now). False with *error naming the element
/// that is wrong: an unknown element, a missing class or name, a reference to a key that is
/// not defined, a key defined twice.
bool LoadSample(const std::string& path, double now, std::vector<ObjectRecord>* records, std::string* error);
/// The same from the file's text; Content elements may then name no file.
bool LoadSampleText(std::string_view text, double now, std::vector<ObjectRecord>* records,
                    std::string* error);
/// The same from the text of a file in folder, whose Content elements may name files there.
bool LoadSampleIn(std::string_view text, const std::string& folder, double now,
                  std::vector<ObjectRecord>* records, std::string* error);

/// A format class of outside documents that only the server has, ".desktop" ("Lanzador de
/// escritorio"), and "Lanzador", an object of that format beside presentation (the sample's
/// "dc.presentacion" record, which both are made from) with a launcher's text as its content:
/// what a client that knows only its built-in formats cannot make. The class comes first.
std::vector<ObjectRecord> ServerOnlyFormatRecords(const ObjectRecord& presentation);

}  // namespace zelvo::kbserver
