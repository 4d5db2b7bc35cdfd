// Preloaded (LD_PRELOAD) into a program under test: its wall clock runs shifted by the
// milliseconds held in the file QX_TEST_WALL_SHIFT names (a 64-bit integer at its start,
// which the test may rewrite at any time), as after someone set the machine's clock. The
// monotonic clocks stay as they are.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

typedef int (*clock_fn)(clockid_t, struct timespec *);

static clock_fn s_real;
static const volatile int64_t *s_shift;
static pthread_once_t s_once = PTHREAD_ONCE_INIT;

static void load(void)
{
    s_real = (clock_fn)dlsym(RTLD_NEXT, "clock_gettime");
    const char *path = getenv("QX_TEST_WALL_SHIFT");
    if (!path)
        return;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    void *p = mmap(NULL, sizeof(int64_t), PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (p != MAP_FAILED)
        s_shift = (const volatile int64_t *)p;
}

int clock_gettime(clockid_t id, struct timespec *ts)
{
    pthread_once(&s_once, load);
    int rc = s_real(id, ts);
    if (rc != 0 || !s_shift || (id != CLOCK_REALTIME && id != CLOCK_REALTIME_COARSE))
        return rc;
    const int64_t ms = *s_shift;
    int64_t ns = (int64_t)ts->tv_nsec + (ms % 1000) * 1000000;
    int64_t sec = (int64_t)ts->tv_sec + ms / 1000;
    while (ns < 0)
    {
        ns += 1000000000;
        --sec;
    }
    while (ns >= 1000000000)
    {
        ns -= 1000000000;
        ++sec;
    }
    ts->tv_sec = (time_t)sec;
    ts->tv_nsec = (long)ns;
    return 0;
}
