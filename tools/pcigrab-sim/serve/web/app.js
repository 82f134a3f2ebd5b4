// The bench page: every control is one POST to /api/, every view a GET.
// The picture comes as the board takes it: the page asks for the frame
// after the one it shows, the bench answers once it is there, and the
// page asks again as soon as it has shown it.
'use strict';

const formats = ['grey8', 'grey10', 'rgb24', 'rgb32'];
const $ = (id) => document.getElementById(id);
let state = null;
let shownFrames = -1;

async function request(method, path, body) {
  const options = { method, headers: {} };
  if (body !== undefined) {
    options.headers['Content-Type'] = 'application/json';
    options.body = JSON.stringify(body);
  }
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), 10000);
  options.signal = controller.signal;
  try {
    const res = await fetch(path, options);
    return { status: res.status, body: await res.json() };
  } finally {
    clearTimeout(timer);
  }
}

// A control: the calls it made and their results go into "Last change".
async function control(path, body) {
  const { status, body: reply } = await request('POST', '/api/' + path, body);
  $('error').textContent = status === 200 ? '' : reply.error || 'HTTP ' + status;
  showLastCalls(reply.calls || [], status !== 200);
  if (reply.state) showState(reply.state, true);
  if (path === 'level') refreshWaveform();
  refreshBoardViews();
  return status;
}

function argsText(call) {
  return call.args.map((a) => (typeof a === 'object' && a !== null ? [a.left, a.top, a.right, a.bottom].join(',') : String(a))).join(' ');
}

function callRow(call, refused) {
  const tr = document.createElement('tr');
  if (call.export === 'host') tr.className = 'host';
  if (refused) tr.className = 'refused';
  const repeat = call.repeat > 1 ? ' \u00d7' + call.repeat : '';
  for (const text of [call.export + repeat, argsText(call), String(call.result), call.tookMs.toFixed(3)]) {
    const td = document.createElement('td');
    td.textContent = text;
    tr.appendChild(td);
  }
  return tr;
}

function showLastCalls(calls, refused) {
  const body = $('last-calls').tBodies[0];
  body.replaceChildren(...calls.map((c) => callRow(c, refused)));
}

function setIfIdle(el, value) {
  if (document.activeElement !== el) el.value = value;
}

function showState(s, force) {
  state = s;
  const set = s.settings;
  $('board').textContent = 'board ' + s.board.type + ' (family ' + s.board.family + ')';
  $('time').textContent = s.virtualMs.toFixed(1);
  $('frames').textContent = s.frames;
  $('video-frame').textContent = s.picture.width ? s.picture.videoFrame : '-';
  $('dma-faults').textContent = s.dmaFaults;
  $('status').textContent = set.running ? set.mode + (s.acquiring ? ', acquiring' : '') : 'stopped';
  if (s.error) $('status').textContent += ': ' + s.error;
  $('status').classList.toggle('bad', !!s.error);
  if (force || !document.activeElement || document.activeElement === document.body) {
    setIfIdle($('input'), set.input);
    setIfIdle($('standard'), set.standard);
    setIfIdle($('board-format'), set.boardFormat);
    setIfIdle($('target-format'), set.targetFormat);
    setIfIdle($('scan-mode'), set.scanMode);
    for (const edge of ['left', 'top', 'right', 'bottom']) {
      setIfIdle($('window-' + edge), set.window[edge]);
      setIfIdle($('rect-' + edge), set.rect[edge]);
    }
    for (const level of ['level2', 'level3']) {
      setIfIdle($(level), set[level]);
      $(level + '-value').textContent = set[level];
    }
    setIfIdle($('mode'), set.mode);
  }
  $('lut-box').hidden = !s.board.hasLut;
  showFaults(s.faults);
}

