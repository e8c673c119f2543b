// Refreshing a hierarchical frame over 1,111 plain diagram objects (a root, ten children a
// node, three levels, read from an XML diagram document) as a view does it: Clear,
// MeasureCells, InsertObject and AddChild of each object, then the first Draw (connector
// routing, drop marks, painting) into a memory context. Its floor measures the same labels with
// QFontMetrics and draws the same boxes, labels, expanders and connector lines with QPainter.
// Hit testing a list frame of 10,000 node boxes on layer 1 (the boxes) and layer 4 (their
// drop marks) beside a plain loop over the same rectangles. Each subject reports its time over
// its floor's, measured in the same run, as the counter "ratio".
#include <benchmark/benchmark.h>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "frames/benchmarks/benchmark_support.h"
#include "frames/src/frame.h"
#include "platform/com/bstr.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/text.h"
#include "platform/ui/gdi.h"
#include "testing/registry_sandbox.h"

namespace {

using zelvo::zgraphic::CZFrameList;
using zelvo::zgraphic::CZFrameTree;
using zgraphic_benchmark::Seconds;

// Shape style, centred wrapped labels in rounded boxes, selectable, with drop marks.
constexpr LONG kNodeFlags = 0x2 | 0x20 | 0x200 | 0x400000 | 0x2000000;
constexpr LONG kStyle = 3;
constexpr int kFanOut = 10;
constexpr int kColumns = kFanOut;

/// The XML of a root with kFanOut children a node down to depth levels below it.
void WriteLevel(std::string* xml, const std::string& name, int levels) {
  *xml += "<ZObject Key='" + name + "'><Text>Nodo " + name + "</Text>";
  for (int i = 0; levels > 0 && i < kFanOut; ++i) WriteLevel(xml, name + "." + std::to_string(i), levels - 1);
  *xml += "</ZObject>";
}

ComPtr<IZDiagram> LoadDiagram(const std::string& folder, const std::string& body) {
  const std::string path = folder + "/diagram.xml";
  std::ofstream(path) << "<?xml version='1.0'?><ZDiagram><Name>Bench</Name>" << body << "</ZDiagram>";
  ComPtr<IZXMLDGM> xml;
  ComPtr<IDispatch> loaded;
  ComPtr<IZDiagram> diagram;
  if (FAILED(
          CoCreateInstance(CLSID_ZXMLDGM, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZXMLDGM>(), xml.OutVoid())) ||
      FAILED(xml->Load(Bstr(Utf8ToUtf16(path)).Get(), loaded.Out())) || FAILED(loaded.As(&diagram))) {
    return {};
  }
  return diagram;
}

std::vector<ComPtr<IZDgmObject>> ChildrenOf(IZDgmObject* object) {
  std::vector<ComPtr<IZDgmObject>> all;
  ComPtr<IZDgmBrowser> browser;
  ComPtr<IZDgmObjects> children;
  LONG count = 0;
  if (FAILED(object->QueryInterface(IidOf<IZDgmBrowser>(), browser.OutVoid())) ||
      browser->get_Children(children.Out()) != S_OK || FAILED(children->get_Count(&count))) {
    return all;
  }
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZDgmObject> child;
    if (children->get_Item(i, child.Out()) == S_OK) all.push_back(child);
  }
  return all;
}

/// A memory context over a white bitmap with an 11-pixel Arial selected.
struct Surface {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old_bitmap = nullptr;
  HFONT font = nullptr;
  HGDIOBJ old_font = nullptr;
  int width, height;

