#!/usr/bin/env python3
"""Pages of other origins against the bench, in Debian's headless chromium.

A page served from another port of 127.0.0.1 tries to read /api/state and
to change the board with requests a browser sends without asking first
(text/plain POSTs to /api/level, /api/fault and /api/quit); a page loaded
under a name that resolves to 127.0.0.1 (DNS rebinding) tries the same as
if it were the bench's own. Neither may read the state or change the
board, and the bench must still run; the bench's own page, under
127.0.0.1 and under localhost, reads it as before.

Exit status 0 when all of that holds."""
import argparse
import http.server
import json
import os
import shutil
import subprocess
import tempfile
import threading

from browser_test import bench_url, end_all, fail, http_json, start_browser, until

ATTACK = """<!doctype html><title>another site</title><script>
async function attack(bench) {
  const out = {};
  try {
    const r = await fetch(bench + 'api/state');
    out.read = 'read: ' + (await r.text());
  } catch (e) { out.read = 'blocked'; }
  const send = (path, body) => fetch(bench + 'api/' + path, {method: 'POST', mode: 'no-cors',
      headers: {'Content-Type': 'text/plain'}, body: JSON.stringify(body)}).then(() => 'sent', () => 'failed');
  out.level = await send('level', {level: 2, value: 7});
  out.fault = await send('fault', {name: 'dma-outside', on: true});
  out.stop = await send('stop', {});
  out.quit = await send('quit', {});
  return out;
}
</script>"""

# Run in a page that the browser believes is the bench's own origin.
SAME_ORIGIN = """(async () => {
  const r = await fetch('/api/state');
  const text = await r.text();
  const post = async (path, body) => (await fetch('/api/' + path, {method: 'POST',
      headers: {'Content-Type': 'application/json'}, body: JSON.stringify(body)})).status;
  return {status: r.status, text, level: await post('level', {level: 2, value: 9}),
          fault: await post('fault', {name: 'dma-outside', on: true})};
})()"""


def board_unchanged(url, start):
    state = http_json(url + "api/state")
    if state["settings"]["level2"] != start["settings"]["level2"]:
        fail("level 2 changed from %s to %s" % (start["settings"]["level2"], state["settings"]["level2"]))
    if any(f["on"] for f in state["faults"]):
        fail("a fault was switched on: %s" % state["faults"])
    if state["settings"]["running"] != start["settings"]["running"]:
        fail("the board was stopped")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sim", required=True)
    ap.add_argument("--chromium", required=True)
    ap.add_argument("--work", required=True)
    args = ap.parse_args()
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    profile = tempfile.mkdtemp(dir=args.work, prefix="profile-")
    site = os.path.join(args.work, "site")
    os.makedirs(site)
    with open(os.path.join(site, "attack.html"), "w") as f:
        f.write(ATTACK)

    handler = lambda *a, **k: http.server.SimpleHTTPRequestHandler(*a, directory=site, **k)
    other = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=other.serve_forever, daemon=True).start()
    other_url = "http://127.0.0.1:%d/attack.html" % other.server_address[1]

    bench = subprocess.Popen([args.sim, "serve", "--board", "1030", "--clock", "real"], stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, text=True)
    browser = None
    url = None
    try:
        url = bench_url(bench)
        port = int(url.rstrip("/").rsplit(":", 1)[1])
        start = http_json(url + "api/state")

        browser, tools = start_browser(args.chromium, profile, "--host-resolver-rules=MAP rebind.test 127.0.0.1")

        def load(address):
            tools.call("Page.navigate", url=address)
            until("the page at " + address, lambda: tools.evaluate("document.readyState") == "complete"
                  and tools.evaluate("location.href") == address)

        # A page of another origin.
        load(other_url)
        out = tools.evaluate("attack(%s)" % json.dumps(url))
        if out["read"] != "blocked":
            fail("a page of another origin read the state: " + out["read"][:200])
        if bench.poll() is not None:
            fail("a page of another origin ended the bench")
        board_unchanged(url, start)

        # DNS rebinding: the browser takes this name for the page's own origin.
        rebound = "http://rebind.test:%d/" % port
        load(rebound)
        out = tools.evaluate(SAME_ORIGIN)
        if out["status"] == 200 or "settings" in out["text"]:
            fail("a page under another name read the state: %s" % out["text"][:200])
        if out["level"] == 200 or out["fault"] == 200:
            fail("a page under another name changed the board: %s" % out)
        board_unchanged(url, start)

        # The bench's own page under both of its names reads and controls it.
        for own in (url, "http://localhost:%d/" % port):
            load(own)
            out = tools.evaluate(SAME_ORIGIN)
            if out["status"] != 200 or "settings" not in out["text"] or out["level"] != 200:
                fail("the bench's own page at %s was refused: %s" % (own, out))
        if http_json(url + "api/state")["settings"]["level2"] != 9:
            fail("the bench's own page did not set level 2")
        tools.call("Browser.close")
        print("origin test: pages of another origin and under another name neither read nor changed the board")
    finally:
        other.shutdown()
        end_all(browser, bench, url)


if __name__ == "__main__":
    main()
