#!/bin/sh
# Installs what building (build), testing (test), formatting (format),
# fuzzing (fuzz) or packaging (deb) voxen needs, when missing, from Debian's
# packages; windows: the mingw-w64 cross compilers and zip; wine: Wine for
# 64- and 32-bit programs (the latter needs the i386 architecture); m32: the
# 32-bit compilers and GoogleTest's sources. Needs root or sudo only when
# something is missing.
set -e
need=""
have() { command -v "$1" >/dev/null 2>&1; }
if [ "$1" = format ]; then
  have clang-format || need="$need clang-format"
else
  have cmake || need="$need cmake"
  have make || need="$need make"
fi
if [ "$1" = build ] || [ "$1" = test ] || [ "$1" = deb ] || [ "$1" = m32 ]; then
  have g++ || need="$need g++"
  # The digests come from OpenSSL's libcrypto.
  [ -f /usr/include/openssl/evp.h ] || need="$need libssl-dev"
fi
if [ "$1" = windows ] || [ "$1" = wine ]; then
  have x86_64-w64-mingw32-g++-posix || need="$need g++-mingw-w64-x86-64-posix"
  have i686-w64-mingw32-g++-posix || need="$need g++-mingw-w64-i686-posix"
  [ -f /usr/src/googletest/CMakeLists.txt ] || need="$need googletest"
  have zip || need="$need zip"
  have mandoc || need="$need mandoc"
fi
i386=""
if [ "$1" = wine ]; then
  have wine || need="$need wine"
  [ -x /usr/lib/wine/wine64 ] || need="$need wine64"
  [ -x /usr/lib/wine/wine ] || { need="$need wine32:i386"; i386=yes; }
fi
if [ "$1" = m32 ]; then
  [ -f /usr/lib/i386-linux-gnu/libcrypto.so ] || { need="$need libssl-dev:i386"; i386=yes; }
  ls -d /usr/lib/gcc/x86_64-linux-gnu/*/32 >/dev/null 2>&1 || need="$need g++-multilib"
  [ -f /usr/src/googletest/CMakeLists.txt ] || need="$need googletest"
fi
if [ "$1" = fuzz ]; then
  have clang++ || need="$need clang"
  # libFuzzer's runtime is only recommended by clang, so ask for it.
  runtime=$(clang++ -print-file-name="libclang_rt.fuzzer-$(uname -m).a" 2>/dev/null || true)
  [ -f "$runtime" ] || need="$need libclang-rt-dev"
fi
if [ "$1" = test ]; then
  have python3 || need="$need python3"
  [ -f /usr/include/gtest/gtest.h ] || need="$need libgtest-dev"
  have mkfs.fat || [ -x /usr/sbin/mkfs.fat ] || [ -x /sbin/mkfs.fat ] || need="$need dosfstools"
  have mcopy || need="$need mtools"
  have getfattr || need="$need attr"
  have script || need="$need bsdutils"
  have iconv || need="$need libc-bin"
  # The locale sources from which the tests make ja_JP.UTF-8, en_US.UTF-8 and
  # the others they run the program under (cmake/test_locales.cmake).
  [ -f /usr/share/i18n/locales/ja_JP ] || need="$need locales"
  # LibDsk's dsktrans writes ImageDisk files for the container interop test.
  have dsktrans || need="$need libdsk-utils"
  # MAME's floptool reads back the TD0, CQM and HFE files the tests write;
  # genisoimage and hformat make the images that hold no FAT volume.
  have floptool || need="$need mame-tools"
  have genisoimage || need="$need genisoimage"
  have hformat || need="$need hfsutils"
  have groff || need="$need groff-base"
  have mandoc || need="$need mandoc"
  have zsh || need="$need zsh"
  # Hard disks: partition tables by parted and sfdisk, VHDs by qemu-img; 7-Zip
  # is one of the peers every extraction is compared with.
  have parted || [ -x /usr/sbin/parted ] || [ -x /sbin/parted ] || need="$need parted"
  have sfdisk || [ -x /usr/sbin/sfdisk ] || [ -x /sbin/sfdisk ] || need="$need fdisk"
  have qemu-img || need="$need qemu-utils"
  have 7zz || need="$need 7zip"
  # The reports are checked against fiwalk, the DFXML schema, jq and sha256sum.
  have fiwalk || need="$need sleuthkit"
  have xmllint || need="$need libxml2-utils"
  have jq || need="$need jq"
fi
if [ "$1" = deb ]; then
  have dpkg-shlibdeps || need="$need dpkg-dev"
fi
[ -z "$need" ] && exit 0
echo "installing:$need"
if [ "$(id -u)" = 0 ]; then sudo=""; elif have sudo; then sudo="sudo"; else
  echo "voxen: please install:$need" >&2; exit 1
fi
export DEBIAN_FRONTEND=noninteractive
if [ -n "$i386" ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
$sudo apt-get update -qq
# shellcheck disable=SC2086
$sudo apt-get install -y -qq --no-install-recommends $need >/dev/null
