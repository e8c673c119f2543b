// The HTML editing control over the real engine, offscreen. One control is made for the whole
// program and reloaded by each test (the engine starts several processes).
#include "platform/ui/html_edit.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/com/safearray.h"
#include "platform/sys/files.h"
#include "platform/sys/text.h"
#include "platform/sys/win_errors.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/menus.h"
#include "platform/ui/print.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/testing/message_recorder.h"
#include "platform/ui/testing/shared_memory_check.h"
#include "platform/ui/testing/ui_test_env.h"
#include "testing/http/http_test_server.h"

// Every test here starts the web engine, which needs a writable /dev/shm.
static testing::Environment* const kSharedMemory = testing::AddGlobalTestEnvironment(new SharedMemoryCheck);

namespace {

using zelvo::testing::HttpReply;
using zelvo::testing::HttpTestServer;
using zelvo::ui::testing::Recorder;

constexpr int kEditId = 100;

// A one-pixel GIF.
const std::string kGif(
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00\x00,"
    "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
    43);

// Dispatches window messages until the condition holds or the time is up.
// taken (when given) sees each message first, and a message it takes goes no further.
bool PumpUntil(const std::function<bool()>& done, int milliseconds = 5000,
               const std::function<bool(MSG*)>& taken = nullptr) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < end) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (taken && taken(&msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

std::u16string Eval(HWND edit, const char16_t* script) {
  std::u16string result;
  EXPECT_EQ(S_OK, HtmlEditEvalForTesting(edit, script, &result)) << Utf16ToUtf8(script);
  return result;
}

std::string Save(HWND edit) {
  std::string bytes;
  EXPECT_EQ(S_OK, HtmlEditSave(edit, &bytes));
  return bytes;
}

class HtmlEditTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(RegisterHtmlEditClass());
    recorder_ = new Recorder();
    host_ = recorder_->CreateTop(640, 400);
    edit_ = CreateWindowExW(0, kHtmlEditClass, u"", WS_CHILD | WS_VISIBLE, 0, 0, 640, 400, host_,
                            reinterpret_cast<HMENU>(static_cast<intptr_t>(kEditId)), nullptr, nullptr);
    ASSERT_NE(nullptr, edit_);
  }
  static void TearDownTestSuite() {
    DestroyWindow(host_);
    delete recorder_;
    recorder_ = nullptr;
  }
  void TearDown() override { SetHtmlEditCallBoundForTesting(0); }

  void Load(const std::string& bytes) { ASSERT_EQ(S_OK, HtmlEditLoad(edit_, bytes)); }
  HTMLELEM Find(const char16_t* tag) {
    HTMLELEM element = 0;
    EXPECT_EQ(S_OK, HtmlEditFindElement(edit_, tag, &element)) << Utf16ToUtf8(tag);
    return element;
  }
  DWORD Status(DWORD command) {
    DWORD flags = 0;
    EXPECT_EQ(S_OK, HtmlEditQueryStatus(edit_, command, &flags)) << command;
    return flags;
  }

  static Recorder* recorder_;
  static HWND host_;
  static HWND edit_;
};

Recorder* HtmlEditTest::recorder_ = nullptr;
HWND HtmlEditTest::host_ = nullptr;
HWND HtmlEditTest::edit_ = nullptr;

// What the code page holds is its byte; the rest a numeric reference, a surrogate pair as one
// code point and a lone surrogate as itself.
TEST(ToWindows1252, BytesAndNumericReferences) {
  struct Case {
    const char* name;
    std::u16string text;
    std::string bytes;
  };
  const Case kCases[] = {
      {"ASCII and markup", u"<p a=\"1\">x &amp; y</p>\r\n", "<p a=\"1\">x &amp; y</p>\r\n"},
      {"Latin-1 and the 0x80 row", u"\u00ED\u20AC\u0152\u2122", "\xED\x80\x8C\x99"},
      {"outside the code page", u"\u0141\u00F3d\u017A",
       "&#321;\xF3"
       "d&#378;"},
      {"a surrogate pair", u"a\U0001F600b", "a&#128512;b"},
      {"a lone high surrogate at the end", std::u16string(u"a") + char16_t(0xD83D), "a&#55357;"},
      {"a lone low surrogate", std::u16string(1, char16_t(0xDE00)) + u"z", "&#56832;z"},
      {"empty", u"", ""},
      // Eight units at a time go over as ASCII: a reference after such a run, at a step's edge.
      {"a reference after an ASCII run", u"abcdefgh\u0141ijklmnopq", "abcdefgh&#321;ijklmnopq"},
      {"a reference at the end of a step", u"abcdefg\u0141", "abcdefg&#321;"},
      {"a reference ending the text after a run", u"abcdefghijk\u0100", "abcdefghijk&#256;"},
      {"a code page byte inside a run", u"abcd\u00E9fghijklmnop",
       "abcd\xE9"
       "fghijklmnop"},
      {"a surrogate pair across a step's edge", u"abcdefg\U0001F600hi", "abcdefg&#128512;hi"},
      {"a surrogate pair at the end", u"abcdefghij\U0010FFFF", "abcdefghij&#1114111;"},
      {"a lone high surrogate before ASCII", std::u16string(u"abcdefgh") + char16_t(0xDBFF) + u"ijklmnopq",
       "abcdefgh&#56319;ijklmnopq"},
      {"a reference for every unit", std::u16string(20, u'\uFFFF'),
       [] {
         std::string all;
         for (int i = 0; i < 20; ++i) all += "&#65535;";
         return all;
       }()},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.bytes, ToWindows1252(c.text));
  }
}

