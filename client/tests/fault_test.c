/* The bridge's faults as a 64-bit program meets them:
 *  - a bridge killed (-9) during a stream: the client's next calls end
 *    within a second with PCIGRAB_CLIENT_ERR_BRIDGE_GONE;
 *  - a client killed (-9) during a stream: the shared bridge stops the
 *    acquisition, calls ExitImageBoard (its trace says so) and gives the
 *    board to the next client;
 *  - two clients asking for one board: the second is refused.
 * PCIGRAB_BRIDGE names the bridge. */
#define _GNU_SOURCE
#include <dirent.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "check.h"

/* Kills one side of a bridge connection with SIGKILL and checks that the other side notices in
   time, and that a board has one owner at a time. The first test starts and kills a bridge of its
   own; the others share a second bridge, forked by main and reached through a socket in a
   temporary directory. That directory also receives the bridge's traces, which prove what it did
   after a client died. Time limits are measured with the library's monotonic clock, cut down to
   milliseconds. */
static int64_t nowMs(void)
{
    return pcigrab_client_monotonic_us() / 1000;
}

/* Waits for one frame before returning, so that a kill afterwards hits a stream that is really
   running. The frame is released, and the board is returned still streaming. */
static pcigrab_client_board *streaming(pcigrab_client *c, const char *name)
{
    pcigrab_client_board *b = NULL;
    OK(pcigrab_client_open(c, name, &b));
    pcigrab_client_stream_settings s;
    pcigrab_client_stream_settings_init(&s);
    OK(pcigrab_client_stream_start(b, &s));
    pcigrab_client_frame f;
    OK(pcigrab_client_next_frame(b, 5000, &f));
    OK(pcigrab_client_release(b, &f));
    return b;
}

static void bridgeKilled(void)
{
    pcigrab_client *c = NULL;
    OK(pcigrab_client_start(NULL, &c));
    pcigrab_client_bridge_info info;
    OK(pcigrab_client_bridge(c, &info));
    pcigrab_client_board *b = streaming(c, "sim:1030");
    CHECK(kill((pid_t)info.bridge_pid, SIGKILL) == 0, "kill the bridge");
    int64_t t0 = nowMs();
    pcigrab_client_frame f;
    int s;
    /* Frames already in the ring may still come; then the end. */
    while ((s = pcigrab_client_next_frame(b, 5000, &f)) == PCIGRAB_CLIENT_OK)
        pcigrab_client_release(b, &f);
    int64_t took = nowMs() - t0;
    /* The wait allowed 5000 ms, so an answer in under 1000 shows that the loss was noticed and not
       just timed out. */
    CHECK(s == PCIGRAB_CLIENT_ERR_BRIDGE_GONE && took < 1000, "next_frame: %s after %lld ms (%s)",
          pcigrab_client_status_name(s), (long long)took, pcigrab_client_last_error());
    t0 = nowMs();
    int32_t r;
    /* These use a request and its answer, not the frame ring, so they check the other way of
       meeting a dead bridge. */
    FAILS(PCIGRAB_CLIENT_ERR_BRIDGE_GONE, pcigrab_client_get_capture_status(b, &r));
    FAILS(PCIGRAB_CLIENT_ERR_BRIDGE_GONE, pcigrab_client_sim_run_us(b, 1000));
    CHECK(nowMs() - t0 < 1000, "later calls took %lld ms", (long long)(nowMs() - t0));
    int status = 0;
    pcigrab_client_close_wait(c, &status);
    /* A death by signal is reported as 128 plus its number: 128 + 9 = 137 for SIGKILL. */
    CHECK(status == 128 + SIGKILL, "the bridge ended with %d", status);
    printf("bridge killed: next_frame ended in %lld ms with PCIGRAB_CLIENT_ERR_BRIDGE_GONE\n", (long long)took);
}

/* The address is written before the fork, so parent and child hold the same path. The caller must
   wait for the returned process. */
static pid_t startShared(const char *dir, char *address, size_t n)
{
    snprintf(address, n, "%s/bridge.sock", dir);
    pid_t pid = fork();
    CHECK(pid >= 0, "fork");
    if (pid == 0) {
        /* The bridge goes with this test, however the test ends. */
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const char *bridge = getenv("PCIGRAB_BRIDGE");
        /* Returns only if the program could not be started. _exit then ends the child without
           running the parent's exit handlers or flushing its copied output. */
        execl(bridge, bridge, "--serve", "--address", address, "--trace-dir", dir, (char *)NULL);
        _exit(127);
    }
    return pid;
}

/* The fork returns before the bridge listens on its socket, so early attempts may fail and are
   repeated every 20 ms. The deadline is tested after a failed attempt, so at least one is made.
   The caller closes the client. */
static pcigrab_client *attachWithin(const char *address, int ms)
{
    pcigrab_client *c = NULL;
    int64_t end = nowMs() + ms;
    while (pcigrab_client_attach(address, &c) != PCIGRAB_CLIENT_OK) {
        CHECK(nowMs() < end, "no bridge at %s: %s", address, pcigrab_client_last_error());
        usleep(20000);
    }
    return c;
}

/* Looks through the files in dir whose names start with prefix and stops at the first line holding
   text. A file that cannot be opened counts as no match. */
static int traceHas(const char *dir, const char *prefix, const char *text)
{
    DIR *d = opendir(dir);
    CHECK(d != NULL, "open %s", dir);
    int found = 0;
    struct dirent *e;
    while (!found && (e = readdir(d)) != NULL) {
        if (strncmp(e->d_name, prefix, strlen(prefix)) != 0)
            continue;
        char path[4096];
        snprintf(path, sizeof path, "%s/%s", dir, e->d_name);
        FILE *f = fopen(path, "rb");
        char line[1024];
        while (f != NULL && !found && fgets(line, sizeof line, f) != NULL)
            found = strstr(line, text) != NULL;
        if (f != NULL)
            fclose(f);
    }
    closedir(d);
    return found;
}

