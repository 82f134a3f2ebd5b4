/* A shared library opened by name at run time. The only place that knows
 * the platform's loader: dynamic_library_posix.cpp (dlopen, dlsym) here,
 * a LoadLibrary/GetProcAddress twin for Windows. */
#ifndef PCIGRAB_SIM_DYNAMIC_LIBRARY_H
#define PCIGRAB_SIM_DYNAMIC_LIBRARY_H

#include <cstddef>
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
    /* The loader's handle (an HMODULE on Windows). */
    void *handle() const { return handle_; }

  private:
    explicit DynamicLibrary(void *handle) : handle_(handle) {}
    void *handle_;
};

#if defined(_WIN32)
/* A function a module imports from a system DLL, and what to call instead. */
struct ImportBinding {
    const char *dll;  /* "kernel32.dll", matched without case */
    const char *name; /* imported by this name */
    void *function;   /* of the same calling convention and arguments */
};

/* Rewrites the import address table of a loaded module: each of its
 * imports named in bindings then calls the function given, as a test
 * harness binds a DLL to stand-ins. Calls already bound stay bound; the
 * number of entries bound, or -1 when the module's table cannot be
 * written. */
int bindImports(void *module, const ImportBinding *bindings, size_t count);
#endif

} // namespace pcigrab::sim

#endif
