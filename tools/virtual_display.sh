# Sourced by the scripts whose programs open windows or a host GPU device: brings up a virtual
# display for the rest of the script when there is none, and stops it when the script ends.
start_virtual_display() {
  if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
    local display=99
    while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
    Xvfb ":$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
    export DISPLAY=":$display"
  fi
}
