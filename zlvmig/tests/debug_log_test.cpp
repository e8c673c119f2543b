// The converter's debug log: its file under the user's state folder, the lines it writes and
// the log it hands them on to.
#include "zlvmig/src/debug_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/sys/text.h"
#include "testing/hr_matchers.h"
#include "testing/scoped_env.h"
#include "zlvmig/tests/manual_fixture.h"

namespace zelvo::zlvmig {
namespace {

using zelvo::testing::ScopedEnv;

TEST(DebugLogPathTest, LiesUnderTheUserSStateFolder) {
  struct Case {
    const char* state;
    const char* home;
    const char* expected;
  } cases[] = {
      {"/var/state", "/home/ana", "/var/state/zelvo/migrationdebug.log"},
      {"relative", "/home/ana", "/home/ana/.local/state/zelvo/migrationdebug.log"},
      {nullptr, "/home/ana", "/home/ana/.local/state/zelvo/migrationdebug.log"},
      {nullptr, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    ScopedEnv state("XDG_STATE_HOME", c.state);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(c.expected, DefaultDebugLogPath());
  }
}

// Records the lines it gets.
class RecordingLog final : public ComObject<RecordingLog, IZDebug> {
 public:
  HRESULT STDMETHODCALLTYPE SetDebugLog(IZDebug*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE DebugLog(BSTR message) override {
    lines.push_back(Utf16ToUtf8(std::u16string_view(message, SysStringLen(message))));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetDebugFile(BSTR) override { return S_OK; }
  std::vector<std::string> lines;
};

class DebugLogTest : public testing::ManualFolderTest {};

TEST_F(DebugLogTest, WritesEachLineToTheFileAndToTheAttachedLog) {
  ComPtr<CZLVDebugLog> log;
  ASSERT_HR(S_OK, CZLVDebugLog::Create(&log));
  ComPtr<RecordingLog> next;
  ASSERT_HR(S_OK, RecordingLog::Create(&next));
  const std::string file = root_ + "/state/zelvo/migrationdebug.log";
  ASSERT_HR(S_OK, log->SetDebugFile(Bstr(Utf8ToUtf16(file)).Get()));
  ASSERT_HR(S_OK, log->SetDebugLog(next.Get()));
  EXPECT_HR(E_INVALIDARG, log->SetDebugLog(log.Get()));
  const std::u16string long_line(1500, u'x');
  for (const std::u16string& line : {std::u16string(u"begin: CZZLVConvert::Conversión"), long_line})
    EXPECT_HR(S_OK, log->DebugLog(Bstr(line).Get()));

  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ("begin: CZZLVConvert::Conversión\n" + std::string(1024, 'x') + "\n", text.str());
  ASSERT_EQ(2u, next->lines.size());
  EXPECT_EQ(1024u, next->lines[1].size());

  // Without a file, lines still reach the attached log; a file that cannot be made is an error.
  ASSERT_HR(S_OK, log->SetDebugFile(nullptr));
  EXPECT_HR(S_OK, log->DebugLog(Bstr(u"sin archivo").Get()));
  EXPECT_EQ("sin archivo", next->lines.back());
  // The file kept open between lines is let go with its name: a line after another file was
  // set goes to that file only.
  const std::string second = root_ + "/state/zelvo/second.log";
  ASSERT_HR(S_OK, log->SetDebugFile(Bstr(Utf8ToUtf16(second)).Get()));
  EXPECT_HR(S_OK, log->DebugLog(Bstr(u"segundo").Get()));
  const auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  };
  EXPECT_EQ("segundo\n", read(second));
  EXPECT_EQ(text.str(), read(file));
  std::ofstream(root_ + "/plain") << "x";
  EXPECT_HR(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND),
            log->SetDebugFile(Bstr(Utf8ToUtf16(root_ + "/plain/sub/log")).Get()));
}

TEST_F(DebugLogTest, RunsAfterRunsKeepTwoFilesWithinTheLimit) {
  const std::string file = root_ + "/state/zelvo/migrationdebug.log";
  const std::string older = file + kOlderDebugLogSuffix;
  const auto size_of = [](const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? uintmax_t{0} : size;
  };
  const auto last_line = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    std::string last;
    while (std::getline(in, line)) last = line;
    return last;
  };
  // A file left by earlier runs a little short of the limit: the first line that would pass it
  // moves it to the older name.
  std::filesystem::create_directories(root_ + "/state/zelvo");
  std::ofstream(file, std::ios::binary) << std::string(kDebugLogLimit - 6, 'a') << "\n";
  std::ofstream(older, std::ios::binary) << "la más vieja\n";
  const std::u16string line(1000, u'x');
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    // Every run makes its own log object, as the converter does.
    ComPtr<CZLVDebugLog> log;
    ASSERT_HR(S_OK, CZLVDebugLog::Create(&log));
    ASSERT_HR(S_OK, log->SetDebugFile(Bstr(Utf8ToUtf16(file)).Get()));
    ASSERT_HR(S_OK, log->DebugLog(Bstr(u"inicio " + Utf8ToUtf16(std::to_string(run))).Get()));
    if (run == 0) {
      EXPECT_EQ(kDebugLogLimit - 5, size_of(older));
      EXPECT_EQ(std::string("inicio 0\n").size(), size_of(file));
    }
    // Far more than one file holds: the lines go on into a new file each time one is full.
    for (size_t written = 0; written < 2 * kDebugLogLimit + kDebugLogLimit / 3; written += line.size() + 1)
      ASSERT_HR(S_OK, log->DebugLog(Bstr(line).Get()));
    ASSERT_HR(S_OK, log->DebugLog(Bstr(u"fin " + Utf8ToUtf16(std::to_string(run))).Get()));
    EXPECT_GE(kDebugLogLimit, size_of(file));
    EXPECT_GE(kDebugLogLimit, size_of(older));
    EXPECT_LT(kDebugLogLimit / 4, size_of(older));
    EXPECT_EQ("fin " + std::to_string(run), last_line(file));
  }
  EXPECT_FALSE(std::filesystem::exists(file + ".2"));
}

// Hands every line on to the log attached to it, as a log of another kind may.
class ForwardingLog final : public ComObject<ForwardingLog, IZDebug> {
 public:
  HRESULT STDMETHODCALLTYPE SetDebugLog(IZDebug* log) override {
    next = ComPtr<IZDebug>(log);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DebugLog(BSTR message) override {
    ++lines;
    return next ? next->DebugLog(message) : S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetDebugFile(BSTR) override { return S_OK; }
  ComPtr<IZDebug> next;
  int lines = 0;
};

TEST_F(DebugLogTest, AChainThatLeadsBackIsRefusedAndALineGoesRoundOnce) {
  ComPtr<CZLVDebugLog> a, b, c;
  ASSERT_HR(S_OK, CZLVDebugLog::Create(&a));
  ASSERT_HR(S_OK, CZLVDebugLog::Create(&b));
  ASSERT_HR(S_OK, CZLVDebugLog::Create(&c));
  ASSERT_HR(S_OK, a->SetDebugLog(b.Get()));
  ASSERT_HR(S_OK, b->SetDebugLog(c.Get()));
  EXPECT_HR(E_INVALIDARG, b->SetDebugLog(a.Get()));
  EXPECT_HR(E_INVALIDARG, c->SetDebugLog(a.Get()));
  EXPECT_HR(E_INVALIDARG, c->SetDebugLog(b.Get()));
  // Detaching in the middle lets the end lead to the start again.
  ASSERT_HR(S_OK, b->SetDebugLog(nullptr));
  EXPECT_HR(S_OK, c->SetDebugLog(a.Get()));
  ASSERT_HR(S_OK, c->SetDebugLog(nullptr));
  ASSERT_HR(S_OK, a->SetDebugLog(nullptr));

  // A log of another kind cannot be walked; one that hands the line back ends the round.
  ComPtr<ForwardingLog> other;
  ASSERT_HR(S_OK, ForwardingLog::Create(&other));
  const std::string file = root_ + "/round.log";
  ASSERT_HR(S_OK, a->SetDebugFile(Bstr(Utf8ToUtf16(file)).Get()));
  ASSERT_HR(S_OK, a->SetDebugLog(other.Get()));
  ASSERT_HR(S_OK, other->SetDebugLog(a.Get()));
  EXPECT_HR(S_OK, a->DebugLog(Bstr(u"una vuelta").Get()));
  EXPECT_EQ(1, other->lines);
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ("una vuelta\n", text.str());
  ASSERT_HR(S_OK, other->SetDebugLog(nullptr));
}

}  // namespace
}  // namespace zelvo::zlvmig
