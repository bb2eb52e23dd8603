// SPDX-License-Identifier: Apache-2.0
// Component services: per-thread initialisation, the registry of our own classes, object
// creation by class id, and task memory.
#pragma once

#include <cstddef>
#include <functional>

#include "platform/com/Unknown.h"

constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHResult(0x80040154u);
constexpr HRESULT CO_E_NOTINITIALIZED = MakeHResult(0x800401F0u);
constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHResult(0x80040110u);

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
constexpr DWORD CLSCTX_ALL =
    CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

// Counted per thread: S_OK on the first call of a thread, S_FALSE on later ones.
HRESULT CoInitialize(void* reserved);
// Balances one CoInitialize of the calling thread; extra calls are ignored.
void CoUninitialize();

// Creates a new object of a registered class, returning the interface iid with one reference.
// Fails with CO_E_NOTINITIALIZED on a thread without CoInitialize, REGDB_E_CLASSNOTREG for an
// unknown class or a context without an in-process server, CLASS_E_NOAGGREGATION when outer is
// set (no class of ours supports aggregation).
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsContext, REFIID iid, void** ppv);

// Makes an object and hands out interface iid with one reference.
using ComClassFactory = std::function<HRESULT(REFIID iid, void** ppv)>;
// Registering a class again replaces its factory; always S_OK (E_POINTER for an empty factory).
HRESULT RegisterComClass(REFCLSID clsid, ComClassFactory create);
// Forgets a class: its creation fails with REGDB_E_CLASSNOTREG again.
void UnregisterComClass(REFCLSID clsid);
bool IsComClassRegistered(REFCLSID clsid);
// The factory registered for clsid, or an empty one.
ComClassFactory RegisteredComClass(REFCLSID clsid);

// Heap blocks that cross interface boundaries (pin ids, format blocks, enumerated media types).
void* CoTaskMemAlloc(std::size_t bytes);
void CoTaskMemFree(void* block);
