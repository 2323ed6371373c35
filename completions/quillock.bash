# bash completion for quillock                              -*- shell-script -*-
# Installed as share/bash-completion/completions/quillock; loaded on demand.
# Written by make regen-docs from src/cli/option_table.cpp and src/cli/help_text.cpp.

_quillock_options() {
  case $1 in
    encrypt)
      echo "-l --level -k --password-file -c --stdout -o --output-dir -r --recursive" \
        "-f --force -j --jobs -q --quiet -v --verbose -V --version -h --help" ;;
    decrypt)
      echo "-k --password-file --seed -c --stdout -o --output-dir -r --recursive" \
        "-f --force -j --jobs -q --quiet -v --verbose -V --version -h --help" ;;
    check)
      echo "-k --password-file -r --recursive -j --jobs --json -q --quiet -V --version" \
        "-h --help" ;;
    info)
      echo "-r --recursive --json -V --version -h --help" ;;
    recover)
      echo "--max --write -o --output-dir -r --recursive -f --force -j --jobs --json" \
        "-V --version -h --help" ;;
    repair)
      echo "-n --dry-run -r --recursive -V --version -h --help" ;;
    mount)
      echo "-k --password-file --recover -f --foreground -V --version -h --help" ;;
  esac
}

_quillock() {
  local cur prev words cword
  if declare -F _init_completion >/dev/null 2>&1; then
    _init_completion -s || return
  else
    words=("${COMP_WORDS[@]}")
    cword=$COMP_CWORD
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
  fi

  if ((cword == 1)); then
    if [[ $cur == -* ]]; then
      COMPREPLY=($(compgen -W "-V --version -h --help" -- "$cur"))
    else
      COMPREPLY=($(compgen -W "encrypt decrypt check info recover repair mount" -- "$cur"))
    fi
    return
  fi

  local command=${words[1]} i
  case $command in
    encrypt | decrypt | check | info | recover | repair | mount) ;;
    *) return ;;
  esac

  # After "--" every word is a file.
  local ended=
  for ((i = 2; i < cword; i++)); do
    [[ ${words[i]} == -- ]] && ended=1
  done

  if [[ -z $ended ]]; then
    case $prev in
      -l | --level)
        COMPREPLY=($(compgen -W "1 2 3 4 5" -- "$cur"))
        return ;;
      -k | --password-file)
        _quillock_files "$cur"
        return ;;
      --seed)
        return ;;
      --max)
        return ;;
      -o | --output-dir)
        _quillock_directories "$cur"
        return ;;
      -j | --jobs)
        COMPREPLY=($(compgen -W "1 2 4 8" -- "$cur"))
        return ;;
    esac
    if [[ $cur == -* ]]; then
      COMPREPLY=($(compgen -W "$(_quillock_options "$command")" -- "$cur"))
      return
    fi
  fi
  case $command in
    repair | mount)
      _quillock_directories "$cur"
      return ;;
  esac
  _quillock_files "$cur"
}

# Files and directories, names with spaces kept whole.
_quillock_files() {
  if declare -F _filedir >/dev/null 2>&1; then
    _filedir
  else
    compopt -o filenames 2>/dev/null
    local IFS=$'\n'
    COMPREPLY=($(compgen -f -- "$1"))
  fi
}

# Directories only.
_quillock_directories() {
  if declare -F _filedir >/dev/null 2>&1; then
    _filedir -d
  else
    compopt -o filenames 2>/dev/null
    local IFS=$'\n'
    COMPREPLY=($(compgen -d -- "$1"))
  fi
}

complete -F _quillock quillock
