// Object audits as their users reach them: objects made by the object factory from records
// with an Audit part, read through IZObject::GetAudit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/tests/object_test_support.h"
#include "interfaces/zcommon/zaudit.h"

namespace zobj_test {
namespace {

constexpr HRESULT kIndexOutOfRange = Code(0xC0400002);

class AuditTest : public ObjectModelTest {
 protected:
  /// The audit of a new object whose Audit part is text.
  ComPtr<IZObjectAudit> AuditOf(const std::string& text) {
    // The pre-increment gives the records of one test different identifiers, starting at 901.
    RecordFields s = ObjectFields(Id(++next_id_), ZKEY_FLD, kRoot, u"Auditado");
    s.audit = text;
    // The mask bit says that the record has an Audit part. With it an empty text still gives an
    // audit, with no entries; without it GetAudit fails, as the last test shows.
    s.mask |= ZMASK_AUDIT;
    ComPtr<IZObject> object = Make(s);
    ComPtr<IZObjectAudit> audit;
    // If no object was made the result stays null, which the callers check with ASSERT_TRUE before
    // they use it.
    if (object) {
      EXPECT_HR(S_OK, object->GetAudit(audit.Out()));
    }
    return audit;
  }

  /// Each entry as "name=value" pairs in the bag's order joined with "|", entries with " / ".
  static std::string Describe(IZObjectAudit* audit) {
    std::string text;
    LONG count = 0;
    EXPECT_HR(S_OK, audit->get_Count(&count));
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IZProperties> entry;
      EXPECT_HR(S_OK, audit->get_Item(i, entry.Out()));
      // A missing entry has already been reported by the check above; skipping it avoids a call
      // through a null pointer.
      if (!entry) continue;
      if (i) text += " / ";
      ComPtr<IEnumVARIANT> names;
      entry->GetEnum(names.Out());
      Variant name;
      bool first = true;
      // Next answers S_FALSE once no name is left, which ends the loop. The count of fetched items
      // may be null because one item is asked for at a time.
      while (names->Next(1, name.Out(), nullptr) == S_OK) {
        Variant value;
        EXPECT_HR(S_OK, entry->get_Property(name.bstrVal, value.Out()));
        EXPECT_EQ(VT_BSTR, value.vt);
        if (!first) text += "|";
        first = false;
        // The lengths come from the BSTRs and not from a terminating zero, and the text becomes
        // UTF-8 to match the expected literals.
        text += Utf8(std::u16string_view(name.bstrVal, SysStringLen(name.bstrVal))) + "=" +
                Utf8(std::u16string_view(value.bstrVal, SysStringLen(value.bstrVal)));
      }
    }
    return text;
  }

  uint32_t next_id_ = 900;
};

TEST_F(AuditTest, EntriesOfTheAuditText) {
  struct Case {
    const char* label;
    std::string text;
    const char* entries;
  };
  // The expected pairs follow the bag's order and not the text's: Usuario comes first in the text
  // but after Accion and Nota here. The ANSI literal is split after \xF1 because the following "a"
  // is a hex digit and would be read as part of the escape.
  const Case cases[] = {
      {"empty", "", ""},
      {"two entries", "Usuario=ana;Accion=crear;Usuario=beto;Accion=editar;",
       "Accion=crear|Usuario=ana / Accion=editar|Usuario=beto"},
      {"separator switched", "Separator=|;Usuario=ana;b|Nota=x;y|", "Nota=x;y|Usuario=ana;b"},
      {"the last value is kept", "Usuario=ana;Nota=sin cierre", "Nota=sin cierre|Usuario=ana"},
      {"ANSI text",
       "Usuario=Jos\xE9 Pe\xF1"
       "a;",
       "Usuario=José Peña"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ComPtr<IZObjectAudit> audit = AuditOf(c.text);
    ASSERT_TRUE(audit);
    EXPECT_EQ(c.entries, Describe(audit.Get()));
  }
}

TEST_F(AuditTest, ItemsOutsideTheEntries) {
  ComPtr<IZObjectAudit> empty = AuditOf("");
  ASSERT_TRUE(empty);
  // Starts at -1 so that the 0 expected below must have been written by the call.
  LONG count = -1;
  EXPECT_HR(S_OK, empty->get_Count(&count));
  EXPECT_EQ(0, count);
  ComPtr<IZProperties> entry;
  // Clears the thread's error object, so that an error found after the next call can only come
  // from that call.
  SetErrorInfo(0, nullptr);
  // Index 0 of an empty audit is a special case: S_FALSE, no entry and no error object. Index 1 is
  // already out of range and leaves one.
  EXPECT_HR(S_FALSE, empty->get_Item(0, entry.Out()));
  EXPECT_FALSE(entry);
  EXPECT_FALSE(TakeError().present);
  EXPECT_HR(kIndexOutOfRange, empty->get_Item(1, entry.Out()));
  EXPECT_EQ(kIndexOutOfRange, TakeError().code);

  ComPtr<IZObjectAudit> audit = AuditOf("A=1;A=2;");
  ASSERT_TRUE(audit);
  EXPECT_HR(S_OK, audit->get_Item(1, entry.Out()));
  EXPECT_TRUE(entry);
  // Two entries make 0 and 1 valid, so -1 and 2 are the nearest indexes outside. The entry was
  // filled by the successful call before, and a failing call must leave it null.
  for (LONG index : {-1, 2, 1000}) {
    SCOPED_TRACE(index);
    EXPECT_HR(kIndexOutOfRange, audit->get_Item(index, entry.Out()));
    EXPECT_FALSE(entry);
  }
  EXPECT_HR(E_POINTER, audit->get_Count(nullptr));
  // The index is valid here, so the null pointer alone causes the error.
  EXPECT_HR(E_POINTER, audit->get_Item(0, nullptr));
}

TEST_F(AuditTest, FilterDuplicateItems) {
  struct Case {
    const char* label;
    std::string text;
    const char* entries;
  };
  // K=1 leads both entries of the last case because only a repeated first key splits the text;
  // "AB=C;A=BC;" alone would be a single entry with nothing to compare.
  const Case cases[] = {
      {"a run differing only in DateTime keeps the last",
       "Usuario=ana;DateTime=1;Usuario=ana;DateTime=2;Usuario=ana;DateTime=3;", "DateTime=3|Usuario=ana"},
      {"equal entries apart all stay", "Usuario=ana;Usuario=beto;Usuario=ana;",
       "Usuario=ana / Usuario=beto / Usuario=ana"},
      {"a name and a value that run together differ", "K=1;AB=C;K=1;A=BC;", "AB=C|K=1 / A=BC|K=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ComPtr<IZObjectAudit> audit = AuditOf(c.text);
    ASSERT_TRUE(audit);
    // The filter changes the audit itself, so the same object is described afterwards.
    EXPECT_HR(S_OK, audit->FilterDuplicateItems());
    EXPECT_EQ(c.entries, Describe(audit.Get()));
  }
}

TEST_F(AuditTest, WithoutTheAuditPartThereIsNoAudit) {
  // The fields are used as they come, without adding ZMASK_AUDIT as AuditOf does.
  RecordFields s = ObjectFields(Id(950), ZKEY_FLD, kRoot, u"Sin auditoria");
  ComPtr<IZObject> object = Make(s);
  ASSERT_TRUE(object);
  ComPtr<IZObjectAudit> audit;
  EXPECT_HR(Code(0xC0400003), object->GetAudit(audit.Out()));
  EXPECT_FALSE(audit);
}

}  // namespace
}  // namespace zobj_test
