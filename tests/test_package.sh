#!/usr/bin/env bash
# Builds the Debian package from a finished build into a private folder and
# checks it: its control fields, that its dependencies cover every library
# the program links plus systemd for journalctl and are met on this
# machine, that it holds exactly the installed files with root ownership
# and sane modes, a stripped program, and matching checksums.
#   test_package.sh <source dir> <build dir>
set -u -o pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 <source dir> <build dir>" >&2
    exit 2
fi
source_dir=$(cd "$1" && pwd)
build_dir=$(cd "$2" && pwd)

app_id=org.tavrin.Tavrin
icon_sizes=(16 22 24 32 48 64 128 256)

# Private to this run: several tests run at once in the same build dir.
work=$(mktemp -d "$build_dir/test-package.XXXXXX")
trap 'rm -rf "$work"' EXIT

failed=0
checks=0
pass() {
    checks=$((checks + 1))
    echo "ok: $*"
}
fail() {
    checks=$((checks + 1))
    failed=$((failed + 1))
    echo "FAILED: $*" >&2
}
show() {
    sed 's/^/    /' "$1" >&2
}

for tool in cpack dpkg dpkg-deb dpkg-query dpkg-shlibdeps readelf file md5sum; do
    if ! command -v "$tool" >/dev/null; then
        echo "FAILED: $tool is not installed (scripts/install-deps.sh test installs it)" >&2
        exit 1
    fi
done

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build_dir/CMakeCache.txt")
arch=$(dpkg --print-architecture)

# cpack itself turns CPACK_STRIP_FILES into this for the install step.
strip=$(sed -n 's/^set(CPACK_STRIP_FILES "\(.*\)")$/\1/p' "$build_dir/CPackConfig.cmake")
# Plain `cpack -G DEB` first runs the build dir's "preinstall" target, which
# builds (and may reconfigure) the tree that other tests are running from.
# Running the same install script directly packs the same files with the
# same CPack settings and leaves the build dir alone; the component makes it
# write its own install manifest, not the one `cmake --install` writes.
if cpack --config "$build_dir/CPackConfig.cmake" -G DEB -B "$work/out" \
    -D CPACK_INSTALL_CMAKE_PROJECTS= \
    -D CPACK_INSTALL_SCRIPTS="$build_dir/cmake_install.cmake" \
    -D CPACK_INSTALL_PREFIX=/usr \
    -D CMAKE_INSTALL_COMPONENT=Unspecified \
    -D CMAKE_INSTALL_DO_STRIP="$strip" \
    >"$work/cpack.log" 2>&1; then
    pass "cpack -G DEB builds a package"
else
    fail "cpack -G DEB fails"
    show "$work/cpack.log"
    exit 1
fi

debs=("$work"/out/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
    fail "expected one .deb in the output folder, found: ${debs[*]}"
    exit 1
fi
deb=${debs[0]}
if [ "$(basename "$deb")" = "tavrin_${version}_${arch}.deb" ]; then
    pass "package file is tavrin_${version}_${arch}.deb"
else
    fail "package file is $(basename "$deb"), not tavrin_${version}_${arch}.deb"
fi

root="$work/root"
if dpkg-deb -x "$deb" "$root" 2>"$work/extract.log"; then
    pass "package extracts"
else
    fail "package does not extract"
    show "$work/extract.log"
fi

# --- control fields ----------------------------------------------------
field() {
    dpkg-deb -f "$deb" "$1"
}
for pair in Package=tavrin "Version=$version" "Architecture=$arch" Priority=optional; do
    if [ "$(field "${pair%%=*}")" = "${pair#*=}" ]; then
        pass "control field $pair"
    else
        fail "control field ${pair%%=*} is '$(field "${pair%%=*}")', not '${pair#*=}'"
    fi
done
section=$(field Section)
if [ "$section" = admin ] || [ "$section" = utils ]; then
    pass "section is $section"
else
    fail "section is '$section', not admin or utils"
fi
if [[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]]; then
    pass "maintainer is a name and a mail address: $(field Maintainer)"
else
    fail "maintainer is not 'Name <address>': '$(field Maintainer)'"
fi
description=$(field Description)
summary=$(head -n 1 <<<"$description")
if [ -n "$summary" ] && [ ${#summary} -le 80 ] && [ "$(wc -l <<<"$description")" -ge 3 ]; then
    pass "description has a summary line and a long description"
else
    fail "description lacks a summary of at most 80 characters or a long description: '$description'"
fi

# --- dependencies ------------------------------------------------------
depends=$(field Depends)
# One clause per line, blanks removed: "libqt5gui5(>=5.0.2)|libqt5gui5-gles(>=5.0.2)".
clauses=$(tr -d ' ' <<<"$depends" | tr ',' '\n')
# True when some clause offers the package, alone or as an alternative.
depends_on() {
    tr '|' '\n' <<<"$clauses" | sed 's/(.*//' | grep -qx "$1"
}

if depends_on systemd; then
    pass "depends on systemd, which brings journalctl"
else
    fail "does not depend on systemd: $depends"
fi

# Every library the program links must come in through a dependency on the
# package that ships it; dpkg-shlibdeps computes these from the binary.
binary="$root/usr/bin/tavrin"
needed=$(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
if [ -z "$needed" ]; then
    fail "readelf finds no needed libraries in $binary"
fi
for library in $needed; do
    path=$(ldconfig -p | awk -v lib="$library" '$1 == lib { print $NF; exit }')
    owner=
    if [ -n "$path" ]; then
        owner=$(dpkg -S "$(readlink -f "$path")" 2>/dev/null | head -n 1 | cut -d: -f1)
        [ -n "$owner" ] || owner=$(dpkg -S "$path" 2>/dev/null | head -n 1 | cut -d: -f1)
    fi
    if [ -z "$owner" ]; then
        fail "cannot tell which package ships $library (found at '$path')"
    elif depends_on "$owner"; then
        pass "depends on $owner for $library"
    else
        fail "links $library from $owner, but Depends lacks it: $depends"
    fi
done
for qt in libqt5core5a libqt5gui5 libqt5widgets5; do
    if depends_on "$qt"; then
        pass "depends on $qt"
    else
        fail "does not depend on $qt: $depends"
    fi
done
if grep -qx 'libssh\(-gcrypt\)\?\.so\.4' <<<"$needed"; then
    if depends_on libssh-4 || depends_on libssh-gcrypt-4; then
        pass "depends on libssh"
    else
        fail "links libssh but does not depend on it: $depends"
    fi
fi

# Every clause is met on this machine, which has what the program was
# built against; a clause naming a package that no Debian release has would
# fail here.
while IFS= read -r clause; do
    [ -n "$clause" ] || continue
    met=false
    while IFS= read -r alternative; do
        name=${alternative%%(*}
        installed=$(dpkg-query -W -f='${db:Status-Status} ${Version}' "$name" 2>/dev/null)
        [ "${installed%% *}" = installed ] || continue
        if [[ "$alternative" == *"("* ]]; then
            constraint=${alternative#*(}
            constraint=${constraint%)}
            relation=${constraint%%[!<>=]*}
            wanted=${constraint#"$relation"}
            case "$relation" in
                ">=") op=ge ;; "<=") op=le ;; "=") op=eq ;; ">>") op=gt ;; "<<") op=lt ;;
                *) continue ;;
            esac
            dpkg --compare-versions "${installed#* }" "$op" "$wanted" || continue
        fi
        met=true
        break
    done < <(tr '|' '\n' <<<"$clause")
    if $met; then
        pass "dependency $clause is met here"
    else
        fail "dependency $clause is not met on this machine"
    fi
