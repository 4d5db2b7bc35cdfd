#pragma once

#include <QJsonArray>
#include <QUrl>
#include <QVariant>
#include <QWebEngineView>

#include <functional>

class QWebChannel;
class CIDispatchEx;

// The dialogs' browser for the map pages: a web view without a context menu whose pages see
// the library's external object over a web channel, only while the page comes from the
// allowed origin (the map page's own). Calls into the page are script calls with arguments
// encoded as JSON; their results come back through a callback, and a page that does not
// answer within the limit counts as no page.
class CExplorer_googlemap : public QWebEngineView
{
    Q_OBJECT
public:
    static constexpr int vs_nCallLimitMs = 5000;
    using fnResult = std::function<void(const QVariant &)>;

    explicit CExplorer_googlemap(QWidget *pl_pParent = nullptr);
    ~CExplorer_googlemap() override;

    // Loads the page; its origin is the only one that gets the channel.
    void m_S_Navigate(const QUrl &vl_url);
    // Calls the page's function; a function the page lacks (or one that throws) gives a null
    // result. The callback runs once: with the result, or with null when the page did not
    // answer in time (then m_sig_NoAnswer follows). Calls made in one pass of the event loop
    // go to the page together, in order, as one script.
    void m_S_Call(const QString &vl_sFunc, const QJsonArray &vl_args, fnResult vl_fn = {});
    // The script that runs queued calls, each an array [function name, argument array]; it
    // gives the array of their results.
    static QString s_F_s_CallScript(const QJsonArray &vl_calls);
    bool m_F_b_ChannelOpen() const;
    static bool s_F_b_SameOrigin(const QUrl &vl_a, const QUrl &vl_b);

signals:
    void m_sig_NoAnswer();

private:
    class CPage;
    void m_S_Flush();

    struct stDef_Call
    {
        QString sFunc;
        QJsonArray args;
        fnResult fn;
    };
    QList<stDef_Call> vm_listQueue;
    bool vm_bFlushQueued = false;
    QWebChannel *vm_pChannel = nullptr;
    QUrl vm_urlAllowed;
};
