#!/usr/bin/env bash
# Runs scenario scripts (and bug reports, which are scenarios) against the
# program, each in a scratch folder of its own with the shipped configuration,
# a settings file of its own (sound off) and an outer time-out.
#
#   tests/run_scenarios.sh [--kivra PATH] [--timeout SECONDS] [--config FILE] script.scn...
#
# Prints one line per script and exits non-zero when any of them failed.
# Set KIVRA_SCENARIO_VISIBLE to watch a run in a window.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kivra="$root/build/kivra"
limit=180
config=""
while [ $# -gt 0 ]; do
  case "$1" in
    --kivra) kivra=$2; shift 2 ;;
    --timeout) limit=$2; shift 2 ;;
    --config) config=$2; shift 2 ;;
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
  [ -n "$config" ] && extra=(--config "$config")
  (cd "$work" && timeout --kill-after=10 "$limit" "$kivra" --script "$script" --record \
      --user-settings scenario-user.json "${extra[@]}" > "$work/output.log" 2>&1)
  code=$?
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