function showFaults(faults) {
  const box = $('faults');
  if (box.childElementCount !== faults.length) {
    box.replaceChildren(...faults.map((f) => {
      const label = document.createElement('label');
      const box = document.createElement('input');
      box.type = 'checkbox';
      box.id = 'fault-' + f.name;
      box.addEventListener('change', () => control('fault', { name: f.name, on: box.checked }));
      label.append(box, ' ' + f.name);
      return label;
    }));
  }
  for (const f of faults) $('fault-' + f.name).checked = f.on;
}

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// One picture after another, each shown before the next is asked for.
async function followPictures() {
  const img = $('picture');
  for (;;) {
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), 10000);
    try {
      const res = await fetch('/frame.png?after=' + Math.max(shownFrames, 0), { signal: controller.signal });
      if (res.status !== 200) {
        await pause(250);
        continue;
      }
      const frames = Number(res.headers.get('X-Frame-Count'));
      const url = URL.createObjectURL(await res.blob());
      const shown = new Promise((resolve) => { img.onload = img.onerror = resolve; });
      img.src = url;
      await shown;
      URL.revokeObjectURL(url);
      shownFrames = frames;
      img.dataset.frames = String(frames);
    } catch (e) {
      await pause(500);
    } finally {
      clearTimeout(timer);
    }
  }
}

let polling = false;
async function pollState() {
  if (polling) return;
  polling = true;
  try {
    const { status, body } = await request('GET', '/api/state');
    if (status === 200) showState(body, false);
  } catch (e) {
    $('status').textContent = 'the bench does not answer';
  } finally {
    polling = false;
  }
}

async function refreshBoardViews() {
  const [regs, calls, trace] = await Promise.all([
    request('GET', '/api/registers'), request('GET', '/api/calls?count=60'), request('GET', '/api/trace?lines=300')]);
  const rows = regs.body.registers.map((r) => [r.offset + ' ' + r.name, r.hex, r.fields]);
  rows.push(['40 status', regs.body.status.hex, regs.body.status.fields]);
  $('registers').tBodies[0].replaceChildren(...rows.map((cells) => {
    const tr = document.createElement('tr');
    for (const c of cells) {
      const td = document.createElement('td');
      td.textContent = c;
      tr.appendChild(td);
    }
    return tr;
  }));
  $('calls').tBodies[0].replaceChildren(...calls.body.calls.slice().reverse().map((c) => callRow(c, false)));
  // The tool's own trace text: calls, their accesses indented, runs folded.
  const lines = trace.body.lines;
  const pre = $('trace');
  const atEnd = pre.scrollTop + pre.clientHeight >= pre.scrollHeight - 4;
  pre.textContent = lines.join('\n');
  if (atEnd) pre.scrollTop = pre.scrollHeight;
}

// The value change dump of the last level write, drawn as four lines.
function parseVcd(text) {
  const names = {};
  const changes = [];
  let t = 0;
  for (const line of text.split('\n')) {
    const v = line.match(/^\$var wire 1 (\S+) (\S+)/);
    if (v) names[v[1]] = v[2];
    else if (line[0] === '#') t = Number(line.slice(1));
    else if (/^[01]\S+$/.test(line)) changes.push({ t, id: line.slice(1), level: Number(line[0]) });
  }
  return { names, changes };
}

async function refreshWaveform() {
  const { body } = await request('GET', '/api/waveform');
  const { names, changes } = parseVcd(body.vcd || '');
  const canvas = $('waveform');
  const g = canvas.getContext('2d');
  g.clearRect(0, 0, canvas.width, canvas.height);
  const ids = Object.keys(names);
  const moving = changes.filter((c) => c.t > 0);
  if (!ids.length || !moving.length) {
    g.fillText('no level written yet', 10, 20);
    return;
  }
  const t0 = moving[0].t, t1 = moving[moving.length - 1].t + 1;
  const left = 60, width = canvas.width - left - 10, rowH = canvas.height / ids.length;
  const x = (t) => left + ((t - t0) / (t1 - t0)) * width;
  g.font = '11px monospace';
  ids.forEach((id, row) => {
    const top = row * rowH + 4, bottom = (row + 1) * rowH - 6;
    g.fillStyle = '#333';
    g.fillText(names[id], 4, bottom);
    g.strokeStyle = ['#1565c0', '#2e7d32', '#6a1b9a', '#c62828'][row % 4];
    g.beginPath();
    let level = 0;
    let px = left;
    for (const c of changes.filter((c) => c.id === id)) {
      if (c.t <= t0) { level = c.level; continue; }
      const cx = x(c.t);
      g.lineTo(px, level ? top : bottom);
      g.lineTo(cx, level ? top : bottom);
      level = c.level;
      px = cx;
    }
    g.moveTo(left, level ? top : bottom);
    g.lineTo(px, level ? top : bottom);
    g.lineTo(left + width, level ? top : bottom);
    g.stroke();
  });
  g.fillStyle = '#777';
  g.fillText(((t1 - t0) / 1000).toFixed(2) + ' ms', canvas.width - 70, 10);
}

