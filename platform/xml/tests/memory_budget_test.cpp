// Documents loaded, transformed and saved under a memory budget of the calling thread: what
// does not fit is refused while it is read, with the reason in parseError, and the memory
// counted is the memory the heap gives out.
#include "platform/xml/memory_budget.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "platform/com/com_runtime.h"
#include "platform/com/stream.h"
#include "platform/sys/text.h"
#include "platform/xml/dom.h"
#include "platform/xml/sax.h"
#include "platform/xml/tests/bstr_text.h"
#include "testing/hr_matchers.h"

namespace memory_budget_test {

using zelvo::xml::XmlMemoryBudget;

constexpr size_t kMiB = size_t{1} << 20;

// Bytes the heap has given out and not taken back.
size_t HeapBytesInUse() {
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

std::string RepeatedText(const std::string& start, const std::string& piece, size_t bytes,
                         const std::string& end) {
  std::string text = start;
  text.reserve(bytes + start.size() + end.size() + piece.size());
  while (text.size() < bytes) text += piece;
  return text + end;
}

ComPtr<IXMLDOMDocument2> EmptyDocument() {
  ComPtr<IXMLDOMDocument2> document;
  EXPECT_HR(S_OK, CreateDomDocument(document.Out()));
  return document;
}

ComPtr<IStream> StreamWith(const std::string& bytes) {
  ComPtr<IStream> stream;
  EXPECT_HR(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, stream.Out()));
  ULONG written = 0;
  EXPECT_HR(S_OK, stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written));
  LARGE_INTEGER start{};
  EXPECT_HR(S_OK, stream->Seek(start, STREAM_SEEK_SET, nullptr));
  return stream;
}

class MemoryBudgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = ::testing::TempDir() + "memory_budget_" + std::to_string(getpid()) + ".xml";
  }
  void TearDown() override { std::remove(path_.c_str()); }

  enum class From { kFile, kStream };

  // Loads text into document from a file or a stream; the load's answer.
  HRESULT Load(IXMLDOMDocument2* document, const std::string& text, From from) {
    VARIANT_BOOL ok = VARIANT_FALSE;
    if (from == From::kFile) {
      std::ofstream(path_, std::ios::binary) << text;
      return document->load(Variant(std::u16string_view(Utf8ToUtf16(path_))), &ok);
    }
    ComPtr<IStream> stream = StreamWith(text);
    Variant source;
    source.vt = VT_UNKNOWN;
    source.punkVal = stream.Get();
    stream->AddRef();
    return document->load(source, &ok);
  }

  static std::string Reason(IXMLDOMDocument2* document, LONG* code = nullptr) {
    ComPtr<IXMLDOMParseError> error;
    EXPECT_HR(S_OK, document->get_parseError(error.Out()));
    if (code) {
      EXPECT_HR(S_OK, error->get_errorCode(code));
    }
    Bstr reason;
    error->get_reason(reason.Out());
    return Utf8(reason);
  }

  std::string path_;
};

// Documents that cost many times their size once loaded (many small nodes, of every kind the
// parser builds), one large text, and files and streams larger than the whole budget: each is
// refused under the budget with the reason, the count never goes far past the limit, and the
// heap never holds more than was counted. Read from a file or a stream alike.
TEST_F(MemoryBudgetTest, DocumentsThatDoNotFitAreRefusedWhileTheyAreRead) {
  const size_t kLimit = 12 * kMiB;
  const std::string kReason = "The document does not fit in the memory allowed (12 MB).";
  struct Case {
    const char* what;
    std::string text;
    // Refused before any of it is read: next to nothing is counted.
    bool before_reading;
  };
  const Case kCases[] = {
      {"many small elements", RepeatedText("<r>", "<a/>", kMiB, "</r>"), false},
      {"many small elements with attributes", RepeatedText("<r>", "<a b='c'/>", kMiB, "</r>"), false},
      {"many comments", RepeatedText("<r>", "<!---->", kMiB, "</r>"), false},
      {"many processing instructions", RepeatedText("<r>", "<?p?>", kMiB, "</r>"), false},
      {"many character data sections", RepeatedText("<r>", "<a><![CDATA[x]]></a>", kMiB, "</r>"), false},
      {"one text of 5 MB", RepeatedText("<r>", "abcdefghij", 5 * kMiB, "</r>"), false},
      {"a file larger than the budget", RepeatedText("<r>", "<a>some text</a>", 13 * kMiB, "</r>"), true},
  };
  for (const From from : {From::kFile, From::kStream}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.what) + (from == From::kFile ? " from a file" : " from a stream"));
      ComPtr<IXMLDOMDocument2> document = EmptyDocument();
      std::string text = c.text;
      // The stream is the caller's, made before the budget.
      ComPtr<IStream> stream = from == From::kStream ? StreamWith(text) : nullptr;
      if (from == From::kFile) std::ofstream(path_, std::ios::binary) << text;
      const size_t heap_before = HeapBytesInUse();
      size_t heap_counted = 0;
      size_t peak = 0;
      {
        XmlMemoryBudget budget(kLimit);
        VARIANT_BOOL ok = VARIANT_TRUE;
        if (from == From::kFile) {
          EXPECT_HR(S_FALSE, document->load(Variant(std::u16string_view(Utf8ToUtf16(path_))), &ok));
        } else {
          Variant source;
          source.vt = VT_UNKNOWN;
          source.punkVal = stream.Get();
          stream->AddRef();
          EXPECT_HR(S_FALSE, document->load(source, &ok));
        }
        EXPECT_EQ(VARIANT_FALSE, ok);
        EXPECT_TRUE(budget.exceeded());
        peak = budget.peak();
        heap_counted = HeapBytesInUse();
      }
      LONG code = 0;
      EXPECT_EQ(kReason, Reason(document.Get(), &code));
      EXPECT_EQ(XML_E_RESOURCELIMIT, code);
      EXPECT_LE(peak, kLimit + kMiB);
      if (c.before_reading) {
        EXPECT_LT(peak, kMiB);
      }
      // All was given back (the document is empty again).
      EXPECT_LT(heap_counted, heap_before + kMiB);
    }
  }
}

