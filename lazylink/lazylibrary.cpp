/*
 * Resolves one lazily linked function. The library is opened once per soname, the function's name
 * is found by its index, and the address is published into the stub's slot. Any failure prints the
 * soname and the dlerror text, then aborts.
 */
#include "lazylink/lazylibrary.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

namespace {

[[noreturn]] void failLazyLibrary(const ZtLazyLibrary &library, const char *what)
{
    const char *detail = dlerror();
    std::fprintf(stderr, "%s %s: %s\n", library.soname, what, detail ? detail : "not found");
    std::fflush(stderr);
    std::abort();
}

void *openedLibrary(const ZtLazyLibrary &library)
{
    static std::mutex mutex;
    static std::map<std::string, void *> opened;
    const std::lock_guard<std::mutex> lock(mutex);
    // One mutex guards the soname map, so concurrent first calls open a library only once.
    void *&handle = opened[library.soname];
    if (!handle) {
        handle = dlopen(library.soname, RTLD_NOW | RTLD_GLOBAL);
        if (!handle)
            failLazyLibrary(library, "could not be opened");
    }
    return handle;
}

} // namespace

extern "C" void *ztLazyResolve(ZtLazyLibrary *library, std::size_t index)
{
    void *handle = openedLibrary(*library);
    void *address = dlsym(handle, library->names + library->nameStart[index]);
    if (!address)
        failLazyLibrary(*library, library->names + library->nameStart[index]);
    // The store uses release ordering through atomic_ref, so threads reading the slot see the
    // address written in full.
    std::atomic_ref<void *>(library->addresses[index]).store(address, std::memory_order_release);
    return address;
}
