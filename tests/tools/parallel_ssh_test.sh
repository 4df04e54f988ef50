#!/usr/bin/env bash
# parallel_ssh_test.sh BIN_DIR SOURCE_DIR: the two GNU parallel recipes of
# kessa-anim(1), taken from the manual page as written, run over ssh to an
# sshd of this test's own on a loopback port, with the programs of BIN_DIR
# on the far side's PATH. Every image they fetch back must be the one a
# render here gives. Exits 77, a skip, where parallel, rsync, ssh or sshd is
# missing or sshd cannot run.
set -euo pipefail
bin=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*"; exit 1; }

for tool in parallel rsync ssh ssh-keygen; do
  command -v "$tool" > /dev/null || skip "$tool is not installed (scripts/setup.sh installs it)"
done
sshd=$(command -v sshd || echo /usr/sbin/sshd)
[[ -x $sshd ]] || skip "sshd is not installed (scripts/setup.sh installs openssh-server)"

work=$(mktemp -d)
sshd_pid=
made_privsep=
cleanup() {
  [[ -z $sshd_pid ]] || kill "$sshd_pid" 2> /dev/null || true
  [[ -z $made_privsep ]] || rmdir /run/sshd 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# An sshd of our own: its own host key, one authorised key, loopback only.
ssh-keygen -q -t ed25519 -N '' -f "$work/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$work/user_key"
cp "$work/user_key.pub" "$work/authorized_keys"
port=
for _ in $(seq 100); do
  p=$((20000 + RANDOM % 20000))
  (echo > "/dev/tcp/127.0.0.1/$p") 2> /dev/null || { port=$p; break; }
done
[[ -n $port ]] || skip "no free port on the loopback interface"
cat > "$work/sshd_config" << EOF
Port $port
ListenAddress 127.0.0.1
HostKey $work/host_key
AuthorizedKeysFile $work/authorized_keys
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
PermitRootLogin prohibit-password
PidFile $work/sshd.pid
SetEnv PATH=$bin:/usr/local/bin:/usr/bin:/bin
EOF
cat > "$work/ssh_config" << EOF
Host farm
  HostName 127.0.0.1
  Port $port
  User $(id -un)
  IdentityFile $work/user_key
  IdentitiesOnly yes
  StrictHostKeyChecking no
  UserKnownHostsFile /dev/null
  LogLevel ERROR
  BatchMode yes
EOF
# Run as root, sshd wants its privilege separation folder.
if [[ $(id -u) -eq 0 && ! -d /run/sshd ]]; then mkdir -p /run/sshd && made_privsep=1; fi
"$sshd" -D -e -f "$work/sshd_config" 2> "$work/sshd.log" &
sshd_pid=$!
for _ in $(seq 100); do
  ssh -F "$work/ssh_config" farm true 2> /dev/null && break
  kill -0 "$sshd_pid" 2> /dev/null || skip "sshd cannot run here: $(tail -1 "$work/sshd.log")"
  sleep 0.1
done
ssh -F "$work/ssh_config" farm true 2> /dev/null || skip "cannot log in to the test's sshd: $(tail -1 "$work/sshd.log")"

# A recipe as the manual page writes it, its escapes undone, with this
# test's machine, work folder and scene folder put in.
recipe() {
  awk -v mark="recipe: $1" '
    index($0, mark) { found = 1; next }
    found && /^\.EX/ { on = 1; next }
    on && /^\.EE/ { exit }
    on { print }' "$src/man/kessa-anim.1" |
    sed -e 's/\\-/-/g' -e "s/\\\\(aq/'/g" -e 's/\\e/\\/g' \
        -e "s|-S 8/node1,8/node2|--ssh 'ssh -F $work/ssh_config' -S 2/farm|" \
        -e "s|/tmp/kessa-farm|$work/remote|" \
        -e "s|cd ~/|cd $work/|"
}
for name in "frames over ssh" "scenes over ssh"; do
  [[ -n $(recipe "$name") ]] || fail "no recipe \"$name\" in man/kessa-anim.1"
done

# The scenes the recipes name, small, all reading the examples' shared files.
shared=(common.inc checker.bmp marble.tex)
mkdir -p "$work/orbit" "$work/scenes" "$work/home"
for d in orbit scenes; do (cd "$src/examples" && cp "${shared[@]}" "$work/$d/"); done
floor='set_shape floor isect ( y_in ( -0.4 , 0 , tiles ) , x_in ( -6 , 6 , tiles ) , z_in ( -6 , 6 , tiles ) )'
cat > "$work/orbit/orbit.scn" << EOF
include "common.inc"
$floor
set_shape ball trans_y ( rot_y ( trans_x ( sphere ( 0.6 , marble_stone ) , 2.2 ) , rad ( angle ) ) , lift )
set_shape stage union ( floor , ball )
render stage xyz ( 0 , 3 , 7 ) xyz ( 0 , -3 , -7 ) xyz ( 0 , 7 , -3 ) rad ( 28 ) rad ( 22 ) 48 36 2 0 "orbit.png"
render stage xyz ( 0 , 9 , 0.01 ) xyz ( 0 , -1 , 0 ) xyz ( 0 , 0 , -1 ) rad ( 30 ) rad ( 30 ) 24 24 2 1 "orbit_top.png"
EOF
cat > "$work/scenes/demo.scn" << EOF
include "common.inc"
$floor
render union ( floor , trans_y ( sphere ( 1 , glass ) , 1 ) ) xyz ( 0 , 2 , 6 ) xyz ( 0 , -2 , -6 ) xyz ( 0 , 6 , -2 )
       rad ( 28 ) rad ( 22 ) 48 36 3 0 "demo.png"
EOF
cat > "$work/scenes/tower.scn" << EOF
include "common.inc"
$floor
set_shape column resurf ( isect ( y_cyl ( 0.4 ) , y_in ( 0 , 3 ) ) , marble_stone )
render union ( floor , column ) xyz ( 0 , 2 , 6 ) xyz ( 0 , -2 , -6 ) xyz ( 0 , 6 , -2 )
       rad ( 28 ) rad ( 22 ) 40 30 2 0 "tower.png"
render union ( floor , column ) xyz ( 0 , 0.2 , 1.5 ) xyz ( 0 , 1 , 0 ) xyz ( 0 , 0 , -1 )
       rad ( 40 ) rad ( 40 ) 24 24 2 10 "tower_up.png"
EOF
cp -r "$work/orbit" "$work/orbit-here"
cp -r "$work/scenes" "$work/scenes-here"

# parallel keeps its own files under HOME; the test's stay in the work folder.
for name in "frames over ssh" "scenes over ssh"; do
  recipe "$name" > "$work/recipe.sh"
  echo "recipe: $name"
  sed 's/^/  /' "$work/recipe.sh"
  HOME=$work/home bash -e "$work/recipe.sh" > "$work/recipe.log" 2>&1 || { cat "$work/recipe.log"; fail "the recipe \"$name\" failed"; }
done
[[ ! -e $work/remote ]] || fail "--cleanup left $work/remote"

# The same here.
frames=$(recipe "frames over ssh" | sed -n 's/^seq 0 \([0-9]*\) .*/\1/p')
values=$(recipe "frames over ssh" | sed -n "s/.*kessa-anim orbit.scn [0-9]* \(.*\) --out frames --frame {}/\1/p")
(cd "$work/orbit-here" && eval "\"$bin/kessa-anim\" orbit.scn $((frames + 1)) $values --out frames" > /dev/null)
(cd "$work/scenes-here" && for s in demo.scn tower.scn; do "$bin/kessa" "$s" > /dev/null; done)

checked=0
for k in $(seq 0 "$frames"); do
  for image in $(printf 'orbit_%04d.png orbit_top_%04d.png' "$k" "$k"); do
    cmp -s "$work/orbit/frames/$image" "$work/orbit-here/frames/$image" || fail "frames/$image is not the local render"
    checked=$((checked + 1))
  done
done
for image in demo.png tower.png tower_up.png; do
  cmp -s "$work/scenes/$image" "$work/scenes-here/$image" || fail "$image is not the local render"
  checked=$((checked + 1))
done
echo "parallel over ssh: $checked images fetched back, each identical to the local render"
