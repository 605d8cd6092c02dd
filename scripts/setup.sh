#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
# Sourced by scripts/run and scripts/test; runs apt-get only when something is absent.
set -euo pipefail

PELORIN_PACKAGES=(
    build-essential cmake ninja-build ccache mold pkg-config git
    clang llvm libclang-rt-14-dev clang-tidy-22
    qt6-base-dev qt6-base-private-dev qt6-base-dev-tools qt6-tools-dev qt6-l10n-tools libgl-dev libxkbcommon-dev
    libspdlog-dev libfmt-dev libcereal-dev rapidjson-dev libyaml-cpp-dev libboost-all-dev
    libfftw3-dev libfreetype-dev libfontconfig-dev libcurl4-openssl-dev libomp-dev
    libgtest-dev libgmock-dev googletest
    fonts-liberation2 fonts-noto-color-emoji fontconfig
    ocl-icd-libopencl1 ocl-icd-opencl-dev opencl-headers pocl-opencl-icd
    xvfb xauth xdotool imagemagick tesseract-ocr tesseract-ocr-eng
    desktop-file-utils appstream lintian
    jq python3 python3-scipy python3-yaml matio-tools
)

pelorin_install_packages() {
    local missing=()
    for p in "${PELORIN_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        local sudo=""
        [ "$(id -u)" -eq 0 ] || sudo="sudo"
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}

pelorin_configure() {
    # $1: build folder, $2: build type, rest: extra CMake arguments
    local dir=$1 type=$2
    shift 2
    local launcher=()
    command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    cmake -S "$PELORIN_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "${launcher[@]}" "$@"
}

pelorin_ui_locale() {
    # The user interface follows the locale's language; without a locale of a language (C, POSIX)
    # the program starts in English, the translation that ships. The locale set is C.UTF-8, which
    # every Debian machine has (a locale such as en_US.UTF-8 exists only where it was generated):
    # UTF-8 for the file names and texts, English for the window.
    case "${LC_ALL:-${LANG:-C}}" in
        C | C.* | POSIX) export LANG=C.UTF-8 LC_ALL=C.UTF-8 ;;
    esac
}
