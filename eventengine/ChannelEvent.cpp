/*
 * Builds and owns the event items of one channel from the event XML, and passes start, stop and
 * cancel calls on to them. A subclass's m_F_b_Init checks its arguments, stores context and XML
 * key through m_F_b_Keep, then makes an item for each set whose type it knows. The set readers
 * depend on that stored context, so m_F_b_Keep must succeed first. The item list has no lock here,
 * so it must not change while another thread walks it.
 */
#include "eventengine/ChannelEvent.h"

#include "eventengine/CDeviceEvent.h"
#include "eventengine/CEventEngineEnvObj.h"
#include "eventengine/CEventItem_Cam.h"
#include "eventengine/CEventItem_ExternalIO.h"
#include "eventengine/CEventItem_Local.h"
#include "global/env/CEnvObj.h"

#include <algorithm>

ChannelEvent::~ChannelEvent()
{
    // Items received this channel in their constructors, so they are stopped and deleted while its
    // base fields still exist. The reference hands m_S_DeleteSelf the list slot itself, not a
    // copy.
    for (CEventItem_Base *&item : vm_listItem)
        if (item)
        {
            item->m_F_b_Stop();
            item->m_S_DeleteSelf(&item);
        }
    vm_listItem.clear();
}

void ChannelEvent::m_S_DeleteSelf(ChannelEvent **pl_pSelf)
{
    if (!pl_pSelf)
        return;
    // The caller's pointer is cleared before the delete, so it is already null while the
    // destructor runs. The object must come from new; a pointer that is already null does no harm.
    ChannelEvent *self = *pl_pSelf;
    *pl_pSelf = nullptr;
    delete self;
}

// The items' own results are dropped: true does not mean that each item started, and an empty
// channel gives true as well.
bool ChannelEvent::m_F_b_Start()
{
    for (CEventItem_Base *item : vm_listItem)
        item->m_F_b_Start();
    return true;
}

// The destructor stops the items again, so an item's m_F_b_Stop has to bear a second call.
bool ChannelEvent::m_F_b_Stop()
{
    for (CEventItem_Base *item : vm_listItem)
        item->m_F_b_Stop();
    return true;
}

void ChannelEvent::m_S_CancelAlarm(int vl_nType)
{
    if (vl_nType < 0)
        return;
    for (CEventItem_Base *item : vm_listItem)
        if (item->m_F_n_GetEventType() == vl_nType)
            item->m_F_b_CancelAlarm();
}

CEventItem_Base *ChannelEvent::m_F_p_GetItem(int vl_nIndex) const
{
    // The index counts items made, not XML sets: camera sets of types 0, 5 and 7 give two items,
    // and index 1 is the third set. The channel keeps ownership of the returned item.
    return vl_nIndex >= 0 && vl_nIndex < int(vm_listItem.size()) ? vm_listItem[size_t(vl_nIndex)] : nullptr;
}

bool ChannelEvent::m_F_b_Keep(CDeviceEvent *pl_pParent, CEventEngineEnvObj *pl_pEnv, int vl_nChannel,
                              const QString &vl_sKey)
{
    // Both pointers are used without a test, so callers check them first. The result is false when
    // the engine environment has no CEnvObj.
    vm_pParent = pl_pParent;
    vm_pEngineEnv = pl_pEnv;
    vm_pEnv = pl_pEnv->m_F_p_GetEnvObj();
    vm_nDeviceType = pl_pParent->m_F_n_GetDeviceType();
    vm_nDeviceID = pl_pParent->m_F_n_GetDeviceID();
    vm_nChannelID = vl_nChannel;
    vm_sXMLDeviceKey = vl_sKey;
    return vm_pEnv != nullptr;
}

int ChannelEvent::m_F_n_GetSetCount() const
{
    const LONG n = vm_pEnv->m_F_p_GetEventXML()->m_F_n_GetValueInt(vm_sXMLDeviceKey, QStringLiteral("SetCount"), 0);
    // A negative count becomes 0 and 5000 becomes 1000, which bounds the factory loops whatever
    // the XML holds.
    return int(std::clamp<LONG>(n, 0, vs_nMaxSetCount));
}

int ChannelEvent::m_F_n_GetSetType(int vl_nSet) const
{
    // Set 7 of "/root/D000/C003" is read from "/root/D000/C003/Set007". A missing type gives -1,
    // which no factory accepts, so gaps in the numbering are skipped.
    const QString key = QString::asprintf("%s/Set%03d", vm_sXMLDeviceKey.toUtf8().constData(), vl_nSet);
    return int(vm_pEnv->m_F_p_GetEventXML()->m_F_n_GetValueInt(key, QStringLiteral("Type"), -1));
}

