// CZIconElement: the icon of a diagram object's class (for a shortcut, the class of the object
// it links to) with its overlays (border, shortcut, lock). The icons are fetched once, when the element is made; painting never asks the icon
// library.
#include <string>
#include <vector>

#include "common/shared/zshared.h"
#include "frames/src/elements.h"
#include "frames/src/graphic_element.h"
#include "interfaces/zcommon/zobject.h"
#include "platform/com/bstr.h"
#include "platform/sys/text.h"
#include "platform/ui/icons.h"
#include "platform/ui/zicons.h"

namespace zelvo::zgraphic {

namespace {

constexpr int kSmallIcon = 16;
constexpr int kLargeIcon = 32;

/// The layer's class icon of a name: asked once for a run of elements of one class (a folder of
/// many documents makes their icons in a row), since the layer answers a name and size with the
/// same handle always.
HICON ClassIcon(const std::string& name, bool small) {
  thread_local std::string last_name;
  thread_local bool last_small = false;
  thread_local HICON last_icon = nullptr;
  if (last_icon && last_small == small && last_name == name) return last_icon;
  last_icon = GetZIcon(name.c_str(), small);
  last_name = name;
  last_small = small;
  return last_icon;
}

/// Whether a live object is of a class derived from the shortcut class. Any step that fails
/// answers no.
bool IsShortcutObject(IZObject* live) {
  ComPtr<IZObject> class_object;
  if (!live || FAILED(live->GetObject(ZMASK_CLASS, class_object.Out())) || !class_object) return false;
  ComPtr<IZClass> zclass;
  if (FAILED(class_object.As(&zclass)) || !zclass) return false;
  return zclass->IsDerivedFrom(ZKEY_LNK) == S_OK;
}

/// How a diagram object shows as a shortcut: whether it is one, and the class key (as text) of
/// the object it links to, empty when that cannot be read. It is one when its live object is
/// a shortcut (the object linked is the shortcut's child), or when its user object is one and
/// its live object is the object linked (as a folder lists its shortcuts). A shortcut shows the
/// icon of what it opens, with the shortcut overlay over it.
struct ShortcutLook {
  bool shortcut = false;
  std::u16string linked_class;
};

ShortcutLook ShortcutLookOf(IZDgmObject* object) {
  ShortcutLook look;
  ComPtr<IZObject> live, user, target;
  if (FAILED(object->get_Object(live.Out()))) live.Reset();
  if (live && IsShortcutObject(live.Get())) {
    look.shortcut = true;
    if (FAILED(live->GetObject(ZMASK_CHILD, target.Out()))) target.Reset();
  } else if (live && SUCCEEDED(object->get_UserObject(user.Out())) && user && user.Get() != live.Get() &&
             IsShortcutObject(user.Get())) {
    look.shortcut = true;
    target = live;
  }
  Bstr text;
  if (target && SUCCEEDED(target->GetString(ZMASK_CLASS, text.Out()))) look.linked_class = text.View();
  // What could not be read leaves the plain look; it is no failure of the element's.
  SetErrorInfo(0, nullptr);
  return look;
}

class CZIconElement final : public GraphicElement<CZIconElement, IZHitTest> {
 public:
  static constexpr bool kCommonHitTest = true;
  static constexpr bool kDrawsWithinRect = true;
  HRESULT Init(HICON icon, POINT top_left, IZDgmObject* object, LONG flags) {
    core_.Attach(object, nullptr, flags);
    const bool small = core_.Has(kFlagSmallIcons);
    const int size = small ? kSmallIcon : kLargeIcon;
    core_.rect = RECT{top_left.x, top_left.y, top_left.x + size, top_left.y + size};
    icon_ = icon;
    const ShortcutLook shortcut = object ? ShortcutLookOf(object) : ShortcutLook();
    if (!icon_) {
      if (!object) return E_INVALIDARG;
      ComPtr<IZDgmObjectInfo> info;
      HRESULT hr = object->get_ObjectInfo(info.Out());
      if (FAILED(hr)) return hr;
      if (!info) return E_FAIL;
      Bstr class_text;
      hr = info->get_Class(class_text.Out());
      if (FAILED(hr)) return hr;
      std::u16string class_name(class_text.View());
      if (shortcut.shortcut && !shortcut.linked_class.empty()) class_name = shortcut.linked_class;
      const std::string name = Utf16ToUtf8(class_name);
      icon_ = ClassIcon(name, small);
    }
    if (core_.Has(kFlagSquare) && !small) AddOverlay(GetZDrawnIcon(ZDrawnIcon::kBorder, FALSE));
    if (object) {
      if (shortcut.shortcut) AddOverlay(GetZIcon(".lnk", small));
      VARIANT_BOOL locked = VARIANT_FALSE;
      if (object->get_IsLocked(&locked) == S_OK) AddOverlay(GetZIcon("Locked", small));
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Draw(HDC dc, LONG mode) override {
    if (!icon_ || !RectVisible(dc, &core_.rect)) return S_FALSE;
    const RECT& rect = core_.rect;
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    UINT style = ILD_NORMAL;
    if (!IsPrinting(mode)) {
      if (core_.Selected()) {
        style = ILD_BLEND50;
      } else if (core_.Greyed()) {
        style = ILD_BLEND25;
      }
    }
    // A one-image list blends the icon with the highlight colour the way a list control does.
    HIMAGELIST list = ImageList_Create(width, height, ILC_COLOR32 | ILC_MASK, 1, 0);
    if (list) {
      if (ImageList_AddIcon(list, icon_) == 0) {
        ImageList_DrawEx(list, 0, dc, rect.left, rect.top, 0, 0, CLR_NONE, CLR_DEFAULT, style);
      }
      ImageList_Destroy(list);
    }
    for (HICON overlay : overlays_)
      DrawIconEx(dc, rect.left, rect.top, overlay, width, height, 0, nullptr, DI_NORMAL);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE HitTest(POINT* point, LONG mask, IZGraphicObject** hit) override {
    return CommonHitTest(point, mask, hit);
  }
  HRESULT STDMETHODCALLTYPE HitTestRect(RECT* rect, LONG mask, IZGraphicObjects** hits) override {
    return CommonHitTestRect(rect, mask, hits);
  }

 private:
  void AddOverlay(HICON overlay) {
    if (overlay) overlays_.push_back(overlay);
  }

  // Icons of the icon library or the drawing layer, which own them.
  HICON icon_ = nullptr;
  std::vector<HICON> overlays_;
};

}  // namespace

HRESULT CreateIconElement(HICON icon, POINT top_left, IZDgmObject* object, LONG flags,
                          IZGraphicObject** created) {
  ComPtr<CZIconElement> element;
  HRESULT hr = CZIconElement::Create(&element);
  if (FAILED(hr)) return hr;
  hr = element->Init(icon, top_left, object, flags);
  if (FAILED(hr)) return hr;
  return element->QueryInterface(IidOf<IZGraphicObject>(), reinterpret_cast<void**>(created));
}

}  // namespace zelvo::zgraphic