TEST_F(HtmlEditTest, StoredMarkupSurvivesLoadAndSave) {
  struct Case {
    const char* name;
    const char* body;
    const char* kept;  // what the saved text holds
  };
  const Case kCases[] = {
      {"unknown attribute", "<p zorder=\"3\" data-x=y>a</p>", "<p zorder=\"3\" data-x=\"y\">a</p>"},
      {"comment", "<p>a<!-- kept note -->b</p>", "<!-- kept note -->"},
      {"font element", "<font face=\"Arial\" color=#ff0000 size=2>f</font>",
       "<font face=\"Arial\" color=\"#ff0000\" size=\"2\">f</font>"},
      {"table attributes",
       "<table border=1 cellpadding=2 cellspacing=0 width=300 bgcolor=#ffffff><tr><td width=\"50%\" "
       "valign=top nowrap>c</td></tr></table>",
       "<table border=\"1\" cellpadding=\"2\" cellspacing=\"0\" width=\"300\" "
       "bgcolor=\"#ffffff\"><tbody><tr><td "
       "width=\"50%\" valign=\"top\" nowrap=\"\">c</td></tr></tbody></table>"},
      {"image attributes", "<img src=\"pics/a.gif\" alt=\"x\" border=0 hspace=3 vspace=4 align=left>",
       "<img src=\"pics/a.gif\" alt=\"x\" border=\"0\" hspace=\"3\" vspace=\"4\" align=\"left\">"},
      {"target and relative address",
       "<a href=\"diagram.zht?Id=0123456789ABCDEF0123456789ABCDEF&amp;Open=x\" target=_blank>l</a>",
       "<a href=\"diagram.zht?Id=0123456789ABCDEF0123456789ABCDEF&amp;Open=x\" target=\"_blank\">l</a>"},
      {"upper-case names", "<P ALIGN=center>u</P>", "<p align=\"center\">u</p>"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Load(std::string("<html><head><title>t</title></head><body>") + c.body + "</body></html>");
    const std::string saved = Save(edit_);
    EXPECT_NE(std::string::npos, saved.find(c.kept)) << saved;
  }
}

TEST_F(HtmlEditTest, DocumentTypeIsSavedBeforeTheRoot) {
  struct Case {
    const char* doctype;  // as loaded
    const char* saved;    // before the root as saved ("" for none)
  };
  const Case kCases[] = {
      {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">",
       "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\r\n"},
      {"", ""},
      // An identifier with a double quote in it keeps single quotes, or the text read back
      // would end the identifier early.
      {"<!DOCTYPE html SYSTEM 'a\"b.dtd'>", "<!DOCTYPE html SYSTEM 'a\"b.dtd'>\r\n"},
      {"<!DOCTYPE html PUBLIC '-//Z//\"q\"//EN' \"x.dtd\">",
       "<!DOCTYPE html PUBLIC '-//Z//\"q\"//EN' \"x.dtd\">\r\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.doctype);
    Load(std::string(c.doctype) + "\n<html><body>x</body></html>");
    const std::string saved = Save(edit_);
    EXPECT_EQ(std::string(c.saved) + "<html><head></head><body>x</body></html>", saved);
    // What was saved reads back the same.
    Load(saved);
    EXPECT_EQ(saved, Save(edit_));
  }
}

TEST_F(HtmlEditTest, BytesAreWindows1252WhateverTheTextDeclares) {
  // 0x80 to 0x9F are Windows-1252 letters (the euro sign, quotes, dashes), not UTF-8 pieces.
  std::string high;
  for (int b = 0x80; b <= 0x9F; ++b) high += static_cast<char>(b);
  Load("<html><head><meta charset=utf-8></head><body><p id=p>" + high + "\xE9</p></body></html>");
  EXPECT_EQ(AnsiToUtf16(high + "\xE9"), Eval(edit_, u"document.getElementById('p').textContent"));
  const std::string saved = Save(edit_);
  EXPECT_NE(std::string::npos, saved.find(high + "\xE9")) << saved;

  // Characters that Windows-1252 lacks are kept as references, never as "?".
  Eval(edit_, u"document.getElementById('p').textContent = 'A\u03A9\U0001F600B'; ''");
  const std::string again = Save(edit_);
  EXPECT_NE(std::string::npos, again.find("<p id=\"p\">A&#937;&#128512;B</p>")) << again;
}

TEST_F(HtmlEditTest, LoadsAThreeMegabyteText) {
  std::string text = "<html><body>";
  const std::string line = "<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit \x80.</p>\n";
  while (text.size() < 3 * 1024 * 1024) text += line;
  text += "<p id=end>end</p></body></html>";
  Load(text);
  EXPECT_EQ(u"end", Eval(edit_, u"document.getElementById('end').textContent"));
  EXPECT_GT(Save(edit_).size(), 3u * 1024 * 1024);
}

TEST_F(HtmlEditTest, CommandStatesAndLatchedBold) {
  Load("<html><body><p id=p>plain text here</p></body></html>");
  HTMLELEM p = Find(u"p");
  ASSERT_EQ(S_OK, HtmlEditSetCaret(edit_, p, 2));

  // A caret: copying and cutting have nothing to take.
  EXPECT_EQ(OLECMDF_SUPPORTED, Status(IDM_COPY));
  EXPECT_EQ(OLECMDF_SUPPORTED, Status(IDM_CUT));
  EXPECT_EQ(OLECMDERR_E_DISABLED, HtmlEditExec(edit_, IDM_CUT, OLECMDEXECOPT_DODEFAULT, nullptr, nullptr));
  // Numbers the control does not answer.
  for (DWORD unknown : {0u, 1u, 2398u, 99999u}) {
    DWORD flags = 123;
    EXPECT_EQ(OLECMDERR_E_NOTSUPPORTED, HtmlEditQueryStatus(edit_, unknown, &flags)) << unknown;
    EXPECT_EQ(0u, flags);
    EXPECT_EQ(OLECMDERR_E_NOTSUPPORTED, HtmlEditExec(edit_, unknown, 0, nullptr, nullptr)) << unknown;
  }

  ASSERT_EQ(S_OK, HtmlEditExec(edit_, IDM_SELECTALL, 0, nullptr, nullptr));
  EXPECT_EQ(OLECMDF_SUPPORTED | OLECMDF_ENABLED, Status(IDM_COPY));
  EXPECT_EQ(OLECMDF_SUPPORTED | OLECMDF_ENABLED, Status(IDM_BOLD));
  ASSERT_EQ(S_OK, HtmlEditExec(edit_, IDM_BOLD, 0, nullptr, nullptr));
  EXPECT_EQ(OLECMDF_SUPPORTED | OLECMDF_ENABLED | OLECMDF_LATCHED, Status(IDM_BOLD));
  EXPECT_NE(std::string::npos, Save(edit_).find("<b>plain text here</b>")) << Save(edit_);
  ASSERT_EQ(S_OK, HtmlEditExec(edit_, IDM_BOLD, 0, nullptr, nullptr));
  EXPECT_EQ(OLECMDF_SUPPORTED | OLECMDF_ENABLED, Status(IDM_BOLD));
  EXPECT_EQ(std::string::npos, Save(edit_).find("<b>"));

  // Values in and out.
  Variant size(static_cast<LONG>(5));
  ASSERT_EQ(S_OK, HtmlEditExec(edit_, IDM_FONTSIZE, 0, &size, nullptr));
  Variant read;
  ASSERT_EQ(S_OK, HtmlEditExec(edit_, IDM_FONTSIZE, 0, nullptr, read.Out()));
  EXPECT_EQ(VT_I4, read.vt);
  EXPECT_EQ(5, read.lVal);
  Variant bad_size(static_cast<LONG>(9));
  EXPECT_EQ(E_INVALIDARG, HtmlEditExec(edit_, IDM_FONTSIZE, 0, &bad_size, nullptr));
  Variant color(u"ff0000");
  ASSERT_EQ(S_OK, HtmlEditExec(edit_, IDM_FORECOLOR, 0, &color, nullptr));
  ASSERT_EQ(S_OK, HtmlEditExec(edit_, IDM_FORECOLOR, 0, nullptr, read.Out()));
  EXPECT_EQ(static_cast<LONG>(RGB(255, 0, 0)), read.lVal);

  // A text shown for reading only: editing commands are disabled, copying is not.
  ASSERT_EQ(S_OK, HtmlEditLoadReadOnly(edit_, "<html><body><p>read</p></body></html>"));
  EXPECT_EQ(OLECMDF_SUPPORTED, Status(IDM_BOLD));
  EXPECT_EQ(OLECMDERR_E_DISABLED, HtmlEditExec(edit_, IDM_BOLD, 0, nullptr, nullptr));
  ASSERT_EQ(S_OK, HtmlEditExec(edit_, IDM_SELECTALL, 0, nullptr, nullptr));
  EXPECT_EQ(OLECMDF_SUPPORTED | OLECMDF_ENABLED, Status(IDM_COPY));
}

TEST_F(HtmlEditTest, FontDialogAppliesTheChosenFont) {
  Load("<html><body><p id=p>styled</p></body></html>");
  ASSERT_EQ(S_OK, HtmlEditExec(edit_, IDM_SELECTALL, 0, nullptr, nullptr));
  RespondToDialog(kChooseFontDialogId, [](HWND dialog) {
    LRESULT sans = SendDlgItemMessageW(dialog, kFontFaceCombo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                       reinterpret_cast<LPARAM>(u"Liberation Sans"));
    SendDlgItemMessageW(dialog, kFontFaceCombo, CB_SETCURSEL, static_cast<WPARAM>(sans), 0);
    SetDlgItemInt(dialog, kFontSizeEdit, 18, FALSE);
    CheckDlgButton(dialog, kFontBoldCheck, BST_CHECKED);
    SendMessageW(dialog, WM_COMMAND, IDOK, 0);
  });
  ASSERT_EQ(S_OK, HtmlEditExec(edit_, IDM_FONT, OLECMDEXECOPT_DODEFAULT, nullptr, nullptr));
  const std::string saved = Save(edit_);
  EXPECT_NE(std::string::npos, saved.find("face=\"Liberation Sans\"")) << saved;
  EXPECT_NE(std::string::npos, saved.find("size=\"5\"")) << saved;  // 18 points
  EXPECT_NE(std::string::npos, saved.find("<b>styled</b>")) << saved;

  // Cancelled: nothing changes.
  RespondToDialog(kChooseFontDialogId, [](HWND dialog) { SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0); });
  EXPECT_EQ(S_FALSE, HtmlEditExec(edit_, IDM_FONT, OLECMDEXECOPT_DODEFAULT, nullptr, nullptr));
  EXPECT_EQ(saved, Save(edit_));
  ClearModalResponders();
}

TEST_F(HtmlEditTest, FontDialogOverAControlDestroyedMeanwhileFails) {
  HWND other = CreateWindowExW(0, kHtmlEditClass, u"", WS_CHILD | WS_VISIBLE, 0, 0, 200, 100, host_,
                               reinterpret_cast<HMENU>(static_cast<intptr_t>(kEditId + 1)), nullptr, nullptr);
  ASSERT_NE(nullptr, other);
  ASSERT_EQ(S_OK, HtmlEditLoad(other, "<html><body><p>gone</p></body></html>"));
  ASSERT_EQ(S_OK, HtmlEditExec(other, IDM_SELECTALL, 0, nullptr, nullptr));
  // The dialog's loop handles the control's destruction before the dialog is answered.
  RespondToDialog(kChooseFontDialogId, [other](HWND dialog) {
    DestroyWindow(other);
    SendMessageW(dialog, WM_COMMAND, IDOK, 0);
  });
  EXPECT_EQ(E_FAIL, HtmlEditExec(other, IDM_FONT, OLECMDEXECOPT_DODEFAULT, nullptr, nullptr));
  ClearModalResponders();
  EXPECT_FALSE(IsWindow(other));
}

TEST_F(HtmlEditTest, BlockFormatsComeFromTheFixedList) {
  Load("<html><body><p id=p>block</p></body></html>");
  ASSERT_EQ(S_OK, HtmlEditSetCaret(edit_, Find(u"p"), 1));

  Variant list;
  ASSERT_EQ(S_OK, HtmlEditExec(edit_, IDM_GETBLOCKFMTS, 0, nullptr, list.Out()));
  ASSERT_EQ(VT_ARRAY | VT_BSTR, list.vt);
  LONG low = -1, high = -1;
  SafeArrayGetLBound(list.parray, 1, &low);
  SafeArrayGetUBound(list.parray, 1, &high);
  ASSERT_EQ(static_cast<LONG>(HtmlEditBlockFormats().size()) - 1, high - low);
  for (LONG i = low; i <= high; ++i) {
    BSTR name = nullptr;
    ASSERT_EQ(S_OK, SafeArrayGetElement(list.parray, &i, &name));
    EXPECT_EQ(HtmlEditBlockFormats()[static_cast<size_t>(i - low)], std::u16string(name));
    SysFreeString(name);
  }

  Variant heading(u"Heading 2");
  ASSERT_EQ(S_OK, HtmlEditExec(edit_, IDM_BLOCKFMT, 0, &heading, nullptr));
  Variant current;
  ASSERT_EQ(S_OK, HtmlEditExec(edit_, IDM_BLOCKFMT, 0, nullptr, current.Out()));
  EXPECT_EQ(u"Heading 2", std::u16string(current.bstrVal));
  const std::string before = Save(edit_);
  EXPECT_NE(std::string::npos, before.find("<h2>block</h2>")) << before;

  // Names outside the list change nothing.
  for (const char16_t* name : {u"Heading 7", u"heading 2", u"", u"h1", u"Normal "}) {
    Variant other(name);
    EXPECT_EQ(E_INVALIDARG, HtmlEditExec(edit_, IDM_BLOCKFMT, 0, &other, nullptr)) << Utf16ToUtf8(name);
  }
  EXPECT_EQ(before, Save(edit_));
}

TEST_F(HtmlEditTest, SelectionTypesAndEnclosingElements) {
  Load(
      "<html><body><table id=t><tr><td><a href=\"x.htm\"><b id=b>link</b></a></td></tr></table>"
      "<p><img id=i src=\"i.gif\"></p></body></html>");
  HTMLELEM bold = Find(u"b");
  ASSERT_EQ(S_OK, HtmlEditSetCaret(edit_, bold, 2));
  std::u16string type;
  ASSERT_EQ(S_OK, HtmlEditSelectionType(edit_, &type));
  EXPECT_EQ(u"Text", type);

  struct Case {
    const char16_t* tag;
    const char16_t* found;  // null: none
  };
  const Case kCases[] = {
      {nullptr, u"B"}, {u"a", u"A"}, {u"TD", u"TD"}, {u"table", u"TABLE"}, {u"img", nullptr}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.tag ? Utf16ToUtf8(c.tag) : "none");
    HTMLELEM element = -1;
    HRESULT hr = HtmlEditEnclosingElement(edit_, c.tag, &element);
    if (!c.found) {
      EXPECT_EQ(S_FALSE, hr);
      EXPECT_EQ(0, element);
      continue;
    }
    ASSERT_EQ(S_OK, hr);
    std::u16string tag;
    ASSERT_EQ(S_OK, HtmlElementTag(edit_, element, &tag));
    EXPECT_EQ(c.found, tag);
  }
  HTMLELEM anchor = 0;
  ASSERT_EQ(S_OK, HtmlEditEnclosingElement(edit_, u"a", &anchor));
  std::u16string href;
  ASSERT_EQ(S_OK, HtmlElementGetAttribute(edit_, anchor, u"href", &href));
  EXPECT_EQ(u"x.htm", href);  // as written, not resolved
  EXPECT_EQ(S_FALSE, HtmlElementGetAttribute(edit_, anchor, u"target", &href));

  HTMLELEM image = Find(u"img");
  ASSERT_EQ(S_OK, HtmlEditSelectElement(edit_, image));
  ASSERT_EQ(S_OK, HtmlEditSelectionType(edit_, &type));
  EXPECT_EQ(u"Control", type);
  HTMLELEM enclosing = 0;
  ASSERT_EQ(S_OK, HtmlEditEnclosingElement(edit_, nullptr, &enclosing));
  EXPECT_EQ(image, enclosing);

  // Absolute position: a style of the selected element, on and off.
  EXPECT_EQ(OLECMDF_SUPPORTED | OLECMDF_ENABLED, Status(IDM_ABSOLUTE_POSITION));
  Variant on(true), off(false);
  ASSERT_EQ(S_OK, HtmlEditExec(edit_, IDM_ABSOLUTE_POSITION, 0, &on, nullptr));
  EXPECT_EQ(OLECMDF_SUPPORTED | OLECMDF_ENABLED | OLECMDF_LATCHED, Status(IDM_ABSOLUTE_POSITION));
  std::u16string style;
  ASSERT_EQ(S_OK, HtmlElementGetAttribute(edit_, image, u"style", &style));
  EXPECT_NE(std::u16string::npos, style.find(u"position: absolute")) << Utf16ToUtf8(style);
  ASSERT_EQ(S_OK, HtmlEditExec(edit_, IDM_ABSOLUTE_POSITION, 0, &off, nullptr));
  EXPECT_EQ(S_FALSE, HtmlElementGetAttribute(edit_, image, u"style", &style));

  // Unlinking a control selection keeps the image and drops the link around it.
  Load("<html><body><a href=\"y.htm\"><img src=\"i.gif\"></a> <a href=\"z.htm\">text</a></body></html>");
  ASSERT_EQ(S_OK, HtmlEditSelectElement(edit_, Find(u"img")));
  ASSERT_EQ(S_OK, HtmlEditUnlink(edit_));
  EXPECT_EQ("<html><head></head><body><img src=\"i.gif\"> <a href=\"z.htm\">text</a></body></html>",
            Save(edit_));
}