function rectFrom(prefix) {
  const r = {};
  for (const edge of ['left', 'top', 'right', 'bottom']) r[edge] = Number($(prefix + '-' + edge).value);
  return r;
}

async function setWindow(w) {
  const status = await control('window', w);
  if (status === 200 && $('rect-follows').checked)
    await control('rect', { left: 0, top: 0, right: w.right - w.left, bottom: w.bottom - w.top });
}

// Dragging on the picture: the picture shows the window, so a point on it
// is the window's corner plus the point.
function installDrag() {
  const box = $('picture-box'), img = $('picture'), drag = $('drag');
  let from = null;
  const point = (e) => {
    const r = img.getBoundingClientRect();
    const sx = img.naturalWidth / r.width || 1, sy = img.naturalHeight / r.height || 1;
    return { x: Math.round((e.clientX - r.left) * sx), y: Math.round((e.clientY - r.top) * sy),
             cx: e.clientX - r.left, cy: e.clientY - r.top };
  };
  box.addEventListener('mousedown', (e) => { from = point(e); e.preventDefault(); });
  window.addEventListener('mousemove', (e) => {
    if (!from) return;
    const to = point(e);
    Object.assign(drag.style, { display: 'block', left: Math.min(from.cx, to.cx) + 'px', top: Math.min(from.cy, to.cy) + 'px',
      width: Math.abs(to.cx - from.cx) + 'px', height: Math.abs(to.cy - from.cy) + 'px' });
  });
  window.addEventListener('mouseup', (e) => {
    if (!from) return;
    const to = point(e);
    drag.style.display = 'none';
    const start = from;
    from = null;
    if (Math.abs(to.x - start.x) < 4 || Math.abs(to.y - start.y) < 4 || !state) return;
    const w = state.settings.window;
    setWindow({ left: w.left + Math.min(start.x, to.x), top: w.top + Math.min(start.y, to.y),
                right: w.left + Math.max(start.x, to.x), bottom: w.top + Math.max(start.y, to.y) });
  });
}

function installControls() {
  for (const sel of document.querySelectorAll('select.format'))
    sel.replaceChildren(...formats.map((f) => new Option(f, f)));
  $('input').addEventListener('change', (e) => control('input', { value: Number(e.target.value) }));
  $('standard').addEventListener('change', (e) => control('standard', { value: e.target.value }));
  $('board-format').addEventListener('change', (e) => control('board-format', { value: e.target.value }));
  $('target-format').addEventListener('change', (e) => control('target-format', { value: e.target.value }));
  $('scan-mode').addEventListener('change', (e) => control('scan-mode', { value: Number(e.target.value) }));
  $('window-set').addEventListener('click', () => setWindow(rectFrom('window')));
  $('rect-set').addEventListener('click', () => control('rect', rectFrom('rect')));
  for (const [id, level] of [['level2', 2], ['level3', 3]]) {
    $(id).addEventListener('input', (e) => { $(id + '-value').textContent = e.target.value; });
    $(id).addEventListener('change', (e) => control('level', { level, value: Number(e.target.value) }));
  }
  $('lut-set').addEventListener('click', () => {
    const kind = $('lut').value;
    control('lut', { value: kind === 'gamma' ? 'gamma:' + $('gamma').value : kind });
  });
  $('mode').addEventListener('change', (e) => control('mode', { value: e.target.value }));
  $('start').addEventListener('click', () => control('start'));
  $('stop').addEventListener('click', () => control('stop'));
  $('run').addEventListener('click', () => control('run', { ms: Number($('run-ms').value) }));
}

installControls();
installDrag();
pollState().then(() => { refreshBoardViews(); refreshWaveform(); });
setInterval(pollState, 200);
followPictures();
setInterval(() => refreshBoardViews().catch(() => {}), 700);
