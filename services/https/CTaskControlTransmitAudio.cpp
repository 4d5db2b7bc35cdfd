/*
 * Feeds the chunked body of a POST to the camera's audio sender while it is still arriving. The
 * run checks the camera, audio type and user's right, starts the sender, then alternates between
 * cutting chunks from the body buffer and reading more from TLS. The zero-size chunk ends the loop
 * and brings the 200 answer. Reset and destruction stop the sender.
 */
#include "services/https/CTaskControlTransmitAudio.h"

#include "services/https/CHttpsConfig.h"
#include "services/https/CHttpsHead.h"
#include "services/https/CTlsIo.h"

#include <cstdlib>

CTaskControlTransmitAudio::~CTaskControlTransmitAudio() { vm_objAudio.m_S_Stop(); }

void CTaskControlTransmitAudio::m_S_Reset()
{
    vm_objAudio.m_S_Stop();
    CTaskBase::m_S_Reset();
}

// Cuts one whole chunk off the front of the body: 1 when taken, 0 when more bytes are needed, -1
// when malformed. On 0 the body is untouched, so the next call parses it from the start again. For
// "4\r\nabcd\r\n", eol is 1, need is 9 and the chunk is "abcd".
int CTaskControlTransmitAudio::s_F_n_TakeChunk(std::string &vl_sBody, std::string &vl_sChunk, bool &vl_bLast)
{
    vl_bLast = false;
    vl_sChunk.clear();
    const size_t eol = vl_sBody.find("\r\n");
    // Without a line end, more than 64 bytes is an error, which keeps an endless size line from
    // growing the buffer.
    if (eol == std::string::npos)
        return vl_sBody.size() > 64 ? -1 : 0;
    // Hex digits, then an optional extension after ";".
    size_t size = 0, i = 0;
    for (; i < eol; ++i)
    {
        const char c = vl_sBody[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            break;
        size = size * 16 + size_t(d);
        if (size > vs_nMaxChunk)
            return -1;
    }
    // At least one digit is required: "1a;x=1" passes as 26, while "1ag" is refused.
    if (i == 0 || (i < eol && vl_sBody[i] != ';' && vl_sBody[i] != ' '))
        return -1;
    const size_t need = eol + 2 + size + 2;
    if (vl_sBody.size() < need)
        return 0;
    if (vl_sBody.compare(eol + 2 + size, 2, "\r\n") != 0)
        return -1;
    vl_sChunk = vl_sBody.substr(eol + 2, size);
    vl_sBody.erase(0, need);
    vl_bLast = size == 0;
    return 1;
}

bool CTaskControlTransmitAudio::m_F_b_Run(int vl_nSocket, SSL *pl_pSsl, const stDef_HttpsConfig *pl_pConfig,
                                          const std::string *pl_pHead, stDef_HttpsBody *pl_pBody)
{
    if (const auto done = m_F_o_Begin(vl_nSocket, pl_pSsl, pl_pConfig, pl_pHead, pl_pBody, "POST"))
        return *done;
    const std::string &head = m_F_r_Head();
    // The camera: "id=" of the query, or the number after "tramsmitaudio.cgi?id=".
    auto id = CHttpsHead::s_F_o_QueryInt(head, "id");
    const std::string_view line = CHttpsHead::s_F_sv_RequestLine(head);
    const size_t at = line.find("tramsmitaudio.cgi?id=");
    if (!id && at != std::string_view::npos)
    {
        char *end = nullptr;
        // 21 is the length of the searched text. The copy gives strtol a terminated string, and
        // its 8 characters keep the number within an int: "12 HTTP/" gives 12.
        const std::string digits(line.substr(at + 21, 8));
        const long n = std::strtol(digits.c_str(), &end, 10);
        if (end != digits.c_str())
            id = n;
    }
    const Json::Value *cam = id ? CHttpsConfig::s_F_p_Camera(*vm_pConfig, int(*id)) : nullptr;
    if (!cam)
    {
        m_S_SendFixed(vs_sz400);
        return true;
    }
    const auto type = CHttpsHead::s_F_o_Header(head, "Content-Type");
    int codec = 0;
    if (type && *type == "audio/basic")
        codec = CTransmitAudio::vs_nCodecBasic;
    else if (type && *type == "audio/32KADPCM")
        codec = CTransmitAudio::vs_nCodecADPCM;
    // Other content types leave codec at 0, so both codec constants must be nonzero. A body of
    // announced length was already read whole by the base run and is refused here.
    if (!codec || !vm_pBody || !vm_pBody->bChunked)
    {
        m_S_SendFixed(vs_sz400);
        return true;
    }
    if (!CHttpsConfig::s_F_b_MayControl(*vm_pConfig, vm_sUser, CHttpsConfig::emDef_TwoWayAudio, int(*id)))
    {
        m_S_SendFixed(vs_sz401);
        return true;
    }
    vm_objAudio.m_S_Start((*cam)["IP"].asString(), (*cam)["Port"].asInt(), (*cam)["UID"].asString(),
                          (*cam)["PWD"].asString());

    std::string &body = vm_pBody->sData;
    std::string chunk;
    char buf[16384];
    // Buffered bytes are used up before the next read, because the body may already hold chunks
    // and one read can bring several. Reading first could wait for data that is already here.
    for (;;)
    {
        bool last = false;
        const int r = s_F_n_TakeChunk(body, chunk, last);
        if (r < 0)
        {
            m_S_SendFixed(vs_sz400);
            return true;
        }
        if (r > 0)
        {
            if (last)
                break;
            vm_objAudio.m_S_AddData(codec, chunk.data(), int(chunk.size()));
            continue;
        }
        const int n = CTlsIo::s_F_n_Read(vm_pSsl, vm_nSocket, buf, sizeof buf, -1);
        if (n <= 0)
        {
            // The stream broke off before its last chunk, so the connection ends without an
            // answer.
            m_S_SetState(vs_nStateEnd);
            return false;
        }
        body.append(buf, size_t(n));
    }
    if (!m_F_b_Send(vs_szOK, std::char_traits<char>::length(vs_szOK)))
        m_S_SetState(vs_nStateEnd);
    return true;
}
