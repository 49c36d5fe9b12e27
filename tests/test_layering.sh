#!/usr/bin/env bash
# Checks that the parts of src/ include only the parts below them, in the
# order the top-level CMakeLists.txt lists them (TAVRIN_PARTS, top first),
# and that every include of the program's own headers names its part.
#   test_layering.sh <source dir> <build dir>
set -u -o pipefail

if [ $# -lt 1 ]; then
    echo "usage: $0 <source dir> [build dir]" >&2
    exit 2
fi
source_dir=$(cd "$1" && pwd)

parts_line=$(grep -E '^set\(TAVRIN_PARTS ' "$source_dir/CMakeLists.txt")
if [ -z "$parts_line" ]; then
    echo "no set(TAVRIN_PARTS ...) in CMakeLists.txt" >&2
    exit 1
fi
read -r -a parts <<<"$(sed -E 's/^set\(TAVRIN_PARTS (.*)\)$/\1/' <<<"$parts_line")"
declare -A rank
for i in "${!parts[@]}"; do
    rank[${parts[$i]}]=$i
done

failures=0
fail() {
    echo "$1" >&2
    failures=$((failures + 1))
}

# Every folder of src/ is a part, and every part a folder.
for dir in "$source_dir"/src/*/; do
    part=$(basename "$dir")
    [ -n "${rank[$part]+x}" ] || fail "src/$part/ is not listed in TAVRIN_PARTS"
done
for part in "${parts[@]}"; do
    [ -d "$source_dir/src/$part" ] || fail "TAVRIN_PARTS lists $part, which src/ does not have"
done
stray=$(find "$source_dir/src" -maxdepth 1 -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.ui' \))
[ -z "$stray" ] || fail "sources outside a part: $stray"

for part in "${parts[@]}"; do
    own=${rank[$part]}
    while IFS= read -r file; do
        relative=${file#"$source_dir"/}
        while IFS= read -r line; do
            number=${line%%:*}
            header=$(sed -E 's/.*#include "([^"]+)".*/\1/' <<<"${line#*:}")
            case "$header" in
            ui_*.h | buildinfo.h) continue ;;
            */*) ;;
            *)
                fail "$relative:$number: \"$header\" does not name its part"
                continue
                ;;
            esac
            target=${header%%/*}
            if [ -z "${rank[$target]+x}" ]; then
                fail "$relative:$number: \"$header\" is in no part"
            elif [ ! -f "$source_dir/src/$header" ]; then
                fail "$relative:$number: \"$header\" does not exist"
            elif [ "${rank[$target]}" -lt "$own" ]; then
                fail "$relative:$number: $part includes $target, which lies above it"
            fi
        done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file")
        # A form's custom widgets are included by the generated code.
        if [[ "$file" == *.ui ]]; then
            while IFS= read -r header; do
                target=${header%%/*}
                if [[ "$header" != */* ]] || [ -z "${rank[$target]+x}" ]; then
                    fail "$relative: custom widget header \"$header\" does not name its part"
                elif [ "${rank[$target]}" -lt "$own" ]; then
                    fail "$relative: $part uses a widget of $target, which lies above it"
                fi
            done < <(sed -nE 's/.*<header>([^<]+)<\/header>.*/\1/p' "$file")
        fi
    done < <(find "$source_dir/src/$part" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.ui' \))
done

if [ "$failures" -ne 0 ]; then
    echo "$failures layering fault(s)" >&2
    exit 1
fi
echo "layering holds: ${parts[*]}"
