/* Shows that helgrind sees races and joins in this setting: `shared` is
 * written by the thread and by the main thread with nothing between them
 * (helgrind must report writeShared), `handedOver` is written by the thread
 * before it ends and read after the join (helgrind must not report
 * readHandedOver). */
#include <cstdio>
#include <thread>

int shared;
int handedOver;

__attribute__((noinline)) void writeShared(int value)
{
    shared = value;
}

__attribute__((noinline)) int readHandedOver()
{
    return handedOver;
}

int main()
{
    std::thread thread([] {
        writeShared(1);
        handedOver = 2;
    });
    writeShared(3);
    thread.join();
    std::printf("%d %d\n", shared, readHandedOver());
    return 0;
}
