// Enumerators over snapshots: IEnumVARIANT, IEnumUnknown, and the template the libraries'
// own enumerators build on.
#pragma once

#include <memory>
#include <vector>

#include "platform/com/com_object.h"
#include "platform/com/variant.h"

struct IEnumVARIANT : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, VARIANT* items, ULONG* fetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** clone) = 0;
};
ZELVO_IID(IEnumVARIANT, "00020404-0000-0000-C000-000000000046");

struct IEnumUnknown : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, IUnknown** items, ULONG* fetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IEnumUnknown** clone) = 0;
};
ZELVO_IID(IEnumUnknown, "00000100-0000-0000-C000-000000000046");

/// How an enumerator hands out one item: a copy the caller owns.
template <class Item>
struct EnumCopy;

template <>
struct EnumCopy<VARIANT> {
  using Stored = Variant;
  static HRESULT Copy(VARIANT* out, const Variant& item) {
    VariantInit(out);
    return VariantCopy(out, &item);
  }
  static void Destroy(VARIANT* item) { VariantClear(item); }
};

template <class I>
  requires std::is_base_of_v<IUnknown, I>
struct EnumCopy<I*> {
  using Stored = ComPtr<I>;
  static HRESULT Copy(I** out, const ComPtr<I>& item) { return item.CopyTo(out); }
  static void Destroy(I** item) {
    if (*item) (*item)->Release();
    *item = nullptr;
  }
};

/// An enumerator over a snapshot of items taken when it was made. Clones share the snapshot
/// and copy the position. Next answers S_FALSE when fewer than count items were left;
/// fetched may be null only when count is 1.
template <class Interface, class Item>
class SnapshotEnum final : public ComObject<SnapshotEnum<Interface, Item>, Interface> {
 public:
  using Stored = typename EnumCopy<Item>::Stored;
  using Items = std::vector<Stored>;

  SnapshotEnum(std::shared_ptr<const Items> items, size_t position) : items_(std::move(items)), position_(position) {}

  /// Makes an enumerator over items.
  static HRESULT Make(Items items, Interface** out) {
    if (!out) return E_POINTER;
    auto shared = std::make_shared<const Items>(std::move(items));
    return SnapshotEnum::CreateInstance(nullptr, IidOf<Interface>(), reinterpret_cast<void**>(out), shared, 0);
  }

  HRESULT STDMETHODCALLTYPE Next(ULONG count, Item* items, ULONG* fetched) override {
    if (!items || (count != 1 && !fetched)) return E_POINTER;
    ULONG done = 0;
    while (done < count && position_ < items_->size()) {
      HRESULT hr = EnumCopy<Item>::Copy(&items[done], (*items_)[position_]);
      if (FAILED(hr)) {
        for (ULONG i = 0; i < done; ++i) EnumCopy<Item>::Destroy(&items[i]);
        if (fetched) *fetched = 0;
        return hr;
      }
      ++done;
      ++position_;
    }
    if (fetched) *fetched = done;
    return done == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    size_t left = items_->size() - position_;
    position_ += std::min<size_t>(count, left);
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    position_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(Interface** clone) override {
    if (!clone) return E_POINTER;
    return SnapshotEnum::CreateInstance(nullptr, IidOf<Interface>(), reinterpret_cast<void**>(clone), items_,
                                        position_);
  }

 private:
  std::shared_ptr<const Items> items_;
  size_t position_;
};

using EnumVariant = SnapshotEnum<IEnumVARIANT, VARIANT>;
using EnumUnknown = SnapshotEnum<IEnumUnknown, IUnknown*>;
