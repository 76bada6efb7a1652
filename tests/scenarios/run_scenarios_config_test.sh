#!/usr/bin/env bash
# Which configuration tests/run_scenarios.sh hands the program: the script's
# own NAME.json, else --config, else the scenarios' configuration; with
# --recorded-moves, one that includes it and seats our scripted engine with
# each engine's recorded moves. A stand-in program records its arguments and
# the configuration it was handed instead of running.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cat > "$scratch/kivra" <<'STUB'
#!/usr/bin/env bash
printf '%s\n' "$@" > "$STUB_ARGS"
# The configuration handed over, and the folder its "$include" is read from.
while [ $# -gt 1 ]; do
  [ "$1" = --config ] && cp "$2" "$STUB_CONFIG" && dirname "$2" > "$STUB_CONFIG.folder"
  shift
done
STUB
chmod +x "$scratch/kivra"
export STUB_ARGS="$scratch/args" STUB_CONFIG="$scratch/handed.json"
printf '{}\n' > "$scratch/other.json"

failed=0
# name | options | script | the configuration expected
check() {
  local name=$1 options=$2 script=$3 expected=$4
  rm -f "$STUB_ARGS"
  # shellcheck disable=SC2086
  if ! "$root/tests/run_scenarios.sh" --kivra "$scratch/kivra" $options "$script" > "$scratch/out" 2>&1; then
    echo "FAIL $name: the run failed"; cat "$scratch/out"; failed=1; return
  fi
  local given
  given=$(grep -A1 -x -- '--config' "$STUB_ARGS" | tail -n 1)
  if [ "$given" != "$expected" ]; then
    echo "FAIL $name: --config '$given', expected '$expected'"; failed=1; return
  fi
  echo "PASS $name"
}
check "no --config" "" "$root/tests/scenarios/start_and_quit.scn" "$root/tests/scenarios/scenario-config.json"
check "--config given" "--config $scratch/other.json" "$root/tests/scenarios/start_and_quit.scn" "$scratch/other.json"
check "the script's own" "--config $scratch/other.json" "$root/tests/scenarios/analysis.scn" "$root/tests/scenarios/analysis.json"

# --recorded-moves. The session's engines come from a file its configuration
# includes: an engine for each colour and one that did not play, each with
# keys of its own. The session ran in a folder whose name holds a blank and
# a quote.
session="$scratch/Bob's session"
mkdir -p "$session/engines"
printf '%s\n' '{"$include": "engines/two.json", "language_name": "English"}' > "$session/session.json"
cat > "$session/engines/two.json" <<'JSON'
{"bots": [
  {"name": "Black Bot", "command": "/nowhere/black", "parameters": "-x", "path": "/nowhere", "main": 1,
   "timeout_ms": 5000},
  {"name": "White Bot", "command": "/nowhere/white", "kibitz": 1},
  {"name": "Idle", "command": "/nowhere/idle", "analysis": 1}
]}
JSON
# What the program is to be handed: @SESSION@ stands for the session's
# configuration, @FOLDER@ for its folder, as real paths.
cat > "$scratch/seated.json" <<'JSON'
{"$include": "@SESSION@", "bots": [
  {"name": "Black Bot", "command": "./fake_gtp_engine", "parameters": "--moves D4,pass", "main": 1,
   "timeout_ms": 5000},
  {"name": "White Bot", "command": "./fake_gtp_engine", "parameters": "--moves Q16", "kibitz": 1},
  {"name": "Idle", "command": "/nowhere/idle", "analysis": 1}
]}
JSON
cat > "$scratch/as-it-is.json" <<'JSON'
{"$include": "@FOLDER@/engines/two.json", "language_name": "English"}
JSON
printf 'null\n' > "$scratch/not-run.json"

# name | the JSON line of the report's engine moves (none when empty) | the
# configuration expected | what the run says
recorded() {
  local name=$1 moves=$2 expected=$3 said=$4
  rm -f "$STUB_ARGS" "$STUB_CONFIG"
  {
    printf '# Recorded session\n#\n'
    if [ -n "$moves" ]; then
      printf "# The engines' moves in this session, by engine name, each in the order it came:\n"
      printf '#     %s\n' "$moves"
    fi
    printf '\nnew_game 9\nsettle\n'
  } > "$scratch/report.scn"
  "$root/tests/run_scenarios.sh" --kivra "$scratch/kivra" --config "$session/session.json" --recorded-moves \
    "$scratch/report.scn" > "$scratch/out" 2>&1
  if ! python3 -c '
import json, os, sys
handed = json.load(open(sys.argv[1])) if os.path.exists(sys.argv[1]) else None
if handed and "$include" in handed:
    # The file it names, read from its folder as the program reads it.
    folder = open(sys.argv[1] + ".folder").read().strip()
    handed["$include"] = os.path.realpath(os.path.join(folder, handed["$include"]))
text = open(sys.argv[2]).read().replace("@SESSION@", os.path.realpath(sys.argv[3]))
expected = json.loads(text.replace("@FOLDER@", os.path.realpath(os.path.dirname(sys.argv[3]))))
sys.exit(handed != expected)' "$STUB_CONFIG" "$expected" "$session/session.json"; then
    echo "FAIL $name: the program was handed"; cat "$STUB_CONFIG" 2>/dev/null; echo; cat "$scratch/out"
    failed=1; return
  fi
  if ! grep -qF -- "$said" "$scratch/out"; then
    echo "FAIL $name: the run did not say '$said'"; cat "$scratch/out"; failed=1; return
  fi
  echo "PASS $name"
}
recorded "each engine that played answers its own moves, under its own name and in its own roles" \
  '{"Black Bot":["D4","pass"],"White Bot":["Q16"],"Stranger":["C3"]}' "$scratch/seated.json" \
  'no engine named "Stranger"'
recorded "a move that is no plain word refuses the run" '{"Black Bot":["D4","$(reboot)"]}' \
  "$scratch/not-run.json" 'is not a plain word'
recorded "moves that are no list per engine refuse the run" '{"Black Bot":"D4"}' "$scratch/not-run.json" \
  'not a list of moves per engine name'
recorded "a report without engine moves runs with the configuration as it is" '' "$scratch/as-it-is.json" \
  'records no engine moves'
exit $failed
