// ORBX camera answers read by the motion-window operations (the window list and one event
// part) and the web set-up's picture answer.

#include "camdrivers/orbx/CCam_ORBX_V6.h"
#include "camdrivers/orbx/CMotionAction_ORBX.h"
#include "camdrivers/orbx/COrbxQuery.h"

#include <cstdlib>
#include <cstring>

// Gives one text to the window list parser, the level parser and the picture path builder. Windows
// that parse go on into an update path, so camera text is followed until it becomes part of a new
// request.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    for (CMotionActionBase::stDef_MotionWnd w : CMotionAction_ORBX::s_F_list_ParseList(text))
    {
        // memchr looks for the terminator inside each array, so a name that fills its array
        // without a zero aborts before the path is built from it.
        if (w.nIndex < 0 || w.nIndex > 9 || !memchr(w.szName, 0, sizeof(w.szName)) ||
            !memchr(w.szWindowType, 0, sizeof(w.szWindowType)))
            std::abort();
        const QByteArray path = CMotionAction_ORBX::s_F_a_UpdatePath(w);
        // A space or line break would end the path early in an HTTP request line, and '#' would
        // start a fragment.
        if (path.contains('#') || path.contains('\n') || path.contains('\r') || path.contains(' '))
            std::abort();
    }
    unsigned char flags[10] = {};
    // Entries the parser leaves alone keep the zero set above, so all ten can be checked for 0 or
    // 1.
    CMotionAction_ORBX::s_S_ParseLevels(text.constData(), size_t(text.size()), flags);
    for (unsigned char f : flags)
        if (f > 1)
            std::abort();
    const QByteArray picture = CCam_ORBX_V6::s_F_a_PicturePath(QString::fromLocal8Bit(text));
    if (picture.contains('#') || picture.contains('\n') || picture.contains('\r'))
        std::abort();
    return 0;
}
