# Sourced by the tests that run a bug report's replay lines as printed, from
# the top folder: mirror_top TOP KIVRA ENGINE CHECKS GAMES makes TOP a top
# folder with the repository's scripts and configuration linked in, our
# scripted engine where the runner looks for it, and a stand-in for
# build/kivra that runs KIVRA with the steps of the file CHECKS added to the
# end of its script, then keeps a copy of the games it saved in GAMES (file
# times kept: the newest record there is the session file). $root is the
# repository.
mirror_top() {
  local top=$1 kivra=$2 engine=$3 checks=$4 games=$5
  mkdir -p "$top/build/tests/engine"
  ln -s "$root/tests" "$top/tests"
  ln -s "$root/config" "$top/config"
  ln -s "$engine" "$top/build/tests/engine/fake_gtp_engine"
  cat > "$top/build/kivra" <<EOF
#!/usr/bin/env bash
args=()
while [ \$# -gt 0 ]; do
  if [ "\$1" = --script ]; then
    cat "\$2" "$checks" > checked.scn
    args+=(--script checked.scn); shift 2
  else
    args+=("\$1"); shift
  fi
done
"$kivra" "\${args[@]}"
status=\$?
rm -rf "$games"
cp -a games "$games"
exit \$status
EOF
  chmod +x "$top/build/kivra"
}
