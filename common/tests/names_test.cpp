// Display names of objects, classes and relations, the diagram an object opens in, and the
// class queries they rest on (IZClass).
#include "common/tests/object_test_support.h"
#include "interfaces/zcommon/zproperties.h"
#include "platform/registry/registry.h"

namespace zobj_test {
namespace {

// Keys of the classes that SetUp makes. kSubProcess derives from kProcess, so this pair shows what
// a class sets itself and what it inherits; kCalls and kBare are both relation classes, one with
// legends and one without.
constexpr ZID kFolder = ZIdKey(".tfolder");
constexpr ZID kProcess = ZIdKey(".tproc");
constexpr ZID kSubProcess = ZIdKey(".tsub");
constexpr ZID kCalls = ZIdKey(".tcalls");
constexpr ZID kBare = ZIdKey(".tbare");
constexpr ZID kFormatClass = ZIdKey(".tformat");

// A small knowledge base:
//   / (root folder) -> Docs (.tfolder, ZATTRIBUTES_NOLOCK) -> Alta (.tproc) -> Paso (.tsub)
//   Alta -calls-> Paso (.tcalls), Alta -> Paso (.tbare, a relation class without legends)
class NamesTest : public ObjectModelTest {
 protected:
  // Classes come before objects, and each base class or parent before the record that names it.
  // Keep that order when adding records: a class made while its base is absent answers 0xC0400017,
  // as ClassQueries shows.
  void SetUp() override {
    ObjectModelTest::SetUp();
    // Sets a Legend but no ReverseLegend, the gap that ClassNamesAndLegends looks up. The joint
    // between two names comes from the class of the upper object: in "//Docs/Alta.Paso" the "/"
    // after Docs is this legend, though Alta's own class has ".".
    Make(ClassFields(kFolder, ZKEY_OBJECT, ZATTRIBUTES_STANDARD | ZATTRIBUTES_NOLOCK, u"Carpeta de prueba",
                   "<Properties><Property name='Legend' value='/'/></Properties>"));
    // The spaces in " de " belong to the value, because names are joined with the legend exactly
    // as it stands: "Paso" + " de " + "Alta".
    Make(ClassFields(
        kProcess, ZKEY_OBJECT, ZATTRIBUTES_STANDARD, u"Proceso",
        "<Properties><Property name='Legend' value='.'/><Property name='ReverseLegend' value=' de '/>"
        "<Property name='Diagram' value='ZDgmHierProcess'/></Properties>"));
    // Sets only its Diagram, which overrides the one of kProcess; both legends have to be found in
    // the base class.
    Make(ClassFields(kSubProcess, kProcess, ZATTRIBUTES_STANDARD, u"Subproceso",
                   "<Properties><Property name='Diagram' value='ZDgmFlowChart'/></Properties>"));
    Make(ClassFields(kCalls, ZKEY_OBJECT, ZATTRIBUTES_ASSOCIATION, u"Invoca",
                   "<Properties><Property name='Legend' value=' invoca a '/>"
                   "<Property name='ReverseLegend' value=' es invocado por '/></Properties>"));
    // The Properties part is there but empty. That differs from a record with no such part at all,
    // which ClassesWithoutAPropertiesPartInheritEverything covers.
    Make(ClassFields(kBare, ZKEY_OBJECT, ZATTRIBUTES_ASSOCIATION, u"Sin leyenda", "<Properties/>"));
    Make(ClassFields(kFormatClass, ZKEY_OBJECT, ZATTRIBUTES_STANDARD, u"Formato", "<Properties/>"));
    // Needed only by the views in DiagramToOpen. It names no Diagram, so a view has to get its
    // answer from elsewhere.
    Make(ClassFields(ZKEY_VIS, ZKEY_OBJECT, ZATTRIBUTES_STANDARD, u"Visión",
                   "<Properties><Property name='Legend' value='.'/></Properties>"));
    docs_ = Make(ObjectFields(Id(1), kFolder, kRoot, u"Docs"));
    alta_ = Make(ObjectFields(Id(2), kProcess, Id(1), u"Alta"));
    paso_ = Make(ObjectFields(Id(3), kSubProcess, Id(2), u"Paso"));
    // A relation runs from its parent to its child: the parent given here is Id(2), Alta, and the
    // child set on the next line is Id(3), Paso.
    RecordFields calls = ObjectFields(Id(4), kCalls, Id(2), u"Llamada");
    calls.child = Id(3);
    calls_ = Make(calls);
    RecordFields bare = ObjectFields(Id(5), kBare, Id(2), u"Simple");
    bare.child = Id(3);
    bare_ = Make(bare);
    // A fatal failure in SetUp keeps the test body from running, so the tests can use these five
    // pointers without checking them again.
    ASSERT_TRUE(docs_ && alta_ && paso_ && calls_ && bare_);
  }

