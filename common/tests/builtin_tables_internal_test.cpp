// The built-in vocabulary as data: the rows the factory and the schema are built from, and
// the order they must be built in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "common/src/builtin_tables.h"
#include "platform/com/bstr.h"

namespace {

// Reads up to the first zero byte, so it suits type keys only; the all-zero identifier gives "".
// Binary identifiers such as kRootFolderId go through IdText or are compared directly.
std::string KeyText(REFZID id) {
  // Keys are ASCII and zero-padded; byte 15 is always zero.
  return std::string(reinterpret_cast<const char*>(&id));
}

// A type key from text known only at run time.
ZID Key(std::string_view text) {
  // Zeroed first, so the bytes behind a short key are its padding: ".fld" fills four bytes and
  // leaves twelve zero.
  ZID id{};
  // At most 15 bytes are copied, which keeps byte 15 zero as the terminator that KeyText relies
  // on.
  std::memcpy(&id, text.data(), std::min<size_t>(text.size(), 15));
  return id;
}

std::string IdText(REFZID id) {
  BSTR text = nullptr;
  EXPECT_EQ(S_OK, ZIdToText(id, &text, true));
  // The adopted string is released by its owner on return, and a failed conversion leaves a null
  // pointer that the loop below accepts.
  Bstr owner = Bstr::Adopt(text);
  std::string narrow;
  for (const OLECHAR* p = owner.Get(); p && *p; ++p) narrow.push_back(static_cast<char>(*p));
  return narrow;
}

// The index of a class row by identifier, and the position of each row in the build.
class BuiltinOrder {
 public:
  // Replays the build steps without building anything. A step names a table and a run of its rows,
  // and one counter runs over all steps, so positions of classes, rules and format permissions can
  // be compared with each other.
  BuiltinOrder() {
    int position = 0;
    for (const BuiltinStep& step : kBuiltinSchemaSteps) {
      for (size_t i = step.first; i < step.first + step.count; ++i) {
        switch (step.table) {
          case BuiltinTable::kClasses:
            // A class listed twice would keep its later position; that no key repeats is checked
            // in EveryClassIsAKeyMadeOnceAfterItsParent.
            class_position_[KeyText(kBuiltinClasses[i].id)] = position;
            break;
          case BuiltinTable::kRules:
            rule_position_[i] = position;
            break;
          case BuiltinTable::kFormatPermissions:
            format_position_[i] = position;
            break;
        }
        // Counted per row and not per step, so a parent and its child in the same step still have
        // different positions.
        ++position;
      }
    }
  }
  /// Where the class is made, or -1 for a class of the factory's own, which exists before any
  /// schema, or -2 for no class at all.
  int ClassPosition(REFZID id) const {
    // The schema's rows are looked up first. A key found both there and in kSystemClasses, as
    // ".fld" can be, reports its place in the build and not -1.
    auto it = class_position_.find(KeyText(id));
    if (it != class_position_.end()) return it->second;
    for (const SystemClass& system : kSystemClasses)
      if (system.id == id) return -1;
    // This is below all positions, so an "earlier than" check on an unknown class passes by
    // itself. Callers that must rule out unknown classes compare with -2 as well.
    return -2;
  }
  // at() throws for a row that no step covers, so a rule left out of the steps fails the test
  // instead of reading as position 0.
  int RulePosition(size_t i) const { return rule_position_.at(i); }
  int FormatPosition(size_t i) const { return format_position_.at(i); }

