// A program that starts helper processes (a web engine's, a viewer's opener) and must leave none
// of them running when it returns to whoever started it.
#pragma once

/// Splits the process in two at the start of main. The program goes on in a child process (it
/// is killed if the process that started it is killed); the process that was started waits for
/// it, then for every process the program left running in its session (each becomes a child of
/// the waiting process when its parent ends), at most patience_ms, and ends as the program
/// ended: with its exit status, or by the signal that ended it. SIGTERM, SIGHUP, SIGINT and
/// SIGQUIT sent to the waiting process go to the program. A process still running after the
/// patience is named on stderr after "name: " and left running. Processes started in a session
/// of their own (a viewer the user goes on using) are not waited for.
/// Returns true in the program; false, also in the program, when the process could not be split
/// (the program then runs without the watch).
bool WaitForHelpersAtExit(const char* name, int patience_ms);
