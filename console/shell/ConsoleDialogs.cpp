/*
 * Holds two process-wide tables of callables and runs an entry by its number. Setting a number
 * again replaces its entry and setting an empty function erases it, so no stored entry is empty
 * and the run functions can call what they find.
 */
#include "console/shell/ConsoleDialogs.h"

#include "base/CSFunc.h"

#include <map>

namespace ConsoleDialogsImpl
{
    // The local static is built on first use, so an entry can also be registered from static
    // initialisers that run before main.
    std::map<int, ConsoleDialogs::DialogFn> &Dialogs()
    {
        static std::map<int, ConsoleDialogs::DialogFn> table;
        return table;
    }

    std::map<int, ConsoleDialogs::HookFn> &Hooks()
    {
        static std::map<int, ConsoleDialogs::HookFn> table;
        return table;
    }
}

using namespace ConsoleDialogsImpl;

void ConsoleDialogs::s_S_SetDialog(int vl_nCommand, DialogFn vl_fn)
{
    if (vl_fn)
        Dialogs()[vl_nCommand] = std::move(vl_fn);
    else
        Dialogs().erase(vl_nCommand);
}

void ConsoleDialogs::s_S_SetHook(int vl_nHook, HookFn vl_fn)
{
    if (vl_fn)
        Hooks()[vl_nHook] = std::move(vl_fn);
    else
        Hooks().erase(vl_nHook);
}

bool ConsoleDialogs::s_F_b_HasDialog(int vl_nCommand) { return Dialogs().count(vl_nCommand) != 0; }

int ConsoleDialogs::s_F_n_RunDialog(int vl_nCommand, const stDef_DialogCall &vl_call)
{
    auto it = Dialogs().find(vl_nCommand);
    if (it == Dialogs().end())
    {
        CSFunc::s_S_Debug("Velmorant Kiv: command %d has no dialog here; taken as Cancel", vl_nCommand);
        return 0;
    }
    // A copy: the dialog may register or remove entries while it runs.
    const DialogFn fn = it->second;
    return fn(vl_call);
}

int ConsoleDialogs::s_F_n_RunHook(int vl_nHook, int vl_nArg)
{
    auto it = Hooks().find(vl_nHook);
    if (it == Hooks().end())
        return -1;
    // Copied as in s_F_n_RunDialog: a hook that replaces its own entry would otherwise destroy the
    // function it is running in.
    const HookFn fn = it->second;
    return fn(vl_nArg);
}
