// Searches of the sample knowledge base through a workspace's search object: the criteria and
// their expression forms, each kind of criterion against the server, paging and failures.
#include "kbclient/src/search.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "common/shared/zshared.h"
#include "kbclient_test_support.h"
#include "platform/com/variant.h"
#include "testing/kbserver/src/sample.h"

namespace {

using kbclient_test::TakeRaised;
using kbclient_test::Utf8;
using zelvo::kbserver::Fault;
using zelvo::kbserver::SampleId;

using Names = std::set<std::string>;

// Collects names into a set, so order and repeats are lost: tests that care about them compare
// counts or objects instead. A null collection gives an empty set.
Names NamesOf(IZObjects* objects) {
  Names names;
  LONG count = 0;
  if (objects) objects->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZObject> object;
    objects->get_Item(i, object.Out());
    Bstr name;
    if (object) object->GetName(ZMASK_ID, ZDISPNAME_FOREDITING, name.Out());
    names.insert(Utf8(name.Get()));
  }
  return names;
}

// Keeps a null BSTR apart from an empty one: null becomes "(null)", while an empty text stays "".
std::string Text(BSTR text) {
  return text ? Utf8(text) : "(null)";
}

class SearchTest : public kbclient_test::SampleWorkspaceTest {
 protected:
  // The base class goes first because it provides ws_, from which the search is taken.
  void SetUp() override {
    SampleWorkspaceTest::SetUp();
    ASSERT_HR(S_OK, ws_->get_Search(search_.Out()));
  }
  // Releases the search before the base class takes down the workspace it came from.
  void TearDown() override {
    search_.Reset();
    SampleWorkspaceTest::TearDown();
  }

  /// The criteria as the four texts, "(null)" for an empty one.
  std::vector<std::string> Criteria() {
    // The order all, any, phrase, not is the one the expected lists in the tests are written in.
    Bstr all, any, phrase, none;
    search_->get_AllWords(all.Out());
    search_->get_AnyWords(any.Out());
    search_->get_ExactPhrase(phrase.Out());
    search_->get_NotWords(none.Out());
    return {Text(all.Get()), Text(any.Get()), Text(phrase.Get()), Text(none.Get())};
  }

  /// A collection of the objects the server keeps under these identifiers.
  ComPtr<IZObjects> ObjectsOf(std::initializer_list<ZID> ids) {
    // The collection is created through its updating interface, which has Add, and then asked for
    // IZObjects, the interface that the criteria accept.
    ComPtr<IZUpdateObjects> list;
    EXPECT_HR(S_OK, CoCreateInstance(CLSID_ZObjects, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZUpdateObjects>(),
                                     list.OutVoid()));
    for (const ZID& id : ids) {
      ComPtr<IZObject> object;
      EXPECT_HR(S_OK, ws_->GetCachedObject(id, object.Out()));
      EXPECT_HR(S_OK, list->Add(object.Get()));
    }
    ComPtr<IZObjects> objects;
    EXPECT_HR(S_OK, list->QueryInterface(IidOf<IZObjects>(), objects.OutVoid()));
    return objects;
  }

  // set puts the criteria on a search it is handed. The case itself holds no search, so nothing
  // carries over from one case to the next.
  struct SearchCase {
    const char* what;
    std::function<void(IZSearch*)> set;
    Names expected;
  };
  /// A new search with the case's criteria finds the expected objects, and counts as many.
  void Expect(const SearchCase& c) {
    SCOPED_TRACE(c.what);
    ComPtr<IZSearch> search;
    ASSERT_HR(S_OK, ws_->get_Search(search.Out()));
    c.set(search.Get());
    // Starts at -1, which no expected size can equal, so a count that was never written shows up.
    LONG count = -1;
    ASSERT_HR(S_OK, search->SearchCount(&count));
    ComPtr<IZObjects> found;
    // A last index of -1 asks for everything from the first index on. Elsewhere the last index is
    // inclusive, as in Search(0, count - 1).
    ASSERT_HR(S_OK, search->Search(0, -1, found.Out()));
    EXPECT_EQ(c.expected, NamesOf(found.Get()));
    // The count also covers what the set hides: two hits with the same name would be one entry in
    // the set but 2 in the count.
    EXPECT_EQ(static_cast<LONG>(c.expected.size()), count);
  }

