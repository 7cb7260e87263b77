// Writes the synthetic payload of the install benchmarks at build time: FILES files of BYTES
// bytes in all below OUT/multiplatform/extension/common, in the mix an extension bundle has
// (scripts, style sheets and markup that compress, pictures and media that do not; many small
// files, a few large ones), and a resource list naming them for rcc. The same arguments
// always give the same bytes. The resource list is named after OUT (OUT/NAME.qrc).
//   makepayload OUT FILES BYTES

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Random
{
    std::uint64_t state = 0x9e3779b97f4a7c15ULL;
    std::uint64_t next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    double unit() { return double(next() >> 11) / double(1ULL << 53); }
};

const char *const words[] = {
    "function", "return",  "const",   "panel",  "layer", "document", "if",        "else",
    "color",    "width",   "height",  "margin", "event", "handler",  "this",      "var",
    "theme",    "extends", "null",    "true",   "false", "button",   "value",     "index",
    "<div",     "class=",  "</span>", "style",  "0.5em", "#3c3c3c",  "photoshop", "bridge",
};

std::string text(Random &random, std::size_t size)
{
    std::string out;
    out.reserve(size + 16);
    while (out.size() < size) {
        out += words[random.next() % (sizeof(words) / sizeof(words[0]))];
        out += random.next() % 9 == 0 ? '\n' : ' ';
    }
    out.resize(size);
    return out;
}

std::string binary(Random &random, std::size_t size)
{
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; i += 8) {
        const std::uint64_t bits = random.next();
        for (std::size_t j = 0; j < 8 && i + j < size; ++j)
            out[i + j] = char(bits >> (8 * j));
    }
    return out;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: makepayload OUT FILES BYTES\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];
    const long files = std::strtol(argv[2], nullptr, 10);
    const long long bytes = std::strtoll(argv[3], nullptr, 10);
    const int large = 10; // media files of 1 to 2 parts in 50 of the total each
    if (files <= large || bytes < files * 64LL) {
        std::fprintf(stderr, "makepayload: too few files or bytes\n");
        return 2;
    }

    // Sizes: the large files first, then small ones spread over a wide range.
    std::vector<long long> sizes;
    long long largeTotal = 0;
    for (int i = 0; i < large; ++i) {
        sizes.push_back(bytes / 50 + bytes / 50 * i / (large - 1));
        largeTotal += sizes.back();
    }
    Random random;
    std::vector<double> weights;
    double weightTotal = 0;
    for (long i = large; i < files; ++i) {
        weights.push_back(1.0 + 40.0 * random.unit() * random.unit() * random.unit());
        weightTotal += weights.back();
    }
    long long rest = bytes - largeTotal;
    for (std::size_t i = 0; i < weights.size(); ++i) {
        const long long size =
            i + 1 == weights.size()
                ? rest
                : std::max(16LL, (long long)((bytes - largeTotal) * weights[i] / weightTotal));
        sizes.push_back(size);
        rest -= size;
    }

    const std::filesystem::path root = out / "multiplatform/extension/common";
    std::error_code error;
    std::filesystem::remove_all(out / "multiplatform", error);
    std::filesystem::create_directories(out);
    std::ofstream qrc(out / (out.filename().string() + ".qrc"));
    qrc << "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/\">\n";
    const char *const kinds[] = {"js", "css", "html", "img", "locale"};
    for (long i = 0; i < files; ++i) {
        std::string relative;
        bool compressible = true;
        if (i < large) {
            relative = "media/clip" + std::to_string(i) + ".bin";
            compressible = false;
        } else {
            const long module = i % std::max(40L, files / 50); // 50 files a module, as npm has
            const char *kind = kinds[(i / 40) % 5];
            compressible = std::string(kind) != "img";
            relative = "module" + std::to_string(module) + "/" + kind + "/file" +
                       std::to_string(i) + (compressible ? ".txt" : ".png");
        }
        const std::filesystem::path path = root / relative;
        std::filesystem::create_directories(path.parent_path());
        const std::string content = compressible ? text(random, std::size_t(sizes[i]))
                                                 : binary(random, std::size_t(sizes[i]));
        std::ofstream file(path, std::ios::binary);
        file.write(content.data(), std::streamsize(content.size()));
        if (!file) {
            std::fprintf(stderr, "makepayload: cannot write %s\n", path.c_str());
            return 1;
        }
        // Pictures stored as the product's collection stores them (cmake/PellmarkPayload.cmake);
        // the rest compressed where it pays.
        const bool picture = i >= large && !compressible;
        qrc << "    <file" << (picture ? " compression-algorithm=\"none\"" : "")
            << ">multiplatform/extension/common/" << relative << "</file>\n";
    }
    qrc << "</qresource>\n</RCC>\n";
    return qrc ? 0 : 1;
}
