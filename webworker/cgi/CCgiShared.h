#pragma once

// Small pieces several commands of this folder share: the record folders of the system
// document, the path form of the answers, bounded text copies and the helper program.

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

class CXmlObj;
struct CWebContext;

namespace CCgiShared
{
    // Handler results of the dispatcher.
    inline constexpr int vs_nDone = 5;
    inline constexpr int vs_nNothing = 0;

    // "Path%d" of "/root/RecordPath" for i below "Count", empty values kept in their place.
    QStringList s_F_l_RecordFolders(CXmlObj *pl_pSystem);
    // A path as the answers write it: every separator ("/" or "\") doubled to "//".
    std::string s_F_s_AnswerPath(const std::string &vl_sPath);
    // Sub-folder and file names of a folder, sorted; empty when it cannot be read.
    std::vector<std::string> s_F_v_List(const std::string &vl_sDir, bool vl_bFolders);
    // Leading decimal number of a text ("Error" and other text read 0); saturates.
    long long s_F_n_Number(const std::string &vl_sText);

    // Takes what has arrived on the connection, up to vl_nWant bytes, waiting at most
    // vl_nWaitMs for the first byte; 0 when nothing came (or the peer closed).
    long s_F_n_ReceiveSome(CWebContext &vl_ctx, char *pl_pBuf, long vl_nWant, int vl_nWaitMs);

    // Sends all bytes within vl_nTimeOutMs in all (the connection never blocks longer);
    // false when they could not all be sent in that time (*pl_pSent: how many were).
    bool s_F_b_SendAll(CWebContext &vl_ctx, const char *pl_pData, long vl_nLen, int vl_nTimeOutMs,
                       long *pl_pSent = nullptr);

    // The helper program of the worker (Kiv_HttpCgiHelper beside it).
    std::string s_F_s_HelperPath();
    // Runs the helper and collects its standard output (at most vl_nMaxOut bytes); its exit
    // code, or a negative QxRunCapture result.
    int s_F_n_RunHelper(const std::vector<std::string> &vl_lstArgs, int vl_nTimeOutMs, std::string &pl_sOut,
                        size_t vl_nMaxOut = 1 << 16);
}
