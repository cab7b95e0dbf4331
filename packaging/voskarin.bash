# Bash completion for voskarin: the switches, the long options and their
# values, and the drive letters whose VOSKARIN_DRIVE_ variable is set.

# The values offered for an option that takes one.
_voskarin_values() {
    case $1 in
        --older-than) printf '%s\n' 30m 12h 1d 7d 2w ;;
        --age-by) printf '%s\n' mtime atime ctime btime newest ;;
        --log) printf '%s\n' journal text ;;
        --jobs)
            # 1, the powers of two below the processors, and the processors.
            local processors jobs=1
            processors=$(nproc 2>/dev/null || getconf _NPROCESSORS_ONLN 2>/dev/null || echo 1)
            while ((jobs < processors && jobs <= 1024)); do
                echo $jobs
                ((jobs *= 2))
            done
            echo "$processors"
            ;;
    esac
}

_voskarin() {
    local current=${COMP_WORDS[COMP_CWORD]}
    local previous=${COMP_WORDS[COMP_CWORD - 1]}
    local option="" prefix=""
    # With '=' among COMP_WORDBREAKS, as bash has it, "--jobs=4" is three
    # words, "--jobs", "=" and "4", and the value alone is completed;
    # without it, "--jobs=4" is one word and completed whole.
    if [[ $current == = ]]; then
        option=$previous current=""
    elif [[ $previous == = && COMP_CWORD -ge 2 ]]; then
        option=${COMP_WORDS[COMP_CWORD - 2]}
    elif [[ $current == --*=* ]]; then
        option=${current%%=*} prefix=$option= current=${current#*=}
    elif [[ $previous == --older-than || $previous == --age-by || $previous == --log || $previous == --jobs ]]; then
        option=$previous
    fi
    if [[ $option == --older-than || $option == --age-by || $option == --log || $option == --jobs ]]; then
        local value
        COMPREPLY=()
        for value in $(_voskarin_values "$option"); do
            [[ $value == "$current"* ]] && COMPREPLY+=("$prefix$value")
        done
        # In the order given: ages from the shortest, counts as numbers.
        compopt -o nosort 2>/dev/null
        return 0
    fi

    local words="-dp -envdel -onceaday --help --version --dry-run --older-than= --age-by= --jobs= --strict --json --metrics= --log= --rules --rules= --cat-rules --explain"
    # A drive letter in the case its first letter was typed in.
    local variable letter
    for variable in $(compgen -v VOSKARIN_DRIVE_); do
        letter=${variable#VOSKARIN_DRIVE_}
        [[ $letter == [A-Z] && -n ${!variable} ]] || continue
        [[ $current == [a-z]* ]] && letter=${letter,,}
        words+=" $letter:"
    done
    COMPREPLY=($(compgen -W "$words" -- "$current"))
    [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace
    return 0
}

complete -F _voskarin voskarin
