#!/usr/bin/env bash
# slurm-test.sh [BUILD_DIR]: kessa-anim's job arrays on a real Slurm.
#
# As root: makes a fresh Debian chroot with mmdebstrap holding Slurm, munge
# and the libraries kessa links, brings up a one-node cluster in it (munged,
# slurmctld and slurmd on ports of their own, slurmd with an empty cgroup
# hierarchy of its own), submits the job array that kessa-anim --slurm writes
# for an animation and the one it writes for the example scenes, and checks
# every picture the tasks wrote against a render on this machine, byte for
# byte. Everything it made (daemons, mounts, the chroot) is gone when it ends.
#
# Not part of CI: it needs root and the Debian archive that apt uses here.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
[[ $build == /* ]] || build=$root/$build
frames=8

say() { echo "slurm-test: $*"; }
die() { echo "slurm-test: $*" >&2; exit 1; }

[[ $(id -u) -eq 0 ]] || die "needs root (a chroot, mounts and daemons)"
for p in kessa kessa-anim kessa-check; do
  [[ -x $build/$p ]] || die "no $build/$p: build first (bash scripts/build.sh)"
done
if ! command -v mmdebstrap > /dev/null; then
  say "installing mmdebstrap"
  DEBIAN_FRONTEND=noninteractive apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq mmdebstrap > /dev/null
fi

work=$(mktemp -d /var/tmp/kessa-slurm-test.XXXXXX)
chroot_dir=$work/root
mounts=()
cleanup() {
  # Only the daemons this run started, by the pids they wrote.
  for pidfile in run/slurmd.pid run/slurmctld.pid run/munge/munged.pid; do
    [[ -f $chroot_dir/$pidfile ]] || continue
    pid=$(cat "$chroot_dir/$pidfile")
    kill "$pid" 2> /dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2> /dev/null || break; sleep 0.1; done
  done
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount "${mounts[i]}" 2> /dev/null || umount -l "${mounts[i]}" || true; done
  rm -rf "$work"
}
trap cleanup EXIT
in_chroot() { chroot "$chroot_dir" "$@"; }

# The packages of the libraries the programs link, so that the chroot can run
# them as built here.
libs=()
for lib in $(ldd "$build/kessa" "$build/kessa-anim" "$build/kessa-check" | awk '/=>/ {print $3}' | sort -u); do
  pkg=$(dpkg -S "$lib" 2> /dev/null || dpkg -S "$(realpath "$lib")" 2> /dev/null || dpkg -S "/usr$lib" 2> /dev/null) ||
    die "no package holds $lib"
  libs+=("${pkg%%:*}")
done
readarray -t libs < <(printf '%s\n' "${libs[@]}" | sort -u)

# The archive apt uses here, as this machine's own source lists give it.
sources=()
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [[ -s $f ]] && grep -qE '^(deb |Types:)' "$f" && sources+=("$f")
done
((${#sources[@]})) || die "no apt sources on this machine"
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")

say "making a $suite chroot with Slurm and munge (mmdebstrap)"
include=$(IFS=,; echo "slurm-wlm,munge,procps,${libs[*]}")
mmdebstrap --quiet --variant=apt --include="$include" "$suite" "$chroot_dir" "${sources[@]}" > "$work/mmdebstrap.log" 2>&1 ||
  { cat "$work/mmdebstrap.log" >&2; die "mmdebstrap failed"; }
install -m 755 "$build/kessa" "$build/kessa-anim" "$build/kessa-check" "$chroot_dir/usr/local/bin/"

mount -t proc proc "$chroot_dir/proc" && mounts+=("$chroot_dir/proc")
mount -t sysfs sysfs "$chroot_dir/sys" && mounts+=("$chroot_dir/sys")
# slurmd wants a cgroup hierarchy of its own; with process tracking through
# /proc and no task plugin, an empty one is enough, and no host cgroup is
# touched.
mount -t tmpfs kessa-cgroup "$chroot_dir/sys/fs/cgroup" && mounts+=("$chroot_dir/sys/fs/cgroup")

mkdir -p "$chroot_dir/run/munge"
in_chroot chown munge:munge /run/munge
in_chroot runuser -u munge -- /usr/sbin/munged 2> "$work/munged.log" || { cat "$work/munged.log" >&2; die "munged failed"; }

# Two free ports, so that no other cluster on this machine is disturbed.
free_port() {
  local p
  for _ in $(seq 100); do
    p=$((20000 + RANDOM % 20000))
    (echo > "/dev/tcp/127.0.0.1/$p") 2> /dev/null || { echo "$p"; return; }
  done
  die "no free port"
}
ctld_port=$(free_port)
slurmd_port=$(free_port)
[[ $slurmd_port != "$ctld_port" ]] || slurmd_port=$((ctld_port + 1))
node=$(in_chroot slurmd -C | head -1 | sed -e 's/^NodeName=[^ ]* //' -e 's/ RealMemory=[0-9]*//')
cat > "$chroot_dir/etc/slurm/slurm.conf" << EOF
ClusterName=kessa
SlurmctldHost=localhost(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
MpiDefault=none
StateSaveLocation=/var/lib/slurm/slurmctld
SlurmdSpoolDir=/var/lib/slurm/slurmd
SlurmctldPidFile=/run/slurmctld.pid
SlurmdPidFile=/run/slurmd.pid
SlurmctldLogFile=/var/log/slurm/slurmctld.log
SlurmdLogFile=/var/log/slurm/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
NodeName=kessa-node NodeAddr=127.0.0.1 $node State=UNKNOWN
PartitionName=kessa Nodes=kessa-node Default=YES MaxTime=INFINITE State=UP
EOF
echo "CgroupPlugin=cgroup/v1" > "$chroot_dir/etc/slurm/cgroup.conf"
in_chroot /usr/sbin/slurmctld || die "slurmctld failed: $(tail -3 "$chroot_dir/var/log/slurm/slurmctld.log")"
in_chroot /usr/sbin/slurmd -N kessa-node || die "slurmd failed: $(tail -3 "$chroot_dir/var/log/slurm/slurmd.log")"
for _ in $(seq 100); do
  [[ $(in_chroot sinfo -h -o %t 2> /dev/null) == idle ]] && break
  sleep 0.2
done
[[ $(in_chroot sinfo -h -o %t) == idle ]] || die "the node did not come up: $(tail -3 "$chroot_dir/var/log/slurm/slurmd.log")"
say "cluster up: $(in_chroot sinfo -h -o '%D node, %c CPUs, partition %P'), $(in_chroot sinfo -V)"

# The work: an animation of a scene that includes common.inc, reads a
# bitmap and a texture map and writes two pictures per frame; and every
# example scene, one task each.
srv=$chroot_dir/srv/kessa
mkdir -p "$srv/anim"
cp -r "$root/examples" "$srv/examples"
rm -f "$srv/examples/"*.png
cp "$root/examples/common.inc" "$root/examples/checker.bmp" "$root/examples/marble.tex" "$srv/anim/"
cat > "$srv/anim/orbit.scn" << 'EOF'
include "common.inc"
set_shape ball trans_y ( rot_y ( trans_x ( sphere ( 0.6 , red_gloss ) , 2.2 ) , rad ( angle ) ) , lift )
set_shape floor isect ( y_in ( -0.4 , 0 , tiles ) , x_in ( -6 , 6 , tiles ) , z_in ( -6 , 6 , tiles ) )
set_shape stone trans_y ( resurf ( isect ( cube , sphere ( 1.35 ) ) , marble_stone ) , 1 )
set_shape stage union ( floor , stone , ball )
render stage xyz ( 0 , 3 , 7 ) xyz ( 0 , -3 , -7 ) xyz ( 0 , 7 , -3 ) rad ( 28 ) rad ( 22 ) 160 120 3 0 "orbit.png"
render stage xyz ( 0 , 9 , 0.01 ) xyz ( 0 , -1 , 0 ) xyz ( 0 , 0 , -1 ) rad ( 30 ) rad ( 30 ) 64 64 2 1 "orbit_top.png"
EOF
values=("angle=360*t" "lift=0.6+0.5*sin(2*pi*t)")
local_dir=$work/local
cp -r "$srv" "$local_dir"

in_chroot bash -c "cd /srv/kessa/anim && kessa-anim orbit.scn $frames ${values[*]@Q} --out frames --slurm frames.sh"
in_chroot bash -c 'cd /srv/kessa/examples && kessa-anim --slurm scenes.sh --scenes *.scn'
for job in anim/frames.sh examples/scenes.sh; do
  tasks=$(sed -n 's/^#SBATCH --array=0-\([0-9]*\)$/\1/p' "$srv/$job")
  say "sbatch --wait $job ($((tasks + 1)) tasks)"
  in_chroot bash -c "cd /srv/kessa/$(dirname "$job") && sbatch --quiet --wait --output=slurm-%a.log $(basename "$job")" ||
    { cat "$srv/$(dirname "$job")"/slurm-*.log >&2; die "$job failed"; }
done

# The same work here, outside the cluster: the animation by kessa-anim, the
# examples by kessa in their folder.
(cd "$local_dir/anim" && "$build/kessa-anim" orbit.scn "$frames" "${values[@]}" --out frames > /dev/null)
(cd "$local_dir/examples" && for s in *.scn; do "$build/kessa" "$s" > /dev/null; done)

compare() {  # compare FOLDER PATTERN: every picture of the cluster's run against the local one
  local checked=0 f
  for f in "$srv/$1"/$2; do
    [[ -f $f ]] || die "no $2 in $1 from the cluster"
    cmp -s "$f" "$local_dir/$1/$(basename "$f")" || die "$1/$(basename "$f") differs from the local render"
    checked=$((checked + 1))
  done
  local here
  here=$(find "$local_dir/$1" -maxdepth 1 -name "$2" | wc -l)
  [[ $here -eq $checked ]] || die "$1: $checked pictures from the cluster, $here here"
  echo "$checked"
}
n_frames=$(compare anim/frames '*.png')
[[ $n_frames -eq $((2 * frames)) ]] || die "anim/frames: $n_frames pictures, expected $((2 * frames))"
say "frames.sh: $n_frames pictures of $frames frames, each identical to the local render"
n_examples=$(compare examples '*.png')
say "scenes.sh: $n_examples pictures of $(ls "$srv/examples/"*.scn | wc -l) scenes, each identical to the local render"
say "passed"
