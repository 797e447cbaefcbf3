/* Runs a command with transparent huge pages switched off for it and every
 * process it starts (prctl(PR_SET_THP_DISABLE), which children inherit), as
 * on a kernel whose setting is "never".
 *
 *   no_huge_pages COMMAND [ARGUMENT ...] */

#include <stdio.h>
#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: no_huge_pages COMMAND [ARGUMENT ...]\n");
        return 2;
    }
    if (prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) != 0) {
        perror("no_huge_pages: prctl");
        return 127;
    }
    execvp(argv[1], argv + 1);
    perror(argv[1]);
    return 127;
}
