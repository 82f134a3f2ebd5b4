/* A shared library opened by name at run time. The only place that knows
 * the platform's loader: dynamic_library_posix.cpp (dlopen, dlsym) here,
 * a LoadLibrary/GetProcAddress twin for Windows. */
#ifndef PCIGRAB_SIM_DYNAMIC_LIBRARY_H
#define PCIGRAB_SIM_DYNAMIC_LIBRARY_H

#include <memory>
#include <string>

namespace pcigrab::sim {

class DynamicLibrary {
  public:
    /* Null, with the loader's message in *error, when it cannot be opened. */
    static std::unique_ptr<DynamicLibrary> open(const std::string &path, std::string *error);
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary &) = delete;
    DynamicLibrary &operator=(const DynamicLibrary &) = delete;

    /* The address of an exported name, or null. */
    void *symbol(const char *name) const;

  private:
    explicit DynamicLibrary(void *handle) : handle_(handle) {}
    void *handle_;
};

} // namespace pcigrab::sim

#endif
