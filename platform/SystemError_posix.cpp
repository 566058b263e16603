#include <errno.h>
#include <string.h>

#include "platform/SystemError.h"

namespace platform {

String systemErrorText(unsigned long code) {
    // A lock held by someone else reads as the sharing violation it stands for.
    if (code == EWOULDBLOCK)
        return u"The process cannot access the file because it is being used by another "
               u"process.";
    return rtl::fromUtf8(strerror(static_cast<int>(code)));
}

String lastErrorText() {
    return systemErrorText(errno);
}

}  // namespace platform
