// Gauges: a three-quarter ring whose value arc grows and changes colour over 0.5 s.
//
// The arc is not one stroke whose length is animated: a stroke-dasharray transition repaints the
// gauge on the main thread in every frame, and with readings changing every tick it never rests.
// Instead the arc is four fixed ring pieces, each turned by a transform behind a fixed clip (the
// wedges 135–180°, 180–270°, 270–360°, 0–45°, clockwise from three o'clock), plus a round cap at
// each end. Transform animations run on the compositor, so a moving gauge costs the page's main
// thread nothing between ticks. The clips meet on the dial's centre lines, so the pieces join
// without a seam; the round caps hide the two diagonal cuts.
const GAUGE_SWEEP = 270;              // degrees of the full arc
const GAUGE_START = 135;              // where the arc starts, degrees clockwise from three o'clock
const GAUGE_MS = 500;
const GAUGE_SEGS = [                  // start and length in degrees of sweep, clip polygon
  [0, 45, '50% 50%, 0 100%, 0 50%'],
  [45, 90, '50% 50%, 0 50%, 0 0, 50% 0'],
  [135, 90, '50% 50%, 50% 0, 100% 0, 100% 50%'],
  [225, 45, '50% 50%, 100% 50%, 100% 100%'],
];
// A piece may turn this far past its clip (hidden there), so a piece that is full never needs to
// stop exactly on the edge its neighbour starts from; and it rests this far before its clip, so
// its cut end never bleeds a pixel across that edge.
const GAUGE_OVER = 5;
const GAUGE_REST = 2;
const GAUGE_CIRC = 2 * Math.PI * 52;  // radius 52 in a 120-unit box
const GAUGE_ARC = GAUGE_CIRC * 0.75;
const motionQuery = window.matchMedia ? window.matchMedia('(prefers-reduced-motion: reduce)') : null;

// How a reading's change is timed: drawn over GAUGE_MS along the "ease" curve, as one animation
// that lasts MOTION_HOLD and rests on its end value after that. A running compositor animation
// costs the page's main thread nothing, but one that ends makes the browser run main-thread frames
// to finish it, and a 0.5 s change started by each 500 ms tick would end just before the next
// tick replaces it. Held, it is replaced first, and a change that is not replaced is ended by a
// later tick (endDrawn). The curve is written as linear() points (33 of them: off the true curve
// by under a thousandth), and where the browser has no linear() the changes keep a plain 0.5 s
// "ease".
const MOTION_HOLD = 2000;
const MOTION = (() => {
  const plain = { duration: GAUGE_MS, easing: 'ease' };
  if (!window.CSS || !CSS.supports('transition-timing-function', 'linear(0, 1)')) return plain;
  // ease = cubic-bezier(.25, .1, .25, 1): find the curve parameter for each time x by bisection.
  const bez = (a, b, t) => 3 * a * t * (1 - t) * (1 - t) + 3 * b * t * t * (1 - t) + t * t * t;
  const ease = x => {
    let lo = 0, hi = 1;
    for (let i = 0; i < 30; i++) { const m = (lo + hi) / 2; if (bez(0.25, 0.25, m) < x) lo = m; else hi = m; }
    return bez(0.1, 1, (lo + hi) / 2);
  };
  const span = GAUGE_MS / MOTION_HOLD * 100, pts = [];
  for (let i = 0; i <= 32; i++) pts.push((i === 32 ? 1 : ease(i / 32)).toFixed(4) + ' ' + (span * i / 32).toFixed(3) + '%');
  return { duration: MOTION_HOLD, easing: 'linear(' + pts.join(', ') + ', 1 100%)' };
})();

// Starts a change at the time of the frame the browser is making. An animation whose start is
// left open gets its start time from the compositor, and each such answer costs the main thread
// a frame of its own after the tick's frame.
function animateNow(el, frames) {
  const a = el.animate(frames, MOTION), now = document.timeline ? document.timeline.currentTime : null;
  if (now !== null) a.startTime = now;
  return a;
}

// A change whose 0.5 s are drawn is ended by the next tick, inside the frame that tick makes
// anyway, rather than by its own end, which would cost main-thread frames of its own (a colour
// change or a reading that stops moving is not replaced by a new animation).
const drawn = a => a.currentTime !== null && a.currentTime >= GAUGE_MS;

