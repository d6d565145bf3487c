// The embedded dashboard window: our own loader for the installed web view runtime and a plain
// top-level window that hosts it.
//
// The runtime is found through the registry (or the override folder), its client library is loaded
// by full path and asked for an environment; the environment makes the controller, which draws
// into our window. Both answers arrive later through completed-handler objects of ours, delivered
// through this thread's message queue, so the thread (a single-threaded apartment) pumps messages
// while it waits, up to the start limit. The window stays hidden until the page is on its way, so
// a runtime that fails leaves nothing on screen. The session is shared with the handlers: an
// answer that comes after we gave up finds it marked abandoned and only closes what it brought.
#include "platform/win32/win32.h"

#include <objbase.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>

#include "platform/platform.h"
#include "platform/webview.h"
#include "platform/win32/webview_com.h"

namespace platform {

namespace {

using namespace win32::wv;
using webview::Hive;

std::optional<std::string> readRegistryString(Hive hive, const std::string& key, const wchar_t* name) {
    auto wkey = win32::widenName(key);
    if (!wkey) return std::nullopt;
    HKEY root = hive == Hive::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    HKEY h = nullptr;
    // The runtime's updater writes its keys in the 32-bit view.
    if (RegOpenKeyExW(root, wkey->c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &h) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD type = 0, size = 0;
    std::optional<std::string> out;
    if (RegQueryValueExW(h, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ &&
        size <= 65536) {
        std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
        DWORD got = static_cast<DWORD>(data.size() * sizeof(wchar_t));
        if (RegQueryValueExW(h, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &got) ==
                ERROR_SUCCESS &&
            type == REG_SZ) {
            data.resize(std::min<std::size_t>(got / sizeof(wchar_t), data.size()));
            // A stored string may or may not carry its terminating zero.
            auto end = data.find(L'\0');
            if (end != std::wstring::npos) data.resize(end);
            out = win32::narrow(data);
        }
    }
    RegCloseKey(h);
    return out;
}

std::optional<webview::Runtime> findInstalledRuntime() {
    webview::RuntimeSources s;
    s.folderOverride = getEnv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
    s.readFolder = [](Hive hive, const std::string& key) { return readRegistryString(hive, key, L"EBWebView"); };
    s.fileExists = [](const std::string& path) {
        auto w = win32::widenName(path);
        if (!w) return false;
        DWORD attrs = GetFileAttributesW(w->c_str());
        return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
    };
    return webview::findRuntime(s);
}

template <class T>
void release(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

enum class Stage { Creating, Ready, Failed };

struct Session {
    HWND window = nullptr;
    std::wstring url;
    Stage stage = Stage::Creating;
    bool shown = false;      // the page is up: closing the window ends the loop
    bool abandoned = false;  // we stopped waiting; a late answer only closes what it brought
    ICoreWebView2Environment* environment = nullptr;
    ICoreWebView2Controller* controller = nullptr;
    ICoreWebView2* webview = nullptr;

    ~Session() {
        release(webview);
        release(controller);
        release(environment);
    }
    // Gives the web view the window's client area.
    HRESULT fitToWindow() const {
        RECT r{};
        if (!controller || !GetClientRect(window, &r)) return E_FAIL;
        return controller->put_Bounds(r);
    }
};

// A completed handler: IUnknown with reference counting, and Invoke handing the answer on.
template <class Interface, class Created>
class CompletedHandler final : public Interface {
public:
    CompletedHandler(const GUID& iid, std::function<void(HRESULT, Created*)> done) : iid_(iid), done_(std::move(done)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (riid == IID_IUnknown || riid == iid_) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, Created* created) override {
        try {
            done_(result, created);
        } catch (...) {
            // Nothing may unwind into the runtime.
        }
        return S_OK;
    }

private:
    GUID iid_;
    std::function<void(HRESULT, Created*)> done_;
    std::atomic<ULONG> refs_{1};
};

using EnvironmentHandler =
    CompletedHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, ICoreWebView2Environment>;
using ControllerHandler =
    CompletedHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, ICoreWebView2Controller>;

// The controller's first settings and the page, in this order; false when any call fails.
bool startPage(Session& s) {
    if (FAILED(s.fitToWindow())) return false;
    if (FAILED(s.controller->get_CoreWebView2(&s.webview)) || !s.webview) return false;
    ICoreWebView2Settings* settings = nullptr;
    if (FAILED(s.webview->get_Settings(&settings)) || !settings) return false;
    HRESULT devTools = settings->put_AreDevToolsEnabled(FALSE);
    settings->Release();
    return SUCCEEDED(devTools) && SUCCEEDED(s.webview->Navigate(s.url.c_str()));
}

void onController(const std::shared_ptr<Session>& s, HRESULT result, ICoreWebView2Controller* controller) {
    if (controller) controller->AddRef();
    if (s->abandoned || s->stage != Stage::Creating) {
        if (controller) {
            controller->Close();
            controller->Release();
        }
        return;
    }
    s->controller = controller;
    if (FAILED(result) || !controller) {
        s->stage = Stage::Failed;
        return;
    }
    s->stage = startPage(*s) ? Stage::Ready : Stage::Failed;
}

void onEnvironment(const std::shared_ptr<Session>& s, HRESULT result, ICoreWebView2Environment* environment) {
    if (s->abandoned || s->stage != Stage::Creating) return;
    if (FAILED(result) || !environment) {
        s->stage = Stage::Failed;
        return;
    }
    environment->AddRef();
    s->environment = environment;
    auto* handler = new ControllerHandler(IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                          [s](HRESULT r, ICoreWebView2Controller* c) { onController(s, r, c); });
    HRESULT hr = environment->CreateCoreWebView2Controller(s->window, handler);
    handler->Release();
    if (FAILED(hr)) s->stage = Stage::Failed;
}

LRESULT CALLBACK webviewWndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* s = reinterpret_cast<Session*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (msg != 0 && msg == win32::showRequestMessage()) {
        // A later start asks for the dashboard. A window still coming up shows itself in front
        // once its page is on the way, so that counts as done too.
        if (s && s->shown) {
            ShowWindow(window, IsIconic(window) ? SW_RESTORE : SW_SHOW);
            SetForegroundWindow(window);
        }
        return win32::showHandled;
    }
    switch (msg) {
    case WM_NCCREATE: {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
        break;
    }
    case WM_SIZE:
        if (s && s->controller && wParam != SIZE_MINIMIZED) s->fitToWindow();
        return 0;
    case WM_ACTIVATE: {
        // The default handling focuses the window itself; the page gets the keyboard after it.
        LRESULT r = DefWindowProcW(window, msg, wParam, lParam);
        if (s && s->controller && LOWORD(wParam) != WA_INACTIVE)
            s->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
        return r;
    }
    case WM_DPICHANGED: {
        // Per-monitor DPI awareness: take the size the system suggests for the new monitor.
        const RECT* r = reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(window, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_CLOSE:
        if (s && s->controller) s->controller->Close();
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        // A window torn down before it was shown must not end the tray's loop that runs next.
        if (s && s->shown) PostQuitMessage(0);
        if (s) s->window = nullptr;
        return 0;
    default:
        break;
    }
    return DefWindowProcW(window, msg, wParam, lParam);
}

// Outer size for the system's DPI and a position centred on the primary monitor's work area
// (never above or left of it, so the title bar stays reachable on a small screen).
RECT placement(int width, int height) {
    using GetDpiForSystemFn = UINT(WINAPI*)();
    static auto getDpi = win32::bindSystem<GetDpiForSystemFn>(L"user32.dll", "GetDpiForSystem");
    UINT dpi = getDpi ? getDpi() : 96;
    int w = MulDiv(width, static_cast<int>(dpi), 96), h = MulDiv(height, static_cast<int>(dpi), 96);
    RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    int x = std::max<int>(work.left, work.left + (work.right - work.left - w) / 2);
    int y = std::max<int>(work.top, work.top + (work.bottom - work.top - h) / 2);
    return {x, y, x + w, y + h};
}

HICON programIcon(int size) {
    return static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
}

HWND createHiddenWindow(const WebviewWindow& spec, Session* s) {
    static const wchar_t* className = L"TraxelonWebview";
    HINSTANCE self = GetModuleHandleW(nullptr);
    HICON big = programIcon(GetSystemMetrics(SM_CXICON)), small = programIcon(GetSystemMetrics(SM_CXSMICON));
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = webviewWndProc;
    wc.hInstance = self;
    wc.hIcon = big;
    wc.hIconSm = small;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = className;
    RegisterClassExW(&wc);  // already registered on a second call: the same class serves
    auto title = win32::widenName(spec.title);
    RECT at = placement(spec.width, spec.height);
    HWND w = CreateWindowExW(0, className, title ? title->c_str() : L"", WS_OVERLAPPEDWINDOW, at.left, at.top,
                             at.right - at.left, at.bottom - at.top, nullptr, nullptr, self, s);
    if (w) {
        win32::acceptShowRequests(w);
        SendMessageW(w, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
        SendMessageW(w, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
    }
    return w;
}

// Dispatches this thread's messages until the session leaves Creating or the deadline passes.
void pumpWhileCreating(Session& s, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (s.stage == Stage::Creating) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left.count()), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        MSG m;
        while (s.stage == Stage::Creating && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.message == WM_QUIT) {
                s.stage = Stage::Failed;
                return;
            }
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
}

}  // namespace

bool runWebviewWindow(const WebviewWindow& spec) {
    auto runtime = findInstalledRuntime();
    if (!runtime) return false;
    auto library = win32::widenName(runtime->library);
    auto folder = win32::widenName(spec.dataFolder);
    auto url = win32::widenName(spec.url);
    if (!library || !folder || !url) return false;
    // The runtime's own dependencies lie beside its library.
    HMODULE module = LoadLibraryExW(library->c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) return false;
    auto create = reinterpret_cast<CreateWebViewEnvironmentWithOptionsInternalFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "CreateWebViewEnvironmentWithOptionsInternal")));
    if (!create) {
        FreeLibrary(module);
        return false;
    }
    // The runtime's objects live in a single-threaded apartment on this, the window's, thread. The
    // library stays loaded from here on: objects of ours may still be in its hands.
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(com)) return false;

    auto s = std::make_shared<Session>();
    s->url = *url;
    s->window = createHiddenWindow(spec, s.get());
    if (!s->window) return false;

    auto* handler = new EnvironmentHandler(IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                           [s](HRESULT r, ICoreWebView2Environment* e) { onEnvironment(s, r, e); });
    HRESULT hr = create(TRUE, static_cast<int>(runtime->type), folder->c_str(), nullptr, handler);
    handler->Release();
    if (SUCCEEDED(hr)) pumpWhileCreating(*s, spec.startLimit);

    if (s->stage != Stage::Ready) {
        s->abandoned = true;
        if (s->controller) s->controller->Close();
        if (s->window) DestroyWindow(s->window);
        MSG m;
        PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);  // none was posted; make sure of it
        return false;
    }

    s->shown = true;
    ShowWindow(s->window, SW_SHOWNORMAL);
    UpdateWindow(s->window);
    SetForegroundWindow(s->window);
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    if (s->window) DestroyWindow(s->window);  // the loop ended otherwise (an error): the window goes too
    return true;
}

}  // namespace platform
