/* Times whole runs of kestrova, each floor program, the page-cache mapping
 * and cat on one file in the current folder, alternating, and prints one row
 * of the table: the median wall time of each, the ratios, and each one's
 * peak memory. It runs in two parts. The first, choosing, runs kestrova and
 * every floor program and takes the fastest floor by its median; with
 * --ways each floor's median from it goes into FILE, one line each. The
 * second, measuring, runs kestrova, that floor, the mapping, cat and the
 * program --beside (an older build of the tool, say) in fresh rounds, and
 * the row is from those alone: the least of several medians leans low,
 * as whichever the noise put lowest is taken, and timed again it no longer
 * has that luck. Started with huge pages switched off (bench/no_huge_pages),
 * it says so in the row, and all the programs it runs inherit it.
 *
 *   time_runs --header [--beside LABEL]
 *   time_runs [--beside LABEL PROGRAM] [--ways FILE] [--measure RUNS]
 *             RUNS NAME KESTROVA MAP_FLOOR FLOOR ...
 *
 * RUNS rounds choose, and as many measure unless --measure says otherwise.
 * A floor is named by its program's file name without "floor-". Each run
 * gets the name through a pipe that is already closed at the writing end,
 * so kestrova's pause sees the end of input and returns at once; standard
 * output goes to /dev/null. Any run that ends with a status other than 0
 * stops the measurement: timing a run that failed would say nothing. No time
 * makes it fail. */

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

enum { warm_up_rounds = 2, most_floors = 32 };

/* The targets the tool is held to. */
static const double floor_target = 1.05;
static const double cat_target = 1.05;
static const long long headroom_kib = 8LL * 1024;

