// Finds the devices: linked in (tests), or the plugin beside the program.
//
// The plugin pulls in libmpv, FFmpeg, FluidSynth and about two hundred
// libraries; mapping and binding them takes 120-200 ms on a small machine.
// Loading it at start-up would delay the window, and loading it at the first
// click would delay the first file, so the program asks for it in the
// background once its window is up (PreloadDefaultDevices); the first open
// then only waits for whatever of that load is left.
#include "Exception.h"
#include "TMediaPlayer.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QStringList>

#include <future>
#include <mutex>
#include <system_error>

// Defined by the devices; present in this binary only when they are linked
// in (tests, benchmarks). An ELF binary resolves the missing weak symbol to
// null; PE has no weak undefined symbols, so there the devices always come
// from the plugin.
#if defined(SORVANTA_WEAK_DEVICES)
extern "C" DeviceProvider* sorvanta_create_devices() __attribute__((weak));
static DeviceProvider* (*const linkedDevices)() = sorvanta_create_devices;
#else
static DeviceProvider* (*const linkedDevices)() = nullptr;
#endif

namespace {

using CreateDevices = DeviceProvider* (*)();

struct Loaded {
    CreateDevices create = nullptr;
    QString error;
};

// Runs on the loading thread: touches nothing but QLibrary, which may load
// from any thread.
Loaded LoadPlugin(const QStringList& candidates) {
    Loaded loaded;
    for (const QString& path : candidates) {
        QLibrary library(path);
        // Every symbol bound now, on this thread, rather than lazily later on
        // the window thread.
        library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
        if (library.load()) {
            loaded.create = reinterpret_cast<CreateDevices>(library.resolve("sorvanta_create_devices"));
            if (loaded.create) return loaded;
        }
        loaded.error = library.errorString();
    }
    return loaded;
}

// The one load of the plugin, started by the first caller. Loaded once and
// never unloaded: media libraries keep threads and global state that do not
// survive being unmapped.
std::shared_future<Loaded> PluginLoad() {
    static std::mutex mutex;
    static std::shared_future<Loaded> load;
    const std::lock_guard<std::mutex> lock(mutex);
    if (!load.valid()) {
        // Where to look is read here, on the calling (window) thread.
        const QString appDir = QCoreApplication::applicationDirPath();
        const QStringList candidates{appDir + QStringLiteral("/../" SORVANTA_DEVICES_DIR "/sorvanta_devices"),
                                     appDir + QStringLiteral("/sorvanta_devices")};
        try {
            load = std::async(std::launch::async, LoadPlugin, candidates).share();
        } catch (const std::system_error&) {
            // No thread to be had: load here and now instead.
            std::promise<Loaded> loaded;
            loaded.set_value(LoadPlugin(candidates));
            load = loaded.get_future().share();
        }
    }
    return load;
}

} // namespace

void PreloadDefaultDevices() {
    if (linkedDevices) return;
    PluginLoad();
}

std::unique_ptr<DeviceProvider> CreateDefaultDeviceProvider() {
    if (linkedDevices) return std::unique_ptr<DeviceProvider>(linkedDevices());
    const Loaded& loaded = PluginLoad().get();
    if (!loaded.create) throw Exception(QStringLiteral("The media devices cannot be loaded: %1").arg(loaded.error));
    return std::unique_ptr<DeviceProvider>(loaded.create());
}
