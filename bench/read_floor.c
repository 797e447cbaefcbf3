/* The least that any tool which loads a file whole must do: read the name
 * from standard input, open the file, find its size, obtain one buffer of
 * that size, read the file with one request and check the signature. It
 * prints nothing; the exit status is 0 when the signature is there. Whole
 * runs of kestrova are timed against this program. */

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

int main(void) {
    char name[32];
    if (scanf("%31s", name) != 1) {
        return 1;
    }
    int fd = open(name, O_RDONLY);
    if (fd < 0) {
        return 1;
    }
    struct stat status;
    if (fstat(fd, &status) != 0 || status.st_size < 6) {
        return 1;
    }
    size_t size = (size_t)status.st_size;
    /* malloc, not calloc: the read overwrites every byte. */
    unsigned char* bytes = malloc(size);
    if (bytes == NULL || read(fd, bytes, size) != (ssize_t)size) {
        return 1;
    }
    close(fd);
    int status_code = memcmp(bytes, "LFSRAF", 6) == 0 ? 0 : 1;
    free(bytes);
    return status_code;
}
