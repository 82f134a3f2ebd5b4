/* A library that exports a function of the C++ inside, as the virtual host
 * library did before its version script (razade.dll before its
 * module-definition file): the export check must name it. */
#if defined(_WIN32)
#define PCIGRAB_PROBE_EXPORT __declspec(dllexport)
#else
#define PCIGRAB_PROBE_EXPORT __attribute__((visibility("default")))
#endif

namespace pcigrab::sim {
PCIGRAB_PROBE_EXPORT int leakedInternal()
{
    return 1;
}
} // namespace pcigrab::sim
