// WAV files given to the sound player.

#include "base/media/CPlayWaveFile.h"

#include "fuzz/FuzzKit.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The silent device: the file is read and the device opened without a sound card.
    setenv("QX_AUDIO_DEVICE", "null", 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    const std::string path = QxFuzz::InputFile("a.wav", data, size);
    CPlayWaveFile player;
    QString error;
    player.m_S_LoadFile(QString::fromStdString(path), error);
    if (error.isEmpty() && player.m_F_n_GetDataSize() > size)
        std::abort();
    return 0;
}
