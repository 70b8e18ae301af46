# bash completion for r5x                                    -*- shell-script -*-
# An option's value follows "=" or comes as the next word; --simulate takes its chip
# only after "=", so a word after a bare --simulate is a command or its argument.
_r5x_value_options='--port --image --trace --sim-signature --device --range --format
    --delay --lock --serial --log --db --since --until --offset --sim-fault'

_r5x_takes_value()
{
    [[ " "$_r5x_value_options" " == *[[:space:]]"$1"[[:space:]]* ]]
}

_r5x_ports()
{
    local ports=(/dev/parport*)
    [[ -e ${ports[0]} ]] && printf '%s\n' "${ports[@]}"
}

# Whether "--" before the cursor ended the options: every word after it is the
# command or its argument.
_r5x_options_ended()
{
    local i
    for ((i = 1; i < cword; i++)); do
        _r5x_takes_value "${words[i]}" && i=$((i + 1)) && continue
        [[ ${words[i]} == -- ]] && return 0
    done
    return 1
}

# The command already on the line, if any, and how many arguments (words that are
# not options nor their values) follow it.
_r5x_command()
{
    local i word command='' count=0 ended=''
    for ((i = 1; i < cword; i++)); do
        word=${words[i]}
        if [[ -z $ended ]] && _r5x_takes_value "$word"; then
            i=$((i + 1))
            continue
        fi
        if [[ -z $ended && $word == -- ]]; then
            ended=1
            continue
        fi
        if [[ -n $command ]]; then
            [[ -n $ended || $word != -* ]] && count=$((count + 1))
            continue
        fi
        case $word in
            id | blank | erase | read | verify | write | lock | info | check | pins | db | report) command=$word ;;
        esac
    done
    [[ -n $command ]] && printf '%s %d\n' "$command" $count
}

_r5x()
{
    local cur prev words cword split
    _init_completion -s || return

    local ended=''
    _r5x_options_ended && ended=1
    if [[ -z $ended ]] && { [[ $split == true ]] || { _r5x_takes_value "$prev" && [[ $cur != -* ]]; }; }; then
        case $prev in
            --device | --simulate)
                COMPREPLY=($(compgen -W 'at89c51 at89c52' -- "$cur"))
                ;;
            --port)
                COMPREPLY=($(compgen -W '$(_r5x_ports)' -- "$cur"))
                ;;
            --image | --trace | --log | --db)
                _filedir
                ;;
            --format)
                COMPREPLY=($(compgen -W 'bin ihex srec' -- "$cur"))
                ;;
            --lock)
                COMPREPLY=($(compgen -W '1 2 3' -- "$cur"))
                ;;
            --sim-signature)
                COMPREPLY=($(compgen -W 'none' -- "$cur"))
                ;;
            --sim-fault)
                COMPREPLY=($(compgen -W 'no-adapter empty-socket no-vpp swap-nibbles
                    stuck: swap: never-programs: wide-pulse: open: short: weak-cell:
                    remarked-4k' -- "$cur"))
                [[ ${COMPREPLY-} == *: ]] && compopt -o nospace
                ;;
            --delay)
                COMPREPLY=($(compgen -W '0 4 8 15 20 25 30 35 40 60 70 80 90 100
                    120 150 180 200 220 250 300 400 500' -- "$cur"))
                ;;
        esac
        return
    fi

    if [[ -z $ended && $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--port= --simulate --simulate= --image= --instant
            --no-realtime --trace= --sim-signature= --sim-fault= --device= --force
            --range= --offset= --format= --lock= --no-erase --erase-all --overwrite --delay= --all --json -q
            --quiet --empty-socket --chip --test-chip --yes --repeat --serial= --log= --no-resume --db= --since= --until=
            -h --help -V --version' -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi

    local command count
    read -r command count <<<"$(_r5x_command)"
    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W 'id blank erase read verify write lock info check pins db
            report' -- "$cur"))
    elif [[ $command == db ]]; then
        case $count in
            0) COMPREPLY=($(compgen -W 'series serials void import export' -- "$cur")) ;;
            1) [[ $prev == series ]] && COMPREPLY=($(compgen -W 'add' -- "$cur"))
               [[ $prev == import ]] && _filedir ;;
        esac
    elif [[ $count == 0 ]]; then
        case $command in
            read | verify | write | info | report) _filedir ;;
            lock) COMPREPLY=($(compgen -W '1 2 3' -- "$cur")) ;;
        esac
    fi
} &&
    complete -F _r5x r5x

# ex: filetype=sh
