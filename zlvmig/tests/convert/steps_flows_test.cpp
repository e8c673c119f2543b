// The flow steps: a procedure's flow diagram read back by the FlowChart diagram type, flows as
// objects with their ".rflw" connections and ".flw" relations, and damaged manuals whose bad
// flows or diagrams are reported while the rest converts.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "interfaces/zdiagram/zdiagram_classes.h"
#include "interfaces/zxmldgm/zxmldgm.h"
#include "zlvmig/src/zlv_tables.h"
#include "zlvmig/tests/convert/late_steps_fixture.h"

namespace zelvo::zlvmig::testing {
namespace {

/// A procedure whose grid holds two activities and a system, a form and a message, and three
/// flows: "Circuito" of two components (the form and the message), "Recordatorio" of none and
/// "Copia" of one (the form). "Circuito" and "Recordatorio" connect the same two component
/// links; "Circuito" and "Copia" too (the other pair).
constexpr char kFlowsManual[] = R"({
  "records": [
    {"id": "version", "version": 1536},
    {"id": "procedure", "object": {"type": 0, "group": 1, "name": "Facturación", "created": [20031205, 93000],
                                   "modified": [20040101, 120000]}},
    {"id": "emit", "object": {"type": 0, "group": 2, "name": "Emitir factura", "created": [20031205, 93000],
                              "modified": [20040101, 120000]}},
    {"id": "collect", "object": {"type": 0, "group": 2, "name": "Cobrar", "created": [20031205, 93000],
                                 "modified": [20040101, 120000]}},
    {"id": "system", "object": {"type": 3, "group": 1, "name": "Sistema Contable", "created": [20031205, 93000],
                                "modified": [20040101, 120000]}},
    {"id": "form", "object": {"type": 5, "group": 0, "name": "Factura", "created": [20031205, 93000],
                              "modified": [20040101, 120000]}},
    {"id": "message", "object": {"type": 5, "group": 1, "name": "Aviso", "created": [20031205, 93000],
                                 "modified": [20040101, 120000]}},
    {"id": "circuit", "object": {"type": 4, "group": 0, "name": "Circuito", "created": [20031205, 93000],
                                 "modified": [20040101, 120000]}},
    {"id": "reminder", "object": {"type": 4, "group": 0, "name": "Recordatorio", "created": [20031205, 93000],
                                  "modified": [20040101, 120000]}},
    {"id": "copy", "object": {"type": 4, "group": 0, "name": "Copia", "created": [20031205, 93000],
                              "modified": [20040101, 120000]}},
    {"id": "at-emit", "type": 10021, "size": 8, "fields": [{"at": 2, "u16": 3}, {"at": 4, "u16": 5}]},
    {"id": "at-collect", "type": 10021, "size": 8, "fields": [{"at": 2, "u16": 4}, {"at": 4, "u16": 7}]},
    {"id": "at-system", "type": 10021, "size": 8, "fields": [{"at": 2, "u16": 4}, {"at": 4, "u16": 5}]},
    {"id": "circuit-form", "type": 10021, "size": 8},
    {"id": "circuit-message", "type": 10021, "size": 8},
    {"id": "copy-form", "type": 10021, "size": 8},
    {"id": "c1", "type": 10026, "fields": [{"at": 0, "u16": 0}, {"at": 2, "u16": 1}, {"at": 4, "text": "Factura emitida"}]},
    {"id": "c2", "type": 10026, "fields": [{"at": 0, "u16": 1}, {"at": 2, "u16": 0}, {"at": 4, "text": ""}]},
    {"id": "c3", "type": 10026, "fields": [{"at": 0, "u16": 1}, {"at": 2, "u16": 1}, {"at": 4, "text": "Recordar"}]},
    {"id": "c4", "type": 10026, "fields": [{"at": 0, "u16": 0}, {"at": 2, "u16": 0}, {"at": 4, "text": "Copia enviada"}]}
  ],
  "sets": [
    {"set": 20030, "owner": "procedure", "members": ["at-emit", "at-collect", "at-system"]},
    {"set": 20031, "owner": "emit", "members": ["at-emit"]},
    {"set": 20031, "owner": "collect", "members": ["at-collect"]},
    {"set": 20031, "owner": "system", "members": ["at-system"]},
    {"set": 20030, "owner": "circuit", "members": ["circuit-form", "circuit-message"]},
    {"set": 20030, "owner": "copy", "members": ["copy-form"]},
    {"set": 20031, "owner": "form", "members": ["circuit-form", "copy-form"]},
    {"set": 20031, "owner": "message", "members": ["circuit-message"]},
    {"set": 20034, "owner": "circuit", "members": ["c1", "c2"]},
    {"set": 20034, "owner": "reminder", "members": ["c3"]},
    {"set": 20034, "owner": "copy", "members": ["c4"]},
    {"set": 20032, "owner": "at-emit", "members": ["c1", "c3"]},
    {"set": 20032, "owner": "at-collect", "members": ["c2", "c4"]},
    {"set": 20033, "owner": "at-collect", "members": ["c1", "c3"]},
    {"set": 20033, "owner": "at-system", "members": ["c2", "c4"]}
  ]
})";

/// What a ".flw" relation says: its connection's ends, the object that flows and its content.
std::string Attribute(const std::string& content, const std::string& name) {
  // The leading blank and the trailing =" make the search match a whole attribute name. Asked for
  // "Alternate", it looks for ' Alternate="' and so passes over ' AlternateText="', whose name
  // goes on where the equals sign should be.
  const std::string start = " " + name + "=\"";
  const size_t at = content.find(start);
  if (at == std::string::npos) return "<none>";
  // The search for the closing quote starts after the opening one, which is the last character of
  // start. For ' Legend="Recordar"' found at 0, start has 9 characters, the closing quote is at 17
  // and the value has 17 - 0 - 9 = 8 characters. The value is returned as it stands in the
  // content, with no escapes undone.
  const size_t end = content.find('"', at + start.size());
  return content.substr(at + start.size(), end - at - start.size());
}

