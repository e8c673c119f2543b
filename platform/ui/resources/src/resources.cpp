// The resource loader: each module's resource file, read once and kept, the thread's language
// choice, strings and dialog templates.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <tuple>
#include <vector>

#include "platform/sys/message_file.h"
#include "platform/sys/module.h"
#include "platform/sys/text.h"
#include "platform/sys/ui_language.h"
#include "platform/sys/win_errors.h"
#include "platform/ui/resources/src/resources_internal.h"

namespace zelvo::ui {
namespace {

// One mutex guards all these containers. It is not recursive, so code holding it must not call
// FileOf, which takes it too.
struct ResourceCache {
  std::mutex lock;
  // Files beside modules, by path; a file that could not be read is kept as null.
  std::map<std::string, std::shared_ptr<const MessageFile>> by_path;
  // Resources given to a module handle.
  std::map<HINSTANCE, std::shared_ptr<const MessageFile>> given;
  // Strings handed out by pointer (LoadStringW with size 0); they live as long as the process,
  // and so do the files they came from, so that no other file takes a pinned file's address.
  // Keyed by the text too: the thread's language may pick another text for the same id.
  std::set<std::tuple<const MessageFile*, DWORD, std::u16string>> pinned;
  // Holds one reference for each newly pinned string, so a file given by SetModuleResources
  // outlives its removal from given once a string of it was handed out.
  std::vector<std::shared_ptr<const MessageFile>> pinned_files;
};

// The cache is allocated once and never freed, so pinned strings stay readable even while static
// objects are being destroyed at exit.
ResourceCache& Cache() {
  static auto* cache = new ResourceCache();
  return *cache;
}

// Resources given to the handle win over the file beside the module. The caller gets a shared
// reference, so a file replaced or removed meanwhile stays alive until the caller is done with it.
std::shared_ptr<const MessageFile> FileOf(HINSTANCE instance) {
  ResourceCache& cache = Cache();
  std::lock_guard<std::mutex> hold(cache.lock);
  if (auto it = cache.given.find(instance); it != cache.given.end()) return it->second;
  std::string path = ResourceFilePathOf(instance);
  if (path.empty()) return nullptr;
  // The path is entered before loading, and a failed load leaves its null in place, so a missing
  // file is tried only once per process.
  auto [it, fresh] = cache.by_path.try_emplace(path);
  if (fresh) {
    auto file = std::make_shared<MessageFile>();
    if (file->Load(path) == ERROR_SUCCESS) it->second = std::move(file);
  }
  return it->second;
}

}  // namespace

// The id a resource name gives: MAKEINTRESOURCE(id) or "#id"; 0 for anything else.
WORD IdOf(LPCWSTR name) {
  if (!name) return 0;
  // This test must come before name[0] is read, because such a name is a number and not an
  // address.
  if (IS_INTRESOURCE(name)) return static_cast<WORD>(reinterpret_cast<uintptr_t>(name));
  if (name[0] != u'#') return 0;
  uint32_t value = 0;
  size_t i = 1;
  for (; name[i]; ++i) {
    // At most five digits are taken, so value cannot overflow: "#65535" gives 65535, "#70000"
    // fails the range check below, and a sixth digit ends in 0 here.
    if (name[i] < u'0' || name[i] > u'9' || i > 5) return 0;
    value = value * 10 + (name[i] - u'0');
  }
  // With "#" alone the loop never runs and i is still 1, which gives 0.
  return i > 1 && value <= 0xFFFF ? static_cast<WORD>(value) : 0;
}

namespace {

// Picks among the languages that hold this very code, so one entry may come in another language
// than its neighbour when a translation is incomplete.
bool FindIn(const MessageFile& file, DWORD code, std::u16string* data) {
  std::vector<LANGID> held = file.Languages(code);
  if (held.empty()) return false;
  LANGID preferred = GetThreadUILanguage();
  return file.Find(code, ChooseMessageLanguage(held, preferred), data) == ERROR_SUCCESS;
}

}  // namespace

bool FindResourceData(HINSTANCE instance, WORD kind, LPCWSTR name, std::u16string* data) {
  WORD id = IdOf(name);
  std::shared_ptr<const MessageFile> file = FileOf(instance);
  // Kind and id share one code, kind in the high half: string 7 of kind 6 is looked up as 0x60007.
  // Id 0 counts as no name, so an entry numbered 0 cannot be reached.
  if (!id || !file || !FindIn(*file, (static_cast<DWORD>(kind) << 16) | id, data)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return false;
  }
  return true;
}

// A read past the end clears ok_ and gives 0, and every later read fails as well. Callers can
// therefore read a run of fields and check ok() once afterwards.
uint16_t ResourceReader::Unit() {
  if (!ok_ || at_ >= data_.size()) {
    ok_ = false;
    return 0;
  }
  return data_[at_++];
}

uint32_t ResourceReader::Long() {
  // The low half is stored first. Two statements fix the order of the reads, which a single
  // expression would not: units 1, 2 give 0x00020001.
  uint32_t low = Unit();
  uint32_t high = Unit();
  return low | (high << 16);
}

std::u16string ResourceReader::Text() {
  size_t length = Unit();
  // The length counts UTF-16 units. Comparing it with what remains, rather than adding it to at_,
  // checks it before anything is copied.
  if (!ok_ || length > data_.size() - at_) {
    ok_ = false;
    return {};
  }
  std::u16string text(data_.substr(at_, length));
  at_ += length;
  return text;
}

uint16_t ResourceReader::Peek() {
  if (!ok_ || at_ >= data_.size()) {
    ok_ = false;
    return 0;
  }
  return data_[at_];
}

}  // namespace zelvo::ui

