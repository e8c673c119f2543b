// The --script test hook: a file of lines that drive the program as a user would.
//
// A line is a command and its words, separated by blanks; double quotes keep blanks inside a
// word ("a b", 1000="a b"). Blank lines and lines starting with "#" are passed over. The lines
// run one after another, each once the message queue is idle (a line whose keys opened a menu
// or a dialog lets the next line run inside that loop):
//   open PATH [KIND]        the object at PATH below the root folder, through OpenObject
//   diagram ID [PATH]       the new-diagram command ID, with the object at PATH selected
//   openitem TEXT           the active diagram frame opens its object of that text
//   command ID              WM_COMMAND to the main frame, routed; a disabled command fails
//   pick ID TEXT            the first item of the bars' combo ID containing TEXT, chosen
//   respond CAPTION|#TEMPLATE BUTTON [CONTROL=TEXT ...]
//                           the next dialog of that caption or template gets the texts and
//                           the button (an id, or ok, cancel, yes, no, abort, retry, ignore)
//                           (BUTTON may be several, "1086,ok": pressed in turn while the
//                           window stays)
//   choose TEXT ...         the next objects dialog gets the rows of those texts chosen in
//                           turn in its main pane: a folder opens, another object is taken
//   selectword TAG          the first word of the first TAG element of the active HTML editor
//                           is selected
//   key [ctrl+][shift+][alt+]NAME, type TEXT   keys and text to the focus window
//   wait MS, screenshot FILE (PNG of the main window), quit
//   waitfile FILE           waits (the program going on) until FILE exists, at most 10
//                           minutes, looking every tenth of a second
//   state FILE [ID ...]     title=, child= (active first), status1=, status2=,
//                           bar=NAME,VISIBLE, state=, recent=, cmd.ID=ENABLED,CHECKED,
//                           and of a window over the frame with the keyboard modal=CAPTION
//                           and modaltab=PAGE (the page its tabs show)
// A failing line prints "line N: 0xHRESULT text" on stderr and the program ends with 1; a
// modal window nobody answers is cancelled after 30 s (ZELVO_SCRIPT_DIALOG_TIMEOUT_MS sets
// another time, up to 10 minutes; another value is refused on stderr) and fails the line that
// opened it; the end of the script ends the program with 0, as "quit" does. Relative file names
// are taken from the folder the program runs in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/com/hresult.h"

namespace zelvo::desktop {

class CZMainFrame;

/// Runs the script file at path against the main frame, line by line. The application calls
/// it once, when its queue is first idle after start-up. *exit_code is the code the program is
/// to end with now (0 after "quit", 1 after a failing line, which the runner has printed), or
/// -1 when the program goes on running. Answers the first failure, S_OK otherwise.
[[nodiscard]] HRESULT RunStartupScript(CZMainFrame* frame, const std::u16string& path, int* exit_code);

/// Splits a script line into its words: blanks and tabs separate them; double quotes keep
/// blanks inside a word and are dropped. False for a quote left open.
bool SplitScriptWords(std::string_view line, std::vector<std::string>* words);

}  // namespace zelvo::desktop
