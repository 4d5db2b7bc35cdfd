#pragma once

#include "global/env/CLangXML.h"
#include "base/xml/CXmlObj.h"
#include "platform/WinTypes.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>

class QImage;
class CDevice_Base;
class CPlaybackDecVideo;
namespace nsBase
{
    struct stDef_DeviceInfo;
}

// The environment object: the recorder's, over the shared blocks, or the browser controls'
// in process memory; the library being built decides.
#ifdef QX_BROWSER_BUILD
#include "global/browser/CEnvObj_Browser.h"
#else
#include "global/env/CEnvObj_QX.h"
#endif
