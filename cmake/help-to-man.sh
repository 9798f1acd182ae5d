#!/usr/bin/env bash
# Writes a man page from a program's own --help, so the page and --help never disagree:
#   help-to-man.sh OUT.1 PROGRAM SUMMARY EXIT_STATUS_TEXT SEE_ALSO FILES [--subcommands]
# SEE_ALSO is a space-separated list of pages (testfm(1)); FILES is the text of a FILES section.
# With --subcommands, each command that `PROGRAM --help` lists gets a section of its own made
# from `PROGRAM CMD --help`, and so does each command that `PROGRAM CMD --help` lists.
#
# The help text becomes filled roff, so man wraps it to the reader's width: an unindented line
# is paragraph text (a heading when it is a paragraph's first line and ends in ':'), a line "  TERM  TEXT" (two spaces, the
# term, two or more spaces) is a tagged paragraph, a line "  TERM" alone is a tag whose text
# follows on deeper indented lines, and a line indented deeper than the text it continues starts
# a line of its own. In the option lists a term may fill its column and leave one space before
# its text.
set -euo pipefail
out=$1 program=$2 summary=$3 exit_text=$4 see_also=$5 files=$6 subcommands=${7:-}
name=$(basename "$program")

# roff: a backslash is \e, a minus is \- (so options copy and paste as typed), and a line may
# not begin with . or '.
escape() { sed -e 's/\\/\\e/g' -e 's/-/\\-/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"; }

help_to_roff() {
  awk '
    function lead(s) { match(s, /^ */); return RLENGTH }
    # The escapes of escape() above, and no . or quote at the start of a line.
    function roff(s) { gsub(/\\/, "\\e", s); gsub(/-/, "\\-", s); if (s ~ /^[.\047]/) s = "\\&" s; return s }
    function out(s) { print roff(s) }
    { line[NR] = $0 }
    # The column of the text beside the terms: the one the most terms use, for a term that
    # fills its column and leaves a single space before its text.
    NR > 1 && match($0, /^  [^ ].*[^ ]   *[^ ]/) { col[RLENGTH - 1]++ }
    END {
      best = -1
      for (c in col) if (best < 0 || col[c] > col[best]) best = c
      for (i = 1; i <= NR; ++i) convert(line[i], i, line[i + 1])
    }
    function convert(s, nr, next_line,    n, text, starts) {
      if (s ~ /^Usage:/) return  # the SYNOPSIS has it
      if (s == "") { in_entry = 0; para = 1; return }
      n = lead(s); text = substr(s, n + 1)
      if (n == 0) {
        starts = nr == 1 || para || in_entry
        if (starts && nr > 1) print ".PP"
        para = 0; in_entry = 0
        # The option lists that the command-line library lays out in columns.
        cli = starts && text ~ /^(Positionals|Options|Subcommands):$/
        if (starts && text ~ /:$/) { print "\\fB" roff(text) "\\fR"; print ".br" } else out(text)
        return
      }
      if (n == 2) {
        para = 0; in_entry = 1
        print ".TP"
        if (match(text, /   *[^ ]/)) {
          out(substr(text, 1, RSTART - 1))
          body_col = n + RSTART + RLENGTH - 2
          out(substr(text, RSTART + RLENGTH - 1))
        } else if (cli && best > 0 && substr(s, best, 2) ~ /^ [^ ]/ && lead(next_line) != best) {
          out(substr(s, n + 1, best - n - 1))
          body_col = best
          out(substr(s, best + 1))
        } else {
          out(text)
          body_col = -1  # set by the first line of text below the tag
        }
        return
      }
      if (!in_entry) {  # an indented line after plain text: a line of its own
        print ".br"; out(text); return
      }
      if (body_col < 0) body_col = n
      else if (n > body_col) print ".br"
      out(text)
    }'
}

{
  echo ".TH ${name^^} 1 \"\" \"$name\" \"User Commands\""
  # Left-aligned and unhyphenated: option names and paths stay whole, as they are typed.
  echo ".nh"
  echo ".ad l"
  echo ".SH NAME"
  echo "$name \\- $summary"
  echo ".SH SYNOPSIS"
  echo ".nf"
  "$program" --help | grep -m1 '^Usage:' | sed 's/^Usage: *//' | escape
  echo ".fi"
  echo ".SH DESCRIPTION"
  "$program" --help | help_to_roff
  if [ "$subcommands" = --subcommands ]; then
    echo ".SH COMMANDS"
    # The commands are the lines of the Subcommands: list that begin with two spaces and a name.
    # A command with commands of its own (chip) gets a section for each of them too.
    commands_of() { "$@" --help | sed -n '/^Subcommands:/,$p' | sed -n 's/^  \([a-z][a-z-]*\) .*/\1/p'; }
    for cmd in $(commands_of "$program"); do
      for words in "$cmd" $(commands_of "$program" "$cmd" | sed "s/^/$cmd:/"); do
        echo ".SS ${words/:/ }"
        echo ".nf"
        "$program" ${words/:/ } --help | grep -m1 '^Usage:' | sed 's/^Usage: *//' | escape
        echo ".fi"
        "$program" ${words/:/ } --help | help_to_roff
      done
    done
  fi
  echo ".SH EXIT STATUS"
  echo "$exit_text" | escape
  echo ".SH FILES"
  echo "$files" | escape
  echo ".SH SEE ALSO"
  for page in $see_also; do echo ".BR ${page%(*} (${page#*(},"; done
  echo "the README in /usr/share/doc/tuneblk (PREFIX/share/doc/tuneblk after cmake \\-\\-install)."
} >"$out.tmp"
mv "$out.tmp" "$out"