// What the budget counts follows what the heap gives out: a tree of many small nodes is
// counted at its cost, not at the size of its text; without a budget the same document loads.
TEST_F(MemoryBudgetTest, ALoadCountsWhatItsTreeCosts) {
  const std::string text = RepeatedText("<r>", "<a b='c'>d</a>", 1 * kMiB, "</r>");
  for (const From from : {From::kFile, From::kStream}) {
    SCOPED_TRACE(from == From::kFile ? "from a file" : "from a stream");
    ComPtr<IXMLDOMDocument2> document = EmptyDocument();
    const size_t heap_before = HeapBytesInUse();
    size_t peak = 0;
    size_t held = 0;
    {
      XmlMemoryBudget budget(256 * kMiB);
      EXPECT_HR(S_OK, Load(document.Get(), text, from));
      EXPECT_FALSE(budget.exceeded());
      peak = budget.peak();
      held = HeapBytesInUse() - heap_before;
    }
    // Several times the text; the heap holds no more than was counted (within a margin for
    // what the test itself holds).
    EXPECT_GT(peak, 8 * text.size());
    EXPECT_LE(held, peak + kMiB);
    EXPECT_GE(held + kMiB, peak / 2);

    ComPtr<IXMLDOMDocument2> unbounded = EmptyDocument();
    EXPECT_HR(S_OK, Load(unbounded.Get(), text, from)) << Reason(unbounded.Get());
  }
}

// A transform under a budget counts against it what the transform's own limit would allow:
// it is stopped when the budget is spent, and says which limit it met. The documents loaded
// before count too, and the caller's own buffers (Reserve) as well.
TEST_F(MemoryBudgetTest, ATransformIsStoppedWhenTheBudgetItIsPartOfIsSpent) {
  ComPtr<IXMLDOMDocument2> source = EmptyDocument();
  ComPtr<IXMLDOMDocument2> style = EmptyDocument();
  ComPtr<IXMLDOMDocument2> result = EmptyDocument();
  {
    XmlMemoryBudget budget(48 * kMiB);
    ASSERT_HR(S_OK, Load(source.Get(), RepeatedText("<r>", "<a>text</a>", kMiB / 2, "</r>"), From::kStream));
    ASSERT_FALSE(budget.exceeded());
    ASSERT_HR(S_OK, Load(style.Get(),
                         "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
                         "<xsl:template match='/'><out><xsl:copy-of select='.'/><xsl:copy-of select='.'/>"
                         "<xsl:copy-of select='.'/></out></xsl:template></xsl:stylesheet>",
                         From::kFile));
    Variant into;
    into.vt = VT_UNKNOWN;
    into.punkVal = result.Get();
    result->AddRef();
    EXPECT_HR(E_FAIL, source->transformNodeToObject(style.Get(), into));
    ComPtr<IErrorInfo> info;
    ASSERT_HR(S_OK, GetErrorInfo(0, info.Out()));
    Bstr description;
    EXPECT_HR(S_OK, info->GetDescription(description.Out()));
    EXPECT_EQ("The transform does not fit in the memory allowed (48 MB); it was stopped.", Utf8(description));
    EXPECT_TRUE(budget.exceeded());
    // Stopped within a few megabytes of the limit, far from the three copies it was making.
    EXPECT_LE(budget.peak(), 56 * kMiB);
  }
  {
    // The same transform fits in a larger budget.
    XmlMemoryBudget budget(400 * kMiB);
    Variant into;
    into.vt = VT_UNKNOWN;
    into.punkVal = result.Get();
    result->AddRef();
    EXPECT_HR(S_OK, source->transformNodeToObject(style.Get(), into));
    EXPECT_FALSE(budget.exceeded());
  }
  {
    // What the caller holds leaves less for the documents.
    XmlMemoryBudget budget(48 * kMiB);
    EXPECT_TRUE(budget.Reserve(40 * kMiB));
    EXPECT_FALSE(budget.Reserve(9 * kMiB));
    EXPECT_TRUE(budget.exceeded());
    budget.Release(40 * kMiB);
  }
  {
    XmlMemoryBudget budget(48 * kMiB);
    ASSERT_TRUE(budget.Reserve(40 * kMiB));
    ComPtr<IXMLDOMDocument2> document = EmptyDocument();
    EXPECT_HR(S_FALSE, Load(document.Get(), RepeatedText("<r>", "<a/>", kMiB, "</r>"), From::kFile));
    EXPECT_EQ("The document does not fit in the memory allowed (48 MB).", Reason(document.Get()));
    budget.Release(40 * kMiB);
  }
}

}  // namespace memory_budget_test
