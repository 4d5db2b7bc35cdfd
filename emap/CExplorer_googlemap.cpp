/*
 * Shows a web page that can reach the program's "external" object and lets the program call
 * functions of that page. Navigating records the allowed address, and every main frame navigation
 * is compared with it to attach or detach the channel. Calls to the page are queued, sent together
 * as one script on a later pass of the event loop, and answered through their callbacks. A reply
 * and a time limit compete for each batch, and a shared flag lets only the first of them answer.
 */
#include "emap/CExplorer_googlemap.h"

#include "emap/CIDispatchEx.h"
#include "emap/CKvl_EMapApp.h"
#include "platform/QxWebEngine.h"

#include <QFile>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <memory>

// Hands the channel to the main frame only while it shows a page of the allowed origin.
class CExplorer_googlemap::CPage : public QWebEnginePage
{
public:
    CPage(CExplorer_googlemap *pl_pView) : QWebEnginePage(pl_pView), vm_pView(pl_pView) {}

protected:
    bool acceptNavigationRequest(const QUrl &vl_url, NavigationType, bool vl_bMainFrame) override
    {
        // Decided before the new page loads. Other origins are still shown, as the request is
        // accepted either way, but without the channel; requests of subframes leave it unchanged.
        if (vl_bMainFrame)
            setWebChannel(s_F_b_SameOrigin(vl_url, vm_pView->vm_urlAllowed) ? vm_pView->vm_pChannel : nullptr);
        return true;
    }

private:
    CExplorer_googlemap *vm_pView;
};

// The engine's flags are settled before the view can start it.
CExplorer_googlemap::CExplorer_googlemap(QWidget *pl_pParent)
    : QWebEngineView((QxWebEngine::PrepareEngine(), pl_pParent))
{
    setContextMenuPolicy(Qt::NoContextMenu);
    // Has to exist before any navigation, since CPage hands out this pointer.
    vm_pChannel = new QWebChannel(this);
    // The application object is dereferenced here, so it must exist before a view is created.
    vm_pChannel->registerObject(QStringLiteral("external"), CKvl_EMapApp::s_F_p_App()->m_F_p_Dispatch());
    auto *pPage = new CPage(this);
    // The channel's script is put into every page before its own scripts run; it does
    // nothing where the page has no channel.
    QFile js(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    // If the resource does not open, the view still works, but its pages get no QWebChannel class
    // from here.
    if (js.open(QIODevice::ReadOnly))
    {
        QWebEngineScript script;
        script.setName(QStringLiteral("qwebchannel"));
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        // The page's own scripts run in this world too; in another one they would not see the
        // class.
        script.setWorldId(QWebEngineScript::MainWorld);
        script.setRunsOnSubFrames(false);
        script.setSourceCode(QString::fromUtf8(js.readAll()));
        pPage->scripts().insert(script);
    }
    setPage(pPage);
}

CExplorer_googlemap::~CExplorer_googlemap() = default;

bool CExplorer_googlemap::s_F_b_SameOrigin(const QUrl &vl_a, const QUrl &vl_b)
{
    // An invalid or empty address matches nothing, not even another empty one.
    if (!vl_a.isValid() || !vl_b.isValid() || vl_a.scheme() != vl_b.scheme())
        return false;
    // Local addresses have neither host nor port, so the comparison at the end would treat all
    // local files as one origin.
    if (vl_a.isLocalFile())
        // A local page: the same file, whatever its query or fragment.
        return vl_a.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment) ==
               vl_b.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
    // A port that is not written out reads as -1, so an address naming its default port differs
    // from one that omits it.
    return vl_a.host() == vl_b.host() && vl_a.port() == vl_b.port();
}

bool CExplorer_googlemap::m_F_b_ChannelOpen() const
{
    return page()->webChannel() != nullptr;
}

void CExplorer_googlemap::m_S_Navigate(const QUrl &vl_url)
{
    // Set before loading, because the navigation check compares against it while the load is under
    // way.
    vm_urlAllowed = vl_url;
    load(vl_url);
}

QString CExplorer_googlemap::s_F_s_CallScript(const QJsonArray &vl_calls)
{
    // Names and arguments reach the page only as JSON data.
    return QStringLiteral("(function(q){var r=[];for(var i=0;i<q.length;++i){var f=window[q[i][0]],v=null;"
                          "if(typeof f==='function'){try{v=f.apply(null,q[i][1]);}catch(e){v=null;}}"
                          "r.push(v===undefined?null:v);}return r;})(%1)")
        .arg(QString::fromUtf8(QJsonDocument(vl_calls).toJson(QJsonDocument::Compact)));
}

void CExplorer_googlemap::m_S_Call(const QString &vl_sFunc, const QJsonArray &vl_args, fnResult vl_fn)
{
    vm_listQueue.append({vl_sFunc, vl_args, std::move(vl_fn)});
    // Only the first call schedules a flush; others made before control returns to the event loop
    // join the same batch.
    if (!vm_bFlushQueued)
    {
        vm_bFlushQueued = true;
        QMetaObject::invokeMethod(this, &CExplorer_googlemap::m_S_Flush, Qt::QueuedConnection);
    }
}

void CExplorer_googlemap::m_S_Flush()
{
    vm_bFlushQueued = false;
    if (vm_listQueue.isEmpty())
        return;
    struct stBatch
    {
        QList<fnResult> fns;
        bool bDone = false;
    };
    // Shared by the timer's and the script's handlers, so the callbacks live until both are gone.
    auto batch = std::make_shared<stBatch>();
    QJsonArray calls;
    for (stDef_Call &c : vm_listQueue)
    {
        calls.append(QJsonArray{c.sFunc, c.args});
        batch->fns.append(std::move(c.fn));
    }
    vm_listQueue.clear();
    QPointer<CExplorer_googlemap> self(this);
    auto *pTimer = new QTimer(this);
    pTimer->setSingleShot(true);
    connect(pTimer, &QTimer::timeout, this, [self, batch, pTimer]() {
        pTimer->deleteLater();
        if (batch->bDone)
            return;
        // Set before the callbacks run, so that a reply arriving during one of them finds the
        // batch closed.
        batch->bDone = true;
        for (const fnResult &fn : batch->fns)
            if (fn)
                fn(QVariant());
        // A callback may have deleted the view, hence the guarded pointer.
        if (self)
            emit self->m_sig_NoAnswer();
    });
    // Started before the script, so a page that never replies still ends the batch.
    pTimer->start(vs_nCallLimitMs);
    page()->runJavaScript(s_F_s_CallScript(calls), QWebEngineScript::MainWorld,
                          [batch, pTimer, self](const QVariant &vl_v) {
                              // A reply after the time limit is dropped; its callbacks have
                              // already received empty values.
                              if (batch->bDone)
                                  return;
                              batch->bDone = true;
                              // The timer is a child of the view and is gone along with it, so it
                              // may only be touched while the view lives.
                              if (self)
                              {
                                  pTimer->stop();
                                  pTimer->deleteLater();
                              }
                              const QVariantList results = vl_v.toList();
                              // Results are matched by position. With three calls and two results,
                              // the third callback gets an empty QVariant.
                              for (int i = 0; i < batch->fns.size(); ++i)
                                  if (batch->fns[i])
                                      batch->fns[i](i < results.size() ? results[i] : QVariant());
                          });
}