static void twoClients(const char *address)
{
    /* The first attach gets longer because the bridge may still be starting; once it has
       succeeded, the second needs less. */
    pcigrab_client *a = attachWithin(address, 5000), *b = attachWithin(address, 1000);
    pcigrab_client_board *mine = NULL, *theirs = NULL;
    OK(pcigrab_client_open(a, "sim:1030", &mine));
    FAILS(PCIGRAB_CLIENT_ERR_BUSY, pcigrab_client_open(b, "sim:1030", &theirs));
    CHECK(strstr(pcigrab_client_last_error(), "sim:1030 belongs to another client") != NULL, "message: %s",
          pcigrab_client_last_error());
    /* The same board under its name with an index: sim:1030 and sim:1030:0 share one owner, while
       sim:1030:1 below is a separate board. */
    FAILS(PCIGRAB_CLIENT_ERR_BUSY, pcigrab_client_open(b, "sim:1030:0", &theirs));
    /* The owner itself is refused too, so a board cannot be opened twice through one client. */
    FAILS(PCIGRAB_CLIENT_ERR_BUSY, pcigrab_client_open(a, "sim:1030", &theirs));
    OK(pcigrab_client_open(b, "sim:1030:1", &theirs));
    pcigrab_client_board_close(mine);
    /* No retry here, unlike after a killed client: a board closed by its owner must be free by the
       next open. */
    OK(pcigrab_client_open(b, "sim:1030", &mine));
    pcigrab_client_close(a);
    pcigrab_client_close(b);
    printf("two clients: the second refused with PCIGRAB_CLIENT_ERR_BUSY\n");
}

static void clientKilled(const char *dir, const char *address)
{
    /* Carries one byte from the child once its stream is running, so the parent does not kill it
       too early. */
    int ready[2];
    CHECK(pipe(ready) == 0, "pipe");
    pid_t child = fork();
    CHECK(child >= 0, "fork");
    if (child == 0) {
        pcigrab_client *c = attachWithin(address, 5000);
        streaming(c, "sim:1022");
        char one = 1;
        if (write(ready[1], &one, 1) != 1)
            _exit(1);
        /* Keeps the client and its board open until the signal comes; the child never closes them
           itself. */
        for (;;)
            pause();
    }
    char one = 0;
    CHECK(read(ready[0], &one, 1) == 1, "the client did not get its stream going");
    CHECK(kill(child, SIGKILL) == 0, "kill the client");
    /* Collects the dead child so that it does not stay behind as a zombie. */
    waitpid(child, NULL, 0);
    pcigrab_client *next = attachWithin(address, 1000);
    pcigrab_client_board *b = NULL;
    int64_t t0 = nowMs();
    int s;
    /* The bridge learns of the death on its own time, so busy is accepted for up to 2000 ms. Other
       statuses end the loop and are judged below. */
    while ((s = pcigrab_client_open(next, "sim:1022", &b)) == PCIGRAB_CLIENT_ERR_BUSY && nowMs() - t0 < 2000)
        usleep(10000);
    CHECK(s == PCIGRAB_CLIENT_OK, "the next client: %s (%s)", pcigrab_client_status_name(s),
          pcigrab_client_last_error());
    /* Read only after the open succeeded, when the bridge must have finished with the old owner.
       The prefix picks out the traces of this board type. */
    CHECK(traceHas(dir, "sim-1022-", "StopCapture(") && traceHas(dir, "sim-1022-", "ExitImageBoard("),
          "the dead client's board was not closed: no StopCapture and ExitImageBoard in %s", dir);
    /* The board works for its next owner. */
    pcigrab_client_stream_settings st;
    pcigrab_client_stream_settings_init(&st);
    OK(pcigrab_client_stream_start(b, &st));
    pcigrab_client_frame f;
    OK(pcigrab_client_next_frame(b, 5000, &f));
    OK(pcigrab_client_release(b, &f));
    pcigrab_client_close(next);
    printf("client killed: the bridge closed its board (ExitImageBoard in the trace) and served the next client "
           "after %lld ms\n",
           (long long)(nowMs() - t0));
}

int main(void)
{
    CHECK(getenv("PCIGRAB_BRIDGE") != NULL, "PCIGRAB_BRIDGE names the bridge");
    bridgeKilled();
    /* An array and not a pointer to a literal, because mkdtemp writes the final name over the X's. */
    char dir[] = "/tmp/pcigrab-fault-XXXXXX";
    CHECK(mkdtemp(dir) != NULL, "a private directory");
    char address[4200];
    pid_t bridge = startShared(dir, address, sizeof address);
    twoClients(address);
    clientKilled(dir, address);
    /* The bridge is still alive after all that, and ends cleanly on
     * SIGTERM. */
    int status = 0;
    /* With WNOHANG, 0 means the child is still running; its process id would mean that it had
       already ended. */
    CHECK(waitpid(bridge, &status, WNOHANG) == 0, "the shared bridge has ended");
    kill(bridge, SIGTERM);
    waitpid(bridge, &status, 0);
    /* WIFEXITED tells an orderly exit from a death by the signal itself. */
    CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 0, "the shared bridge ended with status %d", status);
    /* access must fail here: the bridge has to remove its socket file when it ends. */
    CHECK(access(address, F_OK) != 0, "the shared bridge left its socket behind");
    char cmd[4400];
    /* Reached only when the checks have passed; a failed one exits earlier and leaves the traces
       in place. */
    snprintf(cmd, sizeof cmd, "rm -rf '%s'", dir);
    return system(cmd) == 0 ? 0 : 1;
}
