#!/bin/sh
# Runs a Windows program under Wine as the tests want it: Wine's own messages
# off, a prefix of the tests' own (VOXEN_WINEPREFIX, or one in the home
# directory), and a UTF-8 locale, so that arguments and file names reach the
# program as the characters they are.
WINEPREFIX="${VOXEN_WINEPREFIX:-${WINEPREFIX:-${HOME:-/tmp}/.voxen-wine}}"
WINEDEBUG=-all
# No offer to install Wine's .NET or HTML engines.
WINEDLLOVERRIDES="mscoree,mshtml="
LC_ALL=C.UTF-8
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES LC_ALL
exec wine "$@"
