// The embeddable control every view is: one class template over the view base, given per kind
// of control by a traits class:
//
//   struct FolderTraits {
//     static constexpr CLSID kClassId = CLSID_ZViewDgmFolder;
//     static constexpr CLSID kFrameClassId = CLSID_ZFrameList;
//     static constexpr bool kObjectPage = true;        // the object settings page is offered
//     static constexpr DWORD kHelpContext = 0;          // F1's help topic, 0 for none
//     static const ViewHandlers& Handlers();
//     static HRESULT Construct(CZDiagramView& view);   // the steps after the frame is made
//   };
//
// A traits class may add `static HRESULT UpdateCommand(CZDiagramView&, ZViewCommand, LONG*)` and
// `static HRESULT Command(CZDiagramView&, ZViewCommand)` to answer commands before the base, and
// `static HRESULT DragOver(CZDiagramView&, DWORD keys, POINTL point, DWORD* effect)` and
// `static HRESULT Drop(CZDiagramView&, IDataObject*, DWORD keys, POINTL point, DWORD* effect)`
// to take drops (a view without them takes none; a read-only view refuses them before they are
// asked unless the traits say `static constexpr bool kRefusesReadOnlyDrops = false`), and
// `static void UpdateScrollBars(CZDiagramView&, SIZE client, SIZE diagram)`,
// `static HRESULT GetScrollPosition(CZDiagramView&, POINT*)` and
// `static void FollowScrollPosition(CZDiagramView&, POINT before, POINT after)` to scroll otherwise.
#pragma once

#include <span>

#include "interfaces/zctldgm/zctldgm.h"
#include "platform/com/object_safety.h"
#include "platform/ui/ole_control.h"
#include "platform/ui/property_frame.h"
#include "viewcontrols/src/diagram_view.h"

namespace zelvo::zctldgm {

/// The persisted properties of every view control, in the order they are saved.
std::span<const ControlProperty> ViewProperties();
/// The property pages of a control: the settings page, the object settings page when offered,
/// the standard colour and font pages.
std::span<const CLSID> ViewPropertyPages(bool object_page);

template <class Traits>
class CZViewControl final : public ControlBase<CZViewControl<Traits>, IZViewDiagram, IObjectSafety> {
  using Base = ControlBase<CZViewControl<Traits>, IZViewDiagram, IObjectSafety>;

 public:
  static constexpr CLSID kClassId = Traits::kClassId;
  static constexpr IID kEventsIid = DIID__IZViewDiagramEvents;
  static constexpr DWORD kStreamVersion = kControlStreamVersion;
  static constexpr bool kAggregatable = true;
  static std::span<const ControlProperty> Properties() { return ViewProperties(); }
  static std::span<const CLSID> PropertyPages() { return ViewPropertyPages(Traits::kObjectPage); }

  static HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** out) {
    return Base::CreateInstance(outer, riid, out);
  }

  HRESULT FinalConstruct() {
    HRESULT hr = this->InitView();
    if (FAILED(hr)) return hr;
    this->SetHandlers(&Traits::Handlers());
    this->SetHelpContext(Traits::kHelpContext);
    ComPtr<IZFrame> frame;
    hr = CoCreateInstance(Traits::kFrameClassId, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZFrame>(), frame.OutVoid());
    if (FAILED(hr)) return hr;
    this->SetFrame(frame.Get());
    return Traits::Construct(*this);
  }

  ~CZViewControl() override {
    // The window goes first, while the view still hears its last messages.
    this->InPlaceDeactivate();
    this->TearDownView();
  }

  /// The commands, printing and the drop target are the view's; the scroll state and the diagram-event
  /// interface are answered by objects of their own.
  HRESULT QueryInterfaceExtra(REFIID riid, void** out) {
    if (riid == IidOf<IZViewCommand>()) {
      *out = static_cast<IZViewCommand*>(this);
      this->AddRef();
      return S_OK;
    }
    if (riid == IidOf<IPrint>()) {
      *out = static_cast<IPrint*>(this);
      this->AddRef();
      return S_OK;
    }
    if (riid == IidOf<IDropTarget>()) {
      *out = static_cast<IDropTarget*>(this);
      this->AddRef();
      return S_OK;
    }
    if (riid == IidOf<IZViewScroll>() && this->scroll()) return this->scroll()->QueryInterface(riid, out);
    if (IOEventInterface::Answers(riid)) {
      *out = this->IOEventsInterface();
      this->AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }

  void OnDraw(HDC dc, const RECT& bounds, bool printing) { CZDiagramView::OnDraw(dc, bounds, printing); }

  LRESULT WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    LRESULT result = 0;
    if (this->ProcessViewMessage(window, message, wparam, lparam, &result)) return result;
    return Base::WindowProc(window, message, wparam, lparam);
  }

