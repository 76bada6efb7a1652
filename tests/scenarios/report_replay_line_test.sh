#!/usr/bin/env bash
# A bug report's Replay line, run as printed from the top folder, replays
# with the configuration of the session that wrote it: its engine, under its
# own name and with its own parameters, is seated again. The session runs in
# a folder whose name holds a blank and a quote, so the line must quote its
# paths for the shell.
#
# The top folder is mirrored in a scratch folder (the scripts and the
# configuration linked in), with a stand-in for build/kivra that runs the
# program with checks of how the replay ended added to its script.
#
#   report_replay_line_test.sh KIVRA FAKE_GTP_ENGINE
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
kivra=$1
engine=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

session="$scratch/Bob's session"
mkdir -p "$session"
ln -s "$root/config" "$session/config"
printf '{\n  "sound_enabled": false\n}\n' > "$session/user.json"
# The scripted engine answers with these moves only under its own
# parameters; another configuration would seat another player.
cat > "$session/my engines.json" <<EOF
{
    "\$include": "config/en.json",
    "bots": [
        {"name": "Replay Bot", "command": "$engine", "parameters": "--moves C7,G7,G3",
         "main": 1, "kibitz": 1}
    ]
}
EOF
cat > "$session/session.scn" <<'EOF'
wait_until syncing_ui == false
new_game 9
wait_until board_size == 9
click 2 2
click 2 2
wait_until move_count == 2
wait_idle
expect white_player == Replay Bot
report_bug
quit_when_done
EOF
if ! (cd "$session" && timeout --kill-after=10 60 "$kivra" --script "$session/session.scn" --record \
      --config "$session/my engines.json" --user-settings user.json -v info > "$session/output.log" 2>&1); then
  echo "FAIL the recording session did not pass"; tail -n 40 "$session/output.log"; exit 1
fi
report=$(ls "$session"/reports/bugreport-*.scn 2>/dev/null | head -n 1)
[ -n "$report" ] || { echo "FAIL no report was written"; exit 1; }
line=$(sed -n 's/^# Replay:  //p' "$report")
echo "Replay line: $line"

top="$scratch/top"
mkdir -p "$top/build/tests/engine"
ln -s "$root/tests" "$top/tests"
ln -s "$root/config" "$top/config"
ln -s "$engine" "$top/build/tests/engine/fake_gtp_engine"
cat > "$top/build/kivra" <<EOF
#!/usr/bin/env bash
# The program, with the replay's end checked: the same engine in the same
# seat, and the engine's own answer on the board.
args=()
while [ \$# -gt 0 ]; do
  if [ "\$1" = --script ]; then
    cp "\$2" checked.scn
    printf '%s\n' 'wait_idle' 'expect black_player == Human' 'expect white_player == Replay Bot' \\
      'expect move_count == 2' 'expect white_stones == 1' >> checked.scn
    args+=(--script checked.scn); shift 2
  else
    args+=("\$1"); shift
  fi
done
exec "$kivra" "\${args[@]}"
EOF
chmod +x "$top/build/kivra"

if ! (cd "$top" && bash -c "$line") > "$scratch/replay.out" 2>&1; then
  echo "FAIL the Replay line did not replay the session:"; cat "$scratch/replay.out"; exit 1
fi
cat "$scratch/replay.out"
echo "PASS"
