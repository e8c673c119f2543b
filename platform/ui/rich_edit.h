// The rich edit ("RichEdit20A", "RichEdit20W", "RICHEDIT50W") as a plain text editor: the edit
// messages, the extended selection and text limit, and streaming text in and out through a
// caller's callback (EM_STREAMIN, EM_STREAMOUT with SF_TEXT, ANSI bytes of the Windows-1252
// code page, or SF_TEXT | SF_UNICODE, UTF-16 units). Formatted text (SF_RTF) is not read or
// written: such a transfer moves nothing and answers 0.
//
// Positions count a line end as one character; texts given out (WM_GETTEXT, EM_STREAMOUT) end
// lines with "\r\n", and texts taken in may end them with "\r\n", "\r" or "\n". The text limit
// (32,767 characters until EM_EXLIMITTEXT or EM_LIMITTEXT; 0 there means 65,536) bounds what is
// typed, pasted, replaced and streamed in; a stream in stops reading once the text would pass
// it. EN_CHANGE and EN_UPDATE reach the parent only when the event mask asks for them
// (EM_SETEVENTMASK with ENM_CHANGE, ENM_UPDATE); EN_MAXTEXT always.
#pragma once

#include "platform/ui/controls.h"

using DWORD_PTR = ULONG_PTR;
using EDITSTREAMCALLBACK = DWORD (*)(DWORD_PTR cookie, BYTE* buffer, LONG size, LONG* done);

struct EDITSTREAM {
  DWORD_PTR dwCookie;
  DWORD dwError;  // what the callback answered when it stopped the transfer
  EDITSTREAMCALLBACK pfnCallback;
};

struct CHARRANGE {
  LONG cpMin;
  LONG cpMax;
};

struct TEXTRANGEW {
  CHARRANGE chrg;
  LPWSTR lpstrText;
};

constexpr UINT EM_EXGETSEL = WM_USER + 52;
constexpr UINT EM_EXLIMITTEXT = WM_USER + 53;
constexpr UINT EM_EXSETSEL = WM_USER + 55;
constexpr UINT EM_GETEVENTMASK = WM_USER + 59;
constexpr UINT EM_GETSELTEXT = WM_USER + 62;
constexpr UINT EM_SETBKGNDCOLOR = WM_USER + 67;
constexpr UINT EM_SETEVENTMASK = WM_USER + 69;
constexpr UINT EM_STREAMIN = WM_USER + 73;
constexpr UINT EM_STREAMOUT = WM_USER + 74;
constexpr UINT EM_GETTEXTRANGE = WM_USER + 75;

constexpr WPARAM SF_TEXT = 0x0001;
constexpr WPARAM SF_RTF = 0x0002;
constexpr WPARAM SF_UNICODE = 0x0010;
constexpr WPARAM SFF_SELECTION = 0x8000;

constexpr DWORD ENM_NONE = 0x00000000;
constexpr DWORD ENM_CHANGE = 0x00000001;
constexpr DWORD ENM_UPDATE = 0x00000002;

inline constexpr const char16_t* RICHEDIT_CLASSA = u"RichEdit20A";
inline constexpr const char16_t* RICHEDIT_CLASSW = u"RichEdit20W";
