// Load and Save of a diagram of 10,000 objects over four levels (about 1 MB, with object
// information, layouts and flows), Save of diagrams whose objects each have two parents (20 and
// 100 levels), and Find over 100,000 keys, each beside its floor.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "dgmdoc/tests/shared_levels.h"
#include "interfaces/zxmldgm/zxmldgm.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/text.h"
#include "platform/xml/dom.h"
#include "testing/registry_sandbox.h"

namespace {

// MakeFiles fills the folder and the paths below before a benchmark runs, and main deletes the
// folder after the last one.
std::filesystem::path g_folder;
std::string g_document_path;
std::string g_keys_path;
std::string g_shared20_path;
std::string g_shared100_path;
constexpr int kObjects = 10000;
constexpr int kKeys = 100000;

// Writes one object and, depth first, its descendants. *made is the next free number, shared by
// the whole recursion, so the caller starts it at 1 when the root takes 0.
std::string Object(int number, int level, int* made, int fanout) {
  const std::string key = "k" + std::to_string(number);
  std::string xml = "<ZObject Key='" + key + "'><Text>O" + std::to_string(number) + "</Text><ZPoint><X>" +
                    std::to_string(number * 3) + "</X><Y>" + std::to_string(level * 40) + "</Y></ZPoint>";
  // The remainders decide what an object carries: 8 and 16 have both information and a layout, 4
  // and 12 a layout only, and 5, 15 and 25 a flow but neither of the others, being odd.
  if (number % 8 == 0)
    xml += "<ZObjectInfo><Class>.prc</Class><NameClass>Proceso</NameClass><CreateUser>ana</CreateUser></ZObjectInfo>";
  if (number % 4 == 0) xml += "<ZLayout><ForeColor>#0a00ab</ForeColor></ZLayout>";
  // The flow runs from the object to k0, which is also its component. That key exists because the
  // root is number 0.
  if (number % 10 == 5)
    xml += "<ZFlows><OuterFlows><ZObject><ZFlow><Source Link='k" + std::to_string(number) + "'/><Target Link='k0'/>"
           "<Component Link='k0'/><Legend>sigue</Legend></ZFlow></ZObject></OuterFlows></ZFlows>";
  if (level < 3) {
    for (int i = 0; i < fanout && *made < kObjects; ++i) {
      // The number is taken before the recursion, so keys follow document order: k1 gets k2 as its
      // first child, k2 gets k3 to k23, and k24 is the second child of k1.
      const int child = (*made)++;
      xml += Object(child, level + 1, made, level == 2 ? 1000 : fanout);
    }
  }
  return xml + "</ZObject>";
}

std::string SharedDocument(int levels) {
  return "<?xml version='1.0'?><ZDiagram><Name>Compartido</Name>" + zxmldgm_test::SharedLevels(levels) +
         "</ZDiagram>";
}

void MakeFiles() {
  // mkdtemp writes the real name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/tmp/zxmldgm_bench.XXXXXX";
  if (!mkdtemp(pattern)) std::abort();
  g_folder = pattern;
  int made = 1;
  // Fanouts 21, 21 and the rest at the last level: 1 + 21 + 441 + 9537 objects.
  const std::string xml = "<?xml version='1.0'?><ZDiagram State='S'><Name>Grande</Name>" + Object(0, 0, &made, 21) +
                          "</ZDiagram>";
  g_document_path = (g_folder / "diagram.xml").string();
  // The temporary stream closes at the end of the statement, so the file is complete before main
  // asks for its size or a benchmark loads it.
  std::ofstream(g_document_path) << xml;
  std::string keys = "<?xml version='1.0'?><ZDiagram><ZObject Key='raiz'>";
  // 7919 and 100,000 share no factor, so each number below kKeys comes up exactly once, in
  // scattered order: 0, 7919, 15838, and 2947 for i = 13. The largest product, about 792 million,
  // still fits an int.
  for (int i = 0; i < kKeys; ++i) keys += "<ZObject Key='clave" + std::to_string(i * 7919 % kKeys) + "'/>";
  keys += "</ZObject></ZDiagram>";
  g_keys_path = (g_folder / "keys.xml").string();
  std::ofstream(g_keys_path) << keys;
  g_shared20_path = (g_folder / "shared20.xml").string();
  std::ofstream(g_shared20_path) << SharedDocument(20);
  g_shared100_path = (g_folder / "shared100.xml").string();
  std::ofstream(g_shared100_path) << SharedDocument(100);
}

// Works only once main has registered the libraries in the sandbox. A failure aborts, since there
// would be nothing to measure.
ComPtr<IZXMLDGM> NewXmlDgm() {
  ComPtr<IZXMLDGM> xml_dgm;
  if (FAILED(CoCreateInstance(CLSID_ZXMLDGM, xml_dgm.Out()))) std::abort();
  return xml_dgm;
}

// Makes a new loader on each call, so BM_Load_ZXMLDGM also times that creation. The callers close
// the diagram when they are done with it.
ComPtr<IZDiagram> LoadDiagram(const std::string& path) {
  ComPtr<IDispatch> result;
  if (FAILED(NewXmlDgm()->Load(Bstr(Utf8ToUtf16(path)), result.Out()))) std::abort();
  return result.As<IZDiagram>();
}

// Counts the elements below node, without node itself. Names and texts are fetched and dropped on
// purpose: the floor has to pay for reading them as a loader would.
void VisitElements(IXMLDOMNode* node, size_t* count) {
  ComPtr<IXMLDOMNode> child;
  node->get_firstChild(child.Out());
  while (child) {
    DOMNodeType type = NODE_INVALID;
    child->get_nodeType(&type);
    if (type == NODE_ELEMENT) {
      Bstr name;
      child->get_nodeName(name.Out());
      ++*count;
      VisitElements(child.Get(), count);
    } else {
      Bstr text;
      child->get_text(text.Out());
    }
    // The sibling is fetched into its own pointer first, because child must stay alive until it
    // has been asked.
    ComPtr<IXMLDOMNode> next;
    child->get_nextSibling(next.Out());
    child = std::move(next);
  }
}

void BM_Load_ZXMLDGM(benchmark::State& state) {
  for (auto _ : state) {
    ComPtr<IZDiagram> diagram = LoadDiagram(g_document_path);
    // Close is inside the loop, so the time covers taking the objects down as well as loading
    // them.
    diagram->Close();
  }
}
BENCHMARK(BM_Load_ZXMLDGM)->Unit(benchmark::kMillisecond);

void BM_Load_DomVisitFloor(benchmark::State& state) {
  for (auto _ : state) {
    ComPtr<IXMLDOMDocument2> document;
    CreateDomDocument(document.Out());
    // Set before load, because it governs how the parser treats white space while it reads.
    document->put_preserveWhiteSpace(VARIANT_TRUE);
    VARIANT_BOOL loaded = VARIANT_FALSE;
    document->load(Variant(std::u16string_view(Utf8ToUtf16(g_document_path))), &loaded);
    size_t count = 0;
    VisitElements(document.Get(), &count);
    benchmark::DoNotOptimize(count);
  }
}
BENCHMARK(BM_Load_DomVisitFloor)->Unit(benchmark::kMillisecond);

// Loading and creating the component stay outside the loop. Each pass saves into a new document
// and also asks for its text, so writing the XML is part of the time.
void BM_Save_ZXMLDGM(benchmark::State& state, const std::string* path) {
  ComPtr<IZDiagram> diagram = LoadDiagram(*path);
  ComPtr<IZXMLDGM> xml_dgm = NewXmlDgm();
  for (auto _ : state) {
    ComPtr<IDispatch> document;
    if (FAILED(xml_dgm->Save(diagram.Get(), Variant(), document.Out()))) std::abort();
    Bstr xml;
    document.As<IXMLDOMDocument>()->get_xml(xml.Out());
    benchmark::DoNotOptimize(xml.Get());
  }
  diagram->Close();
}
// Registration happens before main, while the paths are still empty. Passing the address lets the
// benchmark read the path after MakeFiles has set it.
BENCHMARK_CAPTURE(BM_Save_ZXMLDGM, tree, &g_document_path)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Save_ZXMLDGM, shared20, &g_shared20_path)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Save_ZXMLDGM, shared100, &g_shared100_path)->Unit(benchmark::kMicrosecond);

