#include "diagrams/src/list_order.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace zelvo::zdiagram {

namespace {

/// The base letter of the folded Latin-1 letters, indexed from U+00C0; 0 for the letters
/// that stay (Æ, Ç, Ð, ×, Ø, Ý, Þ, ß and their lower-case kin among them).
constexpr char kFolded[64] = {
    'A', 'A', 'A', 'A', 'A', 'A', 0,   0,    // C0-C7: À Á Â Ã Ä Å stay Æ Ç
    'E', 'E', 'E', 'E', 'I', 'I', 'I', 'I',  // C8-CF
    0,   'N', 'O', 'O', 'O', 'O', 'O', 0,    // D0-D7: Ð Ñ Ò-Ö ×
    0,   'U', 'U', 'U', 'U', 0,   0,   0,    // D8-DF: Ø Ù-Ü Ý Þ ß
    'a', 'a', 'a', 'a', 'a', 'a', 0,   0,    // E0-E7
    'e', 'e', 'e', 'e', 'i', 'i', 'i', 'i',  // E8-EF
    0,   'n', 'o', 'o', 'o', 'o', 'o', 0,    // F0-F7
    0,   'u', 'u', 'u', 'u', 0,   0,   0,    // F8-FF
};

int Sign(int value) { return (value > 0) - (value < 0); }

int CompareNames(const PairOrder::Name& a, const PairOrder::Name& b) {
  if (a.rank != b.rank) return a.rank < b.rank ? -1 : 1;
  return Sign(a.text.compare(b.text));
}

/// A date as the order compares it: missing, or its step of 0.0001 day.
struct DateStep {
  bool present = false;
  int64_t step = 0;
};

int CompareDates(const DateStep& a, const DateStep& b) {
  if (a.present != b.present) return a.present ? 1 : -1;
  return (a.step > b.step) - (a.step < b.step);
}

PairOrder::Name ReadName(IZObject* object, ZDISPNAME form) {
  PairOrder::Name name;
  if (!object) return name;
  name.rank = PairOrder::Name::kNoName;
  Bstr text;
  // A name that cannot be read is a missing name, whatever the reason.
  if (FAILED(object->GetName(ZMASK_ID, form, text.Out())) || !text.Get()) return name;
  name.rank = PairOrder::Name::kText;
  name.text = FoldName(text.View());
  return name;
}

ComPtr<IZObject> Linked(IZObject* object, ULONG mask) {
  ComPtr<IZObject> linked;
  if (object && FAILED(object->GetObject(mask, linked.Out()))) linked.Reset();
  return linked;
}

bool SameObject(IUnknown* a, IUnknown* b) {
  ComPtr<IUnknown> ua;
  ComPtr<IUnknown> ub;
  if (!a || !b || FAILED(a->QueryInterface(ua.Out())) || FAILED(b->QueryInterface(ub.Out()))) return false;
  return ua.Get() == ub.Get();
}

/// The folder of an object: the parent of its owner, or its own parent when it has no owner.
/// An object that is its own folder has an empty folder name.
PairOrder::Name ReadFolder(IZObject* subject) {
  ComPtr<IZObject> owner = Linked(subject, ZMASKEX_OWNER);
  ComPtr<IZObject> folder = Linked(owner ? owner.Get() : subject, ZMASK_PARENT);
  if (folder && SameObject(folder.Get(), subject)) return PairOrder::Name{PairOrder::Name::kText, {}};
  return ReadName(folder.Get(), ZDISPNAME_FULL);
}

ULONG DateMask(LONG key) {
  switch (key) {
    case 6:
      return ZMASK_CREATEDATE;
    case 7:
      return ZMASK_UPDATEDATE;
    default:
      return ZMASK_DELETEDATE;
  }
}

}  // namespace

HRESULT PairList::Add(IZObject* first, IZObject* second) {
  if (!first) return E_INVALIDARG;
  ZID id{};
  if (SUCCEEDED(first->GetId(ZMASK_ID, &id)) && !seen_.insert(id).second) return S_FALSE;
  pairs_.push_back(ListPair{ComPtr<IZObject>(first), ComPtr<IZObject>(second)});
  return S_OK;
}

bool IsListOrder(LONG mode) {
  const LONG key = mode & ~kOrderDescending;
  return mode == 0 || (key >= 1 && key <= 8);
}

