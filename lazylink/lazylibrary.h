#pragma once

// A shared library that a program calls through generated stubs instead of linking it: the
// library is opened on the first call of any of its functions, and each function is looked up on
// its own first call. The stubs (written at configure time by zt_link_lazily, lazylink.cmake)
// keep the addresses found; a library that cannot be opened or lacks a function ends the program
// with a message on standard error, as a missing library at start-up would have.

#include <cstddef>
#include <cstdint>

extern "C" {

struct ZtLazyLibrary
{
    const char *soname;
    const char *names;              // the functions' names, each ended by a zero byte
    const std::uint32_t *nameStart; // where each name starts in `names`
    void **addresses;               // filled as the functions are first called
};

// Opens the library if need be and returns function `index`'s address, also stored for the stub.
// Any thread.
void *ztLazyResolve(ZtLazyLibrary *library, std::size_t index);
}