using namespace zelvo::ui;

std::string ResourceFilePathOf(HINSTANCE instance) {
  std::string path = ModuleFilePath(instance);
  if (path.empty()) return {};
  size_t slash = path.rfind('/');
  // Without a slash, rfind gives npos and npos + 1 wraps to 0, so folder is empty and name is the
  // whole path.
  std::string folder = path.substr(0, slash + 1);
  std::string name = path.substr(slash + 1);
  // Cuts at ".so" only when it ends the name or a dot follows: "libdemo.so.2" becomes "demo.zres",
  // while "demo.sound" keeps its full name. The "lib" prefix goes only from such libraries, and
  // only if something is left after it.
  if (size_t so = name.find(".so");
      so != std::string::npos && (so + 3 == name.size() || name[so + 3] == '.')) {
    name.resize(so);
    if (name.rfind("lib", 0) == 0 && name.size() > 3) name.erase(0, 3);
  }
  return folder + name + ".zres";
}

BOOL SetModuleResources(HINSTANCE instance, std::span<const BYTE> bytes) {
  ResourceCache& cache = Cache();
  std::lock_guard<std::mutex> hold(cache.lock);
  // Empty bytes withdraw the given resources, and FileOf goes back to the file beside the module.
  if (bytes.empty()) {
    cache.given.erase(instance);
    return TRUE;
  }
  auto file = std::make_shared<MessageFile>();
  // Bytes that do not parse leave the earlier entry for this handle in force.
  if (file->Parse(bytes) != ERROR_SUCCESS) return FALSE;
  cache.given[instance] = std::move(file);
  return TRUE;
}

bool LoadStringText(HINSTANCE instance, UINT id, std::u16string* text) {
  // Checked before the cast to WORD, which would turn 0x10005 into 5 and find the wrong string.
  if (id > 0xFFFF) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return false;
  }
  return FindResourceData(instance, 6, MAKEINTRESOURCE(static_cast<WORD>(id)), text);
}

