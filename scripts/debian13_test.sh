#!/usr/bin/env bash
# The Debian 13 stage and the rehearsal of CI seen failing, without
# debootstrap or the network: scripts/debian13.sh and scripts/rehearse_ci.sh
# run in a copy of this checkout whose scripts/debian_root.sh sources the
# real one, so that the clone, the run from a plain environment, the
# clean-up and the status they end with are the real ones, and replaces
# only the making of the root and its mounts: the "root" is a plain folder,
# with stand-ins for apt-get and cmake in its /usr/local/bin. chroot is
# replaced by a mount namespace of the command's own in which the root's
# /root and /usr/local/bin are bound over the machine's, so the command
# finds the clone at /root/kestrova and the stand-ins first on its PATH.
# The README.md committed in the copy says what runs: its install line,
# build-and-run command or test command failing, giving no report, or
# leaving the shell elsewhere must each end debian13.sh with a status
# other than 0, naming what failed; a .ci/run that ends with a status must
# end the rehearsal with it. The folder of the root must go each time.
# Then debian_root_cleanup alone: a script that sets it as its trap keeps
# the status it ends with, also when the folder cannot be removed, and
# mounts left under the folder are undone, a folder whose name has a space
# too.
#
# Needs root, or user namespaces (unshare -r), for the mount namespaces;
# the rehearsal's cases need root itself (mknod), and are skipped otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/cases.sh
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-debian13-test-XXXXXX")
case_tmp=$tmp
trap 'chattr -i "$tmp/work/kept" 2>/dev/null || true; rm -rf "$tmp"' EXIT

unshare=(unshare -m --propagation private)
[ "$(id -u)" -eq 0 ] || unshare=(unshare -r -m --propagation private)
if ! "${unshare[@]}" true 2>/dev/null; then
    echo "skipped: debian13.sh and rehearse_ci.sh (a mount namespace needs root or user namespaces)"
    namespaces=no
