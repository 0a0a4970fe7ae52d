# Sourced first by every command of scripts/: the comment at the top of a script is its usage,
# written once there and printed from there.
#
#   source "$(dirname "${BASH_SOURCE[0]}")/usage.sh"
#   answer_help "${BASH_SOURCE[0]}" "$@"          # -h/--help first: the usage, exit 0
#   refuse_arguments "${BASH_SOURCE[0]}" "$@"     # a command that takes none: exit 2 on any
#
# Neither installs, configures nor builds anything.

# Prints the leading comment block of the script $1 (after the #! line, up to the first line
# that is not a comment) with the comment marks taken off.
print_usage() {
    sed -n '2,${/^#/!q;s/^# \{0,1\}//;p}' "$1"
}

# When the first of the arguments after $1 is -h or --help, prints the usage of the script $1
# and exits 0.
answer_help() {
    local script=$1
    shift
    case "${1:-}" in
        -h|--help) print_usage "$script"; exit 0 ;;
    esac
}

# Answers --help; any other argument is refused with exit status 2, so that a mistyped option
# never starts a long build as if it had not been given.
refuse_arguments() {
    answer_help "$@"
    local script=$1
    shift
    if [ $# -gt 0 ]; then
        echo "$(basename "$script"): takes no arguments, not '$1' (see --help; settings are environment variables)" >&2
        exit 2
    fi
}