using StepsFlowsTest = LateStepsTest;

// Follows the four 10026 records of kFlowsManual to the server. Set 20032 gives a record its
// source link, 20033 its target link and 20034 its flow. c1 and c3 run from at-emit to at-collect,
// c2 and c4 from at-collect to at-system, so four records end as two ".rflw" connections carrying
// four ".flw" relations.
TEST_F(StepsFlowsTest, FlowsBecomeConnectionsAndFlowRelationsWithTheirAttributes) {
  VARIANT_BOOL result = VARIANT_FALSE;
  // The conversion is a fatal assertion because everything below reads what it left on the server.
  // S_OK is asked for exactly: S_FALSE, which the damaged manuals further down give, is also a
  // success code and would pass a plain SUCCEEDED check.
  ASSERT_HR(S_OK, Convert(Build(kFlowsManual), &result)) << TransferLog();
  EXPECT_EQ(VARIANT_TRUE, result);

  // One connection per pair of component links, whichever flows cross it.
  EXPECT_EQ((std::multiset<std::string>{"Emitir factura > Cobrar", "Cobrar > Sistema Contable"}),
            Relations(u".rflw"));
  // One ".flw" per connection and origin: the flow's own object, or the only component of a
  // flow that has one; its content holds the connection's attributes.
  struct Flow {
    // Written "source > target", in the same form as the string ends built in the loop below,
    // since the two are compared as text.
    std::string connection;
    // The name of the object at the child end of the ".flw". For "Copia", whose only component is
    // the form, that is "Factura" and not the flow's own name.
    std::string origin;
    std::string legend;
    // Comes from the number at offset 2 of the 10026 record, not from the first one: c1 has 0 at
    // offset 0 and 1 at offset 2, and its row expects Alternate 1 and AlternateText 0.
    std::string alternate;
    // Comes from the number at offset 0 of the record: c2 has 1 there and 0 at offset 2, which
    // gives AlternateText 1 and Alternate 0.
    std::string alternate_text;
  };
  // The rows cover the four combinations of the two flags: 1/0, 1/1, 0/1 and 0/0. Exchanging the
  // two fields in the converter would break the first and the third row, while the other two would
  // still pass.
  const Flow kFlows[] = {
      {"Emitir factura > Cobrar", "Circuito", "Factura emitida", "1", "0"},
      {"Emitir factura > Cobrar", "Recordatorio", "Recordar", "1", "1"},
      // An empty legend writes no attribute.
      {"Cobrar > Sistema Contable", "Circuito", "<none>", "0", "1"},
      {"Cobrar > Sistema Contable", "Factura", "Copia enviada", "0", "0"},
  };
  std::vector<ComPtr<IZObject>> flows = Read(u".flw");
  // With this count and exactly one match per row below, expected rows and stored relations pair
  // off one to one, so an extra ".flw" cannot go unnoticed. It is fatal because the rows mean
  // little once the totals differ.
  ASSERT_EQ(std::size(kFlows), flows.size());
  for (const Flow& expected : kFlows) {
    SCOPED_TRACE(expected.connection + " / " + expected.origin);
    int seen = 0;
    for (ComPtr<IZObject>& flow : flows) {
      // A ".flw" hangs from its connection: its parent is the ".rflw" relation, and that
      // relation's own parent and child are the two objects the flow runs between. The ends are
      // therefore reached in two steps.
      ComPtr<IZObject> connection;
      ASSERT_HR(S_OK, flow->GetObject(ZMASK_PARENT, connection.Out()));
      const std::string ends =
          NameAt(connection.Get(), ZMASK_PARENT) + " > " + NameAt(connection.Get(), ZMASK_CHILD);
      // Both parts of the key are needed. "Emitir factura > Cobrar" is shared by "Circuito" and
      // "Recordatorio", and "Circuito" also crosses "Cobrar > Sistema Contable", so neither the
      // connection nor the origin alone picks out one relation.
      if (ends != expected.connection || NameAt(flow.Get(), ZMASK_CHILD) != expected.origin) continue;
      ++seen;
      const std::string content = ContentOf(flow.Get());
      EXPECT_NE(std::string::npos, content.find("<ZFlow")) << content;
      EXPECT_EQ(expected.legend, Attribute(content, "Legend")) << content;
      EXPECT_EQ(expected.alternate, Attribute(content, "Alternate")) << content;
      EXPECT_EQ(expected.alternate_text, Attribute(content, "AlternateText")) << content;
    }
    // Zero means that the relation was not made or has other ends; two would mean that the same
    // flow was tied to its connection twice. The attribute checks above run only for a match, so
    // without this line a row that matches nothing would pass silently.
    EXPECT_EQ(1, seen);
  }

  // A flow of two components gathers them; flows of fewer are messages in their own folders.
  struct Placed {
    // The class depends on the number of components: "Circuito" has two in set 20030 and becomes
    // ".objfld", while "Recordatorio" with none and "Copia" with one become ".msg".
    const char16_t* cls;
    const char* name;
    // The name of the parent object. It also tells the two kinds of message apart: a flow of no
    // component goes to "Flujos convertidos", a flow of one to "Flujos eliminados".
    const char* folder;
  };
  const Placed kPlaced[] = {
      {u".objfld", "Circuito", "Flujos"},
      {u".msg", "Recordatorio", "Flujos convertidos"},
      {u".msg", "Copia", "Flujos eliminados"},
  };
  for (const Placed& placed : kPlaced) {
    SCOPED_TRACE(placed.name);
    ComPtr<IZObject> object = Named(placed.cls, placed.name);
    // Fatal, since the next line passes the object on to be read.
    ASSERT_TRUE(object);
    EXPECT_EQ(placed.folder, NameAt(object.Get(), ZMASK_PARENT));
  }
  // The whole multiset is compared, so this also says that "Copia" gets no ".rcompound" to its
  // single component "Factura". That form is reached through the origin of the ".flw" instead.
  EXPECT_EQ((std::multiset<std::string>{"Circuito > Factura", "Circuito > Aviso"}), Relations(u".rcompound"));
  EXPECT_EQ(std::string::npos, TransferLog().find("Error")) << TransferLog();
  // The debug log traces each diagram and each set of attributes made (one per ".flw").
  const std::string trace = ReadWholeFile(DefaultDebugLogPath());
  // Counts the places where line occurs in the trace. The callers end their text with a line
  // break, so a line that carries on after the operation's name, with arguments for example, is
  // not counted.
  auto count = [&](const std::string& line) {
    size_t n = 0;
    for (size_t at = trace.find(line); at != std::string::npos; at = trace.find(line, at + 1)) ++n;
    return n;
  };
  // One begin and one end, because the manual has a single procedure and so a single flow diagram.
  // Comparing both counts also shows that the operation was left with success each time it was
  // entered.
  EXPECT_EQ(1u, count("begin: CZZLVConvert::CreateDgmFlows\n")) << trace;
  EXPECT_EQ(1u, count("end: CZZLVConvert::CreateDgmFlows hr=0x0\n")) << trace;
  EXPECT_EQ(4u, count("begin: CZZLVConvert::ConvertFlwAttributes\n")) << trace;
  EXPECT_EQ(4u, count("end: CZZLVConvert::ConvertFlwAttributes hr=0x0\n")) << trace;
}