 private:
  std::map<std::string, int> class_position_;
  // Rules have no identifier of their own here, so the row index in kBuiltinRules is the key.
  std::map<size_t, int> rule_position_;
  std::map<size_t, int> format_position_;
};

// Climbs from the class through its parents, and a class counts as derived from itself.
// ".rcontain" goes to ".rhierarchical" and then to ".relation", so it derives from ".relation". An
// identifier without a row gives false.
bool DerivesFrom(REFZID id, REFZID base) {
  const BuiltinClass* row = FindBuiltinClass(id);
  // The limit ends the climb with false if the parents ever formed a circle.
  for (int depth = 0; row && depth < 100; ++depth) {
    if (row->id == base) return true;
    // A row without a class as parent ends the climb. It counts as being under ".system" even when
    // its kind is kNone, as with ".object" and ".relation", but under no other base.
    if (row->parent_kind != BuiltinParent::kClass) return base == ZIdKey(".system");
    row = FindBuiltinClass(row->parent);
  }
  return false;
}

// The two identifiers differ in a single digit, 1000 against 1100, so the whole text is compared.
TEST(BuiltinTablesInternalTest, SystemIdentifiersHaveTheirFixedBytes) {
  EXPECT_EQ("0F0F0F0FFFFF1000FF00FF00FF00FF00", IdText(kAdminStateId));
  EXPECT_EQ("0F0F0F0FFFFF1100FF00FF00FF00FF00", IdText(kRootFolderId));
}

TEST(BuiltinTablesInternalTest, SystemObjectsLinkAdminAndRoot) {
  // Stops the test on another size, since both rows are read by index below.
  ASSERT_EQ(2u, std::size(kSystemObjects));
  const SystemObject& root = kSystemObjects[0];
  const SystemObject& admin = kSystemObjects[1];
  EXPECT_EQ(std::u16string_view(u"Root"), root.name);
  EXPECT_EQ(kRootFolderId, root.id);
  // The links run in both directions: Root names Admin as its state, though Admin is the second
  // row, and Admin has Root as its parent. No order of the two rows would put both targets first.
  EXPECT_EQ(kAdminStateId, root.state);
  // The zero identifier as parent marks the top of the folder tree.
  EXPECT_EQ(ZID{}, root.parent);
  EXPECT_EQ(ZIdKey(".fld"), root.class_id);
  EXPECT_EQ(std::u16string_view(u"Admin"), admin.name);
  EXPECT_EQ(kAdminStateId, admin.id);
  EXPECT_EQ(kAdminStateId, admin.state) << "the administration state is its own state";
  EXPECT_EQ(kRootFolderId, admin.parent);
  EXPECT_EQ(ZIdKey(".adm"), admin.class_id);
  for (const SystemObject& object : kSystemObjects) EXPECT_EQ(3u, object.attributes);
}

TEST(BuiltinTablesInternalTest, SystemClassesComeBeforeTheirUsersAndFitTheRecord) {
  struct Case {
    const char* key;
    const char* parent;  // null: the root folder
    uint32_t attributes;
    const char16_t* name;
  };
  // The cases stand in table order and are compared by index, and a parent comes before the class
  // that names it. These keys also have rows in kBuiltinClasses with other values: ".fld" is
  // "Parent" here and "Carpeta" there.
  const Case cases[] = {
      {".system", nullptr, 0x500003, u"System"},
      {".object", ".system", 0x500003, u"System Object"},
      {".adm", ".system", 0x100003, u"State"},
      {".fld", ".object", 0x100003, u"Parent"},
  };
  // The loop indexes both arrays with one counter, so their sizes must agree before it starts.
  ASSERT_EQ(std::size(cases), std::size(kSystemClasses));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].key);
    const SystemClass& row = kSystemClasses[i];
    EXPECT_EQ(cases[i].key, KeyText(row.id));
    // The root folder's identifier is binary and not a key, so it is compared directly and not
    // through KeyText.
    if (cases[i].parent)
      EXPECT_EQ(cases[i].parent, KeyText(row.parent));
    else
      EXPECT_EQ(kRootFolderId, row.parent);
    EXPECT_EQ(cases[i].attributes, row.attributes);
    EXPECT_EQ(std::u16string_view(cases[i].name), row.name);
  }
}

