// WindowsShell.h: the media keys as hot keys and the taskbar's thumbnail
// buttons.
#include "WindowsShell.h"

#include "RemoteControl.h"
#include "Texts.h"
#include "Unit1.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shobjidl.h>

#include <QCoreApplication>
#include <QImage>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include <array>
#include <utility>

Q_LOGGING_CATEGORY(lcWindows, "sorvanta.windows", QtWarningMsg)

namespace {

struct HotKey {
    UINT key;
    const char* name;
    void (RemoteControl::*action)();
};
// Hot key i has the id i + 1 and bit i of held_.
constexpr std::array<HotKey, 4> kHotKeys = {{
    {VK_MEDIA_PLAY_PAUSE, "play/pause", &RemoteControl::PlayPause},
    {VK_MEDIA_NEXT_TRACK, "next", &RemoteControl::Next},
    {VK_MEDIA_PREV_TRACK, "previous", &RemoteControl::Previous},
    {VK_MEDIA_STOP, "stop", &RemoteControl::Stop},
}};

// The thumbnail buttons' ids, as WM_COMMAND brings them back.
enum Button : UINT { kPrevious = 1, kPlayPause = 2, kNext = 3 };

enum class Glyph { Previous, Pause, Resume, Next };

// A white glyph on transparency, as the taskbar's own buttons are drawn,
// `size` pixels square.
HICON MakeIcon(Glyph glyph, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 16.0, size / 16.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    const auto triangle = [&painter](qreal x0, qreal x1) {
        QPainterPath path;
        path.moveTo(x0, 3);
        path.lineTo(x1, 8);
        path.lineTo(x0, 13);
        path.closeSubpath();
        painter.drawPath(path);
    };
    switch (glyph) {
    case Glyph::Previous:
        triangle(8, 1);
        triangle(15, 8);
        break;
    case Glyph::Next:
        triangle(1, 8);
        triangle(8, 15);
        break;
    case Glyph::Pause:
        painter.drawRect(QRectF(3.5, 3, 3, 10));
        painter.drawRect(QRectF(9.5, 3, 3, 10));
        break;
    case Glyph::Resume:
        triangle(4, 13);
        break;
    }
    painter.end();
    return image.toHICON();
}

void CopyTip(WCHAR (&tip)[260], const QString& text) {
    const qsizetype n = std::min<qsizetype>(text.size(), 259);
    text.left(n).toWCharArray(tip);
    tip[n] = 0;
}

} // namespace

struct WindowsShell::Taskbar {
    ITaskbarList3* list = nullptr;
    bool added = false;
    std::array<HICON, 4> icons{};  // by Glyph

    ~Taskbar() {
        if (list) list->Release();
        for (HICON icon : icons)
            if (icon) ::DestroyIcon(icon);
    }
};

WindowsShell::WindowsShell(TForm1* form, RemoteControl* remote, QObject* parent)
    : QObject(parent), form_(form), remote_(remote), taskbar_(std::make_unique<Taskbar>()) {
    window_ = reinterpret_cast<void*>(form->winId());
    // GetVersionExW reports what the manifest's supportedOS lets it.
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    ::GetVersionExW(&version);
    qCInfo(lcWindows, "ANSI code page %u, Windows %lu.%lu", ::GetACP(), version.dwMajorVersion,
           version.dwMinorVersion);

    // The taskbar announces the window's button with this message; a process
    // running elevated must let it (and the buttons' clicks) through.
    taskbarCreated_ = ::RegisterWindowMessageW(L"TaskbarButtonCreated");
    const auto hwnd = static_cast<HWND>(window_);
    ::ChangeWindowMessageFilterEx(hwnd, taskbarCreated_, MSGFLT_ALLOW, nullptr);
    ::ChangeWindowMessageFilterEx(hwnd, WM_COMMAND, MSGFLT_ALLOW, nullptr);
    QCoreApplication::instance()->installNativeEventFilter(this);

    connect(form, &TForm1::RunStateChanged, this, [this] { HoldKeys(form_->ActiveOwnButton() != nullptr); });
    connect(remote, &RemoteControl::StateChanged, this, &WindowsShell::UpdateButtons);
    HoldKeys(form->ActiveOwnButton() != nullptr);
}

WindowsShell::~WindowsShell() {
    QCoreApplication::instance()->removeNativeEventFilter(this);
    HoldKeys(false);
}