  /// The properties document the last search call sent.
  std::string SentProperties() {
    // Looks at the latest call of any kind, so it has to be read right after the search in
    // question and before anything else reaches the server.
    const zelvo::kbserver::RecordedCall call = server_.LastCall();
    const zelvo::kbserver::SoapParam* properties = call.Param("Properties");
    return properties ? properties->text : "";
  }

  ComPtr<IZSearch> search_;
};

TEST_F(SearchTest, ANewSearchHasNoCriteria) {
  Bstr query, select;
  EXPECT_HR(S_OK, search_->get_BooleanQuery(query.Out()));
  EXPECT_HR(S_OK, search_->QueryToSelect(select.Out()));
  // Without criteria both forms succeed and give a null text, not an empty one.
  EXPECT_EQ(nullptr, query.Get());
  EXPECT_EQ(nullptr, select.Get());
  EXPECT_EQ((std::vector<std::string>{"(null)", "(null)", "(null)", "(null)"}), Criteria());
  ComPtr<IZProperties> bag;
  // BuildProperties is reached through the implementing class, so the cast relies on the workspace
  // handing out a CZSearch itself and not a proxy.
  ASSERT_HR(S_OK, static_cast<zelvo::zio::CZSearch*>(search_.Get())->BuildProperties(bag.Out()));
  LONG count = -1;
  bag->get_Count(&count);
  EXPECT_EQ(0, count);
  // Each call gives a search of its own.
  ComPtr<IZSearch> other;
  ASSERT_HR(S_OK, ws_->get_Search(other.Out()));
  EXPECT_NE(search_.Get(), other.Get());
}

TEST_F(SearchTest, BooleanQueryReadsWordsPhrasesNotWordsAndOr) {
  // In the first case a and b stand alone and go to all, c and d touch the OR and go to any, the
  // quoted e f is the phrase, and the dashed g and h go to not. The second case shows that a
  // lower-case "or" joins words too.
  struct Case {
    const char16_t* text;
    std::vector<std::string> criteria;  // all, any, phrase, not
  } cases[] = {
      {u"a b c OR d \"e f\" -g -h", {"a b", "c d", "e f", "g h"}},
      {u"a or b", {"(null)", "a b", "(null)", "(null)"}},
      {u"a OR b OR c", {"(null)", "a b c", "(null)", "(null)"}},  // a run of ORs stays together
      {u"a OR b c", {"c", "a b", "(null)", "(null)"}},
      {u"x\t\"uno  dos\"\r\n-\"tres cuatro\"", {"x", "(null)", "uno  dos", "tres cuatro"}},
      {u"\"abierta sin cierre", {"(null)", "(null)", "abierta sin cierre", "(null)"}},
      {u"  - \"\" OR ", {"(null)", "(null)", "(null)", "(null)"}},  // nothing but marks
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(Bstr(c.text).Get()));
    ComPtr<IZSearch> search;
    ASSERT_HR(S_OK, ws_->get_Search(search.Out()));
    // Criteria() reads search_, so the new search takes its place. A fresh one per case matters
    // because a text need not replace every criterion, as the end of this test shows.
    search_ = search;
    ASSERT_HR(S_OK, search_->put_BooleanQuery(Bstr(c.text).Get()));
    EXPECT_EQ(c.criteria, Criteria());
  }

  // A text with only NOT words leaves the other criteria as they were.
  ASSERT_HR(S_OK, search_->put_AllWords(Bstr(u"queda").Get()));
  ASSERT_HR(S_OK, search_->put_BooleanQuery(Bstr(u"-fuera").Get()));
  EXPECT_EQ((std::vector<std::string>{"queda", "(null)", "(null)", "fuera"}), Criteria());
}

