/* A loader that does only what any tool of this kind must: read the name
 * from standard input, open the file, find its size, reserve a buffer of
 * its own, read the file into it and check the signature. It prints
 * nothing; the exit status is 0 when the signature is there. Linked
 * statically, like the tool.
 *
 * It is built once for each way of reserving and filling the buffer, and
 * bench/whole_run.sh takes the fastest of them at each size, huge pages on
 * and off, as that row's floor: which way is fastest depends on the
 * machine (its caches, the kernel, the huge page setting), and a floor
 * chosen once on one machine can pay a cost that another way avoids there.
 * The ways (bench/CMakeLists.txt names the programs floor-WAY):
 *
 *   populate-all     an anonymous mapping aligned to 2 MiB and rounded up to
 *                    whole 2 MiB, transparent huge pages asked for, the
 *                    pages that will hold the file populated with one call,
 *                    then one read (the tool's way up to 1.1.0)
 *   no-populate      the same mapping, read into without populating
 *   stretch-N        the same mapping, populated and read N at a time: one
 *                    call maps a stretch, one read fills it, then the next
 *                    (the tool's way in 1.1.1, at its stretch)
 *   probe            the same mapping; two writes a page apart, with the
 *                    page faults counted around the second, tell whether a
 *                    huge page backs it: then one read without populating,
 *                    else populated and read 2 MiB at a time (the tool's way
 *                    since 1.1.2)
 *   malloc           malloc, then one read
 *   malloc-populate  malloc, its pages populated with one call, one read
 *
 * FLOOR_HEAP chooses malloc over the mapping, FLOOR_POPULATE whether the
 * pages are populated (2: only where the probe finds ordinary pages),
 * FLOOR_STRETCH the bytes populated and read at a time (0 for the whole
 * file at once). */

#define _GNU_SOURCE
#include "floor_file.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#ifndef FLOOR_HEAP
#define FLOOR_HEAP 0
#endif
#ifndef FLOOR_POPULATE
#define FLOOR_POPULATE 1
#endif
#ifndef FLOOR_STRETCH
#define FLOOR_STRETCH 0
#endif

enum { huge_page = 2 << 20, page = 4096 };

static unsigned char* reserve(size_t size) {
#if FLOOR_HEAP
    return malloc(size);
#else
    size_t length = (size + huge_page - 1) & ~(size_t)(huge_page - 1);
    /* One huge page more, so that an aligned stretch of `length` lies
     * inside; the rest is left mapped, which costs nothing untouched. */
    unsigned char* raw =
        mmap(NULL, length + huge_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) {
        return NULL;
    }
    unsigned char* bytes =
        (unsigned char*)(((uintptr_t)raw + huge_page - 1) & ~(uintptr_t)(huge_page - 1));
    madvise(bytes, length, MADV_HUGEPAGE);
    return bytes;
#endif
}

#if FLOOR_POPULATE == 2
static long page_faults(void) {
    struct rusage usage;
    return getrusage(RUSAGE_SELF, &usage) == 0 ? usage.ru_minflt : -1;
}

/* Whether a huge page backs the start of `bytes`: a write one page after the
 * first takes no fault of its own then. */
static int in_huge_pages(unsigned char* bytes, size_t size) {
    if (size <= page) {
        return 0;
    }
    volatile unsigned char* touched = bytes;
    touched[0] = 0;
    long before = page_faults();
    touched[page] = 0;
    long after = page_faults();
    return before >= 0 && after == before;
}
#endif

/* malloc's memory starts anywhere in a page; madvise takes whole pages. */
static void populate(unsigned char* from, size_t count) {
    uintptr_t first = (uintptr_t)from & ~(uintptr_t)(page - 1);
    madvise((void*)first, (uintptr_t)from + count - first, MADV_POPULATE_WRITE);
}

int main(void) {
    struct stat status;
    int fd = open_named_file(&status);
    if (fd < 0) {
        return 1;
    }
    size_t size = (size_t)status.st_size;
    unsigned char* bytes = reserve(size);
    if (bytes == NULL) {
        return 1;
    }
    size_t stretch = FLOOR_STRETCH == 0 ? size : (size_t)FLOOR_STRETCH;
    int populating = FLOOR_POPULATE != 0;
#if FLOOR_POPULATE == 2
    if (in_huge_pages(bytes, size)) {
        populating = 0;
        stretch = size;
    }
#endif
    /* The files measured are under 2 GiB, which one read hands over whole;
     * a tool must handle less, the floor need not. */
    for (size_t done = 0; done < size; done += stretch) {
        size_t count = size - done < stretch ? size - done : stretch;
        if (populating) {
            populate(bytes + done, count);
        }
        if (read(fd, bytes + done, count) != (ssize_t)count) {
            return 1;
        }
    }
    return memcmp(bytes, "LFSRAF", 6) == 0 ? 0 : 1;
}
