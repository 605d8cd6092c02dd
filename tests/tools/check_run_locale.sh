#!/usr/bin/env bash
# The locale scripts/run starts the program in exists on this machine: from a bare C locale, and
# from none at all, the shell and the program may not warn that they cannot set it.
set -u
root=$1
status=0
for start in "LANG=C" "LANG=POSIX" "LC_ALL=C" ""; do
    warnings=$(env -u LC_ALL -u LANG $start bash -c '
        source "$1/scripts/setup.sh"
        pelorin_ui_locale
        echo "chosen: LANG=$LANG LC_ALL=$LC_ALL" >&3
        bash -c ":"
        /usr/bin/python3 -c "import locale; locale.setlocale(locale.LC_ALL, \"\")"' check "$root" 2>&1 3>/dev/null)
    if [ -n "$warnings" ]; then
        echo "starting from '${start:-no locale}': $warnings"
        status=1
    fi
done
exit $status
