// What the tests of the node-side elements (node box, label, text, icon) share: a recording
// context owner, rectangles as comparable edges, the calls of given names, and a drawing that
// checks the context comes back as it was.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "frames/tests/frames_test_support.h"
#include "platform/ui/recording_dc.h"

namespace zgraphic_test {

using Edges = std::array<LONG, 4>;

inline Edges EdgesOf(const RECT& rect) {
  return {rect.left, rect.top, rect.right, rect.bottom};
}

inline Edges EdgesOf(IZGraphicObject* object) {
  RECT rect{};
  EXPECT_HR(S_OK, object->GetRect(&rect));
  return EdgesOf(rect);
}

/// A recording context (fixed text metrics: the default font is 16 high, most letters 8 wide).
class Recording {
 public:
  Recording() : dc_(CreateRecordingDC()) {}
  ~Recording() { DeleteDC(dc_); }
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;

  HDC dc() const { return dc_; }
  void Clear() const { ClearRecordedCalls(dc_); }
  /// The calls of the given names, oldest first.
  std::vector<RecordedCall> Calls(const std::set<std::string>& names) const {
    std::vector<RecordedCall> calls;
    for (RecordedCall& call : RecordedCalls(dc_)) {
      if (names.count(call.name)) calls.push_back(std::move(call));
    }
    return calls;
  }
  /// The arguments of each call of the given names.
  std::vector<std::vector<long long>> Args(const std::set<std::string>& names) const {
    std::vector<std::vector<long long>> args;
    for (const RecordedCall& call : Calls(names)) args.push_back(call.args);
    return args;
  }
  /// The drawing calls recorded so far, as "Name arg arg ...", leaving out the calls that
  /// only change the context's state.
  std::vector<std::string> Shapes() const {
    std::vector<std::string> shapes;
    for (const RecordedCall& call : Calls({"MoveToEx", "LineTo", "Polygon", "Rectangle", "FillRect", "InvertRect",
                                           "DrawIconEx", "Polyline"})) {
      std::string text = call.name;
      for (long long arg : call.args) text += " " + std::to_string(arg);
      shapes.push_back(text);
    }
    return shapes;
  }
  /// Every call recorded, state changes included.
  size_t CallCount() const { return RecordedCalls(dc_).size(); }

 private:
  HDC dc_;
};

/// A diagram object over a live object of the knowledge base (or none): its Object is that
/// object, its UserObject is user when that is set and else the same object, its Text fails
/// with text_result when that is set, and everything else is what a FakeDgmObject answers.
class LiveDgmObject final : public ComObject<LiveDgmObject, IZDgmObject> {
 public:
  LiveDgmObject(IZObject* live, FakeDgmObject* fake) : live_(live), fake_(fake) {}

  HRESULT STDMETHODCALLTYPE get_Object(IZObject** value) override { return Live(value); }
  HRESULT STDMETHODCALLTYPE get_UserObject(IZObject** value) override {
    if (!user || !value) return Live(value);
    return user.CopyTo(value);
  }

  HRESULT STDMETHODCALLTYPE get_Text(BSTR* value) override {
    if (FAILED(text_result)) return text_result;
    return fake_->get_Text(value);
  }
  HRESULT STDMETHODCALLTYPE put_Text(BSTR value) override { return fake_->put_Text(value); }
  HRESULT STDMETHODCALLTYPE get__Default(BSTR* value) override { return fake_->get__Default(value); }
  HRESULT STDMETHODCALLTYPE get_Key(BSTR* value) override { return fake_->get_Key(value); }
  HRESULT STDMETHODCALLTYPE get_Id(BSTR* value) override { return fake_->get_Id(value); }
  HRESULT STDMETHODCALLTYPE get_HiddenLevel(SHORT* value) override { return fake_->get_HiddenLevel(value); }
  HRESULT STDMETHODCALLTYPE get_ProjectLevel(SHORT* value) override { return fake_->get_ProjectLevel(value); }
  HRESULT STDMETHODCALLTYPE get_ObjectInfo(IZDgmObjectInfo** value) override {
    return fake_->get_ObjectInfo(value);
  }
  HRESULT STDMETHODCALLTYPE get_Multiline(VARIANT_BOOL* value) override {
    return fake_->get_Multiline(value);
  }
  HRESULT STDMETHODCALLTYPE get_ReadOnly(VARIANT_BOOL* value) override { return fake_->get_ReadOnly(value); }
  HRESULT STDMETHODCALLTYPE get_ActiveEdit(VARIANT_BOOL* value) override {
    return fake_->get_ActiveEdit(value);
  }
  HRESULT STDMETHODCALLTYPE get_IsLayer(VARIANT_BOOL* value) override { return fake_->get_IsLayer(value); }
  HRESULT STDMETHODCALLTYPE get_IsLocked(VARIANT_BOOL* value) override { return fake_->get_IsLocked(value); }
  HRESULT STDMETHODCALLTYPE get_xml(BSTR* value) override { return fake_->get_xml(value); }
  HRESULT STDMETHODCALLTYPE get_Open(BSTR* value) override { return fake_->get_Open(value); }
  HRESULT STDMETHODCALLTYPE get_Description(BSTR* value) override { return fake_->get_Description(value); }
  HRESULT STDMETHODCALLTYPE get_IdState(BSTR* value) override { return fake_->get_IdState(value); }
  HRESULT STDMETHODCALLTYPE get_IdLockState(BSTR* value) override { return fake_->get_IdLockState(value); }

  IZDgmObject* AsDgm() { return static_cast<IZDgmObject*>(this); }

  HRESULT text_result = S_OK;
  ComPtr<IZObject> user;

 private:
  HRESULT Live(IZObject** value) {
    if (!value) return E_POINTER;
    *value = nullptr;
    return live_ ? live_.CopyTo(value) : E_FAIL;
  }

  ComPtr<IZObject> live_;
  ComPtr<FakeDgmObject> fake_;
};

/// Draws the object and checks that the context's selected objects, colours and raster
/// operation, and the number of live GDI objects, are what they were before.
inline HRESULT DrawRestoring(IZGraphicObject* object, HDC dc, LONG mode) {
  const int objects_before = GdiObjectCount();
  const DcObjects selected_before = DcObjects::Of(dc);
  HRESULT hr = object->Draw(dc, mode);
  EXPECT_EQ(GdiObjectCount(), objects_before) << "mode " << mode;
  EXPECT_TRUE(DcObjects::Of(dc) == selected_before) << "mode " << mode;
  return hr;
}

/// Draws the object on the recording context clipped to an area far from it, checks that the
/// drawing answers S_FALSE, and answers every call it made (the clip is restored after).
inline std::vector<RecordedCall> DrawOutsideTheClip(IZGraphicObject* object, const Recording& recording) {
  SaveDC(recording.dc());
  IntersectClipRect(recording.dc(), 3000, 3000, 3100, 3100);
  recording.Clear();
  EXPECT_EQ(DrawRestoring(object, recording.dc(), 0), S_FALSE);
  std::vector<RecordedCall> calls = RecordedCalls(recording.dc());
  RestoreDC(recording.dc(), -1);
  return calls;
}

}  // namespace zgraphic_test
