#pragma once

// Registers the dialogs and driver windows of the console's libraries with the main window;
// called once by the program after its QApplication exists.
namespace ConsoleWiring
{
    void s_S_RegisterAll();
    // The e-map library's commands (only the program links that library).
    void s_S_RegisterEMap();
}
