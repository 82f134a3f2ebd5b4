# Sourced by the ABI checks: the link contract's lists, read from the
# preprocessed link_contract_names.in (the file given as $1 to `contract`).
#
#   contract FILE KIND   the names of one kind (export, host, service), sorted
#   stdcall FILE KIND    "name@bytes" of one kind: every argument is pushed as
#                        4 bytes, so a __stdcall name carries 4 x its arguments

contract_entries() {
  grep -oE '(export|host|service) [A-Za-z_0-9]+ \([^)]*\)' "$1" | awk '{
    args = $0; sub(/^[^(]*\(/, "", args); sub(/\)$/, "", args)
    n = (args ~ /^[[:space:]]*$/) ? 0 : split(args, parts, ",")
    print $1, $2, 4 * n
  }'
}

contract() {
  contract_entries "$1" | awk -v kind="$2" '$1 == kind {print $2}' | sort
}

stdcall() {
  contract_entries "$1" | awk -v kind="$2" '$1 == kind {print $2 "@" $3}' | sort
}
