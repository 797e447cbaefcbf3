/* What both floor programs do before they load: take the name as the tool
 * gets it, from standard input, open the file and find its size. */

#ifndef KESTROVA_BENCH_FLOOR_FILE_H
#define KESTROVA_BENCH_FLOOR_FILE_H

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* The file named on standard input, open for reading, with its status; -1
 * when there is no name, it cannot be opened, or it cannot hold the
 * signature. */
static int open_named_file(struct stat* status) {
    /* The name arrives whole in one pipe write; a tool must handle less, the
     * floor need not. */
    char name[64];
    ssize_t got = read(STDIN_FILENO, name, sizeof name - 1);
    if (got <= 0) {
        return -1;
    }
    name[got] = '\0';
    char* line_end = memchr(name, '\n', (size_t)got);
    if (line_end != NULL) {
        *line_end = '\0';
    }
    int fd = open(name, O_RDONLY);
    if (fd < 0) {
        return -1;
    }
    if (fstat(fd, status) != 0 || status->st_size < 6) {
        return -1;
    }
    return fd;
}

#endif
