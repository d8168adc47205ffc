// The listener's binding to the messaging center named by the service identifier: it
// owns the center's name, registers for both messages, and turns each delivery into a
// Received of plain values (message_check.h) for the fan-out, or into a NotUnderstood,
// as it does for what reaches no handler. The only piece of listen that knows the
// platform's objects.
#pragma once

#include <systemd/sd-bus.h>

#include "desktop/listen/fanout.h"
#include "platform/runtime/class.h"

namespace ctl {

// A payload object as plain values: strings, numbers, data, dictionaries and arrays as
// they are; an object of any other class by its class's name.
Value plainValue(id object);

class CenterBinding {
public:
  // Serves on `bus`'s session until stop(). Throws NameTaken when another process owns
  // the name, ToolError when it cannot serve otherwise.
  CenterBinding(Fanout& fanout, sd_bus* bus);
  ~CenterBinding() { stop(); }
  CenterBinding(const CenterBinding&) = delete;
  CenterBinding& operator=(const CenterBinding&) = delete;

  // Gives the name up; nothing more is delivered. Once: later calls do nothing.
  void stop();

private:
  objc::Id handler_;
  objc::Id center_;
};

}  // namespace ctl
