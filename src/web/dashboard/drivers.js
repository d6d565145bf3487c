// Drivers group: driver update and clean-install checklists and the driver-settings list. The
// buttons only open vendor tools and pages; nothing here changes the system.

atStart(4, () => loadAdvice('drvTuneList', '/api/drivertuning'));
atStart(5, () => loadAdvice('drvUpdList', '/api/driverupdate'));
atStart(5, () => loadAdvice('drvCleanList', '/api/cleaninstall'));
