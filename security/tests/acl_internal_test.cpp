// The list model of the security object: Security text read strictly, written back escaped,
// the edits of the four access modes and the rights entries give.
#include <gtest/gtest.h>

#include "platform/com/com_runtime.h"
#include "platform/sys/text.h"
#include "security/src/acl.h"
#include "testing/hr_matchers.h"

namespace zelvo::security {
namespace {

// Exercises the list functions directly, with no server and no stored object behind them. ParseAcl
// turns Security text into AclEntry values, WriteAcl turns them back into text, EditAcl applies
// one change in a given access mode, and EffectiveAccess works out the rights that a set of names
// gets. The tests share nothing but the COM initialisation around each one and build their own
// lists. Lists are compared whole, so the order of entries counts as much as their contents.
class AclTest : public ::testing::Test {
 protected:
  void SetUp() override { CoInitialize(nullptr); }
  void TearDown() override { CoUninitialize(); }
};

TEST_F(AclTest, ReadsEntriesAndRefusesAnythingElse) {
  struct Case {
    const char* text;
    HRESULT expected;
    size_t entries;
  };
  // The loop runs through i == kZAclMaxEntries, which makes one entry more than the limit. Each
  // entry is valid by itself, so only the count can cause the refusal.
  const std::string many = [] {
    std::string text = "<Security>";
    for (size_t i = 0; i <= kZAclMaxEntries; ++i) text += "<Ace user=\"u\" access=\"1\"/>";
    return text + "</Security>";
  }();
  const std::string long_name = "<Security><Ace user=\"" + std::string(kZAclMaxUserChars + 1, 'x') +
                                "\" access=\"1\"/></Security>";
  // Empty text is a valid list of no entries, just like an empty Security element; flags and deny
  // may be missing, user and access may not. 0x100000000 is one more than 32 bits hold. The
  // literal with \xAD is split because the following "a" would otherwise be read as another hex
  // digit of the escape.
  const Case kCases[] = {
      {"", S_OK, 0},
      {"<Security/>", S_OK, 0},
      {"<Security>\n  <Ace user=\"ana\" access=\"0x35151\" flags=\"0x3\" deny=\"0\"/>\n"
       "  <Ace user=\"Invitado\" access=\"8\"/>\n</Security>",
       S_OK, 2},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><Security><Ace user=\"Mar\xC3\xAD" "a\" access=\"1\"/></Security>",
       S_OK, 1},
      {"<Security", ZSECURITY_E_INVALID_ACL, 0},
      {"<Acl/>", ZSECURITY_E_INVALID_ACL, 0},
      {"<Security><Entry user=\"a\" access=\"1\"/></Security>", ZSECURITY_E_INVALID_ACL, 0},
      {"<Security><Ace access=\"1\"/></Security>", ZSECURITY_E_INVALID_ACL, 0},
      {"<Security><Ace user=\"a\"/></Security>", ZSECURITY_E_INVALID_ACL, 0},
      {"<Security><Ace user=\"\" access=\"1\"/></Security>", ZSECURITY_E_INVALID_ACL, 0},
      {"<Security><Ace user=\"a&#10;b\" access=\"1\"/></Security>", ZSECURITY_E_INVALID_ACL, 0},
      {"<Security><Ace user=\"a\" access=\"0x100000000\"/></Security>", ZSECURITY_E_INVALID_ACL, 0},
      {"<Security><Ace user=\"a\" access=\"-1\"/></Security>", ZSECURITY_E_INVALID_ACL, 0},
      {"<Security><Ace user=\"a\" access=\"12z\"/></Security>", ZSECURITY_E_INVALID_ACL, 0},
      {"<Security><Ace user=\"a\" access=\"1\" flags=\"0x1000\"/></Security>", ZSECURITY_E_INVALID_ACL, 0},
      {"<Security><Ace user=\"a\" access=\"1\" deny=\"yes\"/></Security>", ZSECURITY_E_INVALID_ACL, 0},
      {"<Security><Ace user=\"a\" access=\"1\"><Ace user=\"b\" access=\"1\"/></Ace></Security>",
       ZSECURITY_E_INVALID_ACL, 0},
      {"<Security>text<Ace user=\"a\" access=\"1\"/></Security>", ZSECURITY_E_INVALID_ACL, 0},
      {"<!DOCTYPE Security [<!ENTITY e \"x\">]><Security/>", ZSECURITY_E_INVALID_ACL, 0},
      {many.c_str(), ZSECURITY_E_INVALID_ACL, 0},
      {long_name.c_str(), ZSECURITY_E_INVALID_ACL, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.text).substr(0, 120));
    // The list starts with an entry in it, so the rows that expect 0 also prove that ParseAcl
    // drops old contents, even when it refuses the text.
    std::vector<AclEntry> entries{{u"left over", 1, 0, false}};
    EXPECT_HR(c.expected, ParseAcl(c.text, &entries));
    EXPECT_EQ(c.entries, entries.size());
  }
}

