/*
 * Walks the markers of a JPEG image up to the first start of scan and collects what an RTP/JPEG
 * sender needs. m_F_n_Parse clears the per-image fields, hands the baseline frame header to
 * ReadFrameHeader and copies quantisation tables itself. It succeeds only when this image brought
 * a table, an accepted frame header and a scan start within the buffer. Table bytes stay in the
 * object between calls, so read results only after a successful parse.
 */
#include "services/rtsp/JpegFrameParser.h"

#include <cstring>

JpegFrameParser::JpegFrameParser() : vecQTables(256, 8) {}

bool JpegFrameParser::ReadFrameHeader(const uint8_t *p, int left)
{
    if (left < 17)
        return false;
    const int len = (p[0] << 8) | p[1];
    // 17 is 8 fixed bytes plus 3 for each of three components; the byte checked against 8 is the
    // sample precision.
    if (len < 17 || p[2] != 8)
        return false;
    const int h = (p[3] << 8) | p[4];
    const int w = (p[5] << 8) | p[6];
    if (h < 1 || h > 8192 || w < 1 || w > 8192 || p[7] != 3)
        return false;
    // Components 1..3 in order: the first 2x1 or 2x2 sampled, the other two 1x1 on one table.
    const uint8_t *c = p + 8;
    if (!(c[0] < c[3] && c[3] < c[6]))
        return false;
    if (c[1] == 0x21)
        byType = 0;
    else if (c[1] == 0x22)
        byType = 1;
    else
        return false;
    if (c[4] != 0x11 || c[7] != 0x11 || c[5] != c[8])
        return false;
    nWidth = w;
    nHeight = h;
    // 2040 / 8 = 255 is the largest value that fits the byte; sizes that are not multiples of 8
    // round down.
    byWidth8 = w < 2041 ? uint8_t(w / 8) : 0;
    byHeight8 = h < 2041 ? uint8_t(h / 8) : 0;
    return true;
}

int JpegFrameParser::m_F_n_Parse(const uint8_t *pl_pData, int vl_nLen)
{
    byWidth8 = byHeight8 = 0;
    nWidth = nHeight = 0;
    byType = 0;
    byPrecision = 0;
    wRestartInterval = 0;
    nScanPos = -1;
    nScanLen = 0;
    if (!pl_pData || vl_nLen <= 0)
        return -1;
    bool frame = false, table = false, restart = false;
    int scan = -1;
    int i = 0;
    while (i + 1 < vl_nLen && scan < 0)
    {
        if (pl_pData[i] != 0xFF)
        {
            ++i;
            continue;
        }
        const uint8_t code = pl_pData[i + 1];
        i += 2;
        if (code < 0xC0 || code > 0xFE)
            continue;
        const int left = vl_nLen - i;
        const int seg = left >= 2 ? ((pl_pData[i] << 8) | pl_pData[i + 1]) : 0;
        switch (code)
        {
        case 0xC0:
            if (!ReadFrameHeader(pl_pData + i, left))
                return -1;
            frame = true;
            i += seg;
            break;
        case 0xC4:
        case 0xE0:
        case 0xFE:
            if (seg < 2)
                return -1;
            i += seg;
            break;
        case 0xDB:
        {
            if (seg < 2)
                return -1;
            const int end = i + seg < vl_nLen ? i + seg : vl_nLen;
            int q = i + 2;
            // One segment may hold several tables: with seg 132, 8-bit tables start at i + 2 and i
            // + 67.
            while (q < end)
            {
                const int precision = pl_pData[q] >> 4, id = pl_pData[q] & 0x0F;
                const int size = precision ? 128 : 64;
                if (id == 15 || end - (q + 1) < size)
                    break;
                // The 256 bytes hold ids 0 to 3 at 64 bytes or 0 and 1 at 128.
                if ((id + 1) * size <= int(vecQTables.size()))
                    std::memcpy(vecQTables.data() + id * size, pl_pData + q + 1, size_t(size));
                wQTableLen = precision ? 256 : 128;
                table = true;
                q += 1 + size;
            }
            i += seg;
            break;
        }
        case 0xDD:
            if (left >= 4 && seg >= 4)
            {
                wRestartInterval = uint16_t((pl_pData[i + 2] << 8) | pl_pData[i + 3]);
                restart = true;
            }
            i += seg > 0 ? seg : 0;
            break;
        case 0xDA:
            if (seg < 2)
                return -1;
            scan = i + seg;
            break;
        default:
            break; // go on right after the code
        }
    }
    if (!table || !frame || nWidth == 0 || nHeight == 0 || scan < 0 || scan > vl_nLen)
        return -1;
    nScanPos = scan;
    nScanLen = vl_nLen - scan;
    // Added last because ReadFrameHeader assigns byType and the restart segment may come before or
    // after it: 1 becomes 65.
    if (restart)
        byType = uint8_t(byType + 64);
    return scan;
}