// Reads the same manual's diagram in two ways: first the stored content as a plain table, for the
// size of the grid, then the whole procedure through the FlowChart type, for the position of each
// node and the flows between them. The second reading needs the connections and ".flw" relations
// as well as the table.
TEST_F(StepsFlowsTest, TheFlowChartTypeReadsTheDiagramWithItsCellsAndFlows) {
  VARIANT_BOOL result = VARIANT_FALSE;
  ASSERT_HR(S_OK, Convert(Build(kFlowsManual), &result)) << TransferLog();
  ComPtr<IZObject> procedure = Named(u".pr", "Facturación");
  ASSERT_TRUE(procedure);
  ZID format{};
  ASSERT_HR(S_OK, procedure->GetId(ZMASK_FORMAT, &format));
  // The object's format tells which kind of content it holds; ".fc" marks the flow diagram. The
  // tests on refused diagrams below use the same mark to tell whether a procedure got one.
  EXPECT_TRUE(InlineIsEqualZID(ZIdKey(".fc"), format));
  // Components at columns 3 and 4, rows 5 to 7: a table of three rows and two columns.
  ComPtr<IZXMLTable> table;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZXMLTable, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZXMLTable>(),
                                   table.OutVoid()));
  ComPtr<IStream> content;
  ASSERT_HR(S_OK, BytesToStream(ContentOf(procedure.Get()), content.Out()));
  ASSERT_HR(S_OK, table->Load(content.Get()));
  LONG rows = 0, columns = 0;
  ASSERT_HR(S_OK, table->GetRows(&rows));
  ASSERT_HR(S_OK, table->GetColumns(&columns));
  // The grid is cut to the span in use, not to the cells that are filled: rows 5 to 7 give 7 - 5 +
  // 1 = 3, although no component stands in row 6. Columns 3 and 4 give 2.
  EXPECT_EQ(3, rows);
  EXPECT_EQ(2, columns);

  ComPtr<IZDiagram> diagram;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZDgmFlowChart, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZDiagram>(),
                                   diagram.OutVoid()));
  ASSERT_HR(S_OK, diagram->putref_Workspace(reader_.Get()));
  ASSERT_HR(S_OK, diagram->CreateFromObject(procedure.Get(), nullptr, nullptr));
  ComPtr<IZDgmObject> root;
  ASSERT_HR(S_OK, diagram->get_Root(root.Out()));
  ComPtr<IZDgmBrowser> browser;
  ASSERT_HR(S_OK, root->QueryInterface(IidOf<IZDgmBrowser>(), browser.OutVoid()));
  ComPtr<IZDgmObjects> children;
  ASSERT_HR(S_OK, browser->get_Children(children.Out()));
  LONG count = 0;
  ASSERT_HR(S_OK, children->get_Count(&count));

  // Each node in its cell (x = column, y = row, counted from the grid's first), and the flows
  // that leave it: their target and legend.
  std::map<std::string, std::string> cells;
  // A multiset, because two flows may run between the same nodes; with equal legends they would be
  // equal strings, and a set would hide one of them.
  std::multiset<std::string> flows;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZDgmObject> node;
    ASSERT_HR(S_OK, children->get_Item(i, node.Out()));
    ComPtr<IZObject> user;
    ASSERT_HR(S_OK, node->get_UserObject(user.Out()));
    // ZMASK_ID asks NameAt for the name of the object itself, where ZMASK_PARENT and ZMASK_CHILD
    // ask for the name of the object at that end.
    const std::string name = NameAt(user.Get(), ZMASK_ID);
    ComPtr<IZPoint> point;
    ASSERT_HR(S_OK, node->QueryInterface(IidOf<IZPoint>(), point.OutVoid()));
    // Starts outside the grid, so that a GetPoint that succeeds without filling the point cannot
    // be taken for the cell 0,0, which is a valid answer here.
    tagPOINT at{-1, -1};
    ASSERT_HR(S_OK, point->GetPoint(&at));
    // The manual's positions less the smallest column 3 and the smallest row 5: "Cobrar" at column
    // 4, row 7 becomes 1,2 and "Sistema Contable" at column 4, row 5 becomes 1,0.
    cells[name] = std::to_string(at.x) + "," + std::to_string(at.y);
    ComPtr<IZDgmFlows> node_flows;
    ASSERT_HR(S_OK, node->QueryInterface(IidOf<IZDgmFlows>(), node_flows.OutVoid()));
    ComPtr<IZDgmObjects> outer;
    // Only outgoing flows are gathered, so each flow is met once, at its source. "Sistema
    // Contable" is only a target: it must still answer the call, with a count of zero.
    ASSERT_HR(S_OK, node_flows->get_OuterFlows(outer.Out()));
    LONG outer_count = 0;
    ASSERT_HR(S_OK, outer->get_Count(&outer_count));
    for (LONG j = 0; j < outer_count; ++j) {
      ComPtr<IZDgmObject> item;
      ASSERT_HR(S_OK, outer->get_Item(j, item.Out()));
      ComPtr<IZDgmFlow> flow;
      ASSERT_HR(S_OK, item->QueryInterface(IidOf<IZDgmFlow>(), flow.OutVoid()));
      ComPtr<IZDgmObject> target;
      ASSERT_HR(S_OK, flow->get_Target(target.Out()));
      ComPtr<IZObject> target_object;
      ASSERT_HR(S_OK, target->get_UserObject(target_object.Out()));
      Bstr legend;
      // Any success code will do here, unlike the exact S_OK asked for elsewhere in the loop,
      // because one of the flows has no legend stored at all.
      EXPECT_TRUE(SUCCEEDED(flow->get_Legend(legend.Out())));
      flows.insert(name + " > " + NameAt(target_object.Get(), ZMASK_ID) + " " + Utf8(legend));
    }
  }
  const std::map<std::string, std::string> expected_cells = {
      {"Emitir factura", "0,0"}, {"Sistema Contable", "1,0"}, {"Cobrar", "1,2"}};
  EXPECT_EQ(expected_cells, cells);
  // The two connections are shown as four flows, one per ".flw". The entry that ends in a blank is
  // c2: the blank before the legend is written even when the legend is empty.
  EXPECT_EQ((std::multiset<std::string>{"Emitir factura > Cobrar Factura emitida",
                                        "Emitir factura > Cobrar Recordar", "Cobrar > Sistema Contable ",
                                        "Cobrar > Sistema Contable Copia enviada"}),
            flows);
}