  ComPtr<IZClass> Class(REFZID key) { return Cached(key).As<IZClass>(); }

  // These references also keep the objects alive for the case tables, which hold plain IZObject
  // pointers.
  ComPtr<IZObject> docs_, alta_, paso_, calls_, bare_;
};

TEST_F(NamesTest, ObjectNamesInEveryForm) {
  // Held in locals for the whole test, since the table below stores only the raw pointers.
  ComPtr<IZObject> root = Cached(kRoot);
  ComPtr<IZObject> admin = Cached(kAdmin);
  struct Case {
    const char* what;
    IZObject* object;
    ZDISPNAME form;
    const char* name;
  };
  // The normal form climbs until it meets an object whose class has ZATTRIBUTES_NOLOCK and leaves
  // that one out: Paso, Alta, stop at Docs, giving "Alta.Paso". The reverse form covers the same
  // stretch but starts with the object and uses ReverseLegend. The form for editing is the bare
  // name.
  const Case kCases[] = {
      {"root, normal", root.Get(), ZDISPNAME_NORMAL, "/"},
      {"root, for editing", root.Get(), ZDISPNAME_FOREDITING, "/"},
      {"root, full", root.Get(), ZDISPNAME_FULL, "/"},
      {"root, reverse", root.Get(), ZDISPNAME_REVERSE, "/"},
      // Below a class with ZATTRIBUTES_NOLOCK the relative forms start again ...
      {"folder, normal", docs_.Get(), ZDISPNAME_NORMAL, "Docs"},
      {"under the folder, normal", alta_.Get(), ZDISPNAME_NORMAL, "Alta"},
      {"under the folder, relative to the parent", alta_.Get(), ZDISPNAME_RELATIVE_PARENT, "Alta"},
      {"two levels, normal", paso_.Get(), ZDISPNAME_NORMAL, "Alta.Paso"},
      {"two levels, relative to the parent", paso_.Get(), ZDISPNAME_RELATIVE_PARENT, "Alta.Paso"},
      {"two levels, relative to the owner", paso_.Get(), ZDISPNAME_RELATIVE_OWNER, "Alta.Paso"},
      {"two levels, reverse", paso_.Get(), ZDISPNAME_REVERSE, "Paso de Alta"},
      {"two levels, for editing", paso_.Get(), ZDISPNAME_FOREDITING, "Paso"},
      // ... while the full form always runs from the root.
      {"folder, full", docs_.Get(), ZDISPNAME_FULL, "//Docs"},
      {"two levels, full", paso_.Get(), ZDISPNAME_FULL, "//Docs/Alta.Paso"},
      // The administration state is never named by a path.
      {"admin state, normal", admin.Get(), ZDISPNAME_NORMAL, "Admin"},
      {"admin state, reverse", admin.Get(), ZDISPNAME_REVERSE, "Admin"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.name, Name(c.object, c.form).Utf8());
  }
  Bstr name;
  // Legend forms are for classes and relations; an ordinary object refuses them just as it refuses
  // a value that is no form.
  EXPECT_HR(E_INVALIDARG, paso_->GetName(ZMASK_ID, ZDISPNAME_LEGEND, name.Out()));
  EXPECT_HR(E_INVALIDARG, paso_->GetName(ZMASK_ID, static_cast<ZDISPNAME>(0), name.Out()));
  EXPECT_HR(E_POINTER, paso_->GetName(ZMASK_ID, ZDISPNAME_NORMAL, nullptr));
  // Other selectors name the linked object.
  EXPECT_EQ("Subproceso", Name(paso_.Get(), ZDISPNAME_NORMAL, ZMASK_CLASS).Utf8());
  // The selector picks the object first and the form is then applied to that one: the parent is
  // Alta, which lies directly below Docs, so its normal name has no prefix.
  EXPECT_EQ("Alta", Name(paso_.Get(), ZDISPNAME_NORMAL, ZMASK_PARENT).Utf8());
  EXPECT_EQ("Admin", Name(paso_.Get(), ZDISPNAME_NORMAL, ZMASK_STATE).Utf8());
  EXPECT_EQ("Alta.Paso", Name(paso_.Get(), ZDISPNAME_NORMAL, ZMASKEX_ENDUSER).Utf8());
  EXPECT_HR(S_OK, paso_->GetString(ZMASK_NAME, name.Out()));
  EXPECT_EQ("Alta.Paso", name.Utf8()) << "the Name field is the normal display name";
}

TEST_F(NamesTest, ClassNamesAndLegends) {
  ComPtr<IZObject> sub = Cached(kSubProcess);
  struct Case {
    const char* what;
    IZObject* object;
    ZDISPNAME form;
    const char* name;
  };
  // For a class the full form follows base classes, not parents, and joins them with "/":
  // kSubProcess, kProcess, ZKEY_OBJECT, ZKEY_SYSTEM, written from the root down. The normal and
  // reverse forms give the class name alone.
  const Case kCases[] = {
      {"class, normal", sub.Get(), ZDISPNAME_NORMAL, "Subproceso"},
      {"class, reverse", sub.Get(), ZDISPNAME_REVERSE, "Subproceso"},
      {"class, full: its base classes from the root", sub.Get(), ZDISPNAME_FULL,
       "Sistema/Objeto de Usuario/Proceso/Subproceso"},
      {"root class, full", Cached(ZKEY_SYSTEM).Get(), ZDISPNAME_FULL, "Sistema"},
      {"inherited legend", sub.Get(), ZDISPNAME_LEGEND, "."},
      {"inherited reverse legend", sub.Get(), ZDISPNAME_REVERSE_LEGEND, " de "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.name, Name(c.object, c.form).Utf8());
  }
  Bstr name;
  // A class refuses this form outright, whereas a relation answers it with S_FALSE and a null
  // string (see RelationNames).
  EXPECT_HR(E_INVALIDARG, sub->GetName(ZMASK_ID, ZDISPNAME_BOTH_LEGEND, name.Out()));
  // A legend that no class of the chain sets ends at the root class.
  EXPECT_HR(Code(0xC040001A), Cached(kFolder)->GetName(ZMASK_ID, ZDISPNAME_REVERSE_LEGEND, name.Out()));
  // The lookup reports its miss through the return code alone and leaves no error object for a
  // later call to pick up.
  EXPECT_FALSE(TakeError().present);
}

TEST_F(NamesTest, RelationNames) {
  struct Case {
    const char* what;
    IZObject* relation;
    ZDISPNAME form;
    const char* name;
  };
  // A relation's name is the parent's name, the Legend and the child's name, each end in the
  // requested form: "Alta" + " invoca a " + "Alta.Paso". Reverse swaps the ends and takes
  // ReverseLegend: "Paso de Alta" + " es invocado por " + "Alta". Relative to the parent drops the
  // first name but keeps the legend. Without a Legend the normal form inserts nothing, yet the
  // reverse form does insert the default " <- ".
  const Case kCases[] = {
      {"normal", calls_.Get(), ZDISPNAME_NORMAL, "Alta invoca a Alta.Paso"},
      {"relative to the owner", calls_.Get(), ZDISPNAME_RELATIVE_OWNER, "Alta invoca a Alta.Paso"},
      {"full", calls_.Get(), ZDISPNAME_FULL, "//Docs/Alta invoca a //Docs/Alta.Paso"},
      {"relative to the parent", calls_.Get(), ZDISPNAME_RELATIVE_PARENT, " invoca a Alta.Paso"},
      {"reverse", calls_.Get(), ZDISPNAME_REVERSE, "Paso de Alta es invocado por Alta"},
      {"legend", calls_.Get(), ZDISPNAME_LEGEND, " invoca a "},
      {"reverse legend", calls_.Get(), ZDISPNAME_REVERSE_LEGEND, " es invocado por "},
      {"for editing", calls_.Get(), ZDISPNAME_FOREDITING, "Llamada"},
      // A class without legends joins the names directly and has default legends.
      {"no legend, normal", bare_.Get(), ZDISPNAME_NORMAL, "AltaAlta.Paso"},
      {"no legend, relative to the parent", bare_.Get(), ZDISPNAME_RELATIVE_PARENT, "Alta.Paso"},
      {"no legend, reverse", bare_.Get(), ZDISPNAME_REVERSE, "Paso de Alta <- Alta"},
      {"no legend, legend", bare_.Get(), ZDISPNAME_LEGEND, " -> "},
      {"no legend, reverse legend", bare_.Get(), ZDISPNAME_REVERSE_LEGEND, " <- "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.name, Name(c.relation, c.form).Utf8());
  }
  Bstr name;
  // S_FALSE counts as success, so a caller that tests only for failure must still be ready for a
  // null string.
  EXPECT_HR(S_FALSE, calls_->GetName(ZMASK_ID, ZDISPNAME_BOTH_LEGEND, name.Out()));
  EXPECT_EQ(nullptr, name.Get());
  EXPECT_HR(E_INVALIDARG, calls_->GetName(ZMASK_ID, static_cast<ZDISPNAME>(10), name.Out()));
  EXPECT_EQ("Invoca", Name(calls_.Get(), ZDISPNAME_NORMAL, ZMASK_CLASS).Utf8());
}

TEST_F(NamesTest, ClassQueries) {
  ComPtr<IZClass> sub = Class(kSubProcess);
  ASSERT_TRUE(sub);
  Variant value;
  ASSERT_HR(S_OK, sub->GetProperty(Bstr(u"Legend").Get(), value.Out())) << "set by the base class";
  EXPECT_EQ(VT_BSTR, value.vt);
  EXPECT_EQ(u".", std::u16string_view(value.bstrVal));
  ASSERT_HR(S_OK, sub->GetProperty(Bstr(u"Diagram").Get(), value.Out())) << "its own value wins";
  EXPECT_EQ(u"ZDgmFlowChart", std::u16string_view(value.bstrVal));
  // The search goes from the class up through its bases; this code comes back only when none of
  // them has the property.
  EXPECT_HR(Code(0xC040001A), sub->GetProperty(Bstr(u"Nothing").Get(), value.Out()));
  EXPECT_FALSE(TakeError().present) << "the misses on the way up leave no error behind";
  Bstr diagram;
  EXPECT_HR(S_OK, sub->GetDiagram(diagram.Out()));
  EXPECT_EQ("ZDgmFlowChart", diagram.Utf8());

  struct Derivation {
    ZID base;
    HRESULT hr;
  };
  // A class counts as derived from itself. Anything outside the chain, even a key for which no
  // class exists such as Id(99), gives S_FALSE and not an error, so callers must compare with S_OK
  // rather than test for success.
  for (const Derivation& d :
       {Derivation{kSubProcess, S_OK}, Derivation{kProcess, S_OK}, Derivation{ZKEY_OBJECT, S_OK},
        Derivation{ZKEY_SYSTEM, S_OK}, Derivation{kCalls, S_FALSE}, Derivation{Id(99), S_FALSE}}) {
    SCOPED_TRACE(IdText(d.base));
    EXPECT_HR(d.hr, sub->IsDerivedFrom(d.base));
  }
  ComPtr<IZObject> base;
  ASSERT_HR(S_OK, sub->GetBaseClass(base.Out()));
  EXPECT_TRUE(IsSameObject(base.Get(), Cached(kProcess).Get()));
  // The root class has no base and answers with the same code as a property that no class sets,
  // again without leaving an error.
  EXPECT_HR(Code(0xC040001A), Class(ZKEY_SYSTEM)->GetBaseClass(base.Out()));
  EXPECT_FALSE(TakeError().present);

  // A class whose base class is not there (and no ".unknown" class for a placeholder): the
  // class is made but its base class link stays missing, and is named.
  Make(ClassFields(ZIdKey(".torphan"), ZIdKey(".tmissing"), ZATTRIBUTES_STANDARD, u"Huérfana"),
       Code(0xC0400017));
  // Drops the error left by making the class, so that the description read below can only come
  // from GetBaseClass.
  TakeError();
  ComPtr<IZClass> orphan = Class(ZIdKey(".torphan"));
  ASSERT_TRUE(orphan);
  EXPECT_HR(Code(0xC0400017), orphan->GetBaseClass(base.Out()));
  EXPECT_NE(std::string::npos, TakeError().description.find(".tmissing"));
  // The walk ends at the missing link: GetBaseClass fails there, but the derivation query just
  // answers no.
  EXPECT_HR(S_FALSE, orphan->IsDerivedFrom(ZKEY_OBJECT));
  TakeError();
}

// Most built-in classes carry no Properties part: such a class sets nothing itself, and its
// base classes answer for it.
TEST_F(NamesTest, ClassesWithoutAPropertiesPartInheritEverything) {
  constexpr ZID kActivity = ZIdKey(".tact");
  constexpr ZID kFlow = ZIdKey(".tflow");
  // No properties argument is given here or for kFlow, so their records have no Properties part,
  // and the lookups below must go past that to kProcess and kCalls.
  Make(ClassFields(kActivity, kProcess, ZATTRIBUTES_STANDARD, u"Actividad"));
  Make(ClassFields(kFlow, kCalls, ZATTRIBUTES_ASSOCIATION, u"Flujo"));
  ComPtr<IZClass> activity = Class(kActivity);
  ASSERT_TRUE(activity);
  Bstr text;
  ComPtr<IZObjectProperties> own;
  ASSERT_HR(Code(0xC0400003), Cached(kActivity)->GetProperties(own.Out())) << "the record has no part";
  Variant value;
  ASSERT_HR(S_OK, activity->GetProperty(Bstr(u"Legend").Get(), value.Out()));
  EXPECT_EQ(u".", std::u16string_view(value.bstrVal));
  EXPECT_HR(S_OK, activity->GetDiagram(text.Out()));
  EXPECT_EQ("ZDgmHierProcess", text.Utf8());
  EXPECT_HR(Code(0xC040001A), activity->GetProperty(Bstr(u"Nothing").Get(), value.Out()));
  EXPECT_FALSE(TakeError().present);

  // Builds the chain Alta, Uno, Dos, so that the legend inherited by kActivity is needed at the
  // joint between Uno and Dos.
  ComPtr<IZObject> one = Make(ObjectFields(Id(40), kActivity, Id(2), u"Uno"));
  ComPtr<IZObject> two = Make(ObjectFields(Id(41), kActivity, Id(40), u"Dos"));
  RecordFields flow = ObjectFields(Id(42), kFlow, Id(40), u"Flujo 1");
  flow.child = Id(41);
  ComPtr<IZObject> relation = Make(flow);
  ASSERT_TRUE(one && two && relation);
  struct Case {
    const char* what;
    IZObject* object;
    ULONG mask;
    ZDISPNAME form;
    const char* name;
  };
  // "Alta.Uno.Dos" takes its first "." from Alta's class kProcess and its second from Uno's class
  // kActivity, which inherits it. The relation takes both legends from kCalls in the same way.
  const Case kCases[] = {
      {"under an activity, normal", two.Get(), ZMASK_ID, ZDISPNAME_NORMAL, "Alta.Uno.Dos"},
      {"under an activity, reverse", two.Get(), ZMASK_ID, ZDISPNAME_REVERSE, "Dos de Uno de Alta"},
      {"under an activity, full", two.Get(), ZMASK_ID, ZDISPNAME_FULL, "//Docs/Alta.Uno.Dos"},
      {"class legend", two.Get(), ZMASK_CLASS, ZDISPNAME_LEGEND, "."},
      {"class reverse legend", two.Get(), ZMASK_CLASS, ZDISPNAME_REVERSE_LEGEND, " de "},
      {"relation between activities, normal", relation.Get(), ZMASK_ID, ZDISPNAME_NORMAL,
       "Alta.Uno invoca a Alta.Uno.Dos"},
      {"relation between activities, reverse", relation.Get(), ZMASK_ID, ZDISPNAME_REVERSE,
       "Dos de Uno de Alta es invocado por Uno de Alta"},
      {"relation legend", relation.Get(), ZMASK_ID, ZDISPNAME_LEGEND, " invoca a "},
      {"relation reverse legend", relation.Get(), ZMASK_ID, ZDISPNAME_REVERSE_LEGEND, " es invocado por "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.name, Name(c.object, c.form, c.mask).Utf8());
  }
  EXPECT_HR(S_OK, two->GetOpen(nullptr, text.Out()));
  EXPECT_EQ("ZDgmHierProcess", text.Utf8());
  EXPECT_FALSE(TakeError().present);
}

TEST_F(NamesTest, DiagramClassIdentifiers) {
  ComPtr<IZClass> sub = Class(kSubProcess);
  // Starts with a non-zero value, so the GUID_NULL check below proves that even a failing call
  // clears its output.
  GUID clsid = MakeGuid("11111111-2222-3333-4444-555555555555");
  EXPECT_HR(E_INVALIDARG, sub->CLSIDFromDiagram(Bstr(u"").Get(), &clsid));
  EXPECT_EQ(GUID_NULL, clsid) << "zeroed first";
  EXPECT_HR(E_POINTER, sub->CLSIDFromDiagram(Bstr(u"ZDgmFlowChart").Get(), nullptr));
  EXPECT_HR(CO_E_CLASSSTRING, sub->CLSIDFromDiagram(Bstr(u"ZDgmFlowChart").Get(), &clsid))
      << "no diagram type registered yet";

  // A diagram type registers its class under "ZDIAGRAM." and its class name.
  constexpr GUID kFlowChart = MakeGuid("0D0E0F10-1112-1314-1516-171819202122");
  // The text form of a GUID is 36 characters, two braces and a terminator, 39 in all, so 40 are
  // enough.
  OLECHAR text[40];
  StringFromGUID2(kFlowChart, text, 40);
  ASSERT_EQ(ERROR_SUCCESS, RegSetString(HKEY_CLASSES_ROOT, u"ZDIAGRAM.ZDgmFlowChart\\CLSID", nullptr, text));
  // The same call failed before the key was written, so an earlier miss must not be remembered.
  EXPECT_HR(S_OK, sub->CLSIDFromDiagram(Bstr(u"ZDgmFlowChart").Get(), &clsid));
  EXPECT_EQ(kFlowChart, clsid);
}

TEST_F(NamesTest, DiagramToOpen) {
  Bstr open;
  // The class's diagram, unless it is the one open already.
  EXPECT_HR(S_OK, paso_->GetOpen(nullptr, open.Out()));
  EXPECT_EQ("ZDgmFlowChart", open.Utf8());
  EXPECT_HR(S_OK, paso_->GetOpen(Bstr(u"ZDgmHierProcess").Get(), open.Out()));
  EXPECT_EQ("ZDgmFlowChart", open.Utf8());
  // The open diagram is compared without regard to case: "zdgmflowchart" counts as the class's
  // ZDgmFlowChart, which leaves only the object's format to open.
  EXPECT_HR(Code(0xC0400021), paso_->GetOpen(Bstr(u"zdgmflowchart").Get(), open.Out()))
      << "no format to fall back on";
  EXPECT_NE(std::string::npos, TakeError().description.find("Paso"));

  Make(ObjectFields(Id(20), kFormatClass, kRoot, u"Word"));
  RecordFields formatted = ObjectFields(Id(21), kSubProcess, Id(2), u"Con formato");
  formatted.format = Id(20);
  // With the class's diagram already open, the format link is the second choice, and the answer is
  // then an identifier instead of a diagram name.
  EXPECT_HR(S_OK, Make(formatted)->GetOpen(Bstr(u"ZDgmFlowChart").Get(), open.Out()));
  EXPECT_EQ(IdText(Id(20)), open.Utf8()) << "the format's identifier";

  Make(ClassFields(ZKEY_PRJ, ZKEY_OBJECT, ZATTRIBUTES_STANDARD | ZATTRIBUTES_NOLOCK, u"Proyecto",
                 "<Properties/>"));
  // The project class names no Diagram, yet its objects open with a fixed answer.
  EXPECT_HR(S_OK, Make(ObjectFields(Id(22), ZKEY_PRJ, kRoot, u"Proyecto 1"))->GetOpen(nullptr, open.Out()));
  EXPECT_EQ("_OpenState", open.Utf8());

  // A view opens in the diagram of the object it belongs to.
  ComPtr<IZObject> view = Make(ObjectFields(Id(23), ZKEY_VIS, Id(3), u"Vista"));
  // The view's parent is Paso, but the owner is the topmost object below Docs, here Alta. The
  // answer is therefore ZDgmHierProcess and not Paso's ZDgmFlowChart.
  EXPECT_HR(S_OK, view->GetOpen(nullptr, open.Out()));
  EXPECT_EQ("ZDgmHierProcess", open.Utf8()) << "Alta, the owner, opens in its class's diagram";
  ComPtr<IZObject> lonely = Make(ObjectFields(Id(24), ZKEY_VIS, Id(1), u"Vista suelta"));
  // This view lies directly in Docs, with no object between them to open in, so the call fails and
  // its error names the view.
  EXPECT_HR(Code(0xC0400020), lonely->GetOpen(nullptr, open.Out()));
  EXPECT_NE(std::string::npos, TakeError().description.find("Vista suelta"));

  // Classes and relations open nothing.
  EXPECT_HR(Code(0xC0400021), Cached(kProcess)->GetOpen(nullptr, open.Out()));
  // The Diagram property of a class is meant for its objects: kProcess sets one and still opens
  // nothing itself.
  EXPECT_HR(Code(0xC0400021), calls_->GetOpen(nullptr, open.Out()));
  TakeError();
}

// Parents that name each other (untrusted data) end every walk up the links with an error.
TEST_F(NamesTest, CyclesOfParentsEndInAnError) {
  // A names B as its parent and B names A, so a walk up from either would never reach the root.
  RecordFields a = ObjectFields(Id(30), kProcess, Id(31), u"A");
  RecordFields b = ObjectFields(Id(31), kProcess, Id(30), u"B");
  RecordPtr ra = MakeRecord(a), rb = MakeRecord(b);
  // Both records go into one load, because each needs the other as its parent. The list is given
  // raw pointers; ra and rb hold the records until the test ends.
  ComPtr<IEnumZPERSIST> records = RecordList::Make({ra.get(), rb.get()});
  ComPtr<IZObjects> loaded;
  // Loading accepts the cycle; it only shows when something walks up the parents.
  ASSERT_HR(S_OK, factory_->LoadObjects(records.Get(), zlvLoadDefault, loaded.Out()));
  ComPtr<IZObject> object = Cached(Id(30));
  ASSERT_TRUE(object);
  Bstr name;
  EXPECT_HR(Code(0x800703E9), object->GetName(ZMASK_ID, ZDISPNAME_FULL, name.Out()));
  EXPECT_HR(Code(0x800703E9), object->GetName(ZMASK_ID, ZDISPNAME_NORMAL, name.Out()));
  // IsDeleted and the owner lookup also climb the parents, so they need the same limit as the
  // names and return the same code.
  EXPECT_HR(Code(0x800703E9), object->IsDeleted());
  ComPtr<IZObject> owner;
  EXPECT_HR(Code(0x800703E9), object->GetObject(ZMASKEX_OWNER, owner.Out()));
  TakeError();
}

}  // namespace
}  // namespace zobj_test