done <<<"$clauses"

# --- contents ----------------------------------------------------------
dpkg-deb -c "$deb" >"$work/contents.txt"
expected=(
    ./usr/bin/tavrin
    "./usr/share/applications/$app_id.desktop"
    "./usr/share/metainfo/$app_id.metainfo.xml"
    ./usr/share/icons/hicolor/scalable/apps/tavrin.svg
    ./usr/share/man/man1/tavrin.1.gz
    ./usr/share/doc/tavrin/copyright
    ./usr/share/tavrin/translations/tavrin_de.qm
)
for size in "${icon_sizes[@]}"; do
    expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/tavrin.png")
done
printf '%s\n' "${expected[@]}" | sort >"$work/expected.txt"
awk '$1 !~ /^d/ { print $6 }' "$work/contents.txt" | sort >"$work/files.txt"
if diff -u "$work/expected.txt" "$work/files.txt" >"$work/contents.diff"; then
    pass "package holds exactly the expected files"
else
    fail "package files differ from the expected list (- missing, + unexpected)"
    show "$work/contents.diff"
fi

if awk '$2 != "root/root" { bad = 1 } END { exit bad }' "$work/contents.txt"; then
    pass "every entry belongs to root/root"
else
    fail "entries not owned by root/root:"
    awk '$2 != "root/root"' "$work/contents.txt" >&2
fi
# Folders and the program 0755, everything else 0644.
if awk '
    $1 ~ /^d/ || $6 == "./usr/bin/tavrin" { if ($1 !~ /^[d-]rwxr-xr-x$/) bad = 1; next }
    $1 != "-rw-r--r--" { bad = 1 }
    END { exit bad }' "$work/contents.txt"; then
    pass "modes are 0755 for folders and the program, 0644 for data"
else
    fail "unexpected modes in the package:"
    show "$work/contents.txt"
fi
if awk '$6 !~ /^\.\/(usr\/.*)?$/ && $6 != "./usr/" { bad = 1 } END { exit bad }' "$work/contents.txt"; then
    pass "everything lies under /usr"
else
    fail "entries outside /usr in the package"
fi

if file -b "$root/usr/bin/tavrin" | grep -q ', stripped'; then
    pass "the packed program is stripped"
else
    fail "the packed program is not stripped: $(file -b "$root/usr/bin/tavrin")"
fi
for pair in "usr/share/applications/$app_id.desktop:data/$app_id.desktop" \
    "usr/share/metainfo/$app_id.metainfo.xml:data/$app_id.metainfo.xml" \
    "usr/share/icons/hicolor/scalable/apps/tavrin.svg:data/icons/tavrin.svg"; do
    if cmp -s "$root/${pair%%:*}" "$source_dir/${pair#*:}"; then
        pass "/${pair%%:*} is ${pair#*:}"
    else
        fail "/${pair%%:*} differs from ${pair#*:}"
    fi
done

mkdir -p "$work/control"
dpkg-deb -e "$deb" "$work/control"
if [ -f "$work/control/md5sums" ] && (cd "$root" && md5sum --quiet -c "$work/control/md5sums") >"$work/md5.log" 2>&1 \
    && [ "$(wc -l <"$work/control/md5sums")" -eq "$(wc -l <"$work/files.txt")" ]; then
    pass "md5sums cover every file and match"
else
    fail "md5sums are missing, incomplete or do not match"
    show "$work/md5.log"
fi

if [ "$failed" -ne 0 ]; then
    echo "$failed of $checks checks FAILED" >&2
    exit 1
fi
echo "all $checks checks of the Debian package passed"
