#pragma once
// The archive's file services are the platform base's; archive code names them `fs::`.

#include "platform/FileSystem.h"

namespace archive {
namespace fs = platform;
}  // namespace archive