elif [[ $tmp/ == /root/* || $tmp/ == /usr/local/* ]]; then
    echo "skipped: debian13.sh and rehearse_ci.sh (TMPDIR is under /root or /usr/local, which the cases bind over)"
    namespaces=no
else
    namespaces=yes
fi

# The stand-ins in the root. cmake: the presets "default" alone, in the
# clone; the build leaves build/kestrova, which prints a report's last line
# for a file that is there, and build/try/lap1.raf.
mkdir "$tmp/root-bin"
cat >"$tmp/root-bin/apt-get" <<'EOF'
#!/usr/bin/env bash
set -eu
echo "stand-in: apt-get $*"
[ "$1" = install ] || exit 0
for package in "$@"; do
    if [[ $package == no-such-* ]]; then
        echo "E: Unable to locate package $package"
        exit 100
    fi
done
EOF
cat >"$tmp/root-bin/cmake" <<'EOF'
#!/usr/bin/env bash
set -eu
echo "stand-in: cmake $*"
[ -f CMakePresets.json ] || { echo "CMake Error: Could not read presets from $PWD"; exit 1; }
case "$*" in
    "--preset default") mkdir -p build ;;
    "--build --preset default")
        [ -d build ] || { echo "CMake Error: not configured"; exit 1; }
        mkdir -p build/try
        echo 'a made-up hotlap' >build/try/lap1.raf
        printf '%s\n' '#!/usr/bin/env bash' 'read -r -p "File name: " name' \
            '[ -f "$name" ] || { echo "File doesn'"'"'t exist"; exit 1; }' \
            'echo "--------File Info--------"; echo "Final Drive 4.100000"; read -r -n 1 _ || true' >build/kestrova
        chmod +x build/kestrova
        ;;
    "--workflow --preset default") echo "100% tests passed, 0 tests failed out of 3" ;;
    *) echo "CMake Error: No such preset: $*"; exit 1 ;;
esac
EOF
chmod +x "$tmp/root-bin/apt-get" "$tmp/root-bin/cmake"

tree=$tmp/tree
tree_of_checkout "$tree"
mv "$tree/scripts/debian_root.sh" "$tree/scripts/debian_root_real.sh"
cat >"$tree/scripts/debian_root.sh" <<EOF
# shellcheck shell=bash
# The real scripts/debian_root.sh, with a plain folder for the root.
. scripts/debian_root_real.sh
debian_root_start() { # NAME SUITE [PACKAGE,...]
    debian_root_work=\$(mktemp -d "\$PWD/build-\$1.XXXXXX")
    debian_root=\$debian_root_work/root
    mkdir -p "\$debian_root/root" "\$debian_root/dev" "\$debian_root/usr/local/bin"
    cp "$tmp/root-bin/"* "\$debian_root/usr/local/bin/"
    say "stand-in: a plain folder for the root (\$2) in \$debian_root_work"
}
debian_root_mount() { :; }
chroot() { # ROOT COMMAND...
    local root=\$1
    shift
    $(printf '%q ' "${unshare[@]}") -- /bin/bash -c 'mount --bind "\$1/root" /root &&
        mount --bind "\$1/usr/local/bin" /usr/local/bin && mount --bind "\$1/usr/local/bin" /usr/local/sbin &&
        shift && exec "\$@"' bash "\$root" "\$@"
}
EOF
commit_all() { # DIR
    git -C "$1" add -A
    git -C "$1" -c user.name=tests -c user.email=tests@localhost -c commit.gpgsign=false \
        commit -q --allow-empty -m "a case"
}
commit_all "$tree"

# README.md's three one-line blocks of "Building" as given (the build-and-run
# command and the test command); LINES=2 leaves out the third, and MORE is
# Markdown put at the end of the section.
readme_blocks() { # INSTALL BUILD TEST [LINES [MORE]]
    MORE=${5:-} awk -v install="$1" -v build="$2" -v test="$3" -v lines="${4:-3}" '
        /^## / { if (inside && ENVIRON["MORE"] != "") print ENVIRON["MORE"] "\n"; inside = ($0 == "## Building") }
        inside && /^```/ { fence++; if (fence % 2 == 1 && (fence + 1) / 2 > lines) skip = 1
            if (!skip) print; if (fence % 2 == 0) skip = 0; next }
        inside && fence % 2 == 1 { if (!skip) print (fence == 1 ? install : fence == 3 ? build : test); next }
        { print }' README.md >"$tree/README.md"
}
install=$(awk '/^## /{i=($0=="## Building")} i&&/^apt-get update/' README.md)
build_and_run=$(awk '/^## /{i=($0=="## Building")} i&&/^cmake --preset default/' README.md)
test_command=$(awk '/^## /{i=($0=="## Building")} i&&/^cmake --workflow/' README.md)
# The lines of README.md that a refusal names: the heading "Building", the
# install line, and the text of a block put first after the section's own
# (MORE's first line takes the place of the next heading, its text the line
# after).
heading_line=$(grep -n -x -m 1 '## Building' README.md | cut -d: -f1)
install_at=$(grep -n -x -F -m 1 "$install" README.md | cut -d: -f1)
more_at=$(awk -v from="$heading_line" 'NR > from && /^## / { print NR + 1; exit }' README.md)

# The folders of roots left in the copy after a run.
left() {
    local folder
    for folder in "$tree"/build-*.*; do
        [ -e "$folder" ] && echo "LEFT: $folder"
    done
    return 0
}
# debian13.sh in the copy with README.md's blocks as given, then what it left.
debian13() { # INSTALL BUILD TEST [LINES]
    readme_blocks "$@"
    commit_all "$tree"
    local status=0
    (
        cd "$tree"
        env STANDIN_LEAK=from-the-caller bash scripts/debian13.sh &
        echo "$!" >"$tmp/pid"
        wait "$!"
    ) || status=$?
    left
    return "$status"
}

if [ "$namespaces" = yes ]; then
    check "debian13: the README's commands hold" 0 "^debian13\.sh: .*the README's commands hold on Debian 13$" '^LEFT' -- \
        debian13 "$install" "$build_and_run" "$test_command"
    check "debian13: the install line fails" 1 "^debian13\.sh: the README's apt-get line failed" '^LEFT|hold on Debian 13' -- \
        debian13 "$install no-such-package" "$build_and_run" "$test_command"
    check "debian13: the build-and-run command fails" 1 "^debian13\.sh: the README's build-and-run command gave status 1," \
        '^LEFT|hold on Debian 13|stand-in: cmake --workflow' -- \
        debian13 "$install" "${build_and_run/--build --preset default/--build --preset no-such}" "$test_command"
    check "debian13: the build-and-run command gives no report" 1 \
        "^debian13\.sh: the README's build-and-run command gave status 0, or no report" '^LEFT|hold on Debian 13' -- \
        debian13 "$install" "cmake --preset default && cmake --build --preset default" "$test_command"
    check "debian13: the build-and-run command leaves the shell elsewhere" 1 \
        "^debian13\.sh: the README's build-and-run command leaves the shell in /root/kestrova/build/try," \
        '^LEFT|hold on Debian 13' -- \
        debian13 "$install" "cmake --preset default && cmake --build --preset default && cd build/try && ../kestrova" \
        "$test_command"
    check "debian13: the test command fails" 1 "^debian13\.sh: the README's test command failed" '^LEFT|hold on Debian 13' -- \
        debian13 "$install" "$build_and_run" "cmake --workflow --preset no-such"
    check "debian13: the test command from a plain environment" 1 '^HOME=/root$' \
        '^LEFT|hold on Debian 13|from-the-caller' -- \
        debian13 "$install" "$build_and_run" "env; false"
    # A TERM while a command runs in the root: the run ends with 130 and
    # the folder goes all the same.
    check "debian13: a TERM while the build runs" 130 "^debian13\.sh: .*building and starting" '^LEFT|hold on Debian 13' -- \
        debian13 "$install" "kill -TERM \$(cat $(printf '%q' "$tmp/pid")) && sleep 1 && $build_and_run" "$test_command"
    check "debian13: two blocks, not three" 1 \
        "^debian13\.sh: README\.md:$heading_line: .*should have 3 one-line blocks, has 2$" '^LEFT|stand-in' -- \
        debian13 "$install" "$build_and_run" "$test_command" 2
    check "debian13: the install line not apt-get update first" 1 "^debian13\.sh: README\.md:$install_at: the first block is not" \
        '^LEFT|stand-in' -- \
        debian13 "${install#apt-get update && }" "$build_and_run" "$test_command"
fi

# A README whose "Building" shows a command that debian13.sh would not run:
# refused before anything is made.
more_blocks() { # MARKDOWN: after the three blocks of the section
    debian13 "$install" "$build_and_run" "$test_command" 3 "$1"
}
while IFS='|' read -r name must markdown; do
    # MORE: the line of the block's text.
    check "debian13: $name" 1 "${must/MORE/$more_at}" '^LEFT|stand-in|hold on Debian 13' -- \
        more_blocks "$(printf '%b' "$markdown")"
done <<'EOF2'
a fourth block|^debian13\.sh: README\.md:MORE: a fourth block .*: cmake --workflow --preset release; .*has 4$|```\ncmake --workflow --preset release\n```
a fourth block of two lines|README\.md:[0-9]+: a block of 2 lines, not one$|```\ncmake --workflow --preset release\ncmake --workflow --preset windows\n```
a fourth block not closed|README\.md:[0-9]+: a block of "Building" not closed before the next heading$|```\ncmake --workflow --preset release
a fourth block fenced with ~~~|^debian13\.sh: README\.md:MORE: a fourth block .*has 4$|~~~\ncmake --workflow --preset release\n~~~
a fourth block fenced after two spaces|^debian13\.sh: README\.md:MORE: a fourth block .*has 4$|  ```\ncmake --workflow --preset release\n  ```
a fourth block indented|README\.md:[0-9]+: an indented line, which Markdown shows as a block: +cmake --workflow|\n    cmake --workflow --preset release
a fourth block holding a fence of the other kind|README\.md:[0-9]+: a block of 2 lines, not one$|~~~\n```\ncmake --workflow --preset release\n~~~
EOF2
check "debian13: the test command's block blank" 1 'README\.md:[0-9]+: a block of a blank line$' '^LEFT|stand-in' -- \
    debian13 "$install" "$build_and_run" " "

# rehearse_ci.sh in the copy with a .ci/run that ends with STATUS.
rehearse() { # STATUS
    # shellcheck disable=SC2016 # the variables of the stand-in .ci/run
    printf '#!/usr/bin/env bash\necho "stand-in .ci/run: CI=$CI, leaked: ${STANDIN_LEAK:-nothing}"\nexit %s\n' "$1" \
        >"$tree/.ci/run"
    commit_all "$tree"
    local status=0
    (cd "$tree" && env STANDIN_LEAK=from-the-caller bash scripts/rehearse_ci.sh) || status=$?
    left
    return "$status"
}
if [ "$namespaces" = yes ] && [ "$(id -u)" -eq 0 ]; then
    check "rehearse_ci: .ci/run passes" 0 '^\[ *[0-9]+ s\] stand-in \.ci/run: CI=true, leaked: nothing$' '^LEFT' -- \
        rehearse 0
    check "rehearse_ci: .ci/run ends with 5" 5 '^rehearse_ci\.sh: .*\.ci/run ended with status 5 ' '^LEFT' -- \
        rehearse 5
    check "rehearse_ci: /dev as the kernel makes it" 0 \
        '^rehearse_ci\.sh: .*/dev in the root: null 666 root:root, tty 666 root:root, fuse 600 root:root$' '^LEFT' -- \
        rehearse 0
    check "rehearse_ci: a wrong --fuse-mode" 1 'takes an octal mode' '^LEFT|stand-in' -- \
        bash "$tree/scripts/rehearse_ci.sh" --fuse-mode 999
else
    echo "skipped: rehearse_ci.sh (its /dev needs root for mknod)"
fi

# debian_root_cleanup as a script's trap, with the real debian_root.sh:
# the status the script ends with is kept, and the folder goes.
cleanup_script() { # BODY [FOLDER]: the script's end; prints LEFT where the folder stays
    local folder=${2:-$tmp/work} status=0
    mkdir -p "$folder"
    bash -c 'set -euo pipefail
        . scripts/debian_root.sh
        debian_root_work=$1
        trap debian_root_cleanup EXIT
        eval "$2"' bash "$folder" "$1" || status=$?
    if [ -e "$folder" ]; then echo "LEFT: $folder"; else echo "the folder is gone"; fi
    return "$status"
}
check "cleanup: exit 7 ends with 7" 7 '^the folder is gone$' '^LEFT' -- cleanup_script 'exit 7'
check "cleanup: a failed command ends with its status" 3 '^the folder is gone$' '^LEFT' -- cleanup_script 'sh -c "exit 3"'
check "cleanup: the end of the script ends with 0" 0 '^the folder is gone$' '^LEFT' -- cleanup_script 'true'
if [ "$namespaces" = yes ]; then
    # Mounts left under the folder, one in another, are undone, the deepest
    # first, before it goes; in a mount namespace of the case's own.
    # shellcheck disable=SC2016 # the folder is the script's $1
    mounts='mount -t tmpfs tmpfs "$1/proc" && mkdir "$1/proc/pts" && mount -t tmpfs tmpfs "$1/proc/pts" && exit 4'
    check "cleanup: mounts left under the folder" 4 '^the folder is gone$' '^LEFT|mounts left' -- \
        "${unshare[@]}" bash -c "$(declare -f cleanup_script); tmp=$(printf '%q' "$tmp"); cd $(printf '%q' "$PWD");
            mkdir -p \"\$tmp/work/proc\"; cleanup_script $(printf '%q' "$mounts")"
fi

# A checkout in a folder whose name has a space, which /proc/self/mounts
# writes as \040; and a clean-up that cannot remove all it should still
# ends with the status it was given.
if [ "$namespaces" = yes ]; then
    spaced="$tmp/a checkout/work"
    check "cleanup: a mount under a folder with a space in its name" 4 '^the folder is gone$' '^LEFT|mounts left' -- \
        "${unshare[@]}" bash -c "$(declare -f cleanup_script); tmp=$(printf '%q' "$tmp"); cd $(printf '%q' "$PWD");
            mkdir -p $(printf '%q' "$spaced/proc"); cleanup_script $(printf '%q' "$mounts") $(printf '%q' "$spaced")"
fi
# A file that not even root may remove: immutable (chattr +i), where the
# file system has the flag; for another user, in a folder it may not write.
# shellcheck disable=SC2016 # the folder is the script's $1
if [ "$(id -u)" -eq 0 ]; then
    unremovable='touch "$1/kept" && chattr +i "$1/kept" && exit 6'
    mend_unremovable() { chattr -i "$tmp/work/kept"; }
else
    unremovable='mkdir "$1/kept" && touch "$1/kept/file" && chmod 0500 "$1/kept" && exit 6'
    mend_unremovable() { chmod -R u+w "$tmp/work"; }
fi
mkdir -p "$tmp/work"
if touch "$tmp/work/trial" && { [ "$(id -u)" -ne 0 ] || chattr +i "$tmp/work/trial" 2>/dev/null; }; then
    [ "$(id -u)" -ne 0 ] || chattr -i "$tmp/work/trial"
    rm -rf "$tmp/work"
    check "cleanup: a folder it cannot remove keeps the status" 6 "^LEFT: " '' -- cleanup_script "$unremovable"
    mend_unremovable
else
    echo "skipped: cleanup: a folder it cannot remove (chattr +i is refused here)"
fi
rm -rf "$tmp/work"

cases_end "the Debian 13 stage and the rehearsal"
