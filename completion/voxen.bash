# bash completion for voxen: the command letters, the options, image files by
# the extensions voxen reads (in either case), and directories for the
# destination (which names a directory only when it ends in "/").

_voxen_image_pattern() {
    local ext pattern="" lower upper i
    for ext in dsk img ima hdm xdf d88 d77 d98 88d 1dd fdi nfd fdd dim dcp dcu imd; do
        lower=$ext
        upper=${ext^^}
        [[ -n $pattern ]] && pattern+="|"
        for ((i = 0; i < ${#ext}; i++)); do
            if [[ ${lower:i:1} == "${upper:i:1}" ]]; then
                pattern+=${lower:i:1}
            else
                pattern+="[${lower:i:1}${upper:i:1}]"
            fi
        done
    done
    printf '%s' "!*.@($pattern)"
}

# The long options, one for each row of the table in src/cli/command_line.cpp
# (those that take a value end in "=").
_voxen_long_options=(--deleted --fill --help --version --yes --from= --stdout --dfxml --json --manifest)

_voxen() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local IFS=$'\n'
    local had_extglob=0
    shopt -q extglob && had_extglob=1
    shopt -s extglob
    COMPREPLY=()

    if [[ $cur == --* ]]; then
        COMPREPLY=($(compgen -W "${_voxen_long_options[*]}" -- "$cur"))
        [[ ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
    elif ((COMP_CWORD == 1)); then
        if [[ -z $cur || $cur == [lLeExX] ]]; then
            COMPREPLY+=(l e x)
        fi
        COMPREPLY+=($(compgen -d -- "$cur") $(compgen -f -X "$(_voxen_image_pattern)" -- "$cur"))
    elif [[ ${COMP_WORDS[1]} == [lLeExX] ]]; then
        # An option begins with "/" or "-"; so does an absolute path, one
        # that holds a second "/" (voxen reads /tmp/out/ as a path).
        if [[ $cur == [/-]* ]]; then
            local lead=${cur:0:1}
            if [[ ${COMP_WORDS[1]} == [lL] ]]; then
                COMPREPLY=($(compgen -W "${lead}x"$'\n'"${lead}w"$'\n'"${lead}e"$'\n'"${lead}n" -- "$cur"))
            else
                COMPREPLY=($(compgen -W "${lead}e"$'\n'"${lead}n"$'\n'"${lead}y" -- "$cur"))
            fi
        fi
        if [[ $cur != -* ]]; then
            # The positional arguments before this word: the image, then
            # the destination.
            local i given=0
            # Long options stand anywhere and are never one of them.
            for ((i = 2; i < COMP_CWORD; i++)); do
                [[ ${COMP_WORDS[i]} == -* || ${COMP_WORDS[i]} == /+([!/]) ]] || ((given++))
            done
            if ((given == 0)); then
                COMPREPLY+=($(compgen -d -- "$cur") $(compgen -f -X "$(_voxen_image_pattern)" -- "$cur"))
            elif ((given == 1)); then
                COMPREPLY+=($(compgen -d -- "$cur"))
            fi
        fi
    fi
    ((had_extglob)) || shopt -u extglob
    return 0
}

complete -o filenames -F _voxen voxen
