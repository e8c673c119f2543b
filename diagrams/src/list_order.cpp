#include "diagrams/src/list_order.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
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

// UTF-16 code order, as std::u16string::compare gives it, passing over equal runs four code
// units at a time: names in a list often share their first words.
int CompareTexts(std::u16string_view a, std::u16string_view b) {
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    uint64_t x, y;
    std::memcpy(&x, a.data() + i, sizeof x);
    std::memcpy(&y, b.data() + i, sizeof y);
    if (x != y) break;
  }
  for (; i < n; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return (a.size() > b.size()) - (a.size() < b.size());
}

int CompareNames(PairOrder::Name::Rank a_rank, std::u16string_view a, PairOrder::Name::Rank b_rank,
                 std::u16string_view b) {
  if (a_rank != b_rank) return a_rank < b_rank ? -1 : 1;
  return CompareTexts(a, b);
}

int CompareNames(const PairOrder::Name& a, const PairOrder::Name& b) {
  return CompareNames(a.rank, a.text, b.rank, b.text);
}

int CompareDates(const PairOrder::DateStep& a, const PairOrder::DateStep& b) {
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

PairOrder::PairOrder(LONG mode, std::span<const ListPair> pairs)
    : key_(mode & ~kOrderDescending), descending_((mode & kOrderDescending) != 0) {
  subjects_.reserve(pairs.size());
  if (key_ == 5) {
    // The state order compares the state objects as the other orders compare the objects.
    states_.reserve(pairs.size());
    for (const ListPair& pair : pairs) states_.push_back(Linked(pair.first.Get(), ZMASK_STATE));
    for (const ComPtr<IZObject>& state : states_) subjects_.push_back(state.Get());
  } else {
    for (const ListPair& pair : pairs) subjects_.push_back(pair.first.Get());
  }
  // The mode's own key is read for every pair before any comparison.
  const size_t n = subjects_.size();
  if (key_ >= 6 && key_ <= 8) {
    dates_.resize(n);
    const ULONG mask = DateMask(key_);
    for (size_t i = 0; i < n; ++i) {
      DATE value = 0;
      IZObject* subject = subjects_[i];
      // 0 is no date; a value that is no number has no step either.
      if (subject && SUCCEEDED(subject->GetDate(mask, &value)) && value != 0 && std::isfinite(value)) {
        constexpr double kLimit = 9.0e18;
        dates_[i].present = true;
        dates_[i].step = static_cast<int64_t>(std::clamp(std::floor(value * 10000.0), -kLimit, kLimit));
      }
    }
  } else {
    const Part own = key_ == 2 ? Part::kClass : key_ == 3 ? Part::kFormat : key_ == 4 ? Part::kFolder : Part::kName;
    for (size_t i = 0; i < n; ++i) NameAt(own, i);
  }
}

PairOrder::~PairOrder() = default;

const PairOrder::Name& PairOrder::NameAt(Part part, size_t i) {
  std::vector<std::optional<Name>>& values = parts_[static_cast<int>(part)];
  if (values.empty()) values.resize(subjects_.size());
  std::optional<Name>& value = values[i];
  if (!value) {
    IZObject* subject = subjects_[i];
    switch (part) {
      case Part::kName:
        value = ReadName(subject, ZDISPNAME_NORMAL);
        break;
      case Part::kClass:
        value = ReadName(Linked(subject, ZMASK_CLASS).Get(), ZDISPNAME_NORMAL);
        break;
      case Part::kFormat:
        value = ReadName(Linked(subject, ZMASK_FORMAT).Get(), ZDISPNAME_NORMAL);
        break;
      case Part::kFolder:
        value = ReadFolder(subject);
        break;
    }
  }
  return *value;
}

int PairOrder::CompareParts(Part part, size_t a, size_t b) {
  const Name& first = NameAt(part, a);
  return CompareNames(first, NameAt(part, b));
}

int PairOrder::Composite(size_t a, size_t b) {
  if (int order = CompareParts(Part::kName, a, b)) return order;
  return AfterName(a, b);
}

int PairOrder::AfterName(size_t a, size_t b) {
  if (int order = CompareParts(Part::kClass, a, b)) return order;
  return CompareParts(Part::kFolder, a, b);
}

int PairOrder::Ascending(size_t a, size_t b) {
  switch (key_) {
    case 2:
    case 3: {
      const int order = CompareParts(key_ == 2 ? Part::kClass : Part::kFormat, a, b);
      return order ? order : Composite(a, b);
    }
    case 4:
      // The folder order alone, without the composite order's earlier steps.
      return CompareParts(Part::kFolder, a, b);
    case 6:
    case 7:
    case 8: {
      const int order = CompareDates(dates_[a], dates_[b]);
      return order ? order : Composite(a, b);
    }
    default:
      return Composite(a, b);
  }
}

int PairOrder::Compare(size_t a, size_t b) { return descending_ ? Ascending(b, a) : Ascending(a, b); }

std::vector<size_t> PairOrder::Sorted() {
  const size_t n = subjects_.size();
  std::vector<size_t> positions(n);
  if (key_ == 1 || key_ == 5) {
    // The name order (of the objects, or of their states), read for every pair before:
    // the names are sorted beside their positions, and only pairs of equal names go on to
    // the class and the folder.
    struct Named {
      Name::Rank rank;
      std::u16string_view text;
      size_t position;
    };
    std::vector<Named> named(n);
    for (size_t i = 0; i < n; ++i) {
      const Name& name = NameAt(Part::kName, i);
      named[i] = Named{name.rank, name.text, i};
    }
    const auto ascending = [&](const Named& a, const Named& b) {
      if (const int order = CompareNames(a.rank, a.text, b.rank, b.text)) return order;
      return AfterName(a.position, b.position);
    };
    if (descending_) {
      std::stable_sort(named.begin(), named.end(),
                       [&](const Named& a, const Named& b) { return ascending(b, a) < 0; });
    } else {
      std::stable_sort(named.begin(), named.end(),
                       [&](const Named& a, const Named& b) { return ascending(a, b) < 0; });
    }
    for (size_t i = 0; i < n; ++i) positions[i] = named[i].position;
    return positions;
  }
  if (key_ < 6 || key_ > 8) {
    std::iota(positions.begin(), positions.end(), size_t{0});
    std::stable_sort(positions.begin(), positions.end(), [&](size_t a, size_t b) { return Less(a, b); });
    return positions;
  }
  // The dates, read for every pair before, are sorted as plain numbers beside their
  // positions; only pairs in the same step are compared as a whole. A missing date is below
  // every step, which are clamped well above the least number.
  struct Keyed {
    int64_t step;
    size_t position;
  };
  std::vector<Keyed> keyed(n);
  for (size_t i = 0; i < n; ++i) keyed[i] = Keyed{dates_[i].present ? dates_[i].step : INT64_MIN, i};
  if (descending_) {
    std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
      return a.step != b.step ? a.step > b.step : Composite(b.position, a.position) < 0;
    });
  } else {
    std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
      return a.step != b.step ? a.step < b.step : Composite(a.position, b.position) < 0;
    });
  }
  for (size_t i = 0; i < n; ++i) positions[i] = keyed[i].position;
  return positions;
}

HRESULT OrderPairs(LONG mode, std::vector<ListPair>* pairs) {
  if (!IsListOrder(mode)) return E_INVALIDARG;
  if (mode == 0 || pairs->size() < 2) return S_OK;
  PairOrder order(mode, *pairs);
  const std::vector<size_t> positions = order.Sorted();
  std::vector<ListPair> sorted;
  sorted.reserve(pairs->size());
  for (size_t position : positions) sorted.push_back(std::move((*pairs)[position]));
  *pairs = std::move(sorted);
  return S_OK;
}

}  // namespace zelvo::zdiagram
