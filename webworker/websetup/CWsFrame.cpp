#include "webworker/websetup/CWsFrame.h"

#include "base/CBase64.h"

#include <openssl/evp.h>

namespace CWsFrame
{
    emDef_Parse s_F_n_Parse(const uint8_t *pl_data, size_t vl_nSize, size_t vl_nMaxTotal, stDef_Frame &pl_stOut)
    {
        pl_stOut = stDef_Frame();
        if (!pl_data || vl_nSize < 2)
            return emVal_NeedMore;
        pl_stOut.nOpcode = pl_data[0] & 0x0F;
        pl_stOut.bMasked = (pl_data[1] & 0x80) != 0;
        const unsigned code = pl_data[1] & 0x7F;
        size_t head = 2;
        uint64_t len = code;
        if (code == 126)
        {
            if (vl_nSize < 4)
                return emVal_NeedMore;
            len = (uint64_t(pl_data[2]) << 8) | pl_data[3];
            head = 4;
        }
        else if (code == 127)
        {
            if (vl_nSize < 10)
                return emVal_NeedMore;
            len = 0;
            for (int i = 0; i < 8; ++i)
                len = (len << 8) | pl_data[2 + i];
            head = 10;
        }
        if (pl_stOut.bMasked)
            head += 4;
        if (len > vl_nMaxTotal || head + len > vl_nMaxTotal)
            return emVal_TooLarge;
        if (vl_nSize < head)
            return emVal_NeedMore;
        if (pl_stOut.bMasked)
            for (int i = 0; i < 4; ++i)
                pl_stOut.byMask[i] = pl_data[head - 4 + i];
        pl_stOut.nHeadLen = head;
        pl_stOut.nPayloadLen = size_t(len);
        pl_stOut.nTotal = head + size_t(len);
        return vl_nSize >= pl_stOut.nTotal ? emVal_Complete : emVal_NeedMore;
    }

    std::string s_F_s_Payload(const uint8_t *pl_data, const stDef_Frame &vl_stFrame)
    {
        std::string out(reinterpret_cast<const char *>(pl_data) + vl_stFrame.nHeadLen, vl_stFrame.nPayloadLen);
        if (vl_stFrame.bMasked)
            for (size_t i = 0; i < out.size(); ++i)
                out[i] = char(uint8_t(out[i]) ^ vl_stFrame.byMask[i % 4]);
        return out;
    }

    std::string s_F_s_Build(uint8_t vl_byFirst, const std::string &vl_sPayload)
    {
        const uint64_t n = vl_sPayload.size();
        std::string out;
        out.reserve(size_t(n) + 10);
        out.push_back(char(vl_byFirst));
        if (n < 126)
            out.push_back(char(n));
        else if (n <= 0xFFFF)
        {
            out.push_back(char(0x7E));
            out.push_back(char((n >> 8) & 0xFF));
            out.push_back(char(n & 0xFF));
        }
        else
        {
            out.push_back(char(0x7F));
            for (int i = 7; i >= 0; --i)
                out.push_back(char((n >> (8 * i)) & 0xFF));
        }
        out += vl_sPayload;
        return out;
    }

    std::string s_F_s_Close(uint16_t vl_nStatus)
    {
        const char payload[2] = {char(vl_nStatus >> 8), char(vl_nStatus & 0xFF)};
        return s_F_s_Build(0x88, std::string(payload, 2));
    }

    std::string s_F_s_Accept(const std::string &vl_sKey)
    {
        const std::string text = vl_sKey + vs_szGuid;
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        if (EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha1(), nullptr) != 1 || len != 20)
            return std::string();
        return CBase64::s_F_s_Encode(digest, int(len));
    }
}