void WindowsShell::HoldKeys(bool hold) {
    const auto hwnd = static_cast<HWND>(window_);
    for (std::size_t i = 0; i < kHotKeys.size(); ++i) {
        const unsigned int bit = 1u << i;
        const int id = int(i) + 1;
        if (hold && !(held_ & bit)) {
            if (::RegisterHotKey(hwnd, id, MOD_NOREPEAT, kHotKeys[i].key)) {
                held_ |= bit;
                qCInfo(lcWindows, "media key %s held", kHotKeys[i].name);
            } else {
                // Another program has it (ERROR_HOTKEY_ALREADY_REGISTERED):
                // the key then reaches the player only while it has the
                // focus, as WM_APPCOMMAND. Nothing for the user to do.
                qCInfo(lcWindows, "media key %s left to another program (error %lu)", kHotKeys[i].name,
                       ::GetLastError());
            }
        } else if (!hold && (held_ & bit)) {
            ::UnregisterHotKey(hwnd, id);
            held_ &= ~bit;
            qCInfo(lcWindows, "media key %s given back", kHotKeys[i].name);
        }
    }
}

void WindowsShell::UpdateButtons() {
    Taskbar& t = *taskbar_;
    if (!t.list) return;
    const PlayerState& s = remote_->State();
    const bool paused = s.playing && s.paused;
    if (!t.icons[0]) {
        const int size = ::GetSystemMetrics(SM_CXSMICON);
        for (std::size_t g = 0; g < t.icons.size(); ++g) t.icons[g] = MakeIcon(Glyph(g), size);
    }
    THUMBBUTTON buttons[3]{};
    const std::array<std::pair<Button, bool>, 3> enabled = {{
        {kPrevious, s.canGoPrevious},
        {kPlayPause, s.playing && s.canPause},
        {kNext, s.canGoNext},
    }};
    for (std::size_t i = 0; i < enabled.size(); ++i) {
        THUMBBUTTON& b = buttons[i];
        b.dwMask = THB_ICON | THB_TOOLTIP | THB_FLAGS;
        b.iId = enabled[i].first;
        b.dwFlags = enabled[i].second ? THBF_ENABLED : THBF_DISABLED;
    }
    buttons[0].hIcon = t.icons[size_t(Glyph::Previous)];
    CopyTip(buttons[0].szTip, Texts::TaskbarPrevious());
    buttons[1].hIcon = t.icons[size_t(paused ? Glyph::Resume : Glyph::Pause)];
    CopyTip(buttons[1].szTip, paused ? Texts::TaskbarResume() : Texts::TaskbarPause());
    buttons[2].hIcon = t.icons[size_t(Glyph::Next)];
    CopyTip(buttons[2].szTip, Texts::TaskbarNext());

    const auto hwnd = static_cast<HWND>(window_);
    HRESULT hr;
    if (t.added) {
        hr = t.list->ThumbBarUpdateButtons(hwnd, 3, buttons);
    } else {
        // Added once per button the taskbar makes; later changes update them.
        hr = t.list->ThumbBarAddButtons(hwnd, 3, buttons);
        t.added = SUCCEEDED(hr);
    }
    if (FAILED(hr)) {
        qCInfo(lcWindows, "thumbnail buttons not set (0x%08lx)", static_cast<unsigned long>(hr));
        return;
    }
    // What the taskbar was given; Wine draws no taskbar, so its tests read this.
    const auto state = [&](std::size_t i) { return enabled[i].second ? "on" : "off"; };
    qCInfo(lcWindows, "thumbnail buttons: previous %s, %s %s, next %s", state(0), paused ? "resume" : "pause",
           state(1), state(2));
}

bool WindowsShell::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) {
    if (eventType != "windows_generic_MSG") return false;
    const MSG* msg = static_cast<const MSG*>(message);
    if (msg->hwnd != static_cast<HWND>(window_)) return false;
    if (msg->message == WM_HOTKEY) {
        const WPARAM id = msg->wParam;
        if (id < 1 || id > kHotKeys.size()) return false;
        // Queued: the action may open a message box, with an event loop of
        // its own, which should not run inside this filter.
        QMetaObject::invokeMethod(remote_, kHotKeys[id - 1].action, Qt::QueuedConnection);
        if (result) *result = 0;
        return true;
    }
    if (msg->message == taskbarCreated_ && taskbarCreated_ != 0) {
        // A new taskbar (also after Explorer restarts): a new list, and the
        // buttons added to it afresh.
        taskbar_ = std::make_unique<Taskbar>();
        ITaskbarList3* list = nullptr;
        if (SUCCEEDED(::CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                         reinterpret_cast<void**>(&list)))) {
            if (SUCCEEDED(list->HrInit()))
                taskbar_->list = list;
            else
                list->Release();
        }
        UpdateButtons();
        if (result) *result = 0;
        return true;
    }
    if (msg->message == WM_COMMAND && HIWORD(msg->wParam) == THBN_CLICKED && taskbar_->added) {
        void (RemoteControl::*action)() = nullptr;
        switch (LOWORD(msg->wParam)) {
        case kPrevious: action = &RemoteControl::Previous; break;
        case kPlayPause: action = &RemoteControl::PlayPause; break;
        case kNext: action = &RemoteControl::Next; break;
        default: return false;
        }
        QMetaObject::invokeMethod(remote_, action, Qt::QueuedConnection);
        if (result) *result = 0;
        return true;
    }
    return false;
}
