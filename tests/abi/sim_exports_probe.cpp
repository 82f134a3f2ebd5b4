/* A library that exports a function of the C++ inside, as the virtual host
 * library did before its version script: the export check must name it. */
namespace pcigrab::sim {
__attribute__((visibility("default"))) int leakedInternal()
{
    return 1;
}
} // namespace pcigrab::sim