TEST_F(HtmlEditTest, HyperlinkAndImageCommandsTakeTheAddress) {
  Load("<html><body><p id=p>word</p></body></html>");
  HTMLELEM p = Find(u"p");
  ASSERT_EQ(S_OK, HtmlEditSelectElement(edit_, p));
  Variant address(u"diagram.zht?Id=0123456789ABCDEF0123456789ABCDEF");
  ASSERT_EQ(S_OK, HtmlEditExec(edit_, IDM_HYPERLINK, OLECMDEXECOPT_DONTPROMPTUSER, &address, nullptr));
  HTMLELEM anchor = 0;
  ASSERT_EQ(S_OK, HtmlEditFindElement(edit_, u"a", &anchor));
  std::u16string href;
  ASSERT_EQ(S_OK, HtmlElementGetAttribute(edit_, anchor, u"href", &href));
  EXPECT_EQ(u"diagram.zht?Id=0123456789ABCDEF0123456789ABCDEF", href);
  Variant empty(u"");
  EXPECT_EQ(E_INVALIDARG, HtmlEditExec(edit_, IDM_HYPERLINK, OLECMDEXECOPT_DONTPROMPTUSER, &empty, nullptr));

  // An image goes in at the caret and is selected; with it selected a new address replaces its
  // source and keeps its attributes.
  ASSERT_EQ(S_OK, HtmlEditSetCaret(edit_, p, 4));
  Variant source(u"pics/one.gif");
  ASSERT_EQ(S_OK, HtmlEditExec(edit_, IDM_IMAGE, OLECMDEXECOPT_DONTPROMPTUSER, &source, nullptr));
  std::u16string type;
  ASSERT_EQ(S_OK, HtmlEditSelectionType(edit_, &type));
  EXPECT_EQ(u"Control", type);
  HTMLELEM image = 0;
  ASSERT_EQ(S_OK, HtmlEditEnclosingElement(edit_, u"img", &image));
  ASSERT_EQ(S_OK, HtmlElementSetAttribute(edit_, image, u"alt", u"uno"));
  Variant other(u"pics/two.gif");
  ASSERT_EQ(S_OK, HtmlEditExec(edit_, IDM_IMAGE, OLECMDEXECOPT_DONTPROMPTUSER, &other, nullptr));
  std::u16string html;
  ASSERT_EQ(S_OK, HtmlElementOuterHtml(edit_, image, &html));
  EXPECT_EQ(u"<img src=\"pics/two.gif\" alt=\"uno\">", html);
}

