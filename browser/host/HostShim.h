/*
 * Supplies page script, as one string constant, that connects to the host object over the web
 * channel and swaps control elements for placeholders. Work runs in a fixed order: m_S_Begin's
 * reply starts the replacement loop, each m_F_p_Create reply records its control, and the last
 * reply starts done(), which connects handlers, sets up the observers, sends the first rectangles
 * and then raises the ready event. From then on observers and window events call schedule(), which
 * sends all rectangles again through m_S_Place. made and placed carry the controls from the first
 * stage to the later ones.
 */
#pragma once

// The script the host puts into pages of the recorder's origin once their document is
// parsed: each <object> naming a control becomes a placeholder <div> with the same id,
// style and size, the control the host made for it is published as window[id] (and as the
// placeholder's qxControl), <script for=id event="Name(a,b)"> blocks become handlers of the
// control's signal Name, and every placeholder's rectangle goes to the host whenever it may
// have changed (its size, the page's layout, scrolling, the window's size). When all is
// done the document gets the event "qxcontrolsready".
namespace HostShim
{
    // The list of objects is copied first because the live collection would shrink as elements are
    // replaced. pending rises before each m_F_p_Create and falls on every reply, null included, so
    // a refused control cannot hold up done(); replies come asynchronously, after the loop. A page
    // without controls gets done() from the check behind the loop. Handlers wait for done()
    // because made must be filled. size() turns "320" into "320px" and leaves "50%" alone. A
    // hidden or detached placeholder reports width and height 0. An event "State(a,b)" compiles
    // the script text into a function with parameters a and b.
    inline constexpr const char *vs_szScript = R"JS(
(function () {
  'use strict';
  if (window.__qxShim || typeof qt === 'undefined' || !qt.webChannelTransport || typeof QWebChannel === 'undefined')
    return;
  window.__qxShim = true;
  new QWebChannel(qt.webChannelTransport, function (channel) {
    var host = channel.objects.qxhost;
    if (!host)
      return;
    var placed = [];
    var made = {};
    var objects = Array.prototype.slice.call(document.getElementsByTagName('object'));
    var pending = 0;
    function size(v) {
      if (v === null || v === '') return '';
      return /^\d+(\.\d+)?$/.test(v) ? v + 'px' : v;
    }
    function report() {
      placed.forEach(function (p) {
        var r = p.el.getBoundingClientRect();
        var shown = p.el.isConnected && r.width > 0 && r.height > 0 && getComputedStyle(p.el).visibility !== 'hidden';
        host.m_S_Place(p.id, r.left, r.top, shown ? r.width : 0, shown ? r.height : 0);
      });
    }
    var queued = false;
    function schedule() {
      if (queued) return;
      queued = true;
      // Once per burst of changes, without waiting for another frame.
      queueMicrotask(function () { queued = false; report(); });
    }
    function connectHandlers() {
      var scripts = document.querySelectorAll('script[for][event]');
      for (var i = 0; i < scripts.length; ++i) {
        var s = scripts[i];
        var ctl = made[s.getAttribute('for')];
        var m = /^\s*([A-Za-z_$][\w$]*)\s*(?:\(([^)]*)\))?\s*$/.exec(s.getAttribute('event') || '');
        if (!ctl || !m || !ctl[m[1]] || typeof ctl[m[1]].connect !== 'function')
          continue;
        var params = (m[2] || '').split(',').map(function (x) { return x.trim(); }).filter(function (x) { return x; });
        try {
          ctl[m[1]].connect(Function.apply(null, params.concat([s.text])));
        } catch (e) {
          console.error('handler ' + m[1] + ': ' + e);
        }
      }
    }
    // A WebSocket the page opens to the recorder with an account in its address: the host
    // takes that account as the page's own, as a browser holds the credentials a page used.
    function watchSockets() {
      var Native = window.WebSocket;
      if (!Native || Native.__qx)
        return;
      var Wrapped = function (url, protocols) {
        try {
          var u = new URL(url, location.href);
          if (u.username && u.host === location.host)
            host.m_S_PageLogin(decodeURIComponent(u.username), decodeURIComponent(u.password));
        } catch (e) {
        }
        return protocols === undefined ? new Native(url) : new Native(url, protocols);
      };
      Wrapped.prototype = Native.prototype;
      ['CONNECTING', 'OPEN', 'CLOSING', 'CLOSED'].forEach(function (k) { Wrapped[k] = Native[k]; });
      Wrapped.__qx = true;
      window.WebSocket = Wrapped;
    }
    function done() {
      watchSockets();
      connectHandlers();
      var ro = new ResizeObserver(schedule);
      placed.forEach(function (p) { ro.observe(p.el); });
      ro.observe(document.documentElement);
      if (document.body) ro.observe(document.body);
      window.addEventListener('scroll', schedule, true);
      window.addEventListener('resize', schedule);
      new MutationObserver(schedule).observe(document.documentElement, { attributes: true, childList: true, subtree: true });
      report();
      document.dispatchEvent(new Event('qxcontrolsready'));
    }
    host.m_S_Begin(function () {
    objects.forEach(function (o) {
      var id = o.id || o.getAttribute('name') || '';
      var cls = o.getAttribute('classid') || '';
      var prog = o.getAttribute('progid') || '';
      if (!id || (!cls && !prog))
        return;
      var div = document.createElement('div');
      div.id = id;
      if (o.getAttribute('style')) div.setAttribute('style', o.getAttribute('style'));
      if (o.className) div.className = o.className;
      if (o.getAttribute('width') !== null) div.style.width = size(o.getAttribute('width'));
      if (o.getAttribute('height') !== null) div.style.height = size(o.getAttribute('height'));
      if (getComputedStyle(o).display === 'inline') div.style.display = 'inline-block';
      o.parentNode.replaceChild(div, o);
      ++pending;
      host.m_F_p_Create(id, prog, cls, function (ctl) {
        if (ctl) {
          made[id] = ctl;
          div.qxControl = ctl;
          window[id] = ctl;
          placed.push({ id: id, el: div });
        }
        if (--pending === 0) done();
      });
    });
    if (pending === 0) done();
    });
  });
})();
)JS";
}
