// AddressSanitizer's settings for every fuzz target (the environment's ASAN_OPTIONS still override
// them). A freed block stays unusable while the 16 MB freed after it have not yet pushed it out of
// the quarantine: far more than one run frees, so a use after free within a run is still caught,
// and the memory a run gets back is memory recently used rather than fresh pages. With the default
// of 256 MB the hub-link targets spent more time on page faults than on the code they test.
extern "C" const char *__asan_default_options()
{
    return "quarantine_size_mb=16";
}
