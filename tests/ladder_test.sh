#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a source includes a header of a folder above its own on the
# ladder engine -> files -> analysis -> game -> ui, tools, or when Qt is
# included outside ui/. Each offending line is printed.
root=${1:-$(dirname "$0")/..}
cd "$root" || exit 2
status=0
found=$(mktemp) || exit 2
trap 'rm -f "$found"' EXIT
level() {
    case $1 in
    engine) echo 1 ;; files) echo 2 ;; analysis) echo 3 ;; game) echo 4 ;; ui | tools) echo 5 ;; *) echo 0 ;;
    esac
}
for folder in engine files analysis game ui tools; do
    own=$(level "$folder")
    for file in "$folder"/*.h "$folder"/*.cpp; do
        [ -f "$file" ] || continue
        # A quoted include that names a folder: its first path part.
        grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"/]*/' "$file" | while IFS= read -r hit; do
            used=$(printf '%s\n' "$hit" | sed 's/^[^"]*"\([^"/]*\)\/.*/\1/')
            other=$(level "$used")
            [ "$other" = 0 ] && continue
            if [ "$other" -gt "$own" ] || { [ "$other" = "$own" ] && [ "$used" != "$folder" ]; }; then
                echo "$file:$hit: $folder/ may not include $used/"
            fi
        done
        if [ "$folder" != ui ]; then
            grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*<Q' "$file" | sed "s|^|$file:|;s|\$|: Qt outside ui/|"
        fi
    done
done >"$found"
if [ -s "$found" ]; then
    cat "$found"
    status=1
fi
exit $status
