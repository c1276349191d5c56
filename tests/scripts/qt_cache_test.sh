#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# scripts/qt-windows taking a packed cache: a small stand-in archive made here,
# under the script's own key, good, with a wrong checksum, under another key
# and cut short; the paths it records rewritten into another cache folder.
set -uo pipefail
root=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
script=$root/scripts/qt-windows
key=$("$script" --key 2>/dev/null | tail -n 1)
[ -n "$key" ] || { echo "no key from scripts/qt-windows --key"; exit 1; }
name=qt-6.4.2-mingw64-$key
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The folder the stand-in claims to have been built in.
old=/built/elsewhere/quintaro/$name
make_archive() { # $1 archive folder, $2 name in the file name, $3 what else it holds: stray, absolute
  local src=$work/src
  rm -rf "$src"
  mkdir -p "$src/$name/prefix/lib/cmake/Qt6" "$src/$name/prefix/lib/pkgconfig" "$src/$name/prefix/bin" "$1"
  date -u +%FT%TZ >"$src/$name/complete"
  echo "# toolchain" >"$src/$name/mingw-w64-x86_64-dll.cmake"
  cat >"$src/$name/prefix/lib/cmake/Qt6/qt.toolchain.cmake" <<END
set(__qt_initially_configured_toolchain_file "$old/mingw-w64-x86_64-dll.cmake")
set(QT_TOOLCHAIN_RELOCATABLE_INSTALL_PREFIX "$old/prefix")
END
  printf 'prefix=%s/prefix\nlibdir=${prefix}/lib\n' "$old" >"$src/$name/prefix/lib/pkgconfig/Qt6Core.pc"
  printf '[Paths]\nPrefix=../\nHostPrefix=../../../../../../usr\nHostData=..%s/prefix\n' "$old" \
    >"$src/$name/prefix/bin/target_qt.conf"
  # A binary that names the old folder: left byte for byte.
  printf 'MZ\0\0%s/work/qcore.cpp\0' "$old" >"$src/$name/prefix/bin/Qt6Core.dll"
  case ${3:-} in
  stray)
    echo x >"$src/stray.txt"
    tar -cJf "$1/$2.tar.xz" -C "$src" "$name" stray.txt
    ;;
  absolute)
    echo x >"$work/absolute.txt"
    tar -cJPf "$1/$2.tar.xz" -C "$src" "$name" "$work/absolute.txt"
    ;;
  *) tar -cJf "$1/$2.tar.xz" -C "$src" "$name" ;;
  esac
  (cd "$1" && sha256sum "$2.tar.xz" >"$2.tar.xz.sha256")
}
run() { # $1 cache home, $2 archive folder; output in $work/out, status in $status
  XDG_CACHE_HOME=$1 QUINTARO_QT_ARCHIVES=$2 QUINTARO_QT_BUILD=never "$script" >"$work/out" 2>&1
  status=$?
}
left_nothing() { # $1 cache home
  [ ! -e "$1/quintaro/$name" ] || fail "$2: a cache folder was left"
  ! compgen -G "$1/quintaro/.unpack-*" >/dev/null || fail "$2: an unpacking folder was left"
}

# A good archive, unpacked into a cache folder other than the one it was built in.
home=$work/home-good
make_archive "$work/good" "$name"
run "$home" "$work/good"
dir=$home/quintaro/$name
[ "$status" -eq 0 ] || fail "good archive: status $status: $(cat "$work/out")"
[ "$(tail -n 1 "$work/out")" = "$dir/prefix" ] || fail "good archive: last line is not the prefix: $(tail -n 1 "$work/out")"
grep -q "preso da" "$work/out" || fail "good archive: not said to be taken"
[ -f "$dir/complete" ] || fail "good archive: no stamp"
grep -qF "\"$dir/mingw-w64-x86_64-dll.cmake\"" "$dir/prefix/lib/cmake/Qt6/qt.toolchain.cmake" || fail "toolchain path not rewritten"
grep -qxF "prefix=$dir/prefix" "$dir/prefix/lib/pkgconfig/Qt6Core.pc" || fail "pkg-config path not rewritten"
if grep -rIqF "$old" "$dir"; then fail "a text file still names $old"; fi
grep -qaF "$old/work/qcore.cpp" "$dir/prefix/bin/Qt6Core.dll" || fail "the binary was changed"
conf=$dir/prefix/bin/target_qt.conf
host=$(sed -n 's/^HostPrefix=//p' "$conf")
[ "$(realpath -m "$dir/prefix/bin/$host")" = /usr ] || fail "target_qt.conf's HostPrefix does not reach /usr: $host"
data=$(sed -n 's/^HostData=//p' "$conf")
[ "$(realpath -m "/usr/$data")" = "$dir/prefix" ] || fail "target_qt.conf's HostData does not reach the prefix: $data"
# Taken once, then found as the cache.
run "$home" "$work/good"
[ "$status" -eq 0 ] && grep -q "in cache" "$work/out" || fail "second run did not find the cache: $(cat "$work/out")"

