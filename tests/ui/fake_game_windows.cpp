// Stands in for the game in the launcher's tests on Windows: writes its arguments, one a line, to
// "started.txt" in its own folder, and ends.

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    std::wstring own_path(MAX_PATH * 4, L'\0');
    const DWORD length = ::GetModuleFileNameW(nullptr, own_path.data(), static_cast<DWORD>(own_path.size()));
    if (length == 0 || length >= own_path.size()) return 1;
    own_path.resize(length);
    std::ofstream record(std::filesystem::path(own_path).parent_path() / L"started.txt", std::ios::binary);
    for (int i = 1; i < argc; ++i) record << argv[i] << '\n';
    return record ? 0 : 1;
}
