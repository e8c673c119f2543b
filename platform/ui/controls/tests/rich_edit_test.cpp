// The rich edit as plain text: streaming in and out through callbacks, the modified flag, the
// text limit, the event mask and the extended selection.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/ui/controls.h"
#include "platform/ui/controls/tests/notification_log.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/testing/ui_test_env.h"

namespace zelvo::ui::testing {
namespace {

// The expected notification lines spell this number out as "1137 ...", so the two must change
// together.
constexpr int kEditId = 1137;

// A source of bytes handed out in pieces of at most `piece` bytes; `lie` adds that many to
// the count reported (a careless callback); `fail_after` stops with an error after that many
// calls.
struct Source {
  // The tests fill this struct by position, so the order of the fields matters.
  std::string bytes;
  size_t at = 0;
  LONG piece = 4096;
  LONG lie = 0;
  int calls = 0;
  // Negative means the source does not fail.
  int fail_after = -1;

  // The cookie is the address of the Source, which must outlive the EM_STREAMIN call. A non-zero
  // result is an error code that the tests expect back in dwError; zero bytes with a zero result
  // marks the end.
  static DWORD Read(DWORD_PTR cookie, BYTE* buffer, LONG size, LONG* done) {
    auto* source = reinterpret_cast<Source*>(cookie);
    // Tested before the call is counted, so fail_after 2 allows two good reads: "abcdef" in pieces
    // of 2 hands over "ab" and "cd", then fails.
    if (source->fail_after >= 0 && source->calls >= source->fail_after) return 0x80030103;  // a read fault
    ++source->calls;
    LONG n = static_cast<LONG>(std::min<size_t>({source->bytes.size() - source->at, static_cast<size_t>(size),
                                                 static_cast<size_t>(source->piece)}));
    std::memcpy(buffer, source->bytes.data() + source->at, static_cast<size_t>(n));
    // Moves on by the bytes really copied, not by the count reported. The lie is added only when
    // something was copied, so the end is still reported as 0 and the stream can finish.
    source->at += static_cast<size_t>(n);
    *done = n > 0 ? n + source->lie : 0;
    return 0;
  }
};

// A sink that takes at most `piece` bytes a call and fails after `fail_after` calls.
struct Sink {
  // Filled by position in the tests, like Source.
  std::string bytes;
  LONG piece = 1 << 20;
  int calls = 0;
  int fail_after = -1;

