/* The six Windows services the driver uses, on a real Linux system: heap
 * blocks, an unnamed mutex object, a rectangle setter and a monotonic
 * millisecond tick. For Linux hosts other than the virtual board. */
#include <pthread.h>
#include <time.h>

#include <cstdlib>
#include <cstring>

#include "pcigrab/host.h"

namespace {

constexpr uint32_t kZeroInit = 0x40;

struct MutexObject {
    pthread_mutex_t mutex;
};

} // namespace

extern "C" {

PCIGRAB_HOST_API void *GlobalAlloc(uint32_t flags, uint32_t bytes)
{
    void *mem = std::malloc(bytes == 0 ? 1 : bytes);
    if (mem != nullptr && (flags & kZeroInit))
        std::memset(mem, 0, bytes);
    return mem;
}

PCIGRAB_HOST_API void *GlobalFree(void *mem)
{
    std::free(mem);
    return nullptr;
}

PCIGRAB_HOST_API void *CreateMutexA(void *, int32_t initialOwner, const char *)
{
    auto *object = static_cast<MutexObject *>(std::malloc(sizeof(MutexObject)));
    if (object == nullptr)
        return nullptr;
    pthread_mutex_init(&object->mutex, nullptr);
    if (initialOwner)
        pthread_mutex_lock(&object->mutex);
    return object;
}

PCIGRAB_HOST_API int32_t CloseHandle(void *handle)
{
    if (handle == nullptr)
        return 0;
    auto *object = static_cast<MutexObject *>(handle);
    pthread_mutex_destroy(&object->mutex);
    std::free(object);
    return 1;
}

PCIGRAB_HOST_API int32_t SetRect(Rect *rect, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    if (rect == nullptr)
        return 0;
    *rect = Rect{left, top, right, bottom};
    return 1;
}

PCIGRAB_HOST_API uint32_t GetTickCount(void)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                                 static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

} // extern "C"