TEST_F(SearchTest, BooleanQueryAndSelectListAreBuiltFromTheCriteria) {
  ASSERT_HR(S_OK, search_->put_AllWords(Bstr(u"a b").Get()));
  // Two blanks between the words must not produce an empty word: the expression below has a single
  // OR between c and d.
  ASSERT_HR(S_OK, search_->put_AnyWords(Bstr(u"c  d").Get()));
  ASSERT_HR(S_OK, search_->put_ExactPhrase(Bstr(u"e f").Get()));
  ASSERT_HR(S_OK, search_->put_NotWords(Bstr(u"g h").Get()));
  Bstr query;
  ASSERT_HR(S_OK, search_->get_BooleanQuery(query.Out()));
  // Any-words are joined by OR, the phrase gets its quotes back, and each not-word gets a dash of
  // its own.
  EXPECT_EQ("a b c OR d \"e f\" -g -h", Utf8(query.Get()));
  // The expression reads back into the same criteria.
  ComPtr<IZSearch> again;
  ASSERT_HR(S_OK, ws_->get_Search(again.Out()));
  ASSERT_HR(S_OK, again->put_BooleanQuery(query.Get()));
  // Criteria() looks at search_, so the search that read the expression is swapped in.
  std::swap(search_, again);
  EXPECT_EQ((std::vector<std::string>{"a b", "c d", "e f", "g h"}), Criteria());

  // The list joins all-words, phrase and any-words with commas, in that order. A whole word gets a
  // blank on both sides; one ending in * loses the star and the blank after it, so "a b*" becomes
  // " a , b". The phrase goes in bare.
  struct Case {
    const char16_t *all, *phrase, *any;
    const char* select;
  } cases[] = {
      {u"a b*", nullptr, nullptr, " a , b"},
      {u"a", u"dos palabras", u"x* y", " a ,dos palabras, x, y "},
      {nullptr, u"sola", nullptr, "sola"},
      {nullptr, nullptr, nullptr, "(null)"},
  };
  for (const Case& c : cases) {
    ComPtr<IZSearch> search;
    ASSERT_HR(S_OK, ws_->get_Search(search.Out()));
    search->put_AllWords(Bstr(c.all).Get());
    search->put_ExactPhrase(Bstr(c.phrase).Get());
    search->put_AnyWords(Bstr(c.any).Get());
    // Set in each case and expected in no list. In the last case it is the sole criterion and the
    // list is still null.
    search->put_NotWords(Bstr(u"nunca").Get());
    Bstr select;
    ASSERT_HR(S_OK, search->QueryToSelect(select.Out()));
    EXPECT_EQ(c.select, Text(select.Get()));
  }

  // The NOT words alone: the expression starts with the blank.
  ComPtr<IZSearch> only_not;
  ASSERT_HR(S_OK, ws_->get_Search(only_not.Out()));
  only_not->put_NotWords(Bstr(u"x y").Get());
  Bstr text;
  ASSERT_HR(S_OK, only_not->get_BooleanQuery(text.Out()));
  EXPECT_EQ(" -x -y", Utf8(text.Get()));
}

