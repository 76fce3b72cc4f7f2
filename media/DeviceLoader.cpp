// Finds the devices: linked in (tests), or the plugin beside the program.
//
// The plugin pulls in libmpv, FFmpeg, FluidSynth and about two hundred
// libraries; mapping and binding them takes 120-200 ms on a small machine.
// Loading it at start-up would delay the window, and loading it at the first
// click would delay the first file, so the program asks for it in the
// background once its window has been painted (PreloadDefaultDevices), and
// then has the devices warm up; the first open only waits for whatever of
// that is left.
#include "Exception.h"
#include "TMediaPlayer.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QMetaObject>
#include <QStringList>

#include <functional>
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

// Queues `call` to the window thread (the application object's thread).
void OnWindowThread(std::function<void()> call) {
    if (!call) return;
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
}

// The one load of the plugin, started by the first caller. Loaded once and
// never unloaded: media libraries keep threads and global state that do not
// survive being unmapped. `loaded` is queued to the window thread once the
// load has finished (at once when it has already).
std::shared_future<Loaded> PluginLoad(std::function<void()> loaded = {}) {
    static std::mutex mutex;
    static std::shared_future<Loaded> load;
    const std::lock_guard<std::mutex> lock(mutex);
    if (!load.valid()) {
        // Where to look is read here, on the calling (window) thread.
        const QString appDir = QCoreApplication::applicationDirPath();
        const QStringList candidates{appDir + QStringLiteral("/../" SORVANTA_DEVICES_DIR "/sorvanta_devices"),
                                     appDir + QStringLiteral("/sorvanta_devices")};
        try {
            load = std::async(std::launch::async, [candidates, loaded] {
                       Loaded result = LoadPlugin(candidates);
                       OnWindowThread(loaded);
                       return result;
                   }).share();
        } catch (const std::system_error&) {
            // No thread to be had: load here and now instead.
            std::promise<Loaded> result;
            result.set_value(LoadPlugin(candidates));
            load = result.get_future().share();
            OnWindowThread(std::move(loaded));
        }
    } else {
        // Asked for before: the caller learns of the load when it is done
        // (waiting here for one still in progress is rare and short).
        OnWindowThread(std::move(loaded));
    }
    return load;
}

} // namespace

void PreloadDefaultDevices(std::function<void()> loaded) {
    if (linkedDevices) {
        OnWindowThread(std::move(loaded));
        return;
    }
    PluginLoad(std::move(loaded));
}

std::unique_ptr<DeviceProvider> CreateDefaultDeviceProvider() {
    if (linkedDevices) return std::unique_ptr<DeviceProvider>(linkedDevices());
    const Loaded& loaded = PluginLoad().get();
    if (!loaded.create) throw Exception(QStringLiteral("The media devices cannot be loaded: %1").arg(loaded.error));
    return std::unique_ptr<DeviceProvider>(loaded.create());
}