TEST_F(AclTest, WrittenTextReadsBackWithTheSameEntries) {
  // The first name mixes the characters XML reserves with accented letters, so both escaping and
  // the UTF-8 conversion must survive the round trip.
  const std::vector<AclEntry> entries = {
      {u"Mar\u00EDa <\"&'> L\u00F3pez", 0xFF7FF, 0x13, false},
      {u"Invitado", 0x8, 0, true},
  };
  const std::string text = WriteAcl(entries);
  EXPECT_EQ(std::string::npos, text.find("<\"&'>")) << text;
  std::vector<AclEntry> read;
  ASSERT_HR(S_OK, ParseAcl(text, &read));
  EXPECT_EQ(entries, read);
  EXPECT_EQ("<Security/>", WriteAcl({}));
}

TEST_F(AclTest, AccessModesEditTheUsersOwnEntries) {
  // "ana" and "ANA" count as one user. The last entry differs from the editable 0x3 one by bit
  // 0x10, which marks it as inherited and keeps it out of every edit, revoke included.
  const std::vector<AclEntry> start = {
      {u"ana", 0x8, 0, true},
      {u"ANA", 0x1, 0x3, false},
      {u"luis", 0x2, 0, false},
      {u"ana", 0xFF7FF, 0x13, false},  // from above: never edited
  };
  struct Case {
    const char* name;
    LONG mode;
    ULONG access;
    ULONG flags;
    std::vector<AclEntry> expected;
  };
  // Rights are merged bit by bit into an entry of the same user, kind and flags: 0x1 | 0x4 gives
  // 0x5, and 0x8 | 0x2 gives 0xA. When the flags differ a new entry is made: a denying one goes
  // after the existing denying entries, a granting one after the explicit entries but before the
  // inherited one.
  const Case kCases[] = {
      {"grant adds to the entry with the same flags",
       ZACCESS_GRANT,
       0x4,
       0x3,
       {{u"ana", 0x8, 0, true}, {u"ANA", 0x5, 0x3, false}, {u"luis", 0x2, 0, false}, {u"ana", 0xFF7FF, 0x13, false}}},
      {"grant with other flags adds an entry after the explicit ones",
       ZACCESS_GRANT,
       0x4,
       0,
       {{u"ana", 0x8, 0, true},
        {u"ANA", 0x1, 0x3, false},
        {u"luis", 0x2, 0, false},
        {u"ana", 0x4, 0, false},
        {u"ana", 0xFF7FF, 0x13, false}}},
      {"grant of nothing changes nothing", ZACCESS_GRANT, 0, 0, start},
      {"set replaces the user's entries",
       ZACCESS_SET,
       0x35151,
       0,
       {{u"luis", 0x2, 0, false}, {u"ana", 0x35151, 0, false}, {u"ana", 0xFF7FF, 0x13, false}}},
      {"deny adds to the denying entry",
       ZACCESS_DENY,
       0x2,
       0,
       {{u"ana", 0xA, 0, true}, {u"ANA", 0x1, 0x3, false}, {u"luis", 0x2, 0, false}, {u"ana", 0xFF7FF, 0x13, false}}},
      {"deny of nothing denies everything, first in the list",
       ZACCESS_DENY,
       0,
       0x3,
       {{u"ana", 0x8, 0, true},
        {u"ana", ZACCESS_FULL, 0x3, true},
        {u"ANA", 0x1, 0x3, false},
        {u"luis", 0x2, 0, false},
        {u"ana", 0xFF7FF, 0x13, false}}},
      {"revoke removes the user's own entries",
       ZACCESS_REVOKE,
       0,
       0,
       {{u"luis", 0x2, 0, false}, {u"ana", 0xFF7FF, 0x13, false}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<AclEntry> entries = start;
    ASSERT_HR(S_OK, EditAcl(&entries, u"ana", c.access, c.flags, c.mode));
    EXPECT_EQ(c.expected, entries);
  }
  std::vector<AclEntry> entries = start;
  // Mode 5 is just past the last mode; a refused edit must leave the list as it was.
  EXPECT_HR(E_INVALIDARG, EditAcl(&entries, u"ana", 1, 0, 5));
  EXPECT_EQ(start, entries);
}

TEST_F(AclTest, AFullListTakesNoNewEntry) {
  // All entries have the same user and flags, so a grant to "u" merges into one of them and needs
  // no room, while "other" would need an entry beyond the limit.
  std::vector<AclEntry> entries(kZAclMaxEntries, AclEntry{u"u", 1, 0, false});
  EXPECT_HR(E_INVALIDARG, EditAcl(&entries, u"other", 1, 0, ZACCESS_GRANT));
  EXPECT_HR(S_OK, EditAcl(&entries, u"u", 2, 0, ZACCESS_GRANT));
  EXPECT_EQ(kZAclMaxEntries, entries.size());
}

TEST_F(AclTest, UserNamesAreCheckedBeforeUse) {
  // U+0085 is a control character outside ASCII, so a check for codes below 0x20 alone would let
  // it through.
  for (const char16_t* bad : {u"", u"   ", u"a\nb", u"a\tb", u"\u0085x"}) {
    SCOPED_TRACE(Utf16ToUtf8(bad));
    EXPECT_HR(ZSECURITY_E_BAD_USER, CheckUserName(bad));
  }
  EXPECT_HR(ZSECURITY_E_BAD_USER, CheckUserName(std::u16string(kZAclMaxUserChars + 1, u'a')));
  // The limit itself is accepted; only one character more is refused.
  EXPECT_HR(S_OK, CheckUserName(std::u16string(kZAclMaxUserChars, u'a')));
  EXPECT_HR(S_OK, CheckUserName(u"Mar\u00EDa L\u00F3pez"));
  // The accented capital must match its small letter, which ASCII-only case folding would miss.
  EXPECT_TRUE(SameUser(u"MAR\u00CDA", u"mar\u00EDa"));
}

TEST_F(AclTest, DenyingEntriesWinAndInheritOnlyEntriesDoNotApply) {
  const std::vector<AclEntry> entries = {
      {u"Invitado", 0x8, 0, true},
      {u"Administradores", ZACCESS_FULL, 0x3, false},
      {u"Invitado", ZACCESS_LETTER_READ | ZACCESS_LETTER_DELETE, 0, false},
      {u"Invitado", ZACCESS_FULL, 0xB, false},
  };
  // The 0x8 denied in the first entry is taken out of the third entry's rights, which leaves
  // reading. The last entry has bit 0x8 in its flags (0xB), so it is inherit-only; if it counted,
  // nearly full access would come out.
  EXPECT_EQ(ZACCESS_LETTER_READ, EffectiveAccess(entries, {u"invitado"}));
  // Full control through the group does not restore the 0x8 denied to the user by name.
  EXPECT_EQ(ZACCESS_FULL & ~0x8u, EffectiveAccess(entries, {u"Invitado", u"Administradores"}));
  EXPECT_EQ(0u, EffectiveAccess(entries, {u"luis"}));
}

}  // namespace
}  // namespace zelvo::security
