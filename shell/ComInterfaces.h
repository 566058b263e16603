#pragma once
// Asking a COM object for an interface the caller cannot do without.

#include "platform/WinHandles.h"
#include "shell/ShellErrors.h"

namespace shell {

// The object's interface J; an object without it (or an empty pointer) raises
// EInterfaceNotSupported.
template <class J, class I>
platform::ComPtr<J> requireInterface(const platform::ComPtr<I>& object) {
    platform::ComPtr<J> result = object.template query<J>();
    if (!result) throw EInterfaceNotSupported();
    return result;
}

}  // namespace shell
