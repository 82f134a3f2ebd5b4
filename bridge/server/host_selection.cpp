/*
 * Keeps the host selection per thread, so sessions on different threads don't disturb each other,
 * while the routed mark is one atomic flag for the process.
 */
#include "server/host_selection.h"

#include <atomic>

namespace pcigrab::bridge {

namespace {

thread_local SelectedHost current = SelectedHost::Virtual;
std::atomic<bool> routed{false};

} // namespace

void selectHost(SelectedHost host)
{
    current = host;
}

SelectedHost selectedHost()
{
    return current;
}

void markImportsRouted()
{
    routed.store(true);
}

bool importsRouted()
{
    return routed.load();
}

} // namespace pcigrab::bridge
