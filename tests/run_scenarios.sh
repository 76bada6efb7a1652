#!/usr/bin/env bash
# Runs scenario scripts (and bug reports, which are scenarios) against the
# program, each in a scratch folder of its own with the shipped configuration,
# a settings file of its own (sound off) and an outer time-out.
#
#   tests/run_scenarios.sh [--kivra PATH] [--timeout SECONDS] [--config FILE] [--replay-reports] script.scn...
#
# With --replay-reports, every bug report a passing script wrote (reports/)
# is run again in a fresh folder, and must end with the board its last
# recorded state shows.
#
# Prints one line per script and exits non-zero when any of them failed.
# Set KIVRA_SCENARIO_VISIBLE to watch a run in a window.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kivra="$root/build/kivra"
limit=180
config=""
replay=0
while [ $# -gt 0 ]; do
  case "$1" in
    --kivra) kivra=$2; shift 2 ;;
    --timeout) limit=$2; shift 2 ;;
    --config) config=$2; shift 2 ;;
    --replay-reports) replay=1; shift ;;
    *) break ;;
  esac
done
if [ $# -eq 0 ]; then
  echo "usage: $0 [--kivra PATH] [--timeout SECONDS] script.scn..." >&2
  exit 2
fi
failed=0
for script in "$@"; do
  script=$(cd "$(dirname "$script")" && pwd)/$(basename "$script")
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
  (cd "$work" && timeout --kill-after=10 "$limit" "$kivra" --script "$script" --record \
      --user-settings scenario-user.json -v info "${extra[@]}" > "$work/output.log" 2>&1)
  code=$?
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
  if [ $code -eq 0 ] && [ $replay -eq 1 ]; then
    for report in "$work"/reports/*.scn; do
      [ -e "$report" ] || continue
      replayed="$work/replay-$(basename "$report")"
      if ! python3 "$root/tests/scenarios/replay_check.py" "$report" "$work/output.log" \
          "$(cd "$(dirname "${extra[1]:-$config}")" && pwd)/$(basename "${extra[1]:-$config}")" "$replayed" > "$replayed"; then
        code=1
        continue
      fi
      extra_args=(--kivra "$kivra" --timeout "$limit")
      [ -n "$config" ] && extra_args+=(--config "$config")
      "$0" "${extra_args[@]}" "$replayed" || code=1
    done
  fi
  if [ $code -eq 0 ]; then
    echo "PASS $script"
  else
    echo "FAIL $script (exit $code; log: $work/output.log)"
    tail -n 40 "$work/output.log"
    failed=1
  fi
  [ $code -eq 0 ] && rm -rf "$work"
done
exit $failed
