// Stands in for the web view runtime's client library (EmbeddedBrowserWebView.dll) under Wine. It
// exports the entry point, answers through the program's completed handlers a little later on the
// calling thread (as the runtime does, through that thread's message queue) and logs every call as
// one JSON line to the file named by TX_FAKE_WEBVIEW_LOG.
//
// Its objects are bare vtables built by slot number, written down here from the published
// reference on their own rather than taken from the program's declarations: a method declared in
// the wrong place in the program lands on another slot here and shows in the log (every slot not
// listed logs {"call": "unexpected", "object": ..., "slot": n}).
//
// TX_FAKE_WEBVIEW picks the behaviour: "ok" (default), "fail" (the entry point answers E_FAIL),
// "silent" (it never calls back), "env-error" / "controller-error" (the handler gets a failure),
// "navigate-error" (Navigate fails). After a successful Navigate the stand-in closes the window as
// the user would (WM_CLOSE to the parent window): once the file TX_FAKE_WEBVIEW_CLOSE names exists,
// or at once when that variable is unset.
#include <windows.h>
#include <objbase.h>

#include <array>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "fake_log.h"
#include "platform/win32/webview_com.h"

namespace {

using namespace platform::win32::wv;

DWORD creatorThread = 0;

std::wstring envVar(const wchar_t* name) {
    wchar_t buf[4096];
    DWORD n = GetEnvironmentVariableW(name, buf, 4096);
    return n > 0 && n < 4096 ? std::wstring(buf, n) : std::wstring();
}

std::string mode() { return fakelog::utf8(envVar(L"TX_FAKE_WEBVIEW").c_str()); }

// Writes {"call": call, <fields>, "sameThread": ...}.
void logCall(const std::string& call, const std::string& fields = "") {
    std::string line = "{\"call\": " + fakelog::jsonString(call);
    if (!fields.empty()) line += ", " + fields;
    line += std::string(", \"sameThread\": ") + (GetCurrentThreadId() == creatorThread ? "true" : "false") + "}\n";
    fakelog::append(L"TX_FAKE_WEBVIEW_LOG", line);
}

// Work run a little later on the creating thread, from a thread timer its message loop dispatches.
std::map<UINT_PTR, std::function<void()>> later;

void CALLBACK runLater(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    auto it = later.find(id);
    if (it == later.end()) return;
    auto work = std::move(it->second);
    later.erase(it);
    work();
}

void post(std::function<void()> work) {
    UINT_PTR id = SetTimer(nullptr, 0, 30, runLater);
    if (id) later[id] = std::move(work);
}

enum Kind { Environment, Controller, WebView, Settings };
const char* kindName[] = {"environment", "controller", "webview", "settings"};
const GUID* kindIid[] = {&IID_ICoreWebView2Environment, &IID_ICoreWebView2Controller, &IID_ICoreWebView2,
                         &IID_ICoreWebView2Settings};

struct Object {
    void** vtbl;
    Kind kind;
    HWND parent;
};

template <int K, int Slot>
HRESULT STDMETHODCALLTYPE unexpected(Object*) {
    logCall("unexpected", "\"object\": \"" + std::string(kindName[K]) + "\", \"slot\": " + std::to_string(Slot));
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE queryInterface(Object* self, REFIID riid, void** out) {
    if (!out) return E_POINTER;
    if (riid == IID_IUnknown || riid == *kindIid[self->kind]) {
        *out = self;
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}
ULONG STDMETHODCALLTYPE addRef(Object*) { return 2; }
ULONG STDMETHODCALLTYPE release(Object*) { return 1; }  // the objects live as long as the library

template <int K, std::size_t... I>
std::array<void*, sizeof...(I)> table(std::index_sequence<I...>) {
    std::array<void*, sizeof...(I)> t = {reinterpret_cast<void*>(&unexpected<K, static_cast<int>(I)>)...};
    t[0] = reinterpret_cast<void*>(&queryInterface);
    t[1] = reinterpret_cast<void*>(&addRef);
    t[2] = reinterpret_cast<void*>(&release);
    return t;
}

auto environmentTable = table<Environment>(std::make_index_sequence<8>());
auto controllerTable = table<Controller>(std::make_index_sequence<26>());
auto webviewTable = table<WebView>(std::make_index_sequence<64>());
auto settingsTable = table<Settings>(std::make_index_sequence<24>());

Object environment{environmentTable.data(), Environment, nullptr};
Object controller{controllerTable.data(), Controller, nullptr};
Object webview{webviewTable.data(), WebView, nullptr};
Object settings{settingsTable.data(), Settings, nullptr};

void closeWhenAsked(HWND parent) {
    std::wstring trigger = envVar(L"TX_FAKE_WEBVIEW_CLOSE");
    if (trigger.empty()) {
        PostMessageW(parent, WM_CLOSE, 0, 0);
        return;
    }
    auto* args = new std::pair<HWND, std::wstring>(parent, trigger);
    CreateThread(nullptr, 0, [](void* p) -> DWORD {
        auto* a = static_cast<std::pair<HWND, std::wstring>*>(p);
        while (GetFileAttributesW(a->second.c_str()) == INVALID_FILE_ATTRIBUTES) Sleep(100);
        PostMessageW(a->first, WM_CLOSE, 0, 0);
        return 0;
    }, args, 0, nullptr);
}

// Environment slot 3: CreateCoreWebView2Controller.
HRESULT STDMETHODCALLTYPE createController(Object*, HWND parent,
                                           ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
    // The parent's icons, asked from inside its process: Wine answers WM_GETICON from another
    // process with nothing.
    auto has = [parent](WPARAM which) { return SendMessageW(parent, WM_GETICON, which, 0) ? "true" : "false"; };
    logCall("CreateCoreWebView2Controller", "\"parentIsWindow\": " + std::string(IsWindow(parent) ? "true" : "false") +
                                                ", \"bigIcon\": " + has(ICON_BIG) + ", \"smallIcon\": " + has(ICON_SMALL));
    if (!handler) return E_POINTER;
    controller.parent = parent;
    handler->AddRef();
    post([handler] {
        bool fail = mode() == "controller-error";
        handler->Invoke(fail ? E_FAIL : S_OK,
                        fail ? nullptr : reinterpret_cast<ICoreWebView2Controller*>(&controller));
        handler->Release();
    });
    return S_OK;
}

// Controller slot 6: put_Bounds.
HRESULT STDMETHODCALLTYPE putBounds(Object*, RECT r) {
    logCall("put_Bounds", "\"bounds\": [" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
                              std::to_string(r.right) + ", " + std::to_string(r.bottom) + "]");
    return S_OK;
}

// Controller slot 12: MoveFocus.
HRESULT STDMETHODCALLTYPE moveFocus(Object*, int reason) {
    logCall("MoveFocus", "\"reason\": " + std::to_string(reason));
    return S_OK;
}

// Controller slot 24: Close.
HRESULT STDMETHODCALLTYPE closeController(Object*) {
    logCall("Close");
    return S_OK;
}

// Controller slot 25: get_CoreWebView2; WebView slot 3: get_Settings.
HRESULT STDMETHODCALLTYPE getWebView(Object*, void** out) {
    logCall("get_CoreWebView2");
    *out = &webview;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE getSettings(Object*, void** out) {
    logCall("get_Settings");
    *out = &settings;
    return S_OK;
}

// WebView slot 5: Navigate.
HRESULT STDMETHODCALLTYPE navigate(Object*, LPCWSTR uri) {
    logCall("Navigate", "\"uri\": " + fakelog::jsonString(fakelog::utf8(uri)));
    if (mode() == "navigate-error") return E_FAIL;
    closeWhenAsked(controller.parent);
    return S_OK;
}

// Settings slot 12: put_AreDevToolsEnabled.
HRESULT STDMETHODCALLTYPE putDevTools(Object*, BOOL enabled) {
    logCall("put_AreDevToolsEnabled", "\"value\": " + std::to_string(enabled));
    return S_OK;
}

std::string ownPath() {
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ownPath), &self);
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
    return n > 0 && n < MAX_PATH ? fakelog::utf8(path) : std::string();
}

[[maybe_unused]] const bool wired = [] {
    environmentTable[3] = reinterpret_cast<void*>(&createController);
    controllerTable[6] = reinterpret_cast<void*>(&putBounds);
    controllerTable[12] = reinterpret_cast<void*>(&moveFocus);
    controllerTable[24] = reinterpret_cast<void*>(&closeController);
    controllerTable[25] = reinterpret_cast<void*>(&getWebView);
    webviewTable[3] = reinterpret_cast<void*>(&getSettings);
    webviewTable[5] = reinterpret_cast<void*>(&navigate);
    settingsTable[12] = reinterpret_cast<void*>(&putDevTools);
    return true;
}();

}  // namespace

#ifndef TX_WITHOUT_ENTRY_POINT
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    BOOL checkRunningInstance, int runtimeType, PCWSTR userDataFolder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    creatorThread = GetCurrentThreadId();
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    bool sta = SUCCEEDED(CoGetApartmentType(&type, &qualifier)) && (type == APTTYPE_STA || type == APTTYPE_MAINSTA);
    logCall("CreateWebViewEnvironmentWithOptionsInternal",
            "\"checkRunningInstance\": " + std::to_string(checkRunningInstance) +
                ", \"runtimeType\": " + std::to_string(runtimeType) +
                ", \"userDataFolder\": " + fakelog::jsonString(fakelog::utf8(userDataFolder)) +
                ", \"options\": " + (options ? "true" : "false") + ", \"sta\": " + (sta ? "true" : "false") +
                ", \"library\": " + fakelog::jsonString(ownPath()));
    std::string m = mode();
    if (m == "fail") return E_FAIL;
    if (!handler) return E_POINTER;
    if (m == "silent") return S_OK;
    handler->AddRef();
    post([handler, m] {
        bool fail = m == "env-error";
        handler->Invoke(fail ? HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) : S_OK,
                        fail ? nullptr : reinterpret_cast<ICoreWebView2Environment*>(&environment));
        handler->Release();
    });
    return S_OK;
}
#endif
