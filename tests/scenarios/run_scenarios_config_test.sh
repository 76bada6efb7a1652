#!/usr/bin/env bash
# Which configuration tests/run_scenarios.sh hands the program: the script's
# own NAME.json, else --config, else the scenarios' configuration. A stand-in
# program records its arguments instead of running.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cat > "$scratch/kivra" <<'STUB'
#!/usr/bin/env bash
printf '%s\n' "$@" > "$STUB_ARGS"
STUB
chmod +x "$scratch/kivra"
export STUB_ARGS="$scratch/args"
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
exit $failed