/// A flow that names a component the conversion never made (an object of a type without a
/// class) and a connection from it, and a sound flow after it in key order between two activities.
constexpr char kMissingComponentManual[] = R"({
  "records": [
    {"id": "version", "version": 1536},
    {"id": "procedure", "object": {"type": 0, "group": 1, "name": "Cobranzas", "created": [20031205, 93000],
                                   "modified": [20040101, 120000]}},
    {"id": "collect", "object": {"type": 0, "group": 2, "name": "Cobrar", "created": [20031205, 93000],
                                 "modified": [20040101, 120000]}},
    {"id": "register", "object": {"type": 0, "group": 2, "name": "Registrar", "created": [20031205, 93000],
                                  "modified": [20040101, 120000]}},
    {"id": "ghost", "object": {"type": 7, "group": 0, "name": "Fantasma", "created": [20031205, 93000],
                               "modified": [20040101, 120000]}},
    {"id": "form", "object": {"type": 5, "group": 0, "name": "Recibo", "created": [20031205, 93000],
                              "modified": [20040101, 120000]}},
    {"id": "broken", "object": {"type": 4, "group": 0, "name": "Roto", "created": [20031205, 93000],
                                "modified": [20040101, 120000]}},
    {"id": "sound", "object": {"type": 4, "group": 0, "name": "Sano", "created": [20031205, 93000],
                               "modified": [20040101, 120000]}},
    {"id": "at-collect", "type": 10021, "size": 8, "fields": [{"at": 2, "u16": 0}, {"at": 4, "u16": 0}]},
    {"id": "at-ghost", "type": 10021, "size": 8, "fields": [{"at": 2, "u16": 1}, {"at": 4, "u16": 0}]},
    {"id": "at-register", "type": 10021, "size": 8, "fields": [{"at": 2, "u16": 2}, {"at": 4, "u16": 0}]},
    {"id": "broken-form", "type": 10021, "size": 8},
    {"id": "broken-ghost", "type": 10021, "size": 8},
    {"id": "c1", "type": 10026, "fields": [{"at": 4, "text": "Roto"}]},
    {"id": "c2", "type": 10026, "fields": [{"at": 4, "text": "Sano"}]}
  ],
  "sets": [
    {"set": 20030, "owner": "procedure", "members": ["at-collect", "at-ghost", "at-register"]},
    {"set": 20031, "owner": "collect", "members": ["at-collect"]},
    {"set": 20031, "owner": "register", "members": ["at-register"]},
    {"set": 20031, "owner": "ghost", "members": ["at-ghost"]},
    {"set": 20030, "owner": "broken", "members": ["broken-form", "broken-ghost"]},
    {"set": 20031, "owner": "form", "members": ["broken-form"]},
    {"set": 20031, "owner": "ghost", "members": ["broken-ghost"]},
    {"set": 20034, "owner": "broken", "members": ["c1"]},
    {"set": 20034, "owner": "sound", "members": ["c2"]},
    {"set": 20032, "owner": "at-ghost", "members": ["c1"]},
    {"set": 20032, "owner": "at-collect", "members": ["c2"]},
    {"set": 20033, "owner": "at-collect", "members": ["c1"]},
    {"set": 20033, "owner": "at-register", "members": ["c2"]}
  ]
})";