# A wrong checksum.
home=$work/home-sum
make_archive "$work/sum" "$name"
echo "0000000000000000000000000000000000000000000000000000000000000000  $name.tar.xz" >"$work/sum/$name.tar.xz.sha256"
run "$home" "$work/sum"
[ "$status" -eq 3 ] || fail "wrong checksum: status $status"
grep -q "sha256" "$work/out" || fail "wrong checksum: not said: $(cat "$work/out")"
[ "$(grep -c 'Qt per Windows' "$work/out")" -eq 2 ] || fail "wrong checksum: not said in one line: $(cat "$work/out")"
left_nothing "$home" "wrong checksum"

# An archive of another recipe.
home=$work/home-key
make_archive "$work/key" "qt-6.4.2-mingw64-0123456789abcdef"
run "$home" "$work/key"
[ "$status" -eq 3 ] || fail "other key: status $status"
grep -q "un'altra ricetta" "$work/out" || fail "other key: not said: $(cat "$work/out")"
left_nothing "$home" "other key"

# An archive cut short, with a checksum that matches what is left of it.
home=$work/home-cut
make_archive "$work/cut" "$name"
size=$(stat -c %s "$work/cut/$name.tar.xz")
truncate -s $((size / 2)) "$work/cut/$name.tar.xz"
(cd "$work/cut" && sha256sum "$name.tar.xz" >"$name.tar.xz.sha256")
run "$home" "$work/cut"
[ "$status" -eq 3 ] || fail "cut archive: status $status"
grep -q "danneggiato" "$work/out" || fail "cut archive: not said: $(cat "$work/out")"
left_nothing "$home" "cut archive"

# Archives with something outside their one folder: refused in one line, nothing left.
for extra in stray absolute; do
  home=$work/home-$extra
  make_archive "$work/$extra" "$name" "$extra"
  run "$home" "$work/$extra"
  [ "$status" -eq 3 ] || fail "$extra member: status $status"
  grep -q "fuori dalla cartella" "$work/out" || fail "$extra member: not said: $(cat "$work/out")"
  [ "$(wc -l <"$work/out")" -eq 2 ] || fail "$extra member: not said in one line: $(cat "$work/out")"
  left_nothing "$home" "$extra member"
done

# Cache folders whose names a sed replacement would misread: target_qt.conf still reaches
# /usr and the prefix.
make_archive "$work/odd" "$name"
for odd in 'a|b' 'c&d' 'e|f&g'; do
  home=$work/home-$odd
  run "$home" "$work/odd"
  dir=$home/quintaro/$name
  [ "$status" -eq 0 ] || { fail "cache folder $odd: status $status: $(cat "$work/out")"; continue; }
  conf=$dir/prefix/bin/target_qt.conf
  host=$(sed -n 's/^HostPrefix=//p' "$conf")
  [ "$(realpath -m "$dir/prefix/bin/$host")" = /usr ] || fail "cache folder $odd: HostPrefix is $host"
  data=$(sed -n 's/^HostData=//p' "$conf")
  [ "$(realpath -m "/usr/$data")" = "$dir/prefix" ] || fail "cache folder $odd: HostData is $data"
  grep -qxF "prefix=$dir/prefix" "$dir/prefix/lib/pkgconfig/Qt6Core.pc" || fail "cache folder $odd: pkg-config path"
done

[ "$failures" -eq 0 ] && echo "qt cache: all cases passed"
exit $((failures > 0))