TEST_F(SearchTest, FieldsAndDatesNeverSetRaiseTheirOwnCodes) {
  Bstr name(u"CreateDate");
  BOOL flag = 7;
  // Starts nonzero to show that the failing get_FromDate below sets it to 0.
  DATE date = 5;
  EXPECT_HR(ZIO_E_SEARCH_TEXT_UNSET, search_->get_SearchText(name.Get(), &flag));
  EXPECT_HR(ZIO_E_SEARCH_TEXT_UNSET, TakeRaised().code);
  EXPECT_HR(ZIO_E_SEARCH_FROM_UNSET, search_->get_FromDate(name.Get(), &date));
  EXPECT_EQ(0, date);
  EXPECT_HR(ZIO_E_SEARCH_FROM_UNSET, TakeRaised().code);
  // A null out pointer with a date never set still gives the unset code, so the missing date is
  // noticed before the pointer matters.
  EXPECT_HR(ZIO_E_SEARCH_TO_UNSET, search_->get_ToDate(name.Get(), nullptr));
  EXPECT_HR(ZIO_E_SEARCH_TO_UNSET, TakeRaised().code);

  // Only -1 in the low 16 bits is true; the answer fills the whole variable.
  struct Case {
    // 0xFFFF has its low 16 bits all set, which is -1 as a 16-bit value, so it reads back as -1.
    // 0x10000 has none of them set and reads back as 0, and so does 1, although C would call both
    // true.
    BOOL put;
    BOOL got;
  } cases[] = {{-1, -1}, {0xFFFF, -1}, {1, 0}, {0, 0}, {0x10000, 0}};
  for (const Case& c : cases) {
    ASSERT_HR(S_OK, search_->put_SearchText(Bstr(u"Name").Get(), c.put));
    // The pattern fills all 32 bits, so an answer written to just the low half would leave 0x5A5A
    // in the upper half and fail the comparison.
    BOOL got = 0x5A5A5A5A;
    ASSERT_HR(S_OK, search_->get_SearchText(Bstr(u"Name").Get(), &got));
    EXPECT_EQ(c.got, got) << c.put;
  }
  EXPECT_HR(E_POINTER, search_->get_SearchText(Bstr(u"Name").Get(), nullptr));
  EXPECT_HR(E_INVALIDARG, search_->put_SearchText(nullptr, -1));
  // An empty field name is refused just as a null one is.
  EXPECT_HR(E_INVALIDARG, search_->put_FromDate(Bstr(u"").Get(), 1));

  ASSERT_HR(S_OK, search_->put_ToDate(name.Get(), 38047.5));
  ASSERT_HR(S_OK, search_->get_ToDate(name.Get(), &date));
  EXPECT_EQ(38047.5, date);
}

TEST_F(SearchTest, EachKindOfCriterionFindsTheSeededObjects) {
  // One document dated 1 March 2004 at noon, so that date bounds have something to tell apart.
  auto record = server_.Find(SampleId("dc.proc.compras"), zelvo::kbserver::kAdminStateId);
  ASSERT_TRUE(record.has_value());
  record->create_date = 38047.5;
  server_.Seed(*record);

  const SearchCase cases[] = {
      {"all words",
       [](IZSearch* s) { s->put_AllWords(Bstr(u"gerente").Get()); },
       {"María González", "Jorge Pérez"}},
      {"all words, both",
       [](IZSearch* s) { s->put_AllWords(Bstr(u"gerente comercial").Get()); },
       {"María González"}},
      {"a word's beginning",
       [](IZSearch* s) { s->put_AllWords(Bstr(u"geren*").Get()); },
       {"María González", "Jorge Pérez", "Gerencia Comercial", "Gerencia de Operaciones",
        "Gerencia de Administración"}},
      {"any words",
       [](IZSearch* s) { s->put_AnyWords(Bstr(u"logística stock").Get()); },
       {"Departamento de Logística", "Carlos Ruiz", "Verificar stock", "Control de stock"}},
      {"phrase", [](IZSearch* s) { s->put_ExactPhrase(Bstr(u"jefe de logística").Get()); }, {"Carlos Ruiz"}},
      {"phrase out of order", [](IZSearch* s) { s->put_ExactPhrase(Bstr(u"logística de jefe").Get()); }, {}},
      {"not words",
       [](IZSearch* s) {
         s->put_AllWords(Bstr(u"gerente").Get());
         // The word alone finds two people, as the first case shows. The not-word takes away the
         // one whose texts also hold "comercial".
         s->put_NotWords(Bstr(u"comercial").Get());
       },
       {"Jorge Pérez"}},
      {"expression",
       [](IZSearch* s) { s->put_BooleanQuery(Bstr(u"gerente -\"de operaciones\"").Get()); },
       {"María González"}},
      {"description only",
       [](IZSearch* s) {
         s->put_AllWords(Bstr(u"ventas").Get());
         s->put_SearchText(Bstr(u"Description").Get(), -1);
       },
       {"Lucía Fernández"}},
      {"name only",
       [](IZSearch* s) {
         s->put_AllWords(Bstr(u"ventas").Get());
         s->put_SearchText(Bstr(u"Name").Get(), -1);
         // A field set to 0 has to act like one never set, leaving the name as the sole field
         // searched.
         s->put_SearchText(Bstr(u"Description").Get(), 0);
       },
       {"Procedimiento de Ventas", "Departamento de Ventas"}},
      {"dates",
       [](IZSearch* s) {
         // The lower bound equals the document's own date, so finding it shows that the bound is
         // inclusive. The next case ends at 38047.4, a tenth of a day (2 h 24 min) earlier, and
         // misses it.
         s->put_FromDate(Bstr(u"CreateDate").Get(), 38047.5);
         s->put_ToDate(Bstr(u"CreateDate").Get(), 38048);
       },
       {"Procedimiento de Compras"}},
      {"dates, bound missed", [](IZSearch* s) { s->put_ToDate(Bstr(u"CreateDate").Get(), 38047.4); }, {}},
  };
  for (const SearchCase& c : cases) Expect(c);
}