  static DWORD Write(DWORD_PTR cookie, BYTE* buffer, LONG size, LONG* done) {
    auto* sink = reinterpret_cast<Sink*>(cookie);
    if (sink->fail_after >= 0 && sink->calls >= sink->fail_after) return 0x80030070;  // a full medium
    ++sink->calls;
    // May take less than it was offered; the control then has to offer the remainder again, or the
    // byte-at-a-time case would lose text.
    LONG n = std::min(size, sink->piece);
    sink->bytes.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
    *done = n;
    return 0;
  }
};

std::u16string TextOf(HWND window) {
  // One unit more than the length leaves room for the terminator, which the resize to the returned
  // count cuts off again.
  std::u16string text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, u'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

// For a child window the menu argument carries the control id, which comes back in the low word of
// WM_COMMAND.
HWND MakeRichEdit(HWND parent, DWORD style = ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL) {
  return CreateWindowExW(WS_EX_CLIENTEDGE, RICHEDIT_CLASSA, u"", WS_CHILD | WS_VISIBLE | style, 5, 5, 200, 120, parent,
                         reinterpret_cast<HMENU>(static_cast<intptr_t>(kEditId)), nullptr, nullptr);
}

// Low byte first, as SF_UNICODE streams expect: U+00D1 becomes D1 00.
std::string Utf16Bytes(std::u16string_view text) {
  std::string bytes;
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

TEST(RichEditTest, StreamInReadsUntilTheSourceEndsFailsOrTheLimitIsReached) {
  struct Case {
    const char* name;
    WPARAM format;
    std::string bytes;
    LONG piece;
    LONG lie;
    int fail_after;
    LPARAM limit;  // EM_EXLIMITTEXT; 0: left as created
    std::u16string text;
    // Characters taken, with a line end counted as one: the first case is 4+1+3+1+3+1+4 = 17
    // although it has 18 bytes. -1 marks the case where the count is only bounded.
    LRESULT answer;
    DWORD error;
  };
  // Pieces of 2 split "a\r\nb" into "a\r" and "\nb", which must still make one line end. Pieces of
  // 3 cut UTF-16 units in half, so the odd byte has to wait for the next read.
  const Case kCases[] = {
      {"ANSI lines of each kind", SF_TEXT, "caf\xE9\r\nuno\rdos\ntres", 4096, 0, -1, 0,
       u"caf\u00E9\r\nuno\r\ndos\r\ntres", 17, 0},
      {"a line end split between pieces", SF_TEXT, "a\r\nb", 2, 0, -1, 0, u"a\r\nb", 3, 0},
      {"UTF-16 in odd pieces", SF_TEXT | SF_UNICODE, Utf16Bytes(u"\u00D1and\u00FA\r\nx"), 3, 0, -1, 0,
       u"\u00D1and\u00FA\r\nx", 7, 0},
      {"a callback reporting more than it was given", SF_TEXT, std::string(10, 'z'), 4, 5000, -1, 0, u"", -1, 0},
      {"a source that fails keeps what came before", SF_TEXT, "abcdef", 2, 0, 2, 0, u"abcd", 4, 0x80030103},
      {"cut at the limit", SF_TEXT, "0123456789abc", 4096, 0, -1, 10, u"0123456789", 10, 0},
      {"formatted text is not read", SF_RTF, "{\\rtf1 x}", 4096, 0, -1, 0, u"before", 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    HWND edit = MakeRichEdit(recorder.CreateTop(300, 200));
    // Text already there shows whether a stream replaced it; the SF_RTF case expects it untouched.
    SetWindowTextW(edit, u"before");
    if (c.limit) SendMessageW(edit, EM_EXLIMITTEXT, 0, c.limit);
    Source source{c.bytes, 0, c.piece, c.lie, 0, c.fail_after};
    // The 12345 is a leftover value that the control must overwrite with 0 when nothing fails.
    EDITSTREAM stream{reinterpret_cast<DWORD_PTR>(&source), 12345, &Source::Read};
    LRESULT answer = SendMessageW(edit, EM_STREAMIN, c.format, reinterpret_cast<LPARAM>(&stream));
    if (c.answer >= 0) {
      EXPECT_EQ(answer, c.answer);
      EXPECT_EQ(TextOf(edit), c.text);
    } else {
      // Whatever was reported, no more than the bytes handed over were taken.
      EXPECT_LE(static_cast<size_t>(answer), c.bytes.size());
      std::u16string text = TextOf(edit);
      // The source holds nothing but z, so any other character would have come from beyond the
      // bytes handed over.
      EXPECT_EQ(text, std::u16string(text.size(), u'z'));
    }
    EXPECT_EQ(stream.dwError, c.error);
    // Holds in every case, also after a failed read and after a format that was refused.
    EXPECT_EQ(SendMessageW(edit, EM_GETMODIFY, 0, 0), FALSE);
  }
}

TEST(RichEditTest, StreamInStopsReadingAtTheDefaultLimit) {
  Recorder recorder;
  HWND edit = MakeRichEdit(recorder.CreateTop(300, 200));
  EXPECT_EQ(SendMessageW(edit, EM_GETLIMITTEXT, 0, 0), 32767);
  // A source far longer than the limit is not read to its end.
  Source source{std::string(1 << 22, 'k')};
  EDITSTREAM stream{reinterpret_cast<DWORD_PTR>(&source), 0, &Source::Read};
  EXPECT_EQ(SendMessageW(edit, EM_STREAMIN, SF_TEXT, reinterpret_cast<LPARAM>(&stream)), 32767);
  // Eight pieces of 4096 bytes already cover the limit. The bound leaves room for some reading
  // ahead, yet stays far below the 4194304 bytes on offer.
  EXPECT_LT(source.at, size_t{100000});
  EXPECT_EQ(GetWindowTextLengthW(edit), 32767);

  // With the limit lifted, a long text goes in whole and comes out the same.
  SendMessageW(edit, EM_EXLIMITTEXT, 0, -1);
  std::string long_text;
  // Makes 248890 bytes: 20000 lines of 8 fixed characters, plus 88890 digits.
  for (int i = 0; i < 20000; ++i) long_text += "linea " + std::to_string(i) + "\r\n";
  Source whole{long_text};
  // Without SFF_SELECTION the stream replaces the whole text, so none of the k's may remain in
  // what is written out below.
  stream = EDITSTREAM{reinterpret_cast<DWORD_PTR>(&whole), 0, &Source::Read};
  SendMessageW(edit, EM_STREAMIN, SF_TEXT, reinterpret_cast<LPARAM>(&stream));
  Sink sink;
  stream = EDITSTREAM{reinterpret_cast<DWORD_PTR>(&sink), 0, &Sink::Write};
  EXPECT_EQ(SendMessageW(edit, EM_STREAMOUT, SF_TEXT, reinterpret_cast<LPARAM>(&stream)),
            static_cast<LRESULT>(long_text.size()));
  EXPECT_EQ(sink.bytes, long_text);
}

TEST(RichEditTest, StreamOutWritesLinesWithCrLfInTheFormatAsked) {
  struct Case {
    const char* name;
    WPARAM format;
    LONG piece;
    int fail_after;
    std::string bytes;
    // Counts characters, with CR LF as two, unlike the count from EM_STREAMIN. The UTF-16 case
    // answers 6 for 12 bytes.
    LRESULT answer;
    DWORD error;
  };
  // U+4E2D has no place in the ANSI code page and comes out as "?". The failing sink takes 2 bytes
  // on its one good call, so the answer is 2.
  const Case kCases[] = {
      {"ANSI", SF_TEXT, 1 << 20, -1, "a\xE9?\r\nb", 6, 0},
      {"ANSI a byte at a time", SF_TEXT, 1, -1, "a\xE9?\r\nb", 6, 0},
      {"UTF-16", SF_TEXT | SF_UNICODE, 1 << 20, -1, Utf16Bytes(u"a\u00E9\u4E2D\r\nb"), 6, 0},
      {"a sink that fails", SF_TEXT, 2, 1, "a\xE9", 2, 0x80030070},
      {"the selection alone", SF_TEXT | SFF_SELECTION, 1 << 20, -1, "\xE9?\r\n", 4, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    HWND edit = MakeRichEdit(recorder.CreateTop(300, 200));
    SetWindowTextW(edit, u"a\u00E9\u4E2D\nb");
    // Positions count the line end as one, so 1 to 4 covers U+00E9, U+4E2D and the line end. The
    // range is set in every case, which shows that it matters only with SFF_SELECTION.
    CHARRANGE range{1, 4};
    SendMessageW(edit, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
    Sink sink{{}, c.piece, 0, c.fail_after};
    EDITSTREAM stream{reinterpret_cast<DWORD_PTR>(&sink), 0, &Sink::Write};
    EXPECT_EQ(SendMessageW(edit, EM_STREAMOUT, c.format, reinterpret_cast<LPARAM>(&stream)), c.answer);
    EXPECT_EQ(sink.bytes, c.bytes);
    EXPECT_EQ(stream.dwError, c.error);
  }
}

// Every byte of the code page but NUL and the line ends comes out as it went in; the no-break
// space (0xA0) too, which Qt's own plain text would make a space.
TEST(RichEditTest, StreamedBytesComeOutAsTheyWentIn) {
  Recorder recorder;
  HWND edit = MakeRichEdit(recorder.CreateTop(300, 200));
  Source source;
  for (int b = 1; b < 256; ++b) {
    // A lone CR or LF would come back as CR LF and break the byte comparison.
    if (b != '\r' && b != '\n') source.bytes += static_cast<char>(b);
  }
  source.bytes += "\r\nfin\xA0\r\n";
  EDITSTREAM in{reinterpret_cast<DWORD_PTR>(&source), 0, &Source::Read};
  SendMessageW(edit, EM_STREAMIN, SF_TEXT, reinterpret_cast<LPARAM>(&in));
  Sink sink;
  EDITSTREAM out{reinterpret_cast<DWORD_PTR>(&sink), 0, &Sink::Write};
  SendMessageW(edit, EM_STREAMOUT, SF_TEXT, reinterpret_cast<LPARAM>(&out));
  EXPECT_EQ(source.bytes, sink.bytes);
  const std::u16string text = TextOf(edit);
  // Checks the text held in between as well: the last six units are f, i, n, U+00A0, CR and LF.
  EXPECT_EQ(u"fin\u00A0\r\n", text.substr(text.size() - 6));
}

TEST(RichEditTest, ModifiedFlagAndChangeNotificationsFollowTheEventMask) {
  struct Case {
    const char* name;
    DWORD mask;
    std::vector<std::string> heard_typing;
  };
  // Two characters are typed, so each enabled notification is expected twice, with EN_UPDATE
  // before its EN_CHANGE.
  const Case kCases[] = {
      {"no mask: nothing", ENM_NONE, {}},
      {"ENM_CHANGE", ENM_CHANGE, {"1137 EN_CHANGE", "1137 EN_CHANGE"}},
      {"ENM_CHANGE | ENM_UPDATE",
       ENM_CHANGE | ENM_UPDATE,
       {"1137 EN_UPDATE", "1137 EN_CHANGE", "1137 EN_UPDATE", "1137 EN_CHANGE"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    NotificationLog log(recorder);
    HWND edit = MakeRichEdit(recorder.CreateTop(300, 200));
    // The answer is the previous mask, which shows that a new control starts with ENM_NONE.
    EXPECT_EQ(SendMessageW(edit, EM_SETEVENTMASK, 0, static_cast<LPARAM>(c.mask)), ENM_NONE);
    Source source{"texto"};
    EDITSTREAM stream{reinterpret_cast<DWORD_PTR>(&source), 0, &Source::Read};
    SendMessageW(edit, EM_STREAMIN, SF_TEXT, reinterpret_cast<LPARAM>(&stream));
    EXPECT_EQ(SendMessageW(edit, EM_GETMODIFY, 0, 0), FALSE);
    SetFocus(edit);
    // Puts the caret after "texto", so that the typed letters land at the end.
    SendMessageW(edit, EM_SETSEL, 5, 5);
    PumpUntilIdle();
    // Drops whatever streaming and focusing caused, leaving only the lines that typing brings.
    log.Take();
    SyntheticType(u"ab");
    PumpUntilIdle();
    std::vector<std::string> heard;
    // Focus changes depend on the desktop and not on the event mask, so they are left out.
    for (const std::string& line : log.Take())
      if (line.find("FOCUS") == std::string::npos) heard.push_back(line);
    EXPECT_EQ(heard, c.heard_typing);
    EXPECT_EQ(TextOf(edit), u"textoab");
    // The flag is set even under ENM_NONE, where no notification was heard.
    EXPECT_EQ(SendMessageW(edit, EM_GETMODIFY, 0, 0), TRUE);
    SendMessageW(edit, EM_SETMODIFY, FALSE, 0);
    EXPECT_EQ(SendMessageW(edit, EM_GETMODIFY, 0, 0), FALSE);
  }
}

TEST(RichEditTest, TypingAndReplacingStopAtTheLimit) {
  Recorder recorder;
  NotificationLog log(recorder);
  HWND edit = MakeRichEdit(recorder.CreateTop(300, 200));
  SendMessageW(edit, EM_EXLIMITTEXT, 0, 6);
  SetWindowTextW(edit, u"abcd");
  SetFocus(edit);
  SendMessageW(edit, EM_SETSEL, 4, 4);
  PumpUntilIdle();
  log.Take();
  SyntheticType(u"xyz");
  PumpUntilIdle();
  EXPECT_EQ(TextOf(edit), u"abcdxy");
  // Two of the three letters fit, and the refused z brings a single EN_MAXTEXT. No event mask was
  // set, so this notification does not need one, and no EN_CHANGE appears.
  EXPECT_EQ(log.Take(), std::vector<std::string>{"1137 EN_MAXTEXT"});
  // A replacement of a selection counts the selection out first.
  SendMessageW(edit, EM_SETSEL, 0, 2);
  // Taking out "ab" leaves 4 of 6 characters, so only "12" of "1234" goes in. The notification is
  // expected as soon as the call returns, without pumping.
  SendMessageW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(u"1234"));
  EXPECT_EQ(TextOf(edit), u"12cdxy");
  EXPECT_EQ(log.Take(), std::vector<std::string>{"1137 EN_MAXTEXT"});
  EXPECT_EQ(SendMessageW(edit, EM_GETLIMITTEXT, 0, 0), 6);
  // Zero sets the limit to 65536; it neither lifts it, as -1 does in the default limit test, nor
  // restores the initial 32767.
  SendMessageW(edit, EM_EXLIMITTEXT, 0, 0);
  EXPECT_EQ(SendMessageW(edit, EM_GETLIMITTEXT, 0, 0), 65536);
}

TEST(RichEditTest, SelectionCountsALineEndAsOneCharacter) {
  Recorder recorder;
  HWND edit = MakeRichEdit(recorder.CreateTop(300, 200));
  SetWindowTextW(edit, u"uno\r\ndos");
  EXPECT_EQ(GetWindowTextLengthW(edit), 8);
  struct Case {
    CHARRANGE set;
    CHARRANGE got;
  };
  // The cases share one edit and build on each other: the last one expects 7 because the case
  // before it left the selection ending there.
  const Case kCases[] = {
      {{0, -1}, {0, 7}},   // everything
      {{2, 5}, {2, 5}},    // across the line end
      {{4, 99}, {4, 7}},   // past the end: to the end
      {{-1, 3}, {7, 7}},   // cpMin -1: the selection goes, the caret stays at its end
  };
  for (const Case& c : kCases) {
    SendMessageW(edit, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&c.set));
    CHARRANGE got{};
    SendMessageW(edit, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&got));
    EXPECT_EQ(got.cpMin, c.got.cpMin);
    EXPECT_EQ(got.cpMax, c.got.cpMax);
  }
  char16_t text[16] = {};
  TEXTRANGEW range{{2, 5}, text};
  // Three characters are copied, with the line end as a lone CR, while the window text above
  // counts it as CR LF.
  EXPECT_EQ(SendMessageW(edit, EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&range)), 3);
  EXPECT_EQ(std::u16string(text), u"o\rd");
  EXPECT_EQ(SendMessageW(edit, EM_GETLINECOUNT, 0, 0), 2);

  const std::string png = UiTestOutputDir() + "/rich_edit.png";
  // Only the saving is checked; the picture itself is not compared with anything.
  ASSERT_TRUE(SaveWindowScreenPng(GetParent(edit), png.c_str()));
}

// A text control may load its text into a hidden pop-up edit before it is placed, and take the
// edit in as its child when it is.
TEST(RichEditTest, LoadedAsAHiddenPopUpThenMadeAChild) {
  Recorder recorder;
  HWND host = recorder.CreateTop(300, 200);
  // No owner, no size and no WS_VISIBLE: the control has to take in text before it has a place on
  // screen.
  HWND edit = CreateWindowExW(WS_EX_CLIENTEDGE, RICHEDIT_CLASSA, u"",
                              WS_POPUP | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL, 0, 0, 0, 0, nullptr, nullptr,
                              nullptr, nullptr);
  ASSERT_NE(edit, nullptr);
  Source source{"Texto del objeto\r\nsegunda l\xEDnea"};
  EDITSTREAM stream{reinterpret_cast<DWORD_PTR>(&source), 0, &Source::Read};
  SendMessageW(edit, EM_STREAMIN, SF_TEXT, reinterpret_cast<LPARAM>(&stream));
  SendMessageW(edit, EM_SETMODIFY, FALSE, 0);
  EXPECT_FALSE(IsWindowVisible(edit));

  LONG_PTR style = GetWindowLongPtrW(edit, GWL_STYLE);
  // SetParent leaves these style bits alone, so WS_POPUP must be exchanged for WS_CHILD before it
  // is called. The other bits, such as ES_MULTILINE, are kept.
  SetWindowLongPtrW(edit, GWL_STYLE, (style & ~static_cast<LONG_PTR>(WS_POPUP)) | WS_CHILD | WS_VISIBLE);
  SetParent(edit, host);
  // The pop-up was created 0 by 0, so it needs a size before there is anything to see.
  MoveWindow(edit, 0, 0, 300, 200, TRUE);
  ShowWindow(edit, SW_SHOW);
  PumpUntilIdle();
  EXPECT_TRUE(IsWindowVisible(edit));
  EXPECT_EQ(GetParent(edit), host);
  // The text and the cleared modified flag must both survive the change of style and parent.
  EXPECT_EQ(TextOf(edit), u"Texto del objeto\r\nsegunda l\u00EDnea");
  EXPECT_EQ(SendMessageW(edit, EM_GETMODIFY, 0, 0), FALSE);
  const std::string png = UiTestOutputDir() + "/rich_edit_child.png";
  ASSERT_TRUE(SaveWindowScreenPng(host, png.c_str()));
}

}  // namespace
}  // namespace zelvo::ui::testing