// Call once per object: the list is not cleared first, so a second call would add the items again.
bool ChannelEvent_Cam::m_F_b_Init(CDeviceEvent *pl_pParent, CEventEngineEnvObj *pl_pEnv, int vl_nChannel)
{
    if (!pl_pParent || !pl_pEnv || vl_nChannel < 0 || vl_nChannel > 63)
        return false;
    if (!m_F_b_Keep(pl_pParent, pl_pEnv, vl_nChannel,
                    QString::asprintf("/root/D%03d/C%03d", pl_pParent->m_F_n_GetDeviceID(), vl_nChannel)))
        return false;
    const int count = m_F_n_GetSetCount();
    for (int i = 0; i < count; ++i)
    {
        const int type = m_F_n_GetSetType(i);
        CEventItem_Base *item = nullptr;
        switch (type)
        {
        case 0: item = new CEventItem_CamMotion(this, pl_pEnv); break;
        case 1: case 2: case 3: case 4: item = new CEventItem_CamDI(this, pl_pEnv); break;
        case 6: item = new CEventItem_CamDisconnect(this, pl_pEnv); break;
        case 7: item = new CEventItem_CamSchedule(this, pl_pEnv); break;
        case 8: item = new CEventItem_CamPIR(this, pl_pEnv); break;
        case 9: item = new CEventItem_CamTamper(this, pl_pEnv); break;
        case 10: item = new CEventItem_CamAudioDetect(this, pl_pEnv); break;
        case 12: item = new CEventItem_CamIVS(this, pl_pEnv); break;
        case 13: item = new CEventItem_CamFaceDetection(this, pl_pEnv); break;
        case 14: item = new CEventItem_CamObjectDetection(this, pl_pEnv); break;
        case 15: item = new CEventItem_CamCrossLine(this, pl_pEnv); break;
        case 19:
        {
            // This class is initialised with the set number alone, through its own type, so it is
            // added here and skips the common steps below.
            auto *notify = new CEventItem_CamHttpNotifyEvent(this, pl_pEnv);
            notify->m_F_b_Init(i);
            vm_listItem.push_back(notify);
            continue;
        }
        // An unknown type skips its set without failing the channel.
        default: continue;
        }
        // The item gets the set number, not its list position; the two differ once a set has been
        // skipped.
        item->m_F_b_Init(i, type);
        // Types 1 to 4 share one class and differ by input: type 1 is input 0, type 4 is input 3.
        if (type >= 1 && type <= 4)
            item->m_S_SetInput(type - 1);
        vm_listItem.push_back(item);
    }
    return true;
}

bool ChannelEvent_ExternalIO::m_F_b_Init(CDeviceEvent *pl_pParent, CEventEngineEnvObj *pl_pEnv, int vl_nChannel)
{
    if (!pl_pParent || !pl_pEnv || vl_nChannel < 0)
        return false;
    if (!m_F_b_Keep(pl_pParent, pl_pEnv, vl_nChannel,
                    QString::asprintf("/root/I%03d/C%03d", pl_pParent->m_F_n_GetDeviceID(), vl_nChannel)))
        return false;
    const int count = m_F_n_GetSetCount();
    for (int i = 0; i < count; ++i)
    {
        const int type = m_F_n_GetSetType(i);
        CEventItem_Base *item = nullptr;
        // Type 7 is a schedule here as for cameras, but with a class of its own.
        if (type == 7)
            item = new CEventItem_ExternalSchedule(this, pl_pEnv);
        else if (type == 16)
            item = new CEventItem_ExternalIODI(this, pl_pEnv);
        else
            continue;
        item->m_F_b_Init(i, type);
        if (type == 16)
        {
            // The input number comes from the set's own node, not from the type as for cameras; -1
            // stands for a missing "DINum".
            const QString key = QString::asprintf("%s/Set%03d", vm_sXMLDeviceKey.toUtf8().constData(), i);
            item->m_S_SetInput(int(vm_pEnv->m_F_p_GetEventXML()->m_F_n_GetValueInt(key, QStringLiteral("DINum"), -1)));
        }
        vm_listItem.push_back(item);
    }
    return true;
}

bool ChannelEvent_Local::m_F_b_Init(CDeviceEvent *pl_pParent, CEventEngineEnvObj *pl_pEnv, int vl_nChannel)
{
    if (!pl_pParent || !pl_pEnv)
        return false;
    // The key carries no device number, so the channel alone picks the node: channel 0 reads
    // "/root/Local/C000".
    if (!m_F_b_Keep(pl_pParent, pl_pEnv, vl_nChannel, QString::asprintf("/root/Local/C%03d", vl_nChannel)))
        return false;
    const int count = m_F_n_GetSetCount();
    for (int i = 0; i < count; ++i)
    {
        // Sets of other types are passed over, so the literal 5 below always matches the XML.
        if (m_F_n_GetSetType(i) != 5)
            continue;
        CEventItem_Base *item = new CEventItem_LocalDiskError(this, pl_pEnv);
        item->m_F_b_Init(i, 5);
        vm_listItem.push_back(item);
    }
    return true;
}
