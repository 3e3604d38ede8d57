# Sourced by the scripts whose programs open windows or a host GPU device: brings up a virtual
# display for the rest of the script when there is none, and stops it when the script ends.
start_virtual_display() {
  if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
    local display=99
    while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
    # Without -noreset the server starts over whenever its last client leaves, and a test that
    # connects in that moment finds no display.
    Xvfb ":$display" -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    xvfb_pid=$!
    trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
    export DISPLAY=":$display"
    # The first tests must not start before the server listens.
    local tries=0
    while [ ! -S "/tmp/.X11-unix/X$display" ] && [ "$tries" -lt 50 ]; do sleep 0.1; tries=$((tries + 1)); done
  fi
}
