# Turns the help of one pcigrab-sim subcommand (CLI11's layout) into roff
# for the manual page: the first line and other text as paragraphs, each
# option as a tagged paragraph whose text the viewer fills to its width.
#   pcigrab-sim capture --help | awk -f help-to-roff.awk
function roff(text) {
  gsub(/\\/, "\\\\", text)
  gsub(/-/, "\\-", text)
  sub(/^[.']/, "\\\\&&", text)
  return text
}
function flush() {
  if (term != "") {
    print ".TP"
    print "\\fB" roff(term) "\\fR"
    if (desc != "") print roff(desc)
  }
  term = ""; desc = ""
}
/^[ \t]*$/ { flush(); next }
/^[A-Z][A-Za-z]*:$/ { flush(); print ".PP"; print "\\fI" roff($0) "\\fR"; next }
/^Usage: / { flush(); print ".PP"; print roff($0); next }
/^      +[^ ]/ {
  line = $0; sub(/^ +/, "", line)
  if (term != "") { desc = desc == "" ? line : desc " " line } else { print roff(line) }
  next
}
/^  [^ ]/ {
  flush()
  line = substr($0, 3)
  if (match(line, /  +/)) {
    term = substr(line, 1, RSTART - 1); desc = substr(line, RSTART + RLENGTH)
  } else {
    term = line
  }
  next
}
{ flush(); print ".PP"; print roff($0) }
END { flush() }
