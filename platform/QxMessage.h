#pragma once

#include "platform/WinTypes.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QObject;

// The window-message layer: every main window or hidden dialog of the suite registers an
// endpoint (a non-zero 64-bit handle, a window name, the owning process id) in the
// instance's runtime folder. Other processes post or send messages to it by handle.
namespace QxMsg
{
    constexpr UINT WM_CLOSE = 0x0010;
    constexpr UINT WM_COPYDATA = 0x004A;
    constexpr UINT WM_SYSCOMMAND = 0x0112;
    constexpr UINT WM_USER = 0x0400;
    // WM_SYSCOMMAND's wParam (the low four bits are the system's own).
    constexpr WPARAM SC_CLOSE = 0xF060;

    // One received message. For WM_COPYDATA, dwData and data carry the copied block and
    // wParam the sender's handle.
    struct Message
    {
        UINT msg = 0;
        WPARAM wParam = 0;
        LPARAM lParam = 0;
        uint64_t dwData = 0;
        QByteArray data;
    };

    // The handler's result is what SendMessage returns to the sender (ignored for posts).
    using Handler = std::function<LRESULT(const Message &)>;

    // A registered endpoint ("window"). Messages are handled on the thread of `context`
    // (through its event loop) when a context is given, else on the endpoint's own
    // receive thread. Destroying the endpoint unregisters it.
    class Endpoint
    {
    public:
        Endpoint(const QString &windowName, Handler handler, QObject *context = nullptr);
        ~Endpoint();
        Endpoint(const Endpoint &) = delete;
        Endpoint &operator=(const Endpoint &) = delete;

        bool IsValid() const; // registered and receiving
        HWND Handle() const;  // 0 when registration failed
        QString WindowName() const;

    private:
        struct Impl;
        std::unique_ptr<Impl> m;
    };

    // Queues a message without waiting for its handler; false when the endpoint does not exist
    // or is gone, when its queue stays full for a second, and for WM_COPYDATA (send only).
    // Messages that one thread posts or sends to one endpoint arrive in that order.
    bool PostMessage(HWND to, UINT msg, WPARAM wParam, LPARAM lParam);
    // Delivers a message and waits for the handler's result for at most timeoutMs.
    // *ok (when given) tells whether a result arrived; the result is 0 otherwise.
    // When the handler would run on the calling thread, it is called at once.
    LRESULT SendMessage(HWND to, UINT msg, WPARAM wParam, LPARAM lParam, int timeoutMs = 5000, bool *ok = nullptr);
    // WM_COPYDATA: dwData and a copy of the bytes (at most 64 MiB); `from` goes to the
    // receiver as wParam.
    LRESULT SendCopyData(HWND to, HWND from, uint64_t dwData, const void *data, uint32_t size,
                         int timeoutMs = 5000, bool *ok = nullptr);

    // First live endpoint of this instance with the window name; 0 when none.
    HWND FindWindow(const QString &windowName);
    // Every live endpoint of this instance.
    std::vector<HWND> EnumWindows();
    // Every live endpoint of this instance with its window name, in one pass.
    struct WindowText
    {
        HWND handle = 0;
        QString text;
    };
    std::vector<WindowText> EnumWindowTexts();
    // The endpoint is registered and its process is alive.
    bool IsWindow(HWND h);
    // Process id that owns the endpoint; 0 when unknown.
    uint32_t GetWindowThreadProcessId(HWND h);
    // Window name of the endpoint; empty when unknown.
    QString GetWindowText(HWND h);
}
