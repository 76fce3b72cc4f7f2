/* What a Windows user's system sees of sorvanta, for tests/wine/wine_e2e.py:
 * a console program run under Wine beside the player. Its arguments are
 * commands, done in order; each prints what it found, one "key=value" a
 * line, and any failure ends the program with exit code 1.
 *
 *   resources FILE     FILE's VERSIONINFO strings and fixed version, its icon
 *                      count (ExtractIconExW), the sizes of its first icon
 *                      group, and its manifest (RT_MANIFEST 1) on one line
 *   link FILE.lnk      the path a shortcut points at (IShellLinkW)
 *   free               registers the four media keys as hot keys and gives
 *                      them back: fails when another program holds one
 *   hold KEY           registers KEY (playpause, next, previous, stop) as a
 *                      hot key and keeps it until the program ends
 *   press KEY          focuses a window of its own, then sends KEY
 *                      (playpause, next, previous, stop) with SendInput
 *   thumb ID           posts TaskbarButtonCreated to sorvanta's main
 *                      window, then a click of thumbnail button ID
 *                      (1 previous, 2 pause/resume, 3 next)
 *   wait MS            sleeps MS milliseconds
 *   ready              prints "ready=1", then waits for a line on its
 *                      standard input: a test starts the program ahead (Wine
 *                      takes a second or more to start one on a busy
 *                      machine) and lets it go on when the player is where
 *                      the commands after it expect it to be
 */
#define COBJMACROS
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

static const struct {
    const char *name;
    UINT vk;
} keys[] = {
    {"playpause", VK_MEDIA_PLAY_PAUSE},
    {"next", VK_MEDIA_NEXT_TRACK},
    {"previous", VK_MEDIA_PREV_TRACK},
    {"stop", VK_MEDIA_STOP},
};

static void fail(const char *what) {
    printf("error=%s (%lu)\n", what, GetLastError());
    fflush(stdout);
    exit(1);
}

static void print_utf8(const char *key, const wchar_t *value) {
    char text[4096];
    if (!WideCharToMultiByte(CP_UTF8, 0, value, -1, text, sizeof text, NULL, NULL)) text[0] = 0;
    printf("%s=%s\n", key, text);
}

