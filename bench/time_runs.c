/* Times whole runs of kestrova, the floor program, the page-cache mapping
 * and cat on one file in the current folder, alternating, and prints one row
 * of the table: the median wall time of each, the ratios, and each one's
 * peak memory. Started with huge pages switched off (bench/no_huge_pages),
 * it says so in the row, and all the programs it runs inherit it.
 *
 *   time_runs --header
 *   time_runs RUNS NAME KESTROVA FLOOR MAP_FLOOR
 *
 * Each run gets the name through a pipe that is already closed at the
 * writing end, so kestrova's pause sees the end of input and returns at
 * once; standard output goes to /dev/null. Any run that ends with a status
 * other than 0 stops the measurement: timing a run that failed would say
 * nothing. No time makes it fail. */

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

enum { program_count = 4, warm_up_rounds = 2 };

/* The targets the tool is held to. */
static const double floor_target = 1.10;
static const double cat_target = 1.05;
static const long long headroom_kib = 8LL * 1024;

struct program {
    const char* label;
    char* argv[3];
    double* times_ms;
    long peak_kib;
};

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

/* One whole run; the wall time in milliseconds, or a negative number when the
 * run could not be made or did not end with status 0. The child's peak
 * resident size is at least the parent's own at the time of the spawn (the
 * kernel carries it over the exec), which is why this program stays small. */
static double run_once(struct program* p, const char* name, int null_out) {
    int name_pipe[2];
    if (pipe(name_pipe) != 0) {
        perror("pipe");
        return -1;
    }
    size_t length = strlen(name);
    if (write(name_pipe[1], name, length) != (ssize_t)length || write(name_pipe[1], "\n", 1) != 1) {
        perror("write");
        return -1;
    }
    close(name_pipe[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, name_pipe[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, null_out, STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, name_pipe[0]);
    posix_spawn_file_actions_addclose(&actions, null_out);

    pid_t pid = 0;
    double start = now_ms();
    int spawned = posix_spawnp(&pid, p->argv[0], &actions, NULL, p->argv, environ);
    int status = 0;
    struct rusage usage;
    memset(&usage, 0, sizeof usage);
    if (spawned == 0) {
        while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
        }
    }
    double elapsed = now_ms() - start;
    posix_spawn_file_actions_destroy(&actions);
    close(name_pipe[0]);

    if (spawned != 0) {
        fprintf(stderr, "time_runs: cannot start %s: %s\n", p->argv[0], strerror(spawned));
        return -1;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "time_runs: %s on %s did not end with status 0\n", p->label, name);
        return -1;
    }
    if (usage.ru_maxrss > p->peak_kib) {
        p->peak_kib = usage.ru_maxrss;
    }
    return elapsed;
}

static int by_value(const void* a, const void* b) {
    double x = *(const double*)a;
    double y = *(const double*)b;
    return (x > y) - (x < y);
}

static double median(double* values, long count) {
    qsort(values, (size_t)count, sizeof *values, by_value);
    return count % 2 == 1 ? values[count / 2] : (values[count / 2 - 1] + values[count / 2]) / 2;
}

static void size_text(long long size, char* text, size_t room) {
    const long long mib = 1024LL * 1024;
    if (size % (1024 * mib) == 0) {
        snprintf(text, room, "%lld GiB", size / (1024 * mib));
    } else if (size % mib == 0) {
        snprintf(text, room, "%lld MiB", size / mib);
    } else {
        snprintf(text, room, "%lld,%03lld,%03lld B", size / 1000000, size / 1000 % 1000,
                 size % 1000);
    }
}

static void ratio_text(double ratio, double target, int applies, char* text, size_t room) {
    snprintf(text, room, "%.3f%s", ratio, applies && ratio > target ? " (over)" : "");
}

static void peak_text(long kib, long long limit_kib, char* text, size_t room) {
    snprintf(text, room, "%.1f MiB%s", (double)kib / 1024,
             limit_kib > 0 && kib > limit_kib ? " (over)" : "");
}

