# Sourced by the tests that end a program as a user does, through the window manager.
# close_window WINDOW PID WHAT: asks the window manager to close WINDOW (what a task bar or
# `wmctrl -c` sends), waits at most 30 s for the process PID to end and sets `status` to its exit
# status; calls the test's `fail` when the request cannot be sent or PID does not end.
close_window() {
  wmctrl -i -c "$1" || fail "wmctrl could not ask $3 to close"
  for _ in $(seq 300); do
    kill -0 "$2" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$2" 2>/dev/null && fail "$3 did not end within 30 s of the close request"
  status=0
  wait "$2" || status=$?
}