TEST_F(SearchTest, ClassesFormatsFolderAndFilterNarrowTheSearch) {
  ComPtr<IZObject> sistemas;
  ASSERT_HR(S_OK, ws_->GetCachedObject(SampleId("carpeta.sistemas"), sistemas.Out()));
  ComPtr<IZQL> zql;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZQL, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZQL>(), zql.OutVoid()));
  ComPtr<IZQLItem> filter;
  ASSERT_HR(S_OK, zql->CreateItem(filter.Out()));
  // The expected "Gerencia Comercial" has a capital C, so the match has to ignore case.
  ASSERT_HR(S_OK, filter->Create(Variant(u"Name"), zqlOpLike, Variant(u"%comercial%")));
  // Classes and formats are objects of the knowledge base themselves, fetched by identifier like
  // any other and passed as collections.
  const ComPtr<IZObjects> people_and_units = ObjectsOf({ZIdKey(".prs"), ZIdKey(".ou")});
  const ComPtr<IZObjects> tables = ObjectsOf({ZIdKey(".tbl")});

  const SearchCase cases[] = {
      {"classes",
       [&](IZSearch* s) {
         s->putref_Class(people_and_units.Get());
         // All-words wants both words in one object and no object of these classes has them, hence
         // the empty result. The next case sets any-words and finds objects of both classes.
         s->put_AllWords(Bstr(u"gerencia gerente").Get());
       },
       {}},
      {"classes, any word",
       [&](IZSearch* s) {
         s->putref_Class(people_and_units.Get());
         s->put_AnyWords(Bstr(u"comercial operaciones").Get());
       },
       {"María González", "Jorge Pérez", "Gerencia Comercial", "Gerencia de Operaciones"}},
      {"format", [&](IZSearch* s) { s->putref_Format(tables.Get()); }, {"Tabla de Tarifas"}},
      {"folder",
       [&](IZSearch* s) {
         s->putref_Parent(sistemas.Get());
         s->put_AllWords(Bstr(u"cliente").Get());
       },
       {"Ficha de Cliente", "Cliente"}},
      {"filter",
       [&](IZSearch* s) {
         s->putref_Filter(filter.Get());
         // The word by itself would match the other units called Gerencia as well; the filter
         // leaves the one whose name contains "comercial". Criteria of different kinds narrow each
         // other.
         s->put_AllWords(Bstr(u"gerencia").Get());
       },
       {"Gerencia Comercial"}},
  };
  for (const SearchCase& c : cases) Expect(c);

  // What travels: the classes' identifier texts joined by one ";", the folder's identifier.
  ComPtr<IZSearch> search;
  ASSERT_HR(S_OK, ws_->get_Search(search.Out()));
  search->putref_Class(people_and_units.Get());
  search->putref_Parent(sistemas.Get());
  LONG count = 0;
  ASSERT_HR(S_OK, search->SearchCount(&count));
  // Copied before any further call to the server can become the last one.
  const std::string sent = SentProperties();
  EXPECT_NE(std::string::npos, sent.find(".prs;.ou")) << sent;
  Bstr sistemas_id;
  sistemas->GetString(ZMASK_ID, sistemas_id.Out());
  EXPECT_NE(std::string::npos, sent.find(Utf8(sistemas_id.Get()))) << sent;
  // The getters give back what was set.
  ComPtr<IZObjects> classes;
  ASSERT_HR(S_OK, search->get_Class(classes.Out()));
  // The very same collection comes back, not an equal copy. A criterion never set gives success
  // and null, as the format shows.
  EXPECT_EQ(people_and_units.Get(), classes.Get());
  ComPtr<IZObjects> formats;
  ASSERT_HR(S_OK, search->get_Format(formats.Out()));
  EXPECT_EQ(nullptr, formats.Get());
}

