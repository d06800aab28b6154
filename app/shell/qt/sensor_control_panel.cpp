/*
 * Keeps one program-wide factory, constructed empty on first use, so it can be registered at any
 * time; a later registration replaces the earlier one.
 */
#include "sensor_control_panel.h"

#include <utility>

namespace zi::shell {
namespace {

SensorControlPanelFactory& registeredFactory() {
    static SensorControlPanelFactory factory;
    return factory;
}

} // namespace

void SetSensorControlPanelFactory(SensorControlPanelFactory factory) {
    registeredFactory() = std::move(factory);
}

const SensorControlPanelFactory& GetSensorControlPanelFactory() {
    return registeredFactory();
}

} // namespace zi::shell
