/* The host contract tests run the driver on two hosts in one program: the
 * five host operations and the system tick of this executable go to the
 * host of the moment, the virtual host or the VFIO host. The driver,
 * loaded by name, binds its imports to these. */
#ifndef PCIGRAB_TESTS_VFIO_HOST_DISPATCH_H
#define PCIGRAB_TESTS_VFIO_HOST_DISPATCH_H

#include <atomic>

namespace vfiotest {

enum class HostKind { Virtual, Vfio };

extern std::atomic<HostKind> currentHost;

} // namespace vfiotest

#endif
