// The export copy of a record: portal links of HTML texts made absolute and bound to the
// state, the copy's record beside the original's.
#include "transfer/src/export_copy.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "common/shared/zpersist.h"
#include "common/shared/zshared.h"
#include "platform/sys/heap.h"

namespace {

using zelvo::zimport::EscapeForAttribute;
using zelvo::zimport::MakeExportCopy;
using zelvo::zimport::RewritePortalLinks;
using zelvo::zimport::StateParameter;

constexpr char kPortal[] = "http://portal.ejemplo/zelvo/";
const std::string kState = StateParameter("0F0F0F0FFFFF1000FF00FF00FF00FF00");

TEST(ExportCopyTest, PortalLinksAreMadeAbsoluteAndBoundToTheState) {
  struct Case {
    const char* what;
    std::string text;
    std::string rewritten;
  };
  const std::string bound = kState + "Id=";
  const Case kCases[] = {
      {"a relative link", R"(<a href="diagram.zht?Id=AB">)",
       std::string(R"(<a href="http://portal.ejemplo/zelvo/diagram.zht?)") + bound + R"(AB">)"},
      {"a link at the start of the text", "diagram.zht?Id=AB",
       std::string(kPortal) + "diagram.zht?" + bound + "AB"},
      {"a link after a \"/\" keeps its address", R"(<a href="/zelvo/diagram.zht?Id=AB">)",
       R"(<a href="/zelvo/diagram.zht?)" + bound + R"(AB">)"},
      {"a text that ends right after Id=", "ver diagram.zht?Id=",
       std::string("ver ") + kPortal + "diagram.zht?" + bound},
      {"a contents link", R"(<img src="cgi-bin/lumeron.dll?Handler=Content&amp;Id=AB">)",
       std::string(R"(<img src=")") + kPortal + "cgi-bin/lumeron.dll?Handler=Content&amp;" + bound +
           R"(AB">)"},
      {"the Id= of another attribute is not this link's", R"(<a href="diagram.zht" title="Id=1">)",
       std::string(R"(<a href=")") + kPortal + R"(diagram.zht" title="Id=1">)"},
      {"a link already bound keeps its state", "/z/diagram.zht?State=12&amp;Id=AB",
       "/z/diagram.zht?State=12&amp;Id=AB"},
      {"two links, each bound once", "diagram.zht?Id=A diagram.zht?Id=B",
       std::string(kPortal) + "diagram.zht?" + bound + "A " + kPortal + "diagram.zht?" + bound + "B"},
      {"one link repeating its marker binds its Id= once", "diagram.zhtdiagram.zht?Id=A",
       std::string(kPortal) + "diagram.zht" + kPortal + "diagram.zht?" + bound + "A"},
      {"a contents marker and a diagram marker share one Id=", "cgi-bin/lumeron.dll?v=diagram.zht?Id=A",
       std::string(kPortal) + "cgi-bin/lumeron.dll?v=" + kPortal + "diagram.zht?" + bound + "A"},
      {"a State= binds the marker before it only", "diagram.zht?State=1&amp;diagram.zht?Id=A",
       std::string(kPortal) + "diagram.zht?State=1&amp;" + kPortal + "diagram.zht?" + bound + "A"},
      {"a marker past the first Id= of its link binds the next one",
       "diagram.zht?Id=A&amp;v=diagram.zht?Id=B",
       std::string(kPortal) + "diagram.zht?" + bound + "A&amp;v=" + kPortal + "diagram.zht?" + bound + "B"},
      {"no link", "<p>nada</p>", "<p>nada</p>"},
      {"an empty text", "", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::string out;
    ASSERT_TRUE(RewritePortalLinks(c.text, kPortal, kState, &out));
    EXPECT_EQ(c.rewritten, out);
  }
}

TEST(ExportCopyTest, TheAddressIsEscapedForAnAttribute) {
  EXPECT_EQ("http://p/?a=1&amp;b=&quot;2&quot;&#39;&lt;&gt;/",
            EscapeForAttribute("http://p/?a=1&b=\"2\"'<>/"));
  std::string out;
  ASSERT_TRUE(RewritePortalLinks("diagram.zht", "http://p/\"x/", kState, &out));
  EXPECT_EQ("http://p/&quot;x/diagram.zht", out);
}

TEST(ExportCopyTest, ARewrittenTextPastTheBoundIsRefused) {
  // Every "diagram.zht" takes an address of a megabyte: far past the bound, refused before
  // anything is built.
  std::string text;
  for (int i = 0; i < 1000; ++i) text += "diagram.zht ";
  const std::string portal(1u << 20, 'p');
  std::string out = "previo";
  EXPECT_FALSE(RewritePortalLinks(text, portal, kState, &out));
  EXPECT_TRUE(out.empty());
}

TEST(ExportCopyTest, ALinkOfAMegabyteOfMarkersIsRewritten) {
  // One address made of a megabyte of markers: each gets the address, the one "Id=" at its end
  // the state once, in time proportional to the text.
  const size_t markers = (1u << 20) / 11;
  std::string text = "<a href=\"";
  for (size_t i = 0; i < markers; ++i) text += "diagram.zht";
  text += "?Id=AB\">";
  std::string out;
  ASSERT_TRUE(RewritePortalLinks(text, kPortal, kState, &out));
  ASSERT_EQ(text.size() + markers * (sizeof(kPortal) - 1) + kState.size(), out.size());
  const std::string head = std::string("<a href=\"") + kPortal + "diagram.zht" + kPortal + "diagram.zht";
  const std::string tail = std::string(kPortal) + "diagram.zht?" + kState + "Id=AB\">";
  EXPECT_EQ(head, out.substr(0, head.size()));
  EXPECT_EQ(tail, out.substr(out.size() - tail.size()));
}

TEST(ExportCopyTest, TheLengthGrowsWithinTheBoundOnly) {
  using zelvo::zimport::GrowExportLength;
  using zelvo::zimport::kMaxExportText;
  constexpr size_t kHuge = std::numeric_limits<size_t>::max();
  struct Case {
    size_t length;
    size_t add;
    bool grows;
  };
  const Case kCases[] = {
      {0, 0, true},
      {kMaxExportText - 2, 2, true},
      {kMaxExportText - 2, 3, false},
      {kMaxExportText, 0, true},
      {kMaxExportText + 1, 0, false},
      {kMaxExportText + 1, 1, false},
      {kHuge, 1, false},
      {1, kHuge, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.length << " + " << c.add);
    size_t length = c.length;
    EXPECT_EQ(c.grows, GrowExportLength(&length, c.add));
    EXPECT_EQ(c.grows ? c.length + c.add : c.length, length);
  }
}

/// A record with every part filled, of format, with content.
PZPERSIST MakeFullRecord(const ZID& format, const std::string& content) {
  const std::u16string name = u"Manual";
  PZPERSIST record = ZPersistAlloc(GetProcessHeap(), static_cast<uint32_t>(name.size() * 2), 4, 6, 8,
                                   static_cast<uint32_t>(content.size()), 10, 2, 2, 2, 12, 14);
  if (!record) return nullptr;
  ZPersistSetPart(record, ZPart::kName, name.data(), static_cast<uint32_t>(name.size() * 2));
  for (int index = 1; index < kZPartCount; ++index) {
    const auto part = static_cast<ZPart>(index);
    if (part == ZPart::kContent) continue;
    const std::string bytes(ZPersistGetPartLen(record, part), static_cast<char>('a' + index));
    ZPersistSetPart(record, part, bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  ZPersistSetPart(record, ZPart::kContent, content.data(), static_cast<uint32_t>(content.size()));
  record->Mask = 0x7FFFFF;
  record->Status = 3;
  record->Attributes = 5;
  record->Id = ZIdKey(".id");
  record->State = ZIdKey(".state");
  record->Parent = ZIdKey(".parent");
  record->Child = ZIdKey(".child");
  record->Class = ZKEY_DC;
  record->Format = format;
  record->LockState = ZIdKey(".lock");
  record->BeginDate = 1;
  record->EndDate = 2;
  record->CreateDate = 3;
  record->UpdateDate = 4;
  record->DeleteDate = 5;
  ZPersistSetCheckSum(record);
  return record;
}

TEST(ExportCopyTest, OnlyHtmlTextsWithLinksAreCopied) {
  struct Case {
    const char* what;
    ZID format;
    std::string content;
  };
  const Case kCases[] = {
      {"a record of another format", ZIdKey(".doc"), "diagram.zht?Id=AB"},
      {"an HTML record without content", ZKEY_HTM, ""},
      {"an HTML record without links", ZKEY_HTM, "<p>nada</p>"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    PZPERSIST record = MakeFullRecord(c.format, c.content);
    ASSERT_TRUE(record);
    PZPERSIST copy = record;
    EXPECT_EQ(S_OK, MakeExportCopy(record, kPortal, kState, &copy));
    EXPECT_EQ(nullptr, copy);
    ZPersistFree(GetProcessHeap(), record);
  }
}

TEST(ExportCopyTest, TheCopyKeepsEverythingButTheContent) {
  const std::string content = "<a href=\"diagram.zht?Id=AB\">x</a>";
  PZPERSIST record = MakeFullRecord(ZKEY_HTM, content);
  ASSERT_TRUE(record);
  PZPERSIST copy = nullptr;
  ASSERT_EQ(S_OK, MakeExportCopy(record, kPortal, kState, &copy));
  ASSERT_TRUE(copy);
  EXPECT_EQ(0, ZPersistIsCorrupt(copy));
  const std::string expected =
      std::string("<a href=\"") + kPortal + "diagram.zht?" + kState + "Id=AB\">x</a>";
  ASSERT_EQ(expected.size(), copy->ContentLen);
  EXPECT_EQ(expected, std::string(reinterpret_cast<const char*>(ZPersistGetPart(copy, ZPart::kContent)),
                                  copy->ContentLen));
  // The header up to the lengths, and every other part, as the original has them.
  EXPECT_EQ(0, memcmp(reinterpret_cast<const BYTE*>(record) + offsetof(ZPERSIST, Mask),
                      reinterpret_cast<const BYTE*>(copy) + offsetof(ZPERSIST, Mask),
                      offsetof(ZPERSIST, NameLen) - offsetof(ZPERSIST, Mask)));
  for (int index = 0; index < kZPartCount; ++index) {
    const auto part = static_cast<ZPart>(index);
    if (part == ZPart::kContent) continue;
    SCOPED_TRACE(index);
    ASSERT_EQ(ZPersistGetPartLen(record, part), ZPersistGetPartLen(copy, part));
    EXPECT_EQ(0, memcmp(ZPersistGetPart(record, part), ZPersistGetPart(copy, part),
                        ZPersistGetPartLen(record, part)));
  }
  ZPersistFree(GetProcessHeap(), copy);
  ZPersistFree(GetProcessHeap(), record);
}

}  // namespace
