// zlvmanual: build, dump and build again give the same bytes; descriptions it cannot build are
// refused with a message; JSON is read strictly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "zlvmig/src/json.h"
#include "zlvmig/src/manual_format.h"
#include "zlvmig/tests/manual_fixture.h"

namespace zelvo::zlvmig {
namespace {

using testing::ManualFolderTest;

// Reads in binary mode so that the comparisons see the stored bytes unchanged. A file that cannot
// be opened gives an empty string, not an error, so two missing files would compare equal.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Pastes the arguments unquoted into a shell command, so a "> file" among them redirects the
// tool's output, while spaces in a path would split it. Messages on stderr are dropped; a test
// that needs their wording calls the builder directly.
int RunTool(const std::string& arguments) {
  const std::string command = std::string(ZLVMANUAL_PATH) + " " + arguments + " 2>/dev/null";
  return WEXITSTATUS(std::system(command.c_str()));
}

class ZlvmanualTest : public ManualFolderTest {};

TEST_F(ZlvmanualTest, BuildDumpBuildGivesTheSameBytes) {
  const std::string first = root_ + "/first", second = root_ + "/second";
  ASSERT_EQ(0, RunTool(std::string("build ") + ZLVMIG_SAMPLE_MANUAL + " " + first));
  ASSERT_EQ(0, RunTool("dump " + first + " > " + root_ + "/dump.json"));
  ASSERT_EQ(0, RunTool("build " + root_ + "/dump.json " + second));
  const std::string database = "/ZELVO" + std::string(kDatabaseSuffix);
  const std::string bytes = ReadAll(first + database);
  // Without this the comparison below would also hold if neither build had written a database.
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes, ReadAll(second + database));
  EXPECT_EQ(ReadAll(first + "/infgral.dat"), ReadAll(second + "/infgral.dat"));
  // The dump of the second is the dump of the first.
  ASSERT_EQ(0, RunTool("dump " + second + " > " + root_ + "/dump2.json"));
  EXPECT_EQ(ReadAll(root_ + "/dump.json"), ReadAll(root_ + "/dump2.json"));
  // Building over an existing manual replaces it.
  ASSERT_EQ(0, RunTool("build " + root_ + "/dump.json " + first));
  EXPECT_EQ(bytes, ReadAll(first + database));
}

// Exit code 2 stands for a wrong command line, 1 for a well-formed command whose input cannot be
// used.
TEST_F(ZlvmanualTest, UsageAndUnreadableInputFail) {
  EXPECT_EQ(2, RunTool(""));
  EXPECT_EQ(2, RunTool("rebuild a b"));
  EXPECT_EQ(1, RunTool("build " + root_ + "/missing.json " + root_ + "/m"));
  EXPECT_EQ(1, RunTool("dump " + root_));
  // A folder is no description, nor is a file larger than any description may be.
  EXPECT_EQ(1, RunTool("build " + root_ + " " + root_ + "/m"));
  const std::string huge = root_ + "/huge.json";
  // The temporary stream closes at the end of this statement, so the two bytes are on file before
  // the resize sets the length to 67,108,865, one byte past 64 MiB.
  std::ofstream(huge) << "{}";
  std::filesystem::resize_file(huge, (std::uintmax_t{64} << 20) + 1);
  EXPECT_EQ(1, RunTool("build " + huge + " " + root_ + "/m"));
  EXPECT_FALSE(std::filesystem::exists(root_ + "/m/ZELVO.zlvdb"));
}

// A description refused leaves nothing behind: no folder made for it, nothing in a folder
// that was there.
TEST_F(ZlvmanualTest, ARefusedDescriptionLeavesNothingBehind) {
  const std::string bad = root_ + "/bad.json";
  // The cases fail for different reasons: a top level that is no object, an id used twice, a file
  // name leading out of the folder, and JSON that ends too early.
  for (const char* json : {"[]", R"({"records": [{"id": "a", "version": 1}, {"id": "a", "version": 2}]})",
                           R"({"files": {"../escape": "x"}})", "{"}) {
    SCOPED_TRACE(json);
    std::ofstream(bad, std::ios::trunc) << json;
    EXPECT_EQ(1, RunTool("build " + bad + " " + root_ + "/new"));
    EXPECT_FALSE(std::filesystem::exists(root_ + "/new"));
    // From the second case on the folder already exists; create_directory then just returns false,
    // and the same folder serves again.
    std::filesystem::create_directory(root_ + "/there");
    EXPECT_EQ(1, RunTool("build " + bad + " " + root_ + "/there"));
    EXPECT_TRUE(std::filesystem::is_empty(root_ + "/there"));
  }
}

// A build refused after it wrote into the folder it made (the file-size limit stops the
// manual's database midway) removes what it wrote, and the folder.
TEST_F(ZlvmanualTest, ABuildStoppedMidwayRemovesTheFolderItMade) {
  const std::string folder = root_ + "/midway";
  // Ignoring XFSZ is inherited by the tool, so a write past the limit fails with an error it can
  // handle instead of a signal that kills it before it can tidy up. Trap and limit hold only in
  // the shell started here, not in the test process.
  const std::string command = "trap '' XFSZ; ulimit -f 4; " + std::string(ZLVMANUAL_PATH) + " build " +
                              ZLVMIG_SAMPLE_MANUAL + " " + folder + " 2>/dev/null";
  EXPECT_EQ(1, WEXITSTATUS(std::system(command.c_str())));
  EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(ZlvmanualTest, DescriptionsThatCannotBeBuiltAreRefusedWithAMessage) {
  // The message is a fragment to be found in the error, not its whole text. Records are numbered
  // from 1: "Привет" stands in the second record and is reported at its first letter, U+041F. In
  // the "ok", "日本" case the first line passes and the second is refused at U+65E5.
  struct Case {
    const char* json;
    const char* message;
  } cases[] = {
      {R"([])", "not an object"},
      {R"({"records": [{"id": "a", "version": 1}, {"id": "a", "version": 2}]})", "used twice"},
      {R"({"records": [{"address": 5, "version": 1}, {"address": 5, "version": 2}]})", "used twice"},
      {R"({"records": [{"version": 1}], "sets": [{"set": 20000, "owner": "nobody", "members": []}]})",
       "unknown id"},
      {R"({"records": [{"type": 10024, "hex": "0g"}]})", "bad hex"},
      {R"({"records": [{"object": {"type": 70000, "group": 0}}]})", "type and group"},
      {R"({"records": [{"lines": {"owner": 1, "set": 19999, "text": []}}]})", "without a set"},
      {R"({"files": {"../escape": "x"}})", "cannot be written"},
      {R"({"files": {"ZELVO.zlvdb": "x"}})", "cannot be written"},
      {R"({"records": [{"type": 1, "fields": [{"at": 0, "u64": 1}]}]})", "no known kind"},
      {R"({"records": [{"object": {"type": 1, "group": 0, "name": "A"}}],
           "keys": [{"field": 53, "hex": "0001", "address": 1}]})",
       "two keys in field 53"},
      // Names and texts outside Windows-1252 are refused, the record named, never stored as "?".
      {R"({"records": [{"version": 1}, {"id": "ru", "object": {"type": 1, "group": 0, "name": "Привет"}}]})",
       "record 2 (\"ru\"): U+041F is not a character of Windows-1252"},
      {R"({"records": [{"object": {"type": 1, "group": 0, "name": "A", "responsible": "Łukasz"}}]})",
       "record 1: U+0141"},
      {R"({"records": [{"version": 1}, {"lines": {"owner": 1, "set": 20004, "text": ["ok", "日本"]}}]})",
       "record 2: U+65E5"},
      {R"({"records": [{"id": "o", "version": 1}, {"text": {"owner": "o", "rtf": "{\\rtf1 Ωmega}"}}]})",
       "record 2: U+03A9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    // Declared anew for each case, so a message left by an earlier one cannot satisfy the search.
    std::string error;
    EXPECT_FALSE(BuildManualFromText(c.json, root_, &error));
    EXPECT_NE(std::string::npos, error.find(c.message)) << error;
  }
  EXPECT_FALSE(std::filesystem::exists(root_ + "/../escape"));
}

TEST(JsonTest, ParsesStrictlyAndWritesBack) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {R"({"a": [1, -2, "x\u00e9\ud83d\ude00"], "b": {"c": null, "d": true}})", true},
      {"9223372036854775807", true},
      {"-9223372036854775808", true},
      {"9223372036854775808", false},
      {"1.5", false},
      {R"("\ud83d")", false},
      {R"({"a" 1})", false},
      {"[1, 2", false},
      {"\"tab\there\"", false},
      {"{} x", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    JsonValue value;
    std::string error;
    EXPECT_EQ(c.ok, ParseJson(c.text, &value, &error)) << error;
  }
  // Nesting is bounded, not recursive without end.
  const std::string deep = std::string(kMaxJsonDepth + 2, '[') + std::string(kMaxJsonDepth + 2, ']');
  JsonValue value;
  std::string error;
  // The brackets balance, so depth is the only ground for refusal, and the message is checked to
  // confirm it.
  EXPECT_FALSE(ParseJson(deep, &value, &error));
  EXPECT_NE(std::string::npos, error.find("deeply"));

