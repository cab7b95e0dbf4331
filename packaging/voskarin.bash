# Bash completion for voskarin: the switches, the long options, and the
# drive letters whose VOSKARIN_DRIVE_ variable is set.

_voskarin() {
    local current=${COMP_WORDS[COMP_CWORD]}
    local words="-dp -envdel -onceaday --help --version --dry-run --older-than="
    local variable
    for variable in $(compgen -v VOSKARIN_DRIVE_); do
        [[ ${variable#VOSKARIN_DRIVE_} == [A-Z] && -n ${!variable} ]] && words+=" ${variable#VOSKARIN_DRIVE_}:"
    done
    if [[ $current == --older-than=* ]]; then
        words="--older-than=30m --older-than=12h --older-than=1d --older-than=7d --older-than=2w"
    fi
    COMPREPLY=($(compgen -W "$words" -- "$current"))
    [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace
    return 0
}

complete -F _voskarin voskarin