TEST_F(SearchTest, DatesAndFieldsTravelAsText) {
  ASSERT_HR(S_OK, search_->put_FromDate(Bstr(u"CreateDate").Get(), 38047.5));
  ASSERT_HR(S_OK, search_->put_SearchText(Bstr(u"Keywords").Get(), -1));
  ASSERT_HR(S_OK, search_->put_SearchText(Bstr(u"Name").Get(), 0));
  LONG count = 0;
  ASSERT_HR(S_OK, search_->SearchCount(&count));
  const std::string sent = SentProperties();
  EXPECT_NE(std::string::npos, sent.find("FromCreateDate")) << sent;
  // The date travels with the day first: 38047.5 is 1 March 2004, and the half day is noon.
  EXPECT_NE(std::string::npos, sent.find("01/03/2004 12:00:00")) << sent;
  EXPECT_NE(std::string::npos, sent.find("Keywords")) << sent;
  EXPECT_EQ(std::string::npos, sent.find("\"Name\"")) << sent;  // a field set to false is not sent

  // A date that is no calendar time fails the search before anything is sent.
  server_.ClearCalls();
  // A DATE counts days, and 1e12 of them lie far beyond the year 9999, where its range ends.
  ASSERT_HR(S_OK, search_->put_ToDate(Bstr(u"UpdateDate").Get(), 1e12));
  EXPECT_HR(TYPE_E_TYPEMISMATCH, search_->SearchCount(&count));
  ComPtr<IZObjects> none;
  EXPECT_HR(TYPE_E_TYPEMISMATCH, search_->Search(0, 10, none.Out()));
  EXPECT_EQ(nullptr, none.Get());
  EXPECT_TRUE(server_.Calls().empty());
}

TEST_F(SearchTest, PagesCoverTheWholeResultInNameOrder) {
  ASSERT_HR(S_OK, search_->put_AnyWords(Bstr(u"gerencia gerente departamento").Get()));
  LONG count = 0;
  ASSERT_HR(S_OK, search_->SearchCount(&count));
  ASSERT_EQ(8, count);
  ComPtr<IZObjects> all;
  ASSERT_HR(S_OK, search_->Search(0, count - 1, all.Out()));
  // Plain pointers are enough, since the collection in all keeps the objects alive while the pages
  // are compared with them.
  std::vector<IZObject*> order;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZObject> object;
    all->get_Item(i, object.Out());
    order.push_back(object.Get());
  }
  LONG seen = 0;
  // With 8 results the pages are 0 to 2, 3 to 5 and 6 to 8. The last asks for one index past the
  // end and gets 2 objects, without an error.
  for (LONG from = 0; from < count; from += 3) {
    SCOPED_TRACE(from);
    ComPtr<IZObjects> page;
    ASSERT_HR(S_OK, search_->Search(from, from + 2, page.Out()));
    LONG size = 0;
    page->get_Count(&size);
    EXPECT_EQ(std::min<LONG>(3, count - from), size);
    for (LONG i = 0; i < size; ++i) {
      ComPtr<IZObject> object;
      page->get_Item(i, object.Out());
      // The same cached object as in the whole result, in the same place.
      EXPECT_EQ(order[from + i], object.Get());
    }
    seen += size;
  }
  EXPECT_EQ(count, seen);
  ComPtr<IZObjects> beyond;
  // A page that starts past the last result is an empty success, not a failure.
  ASSERT_HR(S_OK, search_->Search(count, count + 5, beyond.Out()));
  EXPECT_EQ(Names{}, NamesOf(beyond.Get()));
}

