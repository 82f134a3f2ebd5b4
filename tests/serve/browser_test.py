#!/usr/bin/env python3
"""The bench page in a real browser: Debian's headless chromium, driven
through its DevTools protocol (python3-websocket), loads the page of
`pcigrab-sim serve`, changes the formats to rgb24 and level 2 through the
page's own controls, and the screenshot of the picture element must show
the test picture in colour at the new level, pixel for pixel; then a
window dragged on the picture must become the board's source window.

Every step has a time limit; the browser and the bench are ended whatever
happens. Exit status 0 when the page shows what it must."""
import argparse
import io
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.request

import websocket
from PIL import Image

STEP_LIMIT_S = 30
PACE_S = 3.0
NARROW = 1000


def fail(message):
    print("browser test: " + message, file=sys.stderr)
    sys.exit(1)


def until(what, check, limit=STEP_LIMIT_S):
    """Asks check() again every 50 ms until it answers something true."""
    end = time.monotonic() + limit
    while time.monotonic() < end:
        value = check()
        if value:
            return value
        time.sleep(0.05)
    fail("timed out waiting for " + what)


def http_json(url, body=None):
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(url, data=data, method="GET" if body is None else "POST",
                                 headers={} if body is None else {"Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=10) as r:
        return json.loads(r.read())


class DevTools:
    def __init__(self, ws_url):
        self.ws = websocket.create_connection(ws_url, timeout=STEP_LIMIT_S)
        self.next_id = 0

    def call(self, method, **params):
        self.next_id += 1
        self.ws.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        end = time.monotonic() + STEP_LIMIT_S
        while time.monotonic() < end:
            reply = json.loads(self.ws.recv())
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    fail(method + ": " + json.dumps(reply["error"]))
                return reply.get("result", {})
        fail("no answer to " + method)

    def evaluate(self, expression):
        r = self.call("Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=True)
        if "exceptionDetails" in r:
            fail("page script failed: " + json.dumps(r["exceptionDetails"]))
        return r["result"].get("value")

    def screenshot(self, clip=None):
        params = {"format": "png", "captureBeyondViewport": True}
        if clip:
            params["clip"] = dict(clip, scale=1)
        import base64
        data = base64.b64decode(self.call("Page.captureScreenshot", **params)["data"])
        return Image.open(io.BytesIO(data)).convert("RGB"), data


def picture_clip(tools):
    return tools.evaluate(
        "(() => { const r = document.getElementById('picture').getBoundingClientRect();"
        " return {x: r.left + scrollX, y: r.top + scrollY, width: r.width, height: r.height}; })()")


def change(tools, element, value):
    """Sets a control of the page as a user does and lets it send its request."""
    tools.evaluate(
        "(() => { const e = document.getElementById(%s); e.value = %s;"
        " e.dispatchEvent(new Event('input')); e.dispatchEvent(new Event('change')); })()"
        % (json.dumps(element), json.dumps(value)))


def drag(tools, x0, y0, x1, y1):
    """A press, a few moves and a release of the left mouse button."""
    tools.call("Input.dispatchMouseEvent", type="mousePressed", x=x0, y=y0, button="left", clickCount=1)
    for i in range(1, 5):
        tools.call("Input.dispatchMouseEvent", type="mouseMoved", x=x0 + (x1 - x0) * i / 4,
                   y=y0 + (y1 - y0) * i / 4, button="left", buttons=1)
    tools.call("Input.dispatchMouseEvent", type="mouseReleased", x=x1, y=y1, button="left", clickCount=1)


def click(tools, element):
    tools.evaluate("document.getElementById(%s).click()" % json.dumps(element))


def bench_url(bench):
    """The address the bench prints when it listens."""
    line = bench.stdout.readline()
    if "http://127.0.0.1:" not in line:
        fail("the bench did not start: " + line)
    return line[line.index("http://"):].split()[0]


def start_browser(chromium, profile, *options):
    """Headless chromium with a blank page; the browser and its page's DevTools."""
    browser = subprocess.Popen(
        [chromium, "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run", "--remote-debugging-port=0",
         "--remote-allow-origins=*", "--user-data-dir=" + profile, *options, "about:blank"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    port_file = os.path.join(profile, "DevToolsActivePort")
    until("the browser's DevTools port", lambda: os.path.exists(port_file) and open(port_file).read().strip())
    devtools_port = open(port_file).read().split()[0]
    pages = until("a page in the browser", lambda: [
        t for t in http_json("http://127.0.0.1:%s/json/list" % devtools_port) if t["type"] == "page"])
    tools = DevTools(pages[0]["webSocketDebuggerUrl"])
    tools.call("Page.enable")
    return browser, tools


def end_all(browser, bench, url):
    """Ends the browser and the bench, whatever happened; the bench must end well."""
    if browser is not None:
        try:
            browser.wait(timeout=10)
        except subprocess.TimeoutExpired:
            browser.kill()
            browser.wait(timeout=10)
    try:
        http_json(url + "api/quit", {})
    except Exception:
        bench.send_signal(signal.SIGINT)
    try:
        if bench.wait(timeout=20) != 0:
            fail("the bench ended with status %d" % bench.returncode)
    except subprocess.TimeoutExpired:
        bench.kill()
        fail("the bench did not end after quit")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sim", required=True)
    ap.add_argument("--picture-tool", required=True)
    ap.add_argument("--chromium", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--min-pace", type=float, default=0.75,
                    help="the share of the board's frames the page must show; 0 leaves the check out")
    ap.add_argument("--save", help="also keep the page's screenshot here")
    args = ap.parse_args()
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    profile = tempfile.mkdtemp(dir=args.work, prefix="profile-")

    bench = subprocess.Popen([args.sim, "serve", "--board", "1030", "--clock", "real"], stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, text=True)
    browser = None
    url = None
    try:
        url = bench_url(bench)
        browser, tools = start_browser(args.chromium, profile, "--force-device-scale-factor=1",
                                       "--force-color-profile=srgb", "--window-size=1900,1200")
        tools.call("Page.navigate", url=url)

        # The frame count of the picture the page shows; -1 before the page
        # (or its first picture) is there.
        shown = lambda: tools.evaluate(
            "(() => { const p = document.getElementById('picture');"
            " return p && p.dataset.frames ? Number(p.dataset.frames) : -1; })()")
        until("the first picture on the page", lambda: shown() > 0)
        before, _ = tools.screenshot(picture_clip(tools))

        # The page keeps pace with the board: in a continuous acquisition
        # (every frame, 25 a second) it shows (nearly) every frame the board
        # takes, counted in the page as the pictures change.
        http_json(url + "api/mode", {"value": "continuous"})
        tools.evaluate(
            "(() => { window.picturesSeen = 0; new MutationObserver(() => { window.picturesSeen++; })"
            ".observe(document.getElementById('picture'), {attributes: true, attributeFilter: ['data-frames']}); })()")
        taken_from = http_json(url + "api/state")["frames"]
        time.sleep(PACE_S)
        taken = http_json(url + "api/state")["frames"] - taken_from
        seen = tools.evaluate("window.picturesSeen")
        # (0.75: a loaded machine's browser may drop a few; a page that
        # waited for its state between pictures showed half.)
        if args.min_pace > 0 and (taken < PACE_S * 10 or seen < args.min_pace * taken):
            fail("the page showed %d pictures while the board took %d frames in %.0f s" % (seen, taken, PACE_S))
        print("browser test: the page showed %d of the %d frames the board took in %.0f s (%.2f)" %
              (seen, taken, PACE_S, seen / taken))
        http_json(url + "api/mode", {"value": "single"})

        # Through the page's own controls, as a user would.
        change(tools, "board-format", "rgb24")
        until("board format rgb24", lambda: http_json(url + "api/state")["settings"]["boardFormat"] == "rgb24")
        change(tools, "target-format", "rgb24")
        until("target format rgb24", lambda: http_json(url + "api/state")["settings"]["targetFormat"] == "rgb24")
        change(tools, "level2", "180")
        until("level 2 at 180", lambda: http_json(url + "api/state")["settings"]["level2"] == 180)
        changed_at = http_json(url + "api/state")["frames"]
        until("a picture taken after the change", lambda: shown() > changed_at + 1)
        click(tools, "stop")
        until("the bench stopped", lambda: not http_json(url + "api/state")["settings"]["running"])
        state = http_json(url + "api/state")
        until("the page showing the last picture", lambda: shown() == state["frames"])

        after, _ = tools.screenshot(picture_clip(tools))
        _, page_png = tools.screenshot()
        with open(os.path.join(args.work, "serve.png"), "wb") as f:
            f.write(page_png)
        if args.save:
            with open(args.save, "wb") as f:
                f.write(page_png)

        # The reference: the test picture at the picture's frame, first
        # pixel and the decoder's levels.
        pic = state["picture"]
        ref_path = os.path.join(args.work, "expected.ppm")
        subprocess.run([args.picture_tool, "bars", str(pic["width"]), str(pic["height"]), str(pic["videoFrame"]),
                        str(pic["firstPixel"][0]), str(pic["firstPixel"][1]), str(state["deviceLevels"]["gain"]),
                        str(state["deviceLevels"]["offset"]), ref_path], check=True, timeout=STEP_LIMIT_S)
        expected = Image.open(ref_path).convert("RGB")
        if after.size != expected.size:
            fail("the picture element is %s, the picture %s" % (after.size, expected.size))
        a, e = after.load(), expected.load()
        bad = [(x, y) for y in range(expected.size[1]) for x in range(expected.size[0]) if a[x, y] != e[x, y]]
        if bad:
            x, y = bad[0]
            fail("%d pixels differ from the test picture; first at %d,%d: %s, expected %s" %
                 (len(bad), x, y, a[x, y], e[x, y]))
        # Before the change the picture was grey; now the bars have colour.
        b = before.load()
        if any(b[x, 100][0] != b[x, 100][2] for x in range(before.size[0])):
            fail("the picture before the change was not grey")
        if all(a[x, 100][0] == a[x, 100][2] for x in range(after.size[0])):
            fail("the picture after the change has no colour")
        if state["deviceLevels"] == {"gain": 128, "offset": 0}:
            fail("level 2 did not reach the decoder")
        # A window drawn by dragging on the picture: the page asks for the
        # window under the drag and a rectangle of its size.
        clip = picture_clip(tools)
        x0, y0 = round(clip["x"]) + 100, round(clip["y"]) + 60
        x1, y1 = x0 + 320, y0 + 240
        drag(tools, x0, y0, x1, y1)
        # The picture pixel under the pointer, as the page works it out.
        at = lambda v, origin: int(v - origin + 0.5)
        dragged = {"left": at(x0, clip["x"]), "top": at(y0, clip["y"]), "right": at(x1, clip["x"]),
                   "bottom": at(y1, clip["y"])}
        until("the dragged window %s" % dragged,
              lambda: http_json(url + "api/state")["settings"]["window"] == dragged)
        until("the rectangle of its size", lambda: http_json(url + "api/state")["settings"]["rect"] ==
              {"left": 0, "top": 0, "right": 320, "bottom": 240})
        # Below the full width the page reflows: nothing wider than the window.
        tools.call("Emulation.setDeviceMetricsOverride", width=NARROW, height=900, deviceScaleFactor=1, mobile=False)
        wide = until("the page laid out at %d pixels" % NARROW, lambda: tools.evaluate(
            "(() => innerWidth === %d ? document.documentElement.scrollWidth : 0)()" % NARROW))
        if wide > NARROW:
            fail("at a width of %d pixels the page is %d pixels wide" % (NARROW, wide))
        tools.call("Browser.close")
        print("browser test: the page shows the test picture in rgb24 at level 2 = 180 (%dx%d, frame %d)" %
              (expected.size[0], expected.size[1], pic["videoFrame"]))
    finally:
        end_all(browser, bench, url)


if __name__ == "__main__":
    main()
