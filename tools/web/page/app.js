// The drift page: every channel against the reference, from a recorded track
// or from a running receiver's stream of estimates (server-sent events).
"use strict";

(() => {
  const COLORS = ["#0969da", "#bf3989", "#1a7f37", "#9a6700", "#8250df", "#cf222e", "#1b7c83", "#6e7781"];
  const QUANTITIES = [
    { key: "delay", chart: "chart-delay", value: "delay_samples", std: "delay_std_samples" },
    { key: "phase", chart: "chart-phase", value: "phase_unwrapped_rad", std: "phase_std_rad" },
    { key: "gain", chart: "chart-gain", value: "gain", std: "gain_std" },
  ];
  // Points kept per channel; older ones leave the charts of a long run.
  const MAX_POINTS = 20000;

  const state = {
    info: null,
    unit: "s",
    rate: null,
    reference: 0,
    channels: new Map(),
    events: [],
    charts: {},
    lastArrival: null,
    intervals: [],
    instance: null,
    dirty: false,
  };

  const $ = (id) => document.getElementById(id);
  const finite = (v) => typeof v === "number" && Number.isFinite(v);

  function channel(k) {
    if (!state.channels.has(k)) {
      state.channels.set(k, { channel: k, points: [], latest: null, lastUpdate: null, prevPhase: null, offset: 0 });
    }
    return state.channels.get(k);
  }

  // The centre of a block in the page's time unit.
  function blockTime(b, top) {
    const rate = finite(top && top.sample_rate) ? top.sample_rate : state.rate;
    const start = finite(b.start_sample) ? b.start_sample : (top && top.start_sample);
    const samples = finite(b.samples) ? b.samples : (top && top.samples) || 0;
    if (finite(b.time_s)) return b.time_s;
    if (finite(rate) && finite(start)) { state.unit = "s"; return (start + samples / 2) / rate; }
    if (finite(b.start_seconds)) return b.start_seconds;
    state.unit = "sample";
    return finite(start) ? start + samples / 2 : state.channels.size;
  }

  // A block's unwrapped phase: the track's own when it gives one.
  function unwrapped(ch, b) {
    if (finite(b.phase_unwrapped_rad)) return b.phase_unwrapped_rad;
    if (!finite(b.phase_rad)) return NaN;
    if (ch.prevPhase !== null) {
      const step = b.phase_rad - ch.prevPhase;
      ch.offset -= 2 * Math.PI * Math.round(step / (2 * Math.PI));
    }
    ch.prevPhase = b.phase_rad;
    return b.phase_rad + ch.offset;
  }

  function addBlock(k, b, t, live) {
    const ch = channel(k);
    const point = Object.assign({}, b, { t, phase_unwrapped_rad: b.error ? NaN : unwrapped(ch, b) });
    ch.points.push(point);
    if (ch.points.length > MAX_POINTS) ch.points.shift();
    ch.latest = point;
    if (live) ch.lastUpdate = Date.now();
    state.dirty = true;
  }

  function loadTrack(doc) {
    state.channels.clear();
    state.events = [];
    state.rate = finite(doc.sample_rate) ? doc.sample_rate : null;
    if (finite(doc.reference)) state.reference = doc.reference;
    for (const ch of doc.channels || []) {
      for (const b of ch.blocks || []) addBlock(ch.channel, b, blockTime(b, doc), false);
      channel(ch.channel).summary = ch.summary || null;
    }
    for (const e of doc.events || []) addEvent(e);
    state.dirty = true;
  }

  function addEvent(e, t) {
    let time = t;
    if (finite(e.time_s)) time = e.time_s;
    else if (finite(e.at_seconds)) time = e.at_seconds;
    else if (finite(e.start_seconds)) time = e.start_seconds;
    else if (finite(e.at_sample) || finite(e.start_sample)) {
      const at = finite(e.at_sample) ? e.at_sample : e.start_sample;
      time = finite(state.rate) ? at / state.rate : at;
    }
    state.events.push(Object.assign({}, e, { t: time }));
    if (state.events.length > 5000) state.events.shift();
    state.dirty = true;
  }

  function latestTime() {
    let t = null;
    for (const ch of state.channels.values()) if (ch.latest && (t === null || ch.latest.t > t)) t = ch.latest.t;
    return t;
  }

  // One line of a running receiver: its start, a block of every channel
  // ("event": "block", or no event), one channel's block, another event, or
  // a whole track.
  function handleLine(obj) {
    if (!obj || typeof obj !== "object") return;
    if (obj.command === "track") { loadTrack(obj); return; }
    const kind = typeof obj.event === "string" ? obj.event : "block";
    if (finite(obj.sample_rate)) state.rate = obj.sample_rate;
    if (finite(obj.reference)) state.reference = obj.reference;
    if (kind === "start" && Array.isArray(obj.frequencies) && finite(obj.frequencies[0])) {
      state.frequency = obj.frequencies[0];
    }
    if (kind === "retune" && finite(obj.frequency)) {
      state.frequency = obj.frequency;
      showHistory();
    }
    if (kind === "calibration") {
      state.calibration = obj;
      showHistory();
    }
    if (kind !== "block") { addEvent(obj, latestTime()); return; }
    const now = Date.now();
    if (state.lastArrival !== null) {
      state.intervals.push(now - state.lastArrival);
      if (state.intervals.length > 20) state.intervals.shift();
    }
    state.lastArrival = now;
    if (Array.isArray(obj.channels)) {
      for (const c of obj.channels) {
        if (c && finite(c.channel)) addBlock(c.channel, c, blockTime(c, obj), true);
      }
    } else if (finite(obj.channel)) {
      addBlock(obj.channel, obj, blockTime(obj, obj), true);
    }
  }

  // A channel is stale when nothing came for three times the usual interval
  // (and at least 10 s), or for ?stale=SECONDS.
  function staleAfter() {
    const asked = Number(new URLSearchParams(location.search).get("stale"));
    if (asked > 0) return asked * 1000;
    if (!state.intervals.length) return 10000;
    const sorted = state.intervals.slice().sort((a, b) => a - b);
    return Math.max(10000, 3 * sorted[Math.floor(sorted.length / 2)]);
  }

  function invalidReason(p) {
    if (!p) return "no estimate";
    if (p.error) return p.error;
    const flags = p.flags || [];
    for (const f of ["invalid", "no_signal", "low_snr", "ambiguous"]) if (flags.includes(f)) return f;
    if (p.valid === false) return p.invalid_reason || "invalid";
    return "";
  }

  function fmt(v, digits) { return finite(v) ? v.toFixed(digits) : "–"; }
  function fmtStd(v, std, digits) { return finite(v) ? `${v.toFixed(digits)} ± ${finite(std) ? std.toPrecision(2) : "?"}` : "–"; }
  function snrDb(c) { return finite(c) && c > 0 && c < 1 ? 10 * Math.log10(c / (1 - c)) : NaN; }
  function ago(ms) {
    const s = Math.max(0, Math.round(ms / 1000));
    return s < 120 ? `${s} s ago` : `${Math.round(s / 60)} min ago`;
  }

  function renderStatus() {
    const body = $("status").tBodies[0];
    const keys = [...state.channels.keys()].sort((a, b) => a - b);
    const live = state.info && state.info.live;
    const limit = staleAfter();
    const rows = [];
    for (const k of keys) {
      const ch = state.channels.get(k);
      const p = ch.latest;
      const reason = invalidReason(p);
      const stale = live && ch.lastUpdate !== null && Date.now() - ch.lastUpdate > limit;
      const tr = document.createElement("tr");
      tr.dataset.channel = String(k);
      if (p && !p.error) {
        tr.dataset.delaySamples = String(p.delay_samples);
        tr.dataset.phaseRad = String(p.phase_rad);
        tr.dataset.gain = String(p.gain);
        tr.dataset.coherence = String(p.coherence);
      }
      tr.dataset.state = reason ? "invalid" : stale ? "stale" : "ok";
      if (reason || stale) tr.className = "bad";
      const cells = [
        `ch ${k}`,
        p ? fmtStd(p.delay_samples, p.delay_std_samples, 4) : "–",
        p ? fmtStd(p.phase_rad, p.phase_std_rad, 4) : "–",
        p ? fmtStd(p.gain, p.gain_std, 5) : "–",
        p ? fmt(p.coherence, 4) : "–",
        p ? fmt(snrDb(p.coherence), 1) : "–",
        reason || (p && p.flags && p.flags.length ? p.flags.join(", ") : stale ? "stale" : ""),
        ch.lastUpdate !== null ? ago(Date.now() - ch.lastUpdate) : p ? `t = ${fmt(p.t, 3)} ${state.unit}` : "–",
      ];
      if (stale && !reason) cells[6] = "stale: no update";
      cells.forEach((text, i) => {
        const cell = document.createElement(i === 0 ? "th" : "td");
        if (i === 0) cell.scope = "row";
        cell.textContent = text;
        tr.appendChild(cell);
      });
      rows.push(tr);
    }
    body.replaceChildren(...rows);
    const blocks = keys.reduce((n, k) => n + state.channels.get(k).points.length, 0);
    document.body.dataset.blocks = String(blocks);
    document.body.dataset.channels = String(keys.length);
    $("summary").textContent = keys.length
      ? `${keys.length} channel${keys.length === 1 ? "" : "s"} against channel ${state.reference}, ${blocks} block estimates`
      : "No estimates yet.";
  }

  function renderEvents() {
    const items = state.events.slice(-200).map((e) => {
      const li = document.createElement("li");
      li.dataset.event = e.event;
      let text = `${e.event}`;
      const freq = [e.frequency, e.freq_hz, e.freq].find(finite);
      if ((e.event === "retune" || e.event === "calibration") && freq !== undefined) {
        text += ` ${e.event === "retune" ? "to" : "at"} ${(freq / 1e6).toFixed(6)} MHz`;
      }
      if (e.event === "overflow") text += finite(e.lost_samples) ? `: ${e.lost_samples} samples lost` : ": samples lost";
      if (e.event === "skipped" && finite(e.blocks)) text += `: ${e.blocks} blocks not estimated`;
      if (e.event === "phase_state" || e.event === "phase_change") {
        text += `: channel ${e.channel} moved ${fmt(e.change_rad, 3)} rad`;
        if (finite(e.std_rad)) text += ` ± ${e.std_rad.toPrecision(2)}`;
        if (e.turns) text += ` (${e.turns} turn)`;
      }
      if (finite(e.t)) text += ` at t = ${e.t.toFixed(3)} ${state.unit}`;
      li.textContent = text;
      return li;
    });
    $("events").replaceChildren(...items);
    $("no-events").hidden = items.length > 0;
  }

  // Vertical lines at retunes and overflows.
  const eventLines = {
    id: "eventLines",
    afterDatasetsDraw(chart) {
      const x = chart.scales.x;
      const area = chart.chartArea;
      const ctx = chart.ctx;
      ctx.save();
      for (const e of state.events) {
        if (!finite(e.t) || (e.event !== "retune" && e.event !== "overflow")) continue;
        const px = x.getPixelForValue(e.t);
        if (px < area.left || px > area.right) continue;
        ctx.strokeStyle = e.event === "overflow" ? "#cf222e" : "#0969da";
        ctx.setLineDash([4, 3]);
        ctx.beginPath();
        ctx.moveTo(px, area.top);
        ctx.lineTo(px, area.bottom);
        ctx.stroke();
      }
      ctx.restore();
    },
  };

  function datasets(q) {
    const sets = [];
    let markers = 0;
    const keys = [...state.channels.keys()].sort((a, b) => a - b);
    keys.forEach((k, i) => {
      const color = COLORS[i % COLORS.length];
      const pts = state.channels.get(k).points.filter((p) => !p.error && finite(p[q.value]));
      const lo = pts.map((p) => ({ x: p.t, y: p[q.value] - (finite(p[q.std]) ? p[q.std] : 0) }));
      const hi = pts.map((p) => ({ x: p.t, y: p[q.value] + (finite(p[q.std]) ? p[q.std] : 0) }));
      sets.push({ label: `ch ${k} −std`, data: lo, borderWidth: 0, pointRadius: 0, fill: false, showLine: true });
      sets.push({ label: `ch ${k} +std`, data: hi, borderWidth: 0, pointRadius: 0, showLine: true,
        fill: "-1", backgroundColor: color + "33" });
      sets.push({ label: `ch ${k}`, data: pts.map((p) => ({ x: p.t, y: p[q.value] })), borderColor: color,
        backgroundColor: color, borderWidth: 1.5, pointRadius: 0, showLine: true, fill: false });
      const jumps = pts.filter((p) => p.phase_jump || p.delay_jump).map((p) => ({ x: p.t, y: p[q.value] }));
      markers += jumps.length;
      sets.push({ label: `ch ${k} jumps`, data: jumps, pointStyle: "triangle", pointRadius: 6, borderColor: color,
        backgroundColor: color, showLine: false });
    });
    if (q.key === "phase") {
      const stars = state.events.filter((e) => e.event === "phase_state" && finite(e.t)).map((e) => {
        const pts = state.channels.has(e.channel) ? state.channels.get(e.channel).points : [];
        const near = pts.length ? pts.reduce((a, b) => (Math.abs(b.t - e.t) < Math.abs(a.t - e.t) ? b : a)) : null;
        return { x: e.t, y: near ? near.phase_unwrapped_rad : 0 };
      });
      sets.push({ label: "phase states", data: stars, pointStyle: "star", pointRadius: 9, borderColor: "#cf222e",
        showLine: false });
    }
    return { sets, markers };
  }

  function renderCharts() {
    if (typeof Chart === "undefined") return;
    for (const q of QUANTITIES) {
      const { sets, markers } = datasets(q);
      const canvas = $(q.chart);
      canvas.dataset.jumpMarkers = String(markers);
      let chart = state.charts[q.key];
      if (!chart) {
        chart = new Chart(canvas, {
          type: "scatter",
          data: { datasets: sets },
          options: {
            animation: false,
            responsive: true,
            maintainAspectRatio: false,
            parsing: false,
            normalized: true,
            plugins: {
              legend: { labels: { filter: (item) => /^ch \d+$/.test(item.text) || item.text === "phase states" } },
              tooltip: { enabled: true },
            },
            scales: { x: { type: "linear", title: { display: true, text: `time (${state.unit})` } } },
          },
          plugins: [eventLines],
        });
        state.charts[q.key] = chart;
      } else {
        chart.data.datasets = sets;
        chart.options.scales.x.title.text = `time (${state.unit})`;
        chart.update("none");
      }
    }
    const counts = { retune: 0, overflow: 0, phase_state: 0 };
    for (const e of state.events) if (e.event in counts) counts[e.event] += 1;
    document.body.dataset.retunes = String(counts.retune);
    document.body.dataset.overflows = String(counts.overflow);
    document.body.dataset.phaseStates = String(counts.phase_state);
  }

  function render() {
    if (state.dirty) {
      renderCharts();
      renderEvents();
      state.dirty = false;
    }
    renderStatus();
    document.body.dataset.ready = "1";
  }

  function scheduleRender() {
    if (!state.pending) {
      state.pending = true;
      requestAnimationFrame(() => { state.pending = false; render(); });
    }
  }

  async function fetchJson(path) {
    const res = await fetch(path, { credentials: "same-origin", cache: "no-store" });
    if (!res.ok) throw new Error(`${path}: ${res.status}`);
    return res.json();
  }

  async function showTrack(index) {
    loadTrack(await fetchJson(`api/tracks/${index}`));
    scheduleRender();
  }

  // The calibrations of the setting the receiver is on (all of them when
  // that is not known), newest first.
  async function showHistory() {
    if (!state.info || !state.info.history) return;
    let rows;
    try { rows = await fetchJson("api/history"); } catch (err) { return; }
    if (finite(state.frequency)) rows = rows.filter((r) => r.frequency === state.frequency);
    $("history-section").hidden = false;
    const table = $("history");
    const cols = [
      ["ID", (r) => r.id],
      ["UTC", (r) => r.utc],
      ["Frequency (MHz)", (r) => fmt(r.frequency / 1e6, 6)],
      ["Rate (MS/s)", (r) => fmt(r.sample_rate / 1e6, 3)],
      ["Gain (dB)", (r) => (finite(r.gain) ? r.gain.toFixed(1) : "")],
      ["Device", (r) => r.device],
      ["Blocks", (r) => r.blocks],
      ["Channels: delay, phase, gain", (r) => (r.channels || []).filter((c) => c.channel !== r.reference)
        .map((c) => `${c.channel}: ${fmt(c.time, 4)}, ${fmt(c.phase, 4)} rad, ${fmt(c.gain, 4)}`).join("; ")],
    ];
    const head = document.createElement("tr");
    for (const [name] of cols) {
      const th = document.createElement("th");
      th.scope = "col";
      th.textContent = name;
      head.appendChild(th);
    }
    table.tHead.replaceChildren(head);
    table.tBodies[0].replaceChildren(...rows.map((r) => {
      const tr = document.createElement("tr");
      tr.dataset.calibrationId = String(r.id);
      for (const [, value] of cols) {
        const td = document.createElement("td");
        const v = value(r);
        td.textContent = v === null || v === undefined ? "" : String(v);
        tr.appendChild(td);
      }
      return tr;
    }));
    document.body.dataset.historyRows = String(rows.length);
  }

  function setConnection(s, text) {
    const el = $("connection");
    el.dataset.connection = s;
    el.textContent = text;
  }

  function connect() {
    const source = new EventSource("events");
    source.addEventListener("hello", (ev) => {
      const info = JSON.parse(ev.data);
      // A restarted server starts its stream anew.
      if (state.instance !== null && info.instance !== state.instance && info.live) {
        state.channels.clear();
        state.events = [];
        state.dirty = true;
      }
      state.instance = info.instance;
      setConnection("connected", info.live ? "live: connected" : "connected");
    });
    source.addEventListener("missed", (ev) => {
      const m = JSON.parse(ev.data).missed;
      document.body.dataset.missed = String(m);
      setConnection("connected", `live: connected (this page missed ${m} updates)`);
    });
    source.onmessage = (ev) => {
      try { handleLine(JSON.parse(ev.data)); } catch (err) { return; }
      scheduleRender();
    };
    // The page reconnects on its own schedule, so a server that was down
    // for a while is found again as soon as it is back.
    source.onerror = () => {
      source.close();
      setConnection("reconnecting", "disconnected: reconnecting…");
      setTimeout(connect, 1000);
    };
  }

  async function start() {
    state.info = await fetchJson("api/info");
    $("title").textContent = state.info.title;
    document.title = `${state.info.title}: channel drift`;
    if (state.info.calibration) $("download").hidden = false;
    const tracks = state.info.tracks;
    if (tracks.length > 1) {
      const select = $("track");
      for (const t of tracks) {
        const opt = document.createElement("option");
        opt.value = String(t.index);
        opt.textContent = t.name;
        select.appendChild(opt);
      }
      select.addEventListener("change", () => showTrack(select.value));
      $("track-choice").hidden = false;
    }
    if (tracks.length) await showTrack(0);
    connect();
    showHistory();
    render();
    setInterval(() => { renderStatus(); }, 1000);
  }

  document.addEventListener("DOMContentLoaded", () => {
    start().catch((err) => setConnection("closed", `cannot load the page's data: ${err.message}`));
  });
})();
