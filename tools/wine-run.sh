#!/bin/sh
# Runs a Windows program under Wine as the tests want it: Wine's own messages
# off, a prefix of the tests' own (VOXEN_WINEPREFIX, or one in the home
# directory), and a UTF-8 locale, so that arguments and file names reach the
# program as the characters they are.
#
# Wine takes the code pages from LC_CTYPE and the user's UI language, which
# voxen.exe's messages follow, from LC_MESSAGES: C.UTF-8 for the one, and a
# Japanese UI (VOXEN_WINE_LANGUAGE names another locale, en_US.UTF-8 for
# English) for the other. Wine honours a language only where its locale
# exists: one the system lacks is made once with localedef next to the
# prefix and found through LOCPATH.
WINEPREFIX="${VOXEN_WINEPREFIX:-${WINEPREFIX:-${HOME:-/tmp}/.voxen-wine}}"
WINEDEBUG=-all
# No offer to install Wine's .NET or HTML engines.
WINEDLLOVERRIDES="mscoree,mshtml="
language="${VOXEN_WINE_LANGUAGE:-ja_JP.UTF-8}"
if ! locale -a 2>/dev/null | grep -qix "$(printf '%s' "$language" | sed 's/UTF-8$/utf8/')"; then
  locales="$WINEPREFIX.locales"
  if [ ! -f "$locales/$language/LC_CTYPE" ]; then
    mkdir -p "$locales"
    # Made aside and moved into place whole, as runs in parallel may race.
    made=$(mktemp -d "$locales/.made-XXXXXX")
    localedef -i "${language%%.*}" -f UTF-8 "$made/$language" >/dev/null 2>&1
    mv "$made/$language" "$locales/" 2>/dev/null
    rm -rf "$made"
  fi
  LOCPATH="$locales"
  export LOCPATH
fi
unset LC_ALL LANGUAGE
LANG=C.UTF-8
LC_CTYPE=C.UTF-8
LC_MESSAGES="$language"
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES LANG LC_CTYPE LC_MESSAGES
exec wine "$@"