  // ---- IZViewCommand: a kind of view answers first when it has commands of its own.
  HRESULT STDMETHODCALLTYPE UpdateCommand(ZViewCommand command, LONG* state) override {
    if constexpr (requires { Traits::UpdateCommand(*this, command, state); }) {
      return Traits::UpdateCommand(*this, command, state);
    } else {
      return CZDiagramView::UpdateCommand(command, state);
    }
  }
  HRESULT STDMETHODCALLTYPE Command(ZViewCommand command) override {
    if constexpr (requires { Traits::Command(*this, command); }) {
      return Traits::Command(*this, command);
    } else {
      return CZDiagramView::Command(command);
    }
  }

  // ---- A kind of view that scrolls otherwise replaces the scroll bars' update, the position
  // its drawing starts at and how the picture follows a position put from outside.
  void UpdateScrollBars(SIZE client, SIZE diagram) override {
    if constexpr (requires { Traits::UpdateScrollBars(*this, client, diagram); }) {
      Traits::UpdateScrollBars(*this, client, diagram);
    } else {
      CZDiagramView::UpdateScrollBars(client, diagram);
    }
  }
  HRESULT GetScrollPosition(POINT* position) override {
    if constexpr (requires { Traits::GetScrollPosition(*this, position); }) {
      return Traits::GetScrollPosition(*this, position);
    } else {
      return CZDiagramView::GetScrollPosition(position);
    }
  }
  void FollowScrollPosition(POINT before, POINT after) override {
    if constexpr (requires { Traits::FollowScrollPosition(*this, before, after); }) {
      Traits::FollowScrollPosition(*this, before, after);
    } else {
      CZDiagramView::FollowScrollPosition(before, after);
    }
  }

  // ---- IDropTarget: DragEnter and DragLeave are the view base's. A kind of view that takes
  // drops answers DragOver and Drop, after the base refused them for a read-only view.
  static constexpr bool kRefusesReadOnlyDrops = [] {
    if constexpr (requires { Traits::kRefusesReadOnlyDrops; }) {
      return Traits::kRefusesReadOnlyDrops;
    } else {
      return true;
    }
  }();
  HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL point, DWORD* effect) override {
    if constexpr (requires { Traits::DragOver(*this, keys, point, effect); }) {
      if constexpr (kRefusesReadOnlyDrops) {
        HRESULT hr = this->CheckDropAllowed(effect);
        if (hr != S_OK) return hr;
      }
      return Traits::DragOver(*this, keys, point, effect);
    } else {
      return CZDiagramView::DragOver(keys, point, effect);
    }
  }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override {
    if constexpr (requires { Traits::Drop(*this, data, keys, point, effect); }) {
      this->ClearHotObject();
      if constexpr (kRefusesReadOnlyDrops) {
        HRESULT hr = this->CheckDropAllowed(effect);
        if (hr != S_OK) return hr;
      }
      return Traits::Drop(*this, data, keys, point, effect);
    } else {
      return CZDiagramView::Drop(data, keys, point, effect);
    }
  }

  // ---- IObjectSafety: the views load local files (XmlUrl), so no script host may take them
  // as safe.
  HRESULT STDMETHODCALLTYPE GetInterfaceSafetyOptions(REFIID riid, DWORD* supported, DWORD* enabled) override {
    if (!supported || !enabled) return E_POINTER;
    *supported = 0;
    *enabled = 0;
    ComPtr<IUnknown> answered;
    return this->QueryInterface(riid, answered.OutVoid());
  }
  HRESULT STDMETHODCALLTYPE SetInterfaceSafetyOptions(REFIID riid, DWORD mask, DWORD) override {
    ComPtr<IUnknown> answered;
    HRESULT hr = this->QueryInterface(riid, answered.OutVoid());
    if (FAILED(hr)) return hr;
    return mask ? E_FAIL : S_OK;
  }

 protected:
  HWND ActiveWindowOfControl() const override { return this->ControlWindow(); }
  void MarkModified() override { this->SetDirty(true); }
  bool ContainerFrozeEvents() const override { return this->EventsFrozen(); }
  void RequestRepaint() override { this->FireViewChange(); }
  void NotifyDataChange() override { this->SendOnDataChange(); }
  ConnectionPoint& ViewEvents() override { return this->EventPoint(); }
  IOleClientSite* ViewSite() const override { return this->ClientSite(); }
  const CLSID& ViewClassId() const override { return Traits::kClassId; }
  IUnknown* ViewIdentity() override { return this->GetControllingUnknown(); }
  void TakeFocus() override {
    if (HWND window = this->ViewWindow(); window && GetFocus() != window) SetFocus(window);
  }
};

}  // namespace zelvo::zctldgm
