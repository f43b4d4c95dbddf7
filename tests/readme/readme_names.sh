#!/usr/bin/env bash
# README.md names what an operator or developer can set:
# - every environment variable that scripts/*.sh and .ci/run read (an
#   upper-case $NAME or ${NAME...}, apart from those the shell itself sets);
# - every logging category of the sources, each of which is given a level
#   (Q_LOGGING_CATEGORY(var, "name", QtInfoMsg)) so that its debug lines are
#   off unless QT_LOGGING_RULES or --verbose turns them on.
# Usage: readme_names.sh SOURCE_DIR
set -euo pipefail
root=$1
readme=$root/README.md
status=0

shell_own='^(BASH_SOURCE|BASH_REMATCH|BASHPID|PWD|OLDPWD|HOME|PATH|IFS|UID|EUID|PPID|RANDOM|SECONDS|LINENO|OPTARG|OPTIND|FUNCNAME|PIPESTATUS)$'
mapfile -t variables < <(grep -ohE '\$\{?[A-Z][A-Z0-9_]+' "$root"/scripts/*.sh "$root/.ci/run" |
    sed -E 's/^\$\{?//' | sort -u | grep -vE "$shell_own")
for v in "${variables[@]}"; do
    if ! grep -qw -- "$v" "$readme"; then
        echo "README.md does not name $v, which $(grep -lE "\\\$\\{?$v\\b" "$root"/scripts/*.sh "$root/.ci/run" | sed "s|$root/||" | tr '\n' ' ')reads"
        status=1
    fi
done

mapfile -t categories < <(cd "$root" && grep -rhoE --include='*.cpp' 'Q_LOGGING_CATEGORY\([^)]*\)' \
    wire files documents link listen recordexport accesscode store sim ui app tools)
[ ${#categories[@]} -gt 0 ] || { echo "no logging category found"; exit 1; }
for c in "${categories[@]}"; do
    name=$(echo "$c" | sed -E 's/.*"([^"]+)".*/\1/')
    case $c in
    *QtInfoMsg* | *QtWarningMsg* | *QtCriticalMsg*) ;;
    *) echo "$c: give it a level (QtInfoMsg), so that its debug lines are off by default"; status=1 ;;
    esac
    grep -q "\`$name\`" "$readme" || { echo "README.md's Debug output does not name $name"; status=1; }
done
[ $status = 0 ] && echo "README.md names ${#variables[@]} variables and ${#categories[@]} logging categories"
exit $status
