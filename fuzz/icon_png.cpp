// Icon images: PNG files of a module's icon resources, read by LoadImage (the 32-pixel image,
// and when the first byte is odd the same bytes as the 16-pixel one too) at a size the first
// byte chooses, then taken apart by GetIconInfo and drawn into a memory device context.
//
// The layer keeps every icon it read by its file's path for the life of the process, so each
// input goes under a name of its own (its file is removed afterwards); the icons kept are the
// ones that were read, at most 256 x 256 pixels each.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/ui/gdi.h"
#include "platform/ui/icons.h"
#include "platform/sys/text.h"

namespace {

// The running program's icon resources: "<program>.res/icons/<name>.png" (icons.h).
const std::filesystem::path& IconFolder() {
  static const std::filesystem::path folder = [] {
    std::filesystem::path made = std::filesystem::read_symlink("/proc/self/exe").string() + ".res/icons";
    std::filesystem::create_directories(made);
    return made;
  }();
  return folder;
}

void Write(const std::filesystem::path& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Qt's image reader warns of every damaged file: a line for nearly every input.
  setenv("QT_LOGGING_RULES", "*=false", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static unsigned long long count = 0;
  const std::string name = "i" + std::to_string(++count);
  const std::filesystem::path large = IconFolder() / (name + ".png");
  const std::filesystem::path small = IconFolder() / (name + "-16.png");
  Write(large, data + 1, size - 1);
  if (data[0] % 2 == 1) Write(small, data + 1, size - 1);

  static const int kSizes[] = {0, 16, 32, 48, 256};
  const int cx = kSizes[(data[0] / 2) % 5];
  const std::u16string resource = Utf8ToUtf16(name);
  if (HICON icon = static_cast<HICON>(LoadImageW(nullptr, resource.c_str(), IMAGE_ICON, cx, cx, 0))) {
    ICONINFO info{};
    if (GetIconInfo(icon, &info)) {
      DeleteObject(info.hbmColor);
      DeleteObject(info.hbmMask);
    }
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP target = CreateCompatibleBitmap(dc, 48, 48);
    HGDIOBJ old = SelectObject(dc, target);
    DrawIconEx(dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL);
    DrawIconEx(dc, 4, 4, icon, 20, 12, 0, nullptr, DI_MASK);
    SelectObject(dc, old);
    DeleteObject(target);
    DeleteDC(dc);
    DestroyIcon(icon);
  }
  std::error_code ignored;
  std::filesystem::remove(large, ignored);
  std::filesystem::remove(small, ignored);
  return 0;
}
