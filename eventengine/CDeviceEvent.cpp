/*
 * Builds the channel events of one event source from the child nodes of its entry in the event
 * XML, and passes start and stop on to them. Each kind's m_F_b_Init checks its arguments, stores
 * them through m_F_b_Keep and lets m_S_AddChannels create one object per numbered child. Init
 * belongs before m_F_b_Start, which only walks the list. The list owns its channels until the
 * destructor.
 */
#include "eventengine/CDeviceEvent.h"

#include "eventengine/CEventEngineEnvObj.h"
#include "eventengine/ChannelEvent.h"
#include "global/env/CEnvObj.h"

#include <QStringList>

namespace
{
    // The channel a child node names by its last three characters; -1 for anything but an
    // element name ending in three digits.
    int ChannelOf(const QString &vl_sName)
    {
        if (vl_sName.size() < 3 || vl_sName.startsWith(QLatin1Char('#')))
            return -1;
        int value = 0;
        // "C012" runs through 0, 1 and 12; a non-digit among the last three characters refuses the
        // name.
        for (qsizetype i = vl_sName.size() - 3; i < vl_sName.size(); ++i)
        {
            const QChar c = vl_sName.at(i);
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return -1;
            value = value * 10 + (c.unicode() - '0');
        }
        return value;
    }
}

CDeviceEvent::~CDeviceEvent()
{
    // Taken by reference, so m_S_DeleteSelf gets the address of the list's own slot.
    for (ChannelEvent *&channel : vm_listChannel)
        if (channel)
            channel->m_S_DeleteSelf(&channel);
    vm_listChannel.clear();
}

bool CDeviceEvent::m_F_b_Start()
{
    for (ChannelEvent *channel : vm_listChannel)
        channel->m_F_b_Start();
    return true;
}

bool CDeviceEvent::m_F_b_Stop()
{
    for (ChannelEvent *channel : vm_listChannel)
        channel->m_F_b_Stop();
    return true;
}

ChannelEvent *CDeviceEvent::m_F_p_GetChannel(int vl_nIndex) const
{
    // The sign is tested before the cast, as a negative index would become a huge size_t.
    return vl_nIndex >= 0 && vl_nIndex < int(vm_listChannel.size()) ? vm_listChannel[size_t(vl_nIndex)] : nullptr;
}

bool CDeviceEvent::m_F_b_Keep(CEventEngine *pl_pEngine, CEventEngineEnvObj *pl_pEnv, int vl_nNumber)
{
    vm_pEngine = pl_pEngine;
    vm_pEngineEnv = pl_pEnv;
    vm_pEnv = pl_pEnv->m_F_p_GetEnvObj();
    vm_nDeviceID = vl_nNumber;
    // m_S_AddChannels dereferences vm_pEnv, so the callers stop on false.
    return vm_pEnv != nullptr;
}

template <class TChannel>
void CDeviceEvent::m_S_AddChannels(const char *pl_szNodeKey)
{
    QStringList names;
    vm_pEnv->m_F_p_GetEventXML()->m_F_n_GetChildKey(QString::fromUtf8(pl_szNodeKey), names);
    for (const QString &name : names)
    {
        const int channel = ChannelOf(name);
        if (channel < 0)
            continue;
        ChannelEvent *event = new TChannel();
        event->m_F_b_Init(this, vm_pEngineEnv, channel);
        // The index follows the order of the nodes, not the channel number: if C002 is the only
        // child, index 0 holds channel 2.
        vm_listChannel.push_back(event);
    }
}

bool CDeviceEvent_Cam::m_F_b_Init(CEventEngine *pl_pEngine, CEventEngineEnvObj *pl_pEnv, int vl_nNumber)
{
    if (!pl_pEngine || !pl_pEnv || vl_nNumber < 0 || vl_nNumber > 64)
        return false;
    if (!m_F_b_Keep(pl_pEngine, pl_pEnv, vl_nNumber))
        return false;
    // Camera 7 reads "/root/D007". The temporary byte array lives until the call returns.
    m_S_AddChannels<ChannelEvent_Cam>(QString::asprintf("/root/D%03d", vl_nNumber).toUtf8().constData());
    return true;
}

bool CDeviceEvent_ExternalIO::m_F_b_Init(CEventEngine *pl_pEngine, CEventEngineEnvObj *pl_pEnv, int vl_nNumber)
{
    if (!pl_pEngine || !pl_pEnv || vl_nNumber < 0 || vl_nNumber > 99)
        return false;
    if (!m_F_b_Keep(pl_pEngine, pl_pEnv, vl_nNumber))
        return false;
    m_S_AddChannels<ChannelEvent_ExternalIO>(QString::asprintf("/root/I%03d", vl_nNumber).toUtf8().constData());
    return true;
}

bool CDeviceEvent_Local::m_F_b_Init(CEventEngine *pl_pEngine, CEventEngineEnvObj *pl_pEnv, int)
{
    if (!pl_pEngine || !pl_pEnv)
        return false;
    // The device ID is -1 whatever number the caller passes.
    if (!m_F_b_Keep(pl_pEngine, pl_pEnv, -1))
        return false;
    m_S_AddChannels<ChannelEvent_Local>("/root/Local");
    return true;
}
