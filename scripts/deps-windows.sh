#!/usr/bin/env bash
# What the Windows build needs on top of scripts/deps.sh: the mingw-w64 cross compiler, wine to run
# the tests, and simdjson's own sources (Debian ships its amalgamated header but no Windows library,
# so the Windows build compiles simdjson.cpp itself). Idempotent: only what is missing is fetched.
# GoogleTest comes from Debian's /usr/src/googletest (libgtest-dev); case mapping and white space
# come from tables generated with the host's ICU when the Windows build is configured.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++-mingw-w64-x86-64-posix wine64 libgtest-dev libicu-dev)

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

# simdjson's sources, the same version as the installed header, from Debian's source archive. A
# private source list keeps the machine's own apt configuration untouched.
third_party="$PWD/build/third_party"
version=$(dpkg-query -W -f='${Version}' libsimdjson-dev | sed 's/-[^-]*$//')
target="$third_party/simdjson-$version"
if [ ! -f "$target/singleheader/simdjson.cpp" ]; then
  echo "deps-windows: fetching the simdjson $version sources"
  apt_dir="$third_party/apt"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/download"
  . /etc/os-release
  echo "deb-src http://deb.debian.org/debian $VERSION_CODENAME main" >"$apt_dir/sources.list"
  apt_options=(-o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts=/nonexistent
               -o Dir::State::Lists="$apt_dir/lists" -o APT::Sandbox::User=root)
  apt-get "${apt_options[@]}" update -qq
  (cd "$apt_dir/download" && apt-get "${apt_options[@]}" source --download-only -qq "simdjson=$(
    dpkg-query -W -f='${Version}' libsimdjson-dev)")
  tar -xzf "$apt_dir/download/simdjson_$version.orig.tar.gz" -C "$third_party"
  rm -rf "$apt_dir"
fi
ln -sfn "simdjson-$version" "$third_party/simdjson"
echo "deps-windows: ready"
