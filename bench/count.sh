#!/usr/bin/env bash
# The figures of one whole run that other load on the machine does not move:
# its user-space instructions (valgrind's callgrind) and its page faults,
# minor and major, the middle of three runs (/usr/bin/time, whose count
# takes in the few its forked child makes before the exec).
#
#   bash bench/count.sh [--faults-only] INPUT COMMAND [ARGUMENT ...]
#
# Prints INSTRUCTIONS<TAB>FAULTS, with "-" for instructions not counted.
set -euo pipefail
instructions=-
if [ "$1" = --faults-only ]; then
  shift
else
  instructions=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "${@:2}" <"$1" \
    2>&1 >/dev/null | sed -n 's/.*Collected : //p')
fi
record=$(mktemp)
trap 'rm -f "$record"' EXIT
faults=$(for _ in 1 2 3; do
  /usr/bin/time -f '%R %F' -o "$record" "${@:2}" <"$1" >/dev/null
  awk '{ print $1 + $2 }' "$record"
done | sort -n | sed -n 2p)
printf '%s\t%s\n' "$instructions" "$faults"
