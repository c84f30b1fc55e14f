// Owners of what CryptoAPI hands out, in the form of owners_win.h. Its
// handles are numbers, 0 for none.
#pragma once

#include <windows.h>
#include <wincrypt.h>

#include "win/owners_win.h"

struct CryptReleaseContextRelease {
    void operator()(HCRYPTPROV provider) const { CryptReleaseContext(provider, 0); }
};
struct CryptDestroyKeyRelease {
    void operator()(HCRYPTKEY key) const { CryptDestroyKey(key); }
};
struct CryptDestroyHashRelease {
    void operator()(HCRYPTHASH hash) const { CryptDestroyHash(hash); }
};

using UniqueCryptProvider = UniqueOwner<HCRYPTPROV, CryptReleaseContextRelease, 0>;
using UniqueCryptKey = UniqueOwner<HCRYPTKEY, CryptDestroyKeyRelease, 0>;
using UniqueCryptHash = UniqueOwner<HCRYPTHASH, CryptDestroyHashRelease, 0>;
