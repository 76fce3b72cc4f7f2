// Placeholder until the libmpv and FluidSynth devices land: every open fails.
#include "Exception.h"
#include "TMediaPlayer.h"

namespace {
class NoDevices : public DeviceProvider {
public:
    MediaDevice* DeviceFor(const QString&) override {
        throw Exception(QStringLiteral("No media devices are available"));
    }
};
} // namespace

std::unique_ptr<DeviceProvider> CreateDefaultDeviceProvider() { return std::make_unique<NoDevices>(); }
