#!/usr/bin/env bash
# Writes a man page from a program's own --help, so the page and --help never disagree:
#   help-to-man.sh OUT.1 PROGRAM SUMMARY EXIT_STATUS_TEXT [--subcommands]
# With --subcommands, each command that `PROGRAM --help` lists gets a section of its own made
# from `PROGRAM CMD --help`, and so does each command that `PROGRAM CMD --help` lists.
set -euo pipefail
out=$1 program=$2 summary=$3 exit_text=$4 subcommands=${5:-}
name=$(basename "$program")

# roff: a backslash is \e, and a line may not begin with . or '.
verbatim() { sed -e 's/\\/\\e/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"; }

{
  echo ".TH ${name^^} 1 \"\" \"$name\" \"User Commands\""
  echo ".SH NAME"
  echo "$name \\- $summary"
  echo ".SH SYNOPSIS"
  echo ".nf"
  "$program" --help | grep -m1 '^Usage:' | sed 's/^Usage: *//' | verbatim
  echo ".fi"
  echo ".SH DESCRIPTION"
  echo ".nf"
  "$program" --help | verbatim
  echo ".fi"
  if [ "$subcommands" = --subcommands ]; then
    echo ".SH COMMANDS"
    # The commands are the lines of the Subcommands: list that begin with two spaces and a name.
    # A command with commands of its own (chip) gets a section for each of them too.
    commands_of() { "$@" --help | sed -n '/^Subcommands:/,$p' | sed -n 's/^  \([a-z][a-z-]*\) .*/\1/p'; }
    for cmd in $(commands_of "$program"); do
      for words in "$cmd" $(commands_of "$program" "$cmd" | sed "s/^/$cmd:/"); do
        echo ".SS ${words/:/ }"
        echo ".nf"
        "$program" ${words/:/ } --help | verbatim
        echo ".fi"
      done
    done
  fi
  echo ".SH EXIT STATUS"
  echo "$exit_text"
  echo ".SH SEE ALSO"
  echo "The README in /usr/share/doc/tuneblk (or PREFIX/share/doc/tuneblk after cmake --install)."
} >"$out.tmp"
mv "$out.tmp" "$out"