TEST(BuiltinTablesInternalTest, ClassesAreReachableByKeyWithTheirRows) {
  struct Case {
    const char* key;
    const char16_t* name;
    uint32_t attributes;
    BuiltinParent parent_kind;
    const char* parent;
    bool has_properties;
  };
  // A sample of the table that covers the three parent kinds, rows with and without properties,
  // and different attribute values. Accented letters are written as escapes, so the expected names
  // do not depend on the encoding of the source.
  const Case cases[] = {
      {".system", u"Object", 0x400000, BuiltinParent::kRoot, nullptr, false},
      {".erule", u"Rule", 0x200000, BuiltinParent::kNone, nullptr, false},
      {".emidrule", u"MidRule", 0x300000, BuiltinParent::kNone, nullptr, false},
      {".object", u"Objeto de Usuario", 0x500000, BuiltinParent::kNone, nullptr, true},
      {".relation", u"Relaci\u00F3n de Usuario", 0x400000, BuiltinParent::kNone, nullptr, true},
      {".his", u"Versi\u00F3n", 0x500000, BuiltinParent::kClass, ".system", false},
      {".unknown", u"Objeto desconocido", 0x500000, BuiltinParent::kClass, ".system", true},
      {".rhierarchical", u"Relaci\u00F3n Jer\u00E1rquica", 0x400000, BuiltinParent::kClass, ".relation",
       false},
      {".txt", u"Texto", 0x1580000, BuiltinParent::kClass, ".format", false},
      {".pdf", u"Documento Adobe Acrobat", 0x1500000, BuiltinParent::kClass, ".format", false},
      {".tbl", u"Tabla", 0x580000, BuiltinParent::kClass, ".format", true},
      {".gif", u"Im\u00E1gen GIF", 0x1500000, BuiltinParent::kClass, ".format", false},
      {".url", u"Direcci\u00F3n Internet", 0x580000, BuiltinParent::kClass, ".format", false},
      {".fc", u"Diagrama de Flujos", 0x500000, BuiltinParent::kClass, ".format", true},
      {".fld", u"Carpeta", 0x140000, BuiltinParent::kClass, ".object", true},
      {".adm", u"Publicado", 0x140000, BuiltinParent::kClass, ".system", true},
      {".hprj", u"Proyecto a Versionar", 0x140000, BuiltinParent::kClass, ".object", true},
      {".executer", u"Responsable", 0x500000, BuiltinParent::kClass, ".object", true},
      {".verb", u"Acci\u00F3n", 0x500000, BuiltinParent::kClass, ".object", false},
      {".gf", u"Funci\u00F3n Gen\u00E9rica", 0x100000, BuiltinParent::kClass, ".executer", true},
      {".flow_evt_end", u"Evento de Fin", 0x100000, BuiltinParent::kClass, ".flow_evt", false},
      {".lrn", u"Capacitaci\u00F3n", 0x100000, BuiltinParent::kClass, ".object", false},
      {".objfld", u"Legajo", 0x100000, BuiltinParent::kClass, ".component", true},
      {".verb_action", u"Verbo", 0x100000, BuiltinParent::kClass, ".verb", false},
      {".rflw", u"Flujo sin componente", 0x240000, BuiltinParent::kClass, ".rreferential", true},
      {".rsupport", u"Soporte", 0x200000, BuiltinParent::kClass, ".rreferential", true},
      {".rcontain", u"Contenci\u00F3n", 0x200000, BuiltinParent::kClass, ".rhierarchical", true},
      {".rsupervises", u"Supervisi\u00F3n", 0x200000, BuiltinParent::kClass, ".rhierarchical", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const BuiltinClass* row = FindBuiltinClass(Key(c.key));
    ASSERT_NE(nullptr, row);
    EXPECT_EQ(std::u16string_view(c.name), row->name);
    EXPECT_EQ(c.attributes, row->attributes);
    EXPECT_EQ(c.parent_kind, row->parent_kind);
    // Rows of kind kRoot and kNone have no parent to compare here;
    // EveryClassIsAKeyMadeOnceAfterItsParent checks that theirs is zero.
    if (c.parent) {
      EXPECT_EQ(c.parent, KeyText(row->parent));
    }
    // Only the presence of a property text is compared here; its content is the subject of
    // PropertyTextsAreWindows1252Bytes.
    EXPECT_EQ(c.has_properties, row->properties != nullptr);
  }
}

TEST(BuiltinTablesInternalTest, PropertyTextsAreWindows1252Bytes) {
  // Only the legend of ".rflw" has a letter outside ASCII, one byte in Windows-1252.
  const BuiltinClass* flow = FindBuiltinClass(ZIdKey(".rflw"));
  ASSERT_NE(nullptr, flow);
  ASSERT_NE(nullptr, flow->properties);
  const std::string_view text = flow->properties;
  // Position 0 means that the text begins with the declaration, which names the encoding the bytes
  // must follow.
  EXPECT_EQ(0u, text.find("<?xml version='1.0' encoding='Windows-1252' ?><Properties>"));
  EXPECT_NE(std::string_view::npos, text.find("value=' env\xED"
                                              "a flujo a '"));
  EXPECT_NE(std::string_view::npos, text.find("<Property name='ReverseLegend' value=' recibe flujo de ' />"));

  for (const BuiltinClass& row : kBuiltinClasses) {
    if (!row.properties) continue;
    SCOPED_TRACE(KeyText(row.id));
    const std::string_view properties = row.properties;
    // Counts bytes outside ASCII. The cast is needed because char may be signed: 0xED would then
    // be negative and not count as 0x80 or more.
    const size_t high = std::count_if(properties.begin(), properties.end(),
                                      [](char ch) { return static_cast<unsigned char>(ch) >= 0x80; });
    // The accented letter is the single byte 0xED in Windows-1252. Saved as UTF-8 it would take
    // two bytes, and the count would be 2 instead of 1.
    EXPECT_EQ(row.id == ZIdKey(".rflw") ? 1u : 0u, high);
    // Searched for anywhere and not only at the start, because the text of ".rflw" has its XML
    // declaration in front. The pattern also demands at least one property, so a class without any
    // must have a null text.
    EXPECT_NE(std::string_view::npos, properties.find("<Properties><Property name='"));
    EXPECT_TRUE(properties.ends_with(" /></Properties>"));
  }

  struct Case {
    const char* key;
    const char* properties;
  };
  // Compared byte for byte, with spaces inside the quotes and escaped characters included: the
  // legend of ".relation" is stored as "-&gt;" and not as "->".
  const Case cases[] = {
      {".object", "<Properties><Property name='Legend' value='?' /></Properties>"},
      {".relation",
       "<Properties><Property name='Legend' value='-&gt;' /><Property name='ReverseLegend' value='&lt;-' />"
       "</Properties>"},
      {".lnk",
       "<Properties><Property name='Legend' value=' accede a ' /><Property name='ReverseLegend' "
       "value=' es accedido por ' /></Properties>"},
      {".fld",
       "<Properties><Property name='Legend' value='/' /><Property name='Diagram' value='ZDgmExplorer' />"
       "</Properties>"},
      {".dc",
       "<Properties><Property name='Legend' value='.' /><Property name='Diagram' value='ZDgmHierDocument' />"
       "</Properties>"},
      {".sl", "<Properties><Property name='Diagram' value='ZDgmActivity' /></Properties>"},
      {".rmember",
       "<Properties><Property name='Legend' value=' esta conformada por ' /><Property name='ReverseLegend' "
       "value=' es miembro de ' /></Properties>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const BuiltinClass* row = FindBuiltinClass(Key(c.key));
    ASSERT_NE(nullptr, row);
    ASSERT_NE(nullptr, row->properties);
    EXPECT_EQ(std::string_view(c.properties), row->properties);
  }
}

TEST(BuiltinTablesInternalTest, EveryClassIsAKeyMadeOnceAfterItsParent) {
  const BuiltinOrder order;
  std::set<std::string> seen;
  for (const BuiltinClass& row : kBuiltinClasses) {
    const std::string key = KeyText(row.id);
    SCOPED_TRACE(key);
    EXPECT_TRUE(ZIdIsKey(row.id));
    // insert reports false in second when the key is already in the set, which is how a repeated
    // row shows.
    EXPECT_TRUE(seen.insert(key).second) << "made twice";
    // No class attribute outside the class half, and the schema adds the two low bits itself.
    EXPECT_EQ(0u, row.attributes & ~ZATTRIBUTES_ALL_CLASS);
    EXPECT_FALSE(row.name == nullptr || *row.name == 0);
    // A parent may stand in the same step as long as its row is earlier, or be one of the
    // factory's classes at -1. A row that neither the steps nor the factory make has position -2,
    // and as nothing lies below that, it fails here too. Rows without a class as parent must leave
    // the field zero.
    if (row.parent_kind == BuiltinParent::kClass)
      EXPECT_LT(order.ClassPosition(row.parent), order.ClassPosition(row.id))
          << "the parent " << KeyText(row.parent) << " must exist first";
    else
      EXPECT_TRUE(row.parent == ZID{});
  }
  // Only the root class hangs under the root folder.
  for (const BuiltinClass& row : kBuiltinClasses)
    EXPECT_EQ(row.id == ZIdKey(".system"), row.parent_kind == BuiltinParent::kRoot) << KeyText(row.id);
}

TEST(BuiltinTablesInternalTest, RulesNameOnlyClassesMadeBeforeThem) {
  const BuiltinOrder order;
  for (size_t i = 0; i < std::size(kBuiltinRules); ++i) {
    const BuiltinRule& rule = kBuiltinRules[i];
    // The number is 1-based, to match the numbers used in RulesKeepTheirTableOrder.
    SCOPED_TRACE("rule " + std::to_string(i + 1) + " " + KeyText(rule.ruled));
    const int position = order.RulePosition(i);
    EXPECT_LT(order.ClassPosition(rule.ruled), position);
    EXPECT_LT(order.ClassPosition(rule.parent), position);
    // Needed besides the comparisons above, because an unknown class has position -2 and would
    // pass as made earlier.
    EXPECT_NE(-2, order.ClassPosition(rule.ruled));
    EXPECT_NE(-2, order.ClassPosition(rule.parent));
    // A zero child decides the kind of rule. Rule 6, ".fld" under ".fld", has none and is
    // containment; rule 5 lets the relation ".lnk" join ".fld" to ".vis", so its ruled class must
    // derive from ".relation" and its child must exist as well.
    if (rule.child == ZID{}) {
      // Containment: the ruled class is an object class that sits under the parent.
      EXPECT_FALSE(DerivesFrom(rule.ruled, ZIdKey(".relation")));
    } else {
      EXPECT_NE(-2, order.ClassPosition(rule.child));
      EXPECT_LT(order.ClassPosition(rule.child), position);
      EXPECT_TRUE(DerivesFrom(rule.ruled, ZIdKey(".relation")));
    }
  }
}

TEST(BuiltinTablesInternalTest, RulesKeepTheirTableOrder) {
  struct Case {
    size_t number;  // 1-based, as the rules are listed
    const char* ruled;
    const char* parent;
    const char* child;  // null: containment
  };
  // Samples spread over the table up to number 71. A row added or removed in the middle shifts the
  // later numbers, so the samples behind it no longer match.
  const Case cases[] = {
      {1, ".ac", ".pr", nullptr},
      {5, ".lnk", ".fld", ".vis"},
      {6, ".fld", ".fld", nullptr},
      {11, ".his", ".fld", nullptr},
      {20, ".lnk", ".fld", ".adm"},
      {21, ".rresponsible", ".dc", ".executer"},
      {28, ".rcontain", ".si", ".agent"},
      {40, ".rsupport", ".cmp", ".lrn"},
      {45, ".rinvoke", ".object", ".adm"},
      {50, ".verb", ".fld", nullptr},
      {63, ".rflw", ".ac", ".flow_evt_int"},
      {70, ".flw", ".rflw", ".component"},
      {71, ".flw", ".rflw", ".dc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    const BuiltinRule& rule = kBuiltinRules[c.number - 1];
    EXPECT_EQ(c.ruled, KeyText(rule.ruled));
    EXPECT_EQ(c.parent, KeyText(rule.parent));
    // A zero child reads as "" through KeyText, which is what a null child in the case expects.
    EXPECT_EQ(c.child ? c.child : "", KeyText(rule.child));
  }
  // Counts over the whole table, so a containment rule added, lost or turned into a relation rule
  // is noticed even between the samples.
  size_t containment = 0;
  for (const BuiltinRule& rule : kBuiltinRules) containment += rule.child == ZID{} ? 1 : 0;
  EXPECT_EQ(22u, containment);
}

TEST(BuiltinTablesInternalTest, FormatPermissionsRunClassByClass) {
  struct Case {
    const char* key;
    size_t count;
    const char* first;
    const char* last;
  };
  // The classes in table order, each with the length of its block. Most lists run from ".txt" to
  // ".url"; ".pr" and ".ac" have 16 formats and start with ".fc" and ".sl", and ".frm" has 14.
  const Case cases[] = {
      {".dc", 15, ".txt", ".url"},     {".executer", 15, ".txt", ".url"}, {".prs", 15, ".txt", ".url"},
      {".grp", 15, ".txt", ".url"},    {".cmp", 15, ".txt", ".url"},      {".lrn", 15, ".txt", ".url"},
      {".frm", 14, ".txt", ".url"},    {".msg", 15, ".txt", ".url"},      {".el", 15, ".txt", ".url"},
      {".objfld", 15, ".txt", ".url"}, {".flow_evt", 15, ".txt", ".url"}, {".cy", 15, ".txt", ".url"},
      {".pr", 16, ".fc", ".url"},      {".ac", 16, ".sl", ".url"},        {".ea", 15, ".txt", ".url"},
      {".si", 15, ".txt", ".url"},     {".fl", 15, ".txt", ".url"},
  };
  // Start of the current class's block; it moves on by the count of each case, so a wrong count
  // also shifts the blocks after it.
  size_t next = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // Keeps the indexes below inside the table when it is shorter than the cases say.
    ASSERT_LE(next + c.count, kBuiltinFormatPermissions.size());
    EXPECT_EQ(c.first, KeyText(kBuiltinFormatPermissions[next].format));
    EXPECT_EQ(c.last, KeyText(kBuiltinFormatPermissions[next + c.count - 1].format));
    // A set drops repeats, so a format listed twice for a class makes its size smaller than the
    // count.
    std::set<std::string> formats;
    for (size_t i = next; i < next + c.count; ++i) {
      EXPECT_EQ(c.key, KeyText(kBuiltinFormatPermissions[i].class_id));
      formats.insert(KeyText(kBuiltinFormatPermissions[i].format));
    }
    EXPECT_EQ(c.count, formats.size()) << "no format twice for one class";
    // ".mpp" must be in the list of each class but ".frm". The std::string makes this a comparison
    // of text; two char pointers would compare addresses.
    EXPECT_EQ(c.key != std::string(".frm"), formats.count(".mpp") == 1);
    next += c.count;
  }
  // The counts add up to 256, and the table must end exactly there, without rows behind the last
  // class.
  EXPECT_EQ(kBuiltinFormatPermissions.size(), next);

  // Communities list Project before the images and Visio after them; forms have no Project and
  // list drawings before images.
  EXPECT_EQ(".mpp", KeyText(kBuiltinFormatPermissions[45 + 8].format));
  // 45 is the start of the ".grp" block, after three classes of 15 formats; 8 and 12 are places
  // inside it.
  EXPECT_EQ(".vsd", KeyText(kBuiltinFormatPermissions[45 + 12].format));
  // 90 is the start of the ".frm" block, after six classes of 15 formats, so this reads row 99 and
  // the next line row 102.
  EXPECT_EQ(".dwg", KeyText(kBuiltinFormatPermissions[90 + 9].format));
  EXPECT_EQ(".gif", KeyText(kBuiltinFormatPermissions[90 + 12].format));
}

TEST(BuiltinTablesInternalTest, FormatPermissionsJoinObjectClassesToFormatClasses) {
  const BuiltinOrder order;
  for (size_t i = 0; i < kBuiltinFormatPermissions.size(); ++i) {
    const BuiltinFormatPermission& permission = kBuiltinFormatPermissions[i];
    SCOPED_TRACE(KeyText(permission.class_id) + " " + KeyText(permission.format));
    // The two sides of a permission are not interchangeable: the class must come from ".object"
    // and the format from ".format".
    EXPECT_TRUE(DerivesFrom(permission.class_id, ZIdKey(".object")));
    EXPECT_TRUE(DerivesFrom(permission.format, ZIdKey(".format")));
    // Both classes must be made before the permission that joins them; the shared row counter of
    // BuiltinOrder makes the positions comparable across tables.
    EXPECT_LT(order.ClassPosition(permission.class_id), order.FormatPosition(i));
    EXPECT_LT(order.ClassPosition(permission.format), order.FormatPosition(i));
  }
}

TEST(BuiltinTablesInternalTest, FormatEditMarksGoToFormatsTheTableLeavesUnmarked) {
  for (const ZID& id : kBuiltinFormatEditClasses) {
    SCOPED_TRACE(KeyText(id));
    const BuiltinClass* row = FindBuiltinClass(id);
    ASSERT_NE(nullptr, row);
    EXPECT_TRUE(DerivesFrom(id, ZIdKey(".format")));
    // The classes in this list must have the mark unset in their rows, so the list and the table
    // do not overlap.
    EXPECT_EQ(0u, row->attributes & ZATTRIBUTES_FORMAT_EDIT);
  }
  struct Case {
    const char* key;
    bool format_edit;
  };
  // Formats on both sides of the mark. ".txt" has attributes 0x1580000 and ".pdf" has 0x1500000,
  // so the bit that tells them apart is 0x80000. Each key must have a row, as the result is used
  // directly.
  const Case cases[] = {{".tbl", true}, {".txt", true}, {".url", true}, {".pdf", false}, {".mpp", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(c.format_edit, (FindBuiltinClass(Key(c.key))->attributes & ZATTRIBUTES_FORMAT_EDIT) != 0);
  }
}

// Three ways to miss: the zero identifier, a well-formed key without a row, and the identifier of
// a system object, which is not a class even though its class ".adm" is.
TEST(BuiltinTablesInternalTest, UnknownIdentifiersAreNoBuiltinClass) {
  EXPECT_EQ(nullptr, FindBuiltinClass(ZID{}));
  EXPECT_EQ(nullptr, FindBuiltinClass(ZIdKey(".zkb")));
  EXPECT_EQ(nullptr, FindBuiltinClass(kAdminStateId));
}

}  // namespace
