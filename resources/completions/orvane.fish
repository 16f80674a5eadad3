# SPDX-License-Identifier: MIT
# fish completion for orvane: the commands, their options, the durations, and the ids of the
# pending schedules (asked from the running Orvane with `orvane schedules --json`).

# Whether the command word (the first argument) is one of the given ones; with none, whether
# there is no command word yet.
function __orvane_command
    set -l words (commandline -opc)
    if test (count $words) -lt 2
        test (count $argv) -eq 0
        return
    end
    contains -- $words[2] $argv
end

# Whether `orvane run` has seen "--"; the words after it belong to the command it runs.
function __orvane_separated
    contains -- -- (commandline -opc)
end

function __orvane_run_completions
    set -l words (commandline -opc)
    set -l at (contains -i -- -- $words)
    complete -C (string join ' ' -- $words[(math $at + 1)..-1] (commandline -ct))
end

complete -c orvane -f
complete -c orvane -n __orvane_command -a status -d 'Whether the computer is kept awake'
complete -c orvane -n __orvane_command -a on -d 'Start an awake session'
complete -c orvane -n __orvane_command -a off -d 'End the awake session'
complete -c orvane -n __orvane_command -a schedule -d 'Schedule one on or off action'
complete -c orvane -n __orvane_command -a schedules -d 'The pending schedules'
complete -c orvane -n __orvane_command -a cancel -d 'Cancel a schedule'
complete -c orvane -n __orvane_command -a run -d 'Keep awake while a command runs'
complete -c orvane -n __orvane_command -a mcp-config -d 'MCP configuration for an agent client'
complete -c orvane -n __orvane_command -a who -d 'Who keeps the computer awake'
complete -c orvane -n __orvane_command -l mcp -d 'MCP server for an agent'

complete -c orvane -n "__orvane_command status on off schedule schedules cancel who" -l json -d 'The result as one line of JSON'
complete -c orvane -n "__orvane_command on; or __orvane_command run; and not __orvane_separated" -a "0 15 30 60 120 240 480" -d Minutes
complete -c orvane -n "__orvane_command on schedule; or __orvane_command run; and not __orvane_separated" -l display -d 'Keep the display awake too'
complete -c orvane -n "__orvane_command on schedule; or __orvane_command run; and not __orvane_separated" -l no-display -d 'Let the display sleep'
complete -c orvane -n "__orvane_command on; or __orvane_command run; and not __orvane_separated" -l until -x -d 'End at HH:MM or an RFC 3339 time'
complete -c orvane -n "__orvane_command on" -l while-pid -x -a "(ps -o pid= -u (id -u) 2>/dev/null | string trim)" -d 'Awake while this process runs'
complete -c orvane -n "__orvane_command run; and not __orvane_separated" -a -- -d 'Then the command'
complete -c orvane -n "__orvane_command schedule; and test (count (commandline -opc)) -eq 2" -a "on off"
complete -c orvane -n "__orvane_command schedule" -l minutes -x -a "15 30 60 120 240 480"
complete -c orvane -n "__orvane_command mcp-config" -l client -x -a "claude codex vscode cursor gemini generic"
complete -c orvane -n "__orvane_command cancel" -a "(orvane schedules --json 2>/dev/null | string match -r -a -g '\"schedule_id\":\"([0-9A-Fa-f-]+)\"')" -d Schedule
complete -c orvane -n "__orvane_command run; and __orvane_separated" -a "(__orvane_run_completions)"