// "Fantasma" is both a cell of the procedure's grid and the second component of "Roto", and c1
// starts at that cell. One object that was never made thus touches the component relations, the
// connections and the diagram, and each is checked in turn.
TEST_F(StepsFlowsTest, AFlowNamingAMissingComponentIsReportedAndTheRestConverts) {
  VARIANT_BOOL result = VARIANT_FALSE;
  EXPECT_HR(S_FALSE, Convert(Build(kMissingComponentManual), &result));
  // What converted is kept; the run's flag is false, as its S_FALSE says.
  EXPECT_EQ(VARIANT_FALSE, result);
  const std::string log = TransferLog();
  // The log is compared as single bytes: \xF3 is the accented o in Latin-1, while this source file
  // is UTF-8. A hexadecimal escape runs on for as long as hexadecimal digits follow, so the text
  // works only because an n or a blank comes next.
  EXPECT_NE(std::string::npos,
            FindLinePair(log, "Error creando relaci\xF3n. No se encontr\xF3 el hijo: ", "Indefinido: Fantasma"))
      << log;
  EXPECT_NE(std::string::npos, FindLinePair(log, "Error creando Flujos: ", "Flujo: Roto")) << log;
  // The whole log is searched, not just line pairs: no message of any kind may name the sound
  // flow.
  EXPECT_EQ(std::string::npos, log.find("Flujo: Sano")) << log;
  // The broken flow keeps what it made before its connection failed; the sound one is whole.
  EXPECT_EQ((std::multiset<std::string>{"Roto > Recibo"}), Relations(u".rcompound"));
  // The only connection is that of c2. c1 has no object at its source end, so no relation stands
  // for it, not even one with an empty end.
  EXPECT_EQ((std::multiset<std::string>{"Cobrar > Registrar"}), Relations(u".rflw"));
  // The lambda is called on the spot to build the list inside the comparison. It joins three names
  // per ".flw": source, target and origin. "Sano" has no components, so the origin is the flow's
  // own object.
  EXPECT_EQ((std::multiset<std::string>{"Cobrar > Registrar > Sano"}), [&] {
    std::multiset<std::string> found;
    for (ComPtr<IZObject>& flow : Read(u".flw")) {
      ComPtr<IZObject> connection;
      // Not a fatal assertion: those of GoogleTest leave the function with a plain return, which
      // does not compile in a lambda that returns a value.
      EXPECT_HR(S_OK, flow->GetObject(ZMASK_PARENT, connection.Out()));
      found.insert(NameAt(connection.Get(), ZMASK_PARENT) + " > " + NameAt(connection.Get(), ZMASK_CHILD) +
                   " > " + NameAt(flow.Get(), ZMASK_CHILD));
    }
    return found;
  }());
  // The grid keeps a cell for the missing component: the zero identifier.
  ComPtr<IZObject> procedure = Named(u".pr", "Cobranzas");
  ASSERT_TRUE(procedure);
  const std::string grid = ContentOf(procedure.Get());
  // "Fantasma" stood at column 1, between "Cobrar" at 0 and "Registrar" at 2. Keeping its cell
  // keeps the positions of its neighbours as they were in the manual.
  EXPECT_NE(std::string::npos, grid.find("00000000000000000000000000000000")) << grid;
}

/// A flow of two components whose first is a record too short to read as an object.
constexpr char kUnreadableComponentManual[] = R"({
  "records": [
    {"id": "version", "version": 1536},
    {"id": "form", "object": {"type": 5, "group": 0, "name": "Recibo", "created": [20031205, 93000],
                              "modified": [20040101, 120000]}},
    {"id": "flow", "object": {"type": 4, "group": 0, "name": "Circuito", "created": [20031205, 93000],
                              "modified": [20040101, 120000]}},
    {"id": "short", "type": 10003, "hex": "0100000041"},
    {"id": "flow-short", "type": 10021, "size": 8},
    {"id": "flow-form", "type": 10021, "size": 8}
  ],
  "sets": [
    {"set": 20030, "owner": "flow", "members": ["flow-short", "flow-form"]},
    {"set": 20031, "owner": "short", "members": ["flow-short"]},
    {"set": 20031, "owner": "form", "members": ["flow-form"]}
  ]
})";

// A component that cannot be read is that failure, reported with the flow, not a component
// that was not found.
TEST_F(StepsFlowsTest, AnUnreadableComponentIsAReadFailureOfTheFlow) {
  // The record "short" has five bytes, while the other objects are full records. Both links of the
  // flow are sound, so the failure comes from reading the object at the end of the first link and
  // not from following the link.
  VARIANT_BOOL result = VARIANT_FALSE;
  EXPECT_HR(S_FALSE, Convert(Build(kUnreadableComponentManual), &result));
  EXPECT_EQ(VARIANT_FALSE, result);
  const std::string log = TransferLog();
  EXPECT_NE(std::string::npos, FindLinePair(log, "No se pudo agregar la relaci\xF3n con ", "Flujo: Circuito"))
      << log;
  // This is the message the test of "Fantasma" expects for a component that was read but never
  // made. The two causes must stay apart in the log.
  EXPECT_EQ(std::string::npos, log.find("No se encontr\xF3 el hijo")) << log;
  // The flow's own object survives, with the class of a flow of two components, although one of
  // the two could not be read.
  EXPECT_TRUE(Named(u".objfld", "Circuito"));
}

/// Two flows that both name a procedure no other procedure holds, and a form; each connects
/// the procedure to the form.
constexpr char kProcedureComponentManual[] = R"({
  "records": [
    {"id": "version", "version": 1536},
    {"id": "procedure", "object": {"type": 0, "group": 1, "name": "Pedidos", "created": [20031205, 93000],
                                   "modified": [20040101, 120000]}},
    {"id": "form", "object": {"type": 5, "group": 0, "name": "Factura", "created": [20031205, 93000],
                              "modified": [20040101, 120000]}},
    {"id": "circuit", "object": {"type": 4, "group": 0, "name": "Circuito", "created": [20031205, 93000],
                                 "modified": [20040101, 120000]}},
    {"id": "return", "object": {"type": 4, "group": 0, "name": "Retorno", "created": [20031205, 93000],
                                "modified": [20040101, 120000]}},
    {"id": "circuit-procedure", "type": 10021, "size": 8},
    {"id": "circuit-form", "type": 10021, "size": 8},
    {"id": "return-procedure", "type": 10021, "size": 8},
    {"id": "return-form", "type": 10021, "size": 8},
    {"id": "c1", "type": 10026, "fields": [{"at": 4, "text": "Pedido"}]},
    {"id": "c2", "type": 10026, "fields": [{"at": 4, "text": "Devuelto"}]}
  ],
  "sets": [
    {"set": 20030, "owner": "circuit", "members": ["circuit-procedure", "circuit-form"]},
    {"set": 20030, "owner": "return", "members": ["return-procedure", "return-form"]},
    {"set": 20031, "owner": "procedure", "members": ["circuit-procedure", "return-procedure"]},
    {"set": 20031, "owner": "form", "members": ["circuit-form", "return-form"]},
    {"set": 20034, "owner": "circuit", "members": ["c1"]},
    {"set": 20034, "owner": "return", "members": ["c2"]},
    {"set": 20032, "owner": "circuit-procedure", "members": ["c1"]},
    {"set": 20033, "owner": "circuit-form", "members": ["c1"]},
    {"set": 20032, "owner": "return-procedure", "members": ["c2"]},
    {"set": 20033, "owner": "return-form", "members": ["c2"]}
  ]
})";

