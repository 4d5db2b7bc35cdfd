#!/usr/bin/env python3
"""A simulated ONVIF camera for the tests.

HTTP on 127.0.0.1 (or --host): POST /onvif/device_service answers the device and media
operations from a JSON fixture in SOAP 1.2. A request without valid Digest credentials gets
401 with a Digest challenge (realm, nonce, qop "auth"). Every request is logged as one JSON
line (--log). The fixture is read again for every request, so a test may rewrite it between
calls. With --udp-port the camera also answers WS-Discovery probes (joining
239.255.255.250 on the --mcast-if address when given). Prints "READY <port>" once it listens.

Fixture (JSON):
  device:     {Manufacturer, Model, FirmwareVersion, SerialNumber, HardwareId}
  interfaces: [{token, HwAddress}]  (HwAddress null: an interface without Info)
  profiles:   [{token, name, width, height, fps, bitrate, quality, uri, video_source (default true),
                encoder (default true)}]
  probe:      {xaddrs, scopes, address}  ("{port}" in xaddrs becomes the HTTP port)
  services:   [{namespace, xaddr}]  (GetServices; "{port}" becomes the HTTP port; default: the
              device, media, PTZ, recording, search and replay services at /onvif/<name>_service)
  recordings: [{token, earliest, latest (seconds since 1970, null leaves it out), replay_uri,
                replay_fail, tracks: [{token, type (Video|Audio|Metadata|Extended), from, to}]}]
  bad:        {Action: "truncate" | "huge" | "foreign" | "http500" | "silent"}  answers an action
              badly ("silent" never answers)
PTZ requests are logged with their pan, tilt, zoom, timeout and stop flags.

With --replay-clip (an H.264 elementary stream) the camera also serves the replay of its first
recording over RTSP: the simulated camera (simcam, beside this script or --simcam) plays the clip,
looped, as recorded from that recording's "earliest" to its "latest" time, on a free loopback
port, with the camera's user and password (Digest). "{replay}" in a recording's replay_uri
becomes the replay address ("rtsp://127.0.0.1:<port>/replay").
"""
import argparse
import datetime
import hashlib
import time
import json
import os
import secrets
import signal
import socket
import struct
import subprocess
import sys
import threading
import xml.etree.ElementTree as ET
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from xml.sax.saxutils import escape

NS_ENV = "http://www.w3.org/2003/05/soap-envelope"
NS_TT = "http://www.onvif.org/ver10/schema"
NS_TDS = "http://www.onvif.org/ver10/device/wsdl"
NS_TRT = "http://www.onvif.org/ver10/media/wsdl"
NS_PTZ = "http://www.onvif.org/ver20/ptz/wsdl"
NS_TRC = "http://www.onvif.org/ver10/recording/wsdl"
NS_TSE = "http://www.onvif.org/ver10/search/wsdl"
NS_TRP = "http://www.onvif.org/ver10/replay/wsdl"
DEFAULT_SERVICES = [(NS_TDS, "device"), ("http://www.onvif.org/ver10/media/wsdl", "media"), (NS_PTZ, "ptz"),
                    (NS_TRC, "recording"), (NS_TSE, "search"), (NS_TRP, "replay"),
                    ("http://www.onvif.org/ver10/events/wsdl", "events")]
REALM = "simonvif"
REPLAY = {"base": ""}  # the replay address once the replay server runs

log_lock = threading.Lock()


def log(args, entry):
    if not args.log:
        return
    with log_lock, open(args.log, "a") as f:
        f.write(json.dumps(entry) + "\n")


def envelope(body, foreign=False):
    tt, tds, trt = NS_TT, NS_TDS, NS_TRT
    if foreign:
        tt, tds, trt = ("http://example.com/foreign/" + n for n in ("schema", "device", "media"))
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            f'<SOAP-ENV:Envelope xmlns:SOAP-ENV="{NS_ENV}" xmlns:tt="{tt}" xmlns:tds="{tds}" '
            f'xmlns:trt="{trt}" xmlns:tptz="{NS_PTZ}" xmlns:trc="{NS_TRC}" xmlns:tse="{NS_TSE}" '
            f'xmlns:trp="{NS_TRP}"><SOAP-ENV:Header></SOAP-ENV:Header><SOAP-ENV:Body>{body}'
            '</SOAP-ENV:Body></SOAP-ENV:Envelope>').encode()


