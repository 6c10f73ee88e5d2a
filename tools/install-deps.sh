#!/bin/sh
# Installs what building (build) or testing (test) voxen needs, when missing,
# from Debian's packages. Needs root or sudo only when something is missing.
set -e
need=""
have() { command -v "$1" >/dev/null 2>&1; }
have cmake || need="$need cmake"
have g++ || need="$need g++"
have make || need="$need make"
if [ "$1" = test ]; then
  [ -f /usr/include/gtest/gtest.h ] || need="$need libgtest-dev"
  have mkfs.fat || [ -x /usr/sbin/mkfs.fat ] || [ -x /sbin/mkfs.fat ] || need="$need dosfstools"
  have mcopy || need="$need mtools"
  have getfattr || need="$need attr"
  have script || need="$need bsdutils"
  have iconv || need="$need libc-bin"
fi
[ -z "$need" ] && exit 0
echo "installing:$need"
if [ "$(id -u)" = 0 ]; then sudo=""; elif have sudo; then sudo="sudo"; else
  echo "voxen: please install:$need" >&2; exit 1
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
# shellcheck disable=SC2086
$sudo apt-get install -y -qq --no-install-recommends $need >/dev/null
