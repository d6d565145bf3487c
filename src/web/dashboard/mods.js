// Mods group: modding tips and crash triage for a chosen game. The two pickers are independent
// and each reloads its own list when it changes.
const MOD_GAMES = [
  ['general', 'General (all games)'], ['skyrimse', 'Skyrim Special Edition'], ['skyrim', 'Skyrim (Legendary)'],
  ['fallout4', 'Fallout 4'], ['falloutnv', 'Fallout: New Vegas'], ['fallout3', 'Fallout 3'], ['starfield', 'Starfield'],
  ['oblivion', 'Oblivion / Remastered'], ['morrowind', 'Morrowind'], ['cyberpunk', 'Cyberpunk 2077'],
  ['witcher3', 'The Witcher 3'], ['bg3', "Baldur's Gate 3"], ['eldenring', 'Elden Ring'],
  ['monsterhunter', 'Monster Hunter (World / Rise)'], ['stardew', 'Stardew Valley'], ['valheim', 'Valheim'],
  ['rimworld', 'RimWorld'], ['bannerlord', 'Mount & Blade II: Bannerlord'], ['hogwarts', 'Hogwarts Legacy'],
  ['palworld', 'Palworld'], ['dragonsdogma2', "Dragon's Dogma 2"], ['minecraft', 'Minecraft (modded)'],
];

function loadModList(selId, boxId, path) {
  const game = $(selId).value || 'general';
  return loadAdvice(boxId, path + '?game=' + encodeURIComponent(game));
}
const loadModdedTips = () => loadModList('modGame', 'modList', '/api/moddedtips');
const loadCrashTriage = () => loadModList('crashGame', 'crashList', '/api/crashtriage');

function initModPickers() {
  for (const id of ['modGame', 'crashGame']) {
    const sel = $(id);
    for (const [value, label] of MOD_GAMES) sel.add(new Option(label, value));
    sel.value = 'general';
  }
}

atStart(5, () => { initModPickers(); loadModdedTips(); return loadCrashTriage(); });