/// The shape of the saved document: names, texts, attributes and children.
struct Shape {
  Bstr name;
  // Stays null when the element has no text child; with several, the last one read is kept.
  Bstr text;
  std::vector<std::pair<Bstr, Bstr>> attributes;
  std::vector<Shape> children;
};

// Runs once before the timed loop, so that the floor builds from plain memory and does not pay for
// reading another DOM.
void TakeShape(IXMLDOMNode* node, Shape* shape) {
  node->get_nodeName(shape->name.Out());
  ComPtr<IXMLDOMNamedNodeMap> attributes;
  // Compared with S_OK because the DOM answers S_FALSE, a success code, with no map for a node
  // that cannot have attributes.
  if (node->get_attributes(attributes.Out()) == S_OK) {
    LONG length = 0;
    attributes->get_length(&length);
    for (LONG i = 0; i < length; ++i) {
      ComPtr<IXMLDOMNode> attribute;
      attributes->get_item(i, attribute.Out());
      Bstr name, value;
      attribute->get_nodeName(name.Out());
      attribute->get_text(value.Out());
      shape->attributes.emplace_back(std::move(name), std::move(value));
    }
  }
  ComPtr<IXMLDOMNode> child;
  node->get_firstChild(child.Out());
  while (child) {
    DOMNodeType type = NODE_INVALID;
    child->get_nodeType(&type);
    if (type == NODE_ELEMENT) {
      shape->children.emplace_back();
      // The pointer into the vector stays valid, as nothing is added to this level until the
      // recursion returns.
      TakeShape(child.Get(), &shape->children.back());
    } else {
      child->get_text(shape->text.Out());
    }
    ComPtr<IXMLDOMNode> next;
    child->get_nextSibling(next.Out());
    child = std::move(next);
  }
}

