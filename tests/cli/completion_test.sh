#!/usr/bin/env bash
# The bash completion of both programs, called as bash calls it: options, policies, files and directories,
# and every option the help lists is offered.
# Usage: completion_test.sh COMPLETION_DIR ZORVANT_FLATTEN
set -euo pipefail
completions=$1 program=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
mkdir sdir "s space"
touch sfile jfile

# The completion is written on bash-completion's helpers, as the package recommends it.
helpers=/usr/share/bash-completion/bash_completion
[ -f "$helpers" ] || { echo "SKIP: bash-completion is not installed (tools/setup installs it)"; exit 77; }
set +u
. "$helpers"
. "$completions/zorvant-flatten"
. "$completions/zorvant"
# Outside a completion bash refuses compopt; what it would set is no part of these checks.
compopt() { :; }

# The words of the line as bash splits them ("=" a word of its own), the last the one being
# completed; prints the offers, one a line, sorted.
offers() {
    local function=$1 word line= previous=
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    for word in "$@"; do
        [[ -n $line && $word != = && $previous != = ]] && line+=" "
        line+=$word
        previous=$word
    done
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    "$function"
    [ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort
}

expect() {
    local want=$1
    shift
    local got
    got=$(offers "$@")
    [ "$got" = "$want" ] || fail "'${*:2}' offered '${got//$'\n'/|}', not '${want//$'\n'/|}'"
}

expect '--dry-run' _zorvant_flatten zorvant-flatten --dr
expect $'--verbose\n--version' _zorvant_flatten zorvant-flatten --ve
expect 'number' _zorvant_flatten zorvant-flatten --on-conflict = n
expect $'number\npath\nskip\nstop' _zorvant_flatten zorvant-flatten --on-conflict =
expect $'number\npath\nskip\nstop' _zorvant_flatten zorvant-flatten --on-conflict ''
expect 'jfile' _zorvant_flatten zorvant-flatten --journal j
expect 'jfile' _zorvant_flatten zorvant-flatten --resume = j
# SOURCE and DESTINATION are directories; the operand of --undo is a file.
expect $'s space\nsdir' _zorvant_flatten zorvant-flatten -v s
expect $'s space\nsdir\nsfile' _zorvant_flatten zorvant-flatten --undo s
expect '' _zorvant_flatten zorvant-flatten --path-separator ''
# Options shortened as the program takes them, and none offered once "--" ends them.
expect $'number\npath\nskip\nstop' _zorvant_flatten zorvant-flatten --on = ''
expect $'s space\nsdir\nsfile' _zorvant_flatten zorvant-flatten --und s
expect $'s space\nsdir\nsfile' _zorvant_flatten zorvant-flatten --und sdir s
expect '' _zorvant_flatten zorvant-flatten -- -
expect $'s space\nsdir' _zorvant_flatten zorvant-flatten -- s
# The list of the window's journals takes no operand.
expect '--list-journals' _zorvant_flatten zorvant-flatten --li
expect '' _zorvant_flatten zorvant-flatten --list-journals ''
expect '' _zorvant_flatten zorvant-flatten -q --list s
# The window takes no arguments.
expect '' _zorvant zorvant ''

# Every option the help shows is offered.
all=$(offers _zorvant_flatten zorvant-flatten -)
for option in $("$program" --help | grep -oE '(^|[ ,])-(-[a-z][a-z-]*|[0-9a-z])' | tr -d ' ,' | sort -u); do
    grep -qxF -e "$option" -e "$option=" <<<"$all" || fail "the help's $option is not offered"
done
echo "completion: all checks passed"