// What is off the screen (scrolled away, or in a group not shown) takes a new reading at once
// instead of moving to it: nobody sees that motion, and starting its animations would still cost
// the main thread frames. watchSeen keeps el._seen true while any part of el is in the viewport
// and calls onChange(seen) when that changes. Without IntersectionObserver everything counts as
// seen.
const seenObserver = window.IntersectionObserver ? new IntersectionObserver(entries => {
  for (const e of entries) {
    if (e.target._seen === e.isIntersecting) continue;
    e.target._seen = e.isIntersecting;
    if (e.target._onSeen) e.target._onSeen(e.isIntersecting);
  }
}) : null;
function watchSeen(el, onChange) {
  el._seen = !seenObserver;
  el._onSeen = onChange || null;
  if (seenObserver) seenObserver.observe(el);
}

function gaugePoint(deg) {
  const a = deg * Math.PI / 180;
  return (60 + 52 * Math.cos(a)).toFixed(3) + ' ' + (60 + 52 * Math.sin(a)).toFixed(3);
}

// Builds the gauge inside host; label is the text under it.
function buildGauge(host, label) {
  host.className = 'gauge';
  let arc = '';
  for (const [start, len, clip] of GAUGE_SEGS) {
    // The piece ends just before its wedge starts and is long enough to fill it turned fully.
    const end = GAUGE_START + start - GAUGE_REST, from = end - len - 2 * GAUGE_OVER;
    arc += '<div class="g-seg" style="clip-path:polygon(' + clip + ')"><div class="g-rot">' +
      gaugeCopies('<path d="M' + gaugePoint(from) + ' A52 52 0 0 1 ' + gaugePoint(end) + '"/>') + '</div></div>';
  }
  const cap = gaugeCopies('<circle cx="' + gaugePoint(GAUGE_START).replace(' ', '" cy="') + '" r="4.5"/>');
  host.innerHTML = '<div class="dial"><svg viewBox="0 0 120 120">' +
    '<circle class="g-track" cx="60" cy="60" r="52" transform="rotate(135 60 60)" stroke-dasharray="' + GAUGE_ARC.toFixed(2) + ' ' + GAUGE_CIRC.toFixed(2) + '"/>' +
    '</svg><div class="g-arc">' + arc + cap + '<div class="g-rot">' + cap + '</div></div>' +
    '<div class="g-mid"><div class="g-txt">—</div><div class="g-unit"></div></div></div>' +
    '<div class="g-lbl">' + escH(label) + '</div>';
  const arcEl = host.querySelector('.g-arc');
  arcEl.dataset.len = '0.00';
  watchSeen(host);
  return { host, arc: arcEl, rot: Array.from(arcEl.querySelectorAll('.g-rot')), top: Array.from(arcEl.querySelectorAll('.g-top')),
    txt: host.querySelector('.g-txt'), unit: host.querySelector('.g-unit'), deg: 0, col: '', anims: [], from: 0, to: 0, end: [],
    topOn: false, fades: [], settle: () => {} };
}

// A part is drawn twice, in the colours --lo and --hi (the upper copy): a colour change fades the
// upper copy in or out by its opacity, on the compositor, where a color transition would repaint
// the gauge on the main thread in every frame.
function gaugeCopies(shape) {
  const svg = '<svg viewBox="0 0 120 120">' + shape + '</svg>';
  return '<div class="g-c">' + svg + '</div><div class="g-c g-top">' + svg + '</div>';
}

function colourGauge(g, color) {
  for (const a of g.fades) a.cancel();
  g.fades = [];
  const first = !g.col;
  g.col = color;
  g.arc.style.color = color;
  // The copy not on show takes the new colour; the upper one then fades to whichever shows it.
  g.arc.style.setProperty(g.topOn ? '--lo' : '--hi', color);
  g.topOn = !g.topOn;
  const to = g.topOn ? '1' : '0';
  for (const el of g.top) el.style.opacity = to;
  // Once the upper copy stands alone the lower one is cleared, so edges are never drawn twice.
  const settle = () => { if (g.topOn && g.col === color) g.arc.style.setProperty('--lo', 'transparent'); };
  g.settle = settle;
  if (first || still(g.host)) return settle();
  const frames = [{ opacity: g.topOn ? 0 : 1 }, { opacity: g.topOn ? 1 : 0 }];
  for (const el of g.top) g.fades.push(animateNow(el, frames));
  g.fades[0].onfinish = settle;
}