// A word is selected as a double click selects it: the word holding the offset, or the next
// one after blanks, across the element's inner markup; nothing after the offset selects nothing
// and leaves the selection alone. A link made over it wraps that word only.
TEST_F(HtmlEditTest, SelectWordTakesTheWordAtTheOffset) {
  Load("<html><body><p id=p>\n  Los <b>pre</b>cios  de lista </p></body></html>");
  HTMLELEM p = Find(u"p");
  struct Case {
    LONG offset;
    HRESULT expected;
    const char16_t* selected;
  };
  const Case kCases[] = {
      {0, S_OK, u"Los"},     {-5, S_OK, u"Los"},      {4, S_OK, u"Los"},        {6, S_OK, u"precios"},
      {7, S_OK, u"precios"}, {10, S_OK, u"precios"},  {13, S_OK, u"precios"},   {14, S_OK, u"de"},
      {20, S_OK, u"lista"},  {25, S_FALSE, u"lista"}, {999, S_FALSE, u"lista"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(c.expected, HtmlEditSelectWord(edit_, p, c.offset));
    EXPECT_EQ(c.selected, Eval(edit_, u"getSelection().toString()"));
  }
  ASSERT_EQ(S_OK, HtmlEditSelectWord(edit_, p, 0));
  Variant address(u"diagram.zht?Id=0123456789ABCDEF0123456789ABCDEF");
  ASSERT_EQ(S_OK, HtmlEditExec(edit_, IDM_HYPERLINK, OLECMDEXECOPT_DONTPROMPTUSER, &address, nullptr));
  HTMLELEM anchor = 0;
  ASSERT_EQ(S_OK, HtmlEditFindElement(edit_, u"a", &anchor));
  std::u16string shown;
  ASSERT_EQ(S_OK, HtmlElementOuterText(edit_, anchor, &shown));
  EXPECT_EQ(u"Los", shown);
  EXPECT_NE(std::string::npos, Save(edit_).find("Los</a> <b>pre</b>cios")) << Save(edit_);
  EXPECT_EQ(E_INVALIDARG, HtmlEditSelectWord(edit_, 0, 0));
}

TEST_F(HtmlEditTest, ElementHandlesOfAnEarlierTextFail) {
  Load("<html><body><p>one</p></body></html>");
  HTMLELEM old = Find(u"p");
  Load("<html><body><p>two</p></body></html>");
  std::u16string tag;
  EXPECT_EQ(E_INVALIDARG, HtmlElementTag(edit_, old, &tag));
  EXPECT_EQ(E_INVALIDARG, HtmlElementTag(edit_, 0, &tag));
  EXPECT_EQ(E_INVALIDARG, HtmlElementTag(edit_, Find(u"p") + 1000, &tag));
  EXPECT_EQ(E_INVALIDARG, HtmlEditLoad(host_, "<p>not an editor</p>"));
}

TEST_F(HtmlEditTest, TableRowsAndCells) {
  // The second row is short: it has no third cell.
  Load(
      "<html><body><table><tr><td>a</td><td>b</td><td>c</td></tr><tr><td>d</td><td>e</td></tr></table>"
      "</body></html>");
  HTMLELEM table = Find(u"table");
  std::vector<HTMLELEM> rows, cells;
  ASSERT_EQ(S_OK, HtmlTableRows(edit_, table, &rows));
  ASSERT_EQ(2u, rows.size());
  ASSERT_EQ(S_OK, HtmlRowCells(edit_, rows[1], &cells));
  ASSERT_EQ(2u, cells.size());
  LONG index = -2;
  ASSERT_EQ(S_OK, HtmlRowIndex(edit_, rows[1], &index));
  EXPECT_EQ(1, index);
  ASSERT_EQ(S_OK, HtmlCellIndex(edit_, cells[1], &index));
  EXPECT_EQ(1, index);
  EXPECT_EQ(E_INVALIDARG, HtmlCellIndex(edit_, rows[1], &index));  // not a cell
  EXPECT_EQ(E_INVALIDARG, HtmlTableRows(edit_, rows[0], &cells));  // not a table

  // Deleting the third column: the full row gives it up, the short one refuses.
  EXPECT_EQ(S_OK, HtmlRowDeleteCell(edit_, rows[0], 2));
  EXPECT_EQ(E_INVALIDARG, HtmlRowDeleteCell(edit_, rows[1], 2));

  HTMLELEM cell = 0;
  ASSERT_EQ(S_OK, HtmlRowInsertCell(edit_, rows[1], 1, &cell));
  ASSERT_EQ(S_OK, HtmlElementSetAttribute(edit_, cell, u"width", u"50%"));
  HTMLELEM row = 0;
  ASSERT_EQ(S_OK, HtmlTableInsertRow(edit_, table, -1, &row));
  ASSERT_EQ(S_OK, HtmlRowInsertCell(edit_, row, -1, &cell));
  EXPECT_EQ(E_INVALIDARG, HtmlTableInsertRow(edit_, table, 9, &row));
  EXPECT_EQ(0, row);
  ASSERT_EQ(S_OK, HtmlTableDeleteRow(edit_, table, 0));
  EXPECT_EQ(
      "<html><head></head><body><table><tbody><tr><td>d</td><td width=\"50%\"></td><td>e</td></tr>"
      "<tr><td></td></tr></tbody></table></body></html>",
      Save(edit_));

  // A new table built off the text, inserted at the caret, then removed through its outer HTML.
  HTMLELEM made = 0;
  ASSERT_EQ(S_OK, HtmlEditCreateElement(edit_, u"table", &made));
  ASSERT_EQ(S_OK, HtmlTableInsertRow(edit_, made, -1, &row));
  ASSERT_EQ(S_OK, HtmlRowInsertCell(edit_, row, -1, &cell));
  std::u16string html;
  ASSERT_EQ(S_OK, HtmlElementOuterHtml(edit_, made, &html));
  EXPECT_EQ(u"<table><tbody><tr><td></td></tr></tbody></table>", html);
  Load("<html><body><p id=p>ab</p></body></html>");
  ASSERT_EQ(S_OK, HtmlEditSetCaret(edit_, Find(u"p"), 1));
  ASSERT_EQ(S_OK, HtmlEditInsertHtml(edit_, html));
  EXPECT_EQ(
      "<html><head></head><body><p "
      "id=\"p\">a<table><tbody><tr><td></td></tr></tbody></table>b</p></body></html>",
      Save(edit_));
  ASSERT_EQ(S_OK, HtmlElementSetOuterHtml(edit_, Find(u"table"), u""));
  EXPECT_EQ("<html><head></head><body><p id=\"p\">ab</p></body></html>", Save(edit_));
}

// A new table is built whole in one call and goes in at the selection, but never inside a
// paragraph: there it follows the paragraph. The caret ends after it.
TEST_F(HtmlEditTest, ANewTableGoesInAtTheSelectionAndAfterAParagraph) {
  const std::u16string kTable =
      u"<table border=\"1\"><tbody><tr><td width=\"50%\"></td></tr></tbody></table>";
  const std::string kTableBytes = Utf16ToUtf8(kTable);
  struct Case {
    const char* name;
    const char* body;
    const char16_t* at;  // the caret goes into the first element of this tag; null: no caret
    LONG offset;
    bool select_whole;  // the element is selected whole instead
    std::string saved;  // the body afterwards, with "T" for the table and "I" for what the caret typed
  };
  const Case kCases[] = {
      {"caret inside a paragraph", "<p id=p>ab</p><p>c</p>", u"p", 1, false, "<p id=\"p\">ab</p>TI<p>c</p>"},
      {"caret in a paragraph's bold text", "<p>a<b>bc</b>d</p>", u"b", 1, false, "<p>a<b>bc</b>d</p>TI"},
      {"selection inside a paragraph is replaced", "<p>a<b>bc</b>d</p>", u"b", 0, true, "<p>ad</p>TI"},
      {"caret in a division", "<div>ab</div>", u"div", 1, false, "<div>aTIb</div>"},
      {"paragraph in a cell", "<table><tbody><tr><td><p>x</p></td></tr></tbody></table>", u"p", 1, false,
       "<table><tbody><tr><td><p>x</p>TI</td></tr></tbody></table>"},
      {"no caret: end of the body", "<p>x</p>", nullptr, 0, false, "<p>x</p>TI"},
  };
  auto expand = [&](std::string text) {
    for (size_t at; (at = text.find('T')) != std::string::npos;) text.replace(at, 1, kTableBytes);
    for (size_t at; (at = text.find('I')) != std::string::npos;) text.replace(at, 1, "<i>z</i>");
    return text;
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Load(std::string("<html><body>") + c.body + "</body></html>");
    if (c.at && c.select_whole) {
      ASSERT_EQ(S_OK, HtmlEditSelectElement(edit_, Find(c.at)));
    } else if (c.at) {
      ASSERT_EQ(S_OK, HtmlEditSetCaret(edit_, Find(c.at), c.offset));
    }
    HTMLELEM table = 0;
    ASSERT_EQ(S_OK, HtmlEditInsertTable(edit_, 1, 1, {{u"border", u"1"}}, {{u"width", u"50%"}}, &table));
    std::u16string tag;
    ASSERT_EQ(S_OK, HtmlElementTag(edit_, table, &tag));
    EXPECT_EQ(u"TABLE", tag);
    ASSERT_EQ(S_OK, HtmlEditInsertHtml(edit_, u"<i>z</i>"));
    EXPECT_EQ("<html><head></head><body>" + expand(c.saved) + "</body></html>", Save(edit_));
  }

  // Without a later call the caret still comes after the table, on the engine's next turn.
  Load("<html><body><p id=p>ab</p></body></html>");
  ASSERT_EQ(S_OK, HtmlEditSetCaret(edit_, Find(u"p"), 1));
  ASSERT_EQ(S_OK, HtmlEditInsertTable(edit_, 1, 1, {}, {}, nullptr));
  const char16_t* kWhere =
      u"(function () { const s = getSelection(), t = document.querySelector('table');"
      u" return s.rangeCount && s.anchorNode === t.parentNode &&"
      u" s.anchorOffset === Array.prototype.indexOf.call(t.parentNode.childNodes, t) + 1 ? 'after' : "
      u"'elsewhere'; })()";
  EXPECT_TRUE(PumpUntil([&] { return Eval(edit_, kWhere) == u"after"; }, 2000));

  // Rows and cells in order, each cell with its attributes, then the table's.
  Load("<html><body><p>x</p></body></html>");
  HTMLELEM table = 0;
  ASSERT_EQ(S_OK, HtmlEditInsertTable(edit_, 2, 3, {{u"width", u"300"}, {u"align", u"center"}},
                                      {{u"width", u"33%"}, {u"valign", u"top"}}, &table));
  std::vector<HTMLELEM> rows, cells;
  ASSERT_EQ(S_OK, HtmlTableRows(edit_, table, &rows));
  ASSERT_EQ(2u, rows.size());
  ASSERT_EQ(S_OK, HtmlRowCells(edit_, rows[1], &cells));
  ASSERT_EQ(3u, cells.size());
  std::u16string html;
  ASSERT_EQ(S_OK, HtmlElementOuterHtml(edit_, cells[2], &html));
  EXPECT_EQ(u"<td width=\"33%\" valign=\"top\"></td>", html);
  std::u16string value;
  ASSERT_EQ(S_OK, HtmlElementGetAttribute(edit_, table, u"align", &value));
  EXPECT_EQ(u"center", value);
  EXPECT_EQ(S_OK, HtmlEditIsDirty(edit_));

  // Refusals leave the text as it was.
  Load("<html><body><p>x</p></body></html>");
  const std::string before = Save(edit_);
  struct Refusal {
    const char* name;
    LONG rows, columns;
    std::u16string attribute;
  };
  const Refusal kRefusals[] = {{"negative rows", -1, 2, u"border"},
                               {"negative columns", 2, -1, u"border"},
                               {"too many cells", kHtmlTableMaxCells, 2, u"border"},
                               {"too many rows", kHtmlTableMaxCells + 1, 0, u"border"},
                               {"attribute name with a blank", 1, 1, u"bad name"}};
  for (const Refusal& r : kRefusals) {
    SCOPED_TRACE(r.name);
    table = -1;
    EXPECT_EQ(E_INVALIDARG, HtmlEditInsertTable(edit_, r.rows, r.columns, {{r.attribute, u"1"}}, {}, &table));
    EXPECT_EQ(0, table);
    EXPECT_EQ(before, Save(edit_));
  }
  EXPECT_EQ(E_INVALIDARG, HtmlEditInsertTable(host_, 1, 1, {}, {}, nullptr));
}

TEST_F(HtmlEditTest, WalkGivesEveryElementInDocumentOrder) {
  Load(
      "<html><body><p>x <a href=\"a.htm\">one</a></p><a href=\"b.htm\"><img "
      "src=\"b.gif\"></a></body></html>");
  std::vector<HtmlElementInfo> elements;
  ASSERT_EQ(S_OK, HtmlEditElements(edit_, {u"a", u"IMG"}, &elements));
  std::vector<std::u16string> tags;
  for (const HtmlElementInfo& e : elements) tags.push_back(e.tag);
  EXPECT_EQ((std::vector<std::u16string>{u"HTML", u"HEAD", u"BODY", u"P", u"A", u"A", u"IMG"}), tags);
  EXPECT_EQ(u"<a href=\"a.htm\">one</a>", elements[4].outer_html);
  EXPECT_EQ(u"one", elements[4].outer_text);
  EXPECT_EQ(u"", elements[5].outer_text);
  EXPECT_EQ(u"<img src=\"b.gif\">", elements[6].outer_html);
  EXPECT_EQ(u"", elements[3].outer_html);  // not asked for
  std::u16string src;
  ASSERT_EQ(S_OK, HtmlElementGetAttribute(edit_, elements[6].element, u"src", &src));
  EXPECT_EQ(u"b.gif", src);
}

// The addresses of a text's links in the one walk: as written (relative stays relative, the
// markup's "&amp;" read as "&"), empty where the element lacks the attribute, none for elements
// not asked for in full.
TEST_F(HtmlEditTest, WalkReadsTheAttributesAskedForAsWritten) {
  Load(
      "<html><body><p><a href=\"diagram.zht?State=1&amp;Id=2\">uno</a> <a name=\"ancla\">dos</a>"
      "</p><img src=\"../img/x.gif\"></body></html>");
  std::vector<HtmlElementInfo> elements;
  ASSERT_EQ(S_OK, HtmlEditElements(edit_, {u"A", u"img"}, {u"href", u"src"}, &elements));
  std::vector<std::pair<std::u16string, std::vector<std::u16string>>> seen;
  for (const HtmlElementInfo& e : elements) seen.emplace_back(e.tag, e.attributes);
  using Attributes = std::vector<std::u16string>;
  EXPECT_EQ((std::vector<std::pair<std::u16string, Attributes>>{
                {u"HTML", {}},
                {u"HEAD", {}},
                {u"BODY", {}},
                {u"P", {}},
                {u"A", {u"diagram.zht?State=1&Id=2", u""}},
                {u"A", {u"", u""}},
                {u"IMG", {u"", u"../img/x.gif"}},
            }),
            seen);
}

TEST_F(HtmlEditTest, WalkPastTheCharacterCapFailsForWantOfMemory) {
  // Each nested element gives its whole markup and text: 73 + 40, 62 + 40 and 51 + 40 characters.
  const std::string text(40, 'x');
  Load("<html><body><div><div><div>" + text + "</div></div></div></body></html>");
  struct Case {
    int cap;
    HRESULT expected;
  };
  for (const Case& c :
       {Case{400, S_OK}, Case{306, S_OK}, Case{305, E_OUTOFMEMORY}, Case{200, E_OUTOFMEMORY}}) {
    SCOPED_TRACE(c.cap);
    Eval(edit_, (u"window.__zh.walkCap = " + Utf8ToUtf16(std::to_string(c.cap)) + u"; ''").c_str());
    std::vector<HtmlElementInfo> elements;
    EXPECT_EQ(c.expected, HtmlEditElements(edit_, {u"div"}, &elements));
  }
  // Tags not asked for in full cost nothing.
  std::vector<HtmlElementInfo> elements;
  EXPECT_EQ(S_OK, HtmlEditElements(edit_, {u"p"}, &elements));
}

TEST_F(HtmlEditTest, DirtyAfterTypingAndNotifiesTheParent) {
  HWND edit = edit_;
  ASSERT_EQ(S_OK, HtmlEditLoad(edit, "<html><body><p id=p>abc</p></body></html>"));
  EXPECT_EQ(S_FALSE, HtmlEditIsDirty(edit));
  HTMLELEM p = 0;
  ASSERT_EQ(S_OK, HtmlEditFindElement(edit, u"p", &p));
  SetFocus(edit);
  // A click into the text, as a user starts typing (it gives the engine its focus); then the
  // caret is put at the end.
  SyntheticClick(edit, 5, 5);
  PumpUntil([] { return false; }, 100);
  ASSERT_EQ(S_OK, HtmlEditSetCaret(edit, p, 3));
  recorder_->Keep({WM_COMMAND, WM_CONTEXTMENU});
  SyntheticType(u"xy");
  ASSERT_TRUE(PumpUntil([&] { return Save(edit).find("abcxy") != std::string::npos; })) << Save(edit);
  // Each key once: the keys the engine leaves are not taken as typed again.
  PumpUntil([] { return false; }, 200);
  EXPECT_EQ("<html><head></head><body><p id=\"p\">abcxy</p></body></html>", Save(edit));
  EXPECT_EQ(S_OK, HtmlEditIsDirty(edit));
  ASSERT_TRUE(PumpUntil([&] {
    for (const auto& m : recorder_->Messages())
      if (m.message == WM_COMMAND && HIWORD(m.wparam) == HEN_UPDATEUI && LOWORD(m.wparam) == kEditId &&
          reinterpret_cast<HWND>(m.lparam) == edit)
        return true;
    return false;
  }));

  // The engine shows no menu of its own: the parent hears of the request.
  SyntheticClick(edit, 20, 20, VK_RBUTTON);
  EXPECT_TRUE(PumpUntil([&] {
    for (const auto& m : recorder_->Messages())
      if (m.message == WM_CONTEXTMENU && reinterpret_cast<HWND>(m.wparam) == edit) return true;
    return false;
  }));
  recorder_->Keep({});

  ASSERT_EQ(S_OK, HtmlEditLoad(edit, "<html><body><p>again</p></body></html>"));
  EXPECT_EQ(S_FALSE, HtmlEditIsDirty(edit));
}

// A key as the display gives it to the widget with Qt's keyboard focus (the engine's page, once
// the control has the focus): offered to the widget as a shortcut first, then pressed.
void DisplayKey(bool down, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QWidget* focus = QApplication::focusWidget();
  ASSERT_NE(nullptr, focus);
  if (down)
    QTest::keyPress(focus, key, modifiers);
  else
    QTest::keyRelease(focus, key, modifiers);
}

// A key that the window takes as an accelerator never reaches the engine, and the engine keeps
// nothing of it for the next key: the accelerator's command acts once, and the next key (the
// Ctrl of the next shortcut, then a letter) acts as itself. Ctrl+V is also the engine's own
// paste; Ctrl+E its end of the line where keys are bound as on X11 (not offscreen).
TEST_F(HtmlEditTest, AKeyTheWindowTakesLeavesNothingForTheNextKey) {
  struct Case {
    Qt::Key key;  // a letter: its code is its virtual key's
    DWORD command;
    const char* text;  // what the paragraph holds after the next key
  };
  const Case kCases[] = {
      {Qt::Key_V, IDM_PASTE, "one twopegadoz"},
      {Qt::Key_E, IDM_SELECTALL, "z"},
  };
  constexpr WORD kAccelerated = 300;
  QGuiApplication::clipboard()->setText(QStringLiteral("pegado"));
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string("Ctrl+") + static_cast<char>(c.key));
    Load("<html><body><p id=p>one two</p></body></html>");
    // The focus comes to the control anew, and so to the engine's page as it is now. Offscreen,
    // Qt is left without an active window once an earlier test's dialog has gone: the host's is
    // made so again.
    if (!QApplication::activeWindow())
      for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible()) top->activateWindow();
    SetFocus(host_);
    SetFocus(edit_);
    SyntheticClick(edit_, 5, 5);
    PumpUntil([] { return false; }, 100);
    ASSERT_EQ(S_OK, HtmlEditSetCaret(edit_, Find(u"p"), 7));
    const ACCEL accel{FVIRTKEY | FCONTROL, static_cast<WORD>(c.key), kAccelerated};
    HACCEL table = CreateAcceleratorTableW(&accel, 1);
    int commands = 0;
    recorder_->On(WM_COMMAND, [&](HWND, UINT, WPARAM wparam, LPARAM) -> LRESULT {
      if (LOWORD(wparam) == kAccelerated && HtmlEditExec(edit_, c.command, 0, nullptr, nullptr) == S_OK)
        ++commands;
      return 0;
    });
    // The window's loop, accelerators first.
    auto pump = [&](const std::function<bool()>& done) {
      return PumpUntil(done, 5000, [&](MSG* msg) { return TranslateAcceleratorW(host_, table, msg) != 0; });
    };
    DisplayKey(true, Qt::Key_Control, Qt::ControlModifier);
    DisplayKey(true, c.key, Qt::ControlModifier);
    DisplayKey(false, c.key, Qt::ControlModifier);
    DisplayKey(false, Qt::Key_Control);
    EXPECT_TRUE(pump([&] { return commands == 1; }));
    DisplayKey(true, Qt::Key_Control, Qt::ControlModifier);
    DisplayKey(false, Qt::Key_Control);
    DisplayKey(true, Qt::Key_Z);
    DisplayKey(false, Qt::Key_Z);
    const std::string want = std::string("<p id=\"p\">") + c.text + "</p>";
    EXPECT_TRUE(pump([&] { return Save(edit_).find(want) != std::string::npos; })) << Save(edit_);
    EXPECT_EQ(1, commands);
    recorder_->On(WM_COMMAND, DefWindowProcW);
    DestroyAcceleratorTable(table);
  }
}

