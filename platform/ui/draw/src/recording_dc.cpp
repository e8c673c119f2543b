// The recording context: stores calls and measures text with a fixed table.
#include <algorithm>

#include "platform/ui/draw/src/gdi_internal.h"

namespace zelvo::ui {

namespace {

// Stores drawing calls in a list and measures text by fixed fractions of the font height, so
// recorded layouts do not depend on installed fonts. Drawing functions report to RecordCall, which
// keeps the call when the context is a recording one. RecordedCalls returns a copy of the list and
// ClearRecordedCalls empties it.
class TableFace final : public TextFace {
 public:
  explicit TableFace(int height) : h_(height == 0 ? 16 : std::abs(height)) {}
  double Width(std::u16string_view text) const override {
    double width = 0;
    for (char16_t c : text) width += CharWidth(c);
    return width;
  }
  int Height() const override { return h_; }
  int Ascent() const override { return h_ * 3 / 4; }
  // Taken as the remainder, so ascent and descent add up to the height despite rounding: 18 splits
  // into 13 and 5.
  int Descent() const override { return h_ - Ascent(); }
  int InternalLeading() const override { return 0; }
  int ExternalLeading() const override { return h_ / 8; }
  int AverageCharWidth() const override { return h_ / 2; }
  int MaxCharWidth() const override { return h_ * 3 / 4; }

 private:
  // At height 16 narrow characters take 4, wide ones 12 and others 8, so "Will" measures 12 + 4 +
  // 4 + 4 = 24.
  int CharWidth(char16_t c) const {
    if (std::u16string_view(u" iIl.,:;!'|").find(c) != std::u16string_view::npos) return h_ / 4;
    if (std::u16string_view(u"mwMW").find(c) != std::u16string_view::npos) return h_ * 3 / 4;
    return h_ / 2;
  }
  int h_;
};

class RecordingDc final : public DeviceContext {
 public:
  RecordingDc(int width, int height) : DeviceContext(DcKind::kRecording), size_(width, height) {}
  QRect DeviceBounds() const override { return QRect(QPoint(0, 0), size_); }
  std::unique_ptr<TextFace> Face() override {
    return std::make_unique<TableFace>(ToDeviceHeight(state.font->logfont.lfHeight));
  }
  void Record(RecordedCall call) override { calls.push_back(std::move(call)); }
  std::vector<RecordedCall> calls;

 private:
  QSize size_;
};

}  // namespace

void RecordCall(DeviceContext* dc, const char* name, std::initializer_list<long long> args,
                std::u16string_view text) {
  // Other contexts leave here, before the arguments and text are copied.
  if (dc->kind != DcKind::kRecording) return;
  dc->Record(RecordedCall{name, std::vector<long long>(args), std::u16string(text)});
}

const std::vector<RecordedCall>* RecordedCallsOf(DeviceContext* dc) {
  if (!dc || dc->kind != DcKind::kRecording) return nullptr;
  // Points at the live list, which later calls extend and ClearRecordedCalls empties.
  return &static_cast<RecordingDc*>(dc)->calls;
}

}  // namespace zelvo::ui

using namespace zelvo::ui;

HDC CreateRecordingDC(int width, int height) {
  if (width < 1 || height < 1) return nullptr;
  return RegisterDc(std::make_unique<RecordingDc>(width, height));
}

std::vector<RecordedCall> RecordedCalls(HDC dc) {
  const std::vector<RecordedCall>* calls = RecordedCallsOf(LookupDc(dc));
  // An empty result can mean either no calls or a handle that is not a recording context.
  return calls ? *calls : std::vector<RecordedCall>();
}

void ClearRecordedCalls(HDC dc) {
  DeviceContext* found = LookupDc(dc);
  if (found && found->kind == DcKind::kRecording) {
    const_cast<std::vector<RecordedCall>*>(RecordedCallsOf(found))->clear();
  }
}
