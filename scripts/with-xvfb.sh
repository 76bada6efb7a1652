#!/usr/bin/env bash
# Runs a command under its own virtual X server. Xvfb picks a free display
# itself (-displayfd), so tests started in parallel never race for one, as
# they can with `xvfb-run -a`.
set -euo pipefail
fifo_dir=$(mktemp -d)
trap 'kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; rm -rf "$fifo_dir"' EXIT
mkfifo "$fifo_dir/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo_dir/display" 2>"$fifo_dir/xvfb.log" &
xvfb_pid=$!
read -r display <"$fifo_dir/display" || { cat "$fifo_dir/xvfb.log" >&2; exit 1; }
export DISPLAY=":$display"
export LIBGL_ALWAYS_SOFTWARE=1
"$@"