int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int size) {
  if (!buffer || size < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string text;
  bool found = LoadStringText(instance, id, &text);
  if (size == 0) {
    // The caller asks for a pointer to the string itself.
    if (!found) return 0;
    // FileOf locks the cache itself, so it has to be called before the lock is taken here.
    std::shared_ptr<const MessageFile> file = FileOf(instance);
    ResourceCache& cache = Cache();
    std::lock_guard<std::mutex> hold(cache.lock);
    // A repeated request finds the existing entry and returns the same pointer. Set nodes never
    // move, so later insertions leave earlier pointers valid.
    auto [entry, fresh] = cache.pinned.emplace(file.get(), id, std::move(text));
    if (fresh) cache.pinned_files.push_back(file);
    const std::u16string& pinned = std::get<2>(*entry);
    *reinterpret_cast<const char16_t**>(buffer) = pinned.c_str();
    return static_cast<int>(pinned.size());
  }
  // size is at least 1 here, and one unit is kept for the terminator: "Hello" with size 4 is
  // stored as "Hel" and returns 3.
  size_t copied = std::min(text.size(), static_cast<size_t>(size - 1));
  std::copy_n(text.data(), copied, buffer);
  buffer[copied] = 0;
  return static_cast<int>(copied);
}

int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int size) {
  // Size 0 is refused here, as this variant has no pointer form. The size counts bytes of the
  // converted text.
  if (!buffer || size <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string text;
  LoadStringText(instance, id, &text);
  std::string ansi = Utf16ToAnsi(text);
  size_t copied = std::min(ansi.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, ansi.data(), copied);
  buffer[copied] = 0;
  return static_cast<int>(copied);
}

bool DialogResource::Load(HINSTANCE instance, LPCWSTR name) {
  std::u16string data;
  if (!FindResourceData(instance, 5, name, &data)) return false;
  ResourceReader in(data);
  DialogTemplate dialog{};
  // The reads must follow the stored order exactly, since the data carries no field names or
  // offsets.
  dialog.style = in.Long();
  dialog.ex_style = in.Long();
  dialog.x = in.Short();
  dialog.y = in.Short();
  dialog.cx = in.Short();
  dialog.cy = in.Short();
  dialog.point_size = in.Unit();
  face_ = in.Text();
  caption_ = in.Text();
  size_t count = in.Unit();
  texts_.clear();
  items_.clear();
  // Testing in.ok() stops the loop soon after the data runs out, whatever count claims.
  for (size_t i = 0; i < count && in.ok(); ++i) {
    DialogItem item{};
    item.id = in.Unit();
    if (item.id == 0xFFFF) item.id = -1;
    item.style = in.Long();
    item.ex_style = in.Long();
    item.x = in.Short();
    item.y = in.Short();
    item.cx = in.Short();
    item.cy = in.Short();
    texts_.push_back(in.Text());
    texts_.push_back(in.Text());
    items_.push_back(item);
  }
  // Leftover units are refused as well as missing ones, so the data must match the layout exactly.
  if (!in.ok() || !in.AtEnd()) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return false;
  }
  // Pointers are taken only now, because texts_ may move its strings while it grows. Each item
  // owns two neighbours: item 2 uses texts_[4] and texts_[5].
  for (size_t i = 0; i < items_.size(); ++i) {
    items_[i].class_name = texts_[2 * i].c_str();
    items_[i].text = texts_[2 * i + 1].c_str();
  }
  dialog.caption = caption_.c_str();
  dialog.font_face = face_.empty() ? nullptr : face_.c_str();
  dialog.items = items_.data();
  dialog.item_count = static_cast<int>(items_.size());
  dialog.resource_id = IdOf(name);
  dialog_ = dialog;
  return true;
}

INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC procedure, LPARAM param) {
  DialogResource dialog;
  if (!dialog.Load(instance, name)) return -1;
  // The template's strings belong to the local dialog object, which lives until this modal call
  // returns.
  return DialogBoxIndirectParamW(instance, dialog.get(), owner, procedure, param);
}

HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC procedure, LPARAM param) {
  DialogResource dialog;
  if (!dialog.Load(instance, name)) return nullptr;
  return CreateDialogIndirectParamW(instance, dialog.get(), parent, procedure, param);
}

bool LoadToolbarResource(HINSTANCE instance, LPCWSTR name, ToolbarResource* toolbar) {
  if (!toolbar) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  *toolbar = ToolbarResource{};
  std::u16string data;
  if (!zelvo::ui::FindResourceData(instance, 241, name, &data)) return false;
  zelvo::ui::ResourceReader reader(data);
  WORD width = reader.Unit();
  WORD height = reader.Unit();
  WORD count = reader.Unit();
  // The payload must be exactly its header and its ids, within the compiler's bounds.
  if (!reader.ok() || width == 0 || height == 0 || width > 256 || height > 256 || count > 1024 ||
      data.size() != 3u + count) {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  toolbar->image_width = width;
  toolbar->image_height = height;
  toolbar->ids.reserve(count);
  for (WORD i = 0; i < count; ++i) toolbar->ids.push_back(reader.Unit());
  return true;
}
