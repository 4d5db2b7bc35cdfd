#pragma once

#include <cstdint>
#include <vector>

// The description of one baseline JPEG image as RTP/JPEG needs it: sizes, type (0 for
// 4:2:2, 1 for 4:2:0, +64 with a restart interval), quantisation tables and where the scan
// data begins.
class JpegFrameParser
{
public:
    JpegFrameParser();

    // Parses an image; the position of its scan data, or -1 when the image is not usable.
    int m_F_n_Parse(const uint8_t *pl_pData, int vl_nLen);

    uint8_t byWidth8 = 0, byHeight8 = 0; // size / 8; 0 for 2041 pixels or more
    int nWidth = 0, nHeight = 0;
    uint8_t byType = 0;
    uint8_t byPrecision = 0;
    uint8_t byQFactor = 255;
    std::vector<uint8_t> vecQTables; // 256 bytes, table id x table size
    uint16_t wQTableLen = 0;          // 128 after an 8-bit table, 256 after a 16-bit one
    uint16_t wRestartInterval = 0;
    int nScanPos = -1, nScanLen = 0;

private:
    bool ReadFrameHeader(const uint8_t *p, int left);
};
