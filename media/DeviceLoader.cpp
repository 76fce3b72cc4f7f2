// Finds the devices: linked in (tests), or the plugin beside the program.
#include "Exception.h"
#include "TMediaPlayer.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QStringList>

// Defined by the devices; present in this binary only when they are linked in.
#if defined(__GNUC__)
extern "C" DeviceProvider* sorvanta_create_devices() __attribute__((weak));
#else
extern "C" DeviceProvider* sorvanta_create_devices();
#endif

namespace {

using CreateDevices = DeviceProvider* (*)();

CreateDevices LoadPlugin() {
    // Loaded once and never unloaded: media libraries keep threads and
    // global state that do not survive being unmapped.
    static CreateDevices create = nullptr;
    static QString error;
    if (create) return create;
    const QString appDir = QCoreApplication::applicationDirPath();
    const QStringList candidates{appDir + QStringLiteral("/../" SORVANTA_DEVICES_DIR "/sorvanta_devices"),
                                 appDir + QStringLiteral("/sorvanta_devices")};
    for (const QString& path : candidates) {
        QLibrary library(path);
        library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
        if (library.load()) {
            create = reinterpret_cast<CreateDevices>(library.resolve("sorvanta_create_devices"));
            if (create) return create;
        }
        error = library.errorString();
    }
    throw Exception(QStringLiteral("The media devices cannot be loaded: %1").arg(error));
}

} // namespace

std::unique_ptr<DeviceProvider> CreateDefaultDeviceProvider() {
    if (sorvanta_create_devices) return std::unique_ptr<DeviceProvider>(sorvanta_create_devices());
    return std::unique_ptr<DeviceProvider>(LoadPlugin()());
}
