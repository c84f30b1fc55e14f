// A function of a system DLL bound by name at run time rather than
// imported. NETSEND_BIND names it once: the pointer's type comes from the
// import it stands for and the string from the same name, taken after the
// headers' own macros have had their say (on 32 bits SetWindowLongPtrW is
// SetWindowLongW, and only that name is exported), so the two cannot
// disagree.
#pragma once

#include <windows.h>

namespace netsend {

// The function `name` of `module` as the type `Proc`; null when the DLL or
// the function is missing.
template <typename Proc>
Proc Bind(HMODULE module, const char* name) {
    return module == nullptr ? nullptr : reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace netsend

#define NETSEND_EXPORT_NAME(Name) #Name
#define NETSEND_BIND(module, Name) ::netsend::Bind<decltype(&Name)>(module, NETSEND_EXPORT_NAME(Name))
