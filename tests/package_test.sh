#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# package_test.sh DEB: checks the station's Debian package as an operator's
# machine receives it: its fields and dependencies, every file it holds and
# nothing else (no test program), the programs running from it, a manual
# page for each that documents every option and exit status its --help
# gives, the desktop entry and its icons, the broadcaster's unit under
# systemd-analyze, the maintainer scripts run against stand-in commands
# (install, upgrade, remove, purge), and lintian.
#
# What a missing tool prevents is said and skipped; the package itself
# missing, or dpkg-deb, is status 77 (skipped).
set -uo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
deb=${1:-}
if [ -z "$deb" ] || [ ! -f "$deb" ]; then
  echo "package_test: skipped, no package given or found (${deb:-none})"
  exit 77
fi
if ! command -v dpkg-deb >/dev/null; then
  echo "package_test: skipped, dpkg-deb is missing"
  exit 77
fi
deb=$(realpath "$deb")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
skipped() { echo "skipped: $*"; }
has() { command -v "$1" >/dev/null; }

# The programs, and the facts their pages must hold.
programs=(navtex-station navtex-encode navtex-send navtex-receive navtex-journal navtex-broadcast navtex-bench)
icon_sizes=(16 32 48 64 128 256)
unit=lib/systemd/system/navtex-broadcast.service

# ---- the control fields ---------------------------------------------------
echo "-- control fields"
field() { dpkg-deb -f "$deb" "$1"; }
arch=$(dpkg --print-architecture)
version=$(dpkg-parsechangelog -l "$here/packaging/debian/changelog" -SVersion 2>/dev/null ||
          sed -n '1s/^navtex-station (\([^)]*\)).*/\1/p' "$here/packaging/debian/changelog")
