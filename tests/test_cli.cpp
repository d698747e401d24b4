// Tests of velmora-cli as a user runs it: exit status, messages, and the files it writes or does not write.
#include <gtest/gtest.h>

#include <SDL/SDL.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "testutil.h"

namespace {

using testutil::makeImage;
using testutil::TempDir;

struct Result {
    int status;
    std::string out, err;
};

std::string slurp(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs velmora-cli with the given arguments (already quoted where needed) in dir.
Result cli(const TempDir& dir, const std::string& args)
{
    const std::string cmd = "cd '" + dir.path() + "' && '" VELMORA_CLI "' " + args + " >cli.out 2>cli.err";
    const int rc = std::system(cmd.c_str());
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, slurp(dir.file("cli.out")), slurp(dir.file("cli.err"))};
}

void writeMap(const TempDir& dir, const std::string& name, int w, int h)
{
    SDL_Surface* m = makeImage(w, h, [](int x, int y) { return std::uint32_t((x * 5) << 16 | (y * 3) << 8 | 40); });
    ASSERT_EQ(SDL_SaveBMP(m, dir.file(name).c_str()), 0);
    SDL_FreeSurface(m);
}

TEST(Cli, RenderWritesTheNetAndReportsProgress)
{
    TempDir dir;
    writeMap(dir, "map.bmp", 314, 100);
    Result r = cli(dir, "render --reso 16 --size 40 map.bmp net.bmp");
    ASSERT_EQ(r.status, 0) << r.err;
    SDL_Surface* net = SDL_LoadBMP(dir.file("net.bmp").c_str());
    ASSERT_NE(net, nullptr);
    EXPECT_EQ(net->w, 116);
    EXPECT_EQ(net->h, 49);
    SDL_FreeSurface(net);
    // Not a terminal: plain percentage lines, every one from 1 to 99, then 100.
    EXPECT_NE(r.err.find("1%\n2%\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("99%\n100%\n"), std::string::npos);
    EXPECT_NE(r.out.find("RESOLUTION = 0.0625\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("unfolding...\ndone\n"), std::string::npos);
}

TEST(Cli, RenderRefusesBadInputAndWritesNothing)
{
    TempDir dir;
    writeMap(dir, "map.bmp", 314, 100);
    std::ofstream(dir.file("junk.bmp")) << "not an image";
    struct Case { std::string args, message; } cases[] = {
        {"render --reso 9 --size 300 map.bmp net.bmp", "rezolution < 10 and size < resolution"},
        {"render --reso 300 --size 299 map.bmp net.bmp", "rezolution < 10 and size < resolution"},
        {"render --reso -5 map.bmp net.bmp", "rezolution < 10 and size < resolution"},
        {"render --reso abc map.bmp net.bmp", "--reso"},
        {"render --size 12x map.bmp net.bmp", "--size"},
        {"render missing.bmp net.bmp", "Failed to Load Bitmap File \"missing.bmp\" : "},
        {"render junk.bmp net.bmp", "Failed to Load Bitmap File \"junk.bmp\" : "},
        {"render --size 6000 --reso 10 map.bmp net.bmp", "size 6000 is too large"},
        {"render map.bmp net.txt", "must be a .bmp file"},
        {"render map.bmp", "OUTPUT is required"},
        {"frobnicate", "A subcommand is required"},
    };
    for (const auto& c : cases) {
        Result r = cli(dir, c.args);
        EXPECT_NE(r.status, 0) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file("net.bmp"))) << c.args;
        EXPECT_FALSE(std::filesystem::exists(dir.file("net.txt"))) << c.args;
    }
    Result r = cli(dir, "render --reso 10 --size 10 map.bmp no/such/dir/net.bmp");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("Failed to save \"no/such/dir/net.bmp\" : "), std::string::npos) << r.err;
}

TEST(Cli, ConvertMakesAnEqualAreaMap)
{
    TempDir dir;
    writeMap(dir, "plate.bmp", 400, 200);
    Result r = cli(dir, "convert plate.bmp ea.bmp");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Converted \"plate.bmp\" to \"ea.bmp\" (400 x 127)\n");
    SDL_Surface* ea = SDL_LoadBMP(dir.file("ea.bmp").c_str());
    ASSERT_NE(ea, nullptr);
    EXPECT_EQ(ea->w, 400);
    EXPECT_EQ(ea->h, 127);
    SDL_FreeSurface(ea);

    Result missing = cli(dir, "convert nothere.png ea2.bmp");
    EXPECT_NE(missing.status, 0);
    EXPECT_NE(missing.err.find("Failed to Load Bitmap File \"nothere.png\""), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.file("ea2.bmp")));
}

TEST(Cli, HelpDescribesTheCommands)
{
    TempDir dir;
    Result top = cli(dir, "--help");
    EXPECT_EQ(top.status, 0);
    EXPECT_NE(top.out.find("render"), std::string::npos);
    EXPECT_NE(top.out.find("convert"), std::string::npos);
    Result render = cli(dir, "render --help");
    EXPECT_EQ(render.status, 0);
    EXPECT_NE(render.out.find("--reso"), std::string::npos);
    EXPECT_NE(render.out.find("--size"), std::string::npos);
}

}  // namespace
