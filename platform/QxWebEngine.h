#pragma once

// Start-up of the web engine (Chromium) of the programs that show pages.
namespace QxWebEngine
{
    // Chromium refuses to start its sandbox as root. Run as root, this adds "--no-sandbox"
    // to QTWEBENGINE_CHROMIUM_FLAGS (keeping the flags already set) and says so once in the
    // log; otherwise it changes nothing. Call it before the first page or profile is made:
    // the engine reads the flags once, when it starts. True when the engine runs without
    // its sandbox.
    bool PrepareEngine();
}