struct program {
    const char* label;
    char* argv[3];
    double median_ms;
    double* times_ms;
    long peak_kib;
    /* The page faults of each run (minor and major), and their median. */
    double* faults;
    double median_faults;
    long last_faults;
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
    p->last_faults = usage.ru_minflt + usage.ru_majflt;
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

static const char* floor_label(const char* path) {
    const char* base = strrchr(path, '/');
    base = base == NULL ? path : base + 1;
    return strncmp(base, "floor-", 6) == 0 ? base + 6 : base;
}

/* A count of rounds, or 0 when `text` is none. */
static long count_of(const char* text) {
    char* end = NULL;
    long value = strtol(text, &end, 10);
    return end == text || *end != '\0' || value < 1 || value > 100000 ? 0 : value;
}

/* `runs` rounds of the programs whose indices `which` lists, after warm-up
 * rounds that bring the file and the programs into the page cache, and each
 * one's median; 0 when a run failed. Every round runs them in an order of
 * its own, shuffled: what a run leaves behind (pages freed at its exit, the
 * caches it filled) changes the next one's time, and in a turning order
 * each program would follow the same one in almost every round. The
 * shuffle's seed is fixed, so that a run can be repeated. */
static int run_rounds(struct program* programs, const int* which, int count, long runs,
                      const char* name, int null_out, unsigned long long* seed) {
    int order[4 + most_floors];
    for (int k = 0; k < count; ++k) {
        order[k] = which[k];
    }
    for (long round = -warm_up_rounds; round < runs; ++round) {
        for (int k = count - 1; round >= 0 && k > 0; --k) {
            *seed = *seed * 6364136223846793005ULL + 1442695040888963407ULL;
            int other = (int)((*seed >> 33) % (unsigned long long)(k + 1));
            int kept = order[k];
            order[k] = order[other];
            order[other] = kept;
        }
        for (int k = 0; k < count; ++k) {
            struct program* p = &programs[order[k]];
            double elapsed = run_once(p, name, null_out);
            if (elapsed < 0) {
                return 0;
            }
            if (round >= 0) {
                p->times_ms[round] = elapsed;
                p->faults[round] = (double)p->last_faults;
            }
        }
    }
    for (int k = 0; k < count; ++k) {
        struct program* p = &programs[which[k]];
        p->median_ms = median(p->times_ms, runs);
        p->median_faults = median(p->faults, runs);
    }
    return 1;
}

static int usage(void) {
    fprintf(stderr, "usage: time_runs --header [--beside LABEL]\n"
                    "       time_runs [--beside LABEL PROGRAM] [--ways FILE] [--measure RUNS] RUNS "
                    "NAME KESTROVA MAP_FLOOR FLOOR ...\n");
    return 2;
}

int main(int argc, char** argv) {
    if (argc >= 2 && strcmp(argv[1], "--header") == 0) {
        const char* beside = NULL;
        if (argc == 4 && strcmp(argv[2], "--beside") == 0) {
            beside = argv[3];
        } else if (argc != 2) {
            return usage();
        }
        printf("| file | kestrova | floor | floor's way |");
        if (beside != NULL) {
            printf(" %s |", beside);
        }
        printf(" page-cache map | cat | kestrova/floor |");
        if (beside != NULL) {
            printf(" kestrova/%s |", beside);
        }
        printf(" kestrova/map | kestrova/cat | peak kestrova | peak floor |");
        if (beside != NULL) {
            printf(" peak %s |", beside);
        }
        printf(" peak map | peak cat | peak limit | faults kestrova | faults floor |\n"
               "|---:|---:|---:|:---|");
        if (beside != NULL) {
            printf("---:|---:|---:|");
        }
        puts("---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|");
        return 0;
    }
    const char* beside_label = NULL;
    char* beside_program = NULL;
    const char* ways_name = NULL;
    long measure_runs = 0;
    int at = 1;
    while (at < argc && argv[at][0] == '-') {
        if (strcmp(argv[at], "--beside") == 0 && at + 2 < argc) {
            beside_label = argv[at + 1];
            beside_program = argv[at + 2];
            at += 3;
        } else if (strcmp(argv[at], "--ways") == 0 && at + 1 < argc) {
            ways_name = argv[at + 1];
            at += 2;
        } else if (strcmp(argv[at], "--measure") == 0 && at + 1 < argc) {
            measure_runs = count_of(argv[at + 1]);
            if (measure_runs < 1) {
                return usage();
            }
            at += 2;
        } else {
            return usage();
        }
    }
    int floor_count = argc - at - 4;
    if (floor_count < 1 || floor_count > most_floors) {
        return usage();
    }
    long runs = count_of(argv[at]);
    if (runs < 1) {
        return usage();
    }
    if (measure_runs == 0) {
        measure_runs = runs;
    }
    char* name = argv[at + 1];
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

    /* kestrova, the map, cat, the program beside if any, then the floors. */
    char cat[] = "cat";
    struct program programs[4 + most_floors];
    int count = 0;
    programs[count++] = (struct program){.label = "kestrova", .argv = {argv[at + 2], NULL, NULL}};
    programs[count++] =
        (struct program){.label = "page-cache map", .argv = {argv[at + 3], NULL, NULL}};
    programs[count++] = (struct program){.label = "cat", .argv = {cat, name, NULL}};
    struct program* beside = NULL;
    if (beside_program != NULL) {
        beside = &programs[count];
        programs[count++] =
            (struct program){.label = beside_label, .argv = {beside_program, NULL, NULL}};
    }
    struct program* floors = &programs[count];
    for (int i = 0; i < floor_count; ++i) {
        char* path = argv[at + 4 + i];
        programs[count++] =
            (struct program){.label = floor_label(path), .argv = {path, NULL, NULL}};
    }
    long most_runs = runs > measure_runs ? runs : measure_runs;
    /* Each program's times, then each one's page faults. */
    double* times = calloc(2 * (size_t)most_runs * (size_t)count, sizeof(double));
    if (times == NULL) {
        perror("calloc");
        return 1;
    }
    for (int i = 0; i < count; ++i) {
        programs[i].times_ms = times + (size_t)i * (size_t)most_runs;
        programs[i].faults = times + (size_t)(count + i) * (size_t)most_runs;
    }

    /* Choosing: kestrova and every floor. */
    int chosen[4 + most_floors];
    int chosen_count = 0;
    chosen[chosen_count++] = 0;
    for (int i = 0; i < floor_count; ++i) {
        chosen[chosen_count++] = (int)(floors - programs) + i;
    }
    unsigned long long seed = 0x9E3779B97F4A7C15ULL;
    if (!run_rounds(programs, chosen, chosen_count, runs, name, null_out, &seed)) {
        free(times);
        return 1;
    }
    struct program* fastest = &floors[0];
    for (int i = 1; i < floor_count; ++i) {
        if (floors[i].median_ms < fastest->median_ms) {
            fastest = &floors[i];
        }
    }
    double kestrova_choosing = programs[0].median_ms;
    double way_ms[most_floors];
    double way_faults[most_floors];
    for (int i = 0; i < floor_count; ++i) {
        way_ms[i] = floors[i].median_ms;
        way_faults[i] = floors[i].median_faults;
    }
    double fastest_choosing = fastest->median_ms;

    /* Measuring: the row's programs, the chosen floor among them. */
    int measured[5];
    int measured_count = 0;
    for (int i = 0; i < count - floor_count; ++i) {
        measured[measured_count++] = i;
    }
    measured[measured_count++] = (int)(fastest - programs);
    if (!run_rounds(programs, measured, measured_count, measure_runs, name, null_out, &seed)) {
        free(times);
        return 1;
    }

    double kestrova = programs[0].median_ms;
    long long limit_kib = (long long)file.st_size / 1024 + headroom_kib;
    const long long mib = 1024LL * 1024;
    /* The cat target is set for the real sample's size, where start-up is
     * most of a run; at large sizes cat does a different job (it never holds
     * the whole file) and the ratio is shown only for comparison; so is the
     * page-cache mapping's, a design the tool may not take. */
    int cat_applies = file.st_size < 8 * mib;
    /* Inherited from bench/no_huge_pages: the floor is then the fastest
     * loader on ordinary pages, and the target against it is the same. */
    int huge_pages_off = prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0) == 1;

