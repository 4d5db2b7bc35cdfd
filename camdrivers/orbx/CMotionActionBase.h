#pragma once

#include <QString>

#include <memory>
#include <vector>

class CHTTP;
class CMemManage;

// The camera side of the motion-window editor: lists, adds, changes and removes a camera's
// motion windows and reads their live motion state. One object per editor; the request
// operations run on one worker, the level reader on another, each on its own client.
class CMotionActionBase
{
public:
    static constexpr int vs_nMaxWnd = 10;
    static constexpr int vs_nEventBufSize = 1024;
    // The editor's video area in pixels.
    static constexpr int vs_nAreaWidth = 360;
    static constexpr int vs_nAreaHeight = 240;

    struct stDef_CamConnection
    {
        QString sIP;
        QString sUser;
        QString sPass; // plain
        int nHttpPort = 0;
    };

    // One window, in pixels of the video area; zero-filled before it is filled.
    struct stDef_MotionWnd
    {
        int nIndex;
        int nLeft;
        int nTop;
        int nRight;
        int nBottom;
        int nSensitivity;
        int nObjectSize;
        char szName[64];
        char szWindowType[64];
    };

    // Frees the object and nulls the holder's pointer (a null object: only the pointer).
    static void s_S_DeleteSelf(CMotionActionBase **pl_ppObj)
    {
        if (pl_ppObj && *pl_ppObj)
            (*pl_ppObj)->m_S_DeleteSelf(pl_ppObj);
        else if (pl_ppObj)
            *pl_ppObj = nullptr;
    }

    virtual void m_S_DeleteSelf(CMotionActionBase **pl_ppHolder) = 0;
    virtual void m_S_ListWnd(const stDef_CamConnection &vl_stConn) = 0;
    virtual void m_S_AddWnd(const stDef_CamConnection &vl_stConn) = 0;
    virtual void m_S_UpdateWnd(stDef_MotionWnd &vl_stWnd) = 0;
    virtual void m_S_RemoveWnd(int vl_nWnd) = 0;
    virtual int m_F_n_GetMotionLevel(CMemManage *pl_objFlags, int &vl_nPause) = 0;

    // Sets up both clients and keeps the connection for update and remove.
    virtual void m_S_SetConnection(const stDef_CamConnection &vl_stConn);
    // The windows of the last list, in the camera's order.
    const std::vector<stDef_MotionWnd> &m_F_r_GetWndList() const { return vm_listWnd; }

    CMotionActionBase(const CMotionActionBase &) = delete;
    CMotionActionBase &operator=(const CMotionActionBase &) = delete;

protected:
    CMotionActionBase();
    virtual ~CMotionActionBase();

    std::unique_ptr<CHTTP> vm_pStreamHttp;
    std::unique_ptr<CHTTP> vm_pRequestHttp;
    std::vector<stDef_MotionWnd> vm_listWnd;
    std::unique_ptr<stDef_CamConnection> vm_pConn;
    int vm_nEventBufSize = vs_nEventBufSize;
    std::unique_ptr<char[]> vm_pEventBuf;
};
