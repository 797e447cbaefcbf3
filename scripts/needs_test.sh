#!/usr/bin/env bash
# The one list of what each build needs, seen failing: scripts/needs.sh on
# made-up lists (a task that takes in others, packages to install without
# what they recommend, a task or a "+TASK" that the list lacks, a line of
# another form, a last line with no newline, which the list made for it
# is seen to lack, no list), its --install and .ci/run with stand-ins for
# apt-get, which records what it is asked and fails for a package named
# no-such-*, and for cmake, which stops .ci/run after the installs: the two
# installs in their order with the packages of the tasks (the second for
# one package too), every task's for .ci/run, and no apt-get install at all
# when a task is misspelt or the list cannot be read. scripts/task_path.py
# on made-up lists of a package named with its architecture (wine32:i386),
# as this machine has it installed, or not of that architecture: the first
# makes the task's PATH, the second fails naming it. Each case names the
# status it expects, a line the output must hold, and one it must not.
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/cases.sh
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-needs-test-XXXXXX")
case_tmp=$tmp
trap 'rm -rf "$tmp"' EXIT

# A tree of .ci/run, scripts/needs.sh and a list LIST (text) in folder $1;
# END is what follows the list's last line (a newline unless given).
tree() { # FOLDER LIST [END]
    local folder=$tmp/$1
    mkdir -p "$folder/.ci" "$folder/scripts" "$folder/doc"
    cp .ci/run "$folder/.ci/run"
    cp scripts/needs.sh "$folder/scripts/needs.sh"
    printf '%s%s' "$2" "${3-$'\n'}" >"$folder/doc/needs.txt"
}
tree good '# a comment
default: cmake g++ +screen
screen: xvfb g++

release: +default +screen lintian
release --no-install-recommends: reprotest xxd
tooling: +default python3
tooling --no-install-recommends: xxd diffoscope-minimal'
tree no-task 'default: cmake +nosuch'
tree bad-line 'default: cmake
release lintian'
tree twice 'default: cmake
default: g++'
tree no-newline 'default: cmake
release: +default lintian
release --no-install-recommends: reprotest xxd' ''
tree one-bare 'default: cmake
default --no-install-recommends: xxd'
tree fails 'default: cmake no-such-package
default --no-install-recommends: xxd'
tree no-list 'default: cmake'
tree arch 'default: cmake wine32:i386'
rm "$tmp/no-list/doc/needs.txt"
needs() { local folder=$1; shift; bash "$tmp/$folder/scripts/needs.sh" "$@"; }

check "a task, and one it takes in" 0 '^cmake g\+\+ xvfb$' '' -- needs good default
check "a task that takes in two, each package once" 0 '^cmake g\+\+ xvfb lintian$' '' -- needs good release
check "without recommends: the task's own" 0 '^reprotest xxd$' '' -- needs good --no-install-recommends release
check "without recommends: none" 0 '^$' '.' -- needs good --no-install-recommends default
check "all: every task" 0 '^cmake g\+\+ xvfb lintian python3$' '' -- needs good all
check "all without recommends" 0 '^reprotest xxd diffoscope-minimal$' '' -- needs good --no-install-recommends all
check "the tasks" 0 '^default screen release tooling$' '' -- needs good --tasks
check "a task the list lacks" 1 '^.*needs\.sh: no task nosuch in doc/needs\.txt' '^cmake' -- needs good nosuch
check "a +TASK the list lacks" 1 '^.*needs\.sh: no task nosuch in doc/needs\.txt' '^cmake' -- needs no-task default
check "a line of another form" 1 '^.*needs\.sh: doc/needs\.txt:2: not a task.s line: release lintian$' '^cmake' -- \
    needs bad-line default
check "a task's second line" 1 '^.*needs\.sh: doc/needs\.txt:2: a second line of default$' '^cmake' -- needs twice default
check "no task" 1 'usage' '' -- needs good
check "a last line with no newline" 0 '^reprotest xxd$' '' -- needs no-newline --no-install-recommends release
check "a last line with no newline: the made-up list has none" 0 '^xxd$' '' -- tail -c 3 "$tmp/no-newline/doc/needs.txt"
check "a made-up list ends with a newline unless told otherwise" 0 '^xxd$' '' -- tail -c 4 "$tmp/one-bare/doc/needs.txt"
check "no list" 1 '^.*needs\.sh: cannot read doc/needs\.txt$' '^cmake' -- needs no-list default
check "a package of another architecture, named as apt-get takes it" 0 '^cmake wine32:i386$' '' -- needs arch default

# .ci/run as far as its installs.
mkdir "$tmp/bin"
cat >"$tmp/bin/apt-get" <<'EOF2'
#!/usr/bin/env bash
echo "apt-get $*" >>"$APT_LOG"
for package in "$@"; do
    if [[ $package == no-such-* ]]; then
        echo "E: Unable to locate package $package"
        exit 100
    fi