// A part takes its changes at once with reduced motion and while it is off the screen.
const still = el => !el._seen || (motionQuery && motionQuery.matches);

function endDrawn(g) {
  if (g.anims.length && drawn(g.anims[0])) { for (const a of g.anims) a.cancel(); g.anims = []; }
  if (g.fades.length && drawn(g.fades[0])) { for (const a of g.fades) a.cancel(); g.fades = []; g.settle(); }
}

// How far each turning part stands for a sweep of deg: the four pieces, then the end cap.
function gaugeTurns(deg) {
  return GAUGE_SEGS.map(([start, len]) => Math.max(0, Math.min(len + GAUGE_OVER + GAUGE_REST, deg - start + GAUGE_REST))).concat(deg);
}

// Where a change from `from` to `to` stands now: part way while its animation a runs, else at `to`.
function partWay(a, from, to) {
  const p = a ? a.effect.getComputedTiming().progress : null;
  return p === null ? to : from + (to - from) * p;
}

// The sweep shown now, part way through a running change.
function gaugeNow(g) {
  return partWay(g.anims.find(x => x.playState === 'running'), g.from, g.to);
}

function turnGauge(g, deg) {
  const from = gaugeNow(g);
  for (const a of g.anims) a.cancel();
  g.anims = [];
  g.from = from;
  g.to = deg;
  const end = gaugeTurns(deg);
  g.rot.forEach((el, i) => {
    if (g.end[i] !== end[i]) { g.end[i] = end[i]; el.style.transform = 'rotate(' + end[i] + 'deg)'; }
  });
  // A step under a degree (about a pixel on the ring) is drawn at once: a transition for it would
  // cost more than it shows, and a steady reading such as memory moves by such steps every tick.
  if (Math.abs(deg - from) < 1 || still(g.host)) return;
  // Keyframes sit where the sweep crosses a piece's start or end, so between them every part
  // turns linearly with the sweep and the pieces meet all the way; the 0.5 s "ease" (MOTION) is
  // the animation's own timing, applied to the sweep as a whole.
  const at = new Set([0, 1]);
  for (const [start, len] of GAUGE_SEGS) {
    for (const k of [start - GAUGE_REST, start + len + GAUGE_OVER]) {
      const p = (k - from) / (deg - from);
      if (p > 0 && p < 1) at.add(p);
    }
  }
  const frames = [...at].sort((a, b) => a - b).map(p => [p, gaugeTurns(from + (deg - from) * p)]);
  const start = frames[0][1];
  g.rot.forEach((el, i) => {
    if (start[i] === end[i]) return;
    g.anims.push(animateNow(el, frames.map(([p, t]) => ({ offset: p, transform: 'rotate(' + t[i] + 'deg)' }))));
  });
}

// Sets a gauge: pct of the arc (clamped to 0–100), the text and unit in its middle, the arc's
// colour. Only what changed is written.
function setGauge(g, pct, text, unit, color) {
  const p = Math.max(0, Math.min(100, pct));
  const deg = Math.round(p / 100 * GAUGE_SWEEP * 4) / 4;   // quarter degrees: finer is invisible
  endDrawn(g);
  if (g.deg !== deg) {
    g.deg = deg;
    g.arc.dataset.len = (p / 100 * GAUGE_ARC).toFixed(2);
    turnGauge(g, deg);
  }
  if (g.col !== color) colourGauge(g, color);
  setText(g.txt, text);
  setText(g.unit, unit);
}

// Writes only what changed, so a steady reading costs no DOM work.
function setText(el, t) {
  if (el._t !== t) { el._t = t; el.textContent = t; }
}
// Setting hidden to what it already is still rewrites the attribute and restyles the element.
function setHidden(el, h) {
  if (el.hidden !== h) el.hidden = h;
}