// "Pedidos" is a component of both flows but stands in no procedure's grid. Both connections need
// an object at their source end, and the test checks that they get the same one.
TEST_F(StepsFlowsTest, AProcedureMetAsAFlowsComponentBecomesOneExternalAgent) {
  VARIANT_BOOL result = VARIANT_FALSE;
  ASSERT_HR(S_OK, Convert(Build(kProcedureComponentManual), &result)) << TransferLog();
  EXPECT_EQ(VARIANT_TRUE, result);
  EXPECT_EQ(std::string::npos, TransferLog().find("Error")) << TransferLog();
  // Made by the first flow, found by the second.
  std::vector<ComPtr<IZObject>> agents = Read(u".ea");
  // Must be fatal: front() on an empty vector is undefined. A count of two would mean that the
  // second flow made an agent of its own.
  ASSERT_EQ(1u, agents.size());
  EXPECT_EQ("Pedidos", NameAt(agents.front().Get(), ZMASK_ID));
  EXPECT_EQ("Procedimientos externos", NameAt(agents.front().Get(), ZMASK_PARENT));
  // A flow holds no procedure: only the forms are its components. The connections end at the
  // agent, one per pair of component links, each tied to its flow.
  EXPECT_EQ((std::multiset<std::string>{"Circuito > Factura", "Retorno > Factura"}),
            Relations(u".rcompound"));
  // Two equal entries, which only a multiset can tell from one. In the first test c1 and c3 share
  // one connection because they use the same pair of links; here each flow has links of its own to
  // the same two objects, so there are two connections.
  EXPECT_EQ((std::multiset<std::string>{"Pedidos > Factura", "Pedidos > Factura"}), Relations(u".rflw"));
  std::multiset<std::string> origins;
  for (ComPtr<IZObject>& flow : Read(u".flw")) origins.insert(NameAt(flow.Get(), ZMASK_CHILD));
  // Each origin is the flow's own object and not "Factura", though the form is its only
  // ".rcompound". The procedure still counts as a component when the origin is chosen.
  EXPECT_EQ((std::multiset<std::string>{"Circuito", "Retorno"}), origins);
}

/// Two procedures with a component each.
constexpr char kTwoProceduresManual[] = R"({
  "records": [
    {"id": "version", "version": 1536},
    {"id": "first", "object": {"type": 0, "group": 1, "name": "Alta", "created": [20031205, 93000],
                               "modified": [20040101, 120000]}},
    {"id": "second", "object": {"type": 0, "group": 1, "name": "Baja", "created": [20031205, 93000],
                                "modified": [20040101, 120000]}},
    {"id": "system", "object": {"type": 3, "group": 1, "name": "Sistema", "created": [20031205, 93000],
                                "modified": [20040101, 120000]}},
    {"id": "in-first", "type": 10021, "size": 8},
    {"id": "in-second", "type": 10021, "size": 8}
  ],
  "sets": [
    {"set": 20030, "owner": "first", "members": ["in-first"]},
    {"set": 20030, "owner": "second", "members": ["in-second"]},
    {"set": 20031, "owner": "system", "members": ["in-first", "in-second"]}
  ]
})";

TEST_F(StepsFlowsTest, AFlowDiagramTheServerRefusesLeavesTheOtherDiagramsAndEarlierObjects) {
  // Must be set before Convert, which runs the conversion that uses it. The fault is injected only
  // after MakeEarlierObjects has returned; injected sooner, it would strike whichever flush came
  // first while those objects were being made.
  LateStepsPrepare() = [this](CZZLVConvert& converter) {
    const HRESULT hr = MakeEarlierObjects(converter);
    // The first flush after the objects is the first procedure's diagram.
    server_.InjectFault(zelvo::kbserver::Fault::Soap(0xC1000015, "Sin permiso", "Flush"));
    return hr;
  };
  VARIANT_BOOL result = VARIANT_FALSE;
  EXPECT_HR(S_FALSE, Convert(Build(kTwoProceduresManual), &result));
  EXPECT_EQ(VARIANT_FALSE, result);
  const std::string log = TransferLog();
  // Only the first procedure is named. The fault carries no condition on the records, so it is the
  // order of the flushes alone that decides which diagram it hits.
  EXPECT_NE(std::string::npos, FindLinePair(log, "Error creando Diagramas de Flujos: ", "Procedimiento: Alta"))
      << log;
  EXPECT_EQ(std::string::npos, log.find("Procedimiento: Baja")) << log;
  struct Case {
    const char* name;
    bool diagram;
  };
  for (const Case& c : {Case{"Alta", false}, Case{"Baja", true}}) {
    SCOPED_TRACE(c.name);
    ComPtr<IZObject> procedure = Named(u".pr", c.name);
    ASSERT_TRUE(procedure);
    ZID format{};
    ASSERT_HR(S_OK, procedure->GetId(ZMASK_FORMAT, &format));
    // Comparing with the flag checks both directions: "Alta" must have neither the format nor the
    // table, so a refused diagram leaves no half behind, and "Baja" must have both.
    EXPECT_EQ(c.diagram, InlineIsEqualZID(ZIdKey(".fc"), format));
    EXPECT_EQ(c.diagram, ContentOf(procedure.Get()).find("<TABLE") != std::string::npos);
  }
  // The system was stored before the refused flush and is not undone with it.
  EXPECT_TRUE(Named(u".si", "Sistema"));
}

