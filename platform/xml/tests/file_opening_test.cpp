// Documents named by path: the SAX reader's parseURL and the DOM's load refuse at once what is
// not a regular file (a FIFO no one writes, an endless device, a folder) instead of waiting on
// it or reading it to the size limit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/sys/text.h"
#include "platform/xml/dom.h"
#include "platform/xml/sax.h"
#include "testing/hr_matchers.h"
#include "testing/special_files.h"

namespace {

using zelvo::testing::kEndlessDevice;
using zelvo::testing::MakeFifo;
using zelvo::testing::ReturnsPromptly;

const HRESULT kNotRegularFile = HRESULT_FROM_WIN32(ERROR_BAD_FILE_TYPE);

class FileOpeningTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "zelvo-xml-files-XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(pattern.data()));
    folder_ = pattern;
    fifo_ = folder_ + "/pipe.xml";
    ASSERT_TRUE(MakeFifo(fifo_));
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Each path that names no regular file, as a path and as a file:// URL.
  std::vector<std::string> Refused() const {
    return {fifo_, "file://" + fifo_, kEndlessDevice, "file://" + std::string(kEndlessDevice), folder_};
  }

  std::string folder_;
  std::string fifo_;
};

TEST_F(FileOpeningTest, TheSaxReaderRefusesWhatIsNoRegularFile) {
  for (const std::string& url : Refused()) {
    SCOPED_TRACE(url);
    HRESULT hr = S_OK;
    EXPECT_TRUE(ReturnsPromptly(fifo_, [&] {
      ComPtr<ISAXXMLReader> reader;
      ASSERT_HR(S_OK, CreateSaxReader(reader.Out()));
      hr = reader->parseURL(Utf8ToUtf16(url).c_str());
    }));
    EXPECT_HR(kNotRegularFile, hr);
  }
}

TEST_F(FileOpeningTest, TheDomRefusesWhatIsNoRegularFile) {
  for (const std::string& url : Refused()) {
    SCOPED_TRACE(url);
    HRESULT hr = S_OK;
    VARIANT_BOOL ok = VARIANT_TRUE;
    ComPtr<IXMLDOMDocument2> document;
    ASSERT_HR(S_OK, CreateDomDocument(document.Out()));
    EXPECT_TRUE(ReturnsPromptly(
        fifo_, [&] { hr = document->load(Variant(std::u16string_view(Utf8ToUtf16(url))), &ok); }));
    EXPECT_HR(S_FALSE, hr);
    EXPECT_EQ(VARIANT_FALSE, ok);
    ComPtr<IXMLDOMParseError> error;
    ASSERT_HR(S_OK, document->get_parseError(error.Out()));
    LONG code = 0;
    EXPECT_HR(S_OK, error->get_errorCode(&code));
    EXPECT_HR(kNotRegularFile, code);
    Bstr reason;
    EXPECT_HR(S_OK, error->get_reason(reason.Out()));
    EXPECT_EQ(u"The path does not name a regular file.", reason.View());
  }
}

}  // namespace
