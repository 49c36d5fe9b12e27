#!/usr/bin/env bash
# Installs the Debian packages Tavrin needs, skipping those already present.
#   install-deps.sh run    what building and running needs
#   install-deps.sh test   that, plus what the test suite, the sanitizer
#                          run and the fuzzers need
set -euo pipefail

run_packages=(
    build-essential cmake pkg-config git
    qtbase5-dev qtbase5-dev-tools
    qttools5-dev-tools qttranslations5-l10n
    libssh-dev
    libzstd-dev
    systemd
)
test_packages=(
    qtbase5-private-dev
    systemd-journal-remote
    openssh-server openssh-client
    libnss-wrapper libpam-wrapper
    python3
    desktop-file-utils appstream
    dpkg-dev file fakeroot
    man-db libxml2-utils
    clang-14 libclang-rt-14-dev
    locales
    # login shells that the remote command's text is run through
    zsh ksh csh tcsh fish dash
)

packages=("${run_packages[@]}")
if [ "${1:-run}" = "test" ]; then
    packages+=("${test_packages[@]}")
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi
"${sudo[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