// A change of another object left pending, which the server refuses every time it is sent:
// it goes with the first diagram's flush and is lost there, not with every diagram after it.
TEST_F(StepsFlowsTest, AChangeRefusedEveryTimeCostsOnlyTheDiagramItWentWith) {
  LateStepsPrepare() = [this](CZZLVConvert& converter) {
    HRESULT hr = MakeEarlierObjects(converter);
    ZID root{};
    // A failure is carried along in hr instead of returning at once: root stays zero, the record
    // is still built, the creation is skipped, and the record is freed on the common way out.
    if (SUCCEEDED(hr)) hr = converter.RootFolderId(&root);
    // A second "Procesos" under the root: the server refuses the name each time.
    constexpr ZID kFolder = ZIdKey(".fld");
    // The record belongs to the caller and comes from the converter's heap, which is why the same
    // heap is given to ZPersistFree below, whether or not the object was created.
    PZPERSIST record = converter.BuildRecord(&kFolder, nullptr, "Procesos", {}, &root, nullptr);
    if (!record) return E_OUTOFMEMORY;
    ComPtr<IZObject> pending;
    // ws_ is the workspace that Convert hands to the import manager, so this change waits together
    // with the conversion's own. There is no flush here on purpose: the first diagram's flush must
    // be the one that carries it.
    if (SUCCEEDED(hr)) hr = ws_->CreateObject(record, pending.Out());
    (void)ZPersistFree(converter.heap(), record);
    return hr;
  };
  VARIANT_BOOL result = VARIANT_FALSE;
  EXPECT_HR(S_FALSE, Convert(Build(kTwoProceduresManual), &result));
  EXPECT_EQ(VARIANT_FALSE, result);
  const std::string log = TransferLog();
  EXPECT_NE(std::string::npos, FindLinePair(log, "Error creando Diagramas de Flujos: ", "Procedimiento: Alta"))
      << log;
  EXPECT_EQ(std::string::npos, log.find("Procedimiento: Baja")) << log;
  ComPtr<IZObject> procedure = Named(u".pr", "Baja");
  ASSERT_TRUE(procedure);
  // The second diagram shows that the refused change was dropped after the first failure. Had it
  // stayed pending, the flush of "Baja" would have been refused too.
  EXPECT_NE(std::string::npos, ContentOf(procedure.Get()).find("<TABLE"));
  std::multiset<std::string> folders;
  for (ComPtr<IZObject>& folder : Read(u".fld")) folders.insert(NameAt(folder.Get(), ZMASK_ID));
  // Names are kept in a multiset so that a second "Procesos" would count as 2. The one found is
  // the folder the conversion made itself.
  EXPECT_EQ(1u, folders.count("Procesos"));
}

/// Two flows of no component with the same name, both messages under "Flujos convertidos",
/// then a flow whose connection links two activities, and an index entry to the procedure.
constexpr char kDuplicateFlowsManual[] = R"({
  "records": [
    {"id": "version", "version": 1536},
    {"id": "procedure", "object": {"type": 0, "group": 1, "name": "Facturación", "created": [20031205, 93000],
                                   "modified": [20040101, 120000]}},
    {"id": "emit", "object": {"type": 0, "group": 2, "name": "Emitir factura", "created": [20031205, 93000],
                              "modified": [20040101, 120000]}},
    {"id": "collect", "object": {"type": 0, "group": 2, "name": "Cobrar", "created": [20031205, 93000],
                                 "modified": [20040101, 120000]}},
    {"id": "twin-1", "object": {"type": 4, "group": 0, "name": "Duplicado", "created": [20031205, 93000],
                                "modified": [20040101, 120000]}},
    {"id": "twin-2", "object": {"type": 4, "group": 0, "name": "Duplicado", "created": [20031205, 93000],
                                "modified": [20040101, 120000]}},
    {"id": "reminder", "object": {"type": 4, "group": 0, "name": "Recordatorio", "created": [20031205, 93000],
                                  "modified": [20040101, 120000]}},
    {"id": "index", "object": {"type": 8, "group": 0, "name": "Indice General", "created": [20031205, 93000],
                               "modified": [20040101, 120000]}},
    {"id": "at-emit", "type": 10021, "size": 8, "fields": [{"at": 2, "u16": 1}, {"at": 4, "u16": 1}]},
    {"id": "at-collect", "type": 10021, "size": 8, "fields": [{"at": 2, "u16": 2}, {"at": 4, "u16": 1}]},
    {"id": "c1", "type": 10026, "fields": [{"at": 0, "u16": 0}, {"at": 2, "u16": 0}, {"at": 4, "text": "Recordar"}]},
    {"id": "e1", "type": 10022, "size": 4}
  ],
  "sets": [
    {"set": 20030, "owner": "procedure", "members": ["at-emit", "at-collect"]},
    {"set": 20031, "owner": "emit", "members": ["at-emit"]},
    {"set": 20031, "owner": "collect", "members": ["at-collect"]},
    {"set": 20034, "owner": "reminder", "members": ["c1"]},
    {"set": 20032, "owner": "at-emit", "members": ["c1"]},
    {"set": 20033, "owner": "at-collect", "members": ["c1"]},
    {"set": 20024, "owner": "index", "members": ["e1"]},
    {"set": 20025, "owner": "procedure", "members": ["e1"]}
  ]
})";