int main(int argc, char** argv) {
    if (argc == 2 && strcmp(argv[1], "--header") == 0) {
        puts("| file | kestrova | floor | page-cache map | cat | kestrova/floor | kestrova/map "
             "| kestrova/cat | peak kestrova | peak floor | peak map | peak cat | peak limit |");
        puts("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|");
        return 0;
    }
    char* end = NULL;
    long runs = argc == 6 ? strtol(argv[1], &end, 10) : 0;
    if (end == argv[1] || (end != NULL && *end != '\0') || runs < 1 || runs > 100000) {
        fprintf(stderr, "usage: time_runs --header\n"
                        "       time_runs RUNS NAME KESTROVA FLOOR MAP_FLOOR\n");
        return 2;
    }
    char* name = argv[2];
    struct stat file;
    if (stat(name, &file) != 0) {
        perror(name);
        return 1;
    }
    int null_out = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_out < 0) {
        perror("/dev/null");
        return 1;
    }

    char cat[] = "cat";
    struct program programs[program_count] = {
        {"kestrova", {argv[3], NULL, NULL}, NULL, 0},
        {"floor", {argv[4], NULL, NULL}, NULL, 0},
        {"page-cache map", {argv[5], NULL, NULL}, NULL, 0},
        {"cat", {cat, name, NULL}, NULL, 0},
    };
    double* times = calloc((size_t)runs * program_count, sizeof(double));
    if (times == NULL) {
        perror("calloc");
        return 1;
    }
    for (int i = 0; i < program_count; ++i) {
        programs[i].times_ms = times + (size_t)i * (size_t)runs;
    }

    /* Warm-up rounds bring the file and the programs into the page cache.
     * Every round then runs the four in a turning order, so that none of
     * them always follows the same one. */
    for (long round = -warm_up_rounds; round < runs; ++round) {
        for (int k = 0; k < program_count; ++k) {
            long turn = round < 0 ? k : (k + round) % program_count;
            struct program* p = &programs[turn];
            double elapsed = run_once(p, name, null_out);
            if (elapsed < 0) {
                free(times);
                return 1;
            }
            if (round >= 0) {
                p->times_ms[round] = elapsed;
            }
        }
    }

    double kestrova = median(programs[0].times_ms, runs);
    double floor_ms = median(programs[1].times_ms, runs);
    double map_ms = median(programs[2].times_ms, runs);
    double cat_ms = median(programs[3].times_ms, runs);
    long long limit_kib = (long long)file.st_size / 1024 + headroom_kib;
    const long long mib = 1024LL * 1024;
    /* The cat target is set for the real sample's size, where start-up is
     * most of a run; at large sizes cat does a different job (it never holds
     * the whole file) and the ratio is shown only for comparison; so is the
     * page-cache mapping's, a design the tool may not take. */
    int cat_applies = file.st_size < 8 * mib;
    /* Inherited from bench/no_huge_pages: then the floor is the best loader
     * on ordinary pages, and the target against it is the same. */
    int huge_pages_off = prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0) == 1;

    char size[48], to_floor[32], to_map[32], to_cat[32], peaks[program_count][32];
    size_text((long long)file.st_size, size, sizeof size);
    if (huge_pages_off) {
        strcat(size, ", huge pages off");
    }
    ratio_text(kestrova / floor_ms, floor_target, 1, to_floor, sizeof to_floor);
    ratio_text(kestrova / map_ms, 0, 0, to_map, sizeof to_map);
    ratio_text(kestrova / cat_ms, cat_target, cat_applies, to_cat, sizeof to_cat);
    peak_text(programs[0].peak_kib, limit_kib, peaks[0], sizeof peaks[0]);
    /* The limit is the tool's; the others are shown for comparison. */
    for (int i = 1; i < program_count; ++i) {
        peak_text(programs[i].peak_kib, 0, peaks[i], sizeof peaks[i]);
    }
    printf("| %s | %.3f ms | %.3f ms | %.3f ms | %.3f ms | %s | %s | %s | %s | %s | %s | %s "
           "| %.1f MiB |\n",
           size, kestrova, floor_ms, map_ms, cat_ms, to_floor, to_map, to_cat, peaks[0], peaks[1],
           peaks[2], peaks[3], (double)limit_kib / 1024);
    free(times);
    return 0;
}
