/*
 * Builds and draws the two composite elements of a flow. The makers at the end of each half create
 * an element, run its Init once and hand it over only when Init succeeded, which matters because
 * the other methods use the line and the collections without testing them for null. Init makes
 * each part through the factory the element holds and keeps it in a member, and Draw paints those
 * parts in a fixed order and reports whether any was visible. The connector passes hit tests and
 * selection on to its line, while the item answers for itself. Both expose one collection through
 * QueryInterfaceExtra, which is how a frame finds the parts it lists as objects.
 */
#include "frames/src/flow_elements.h"

#include <algorithm>
#include <string>

#include "common/shared/zshared.h"
#include "frames/src/elements.h"
#include "frames/src/graphic_objects.h"
#include "platform/com/bstr.h"
#include "platform/ui/resources.h"

namespace zelvo::zgraphic {

namespace {

// Flags of the parts a flow element makes.
constexpr LONG kHorizontalLabelFlags = 0x2812620A;  // single line, above the line
// Differs from the horizontal flags in one bit, 0x8000.
constexpr LONG kVerticalLabelFlags = 0x2812E20A;    // the same, read upward, left of the line
constexpr LONG kObjectPartFlags = 0x2814603A;
// Differs from kObjectPartFlags in one bit, 0x00800000. AddObjectPart picks it when the item
// itself carries kFlagHyperlink.
constexpr LONG kHyperlinkObjectPartFlags = 0x2894603A;
constexpr LONG kTextPartFlags = 0x20046000;  // single line, as wide as its text, no background

// The label of a connector keeps clear of the arrow head at the line's start.
constexpr LONG kLabelArrowGap = 9;
// The floor for a label's thickness; it also applies when the font cannot be measured and
// TextExtent answers 0.
constexpr LONG kMinLabelHeight = 16;

// Strings of the verbs.
constexpr UINT kReceivesString = 101;
constexpr UINT kSendsString = 102;

// A null object fails with the same code as an object that is no flow, so both Init methods need
// just one test.
HRESULT FlowOf(IZDgmObject* object, ComPtr<IZDgmFlow>* flow) {
  if (!object) return E_NOINTERFACE;
  return object->QueryInterface(IidOf<IZDgmFlow>(), flow->OutVoid());
}

/// VARIANT_BOOL getters answer S_FALSE for false; only a failure is an error.
HRESULT ReadFlag(IZDgmFlow* flow, HRESULT (STDMETHODCALLTYPE IZDgmFlow::*getter)(VARIANT_BOOL*),
                 bool* value) {
  // On failure *value keeps what the caller put there; otherwise it is true only when the getter
  // answers S_OK and also sets the flag.
  VARIANT_BOOL flag = VARIANT_FALSE;
  HRESULT hr = (flow->*getter)(&flag);
  if (FAILED(hr)) return hr;
  *value = hr == S_OK && flag != VARIANT_FALSE;
  return S_OK;
}

// Measures the first character of text only, its height or its width. A failed measurement answers
// 0, so spaces then vanish and label heights fall back on their minimum, but the layout goes on.
LONG TextExtent(HDC dc, const char16_t* text, bool height) {
  SIZE size{};
  if (!GetTextExtentPoint32(dc, text, 1, &size)) return 0;
  return ClampCoordinate(height ? size.cy : size.cx);
}

/// An edge a part answers moved by a distance, kept within the coordinate range (a part made
/// by another factory may answer any rect).
LONG Advance(LONG edge, LONG distance) {
  // The sum is formed in 64 bits, because adding two LONG values near the limit would overflow
  // before the clamp could act.
  return ClampCoordinate(static_cast<int64_t>(edge) + distance);
}

/// Draws a part; *drew becomes true when it drew (an invisible part answers S_FALSE).
void DrawPart(IZGraphicObject* part, HDC dc, LONG mode, bool* drew) {
  // A null part is allowed, since an item often has no link. A part that fails to draw counts as
  // not drawn and does not stop the others.
  if (part && part->Draw(dc, mode) == S_OK) *drew = true;
}

/// Draws the parts of a collection one by one, in order, to learn whether any drew.
void DrawParts(IZGraphicObjects* parts, HDC dc, LONG mode, bool* drew) {
  // The collection's own Draw is not used, as the result of each part is needed here. A collection
  // that cannot be counted draws nothing.
  LONG count = 0;
  if (FAILED(parts->get_Count(&count))) return;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZGraphicObject> part;
    if (parts->Item(i, part.Out()) == S_OK) DrawPart(part.Get(), dc, mode, drew);
  }
}

/// A maker's factory, or a new one of the element's own when it is given none.
HRESULT FactoryOrOwn(IZGraphicFactory* given, ComPtr<IZGraphicFactory>* factory) {
  // The element keeps its own reference to the factory, whichever way it came by it.
  if (given) {
    *factory = given;
    return S_OK;
  }
  return CreateGraphicFactory(factory->Out());
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CZFlowConnector.

HRESULT CZFlowConnector::Init(IZGraphicFactory* factory, HDC dc, const RECT& rect, IZDgmObject* flow_object,
                              bool with_icons, LONG flags) {
  // The flow interface is fetched first, so an object that is no flow fails before any part is
  // made. A failure at a later step leaves the connector half built; the maker then releases it.
  ComPtr<IZDgmFlow> flow;
  HRESULT hr = FlowOf(flow_object, &flow);
  if (FAILED(hr)) return hr;
  hr = FactoryOrOwn(factory, &factory_);
  if (FAILED(hr)) return hr;
  hr = CreateGraphicObjects(labels_.Out());
  if (FAILED(hr)) return hr;
  core_.Attach(flow_object, nullptr, flags);
  // Within the coordinate range, the label's offsets from the line cannot overflow.
  core_.rect = ClampRect(rect);
  const RECT& ends = core_.rect;

  POINT start{ends.left, ends.top};
  POINT end{ends.right, ends.bottom};
  // Ends that share a coordinate are joined by a straight line of two points; only a diagonal pair
  // gets a bend.
  bool has_bend = start.x != end.x && start.y != end.y;
  POINT bend{};
  if (has_bend) {
    // Both coordinates growing (or both shrinking) bend below or above the start, else beside it.
    bool along_start_x = (end.x > start.x) == (end.y > start.y);
    // From (10,10) to (110,60) both coordinates grow, so the bend is (10,60): down first, then
    // across. With Alternate set it becomes (110,10): across first, then down.
    bool alternate = false;
    hr = ReadFlag(flow.Get(), &IZDgmFlow::get_Alternate, &alternate);
    if (FAILED(hr)) return hr;
    if (alternate) along_start_x = !along_start_x;
    bend = along_start_x ? POINT{start.x, end.y} : POINT{end.x, start.y};
  }

  ComPtr<IZDgmObject> component;
  hr = flow->get_Component(component.Out());
  if (FAILED(hr)) return hr;
  if (component) {
    // The ends may lie in any order, so the box is sorted here. For a straight line it is already
    // flat, with top equal to bottom or left equal to right, and no leg has to be chosen.
    RECT box{std::min(start.x, end.x), std::min(start.y, end.y), std::max(start.x, end.x),
             std::max(start.y, end.y)};
    if (has_bend) {
      // The label goes along the longer leg, or the other one when the flow asks for it.
      bool horizontal = box.right - box.left > box.bottom - box.top;
      bool alternate_text = false;
      hr = ReadFlag(flow.Get(), &IZDgmFlow::get_AlternateText, &alternate_text);
      if (FAILED(hr)) return hr;
      if (alternate_text) horizontal = !horizontal;
      // Flattening the box onto the chosen leg is what the test of top against bottom relies on
      // further down. For (10,10) to (110,60), 100 across beats 50 down, so the box becomes the
      // line y = 60. Equal lengths choose the vertical leg.
      if (horizontal) {
        box.top = box.bottom = bend.y;
      } else {
        box.left = box.right = bend.x;
      }
    }
    // An H 13 units high still gives 16, one 20 units high gives 20.
    LONG m = std::max(kMinLabelHeight, TextExtent(dc, u"H", true));
    LONG label_flags = 0;
    // The flat box grows away from the line by m + 1. With m = 16 the leg (10,60) to (110,60)
    // gives a label box from (10,43) to (110,60). Two ends at the same point also count as
    // horizontal.
    if (box.top == box.bottom) {
      box.top -= m + 1;
      // The gap is left out where the bend sits at the leg's left end, since no end of the line is
      // there. A straight line from x = 10 starts its label at 19.
      if (!has_bend || bend.x != box.left) box.left += kLabelArrowGap;
      label_flags = kHorizontalLabelFlags;
    } else {
      box.left -= m + 1;
      // The same rule for a vertical leg, applied to its lower end because the text reads upward
      // from there.
      if (!has_bend || bend.y != box.bottom) box.bottom -= kLabelArrowGap;
      label_flags = kVerticalLabelFlags;
    }
    ComPtr<IZGraphicObject> label;
    hr = factory_->CreateObject(dc, 1, &box, component.Get(), with_icons ? VARIANT_TRUE : VARIANT_FALSE,
                                label_flags, label.Out());
    if (FAILED(hr)) return hr;
    hr = labels_->Add(label.Get());
    if (FAILED(hr)) return hr;
  }

  // The order of the points gives the line its direction: start, bend if there is one, end.
  ComPtr<IZPointList> points;
  hr = CreatePointList(points.Out());
  if (FAILED(hr)) return hr;
  hr = points->Add(start.x, start.y);
  if (FAILED(hr)) return hr;
  if (has_bend) {
    hr = points->Add(bend.x, bend.y);
    if (FAILED(hr)) return hr;
  }
  hr = points->Add(end.x, end.y);
  if (FAILED(hr)) return hr;
  // The line gets the fixed connector flags, not the flags given to Init, which stay with the
  // connector's own core. It carries the flow object, so a hit on the line still leads to the
  // flow.
  return factory_->CreatePolyline(points.Get(), flow_object, kFlowConnectorFlags, line_.Out());
}

HRESULT CZFlowConnector::Draw(HDC dc, LONG mode) {
  // Labels come first, so the line is painted over them where they meet.
  bool drew = false;
  DrawParts(labels_.Get(), dc, mode, &drew);
  DrawPart(line_.Get(), dc, mode, &drew);
  return drew ? S_OK : S_FALSE;
}

HRESULT CZFlowConnector::HitTest(POINT* point, LONG mask, IZGraphicObject** hit) {
  if (!hit) return E_POINTER;
  *hit = nullptr;
  // The line may come from another factory and need not support hit testing; it then simply cannot
  // be hit.
  ComPtr<IZHitTest> line;
  if (FAILED(line_->QueryInterface(IidOf<IZHitTest>(), line.OutVoid()))) return S_FALSE;
  return line->HitTest(point, mask, hit);
}

HRESULT CZFlowConnector::HitTestRect(RECT* rect, LONG mask, IZGraphicObjects** hits) {
  if (!hits) return E_POINTER;
  *hits = nullptr;
  ComPtr<IZHitTest> line;
  if (FAILED(line_->QueryInterface(IidOf<IZHitTest>(), line.OutVoid()))) return S_FALSE;
  return line->HitTestRect(rect, mask, hits);
}

// The selection in the connector's own core is not consulted. Reading or changing it there would
// disagree with what the line shows.
HRESULT CZFlowConnector::get_Selected(VARIANT_BOOL* selected) {
  return line_->get_Selected(selected);
}
HRESULT CZFlowConnector::put_Selected(VARIANT_BOOL selected) {
  return line_->put_Selected(selected);
}
HRESULT CZFlowConnector::ToggleSelected() {
  return line_->ToggleSelected();
}

// The pointer comes from the labels collection, a separate object, and not from the connector.
// FrameCore::AddToLayers asks for this interface and adds each item it finds.
HRESULT CZFlowConnector::QueryInterfaceExtra(REFIID riid, void** out) {
  if (riid != IidOf<IZGraphicObjects>()) return E_NOINTERFACE;
  return labels_->QueryInterface(riid, out);
}

HRESULT CreateFlowConnectorWith(IZGraphicFactory* factory, HDC dc, const RECT& rect, IZDgmObject* flow,
                                bool with_icons, LONG flags, IZGraphicObject** created) {
  // Until Detach the smart pointer owns the connector, so a failed Init releases it with the parts
  // made so far. *created is written only on success; the caller must have set it to null
  // beforehand.
  ComPtr<CZFlowConnector> connector;
  HRESULT hr = CZFlowConnector::Create(&connector);
  if (FAILED(hr)) return hr;
  hr = connector->Init(factory, dc, rect, flow, with_icons, flags);
  if (FAILED(hr)) return hr;
  *created = static_cast<IZGraphicObject*>(connector.Detach());
  return S_OK;
}

// The style is accepted to match the other makers but ignored: a connector's look does not depend
// on it.
HRESULT CreateFlowConnector(HDC dc, LONG, const RECT& rect, IZDgmObject* flow, bool with_icons, LONG flags,
                            IZGraphicObject** created) {
  ComPtr<IZGraphicFactory> factory;
  HRESULT hr = CreateGraphicFactory(factory.Out());
  if (FAILED(hr)) return hr;
  return CreateFlowConnectorWith(factory.Get(), dc, rect, flow, with_icons, flags, created);
}

// ---------------------------------------------------------------------------------------------
// CZFlowItem.

HRESULT CZFlowItem::AddObjectPart(HDC dc, LONG style, const RECT& given, IZDgmObject* part, bool with_icons,
                                  LONG* x) {
  // x stays where it is, so the next part takes this place.
  if (!part) return S_OK;  // nothing to show in that place
  RECT box{*x, given.top, given.right, given.bottom};
  LONG part_flags = core_.Has(kFlagHyperlink) ? kHyperlinkObjectPartFlags : kObjectPartFlags;
  ComPtr<IZGraphicObject> object;
  HRESULT hr = factory_->CreateObject(dc, style, &box, part, with_icons ? VARIANT_TRUE : VARIANT_FALSE,
                                      part_flags, object.Out());
  if (FAILED(hr)) return hr;
  hr = objects_->Add(object.Get());
  if (FAILED(hr)) return hr;
  // The part settles its own size when it is made, so its rect is read back to learn where the
  // next one may start. A part asked for at 64 that answers a right edge of 100 moves x to 100.
  object->GetRect(&box);
  *x = ClampCoordinate(box.right);
  return S_OK;
}

// Works like AddObjectPart but files the part under texts_, which the frame is not shown. Of the
// item's flags only the greyed one is passed on, so the words grey together with the item.
HRESULT CZFlowItem::AddTextPart(HDC dc, const RECT& given, const std::u16string& text, LONG* x) {
  RECT box{*x, given.top, given.right, given.bottom};
  Bstr value(text);
  ComPtr<IZGraphicObject> part;
  HRESULT hr = factory_->CreateText(dc, &box, value.Get(), nullptr,
                                    kTextPartFlags | (core_.flags & kFlagGreyed), part.Out());
  if (FAILED(hr)) return hr;
  hr = texts_->Add(part.Get());
  if (FAILED(hr)) return hr;
  part->GetRect(&box);
  *x = ClampCoordinate(box.right);
  return S_OK;
}

HRESULT CZFlowItem::Init(IZGraphicFactory* factory, HDC dc, LONG style, const RECT& given,
                         IZDgmObject* flow_object, bool with_icons, LONG flags) {
  ComPtr<IZDgmFlow> flow;
  HRESULT hr = FlowOf(flow_object, &flow);
  if (FAILED(hr)) return hr;
  hr = FactoryOrOwn(factory, &factory_);
  if (FAILED(hr)) return hr;
  hr = CreateGraphicObjects(objects_.Out());
  if (FAILED(hr)) return hr;
  hr = CreateGraphicObjects(texts_.Out());
  if (FAILED(hr)) return hr;
  core_.Attach(flow_object, nullptr, flags);
  core_.rect = ClampRect(given);
  sentence_ = core_.rect;
  const RECT& rect = core_.rect;

  ZDgmFlowFormat format = zlvDgmFlowNothing;
  hr = flow->get_Format(&format);
  if (FAILED(hr)) return hr;
  // One space of the font now selected in dc separates the parts; it is 0 when the measurement
  // fails.
  LONG space = TextExtent(dc, u" ", false);
  LONG x = rect.left;

  if (format == zlvDgmFlowNothing) {
    ComPtr<IZDgmObject> source;
    hr = flow->get_Source(source.Out());
    if (FAILED(hr)) return hr;
    hr = AddObjectPart(dc, style, rect, source.Get(), with_icons, &x);
    if (FAILED(hr)) return hr;
  }

  if (with_icons) {
    POINT top_left{rect.left, rect.top};
    ComPtr<IZGraphicObject> icon;
    hr = factory_->CreateIcon(nullptr, &top_left, flow_object, flags, icon.Out());
    if (FAILED(hr)) return hr;
    // The icon goes with the texts rather than the objects, so that a frame does not list it as an
    // object of its own.
    hr = texts_->Add(icon.Get());
    if (FAILED(hr)) return hr;
    RECT box{};
    icon->GetRect(&box);
    x = Advance(box.right, space);
  }

  // Inner flows are received from their source; every other kind is sent to its target.
  bool inner = format == zlvDgmFlowInner;
  Bstr peer_text;
  ComPtr<IZDgmObject> peer;
  hr = inner ? flow->get_From(peer_text.Out()) : flow->get_To(peer_text.Out());
  if (FAILED(hr)) return hr;
  hr = inner ? flow->get_Source(peer.Out()) : flow->get_Target(peer.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZDgmObject> component;
  hr = flow->get_Component(component.Out());
  if (FAILED(hr)) return hr;

  // A part the flow does not give is left out, but the spaces around its place are still
  // added: a missing component leaves two spaces between the verb and the peer text.
  std::u16string verb;
  LoadStringText(ZGetThisModule(), inner ? kReceivesString : kSendsString, &verb);
  hr = AddTextPart(dc, rect, verb, &x);
  if (FAILED(hr)) return hr;
  core_.rect.right = x;
  // With a space of 4 and a verb ending at 60, the component starts at 64. If it ends at 100, the
  // peer text starts at 104; if that ends at 150, the peer object starts at 154.
  x = Advance(x, space);
  hr = AddObjectPart(dc, style, rect, component.Get(), with_icons, &x);
  if (FAILED(hr)) return hr;
  x = Advance(x, space);
  // A null BSTR stands for an empty string, but building a u16string from a null pointer is
  // undefined, hence the test. The length comes from the BSTR itself, not from a search for a
  // terminator.
  std::u16string peer_value =
      peer_text.Get() ? std::u16string(peer_text.Get(), SysStringLen(peer_text.Get())) : u"";
  hr = AddTextPart(dc, rect, peer_value, &x);
  if (FAILED(hr)) return hr;
  x = Advance(x, space);
  hr = AddObjectPart(dc, style, rect, peer.Get(), with_icons, &x);
  if (FAILED(hr)) return hr;
  // sentence_ runs to the end of the last part, unlike the item's own rect, because Draw marks the
  // whole sentence as selected.
  sentence_.right = x;
  return S_OK;
}

HRESULT CZFlowItem::Draw(HDC dc, LONG mode) {
  // Lives until the method returns, so the parts are drawn and Selected is asked while it is in
  // force.
  const ScopedDrawSelection selection(core_, mode);
  bool drew = false;
  DrawParts(texts_.Get(), dc, mode, &drew);
  DrawPart(link_.Get(), dc, mode, &drew);
  DrawParts(objects_.Get(), dc, mode, &drew);
  if (!core_.Selected() || IsRectEmpty(&sentence_)) return drew ? S_OK : S_FALSE;
  // The mark reaches 2 units beyond the sentence on each side: (10,10) to (154,26) is inverted
  // from (8,8) to (156,28). It must follow the parts, since inverting works on the pixels already
  // there, and must happen once per drawing, since a second inversion would undo it.
  RECT marked = sentence_;
  InflateRect(&marked, 2, 2);
  if (RectVisible(dc, &marked)) {
    InvertRect(dc, &marked);
    drew = true;
  }
  return drew ? S_OK : S_FALSE;
}

HRESULT CZFlowItem::HitTest(POINT* point, LONG mask, IZGraphicObject** hit) {
  return CommonHitTest(point, mask, hit);
}

HRESULT CZFlowItem::HitTestRect(RECT*, LONG, IZGraphicObjects** hits) {
  if (!hits) return E_POINTER;
  *hits = nullptr;
  return S_FALSE;
}

HRESULT CZFlowItem::get_Link(IZGraphicObject** link) {
  if (!link) return E_POINTER;
  // No link answers S_FALSE with a null pointer. FrameCore::AddToLayers relies on this, adding to
  // layer 3 only what comes with S_OK.
  link_.CopyTo(link);
  return *link ? S_OK : S_FALSE;
}

// Init leaves the link empty; FrameCore::InsertObject sets the expander here once the element
// exists. A null link removes the present one.
HRESULT CZFlowItem::putref_Link(IZGraphicObject* link) {
  link_ = link;
  return S_OK;
}

// Only the object parts are offered. A frame thus takes the component and the peer as objects of
// its own, while the icon and the words stay private to the item.
HRESULT CZFlowItem::QueryInterfaceExtra(REFIID riid, void** out) {
  if (riid != IidOf<IZGraphicObjects>()) return E_NOINTERFACE;
  return objects_->QueryInterface(riid, out);
}

HRESULT CreateFlowItemWith(IZGraphicFactory* factory, HDC dc, LONG style, const RECT& rect, IZDgmObject* flow,
                           bool with_icons, LONG flags, IZGraphicObject** created) {
  // Ownership runs as in CreateFlowConnectorWith: nothing is written to *created unless Init
  // succeeds, and the caller then holds the one reference.
  ComPtr<CZFlowItem> item;
  HRESULT hr = CZFlowItem::Create(&item);
  if (FAILED(hr)) return hr;
  hr = item->Init(factory, dc, style, rect, flow, with_icons, flags);
  if (FAILED(hr)) return hr;
  *created = static_cast<IZGraphicObject*>(item.Detach());
  return S_OK;
}

// Unlike the connector's maker, this one passes the style on, and the item hands it to each object
// part it makes.
HRESULT CreateFlowItem(HDC dc, LONG style, const RECT& rect, IZDgmObject* flow, bool with_icons, LONG flags,
                       IZGraphicObject** created) {
  ComPtr<IZGraphicFactory> factory;
  HRESULT hr = CreateGraphicFactory(factory.Out());
  if (FAILED(hr)) return hr;
  return CreateFlowItemWith(factory.Get(), dc, style, rect, flow, with_icons, flags, created);
}

}  // namespace zelvo::zgraphic
