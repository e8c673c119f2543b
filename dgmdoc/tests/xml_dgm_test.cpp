// ZXMLDGM: documents read, written and read again; which interfaces the plain objects answer;
// cycles through links; sources and schemes; registration and calls by name.
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "dgmdoc/tests/shared_levels.h"
#include "dgmdoc/tests/zxmldgm_test_support.h"
#include "platform/com/object_safety.h"
#include "platform/net/http_answer.h"
#include "testing/http/http_test_server.h"

namespace zxmldgm_test {
namespace {

using Strings = std::vector<std::string>;

// The body is put in as it stands, after Name and inside ZDiagram, so it has to be well-formed by
// itself. Tests of the name and the state rely on Mapa and S1.
std::string Doc(const std::string& body) {
  return "<?xml version='1.0'?><ZDiagram State='S1'><Name>Mapa</Name>" + body + "</ZDiagram>";
}

/// Which of the optional interfaces object answers, by name.
Strings InterfacesOf(IZDgmObject* object) {
  struct Entry {
    const char* name;
    IID iid;
  };
  // Answers come out in the order of this table, so an expected list must follow it. Browser
  // stands first, which is why the caller can add it at the front.
  const Entry kEntries[] = {
      {"Browser", IidOf<IZDgmBrowser>()},   {"Point", IidOf<IZPoint>()},
      {"Size", IidOf<IZSize>()},            {"Hierarchy", IidOf<IZHierarchicalInfo>()},
      {"Layout", IidOf<IZLayout>()},        {"Flows", IidOf<IZDgmFlows>()},
      {"Flow", IidOf<IZDgmFlow>()},         {"Responsible", IidOf<IZDgmResponsible>()},
  };
  Strings answered;
  for (const Entry& entry : kEntries) {
    ComPtr<IUnknown> part;
    if (SUCCEEDED(object->QueryInterface(entry.iid, part.OutVoid()))) answered.push_back(entry.name);
  }
  return answered;
}

class XmlDgmTest : public ZxmldgmTest {};

TEST_F(XmlDgmTest, ObjectsAnswerTheInterfacesTheirContentsSupport) {
  struct Case {
    const char* body;
    Strings interfaces;
  };
  // One coordinate is enough for Point and one extent for Size, but a flow needs Component beside
  // Source and Target. A ZHierarchicalInfo holding just Collapsed 0 gives no interface; with
  // Beside true it does. An empty Font already makes a layout.
  const Case kCases[] = {
      {"", {}},
      {"<ZPoint><X>1</X></ZPoint>", {"Point"}},
      {"<ZSize><CY>4</CY></ZSize>", {"Size"}},
      {"<ZHierarchicalInfo><Collapsed>False</Collapsed><Beside>true</Beside></ZHierarchicalInfo>", {"Hierarchy"}},
      {"<ZHierarchicalInfo><Collapsed>0</Collapsed></ZHierarchicalInfo>", {}},
      {"<ZLayout><Alignment>2</Alignment></ZLayout>", {"Layout"}},
      {"<ZLayout><Font/></ZLayout>", {"Layout"}},
      {"<ZFlows><OuterFlows><ZObject/></OuterFlows></ZFlows>", {"Flows"}},
      {"<ZFlow><Source/><Target/></ZFlow>", {}},
      {"<ZFlow><Source/><Target/><Component/></ZFlow>", {"Flow"}},
      {"<ZResponsible><Responsibles><ZObject/></Responsibles></ZResponsible>", {"Responsible"}},
      {"<ZObject/>", {"Browser"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.body);
    ComPtr<IZDiagram> diagram;
    ASSERT_HR(S_OK, LoadText(Doc(std::string("<ZObject>") + c.body + "</ZObject>"), &diagram));
    ComPtr<IZDgmObject> root = RootOf(diagram.Get());
    ASSERT_TRUE(root);
    // A root alone in the root list has a home list with an item: it answers IZDgmBrowser.
    Strings expected = c.interfaces;
    // The last case lists Browser itself. Adding it again would break the comparison, since
    // InterfacesOf names an interface once at most.
    if (std::find(expected.begin(), expected.end(), "Browser") == expected.end())
      expected.insert(expected.begin(), "Browser");
    EXPECT_EQ(expected, InterfacesOf(root.Get()));
  }
}

// An object kept after its diagram is released answers as a lone object: its parent and its
// siblings went with the diagram, and it does not reach them.
TEST_F(XmlDgmTest, AnObjectKeptAfterItsDiagramStandsAlone) {
  ComPtr<IZDiagram> diagram;
  ASSERT_HR(S_OK, LoadText(Doc("<ZObject><Text>r</Text><ZObject><Text>a</Text></ZObject>"
                               "<ZObject><Text>b</Text></ZObject></ZObject>"),
                           &diagram));
  ComPtr<IZDgmObject> root = RootOf(diagram.Get());
  ASSERT_TRUE(root);
  ComPtr<IZDgmBrowser> root_browser;
  ASSERT_HR(S_OK, root->QueryInterface(IidOf<IZDgmBrowser>(), root_browser.OutVoid()));
  ComPtr<IZDgmObject> kept;
  ASSERT_HR(S_OK, root_browser->get_FirstChild(kept.Out()));
  ASSERT_TRUE(kept);
  // All references but the child's are dropped before the calls below, so that nothing the test
  // holds keeps the rest of the tree alive.
  root_browser.Reset();
  root.Reset();
  diagram.Reset();

  ComPtr<IZDgmBrowser> browser;
  // The child had a parent and a sibling to browse while the diagram lived. With them gone the
  // query must fail cleanly, and the plain members, such as the hidden level, must go on
  // answering.
  EXPECT_HR(E_NOINTERFACE, kept->QueryInterface(IidOf<IZDgmBrowser>(), browser.OutVoid()));
  SHORT level = -1;
  EXPECT_HR(S_OK, kept->get_HiddenLevel(&level));
}

TEST_F(XmlDgmTest, NewObjectValuesAndUnsupportedMembers) {
  ComPtr<IZDiagram> diagram;
  ASSERT_HR(S_OK, LoadText(Doc("<ZObject><ZPoint><X>5</X></ZPoint></ZObject>"), &diagram));
  ComPtr<IZDgmObject> root = RootOf(diagram.Get());
  SHORT level = 0;
  // level is 0 before this call and -1 before the next one, so each expected value differs from
  // what the variable already held and proves a write.
  EXPECT_HR(S_OK, root->get_ProjectLevel(&level));
  EXPECT_EQ(-1, level);
  EXPECT_HR(S_OK, root->get_HiddenLevel(&level));
  EXPECT_EQ(0, level);
  VARIANT_BOOL flag = VARIANT_TRUE;
  // Multiline was not in the document: the getter says so with S_FALSE and still writes a false
  // value.
  EXPECT_HR(S_FALSE, root->get_Multiline(&flag));
  EXPECT_EQ(VARIANT_FALSE, flag);
  EXPECT_HR(S_OK, root->get_ReadOnly(&flag));
  EXPECT_EQ(VARIANT_TRUE, flag);
  // A missing key and a missing text do not read alike: the key comes back as a failure, the text
  // as an empty string.
  EXPECT_EQ("<fail>", TextOf(root.Get(), &IZDgmObject::get_Key));
  EXPECT_EQ("", TextOf(root.Get(), &IZDgmObject::get_Text));
  EXPECT_HR(E_UNEXPECTED, root->put_Text(Bstr(u"x")));
  ComPtr<IZPoint> point;
  // X alone makes the object answer IZPoint, but GetPoint needs both coordinates and fails without
  // Y.
  ASSERT_HR(S_OK, root.As(&point));
  tagPOINT value{};
  EXPECT_HR(E_FAIL, point->GetPoint(&value));
  ComPtr<IZDgmObjectInfo> info;
  EXPECT_HR(E_FAIL, root->get_ObjectInfo(info.Out()));
  EXPECT_HR(E_UNEXPECTED, diagram->Flush());
  ComPtr<IZDiagramLayout> layout;
  EXPECT_HR(E_NOINTERFACE, diagram.As(&layout));
}

TEST_F(XmlDgmTest, HiddenObjectsAreNotWrittenAndLinksReadIntoBothLists) {
  ComPtr<IZDiagram> diagram;
  ASSERT_HR(S_OK, LoadText(Doc("<ZObject Key='r'><Text>raiz</Text>"
                               "<ZObject Key='a'><Text>A</Text><ZObject Key='c'><Text>C</Text></ZObject></ZObject>"
                               "<ZObject Key='h'><HiddenLeveL>2</HiddenLeveL><ZObject Key='hc'/></ZObject>"
                               "<ZObject Key='b'><ZObject Link='c'/></ZObject>"
                               "</ZObject>"),
                           &diagram));
  // hc has no hidden level of its own. It is absent because the writer does not go below h, which
  // is hidden.
  const std::string saved = SaveText(diagram.Get());
  EXPECT_EQ(std::string::npos, saved.find("Key=\"h\"")) << saved;
  EXPECT_EQ(std::string::npos, saved.find("hc")) << saved;
  // c is written in full under a, which comes first, so under b just the link is left.
  EXPECT_NE(std::string::npos, saved.find("<ZObject Link=\"c\"/>")) << saved;

  ComPtr<IZDiagram> again;
  ASSERT_HR(S_OK, RoundTrip(diagram.Get(), &again));
  ComPtr<IZDgmObject> root = RootOf(again.Get());
  auto children = ChildrenOf(root.Get());
  // h was not written, so a is now child 0 and b child 1.
  ASSERT_EQ(2u, children.size());
  auto under_a = ChildrenOf(children[0].Get());
  auto under_b = ChildrenOf(children[1].Get());
  ASSERT_EQ(1u, under_a.size());
  ASSERT_EQ(1u, under_b.size());
  EXPECT_EQ(under_a[0].Get(), under_b[0].Get()) << "one object in both lists";
  ComPtr<IZDgmBrowser> browser;
  ASSERT_HR(S_OK, under_b[0].As(&browser));
  ComPtr<IZDgmObject> parent;
  ASSERT_HR(S_OK, browser->get_FirstParent(parent.Out()));
  EXPECT_EQ("a", TextOf(parent.Get(), &IZDgmObject::get_Key)) << "the first parent stays";

  // The loaded children lists index their keyed children.
  ComPtr<IZDgmBrowser> root_browser;
  ASSERT_HR(S_OK, root.As(&root_browser));
  ComPtr<IZDgmObject> found;
  EXPECT_HR(S_OK, root_browser->FindChild(Bstr(u"b"), VARIANT_FALSE, found.Out()));
  // VARIANT_TRUE is -1. With 1 the search stays among the direct children, and c is a grandchild,
  // so it is not found until the next call asks with the true value.
  EXPECT_HR(S_FALSE, root_browser->FindChild(Bstr(u"c"), 1, found.Out())) << "1 is not true";
  EXPECT_HR(S_OK, root_browser->FindChild(Bstr(u"c"), VARIANT_TRUE, found.Out()));
  EXPECT_EQ(under_a[0].Get(), found.Get());
  again->Close();
  diagram->Close();
}

TEST_F(XmlDgmTest, LoadFailsOnValuesThatDoNotRead) {
  // In the first body the link comes before the object it names, and a link reaches only keys
  // already read. The others break a format or a range: five colour digits, no #, a g among the
  // hex digits, 40000 over the 32767 of a SHORT, 3000000000 over the 2147483647 of a LONG,
  // trailing text after a number, and five decimals where a CY holds four.
  const char* kBodies[] = {
      "<ZObject Link='x'/><ZObject Key='x'/>",
      "<ZObject><ZLayout><ForeColor>#12345</ForeColor></ZLayout></ZObject>",
      "<ZObject><ZLayout><ForeColor>123456</ForeColor></ZLayout></ZObject>",
      "<ZObject><ZLayout><FillColor>#12345g</FillColor></ZLayout></ZObject>",
      "<ZObject><HiddenLeveL>40000</HiddenLeveL></ZObject>",
      "<ZObject><ZPoint><X>3000000000</X></ZPoint></ZObject>",
      "<ZObject><ZPoint><X>1x</X></ZPoint></ZObject>",
      "<ZObject><Multiline>perhaps</Multiline></ZObject>",
      "<ZObject><ZLayout><Font><Size>10.12345</Size></Font></ZLayout></ZObject>",
  };
  for (const char* body : kBodies) {
    SCOPED_TRACE(body);
    ComPtr<IZDiagram> diagram;
    // One unreadable value fails the whole load; it is not skipped or replaced by a default.
    EXPECT_HR(E_FAIL, LoadText(Doc(body), &diagram));
  }
}

TEST_F(XmlDgmTest, ColoursAreWrittenInLowerCaseAndReadInEither) {
  struct Case {
    const char* read;
    const char* written;
    OLE_COLOR colour;
  };
  // The text runs red, green, blue, while an OLE_COLOR keeps red in its low byte. #0A00AB is 10,
  // 0, 171 and so becomes 0x00AB000A; reading the digits as one hexadecimal number would swap red
  // and blue.
  const Case kCases[] = {{"#ff0000", "#ff0000", RGB(255, 0, 0)},
                         {"#00FF00", "#00ff00", RGB(0, 255, 0)},
                         {"#0000ff", "#0000ff", RGB(0, 0, 255)},
                         {"#0A00AB", "#0a00ab", RGB(10, 0, 171)}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.read);
    ComPtr<IZDiagram> diagram;
    ASSERT_HR(S_OK, LoadText(Doc(std::string("<ZObject><ZLayout><ForeColor>") + c.read +
                                 "</ForeColor></ZLayout></ZObject>"),
                             &diagram));
    ComPtr<IZLayout> layout;
    ASSERT_HR(S_OK, RootOf(diagram.Get()).As(&layout));
    OLE_COLOR colour = 0;
    EXPECT_HR(S_OK, layout->get_ForeColor(&colour));
    EXPECT_EQ(c.colour, colour);
    // The layout exists but has no FillColor, and an absent colour is a failure rather than black.
    EXPECT_HR(E_FAIL, layout->get_FillColor(&colour));
    EXPECT_NE(std::string::npos, SaveText(diagram.Get()).find(std::string("<ForeColor>") + c.written));
  }
}

TEST_F(XmlDgmTest, FontsKeepFaceSizeAndStyles) {
  struct Case {
    const char* font;
    const char16_t* face;
    LONGLONG size;
    BOOL bold;
    const char* written;
  };
  // size is a CY, scaled by 10000: 12 is 120000, 10.5 is 105000 and 8 is 80000. A missing or empty
  // Face falls back to Arial and a missing Size to 12. True and 1 both read as a set style, which
  // is written as 1; a style that is not set is not written.
  const Case kCases[] = {
      {"<Font/>", u"Arial", 120000, FALSE, "<Font><Face>Arial</Face><Size>12</Size></Font>"},
      {"<Font><Face>Tahoma</Face><Size>10.5</Size><Bold>1</Bold></Font>", u"Tahoma", 105000, TRUE,
       "<Font><Face>Tahoma</Face><Size>10.5</Size><Bold>1</Bold></Font>"},
      {"<Font><Face></Face><Size>8</Size><Italic>True</Italic></Font>", u"Arial", 80000, FALSE,
       "<Font><Face>Arial</Face><Size>8</Size><Italic>1</Italic></Font>"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.font);
    ComPtr<IZDiagram> diagram;
    ASSERT_HR(S_OK, LoadText(Doc(std::string("<ZObject><ZLayout>") + c.font + "</ZLayout></ZObject>"), &diagram));
    ComPtr<IZLayout> layout;
    ASSERT_HR(S_OK, RootOf(diagram.Get()).As(&layout));
    ComPtr<IFontDisp> font_disp;
    ASSERT_HR(S_OK, layout->get_Font(font_disp.Out()));
    // IFontDisp offers its properties by name only; the typed getters used below are on IFont.
    ComPtr<IFont> font;
    ASSERT_HR(S_OK, font_disp.As(&font));
    Bstr face;
    font->get_Name(face.Out());
    EXPECT_EQ(std::u16string_view(c.face), face.View());
    CY size{};
    font->get_Size(&size);
    EXPECT_EQ(c.size, size.int64);
    BOOL bold = FALSE;
    font->get_Bold(&bold);
    EXPECT_EQ(c.bold, bold);
    const std::string saved = SaveText(diagram.Get());
    EXPECT_NE(std::string::npos, saved.find(c.written)) << saved;
  }
}

TEST_F(XmlDgmTest, DescriptionsAndTheDiagramTypeSurviveARoundTrip) {
  ComPtr<IZDiagram> diagram;
  // The carriage return is given as &#13; because an XML parser turns a literal CR LF into a
  // single LF. The writer has to escape it again, or the second reading would lose it. The quotes
  // and the trailing space must survive too.
  ASSERT_HR(S_OK, LoadText("<?xml version='1.0'?><ZDiagram State='S1'><Name>Mapa</Name><Open>Jerarquia</Open>"
                           "<ZObject Key='r'><Description>uno &quot;dos&quot;&#13;\ntres </Description></ZObject>"
                           "</ZDiagram>",
                           &diagram));
  ComPtr<IZDiagram> again;
  ASSERT_HR(S_OK, RoundTrip(diagram.Get(), &again));
  EXPECT_EQ("uno \"dos\"\r\ntres ", TextOf(RootOf(again.Get()).Get(), &IZDgmObject::get_Description));
  EXPECT_EQ("Jerarquia", TextOf(again.Get(), &IZDiagram::get_Open));
  EXPECT_EQ("Mapa", TextOf(again.Get(), &IZDiagram::get_Name));
  EXPECT_EQ("S1", TextOf(again.Get(), &IZDiagram::get_State));
}

TEST_F(XmlDgmTest, SaveTakesOnlyCharsetNamesAsEncoding) {
  ComPtr<IZDiagram> diagram;
  ASSERT_HR(S_OK, LoadText(Doc("<ZObject/>"), &diagram));
  struct Case {
    Variant encoding;
    HRESULT hr;
    const char* declared;
  };
  // A missing encoding and one that is not a string fall back to Windows-1252. A given string must
  // look like a charset name: the one with a quote would end the declaration's value and add a
  // second attribute, and 41 letters fail by length alone.
  const Case kCases[] = {
      {Variant(), S_OK, "encoding='Windows-1252'"},
      {Variant(LONG{5}), S_OK, "encoding='Windows-1252'"},
      {Variant(u"UTF-8"), S_OK, "encoding='UTF-8'"},
      {Variant(u"ISO_8859-1.x"), S_OK, "encoding='ISO_8859-1.x'"},
      {Variant(u"UTF-8' standalone='yes"), E_INVALIDARG, nullptr},
      {Variant(u""), E_INVALIDARG, nullptr},
      {Variant(std::u16string(41, u'a')), E_INVALIDARG, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.declared ? c.declared : "refused");
    ComPtr<IDispatch> document;
    EXPECT_HR(c.hr, xml_dgm_->Save(diagram.Get(), c.encoding, document.Out()));
    if (!c.declared) {
      // A refusal leaves no document behind, so there is nothing further to look at in this case.
      EXPECT_FALSE(document);
      continue;
    }
    ComPtr<IXMLDOMDocument> dom;
    ASSERT_HR(S_OK, document.As(&dom));
    // The DOM shows the XML declaration as a processing instruction, and it must be the very first
    // node of the document.
    ComPtr<IXMLDOMNode> first;
    dom->get_firstChild(first.Out());
    ComPtr<IXMLDOMProcessingInstruction> prolog;
    ASSERT_HR(S_OK, first.As(&prolog));
    Bstr data;
    prolog->get_data(data.Out());
    // The whole data is compared, not searched, so anything added to the declaration would fail
    // here.
    EXPECT_EQ(std::string("version='1.0' ") + c.declared, Utf8(data.Get()));
  }
  ComPtr<IDispatch> document;
  EXPECT_HR(E_INVALIDARG, xml_dgm_->Save(nullptr, Variant(), document.Out()));
}

TEST_F(XmlDgmTest, LayoutAndOddRootsAndClone) {
  ComPtr<IZDiagram> diagram;
  ASSERT_HR(S_OK, LoadText(Doc("<ZDiagramLayout><ShowGrid>True</ShowGrid></ZDiagramLayout><ZObject Key='r'/>"),
                           &diagram));
  ComPtr<IZDiagramLayout> layout;
  ASSERT_HR(S_OK, diagram.As(&layout));
  VARIANT_BOOL value = VARIANT_FALSE;
  EXPECT_HR(S_OK, layout->get_ShowGrid(&value));
  EXPECT_EQ(VARIANT_TRUE, value);
  // A setting missing from the layout element reads as false with S_OK, unlike a missing colour of
  // an object, which fails.
  EXPECT_HR(S_OK, layout->get_FillFirstRow(&value));
  EXPECT_EQ(VARIANT_FALSE, value);
  EXPECT_HR(E_UNEXPECTED, layout->put_ShowGrid(VARIANT_FALSE));

  ComPtr<IZDiagram> clone;
  ASSERT_HR(S_OK, diagram->Clone(clone.Out()));
  // The clone keeps the name and the very same root object, not a copy of it, but does not take
  // over the layout.
  EXPECT_HR(E_NOINTERFACE, clone.As(&layout));
  EXPECT_EQ(RootOf(diagram.Get()).Get(), RootOf(clone.Get()).Get());
  EXPECT_EQ("Mapa", TextOf(clone.Get(), &IZDiagram::get_Name));

  ComPtr<IZDiagram> other;
  // A document element of another name still loads. It yields a diagram without root, so the
  // failure appears in get_Root and not in the load.
  ASSERT_HR(S_OK, LoadText("<Otra><ZObject/></Otra>", &other));
  ComPtr<IZDgmObject> root;
  EXPECT_HR(E_FAIL, other->get_Root(root.Out()));
  ComPtr<IZDiagram> empty_layout;
  // The layout element is there but holds nothing known, and that counts as having no layout.
  ASSERT_HR(S_OK, LoadText(Doc("<ZDiagramLayout><Otro/></ZDiagramLayout>"), &empty_layout));
  EXPECT_HR(E_NOINTERFACE, empty_layout.As(&layout));
}

TEST_F(XmlDgmTest, FlowsAndLayoutsWithOneChildRoundTrip) {
  ComPtr<IZDiagram> diagram;
  // s and t stand before the flow because links reach back only. The Component link names r, whose
  // element is still open at that point, so an object must be linkable before its own contents are
  // read to the end.
  ASSERT_HR(S_OK, LoadText(Doc("<ZObject Key='r'><ZLayout><Alignment>1</Alignment></ZLayout>"
                               "<ZObject Key='s'/><ZObject Key='t'/>"
                               "<ZFlows><InnerFlows><ZObject Key='f'><ZFlow><Source Link='s'/><Target Link='t'/>"
                               "<Component Link='r'/><From>a</From><Legend>L</Legend><Format>1</Format>"
                               "<TypeLine>2</TypeLine><EndArrow>65535</EndArrow><ColorLine>#010203</ColorLine>"
                               "<Alternate>True</Alternate></ZFlow></ZObject></InnerFlows></ZFlows>"
                               "</ZObject>"),
                           &diagram));
  ComPtr<IZDiagram> again;
  ASSERT_HR(S_OK, RoundTrip(diagram.Get(), &again));
  ComPtr<IZDgmObject> root = RootOf(again.Get());
  ComPtr<IZDgmFlows> flows;
  ASSERT_HR(S_OK, root.As(&flows));
  ComPtr<IZDgmObjects> inner;
  ASSERT_HR(S_OK, flows->get_InnerFlows(inner.Out()));
  ComPtr<IZDgmObject> flow_object;
  ASSERT_HR(S_OK, inner->Find(Bstr(u"f"), flow_object.Out()));
  ComPtr<IZDgmFlow> flow;
  ASSERT_HR(S_OK, flow_object.As(&flow));
  ComPtr<IZDgmObject> component;
  ASSERT_HR(S_OK, flow->get_Component(component.Out()));
  // The link gives the root object itself and not a second object with the key r, also after
  // writing and reading again.
  EXPECT_EQ(root.Get(), component.Get());
  ZDgmFlowTypeLine type_line{};
  flow->get_TypeLine(&type_line);
  EXPECT_EQ(zlvDgmFlowTypeDot, type_line);
  ZDgmFlowArrow end{};
  flow->get_EndArrow(&end);
  // 65535 comes back as -1, which is what its 16 set bits mean as a signed number.
  EXPECT_EQ(-1, end);
  OLE_COLOR colour = 0;
  flow->get_ColorLine(&colour);
  EXPECT_EQ(RGB(1, 2, 3), colour);
  EXPECT_EQ("L", TextOf(flow.Get(), &IZDgmFlow::get_Legend));
  // The width was not in the document. Unlike the text of an object, it can be set on a loaded
  // flow, and the next save writes it.
  EXPECT_HR(S_OK, flow->put_WidthLine(zlvDgmFlowWidthThree));
  EXPECT_NE(std::string::npos, SaveText(again.Get()).find("<WidthLine>3</WidthLine>"));
  again->Close();
  diagram->Close();
}

TEST_F(XmlDgmTest, ALinkToAnAncestorIsWalkedOnceAndFreedOnce) {
  ComPtr<IZDiagram> diagram;
  ASSERT_HR(S_OK, LoadText(Doc("<ZObject Key='r'><ZObject Key='a'><ZObject Key='b'><ZObject Link='r'/>"
                               "</ZObject></ZObject></ZObject>"),
                           &diagram));
  ComPtr<IZDgmBrowser> browser;
  ASSERT_HR(S_OK, RootOf(diagram.Get()).As(&browser));
  ComPtr<IZDgmObject> found;
  // No object has this key, so the search has to visit everything it can reach. It returns only if
  // the walk stops on meeting r again through the link under b.
  EXPECT_HR(S_FALSE, browser->FindChild(Bstr(u"nada"), VARIANT_TRUE, found.Out()));
  // The root is below itself by way of r, a, b and the link, so a deep search from r finds r.
  EXPECT_HR(S_OK, browser->FindChild(Bstr(u"r"), VARIANT_TRUE, found.Out()));
  const std::string saved = SaveText(diagram.Get());
  // b holds a link to r and not r written again, which would never end.
  EXPECT_NE(std::string::npos, saved.find("<ZObject Key=\"b\"><HiddenLeveL>0</HiddenLeveL><ProjectLeveL>-1</ProjectLeveL>"
                                          "<Multiline>False</Multiline><ZObject Link=\"r\"/></ZObject>"))
      << saved;
  ComPtr<IZDiagram> again;
  ASSERT_HR(S_OK, RoundTrip(diagram.Get(), &again));
  // diagram is closed first, while again is just released, so both ways of taking a tree down meet
  // the cycle. found and browser still hold objects of the closed diagram at this point.
  EXPECT_HR(S_OK, diagram->Close());
  found.Reset();
  browser.Reset();
  again.Reset();
  diagram.Reset();
}

/// Every object reachable from the root once, as "key: child keys".
Strings Structure(IZDiagram* diagram) {
  Strings lines;
  // Plain pointers will do here, since the diagram keeps the objects alive during the walk.
  std::set<IZDgmObject*> seen;
  std::vector<ComPtr<IZDgmObject>> pending{RootOf(diagram)};
  while (!pending.empty()) {
    ComPtr<IZDgmObject> object = std::move(pending.back());
    pending.pop_back();
    // Without this check a cycle would never end, and 20 shared levels would be walked along about
    // a million paths instead of 41 objects.
    if (!seen.insert(object.Get()).second) continue;
    std::string line = TextOf(object.Get(), &IZDgmObject::get_Key) + ":";
    for (auto& child : ChildrenOf(object.Get())) {
      line += " " + TextOf(child.Get(), &IZDgmObject::get_Key);
      pending.push_back(child);
    }
    lines.push_back(line);
  }
  // The walk uses a stack, so the order of the lines follows the visits. Sorting makes two
  // diagrams comparable, while the order of the children inside each line still counts.
  std::sort(lines.begin(), lines.end());
  return lines;
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  // The search resumes one character further on, so overlapping matches count as well.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST_F(XmlDgmTest, SharedObjectsAreWrittenOnceAndLinkedAfter) {
  // Each object is written once with its children and once more as a link per further parent:
  // the document grows with the levels, where writing every path would double it per level.
  for (int levels : {1, 2, 20}) {
    SCOPED_TRACE(levels);
    ComPtr<IZDiagram> diagram;
    ASSERT_HR(S_OK, LoadText(Doc(SharedLevels(levels)), &diagram));
    const std::string saved = SaveText(diagram.Get());
    // The root and two objects per level: 3 for one level, 5 for two, 41 for twenty.
    EXPECT_EQ(static_cast<size_t>(1 + 2 * levels), Occurrences(saved, "<ZObject Key="));
    // Each level but the last has one b with two links: none for one level, 2 for two, 38 for
    // twenty.
    EXPECT_EQ(static_cast<size_t>(2 * (levels - 1)), Occurrences(saved, "<ZObject Link="));
    EXPECT_EQ(std::string::npos, saved.find("<ZObject Link=\"a2\"><")) << "a link holds nothing";

    ComPtr<IZDiagram> again;
    ASSERT_HR(S_OK, RoundTrip(diagram.Get(), &again));
    EXPECT_EQ(Structure(diagram.Get()), Structure(again.Get()));
    ComPtr<IZDgmObject> root = RootOf(again.Get());
    // Goes down one level per turn, comparing what stands under a with what stands under b. The
    // bottom level has no children and ends the loop, which for a single level happens in the
    // first turn.
    for (auto children = ChildrenOf(root.Get()); children.size() == 2;) {
      auto under_a = ChildrenOf(children[0].Get());
      auto under_b = ChildrenOf(children[1].Get());
      if (under_a.empty()) break;
      ASSERT_EQ(2u, under_b.size());
      EXPECT_EQ(under_a[0].Get(), under_b[0].Get()) << "one object under both parents";
      EXPECT_EQ(under_a[1].Get(), under_b[1].Get());
      children = std::move(under_a);
    }
    again->Close();
    diagram->Close();
  }
}

/// A diagram object of another origin with a key or none, a text, and children and a next
/// sibling that the test sets; its other members are not implemented.
class BrowsedObject final : public OtherDgmObject<BrowsedObject, IZDgmBrowser> {
 public:
  // key and text are kept as pointers and not copied, so they must outlive the object, as string
  // literals do. A null key makes a keyless object.
  static ComPtr<BrowsedObject> Make(const char16_t* key, const char16_t* text) {
    ComPtr<BrowsedObject> object;
    Create(&object);
    object->key_ = key;
    object->text_ = text;
    return object;
  }
  // Only the first entry is handed out, by get_FirstChild; the others are reached through next. A
  // test has to set both so that they agree. The vector also holds the references that keep the
  // children alive.
  std::vector<ComPtr<BrowsedObject>> children;
  ComPtr<BrowsedObject> next;