static void resources(const wchar_t *file) {
    static const wchar_t *names[] = {L"CompanyName", L"FileDescription", L"FileVersion", L"InternalName",
                                     L"LegalCopyright", L"OriginalFilename", L"ProductName", L"ProductVersion"};
    DWORD handle = 0, size = GetFileVersionInfoSizeW(file, &handle);
    if (!size) fail("GetFileVersionInfoSizeW");
    void *info = malloc(size);
    if (!GetFileVersionInfoW(file, 0, size, info)) fail("GetFileVersionInfoW");
    struct { WORD language, codepage; } *translation;
    UINT length;
    if (!VerQueryValueW(info, L"\\VarFileInfo\\Translation", (void **)&translation, &length) || length < 4)
        fail("no translation");
    printf("translation=%04x%04x\n", translation->language, translation->codepage);
    for (size_t i = 0; i < sizeof names / sizeof *names; ++i) {
        wchar_t path[128];
        wchar_t *value;
        swprintf(path, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translation->language, translation->codepage,
                 names[i]);
        if (!VerQueryValueW(info, path, (void **)&value, &length)) value = L"";
        char key[64];
        WideCharToMultiByte(CP_UTF8, 0, names[i], -1, key, sizeof key, NULL, NULL);
        print_utf8(key, value);
    }
    VS_FIXEDFILEINFO *fixed;
    if (VerQueryValueW(info, L"\\", (void **)&fixed, &length))
        printf("FixedVersion=%u.%u.%u.%u\n", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
               HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
    free(info);

    printf("icons=%u\n", ExtractIconExW(file, -1, NULL, NULL, 0));
    HMODULE module = LoadLibraryExW(file, NULL, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module) fail("LoadLibraryExW");
    printf("icon_sizes=");
    HRSRC group = FindResourceW(module, MAKEINTRESOURCEW(1), (LPCWSTR)RT_GROUP_ICON);
    if (group) {
        /* GRPICONDIR: reserved, type, count, then 14-byte entries whose
         * first byte is the width (0 for 256). */
        const BYTE *dir = LockResource(LoadResource(module, group));
        WORD count = *(const WORD *)(dir + 4);
        for (WORD i = 0; i < count; ++i) printf("%s%d", i ? "," : "", dir[6 + 14 * i] ? dir[6 + 14 * i] : 256);
    }
    printf("\n");
    HRSRC manifest = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    printf("manifest=");
    if (manifest) {
        const char *text = LockResource(LoadResource(module, manifest));
        DWORD n = SizeofResource(module, manifest);
        for (DWORD i = 0; i < n; ++i) putchar(text[i] == '\n' || text[i] == '\r' ? ' ' : text[i]);
    }
    printf("\n");
    FreeLibrary(module);
}

static void link_target(const wchar_t *file) {
    IShellLinkW *link;
    IPersistFile *persist;
    wchar_t target[MAX_PATH];
    if (FAILED(CoCreateInstance(&CLSID_ShellLink, NULL, CLSCTX_INPROC_SERVER, &IID_IShellLinkW, (void **)&link)))
        fail("CoCreateInstance(ShellLink)");
    if (FAILED(IShellLinkW_QueryInterface(link, &IID_IPersistFile, (void **)&persist))) fail("IPersistFile");
    if (FAILED(IPersistFile_Load(persist, file, STGM_READ))) fail("IPersistFile::Load");
    if (FAILED(IShellLinkW_GetPath(link, target, MAX_PATH, NULL, 0))) fail("IShellLinkW::GetPath");
    print_utf8("target", target);
    IPersistFile_Release(persist);
    IShellLinkW_Release(link);
}

static void free_keys(void) {
    for (size_t i = 0; i < sizeof keys / sizeof *keys; ++i) {
        if (!RegisterHotKey(NULL, (int)i + 1, MOD_NOREPEAT, keys[i].vk)) {
            printf("held=%s (%lu)\n", keys[i].name, GetLastError());
            fflush(stdout);
            exit(1);
        }
    }
    for (size_t i = 0; i < sizeof keys / sizeof *keys; ++i) UnregisterHotKey(NULL, (int)i + 1);
    printf("free=all\n");
}

static UINT key_code(const char *name) {
    for (size_t i = 0; i < sizeof keys / sizeof *keys; ++i)
        if (!strcmp(keys[i].name, name)) return keys[i].vk;
    fail("unknown key");
    return 0;
}

static void hold(const char *name) {
    if (!RegisterHotKey(NULL, 100, MOD_NOREPEAT, key_code(name))) fail("RegisterHotKey");
    printf("holding=%s\n", name);
}

/* A window of this process in front, so that the player's windows have no
 * focus when the key is sent. */
static void focus_own_window(void) {
    static HWND window;
    if (!window) {
        WNDCLASSW wc = {0};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(NULL);
        wc.lpszClassName = L"shell_probe";
        RegisterClassW(&wc);
        window = CreateWindowW(L"shell_probe", L"shell_probe", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, NULL, NULL,
                               wc.hInstance, NULL);
        if (!window) fail("CreateWindowW");
        ShowWindow(window, SW_SHOW);
    }
    SetForegroundWindow(window);
    SetFocus(window);
    MSG msg;
    while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    printf("foreground=%s\n", GetForegroundWindow() == window ? "probe" : "other");
}

static void press(const char *name) {
    UINT vk = key_code(name);
    focus_own_window();
    INPUT input[2] = {0};
    input[0].type = input[1].type = INPUT_KEYBOARD;
    input[0].ki.wVk = input[1].ki.wVk = (WORD)vk;
    input[1].ki.dwFlags = KEYEVENTF_KEYUP;
    if (SendInput(2, input, sizeof(INPUT)) != 2) fail("SendInput");
    printf("pressed=%s\n", name);
}

static void thumb(int id) {
    HWND window = FindWindowW(NULL, L"sorvanta");
    if (!window) fail("no window \"sorvanta\"");
    if (!PostMessageW(window, RegisterWindowMessageW(L"TaskbarButtonCreated"), 0, 0)) fail("PostMessageW");
    if (!PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, THBN_CLICKED), 0)) fail("PostMessageW");
    printf("clicked=%d\n", id);
}

int wmain(int argc, wchar_t **argv) {
    CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
    for (int i = 1; i < argc; ++i) {
        char command[32];
        WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, command, sizeof command, NULL, NULL);
        const wchar_t *arg = i + 1 < argc ? argv[i + 1] : NULL;
        if (!strcmp(command, "free")) {
            free_keys();
            fflush(stdout);
            continue;
        }
        if (!strcmp(command, "ready")) {
            char line[16];
            printf("ready=1\n");
            fflush(stdout);
            if (!fgets(line, sizeof line, stdin)) fail("no line on standard input");
            continue;
        }
        if (!arg) fail("missing argument");
        ++i;
        if (!strcmp(command, "resources")) {
            resources(arg);
        } else if (!strcmp(command, "link")) {
            link_target(arg);
        } else if (!strcmp(command, "press") || !strcmp(command, "hold")) {
            char name[32];
            WideCharToMultiByte(CP_UTF8, 0, arg, -1, name, sizeof name, NULL, NULL);
            if (command[0] == 'p')
                press(name);
            else
                hold(name);
        } else if (!strcmp(command, "thumb")) {
            thumb(_wtoi(arg));
        } else if (!strcmp(command, "wait")) {
            Sleep((DWORD)_wtoi(arg));
        } else {
            fail("unknown command");
        }
        fflush(stdout);
    }
    CoUninitialize();
    return 0;
}
