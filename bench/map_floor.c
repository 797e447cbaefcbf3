/* For comparison only: the file's own pages in the page cache, mapped with
 * MAP_POPULATE and looked at in place, with no copy. It is the physical
 * limit of looking at a whole file, but not a design the tool may take: its
 * image must be a copy of its own, filled by one read, so that a file that
 * another program changes or truncates during the run can neither change
 * the image nor make reading it fault. Reads the name as read_floor does,
 * checks the signature, prints nothing; linked statically. */

#define _GNU_SOURCE
#include "floor_file.h"

#include <string.h>
#include <sys/mman.h>

int main(void) {
    struct stat status;
    int fd = open_named_file(&status);
    if (fd < 0) {
        return 1;
    }
    const unsigned char* bytes =
        mmap(NULL, (size_t)status.st_size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (bytes == MAP_FAILED) {
        return 1;
    }
    return memcmp(bytes, "LFSRAF", 6) == 0 ? 0 : 1;
}
