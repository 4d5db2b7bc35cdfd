#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace QxShm
{
    class Mapping;

    // A "something new" signal between processes, kept in a small block of its own beside
    // the shared memory it speaks for ("<name>.sig", same lifetime rules as QxShm::Mapping).
    // The block holds a change count and the number of sleeping waiters; the count is a
    // futex word. A writer bumps the count after each change it publishes: one atomic add,
    // and a wake-up call only while somebody waits. A reader takes the count before it
    // looks for news and, when it found none, waits for the count to move on:
    //
    //     uint32_t seen = sig->Count();
    //     if (!ReadSomething())
    //         sig->Wait(seen, 50);
    //
    // A change published after Count() was taken ends the wait at once, so no change is
    // missed. The timeout bounds every wait: a waiter also wakes when a writer never bumps
    // (a writer without the signal, one that died mid-change), and looks again.
    class Signal
    {
    public:
        // Opens the signal of a block name, making it when nobody holds it yet (readers and
        // the writer may come in any order). Null when the name is unusable or the block
        // cannot be made.
        static std::unique_ptr<Signal> Open(const std::string &name);
        ~Signal();
        Signal(const Signal &) = delete;
        Signal &operator=(const Signal &) = delete;

        uint32_t Count() const;
        // Writer: count + 1, waking every waiter.
        void Bump();
        // True when the count differs from seen (at once or within timeoutMs), false on
        // timeout. A timeout of 0 or less only compares.
        bool Wait(uint32_t seen, int timeoutMs) const;

        // One wait over several signals: true when any count differs from its seen value.
        // Null entries are left out (and any beyond 16); with none left this is a plain sleep.
        struct Watch
        {
            const Signal *pSignal = nullptr;
            uint32_t nSeen = 0;
        };
        static bool WaitAny(const Watch *watches, int count, int timeoutMs);
        // A watch of the signal with its count now (null stays null, count 0).
        static Watch Now(const Signal *pl_pSignal) { return {pl_pSignal, pl_pSignal ? pl_pSignal->Count() : 0}; }

        // The name of the signal block of a shared-memory name.
        static std::string BlockName(const std::string &name);

    private:
        struct Word;
        Signal() = default;
        std::unique_ptr<Mapping> m_map;
        Word *m_word = nullptr;
    };
}
