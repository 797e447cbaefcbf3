#!/usr/bin/env bash
# The figures of one whole run that other load on the machine does not move:
# its user-space instructions (valgrind's callgrind) and its page faults,
# minor and major, the middle of three runs (/usr/bin/time, whose count
# takes in the few its forked child makes before the exec). The program
# runs in an environment of PATH alone, the same for every caller: the
# start of a static program reads each variable against the C library's
# tunables, so that every one the caller happens to have set would add to
# the count.
#
#   bash bench/count.sh [--faults-only] INPUT COMMAND [ARGUMENT ...]
#
# Prints INSTRUCTIONS<TAB>FAULTS, with "-" for instructions not counted.
set -euo pipefail
clean=(env -i PATH=/usr/bin:/bin)
instructions=-
if [ "$1" = --faults-only ]; then
  shift
else
  instructions=$("${clean[@]}" valgrind --tool=callgrind --callgrind-out-file=/dev/null "${@:2}" <"$1" \
    2>&1 >/dev/null | sed -n 's/.*Collected : //p')
fi
record=$(mktemp)
trap 'rm -f "$record"' EXIT
faults=$(for _ in 1 2 3; do
  "${clean[@]}" /usr/bin/time -f '%R %F' -o "$record" "${@:2}" <"$1" >/dev/null
  awk '{ print $1 + $2 }' "$record"
done | sort -n | sed -n 2p)
printf '%s\t%s\n' "$instructions" "$faults"
