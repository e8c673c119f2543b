// Identifiers, type keys, mask and access names, and dates of the shared header.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "common/shared/zshared.h"
#include "platform/sys/text.h"
#include "testing/hr_matchers.h"

namespace {

std::u16string Text(const ZID& id, bool allow_key) {
  Bstr text;
  EXPECT_HR(S_OK, ZIdToText(id, text.Out(), allow_key));
  return std::u16string(text.View());
}

ZID FromText(const char16_t* text) {
  ZID id;
  memset(&id, 0xAB, sizeof id);
  ZIdFromText(text, &id);
  return id;
}

ZID FromBytes(std::initializer_list<uint8_t> list) {
  uint8_t bytes[16] = {};
  size_t i = 0;
  for (uint8_t b : list) bytes[i++] = b;
  return ZIdFromBytes(bytes);
}

TEST(Identifiers, TextForms) {
  EXPECT_EQ(u".system", Text(ZKEY_SYSTEM, true));
  EXPECT_EQ(u"2E73797374656D000000000000000000", Text(ZKEY_SYSTEM, false));
  EXPECT_EQ(u"00000000000000000000000000000000", Text(GUID_NULL, true));
  // Bytes in stored order, not the registry form of a GUID.
  const ZID admin = FromBytes({0x0F, 0x0F, 0x0F, 0x0F, 0xFF, 0xFF, 0x10, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00,
                               0xFF, 0x00});
  EXPECT_EQ(u"0F0F0F0FFFFF1000FF00FF00FF00FF00", Text(admin, true));
  EXPECT_TRUE(InlineIsEqualZID(admin, FromText(u"0F0F0F0FFFFF1000FF00FF00FF00FF00")));
  EXPECT_TRUE(InlineIsEqualZID(admin, FromText(u"0f0f0f0fffff1000ff00ff00ff00ff00")));

  // A key-looking identifier whose last byte is not zero is never shown as a key.
  ZID almost = ZKEY_SYSTEM;
  reinterpret_cast<uint8_t*>(&almost)[15] = 1;
  EXPECT_EQ(u"2E73797374656D000000000000000001", Text(almost, true));

  struct Case {
    const char16_t* text;
    ZID expected;
  };
  const Case cases[] = {
      {u".SYSTEM", ZKEY_SYSTEM},
      {u".system", ZKEY_SYSTEM},
      {u"2E73797374656D000000000000000000", ZKEY_SYSTEM},
      {u"", GUID_NULL},
      {nullptr, GUID_NULL},
      {u"0F0", FromBytes({0x0F})},  // a final unpaired digit is ignored
      {u"GZ", FromBytes({static_cast<uint8_t>(((('G' - 55) << 4) | ('Z' - 55)) & 0xFF)})},  // nothing rejected
      {u".0123456789abcdefXYZ", FromBytes({'.', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c',
                                           'd', 'e'})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? Utf16ToUtf8(c.text) : "null");
    EXPECT_TRUE(InlineIsEqualZID(c.expected, FromText(c.text)));
  }
  // A 16-character key fills all bytes and is then no key.
  EXPECT_FALSE(ZIdIsKey(FromText(u".0123456789abcdefXYZ")));

  for (const ZID& key : kWellKnownKeys) {
    EXPECT_TRUE(ZIdIsKey(key));
    EXPECT_TRUE(InlineIsEqualZID(key, FromText(Text(key, true).c_str())));
    EXPECT_TRUE(InlineIsEqualZID(key, FromText(Text(key, false).c_str())));
  }
  EXPECT_EQ(24u, std::size(kWellKnownKeys));
  EXPECT_EQ(u".rhierarchical", Text(kWellKnownKeys[14], true));
}

// Every identifier's text, key form allowed, reads back as the same 16 bytes: keys as their
// text, anything else (also identifiers that start like a key) in hexadecimal.
TEST(Identifiers, EveryTextReadsBackAsItsIdentifier) {
  struct Case {
    const char* what;
    ZID id;
    const char16_t* text;
  };
  const Case cases[] = {
      {"key", ZKEY_SYSTEM, u".system"},
      {"the dot alone", FromBytes({'.'}), u"."},
      {"fifteen characters",
       FromBytes({'.', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n'}),
       u".abcdefghijklmn"},
      {"bytes after the key's end", FromBytes({'.', 'a', 0, 5}), u"2E610005000000000000000000000000"},
      {"upper-case letters", FromBytes({'.', 'A', 'b'}), u"2E416200000000000000000000000000"},
      {"not a key character", FromBytes({'.', 'a', '-'}), u"2E612D00000000000000000000000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.text, Text(c.id, true));
    EXPECT_TRUE(InlineIsEqualZID(c.id, FromText(c.text)));
  }

  // Identifiers as a server hands them out: any bytes, many starting with ".".
  std::mt19937 random(20261214);
  for (int n = 0; n < 2000; ++n) {
    uint8_t bytes[16];
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    bytes[0] = '.';
    const int zeros_from = static_cast<int>(random() % 17);
    for (int i = zeros_from; i < 16; ++i)
      if (random() % 4) bytes[i] = 0;
    if (n % 2) {
      for (int i = 1; i < zeros_from; ++i) bytes[i] = static_cast<uint8_t>("abcXYZ09_"[random() % 9]);
    }
    const ZID id = ZIdFromBytes(bytes);
    const std::u16string text = Text(id, true);
    SCOPED_TRACE(Utf16ToUtf8(text));
    EXPECT_TRUE(InlineIsEqualZID(id, FromText(text.c_str())));
  }
}

TEST(Identifiers, KeysKeepTheLowByteOfEachCharacterBeforeTheCase) {
  // U+0143 has the low byte 0x43 ("C"): the key holds "c", as the text ".c" would give.
  EXPECT_TRUE(InlineIsEqualZID(FromBytes({'.', 'c'}), FromText(u".\u0143")));
  EXPECT_TRUE(InlineIsEqualZID(FromBytes({'.', 'a', 'z'}), FromText(u".\u0141Z")));
  EXPECT_EQ(u".c", Text(FromText(u".\u0143"), true));
}

TEST(Identifiers, KeyTextRules) {
  struct Case {
    const char* text;
    bool key;
  };
  const Case cases[] = {
      {".", true},        {".object", true},         {".a_B9", true},          {"object", false},
      {"", false},        {".ob-ject", false},       {".ob ject", false},      {".rhierarchical", true},
      {".abcdefghijklmn", true} /* 15 characters */, {".abcdefghijklmno", false} /* 16 */, {nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "null");
    EXPECT_EQ(c.key, ZIdIsKeyText(c.text));
  }
}

TEST(Identifiers, OrderIsByUnsignedBytesFirstByteFirst) {
  const ZID low = FromBytes({0x01, 0xFF});
  const ZID high = FromBytes({0x80, 0x00});
  ZIdLess less;
  EXPECT_TRUE(less(low, high));
  EXPECT_FALSE(less(high, low));
  EXPECT_FALSE(less(low, low));
  // Data1 is little-endian in memory: the byte order, not the numeric order of Data1, counts.
  const ZID a = FromBytes({0x02, 0x00, 0x00, 0x00});
  const ZID b = FromBytes({0x01, 0x00, 0x00, 0x01});
  EXPECT_TRUE(less(b, a));
}

TEST(MaskNames, Grammar) {
  struct Case {
    const char16_t* text;
    uint32_t mask;
  };
  const Case cases[] = {
      {nullptr, 0},
      {u"", 0},
      {u"*", 0xFFFFFFFF},
      {u"*,-Content", 0xFFFFFDFF},
      {u"Name -Name Cl", 0x10},
      {u"C", ZMASK_CHILD},
      {u"Del", ZMASK_DELETEDATE},
      {u"name|DESCRIPTION;keywords:Id\tState\r\nParent", 0x1C7},
      {u"Nothing", 0},
      {u"-", 0},
      {u"Id -", 0},  // a lone "-" removes the first entry
      {u"L", ZMASK_LOCKSTATE},
      {u"Audit", ZMASK_AUDIT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? Utf16ToUtf8(c.text) : "null");
    EXPECT_EQ(c.mask, ZMaskFromText(c.text));
    EXPECT_EQ(c.mask, ZMaskFromText(c.text ? std::u16string_view(c.text) : std::u16string_view()));
  }
  // A view is read up to its end, or up to a zero character within it.
  EXPECT_EQ(ZMASK_NAME, ZMaskFromText(std::u16string_view(u"Name, Class", 4)));
  EXPECT_EQ(ZMASK_ID, ZMaskFromText(std::u16string_view(u"Id\0Name", 7)));
}

TEST(MaskNames, Writers) {
  struct Case {
    uint32_t mask;
    const char16_t* text;  // null: no text
  };
  const Case cases[] = {
      {0, nullptr},
      {0x40000, nullptr},  // a length bit has no name
      {0xFFFFFFFF, u"*"},
      {ZMASK_ALL_REQUIRED,
       u"Id, State, Parent, Child, Class, Format, Name, Attributes, CreateDate, UpdateDate, DeleteDate, BeginDate, "
       u"EndDate"},
      {ZMASK_LOCKSTATE | ZMASK_ID, u"Id, LockState"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    Bstr text;
    EXPECT_HR(S_OK, ZMaskToText(c.mask, text.Out()));
    if (!c.text) {
      EXPECT_EQ(nullptr, text.Get());
    } else {
      EXPECT_EQ(c.text, text.View());
      // Reading the text gives the named bits back.
      EXPECT_EQ(c.mask, ZMaskFromText(text));
    }
  }
}

TEST(AccessNames, GrammarAndWriter) {
  EXPECT_EQ(0x1u, ZAccessFromText(u"Read, Write, -Write"));
  EXPECT_EQ(ZACCESS_CREATE, ZAccessFromText(u"C"));
  EXPECT_EQ(ZACCESS_READATTRIBUTES, ZAccessFromText(u"ReadA"));
  EXPECT_EQ(0u, ZAccessFromText(u"*"));  // the access list has no "*"
  Bstr text;
  EXPECT_HR(S_OK, ZAccessToText(0, text.Out()));
  EXPECT_EQ(nullptr, text.Get());
  EXPECT_HR(S_OK, ZAccessToText(0x1FFFF, text.Out()));
  EXPECT_EQ(
      u"Apply, Create, Delete, Read, ReadAttributes, ReadChildren, ReadDescription, ReadKeywords, ReadProperties, "
      u"ReadAudit, Write, WriteAttributes, WriteChildren, WriteDescription, WriteKeywords, WriteProperties",
      text.View());
  EXPECT_EQ(0x1FFFFu & ~0x800u, ZAccessFromText(text));
}

TEST(Dates, FixedTextForm) {
  struct Case {
    DATE date;
    const char16_t* text;
  };
  const Case cases[] = {
      {0.0, u"30/12/1899 00:00:00"},
      {36526.75, u"01/01/2000 18:00:00"},
      {-1.25, u"29/12/1899 06:00:00"},
  };
  for (const char* lang : {"en_US.UTF-8", "es_AR.UTF-8"}) {
    setenv("LANG", lang, 1);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(lang) + " " + std::to_string(c.date));
      Bstr text;
      EXPECT_HR(S_OK, ZDateToText(c.date, text.Out()));
      EXPECT_EQ(c.text, text.View());
    }
  }
  Bstr text;
  EXPECT_HR(TYPE_E_TYPEMISMATCH, ZDateToText(1e12, text.Out()));
  DATE now = 0;
  ZGetCurrentDate(&now);
  EXPECT_GT(now, 40000.0);
}

}  // namespace
