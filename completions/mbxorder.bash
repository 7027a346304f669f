# bash completion for mbxorder: its options, the --export= forms, --zone=, and mail files (*.ml in
# any letter case) and directories as arguments.
_mbxorder() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD-1]}
  local options="-q --quiet -v --verbose -k --keep-going --wait --wait= --check --progress -h --help
    --version --list --json --export=mbox --export=maildir --export=html -o --zone= --me="
  case $cur in
    --export=*)
      COMPREPLY=($(compgen -W "--export=mbox --export=maildir --export=html" -- "$cur"))
      return
      ;;
    --zone=*)
      COMPREPLY=($(compgen -W "--zone=+0900 --zone=+0000" -- "$cur"))
      return
      ;;
    -*)
      COMPREPLY=($(compgen -W "$options" -- "$cur"))
      [[ ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2> /dev/null
      return
      ;;
  esac
  if [[ $prev == -o ]]; then
    COMPREPLY=($(compgen -f -- "$cur"))
    return
  fi
  # Directories, and files whose names end in .ml in any case.
  local IFS=$'\n'
  COMPREPLY=($(compgen -d -- "$cur"))
  local name
  while IFS= read -r name; do
    [[ ${name,,} == *.ml ]] && COMPREPLY+=("$name")
  done < <(compgen -f -- "$cur")
  compopt -o filenames 2> /dev/null
}
complete -F _mbxorder mbxorder