  HRESULT STDMETHODCALLTYPE get_Key(BSTR* value) override {
    *value = key_ ? SysAllocString(key_) : nullptr;
    return key_ ? S_OK : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE get_Text(BSTR* value) override { return *value = SysAllocString(text_), S_OK; }
  HRESULT STDMETHODCALLTYPE get_FirstChild(IZDgmObject** value) override {
    return Hand(children.empty() ? nullptr : children.front().Get(), value);
  }
  HRESULT STDMETHODCALLTYPE get_NextSibling(IZDgmObject** value) override { return Hand(next.Get(), value); }
  // Parents and previous siblings are not answered, so saving has to get along with the first
  // child and the next sibling.
  HRESULT STDMETHODCALLTYPE get_FirstParent(IZDgmObject**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_PrevSibling(IZDgmObject**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_NextPartner(IZDgmObject**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_PrevPartner(IZDgmObject**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Children(IZDgmObjects**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ChildIndex(LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FindChild(BSTR, VARIANT_BOOL, IZDgmObject**) override { return E_NOTIMPL; }

 private:
  // The caller gets a reference of its own and must release it. For no object the answer is a null
  // pointer with S_FALSE, which ends a walk without being an error.
  static HRESULT Hand(BrowsedObject* object, IZDgmObject** value) {
    *value = object;
    if (!object) return S_FALSE;
    object->AddRef();
    return S_OK;
  }

  const char16_t* key_ = nullptr;
  const char16_t* text_ = nullptr;
};

/// A diagram of another origin that answers only its root.
class RootOnlyDiagram final : public ComObject<RootOnlyDiagram, IZDiagram> {
 public:
  ComPtr<IZDgmObject> root;

  HRESULT STDMETHODCALLTYPE get_Root(IZDgmObject** value) override { return root.CopyTo(value); }
  // Name, state and open fail here, and the save must still write the objects below the root.
  HRESULT STDMETHODCALLTYPE get__Default(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Workspace(IZWorkspace**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE putref_Workspace(IZWorkspace*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Open(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Name(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_State(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateFromObject(IZObject*, IZObjects*, IZQLItem*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ReLoad() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Clone(IZDiagram**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Close() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Flush() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Abort() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DiagramLock(LONG, LONG*, LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DiagramUnlock(LONG) override { return E_NOTIMPL; }
};

TEST_F(XmlDgmTest, AnObjectWithoutKeyMetAgainIsWrittenWithoutItsChildren) {
  // x has no key, so it cannot be linked: it stands under p and under q, and in a cycle with
  // y. It is written in full wherever it stands, with its children only the first time, so
  // that sharing and cycles cost one walk each.
  auto r = BrowsedObject::Make(u"r", u"r"), p = BrowsedObject::Make(u"p", u"p"),
       q = BrowsedObject::Make(u"q", u"q"), x = BrowsedObject::Make(nullptr, u"x"),
       y = BrowsedObject::Make(nullptr, u"y");
  r->children = {p, q};
  // q follows p as a sibling. x has no next, although it is listed under two parents, so each
  // child list it is in ends with it.
  p->next = q;
  p->children = {x};
  q->children = {x};
  x->children = {y};
  y->children = {x};
  ComPtr<RootOnlyDiagram> diagram;
  ASSERT_HR(S_OK, RootOnlyDiagram::Create(&diagram));
  diagram->root = ComPtr<IZDgmObject>(static_cast<IZDgmObject*>(r.Get()));
  // Builds the exact text expected for one object. Without a key there is no Key attribute, and
  // neither ProjectLeveL nor Multiline appears, though both are written for loaded objects.
  auto element = [](const std::string& key, const std::string& text, const std::string& children) {
    return "<ZObject" + (key.empty() ? "" : " Key=\"" + key + "\"") + "><Text>" + text +
           "</Text><HiddenLeveL>0</HiddenLeveL>" + children + "</ZObject>";
  };
  const std::string x_again = element("", "x", "");
  // x appears three times: under p with y inside, under that y without children, and under q
  // without children. The search is for one unbroken string, so the nesting and the order are
  // checked as well.
  EXPECT_NE(std::string::npos,
            SaveText(diagram.Get())
                .find(element("r", "r",
                              element("p", "p", element("", "x", element("", "y", x_again))) +
                                  element("q", "q", x_again))))
      << SaveText(diagram.Get());
  // The objects hold one another in a cycle.
  x->children.clear();
  y->children.clear();
}

TEST_F(XmlDgmTest, AnObjectHeldAfterCloseKeepsItsKeyOnly) {
  ComPtr<IZDiagram> diagram;
  ASSERT_HR(S_OK, LoadText(Doc("<ZObject Key='r'><Text>raiz</Text><ZPoint><X>1</X><Y>2</Y></ZPoint>"
                               "<ZObject Key='c'/></ZObject>"),
                           &diagram));
  ComPtr<IZDgmObject> root = RootOf(diagram.Get());
  ASSERT_HR(S_OK, diagram->Close());
  // Close takes the text and the children from an object still held, but its key stays, and so
  // does the point checked below.
  EXPECT_EQ("r", TextOf(root.Get(), &IZDgmObject::get_Key));
  EXPECT_EQ("", TextOf(root.Get(), &IZDgmObject::get_Text));
  EXPECT_TRUE(ChildrenOf(root.Get()).empty());
  ComPtr<IZPoint> point;
  ASSERT_HR(S_OK, root.As(&point));
  tagPOINT value{};
  EXPECT_HR(S_OK, point->GetPoint(&value));
  EXPECT_EQ(2, value.y);
  ComPtr<IZDgmObject> none;
  // A closed diagram answers like one that never had a root, and its name is empty.
  EXPECT_HR(E_FAIL, diagram->get_Root(none.Out()));
  EXPECT_EQ("", TextOf(diagram.Get(), &IZDiagram::get_Name));
}

TEST_F(XmlDgmTest, LoadsFromPathsFileUrlsAndHttpOnly) {
  const std::string path = WriteFile("d.xml", Doc("<ZObject Key='r'/><Vision>.vis</Vision>"));
  struct Case {
    std::string url;
    HRESULT hr;
  };
  zelvo::testing::HttpTestServer server;
  server.Handle("GET", "/d.xml", [&](const zelvo::testing::RecordedRequest&) {
    return zelvo::testing::HttpReply::Text(200, Doc("<ZObject Key='r'/>"), "text/xml");
  });
  const Case kCases[] = {
      {path, S_OK},
      {"file://" + path, S_OK},
      {"FILE://localhost" + path, S_OK},
      {server.Url("/d.xml"), S_OK},
      {server.Url("/missing.xml"), static_cast<HRESULT>(0x800C0006u)},
      {"ftp://127.0.0.1/d.xml", E_ACCESSDENIED},
      {"javascript:alert(1)", E_ACCESSDENIED},
      {"file:" + path, E_ACCESSDENIED},
      {temp_.string(), E_ACCESSDENIED},
      {(temp_ / "none.xml").string(), static_cast<HRESULT>(0x800C0006u)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.url);
    ComPtr<IZDiagram> diagram;
    EXPECT_HR(c.hr, LoadUrl(Utf8ToUtf16(c.url), &diagram));
  }
  ComPtr<IZDiagram> diagram;
  // Vision is asked of the loader and not of the diagram, so the document that has one is loaded
  // again after the cases above.
  ASSERT_HR(S_OK, LoadUrl(Utf8ToUtf16(path), &diagram));
  Bstr vision;
  EXPECT_HR(S_OK, xml_dgm_->get_Vision(vision.Out()));
  EXPECT_EQ(".vis", Utf8(vision.Get()));
  const std::string fifo = (temp_ / "fifo").string();
  // Opening a pipe that has no writer waits for one, so a load that opened it would hang the test
  // instead of failing it.
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  EXPECT_HR(E_ACCESSDENIED, LoadUrl(Utf8ToUtf16(fifo), &diagram)) << "a pipe is never opened";
}

TEST_F(XmlDgmTest, LocalFilesLargerThanAnAnswerOrNotRegularAreRefusedUnread) {
  // A file one byte over the bound on HTTP answers, sparse, so that nothing stands in it: it is
  // refused by its size before a byte is read. A pipe without a writer, also through a link,
  // and a device that never ends are refused at once.
  constexpr HRESULT kFileTooLarge = HRESULT_FROM_WIN32(223);
  const std::string large = (temp_ / "grande.xml").string();
  // The stream is a temporary, closed at the end of the statement, so the text is on disk before
  // the file is resized. The file starts with a valid document, so a refusal cannot come from its
  // first bytes.
  std::ofstream(large) << Doc("<ZObject Key='r'/>");
  std::filesystem::resize_file(large, zelvo::net::kMaxAnswerBodyBytes + 1);
  const std::string fifo = (temp_ / "tuberia.xml").string();
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  const std::string link_to_fifo = (temp_ / "enlace.xml").string();
  // The link itself is no pipe. The load has to judge what it leads to, and do so before opening
  // it.
  std::filesystem::create_symlink(fifo, link_to_fifo);
  struct Case {
    std::string url;
    HRESULT hr;
  };
  const Case kCases[] = {
      {large, kFileTooLarge},
      {"file://" + large, kFileTooLarge},
      {fifo, E_ACCESSDENIED},
      {"file://" + fifo, E_ACCESSDENIED},
      {link_to_fifo, E_ACCESSDENIED},
      {"/dev/zero", E_ACCESSDENIED},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.url);
    ComPtr<IZDiagram> diagram;
    EXPECT_HR(c.hr, LoadUrl(Utf8ToUtf16(c.url), &diagram));
  }
}

TEST_F(XmlDgmTest, ExternalEntitiesAreNotRead) {
  const std::string secret = WriteFile("secret.txt", "secreto");
  ComPtr<IZDiagram> diagram;
  // s stands for the contents of a local file and is used inside Name, so an expanded entity would
  // show up as the name of the diagram.
  HRESULT hr = LoadText("<?xml version='1.0'?><!DOCTYPE ZDiagram [<!ENTITY s SYSTEM 'file://" + secret +
                            "'>]><ZDiagram><Name>&s;</Name></ZDiagram>",
                        &diagram);
  // Refusing the document and loading it without the entity are both accepted; what must not
  // happen is that the file's text reaches the name.
  if (SUCCEEDED(hr)) {
    EXPECT_EQ(std::string::npos, TextOf(diagram.Get(), &IZDiagram::get_Name).find("secreto"));
  }
}

TEST_F(XmlDgmTest, IsNotSafeForUntrustedCallers) {
  ComPtr<IObjectSafety> safety;
  ASSERT_HR(S_OK, xml_dgm_.As(&safety));
  // 9 is not an expected result, so the zeros below show that both values are written.
  DWORD supported = 9, enabled = 9;
  EXPECT_HR(S_OK, safety->GetInterfaceSafetyOptions(IidOf<IZXMLDGM>(), &supported, &enabled));
  EXPECT_EQ(0u, supported);
  EXPECT_EQ(0u, enabled);
  // An interface the object does not have is answered with E_NOINTERFACE whatever the options,
  // also further down where none is asked for.
  EXPECT_HR(E_NOINTERFACE, safety->GetInterfaceSafetyOptions(IidOf<IZDiagram>(), &supported, &enabled));
  EXPECT_HR(E_FAIL, safety->SetInterfaceSafetyOptions(IidOf<IZXMLDGM>(), INTERFACESAFE_FOR_UNTRUSTED_CALLER,
                                                      INTERFACESAFE_FOR_UNTRUSTED_CALLER));
  EXPECT_HR(E_NOINTERFACE, safety->SetInterfaceSafetyOptions(IidOf<IZDiagram>(), 0, 0));
  // Asking for no option succeeds; it is turning one on that fails.
  EXPECT_HR(S_OK, safety->SetInterfaceSafetyOptions(IidOf<IZXMLDGM>(), 0, 0));
}

TEST_F(XmlDgmTest, RegistersItsClassesAndAnswersByName) {
  for (const char16_t* prog_id : {u"ZXMLDGM.ZXMLDGM", u"ZXMLDGM.ZXMLDGM.1", u"ZXMLDGM.ZDgmObjects"}) {
    SCOPED_TRACE(Utf16ToUtf8(prog_id));
    CLSID clsid{};
    EXPECT_HR(S_OK, CLSIDFromProgID(prog_id, &clsid));
  }
  ComPtr<IUnknown> not_registered;
  // The class identifier of a diagram is known but cannot be created from; the tests get their
  // diagrams by loading a document.
  EXPECT_HR(REGDB_E_CLASSNOTREG, CoCreateInstance(CLSID_ZDiagram, nullptr, CLSCTX_INPROC_SERVER, IidOf<IUnknown>(),
                                                  not_registered.OutVoid()));

  const std::string path = WriteFile("n.xml", Doc("<ZObject Key='r'><Text>T</Text></ZObject>"));
  ComPtr<IDispatch> dispatch;
  ASSERT_HR(S_OK, xml_dgm_.As(&dispatch));
  DISPID load_id = 0;
  LPOLESTR name = const_cast<LPOLESTR>(u"load");
  ASSERT_HR(S_OK, dispatch->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &load_id));
  EXPECT_EQ(1, load_id);
  // The converted path is a temporary that is gone after this statement, so the Variant must hold
  // its own string. Detach passes that string to the raw VARIANT, and the VariantClear after the
  // call frees it.
  VARIANT url[1] = {Variant(std::u16string_view(Utf8ToUtf16(path))).Detach()};
  Variant result;
  ASSERT_HR(S_OK, DispCall(dispatch.Get(), 1, DISPATCH_METHOD, url, result.Out()));
  VariantClear(&url[0]);
  ASSERT_EQ(VT_DISPATCH, result.vt);
  Variant root;
  // The diagram came back as a plain IDispatch, and its root is reached by number, as a script
  // would do it.
  ASSERT_HR(S_OK, DispCall(result.pdispVal, 6, DISPATCH_PROPERTYGET, {}, root.Out()));
  ASSERT_EQ(VT_DISPATCH, root.vt);
  DISPID workspace_id = 0;
  LPOLESTR workspace_name = const_cast<LPOLESTR>(u"Workspace");
  EXPECT_HR(S_OK, result.pdispVal->GetIDsOfNames(IID_NULL, &workspace_name, 1, LOCALE_USER_DEFAULT, &workspace_id));
  EXPECT_EQ(1, workspace_id);
  Variant workspace;
  // The name Workspace resolves, but reading it fails, and the getter's own code comes through the
  // call by name.
  EXPECT_HR(E_UNEXPECTED, DispCall(result.pdispVal, 1, DISPATCH_PROPERTYGET, {}, workspace.Out()));
  Variant text;
  ASSERT_HR(S_OK, DispCall(root.pdispVal, DISPID_TEXT, DISPATCH_PROPERTYGET, {}, text.Out()));
  EXPECT_EQ("T", Utf8(text.bstrVal));
  // This wraps a copy of result, so the argument has a reference of its own: clearing it after the
  // call leaves result's reference for its own destructor.
  VARIANT args[1] = {Variant(result).Detach()};
  Variant saved;
  EXPECT_HR(S_OK, DispCall(dispatch.Get(), 3, DISPATCH_METHOD, args, saved.Out())) << "Encoding is optional";
  VariantClear(&args[0]);
  EXPECT_EQ(VT_DISPATCH, saved.vt);
}

}  // namespace
}  // namespace zxmldgm_test
