// The first load-time initialiser.
#pragma once

// Reads the settings gate for the main bundle's identifier; in an enabled app registers
// it with the receiving service (registerApp), then observes kGPMSkipNext and
// kGPMManualUpdate on the Darwin notify center, for the rest of the process's life. In a
// disabled app it does nothing. Run it once per process, on the loading thread.
void startServiceLink();
