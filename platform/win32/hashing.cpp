// SHA-256 through CNG. bcrypt.dll is loaded on the first digest, not at
// start: the window must start without it, and an update computes one
// digest, for its history. It comes from the system folder only (a library
// of that name beside the program must never be loaded into it), and stays.
// The hash is made in steps (create, data, finish) rather than with
// BCryptHash, which Windows 7 and 8 lack.
#include "platform/hashing.h"
#include "platform/kernel.h"

#include <windows.h>

namespace platform {
namespace {

// windows.h makes STATUS_NOT_FOUND a macro of its own type.
constexpr NtStatus NotFoundStatus = static_cast<NtStatus>(0xC0000225u);

using OpenProvider = LONG(WINAPI*)(void**, LPCWSTR, LPCWSTR, ULONG);
using CreateHash = LONG(WINAPI*)(void*, void**, PUCHAR, ULONG, PUCHAR, ULONG, ULONG);
using HashData = LONG(WINAPI*)(void*, PUCHAR, ULONG, ULONG);
using FinishHash = LONG(WINAPI*)(void*, PUCHAR, ULONG, ULONG);
using DestroyHash = LONG(WINAPI*)(void*);
using CloseProvider = LONG(WINAPI*)(void*, ULONG);

struct Cng {
    OpenProvider open;
    CreateHash create;
    HashData data;
    FinishHash finish;
    DestroyHash destroy;
    CloseProvider close;
};

// Filled once, under the lock, by whichever card's thread needs it first.
Lock cngLock{};
bool cngTried = false;
Cng cng{};

template <typename Function>
Function Find(HMODULE library, const char* name) {
    FARPROC found = ::GetProcAddress(library, name);
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}

const Cng* TheCng() {
    AcquireSRWLockExclusive(&cngLock);
    if (!cngTried) {
        cngTried = true;
        HMODULE library = ::LoadLibraryExW(L"bcrypt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (library != nullptr) {
            Cng found{Find<OpenProvider>(library, "BCryptOpenAlgorithmProvider"),
                      Find<CreateHash>(library, "BCryptCreateHash"),
                      Find<HashData>(library, "BCryptHashData"),
                      Find<FinishHash>(library, "BCryptFinishHash"),
                      Find<DestroyHash>(library, "BCryptDestroyHash"),
                      Find<CloseProvider>(library, "BCryptCloseAlgorithmProvider")};
            bool whole = found.open != nullptr && found.create != nullptr && found.data != nullptr &&
                         found.finish != nullptr && found.destroy != nullptr && found.close != nullptr;
            if (whole) cng = found;
        }
    }
    const Cng* loaded = cng.open != nullptr ? &cng : nullptr;
    ReleaseSRWLockExclusive(&cngLock);
    return loaded;
}

}  // namespace

NtStatus BCryptOpenAlgorithmProvider(Handle* algorithm, const char16_t* algorithmId, const char16_t* implementation,
                                     uint32_t flags) {
    const Cng* loaded = TheCng();
    if (loaded == nullptr) return NotFoundStatus;
    return loaded->open(algorithm, reinterpret_cast<LPCWSTR>(algorithmId), reinterpret_cast<LPCWSTR>(implementation),
                        flags);
}

// The provider was opened, so the library is there for the rest.
NtStatus BCryptCreateHash(Handle algorithm, Handle* hash, uint8_t* hashObject, uint32_t hashObjectSize, uint8_t* secret,
                          uint32_t secretSize, uint32_t flags) {
    return TheCng()->create(algorithm, hash, hashObject, hashObjectSize, secret, secretSize, flags);
}

NtStatus BCryptHashData(Handle hash, const uint8_t* input, uint32_t inputSize, uint32_t flags) {
    return TheCng()->data(hash, const_cast<PUCHAR>(input), inputSize, flags);
}

NtStatus BCryptFinishHash(Handle hash, uint8_t* output, uint32_t outputSize, uint32_t flags) {
    return TheCng()->finish(hash, output, outputSize, flags);
}

NtStatus BCryptDestroyHash(Handle hash) { return TheCng()->destroy(hash); }

NtStatus BCryptCloseAlgorithmProvider(Handle algorithm, uint32_t flags) { return TheCng()->close(algorithm, flags); }

}  // namespace platform
