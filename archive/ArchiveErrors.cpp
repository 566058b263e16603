/*
 * Builds the message for each archive error. The open and create errors put the expanded file name
 * and the system text into fixed German templates, and the stream and memory errors use fixed
 * texts. ECompressionError keeps the zlib code along with its text from zlibResultText, and
 * EUnsafeEntryPath keeps the entry path for callers as well as placing it in the message.
 */
#include "archive/ArchiveErrors.h"

#include <zlib.h>

namespace archive {

EFOpenError::EFOpenError(const String& expandedName, const String& systemText)
    : EStreamError(rtl::format(u"Datei %s kann nicht ge\u00f6ffnet werden. %s",
                               {expandedName, systemText})) {}

EFCreateError::EFCreateError(const String& expandedName, const String& systemText)
    : EStreamError(rtl::format(u"Datei \"%s\" kann nicht erstellt werden. %s",
                               {expandedName, systemText})) {}

EReadError::EReadError() : EStreamError(u"Stream-Lesefehler") {}

EWriteError::EWriteError() : EStreamError(u"Stream-Schreibfehler") {}

EOutOfMemory::EOutOfMemory() : rtl::Exception(u"Zu wenig Arbeitsspeicher") {}

ECompressionError::ECompressionError(int zlibResult)
    : rtl::Exception(zlibResultText(zlibResult)), zlibResult_(zlibResult) {}

EUnsafeEntryPath::EUnsafeEntryPath(const String& relativePath, const String& reason)
    : rtl::Exception(
          rtl::format(u"Unzul\u00e4ssiger Pfad im Archiv: \"%s\" (%s)", {relativePath, reason})),
      relativePath_(relativePath) {}

// Nonnegative results such as Z_OK (0) also reach the default case and give "zLib returned:
// unknown error (0)".
String zlibResultText(int zlibResult) {
    switch (zlibResult) {
        case Z_ERRNO:
            return u"zlib returned: ERRNO";
        case Z_STREAM_ERROR:
            return u"zlib returned: Stream error";
        case Z_DATA_ERROR:
            return u"zlib returned: data error";
        case Z_MEM_ERROR:
            return u"zlib returned: memory error";
        case Z_BUF_ERROR:
            return u"zlib returned: buffer error";
        case Z_VERSION_ERROR:
            return u"zlib returned: version error";
        case Z_NEED_DICT:
            return u"zlib returned: need dictionary";
        default:
            break;
    }
    // Each ASCII digit or minus sign becomes one character of the String, so -7 gives "zLib
    // returned: unknown error (-7)".
    const std::string number = std::to_string(zlibResult);
    return u"zLib returned: unknown error (" + String(number.begin(), number.end()) + u")";
}

}  // namespace archive
