#include "webworker/CWebContext.h"

#include "base/net/CStdSocket.h"
#include "base/CSFunc.h"

bool CWebContext::m_F_b_Send(const std::string &vl_sData) const
{
    if (!pSocket)
        return false;
    if (vl_sData.empty())
        return true;
    return pSocket->m_F_n_SendSocket(vl_sData.data(), long(vl_sData.size()), 10000) == long(vl_sData.size());
}

bool CWebContext::m_F_b_TextAnswer(const std::string &vl_sBody, const char *pl_szType) const
{
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(vl_sBody.size()) +
                             "\r\nContent-Type: " + pl_szType + "\r\n\r\n";
    if (!m_F_b_Send(head))
    {
        CSFunc::s_S_Debug("CGIProcessProgram Send HttpHeader Error.");
        return false;
    }
    if (!m_F_b_Send(vl_sBody))
    {
        CSFunc::s_S_Debug("CGIProcessProgram Send Data Error.");
        return false;
    }
    return true;
}

std::string CWebContext::s_F_s_Envelope(const std::string &vl_sId, const std::string &vl_sXml, bool vl_bBlanks)
{
    return std::string(vl_bBlanks ? "<XML ID = \"" : "<XML ID=\"") + vl_sId + "\">" + vl_sXml + "</XML>";
}

bool CWebContext::m_F_b_MayView(long long vl_nCamera) const
{
    return vl_nCamera >= 0 && vl_nCamera < 64 && vl_nCamera < sPreview.size() &&
           sPreview.at(qsizetype(vl_nCamera)) == QLatin1Char('1');
}