def fault(text):
    return envelope('<SOAP-ENV:Fault><SOAP-ENV:Code><SOAP-ENV:Value>SOAP-ENV:Receiver</SOAP-ENV:Value>'
                    f'</SOAP-ENV:Code><SOAP-ENV:Reason><SOAP-ENV:Text xml:lang="en">{escape(text)}'
                    '</SOAP-ENV:Text></SOAP-ENV:Reason></SOAP-ENV:Fault>')


def el(tag, text):
    return f"<{tag}>{escape(str(text))}</{tag}>"


def when(t):
    return datetime.datetime.fromtimestamp(int(t), datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def answer(fx, action, req, port=0):
    if action == "GetServices":
        out = ""
        services = fx.get("services") or [{"namespace": ns, "xaddr": f"http://127.0.0.1:{{port}}/onvif/{n}_service"}
                                          for ns, n in DEFAULT_SERVICES]
        for sv in services:
            out += (f'<tds:Service>{el("tds:Namespace", sv["namespace"])}'
                    f'{el("tds:XAddr", sv["xaddr"].replace("{port}", str(port)))}'
                    '<tds:Version><tt:Major>2</tt:Major><tt:Minor>40</tt:Minor></tds:Version></tds:Service>')
        return f"<tds:GetServicesResponse>{out}</tds:GetServicesResponse>"
    if action == "GetCapabilities":
        return ('<tds:GetCapabilitiesResponse><tds:Capabilities><tt:Device><tt:XAddr>http://127.0.0.1/onvif/'
                'device_service</tt:XAddr></tt:Device></tds:Capabilities></tds:GetCapabilitiesResponse>')
    if action in ("AbsoluteMove", "RelativeMove", "ContinuousMove", "Stop", "GotoHomePosition"):
        return f"<tptz:{action}Response></tptz:{action}Response>"
    if action == "GetRecordings":
        out = "".join(f'<trc:RecordingItem>{el("tt:RecordingToken", r["token"])}<tt:Configuration>'
                      '<tt:Content>x</tt:Content></tt:Configuration></trc:RecordingItem>'
                      for r in fx.get("recordings", []))
        return f"<trc:GetRecordingsResponse>{out}</trc:GetRecordingsResponse>"
    if action == "GetRecordingInformation":
        for r in fx.get("recordings", []):
            if r["token"] == req.get("token"):
                info = el("tt:RecordingToken", r["token"]) + "<tt:Source><tt:SourceId>s</tt:SourceId></tt:Source>"
                if r.get("earliest") is not None:
                    info += el("tt:EarliestRecording", when(r["earliest"]))
                if r.get("latest") is not None:
                    info += el("tt:LatestRecording", when(r["latest"]))
                info += el("tt:Content", "content")
                for t in r.get("tracks", []):
                    info += (f'<tt:Track>{el("tt:TrackToken", t["token"])}{el("tt:TrackType", t["type"])}'
                             f'{el("tt:Description", "d")}{el("tt:DataFrom", when(t["from"]))}'
                             f'{el("tt:DataTo", when(t["to"]))}</tt:Track>')
                info += "<tt:RecordingStatus>Recording</tt:RecordingStatus>"
                return (f"<tse:GetRecordingInformationResponse><tse:RecordingInformation>{info}"
                        "</tse:RecordingInformation></tse:GetRecordingInformationResponse>")
        return None
    if action == "GetReplayUri":
        for r in fx.get("recordings", []):
            if r["token"] == req.get("token") and not r.get("replay_fail"):
                uri = r.get("replay_uri", "").replace("{replay}", REPLAY["base"])
                return f'<trp:GetReplayUriResponse>{el("trp:Uri", uri)}</trp:GetReplayUriResponse>'
        return None
    if action == "GetDeviceInformation":
        d = fx.get("device", {})
        inner = "".join(el("tds:" + k, d.get(k, "")) for k in
                        ("Manufacturer", "Model", "FirmwareVersion", "SerialNumber", "HardwareId"))
        return f"<tds:GetDeviceInformationResponse>{inner}</tds:GetDeviceInformationResponse>"
    if action == "GetNetworkInterfaces":
        out = ""
        for i in fx.get("interfaces", []):
            info = ""
            if i.get("HwAddress") is not None:
                info = f'<tt:Info>{el("tt:Name", i.get("token", "eth0"))}{el("tt:HwAddress", i["HwAddress"])}' \
                       '<tt:MTU>1500</tt:MTU></tt:Info>'
            out += (f'<tds:NetworkInterfaces token="{escape(i.get("token", "eth0"))}">'
                    f'<tt:Enabled>true</tt:Enabled>{info}<tt:Link><tt:AdminSettings><tt:AutoNegotiation>true'
                    '</tt:AutoNegotiation></tt:AdminSettings></tt:Link></tds:NetworkInterfaces>')
        return f"<tds:GetNetworkInterfacesResponse>{out}</tds:GetNetworkInterfacesResponse>"
    if action == "GetProfiles":
        out = ""
        for p in fx.get("profiles", []):
            vs = ""
            if p.get("video_source", True):
                vs = ('<tt:VideoSourceConfiguration token="VSC"><tt:Name>VSC</tt:Name><tt:UseCount>2</tt:UseCount>'
                      '<tt:SourceToken>VS</tt:SourceToken><tt:Bounds x="0" y="0" width="1920" height="1080"/>'
                      '</tt:VideoSourceConfiguration>')
            enc = ""
            if p.get("encoder", True):
                enc = (f'<tt:VideoEncoderConfiguration token="VEC_{escape(p["token"])}">'
                       f'<tt:Name>VEC</tt:Name><tt:UseCount>1</tt:UseCount><tt:Encoding>H264</tt:Encoding>'
                       f'<tt:Resolution>{el("tt:Width", p["width"])}{el("tt:Height", p["height"])}</tt:Resolution>'
                       f'{el("tt:Quality", p.get("quality", 5))}<tt:RateControl>'
                       f'{el("tt:FrameRateLimit", p.get("fps", 25))}<tt:EncodingInterval>1</tt:EncodingInterval>'
                       f'{el("tt:BitrateLimit", p.get("bitrate", 2048))}</tt:RateControl>'
                       '<tt:H264><tt:GovLength>25</tt:GovLength><tt:H264Profile>Main</tt:H264Profile></tt:H264>'
                       '<tt:SessionTimeout>PT60S</tt:SessionTimeout></tt:VideoEncoderConfiguration>')
            out += (f'<trt:Profiles token="{escape(p["token"])}" fixed="true">{el("tt:Name", p.get("name", ""))}'
                    f'{vs}{enc}</trt:Profiles>')
        return f"<trt:GetProfilesResponse>{out}</trt:GetProfilesResponse>"
    if action == "GetStreamUri":
        token = req.get("token", "")
        for p in fx.get("profiles", []):
            if p["token"] == token:
                return (f'<trt:GetStreamUriResponse><trt:MediaUri>{el("tt:Uri", p.get("uri", ""))}'
                        '<tt:InvalidAfterConnect>false</tt:InvalidAfterConnect><tt:InvalidAfterReboot>false'
                        '</tt:InvalidAfterReboot><tt:Timeout>PT0S</tt:Timeout></trt:MediaUri>'
                        '</trt:GetStreamUriResponse>')
        return None
    return None


def parse_request(body):
    """The operation's name and what the answer needs of the request."""
    root = ET.fromstring(body)
    b = root.find(f"{{{NS_ENV}}}Body")
    if b is None or len(b) == 0:
        return None, {}
    op = b[0]
    name = op.tag.split("}")[-1]
    req = {}

    def find(path):
        return op.find(path.replace("tt:", f"{{{NS_TT}}}").replace("tptz:", f"{{{NS_PTZ}}}")
                       .replace("tse:", f"{{{NS_TSE}}}").replace("trp:", f"{{{NS_TRP}}}"))

    if name in ("AbsoluteMove", "RelativeMove", "ContinuousMove"):
        vec = {"AbsoluteMove": "tptz:Position", "RelativeMove": "tptz:Translation",
               "ContinuousMove": "tptz:Velocity"}[name]
        pt, z = find(vec + "/tt:PanTilt"), find(vec + "/tt:Zoom")
        req["pan"] = pt.get("x") if pt is not None else None
        req["tilt"] = pt.get("y") if pt is not None else None
        req["zoom"] = z.get("x") if z is not None else None
        t = find("tptz:Timeout")
        req["timeout"] = t.text if t is not None else None
    if name in ("AbsoluteMove", "RelativeMove", "ContinuousMove", "Stop", "GotoHomePosition"):
        t = find("tptz:ProfileToken")
        req["token"] = t.text if t is not None else None
    if name == "Stop":
        pt, z = find("tptz:PanTilt"), find("tptz:Zoom")
        req["pt_stop"] = pt.text if pt is not None else None
        req["zoom_stop"] = z.text if z is not None else None
    if name == "GetRecordingInformation":
        t = find("tse:RecordingToken")
        req["token"] = t.text if t is not None else ""
    if name == "GetReplayUri":
        t = find("trp:RecordingToken")
        req["token"] = t.text if t is not None else ""
        st = find("trp:StreamSetup/tt:Stream")
        req["stream"] = st.text if st is not None else ""
    if name == "GetStreamUri":
        t = op.find(f"{{{NS_TRT}}}ProfileToken")
        req["token"] = t.text if t is not None and t.text else ""
        s = op.find(f"{{{NS_TRT}}}StreamSetup/{{{NS_TT}}}Stream")
        req["stream"] = s.text if s is not None else ""
        pr = op.find(f"{{{NS_TRT}}}StreamSetup/{{{NS_TT}}}Transport/{{{NS_TT}}}Protocol")
        req["protocol"] = pr.text if pr is not None else ""
    return name, req


def parse_digest(header):
    if not header or not header.startswith("Digest "):
        return None
    out = {}
    for part in header[7:].split(","):
        if "=" in part:
            k, v = part.strip().split("=", 1)
            out[k.strip()] = v.strip().strip('"')
    return out


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *a):
        pass

    def send(self, code, body, extra=None):
        self.send_response(code)
        self.send_header("Content-Type", "application/soap+xml; charset=utf-8")
        for k, v in (extra or {}).items():
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.close_connection = True

    def auth_state(self):
        a = parse_digest(self.headers.get("Authorization"))
        if a is None:
            return "none"
        srv = self.server
        if a.get("username") != srv.args.user or a.get("realm") != REALM or a.get("nonce") not in srv.nonces:
            return "bad"
        ha1 = hashlib.md5(f"{srv.args.user}:{REALM}:{srv.args.password}".encode()).hexdigest()
        ha2 = hashlib.md5(f"POST:{a.get('uri', '')}".encode()).hexdigest()
        if a.get("qop") == "auth":
            want = hashlib.md5(f"{ha1}:{a['nonce']}:{a.get('nc', '')}:{a.get('cnonce', '')}:auth:{ha2}".encode())
        else:
            want = hashlib.md5(f"{ha1}:{a['nonce']}:{ha2}".encode())
        return "digest" if want.hexdigest() == a.get("response") else "bad"

    def do_POST(self):
        srv = self.server
        try:
            with open(srv.args.fixture) as f:
                srv.fixture = json.load(f)
        except (OSError, ValueError):
            pass
        length = int(self.headers.get("Content-Length", "0") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        try:
            action, req = parse_request(body)
        except ET.ParseError:
            action, req = None, {}
        auth = self.auth_state()
        entry = {"path": self.path, "action": action, "auth": auth,
                 "user_agent": self.headers.get("User-Agent", ""),
                 "user": (parse_digest(self.headers.get("Authorization")) or {}).get("username")}
        entry.update(req)
        log(srv.args, entry)
        if not self.path.startswith("/onvif/"):
            return self.send(404, b"")
        if auth != "digest":
            nonce = secrets.token_hex(16)
            srv.nonces.add(nonce)
            return self.send(401, b"", {"WWW-Authenticate":
                                        f'Digest realm="{REALM}", qop="auth", nonce="{nonce}", algorithm=MD5'})
        bad = srv.fixture.get("bad", {}).get(action)
        if bad == "silent":
            time.sleep(60)
            return
        if bad == "http500":
            return self.send(500, fault("internal error"))
        if bad == "huge":
            return self.send(200, envelope(f"<tds:{action}Response><tds:Manufacturer>{'A' * (2 << 20)}"
                                           f"</tds:Manufacturer></tds:{action}Response>"))
        inner = answer(srv.fixture, action, req, srv.server_address[1])
        if inner is None:
            return self.send(500, fault("unknown operation"))
        data = envelope(inner, foreign=(bad == "foreign"))
        if bad == "truncate":
            data = data[:len(data) // 2]
        self.send(200, data)


def probe_match(fx, port, relates):
    p = fx.get("probe", {})
    xaddrs = p.get("xaddrs", "http://127.0.0.1:{port}/onvif/device_service").replace("{port}", str(port))
    return ('<?xml version="1.0" encoding="UTF-8"?>'
            f'<SOAP-ENV:Envelope xmlns:SOAP-ENV="{NS_ENV}" '
            'xmlns:wsa="http://schemas.xmlsoap.org/ws/2004/08/addressing" '
            'xmlns:d="http://schemas.xmlsoap.org/ws/2005/04/discovery" '
            'xmlns:dn="http://www.onvif.org/ver10/network/wsdl"><SOAP-ENV:Header>'
            f'<wsa:MessageID>uuid:{secrets.token_hex(16)}</wsa:MessageID><wsa:RelatesTo>{escape(relates)}'
            '</wsa:RelatesTo><wsa:To>http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous</wsa:To>'
            '<wsa:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches</wsa:Action>'
            '</SOAP-ENV:Header><SOAP-ENV:Body><d:ProbeMatches><d:ProbeMatch><wsa:EndpointReference>'
            f'<wsa:Address>{escape(p.get("address", "urn:uuid:00000000-0000-0000-0000-000000000001"))}'
            '</wsa:Address></wsa:EndpointReference><d:Types>dn:NetworkVideoTransmitter</d:Types>'
            f'<d:Scopes>{escape(p.get("scopes", ""))}</d:Scopes><d:XAddrs>{escape(xaddrs)}</d:XAddrs>'
            '<d:MetadataVersion>1</d:MetadataVersion></d:ProbeMatch></d:ProbeMatches></SOAP-ENV:Body>'
            '</SOAP-ENV:Envelope>').encode()


def udp_responder(args, fx, http_port, sock):
    while True:
        data, peer = sock.recvfrom(65536)
        text = data.decode("utf-8", "replace")
        log(args, {"action": "Probe", "from": peer[0], "probe": text})
        if "NetworkVideoTransmitter" not in text or "Probe" not in text:
            continue
        relates = ""
        start = text.find("uuid:")
        if start >= 0:
            end = text.find("<", start)
            relates = text[start:end]
        sock.sendto(probe_match(fx, http_port, relates), peer)


def start_replay(args, fx):
    """The replay server of the first recording; its process, or None."""
    recs = fx.get("recordings") or []
    if not recs or recs[0].get("earliest") is None:
        sys.exit("simonvif: --replay-clip needs a first recording with an earliest time")
    simcam = args.simcam or os.path.join(os.path.dirname(os.path.abspath(__file__)), "simcam")
    cmd = [simcam, "--port", "0", "--path", "/replay", "--video", args.replay_clip, "--codec", "h264",
           "--fps", str(args.replay_fps), "--auth", "digest", "--user", args.user, "--pass", args.password,
           "--replay-from", str(int(recs[0]["earliest"]) * 1000)]
    if recs[0].get("latest") is not None:
        cmd += ["--replay-to", str(int(recs[0]["latest"]) * 1000)]

    def die_with_parent():
        import ctypes
        ctypes.CDLL(None).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG

    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, preexec_fn=die_with_parent)
    line = proc.stdout.readline().decode().split()
    if len(line) != 2 or line[0] != "READY":
        proc.kill()
        sys.exit("simonvif: the replay server did not start")
    REPLAY["base"] = f"rtsp://127.0.0.1:{line[1]}/replay"
    return proc


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--fixture", required=True)
    ap.add_argument("--log")
    ap.add_argument("--host", default="127.0.0.1")
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--user", default="admin")
    ap.add_argument("--pass", dest="password", default="admin")
    ap.add_argument("--udp-port", type=int, default=0)
    ap.add_argument("--mcast-if")
    ap.add_argument("--replay-clip")
    ap.add_argument("--replay-fps", type=int, default=25)
    ap.add_argument("--simcam")
    args = ap.parse_args()
    with open(args.fixture) as f:
        fx = json.load(f)
    if args.replay_clip:
        replay = start_replay(args, fx)

        def stop(*_):
            replay.terminate()
            replay.wait()
            os._exit(0)
        signal.signal(signal.SIGTERM, stop)
        signal.signal(signal.SIGINT, stop)

    srv = ThreadingHTTPServer((args.host, args.port), Handler)
    srv.daemon_threads = True
    srv.args, srv.fixture, srv.nonces = args, fx, set()
    http_port = srv.server_address[1]

    if args.udp_port:
        u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        u.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        u.bind(("", args.udp_port))
        if args.mcast_if:
            mreq = struct.pack("4s4s", socket.inet_aton("239.255.255.250"), socket.inet_aton(args.mcast_if))
            u.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, mreq)
        threading.Thread(target=udp_responder, args=(args, fx, http_port, u), daemon=True).start()

    print(f"READY {http_port}", flush=True)
    srv.serve_forever()


if __name__ == "__main__":
    main()
