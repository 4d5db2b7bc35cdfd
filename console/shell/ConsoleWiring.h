#pragma once

// Registers the dialogs and driver windows of the console's libraries with the main window;
// called once by the program after its QApplication exists.
namespace ConsoleWiring
{
    void s_S_RegisterAll();
}
