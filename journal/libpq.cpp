/*
 * Opens the client library with dlopen on demand, fills a table of function pointers through dlsym
 * and returns that table. The outcome, success or failure, stays in one process-wide Loader, so a
 * failed load is reported again, not retried, until the file name changes. After a success,
 * callers get the table through an atomic pointer without the mutex, unless a test seam supplies
 * the name.
 */
#include "journal/libpq.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>

#include "journal/seams.h"

namespace journal::detail {

namespace {

struct Loader {
    std::mutex mutex;
    bool tried = false;
    void* handle = nullptr;
    LibPq functions;
    LibPqFailure failure;
    std::string file = kLibPqFile;
    std::atomic<const LibPq*> loaded{nullptr}; // set once loaded: no lock per call
};

Loader& TheLoader() {
    static Loader loader;
    return loader;
}

} // namespace

const LibPq* LoadLibPq(LibPqFailure* failure) {
    Loader& l = TheLoader();
    if (!seams::LibPqFile)
        if (const LibPq* f = l.loaded.load(std::memory_order_acquire)) return f;
    const std::lock_guard lock(l.mutex);
    if (const std::string file = seams::LibPqFile ? seams::LibPqFile() : kLibPqFile;
        file != l.file) {
        // Another file from now on. The old handle stays open: functions
        // taken from it may still be held.
        l.tried = false;
        l.loaded.store(nullptr, std::memory_order_release);
        l.handle = nullptr;
        l.functions = LibPq{};
        l.failure = {};
        l.file = file;
    }
    if (!l.tried) {
        l.tried = true;
        // RTLD_NOW makes an unresolved symbol fail here, where the reason can be reported, not at
        // a later call.
        l.handle = dlopen(l.file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!l.handle) {
            const char* e = dlerror();
            l.failure.loaderSays = e ? e : l.file;
        } else {
            LibPq f;
            std::string missing;
#define HIVE_LIBPQ_RESOLVE(name)                                                                   \
    f.name = reinterpret_cast<decltype(f.name)>(dlsym(l.handle, #name));                           \
    if (!f.name && missing.empty()) missing = #name;
            HIVE_LIBPQ_FUNCTIONS(HIVE_LIBPQ_RESOLVE)
#undef HIVE_LIBPQ_RESOLVE
            if (missing.empty()) {
                l.functions = f;
                // Published only after the table is filled: the release pairs with the acquire
                // load above, so a caller without the lock sees complete pointers.
                l.loaded.store(&l.functions, std::memory_order_release);
            } else {
                l.failure.lacks = missing;
                // The partial table is a local that nobody was given, so no caller holds pointers
                // into the closed library.
                dlclose(l.handle);
                l.handle = nullptr;
            }
        }
    }
    if (!l.handle && failure) *failure = l.failure;
    return l.handle ? &l.functions : nullptr;
}

} // namespace journal::detail