  Surface(int w, int h) : width(w), height(h) {
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateCompatibleBitmap(dc, width, height);
    old_bitmap = SelectObject(dc, bitmap);
    font = CreateFontW(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial");
    old_font = SelectObject(dc, font);
  }
  ~Surface() {
    SelectObject(dc, old_font);
    SelectObject(dc, old_bitmap);
    DeleteObject(font);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;
  void Fill() {
    RECT all{0, 0, width, height};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
};

/// One node of the refreshed hierarchy: its diagram object, its parent's index and its cell.
/// Each group of siblings fills one row, the groups in breadth-first order.
struct Place {
  ComPtr<IZDgmObject> object;
  int parent;
  LONG column, row;
  QString label;
};

struct Hierarchy {
  zelvo::testing::RegistrySandbox sandbox;
  ComPtr<IZDiagram> diagram;
  std::vector<Place> places;
  ComPtr<IZFrame> frame;
  ComPtr<IZGraphicTree> tree;
  ComPtr<IZGraphicObjects> objects;
  std::unique_ptr<Surface> surface;
  bool ok = false;

  Hierarchy() {
    sandbox.RegisterLibrary(ZERROR_PATH);
    sandbox.RegisterLibrary(ZCOMMON_PATH);
    sandbox.RegisterLibrary(ZXMLDGM_PATH);
    std::string body;
    WriteLevel(&body, "1", 3);
    diagram = LoadDiagram(sandbox.folder(), body);
    ComPtr<IZDgmObject> root;
    if (!diagram || diagram->get_Root(root.Out()) != S_OK) return;
    places.push_back({root, -1, 0, 0, {}});
    LONG row = 1;
    for (size_t i = 0; i < places.size(); ++i) {
      std::vector<ComPtr<IZDgmObject>> children = ChildrenOf(places[i].object.Get());
      for (size_t k = 0; k < children.size(); ++k) {
        places.push_back({children[k], static_cast<int>(i), static_cast<LONG>(k), row, {}});
      }
      if (!children.empty()) ++row;
    }
    for (Place& place : places) {
      Bstr text;
      place.object->get_Text(text.Out());
      place.label = QString::fromStdU16String(std::u16string(text.Get(), SysStringLen(text.Get())));
    }
    if (FAILED(CZFrameTree::CreateHierarchical(nullptr, IidOf<IZFrame>(), frame.OutVoid())) ||
        FAILED(frame.As(&tree)) || FAILED(frame.As(&objects)) || FAILED(frame->put_Style(kStyle))) {
      return;
    }
    // The context is sized from a first measurement.
    Surface probe(1, 1);
    ComPtr<IZGrid> grid;
    SIZE cell{};
    if (FAILED(frame->MeasureCells(probe.dc)) || FAILED(frame.As(&grid))) return;
    ComPtr<IZCellSize> size;
    grid.As(&size);
    size->get_CellSize(&cell);
    surface = std::make_unique<Surface>(kColumns * cell.cx + 2, (row + 1) * cell.cy + 2);
    ok = places.size() == 1111 && Refresh();
  }

  /// What a view does at a refresh, and the first drawing after it.
  bool Refresh() {
    objects->Clear();
    if (FAILED(frame->MeasureCells(surface->dc))) return false;
    std::vector<IZGraphicObject*> made(places.size());
    for (size_t i = 0; i < places.size(); ++i) {
      const Place& place = places[i];
      ComPtr<IZGraphicObject> object;
      if (frame->InsertObject(surface->dc, kStyle, place.column, place.row, place.object.Get(), VARIANT_FALSE,
                              kNodeFlags, object.Out()) != S_OK ||
          tree->AddChild(place.parent < 0 ? nullptr : made[static_cast<size_t>(place.parent)],
                         object.Get()) != S_OK) {
        return false;
      }
      made[i] = object.Get();  // held by the frame from here on
    }
    surface->Fill();
    return objects->Draw(surface->dc, 0) == S_OK;
  }
};

Hierarchy& TheHierarchy() {
  static Hierarchy hierarchy;
  return hierarchy;
}

RECT RectOf(IZGraphicObject* object) {
  RECT rect{};
  object->GetRect(&rect);
  return rect;
}

/// The floor of a refresh: the hierarchy's boxes, labels, expanders and connectors, as the
/// frame placed them, measured with QFontMetrics and drawn with QPainter.
struct HierarchyFloor {
  struct Box {
    QRect rect;
    QString label;
  };
  std::vector<Box> boxes;
  std::vector<QRect> expanders;
  std::vector<QLine> lines;
  QImage image;
  QFont font{QStringLiteral("Liberation Sans")};
  int measured = 0;

  explicit HierarchyFloor(Hierarchy& hierarchy) {
    font.setPixelSize(11);
    image = QImage(hierarchy.surface->width, hierarchy.surface->height, QImage::Format_RGB32);
    std::vector<RECT> rects;
    for (LONG i = 0; i < static_cast<LONG>(hierarchy.places.size()); ++i) {
      ComPtr<IZGraphicObject> object;
      hierarchy.objects->Item(i, object.Out());
      if (!object) return;
      RECT r = RectOf(object.Get());
      rects.push_back(r);
      boxes.push_back({QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), hierarchy.places[i].label});
      ComPtr<IZGraphicLink> link;
      ComPtr<IZGraphicObject> expander;
      if (SUCCEEDED(object.As(&link)) && link->get_Link(expander.Out()) == S_OK) {
        RECT e = RectOf(expander.Get());
        expanders.push_back(QRect(e.left, e.top, e.right - e.left, e.bottom - e.top));
        lines.push_back(QLine((e.left + e.right) / 2, e.top, (e.left + e.right) / 2, r.bottom));
      }
    }
    // The connectors the routing makes: a branch above each child, a trunk across the children.
    for (size_t p = 0; p < hierarchy.places.size(); ++p) {
      std::vector<size_t> children;
      for (size_t c = 0; c < hierarchy.places.size(); ++c) {
        if (hierarchy.places[c].parent == static_cast<int>(p)) children.push_back(c);
      }
      if (children.empty()) continue;
      const RECT& first = rects[children.front()];
      const LONG b = (first.top - rects[p].bottom) / 2;
      for (size_t c : children) {
        const LONG x = rects[c].left + (rects[c].right - rects[c].left) / 2 - 1;
        lines.push_back(QLine(x, rects[c].top, x, rects[c].top - b));
      }
      const RECT& last = rects[children.back()];
      lines.push_back(QLine(first.left + (first.right - first.left) / 2, first.top - b,
                            last.left + (last.right - last.left) / 2, first.top - b));
    }
  }
  void Refresh() {
    QFontMetrics metrics(font);
    for (const Box& box : boxes) {
      measured += metrics.boundingRect(box.rect, Qt::AlignHCenter | Qt::TextWordWrap, box.label).height();
    }
    QPainter painter(&image);
    painter.fillRect(image.rect(), Qt::white);
    painter.setFont(font);
    QPen dotted(Qt::black, 0, Qt::DotLine);
    dotted.setDashPattern({1, 1});
    painter.setPen(dotted);
    painter.drawLines(lines.data(), static_cast<int>(lines.size()));
    painter.setPen(QPen(Qt::black, 0));
    painter.setBrush(Qt::white);
    for (const Box& box : boxes) {
      const qreal radius = box.rect.width() / 20.0;
      painter.drawRoundedRect(box.rect.adjusted(0, 0, -1, -1), radius, radius);
      painter.drawText(box.rect, Qt::AlignHCenter | Qt::TextWordWrap, box.label);
    }
    for (const QRect& e : expanders) {
      painter.drawRect(e.adjusted(0, 0, -1, -1));
      painter.drawLine(e.left() + 2, e.top() + 4, e.left() + 6, e.top() + 4);
    }
  }
};

/// With ZGRAPHIC_BENCHMARK_PICTURES naming a folder, the top-left corner of the refreshed
/// hierarchy and of its floor are written there, to see that both draw the same things.
void SaveCorners(Hierarchy& hierarchy, HierarchyFloor& floor) {
  const char* folder = std::getenv("ZGRAPHIC_BENCHMARK_PICTURES");
  if (!folder) return;
  constexpr int kCornerWidth = 900, kCornerHeight = 500;
  zgraphic_benchmark::SaveCorner(hierarchy.surface->dc, kCornerWidth, kCornerHeight,
                                 std::string(folder) + "/frame_refresh.png");
  floor.Refresh();
  floor.image.copy(0, 0, kCornerWidth, kCornerHeight)
      .save(QString::fromStdString(std::string(folder) + "/frame_refresh_floor.png"));
}

HierarchyFloor& TheHierarchyFloor() {
  static HierarchyFloor floor(TheHierarchy());
  static const bool saved = (SaveCorners(TheHierarchy(), floor), true);
  (void)saved;
  return floor;
}

void BM_FrameRefresh(benchmark::State& state) {
  Hierarchy& hierarchy = TheHierarchy();
  if (!hierarchy.ok) {
    state.SkipWithError("the hierarchy could not be refreshed");
    return;
  }
  HierarchyFloor& floor = TheHierarchyFloor();
  double subject = 0, base = 0;
  bool refreshed = true;
  for (auto _ : state) {
    subject += Seconds([&] { refreshed = hierarchy.Refresh() && refreshed; });
    state.PauseTiming();
    base += Seconds([&] { floor.Refresh(); });
    state.ResumeTiming();
  }
  if (!refreshed) state.SkipWithError("a refresh failed");
  state.counters["ratio"] = base > 0 ? subject / base : 0;
  state.counters["objects"] = static_cast<double>(hierarchy.places.size());
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(hierarchy.places.size()));
}
BENCHMARK(BM_FrameRefresh)->Unit(benchmark::kMillisecond);

void BM_FrameRefreshFloor(benchmark::State& state) {
  if (!TheHierarchy().ok) {
    state.SkipWithError("the hierarchy could not be refreshed");
    return;
  }
  HierarchyFloor& floor = TheHierarchyFloor();
  for (auto _ : state) floor.Refresh();
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(floor.boxes.size()));
}
BENCHMARK(BM_FrameRefreshFloor)->Unit(benchmark::kMillisecond);

