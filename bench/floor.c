/* The tool's job written plainly in C, as the floor of a whole run: the
 * same dialogue, the report through printf, the pause's read, and the
 * fastest load known for a file of its size. Its output is the tool's, byte
 * for byte, wherever it is not a terminal (the tool masks control bytes
 * there; the floor never runs at one), which bench/whole_run.sh checks
 * before it times anything.
 *
 * Built with FLOOR_PAGE_CACHE_MAP it maps the file's own pages in the page
 * cache instead of copying them: the limit of looking at a whole file, but
 * not a design the tool may take, since a file that another program changes
 * or truncates during the run would change its image or make reading it
 * fault. */

#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

enum { huge_page = 2 << 20 };

#ifdef FLOOR_PAGE_CACHE_MAP
static const unsigned char* load(int fd, size_t size) {
    void* bytes = mmap(NULL, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    return bytes == MAP_FAILED ? NULL : bytes;
}
#else
static long page_faults(void) {
    struct rusage usage;
    return getrusage(RUSAGE_SELF, &usage) == 0 ? usage.ru_minflt : -1;
}

/* The first write to a huge page maps all of it, so a write a page further
 * on takes no fault of its own. */
static int in_huge_pages(unsigned char* bytes, size_t size) {
    size_t page = (size_t)sysconf(_SC_PAGESIZE);
    if (size <= page) {
        return 0;
    }
    volatile unsigned char* touched = bytes;
    touched[0] = 0;
    long before = page_faults();
    touched[page] = 0;
    return before >= 0 && page_faults() == before;
}

static int read_all(int fd, unsigned char* into, size_t count) {
    while (count > 0) {
        ssize_t got = read(fd, into, count);
        if (got <= 0) {
            return 0;
        }
        into += got;
        count -= (size_t)got;
    }
    return 1;
}

/* Huge pages asked for on a mapping aligned to one; where the probe finds
 * them, one read faults them in as it goes, and where it does not, each
 * 2 MiB stretch is populated with one call just before its read, in place
 * of a fault for every page. */
static const unsigned char* load(int fd, size_t size) {
    size_t length = (size + huge_page - 1) & ~(size_t)(huge_page - 1);
    /* One huge page more, so that an aligned `length` lies inside. */
    unsigned char* raw =
        mmap(NULL, length + huge_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) {
        return NULL;
    }
    unsigned char* bytes =
        (unsigned char*)(((uintptr_t)raw + huge_page - 1) & ~(uintptr_t)(huge_page - 1));
    madvise(bytes, length, MADV_HUGEPAGE);
    if (in_huge_pages(bytes, size)) {
        return read_all(fd, bytes, size) ? bytes : NULL;
    }
    for (size_t done = 0; done < size; done += huge_page) {
        size_t count = size - done < huge_page ? size - done : huge_page;
        madvise(bytes + done, count, MADV_POPULATE_WRITE);
        if (!read_all(fd, bytes + done, count)) {
            return NULL;
        }
    }
    return bytes;
}
#endif

static double float_at(const unsigned char* bytes, size_t offset) {
    const unsigned char* b = bytes + offset;
    uint32_t bits =
        (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

/* Every byte of the field, zero bytes included. */
static void text_row(const char* label, const unsigned char* bytes, size_t offset, size_t width) {
    fputs(label, stdout);
    fwrite(bytes + offset, 1, width, stdout);
    putchar('\n');
}

static void wheels(const char* side, const unsigned char* bytes, size_t antiroll, size_t at) {
    printf("\n--------%s--------\n", side);
    printf("%s Antiroll: %f N/m\n", side, float_at(bytes, antiroll));
    printf("%s Suspension Travel: %f m\n", side, float_at(bytes, at));
    printf("%s Suspension Stiffness: %f N/m\n", side, float_at(bytes, at + 12));
    printf("%s Damper Compression: %f Ns/m\n", side, float_at(bytes, at + 16));
    printf("%s Damper Rebound: %f Ns/m\n", side, float_at(bytes, at + 20));
    static const char* const tires[] = {"RACE R1",    "RACE R2",     "RACE R3", "RACE R4",
                                        "ROAD SUPER", "ROAD NORMAL", "HYBRID",  "KNOBBLY"};
    unsigned tire = bytes[at + 9];
    /* An unnamed compound leaves the row open, as the tool does. */
    printf("%s Tire Type: ", side);
    if (tire < sizeof tires / sizeof tires[0]) {
        printf("%s\n", tires[tire]);
    }
}

static void report(const unsigned char* bytes) {
    printf("\n--------File Info--------\n");
    text_row("LFS Version: ", bytes, 160, 8);
    text_row("Player: ", bytes, 32, 32);
    text_row("Car: ", bytes, 64, 32);
    text_row("Track: ", bytes, 24, 4);
    text_row("Weather: ", bytes, 144, 16);
    wheels("Rear", bytes, 196, 532);
    wheels("Front", bytes, 200, 788);
    printf("\n--------Gear--------\n");
    static const char* const gears[] = {"1st", "2nd", "3rd", "4th", "5th", "6th"};
    for (size_t i = 0; i < 6; ++i) {
        printf("%s %f\n", gears[i], float_at(bytes, 212 + 4 * i));
    }
    printf("Final Drive %f\n", float_at(bytes, 204));
}

static int job(void) {
    char name[32];
    if (scanf("%31s", name) != 1) {
        printf("File doesn't exist/Unable to open file\n");
        return 1;
    }
    int fd = open(name, O_RDONLY);
    struct stat status;
    const unsigned char* bytes = NULL;
    if (fd >= 0 && fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
        status.st_size <= INT32_MAX) {
        bytes = load(fd, (size_t)status.st_size);
    }
    if (bytes == NULL) {
        printf("File doesn't exist/Unable to open file\n");
        return 1;
    }
    printf("File size: %ld bytes", (long)status.st_size);
    if (status.st_size < 812 || memcmp(bytes, "LFSRAF", 6) != 0 || bytes[8] > 2) {
        printf("File Error/Not A Hotlap!");
        return 1;
    }
    report(bytes);
    return 0;
}

int main(void) {
    printf("Kestrova by Pellimar\nFile name: ");
    fflush(stdout);
    int status = job();
    printf("Press any key to continue . . . ");
    fflush(stdout);
    unsigned char key;
    while (read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
    }
    printf("\n");
    return fflush(stdout) == 0 && !ferror(stdout) ? status : 1;
}
