/* Preloaded into the program that runs under helgrind: tells helgrind the
 * pthread_t of every thread that pthread_create starts.
 *
 * Debian 12's valgrind 3.19 does not intercept pthread_create in the 32-bit
 * glibc 2.36: its x86 wrapper is bound to the name pthread_create@*, and
 * valgrind reads this glibc's symbols without their versions, so the
 * wrapper is never attached (--trace-redir=yes shows no redirection for
 * it). Helgrind still sees every thread (the clone) with its
 * happens-before edge from the creator, but never learns its pthread_t,
 * and the first pthread_join stops it on an assertion (hg_main.c:5379,
 * "found": the join of a thread it does not know). This wrapper does what helgrind's own
 * would: it brackets the creation, so that glibc's work on the new thread's
 * descriptor and stack is not taken for a race, and the new thread tells
 * helgrind its pthread_t before it runs. Joins are then seen with their
 * happens-before edge from the thread's end, exactly as on a system where
 * the interception works. Outside valgrind the requests do nothing. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <valgrind/helgrind.h>

typedef int (*CreateFn)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);

struct ThreadStart {
    void *(*routine)(void *);
    void *arg;
};

static void *announced(void *p)
{
    struct ThreadStart start = *(struct ThreadStart *)p;
    free(p);
    VALGRIND_DO_CLIENT_REQUEST_STMT(_VG_USERREQ__HG_SET_MY_PTHREAD_T, pthread_self(), 0, 0, 0, 0);
    return start.routine(start.arg);
}

int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*routine)(void *), void *arg)
{
    /* The real one, by the default version the program links against. */
    CreateFn create = (CreateFn)dlvsym(RTLD_NEXT, "pthread_create", "GLIBC_2.34");
    if (create == NULL)
        create = (CreateFn)dlsym(RTLD_NEXT, "pthread_create");
    struct ThreadStart *start = malloc(sizeof *start);
    if (create == NULL || start == NULL) {
        free(start);
        return EAGAIN;
    }
    start->routine = routine;
    start->arg = arg;
    VALGRIND_DO_CLIENT_REQUEST_STMT(_VG_USERREQ__HG_PTHREAD_CREATE_BEGIN, 0, 0, 0, 0, 0);
    int result = create(thread, attr, announced, start);
    VALGRIND_DO_CLIENT_REQUEST_STMT(_VG_USERREQ__HG_PTHREAD_CREATE_END, 0, 0, 0, 0, 0);
    if (result != 0)
        free(start);
    return result;
}
