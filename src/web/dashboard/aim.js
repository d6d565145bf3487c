// Aim group: arming the system side of low-latency input, and the mouse configuration table.
const AIM_ROWS = [
  ['Polling rate', '1000 Hz (or 8000 Hz with the HyperPolling dongle) — higher = less input lag'],
  ['DPI', '400–1600; pick one you can flick AND micro-adjust, match in-game sens. Avoid sky-high DPI'],
  ['Mouse acceleration', 'OFF in Synapse AND Windows ("Enhance pointer precision" unchecked — Arm low-latency does the Windows side)'],
  ['Windows pointer speed', '6th notch (middle) — any other notch skips/scales pixels'],
  ['Angle snapping', 'OFF — snapping straightens flicks and wrecks accuracy'],
  ['Lift-off distance', 'Low — stops cursor drift when you lift + reposition'],
  ['Surface calibration', 'Calibrate to your pad in Synapse — fixes tracking jitter / drift'],
  ['In-game', 'Raw Input ON, mouse smoothing/accel OFF, NVIDIA Reflex On+Boost'],
  ['Drift gremlins', 'Usually accel left on, a dirty sensor lens, or a shiny/worn pad — clean the lens, cloth pad, accel off'],
];

async function armLowLatency() {
  let j;
  try {
    j = await postJSON('/api/latency', { on: true });
  } catch (e) {
    toast("Couldn't arm latency mode.");
    return;
  }
  initLatency();
  toast(msgOr(j, 'Low-latency mode on.'));
}

function drawAimTable() {
  $('aimTable').innerHTML = AIM_ROWS.map(([name, value]) => textRow(name, value)).join('');
}

atStart(9, drawAimTable);