/// A list frame of 10,000 node boxes in a grid of 100 x 100 cells, each a child of one root
/// object, so that its first drawing gives every box a drop mark after it.
struct ListScene {
  static constexpr int kSide = 100;
  zelvo::testing::RegistrySandbox sandbox;
  ComPtr<IZDiagram> diagram;
  ComPtr<IZFrame> frame;
  std::vector<RECT> boxes;  // layer 1 in order
  std::vector<RECT> marks;  // layer 4 in order
  std::vector<POINT> points;
  bool ok = false;

  ListScene() {
    sandbox.RegisterLibrary(ZERROR_PATH);
    sandbox.RegisterLibrary(ZCOMMON_PATH);
    sandbox.RegisterLibrary(ZXMLDGM_PATH);
    std::string body = "<ZObject Key='r'><Text>r</Text>";
    for (int i = 0; i < kSide * kSide; ++i) {
      body += "<ZObject Key='" + std::to_string(i) + "'><Text>" + std::to_string(i) + "</Text></ZObject>";
    }
    body += "</ZObject>";
    diagram = LoadDiagram(sandbox.folder(), body);
    ComPtr<IZDgmObject> root;
    if (!diagram || diagram->get_Root(root.Out()) != S_OK) return;
    std::vector<ComPtr<IZDgmObject>> children = ChildrenOf(root.Get());
    ComPtr<IZGraphicObjects> objects;
    if (children.size() != kSide * kSide ||
        FAILED(CZFrameList::CreateObject(nullptr, IidOf<IZFrame>(), frame.OutVoid())) ||
        FAILED(frame.As(&objects))) {
      return;
    }
    Surface surface(64, 64);
    frame->MeasureCells(surface.dc);
    for (int i = 0; i < kSide * kSide; ++i) {
      ComPtr<IZGraphicObject> box;
      if (frame->InsertObject(surface.dc, kStyle, i % kSide, i / kSide,
                              children[static_cast<size_t>(i)].Get(), VARIANT_FALSE, kNodeFlags,
                              box.Out()) != S_OK ||
          objects->Add(box.Get()) != S_OK) {
        return;
      }
      boxes.push_back(RectOf(box.Get()));
    }
    objects->Draw(surface.dc, 0);  // the first drawing makes the drop marks
    ComPtr<IZGraphicObjects> layer4 = Layer4();
    LONG count = 0;
    layer4->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IZGraphicObject> mark;
      layer4->Item(i, mark.Out());
      marks.push_back(RectOf(mark.Get()));
    }
    RECT all = boxes.back();
    uint32_t seed = 12345;
    for (int i = 0; i < 1000; ++i) {
      seed = seed * 1664525u + 1013904223u;
      LONG x = static_cast<LONG>(seed % static_cast<uint32_t>(all.right + 20));
      seed = seed * 1664525u + 1013904223u;
      LONG y = static_cast<LONG>(seed % static_cast<uint32_t>(all.bottom + 20));
      points.push_back(POINT{x, y});
    }
    ok = marks.size() == boxes.size() + 1;
  }
  /// Layer 4, reached through the frame object the scene made.
  ComPtr<IZGraphicObjects> Layer4() {
    ComPtr<IZGraphicObjects> layer;
    layer = static_cast<CZFrameList*>(frame.Get())->core().drop_marks();
    return layer;
  }
};

