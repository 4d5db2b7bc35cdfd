// camerastatus: live state of chosen cameras.
#include "base/xml/CXmlObj.h"
#include "global/shm/stDef_DeviceInfo.h"
#include "webworker/cgi/CgiCommands.h"
#include "webworker/cgi/CgiCommon.h"

#include <algorithm>
#include <sstream>

using namespace CgiCommon;

namespace
{
    // Turns the shared device blocks of the cameras listed in the query into one XML element per
    // camera. The handler splits the comma list and drops entries that are empty, out of range,
    // not granted or without a block in use; the group then decides whether all values or just the
    // input or output digits are written. Points and Alarm only read the block and pack it into
    // strings of '0' and '1' in which the position carries the meaning. A list with no usable
    // camera still gets an answer.
    std::string Points(const nsBase::stDef_DeviceInfo *dev, bool outputs)
    {
        const long long n = outputs ? dev->chRecord[0].nDONum.Load() : dev->chRecord[0].nDINum.Load();
        // The stored number is held to 0 to 5, the points each half of byEvent has here: 8 gives
        // five digits, a negative number an empty text.
        const int count = int(std::clamp<long long>(n, 0, 5));
        std::string s;
        // Inputs lie at 0 to 4 and outputs at 5 to 9. Two outputs with byEvent[5] = 0 and
        // byEvent[6] = 1 give "01".
        for (int i = 0; i < count; ++i)
            s += dev->chInfo[0].byEvent[(outputs ? 5 : 0) + i] == 1 ? '1' : '0';
        return s;
    }

    std::string Alarm(const nsBase::stDef_DeviceInfo *dev)
    {
        // Sixteen state bytes are spread over 30 positions: byte 0 to position 0, bytes 1 to 11 to
        // positions 4 to 14, bytes 12 to 15 to positions 16 to 19. The other positions stay '0'.
        std::string s(30, '0');
        const BYTE *a = dev->chInfo[0].byAlarmState;
        s[0] = a[0] ? '1' : '0';
        for (int p = 4; p <= 14; ++p)
            s[size_t(p)] = a[p - 3] ? '1' : '0';
        for (int p = 16; p <= 19; ++p)
            s[size_t(p)] = a[p - 4] ? '1' : '0';
        return s;
    }
}

int g_F_n_Cgi_CameraStatus(CWebContext *pl_pCtx)
{
    if (!pl_pCtx->bHasQuery)
        return vs_nNothing;
    const std::string camera = s_F_s_Query(pl_pCtx, "camera"), group = s_F_s_Query(pl_pCtx, "group");
    if (camera == "Error" && group == "Error")
        return vs_nNothing;
    CXmlObj *sys = s_F_p_System(pl_pCtx);
    CXmlObj doc;
    doc.m_F_b_LoadXML(QStringLiteral("<root></root>"));
    std::istringstream pieces(camera);
    for (std::string piece; std::getline(pieces, piece, ',');)
    {
        if (piece.empty())
            continue;
        const int n = s_F_n_Ranged(piece, 0, 63, true);
        // A camera without the user's grant is left out as a missing one.
        if (n < 0 || !pl_pCtx->m_F_b_MayView(n))
            continue;
        const nsBase::stDef_DeviceInfo *dev = s_F_p_DeviceBlock(n);
        // An HTTP port of 0 marks a block that is not in use.
        if (!dev || dev->wHttpPort.Load() == 0)
            continue;
        const QString path = QString::asprintf("/root/Camera_%d", n);
        const QString di = QString::fromStdString(Points(dev, false)), dout = QString::fromStdString(Points(dev, true));
        if (group == "all")
        {
            const QString alarm = QString::fromStdString(Alarm(dev));
            doc.m_F_b_SetValue(path, QStringLiteral("Enable"), QString::fromStdString(s_F_s_Enable(sys, n)));
            doc.m_F_b_SetValue(path, QStringLiteral("RecordType"), QString::number(dev->byRecordNow));
            doc.m_F_b_SetValue(path, QStringLiteral("DI"), di);
            doc.m_F_b_SetValue(path, QStringLiteral("DO"), dout);
            doc.m_F_b_SetValue(path, QStringLiteral("Alarm"), alarm);
            doc.m_F_b_SetValue(path, QStringLiteral("NetStatus"), s_F_b_Streaming(n, 0) ? QStringLiteral("1") : QStringLiteral("0"));
            doc.m_F_b_SetValue(path, QStringLiteral("EventStatus"), alarm);
            doc.m_F_b_SetValue(path, QStringLiteral("CameraName"), s_F_s_Wide(dev->szName, 64));
        }
        else if (group == "di")
            doc.m_F_b_SetValue(path, QStringLiteral("di"), di);
        else if (group == "do")
            doc.m_F_b_SetValue(path, QStringLiteral("do"), dout);
    }
    return pl_pCtx->m_F_b_XmlAnswer(s_F_s_Envelope("CameraStatus_Respone", doc, false)) ? vs_nDone : vs_nNothing;
}
