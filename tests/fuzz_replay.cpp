// Replays every file of the given folders through a fuzz target's entry point in an ordinary build, so the
// seed and regression corpora run with the other tests. Exit status 1 names a folder that cannot be read.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

bool readFile(const std::string& path, std::vector<std::uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    bytes.clear();
    std::uint8_t chunk[65536];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    int replayed = 0;
    for (int a = 1; a < argc; ++a) {
        DIR* dir = opendir(argv[a]);
        if (dir == nullptr) {
            std::fprintf(stderr, "cannot read the folder %s\n", argv[a]);
            return 1;
        }
        std::vector<std::string> names;
        while (const dirent* e = readdir(dir))
            if (e->d_name[0] != '.') names.push_back(std::string(argv[a]) + "/" + e->d_name);
        closedir(dir);
        std::sort(names.begin(), names.end());
        std::vector<std::uint8_t> bytes;
        for (const std::string& name : names) {
            struct stat st;
            if (stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !readFile(name, bytes)) continue;
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
            ++replayed;
        }
    }
    std::printf("replayed %d inputs\n", replayed);
    return replayed > 0 ? 0 : 1;
}