[ "$(field Package)" = navtex-station ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', the changelog says '$version'"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)'"
[ "$(basename "$deb")" = "navtex-station_${version}_${arch}.deb" ] || fail "file named $(basename "$deb")"
[ "$(field Section)" = hamradio ] || fail "Section is '$(field Section)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
depends=$(field Depends)
# Written by hand: what postinst and the window use without linking it.
# Found by dpkg-shlibdeps: the libraries the programs link.
names() { sed 's/ ([^)]*)//g; s/, */\n/g' <<<"$1"; }
for p in adduser qt6-translations-l10n fonts-liberation2 \
         libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libsqlite3-0 libsndfile1 libportaudio2 \
         libhamlib4 libieee1284-3 libsystemd0 libliquid1; do
  names "$depends" | grep -qxF "$p" || fail "Depends lacks $p: $depends"
done
names "$(field Recommends)" | grep -qxF libasound2-plugins || fail "Recommends lacks libasound2-plugins"

# ---- the files, all of them, and nothing else -----------------------------
echo "-- contents"
expected=(
  etc/default/navtex-broadcast
  "$unit"
  usr/share/applications/navtex-station.desktop
  usr/share/doc/navtex-station/changelog.gz
  usr/share/doc/navtex-station/copyright
  usr/share/icons/hicolor/scalable/apps/navtex-station.svg
  usr/share/lintian/overrides/navtex-station
)
for p in "${programs[@]}"; do
  expected+=("usr/bin/$p" "usr/share/man/man1/$p.1.gz")
done
for s in "${icon_sizes[@]}"; do
  expected+=("usr/share/icons/hicolor/${s}x${s}/apps/navtex-station.png")
done
dpkg-deb -c "$deb" >"$work/listing"
awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' "$work/listing" | sort >"$work/files"
printf '%s\n' "${expected[@]}" | sort >"$work/expected"
if ! diff -u "$work/expected" "$work/files" >"$work/diff"; then
  fail "the package's files differ from the expected ones (+ unexpected, - missing):"
  grep -E '^[+-][^+-]' "$work/diff" >&2
fi
while read -r mode owner _ _ _ path; do
  path=${path#./}
  case "$mode:$path" in
  d*) want=drwxr-xr-x ;;
  *:usr/bin/*) want=-rwxr-xr-x ;;
  *) want=-rw-r--r-- ;;
  esac
  [ "$mode" = "$want" ] || fail "$path is $mode, not $want"
  [ "$owner" = root/root ] || fail "$path belongs to $owner"
done <"$work/listing"

mkdir -p "$work/root" "$work/control"
dpkg-deb -x "$deb" "$work/root"
dpkg-deb -e "$deb" "$work/control"
root=$work/root

# gzip as Debian wants: no name nor time in the header (bytes 4 to 7).
for gz in "$root"/usr/share/man/man1/*.gz "$root/usr/share/doc/navtex-station/changelog.gz"; do
  gzip -t "$gz" || fail "${gz#$root/} is not a sound gzip file"
  [ "$(od -An -tu1 -j4 -N4 "$gz" | tr -d ' ')" = 0000 ] || fail "${gz#$root/} carries a time"
done

# ---- the programs run from the package ------------------------------------
echo "-- programs"
for p in "${programs[@]}"; do
  if ! QT_QPA_PLATFORM=offscreen "$root/usr/bin/$p" --help >"$work/$p.help" 2>&1; then
    fail "$p --help fails from the package: $(head -n 3 "$work/$p.help")"
  fi
done

# ---- the manual pages -----------------------------------------------------
echo "-- manual pages"
for p in "${programs[@]}"; do
  page=$root/usr/share/man/man1/$p.1.gz
  [ -f "$page" ] || continue
  gzip -dc "$page" >"$work/$p.1"
  roff=$work/$p.1
  # Its words without roff's font changes and zero-width escapes.
  sed 's/\\&//g; s/\\f[BIRP]//g' "$roff" >"$work/$p.text"
  text=$work/$p.text
  grep -q "^\.TH \"$p\" \"1\"" "$roff" || fail "$p(1): no .TH naming it in section 1"
  for section in NOM SYNOPSIS DESCRIPTION "CODES DE RETOUR" EXEMPLES "VOIR AUSSI"; do
    grep -qx "\.SH $section" "$roff" || fail "$p(1) has no section $section"
  done
  # Where the station's file and the outputs' locks come from.
  case $p in
  navtex-station | navtex-send | navtex-broadcast | navtex-journal)
    for word in ENVIRONNEMENT FICHIERS; do
      grep -qx "\.SH $word" "$roff" || fail "$p(1) has no section $word"
    done
    for word in NAVTEX_STATION_FILE XDG_DATA_HOME /var/lib/navtex-station/journal.sqlite; do
      grep -qF -- "$word" "$text" || fail "$p(1) does not mention $word"
    done
    ;;
  esac
  case $p in
  navtex-station | navtex-send | navtex-broadcast)
    for word in NAVTEX_LOCK_DIR /run/lock; do
      grep -qF -- "$word" "$text" || fail "$p(1) does not mention $word"
    done
    ;;
  esac
  # Every option --help names, the page names too.
  for option in $(grep -oE -- '--[a-z][a-z0-9-]*' "$work/$p.help" | sort -u); do
    grep -qE -- "$option([^a-z0-9-]|$)" "$text" || fail "$p(1) does not document $option, which --help gives"
  done
  # Every exit status --help lists, the page's CODES DE RETOUR lists too.
  statuses=$(sed -n '/^Codes de retour/,$p' "$work/$p.help" | sed -n 's/^  \([0-9]\)  .*/\1/p')
  sed -n '/^\.SH CODES DE RETOUR/,/^\.SH /p' "$roff" >"$work/$p.statuses"
  for status in $statuses; do
    grep -qF "\\fB$status\\fR" "$work/$p.statuses" || fail "$p(1) does not give exit status $status"
  done
  if has man; then
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$p(1): man warns: $warnings"
  fi
done
[ -n "$(grep -l "man:navtex-broadcast(1)" "$root/$unit")" ] || fail "the unit does not point to navtex-broadcast(1)"
has man || skipped "man's warnings on the pages: man is missing"

# ---- the desktop entry and its icon ---------------------------------------
echo "-- desktop entry and icon"
desktop=$root/usr/share/applications/navtex-station.desktop
if [ -f "$desktop" ]; then
  if has desktop-file-validate; then
    desktop-file-validate "$desktop" >"$work/validate" 2>&1 || fail "desktop-file-validate: $(cat "$work/validate")"
  else
    skipped "desktop-file-validate is missing"
  fi
  grep -qx "Name=Station NAVTEX" "$desktop" || fail "the entry is not named « Station NAVTEX »"
  grep -q "^Comment=." "$desktop" || fail "the entry has no Comment"
  grep -q "^Keywords=." "$desktop" || fail "the entry has no Keywords"
  while read -r exec; do
    [ -x "$root/usr/bin/${exec%% *}" ] || fail "the entry runs ${exec%% *}, which the package lacks"
  done < <(sed -n 's/^Exec=//p' "$desktop")
  [ "$(sed -n 's/^Icon=//p' "$desktop")" = navtex-station ] || fail "the entry's icon is not navtex-station"
fi
for s in "${icon_sizes[@]}"; do
  png=$root/usr/share/icons/hicolor/${s}x${s}/apps/navtex-station.png
  [ -f "$png" ] || continue
  # The PNG signature, then the header's width and height, big-endian.
  [ "$(od -An -tx1 -N8 "$png" | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "${png#$root/} is not a PNG"
  read -r w0 w1 w2 w3 h0 h1 h2 h3 < <(od -An -tu1 -j16 -N8 "$png")
  width=$(((w0 << 24) | (w1 << 16) | (w2 << 8) | w3))
  height=$(((h0 << 24) | (h1 << 16) | (h2 << 8) | h3))
  [ "$width" = "$s" ] && [ "$height" = "$s" ] || fail "${png#$root/} is ${width}x${height}"
done
grep -q "<svg" "$root/usr/share/icons/hicolor/scalable/apps/navtex-station.svg" || fail "the scalable icon is no SVG"

# ---- the broadcaster's unit -----------------------------------------------
echo "-- systemd unit"
value() { sed -n "s/^$1=//p" "$root/$unit" | head -n 1; }
exec_start=$(value ExecStart)
[ -x "$root/${exec_start%% *}" ] || fail "the unit runs ${exec_start%% *}, which the package lacks"
[ "$(value User)" = navtex-station ] || fail "the unit runs as '$(value User)', not navtex-station"
[ "$(value StateDirectory)" = navtex-station ] || fail "the unit's StateDirectory is '$(value StateDirectory)'"
[ "$(value EnvironmentFile)" = -/etc/default/navtex-broadcast ] || fail "the unit reads '$(value EnvironmentFile)'"
grep -qx "/etc/default/navtex-broadcast" "$work/control/conffiles" 2>/dev/null ||
  fail "/etc/default/navtex-broadcast is not a conffile"
grep -q "^WantedBy=" "$root/$unit" || fail "the unit cannot be enabled: no WantedBy"
if has systemd-analyze && [ -d /lib/systemd/system ]; then
  # The package's files over the machine's units (sysinit.target and the
  # like): ExecStart and the Documentation page are looked for in the
  # package, not on the machine.
  mkdir -p "$work/system"
  cp -a "$root/." "$work/system/"
  cp -a /lib/systemd/system/. "$work/system/lib/systemd/system/"
  cp "$root/$unit" "$work/system/$unit"
  verify=$(MANPATH=$work/system/usr/share/man systemd-analyze verify --root="$work/system" \
           navtex-broadcast.service 2>&1)
  status=$?
  [ $status -eq 0 ] && [ -z "$verify" ] || fail "systemd-analyze verify (status $status): $verify"
else
  skipped "systemd-analyze verify: systemd is missing"
fi

# ---- the maintainer scripts -----------------------------------------------
echo "-- maintainer scripts"
for script in postinst prerm postrm; do
  s=$work/control/$script
  [ -x "$s" ] || { fail "no executable $script"; continue; }
  [ "$(head -n 1 "$s")" = "#!/bin/sh" ] || fail "$script does not start with #!/bin/sh"
  grep -qx "set -e" "$s" || fail "$script has no set -e"
  sh -n "$s" || fail "$script: syntax error"
done
# Each script runs with stand-ins for every command it may call, which only
# note their arguments: nothing on this machine changes. A command without
# a stand-in is not found, and the script fails.
mkdir -p "$work/bin"
cat >"$work/bin/stand-in" <<'EOF'
#!/bin/bash
# Notes the call; answers as SHIM_<command>_<first word that is not an
# option> or SHIM_<command> says, 0 otherwise.
name=${0##*/}
echo "$name $*" >>"$SHIM_LOG"
first=
for word in "$@"; do
  case $word in -*) ;; *) first=$word; break ;; esac
done
key=SHIM_${name//[^A-Za-z0-9]/_}
sub=${key}_${first//[^A-Za-z0-9]/_}
exit "${!sub:-${!key:-0}}"
EOF
chmod +x "$work/bin/stand-in"
for c in getent adduser deluser delgroup userdel groupdel install rm \
         deb-systemd-helper deb-systemd-invoke systemctl; do
  ln -s stand-in "$work/bin/$c"
done
mkdir -p "$work/bin-without-adduser"
for c in "$work"/bin/*; do
  case ${c##*/} in adduser | deluser | delgroup) ;; *) cp -P "$c" "$work/bin-without-adduser/" ;; esac
done
systemd_running=false
[ -d /run/systemd/system ] && systemd_running=true
run_script() { # bin-folder script arguments... (then SHIM_* in the environment)
  local bin=$1 script=$2
  shift 2
  : >"$work/log"
  env -i PATH="$work/$bin" SHIM_LOG="$work/log" "${shims[@]}" /bin/sh "$work/control/$script" "$@" \
    >"$work/out" 2>&1 || fail "$script $* failed: $(cat "$work/out")"
}
called() { grep -qxF -- "$1" "$work/log" || fail "$scenario: '$1' was not called; calls: $(tr '\n' '|' <"$work/log")"; }
never() { ! grep -qE -- "$1" "$work/log" || fail "$scenario: '$1' was called: $(grep -E -- "$1" "$work/log" | head -n 1)"; }

scenario="first installation"
# Neither the user nor deb-systemd-helper's record of the unit exist yet.
shims=(SHIM_getent_passwd=2 SHIM_deb_systemd_helper_debian_installed=1)
run_script bin postinst configure
called "getent passwd navtex-station"
grep -qE "^adduser .*--system .*--group .*navtex-station$" "$work/log" || fail "$scenario: no system user made"
for group in audio dialout lp; do called "adduser --quiet navtex-station $group"; done
# The state folder and the station's file, when this machine has neither.
if [ ! -d /var/lib/navtex-station ]; then
  called "install -d -o navtex-station -g navtex-station -m 2775 /var/lib/navtex-station"
fi
if [ ! -e /var/lib/navtex-station/journal.sqlite ]; then
  called "install -o navtex-station -g navtex-station -m 0664 /dev/null /var/lib/navtex-station/journal.sqlite"
fi
called "deb-systemd-helper update-state navtex-broadcast.service"
# A transmitter does not go on the air because a package was installed.
never "^deb-systemd-helper enable|^deb-systemd-invoke|^systemctl .*(start|enable|restart)"
$systemd_running && called "systemctl --system daemon-reload"

scenario="upgrade of a station whose broadcaster was enabled"
shims=()
run_script bin postinst configure 1.0
never "^adduser .*--system"
called "deb-systemd-helper enable navtex-broadcast.service"
never "^deb-systemd-invoke|^systemctl .*(start|restart)"

scenario="upgrade of a station whose broadcaster was never enabled"
shims=(SHIM_deb_systemd_helper_was_enabled=1)
run_script bin postinst configure 1.0
never "^deb-systemd-helper enable|^deb-systemd-invoke"

scenario="upgrade, before unpacking"
shims=()
run_script bin prerm upgrade 1.0
never "^deb-systemd-invoke|^rm "

scenario="removal, before"
run_script bin prerm remove
if $systemd_running; then called "deb-systemd-invoke stop navtex-broadcast.service"; fi
never "^rm |^deluser|^userdel"

scenario="removal, after"
run_script bin postrm remove
called "deb-systemd-helper mask navtex-broadcast.service"
# The journal and the user that owns it stay.
never "^rm |^deluser|^delgroup|^userdel|^groupdel"

scenario="purge"
run_script bin postrm purge
called "deb-systemd-helper purge navtex-broadcast.service"
called "rm -rf /var/lib/navtex-station"
called "deluser --quiet --system navtex-station"
called "delgroup --quiet --system navtex-station"

scenario="purge once adduser is gone"
run_script bin-without-adduser postrm purge
called "rm -rf /var/lib/navtex-station"
called "userdel navtex-station"
called "groupdel navtex-station"

scenario="purge of a machine without the user"
shims=(SHIM_getent=2)
run_script bin postrm purge
never "^deluser|^delgroup|^userdel|^groupdel"

# ---- lintian --------------------------------------------------------------
echo "-- lintian"
if has lintian; then
  # Errors and warnings fail; what remains is overridden in the package
  # with its reason (packaging/debian/lintian-overrides).
  # Its temporary files in ours, removed at the end.
  if ! TMPDIR=$work lintian --fail-on error,warning "$deb" >"$work/lintian" 2>&1; then
    fail "lintian: $(grep -v 'running with root privileges' "$work/lintian")"
  fi
else
  skipped "lintian is missing"
fi

if [ "$failures" -ne 0 ]; then
  echo "package_test: $failures failures" >&2
  exit 1
fi
echo "package_test: $(basename "$deb") as expected"
