/* A board on a host library with the five host operations alone, through
 * the bridge: the names are checked, the record holds what the name says,
 * the exports run through the driver on that library, and what only the
 * virtual board has is refused. The accesses the library records are in
 * the file $PCIGRAB_TEST_HOST_LOG; this program puts a mark line there
 * before and after each call, for host_library.sh to read between. */
#include <string.h>

#include "check.h"

static const char *logPath;

static void mark(const char *text)
{
    FILE *f = fopen(logPath, "ab");
    CHECK(f != NULL, "the log %s cannot be opened", logPath);
    fprintf(f, "# %s\n", text);
    fclose(f);
}

static void refusedName(pcigrab_client *c, const char *name, const char *says)
{
    pcigrab_client_board *b = NULL;
    FAILS(PCIGRAB_CLIENT_ERR_NO_BOARD, pcigrab_client_open(c, name, &b));
    CHECK(b == NULL, "a board for %s", name);
    CHECK(strstr(pcigrab_client_last_error(), says) != NULL, "%s: %s", name, pcigrab_client_last_error());
}

int main(int argc, char **argv)
{
    CHECK(argc == 2, "usage: host_library_test host:<PCI location>:<type>");
    logPath = getenv("PCIGRAB_TEST_HOST_LOG");
    CHECK(logPath != NULL && logPath[0] != '\0', "no PCIGRAB_TEST_HOST_LOG");
    pcigrab_client *c = NULL;
    OK(pcigrab_client_start(NULL, &c));

    char names[256];
    size_t needed = 0;
    OK(pcigrab_client_list_boards(c, names, sizeof names, &needed));
    CHECK(names[0] == '\0', "boards listed: %s", names);
    refusedName(c, "sim:1030", "without the virtual board");
    refusedName(c, "host:0000:03:0e.1:1030", "must be 0");
    refusedName(c, "host:0001:03:0e.0:1030", "must be 0");
    refusedName(c, "host:0000:03:20.0:1030", "host:<PCI location>:<type>");
    refusedName(c, "host:0000:03:0e.0:1031", "host:<PCI location>:<type>");
    refusedName(c, "host:0000:03:0e.0:01030", "host:<PCI location>:<type>");
    refusedName(c, "host:0000:03:0e.0", "host:<PCI location>:<type>");
    refusedName(c, "host:../../x:1030", "host:<PCI location>:<type>");

    pcigrab_client_board *b = NULL;
    OK(pcigrab_client_open(c, argv[1], &b));
    int64_t v = 0;
    OK(pcigrab_client_get_field(b, "boardType", &v));
    CHECK(v == 1030, "boardType %lld", (long long)v);
    OK(pcigrab_client_get_field(b, "pciLocation", &v));
    CHECK(v == (3 << 5 | 0x0e), "pciLocation 0x%llx", (long long)v);
    OK(pcigrab_client_get_field(b, "memoryBase", &v));
    CHECK(v == 0, "memoryBase 0x%llx", (long long)v);

    int32_t r = 0;
    mark("InitImageBoard");
    OK(pcigrab_client_init_image_board(b, &r));
    mark("done");
    CHECK(r == 1, "InitImageBoard gave %d", r);
    OK(pcigrab_client_get_field(b, "sourceRect.right", &v));
    CHECK(v == 768, "sourceRect.right %lld", (long long)v);

    mark("SetVideoParam 7 1");
    OK(pcigrab_client_set_video_param(b, 7, 1, &r));
    mark("done");
    CHECK(r == 0, "SetVideoParam(7, 1) gave %d, not the standard before (0)", r);
    OK(pcigrab_client_get_field(b, "videoParam[7]", &v));
    CHECK(v == 1, "videoParam[7] %lld", (long long)v);

    pcigrab_client_stream_settings s;
    pcigrab_client_stream_settings_init(&s);
    mark("StreamStart");
    FAILS(PCIGRAB_CLIENT_ERR_UNSUPPORTED, pcigrab_client_stream_start(b, &s));
    mark("done");
    CHECK(strstr(pcigrab_client_last_error(), "unsupported on a host library without the virtual board") != NULL,
          "stream: %s", pcigrab_client_last_error());
    FAILS(PCIGRAB_CLIENT_ERR_UNSUPPORTED, pcigrab_client_sim_run_us(b, 1000));

    mark("ExitImageBoard");
    OK(pcigrab_client_exit_image_board(b, &r));
    mark("done");
    CHECK(r == 1, "ExitImageBoard gave %d", r);

    int status = -1;
    pcigrab_client_close_wait(c, &status);
    CHECK(status == 0, "the bridge ended with %d", status);
    printf("host library: ok\n");
    return 0;
}