TEST_F(SearchTest, ServerFailuresReachTheCaller) {
  search_->put_AllWords(Bstr(u"gerente").Get());
  for (const char* action : {"Search", "SearchCount"}) {
    SCOPED_TRACE(action);
    // The fault is tied to one action, so each round makes just the call it is meant for fail.
    server_.InjectFault(Fault::Soap(0xC1000042, "Sin lugar", action));
    HRESULT hr = S_OK;
    ComPtr<IZObjects> found;
    // Starts at 7 so that the 0 expected after the failure must have been written by the call.
    LONG count = 7;
    if (std::string(action) == "Search") {
      hr = search_->Search(0, 10, found.Out());
    } else {
      hr = search_->SearchCount(&count);
      EXPECT_EQ(0, count);
    }
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(nullptr, found.Get());
    // The returned HRESULT is only required to be a failure; it is the raised error that must
    // carry the server's own code.
    EXPECT_HR(static_cast<HRESULT>(0xC1000042u), TakeRaised().code);
    // Cleared before the next round, so that its failure comes from the fault injected there.
    server_.ClearFaults();
  }
  // A damaged answer is refused.
  server_.InjectFault(Fault::Of(zelvo::kbserver::FaultKind::kBadXml, "Search"));
  ComPtr<IZObjects> found;
  EXPECT_TRUE(FAILED(search_->Search(0, 10, found.Out())));
  EXPECT_EQ(nullptr, found.Get());
  server_.ClearFaults();

  // The search holds its connection: it works after the workspace is released.
  ws_.Reset();
  LONG count = 0;
  EXPECT_HR(S_OK, search_->SearchCount(&count));
  EXPECT_EQ(2, count);
}

TEST_F(SearchTest, ScriptsReachTheSearchByName) {
  ComPtr<IDispatch> workspace;
  ASSERT_HR(S_OK, ws_->QueryInterface(IidOf<IDispatch>(), workspace.OutVoid()));
  Variant got;
  // Calls go by dispatch number, as late-bound callers make them: 6 on the workspace gives its
  // search, 2 on the search sets the all-words, and 14 counts. Renumbering the interfaces would
  // break such callers, and this test with them.
  ASSERT_HR(S_OK, DispCall(workspace.Get(), 6, DISPATCH_PROPERTYGET, {}, &got));
  ASSERT_EQ(VT_DISPATCH, got.vt);
  ComPtr<IDispatch> dispatch(got.pdispVal);
  VARIANT words[1];
  words[0].vt = VT_BSTR;
  words[0].bstrVal = SysAllocString(u"gerente");
  ASSERT_HR(S_OK, DispCall(dispatch.Get(), 2, DISPATCH_PROPERTYPUT, words, nullptr));
  // The text belongs to the test, which allocated it, and is freed here once the put has returned.
  // The count that follows shows the search does not depend on it any longer.
  VariantClear(&words[0]);
  Variant count;
  ASSERT_HR(S_OK, DispCall(dispatch.Get(), 14, DISPATCH_METHOD, {}, &count));
  EXPECT_EQ(VT_I4, count.vt);
  EXPECT_EQ(2, count.lVal);
}

}  // namespace
