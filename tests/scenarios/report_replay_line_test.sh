#!/usr/bin/env bash
# A bug report's Replay line, run as printed from the top folder, replays
# with the configuration of the session that wrote it: its engine, under its
# own name and with its own parameters, is seated again. The session runs in
# a folder whose name holds a blank and a quote, so the line must quote its
# paths for the shell.
#
# Where the session's engine then answers otherwise, or is no longer
# installed, that line fails; the report's line with the recorded engine
# moves, run as printed, seats our scripted engine in its place and replays
# the session's game.
#
# The top folder is mirrored in a scratch folder (the scripts and the
# configuration linked in), with a stand-in for build/kivra that runs the
# program with checks of how the replay ended added to its script.
#
#   report_replay_line_test.sh KIVRA FAKE_GTP_ENGINE
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/tests/scenarios/mirrored_top.sh"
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

# The replay must end with the same engine in the same seat, and the
# engine's own answer on the board.
printf '%s\n' 'wait_idle' 'expect black_player == Human' 'expect white_player == Replay Bot' \
  'expect move_count == 2' 'expect white_stones == 1' > "$scratch/checks.scn"
top="$scratch/top"
mirror_top "$top" "$kivra" "$engine" "$scratch/checks.scn" "$scratch/replayed games"

if ! (cd "$top" && bash -c "$line") > "$scratch/replay.out" 2>&1; then
  echo "FAIL the Replay line did not replay the session:"; cat "$scratch/replay.out"; exit 1
fi
cat "$scratch/replay.out"

recorded_line=$(sed -n 's/^# Replay with the recorded engine moves:  //p' "$report")
echo "Replay with the recorded engine moves: $recorded_line"
[ -n "$recorded_line" ] || { echo "FAIL the report has no line with the recorded engine moves"; exit 1; }
ls "$session"/games/*.sgf > /dev/null 2>&1 || { echo "FAIL the session saved no game"; exit 1; }
cp "$session/my engines.json" "$scratch/engines.json"
# The runner keeps the folder of a failing run; the plain line fails here.
export TMPDIR="$scratch/runs"
mkdir -p "$TMPDIR"
# The session's engine entry changed by CHANGE (JSON members).
change_engine() {
  python3 -c 'import json, sys
config = json.load(open(sys.argv[1]))
config["bots"][0].update(json.loads(sys.argv[2]))
json.dump(config, open(sys.argv[3], "w"))' "$scratch/engines.json" "$1" "$session/my engines.json"
}
for change in '{"parameters": "--moves D7,G7,G3"}' "{\"command\": \"$scratch/no such engine\"}"; do
  echo "The session's engine now: $change"
  change_engine "$change"
  if (cd "$top" && bash -c "$line") > "$scratch/replay.out" 2>&1; then
    echo "FAIL the Replay line passed with the engine changed:"; cat "$scratch/replay.out"; exit 1
  fi
  if ! (cd "$top" && bash -c "$recorded_line") > "$scratch/replay.out" 2>&1; then
    echo "FAIL the line with the recorded engine moves did not replay the session:"; cat "$scratch/replay.out"
    exit 1
  fi
  if ! python3 "$root/tests/scenarios/same_moves.py" "$session/games" "$scratch/replayed games"; then
    echo "FAIL the line with the recorded engine moves played another game"; exit 1
  fi
done
echo "PASS"
