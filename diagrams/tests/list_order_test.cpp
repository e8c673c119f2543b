// The order of list pairs over objects read from the stand-in server: names folded for
// accents and case, the class and folder tie-breaks, dates by their step, missing values
// first, descending orders, and the comparer's strict weak order.
#include "diagrams/src/list_order.h"

#include <algorithm>
#include <numeric>

#include "zdiagram_test_support.h"

namespace zdiagram_test {
namespace {

using zelvo::kbserver::kAdminStateId;
using zelvo::kbserver::ObjectRecord;
using zelvo::zdiagram::ListPair;
using zelvo::zdiagram::OrderPairs;
using zelvo::zdiagram::PairList;
using zelvo::zdiagram::PairOrder;

/// A date at the start of one step of 0.0001 day, 2023-03-15 06:00.
constexpr DATE kMorning = 45000.25;
constexpr DATE kSecond = 1.0 / 86400;

struct Seeded {
  const char* key;
  const char16_t* name;  // null: no name
  ZID cls;
  const char* parent;
  DATE created;  // 0: no date
};

class ListOrderTest : public DiagramTest {
 protected:
  /// Seeds objects like dc.proc.ventas and reads them through the workspace, in order.
  std::vector<ListPair> SeedPairs(std::initializer_list<Seeded> objects) {
    auto like = server_.Find(SampleId("dc.proc.ventas"), kAdminStateId);
    EXPECT_TRUE(like);
    // The folders are read first, as a diagram reads its folder with the folder's entries.
    for (const char* folder : {"org", "carpeta.documentos", "carpeta.procesos"}) Get(folder);
    std::vector<ListPair> pairs;
    for (const Seeded& s : objects) {
      ObjectRecord record = *like;
      record.id = SampleId(s.key);
      record.cls = s.cls;
      record.parent = SampleId(s.parent);
      record.create_date = s.created;
      if (s.name)
        record.SetText(ZPart::kName, s.name);
      else
        record.ClearPart(ZPart::kName);
      server_.Seed(record);
      ComPtr<IZObject> object = Get(s.key);
      pairs.push_back(ListPair{object, object});
    }
    return pairs;
  }
  static std::vector<std::string> Keys(const std::vector<ListPair>& pairs) {
    std::vector<std::string> keys;
    for (const ListPair& pair : pairs) {
      ZID id{};
      pair.first->GetId(ZMASK_ID, &id);
      keys.push_back(zelvo::kbserver::IdText(id));
    }
    return keys;
  }
  static std::vector<std::string> KeysOf(std::initializer_list<const char*> keys) {
    std::vector<std::string> ids;
    for (const char* key : keys) ids.push_back(zelvo::kbserver::IdText(SampleId(key)));
    return ids;
  }
  static std::vector<std::string> Sorted(std::vector<ListPair> pairs, LONG mode) {
    EXPECT_HR(S_OK, OrderPairs(mode, &pairs));
    return Keys(pairs);
  }
};

TEST_F(ListOrderTest, NamesFoldAccentsAndCaseThenClassAndFolderBreakTies) {
  // Árbol, arbol and ARBOL are one name; the class (Actividad before Documento) and then
  // the folder's full path (Documentos before Procesos) order them.
  std::vector<ListPair> pairs = SeedPairs({
      {"t.arbol.procesos", u"ARBOL", ZIdKey(".dc"), "carpeta.procesos", kMorning},
      {"t.arbol.documentos", u"\u00C1rbol", ZIdKey(".dc"), "carpeta.documentos", kMorning},
      {"t.arbol.actividad", u"arbol", ZIdKey(".ac"), "carpeta.procesos", kMorning},
      {"t.casa", u"Casa", ZIdKey(".dc"), "carpeta.procesos", kMorning},
      {"t.caldera", u"\u00C7aldera", ZIdKey(".dc"), "carpeta.procesos", kMorning},
      {"t.czar", u"Czar", ZIdKey(".dc"), "carpeta.procesos", kMorning},
      {"t.nandu", u"\u00D1and\u00FA", ZIdKey(".dc"), "carpeta.procesos", kMorning},
      {"t.nube", u"nube", ZIdKey(".dc"), "carpeta.procesos", kMorning},
  });
  // Ç is not folded, so it sorts after every name that starts with C; Ñ is N.
  EXPECT_EQ(KeysOf({"t.arbol.actividad", "t.arbol.documentos", "t.arbol.procesos", "t.casa", "t.czar",
                    "t.nandu", "t.nube", "t.caldera"}),
            Sorted(pairs, 1));
  // No two of these are equal as a whole, so the descending order is the exact reverse.
  std::vector<std::string> reverse = Sorted(pairs, 1);
  std::reverse(reverse.begin(), reverse.end());
  EXPECT_EQ(reverse, Sorted(pairs, 0x1001));
  // The folder order alone: Documentos, then the seven in Procesos in their collected order.
  EXPECT_EQ(KeysOf({"t.arbol.documentos", "t.arbol.procesos", "t.arbol.actividad", "t.casa", "t.caldera",
                    "t.czar", "t.nandu", "t.nube"}),
            Sorted(pairs, 4));
  // The class order: the activity (Actividad) first, then the documents by name.
  EXPECT_EQ(KeysOf({"t.arbol.actividad", "t.arbol.documentos", "t.arbol.procesos", "t.casa", "t.czar",
                    "t.nandu", "t.nube", "t.caldera"}),
            Sorted(pairs, 2));
}

TEST_F(ListOrderTest, NamesThatShareTheirBeginningOrderByTheirFirstDifference) {
  // Names a list often has: the same words, then a number or a longer word; the difference
  // falls before, inside and after the first runs of four characters, and at the end.
  std::vector<ListPair> pairs = SeedPairs({
      {"p.1", u"Informe de ventas 10", ZIdKey(".dc"), "carpeta.documentos", kMorning},
      {"p.2", u"Informe de ventas 9", ZIdKey(".dc"), "carpeta.documentos", kMorning},
      {"p.3", u"Informe de ventas", ZIdKey(".dc"), "carpeta.documentos", kMorning},
      {"p.4", u"informe de VENTAS 1", ZIdKey(".dc"), "carpeta.documentos", kMorning},
      {"p.5", u"Informes", ZIdKey(".dc"), "carpeta.documentos", kMorning},
      {"p.6", u"Info", ZIdKey(".dc"), "carpeta.documentos", kMorning},
      {"p.7", u"Inf", ZIdKey(".dc"), "carpeta.documentos", kMorning},
      {"p.8", u"Informe de v\u00C9ntas 2", ZIdKey(".dc"), "carpeta.documentos", kMorning},
      {"p.9", u"Informe\u00DF", ZIdKey(".dc"), "carpeta.documentos", kMorning},
  });
  EXPECT_EQ(KeysOf({"p.7", "p.6", "p.3", "p.4", "p.1", "p.8", "p.2", "p.5", "p.9"}), Sorted(pairs, 1));
  EXPECT_EQ(KeysOf({"p.9", "p.5", "p.2", "p.8", "p.1", "p.4", "p.3", "p.6", "p.7"}), Sorted(pairs, 0x1001));
}

TEST_F(ListOrderTest, DatesCompareByTheirStepAndMissingValuesComeFirst) {
  std::vector<ListPair> pairs = SeedPairs({
      {"t.tarde", u"Tarde", ZIdKey(".dc"), "carpeta.documentos", kMorning + 1},
      {"t.zeta", u"Zeta", ZIdKey(".dc"), "carpeta.documentos", kMorning},
      {"t.alfa", u"Alfa", ZIdKey(".dc"), "carpeta.documentos", kMorning + 5 * kSecond},
      {"t.sin.fecha", u"Sin fecha", ZIdKey(".dc"), "carpeta.documentos", 0},
      {"t.sin.nombre", nullptr, ZIdKey(".dc"), "carpeta.documentos", kMorning + 0.5},
  });
  // Zeta and Alfa, five seconds apart, lie in one step and go by name; no date comes first.
  EXPECT_EQ(KeysOf({"t.sin.fecha", "t.alfa", "t.zeta", "t.sin.nombre", "t.tarde"}), Sorted(pairs, 6));
  EXPECT_EQ(KeysOf({"t.tarde", "t.sin.nombre", "t.zeta", "t.alfa", "t.sin.fecha"}), Sorted(pairs, 0x1006));
  // The object without a name comes first by name, last descending.
  EXPECT_EQ(KeysOf({"t.sin.nombre"})[0], Sorted(pairs, 1).front());
  EXPECT_EQ(KeysOf({"t.sin.nombre"})[0], Sorted(pairs, 0x1001).back());
  // Never deleted: every deletion date is missing, so the order is by name.
  EXPECT_EQ(KeysOf({"t.sin.nombre", "t.alfa", "t.sin.fecha", "t.tarde", "t.zeta"}), Sorted(pairs, 8));
}

TEST_F(ListOrderTest, ModesOutsideTheTableAreRefusedAndModeZeroKeepsTheOrder) {
  std::vector<ListPair> pairs = SeedPairs({
      {"t.b", u"B", ZIdKey(".dc"), "carpeta.documentos", kMorning},
      {"t.a", u"A", ZIdKey(".dc"), "carpeta.documentos", kMorning},
  });
  const std::vector<std::string> collected = Keys(pairs);
  for (LONG mode : {9L, 0x1009L, -1L, 0x1000L, 0x2001L}) {
    SCOPED_TRACE(mode);
    std::vector<ListPair> copy = pairs;
    EXPECT_HR(E_INVALIDARG, OrderPairs(mode, &copy));
    EXPECT_EQ(collected, Keys(copy));
  }
  EXPECT_EQ(collected, Sorted(pairs, 0));
}

TEST_F(ListOrderTest, PairListKeepsEachFirstObjectOnce) {
  ComPtr<IZObject> manual = Get("dc.manual");
  ComPtr<IZObject> link = Get("lnk.manual");
  PairList list;
  EXPECT_HR(S_OK, list.Add(link.Get(), manual.Get()));
  EXPECT_HR(S_OK, list.Add(manual.Get(), manual.Get()));
  EXPECT_HR(S_FALSE, list.Add(link.Get(), link.Get()));
  EXPECT_HR(E_INVALIDARG, list.Add(nullptr, manual.Get()));
  ASSERT_EQ(2u, list.size());
  EXPECT_EQ(manual.Get(), list.pairs()[0].second.Get()) << "the first pair is kept as it came";
}

TEST_F(ListOrderTest, EveryModeIsAStrictWeakOrder) {
  // Equal names, missing names, missing dates, dates inside
  // one step and an object whose state is a project.
  std::vector<ListPair> pairs = SeedPairs({
      {"w.1", u"Igual", ZIdKey(".dc"), "carpeta.documentos", kMorning},
      {"w.2", u"igual", ZIdKey(".dc"), "carpeta.procesos", kMorning + 2 * kSecond},
      {"w.3", u"IGUAL", ZIdKey(".ac"), "carpeta.documentos", kMorning + 9 * kSecond},
      {"w.4", nullptr, ZIdKey(".dc"), "carpeta.documentos", 0},
      {"w.5", nullptr, ZIdKey(".pr"), "carpeta.procesos", kMorning},
      {"w.6", u"\u00C9xito", ZIdKey(".pr"), "carpeta.documentos", 0},
      {"w.7", u"Exito", ZIdKey(".dc"), "org", kMorning - 3 * kSecond},
      {"w.8", u"", ZIdKey(".dc"), "carpeta.documentos", kMorning + 1},
  });
  pairs.push_back(ListPair{Get("pr.pedidos"), Get("pr.pedidos")});
  pairs.push_back(ListPair{Get("org"), Get("org")});
  const size_t n = pairs.size();
  for (LONG key = 1; key <= 8; ++key) {
    for (LONG mode : {key, key | 0x1000}) {
      SCOPED_TRACE(mode);
      PairOrder order(mode, pairs);
      // The order sorted is the order of Less, equal pairs kept as collected.
      std::vector<size_t> by_less(n);
      std::iota(by_less.begin(), by_less.end(), size_t{0});
      std::stable_sort(by_less.begin(), by_less.end(), [&](size_t a, size_t b) { return order.Less(a, b); });
      EXPECT_EQ(by_less, order.Sorted());
      for (size_t a = 0; a < n; ++a) {
        EXPECT_FALSE(order.Less(a, a)) << a;
        for (size_t b = 0; b < n; ++b) {
          const bool ab = order.Less(a, b);
          EXPECT_FALSE(ab && order.Less(b, a)) << a << " " << b;
          for (size_t c = 0; c < n; ++c) {
            if (ab && order.Less(b, c)) {
              EXPECT_TRUE(order.Less(a, c)) << a << " " << b << " " << c;
            }
            const bool a_b_equal = !ab && !order.Less(b, a);
            const bool b_c_equal = !order.Less(b, c) && !order.Less(c, b);
            if (a_b_equal && b_c_equal) {
              EXPECT_TRUE(!order.Less(a, c) && !order.Less(c, a)) << a << " " << b << " " << c;
            }
          }
        }
      }
    }
  }
}

TEST(FoldNameTest, FoldsTheLatinVowelsAndEnyeAndLowersAToZ) {
  struct Case {
    const char16_t* name;
    const char16_t* folded;
  };
  const Case kCases[] = {
      {u"\u00C1rbol", u"arbol"},
      {u"ARBOL", u"arbol"},
      {u"\u00E0\u00E1\u00E2\u00E3\u00E4\u00E5", u"aaaaaa"},
      {u"\u00C8\u00CC\u00D2\u00D9\u00D1\u00F1\u00FC", u"eiounnu"},
      // Æ Ç Ð × Ø Ý and their kin stay, and nothing beyond Latin-1 is lowered.
      {u"\u00C6\u00C7\u00D0\u00D7\u00D8\u00DD\u00E7\u00FF", u"\u00C6\u00C7\u00D0\u00D7\u00D8\u00DD\u00E7\u00FF"},
      {u"\u0100\u0391", u"\u0100\u0391"},
      {u"", u""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Utf16ToUtf8(c.name));
    EXPECT_EQ(std::u16string(c.folded), zelvo::zdiagram::FoldName(c.name));
  }
}

}  // namespace
}  // namespace zdiagram_test
