#pragma once
// How paths built from archive texts are shown and used on this platform.

#include <algorithm>

#include "rtl/Text.h"

namespace archive {

// The archive's folder delimiter is "\"; off Windows it becomes "/" in every path we report
// or hand to the system.
inline rtl::String displayPath(rtl::String path) {
#ifndef _WIN32
    std::replace(path.begin(), path.end(), u'\\', u'/');
#endif
    return path;
}

}  // namespace archive
