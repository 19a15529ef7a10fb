#!/usr/bin/env bash
# fresh-check.sh: meets the project as a newcomer on a bare Debian 12 machine would.
#
# In a copy of a bare Debian 12 root (made once with mmdebstrap and cached as a tarball under
# ${XDG_CACHE_HOME:-~/.cache}/quorvel-fresh; nothing that install-deps installs is ever
# cached) it clones this checkout's HEAD and runs
#   1. the README's test command (bash scripts/test.sh) as root,
#   2. the same as an ordinary user who has no sudo, in a clone of the user's own,
#   3. the suite again as that user under LANG=de_DE.UTF-8,
# and fails on any failed test and on anything left in the root's /tmp. Needs root (chroot,
# mounts) and the network (the packages come from the mirror).
#
#   QUORVEL_FRESH_MIRROR   the Debian mirror (default: the one this machine's apt uses)
#   QUORVEL_FRESH_KEEP=1   keep the root's copy afterwards (its path is printed)
#   QUORVEL_FRESH_REFRESH=1  make the bare root again
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
suite=bookworm
user=newcomer

say() { printf 'fresh-check: %s\n' "$*" >&2; }
die() { say "$*"; exit 1; }

[ "$(id -u)" -eq 0 ] || die "run me as root (I chroot and mount); for example: sudo bash $0"
command -v mmdebstrap >/dev/null || die "mmdebstrap is missing; as root: apt-get install mmdebstrap"
git -C "$repo" rev-parse --verify -q HEAD >/dev/null || die "$repo has no commit to clone"
[ -z "$(git -C "$repo" status --porcelain --untracked-files=no)" ] \
  || say "note: uncommitted changes in $repo are not part of the check (it clones HEAD)"

# The mirror this machine's apt uses for Debian itself, else Debian's own redirector.
host_mirror() {
  local uri
  uri=$(grep -hoE '^(URIs:[[:space:]]*|deb[[:space:]]+(\[[^]]*\][[:space:]]+)?)https?://[^[:space:]]+/debian/?' \
    /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null \
    | grep -oE 'https?://[^[:space:]]+' | head -n1 || true)
  echo "${uri:-http://deb.debian.org/debian}"
}
mirror=${QUORVEL_FRESH_MIRROR:-$(host_mirror)}
mirror=${mirror%/}
security=${mirror%/debian}/debian-security

cache=${XDG_CACHE_HOME:-$HOME/.cache}/quorvel-fresh
base=$cache/$suite-bare.tar
mkdir -p "$cache"
if [ ! -s "$base" ] || [ "${QUORVEL_FRESH_REFRESH:-0}" = 1 ]; then
  say "making the bare $suite root from $mirror (once; cached as $base)"
  mmdebstrap --quiet --variant=important --components=main "$suite" "$base.partial.tar" \
    "deb $mirror $suite main" "deb $mirror $suite-updates main" "deb $security $suite-security main"
  mv "$base.partial.tar" "$base"
fi

work=$(mktemp -d "${QUORVEL_FRESH_WORK:-/var/tmp}/quorvel-fresh.XXXXXX")
root=$work/root
mounted=()
cleanup() {
  local status=$? i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" 2>/dev/null || say "cannot unmount ${mounted[i]}"
  done
  # Processes a test left behind keep files open, never a mount: all are unmounted above.
  if [ "${QUORVEL_FRESH_KEEP:-0}" = 1 ]; then
    say "kept the root in $root"
  elif ! grep -q " $work/" /proc/mounts; then
    rm -rf --one-file-system "$work"
  else
    say "left $work in place: something is still mounted below it"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

mkdir "$root"
tar -C "$root" -xf "$base"
mount_in() { # mount_in TYPE TARGET [OPTIONS]
  local options=()
  [ -n "${3:-}" ] && options=(-o "$3")
  mount -t "$1" "${options[@]}" "$1" "$root/$2"
  mounted+=("$root/$2")
}
mount_in proc proc
mount_in sysfs sys ro
mount_in devpts dev/pts newinstance,ptmxmode=0666,mode=0620,gid=5
mount_in tmpfs dev/shm mode=1777
cp -L /etc/resolv.conf "$root/etc/resolv.conf"

in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  HOME=/root TERM=dumb "$@"; }
as_user() { # as_user VAR=VALUE... -- COMMAND...
  chroot "$root" /usr/sbin/runuser -u "$user" -- /usr/bin/env -i PATH=/usr/local/bin:/usr/bin:/bin \
    HOME="/home/$user" USER="$user" LOGNAME="$user" TERM=dumb "$@"
}

# Nothing but the empty directories the X server and desktop services make may stay in /tmp.
check_tmp() {
  local left
  left=$(in_root find /tmp -mindepth 1 -maxdepth 1 \
    ! \( -type d \( -name .X11-unix -o -name .ICE-unix -o -name .XIM-unix -o -name .font-unix \
         -o -name .Test-unix \) -empty \) -printf '  %p\n')
  if [ -n "$left" ]; then
    say "after $1, /tmp holds:"
    printf '%s\n' "$left" >&2
    # Each run is judged by what it leaves itself.
    in_root find /tmp -mindepth 1 -maxdepth 1 -exec rm -rf {} +
    return 1
  fi
}

stage() { # stage NAME COMMAND...
  local start=$SECONDS status=0
  say "== $1"
  "${@:2}" || status=$?
  say "== $1: status $status after $((SECONDS - start)) s"
  [ "$status" -eq 0 ] || failed+=("$1")
  check_tmp "$1" || failed+=("$1 (/tmp)")
}

failed=()
total=$SECONDS
git clone -q --no-hardlinks "$repo" "$root/root/quorvel"
stage "as root: bash scripts/test.sh" in_root sh -c 'cd /root/quorvel && bash scripts/test.sh'

in_root useradd --create-home --shell /bin/bash "$user"
git clone -q --no-hardlinks "$repo" "$root/home/$user/quorvel"
chroot "$root" chown -R "$user:$user" "/home/$user/quorvel"
in_root sh -c "! command -v sudo" || die "the root has sudo: the user's run would not be without it"
stage "as $user (no sudo): bash scripts/test.sh" \
  as_user sh -c 'cd ~/quorvel && bash scripts/test.sh'

# The German locale is made in the copy only.
in_root sh -c 'DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends locales >/dev/null \
  && echo "de_DE.UTF-8 UTF-8" >/etc/locale.gen && locale-gen >/dev/null'
stage "as $user under de_DE.UTF-8: bash scripts/test.sh" \
  as_user LANG=de_DE.UTF-8 sh -c 'cd ~/quorvel && bash scripts/test.sh'

say "took $((SECONDS - total)) s in all (root copy, three runs)"
if [ ${#failed[@]} -gt 0 ]; then
  say "FAILED:"
  printf '  %s\n' "${failed[@]}" >&2
  exit 1
fi
say "passed"