ListScene& TheListScene() {
  static ListScene scene;
  return scene;
}

/// The floor: the first of the rectangles that holds each point (right and bottom excluded).
int FloorHits(const std::vector<RECT>& rects, const std::vector<POINT>& points) {
  int hits = 0;
  for (POINT p : points) {
    for (const RECT& r : rects) {
      if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom) {
        ++hits;
        break;
      }
    }
  }
  return hits;
}

/// The mask with which the views test each layer: clicks on layer 1, drops on layer 4.
LONG MaskOf(LONG layer) {
  return layer == 4 ? 0x10 : 0x2;
}

void BM_FrameHitTest(benchmark::State& state) {
  ListScene& scene = TheListScene();
  if (!scene.ok) {
    state.SkipWithError("the list frame could not be made");
    return;
  }
  const LONG layer = static_cast<LONG>(state.range(0));
  const std::vector<RECT>& rects = layer == 4 ? scene.marks : scene.boxes;
  double subject = 0, base = 0;
  int hits = 0, floor_hits = 0;
  for (auto _ : state) {
    subject += Seconds([&] {
      hits = 0;
      for (POINT p : scene.points) {
        ComPtr<IZGraphicObject> hit;
        hits += scene.frame->HitTest(layer, &p, MaskOf(layer), hit.Out()) == S_OK;
      }
    });
    state.PauseTiming();
    base += Seconds([&] { floor_hits = FloorHits(rects, scene.points); });
    state.ResumeTiming();
  }
  if (hits != floor_hits) state.SkipWithError("the hits differ from the floor's");
  state.counters["ratio"] = base > 0 ? subject / base : 0;
  state.counters["hits"] = hits;
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(scene.points.size()));
}
BENCHMARK(BM_FrameHitTest)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

void BM_FrameHitTestFloor(benchmark::State& state) {
  ListScene& scene = TheListScene();
  const std::vector<RECT>& rects = state.range(0) == 4 ? scene.marks : scene.boxes;
  for (auto _ : state) benchmark::DoNotOptimize(FloorHits(rects, scene.points));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(scene.points.size()));
}
BENCHMARK(BM_FrameHitTestFloor)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

}  // namespace