  // So is the number of values, whatever their nesting: each value, object and array counts.
  struct Bound {
    // "[0, 0, 0]" counts as 4, the array and its three numbers; the nested objects count as 3,
    // since the keys "a" and "b" are not values. Each is tried at its exact count and one below.
    const char* text;
    size_t max_values;
    bool ok;
  } bounds[] = {
      {"[0, 0, 0]", 4, true},
      {"[0, 0, 0]", 3, false},
      {R"({"a": {"b": []}})", 3, true},
      {R"({"a": {"b": []}})", 2, false},
      {"7", 0, false},
  };
  for (const Bound& b : bounds) {
    SCOPED_TRACE(b.text);
    EXPECT_EQ(b.ok, ParseJson(b.text, &value, &error, b.max_values)) << error;
    if (!b.ok) {
      EXPECT_NE(std::string::npos, error.find("too many values"));
    }
  }

  ASSERT_TRUE(ParseJson(R"({"a": [1, 2], "s": "é\"\n", "o": {}})", &value, &error));
  JsonValue again;
  ASSERT_TRUE(ParseJson(WriteJson(value), &again, &error)) << WriteJson(value);
  // Equal output alone would not show a character lost in the first writing, as both sides would
  // lack it; the string is therefore also compared with its literal below.
  EXPECT_EQ(WriteJson(value), WriteJson(again));
  EXPECT_EQ("é\"\n", again.Find("s")->string());
}

}  // namespace
}  // namespace zelvo::zlvmig
