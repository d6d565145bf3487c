// Start-up, loaded last. Places in the sequence (groups register with atStart):
//   1 theme (before anything is drawn) and the Live group's gauges   2 hardware line
//   3 switch states, last session    4 refresh rates, latency tips, DLSS list, driver tuning
//   5 driver and mod guides          6 saved graphics configuration, first graphics plan
//   7 full specs      8 display modes      9 aim table      10 trigger presets
//  11 bottleneck card      12 RyzenAdj status      13 tuning tools      14 RTX caption
//  15 Boost Manager data      16 saved setups      17 keyboard      18 battery check
//  19 profile list      20 Monitor tab and remembered group      21 stats tick      22 keep-alive
function boot() {
  STARTUP.sort((a, b) => a.step - b.step || a.at - b.at);
  for (const { fn } of STARTUP) {
    try {
      const r = fn();
      if (r && typeof r.catch === 'function') r.catch(() => {});
    } catch (e) { /* one failing step stops nothing */ }
  }
}
if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', boot);
else boot();
