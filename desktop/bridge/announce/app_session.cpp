#include "desktop/bridge/announce/app_session.h"

#include "desktop/bridge/announce/service_wire.h"
#include "desktop/shared/settings_file.h"

namespace bridge {

AppSession::AppSession(std::string app, SessionSource& source)
    : app_(std::move(app)), source_(source), enabled_(ctl::isAppEnabled(app_)) {
  watchService(*this);
  if (!enabled_) return;
  // Observing first, as the library does: a command sent once the service has seen the
  // registration finds the observer there.
  attachCommands(app_, *this);
  sendRegistration(app_);
}

AppSession::~AppSession() {
  unwatchService(*this);
  if (enabled_) detachCommands(app_, *this);
}

void AppSession::announce(std::string key, const NextTrack& track) {
  if (isAnnounced(key)) return;
  last_ = Announced{true, std::move(key)};
  sendNextTrack(app_, &track);
}

void AppSession::announceNothing() {
  if (last_ && !last_->track) return;
  last_ = Announced{false, {}};
  sendNextTrack(app_, nullptr);
}

void AppSession::onSkipNext() { source_.skipNext(); }

void AppSession::onManualUpdate() {
  last_.reset();
  source_.refresh();
}

void AppSession::onServiceStarted() {
  if (enabled_) sendRegistration(app_);
  last_.reset();
  source_.refresh();
}

}  // namespace bridge
