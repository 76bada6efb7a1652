#!/usr/bin/env bash
# A bug report made after a start that brought back today's game with moves
# starts its replay from an empty board, so it does not play that game again.
# The way around it: copy today's file, start a new game (New) and quit, start
# the program again (it now opens on an empty board), open the copy with Open
# and make the report there. That report, replayed by its line with the
# recorded engine moves as printed from the top folder, ends on the same
# board with the same moves.
#
# Opening the copy in the run that brought the game back is not enough: the
# recording already began in the game that came back.
#
# The top folder is mirrored in a scratch folder (the scripts and the
# configuration linked in), with a stand-in for build/kivra that adds checks
# of the board the replay ends on to its script.
#
#   report_restored_game_test.sh KIVRA FAKE_GTP_ENGINE
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/tests/scenarios/mirrored_top.sh"
kivra=$(realpath "$1")
engine=$(realpath "$2")
config="$root/tests/scenarios/scenario-config.json"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# One program run of the script STEPS in FOLDER, as a person's run there:
# the settings in user.json. Non-zero when the script did not pass.
run() {
  local folder=$1 name=$2 steps=$3
  printf '%s\n' "$steps" > "$folder/$name.scn"
  if ! (cd "$folder" && timeout --kill-after=10 60 "$kivra" --script "$name.scn" --record \
        --config "$config" --user-settings user.json -v info > "$folder/$name.log" 2>&1); then
    echo "FAIL $name in $folder did not pass"; tail -n 40 "$folder/$name.log"; return 1
  fi
}

# The session: four moves on 9x9 against GNU Go, then quit. The next start
# brings this game back.
first="$scratch/first"
mkdir -p "$first"
ln -s "$root/config" "$first/config"
printf '{\n  "sound_enabled": false\n}\n' > "$first/user.json"
run "$first" played "wait_until syncing_ui == false
new_game 9
wait_until board_size == 9
click 2 2
click 2 2
wait_until move_count == 2
wait_idle
click 6 6
click 6 6
wait_until move_count == 4
wait_idle
quit_when_done" || exit 1
day=$(ls "$first"/games/*.sgf 2>/dev/null | head -n 1)
[ -n "$day" ] || { echo "FAIL the session saved no game"; exit 1; }

# The steps that bring the game back, open the copy, play on and press F9.
restored='wait_until syncing_ui == false
wait_until move_count == 4
wait_idle'
open_copy='key ctrl+o
chooser_select_file copy.sgf
chooser_select_game 0
chooser_confirm
wait_until sgf_file != ""
wait_until move_count == 4
wait_idle'
play_and_report='click 4 4
click 4 4
wait_until move_count == 6
wait_idle
dump_state reported
key 115
quit_when_done'

top="$scratch/top"
mirror_top "$top" "$kivra" "$engine" "$scratch/expected.scn" "$scratch/replayed games"
export TMPDIR="$scratch/runs"
mkdir -p "$TMPDIR"

failed=0
# The session's folder as the first program left it, with a copy of today's
# file beside it; then one program run for each script given, the last of
# which presses F9. REPLAYS says whether that report must replay the game.
check() {
  local how=$1 replays=$2 folder="$scratch/case$((++cases))" n=0 steps report warned line replayed
  shift 2
  echo "== $how"
  cp -a "$first" "$folder"
  cp "$day" "$folder/games/copy.sgf"
  for steps in "$@"; do
    n=$((n + 1))
    run "$folder" "run$n" "$steps" || { failed=1; return; }
  done
  report=$(ls "$folder"/reports/bugreport-*.scn 2>/dev/null | head -n 1)
  [ -n "$report" ] || { echo "FAIL $how: F9 wrote no report"; failed=1; return; }
  warned=no
  grep -q '^# WARNING: the recording starts 4 move(s) into a game$' "$report" && warned=yes
  line=$(sed -n 's/^# Replay with the recorded engine moves:  //p' "$report")
  [ -n "$line" ] || { echo "FAIL $how: the report has no line with the recorded engine moves"; failed=1; return; }
  # The board, moves and players the last run dumped before F9.
  python3 "$root/tests/scenarios/replay_check.py" "$report" "$folder/run$n.log" |
    tail -n +"$(($(grep -cvx 'quit_when_done' "$report") + 1))" > "$scratch/expected.scn"
  grep -q '^wait_until board_hash == ' "$scratch/expected.scn" ||
    { echo "FAIL $how: no board to compare with"; failed=1; return; }
  rm -rf "$scratch/replayed games"
  if (cd "$top" && bash -c "$line") > "$scratch/replay.out" 2>&1 &&
     python3 "$root/tests/scenarios/same_moves.py" "$folder/games" "$scratch/replayed games"; then
    replayed=yes
  else
    replayed=no
  fi
  echo "warned=$warned replayed=$replayed"
  grep -m 1 -A 1 'FAILED at' "$scratch/replay.out" | sed 's/^\(\[[^]]*\] \)*//'
  # A report that warns does not replay the game; one that replays it does not warn.
  if [ "$replayed" != "$replays" ] || [ "$warned" = "$replays" ]; then
    echo "FAIL $how: expected the report to replay: $replays"
    grep -v '# state:' "$report"; cat "$scratch/replay.out"; failed=1
  fi
}
cases=0

check "played on in the game brought back" no "$restored
$play_and_report"
check "the copy opened in the run that brought the game back" no "$restored
$open_copy
$play_and_report"
check "New and quit, then the copy opened after the next start" yes "$restored
clear
prompt_yes
wait_until move_count == 0
quit_when_done" "wait_until syncing_ui == false
expect move_count == 0
$open_copy
$play_and_report"
[ $failed -eq 0 ] && echo "PASS"
exit $failed