// The server refuses the second "Duplicado"; that flow alone is lost: the flow after it keeps
// its connection and flow relation, and the index is made.
TEST_F(StepsFlowsTest, ARefusedFlowLeavesTheLaterFlowsAndTheIndexWhole) {
  VARIANT_BOOL result = VARIANT_FALSE;
  EXPECT_HR(S_FALSE, Convert(Build(kDuplicateFlowsManual), &result));
  EXPECT_EQ(VARIANT_FALSE, result);
  const std::string log = TransferLog();
  // Both twins have the same name, so the log cannot tell which one was refused; the number of
  // messages stored below shows that one of them was kept.
  EXPECT_NE(std::string::npos, FindLinePair(log, "Error creando Flujos: ", "Flujo: Duplicado")) << log;
  EXPECT_EQ(std::string::npos, log.find("Flujo: Recordatorio")) << log;
  std::multiset<std::string> messages;
  for (ComPtr<IZObject>& message : Read(u".msg")) {
    messages.insert(NameAt(message.Get(), ZMASK_PARENT) + " > " + NameAt(message.Get(), ZMASK_ID));
  }
  // "Recordatorio" has no components either, so it lands in the same folder as the twins, right
  // after the refusal. That makes it the flow most exposed to a change left over from the one
  // before.
  EXPECT_EQ(
      (std::multiset<std::string>{"Flujos convertidos > Duplicado", "Flujos convertidos > Recordatorio"}),
      messages);
  EXPECT_EQ((std::multiset<std::string>{"Emitir factura > Cobrar"}), Relations(u".rflw"));
  // Fatal, because the next line takes the front of a new reading of the same class.
  ASSERT_EQ(1u, Read(u".flw").size());
  EXPECT_EQ("Recordatorio", NameAt(Read(u".flw").front().Get(), ZMASK_CHILD));
  // The parent end of the index link is "Contenidos", not the name "Indice General" that the index
  // has in the manual.
  EXPECT_EQ((std::multiset<std::string>{"Contenidos > Facturación"}), Relations(u".lnk"));
}

TEST_F(StepsFlowsTest, AGridSpreadOverTooManyCellsIsReportedInsteadOfMade) {
  // Two components 60,000 columns apart would make a table of millions of cells; one of 256
  // columns is still made.
  struct Case {
    const char* name;
    // The column of the second component. The first one gives no position and stands at column 0,
    // so 255 makes 255 - 0 + 1 = 256 columns and 60000 makes 60001. Both values fit the 16-bit
    // field.
    int far_column;
    bool made;
  };
  const Case kCases[] = {{"Cerca", 255, true}, {"Lejos", 60000, false}};
  std::string records, sets;
  for (const Case& c : kCases) {
    const std::string id = c.name;
    // Each piece of records opens with a comma because it follows the version and the system in
    // the array. The array of sets starts empty, so its first piece must go without one. The name
    // doubles as the identifier, which keeps the links of the two procedures apart.
    records += R"(,
    {"id": ")" +
               id + R"(", "object": {"type": 0, "group": 1, "name": ")" + id +
               R"(", "created": [20031205, 93000], "modified": [20040101, 120000]}},
    {"id": ")" +
               id + R"(-near", "type": 10021, "size": 8},
    {"id": ")" +
               id + R"(-far", "type": 10021, "size": 8, "fields": [{"at": 2, "u16": )" +
               std::to_string(c.far_column) + "}]}";
    sets += std::string(sets.empty() ? "" : ",") + R"(
    {"set": 20030, "owner": ")" +
            id + R"(", "members": [")" + id + R"(-near", ")" + id + R"(-far"]},
    {"set": 20031, "owner": "system", "members": [")" +
            id + R"(-near", ")" + id + R"(-far"]})";
  }
  const std::string manual = R"({"records": [{"id": "version", "version": 1536},
    {"id": "system", "object": {"type": 3, "group": 1, "name": "Sistema", "created": [20031205, 93000],
                                "modified": [20040101, 120000]}})" +
                             records + R"(], "sets": [)" + sets + "]}";
  VARIANT_BOOL result = VARIANT_FALSE;
  EXPECT_HR(S_FALSE, Convert(Build(manual), &result));
  const std::string log = TransferLog();
  // The grid that is too wide is reported like a diagram the server refuses, with the same message
  // and the name of the procedure.
  EXPECT_NE(std::string::npos, FindLinePair(log, "Error creando Diagramas de Flujos: ", "Procedimiento: Lejos"))
      << log;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ComPtr<IZObject> procedure = Named(u".pr", c.name);
    ASSERT_TRUE(procedure);
    // Both procedures must exist; they differ only in whether they hold a table. The narrow one
    // shows that the limit does not strike every wide grid, and that one failure does not cost the
    // other diagram.
    EXPECT_EQ(c.made, ContentOf(procedure.Get()).find("<TABLE") != std::string::npos);
  }
}

// Runs the late steps over the complete sample, where flows, index and themes meet in one manual,
// while the tests above take small manuals built for a single case.
TEST_F(StepsFlowsTest, TheSampleManualHasFlowsAnIndexAndThemes) {
  VARIANT_BOOL result = VARIANT_FALSE;
  ASSERT_HR(S_OK, Convert(Build(ReadWholeFile(ZLVMIG_SAMPLE_MANUAL)), &result)) << TransferLog();
  EXPECT_EQ(VARIANT_TRUE, result);
  ComPtr<IZObject> procedure = Named(u".pr", "Cobranza mensual");
  ASSERT_TRUE(procedure);
  EXPECT_NE(std::string::npos, ContentOf(procedure.Get()).find("<TABLE")) << "a flow diagram";
  EXPECT_EQ((std::multiset<std::string>{"Emitir factura > Cobrar", "Cobrar > Recibo"}), Relations(u".rflw"));
  // Three relations over two connections: at least one connection is crossed by more than one
  // flow, as in the first test.
  EXPECT_EQ(3u, Read(u".flw").size());
  EXPECT_EQ(
      (std::multiset<std::string>{"Circuito de la factura > Factura", "Circuito de la factura > Recibo"}),
      Relations(u".rcompound"));
  // The links are compared as one multiset, whichever step made them. "Cobranza mensual" appears
  // under both parents, so the same object may be the target of several links.
  EXPECT_EQ((std::multiset<std::string>{"Facturación y cobranza > Cobranza mensual",
                                        "Facturación y cobranza > Factura", "Cobranza > Cobranza mensual",
                                        "Cobranza > Recibo"}),
            Relations(u".lnk"));
}

}  // namespace
}  // namespace zelvo::zlvmig::testing