// Keys handed to the engine before a command reach the text before the command acts: select all
// right after typing selects the typed letters with the rest, and none of them replaces the
// selection. Keys travel to the page on a way of their own, which a command could overtake on
// a busy machine; the race is run several times.
TEST_F(HtmlEditTest, KeysHandedOnBeforeACommandReachTheTextFirst) {
  // The window loop hands the input waiting for it on to the engine, without waiting for the
  // engine.
  auto hand_on = [] {
    for (int round = 0; round < 3; ++round) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    }
  };
  for (int attempt = 0; attempt < 20; ++attempt) {
    SCOPED_TRACE(attempt);
    Load("<html><body><p id=p>one</p></body></html>");
    SetFocus(host_);
    SetFocus(edit_);
    SyntheticClick(edit_, 5, 5);
    hand_on();
    ASSERT_EQ(S_OK, HtmlEditSetCaret(edit_, Find(u"p"), 3));
    SyntheticType(u"abcdefghijkl");
    hand_on();
    ASSERT_EQ(S_OK, HtmlEditExec(edit_, IDM_SELECTALL, 0, nullptr, nullptr));
    EXPECT_EQ(u"oneabcdefghijkl", Eval(edit_, u"String(getSelection())"));
  }
}

TEST_F(HtmlEditTest, SetCleanKeepsTheTextAndALaterChangeIsDirtyAgain) {
  Load("<html><body><p id=p>kept</p></body></html>");
  HTMLELEM p = Find(u"p");
  ASSERT_EQ(S_OK, HtmlElementSetAttribute(edit_, p, u"title", u"t"));
  ASSERT_EQ(S_OK, HtmlEditIsDirty(edit_));
  const std::string before = Save(edit_);
  ASSERT_EQ(S_OK, HtmlEditSetClean(edit_));
  EXPECT_EQ(S_FALSE, HtmlEditIsDirty(edit_));
  EXPECT_EQ(before, Save(edit_));
  ASSERT_EQ(S_OK, HtmlElementSetAttribute(edit_, p, u"title", u"u"));
  EXPECT_TRUE(PumpUntil([&] { return HtmlEditIsDirty(edit_) == S_OK; }));
  EXPECT_EQ(E_INVALIDARG, HtmlEditSetClean(host_));
}