    char size[48], text[32];
    size_text((long long)file.st_size, size, sizeof size);
    if (huge_pages_off) {
        strcat(size, ", huge pages off");
    }
    printf("| %s | %.3f ms | %.3f ms | %s |", size, kestrova, fastest->median_ms, fastest->label);
    if (beside != NULL) {
        printf(" %.3f ms |", beside->median_ms);
    }
    printf(" %.3f ms | %.3f ms |", programs[1].median_ms, programs[2].median_ms);
    ratio_text(kestrova / fastest->median_ms, floor_target, 1, text, sizeof text);
    printf(" %s |", text);
    if (beside != NULL) {
        printf(" %.3f |", kestrova / beside->median_ms);
    }
    ratio_text(kestrova / programs[1].median_ms, 0, 0, text, sizeof text);
    printf(" %s |", text);
    ratio_text(kestrova / programs[2].median_ms, cat_target, cat_applies, text, sizeof text);
    printf(" %s |", text);
    /* The limit is the tool's; the others are shown for comparison. */
    peak_text(programs[0].peak_kib, limit_kib, text, sizeof text);
    printf(" %s |", text);
    peak_text(fastest->peak_kib, 0, text, sizeof text);
    printf(" %s |", text);
    if (beside != NULL) {
        peak_text(beside->peak_kib, 0, text, sizeof text);
        printf(" %s |", text);
    }
    peak_text(programs[1].peak_kib, 0, text, sizeof text);
    printf(" %s |", text);
    peak_text(programs[2].peak_kib, 0, text, sizeof text);
    printf(" %s | %.1f MiB | %.0f | %.0f |\n", text, (double)limit_kib / 1024,
           programs[0].median_faults, fastest->median_faults);

    if (ways_name != NULL) {
        FILE* ways = fopen(ways_name, "a");
        if (ways == NULL) {
            perror(ways_name);
            free(times);
            return 1;
        }
        for (int i = 0; i < floor_count; ++i) {
            peak_text(floors[i].peak_kib, 0, text, sizeof text);
            fprintf(ways, "| %s | %s | %.3f ms | %.3f | %.3f | %s | %.0f |\n", size,
                    floors[i].label, way_ms[i], way_ms[i] / fastest_choosing,
                    kestrova_choosing / way_ms[i], text, way_faults[i]);
        }
        fclose(ways);
    }
    free(times);
    return 0;
}
