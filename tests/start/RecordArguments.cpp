// Stand-in for the bundled executable: writes its arguments, one a line, to the file named by
// PARLO_RECORD_ARGUMENTS (which also shows the environment came through) and exits with 42.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const char* path = std::getenv("PARLO_RECORD_ARGUMENTS");
    if (!path) return 1;
    std::FILE* out = std::fopen(path, "w");
    if (!out) return 1;
    for (int i = 0; i < argc; ++i) std::fprintf(out, "%s\n", argv[i]);
    std::fclose(out);
    return 42;
}
