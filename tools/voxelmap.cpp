// tools/voxelmap.cpp — makes and inspects world files offline, with the
// server's own generator, catalogue reader and map file code:
//   voxelmap generate --seed S --size W H D [--blocks Data/Blocks.lua] -o FILE
//   voxelmap info FILE [--blocks Data/Blocks.lua]
// Exit status: 0 done, 1 a file could not be read or written, 2 bad arguments.
#include "common/TextFile.h"
#include "server/TServer.h"
#include "world/TGameObject.h"
#include "world/TLuaImporter.h"
#include "world/TVoxelMap.h"
#include "world/TWorld.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

// Success returns 0. A file that cannot be read or written returns EXIT_FILE, and bad arguments
// return EXIT_USAGE.
constexpr int EXIT_FILE = 1, EXIT_USAGE = 2;

const char* const SYNOPSIS =
    "usage: voxelmap generate --seed S --size W H D [--blocks PATH] -o FILE\n"
    "       voxelmap info FILE [--blocks PATH]\n"
    "       voxelmap --help\n";
const char* const DETAILS =
    "generate  makes the world the server would generate from seed S at size\n"
    "          W x H x D (H is the height) and saves it as a map file, which\n"
    "          the server loads when LoadMap in Config.ini names it.\n"
    "info      prints a map file's dimensions, sizes, object records and how\n"
    "          many cells hold each block kind.\n"
    "--blocks  the block catalogue (default Data/Blocks.lua); it says which\n"
    "          kinds carry object records. info goes on without it when the\n"
    "          default is missing.\n";

// Prints the problem and the synopsis to stderr and returns EXIT_USAGE, so callers can return its
// result straight to main.
int Usage(const std::string& problem)
{
    std::fprintf(stderr, "voxelmap: %s\n%s", problem.c_str(), SYNOPSIS);
    return EXIT_USAGE;
}

int Fail(const std::string& problem)
{
    std::fprintf(stderr, "voxelmap: %s\n", problem.c_str());
    return EXIT_FILE;
}

// The whole text must be a base-10 int32_t. "", "12x", " 5", "+5" and "3000000000" all give
// nullopt.
std::optional<int32_t> ParseInt(const std::string& text)
{
    int32_t value = 0;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || p != end || text.empty()) return std::nullopt;
    return value;
}

int Generate(const std::vector<std::string>& args)
{
    std::optional<int32_t> seed;
    std::optional<std::array<int32_t, 3>> size;
    std::string blocks = TLuaImporter::BLOCK_PATH, output;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // value(n) is true when n more arguments follow the flag. For example, with args
        // {"--size", "4", "4"}, 0 + 3 < 3 fails, so the flag falls through to the "incomplete
        // argument" error.
        auto value = [&](size_t count) -> bool { return i + count < args.size(); };
        if (a == "--seed" && value(1)) {
            // A repeated flag overrides its earlier value.
            if (!(seed = ParseInt(args[++i]))) return Usage("--seed needs a 32-bit integer, not '" + args[i] + "'");
        } else if (a == "--size" && value(3)) {
            std::array<int32_t, 3> dims{};
            for (int32_t& d : dims) {
                std::optional<int32_t> v = ParseInt(args[++i]);
                if (!v) return Usage("--size needs three integers, not '" + args[i] + "'");
                d = *v;
            }
            size = dims;
        } else if (a == "--blocks" && value(1)) {
            blocks = args[++i];
        } else if (a == "-o" && value(1)) {
            output = args[++i];
        } else {
            return Usage("unexpected or incomplete argument '" + a + "'");
        }
    }
    if (!seed || !size || output.empty()) return Usage("generate needs --seed, --size and -o");
    const auto [w, h, d] = *size;
    // CheckGenerateSize returns an empty string for an acceptable size and a message otherwise. A
    // bad size counts as a usage error (exit 2), not a file error.
    const std::string sizeError = TVoxelMap::CheckGenerateSize(w, h, d);
    if (!sizeError.empty()) return Usage(sizeError);

    // The catalogue is loaded before the world is made, since it says which kinds carry object
    // records.
    const std::string catalogueError = TLuaImporter::LoadBlocksFrom(blocks);
    if (!catalogueError.empty()) return Fail(blocks + ": " + catalogueError);
    std::unique_ptr<TVoxelMap> map = TVoxelMap::Create(w, h, d);
    if (!map) return Fail("not enough memory for the world");
    map->Generate(*seed);
    // ZipMap compresses whatever TServer::Map points to. The pointer is cleared right afterwards
    // so the global never outlives the local map.
    TServer::Map = map.get();
    const std::vector<uint8_t> zipped = TServer::ZipMap();
    TServer::Map = nullptr;
    if (zipped.empty()) return Fail("not enough memory to compress the world");
    if (!map->Save(output, zipped.data(), static_cast<int32_t>(zipped.size()))) return Fail("cannot write " + output);
    // ObjectCount is the module-wide count of AdjustToNormal records left by Generate.
    std::printf("%s: %d x %d x %d from seed %d, %zu bytes compressed, %d object records\n", output.c_str(), w, h, d,
                *seed, zipped.size(), TGameObject::ObjectCount);
    return 0;
}

