// Reads and sets the session's mouse values through SystemParametersInfoW, as another program
// would, so a test can see what traxelon.exe left behind:
//   mouse_probe get                prints "threshold1 threshold2 acceleration"
//   mouse_probe set <t1> <t2> <a>  stores the values for the user (update the profile, notify)
// Exits 0 on success, 1 when the call failed, 2 on bad use.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 2) return 2;
    int values[3] = {0, 0, 0};
    if (!wcscmp(argv[1], L"get") && argc == 2) {
        if (!SystemParametersInfoW(SPI_GETMOUSE, 0, values, 0)) return 1;
        std::printf("%d %d %d\n", values[0], values[1], values[2]);
        return 0;
    }
    if (!wcscmp(argv[1], L"set") && argc == 5) {
        for (int i = 0; i < 3; ++i) values[i] = static_cast<int>(wcstol(argv[2 + i], nullptr, 10));
        return SystemParametersInfoW(SPI_SETMOUSE, 0, values, SPIF_UPDATEINIFILE | SPIF_SENDCHANGE) ? 0 : 1;
    }
    return 2;
}
