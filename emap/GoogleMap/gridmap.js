// A plain grid map drawn by script: latitude and longitude lines over a flat projection,
// markers with labels, and the bridge to the program that shows the page.
"use strict";
var QxMap = (function () {
    var view = { lat: 25.0, lng: 121.5, zoom: 10 };
    var markers = {};
    var nextId = 1;
    var icons = [];
    var canvas, layer, onMarkerClick, onMarkerDblClick;

    function pxPerDeg() { return 256 * Math.pow(2, view.zoom) / 360; }
    function toPoint(lat, lng) {
        var k = pxPerDeg();
        return { x: canvas.width / 2 + (lng - view.lng) * k, y: canvas.height / 2 - (lat - view.lat) * k };
    }
    function toLatLng(x, y) {
        var k = pxPerDeg();
        return { lat: view.lat - (y - canvas.height / 2) / k, lng: view.lng + (x - canvas.width / 2) / k };
    }
    function gridStep() {
        var step = 180;
        while (step * pxPerDeg() > 160 && step > 1e-6) step /= 2;
        return step;
    }
    function draw() {
        canvas.width = canvas.clientWidth;
        canvas.height = canvas.clientHeight;
        var dc = canvas.getContext("2d");
        dc.fillStyle = "#eef3e8";
        dc.fillRect(0, 0, canvas.width, canvas.height);
        dc.strokeStyle = "#b8c4b0";
        dc.fillStyle = "#6b7a63";
        dc.font = "10px sans-serif";
        var step = gridStep();
        var tl = toLatLng(0, 0), br = toLatLng(canvas.width, canvas.height);
        for (var lng = Math.floor(tl.lng / step) * step; lng <= br.lng; lng += step) {
            var p = toPoint(0, lng);
            dc.beginPath(); dc.moveTo(p.x, 0); dc.lineTo(p.x, canvas.height); dc.stroke();
            dc.fillText(lng.toFixed(3), p.x + 2, canvas.height - 4);
        }
        for (var lat = Math.floor(br.lat / step) * step; lat <= tl.lat; lat += step) {
            var q = toPoint(lat, 0);
            dc.beginPath(); dc.moveTo(0, q.y); dc.lineTo(canvas.width, q.y); dc.stroke();
            dc.fillText(lat.toFixed(3), 2, q.y - 2);
        }
        for (var id in markers) place(markers[id]);
    }
    function iconOf(m) {
        var n = (m.focus ? 2 : 0) + (m.alarm && icons.length > 2 ? 1 : 0);
        if (icons.length <= 2) n = m.focus ? 1 : 0;
        return icons[n] || "";
    }
    function place(m) {
        var p = toPoint(m.lat, m.lng);
        m.el.style.left = Math.round(p.x - 8) + "px";
        m.el.style.top = Math.round(p.y - 8) + "px";
        m.el.style.display = m.shown ? "block" : "none";
        var src = iconOf(m);
        if (src && m.img.getAttribute("src") !== src) m.img.setAttribute("src", src);
        m.el.className = "marker" + (m.focus ? " focus" : "") + (m.alarm ? " alarm" : "");
        // A label that would run past the right edge goes on the icon's left instead.
        if (m.shown && layer) {
            var w = m.el.offsetWidth;
            if (Math.round(p.x - 8) + w > layer.clientWidth && Math.round(p.x + 8) - w >= 0) {
                m.el.className += " flip";
                m.el.style.left = Math.round(p.x + 8 - w) + "px";
            }
        }
    }
    return {
        init: function (onClick, onDblClick) {
            canvas = document.getElementById("map");
            layer = document.getElementById("markers");
            onMarkerClick = onClick;
            onMarkerDblClick = onDblClick;
            window.addEventListener("resize", draw);
            draw();
        },
        setIcons: function (text) {
            icons = String(text).split("|").filter(function (s) { return s.length > 0; });
            for (var id in markers) place(markers[id]);
        },
        add: function (lat, lng, label, shown, parts) {
            var m = { id: nextId++, lat: +lat, lng: +lng, shown: !!shown, focus: false, alarm: false, parts: parts };
            m.el = document.createElement("div");
            m.img = document.createElement("img");
            m.img.width = 16; m.img.height = 16;
            var span = document.createElement("span");
            span.className = "label";
            span.textContent = String(label); // labels are text, never markup
            m.el.appendChild(m.img);
            m.el.appendChild(span);
            m.el.addEventListener("click", function () { onMarkerClick && onMarkerClick(m); });
            m.el.addEventListener("dblclick", function () { onMarkerDblClick && onMarkerDblClick(m); });
            layer.appendChild(m.el);
            markers[m.id] = m;
            place(m);
            return m.id;
        },
        get: function (id) { return markers[id] || null; },
        change: function (id, focus, shown, alarm) {
            var m = markers[id];
            if (!m) return;
            if (focus >= 0) m.focus = focus === 1;
            if (shown >= 0) m.shown = shown === 1;
            if (alarm >= 0) m.alarm = alarm === 1;
            place(m);
        },
        move: function (id, lat, lng) {
            var m = markers[id];
            if (!m) return;
            m.lat = +lat; m.lng = +lng;
            place(m);
        },
        remove: function (id) {
            var m = markers[id];
            if (!m) return;
            layer.removeChild(m.el);
            delete markers[id];
        },
        removeAll: function () {
            for (var id in markers) layer.removeChild(markers[id].el);
            markers = {};
        },
        show: function (id, zoom) {
            var m = markers[id];
            if (!m) return;
            view.lat = m.lat; view.lng = m.lng;
            if (zoom > 0) view.zoom = Math.min(20, zoom);
            draw();
        },
        showArea: function (minLat, minLng, maxLat, maxLng) {
            view.lat = (+minLat + +maxLat) / 2;
            view.lng = (+minLng + +maxLng) / 2;
            var span = Math.max(+maxLat - +minLat, +maxLng - +minLng, 1e-4);
            var z = Math.floor(Math.log2(0.8 * Math.min(canvas.width, canvas.height) * 360 / (256 * span)));
            view.zoom = Math.max(1, Math.min(18, z));
            draw();
        },
        view: view,
        bounds: function () {
            var tl = toLatLng(0, 0), br = toLatLng(canvas.width, canvas.height);
            return [br.lat, tl.lng, tl.lat, br.lng];
        },
        pan: function (dx, dy) {
            var k = pxPerDeg();
            view.lng -= dx / k; view.lat += dy / k;
            draw();
        },
        zoomBy: function (d) { view.zoom = Math.max(1, Math.min(20, view.zoom + d)); draw(); },
        centre: function (lat, lng, zoom) { view.lat = +lat; view.lng = +lng; if (zoom > 0) view.zoom = zoom; draw(); }
    };
})();

// The program's object, when the page is shown by it; calls go nowhere otherwise.
var qxExternal = null;
function qxConnect(onReady) {
    if (typeof qt === "undefined" || !qt.webChannelTransport || typeof QWebChannel === "undefined") return;
    new QWebChannel(qt.webChannelTransport, function (channel) {
        qxExternal = channel.objects.external;
        onReady && onReady();
    });
}

function qxDrag(canvas) {
    var from = null;
    canvas.addEventListener("mousedown", function (e) { from = { x: e.clientX, y: e.clientY }; });
    window.addEventListener("mouseup", function () { from = null; });
    window.addEventListener("mousemove", function (e) {
        if (!from) return;
        QxMap.pan(e.clientX - from.x, e.clientY - from.y);
        from = { x: e.clientX, y: e.clientY };
    });
    canvas.addEventListener("wheel", function (e) { QxMap.zoomBy(e.deltaY < 0 ? 1 : -1); e.preventDefault(); });
}
