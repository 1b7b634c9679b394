#!/usr/bin/env bash
# What the Windows build needs on top of scripts/deps.sh: the mingw-w64 cross compiler, wine to run
# the tests, a virtual display, Python, node, an XEmbed notification area and XTest for the tests
# that open windows and menus and for the end-to-end runs, and simdjson's own sources (Debian ships
# its amalgamated header but no Windows library, so the Windows build compiles simdjson.cpp itself).
# Idempotent: only what is missing is fetched.
# GoogleTest comes from Debian's /usr/src/googletest (libgtest-dev); case mapping and white space
# come from tables generated with the host's ICU when the Windows build is configured.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++-mingw-w64-x86-64-posix wine64 libgtest-dev libicu-dev xvfb xauth python3 nodejs trayer
          libxtst6)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
if [ ${#missing[@]} -gt 0 ]; then
  echo "deps-windows: installing ${missing[*]}"
  $sudo apt-get -o DPkg::Lock::Timeout=900 update -qq
  $sudo apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi

# simdjson's sources from Debian's source archive, the installed version when the archive still
# has it. A private source list keeps the machine's own apt configuration untouched.
third_party="$PWD/build/third_party"
if [ ! -f "$third_party/simdjson/singleheader/simdjson.cpp" ]; then
  echo "deps-windows: fetching the simdjson sources"
  apt_dir="$third_party/apt"
  rm -rf "$apt_dir"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/download"
  . /etc/os-release
  # The archive this machine's apt already uses for the release, as a source-package list.
  archive=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null | awk -v suite="$VERSION_CODENAME" '
    BEGIN { RS = "" }
    /(^|\n)Types:[^\n]*deb/ && match($0, "(^|\n)Suites:[^\n]*[ \t]" suite "([ \t]|\n|$)") {
      if (match($0, /(^|\n)URIs:[ \t]*[^ \t\n]+/)) {
        uri = substr($0, RSTART, RLENGTH); sub(/^\n?URIs:[ \t]*/, "", uri); print uri; exit
      }
    }')
  if [ -z "$archive" ] && [ -f /etc/apt/sources.list ]; then
    archive=$(awk -v suite="$VERSION_CODENAME" '$1 == "deb" && $3 == suite { print $2; exit }' \
      /etc/apt/sources.list)
  fi
  if [ -z "$archive" ]; then
    echo "deps-windows: no Debian archive for $VERSION_CODENAME in the apt sources" >&2
    exit 1
  fi
  echo "deb-src $archive $VERSION_CODENAME main" >"$apt_dir/sources.list"
  apt_options=(-o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts=/nonexistent
               -o Dir::State::Lists="$apt_dir/lists" -o APT::Sandbox::User=root)
  apt-get "${apt_options[@]}" update -qq
  installed=$(dpkg-query -W -f='${Version}' libsimdjson-dev 2>/dev/null || true)
  (cd "$apt_dir/download" &&
    { apt-get "${apt_options[@]}" source --download-only -qq "simdjson=$installed" 2>/dev/null ||
      apt-get "${apt_options[@]}" source --download-only -qq simdjson; })
  tarball=$(ls "$apt_dir"/download/simdjson_*.orig.tar.* | head -n 1)
  rm -rf "$third_party/simdjson"
  mkdir -p "$third_party/simdjson"
  tar -xf "$tarball" -C "$third_party/simdjson" --strip-components=1
  rm -rf "$apt_dir"
fi
echo "deps-windows: ready"
