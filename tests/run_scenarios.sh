#!/usr/bin/env bash
# Runs scenario scripts (and bug reports, which are scenarios) against the
# program, each in a scratch folder of its own with the scenarios'
# configuration, a settings file of its own (sound off) and an outer time-out.
#
# The configuration is NAME.json beside NAME.scn when there is one, else the
# --config file, else tests/scenarios/scenario-config.json (the shipped
# configuration with GNU Go at its fastest level, which the shipped scripts
# expect).
#
#   tests/run_scenarios.sh [--kivra PATH] [--timeout SECONDS] [--config FILE] [--replay-reports]
#                          [--recorded-moves] [--same-moves-as GAMES_FOLDER] script.scn...
#
# A scenario may go on in a second program run: NAME.then.scn beside
# NAME.scn runs after NAME.scn passed, in the same folder, with the same
# settings file (as the first run left it), the same configuration and the
# same games/ and reports/ folders; that is how a script checks what a
# person finds on starting the program again. The scenario passes only when
# both runs pass. The second run's output goes to then.log beside the first
# run's output.log, and each run has its own time-out. A NAME.then.scn named
# on its own is run as the second part of NAME.scn.
#
# With --recorded-moves, a script that is a bug report runs with the engine
# moves it recorded: each engine that played, under its own name and in its
# own roles, becomes our scripted engine answering that engine's moves
# (tests/scenarios/recorded_moves.py writes that configuration, which
# includes the script's).
#
# With --replay-reports, every bug report a passing script wrote (reports/)
# is run again in a fresh folder with its recorded engine moves, and must end
# with the board the last state dumped by the run that wrote it shows, and
# with the same moves in its session file (--same-moves-as names the
# recording run's games/ folder).
#
# Prints one line per script and exits non-zero when any of them failed.
# Set KIVRA_SCENARIO_VISIBLE to watch a run in a window.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# A program built with ThreadSanitizer stays quiet about the libraries built
# without it (a plain build ignores the variable).
export TSAN_OPTIONS=${TSAN_OPTIONS:-suppressions=$root/tests/tsan.supp}
kivra="$root/build/kivra"
limit=180
config="$root/tests/scenarios/scenario-config.json"
replay=0
recorded=0
same_moves=""
while [ $# -gt 0 ]; do
  case "$1" in
    --kivra) kivra=$2; shift 2 ;;
    --timeout) limit=$2; shift 2 ;;
    --config) config=$2; shift 2 ;;
    --replay-reports) replay=1; shift ;;
    --recorded-moves) recorded=1; shift ;;
    --same-moves-as) same_moves=$2; shift 2 ;;
    *) break ;;
  esac
