# SPDX-License-Identifier: MIT
# bash completion for orvane: the commands, their options, the durations, and the ids of the
# pending schedules (asked from the running Orvane with `orvane schedules --json`).

_orvane_schedule_ids()
{
    # Without a running Orvane this answers at once with nothing.
    "$1" schedules --json 2>/dev/null | grep -o '"schedule_id":"[0-9A-Fa-f-]*"' | cut -d'"' -f4
}

_orvane()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local durations="0 15 30 60 120 240 480"
    COMPREPLY=()

    if ((COMP_CWORD == 1)); then
        mapfile -t COMPREPLY < <(compgen -W "status on off schedule schedules cancel run mcp-config who --mcp --help --version" -- "$cur")
        return
    fi

    local command=${COMP_WORDS[1]} i
    if [[ $command == run ]]; then
        # After "--": the command to run and its own arguments.
        for ((i = 2; i < COMP_CWORD; i++)); do
            if [[ ${COMP_WORDS[i]} == -- ]]; then
                if ((i + 1 == COMP_CWORD)); then
                    mapfile -t COMPREPLY < <(compgen -c -- "$cur")
                elif declare -F _command_offset >/dev/null; then
                    _command_offset $((i + 1))
                else
                    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
                fi
                return
            fi
        done
    fi

    local words
    case $command in
    status | off | schedules | who) words="--json" ;;
    on)
        if [[ $prev == --while-pid ]]; then
            words=$(ps -o pid= -u "$(id -u)" 2>/dev/null)
        elif [[ $prev == --until ]]; then
            return
        else
            words="$durations --until --while-pid --display --no-display --json"
        fi
        ;;
    run)
        [[ $prev == --until ]] && return
        words="$durations --until --display --no-display --"
        ;;
    mcp-config)
        if [[ $prev == --client ]]; then
            words="claude codex vscode cursor gemini generic"
        else
            words="--client"
        fi
        ;;
    schedule)
        if [[ $prev == --minutes ]]; then
            words=${durations#0 }
        elif ((COMP_CWORD == 2)); then
            words="on off"
        else
            words="--minutes --display --no-display --json"
        fi
        ;;
    cancel) words="$(_orvane_schedule_ids "${COMP_WORDS[0]}") --json" ;;
    *) return ;;
    esac
    mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
}

complete -F _orvane orvane