// Builds an element with its whole subtree and only then appends it to parent.
void Build(IXMLDOMDocument* document, IXMLDOMNode* parent, const Shape& shape) {
  ComPtr<IXMLDOMElement> element;
  document->createElement(shape.name, element.Out());
  for (const auto& [name, value] : shape.attributes) element->setAttribute(name, Variant(value.View()));
  // The text goes in before the children, because put_text replaces the content an element already
  // has and would remove them.
  if (shape.text.Get()) element->put_text(shape.text);
  for (const Shape& child : shape.children) Build(document, element.Get(), child);
  parent->appendChild(element.Get(), nullptr);
}

/// Building and writing the DOM tree that Save writes for the document at path.
void BM_Save_DomBuildFloor(benchmark::State& state, const std::string* path) {
  ComPtr<IZDiagram> diagram = LoadDiagram(*path);
  ComPtr<IDispatch> saved;
  NewXmlDgm()->Save(diagram.Get(), Variant(), saved.Out());
  ComPtr<IXMLDOMElement> root;
  saved.As<IXMLDOMDocument>()->get_documentElement(root.Out());
  Shape shape;
  TakeShape(root.Get(), &shape);
  for (auto _ : state) {
    ComPtr<IXMLDOMDocument2> document;
    CreateDomDocument(document.Out());
    ComPtr<IXMLDOMProcessingInstruction> prolog;
    document->createProcessingInstruction(Bstr(u"xml"), Bstr(u"version='1.0' encoding='Windows-1252'"),
                                          prolog.Out());
    document->appendChild(prolog.Get(), nullptr);
    // The document is passed twice: it creates the nodes, and it is also the parent of the root
    // element.
    Build(document.Get(), document.Get(), shape);
    Bstr xml;
    document->get_xml(xml.Out());
    benchmark::DoNotOptimize(xml.Get());
  }
  diagram->Close();
}
BENCHMARK_CAPTURE(BM_Save_DomBuildFloor, tree, &g_document_path)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Save_DomBuildFloor, shared20, &g_shared20_path)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Save_DomBuildFloor, shared100, &g_shared100_path)->Unit(benchmark::kMicrosecond);

std::vector<Bstr> LookupKeys() {
  std::vector<Bstr> keys;
  for (int i = 0; i < kKeys; ++i) keys.emplace_back(Utf8ToUtf16("clave" + std::to_string(i)));
  // The fixed seed gives both Find benchmarks the same order of keys. Each key is in the file, so
  // only successful searches are timed.
  std::shuffle(keys.begin(), keys.end(), std::mt19937(7));
  return keys;
}

void BM_Find_ZDgmObjects(benchmark::State& state) {
  ComPtr<IZDiagram> diagram = LoadDiagram(g_keys_path);
  ComPtr<IZDgmObject> root;
  diagram->get_Root(root.Out());
  ComPtr<IZDgmObjects> children;
  // All the keys are direct children of the single root, so this one list holds the 100,000 of
  // them.
  root.As<IZDgmBrowser>()->get_Children(children.Out());
  const std::vector<Bstr> keys = LookupKeys();
  size_t i = 0;
  for (auto _ : state) {
    ComPtr<IZDgmObject> found;
    children->Find(keys[i], found.Out());
    benchmark::DoNotOptimize(found.Get());
    // Goes back to the first key after the last, as the library may run more passes than there are
    // keys.
    if (++i == keys.size()) i = 0;
  }
  // The benchmark's own references go first, so they do not keep the list or the root alive past
  // Close.
  children.Reset();
  root.Reset();
  diagram->Close();
}
BENCHMARK(BM_Find_ZDgmObjects);

void BM_Find_StdMapFloor(benchmark::State& state) {
  std::map<std::u16string, int> map;
  for (int i = 0; i < kKeys; ++i) map.emplace(Utf8ToUtf16("clave" + std::to_string(i)), i);
  const std::vector<Bstr> keys = LookupKeys();
  size_t i = 0;
  for (auto _ : state) {
    // A string is built from the key for each search, and that copy is part of the floor's time.
    auto found = map.find(std::u16string(keys[i].View()));
    benchmark::DoNotOptimize(found);
    if (++i == keys.size()) i = 0;
  }
}
BENCHMARK(BM_Find_StdMapFloor);

}  // namespace

int main(int argc, char** argv) {
  setenv("LANG", "en_US.UTF-8", 1);
  CoInitialize(nullptr);
  zelvo::testing::RegistrySandbox sandbox;
  // Registration comes before MakeFiles, so a failure here returns without leaving a temporary
  // folder behind.
  for (const char* path : {ZERROR_PATH, ZCOMMON_PATH, ZXMLDGM_PATH})
    if (FAILED(sandbox.RegisterLibrary(path))) return 1;
  MakeFiles();
  std::printf("document: %ju bytes\n", static_cast<uintmax_t>(std::filesystem::file_size(g_document_path)));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(g_folder);
  CoUninitialize();
  return 0;
}
