#!/usr/bin/env bash
# The line that dates a measurement and names the machine it was taken on:
# the processor by its family and model as well as its name, since a
# virtual machine may give one name to several, and instruction counts hold
# on one processor only (the C library picks its string functions for it).
#
#   bash bench/machine.sh
set -euo pipefail
# The first processor's: sed quits at it, where a head after it would leave
# sed, writing one line a processor, to die of SIGPIPE on a machine of many.
field() { sed -n "s/^$1[[:space:]]*: //; T; p; q" /proc/cpuinfo; }
echo "$(date -u +%F), $(field 'model name') (family $(field 'cpu family'), model $(field model)," \
  "stepping $(field stepping)), $(nproc) cores, Linux $(uname -r)"
