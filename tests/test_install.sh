#!/usr/bin/env bash
# Installs a finished build into a private prefix and checks the tree as a
# desktop would use it: every file in its place and nothing else, a valid
# desktop entry and AppStream file that agree with each other, icons of the
# sizes their folders claim, a readable manual page, and the installed
# program starting from the desktop entry's command.
#   test_install.sh <source dir> <build dir>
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
work=$(mktemp -d "$build_dir/test-install.XXXXXX")
app_pid=
cleanup() {
    if [ -n "$app_pid" ] && alive "$app_pid"; then
        kill -KILL "$app_pid" 2>/dev/null
        wait "$app_pid" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT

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
# True while the process runs; a child that ended but is not yet reaped is
# a zombie, which kill -0 still finds.
alive() {
    kill -0 "$1" 2>/dev/null && [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" != Z ]
}
# Prints a file indented, to show what a failed check saw.
show() {
    sed 's/^/    /' "$1" >&2
}

for tool in cmake desktop-file-validate appstreamcli file gzip ldd man xmllint; do
    if ! command -v "$tool" >/dev/null; then
        echo "FAILED: $tool is not installed (scripts/install-deps.sh test installs it)" >&2
        exit 1
    fi
done

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build_dir/CMakeCache.txt")
if [ -z "$version" ]; then
    echo "FAILED: no project version in $build_dir/CMakeCache.txt" >&2
    exit 1
fi

prefix="$work/prefix"
if cmake --install "$build_dir" --prefix "$prefix" >"$work/install.log" 2>&1; then
    pass "cmake --install into a private prefix"
else
    fail "cmake --install into a private prefix"
    show "$work/install.log"
    exit 1
fi

# --- the installed tree --------------------------------------------------
desktop="$prefix/share/applications/$app_id.desktop"
metainfo="$prefix/share/metainfo/$app_id.metainfo.xml"
manpage="$prefix/share/man/man1/tavrin.1.gz"
expected=(
    bin/tavrin
    "share/applications/$app_id.desktop"
    "share/metainfo/$app_id.metainfo.xml"
    share/icons/hicolor/scalable/apps/tavrin.svg
    share/man/man1/tavrin.1.gz
    share/doc/tavrin/copyright
    share/tavrin/translations/tavrin_de.qm
)
for size in "${icon_sizes[@]}"; do
    expected+=("share/icons/hicolor/${size}x${size}/apps/tavrin.png")
done

printf '%s\n' "${expected[@]}" | sort >"$work/expected.txt"
(cd "$prefix" && find . -type f -o -type l) | sed 's|^\./||' | sort >"$work/installed.txt"
if diff -u "$work/expected.txt" "$work/installed.txt" >"$work/tree.diff"; then
    pass "the tree holds exactly the expected files"
else
    fail "installed files differ from the expected list (- missing, + unexpected)"
    show "$work/tree.diff"
fi

if [ -x "$prefix/bin/tavrin" ] && file -b "$prefix/bin/tavrin" | grep -q '^ELF .* executable'; then
    pass "bin/tavrin is an executable program"
else
    fail "bin/tavrin is not an executable ELF program"
fi

bad_modes=$(cd "$prefix" && find share -type f ! -perm 644 -printf '%p has mode %m\n'; \
    find . -type d ! -perm 755 -printf '%p has mode %m\n')
if [ -z "$bad_modes" ]; then
    pass "data files have mode 644 and folders 755"
else
    fail "wrong modes in the installed tree: $bad_modes"
fi

# Installed as they stand in the source tree; the manual page as the
# compressed form of its current source.
for pair in "share/applications/$app_id.desktop:data/$app_id.desktop" \
    "share/metainfo/$app_id.metainfo.xml:data/$app_id.metainfo.xml" \
    "share/icons/hicolor/scalable/apps/tavrin.svg:data/icons/tavrin.svg" \
    "share/doc/tavrin/copyright:data/copyright"; do
    if cmp -s "$prefix/${pair%%:*}" "$source_dir/${pair#*:}"; then
        pass "${pair%%:*} is ${pair#*:}"
    else
        fail "${pair%%:*} differs from ${pair#*:}"
    fi
done
if gzip -dc "$manpage" 2>/dev/null | cmp -s - "$source_dir/data/tavrin.1"; then
    pass "the compressed manual page is data/tavrin.1"
else
    fail "the installed manual page does not decompress to data/tavrin.1"
fi

# --- icons ------------------------------------------------------------
for size in "${icon_sizes[@]}"; do
    png="$prefix/share/icons/hicolor/${size}x${size}/apps/tavrin.png"
    [ -e "$png" ] || continue
    kind=$(file -b "$png")
    if [[ "$kind" == "PNG image data, $size x $size, "* ]]; then
        pass "${size}x${size} icon is a $size x $size PNG"
    else
        fail "${size}x${size} icon is: $kind"
    fi
done
svg="$prefix/share/icons/hicolor/scalable/apps/tavrin.svg"
if [ -e "$svg" ] && file -b "$svg" | grep -q 'SVG'; then
    pass "scalable icon is an SVG image"
else
    fail "scalable icon is missing or not an SVG image"
fi
if [ -e "$svg" ]; then
    if xmllint --noout "$svg" 2>"$work/svg.log"; then
        pass "scalable icon is well-formed XML"
    else
        fail "scalable icon is not well-formed XML"
        show "$work/svg.log"
    fi
fi

# --- desktop entry -----------------------------------------------------
# The value of a key in the [Desktop Entry] group.
desktop_value() {
    awk -v key="$1" '
        /^\[/ { in_main = ($0 == "[Desktop Entry]") }
        in_main && index($0, key "=") == 1 { print substr($0, length(key) + 2); exit }
    ' "$desktop"
}

if [ -e "$desktop" ]; then
    if desktop-file-validate "$desktop" >"$work/desktop.log" 2>&1 && [ ! -s "$work/desktop.log" ]; then
        pass "desktop-file-validate finds nothing to report"
    else
        fail "desktop-file-validate reports problems"
        show "$work/desktop.log"
    fi

    for pair in Type=Application Exec=tavrin Icon=tavrin Terminal=false; do
        if [ "$(desktop_value "${pair%%=*}")" = "${pair#*=}" ]; then
            pass "desktop entry has $pair"
        else
            fail "desktop entry does not have $pair (has '$(desktop_value "${pair%%=*}")')"
        fi
    done
    categories=";$(desktop_value Categories)"
    for category in System Qt; do
        if [[ "$categories" == *";$category;"* ]]; then
            pass "desktop entry is in category $category"
        else
            fail "desktop entry's Categories lack $category: $categories"
        fi
    done
    # German desktops show the entry in German.
    for key in 'Name[de]' 'Comment[de]'; do
        if [ -n "$(desktop_value "$key")" ]; then
            pass "desktop entry has $key"
        else
            fail "desktop entry has no $key"
        fi
    done
    keywords=";$(desktop_value Keywords)"
    for keyword in journal log; do
        if [[ "$keywords" == *";$keyword;"* ]]; then
            pass "desktop entry has keyword $keyword"
        else
            fail "desktop entry's Keywords lack $keyword: $keywords"
        fi
    done
fi

# The actions the menu offers beside the program itself, each with options
# the program takes: started without a display, it gets past its options
# (status 2 for a wrong one) to the missing display (status 1).
if [ -e "$desktop" ]; then
    mkdir -p "$work/home/.config"
    actions=$(desktop_value Actions)
    for pair in "current-boot:Current boot:tavrin --current --follow" \
        "complete-journal:Complete journal:tavrin --all"; do
        id=${pair%%:*}
        rest=${pair#*:}
        name=${rest%%:*}
        exec_line=${rest#*:}
        if [[ ";$actions" != *";$id;"* ]]; then
            fail "desktop entry's Actions lack $id: $actions"
            continue
        fi
        group=$(awk -v group="[Desktop Action $id]" '
            /^\[/ { in_group = ($0 == group) }
            in_group && /^(Name|Exec)=/ { print }
        ' "$desktop")
        if [ "$group" = "$(printf 'Name=%s\nExec=%s' "$name" "$exec_line")" ]; then
            pass "desktop action $id is \"$name\", running $exec_line"
        else
            fail "desktop action $id is not Name=$name, Exec=$exec_line: $group"
        fi
        read -r -a action_argv <<<"$exec_line"
        env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM PATH="$prefix/bin:$PATH" \
            HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
            "${action_argv[@]}" >"$work/action.log" 2>&1 </dev/null
        status=$?
        if [ "$status" = 1 ] && grep -q 'needs a graphical session' "$work/action.log"; then
            pass "the program takes the options of action $id"
        else
            fail "action $id: the program ended with status $status, not at the missing display"
            show "$work/action.log"
        fi
    done
fi

# --- AppStream metadata ------------------------------------------------
if [ -e "$metainfo" ]; then
    # --strict fails on warnings too; only pedantic hints may remain.
    if appstreamcli validate --no-net --strict --explain "$metainfo" >"$work/appstream.log" 2>&1; then
        pass "appstreamcli validate passes strictly"
    else
        fail "appstreamcli validate reports problems"
        show "$work/appstream.log"
    fi
    # validate-tree also checks that the metainfo file and the desktop entry
    # it launches agree.
    if appstreamcli validate-tree --no-net --strict --explain "$prefix" >"$work/appstream-tree.log" 2>&1; then
        pass "appstreamcli validate-tree passes strictly"
    else
        fail "appstreamcli validate-tree reports problems"
        show "$work/appstream-tree.log"
    fi

    meta=$(tr -s ' \n\t' ' ' <"$metainfo")
    for wanted in "<id>$app_id</id>" \
        "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" \
        "<project_license>GPL-3.0-or-later</project_license>" \
        "<release version=\"$version\"" \
        "<binary>tavrin</binary>" \
        "<content_rating"; do
        if [[ "$meta" == *"$wanted"* ]]; then
            pass "metainfo holds $wanted"
        else
            fail "metainfo lacks $wanted"
        fi
    done
fi

# --- manual page -------------------------------------------------------
if [ -e "$manpage" ]; then
    if gzip -t "$manpage" 2>"$work/gzip.log"; then
        pass "manual page is valid gzip"
    else
        fail "manual page is not valid gzip"
        show "$work/gzip.log"
    fi
    gzip -dc "$manpage" >"$work/tavrin.1" 2>/dev/null
    if grep -q "^\.TH TAVRIN 1 .*\"Tavrin $version\"" "$work/tavrin.1"; then
        pass "manual page is tavrin(1) of version $version"
    else
        fail "manual page header is not '.TH TAVRIN 1 ... \"Tavrin $version\"': $(grep -m1 '^\.TH' "$work/tavrin.1")"
    fi
    # Found by name under the prefix's man tree, formatted without a
    # warning from groff.
    if env -u MANOPT -u MAN_KEEP_FORMATTING MANWIDTH=80 man --warnings -M "$prefix/share/man" 1 tavrin \
        >"$work/man.txt" 2>"$work/man.log" && [ ! -s "$work/man.log" ]; then
        pass "man finds and formats tavrin(1) without warnings"
    else
        fail "man cannot format tavrin(1) cleanly"
        show "$work/man.log"
    fi
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS FILES; do
        if grep -q "^$section" "$work/man.txt"; then
            pass "manual page has section $section"
        else
            fail "manual page lacks section $section"
        fi
    done
    if grep -q 'XDG_CONFIG_HOME/tavrin' "$work/man.txt" \
        && grep -q '[~]/.config/tavrin' "$work/man.txt"; then
        pass "manual page names the saved-connections file"
    else
        fail "manual page does not name \$XDG_CONFIG_HOME/tavrin and ~/.config/tavrin"
    fi
fi

# --- translations ------------------------------------------------------
# The installed program finds its German translation in the installed tree
# and Qt's beside it, for a user whose session is German.
help_de=$(env -u LC_ALL -u LC_MESSAGES -u LANGUAGE LANG=de_DE.UTF-8 HOME="$work/home" \
    XDG_CONFIG_HOME="$work/home/.config" "$prefix/bin/tavrin" --help 2>&1 | head -n 1)
if [ "$help_de" = "Aufruf: tavrin [Optionen]" ]; then
    pass "the installed program speaks German under LANG=de_DE.UTF-8"
else
    fail "the installed program's help under LANG=de_DE.UTF-8 begins: $help_de"
fi

# --- the installed program starts ---------------------------------------
if ldd "$prefix/bin/tavrin" >"$work/ldd.log" 2>&1 && ! grep -q 'not found' "$work/ldd.log"; then
    pass "every library of the installed program is found"
else
    fail "the installed program misses libraries"
    show "$work/ldd.log"
fi

command_line=$(desktop_value Exec)
# Field codes (%f, %U, ...) stand for what a launcher passes; none is given.
read -r -a argv <<<"${command_line//%[a-zA-Z]/}"
if [ ${#argv[@]} -eq 0 ]; then
    fail "desktop entry has no command to start"
else
    mkdir -p "$work/home/.config" "$work/runtime"
    chmod 700 "$work/runtime"
    resolved=$(PATH="$prefix/bin:$PATH" command -v "${argv[0]}")
    if [ "$resolved" = "$prefix/bin/tavrin" ]; then
        pass "the desktop entry's command is the installed program"
    else
        fail "the desktop entry's command '${argv[0]}' resolves to '$resolved', not $prefix/bin/tavrin"
    fi

    env PATH="$prefix/bin:$PATH" HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
        XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen \
        "${argv[@]}" >"$work/app.log" 2>&1 </dev/null &
    app_pid=$!

    # Qt maps its platform plug-in once the application object stands; wait
    # for that (bounded) rather than for a fixed time.
    plugin_loaded=false
    for _ in $(seq 100); do
        if ! alive "$app_pid"; then
            break
        fi
        if grep -q 'platforms/libqoffscreen\.so' "/proc/$app_pid/maps" 2>/dev/null; then
            plugin_loaded=true
            break
        fi
        sleep 0.1
    done
    if $plugin_loaded; then
        pass "the program loaded Qt's offscreen platform"
    else
        fail "the program did not get as far as loading Qt's offscreen platform"
    fi

    # A program that fails while building its main window ends within this
    # time; one that stands runs on until it is told to quit.
    sleep 2
    if alive "$app_pid"; then
        pass "the program is still running two seconds after start"
        kill -TERM "$app_pid"
        status=
        for _ in $(seq 100); do
            if ! alive "$app_pid"; then
                wait "$app_pid"
                status=$?
                break
            fi
            sleep 0.1
        done
        if [ "$status" = 143 ]; then
            pass "the program ended on SIGTERM"
        elif [ -z "$status" ]; then
            fail "the program did not end within 10 s of SIGTERM"
        else
            fail "the program ended with status $status after SIGTERM, not by the signal"
        fi
    else
        wait "$app_pid"
        fail "the program ended by itself with status $? right after start"
        show "$work/app.log"
    fi
    app_pid=
fi

if [ "$failed" -ne 0 ]; then
    echo "$failed of $checks checks FAILED" >&2
    exit 1
fi
echo "all $checks checks of the installed tree passed"
