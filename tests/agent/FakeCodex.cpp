// A stand-in Codex CLI that is a real executable for this machine, so a synthetic release
// passes the executable check. `--version` prints the bytes of "version.txt" in the folder
// above its own (the package root), exactly as they are.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "--version") != 0)
        return 0;
    char self[PATH_MAX];
    if (!realpath("/proc/self/exe", self))
        return 2;
    std::string path(self);
    path = path.substr(0, path.rfind('/'));
    path = path.substr(0, path.rfind('/')) + "/version.txt";
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return 3;
    char buffer[4096];
    size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        std::fwrite(buffer, 1, read, stdout);
    std::fclose(file);
    return 0;
}