done
EOF2
printf '#!/bin/sh\necho "stand-in cmake: the run stops here"\nexit 1\n' >"$tmp/bin/cmake"
# .ci/run adds wine32's architecture; never to this machine's dpkg.
# shellcheck disable=SC2016 # the stand-in's own
printf '#!/bin/sh\necho "dpkg $*" >>"$APT_LOG"\n' >"$tmp/bin/dpkg"
chmod +x "$tmp/bin/apt-get" "$tmp/bin/cmake" "$tmp/bin/dpkg"
ci() {
    local folder=$1
    rm -f "$tmp/apt.log"
    env PATH="$tmp/bin:$PATH" APT_LOG="$tmp/apt.log" bash "$tmp/$folder/.ci/run" || return $?
}
apt_log() { cat "$tmp/apt.log"; }
# apt-get's calls on one line, each ended by ";": their order.
apt_calls() { tr '\n' ';' <"$tmp/apt.log"; }
# needs.sh --install TASK... in folder $1, then apt-get's calls.
installs() { # FOLDER TASK...
    local folder=$1 status=0
    shift
    : >"$tmp/apt.log"
    env PATH="$tmp/bin:$PATH" APT_LOG="$tmp/apt.log" bash "$tmp/$folder/scripts/needs.sh" --install "$@" ||
        status=$?
    echo "apt-get calls: $(apt_calls)"
    return "$status"
}
check "--install: the task's packages, then those without recommends" 0 \
    '^apt-get calls: apt-get install -y cmake g\+\+ xvfb lintian;apt-get install -y --no-install-recommends reprotest xxd;$' \
    '' -- installs good release
check "--install: one package without recommends, its install" 0 \
    '^apt-get calls: apt-get install -y cmake;apt-get install -y --no-install-recommends xxd;$' '' -- installs one-bare default
check "--install: none without recommends, one install" 0 '^apt-get calls: apt-get install -y cmake g\+\+ xvfb;$' '' -- \
    installs good default
check "--install: a misspelt task, nothing installed" 1 'needs\.sh: no task defualt in doc/needs\.txt' \
    '^apt-get calls: .' -- installs good default defualt
check "--install: a list that cannot be read, nothing installed" 1 'needs\.sh: no task nosuch' '^apt-get calls: .' -- \
    installs no-task default
check "--install: no list, nothing installed" 1 'needs\.sh: cannot read doc/needs\.txt' '^apt-get calls: .' -- \
    installs no-list default
check "--install: the first install fails, the second is not run" 100 \
    '^apt-get calls: apt-get install -y cmake no-such-package;$' '' -- installs fails default
check "--install: no task" 1 'usage' '^apt-get calls: .' -- installs good
check "--install: a package of another architecture, as named" 0 '^apt-get calls: apt-get install -y cmake wine32:i386;$' \
    '' -- installs arch default

# task_path.py on the list of a tree: the PATH of its task default.
task_path() { # FOLDER
    cp scripts/task_path.py "$tmp/$1/scripts/"
    python3 "$tmp/$1/scripts/task_path.py" "$tmp/$1-path" default
}
# A package installed here of the architecture named, and one that is not
# (dpkg, of this machine's architecture, named as of another).
tree other-arch 'default: cmake dpkg:i386'
if dpkg-query -W wine32:i386 >/dev/null 2>&1 && ! dpkg-query -W dpkg:i386 >/dev/null 2>&1; then
    check "task_path.py: a package installed here of the architecture named" 0 "^$(q "$tmp/arch-path")$" '' -- \
        task_path arch
    check "task_path.py: a package not installed here of the architecture named" 1 \
        '^task_path\.py: not installed here, of the tasks default: dpkg:i386$' '' -- task_path other-arch
else
    echo "skipped: task_path.py and a package's architecture (wine32:i386 is not installed, or dpkg:i386 is)"
fi
check ".ci/run: stops at the stand-in cmake" 1 '^stand-in cmake' '' -- ci good
check ".ci/run: installs every task's packages" 0 '^apt-get install -y cmake g\+\+ xvfb lintian python3$' \
    'apt-get install -y --no-install-recommends$' -- apt_log
check ".ci/run: and those without recommends" 0 \
    '^apt-get install -y --no-install-recommends reprotest xxd diffoscope-minimal$' '' -- apt_log
check ".ci/run: i386 added, the lists' update, then the two installs, in order" 0 \
    '^dpkg --add-architecture i386;apt-get update;apt-get install -y cmake g\+\+ xvfb lintian python3;apt-get install -y --no-install-recommends reprotest xxd diffoscope-minimal;$' \
    '' -- apt_calls
check ".ci/run: a list that cannot be read stops it" 1 'needs\.sh: no task nosuch' '^stand-in cmake' -- ci no-task
check ".ci/run: and nothing is installed" 0 '^apt-get update$' 'apt-get install' -- apt_log

cases_end "the list of what each build needs"
