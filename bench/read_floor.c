/* The fastest way found on Linux to load a file whole into a buffer of the
 * program's own, and so the least that any such tool must cost: read the
 * name from standard input, open the file, find its size, reserve the
 * buffer, read the file into it with one request and check the signature.
 * It prints nothing; the exit status is 0 when the signature is there. Whole
 * runs of kestrova are timed against this program; it is linked statically,
 * like the tool.
 *
 * The buffer is an anonymous mapping aligned to 2 MiB and rounded up to whole
 * 2 MiB, with the kernel asked for transparent huge pages on it and then to
 * map its pages before the read fills them. Of the ways tried (malloc, with
 * and without populating; an unaligned mapping; huge pages without
 * populating; the name read with scanf) none was faster at any size, and
 * where huge pages are off this is as fast as malloc with populating, the
 * best loader on ordinary pages. */

#define _GNU_SOURCE
#include "floor_file.h"

#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

enum { huge_page = 2 << 20 };

int main(void) {
    struct stat status;
    int fd = open_named_file(&status);
    if (fd < 0) {
        return 1;
    }
    size_t size = (size_t)status.st_size;
    size_t length = (size + huge_page - 1) & ~(size_t)(huge_page - 1);
    /* One huge page more, so that an aligned stretch of `length` lies
     * inside; the rest is left mapped, which costs nothing untouched. */
    unsigned char* raw =
        mmap(NULL, length + huge_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) {
        return 1;
    }
    unsigned char* bytes =
        (unsigned char*)(((uintptr_t)raw + huge_page - 1) & ~(uintptr_t)(huge_page - 1));
    madvise(bytes, length, MADV_HUGEPAGE);
    madvise(bytes, (size + 4095) & ~(size_t)4095, MADV_POPULATE_WRITE);
    if (read(fd, bytes, size) != (ssize_t)size) {
        return 1;
    }
    return memcmp(bytes, "LFSRAF", 6) == 0 ? 0 : 1;
}