int Info(const std::vector<std::string>& args)
{
    std::string file, blocks;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--blocks" && i + 1 < args.size())
            blocks = args[++i];
        else if (file.empty() && !args[i].empty() && args[i][0] != '-')
            file = args[i];
        else
            return Usage("unexpected or incomplete argument '" + args[i] + "'");
    }
    if (file.empty()) return Usage("info needs a map file");
    bool catalogue = true;
    // Without --blocks, a missing default catalogue is skipped. An explicit path, or a default
    // that exists but fails to load, ends with exit 1.
    if (blocks.empty()) {
        blocks = TLuaImporter::BLOCK_PATH;
        catalogue = FileExists(blocks);
    }
    if (catalogue) {
        const std::string error = TLuaImporter::LoadBlocksFrom(blocks);
        if (!error.empty()) return Fail(blocks + ": " + error);
    }

    std::string error;
    TMapFileInfo info;
    std::unique_ptr<TVoxelMap> map = TVoxelMap::LoadMap(file, error, &info);
    // LoadMap may return null without setting error, so a generic message covers that case.
    if (!map) return Fail(error.empty() ? "cannot open " + file : error);

    // Indexed by the cell byte, so all 256 kinds have a slot. The counts are 64-bit.
    std::array<int64_t, 256> kinds{};
    for (uint8_t cell : map->Data) ++kinds[cell];
    std::printf("file:            %s (%lld bytes)\n", file.c_str(), FileSize(file));
    std::printf("dimensions:      %d x %d x %d (width x height x depth)\n", map->Width, map->Height, map->Depth);
    std::printf("cell block:      %d bytes compressed, %lld of %zu bytes inflated\n", info.CompressedSize,
                static_cast<long long>(info.InflatedSize), map->Data.size());
    // The count stored in the file and the list size after loading are printed side by side,
    // together with the catalogue that was used.
    std::printf("object records:  %d in the file, %zu after loading (%s)\n", info.RecordCount,
                TGameObject::ObjectList.size(), catalogue ? blocks.c_str() : "no block catalogue");
    std::printf("cells by kind:\n");
    for (int kind = 0; kind < 256; ++kind)
        if (kinds[kind]) std::printf("  %3d %12lld%s\n", kind, static_cast<long long>(kinds[kind]), kind ? "" : "  (air)");
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // Resets the module-wide world state so the object list and counters start empty before any
    // command runs.
    TWorld::ResetClassState();
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return Usage("no command");
    const std::string command = args.front();
    // The command word is dropped so each subcommand parses only its own arguments.
    args.erase(args.begin());
    if (command == "--help" || command == "-h" || command == "help") {
        std::printf("%s\n%s", SYNOPSIS, DETAILS);
        return 0;
    }
    if (command == "generate") return Generate(args);
    if (command == "info") return Info(args);
    return Usage("unknown command '" + command + "'");
}
