// Locators of the host app's objects.
//
// Each walks its chain of sends anew on every call and caches nothing; a link that
// yields absent ends the chain, and the locator yields absent.
#pragma once

#include "platform/runtime/class.h"
#include "service/export.h"

// UIApplication sharedApplication, then delegate.
PELQUIN_EXPORT objc::Id getGPMAppDelegate();
// getGPMAppDelegate(), then musicQueueManager: the host's MusicQueueManager.
PELQUIN_EXPORT objc::Id getQueueManager();
// getGPMAppDelegate(), then appServiceManager, then imageFetcher.
PELQUIN_EXPORT objc::Id getImageFetcher();
