// SPDX-License-Identifier: Apache-2.0
#include "platform/com/ComRuntime.h"

#include <cstdlib>
#include <map>
#include <mutex>

namespace {

// Orders identifiers by their raw bytes, which gives std::map a strict ordering; the order means
// nothing beyond lookup.
struct GuidLess {
    bool operator()(const GUID& a, const GUID& b) const {
        return std::memcmp(&a, &b, sizeof(GUID)) < 0;
    }
};

// One process-wide table from class identifier to factory; every read and write takes its mutex.
struct Registry {
    std::mutex mutex;
    std::map<CLSID, ComClassFactory, GuidLess> classes;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

// Counted per thread: a thread that never called CoInitialize cannot create objects, even when
// another thread has.
thread_local int initCount = 0;

}  // namespace

// The first call on a thread answers S_OK and later ones S_FALSE; each call needs its own
// CoUninitialize.
HRESULT CoInitialize(void* /*reserved*/) {
    return initCount++ == 0 ? S_OK : S_FALSE;
}

// Calls beyond the count are ignored, so the count never goes below 0.
void CoUninitialize() {
    if (initCount > 0)
        --initCount;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsContext, REFIID iid,
                         void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (initCount == 0)
        return CO_E_NOTINITIALIZED;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    if ((clsContext & CLSCTX_INPROC) == 0)
        return REGDB_E_CLASSNOTREG;
    // The factory is copied out under the lock and called after the lock is released, so a factory
    // that itself creates or registers classes does not block on the mutex.
    ComClassFactory create = nullptr;
    {
        Registry& registry = TheRegistry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        auto found = registry.classes.find(clsid);
        if (found == registry.classes.end())
            return REGDB_E_CLASSNOTREG;
        create = found->second;
    }
    return create(iid, ppv);
}

HRESULT RegisterComClass(REFCLSID clsid, ComClassFactory create) {
    if (!create)
        return E_POINTER;
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    // Registering an identifier again replaces its earlier factory.
    registry.classes[clsid] = create;
    return S_OK;
}

void UnregisterComClass(REFCLSID clsid) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.classes.erase(clsid);
}

ComClassFactory RegisteredComClass(REFCLSID clsid) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto found = registry.classes.find(clsid);
    return found == registry.classes.end() ? ComClassFactory{} : found->second;
}

bool IsComClassRegistered(REFCLSID clsid) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    return registry.classes.count(clsid) != 0;
}

void* CoTaskMemAlloc(std::size_t bytes) {
    // A zero-byte request still yields a distinct block, as callers test for null.
    return std::malloc(bytes == 0 ? 1 : bytes);
}

void CoTaskMemFree(void* block) {
    std::free(block);
}