TEST_F(HtmlEditTest, ALaterTextTakesKeysWithoutAClick) {
  SetFocus(edit_);
  for (const char* word : {"one", "two", "six"}) {
    SCOPED_TRACE(word);
    Load(std::string("<html><body><p id=p>") + word + "</p></body></html>");
    ASSERT_EQ(S_OK, HtmlEditSetCaret(edit_, Find(u"p"), 3));
    SyntheticType(u"xy");
    const std::string typed = std::string(word) + "xy";
    EXPECT_TRUE(PumpUntil([&] { return Save(edit_).find(typed) != std::string::npos; }, 2000)) << Save(edit_);
  }
}

TEST_F(HtmlEditTest, ScriptsOfTheTextDoNotRunAndNothingNavigates) {
  HttpTestServer server;
  server.Handle("GET", "/away",
                [](const zelvo::testing::RecordedRequest&) { return HttpReply::Text(200, "away"); });
  Load(
      "<html><head><script>document.title = 'ran';</script></head>"
      "<body onload=\"document.title='loaded'\"><p id=p>still here</p></body></html>");
  EXPECT_EQ(u"", Eval(edit_, u"document.title"));

  // A link followed, or the location set, leaves the text where it is.
  const std::u16string away = Utf8ToUtf16(server.Url("/away"));
  Eval(edit_, (u"location.href = '" + away + u"'; ''").c_str());
  PumpUntil([] { return false; }, 300);
  EXPECT_EQ(u"still here", Eval(edit_, u"document.getElementById('p').textContent"));
  EXPECT_EQ(0u, server.Requests().size());
}