done
if [ $# -eq 0 ]; then
  echo "usage: $0 [--kivra PATH] [--timeout SECONDS] [--config FILE] [--replay-reports] [--recorded-moves] [--same-moves-as GAMES_FOLDER] script.scn..." >&2
  exit 2
fi

# One program run of SCRIPT in $work, its output in LOG; the exit code is the
# program's.
run_once() {
  local script=$1 log=$2
  (cd "$work" && timeout --kill-after=10 "$limit" "$kivra" --script "$script" --record \
      --user-settings scenario-user.json -v info "${extra[@]}" > "$log" 2>&1)
}

# Replays the bug reports in $work/reports/ not replayed yet, each with the
# configuration of the run that wrote it and its recorded engine moves, and
# against the last state LOG (that run) dumped; non-zero when one fails.
replay_new_reports() {
  local log=$1 report replayed status=0
  for report in "$work"/reports/*.scn; do
    [ -e "$report" ] || continue
    case " $replayed_reports " in *" $report "*) continue ;; esac
    replayed_reports="$replayed_reports $report"
    replayed="$work/replay-$(basename "$report")"
    if ! python3 "$root/tests/scenarios/replay_check.py" "$report" "$log" > "$replayed"; then
      status=1
      continue
    fi
    "$0" --kivra "$kivra" --timeout "$limit" --same-moves-as "$work/games" --config "${extra[1]:-$config}" \
      --recorded-moves "$replayed" || status=1
  done
  return $status
}

# With --recorded-moves: the configuration that seats our scripted engine with
# the moves SCRIPT recorded, in place of the one in `extra`. Non-zero when the
# script's recorded moves are refused.
use_recorded_moves() {
  local script=$1 status
  python3 "$root/tests/scenarios/recorded_moves.py" "$script" "${extra[1]:-$config}" "$work/recorded-moves.json" \
    2>&1 | tee -a "$log" >&2
  status=${PIPESTATUS[0]}
  case $status in
    0) extra=(--config "$work/recorded-moves.json") ;;
    3) ;;  # no engine moves recorded: the configuration as it is
    *) return 1 ;;
  esac
}

# A bug report names the records it opened by their paths in the folder its
# session ran in, the one above its reports/ folder: the scratch folder gets a
# copy of each, at the same path, so that the replay opens the same record.
# Absolute paths are opened where they are; a path that climbs out of the
# session's folder is left alone.
copy_session_records() {
  local script=$1 session line path
  [ "$(basename "$(dirname "$script")")" = reports ] || return 0
  session=$(dirname "$(dirname "$script")")
  grep -E '^(load_sgf|load_tsumego) ' "$script" | while IFS= read -r line; do
    path=${line#* }
    path=${path% *}
    path=${path#\"}
    path=${path%\"}
    case "$path" in /* | *..*) continue ;; esac
    [ -f "$session/$path" ] || continue
    mkdir -p "$work/$(dirname "$path")"
    cp "$session/$path" "$work/$path"
  done
}

# The runs happen in scratch folders: paths given relative to here must
# still find their files there.
absolute() { case "$1" in /*) echo "$1" ;; *) echo "$PWD/$1" ;; esac; }
kivra=$(absolute "$kivra")
[ -n "$config" ] && config=$(absolute "$config")

failed=0
done_scripts=" "
for script in "$@"; do
  script=$(cd "$(dirname "$script")" && pwd)/$(basename "$script")
  # A second part runs with its first.
  case "$script" in *.then.scn) script="${script%.then.scn}.scn" ;; esac
  case "$done_scripts" in *" $script "*) continue ;; esac
  done_scripts="$done_scripts$script "
  then_script="${script%.scn}.then.scn"
  work=$(mktemp -d)
  ln -s "$root/config" "$work/config"
  ln -s "$root/tests/scenarios/fixtures" "$work/fixtures"
  mkdir -p "$work/games"
  printf '{\n  "sound_enabled": false\n}\n' > "$work/scenario-user.json"
  extra=()
  # A script may bring its own configuration: NAME.json beside NAME.scn.
  script_config="${script%.scn}.json"
  if [ -e "$script_config" ]; then
    extra=(--config "$script_config")
  elif [ -n "$config" ]; then
    extra=(--config "$config")
  fi
  # Our scripted engine, for configurations that name ./fake_gtp_engine.
  engine="$(dirname "$kivra")/tests/engine/fake_gtp_engine"
  [ -x "$engine" ] && ln -s "$engine" "$work/fake_gtp_engine"
  copy_session_records "$script"
  replayed_reports=""
  log="$work/output.log"
  if [ $recorded -eq 1 ] && ! use_recorded_moves "$script"; then
    code=1
  else
    run_once "$script" "$log"
    code=$?
  fi
  if [ $code -eq 0 ] && [ $replay -eq 1 ]; then
    replay_new_reports "$log" || code=1
  fi
  if [ $code -eq 0 ] && [ -e "$then_script" ]; then
    log="$work/then.log"
    run_once "$then_script" "$log"
    code=$?
    if [ $code -eq 0 ] && [ $replay -eq 1 ]; then
      replay_new_reports "$log" || code=1
    fi
  fi
  # A replayed report plays the game it recorded, move by move.
  if [ $code -eq 0 ] && [ -n "$same_moves" ]; then
    python3 "$root/tests/scenarios/same_moves.py" "$same_moves" "$work/games" || code=1
  fi
  # Loose picture check: every screenshot the script took shows something
  # (not black, not one flat colour); a passing script over a blank window
  # has not tested what a person sees.
  if [ $code -eq 0 ]; then
    for picture in "$work"/*.ppm; do
      [ -e "$picture" ] || continue
      if ! python3 "$root/tests/scenarios/picture_check.py" "$picture"; then
        code=1
      fi
    done
  fi
  if [ $code -eq 0 ]; then
    if [ -e "$then_script" ]; then
      echo "PASS $script, then $(basename "$then_script")"
    else
      echo "PASS $script"
    fi
  else
    echo "FAIL $script (exit $code; log: $log)"
    tail -n 40 "$log"
    failed=1
  fi
  [ $code -eq 0 ] && rm -rf "$work"
done
exit $failed
