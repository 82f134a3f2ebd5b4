/* What the MSVC-style hosts of the package test take from a C run-time
 * they do not have: the two functions the compiler may call for structure
 * copies and zeroing, and a line to standard error. Included once, by the
 * host's one source file. */
#ifndef PCIGRAB_TEST_MSVC_NO_CRT_H
#define PCIGRAB_TEST_MSVC_NO_CRT_H

#include <stddef.h>
#include <windows.h>

void *memset(void *to, int value, size_t size)
{
    unsigned char *p = to;
    while (size-- > 0)
        *p++ = (unsigned char)value;
    return to;
}

void *memcpy(void *to, const void *from, size_t size)
{
    unsigned char *p = to;
    const unsigned char *q = from;
    while (size-- > 0)
        *p++ = *q++;
    return to;
}

/* Writes text to standard error; 1, for a failure's exit status. */
static int say(const char *text)
{
    DWORD length = 0, written;
    while (text[length] != '\0')
        length++;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, length, &written, NULL);
    return 1;
}

#endif