std::u16string FoldName(std::u16string_view name) {
  std::u16string folded(name);
  for (char16_t& c : folded) {
    if (c >= 0xC0 && c <= 0xFF && kFolded[c - 0xC0]) c = static_cast<char16_t>(kFolded[c - 0xC0]);
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return folded;
}

struct PairOrder::Keys {
  bool subject_read = false;
  ComPtr<IZObject> subject;
  std::optional<Name> name;
  std::optional<Name> class_name;
  std::optional<Name> format_name;
  std::optional<Name> folder;
  std::optional<DateStep> date;
};

PairOrder::PairOrder(LONG mode, std::span<const ListPair> pairs)
    : key_(mode & ~kOrderDescending), descending_((mode & kOrderDescending) != 0), pairs_(pairs),
      keys_(pairs.size()) {}

PairOrder::~PairOrder() = default;

PairOrder::Keys& PairOrder::At(size_t i) {
  Keys& keys = keys_[i];
  if (!keys.subject_read) {
    keys.subject_read = true;
    // The state order compares the state objects as the other orders compare the objects.
    keys.subject = key_ == 5 ? Linked(pairs_[i].first.Get(), ZMASK_STATE) : pairs_[i].first;
  }
  return keys;
}

int PairOrder::Composite(size_t a, size_t b) {
  Keys& ka = At(a);
  Keys& kb = At(b);
  if (!ka.name) ka.name = ReadName(ka.subject.Get(), ZDISPNAME_NORMAL);
  if (!kb.name) kb.name = ReadName(kb.subject.Get(), ZDISPNAME_NORMAL);
  if (int order = CompareNames(*ka.name, *kb.name)) return order;
  for (Keys* k : {&ka, &kb}) {
    if (!k->class_name) k->class_name = ReadName(Linked(k->subject.Get(), ZMASK_CLASS).Get(), ZDISPNAME_NORMAL);
  }
  if (int order = CompareNames(*ka.class_name, *kb.class_name)) return order;
  return CompareFolders(ka, kb);
}

int PairOrder::CompareFolders(Keys& a, Keys& b) {
  for (Keys* k : {&a, &b}) {
    if (!k->folder) k->folder = ReadFolder(k->subject.Get());
  }
  return CompareNames(*a.folder, *b.folder);
}

int PairOrder::Ascending(size_t a, size_t b) {
  switch (key_) {
    case 2:
    case 3: {
      const ULONG mask = key_ == 2 ? ZMASK_CLASS : ZMASK_FORMAT;
      Keys& ka = At(a);
      Keys& kb = At(b);
      for (Keys* k : {&ka, &kb}) {
        std::optional<Name>& name = key_ == 2 ? k->class_name : k->format_name;
        if (!name) name = ReadName(Linked(k->subject.Get(), mask).Get(), ZDISPNAME_NORMAL);
      }
      const int order = key_ == 2 ? CompareNames(*ka.class_name, *kb.class_name)
                        : CompareNames(*ka.format_name, *kb.format_name);
      return order ? order : Composite(a, b);
    }
    case 4:
      // The folder order alone, without the composite order's earlier steps.
      return CompareFolders(At(a), At(b));
    case 6:
    case 7:
    case 8: {
      Keys& ka = At(a);
      Keys& kb = At(b);
      for (Keys* k : {&ka, &kb}) {
        if (k->date) continue;
        DATE value = 0;
        DateStep step;
        IZObject* subject = k->subject.Get();
        // 0 is no date; a value that is no number has no step either.
        if (subject && SUCCEEDED(subject->GetDate(DateMask(key_), &value)) && value != 0 && std::isfinite(value)) {
          const double scaled = std::floor(value * 10000.0);
          constexpr double kLimit = 9.0e18;
          step.present = true;
          step.step = static_cast<int64_t>(std::clamp(scaled, -kLimit, kLimit));
        }
        k->date = step;
      }
      int order = CompareDates(*ka.date, *kb.date);
      return order ? order : Composite(a, b);
    }
    default:
      return Composite(a, b);
  }
}

int PairOrder::Compare(size_t a, size_t b) { return descending_ ? Ascending(b, a) : Ascending(a, b); }

HRESULT OrderPairs(LONG mode, std::vector<ListPair>* pairs) {
  if (!IsListOrder(mode)) return E_INVALIDARG;
  if (mode == 0 || pairs->size() < 2) return S_OK;
  PairOrder order(mode, *pairs);
  std::vector<size_t> positions(pairs->size());
  std::iota(positions.begin(), positions.end(), size_t{0});
  std::stable_sort(positions.begin(), positions.end(), [&](size_t a, size_t b) { return order.Less(a, b); });
  std::vector<ListPair> sorted;
  sorted.reserve(pairs->size());
  for (size_t position : positions) sorted.push_back(std::move((*pairs)[position]));
  *pairs = std::move(sorted);
  return S_OK;
}

}  // namespace zelvo::zdiagram
