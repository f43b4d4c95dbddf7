#!/usr/bin/env bash
# The guides name what an operator or developer can set:
# - docs/building.md, in its table of variables, every environment variable
#   that scripts/*.sh and .ci/run read (an upper-case $NAME or ${NAME...},
#   apart from those the shell itself sets);
# - docs/troubleshooting.md, in its Debug output, every logging category of
#   the sources, each of which is given a level
#   (Q_LOGGING_CATEGORY(var, "name", QtInfoMsg)) so that its debug lines are
#   off unless QT_LOGGING_RULES or --verbose turns them on.
# Both guides must be reachable from README.md.
# Usage: readme_names.sh SOURCE_DIR
set -euo pipefail
root=$1
readme=$root/README.md
building=$root/docs/building.md
troubleshooting=$root/docs/troubleshooting.md
status=0

for guide in docs/building.md docs/troubleshooting.md; do
    [ -f "$root/$guide" ] || { echo "$guide is missing"; exit 1; }
    grep -qF "]($guide" "$readme" || { echo "README.md does not link $guide"; status=1; }
done

# The section of a guide that begins with the heading "## TITLE", up to the next "## ".
section() {
    awk -v title="## $2" '$0 == title { on = 1; next } on && /^## / { exit } on' "$1"
}
variables_table=$(section "$building" "Variables the scripts read")
[ -n "$variables_table" ] || { echo "docs/building.md has no section \"Variables the scripts read\""; exit 1; }
debug_output=$(section "$troubleshooting" "Debug output")
[ -n "$debug_output" ] || { echo "docs/troubleshooting.md has no section \"Debug output\""; exit 1; }

shell_own='^(BASH_SOURCE|BASH_REMATCH|BASHPID|PWD|OLDPWD|HOME|PATH|IFS|UID|EUID|PPID|RANDOM|SECONDS|LINENO|OPTARG|OPTIND|FUNCNAME|PIPESTATUS)$'
mapfile -t variables < <(grep -ohE '\$\{?[A-Z][A-Z0-9_]+' "$root"/scripts/*.sh "$root/.ci/run" |
    sed -E 's/^\$\{?//' | sort -u | grep -vE "$shell_own")
for v in "${variables[@]}"; do
    if ! grep -qw -- "$v" <<<"$variables_table"; then
        echo "docs/building.md's Variables the scripts read does not name $v, which $(grep -lE "\\\$\\{?$v\\b" "$root"/scripts/*.sh "$root/.ci/run" | sed "s|$root/||" | tr '\n' ' ')reads"
        status=1
    fi
done

# Every source folder of the product: all but the tests, benchmarks, fuzz
# targets and build folders.
mapfile -t categories < <(cd "$root" && find . -name '*.cpp' \
    -not -path './tests/*' -not -path './bench/*' -not -path './fuzz/*' -not -path './build*' \
    -not -path './.git/*' -print0 | xargs -0 grep -hoE 'Q_LOGGING_CATEGORY\([^)]*\)')
[ ${#categories[@]} -gt 0 ] || { echo "no logging category found"; exit 1; }
for c in "${categories[@]}"; do
    name=$(echo "$c" | sed -E 's/.*"([^"]+)".*/\1/')
    case $c in
    *QtInfoMsg* | *QtWarningMsg* | *QtCriticalMsg*) ;;
    *) echo "$c: give it a level (QtInfoMsg), so that its debug lines are off by default"; status=1 ;;
    esac
    grep -qF "\`$name\`" <<<"$debug_output" || { echo "docs/troubleshooting.md's Debug output does not name $name"; status=1; }
done
[ $status = 0 ] && echo "the guides name ${#variables[@]} variables and ${#categories[@]} logging categories"
exit $status
