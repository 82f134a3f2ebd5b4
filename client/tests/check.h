/* What the 64-bit C tests share: a failed check prints where and why and
 * ends the program with status 1. */
#ifndef PCIGRAB_CLIENT_TEST_CHECK_H
#define PCIGRAB_CLIENT_TEST_CHECK_H

#include <stdio.h>
#include <stdlib.h>

#include "pcigrab/client.h"

/* Turns a failed condition into a message on stderr and the end of the process; in a forked child
   only the child ends. OK and FAILS build on CHECK: they run the call once, keep its status in a
   local, and read the library's last error only after the call, when it belongs to that failure.
   The do-while form makes each macro one statement, usable in an if without braces. CHECK needs a
   format string after the condition. FAILS evaluates its expected status again when it prints, so
   that argument should have no side effects. */
#define CHECK(cond, ...)                                                                                               \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            fprintf(stderr, "%s:%d: check failed: %s: ", __FILE__, __LINE__, #cond);                                   \
            fprintf(stderr, __VA_ARGS__);                                                                              \
            fprintf(stderr, "\n");                                                                                     \
            exit(1);                                                                                                   \
        }                                                                                                              \
    } while (0)

/* A call that must succeed. */
#define OK(call)                                                                                                       \
    do {                                                                                                               \
        int ok_status_ = (call);                                                                                       \
        CHECK(ok_status_ == PCIGRAB_CLIENT_OK, "%s: %s", pcigrab_client_status_name(ok_status_),                       \
              pcigrab_client_last_error());                                                                            \
    } while (0)

/* A call that must fail with this status. */
#define FAILS(status, call)                                                                                            \
    do {                                                                                                               \
        int fails_status_ = (call);                                                                                    \
        CHECK(fails_status_ == (status), "expected %s, got %s (%s)", pcigrab_client_status_name(status),               \
              pcigrab_client_status_name(fails_status_), pcigrab_client_last_error());                                 \
    } while (0)

#endif