TEST_F(HtmlEditTest, ImagesLoadOnlyFromHttpHttpsAndFile) {
  HttpTestServer server;
  server.Handle("GET", "/pic.gif", [](const zelvo::testing::RecordedRequest&) {
    return HttpReply::Text(200, kGif, "image/gif");
  });
  char temp[MAX_PATH];
  ASSERT_LT(GetTempPathA(MAX_PATH, temp), static_cast<DWORD>(MAX_PATH));
  const std::string folder = std::string(temp) + "zh-html-" + std::to_string(getpid());
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/pic.gif", std::ios::binary) << kGif;
  // The qrc: image is one of the toolkit's own, which the engine serves unless refused; a data:
  // image belongs to the text itself and loads.
  Load("<html><body><img id=h src=\"" + server.Url("/pic.gif") + "\"><img id=f src=\"file://" + folder +
       "/pic.gif\"><img id=d "
       "src=\"data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==\">"
       "<img id=q "
       "src=\"qrc:/qt-project.org/styles/commonstyle/images/standardbutton-ok-16.png\"></body></html>");
  for (const char16_t* id : {u"h", u"f", u"d"}) {
    SCOPED_TRACE(Utf16ToUtf8(id));
    const std::u16string width = u"document.getElementById('" + std::u16string(id) + u"').naturalWidth";
    EXPECT_TRUE(PumpUntil([&] { return Eval(edit_, width.c_str()) == u"1"; }));
  }
  EXPECT_EQ("/pic.gif", server.LastRequest().path);
  EXPECT_EQ(u"0", Eval(edit_, u"document.getElementById('q').naturalWidth"));
  std::filesystem::remove_all(folder);
}

TEST_F(HtmlEditTest, OnlyImagesAreFetched) {
  HttpTestServer server;
  for (const char* path : {"/pic.gif", "/back.gif"})
    server.Handle("GET", path, [](const zelvo::testing::RecordedRequest&) {
      return HttpReply::Text(200, kGif, "image/gif");
    });
  // Stylesheets, fonts, media and prefetches are refused; a CSS background is an image.
  const std::string url = server.Url("");
  Load("<html><head><link rel=stylesheet href=\"" + url + "/style.css\"><link rel=prefetch href=\"" + url +
       "/next.htm\"><style>@font-face{font-family:z;src:url(" + url +
       "/font.woff)} p{font-family:z}</style>"
       "</head><body><p>font</p><video src=\"" +
       url + "/clip.mp4\" autoplay></video><audio src=\"" + url +
       "/sound.mp3\" autoplay></audio><div id=b style=\"width:9px;height:9px;background-image:url(" + url +
       "/back.gif)\"></div><img id=h src=\"" + url + "/pic.gif\"></body></html>");
  ASSERT_TRUE(PumpUntil([&] { return Eval(edit_, u"document.getElementById('h').naturalWidth") == u"1"; }));
  ASSERT_TRUE(PumpUntil([&] { return server.Requests().size() >= 2; }));
  PumpUntil([] { return false; }, 300);
  std::vector<std::string> paths;
  for (const auto& request : server.Requests()) paths.push_back(request.path);
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ((std::vector<std::string>{"/back.gif", "/pic.gif"}), paths);
}

TEST_F(HtmlEditTest, ATextOpensWhileAnImageNeverComes) {
  HttpTestServer server;
  server.Handle("GET", "/slow.gif", [](const zelvo::testing::RecordedRequest&) {
    return HttpReply::Slow(std::chrono::milliseconds(4000), HttpReply::Text(200, kGif, "image/gif"));
  });
  // The image comes only after the bound; the bound leaves a loaded machine time to parse.
  SetHtmlEditCallBoundForTesting(2000);
  ASSERT_EQ(S_OK, HtmlEditLoad(edit_, "<html><body><p id=p>text</p><img src=\"" + server.Url("/slow.gif") +
                                          "\"></body></html>"));
  EXPECT_EQ(u"on", Eval(edit_, u"document.designMode"));
  ASSERT_EQ(S_OK, HtmlEditSetCaret(edit_, Find(u"p"), 4));
  ASSERT_EQ(S_OK, HtmlEditInsertHtml(edit_, u"<b>more</b>"));
  EXPECT_EQ(u"text<b>more</b>", Eval(edit_, u"document.getElementById('p').innerHTML"));
  SetHtmlEditCallBoundForTesting(0);
  // The image's late answer does not disturb the next text.
  Load("<html><body><p>next</p></body></html>");
  PumpUntil([] { return false; }, 2500);
  std::u16string tag;
  EXPECT_EQ(S_OK, HtmlElementTag(edit_, Find(u"p"), &tag));
}

TEST_F(HtmlEditTest, CallsFailAtOnceAfterTheRendererDies) {
  Load("<html><body><p>crash</p></body></html>");
  const DWORD renderer = HtmlEditRendererProcessForTesting(edit_);
  ASSERT_NE(0u, renderer);
  ASSERT_EQ(0, kill(static_cast<pid_t>(renderer), SIGKILL));
  // Before the fix each call waited out its bound of 5 seconds.
  ASSERT_TRUE(PumpUntil([&] { return HtmlEditIsDirty(edit_) == E_UNEXPECTED; }, 4000));
  const auto start = std::chrono::steady_clock::now();
  std::vector<HtmlElementInfo> elements;
  EXPECT_EQ(E_UNEXPECTED, HtmlEditElements(edit_, {}, &elements));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  // The next load brings a renderer of its own.
  Load("<html><body><p>again</p></body></html>");
  std::u16string tag;
  EXPECT_EQ(S_OK, HtmlElementTag(edit_, Find(u"p"), &tag));
}

