// The grammar of audit texts and the filter of repeated audit entries, on their own (the
// audit object itself is reached through IZObject::GetAudit).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/src/z_object_audit_text.h"
#include "common/tests/zcommon_test_support.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/text.h"
#include "testing/hr_matchers.h"
#include "testing/registry_sandbox.h"

namespace {

/// Entries as "key=value" lines joined with "|", entries joined with " / ".
std::string Describe(const std::vector<AuditEntryPairs>& entries) {
  // The joins are not escaped, so a value that itself holds "|" shows up next to the joiner: the
  // value "|" followed by the pair A=1 reads "||A=1".
  std::string text;
  for (const AuditEntryPairs& entry : entries) {
    // The test is on the text built so far and not on an index, so no entries and one entry
    // without pairs both give "".
    if (!text.empty()) text += " / ";
    for (size_t i = 0; i < entry.size(); ++i) {
      if (i) text += "|";
      text += std::string(entry[i].key) + "=" + std::string(entry[i].value);
    }
  }
  return text;
}

// A repeat of the first key, in any case, opens a new entry. In "A=1;B=2;A=3;B=4;" the second A
// closes the entry A=1|B=2.
TEST(AuditTextTest, Grammar) {
  struct Case {
    const char* label;
    const char* text;
    const char* entries;
  };
  // In the separator switch case the Separator pair still ends with ";". From there on "|" ends
  // values, so "1;x" is one value, and the switch itself does not show up as a pair. The cases
  // with "A=;x" and "=x=1" pin that a separator or equals sign in first place is taken as text of
  // the value or key.
  const Case cases[] = {
      {"empty", "", ""},
      {"two entries", "A=1;B=2;A=3;B=4;", "A=1|B=2 / A=3|B=4"},
      {"first key in another case begins an entry", "User=x;Op=y;USER=z;Op=w;", "User=x|Op=y / USER=z|Op=w"},
      {"separator switch", "Separator=|;A=1;x|B=2;y|A=3|", "A=1;x|B=2;y / A=3"},
      {"separator key in any case", "SEPARATOR=##;A=1##A=2##", "A=1 / A=2"},
      {"separator of several characters", "Separator=<>;A=a<b<>B=c>d<>", "A=a<b|B=c>d"},
      {"a prefix of Separator is an ordinary key", "Sep=|;A=1;", "Sep=||A=1"},
      {"separator right after the equals sign belongs to the value", "A=;x;B=2;", "A=;x|B=2"},
      {"a last value without separator is kept", "A=1;B=2", "A=1|B=2"},
      {"a last key without value is kept, empty", "A=1;B=", "A=1|B="},
      {"a last key without equals sign is dropped", "A=1;junk", "A=1"},
      {"an equals sign first belongs to the key", "=x=1;A=2;", "=x=1|A=2"},
      {"a value may hold equals signs", "A=b=c;", "A=b=c"},
      {"a switch at the very end", "A=1;Separator=|", "A=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.entries, Describe(SplitAuditText(c.text)));
  }
}

TEST(AuditTextTest, TextBeyondItsLengthIsNotRead) {
  // The first ten characters are "A=1;B=2;A=", so the last key has an empty value. The "3;" still
  // lies in memory behind the view, and a splitter that ran on to the terminating zero would give
  // A=3 instead.
  const std::string text = "A=1;B=2;A=3;";
  // Cut inside the second value of A: the value runs to the cut.
  EXPECT_EQ("A=1|B=2 / A=", Describe(SplitAuditText(std::string_view(text).substr(0, 10))));
}

class AuditFilterTest : public zcommon_test::LibrariesTest {
 protected:
  /// An entry bag from "name=value" pairs separated by ";".
  static ComPtr<IZProperties> Entry(std::u16string_view pairs) {
    ComPtr<IZProperties> bag;
    EXPECT_HR(S_OK, CoCreateInstance(CLSID_ZProperties, bag.Out()));
    while (!pairs.empty()) {
      // Without a ";" the result is npos, and substr then takes all that is left as the last pair.
      size_t end = pairs.find(u';');
      std::u16string_view pair = pairs.substr(0, end);
      // A pair needs its "=". With npos the name would be the whole text, and npos + 1 wraps to 0,
      // so the value would be the whole text too.
      size_t equals = pair.find(u'=');
      bag->put_Property(Bstr(pair.substr(0, equals)), Variant(pair.substr(equals + 1)));
      pairs = end == std::u16string_view::npos ? std::u16string_view() : pairs.substr(end + 1);
    }
    return bag;
  }
};

TEST_F(AuditFilterTest, RunsThatDifferOnlyInTheirDateKeepTheLast) {
  struct Case {
    const char* label;
    std::vector<std::u16string> entries;
    std::vector<size_t> kept;  // indexes into entries
  };
  // Only neighbours are compared, with DateTime left out in any case. In A, A, B, B, A the runs
  // end at indexes 1, 3 and 4, so the last A stays although it equals the first. AB=C and A=BC
  // would both read "ABC" if name and value were simply joined.
  const Case cases[] = {
      {"three differing only in DateTime",
       {u"DateTime=1;User=ana", u"DATETIME=2;User=ana", u"datetime=3;User=ana"},
       {2}},
      {"equal entries apart stay", {u"User=ana", u"User=luis", u"User=ana"}, {0, 1, 2}},
      {"case of values counts", {u"User=ana", u"User=ANA"}, {0, 1}},
      {"names and values are pairs, not one text", {u"AB=C", u"A=BC"}, {0, 1}},
      {"two runs", {u"A=1", u"A=1", u"B=1", u"B=1", u"A=1"}, {1, 3, 4}},
      {"a DateTime alone differs from nothing", {u"DateTime=1", u"DateTime=2", u"X=1"}, {1, 2}},
      {"one entry", {u"A=1"}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<ComPtr<IZProperties>> entries;
    for (const std::u16string& text : c.entries) entries.push_back(Entry(text));
    // Filled before the filter runs, because it shortens the vector in place and the indexes in
    // kept refer to the original positions.
    std::vector<ComPtr<IZProperties>> expected;
    for (size_t index : c.kept) expected.push_back(entries[index]);
    EXPECT_HR(S_OK, FilterDuplicateAuditEntries(&entries));
    ASSERT_EQ(expected.size(), entries.size());
    // Pointers are compared, not contents, since the bags of a run can be equal and only identity
    // shows that the last one survived.
    for (size_t i = 0; i < expected.size(); ++i)
      EXPECT_EQ(expected[i].Get(), entries[i].Get()) << "entry " << i;
  }
}

}  // namespace
