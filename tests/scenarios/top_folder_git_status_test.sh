#!/usr/bin/env bash
# The program started from the repository's top folder, as the README says,
# leaves `git status` clean: every file it writes there (settings, the day's
# games and their backups, a bug report, the log, the folder's lock) is
# ignored by the repository's .gitignore.
#
# The top folder is a fresh repository holding the real .gitignore and the
# configuration, committed; a scripted run there plays, writes a report and
# ends, with its settings in user.json as a person's run keeps them.
#
#   top_folder_git_status_test.sh KIVRA
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
kivra=$(realpath "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
top="$scratch/top"
mkdir -p "$top"
cd "$top" || exit 1
git init -q .
cp "$root/.gitignore" .gitignore
ln -s "$root/config" config
git add .gitignore config
git -c user.name=test -c user.email=test@localhost commit -q -m "the top folder" || exit 1

cat > "$scratch/run.scn" <<'EOF'
wait_until syncing_ui == false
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
report_bug
quit_when_done
EOF
if ! timeout --kill-after=10 60 "$kivra" --script "$scratch/run.scn" --record \
     --config "$root/tests/scenarios/scenario-config.json" --user-settings user.json > "$scratch/run.log" 2>&1; then
  echo "FAIL the run did not pass"; tail -n 40 "$scratch/run.log"; exit 1
fi
# The run wrote what a person's run writes, or this test shows nothing.
for written in user.json last_run.log kivra.lock games reports; do
  [ -e "$written" ] || { echo "FAIL the run wrote no $written"; exit 1; }
done
left=$(git status --porcelain --untracked-files=all)
if [ -n "$left" ]; then
  echo "FAIL the run left files git does not ignore:"
  echo "$left"
  exit 1
fi
echo "PASS"