TEST_F(HtmlEditTest, QuotesAndSeparatorsPassThroughAttributesAndMarkup) {
  const std::u16string kValues[] = {u"\"",       u"\\",       u"'",    u"</script>",
                                    u"a\u2028b", u"a\u2029b", u"${x}", u"`${x}`"};
  for (const std::u16string& value : kValues) {
    SCOPED_TRACE(Utf16ToUtf8(value));
    std::u16string escaped;  // as an attribute value between double quotes
    for (char16_t c : value) escaped += c == u'"' ? u"&quot;" : std::u16string(1, c);
    Load("<html><body><p id=p>x</p></body></html>");
    HTMLELEM p = Find(u"p");
    ASSERT_EQ(S_OK, HtmlElementSetAttribute(edit_, p, u"title", value));
    std::u16string got;
    ASSERT_EQ(S_OK, HtmlElementGetAttribute(edit_, p, u"title", &got));
    EXPECT_EQ(value, got);
    ASSERT_EQ(S_OK, HtmlElementOuterHtml(edit_, p, &got));
    EXPECT_EQ(u"<p id=\"p\" title=\"" + escaped + u"\">x</p>", got);

    ASSERT_EQ(S_OK, HtmlElementSetOuterHtml(edit_, p, u"<em title=\"" + escaped + u"\">y</em>"));
    ASSERT_EQ(S_OK, HtmlElementGetAttribute(edit_, Find(u"em"), u"title", &got));
    EXPECT_EQ(value, got);

    ASSERT_EQ(S_OK, HtmlEditSetCaret(edit_, Find(u"em"), 0));
    ASSERT_EQ(S_OK, HtmlEditInsertHtml(edit_, u"<i title=\"" + escaped + u"\">z</i>"));
    ASSERT_EQ(S_OK, HtmlElementGetAttribute(edit_, Find(u"i"), u"title", &got));
    EXPECT_EQ(value, got);
  }
}

TEST_F(HtmlEditTest, ACallWithoutAnAnswerEndsAtTheBound) {
  Load("<html><body><p>slow</p></body></html>");
  SetHtmlEditCallBoundForTesting(200);
  const auto start = std::chrono::steady_clock::now();
  std::u16string result;
  // The engine is busy for longer than the bound; its late answer must not reach a later call.
  EXPECT_EQ(
      HRESULT_FROM_WIN32(ERROR_TIMEOUT),
      HtmlEditEvalForTesting(edit_, u"var t = Date.now(); while (Date.now() - t < 1500) {} 'late'", &result));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1400));
  SetHtmlEditCallBoundForTesting(0);
  std::u16string tag;
  ASSERT_EQ(S_OK, HtmlElementTag(edit_, Find(u"p"), &tag));
  EXPECT_EQ(u"P", tag);
}

TEST_F(HtmlEditTest, WaitingForTheEngineDispatchesNoWindowMessages) {
  Load("<html><body><p>wait</p></body></html>");
  constexpr UINT kPosted = WM_USER + 5;
  recorder_->Keep({kPosted, WM_TIMER});
  PostMessageW(host_, kPosted, 1, 2);
  SetTimer(host_, 7, 10, nullptr);
  // A call that keeps the engine busy past the timer's period.
  std::u16string result;
  ASSERT_EQ(S_OK, HtmlEditEvalForTesting(edit_, u"var t = Date.now(); while (Date.now() - t < 100) {} 'done'",
                                         &result));
  EXPECT_EQ(u"done", result);
  EXPECT_TRUE(recorder_->Messages().empty());
  // The message and the timer come when the window loop runs again.
  ASSERT_TRUE(PumpUntil([&] { return recorder_->Messages().size() >= 2; }));
  KillTimer(host_, 7);
  EXPECT_EQ(kPosted, recorder_->Messages()[0].message);
  EXPECT_EQ(static_cast<UINT>(WM_TIMER), recorder_->Messages()[1].message);
  recorder_->Keep({});
}

TEST_F(HtmlEditTest, PictureOfFormattedText) {
  Load(
      "<html><body style=\"font-family: 'Liberation Sans'\"><h2>Heading</h2>"
      "<p>Plain, <b>bold</b>, <i>italic</i>, <u>underlined</u> and <font color=red>red</font> \x80.</p>"
      "<ul><li>one</li><li>two</li></ul><table border=1><tr><td>a</td><td>b</td></tr></table></body></html>");
  PumpUntil([] { return false; }, 300);
  const std::string path = UiTestOutputDir() + "/html_edit_formatted.png";
  ASSERT_TRUE(SaveWindowScreenPng(edit_, path.c_str())) << path;
}

// The text prints as it shows, page after page, on the paper asked for; a PDF file the
// printer cannot write, an unknown printer and a window that is no editing control are refused
// and write nothing.
TEST_F(HtmlEditTest, PrintWritesTheTextsPagesToThePdfFilePrinter) {
  std::string body;
  for (int i = 1; i <= 120; ++i) body += "<p>Paragraph number " + std::to_string(i) + " of the printed text.</p>";
  Load("<html><body><h1>Printed heading</h1>" + body + "</body></html>");
  const std::string folder = UiTestOutputDir() + "/html_print";
  std::filesystem::create_directories(folder);
  const std::string pdf = folder + "/text.pdf";
  std::filesystem::remove(pdf);
  DEVMODEW mode{};
  mode.dmSize = sizeof(mode);
  mode.dmFields = DM_PAPERSIZE | DM_ORIENTATION;
  mode.dmPaperSize = DMPAPER_A5;
  mode.dmOrientation = DMORIENT_PORTRAIT;
  ASSERT_EQ(S_OK, HtmlEditPrint(edit_, kPdfPrinterName, Utf8ToUtf16(pdf).c_str(), &mode));
  ASSERT_TRUE(std::filesystem::exists(pdf));
  std::ifstream file(pdf, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(0u, bytes.rfind("%PDF", 0));
  if (std::system("command -v pdftotext > /dev/null 2>&1") == 0) {
    const std::string text_path = folder + "/text.txt";
    ASSERT_EQ(0, std::system(("pdftotext -layout '" + pdf + "' '" + text_path + "'").c_str()));
    std::ifstream text_file(text_path);
    const std::string text((std::istreambuf_iterator<char>(text_file)), std::istreambuf_iterator<char>());
    EXPECT_NE(std::string::npos, text.find("Printed heading"));
    EXPECT_NE(std::string::npos, text.find("Paragraph number 120 of the printed text."));
    // One form feed ends each page: 120 paragraphs fill more than one A5 page.
    EXPECT_GE(std::count(text.begin(), text.end(), '\f'), 2);
  }
  if (std::system("command -v pdfinfo > /dev/null 2>&1") == 0) {
    FILE* pipe = popen(("pdfinfo '" + pdf + "'").c_str(), "r");
    ASSERT_NE(nullptr, pipe);
    std::string info;
    char chunk[512];
    for (size_t n; (n = fread(chunk, 1, sizeof(chunk), pipe)) > 0;) info.append(chunk, n);
    pclose(pipe);
    // A5 is 148 by 210 mm: 419.5 by 595.3 points.
    const size_t line = info.find("Page size:");
    ASSERT_NE(std::string::npos, line) << info;
    double width = 0, height = 0;
    ASSERT_EQ(2, std::sscanf(info.c_str() + line, "Page size: %lf x %lf", &width, &height)) << info;
    EXPECT_NEAR(419.5, width, 2);
    EXPECT_NEAR(595.3, height, 2);
  }

  const std::string refused = folder + "/missing/text.pdf";
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND),
            HtmlEditPrint(edit_, kPdfPrinterName, Utf8ToUtf16(refused).c_str(), nullptr));
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), HtmlEditPrint(edit_, kPdfPrinterName, nullptr, nullptr));
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INVALID_PRINTER_NAME),
            HtmlEditPrint(edit_, u"No such printer here", nullptr, nullptr));
  EXPECT_EQ(E_INVALIDARG, HtmlEditPrint(host_, kPdfPrinterName, Utf8ToUtf16(pdf).c_str(), nullptr));
  EXPECT_FALSE(std::filesystem::exists(refused));
}

}  // namespace

namespace {

// The check the program runs before its tests: a folder where a file is written passes; a
// missing folder or a plain file is named with the reason.
TEST(SharedMemoryCheckTest, NamesWhatKeepsTheEngineFromItsSharedMemory) {
  const std::filesystem::path folder = std::filesystem::path(UiTestOutputDir()) / "shm-check";
  std::filesystem::create_directories(folder);
  EXPECT_EQ("", SharedMemoryProblem(folder.string()));
  EXPECT_EQ("", SharedMemoryProblem());

  const std::string missing = (folder / "missing").string();
  EXPECT_EQ(missing + " is not a folder", SharedMemoryProblem(missing));
  const std::string file = (folder / "file").string();
  std::ofstream(file) << "x";
  EXPECT_EQ(file + " is not a folder", SharedMemoryProblem(file));
  // Nothing is left behind by a passing check.
  EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()));
}

}  // namespace
